// Request texts as the plug-in writes them (same frame, same escaping), for
// driving the local service directly, and small helpers to read its answers.
#pragma once

#include "sim_process.h"

#include <string>
#include <vector>

namespace qv_test {

extern const char* const kApiPath;
extern const char* const kCredentialPath;
extern const char* const kAccountPath;

std::string escape(const std::string& text);
/// The SOAP frame with a WS-Security UsernameToken around `body`.
std::string soap_frame(const std::string& username, const std::string& password,
                       const std::string& body,
                       const std::string& nonce = "c2VjcmV0LW5vbmNlLTEyMw==");
/// `"https://www.docusign.net/API/3.0/<op>"`, quotes included.
std::string api_action(const std::string& op);
std::string login_action();
std::string new_account_action();

std::string login_request(const service::ServiceSettings& s, const std::string& email,
                          const std::string& password);
std::string create_envelope_request(const std::string& username, const std::string& password,
                                    const std::string& account_id, const std::string& pdf_base64,
                                    const std::vector<std::string>& emails,
                                    const std::string& user_name);
std::string send_envelope_request(const std::string& username, const std::string& password,
                                  const std::string& envelope_id, const std::string& account_id);
std::string sender_token_request(const std::string& username, const std::string& password,
                                 const std::string& account_id, const std::string& envelope_id,
                                 const std::string& return_url);
std::string recipient_token_request(const std::string& username, const std::string& password,
                                    const std::string& envelope_id, const std::string& user_name,
                                    const std::string& email, const std::string& return_base);
std::string request_envelope_request(const std::string& username, const std::string& password,
                                     const std::string& envelope_id);
std::string authentication_token_request(const std::string& username, const std::string& password,
                                         const std::string& envelope_id);
std::string new_account_request(const service::ServiceSettings& s, const std::string& email,
                                const std::string& name, const std::string& password);
/// The X-DocuSign-Authentication header value of NewAccount.
std::string docusign_authentication(const service::ServiceSettings& s);

/// The text between the first `<tag>` and the following `</tag>`, or empty.
std::string element_text(const std::string& xml, const std::string& tag);
/// `&amp;` back to `&`.
std::string unescape_amp(const std::string& text);
/// The sample PDF (samples/sample.pdf) as Base64, read once.
const std::string& sample_pdf_base64();

/// A signed-in demo member and its default account, as the flows have them.
struct DemoLogin {
    std::string username; ///< integrator key + e-mail
    std::string password;
    std::string email;
    std::string account_id;
};
DemoLogin demo_login(const SimProcess& sim);

/// Creates an envelope for the demo member with itself as the one recipient;
/// returns the envelope ID (fails the test otherwise).
std::string create_demo_envelope(const SimProcess& sim, const DemoLogin& login);

} // namespace qv_test
