// The DocuSign SOAP operations of the local service: Login on the credential
// service, NewAccount on the account-management service and the envelope
// operations of the API service (making, sending and signing envelopes, their
// status and their completed documents). Requests are checked strictly (SOAPAction,
// namespaces, WS-Security or distributor credentials, required values) and
// leniently about the order of child elements; answers follow the published
// WSDLs. Every failure is a SOAP fault built by `soap_fault`.
#pragma once

#include "envelope_documents.h"
#include "sim_options.h"
#include "store.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

enum class Endpoint { credential, api, account_management };

/// The error codes of the service's faults (the fault's detail/ErrorCode).
enum class FaultCode {
    wrong_credentials,             ///< 1: a wrong password or a malformed UsernameToken
    unknown_member,                ///< 2: no such member, or not activated yet
    unknown_integrator_key,        ///< 3
    invalid_request,               ///< 4: namespace, missing element, DOCTYPE, not Base64...
    unknown_action,                ///< 5: a SOAPAction the endpoint does not offer
    account_lacks_permissions,     ///< 111: the account is not the member's
    envelope_allowance_exceeded,   ///< 120
    document_too_large,            ///< 121: the document or the whole request
    not_a_pdf,                     ///< 122
    unknown_envelope,              ///< 130
    wrong_envelope_state,          ///< 131
    not_a_recipient,               ///< 132
    not_sender_or_recipient,       ///< 133: the caller is neither the sender nor a recipient
    not_sender,                    ///< 134: the caller is not the envelope's sender
    partner_authentication_failed, ///< 140: the X-DocuSign-Authentication header
    distributor_credentials,       ///< 141: the distributor code or password
    login_user_unknown,            ///< the credential service's User_Does_Not_Exist_In_System
    login_authentication_failed,   ///< the credential service's User_Authentication_Failed
    server_error,                  ///< 500: the service failed (or was told to)
};

/// The ErrorCode text of a fault code ("1", "121", "User_Authentication_Failed"...).
const char* fault_code_text(FaultCode code);

/// A file whose Base64 stands at a place in an answer: it is encoded while
/// the answer is sent, so a large document is never held as text.
struct InlinedFile {
    std::size_t at = 0;              ///< where in the body its text goes
    std::shared_ptr<std::FILE> file; ///< open for reading, from its first byte
    std::uint64_t size = 0;          ///< its length in bytes
};

/// The answer to one SOAP request.
struct SoapAnswer {
    int status = 200;
    std::string body;
    std::string error_code;         ///< the fault's or result's error code, empty on success
    std::vector<InlinedFile> files; ///< in the order of their places

    /// The answer's length with every file's Base64 in place.
    std::uint64_t length() const;
    /// Up to `max` bytes of the whole answer from `offset` on, the files'
    /// Base64 read as it is reached.
    std::string piece(std::uint64_t offset, std::size_t max) const;
    /// The whole answer as one text (the files read and encoded).
    std::string text() const;
};

/// The Base64 length of `size` bytes.
std::uint64_t base64_length(std::uint64_t size);

/// The one layout of every fault of the service: status 500, `soap:Fault`
/// with faultcode, faultstring and a detail of ErrorCode and ErrorReason,
/// each detail element with its namespace declaration. `reason_attributes`
/// is added to the ErrorReason start tag as it stands (fault injection).
SoapAnswer soap_fault(std::string_view faultcode, FaultCode code, std::string_view reason,
                      std::string_view reason_attributes = {});

/// A SOAP 1.1 envelope around `body_content` (the response element).
std::string soap_envelope(std::string_view body_content);

/// The namespace of an endpoint's operations.
const char* endpoint_namespace(Endpoint endpoint);

/// Where the service is reached, for the URLs it hands out.
struct ServiceAddress {
    std::string host_name;
    int https_port = 0;
    int return_port = 0;
};

class SoapService {
  public:
    SoapService(Store& store, EnvelopeDocuments& documents, const SimSettings& settings,
                std::string mailbox_dir);

    void set_address(ServiceAddress address) { m_address = std::move(address); }
    const ServiceAddress& address() const { return m_address; }

    /// The operation a SOAPAction header names on this endpoint, or empty when
    /// the endpoint has no such operation (quotes included: `"...Login"`).
    /// The API service takes both the `https` form the plug-in sends and the
    /// `http` form its published WSDL declares.
    static std::string operation_for(Endpoint endpoint, std::string_view soap_action);

    /// Answers one request; `body` is left as it is. A document's Base64
    /// is read where it stands in `body`, never copied.
    /// `docusign_authentication` is the X-DocuSign-Authentication header.
    SoapAnswer handle(Endpoint endpoint, std::string_view soap_action,
                      std::string_view content_type, std::string_view docusign_authentication,
                      std::string_view body);

    /// The response element name of an operation (e.g. "LoginResponse").
    static std::string response_name(std::string_view operation);

  private:
    Store& m_store;
    EnvelopeDocuments& m_documents;
    SimSettings m_settings;
    std::string m_mailbox_dir;
    ServiceAddress m_address;
};

} // namespace sim
