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

    // As a login: the connection check from the start for the first exchange
    // and the first after a lost connection, else when slow to answer.
    const bool check_now = !service::connection_ok || service::first_login_pending;
    return session::run_with_connection_check(
        "sign-up", owner, check_now, [inputs](service::ConnectionCheck* check) {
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
                                                     message, check);
            } catch (const char*) {
                throw service::OperationFailed(session::failure_of_current_exception());
            }
            if (!answered)
                throw service::OperationFailed(service::FailureKind::unexpected,
                                               "the sign-up did not say whether it succeeded");
        });
}

} // namespace account
