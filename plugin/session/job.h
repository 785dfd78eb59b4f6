// Jobs: every exchange the plug-in makes with the service runs as one.
//
// A job takes its inputs by value, runs its work on a worker thread and ends
// exactly once with a typed result: the work's value, or a Failure (a service
// refusal with its reason, a lost connection, cancelled, ...). The result is
// handed to a reply on the UI thread, bound to the window it is for: when that
// window is gone by then, the reply is dropped unrun and nobody hears of the job
// again. The UI thread never waits on the network.
//
// What the work throws is turned into a Failure in one place
// (failure_of_current_exception), so callers never tell failures apart by text.
#pragma once

#include "platform/messages.h"
#include "service/failure.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace session {

/// The value of a job whose work yields nothing but its having ended.
struct Done {};

/// How a job ended: its work's value, or the failure that stopped it.
template <typename T> class JobResult {
  public:
    static JobResult success(T value) { return JobResult(std::move(value)); }
    static JobResult failed(service::Failure failure) { return JobResult(std::move(failure)); }

    bool ok() const { return std::holds_alternative<T>(m_state); }
    const T& value() const { return std::get<T>(m_state); }
    T& value() { return std::get<T>(m_state); }
    const service::Failure& failure() const { return std::get<service::Failure>(m_state); }

  private:
    explicit JobResult(T value) : m_state(std::move(value)) {}
    explicit JobResult(service::Failure failure) : m_state(std::move(failure)) {}
    std::variant<T, service::Failure> m_state;
};

/// What the work of a running job sees of it: whether it was asked to stop.
/// Long work checks it between steps and hands `flag()` to the HTTP layer, which
/// abandons a transfer soon after it is raised.
class JobControl {
  public:
    void cancel() { m_cancelled = true; }
    bool cancelled() const { return m_cancelled.load(); }
    const std::atomic<bool>* flag() const { return &m_cancelled; }

  private:
    std::atomic<bool> m_cancelled{false};
};

/// A started job as its starter holds it: enough to cancel it. A cancelled job
/// still ends once, with the failure `cancelled`, if its window lives.
class Job {
  public:
    Job() = default;
    explicit Job(std::shared_ptr<JobControl> control) : m_control(std::move(control)) {}
    void cancel() const {
        if (m_control)
            m_control->cancel();
    }
    bool started() const { return m_control != nullptr; }

  private:
    std::shared_ptr<JobControl> m_control;
};

template <typename T> using JobWork = std::function<T(const JobControl&)>;
template <typename T> using JobReply = std::function<void(JobResult<T>)>;

/// The Failure that the exception being handled stands for. Call it only inside
/// a catch block. Plain failure texts of the operations, QuarvelException,
/// OperationFailed, an unreadable document and the HTTP layer's error each map
/// to their kind; anything else is `unexpected` (and logged).
service::Failure failure_of_current_exception();

namespace detail {
/// Starts `body` on a worker counted as a running job, with `control` known to
/// the unload's cancel-all. False (nothing started or counted) when no thread
/// could be made.
bool start_counted_worker(const char* name, std::shared_ptr<JobControl> control,
                          std::function<void()> body);
/// False once the module is unloading: replies are then dropped.
bool replies_open();
/// Hands `deliver` to the UI thread bound to `owner`, and makes sure the worker
/// keeps no share of it (it is let go on the UI thread, run or not).
void post_reply(platform::WindowHandle owner, std::shared_ptr<std::function<void()>> deliver);
} // namespace detail

/// Starts a job for the window `owner`: `work` runs on a worker, then `reply`
/// gets its result on the UI thread, unless `owner` is gone by then. `work` must
/// own what it touches (it gets its inputs by value); `reply` runs on the UI
/// thread and may touch UI objects there. When no thread can be had, the reply
/// still comes once, with the failure `unexpected`. Any thread.
template <typename T>
Job start_job(const char* name, platform::WindowHandle owner, JobWork<T> work, JobReply<T> reply) {
    auto control = std::make_shared<JobControl>();
    // The reply and the result travel together to the UI thread.
    struct Delivery {
        JobReply<T> reply;
        std::optional<JobResult<T>> result;
    };
    auto delivery = std::make_shared<Delivery>();
    delivery->reply = std::move(reply);
    auto deliver_on_ui = [owner](std::shared_ptr<Delivery> d) {
        auto run = std::make_shared<std::function<void()>>([d] {
            if (d->result && detail::replies_open())
                d->reply(std::move(*d->result));
        });
        detail::post_reply(owner, std::move(run));
    };
    const bool started = detail::start_counted_worker(
        name, control, [control, work = std::move(work), delivery, deliver_on_ui]() mutable {
            std::optional<JobResult<T>> result;
            try {
                T value = work(*control);
                result = JobResult<T>::success(std::move(value));
            } catch (...) {
                result = JobResult<T>::failed(failure_of_current_exception());
            }
            if (control->cancelled())
                result = JobResult<T>::failed({service::FailureKind::cancelled, {}});
            work = nullptr; // what the work captured is let go here, on the worker
            delivery->result = std::move(result);
            deliver_on_ui(std::move(delivery));
        });
    if (!started) {
        delivery->result = JobResult<T>::failed({service::FailureKind::unexpected, "no thread"});
        deliver_on_ui(std::move(delivery));
    }
    return Job(std::move(control));
}

/// Runs a job for `owner` and waits for its result on this (UI) thread while the
/// thread keeps handling its events (painting, input, posted messages and
/// tasks): for a dialog whose own answer depends on the exchange, like a login
/// check. Empty when `owner` died first (or a headless loop ran past its
/// deadline); the job then ends on its own and its result is dropped. UI thread.
template <typename T>
std::optional<JobResult<T>> run_job_and_wait(const char* name, platform::WindowHandle owner,
                                             JobWork<T> work);

/// Jobs whose work has not ended yet. Thread-safe.
int running_jobs();

/// Waits until no job's work runs, at most `deadline`; true when none runs.
bool wait_for_jobs(std::chrono::milliseconds deadline);

/// Unload: cancels every running job and drops every reply from now on, then
/// waits (at most `deadline`) for their work to end. True when none runs.
bool close_jobs(std::chrono::milliseconds deadline);

/// After close_jobs: replies are delivered again (a host that loads the module
/// again after an unload).
void reopen_jobs();

/// Waits on the UI thread, handling its events, until `done` or `owner` died or
/// the back-end's modal deadline passed. Returns `done()`. UI thread.
bool wait_on_ui_thread(platform::WindowHandle owner, const std::function<bool()>& done);

template <typename T>
std::optional<JobResult<T>> run_job_and_wait(const char* name, platform::WindowHandle owner,
                                             JobWork<T> work) {
    // Written and read on the UI thread only: the reply runs there.
    auto outcome = std::make_shared<std::optional<JobResult<T>>>();
    start_job<T>(name, owner, std::move(work),
                 [outcome](JobResult<T> result) { *outcome = std::move(result); });
    if (!wait_on_ui_thread(owner, [&] { return outcome->has_value(); }))
        return std::nullopt;
    return std::move(*outcome);
}

} // namespace session
