// The DocuSign SOAP operations of the local service: Login on the credential
// service, NewAccount on the account-management service and the six envelope
// operations of the API service. Requests are checked strictly (SOAPAction,
// namespaces, WS-Security or distributor credentials, required values) and
// leniently about the order of child elements; answers follow the published
// WSDLs. Every failure is a SOAP fault built by `soap_fault`.
#pragma once

#include "sim_options.h"
#include "store.h"

#include <string>
#include <string_view>

namespace sim {

enum class Endpoint { credential, api, account_management };

/// The answer to one SOAP request.
struct SoapAnswer {
    int status = 200;
    std::string body;
    std::string error_code; ///< the fault's or result's error code, empty on success
};

/// The one layout of every fault of the service: status 500, `soap:Fault`
/// with faultcode, faultstring and a detail of ErrorCode and ErrorReason,
/// each detail element with its namespace declaration. `reason_attributes`
/// is added to the ErrorReason start tag as it stands (fault injection).
SoapAnswer soap_fault(std::string_view faultcode, std::string_view error_code,
                      std::string_view reason, std::string_view reason_attributes = {});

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
    SoapService(Store& store, const SimSettings& settings, std::string mailbox_dir);

    void set_address(ServiceAddress address) { m_address = std::move(address); }
    const ServiceAddress& address() const { return m_address; }

    /// The operation a SOAPAction header names on this endpoint, or empty when
    /// the endpoint has no such operation (quotes included: `"...Login"`).
    static std::string operation_for(Endpoint endpoint, std::string_view soap_action);

    /// Answers one request. `body` is parsed in place (it is changed).
    /// `docusign_authentication` is the X-DocuSign-Authentication header.
    SoapAnswer handle(Endpoint endpoint, std::string_view soap_action,
                      std::string_view content_type, std::string_view docusign_authentication,
                      std::string& body);

    /// The response element name of an operation (e.g. "LoginResponse").
    static std::string response_name(std::string_view operation);

  private:
    Store& m_store;
    SimSettings m_settings;
    std::string m_mailbox_dir;
    ServiceAddress m_address;
};

} // namespace sim
