#include "session/check_login.h"

#include "platform/backend.h"
#include "platform/thread.h"
#include "service/failures.h"
#include "service/operations.h"
#include "session/net_progress_bar.h"
#include "session/session_state.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <string>

namespace session {
namespace {

// What the worker and the waiting UI thread share. Owned jointly, so neither
// outlives the other's use of it.
struct LoginJob {
    SharedSecret email;
    SharedSecret password;
    NetProgressBar* dialog = nullptr; ///< lives until the UI thread saw `done`
    std::atomic<bool> done{false};
    bool result = false;
    std::exception_ptr error;
};

void run_job(LoginJob& job) {
    try {
        std::string account_id;
        job.result = service::call_login(*job.email, *job.password, false, job.dialog, account_id);
    } catch (...) {
        job.error = std::current_exception();
    }
    job.done.store(true, std::memory_order_release);
}

} // namespace

bool check_login(const char* email, const char* password, platform::WindowHandle parent) {
    const std::string_view email_text = email ? email : "";
    const std::string_view password_text = password ? password : "";
    if (service::connection_ok && !service::first_login_pending) {
        std::string account_id;
        return service::call_login(email_text, password_text, false, nullptr, account_id);
    }

    auto dialog = std::make_unique<NetProgressBar>();
    dialog->create_modeless(parent, true);

    auto job = std::make_shared<LoginJob>();
    job->email = make_shared_secret(std::string(email_text));
    job->password = make_shared_secret(std::string(password_text));
    job->dialog = dialog.get();
    if (!platform::start_worker_thread([job] { run_job(*job); }, "login-check"))
        run_job(*job); // no thread to be had: the exchange blocks this thread instead

    // The exchange has its own connect and stall time-outs; this only keeps the
    // window system's events flowing until it reports back.
    platform::Backend& ui = platform::backend();
    while (!job->done.load(std::memory_order_acquire))
        ui.run_until([&] { return job->done.load(std::memory_order_acquire); },
                     std::chrono::seconds(5));

    if (job->error) {
        // The dialog was posted its end before the exchange threw: let it end
        // itself as it would have, then free it.
        ui.run_until([&] { return dialog->result().has_value() || !dialog->has_native_window(); },
                     std::chrono::seconds(2));
        dialog->release();
        dialog.reset();
        std::rethrow_exception(job->error);
    }
    dialog->release();
    return job->result;
}

} // namespace session
