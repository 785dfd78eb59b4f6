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

    // The first login and the first after a lost connection show the
    // connection check from the start; any other shows it when slow to answer.
    const bool check_now = !service::connection_ok || service::first_login_pending;
    return run_with_connection_check("login check", parent, check_now,
                                     [email_copy, password_copy](service::ConnectionCheck* check) {
                                         std::string account_id;
                                         service::call_login(*email_copy, *password_copy, false,
                                                             check, account_id);
                                     });
}

} // namespace session
