#include "session/check_login.h"

#include "service/failures.h"
#include "service/operations.h"
#include "session/exchange_on_worker.h"
#include "session/net_progress_bar.h"
#include "session/session_state.h"

#include <memory>
#include <string>

namespace session {

bool check_login(const char* email, const char* password, platform::WindowHandle parent) {
    // The worker gets its own copies: it may outlive this call.
    SharedSecret email_copy = make_shared_secret(email ? email : "");
    SharedSecret password_copy = make_shared_secret(password ? password : "");

    std::unique_ptr<NetProgressBar> dialog;
    std::shared_ptr<service::ConnectionCheck> check;
    if (!service::connection_ok || service::first_login_pending) {
        dialog = std::make_unique<NetProgressBar>();
        dialog->create_modeless(parent, true);
        check = dialog->connection_check();
    }
    auto accepted = std::make_shared<bool>(false);
    const bool ended = run_exchange_on_worker(parent, [email_copy, password_copy, check, accepted] {
        std::string account_id;
        *accepted =
            service::call_login(*email_copy, *password_copy, false, check.get(), account_id);
    });
    // The exchange's message to the dialog was handled before its end was: the
    // dialog has ended itself by now and only its window is left to free (also
    // when the exchange threw, by this unique_ptr).
    return ended && *accepted;
}

} // namespace session
