// What the SOAP operations of the local service share: reading requests
// (namespace-aware over pugixml), writing answers, the failures that become
// faults, an envelope's status as its answers report it, and the context of
// one request (who asks, about what). The operations live in one file per
// group (declared at the end); soap_service.cpp finds the one a request is for.
#pragma once

#include "envelope_documents.h"
#include "soap_service.h"
#include "store.h"
#include "util.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace sim::soap {

inline constexpr const char* kSoapNs = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char* kWsseNs =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
inline constexpr const char* kPasswordText =
    "http://docs.oasis-open.org/wss/2004/01/"
    "oasis-200401-wss-username-token-profile-1.0#PasswordText";
inline constexpr const char* kApiNs = "http://www.docusign.net/API/3.0";
inline constexpr const char* kCredentialNs = "http://www.docusign.net/API/Credential";
inline constexpr const char* kAccountNs = "http://www.docusign.net/API/AccountManagement";
inline constexpr const char* kApiActionBase = "https://www.docusign.net/API/3.0/";
inline constexpr std::string_view kEnvelopeHead =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body>";
inline constexpr std::string_view kEnvelopeTail = "</soap:Body></soap:Envelope>";

/// A failure of a request, turned into a fault by `handle`.
struct Failure {
    std::string faultcode;
    FaultCode code;
    std::string reason;
};

[[noreturn]] inline void fail(FaultCode code, std::string reason,
                              std::string faultcode = "soap:Client") {
    throw Failure{std::move(faultcode), code, std::move(reason)};
}

[[noreturn]] inline void invalid(const std::string& what) {
    fail(FaultCode::invalid_request, "The request is not valid: " + what);
}

// --- namespace-aware reading over pugixml (which knows no namespaces) ---

inline std::string_view local_name(const pugi::xml_node& n) {
    std::string_view name = n.name();
    auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

inline std::string namespace_of(const pugi::xml_node& n) {
    std::string_view name = n.name();
    auto colon = name.find(':');
    std::string attr = colon == std::string_view::npos
                           ? std::string("xmlns")
                           : "xmlns:" + std::string(name.substr(0, colon));
    for (pugi::xml_node p = n; p; p = p.parent())
        if (auto a = p.attribute(attr.c_str()))
            return a.value();
    return "";
}

inline pugi::xml_node child(const pugi::xml_node& parent, std::string_view local,
                            const std::string& ns) {
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && local_name(c) == local && namespace_of(c) == ns)
            return c;
    return {};
}

/// The text of a child element, nullopt when the element is missing.
inline std::optional<std::string> child_text(const pugi::xml_node& parent, std::string_view local,
                                             const std::string& ns) {
    pugi::xml_node c = child(parent, local, ns);
    if (!c)
        return std::nullopt;
    return std::string(c.text().get());
}

inline std::string required_text(const pugi::xml_node& parent, std::string_view local,
                                 const std::string& ns) {
    auto v = child_text(parent, local, ns);
    if (!v || v->empty())
        invalid("the element " + std::string(local) + " is missing or empty");
    return *v;
}

inline bool parse_bool(const std::optional<std::string>& v, bool fallback) {
    if (!v)
        return fallback;
    if (*v == "true" || *v == "1")
        return true;
    if (*v == "false" || *v == "0")
        return false;
    invalid("\"" + *v + "\" is not a boolean");
}

// --- answer writing ---

/// Builds element text: open/close tags and escaped leaves.
class Xml {
  public:
    Xml& open(std::string_view name, std::string_view attrs = {}) {
        m_out += '<';
        m_out += name;
        if (!attrs.empty()) {
            m_out += ' ';
            m_out += attrs;
        }
        m_out += '>';
        return *this;
    }
    Xml& close(std::string_view name) {
        m_out += "</";
        m_out += name;
        m_out += '>';
        return *this;
    }
    Xml& leaf(std::string_view name, std::string_view value) {
        open(name);
        m_out += xml_escape(value);
        return close(name);
    }
    Xml& nil(std::string_view name) {
        m_out += '<';
        m_out += name;
        m_out += " xsi:nil=\"true\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" />";
        return *this;
    }
    Xml& raw(std::string_view text) {
        m_out += text;
        return *this;
    }
    std::size_t size() const { return m_out.size(); }
    std::string take() { return std::move(m_out); }

  private:
    std::string m_out;
};

inline const char* bool_text(bool b) {
    return b ? "true" : "false";
}

inline SoapAnswer ok_answer(const std::string& operation, const std::string& ns,
                            const std::string& result, std::vector<InlinedFile> files = {}) {
    Xml x;
    const std::string response = SoapService::response_name(operation);
    x.open(response, "xmlns=\"" + ns + "\"");
    // The files' places were counted in the result; what comes before it moves them.
    const std::size_t shift = kEnvelopeHead.size() + x.size();
    for (auto& f : files)
        f.at += shift;
    x.raw(result).close(response);
    return SoapAnswer{200, soap_envelope(x.take()), "", std::move(files)};
}

/// A result being written whose document bytes are files, inlined as
/// Base64 when the answer is sent.
struct ResultWithFiles {
    Xml x;
    std::vector<InlinedFile> files;

    /// Places the Base64 of `path` here.
    void file(const std::string& path) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f)
            throw std::runtime_error("cannot read a document file");
        std::shared_ptr<std::FILE> owned(f, [](std::FILE* p) { std::fclose(p); });
        struct stat st {};
        if (::fstat(::fileno(f), &st) != 0)
            throw std::runtime_error("cannot read a document file");
        files.push_back({x.size(), std::move(owned), static_cast<std::uint64_t>(st.st_size)});
    }
    SoapAnswer answer(const std::string& operation, const std::string& ns) {
        return ok_answer(operation, ns, x.take(), std::move(files));
    }
};

struct UsernameToken {
    std::string username;
    std::string password;
};

/// The WS-Security UsernameToken of a request; fails when it is missing.
UsernameToken read_username_token(const pugi::xml_node& envelope);

/// An envelope's status as its answers report it: a sent envelope whose
/// every signer has opened it reads Delivered, a completed one still being
/// processed reads Processing.
std::string reported_status(const EnvelopeRow& e, std::int64_t now_ms);
/// A recipient's status as answers report it.
std::string recipient_status(const RecipientRow& r);
/// The content of a RecipientStatus element.
std::string recipient_status_xml(const EnvelopeRow& e, const RecipientRow& r);
/// When the envelope's reported status began (seconds since the epoch).
std::int64_t status_changed_at(const EnvelopeRow& e, std::int64_t now_ms);
/// The content of an EnvelopeStatus element (without the element itself).
std::string envelope_status_xml(const EnvelopeRow& e, const Member& sender, std::int64_t now);

/// How a WS-Security user name names the member.
enum class UserNameForm {
    with_integrator_key, ///< the integrator key, then the e-mail address
    bare_email_allowed,  ///< that, or the e-mail address alone
};

/// Everything one request needs while it is answered, and the checks every
/// operation makes of its caller.
struct ExchangeContext {
    Store& store;
    EnvelopeDocuments& documents;
    const SimSettings& settings;
    const ServiceAddress& address;
    const std::string& mailbox_dir;
    pugi::xml_node envelope;
    pugi::xml_node op;                        ///< the operation element in the body
    std::string ns;                           ///< its namespace
    std::string_view docusign_authentication; ///< the X-DocuSign-Authentication header
    /// The body's document Base64 is parsed as this mark, when it was cut
    /// out (empty when it was not); `document_run` is the Base64 itself.
    std::string_view document_mark;
    std::string_view document_run;

    /// The text of a PDFBytes element: the Base64 where it stands in the
    /// request body when the element holds the mark.
    std::string_view document_text(const pugi::xml_node& bytes) const {
        const std::string_view text = bytes.text().get();
        return !document_mark.empty() && text == document_mark ? document_run : text;
    }

    std::string base() const;
    /// Checks the integrator key at the start of a WS-Security user name and
    /// returns what follows it.
    std::string after_integrator_key(const std::string& username) const;
    /// The member named and authenticated by the WS-Security header.
    Member authenticated_member(UserNameForm form = UserNameForm::with_integrator_key) const;
    /// The envelope, for a member of its account.
    EnvelopeRow owned_envelope(const Member& m, const std::string& id) const;
    /// The envelope, for a caller who is its sender or one of its recipients
    /// (the rule of DocuSign's document and status requests).
    EnvelopeRow party_envelope(const Member& m, const std::string& id) const;
    /// A new one-time token of this row, stored; its text.
    std::string mint_token(TokenRow row) const;
};

// Every operation answers one request from its context; the service's table
// of operations (soap_service.cpp) names them.

// Members and accounts (account_operations.cpp).
SoapAnswer login(const ExchangeContext& x);
SoapAnswer new_account(const ExchangeContext& x);

// Making and sending envelopes, and the URLs of their pages (envelope_sending.cpp).
SoapAnswer create_envelope(const ExchangeContext& x);
SoapAnswer send_envelope(const ExchangeContext& x);
SoapAnswer request_sender_token(const ExchangeContext& x);
SoapAnswer request_recipient_token(const ExchangeContext& x);
SoapAnswer get_authentication_token(const ExchangeContext& x);

// An envelope's status and documents (document_operations.cpp).
SoapAnswer request_status_ex(const ExchangeContext& x);
SoapAnswer request_pdf(const ExchangeContext& x);
SoapAnswer request_pdf_with_cert(const ExchangeContext& x);
SoapAnswer request_document_pdfs(const ExchangeContext& x);
SoapAnswer request_document_pdfs_ex(const ExchangeContext& x);
SoapAnswer request_envelope(const ExchangeContext& x);

// Lists of envelopes, changes of sent ones, transactions (envelope_operations.cpp).
SoapAnswer request_statuses_ex(const ExchangeContext& x);
SoapAnswer request_status_changes(const ExchangeContext& x);
SoapAnswer void_envelope(const ExchangeContext& x);
SoapAnswer correct_and_resend_envelope(const ExchangeContext& x);
SoapAnswer synch_envelope(const ExchangeContext& x);

} // namespace sim::soap
