#include "platform/thread.h"

#include "platform/boundary.h"
#include "platform/log.h"

#include <exception>
#include <system_error>

namespace platform {
namespace {

// The thread's entry point: nothing escapes it, or the process would end.
void run_guarded(const std::function<void()>& body, const std::string& name) {
    guarded(name, body);
}

} // namespace

bool start_worker_thread(std::function<void()> body, std::string name) {
    try {
        std::thread([body = std::move(body), name = std::move(name)] {
            run_guarded(body, name);
        }).detach();
        return true;
    } catch (const std::system_error& e) {
        log_error("cannot start thread " + name, e.what());
        return false;
    }
}

std::thread start_joinable_thread(std::function<void()> body, std::string name) {
    return std::thread(
        [body = std::move(body), name = std::move(name)] { run_guarded(body, name); });
}

} // namespace platform
