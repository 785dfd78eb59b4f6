// Feeds arbitrary requests to the local service's request handling: the SOAP
// operations of its three endpoints (with the body logged as the HTTPS server
// logs it) and the usage-report server's report field. Whatever comes in, the
// service answers with a well-formed SOAP envelope: status 200, or status 500
// with a fault that names an error code.
//
// Input: byte 0 picks the endpoint (low 2 bits; 3 is the usage report) and which
// of the fields below come from the input rather than being the right ones: the
// SOAPAction (bit 2), the content type (bit 3), the X-DocuSign-Authentication
// header (bit 4). Byte 1 picks the operation whose SOAPAction is sent when it is
// not taken from the input. The rest is SOAPAction, content type and header,
// each ended by a zero byte, then the body. In the body "@ACCOUNT@", "@DRAFT@"
// and "@SENT@" stand for the demo member's account and two of its envelopes (a
// draft and a sent one), so requests can reach the operations' deeper checks.
#include "fuzz_check.h"
#include "request_log.h"
#include "service/service_settings.h"
#include "service/soap_writer.h"
#include "sim_options.h"
#include "soap_service.h"
#include "store.h"
#include "tls_material.h"
#include "usage_reports.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;
using sim::Endpoint;

struct World {
    std::string dir;
    std::unique_ptr<sim::Store> store;
    std::unique_ptr<sim::EnvelopeDocuments> documents;
    std::unique_ptr<sim::SoapService> service;
    std::string authentication; ///< the distributor's header value
    std::string account_id;
    std::string draft_id;
    std::string sent_id;
};

World* g_world = nullptr;

void remove_world() {
    if (!g_world)
        return;
    const std::string dir = g_world->dir;
    g_world->service.reset();
    g_world->documents.reset();
    g_world->store.reset();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

const char* const kCredentialActions[] = {"\"http://www.docusign.net/API/Credential/Login\""};
const char* const kAccountActions[] = {
    "\"http://www.docusign.net/API/AccountManagement/NewAccount\""};
const char* const kApiActions[] = {"\"https://www.docusign.net/API/3.0/CreateEnvelope\"",
                                   "\"https://www.docusign.net/API/3.0/SendEnvelope\"",
                                   "\"https://www.docusign.net/API/3.0/RequestSenderToken\"",
                                   "\"https://www.docusign.net/API/3.0/RequestRecipientToken\"",
                                   "\"https://www.docusign.net/API/3.0/RequestEnvelope\"",
                                   "\"https://www.docusign.net/API/3.0/GetAuthenticationToken\"",
                                   "\"https://www.docusign.net/API/3.0/RequestStatusEx\"",
                                   "\"https://www.docusign.net/API/3.0/RequestPDF\"",
                                   "\"https://www.docusign.net/API/3.0/RequestPDFWithCert\"",
                                   "\"https://www.docusign.net/API/3.0/RequestDocumentPDFs\"",
                                   "\"https://www.docusign.net/API/3.0/RequestDocumentPDFsEx\""};

const char* canonical_action(Endpoint endpoint, unsigned pick) {
    switch (endpoint) {
    case Endpoint::credential:
        return kCredentialActions[0];
    case Endpoint::account_management:
        return kAccountActions[0];
    case Endpoint::api:
        break;
    }
    return kApiActions[pick % std::size(kApiActions)];
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// The answer is well-formed XML with one SOAP envelope, whatever was asked.
sim::SoapAnswer checked(const sim::SoapAnswer& a) {
    FUZZ_CHECK(a.status == 200 || a.status == 500);
    FUZZ_CHECK(a.status == 200 || !a.error_code.empty());
    pugi::xml_document doc;
    FUZZ_CHECK(doc.load_buffer(a.body.data(), a.body.size()));
    FUZZ_CHECK(std::string_view(doc.document_element().name()) == "soap:Envelope");
    return a;
}

sim::SoapAnswer ask(World& w, Endpoint endpoint, std::string_view action, std::string body,
                    std::string_view content_type = "text/xml; charset=utf-8",
                    std::string_view authentication = {}) {
    sim::redact_body(body);
    return checked(w.service->handle(endpoint, action, content_type, authentication, body));
}

std::string text_of(const std::string& xml, const std::string& tag) {
    const std::string open = "<" + tag + ">";
    const auto from = xml.find(open);
    const auto to = xml.find("</" + tag + ">", from);
    if (from == std::string::npos || to == std::string::npos)
        std::abort();
    return xml.substr(from + open.size(), to - from - open.size());
}

// The demo member's account and two envelopes, made through the service itself.
void prepare(World& w) {
    const service::ServiceSettings plugin;
    std::string text;
    const std::string header_user = service::login_header_username(plugin);
    service::write_soap_request(text, {header_user, plugin.login_api_password, plugin.ws_nonce},
                                service::LoginBody{"demo@quarvel.example", "demo-pass-1"}, plugin);
    w.account_id =
        text_of(ask(w, Endpoint::credential, kCredentialActions[0], text).body, "AccountID");

    const std::string user = plugin.integrator_key + "demo@quarvel.example";
    const service::UsernameToken token{user, "demo-pass-1", plugin.ws_nonce};
    const std::string_view me[] = {"demo@quarvel.example"};
    const service::CreateEnvelopeBody envelope{w.account_id, "JVBERi0xLjQK", me,
                                               true,         "Demo Signer",  "Fuzz"};
    service::write_soap_request(text, token, envelope, plugin);
    w.draft_id = text_of(ask(w, Endpoint::api, kApiActions[0], text).body, "EnvelopeID");
    service::write_soap_request(text, token, envelope, plugin);
    w.sent_id = text_of(ask(w, Endpoint::api, kApiActions[0], text).body, "EnvelopeID");
    service::write_soap_request(text, token, service::SendEnvelopeBody{w.sent_id, w.account_id},
                                plugin);
    ask(w, Endpoint::api, kApiActions[1], text);

    const std::string line = service::docusign_authentication_header(plugin);
    w.authentication = line.substr(line.find(": ") + 2);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/qv-fuzz-sim-XXXXXX";
    if (!::mkdtemp(pattern))
        std::abort();
    g_world = new World;
    g_world->dir = pattern;
    std::atexit(remove_world);
    const sim::SimOptions options = sim::parse_options({"--data", g_world->dir});
    g_world->store = std::make_unique<sim::Store>(g_world->dir + "/sim.db");
    const sim::TlsFiles tls = sim::ensure_tls_material(g_world->dir, {});
    const sim::SealFiles seal = sim::ensure_sealing_material(g_world->dir);
    g_world->documents = std::make_unique<sim::EnvelopeDocuments>(
        g_world->dir + "/documents", *g_world->store,
        std::make_shared<const sim::SealingIdentity>(seal.key_file, seal.cert_file, tls.ca_file));
    g_world->service = std::make_unique<sim::SoapService>(
        *g_world->store, *g_world->documents, options.settings, g_world->dir + "/mailbox");
    g_world->service->set_address({"localhost", 8443, 8480});
    prepare(*g_world);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    World& w = *g_world;
    const unsigned mode = data[0] & 3;
    std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);

    if (mode == 3) {
        // A report field is the cipher text in hexadecimal and a token issued
        // just before; anything else is refused.
        // Keys of their own for each input, so nothing outlives it; a token
        // issued earlier than its lifetime ago is gone.
        sim::UsageReportKeys keys(std::chrono::seconds(60));
        const auto [stale_key, stale_token] = keys.issue(0);
        const auto [key, token] = keys.issue(100);
        sim::read_report(keys, std::string(rest) + token, 100);
        sim::read_report(keys, rest, 100);
        FUZZ_CHECK(!sim::read_report(keys, std::string(rest) + stale_token, 100));
        sim::decipher_report(rest, key);
        return 0;
    }

    std::string_view fields[3];
    for (std::string_view& field : fields) {
        const std::size_t end = rest.find('\0');
        field = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    const auto endpoint = static_cast<Endpoint>(mode);
    const std::string_view action =
        data[0] & 4 ? fields[0] : std::string_view(canonical_action(endpoint, data[1]));
    const std::string_view content_type =
        data[0] & 8 ? fields[1] : std::string_view("text/xml; charset=utf-8");
    const std::string_view authentication = data[0] & 16 ? fields[2] : w.authentication;
    std::string body(rest);
    replace_all(body, "@ACCOUNT@", w.account_id);
    replace_all(body, "@DRAFT@", w.draft_id);
    replace_all(body, "@SENT@", w.sent_id);
    ask(w, endpoint, action, std::move(body), content_type, authentication);
    return 0;
}
