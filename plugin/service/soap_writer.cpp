#include "service/soap_writer.h"

#include <utility>

namespace service {
namespace {

constexpr std::string_view kXmlDeclaration = R"(<?xml version="1.0" encoding="utf-8"?>)";
constexpr std::string_view kEnvelopeStart =
    R"(<soap:Envelope xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance")"
    R"( xmlns:xsd="http://www.w3.org/2001/XMLSchema")"
    R"( xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">)";
constexpr std::string_view kSecurityStart =
    R"(<wsse:Security xmlns:wsse="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd">)";
constexpr std::string_view kUsernameTokenStart =
    R"(<wsse:UsernameToken wsu:Id="UsernameToken-1")"
    R"( xmlns:wsu="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd">)";
constexpr std::string_view kPasswordStart =
    R"(<wsse:Password Type="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordText">)";
constexpr std::string_view kNonceStart =
    R"(<wsse:Nonce EncodingType="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary">)";

// "<name>" escaped value "</name>"
void element(std::string& out, std::string_view name, std::string_view value) {
    out.append("<").append(name).append(">");
    append_escaped(out, value);
    out.append("</").append(name).append(">");
}

void operation_start(std::string& out, std::string_view name, std::string_view ns) {
    out.append("<").append(name).append(" xmlns=\"");
    append_escaped(out, ns);
    out.append("\">");
}

void frame_start(std::string& out, const UsernameToken& token) {
    out.clear();
    out.append(kXmlDeclaration).append(kEnvelopeStart);
    write_security_header(out, token);
    out.append("<soap:Body>");
}

void frame_end(std::string& out) {
    out.append("</soap:Body></soap:Envelope>");
}

struct ClientUrl {
    std::string_view element;
    std::string_view page;
    bool with_app_title;
};

constexpr ClientUrl kClientUrls[] = {
    {"OnSigningComplete", "change_on_signing_complete.html", false},
    {"OnViewingComplete", "change_on_viewing_complete.html", false},
    {"OnCancel", "processing_sign_on_finish later.html?app_title=", true},
    {"OnDecline", "processing_sign_on_decline.html?app_title=", true},
    {"OnSessionTimeout", "processing_on_session_time_out.html", false},
    {"OnTTLExpired", "processing_on_ttl_expired.html", false},
    {"OnException", "processing_on_exception.html", false},
    {"OnAccessCodeFailed", "processing_on_access_code_failed.html", false},
    {"OnIdCheckFailed", "processing_on_id_check_failed.html", false},
    {"OnFaxPending", "change_on_fax_pending.html", false},
};

} // namespace

void append_escaped(std::string& out, std::string_view value) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char* entity = nullptr;
        switch (value[i]) {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        default:
            continue;
        }
        out.append(value.substr(start, i - start)).append(entity);
        start = i + 1;
    }
    out.append(value.substr(start));
}

std::size_t escaped_length(std::string_view value) {
    std::size_t n = value.size();
    for (char c : value) {
        if (c == '&')
            n += 4;
        else if (c == '<' || c == '>')
            n += 3;
    }
    return n;
}

void write_security_header(std::string& out, const UsernameToken& token) {
    out.append("<soap:Header>").append(kSecurityStart).append(kUsernameTokenStart);
    element(out, "wsse:Username", token.username);
    out.append(kPasswordStart);
    append_escaped(out, token.password);
    out.append("</wsse:Password>").append(kNonceStart);
    append_escaped(out, token.nonce);
    out.append("</wsse:Nonce></wsse:UsernameToken></wsse:Security></soap:Header>");
}

void write_soap_request(std::string& out, const UsernameToken& token, const LoginBody& body,
                        const ServiceSettings& settings) {
    frame_start(out, token);
    operation_start(out, "Login", settings.credential_namespace);
    element(out, "Email", body.email);
    element(out, "Password", body.password);
    out.append("</Login>");
    frame_end(out);
}

CreateEnvelopeFrame write_create_envelope_frame(const UsernameToken& token,
                                                const CreateEnvelopeBody& body,
                                                const ServiceSettings& settings) {
    CreateEnvelopeFrame f;
    std::string& out = f.prefix;
    frame_start(out, token);
    operation_start(out, "CreateEnvelope", settings.api_namespace);
    out.append("<Envelope>");
    element(out, "AccountId", body.account_id);
    out.append("<Documents><Document><ID>1</ID><Name>Quarvel PDF</Name><PDFBytes>");

    std::string& rest = f.suffix;
    rest.append("</PDFBytes></Document></Documents>");
    if (!body.emails.empty()) {
        rest.append("<Recipients>");
        for (std::size_t i = 0; i < body.emails.size(); ++i) {
            const std::string n = std::to_string(i + 1);
            rest.append("<Recipient>");
            element(rest, "ID", n);
            if (body.use_user_name)
                element(rest, "UserName", body.user_name);
            else
                element(rest, "UserName", "User " + n);
            element(rest, "Email", body.emails[i]);
            element(rest, "Type", "Signer");
            rest.append("<AccessCode/>");
            element(rest, "RequireIDLookup", "false");
            element(rest, "RoutingOrder", n);
            rest.append("<Note/>");
            element(rest, "RoleName", "Signer " + n);
            element(rest, "TemplateLocked", "false");
            element(rest, "TemplateRequired", "false");
            rest.append("</Recipient>");
        }
        rest.append("</Recipients>");
    }
    element(rest, "Subject", body.subject);
    element(rest, "EmailBlurb", "Quarvel_Content");
    element(rest, "SigningLocation", "Online");
    element(rest, "AutoNavigation", "true");
    element(rest, "EnvelopeIdStamping", "true");
    element(rest, "AuthoritativeCopy", "false");
    element(rest, "EnableWetSign", "true");
    rest.append("</Envelope></CreateEnvelope>");
    frame_end(rest);
    return f;
}

void write_soap_request(std::string& out, const UsernameToken& token,
                        const CreateEnvelopeBody& body, const ServiceSettings& settings) {
    CreateEnvelopeFrame f = write_create_envelope_frame(token, body, settings);
    out = std::move(f.prefix);
    out.reserve(out.size() + escaped_length(body.pdf_bytes) + f.suffix.size());
    append_escaped(out, body.pdf_bytes);
    out.append(f.suffix);
}

void write_soap_request(std::string& out, const UsernameToken& token, const SendEnvelopeBody& body,
                        const ServiceSettings& settings) {
    frame_start(out, token);
    operation_start(out, "SendEnvelope", settings.api_namespace);
    element(out, "EnvelopeId", body.envelope_id);
    element(out, "AccountId", body.account_id);
    out.append("</SendEnvelope>");
    frame_end(out);
}

void write_soap_request(std::string& out, const UsernameToken& token,
                        const RequestSenderTokenBody& body, const ServiceSettings& settings) {
    frame_start(out, token);
    operation_start(out, "RequestSenderToken", settings.api_namespace);
    element(out, "AccountID", body.account_id);
    element(out, "EnvelopeID", body.envelope_id);
    element(out, "ReturnURL", body.return_url);
    out.append("</RequestSenderToken>");
    frame_end(out);
}

void write_soap_request(std::string& out, const UsernameToken& token,
                        const RequestRecipientTokenBody& body, const ServiceSettings& settings) {
    frame_start(out, token);
    operation_start(out, "RequestRecipientToken", settings.api_namespace);
    element(out, "EnvelopeID", body.envelope_id);
    element(out, "ClientUserID", "");
    element(out, "Username", body.user_name);
    element(out, "Email", body.email);
    out.append("<AuthenticationAssertion>");
    element(out, "AssertionID", settings.assertion_id);
    element(out, "AuthenticationInstant", "2012-05-10T11:00:00");
    element(out, "AuthenticationMethod", "Email");
    element(out, "SecurityDomain", "H");
    out.append("</AuthenticationAssertion><ClientURLs>");
    for (const ClientUrl& url : kClientUrls) {
        std::string value = settings.return_page_base_url;
        value.append(url.page);
        if (url.with_app_title)
            value.append(body.app_title);
        element(out, url.element, value);
    }
    element(out, "GenerateSignedDocumentAsynch", "false");
    out.append("</ClientURLs></RequestRecipientToken>");
    frame_end(out);
}

void write_soap_request(std::string& out, const UsernameToken& token,
                        const RequestEnvelopeBody& body, const ServiceSettings& settings) {
    frame_start(out, token);
    operation_start(out, "RequestEnvelope", settings.api_namespace);
    element(out, "EnvelopeID", body.envelope_id);
    element(out, "IncludeDocumentBytes", "false");
    out.append("</RequestEnvelope>");
    frame_end(out);
}

void write_soap_request(std::string& out, const UsernameToken& token,
                        const GetAuthenticationTokenBody& body, const ServiceSettings& settings) {
    frame_start(out, token);
    operation_start(out, "GetAuthenticationToken", settings.api_namespace);
    element(out, "GoToEnvelopeID", body.go_to_envelope_id);
    out.append("</GetAuthenticationToken>");
    frame_end(out);
}

std::string write_new_account_request(std::string_view email, std::string_view name,
                                      std::string_view password, const ServiceSettings& settings) {
    std::string out;
    out.append(kXmlDeclaration).append(kEnvelopeStart).append("<soap:Body>");
    operation_start(out, "NewAccount", settings.account_management_namespace);
    element(out, "AccountName", email);
    element(out, "DistributorCode", settings.distributor_code);
    out.append("<ReferralInformation>");
    element(out, "ReferralCode", settings.referral_code);
    out.append("</ReferralInformation>");
    element(out, "DistributorPassword", settings.distributor_password);
    element(out, "Pgp", settings.pgp_identifier);
    out.append("<Member>");
    element(out, "MemberEmailAddress", email);
    element(out, "MemberUserName", name);
    element(out, "MemberPassword", password);
    out.append("</Member></NewAccount>");
    frame_end(out);
    return out;
}

std::string soap_header_block(std::string_view action, std::size_t content_length,
                              const ServiceSettings& settings) {
    std::string block = "Content-Type: text/xml; charset=utf-8\nContent-Length:";
    block.append(std::to_string(content_length)).append("\nSOAPAction:\"");
    block.append(action).append("\"\nHost:").append(settings.service_host);
    return block;
}

std::string docusign_authentication_header(const ServiceSettings& settings) {
    std::string block;
    std::string_view key = settings.integrator_key;
    // The header names the integrator key without the brackets it has in user names.
    if (key.size() >= 2 && key.front() == '[' && key.back() == ']')
        key = key.substr(1, key.size() - 2);
    block.append("X-DocuSign-Authentication: <DocuSignCredentials>");
    element(block, "Username", settings.account_api_user);
    element(block, "Password", settings.login_api_password);
    element(block, "IntegratorKey", key);
    block.append("</DocuSignCredentials>");
    return block;
}

std::string new_account_header_block(std::size_t content_length, const ServiceSettings& settings) {
    return soap_header_block(settings.account_management_namespace + "/NewAccount", content_length,
                             settings) +
           "\n" + docusign_authentication_header(settings);
}

std::string login_header_username(const ServiceSettings& settings) {
    return settings.integrator_key + settings.login_api_user;
}

} // namespace service
