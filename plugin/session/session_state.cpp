#include "session/session_state.h"

#include "session/job.h"
#include "session/signed_copy_job.h"

namespace session {

void WipeOnRelease::operator()(const std::string* text) const noexcept {
    auto* owned = const_cast<std::string*>(text);
    wipe_text(*owned);
    delete owned;
}

SharedSecret make_shared_secret(std::string text) {
    auto* owned = new std::string(std::move(text));
    // A short text was copied, not moved: the argument's own buffer still has it.
    wipe_text(text);
    return SharedSecret(owned, WipeOnRelease{});
}

AccountRecord::~AccountRecord() {
    wipe_text(kept_email);
    wipe_text(kept_password);
}

SessionState& session_state() {
    static SessionState state;
    return state;
}

void open_session_state() {
    reopen_jobs();
}

void release_session_state(std::chrono::milliseconds worker_wait) {
    auto& state = session_state();
    // Whatever a job still obtains is no longer handed to anyone.
    close_jobs(worker_wait);
    release_signed_copy_desk();
    state.account.reset();
    state.upload_in_progress = false;
    state.session_tab_open = false;
}

} // namespace session
