#include "session/check_login.h"

#include "service/failures.h"
#include "service/operations.h"
#include "session/net_progress_bar.h"
#include "session/session_state.h"

#include <memory>
#include <string>

namespace session {

std::optional<JobResult<Done>> check_login(const char* email, const char* password,
                                           platform::WindowHandle parent) {
    // The job gets its own copies: it may outlive this call.
    SharedSecret email_copy = make_shared_secret(email ? email : "");
    SharedSecret password_copy = make_shared_secret(password ? password : "");

    std::unique_ptr<NetProgressBar> dialog;
    std::shared_ptr<service::ConnectionCheck> check;
    if (!service::connection_ok || service::first_login_pending) {
        dialog = std::make_unique<NetProgressBar>();
        dialog->create_modeless(parent, true);
        check = dialog->connection_check();
    }
    // The exchange's message to the dialog is handled before its result is: the
    // dialog has ended itself by then and only its window is left to free (by
    // this unique_ptr).
    return run_job_and_wait<Done>(
        "login check", parent, [email_copy, password_copy, check](const JobControl&) {
            std::string account_id;
            service::call_login(*email_copy, *password_copy, false, check.get(), account_id);
            return Done{};
        });
}

} // namespace session
