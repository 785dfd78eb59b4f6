/*
 * Builds the SOAP requests that tests post to the local service and reads values out of its
 * replies. Most builders hand a body to soap_frame, which adds the credentials;
 * new_account_request writes an envelope of its own without them. The requests form a chain:
 * demo_login takes the account ID from its reply, create_demo_envelope needs that ID and returns
 * an envelope ID, and the send and token requests carry it on. The XML is joined as plain text, so
 * each builder decides which values pass through escape.
 */
#include "soap_requests.h"

#include "util.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace qv_test {

// A const at namespace scope is local to its file by default; the extern declarations in the
// included header give these external linkage.
const char* const kApiPath = "/api/3.0/api.asmx";
const char* const kCredentialPath = "/api/3.0/credential.asmx";
const char* const kAccountPath = "/api/3.0/accountmanagement.asmx";

// Works character by character, so an entity just written is not escaped again: a&b becomes
// a&amp;b. Input that is already escaped would be escaped twice, so pass raw values. Quotes stay,
// which suits element text but not attribute values.
std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

// Username and password are escaped here and must come in raw. The body and nonce go in as they
// stand, so the body must be XML with its values already escaped.
std::string soap_frame(const std::string& username, const std::string& password,
                       const std::string& body, const std::string& nonce) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soap:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Header>"
           "<wsse:Security xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-wssecurity-secext-1.0.xsd\"><wsse:UsernameToken "
           "wsu:Id=\"UsernameToken-1\" xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-wssecurity-utility-1.0.xsd\"><wsse:Username>" +
           escape(username) +
           "</wsse:Username><wsse:Password Type=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-username-token-profile-1.0#PasswordText\">" +
           escape(password) +
           "</wsse:Password><wsse:Nonce EncodingType=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-soap-message-security-1.0#Base64Binary\">" +
           nonce + "</wsse:Nonce></wsse:UsernameToken></wsse:Security></soap:Header><soap:Body>" +
           body + "</soap:Body></soap:Envelope>";
}

std::string api_action(const std::string& op) {
    return "\"https://www.docusign.net/API/3.0/" + op + "\"";
}
std::string login_action() {
    return "\"http://www.docusign.net/API/Credential/Login\"";
}
std::string new_account_action() {
    return "\"http://www.docusign.net/API/AccountManagement/NewAccount\"";
}

// Two sets of credentials travel here: the frame names the API user, prefixed with the integrator
// key, and the body holds the e-mail and password of the member signing in.
std::string login_request(const service::ServiceSettings& s, const std::string& email,
                          const std::string& password) {
    return soap_frame(s.integrator_key + s.login_api_user, s.login_api_password,
                      "<Login xmlns=\"http://www.docusign.net/API/Credential\"><Email>" +
                          escape(email) + "</Email><Password>" + escape(password) +
                          "</Password></Login>");
}

// The document goes in unescaped, since the Base64 alphabet has none of the characters that escape
// replaces.
std::string create_envelope_request(const std::string& username, const std::string& password,
                                    const std::string& account_id, const std::string& pdf_base64,
                                    const std::vector<std::string>& emails,
                                    const std::string& user_name) {
    std::string body = "<CreateEnvelope xmlns=\"http://www.docusign.net/API/3.0\"><Envelope>"
                       "<AccountId>" +
                       escape(account_id) +
                       "</AccountId><Documents><Document><ID>1</ID><Name>Quarvel PDF</Name>"
                       "<PDFBytes>" +
                       pdf_base64 + "</PDFBytes></Document></Documents>";
    // Without e-mails the Recipients element is left out altogether, not written empty.
    if (!emails.empty()) {
        body += "<Recipients>";
        for (std::size_t i = 0; i < emails.size(); ++i) {
            // One number, counted from 1, serves as ID, routing order and role name, so recipients
            // are routed in the order of emails. With an empty user_name the second is called User
            // 2; otherwise all share the given name.
            std::string n = std::to_string(i + 1);
            body += "<Recipient><ID>" + n + "</ID><UserName>" +
                    escape(user_name.empty() ? "User " + n : user_name) + "</UserName><Email>" +
                    escape(emails[i]) +
                    "</Email><Type>Signer</Type><AccessCode/><RequireIDLookup>false"
                    "</RequireIDLookup><RoutingOrder>" +
                    n + "</RoutingOrder><Note/><RoleName>Signer " + n +
                    "</RoleName><TemplateLocked>false</TemplateLocked><TemplateRequired>false"
                    "</TemplateRequired></Recipient>";
        }
        body += "</Recipients>";
    }
    body += "<Subject>Please sign</Subject><EmailBlurb>Quarvel_Content</EmailBlurb>"
            "<SigningLocation>Online</SigningLocation><AutoNavigation>true</AutoNavigation>"
            "<EnvelopeIdStamping>true</EnvelopeIdStamping><AuthoritativeCopy>false"
            "</AuthoritativeCopy><EnableWetSign>true</EnableWetSign></Envelope></CreateEnvelope>";
    return soap_frame(username, password, body);
}

std::string send_envelope_request(const std::string& username, const std::string& password,
                                  const std::string& envelope_id, const std::string& account_id) {
    // The IDs are placed without escaping. An ID that element_text cut from a reply is still in
    // XML form and can go back unchanged.
    return soap_frame(username, password,
                      "<SendEnvelope xmlns=\"http://www.docusign.net/API/3.0\"><EnvelopeId>" +
                          envelope_id + "</EnvelopeId><AccountId>" + account_id +
                          "</AccountId></SendEnvelope>");
}

std::string sender_token_request(const std::string& username, const std::string& password,
                                 const std::string& account_id, const std::string& envelope_id,
                                 const std::string& return_url) {
    // Only the return URL is escaped, as it may join query parameters with a raw &.
    return soap_frame(username, password,
                      "<RequestSenderToken xmlns=\"http://www.docusign.net/API/3.0\"><AccountID>" +
                          account_id + "</AccountID><EnvelopeID>" + envelope_id +
                          "</EnvelopeID><ReturnURL>" + escape(return_url) +
                          "</ReturnURL></RequestSenderToken>");
}

std::string recipient_token_request(const std::string& username, const std::string& password,
                                    const std::string& envelope_id, const std::string& user_name,
                                    const std::string& email, const std::string& base) {
    // Each pair is an element name and the page appended directly to base, so base must end with
    // its own slash. The OnCancel page has raw spaces in path and query, and they are sent that
    // way, since escape leaves spaces alone.
    const char* pages[][2] = {
        {"OnSigningComplete", "change_on_signing_complete.html"},
        {"OnViewingComplete", "change_on_viewing_complete.html"},
        {"OnCancel", "processing_sign_on_finish later.html?app_title=Quarvel Reader"},
        {"OnDecline", "processing_sign_on_decline.html?app_title=Quarvel Reader"},
        {"OnSessionTimeout", "processing_on_session_time_out.html"},
        {"OnTTLExpired", "processing_on_ttl_expired.html"},
        {"OnException", "processing_on_exception.html"},
        {"OnAccessCodeFailed", "processing_on_access_code_failed.html"},
        {"OnIdCheckFailed", "processing_on_id_check_failed.html"},
        {"OnFaxPending", "change_on_fax_pending.html"},
    };
    std::string urls;
    for (auto& p : pages)
        urls += std::string("<") + p[0] + ">" + escape(base + p[1]) + "</" + p[0] + ">";
    return soap_frame(
        username, password,
        "<RequestRecipientToken xmlns=\"http://www.docusign.net/API/3.0\"><EnvelopeID>" +
            envelope_id + "</EnvelopeID><ClientUserID></ClientUserID><Username>" +
            escape(user_name) + "</Username><Email>" + escape(email) +
            "</Email><AuthenticationAssertion><AssertionID>5e4d3c2b-1a09-4f8e-9d7c-6b5a49382716"
            "</AssertionID><AuthenticationInstant>2012-05-10T11:00:00</AuthenticationInstant>"
            "<AuthenticationMethod>Email</AuthenticationMethod><SecurityDomain>H</SecurityDomain>"
            "</AuthenticationAssertion><ClientURLs>" +
            urls +
            "<GenerateSignedDocumentAsynch>false</GenerateSignedDocumentAsynch></ClientURLs>"
            "</RequestRecipientToken>");
}

std::string request_envelope_request(const std::string& username, const std::string& password,
                                     const std::string& envelope_id) {
    return soap_frame(username, password,
                      "<RequestEnvelope xmlns=\"http://www.docusign.net/API/3.0\"><EnvelopeID>" +
                          envelope_id +
                          "</EnvelopeID><IncludeDocumentBytes>false</IncludeDocumentBytes>"
                          "</RequestEnvelope>");
}

std::string authentication_token_request(const std::string& username, const std::string& password,
                                         const std::string& envelope_id) {
    return soap_frame(
        username, password,
        "<GetAuthenticationToken xmlns=\"http://www.docusign.net/API/3.0\"><GoToEnvelopeID>" +
            envelope_id + "</GoToEnvelopeID></GetAuthenticationToken>");
}

// There is no security header here; the credentials belong in the HTTP header value that
// docusign_authentication builds. The e-mail serves as both account name and member address. The
// two codes and the PGP identifier go in unescaped.
std::string new_account_request(const service::ServiceSettings& s, const std::string& email,
                                const std::string& name, const std::string& password) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soap:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
           "<NewAccount xmlns=\"http://www.docusign.net/API/AccountManagement\"><AccountName>" +
           escape(email) + "</AccountName><DistributorCode>" + s.distributor_code +
           "</DistributorCode><ReferralInformation><ReferralCode>" + s.referral_code +
           "</ReferralCode></ReferralInformation><DistributorPassword>" +
           escape(s.distributor_password) + "</DistributorPassword><Pgp>" + s.pgp_identifier +
           "</Pgp><Member><MemberEmailAddress>" + escape(email) +
           "</MemberEmailAddress><MemberUserName>" + escape(name) +
           "</MemberUserName><MemberPassword>" + escape(password) +
           "</MemberPassword></Member></NewAccount></soap:Body></soap:Envelope>";
}

std::string docusign_authentication(const service::ServiceSettings& s) {
    // Drops the first and last character, so a key of 6 characters leaves the middle 4;
    // login_request uses the key whole. An empty key makes substr throw std::out_of_range, because
    // position 1 lies past its end.
    std::string key = s.integrator_key.substr(1, s.integrator_key.size() - 2);
    return "<DocuSignCredentials><Username>" + s.account_api_user + "</Username><Password>" +
           s.login_api_password + "</Password><IntegratorKey>" + key +
           "</IntegratorKey></DocuSignCredentials>";
}

// A namespace prefix in the reply must be part of tag. Missing, unclosed and empty elements all
// give an empty string, so callers that need a value must check. Entities in the result stay
// escaped.
std::string element_text(const std::string& xml, const std::string& tag) {
    // The start tag may carry attributes (a fault's detail declares its namespace).
    const std::string open = "<" + tag, close = "</" + tag + ">";
    std::size_t a = xml.find(open);
    // Another name may begin the same way: a search for Email has to pass over EmailBlurb. At the
    // very end of the text the index equals size(), where std::string yields a null character, so
    // the read is defined.
    while (a != std::string::npos && xml[a + open.size()] != '>' && xml[a + open.size()] != ' ')
        a = xml.find(open, a + 1);
    if (a == std::string::npos)
        return "";
    a = xml.find('>', a);
    if (a == std::string::npos)
        return "";
    ++a;
    auto b = xml.find(close, a);
    return b == std::string::npos ? "" : xml.substr(a, b - a);
}

// A single pass that does not look again at its own output, so &amp;lt; becomes &lt; and is not
// decoded further.
std::string unescape_amp(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 5, "&amp;") == 0) {
            out += '&';
            // Four here and one from the loop step past the five characters of the entity.
            i += 4;
        } else {
            out += text[i];
        }
    }
    return out;
}

const std::string& sample_pdf_base64() {
    // The lambda runs on the first call only. The string then lives until the program ends, so
    // callers may keep the reference.
    static const std::string text = [] {
        // Binary mode keeps line-end bytes as they are on platforms that would translate them. If
        // the file cannot be opened, the encoder gets an empty string.
        std::ifstream in(std::string(QV_SOURCE_DIR) + "/samples/sample.pdf", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return sim::base64_encode(s.str());
    }();
    return text;
}

DemoLogin demo_login(const SimProcess& sim) {
    auto s = sim.settings_for_client();
    // The username joins the integrator key and the member's e-mail for the frames of later
    // requests; the login itself is framed with the API user from the settings.
    DemoLogin d{s.integrator_key + "demo@quarvel.example", "demo-pass-1", "demo@quarvel.example",
                ""};
    HttpResult r =
        sim.post_soap(kCredentialPath, login_action(), login_request(s, d.email, d.password));
    // EXPECT rather than ASSERT, because fatal assertions need a function returning void. After a
    // failure the caller still gets a DemoLogin, and its account_id may be empty.
    EXPECT_EQ(r.status, 200) << r.body << r.error;
    d.account_id = element_text(r.body, "AccountID");
    EXPECT_FALSE(d.account_id.empty()) << r.body;
    return d;
}

// Needs the account_id that demo_login fills in. The envelope is created but not sent; that takes
// a separate send_envelope_request with the returned ID.
std::string create_demo_envelope(const SimProcess& sim, const DemoLogin& login) {
    HttpResult r =
        sim.post_soap(kApiPath, api_action("CreateEnvelope"),
                      create_envelope_request(login.username, login.password, login.account_id,
                                              sample_pdf_base64(), {login.email}, "Demo Signer"));
    EXPECT_EQ(r.status, 200) << r.body << r.error;
    std::string id = element_text(r.body, "EnvelopeID");
    EXPECT_FALSE(id.empty()) << r.body;
    return id;
}

} // namespace qv_test
