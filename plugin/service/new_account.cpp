// The sign-up exchange with the account-management service.
#include "platform/utf8.h"
#include "service/answers.h"
#include "service/operations.h"
#include "service/service_call.h"
#include "service/soap_transport.h"
#include "service/soap_writer.h"

#include <array>
#include <optional>

namespace service {
namespace {

void release(ConnectionCheck* dialog) {
    if (dialog)
        dialog->release();
}

} // namespace

bool call_new_account(std::u16string_view email, std::u16string_view name,
                      std::u16string_view password, std::span<char> message,
                      ConnectionCheck* dialog) {
    first_login_pending = false;
    const ServiceSettings* settings = nullptr;
    try {
        settings = &settings_or_throw();
    } catch (...) {
        release(dialog);
        throw;
    }
    const ServiceSettings& s = *settings;
    const std::string text = write_new_account_request(
        platform::to_utf8(email), platform::to_utf8(name), platform::to_utf8(password), s);
    const std::array<std::string_view, 1> pieces{text};
    SoapAnswer answer;
    try {
        answer =
            exchange(s.account_management_path, s.account_management_namespace + "/NewAccount",
                     pieces, ConnectTimeout::normal, s, dialog, docusign_authentication_header(s));
    } catch (...) {
        release(dialog); // the time-out has been posted to it already
        throw;
    }
    post_to(dialog, Outcome::answered);
    try {
        read_new_account_answer(answer, message);
    } catch (...) {
        release(dialog); // the caller releases it only after a sign-up that succeeded
        throw;
    }
    return true;
}

} // namespace service
