#include "account/submit_new_account.h"

#include "service/failures.h"
#include "service/operations.h"
#include "session/net_progress_bar.h"

#include <algorithm>
#include <array>
#include <memory>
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
        std::fill(password.begin(), password.end(), u'\0');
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
            // A refusal's text is written here and thrown as a plain text: it
            // becomes the failure's reason before the buffer is wiped and goes.
            std::array<char, service::kNewAccountMessageSize> message{};
            struct Wipe {
                std::array<char, service::kNewAccountMessageSize>& m;
                ~Wipe() {
                    volatile char* p = m.data();
                    for (std::size_t i = 0; i < m.size(); ++i)
                        p[i] = '\0';
                }
            } wipe{message};
            try {
                if (!service::call_new_account(inputs->email, inputs->name, inputs->password,
                                               message, check.get()))
                    throw service::OperationFailed(service::FailureKind::unexpected,
                                                   "the sign-up did not say whether it succeeded");
            } catch (const char*) {
                throw service::OperationFailed(session::failure_of_current_exception());
            }
            return session::Done{};
        });
}

} // namespace account
