#include "account/submit_new_account.h"

#include "service/failures.h"
#include "service/operations.h"
#include "session/net_progress_bar.h"
#include "session/session_state.h"

#include <array>
#include <memory>
#include <span>
#include <string>

namespace account {
namespace {

// What the job owns: it may outlive the call that started it.
struct SignUpInputs {
    std::u16string email;
    std::u16string name;
    std::u16string password;

    ~SignUpInputs() {
        // The password need not outlive the exchange.
        session::wipe_text(password);
    }
};

} // namespace

std::optional<session::JobResult<session::Done>> submit_new_account(std::u16string_view email,
                                                                    std::u16string_view name,
                                                                    std::u16string_view password,
                                                                    platform::WindowHandle owner) {
    auto inputs = std::make_shared<SignUpInputs>();
    inputs->email = email;
    inputs->name = name;
    inputs->password = password;

    std::unique_ptr<session::NetProgressBar> dialog;
    std::shared_ptr<service::ConnectionCheck> check;
    if (!service::connection_ok || service::first_login_pending) {
        dialog = std::make_unique<session::NetProgressBar>();
        dialog->create_modeless(owner, true);
        check = dialog->connection_check();
    }
    // The dialog ends itself on the exchange's message before the result comes;
    // the unique_ptr frees what is left of it.
    return session::run_job_and_wait<session::Done>(
        "sign-up", owner, [inputs, check](const session::JobControl&) {
            // A refusal's text is written into this buffer and thrown as a plain
            // text that points into it: it becomes the failure here, while the
            // buffer still holds it, and the buffer is wiped as it goes.
            std::array<char, service::kNewAccountMessageSize> message{};
            struct Wipe {
                std::array<char, service::kNewAccountMessageSize>& m;
                ~Wipe() { session::wipe_text(std::span<char>(m)); }
            } wipe{message};
            bool answered = false;
            try {
                answered = service::call_new_account(inputs->email, inputs->name, inputs->password,
                                                     message, check.get());
            } catch (const char*) {
                throw service::OperationFailed(session::failure_of_current_exception());
            }
            if (!answered)
                throw service::OperationFailed(service::FailureKind::unexpected,
                                               "the sign-up did not say whether it succeeded");
            return session::Done{};
        });
}

} // namespace account
