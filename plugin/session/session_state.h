// The plug-in-wide state that sessions share with the command handlers: the two
// busy flags, the account record and the two worker records.
//
// Everything here is touched on the UI thread only, except what a worker reads
// and writes of its own record (see the records below) and the busy flags,
// which are atomic because a worker's session view may clear them late.
#pragma once

#include "hostapi/host_api.h"
#include "platform/messages.h"
#include "session/flows.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace session {

/// A UTF-8 text that a running operation borrows. Shared so that a record that
/// is released, or whose texts are replaced, while an earlier worker still runs
/// keeps that worker's texts alive until it ends. The bytes are wiped when the
/// last holder lets go: they may be a password.
using SharedSecret = std::shared_ptr<const std::string>;

/// Makes a SharedSecret holding `text`.
SharedSecret make_shared_secret(std::string text);

/// The secret's text, or the empty text when there is none.
inline const char* text_of(const SharedSecret& secret) {
    return secret ? secret->c_str() : "";
}

/// The signed-in user's account, made on demand, one at a time.
struct AccountRecord {
    AccountRecord() = default;
    ~AccountRecord();
    AccountRecord(const AccountRecord&) = delete;
    AccountRecord& operator=(const AccountRecord&) = delete;

    std::u16string kept_email;               ///< kept while logged in
    std::u16string kept_password;            ///< kept while logged in, in memory only
    platform::WindowHandle session_view = 0; ///< the current session's view, looked up by handle
    SharedSecret email_utf8;                 ///< handed to the running operation
    SharedSecret password_utf8;              ///< handed to the running operation
};

// The worker records. Each session gets records of its own, shared by its
// worker and its session view, so a record is never refilled under a worker
// that still writes it (a new session may start once the previous tab closed,
// while that tab's worker still waits for the service). The worker writes the
// buffers until it hands its result over on the UI thread; from then on only
// the session view reads them.

/// The Sign worker's parameters.
struct SignADocumentClientData {
    SharedSecret email;
    SharedSecret password;
    std::array<char, kTokenAddressSize> signing_address{}; ///< written by the flow
    std::u16string document_path;
    std::array<char, kEnvelopeIdSize> envelope_id{};         ///< written by the flow
    std::array<char, kRecipientEmailSize> recipient_email{}; ///< written by the flow
    std::u16string subject;                                  ///< the document's file name
    /// 1 while the session view still waits for the result; the view lowers it
    /// when it is destroyed first, and the module's unload lowers it too.
    std::atomic<std::int32_t> deliver{0};
    platform::WindowHandle session_view = 0; ///< receives the worker's messages
    QvHostWindow* tab_window = nullptr;      ///< the host tab the view took over
};

/// The Send worker's parameters.
struct SendDocumentForSignatureClientData {
    SharedSecret email;
    SharedSecret password;
    const char* const* recipients = nullptr; ///< none: the sender adds them on DocuSign's page
    std::int32_t recipient_count = 0;
    std::array<char, kTokenAddressSize> sender_address{}; ///< written by the flow
    std::u16string document_path;
    std::u16string subject;
    platform::WindowHandle session_view = 0;
    std::array<char, kEnvelopeIdSize> envelope_id{}; ///< written by the flow
    QvHostWindow* tab_window = nullptr;
    std::atomic<std::int32_t> deliver{0};
};

struct SessionState {
    std::atomic<bool> upload_in_progress{false}; ///< a worker runs; every command waits
    std::atomic<bool> session_tab_open{false};   ///< a session tab is open; Sign and Send wait
    std::unique_ptr<AccountRecord> account;
    /// The latest session's records (empty ones after the module loaded).
    std::shared_ptr<SignADocumentClientData> sign_record;
    std::shared_ptr<SendDocumentForSignatureClientData> send_record;
};

/// The process's one session state (function-local: no constructor at load).
SessionState& session_state();

/// Makes the two empty worker records (module load).
void create_worker_records();

/// How long the module's unload waits for running workers to end.
inline constexpr std::chrono::milliseconds kUnloadWorkerWait{3000};

/// Unload: lowers the deliver flags so that no worker hands anything over,
/// waits (at most `worker_wait`) for running workers to end, then releases the
/// account record and both worker records and clears the flags. A worker that
/// is still blocked in an exchange after the wait keeps its own records; the
/// module stays mapped (it is never unloaded from the process), so it ends
/// later without harm.
void release_session_state(std::chrono::milliseconds worker_wait = kUnloadWorkerWait);

} // namespace session
