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

// The one frame of every request: the XML declaration, the envelope, the
// security header (when the request is signed with a user name token), and the
// body holding the operation's element, whose namespace is its default one.
// `content` writes what goes inside the operation's element.
template <typename Content>
void write_request(std::string& out, const UsernameToken* token, std::string_view operation,
                   std::string_view ns, Content&& content) {
    out.clear();
    out.append(kXmlDeclaration).append(kEnvelopeStart);
    if (token)
        write_security_header(out, *token);
    out.append("<soap:Body>");
    operation_start(out, operation, ns);
    content(out);
    out.append("</").append(operation).append(">");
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
    write_request(out, &token, "Login", settings.credential_namespace, [&](std::string& o) {
        element(o, "Email", body.email);
        element(o, "Password", body.password);
    });
}

CreateEnvelopeFrame write_create_envelope_frame(const UsernameToken& token,
                                                const CreateEnvelopeBody& body,
                                                const ServiceSettings& settings) {
    // The whole request is written with an empty document; it is cut where the
    // document goes.
    std::string out;
    std::size_t document_at = 0;
    write_request(out, &token, "CreateEnvelope", settings.api_namespace, [&](std::string& o) {
        o.append("<Envelope>");
        if (!body.transaction_id.empty())
            element(o, "TransactionID", body.transaction_id);
        element(o, "AccountId", body.account_id);
        o.append("<Documents><Document><ID>1</ID><Name>Quarvel PDF</Name><PDFBytes>");
        document_at = o.size();
        o.append("</PDFBytes></Document></Documents>");
        if (!body.emails.empty()) {
            o.append("<Recipients>");
            for (std::size_t i = 0; i < body.emails.size(); ++i) {
                const std::string n = std::to_string(i + 1);
                o.append("<Recipient>");
                element(o, "ID", n);
                if (body.use_user_name)
                    element(o, "UserName", body.user_name);
                else
                    element(o, "UserName", "User " + n);
                element(o, "Email", body.emails[i]);
                element(o, "Type", "Signer");
                o.append("<AccessCode/>");
                element(o, "RequireIDLookup", "false");
                element(o, "RoutingOrder", n);
                o.append("<Note/>");
                element(o, "RoleName", "Signer " + n);
                element(o, "TemplateLocked", "false");
                element(o, "TemplateRequired", "false");
                o.append("</Recipient>");
            }
            o.append("</Recipients>");
        }
        element(o, "Subject", body.subject);
        element(o, "EmailBlurb", "Quarvel_Content");
        element(o, "SigningLocation", "Online");
        if (!body.transaction_id.empty()) {
            o.append("<CustomFields><CustomField>");
            element(o, "Name", kTransactionField);
            element(o, "Show", "False");
            element(o, "Required", "False");
            element(o, "Value", body.transaction_id);
            o.append("</CustomField></CustomFields>");
        }
        element(o, "AutoNavigation", "true");
        element(o, "EnvelopeIdStamping", "true");
        element(o, "AuthoritativeCopy", "false");
        element(o, "EnableWetSign", "true");
        o.append("</Envelope>");
    });
    CreateEnvelopeFrame f;
    f.suffix = out.substr(document_at);
    out.resize(document_at);
    f.prefix = std::move(out);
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
    write_request(out, &token, "SendEnvelope", settings.api_namespace, [&](std::string& o) {
        element(o, "EnvelopeId", body.envelope_id);
        element(o, "AccountId", body.account_id);
    });
}

void write_soap_request(std::string& out, const UsernameToken& token,
                        const RequestSenderTokenBody& body, const ServiceSettings& settings) {
    write_request(out, &token, "RequestSenderToken", settings.api_namespace, [&](std::string& o) {
        element(o, "AccountID", body.account_id);
        element(o, "EnvelopeID", body.envelope_id);
        element(o, "ReturnURL", body.return_url);
    });
}

void write_soap_request(std::string& out, const UsernameToken& token,
                        const RequestRecipientTokenBody& body, const ServiceSettings& settings) {
    write_request(out, &token, "RequestRecipientToken", settings.api_namespace,
                  [&](std::string& o) {
                      element(o, "EnvelopeID", body.envelope_id);
                      element(o, "ClientUserID", "");
                      element(o, "Username", body.user_name);
                      element(o, "Email", body.email);
                      o.append("<AuthenticationAssertion>");
                      element(o, "AssertionID", settings.assertion_id);
                      element(o, "AuthenticationInstant", "2012-05-10T11:00:00");
                      element(o, "AuthenticationMethod", "Email");
                      element(o, "SecurityDomain", "H");
                      o.append("</AuthenticationAssertion><ClientURLs>");
                      for (const ClientUrl& url : kClientUrls) {
                          std::string value = settings.return_page_base_url;
                          value.append(url.page);
                          if (url.with_app_title)
                              value.append(body.app_title);
                          element(o, url.element, value);
                      }
                      element(o, "GenerateSignedDocumentAsynch", "false");
                      o.append("</ClientURLs>");
                  });
}

void write_soap_request(std::string& out, const UsernameToken& token,
                        const RequestEnvelopeBody& body, const ServiceSettings& settings) {
    write_request(out, &token, "RequestEnvelope", settings.api_namespace, [&](std::string& o) {
        element(o, "EnvelopeID", body.envelope_id);
        element(o, "IncludeDocumentBytes", "false");
    });
}

void write_soap_request(std::string& out, const UsernameToken& token,
                        const GetAuthenticationTokenBody& body, const ServiceSettings& settings) {
    write_request(out, &token, "GetAuthenticationToken", settings.api_namespace,
                  [&](std::string& o) { element(o, "GoToEnvelopeID", body.go_to_envelope_id); });
}

void write_soap_request(std::string& out, const UsernameToken& token,
                        const RequestStatusExBody& body, const ServiceSettings& settings) {
    write_request(out, &token, "RequestStatusEx", settings.api_namespace,
                  [&](std::string& o) { element(o, "EnvelopeID", body.envelope_id); });
}

std::string_view operation_name(const RequestPdfBody& body) {
    return body.with_certificate ? "RequestPDFWithCert" : "RequestPDF";
}

void write_soap_request(std::string& out, const UsernameToken& token, const RequestPdfBody& body,
                        const ServiceSettings& settings) {
    write_request(out, &token, operation_name(body), settings.api_namespace, [&](std::string& o) {
        element(o, "EnvelopeID", body.envelope_id);
        // A watermark only marks a copy taken before completion; the copy fetched
        // once the envelope is completed never asks for one.
        if (body.with_certificate)
            element(o, "AddWaterMark", "false");
    });
}

void write_soap_request(std::string& out, const UsernameToken& token,
                        const RequestStatusesExBody& body, const ServiceSettings& settings) {
    write_request(out, &token, "RequestStatusesEx", settings.api_namespace, [&](std::string& o) {
        o.append("<EnvelopeStatusFilter>");
        element(o, "AccountId", body.account_id);
        element(o, "BeginDateTime", body.begin_time);
        if (!body.end_time.empty())
            element(o, "EndDateTime", body.end_time);
        if (!body.envelope_ids.empty()) {
            o.append("<EnvelopeIds>");
            for (const std::string& id : body.envelope_ids)
                element(o, "EnvelopeId", id);
            o.append("</EnvelopeIds>");
        }
        element(o, "StartAtIndex", std::to_string(body.start_at_index));
        o.append("</EnvelopeStatusFilter>");
    });
}

void write_soap_request(std::string& out, const UsernameToken& token,
                        const RequestStatusChangesBody& body, const ServiceSettings& settings) {
    write_request(out, &token, "RequestStatusChanges", settings.api_namespace, [&](std::string& o) {
        o.append("<EnvelopeStatusChangeFilter>");
        element(o, "AccountId", body.account_id);
        element(o, "StatusChangedSince", body.changed_since);
        o.append("</EnvelopeStatusChangeFilter>");
    });
}

void write_soap_request(std::string& out, const UsernameToken& token, const VoidEnvelopeBody& body,
                        const ServiceSettings& settings) {
    write_request(out, &token, "VoidEnvelope", settings.api_namespace, [&](std::string& o) {
        element(o, "EnvelopeID", body.envelope_id);
        element(o, "Reason", body.reason);
    });
}

void write_soap_request(std::string& out, const UsernameToken& token,
                        const CorrectAndResendBody& body, const ServiceSettings& settings) {
    write_request(out, &token, "CorrectAndResendEnvelope", settings.api_namespace,
                  [&](std::string& o) {
                      o.append("<Correction>");
                      element(o, "EnvelopeID", body.envelope_id);
                      o.append("<RecipientCorrections>");
                      for (const RecipientToResend& r : body.recipients) {
                          o.append("<RecipientCorrection>");
                          element(o, "PreviousUserName", r.user_name);
                          element(o, "PreviousEmail", r.email);
                          element(o, "PreviousRoutingOrder", std::to_string(r.routing_order));
                          element(o, "Resend", "true");
                          o.append("</RecipientCorrection>");
                      }
                      o.append("</RecipientCorrections></Correction>");
                  });
}

std::string write_new_account_request(std::string_view email, std::string_view name,
                                      std::string_view password, const ServiceSettings& settings) {
    // The sign-up carries its credentials in a header of its own, not in the
    // request's security header.
    std::string out;
    write_request(out, nullptr, "NewAccount", settings.account_management_namespace,
                  [&](std::string& o) {
                      element(o, "AccountName", email);
                      element(o, "DistributorCode", settings.distributor_code);
                      o.append("<ReferralInformation>");
                      element(o, "ReferralCode", settings.referral_code);
                      o.append("</ReferralInformation>");
                      element(o, "DistributorPassword", settings.distributor_password);
                      element(o, "Pgp", settings.pgp_identifier);
                      o.append("<Member>");
                      element(o, "MemberEmailAddress", email);
                      element(o, "MemberUserName", name);
                      element(o, "MemberPassword", password);
                      o.append("</Member>");
                  });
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

void write_soap_request(std::string& out, const UsernameToken& token, const SynchEnvelopeBody& body,
                        const ServiceSettings& settings) {
    write_request(out, &token, "SynchEnvelope", settings.api_namespace, [&](std::string& o) {
        element(o, "TransactionID", body.transaction_id);
        element(o, "AccountID", body.account_id);
        // Not blocking: an envelope still being made is as good as found.
        element(o, "Block", "false");
    });
}

} // namespace service
