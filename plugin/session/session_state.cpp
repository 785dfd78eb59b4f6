#include "session/session_state.h"

#include "session/job.h"
#include "session/signed_copy_job.h"

#include <cstring>

namespace session {
namespace {

template <typename Char> void wipe(std::basic_string<Char>& text) {
    // volatile keeps the compiler from dropping stores to memory about to be freed.
    volatile Char* p = text.data();
    for (std::size_t i = 0; i < text.size(); ++i)
        p[i] = Char{};
    text.clear();
}

} // namespace

SharedSecret make_shared_secret(std::string text) {
    auto* owned = new std::string(std::move(text));
    return SharedSecret(owned, [](const std::string* s) {
        auto* mutable_s = const_cast<std::string*>(s);
        wipe(*mutable_s);
        delete mutable_s;
    });
}

AccountRecord::~AccountRecord() {
    wipe(kept_email);
    wipe(kept_password);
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
