#include "session/session_state.h"

#include "session/workers.h"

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

void create_worker_records() {
    auto& state = session_state();
    if (!state.sign_record)
        state.sign_record = std::make_shared<SignADocumentClientData>();
    if (!state.send_record)
        state.send_record = std::make_shared<SendDocumentForSignatureClientData>();
}

void release_session_state(std::chrono::milliseconds worker_wait) {
    auto& state = session_state();
    // Whatever a worker still obtains is no longer handed to anyone.
    if (state.sign_record)
        state.sign_record->deliver = 0;
    if (state.send_record)
        state.send_record->deliver = 0;
    wait_for_session_workers(worker_wait);
    state.account.reset();
    state.sign_record.reset();
    state.send_record.reset();
    state.upload_in_progress = false;
    state.session_tab_open = false;
}

} // namespace session
