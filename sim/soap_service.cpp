// Which operation a request is for and the checks every request passes
// before its operation answers it: the SOAPAction on its endpoint, the
// content type, a well-formed SOAP 1.1 envelope without DOCTYPE, the
// operation element in its endpoint's namespace. The operations live in one
// file per group: account_operations.cpp, envelope_sending.cpp,
// document_operations.cpp and envelope_operations.cpp.
#include "soap_service.h"

#include "soap_exchange.h"
#include "util.h"

#include <pugixml.hpp>

namespace sim {
using namespace soap;

SoapService::SoapService(Store& store, EnvelopeDocuments& documents, const SimSettings& settings,
                         std::string mailbox_dir)
    : m_store(store), m_documents(documents), m_settings(settings),
      m_mailbox_dir(std::move(mailbox_dir)) {}

namespace {

/// Where a document's Base64 stands in a body: the content of the first
/// PDFBytes element when it is one run of text, no markup, entity or NUL in
/// it, up to the element's end tag (pugixml reads such a run as it stands;
/// its line ends are white space to Base64). Size 0 when there is none.
struct DocumentRun {
    std::size_t at = 0;
    std::size_t size = 0;
};

DocumentRun document_run(std::string_view body) {
    for (std::size_t pos = 0; pos < body.size();) {
        const std::size_t lt = body.find('<', pos);
        const std::size_t gt = lt == std::string_view::npos ? lt : body.find('>', lt);
        if (gt == std::string_view::npos)
            return {};
        pos = gt + 1;
        const std::string_view tag = body.substr(lt + 1, gt - lt - 1);
        if (tag.empty() || tag[0] == '/' || tag[0] == '?' || tag[0] == '!' || tag.back() == '/')
            continue;
        const std::string_view qname = tag.substr(0, tag.find_first_of(" \t\r\n"));
        const std::size_t colon = qname.find(':');
        if ((colon == std::string_view::npos ? qname : qname.substr(colon + 1)) != "PDFBytes")
            continue;
        // A '>' within a quoted attribute value did not end the start tag:
        // the run is not cut then.
        char quote = 0;
        for (char c : tag)
            if (c == quote)
                quote = 0;
            else if (!quote && (c == '"' || c == '\''))
                quote = c;
        if (quote)
            return {};
        const std::size_t end = body.find('<', pos);
        if (end == std::string_view::npos ||
            body.substr(end).substr(0, qname.size() + 3) != "</" + std::string(qname) + ">")
            return {};
        const std::string_view content = body.substr(pos, end - pos);
        if (content.find('&') != std::string_view::npos ||
            content.find('\0') != std::string_view::npos)
            return {};
        return {pos, content.size()};
    }
    return {};
}

/// Every operation the service offers: its name (that of its request
/// element, and the last part of its SOAPAction), its endpoint and its answer.
struct Operation {
    std::string_view name;
    Endpoint endpoint;
    SoapAnswer (*answer)(const ExchangeContext& x);
};

constexpr Operation kOperations[] = {
    {"Login", Endpoint::credential, &soap::login},
    {"NewAccount", Endpoint::account_management, &soap::new_account},
    {"CreateEnvelope", Endpoint::api, &soap::create_envelope},
    {"SendEnvelope", Endpoint::api, &soap::send_envelope},
    {"RequestSenderToken", Endpoint::api, &soap::request_sender_token},
    {"RequestRecipientToken", Endpoint::api, &soap::request_recipient_token},
    {"RequestEnvelope", Endpoint::api, &soap::request_envelope},
    {"GetAuthenticationToken", Endpoint::api, &soap::get_authentication_token},
    {"RequestStatusEx", Endpoint::api, &soap::request_status_ex},
    {"RequestPDF", Endpoint::api, &soap::request_pdf},
    {"RequestPDFWithCert", Endpoint::api, &soap::request_pdf_with_cert},
    {"RequestDocumentPDFs", Endpoint::api, &soap::request_document_pdfs},
    {"RequestDocumentPDFsEx", Endpoint::api, &soap::request_document_pdfs_ex},
    {"RequestStatusesEx", Endpoint::api, &soap::request_statuses_ex},
    {"RequestStatusChanges", Endpoint::api, &soap::request_status_changes},
    {"VoidEnvelope", Endpoint::api, &soap::void_envelope},
    {"CorrectAndResendEnvelope", Endpoint::api, &soap::correct_and_resend_envelope},
    {"SynchEnvelope", Endpoint::api, &soap::synch_envelope},
};

/// Whether `uri` is the SOAPAction of `operation` on its endpoint. The API's
/// published WSDL declares its actions under the namespace itself (`http`);
/// the plug-in sends them under `https`. Both are taken.
bool is_action_of(const Operation& operation, std::string_view uri) {
    auto is = [&](std::string_view base, std::string_view separator) {
        return uri.size() == base.size() + separator.size() + operation.name.size() &&
               uri.starts_with(base) && uri.substr(base.size()).starts_with(separator) &&
               uri.ends_with(operation.name);
    };
    switch (operation.endpoint) {
    case Endpoint::credential:
        return is(kCredentialNs, "/");
    case Endpoint::account_management:
        return is(kAccountNs, "/");
    case Endpoint::api:
        return is(kApiActionBase, "") || is(kApiNs, "/");
    }
    return false;
}

const Operation* find_operation(Endpoint endpoint, std::string_view soap_action) {
    // SOAP 1.1 quotes the action URI; the client sends it quoted.
    if (soap_action.size() < 2 || soap_action.front() != '"' || soap_action.back() != '"')
        return nullptr;
    std::string_view uri = soap_action.substr(1, soap_action.size() - 2);
    for (const Operation& op : kOperations)
        if (op.endpoint == endpoint && is_action_of(op, uri))
            return &op;
    return nullptr;
}

} // namespace

std::string SoapService::operation_for(Endpoint endpoint, std::string_view soap_action) {
    const Operation* op = find_operation(endpoint, soap_action);
    return op ? std::string(op->name) : std::string();
}

std::string SoapService::response_name(std::string_view operation) {
    return std::string(operation) + "Response";
}

SoapAnswer SoapService::handle(Endpoint endpoint, std::string_view soap_action,
                               std::string_view content_type,
                               std::string_view docusign_authentication, std::string_view body) {
    try {
        const Operation* operation_entry = find_operation(endpoint, soap_action);
        if (!operation_entry)
            fail(FaultCode::unknown_action,
                 "Server did not recognize the value of HTTP Header SOAPAction: " +
                     std::string(soap_action) + ".");
        const std::string operation(operation_entry->name);
        if (content_type.substr(0, 8) != "text/xml")
            fail(FaultCode::invalid_request,
                 "The request is not valid: SOAP 1.1 requests are text/xml.");
        // The text parsed is the body with its document's Base64 cut out
        // (it is most of the body) and a mark of this request in its place.
        const std::string mark = random_hex(32);
        const DocumentRun run = document_run(body);
        std::string text;
        if (run.size > 0) {
            text.reserve(body.size() - run.size + mark.size());
            text.append(body.substr(0, run.at)).append(mark).append(body.substr(run.at + run.size));
        } else {
            text.assign(body);
        }
        pugi::xml_document doc;
        // pugixml expands only the predefined entities and never loads external
        // ones. The DOCTYPE is kept as a node only so it can be refused below.
        auto parsed = doc.load_buffer_inplace(text.data(), text.size(),
                                              pugi::parse_default | pugi::parse_doctype);
        if (!parsed)
            invalid(std::string("the body is not well-formed XML (") + parsed.description() + ")");
        for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
            if (n.type() == pugi::node_doctype)
                invalid("a DOCTYPE is not allowed");
        pugi::xml_node envelope = doc.document_element();
        if (local_name(envelope) != "Envelope" || namespace_of(envelope) != kSoapNs)
            invalid("the document is not a SOAP 1.1 envelope");
        pugi::xml_node soap_body = child(envelope, "Body", kSoapNs);
        if (!soap_body)
            invalid("the envelope has no Body");
        std::string ns = endpoint_namespace(endpoint);
        pugi::xml_node op;
        for (pugi::xml_node c = soap_body.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element) {
                op = c;
                break;
            }
        if (!op || local_name(op) != operation || namespace_of(op) != ns)
            invalid("the body does not hold the element " + operation + " in the namespace " + ns);
        if (endpoint == Endpoint::account_management &&
            child(envelope, "Header", kSoapNs).first_child())
            invalid("NewAccount takes no SOAP header");
        const ExchangeContext x{m_store,
                                m_documents,
                                m_settings,
                                m_address,
                                m_mailbox_dir,
                                envelope,
                                op,
                                ns,
                                docusign_authentication,
                                run.size > 0 ? std::string_view(mark) : std::string_view(),
                                body.substr(run.at, run.size)};
        return operation_entry->answer(x);
    } catch (const Failure& f) {
        return soap_fault(f.faultcode, f.code, f.reason);
    } catch (const std::exception& e) {
        return soap_fault("soap:Server", FaultCode::server_error,
                          std::string("Internal error: ") + e.what());
    }
}

} // namespace sim
