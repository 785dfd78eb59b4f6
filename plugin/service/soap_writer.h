// The SOAP request texts the plug-in sends: one SOAP 1.1 envelope with a
// WS-Security UsernameToken header and one operation element in the body, with
// nothing between the pieces (no white space, no byte-order mark).
//
// Records hold views of texts the caller owns for the length of the call; the
// writers copy what they write and keep nothing. Every value is written with
// "&", "<" and ">" replaced by their entity references and nothing else changed.
#pragma once

#include "service/service_settings.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace service {

struct UsernameToken {
    std::string_view username;
    std::string_view password;
    std::string_view nonce;
};

struct LoginBody {
    std::string_view email;
    std::string_view password;
};

struct CreateEnvelopeBody {
    std::string_view account_id;
    std::string_view pdf_bytes;               ///< the document as Base64 text
    std::span<const std::string_view> emails; ///< one recipient per address
    bool use_user_name = false;               ///< else recipient n is named "User n"
    std::string_view user_name;
    std::string_view subject;
    /// Written as the envelope's TransactionID and as the value of its hidden
    /// custom field kTransactionField, so a lost answer can be looked up; none
    /// of the two is written when empty.
    std::string_view transaction_id;
};

/// The hidden custom field that repeats an envelope's transaction ID: the
/// service returns custom fields in an envelope's status, never the ID itself.
inline constexpr std::string_view kTransactionField = "QuarvelTransactionID";

struct SendEnvelopeBody {
    std::string_view envelope_id;
    std::string_view account_id;
};

struct RequestSenderTokenBody {
    std::string_view account_id;
    std::string_view envelope_id;
    std::string_view return_url;
};

struct RequestRecipientTokenBody {
    std::string_view envelope_id;
    std::string_view user_name;
    std::string_view email;
    std::string_view app_title; ///< appended to the cancel and decline return pages
};

struct RequestEnvelopeBody {
    std::string_view envelope_id;
};

struct GetAuthenticationTokenBody {
    std::string_view go_to_envelope_id;
};

struct RequestStatusExBody {
    std::string_view envelope_id;
};

/// SynchEnvelope: the envelope a CreateEnvelope with this transaction ID made.
struct SynchEnvelopeBody {
    std::string_view transaction_id;
    std::string_view account_id;
};

/// RequestStatusesEx: the account's envelopes from `begin_time` on (and up to
/// `end_time` when given), only those of `envelope_ids` when any are named,
/// the page from `start_at_index` on.
struct RequestStatusesExBody {
    std::string_view account_id;
    std::string_view begin_time; ///< xsd:dateTime
    std::string_view end_time;   ///< xsd:dateTime, or empty for none
    std::span<const std::string> envelope_ids;
    std::size_t start_at_index = 0;
};

/// RequestStatusChanges: the account's envelopes whose status changed since then.
struct RequestStatusChangesBody {
    std::string_view account_id;
    std::string_view changed_since; ///< xsd:dateTime
};

struct VoidEnvelopeBody {
    std::string_view envelope_id;
    std::string_view reason;
};

/// One recipient of a correction, named as the envelope has them.
struct RecipientToResend {
    std::string_view user_name;
    std::string_view email;
    int routing_order = 1;
};

/// CorrectAndResendEnvelope with nothing corrected: the recipients are sent
/// their notification again (a reminder).
struct CorrectAndResendBody {
    std::string_view envelope_id;
    std::span<const RecipientToResend> recipients;
};

/// RequestPDF (the documents combined) or RequestPDFWithCert (the same with the
/// certificate of completion as its last pages, never watermarked).
struct RequestPdfBody {
    std::string_view envelope_id;
    bool with_certificate = true;
};

/// Appends `value` as XML character data.
void append_escaped(std::string& out, std::string_view value);
/// The length `value` has once escaped.
std::size_t escaped_length(std::string_view value);

/// Appends the soap:Header element carrying the token.
void write_security_header(std::string& out, const UsernameToken& token);

/// Each empties `out`, then writes the whole request text: XML declaration,
/// envelope, security header, body with the operation element.
void write_soap_request(std::string& out, const UsernameToken& token, const LoginBody& body,
                        const ServiceSettings& settings);
void write_soap_request(std::string& out, const UsernameToken& token,
                        const CreateEnvelopeBody& body, const ServiceSettings& settings);
void write_soap_request(std::string& out, const UsernameToken& token, const SendEnvelopeBody& body,
                        const ServiceSettings& settings);
void write_soap_request(std::string& out, const UsernameToken& token,
                        const RequestSenderTokenBody& body, const ServiceSettings& settings);
void write_soap_request(std::string& out, const UsernameToken& token,
                        const RequestRecipientTokenBody& body, const ServiceSettings& settings);
void write_soap_request(std::string& out, const UsernameToken& token,
                        const RequestEnvelopeBody& body, const ServiceSettings& settings);
void write_soap_request(std::string& out, const UsernameToken& token,
                        const GetAuthenticationTokenBody& body, const ServiceSettings& settings);
void write_soap_request(std::string& out, const UsernameToken& token,
                        const RequestStatusExBody& body, const ServiceSettings& settings);
void write_soap_request(std::string& out, const UsernameToken& token, const RequestPdfBody& body,
                        const ServiceSettings& settings);
void write_soap_request(std::string& out, const UsernameToken& token, const SynchEnvelopeBody& body,
                        const ServiceSettings& settings);
void write_soap_request(std::string& out, const UsernameToken& token,
                        const RequestStatusesExBody& body, const ServiceSettings& settings);
void write_soap_request(std::string& out, const UsernameToken& token,
                        const RequestStatusChangesBody& body, const ServiceSettings& settings);
void write_soap_request(std::string& out, const UsernameToken& token, const VoidEnvelopeBody& body,
                        const ServiceSettings& settings);
void write_soap_request(std::string& out, const UsernameToken& token,
                        const CorrectAndResendBody& body, const ServiceSettings& settings);

/// The operation a RequestPdfBody is sent as: "RequestPDF" or "RequestPDFWithCert".
std::string_view operation_name(const RequestPdfBody& body);

/// The CreateEnvelope request without its document: the text before the Base64
/// bytes (ending in "<PDFBytes>") and the text after them (from "</PDFBytes>").
/// The full request is prefix + escaped document + suffix, so the document can be
/// sent where it lies instead of being copied into the request.
struct CreateEnvelopeFrame {
    std::string prefix;
    std::string suffix;
};
CreateEnvelopeFrame write_create_envelope_frame(const UsernameToken& token,
                                                const CreateEnvelopeBody& body,
                                                const ServiceSettings& settings);

/// The sign-up request of the account-management service. It carries no
/// WS-Security header: the plug-in signs in as a distributor instead.
std::string write_new_account_request(std::string_view email, std::string_view name,
                                      std::string_view password, const ServiceSettings& settings);

/// The four header lines every request carries, separated by line feeds.
std::string soap_header_block(std::string_view action, std::size_t content_length,
                              const ServiceSettings& settings);
/// The distributor's "X-DocuSign-Authentication: <DocuSignCredentials>..." line
/// the sign-up adds after the four standard lines.
std::string docusign_authentication_header(const ServiceSettings& settings);
/// The sign-up's header lines: the four standard ones and the line above.
std::string new_account_header_block(std::size_t content_length, const ServiceSettings& settings);

/// Login's user name in the header: the integrator key followed by the API user.
std::string login_header_username(const ServiceSettings& settings);

} // namespace service
