// The sign-up exchange with the account-management service.
#include "service/operations.h"
#include "platform/utf8.h"
#include "service/service_call.h"
#include "service/soap_transport.h"
#include "service/soap_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace service {
namespace {

// Longest parts of a refused sign-up's answer that are looked at.
constexpr std::size_t kSuccessChars = 7;
constexpr std::size_t kErrorCodeChars = 259;

std::string refusal_message(const std::optional<std::string>& code) {
    if (!code)
        return "DocuSign: the sign-up was refused without an error code.";
    if (*code == "Member_Email_And_User_Name_Awaiting_Activation")
        return "To activate your DocuSign account please check your email.";
    if (*code == "Member_Email_And_User_Name_Already_Exists_For_This_Account")
        return "The member email and user name already exists for this account.";
    return "DocuSign: " + decode_xml_text(code->substr(0, kErrorCodeChars));
}

// Copies as much of `text` as fits, always zero-terminated.
void write_bounded(std::span<char> buffer, std::string_view text) {
    std::size_t n = std::min(text.size(), buffer.size() - 1);
    std::memcpy(buffer.data(), text.data(), n);
    buffer[n] = '\0';
}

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
    const std::string text =
        write_new_account_request(platform::to_utf8(email), platform::to_utf8(name),
                                  platform::to_utf8(password), s);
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

    if (answer.status == 200) {
        std::optional<std::string> success =
            extract_element_text(answer.text, "<Success>", "</Success>");
        if (success && !success->empty() && success->substr(0, kSuccessChars).front() == 't')
            return true;
        std::optional<std::string> code =
            extract_element_text(answer.text, "<ErrorCode>", "</ErrorCode>");
        release(dialog);
        const std::string text_of_refusal = refusal_message(code);
        if (message.empty())
            throw QuarvelException(text_of_refusal); // no room for the plain text
        write_bounded(message, text_of_refusal);
        throw static_cast<const char*>(message.data());
    }
    release(dialog);
    throw_service_error(answer, NoReason::quote_answer);
}

} // namespace service
