/*
 * Turns the service's SOAP answers into plain results, or into exceptions when the service refused
 * or the answer lacks what was asked for. Each reader looks at the HTTP status before the content.
 * The login, sending, token and sign-up readers pick single elements out of the raw text by their
 * tags, while the envelope list, status, void and reminder readers parse the XML through result_of
 * and report failures as OperationFailed. Nothing is kept between calls, but the exception types
 * differ, so a caller has to catch what its own reader throws.
 */
#include "service/answers.h"

#include "service/failures.h"
#include "service/service_call.h"
#include "service/soap_transport.h"
#include "service/xml_nodes.h"

#include <algorithm>
#include <cstring>

namespace service {
namespace {

// Only an absent element is an error here; one that is present but empty passes through as an
// empty string. `what` completes the sentence of the message, as in "holds no user name."
std::string required(std::optional<std::string> value, const char* what) {
    if (!value)
        throw QuarvelException(std::string("The DocuSign answer holds no ") + what + ".");
    return std::move(*value);
}

// Longest parts of a refused sign-up's answer that are looked at.
constexpr std::size_t kSuccessChars = 7;
constexpr std::size_t kErrorCodeChars = 259;

// Two known error codes are replaced by fixed messages. Any other code is shown after "DocuSign:
// ", cut to 259 bytes before its XML entities are decoded, so the limit counts the encoded form.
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
    // The buffer must hold at least one byte, since size() - 1 would wrap round for an empty one;
    // read_new_account_answer checks this first. A buffer of 8 takes 7 bytes of the text and the
    // zero.
    std::size_t n = std::min(text.size(), buffer.size() - 1);
    std::memcpy(buffer.data(), text.data(), n);
    buffer[n] = '\0';
}

} // namespace

// Any status but 200 ends in kInvalidCredentials, just like a 200 answer without an account ID.
// The user name is required only when `want_user_name` is set; otherwise the result's user_name is
// left as constructed.
LoginAnswer read_login_answer(const SoapAnswer& answer, bool want_user_name,
                              ConnectionCheck* dialog) {
    if (answer.status != 200) {
        post_to(dialog, Outcome::timed_out);
        throw kInvalidCredentials;
    }
    // Posted before the content is examined, so the dialog is told that an answer came even when
    // the login then fails for want of an ID or a name.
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
    // The value is cut from raw XML text, where an ampersand is written as an entity, so an
    // address with several query parameters has to be unescaped before it can be used.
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

// A missing user name is a valid result here and comes back as nullopt, unlike in
// read_send_envelope_answer, where it throws.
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
    // No token element is reported as nullopt rather than as an exception, so the caller must test
    // the result before using it.
    if (!result)
        return std::nullopt;
    return unescape_amp(*result);
}

namespace {

// Gives an order of at least 1. A missing element takes the default 1, "3" stays 3, and "0", "-2"
// or text that is not a number also become 1.
int routing_order_of(pugi::xml_node recipient) {
    const int order = child_named(recipient, "RoutingOrder").text().as_int(1);
    return order > 0 ? order : 1;
}

// One EnvelopeStatus element as the plug-in keeps it.
EnvelopeStatus envelope_status_of(pugi::xml_node node) {
    EnvelopeStatus status;
    status.status = text_of(node, "Status");
    status.envelope_id = text_of(node, "EnvelopeID");
    status.subject = text_of(node, "Subject");
    status.created_time = text_of(node, "Created");
    status.sent_time = text_of(node, "Sent");
    status.delivered_time = text_of(node, "Delivered");
    status.signed_time = text_of(node, "Signed");
    status.completed_time = text_of(node, "Completed");
    status.declined_time = text_of(node, "Declined");
    status.void_reason = text_of(node, "VoidReason");
    // When the list is absent this is a null node, whose first_child is null as well, so the loop
    // does not run and the recipients stay empty. The document names below work the same way.
    const pugi::xml_node list = child_named(node, "RecipientStatuses");
    for (pugi::xml_node r = list.first_child(); r; r = r.next_sibling()) {
        // The siblings may include other nodes, such as comments, so each one is checked by name
        // before it is read.
        if (!is_element(r, "RecipientStatus"))
            continue;
        RecipientStatus recipient;
        recipient.user_name = text_of(r, "UserName");
        recipient.email = text_of(r, "Email");
        recipient.status = text_of(r, "Status");
        recipient.signed_time = text_of(r, "Signed");
        recipient.decline_reason = text_of(r, "DeclineReason");
        recipient.type = text_of(r, "Type");
        recipient.routing_order = routing_order_of(r);
        recipient.sent_time = text_of(r, "Sent");
        recipient.delivered_time = text_of(r, "Delivered");
        recipient.declined_time = text_of(r, "Declined");
        status.recipients.push_back(std::move(recipient));
    }
    const pugi::xml_node documents = child_named(node, "DocumentStatuses");
    for (pugi::xml_node d = documents.first_child(); d; d = d.next_sibling())
        if (is_element(d, "DocumentStatus"))
            status.document_names.push_back(text_of(d, "Name"));
    return status;
}

// The result element of a 200 answer: Envelope/Body/<operation>Response/<result>.
// An error answer is the refusal it stands for; a 200 answer that is not XML or
// lacks the element is refused with `missing`.
pugi::xml_node result_of(const SoapAnswer& answer, pugi::xml_document& document,
                         std::string_view response, std::string_view result, const char* missing) {
    // The returned node is only a handle into `document`, so the caller must own the document and
    // keep it alive while reading the node. This is why each reader declares its own before the
    // call.
    if (answer.status != 200)
        throw OperationFailed(refusal_of(answer));
    // Entities and character references decoded; no DTD is ever read.
    const pugi::xml_parse_result parsed = document.load_buffer(
        answer.text.data(), answer.text.size(), pugi::parse_default, pugi::encoding_utf8);
    const pugi::xml_node node = child_named(
        child_named(child_named(child_named(document, "Envelope"), "Body"), response), result);
    // Both tests are needed: pugixml keeps the part of the tree it read before an error, so a
    // truncated answer can still contain the wanted node.
    if (!parsed || !node)
        throw OperationFailed(FailureKind::refused, missing);
    return node;
}

// Accepts exactly the two ways XML Schema writes a true boolean. A missing element, "True" or a
// value with spaces around it counts as false.
bool is_true(pugi::xml_node node) {
    const std::string_view text = node.text().as_string();
    return text == "true" || text == "1";
}

} // namespace

EnvelopeStatus read_request_status_ex_answer(const SoapAnswer& answer) {
    constexpr const char* kMissing = "DocuSign's answer holds no envelope status.";
    pugi::xml_document document;
    const pugi::xml_node result =
        result_of(answer, document, "RequestStatusExResponse", "RequestStatusExResult", kMissing);
    // Without this check a result element with no Status would come back as a record without a
    // status instead of a failure.
    if (!child_named(result, "Status"))
        throw OperationFailed(FailureKind::refused, kMissing);
    return envelope_status_of(result);
}

EnvelopeStatusPage read_request_statuses_ex_answer(const SoapAnswer& answer) {
    pugi::xml_document document;
    const pugi::xml_node result =
        result_of(answer, document, "RequestStatusesExResponse", "RequestStatusesExResult",
                  "DocuSign's answer holds no list of envelopes.");
    EnvelopeStatusPage page;
    // A missing size reads as 0 and is corrected after the loop.
    page.result_set_size = child_named(result, "ResultSetSize").text().as_llong(0);
    const pugi::xml_node list = child_named(result, "EnvelopeStatuses");
    for (pugi::xml_node e = list.first_child(); e; e = e.next_sibling()) {
        if (!is_element(e, "EnvelopeStatus"))
            continue;
        // An entry without its ID cannot be acted on or refreshed: it is left out.
        EnvelopeStatus status = envelope_status_of(e);
        if (!status.envelope_id.empty())
            page.envelopes.push_back(std::move(status));
    }
    // The size is the service's total, which may exceed this page, but it must not be below the
    // entries kept. A reported 40 with 25 kept stays 40; a missing size with 3 kept becomes 3.
    if (page.result_set_size < static_cast<long>(page.envelopes.size()))
        page.result_set_size = static_cast<long>(page.envelopes.size());
    return page;
}

std::vector<EnvelopeStatusChange> read_request_status_changes_answer(const SoapAnswer& answer) {
    pugi::xml_document document;
    const pugi::xml_node result =
        result_of(answer, document, "RequestStatusChangesResponse", "RequestStatusChangesResult",
                  "DocuSign's answer holds no list of status changes.");
    std::vector<EnvelopeStatusChange> changes;
    // An answer without this list gives an empty vector; only a missing result element is a
    // failure.
    const pugi::xml_node list = child_named(result, "EnvelopeStatusChanges");
    for (pugi::xml_node c = list.first_child(); c; c = c.next_sibling()) {
        if (!is_element(c, "EnvelopeStatusChange"))
            continue;
        // The braces fill the fields by position, so ID, status and time must keep the order of
        // the struct's members.
        EnvelopeStatusChange change{text_of(c, "EnvelopeID"), text_of(c, "Status"),
                                    text_of(c, "StatusChanged")};
        if (!change.envelope_id.empty())
            changes.push_back(std::move(change));
    }
    return changes;
}

// Has no result to return: coming back normally means the envelope was voided. A missing
// VoidSuccess is treated as a refusal.
void read_void_envelope_answer(const SoapAnswer& answer) {
    pugi::xml_document document;
    const pugi::xml_node result =
        result_of(answer, document, "VoidEnvelopeResponse", "VoidEnvelopeResult",
                  "DocuSign's answer does not say whether the envelope was voided.");
    if (!is_true(child_named(result, "VoidSuccess")))
        throw OperationFailed(FailureKind::refused, "DocuSign did not void the envelope.");
}

// Returns normally only when at least one recipient is listed and every listed one succeeded. The
// first failure ends the loop, so with "true" followed by "false" the message names the second
// recipient's PreviousEmail.
void read_correct_and_resend_answer(const SoapAnswer& answer) {
    pugi::xml_document document;
    const pugi::xml_node result = result_of(
        answer, document, "CorrectAndResendEnvelopeResponse", "CorrectAndResendEnvelopeResult",
        "DocuSign's answer does not say whether the reminder was sent.");
    const pugi::xml_node list = child_named(result, "RecipientCorrectionStatuses");
    bool any = false;
    for (pugi::xml_node c = list.first_child(); c; c = c.next_sibling()) {
        if (!is_element(c, "RecipientCorrectionStatus"))
            continue;
        any = true;
        if (!is_true(child_named(c, "CorrectionSucceeded")))
            throw OperationFailed(
                FailureKind::refused,
                "DocuSign did not send the reminder to " +
                    text_of(child_named(c, "RecipientCorrection"), "PreviousEmail") + ".");
    }
    // The loop finds no failure in an empty list, so this check keeps an answer that lists nobody
    // from passing as a sent reminder.
    if (!any)
        throw OperationFailed(FailureKind::refused, "DocuSign sent no reminder.");
}

void read_new_account_answer(const SoapAnswer& answer, std::span<char> message) {
    if (answer.status != 200)
        throw_service_error(answer, NoReason::quote_answer);
    std::optional<std::string> success =
        extract_element_text(answer.text, "<Success>", "</Success>");
    // Only the first character is compared, so "true" returns as success, while "false", an empty
    // element or a missing one goes on to the refusal. The empty test must come before front(),
    // which needs at least one character.
    if (success && !success->empty() && success->substr(0, kSuccessChars).front() == 't')
        return;
    const std::string text_of_refusal =
        refusal_message(extract_element_text(answer.text, "<ErrorCode>", "</ErrorCode>"));
    if (message.empty())
        throw QuarvelException(text_of_refusal); // no room for the plain text
    write_bounded(message, text_of_refusal);
    // Throws a pointer into the caller's own buffer, not a copy: `message` must outlive the
    // handler that reads it, so it cannot be a local of a scope that the exception leaves.
    throw static_cast<const char*>(message.data());
}

} // namespace service
