#include "session/job.h"

#include "platform/backend.h"
#include "platform/boundary.h"
#include "platform/http.h"
#include "platform/thread.h"
#include "service/failures.h"
#include "session/text_encoding.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace session {
namespace {

// The running jobs: counted so that the unload can wait for them, and known by
// their controls so that it can cancel them.
struct JobRegistry {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
    std::vector<std::weak_ptr<JobControl>> controls;
    std::atomic<bool> replies_open{true};
};

JobRegistry& registry() {
    static auto* instance = new JobRegistry; // lives as long as the process
    return *instance;
}

void job_ended() {
    auto& r = registry();
    {
        std::lock_guard lock(r.mutex);
        --r.running;
    }
    r.ended.notify_all();
}

} // namespace

service::Failure failure_of_current_exception() {
    using service::FailureKind;
    try {
        throw;
    } catch (const service::OperationFailed& e) {
        return e.failure();
    } catch (const service::QuarvelException& e) {
        return {FailureKind::refused, e.what()};
    } catch (const DocumentReadError& e) {
        return {FailureKind::document_unreadable, e.cause()};
    } catch (const platform::HttpError& e) {
        return {FailureKind::connection_lost, e.what()};
    } catch (const char* text) {
        // The operations' plain failure texts; any other plain text is a refusal
        // the service said in so many words (a sign-up's message).
        const std::string said = text ? text : "";
        if (said == service::kInternetConnectionRequired)
            return {FailureKind::connection_lost, said};
        if (said == service::kInvalidCredentials)
            return {FailureKind::invalid_credentials, said};
        return {FailureKind::declined, said};
    } catch (const std::exception& e) {
        platform::log_failure("job");
        return {FailureKind::unexpected, e.what()};
    } catch (...) {
        platform::log_failure("job");
        return {FailureKind::unexpected, {}};
    }
}

namespace detail {

bool start_counted_worker(const char* name, std::shared_ptr<JobControl> control,
                          std::function<void()> body) {
    auto& r = registry();
    {
        std::lock_guard lock(r.mutex);
        ++r.running;
        // Forget the controls of jobs that ended, so the list stays short.
        std::erase_if(r.controls, [](const std::weak_ptr<JobControl>& c) { return c.expired(); });
        r.controls.push_back(control);
        if (!r.replies_open)
            control->cancel(); // started during an unload: it ends at once
    }
    const bool started = platform::start_worker_thread(
        [body = std::move(body)] {
            // Counted down even when the body throws (the thread's guard logs it).
            struct Ended {
                ~Ended() { job_ended(); }
            } ended;
            body();
        },
        name);
    if (!started)
        job_ended();
    return started;
}

bool replies_open() {
    return registry().replies_open.load();
}

void post_reply(platform::WindowHandle owner, std::shared_ptr<std::function<void()>> deliver) {
    platform::post_task(owner, [deliver] { (*deliver)(); });
    // The worker's own share moves to the UI thread too, in a task that only lets
    // it go: whoever runs last there frees the reply, on that thread.
    platform::post_unbound_task([deliver = std::move(deliver)] {});
}

} // namespace detail

int running_jobs() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.running;
}

bool wait_for_jobs(std::chrono::milliseconds deadline) {
    auto& r = registry();
    std::unique_lock lock(r.mutex);
    return r.ended.wait_for(lock, deadline, [&] { return r.running == 0; });
}

bool close_jobs(std::chrono::milliseconds deadline) {
    auto& r = registry();
    r.replies_open = false;
    {
        std::lock_guard lock(r.mutex);
        for (const auto& weak : r.controls)
            if (auto control = weak.lock())
                control->cancel();
    }
    return wait_for_jobs(deadline);
}

void reopen_jobs() {
    registry().replies_open = true;
}

bool wait_on_ui_thread(platform::WindowHandle owner, const std::function<bool()>& done) {
    platform::Backend& ui = platform::backend();
    // Both halves of the condition change only on this thread, while it handles
    // an event: the loop sleeps until something happens.
    ui.run_until([&] { return done() || !platform::is_window(owner); }, ui.modal_deadline());
    return done();
}

} // namespace session
