// How each operation reads the service's answer: the status and the answer text
// in, the operation's result or its failure out. The operations call these right
// after their exchange, so an answer read here is read exactly as the operation
// reads it, without a network.
//
// Failures are those of the operations (operations.h): the plain texts of
// failures.h and QuarvelException, and, for the operations that report failure
// as a value, OperationFailed.
#pragma once

#include "service/connection_check.h"
#include "service/envelope_status.h"
#include "service/soap_transport.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace service {

/// Login. The first listed account's ID, and its user name when
/// `want_user_name` is set. Throws kInvalidCredentials for a status other than
/// 200 (the text is not read), for an answer without an account ID, and, when
/// asked for, without a user name. The dialog, when given, is posted
/// QUARVEL_CONNECTION_ESTABLISHED for status 200 (before the text is read),
/// else QUARVEL_CONNECTION_TIME_OUT.
struct LoginAnswer {
    std::string account_id;
    std::string user_name; ///< empty unless asked for
};
LoginAnswer read_login_answer(const SoapAnswer& answer, bool want_user_name,
                              ConnectionCheck* dialog);

/// CreateEnvelope: the envelope ID. An error answer without an error reason
/// throws QuarvelException with the answer text, ". " and the
/// unsupported-characters text.
std::string read_create_envelope_answer(const SoapAnswer& answer);

/// SendEnvelope: the first user name and e-mail address of the answer.
struct SendEnvelopeAnswer {
    std::string user_name;
    std::string email;
};
SendEnvelopeAnswer read_send_envelope_answer(const SoapAnswer& answer);

/// RequestSenderToken: the sender address, "&amp;" unescaped.
std::string read_request_sender_token_answer(const SoapAnswer& answer);

/// RequestRecipientToken: the signing address as the answer holds it.
std::string read_request_recipient_token_answer(const SoapAnswer& answer);

/// RequestEnvelope: the first user name, or nothing when the answer names none.
std::optional<std::string> read_request_envelope_answer(const SoapAnswer& answer);

/// GetAuthenticationToken: the console address, "&amp;" unescaped, or nothing
/// when the answer holds none.
std::optional<std::string> read_get_authentication_token_answer(const SoapAnswer& answer);

/// RequestStatusEx: the envelope's status, its times and its recipients, read
/// from the whole answer as XML (the envelope's own Status follows its
/// recipients' statuses, so the answer is parsed, not searched). A status
/// other than 200 throws OperationFailed{refused} with the ErrorReason (or a
/// text naming the status); a 200 answer that is not XML or holds no
/// RequestStatusExResult with a Status throws OperationFailed{refused} saying so.
EnvelopeStatus read_request_status_ex_answer(const SoapAnswer& answer);

/// RequestStatusesEx: the page's envelopes in the answer's order (those
/// without an EnvelopeID left out) and the size of the whole result. Failures
/// as for RequestStatusEx; an answer without RequestStatusesExResult is refused.
EnvelopeStatusPage read_request_statuses_ex_answer(const SoapAnswer& answer);

/// RequestStatusChanges: the changed envelopes (those without an ID left out).
/// Failures as for RequestStatusEx.
std::vector<EnvelopeStatusChange> read_request_status_changes_answer(const SoapAnswer& answer);

/// VoidEnvelope: returns when VoidSuccess is true; otherwise (false, missing,
/// no result) OperationFailed{refused}; error answers as for RequestStatusEx.
void read_void_envelope_answer(const SoapAnswer& answer);

/// CorrectAndResendEnvelope: returns when every recipient's correction
/// succeeded; a failed one, or none at all, is OperationFailed{refused}.
void read_correct_and_resend_answer(const SoapAnswer& answer);

/// NewAccount: returns when the sign-up succeeded. A refused sign-up writes its
/// message into `message` (bounded, zero-terminated) and throws
/// `message.data()`; with no room for it, QuarvelException with the message.
/// An error answer without an error reason throws QuarvelException with the
/// answer text, ". " and the unsupported-characters text.
void read_new_account_answer(const SoapAnswer& answer, std::span<char> message);

} // namespace service
