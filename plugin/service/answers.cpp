#include "service/answers.h"

#include "service/failures.h"
#include "service/service_call.h"
#include "service/soap_transport.h"

#include <algorithm>
#include <cstring>
#include <pugixml.hpp>

namespace service {
namespace {

std::string required(std::optional<std::string> value, const char* what) {
    if (!value)
        throw QuarvelException(std::string("The DocuSign answer holds no ") + what + ".");
    return std::move(*value);
}

// Longest parts of a refused sign-up's answer that are looked at.
constexpr std::size_t kSuccessChars = 7;
constexpr std::size_t kErrorCodeChars = 259;

std::string refusal_message(const std::optional<std::string>& code) {
    if (!code)
        return "DocuSign: the sign-up was refused without an error code.";
    if (*code == "Member_Email_And_User_Name_Awaiting_Activation")
        return kAwaitingActivation;
    if (*code == "Member_Email_And_User_Name_Already_Exists_For_This_Account")
        return kAccountAlreadyExists;
    return "DocuSign: " + decode_xml_text(code->substr(0, kErrorCodeChars));
}

// Copies as much of `text` as fits, always zero-terminated.
void write_bounded(std::span<char> buffer, std::string_view text) {
    std::size_t n = std::min(text.size(), buffer.size() - 1);
    std::memcpy(buffer.data(), text.data(), n);
    buffer[n] = '\0';
}

// An element whose name, without its namespace prefix, is `name`.
bool is_element(pugi::xml_node node, std::string_view name) {
    if (node.type() != pugi::node_element)
        return false;
    std::string_view full = node.name();
    const std::size_t colon = full.rfind(':');
    return (colon == std::string_view::npos ? full : full.substr(colon + 1)) == name;
}

pugi::xml_node child_named(pugi::xml_node parent, std::string_view name) {
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
        if (is_element(child, name))
            return child;
    return {};
}

std::string text_of(pugi::xml_node parent, std::string_view name) {
    return child_named(parent, name).text().as_string();
}

} // namespace

LoginAnswer read_login_answer(const SoapAnswer& answer, bool want_user_name,
                              ConnectionCheck* dialog) {
    if (answer.status != 200) {
        post_to(dialog, Outcome::timed_out);
        throw kInvalidCredentials;
    }
    post_to(dialog, Outcome::answered);
    std::optional<std::string> id =
        extract_element_text(answer.text, "<AccountID>", "</AccountID>");
    if (!id)
        throw kInvalidCredentials;
    LoginAnswer result;
    if (want_user_name) {
        std::optional<std::string> name =
            extract_element_text(answer.text, "<UserName>", "</UserName>");
        if (!name)
            throw kInvalidCredentials;
        result.user_name = std::move(*name);
    }
    result.account_id = std::move(*id);
    return result;
}

std::string read_create_envelope_answer(const SoapAnswer& answer) {
    if (answer.status != 200)
        throw_service_error(answer, NoReason::quote_answer);
    return required(extract_element_text(answer.text, "<EnvelopeID>", "</EnvelopeID>"),
                    "envelope ID");
}

SendEnvelopeAnswer read_send_envelope_answer(const SoapAnswer& answer) {
    if (answer.status != 200)
        throw_service_error(answer, NoReason::status_only);
    SendEnvelopeAnswer result;
    result.user_name =
        required(extract_element_text(answer.text, "<UserName>", "</UserName>"), "user name");
    result.email =
        required(extract_element_text(answer.text, "<Email>", "</Email>"), "e-mail address");
    return result;
}

std::string read_request_sender_token_answer(const SoapAnswer& answer) {
    if (answer.status != 200)
        throw_service_error(answer, NoReason::status_only);
    return unescape_amp(required(extract_element_text(answer.text, "<RequestSenderTokenResult>",
                                                      "</RequestSenderTokenResult>"),
                                 "sender address"));
}

std::string read_request_recipient_token_answer(const SoapAnswer& answer) {
    if (answer.status != 200)
        throw_service_error(answer, NoReason::status_only);
    return required(extract_element_text(answer.text, "<RequestRecipientTokenResult>",
                                         "</RequestRecipientTokenResult>"),
                    "signing address");
}

std::optional<std::string> read_request_envelope_answer(const SoapAnswer& answer) {
    if (answer.status != 200)
        throw_service_error(answer, NoReason::status_only);
    // An answer with a user name start tag but no end tag names no user either.
    return extract_element_text(answer.text, "<UserName>", "</UserName>");
}

std::optional<std::string> read_get_authentication_token_answer(const SoapAnswer& answer) {
    if (answer.status != 200)
        throw_service_error(answer, NoReason::status_only);
    std::optional<std::string> result = extract_element_text(
        answer.text, "<GetAuthenticationTokenResult>", "</GetAuthenticationTokenResult>");
    if (!result)
        return std::nullopt;
    return unescape_amp(*result);
}

EnvelopeStatus read_request_status_ex_answer(const SoapAnswer& answer) {
    if (answer.status != 200)
        throw OperationFailed(refusal_of(answer));
    pugi::xml_document document;
    // Entities and character references decoded; no DTD is ever read.
    const pugi::xml_parse_result parsed = document.load_buffer(
        answer.text.data(), answer.text.size(), pugi::parse_default, pugi::encoding_utf8);
    const pugi::xml_node result =
        child_named(child_named(child_named(child_named(document, "Envelope"), "Body"),
                                "RequestStatusExResponse"),
                    "RequestStatusExResult");
    if (!parsed || !result || !child_named(result, "Status"))
        throw OperationFailed(FailureKind::refused, "DocuSign's answer holds no envelope status.");
    EnvelopeStatus status;
    status.status = text_of(result, "Status");
    status.sent_time = text_of(result, "Sent");
    status.signed_time = text_of(result, "Signed");
    status.completed_time = text_of(result, "Completed");
    status.void_reason = text_of(result, "VoidReason");
    const pugi::xml_node list = child_named(result, "RecipientStatuses");
    for (pugi::xml_node r = list.first_child(); r; r = r.next_sibling()) {
        if (!is_element(r, "RecipientStatus"))
            continue;
        status.recipients.push_back({text_of(r, "UserName"), text_of(r, "Email"),
                                     text_of(r, "Status"), text_of(r, "Signed"),
                                     text_of(r, "DeclineReason")});
    }
    return status;
}

void read_new_account_answer(const SoapAnswer& answer, std::span<char> message) {
    if (answer.status != 200)
        throw_service_error(answer, NoReason::quote_answer);
    std::optional<std::string> success =
        extract_element_text(answer.text, "<Success>", "</Success>");
    if (success && !success->empty() && success->substr(0, kSuccessChars).front() == 't')
        return;
    const std::string text_of_refusal =
        refusal_message(extract_element_text(answer.text, "<ErrorCode>", "</ErrorCode>"));
    if (message.empty())
        throw QuarvelException(text_of_refusal); // no room for the plain text
    write_bounded(message, text_of_refusal);
    throw static_cast<const char*>(message.data());
}

} // namespace service
