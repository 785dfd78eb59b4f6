// The plug-in-wide state that sessions share with the command handlers: the two
// busy flags and the account record. Everything here is touched on the UI thread
// only; a session's job gets its own copies of what it needs.
#pragma once

#include "hostapi/host_api.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace session {

/// Overwrites the buffer with zeros in a way the compiler keeps: for every copy
/// of a password or another secret, before the copy goes.
template <typename Char> void wipe_text(std::span<Char> buffer) {
    volatile Char* p = buffer.data();
    for (std::size_t i = 0; i < buffer.size(); ++i)
        p[i] = Char{};
}

/// Overwrites all of the text's buffer with zeros, also what a longer text
/// earlier left beyond its end, then empties it.
template <typename Char> void wipe_text(std::basic_string<Char>& text) {
    text.resize(text.capacity()); // the whole buffer, so all of it may be written
    wipe_text(std::span<Char>(text.data(), text.size()));
    text.clear();
}

/// Wipes the texts (wipe_text) when the scope that copied them ends, whichever
/// way it ends: `const WipedAtScopeEnd wiped(password, confirmation);`.
template <typename Text, std::size_t N> class WipedAtScopeEnd {
  public:
    template <typename... Texts> explicit WipedAtScopeEnd(Texts&... texts) : m_texts{&texts...} {}
    ~WipedAtScopeEnd() {
        for (Text* text : m_texts)
            wipe_text(*text);
    }
    WipedAtScopeEnd(const WipedAtScopeEnd&) = delete;
    WipedAtScopeEnd& operator=(const WipedAtScopeEnd&) = delete;

  private:
    std::array<Text*, N> m_texts;
};
template <typename Text, typename... More>
WipedAtScopeEnd(Text&, More&...) -> WipedAtScopeEnd<Text, 1 + sizeof...(More)>;

/// A UTF-8 text that a running operation borrows. Shared so that a record that
/// is released, or whose texts are replaced, while an earlier worker still runs
/// keeps that worker's texts alive until it ends. The bytes are wiped when the
/// last holder lets go: they may be a password.
using SharedSecret = std::shared_ptr<const std::string>;

/// How a SharedSecret lets its text go when the last holder does: wiped, then freed.
struct WipeOnRelease {
    void operator()(const std::string* text) const noexcept;
};

/// Makes a SharedSecret holding `text` (released through WipeOnRelease); what
/// the argument held is wiped too.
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

    std::u16string kept_email;    ///< kept while logged in
    std::u16string kept_password; ///< kept while logged in, in memory only
    SharedSecret email_utf8;      ///< handed to the running operation
    SharedSecret password_utf8;   ///< handed to the running operation
};

struct SessionState {
    std::atomic<bool> upload_in_progress{false}; ///< a worker runs; every command waits
    std::atomic<bool> session_tab_open{false};   ///< a session tab is open; Sign and Send wait
    std::unique_ptr<AccountRecord> account;
};

/// The process's one session state (function-local: no constructor at load).
SessionState& session_state();

/// Module load: jobs deliver their replies (again, after an unload).
void open_session_state();

/// How long the module's unload waits for running jobs to end.
inline constexpr std::chrono::milliseconds kUnloadWorkerWait{3000};

/// Unload: cancels the running jobs and drops their replies from now on, waits
/// (at most `worker_wait`) for them to end, then releases the account record
/// and clears the flags. A job still blocked in an exchange after the wait owns
/// its inputs; the module stays mapped (it is never unloaded from the process),
/// so it ends later without harm.
void release_session_state(std::chrono::milliseconds worker_wait = kUnloadWorkerWait);

} // namespace session
