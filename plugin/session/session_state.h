// The plug-in-wide state that sessions share with the command handlers: the two
// busy flags, the account record and the two worker records.
//
// Everything here is touched on the UI thread only, except what a worker reads
// of its own record (see the records below) and the busy flags, which are
// atomic because a worker's session view may clear them late.
#pragma once

#include "platform/messages.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace session {

class main_view;

/// A UTF-8 text that a running operation borrows. Shared so that a record that
/// is released, or whose texts are replaced, while an earlier worker still runs
/// keeps that worker's texts alive until it ends. The bytes are wiped when the
/// last holder lets go: they may be a password.
using SharedSecret = std::shared_ptr<const std::string>;

/// Makes a SharedSecret holding `text`.
SharedSecret make_shared_secret(std::string text);

/// The signed-in user's account, made on demand, one at a time.
struct AccountRecord {
    AccountRecord() = default;
    ~AccountRecord();
    AccountRecord(const AccountRecord&) = delete;
    AccountRecord& operator=(const AccountRecord&) = delete;

    std::u16string kept_email;         ///< kept while logged in
    std::u16string kept_password;      ///< kept while logged in, in memory only
    main_view* session_view = nullptr; ///< the current session's view; owned by its window
    SharedSecret email_utf8;           ///< handed to the running operation
    SharedSecret password_utf8;        ///< handed to the running operation
};

/// The Sign worker's parameters; refilled by each Sign command.
struct SignADocumentClientData {
    SharedSecret email;
    SharedSecret password;
    std::unique_ptr<char[]> signing_address; ///< 1024 bytes, written by the flow
    std::u16string document_path;
    std::unique_ptr<char[]> envelope_id;     ///< 50 bytes, zero-filled
    std::unique_ptr<char[]> recipient_email; ///< 100 bytes, zero-filled
    std::u16string subject;
    std::atomic<std::int32_t> deliver{0}; ///< lowered by a session view closed early
    main_view* session_view = nullptr;
    platform::WindowHandle tab_window = 0;
};

/// The Send worker's parameters; refilled by each Send command.
struct SendDocumentForSignatureClientData {
    SharedSecret email;
    SharedSecret password;
    char** recipients = nullptr;
    std::int32_t recipient_count = 0;
    std::unique_ptr<char[]> sender_address; ///< 1024 bytes, written by the flow
    std::u16string document_path;
    std::u16string subject;
    main_view* session_view = nullptr;
    std::unique_ptr<char[]> envelope_id; ///< 50 bytes
    platform::WindowHandle tab_window = 0;
    std::atomic<std::int32_t> deliver{0};
};

struct SessionState {
    std::atomic<bool> upload_in_progress{false}; ///< a worker runs; every command waits
    std::atomic<bool> session_tab_open{false};   ///< a session tab is open; Sign and Send wait
    std::unique_ptr<AccountRecord> account;
    std::unique_ptr<SignADocumentClientData> sign_record;
    std::unique_ptr<SendDocumentForSignatureClientData> send_record;
};

/// The process's one session state (function-local: no constructor at load).
SessionState& session_state();

/// Makes the two empty worker records (module load).
void create_worker_records();

/// Releases the account record and both worker records, and clears the flags (unload).
void release_session_state();

} // namespace session
