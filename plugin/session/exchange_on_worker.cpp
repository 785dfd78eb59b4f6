#include "session/exchange_on_worker.h"

#include "platform/backend.h"
#include "platform/thread.h"

#include <exception>
#include <memory>

namespace session {
namespace {

// How the exchange ended. Written and read on the UI thread only: the worker
// merely hands the pointer on inside the task it posts.
struct ExchangeEnd {
    bool ended = false;
    std::exception_ptr error;
};

} // namespace

bool run_exchange_on_worker(platform::WindowHandle owner, std::function<void()> exchange) {
    auto job = std::make_shared<std::function<void()>>(std::move(exchange));
    auto end = std::make_shared<ExchangeEnd>();
    const bool started = platform::start_worker_thread(
        [job, end, owner]() mutable {
            std::exception_ptr error;
            try {
                (*job)();
            } catch (...) {
                error = std::current_exception();
            }
            // The end and what was thrown move into the task, so the worker keeps
            // no share of them: the exception is let go on the UI thread, which
            // reads it. Dropped unrun when the owner is gone; nobody waits then.
            platform::post_task(owner, [end = std::move(end), error = std::move(error)] {
                end->ended = true;
                end->error = error;
            });
        },
        "service-exchange");
    if (!started) {
        (*job)(); // no thread to be had: the exchange blocks this thread instead
        return true;
    }
    platform::Backend& ui = platform::backend();
    // Both halves of the condition change only on this thread, while it handles
    // an event: the loop sleeps until something happens.
    ui.run_until([&] { return end->ended || !platform::is_window(owner); }, ui.modal_deadline());
    if (!end->ended)
        return false;
    if (end->error)
        std::rethrow_exception(end->error);
    return true;
}

} // namespace session
