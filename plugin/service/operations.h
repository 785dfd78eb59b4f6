// The DocuSign service operations. Each is one blocking exchange with the service
// (its own session, connection and request), run on whichever thread calls it.
//
// Failure kinds (see failures.h), common to all operations:
//  - the HTTP layer failed: connection_ok becomes false and the plain text
//    kInternetConnectionRequired is thrown;
//  - the service answered with an error (status other than 200): QuarvelException
//    with the answer's ErrorReason text (Login throws kInvalidCredentials instead);
//  - the settings file cannot be used: QuarvelException naming file and key.
// Texts going in and out are UTF-8 and are never converted.
//
// The operations that fetch the completed document (RequestStatusEx,
// RequestPDF, RequestPDFWithCert) report every failure as a value instead:
// OperationFailed (failure.h) with
//  - connection_lost when the HTTP layer failed (logged; connection_ok
//    becomes false, as for every operation);
//  - refused when the service answered with an error (its ErrorReason, or a
//    text naming the status) or with an answer that holds no result;
//  - cancelled when the caller's cancel flag was raised;
//  - unexpected when the settings file cannot be used (naming file and key).
#pragma once

#include "platform/byte_sink.h"
#include "platform/byte_source.h"
#include "service/connection_check.h"
#include "service/envelope_status.h"
#include "service/failure.h"
#include "service/failures.h"
#include "service/soap_transport.h"

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace service {

/// Checks the user's DocuSign e-mail address and password against the credential
/// service. Returns true with the first listed account's ID (and its user name
/// when `want_user_name` is set and `user_name` given); never returns false.
/// Throws kInvalidCredentials when the answer is not status 200 or names no
/// account (or no user name when asked for), and for e-mail address and password
/// that together exceed 4928 bytes once escaped (nothing is sent then).
/// When `dialog` is given it is posted QUARVEL_CONNECTION_ESTABLISHED once the
/// service answered with status 200, else QUARVEL_CONNECTION_TIME_OUT; it is
/// never released here. Clears first_login_pending at the start; sets
/// connection_ok on success.
bool call_login(std::string_view email, std::string_view password, bool want_user_name,
                ConnectionCheck* dialog, std::string& account_id, std::string* user_name = nullptr);

/// Uploads the document (Base64 text, sent where it lies, not copied) as a new
/// envelope with one recipient per e-mail address. Recipients are named
/// `user_name` when `use_user_name` is set, else "User 1", "User 2", ...
/// Returns true with the envelope ID. A status other than 200 without an error
/// reason throws QuarvelException with the answer text, ". " and the
/// unsupported-characters text; a 200 answer without an envelope ID throws
/// QuarvelException. `transaction_id`, when not empty, goes into the envelope's
/// TransactionID and its hidden transaction field (soap_writer.h). When
/// `refused` is given it is set when the service answered with an error status:
/// then it certainly stored no envelope; after any other failure it may have.
/// `upload` is told the upload's progress; its raised cancel flag abandons the
/// exchange within a second with OperationFailed{cancelled}.
bool call_create_envelope(std::string_view account_id, std::string_view pdf_base64,
                          std::string_view username, std::string_view password,
                          std::span<const std::string_view> emails, bool use_user_name,
                          std::string_view user_name, std::string_view subject,
                          std::string& envelope_id, std::string_view transaction_id = {},
                          bool* refused = nullptr, const UploadWatch& upload = {});

/// call_create_envelope with the document's Base64 text read from
/// `document_base64` while the upload goes out, so neither the document nor its
/// text is ever held whole. The source gives Base64 text only (the alphabet and
/// "=" padding), which needs no escaping and goes on the wire as it comes: the
/// bytes sent equal those of write_soap_request for the same text. What the
/// source throws (a document that can no longer be read) abandons the upload
/// before the request is complete and passes through unchanged; `refused` is
/// set then, as the service cannot have stored an envelope from it.
bool call_create_envelope(std::string_view account_id, platform::ByteSource& document_base64,
                          std::string_view username, std::string_view password,
                          std::span<const std::string_view> emails, bool use_user_name,
                          std::string_view user_name, std::string_view subject,
                          std::string& envelope_id, std::string_view transaction_id = {},
                          bool* refused = nullptr, const UploadWatch& upload = {});

/// Sends the envelope. Returns true with the first user name and e-mail address
/// of the answer; throws QuarvelException when the answer lacks either.
///
/// `watch` of this and the two token requests below: its raised cancel flag
/// abandons the exchange within a second (OperationFailed{cancelled}); its
/// observer is told the (small) request's progress while the answer is awaited.
bool call_send_envelope(std::string_view username, std::string_view password,
                        std::string_view envelope_id, std::string_view account_id,
                        std::string& user_name, std::string& email, const UploadWatch& watch = {});

/// A one-time address of the sender console for the envelope; "&amp;" in it is
/// unescaped. Throws QuarvelException when the answer holds no address.
bool call_request_sender_token(std::string_view username, std::string_view password,
                               std::string_view envelope_id, std::string_view account_id,
                               std::string_view return_url, std::string& sender_url,
                               const UploadWatch& watch = {});

/// A one-time signing address for the recipient, returned as the answer holds
/// it (not unescaped). The return pages name the host edition (app_title()).
/// Throws QuarvelException when the answer holds no address.
bool call_request_recipient_token(std::string_view username, std::string_view password,
                                  std::string_view envelope_id, std::string_view user_name,
                                  std::string_view email, std::string& recipient_url,
                                  const UploadWatch& watch = {});

/// Reads the envelope back (without document bytes). Returns true with the first
/// user name it lists, false (no exception) when it names none.
bool call_request_envelope(std::string_view username, std::string_view password,
                           std::string_view envelope_id, std::string& user_name);

/// A one-time address of the member console opened at the envelope; "&amp;" in
/// it is unescaped. False (no exception) when the answer holds no address.
bool call_get_authentication_token(std::string_view username, std::string_view password,
                                   std::string_view envelope_id, std::string& url);

/// The envelope's status, times and recipients. `cancel`, when given and raised
/// from another thread, ends the exchange within a second (cancelled).
/// Failures as above.
EnvelopeStatus call_request_status_ex(std::string_view username, std::string_view password,
                                      std::string_view envelope_id,
                                      const std::atomic<bool>* cancel = nullptr);

/// Which completed document is fetched.
enum class PdfForm {
    document,         ///< RequestPDF: the envelope's documents combined
    with_certificate, ///< RequestPDFWithCert: the same, the certificate of completion last
};

/// Fetches the envelope's completed document (RequestPDFWithCert without a
/// watermark, or RequestPDF) and writes its bytes into `out` as the answer's
/// Base64 text arrives: neither the answer nor the document is ever held
/// whole. Returns the number of bytes written. Fetch only once the envelope is
/// completed (RequestStatusEx): before, the service may give the unfinished
/// copy. Besides the failures above: a 200 answer without a PDFBytes element,
/// or with one that is not Base64 text, is refused; an answer that ends inside
/// the element is connection_lost. `out` may have had part of a document when
/// the call fails; what `out` throws passes through unchanged and ends the
/// exchange.
std::uint64_t call_request_pdf(std::string_view username, std::string_view password,
                               std::string_view envelope_id, PdfForm form, platform::ByteSink& out,
                               const std::atomic<bool>* cancel = nullptr);

/// Which envelopes RequestStatusesEx lists.
struct StatusFilter {
    std::string_view account_id;
    std::string_view begin_time; ///< xsd:dateTime: envelopes from then on
    std::string_view end_time;   ///< xsd:dateTime, or empty: up to now
    /// Only these envelopes; all of the account's when empty.
    std::span<const std::string> envelope_ids;
    std::size_t start_at_index = 0; ///< the page from this entry of the result on
};

/// One page of the account's envelopes (RequestStatusesEx); the next page is
/// asked for with start_at_index moved past the envelopes had so far. Failures
/// as a value (OperationFailed), as for RequestStatusEx.
EnvelopeStatusPage call_request_statuses_ex(std::string_view username, std::string_view password,
                                            const StatusFilter& filter,
                                            const std::atomic<bool>* cancel = nullptr);

/// The account's envelopes whose status changed since `since` (xsd:dateTime):
/// RequestStatusChanges. Failures as a value.
std::vector<EnvelopeStatusChange>
call_request_status_changes(std::string_view username, std::string_view password,
                            std::string_view account_id, std::string_view since,
                            const std::atomic<bool>* cancel = nullptr);

/// Voids the envelope with the reason given (VoidEnvelope); only envelopes not
/// completed can be. Returns when the service says it voided it; failures as a
/// value (a VoidSuccess of false is refused).
void call_void_envelope(std::string_view username, std::string_view password,
                        std::string_view envelope_id, std::string_view reason,
                        const std::atomic<bool>* cancel = nullptr);

/// Sends the recipients their notification again (CorrectAndResendEnvelope with
/// Resend and nothing corrected). Failures as a value (a correction the
/// service did not make is refused).
void call_correct_and_resend(std::string_view username, std::string_view password,
                             std::string_view envelope_id,
                             std::span<const RecipientStatus> recipients,
                             const std::atomic<bool>* cancel = nullptr);

/// Size of the message buffer that call_new_account fills on a refused sign-up.
inline constexpr std::size_t kNewAccountMessageSize = 300;

/// Creates a DocuSign account (the service then sends an activation e-mail).
/// Takes the texts as the user typed them and sends them as UTF-8. Returns true
/// on success. A refused sign-up writes its message into `message` (bounded,
/// zero-terminated: "To activate your DocuSign account please check your
/// email.", "The member email and user name already exists for this account.",
/// or "DocuSign: " and the error code) and throws `message.data()` as a plain
/// text. Other failures as for every operation; a status other than 200 without
/// an error reason throws QuarvelException with the answer text, ". " and the
/// unsupported-characters text. Clears first_login_pending at the start; never
/// sets connection_ok. When `dialog` is given it is posted
/// QUARVEL_CONNECTION_ESTABLISHED when the service answered, else
/// QUARVEL_CONNECTION_TIME_OUT, and released on every failure path (the caller
/// releases it after success).
bool call_new_account(std::u16string_view email, std::u16string_view name,
                      std::u16string_view password, std::span<char> message,
                      ConnectionCheck* dialog);

} // namespace service
