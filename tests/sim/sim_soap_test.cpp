// The local service's SOAP operations: answers valid against DocuSign's
// published schemas, strict checks of what it receives, its state rules.
#include "request_log.h"
#include "signing_flow.h"
#include "sim_process.h"
#include "soap_requests.h"
#include "util.h"

#include <arpa/inet.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <pugixml.hpp>
#include <sys/socket.h>
#include <unistd.h>

namespace qv_test {
namespace {

namespace fs = std::filesystem;
using sim::base64_encode;

/// Writes the xsd:schema of a WSDL as a standalone schema file, carrying the
/// namespace declarations it inherits from the WSDL's root.
std::string schema_file(const std::string& wsdl_name, const fs::path& dir) {
    // Cuts the schema out so that xmllint can use it; a WSDL itself is not a schema file.
    pugi::xml_document wsdl;
    auto loaded = wsdl.load_file((wsdl_dir() + "/" + wsdl_name).c_str());
    if (!loaded)
        throw std::runtime_error("cannot read " + wsdl_name);
    pugi::xml_node root = wsdl.document_element();
    // pugixml does not resolve namespaces, so these names must match the prefixes as the WSDL
    // writes them.
    pugi::xml_node schema = root.child("wsdl:types").child("s:schema");
    pugi::xml_document out;
    pugi::xml_node copy = out.append_copy(schema);
    // Type references inside the schema use prefixes declared on the WSDL's root and would be
    // undefined once it is cut out. A declaration the schema has itself wins. The prefix test
    // takes both a plain `xmlns` and `xmlns:s`.
    for (pugi::xml_attribute a : root.attributes()) {
        std::string name = a.name();
        if (name.rfind("xmlns", 0) == 0 && !copy.attribute(a.name()))
            copy.append_attribute(a.name()) = a.value();
    }
    fs::path file = dir / (wsdl_name + ".xsd");
    out.save_file(file.c_str());
    return file.string();
}

/// The response element of a SOAP answer as a standalone document.
std::string response_file(const std::string& answer, const fs::path& dir, const std::string& name) {
    // Unwraps the answer because the WSDL's schema describes the response element, not the SOAP
    // envelope around it.
    pugi::xml_document doc;
    if (!doc.load_string(answer.c_str()))
        throw std::runtime_error("answer is not XML: " + answer);
    pugi::xml_node envelope = doc.document_element();
    pugi::xml_node response = envelope.child("soap:Body").first_child();
    pugi::xml_document out;
    pugi::xml_node copy = out.append_copy(response);
    // Prefixes declared on the envelope may be used inside the response, so its attributes move
    // along unless the response has its own.
    for (pugi::xml_attribute a : envelope.attributes())
        if (!copy.attribute(a.name()))
            copy.append_attribute(a.name()) = a.value();
    fs::path file = dir / (name + ".xml");
    out.save_file(file.c_str());
    return file.string();
}

/// Runs xmllint; empty when valid, its complaint otherwise.
std::string schema_errors(const std::string& schema, const std::string& document) {
    // Standard error is joined to the pipe, since xmllint writes its complaints there.
    std::string command = "xmllint --noout --schema '" + schema + "' '" + document + "' 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return "cannot run xmllint";
    std::string output;
    char buf[512];
    while (std::size_t n = fread(buf, 1, sizeof buf, p))
        output.append(buf, n);
    int rc = pclose(p);
    // The exit status decides, not the output, because xmllint also prints a line for a valid
    // document.
    return rc == 0 ? "" : output;
}

struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp replaces the six X in place, so it needs a writable string and not a literal.
        std::string t = (fs::temp_directory_path() / "qv-sim-test-XXXXXX").string();
        path = mkdtemp(t.data());
    }
    ~TempDir() {
        // With an error code remove_all does not throw, which a destructor must not do.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

TEST(SimAnswers, EveryOperationsSuccessAnswerIsValidAgainstItsWsdl) {
    // DocuSign's published WSDLs are data beside the checkout, not part of it.
    for (const char* wsdl :
         {"APIService.wsdl", "CredentialService.wsdl", "AccountManagementService.wsdl"})
        if (!fs::is_regular_file(fs::path(wsdl_dir()) / wsdl))
            GTEST_SKIP() << "DocuSign's WSDLs are not beside the checkout: no " << wsdl << " in "
                         << wsdl_dir() << " (set QV_SHARED_DIR to the folder that holds service/)";
    // First collects one answer after another through the operations' natural order, then checks
    // them all against the schemas. The order matters, as later calls need the envelope in the
    // state earlier ones left it in.
    SimProcess& sim = SimProcess::shared();
    auto s = sim.settings_for_client();
    DemoLogin d = demo_login(sim);
    std::vector<std::tuple<std::string, std::string, HttpResult>> answers; // op, wsdl, answer
    // Records every answer, good or bad, and also returns it, so that a step can take an id from
    // it. The status is checked only in the loop at the end.
    auto api = [&](const std::string& op, const std::string& body) {
        HttpResult r = sim.post_soap(kApiPath, api_action(op), body);
        answers.emplace_back(op, "APIService.wsdl", r);
        return r;
    };
    // This member has two accounts, so the answer to be checked holds a repeated account element.
    answers.emplace_back("Login", "CredentialService.wsdl",
                         sim.post_soap(kCredentialPath, login_action(),
                                       login_request(s, "multi@quarvel.example", "multi-pass-1")));
    HttpResult created = api(
        "CreateEnvelope", create_envelope_request(d.username, d.password, d.account_id,
                                                  sample_pdf_base64(), {d.email}, "Demo Signer"));
    // The id returned here links the calls that follow up to the signing.
    std::string envelope = element_text(created.body, "EnvelopeID");
    // Must come before the recipient token, because signing needs a sent envelope.
    api("SendEnvelope", send_envelope_request(d.username, d.password, envelope, d.account_id));
    api("RequestRecipientToken",
        recipient_token_request(d.username, d.password, envelope, "Demo Signer", d.email,
                                s.return_page_base_url));
    api("RequestEnvelope", request_envelope_request(d.username, d.password, envelope));
    api("GetAuthenticationToken", authentication_token_request(d.username, d.password, envelope));
    // The document and status operations, for the envelope once it is completed.
    SigningPage signing = open_signing_page(sim, d, envelope, "Demo Signer", d.email);
    // Finishing the signing answers with a redirect and completes the envelope. An assertion,
    // because the document operations below are meant for a completed one.
    ASSERT_EQ(press_button(sim, signing, "finish").status, 302);
    // These four share one request shape, so only the operation's name differs.
    for (const char* op :
         {"RequestStatusEx", "RequestPDF", "RequestDocumentPDFs", "RequestDocumentPDFsEx"})
        api(op, envelope_request(op, d.username, d.password, envelope));
    api("RequestPDFWithCert", envelope_request("RequestPDFWithCert", d.username, d.password,
                                               envelope, "<AddWaterMark>false</AddWaterMark>"));
    // A new envelope, since the first one has been sent and completed by now.
    std::string draft = create_demo_envelope(sim, d);
    api("RequestSenderToken",
        sender_token_request(d.username, d.password, d.account_id, draft,
                             s.return_page_base_url +
                                 "change_on_send_complete?app_title=Quarvel Reader"));
    auto sign_up = [&](const std::string& email) {
        answers.emplace_back(
            "NewAccount", "AccountManagementService.wsdl",
            sim.post_soap(kAccountPath, new_account_action(),
                          new_account_request(s, email, "New Person", "pw-1234"),
                          {{"X-DocuSign-Authentication", docusign_authentication(s)}}));
    };
    // The first call succeeds and the second is refused, yet both come with status 200, so the
    // loop below can check them alike.
    sign_up("schema-check@quarvel.example");
    sign_up("schema-check@quarvel.example"); // the refusal answer has its Error element

    TempDir dir;
    // Numbers the answer files, because an operation can occur twice, as NewAccount does.
    int n = 0;
    for (const auto& [op, wsdl, answer] : answers) {
        // Adds the operation and its whole answer to any failure reported in this round.
        SCOPED_TRACE(op + " answer: " + answer.body);
        ASSERT_EQ(answer.status, 200) << answer.error;
        std::string errors =
            schema_errors(schema_file(wsdl, dir.path),
                          response_file(answer.body, dir.path, op + std::to_string(n++)));
        EXPECT_EQ(errors, "");
    }
}

TEST(SimAnswers, LoginListsEveryAccountOfTheMemberDefaultFirst) {
    SimProcess& sim = SimProcess::shared();
    HttpResult r = sim.post_soap(
        kCredentialPath, login_action(),
        login_request(sim.settings_for_client(), "multi@quarvel.example", "multi-pass-1"));
    ASSERT_EQ(r.status, 200) << r.body;
    // Only the positions in the text are compared, as the order of the accounts is what matters
    // here.
    auto first = r.body.find("<AccountName>Quarvel Multi Main</AccountName>");
    auto second = r.body.find("<AccountName>Quarvel Multi Second</AccountName>");
    ASSERT_NE(first, std::string::npos) << r.body;
    ASSERT_NE(second, std::string::npos) << r.body;
    EXPECT_LT(first, second);
    EXPECT_NE(r.body.find("<UserName>Multi Account</UserName>"), std::string::npos);
}

TEST(SimAnswers, SenderTokenUrlHasEscapedAmpersandsAndTheEnvelope) {
    SimProcess& sim = SimProcess::shared();
    DemoLogin d = demo_login(sim);
    std::string envelope = create_demo_envelope(sim, d);
    HttpResult r = sim.post_soap(kApiPath, api_action("RequestSenderToken"),
                                 sender_token_request(d.username, d.password, d.account_id,
                                                      envelope, "http://127.0.0.1:1/DocuSign/x"));
    ASSERT_EQ(r.status, 200) << r.body;
    // The text is taken as it stands in the XML, with its ampersands still escaped, and unescaped
    // only for the comparisons after that.
    std::string raw = element_text(r.body, "RequestSenderTokenResult");
    EXPECT_NE(raw.find("&amp;t="), std::string::npos) << raw;
    std::string url = unescape_amp(raw);
    std::string prefix = "https://localhost:" + std::to_string(sim.https_port()) +
                         "/Member/StartInSession.aspx?StartConsole=1&t=";
    // An rfind limited to position 0 asks whether the URL starts with the prefix. The token itself
    // varies, so the test checks only what stands before and after it.
    EXPECT_EQ(url.rfind(prefix, 0), 0u) << url;
    EXPECT_NE(url.find("&DocuEnvelope=" + envelope + "&send=1"), std::string::npos) << url;
}

// --- strictness ---------------------------------------------------------

struct StrictCase {
    const char* name;
    const char* path;
    // Sent as the SOAPAction header exactly as given, so the quotes around the value belong to the
    // string.
    std::string action;
    // A function and not a ready text, because the cases are built before any service runs and its
    // settings are known only inside the test.
    std::function<std::string(const service::ServiceSettings&)> body;
    // Adds the authentication header made from the service's own settings, so a case that alters
    // the body still sends a correct header.
    bool with_distributor_header;
    const char* error_code;
    // A fragment that must occur somewhere after the start of the error's reason, so a case need
    // not repeat the whole message.
    const char* reason_part;
};

// Address and password are the right ones, which leaves the integrator key as the only cause for
// refusal.
std::string wrong_key_login(const service::ServiceSettings& s) {
    auto t = s;
    t.integrator_key = "[QRVL-00000000-0000-4000-8000-000000000000]";
    return login_request(t, "demo@quarvel.example", "demo-pass-1");
}

// The cases that use this are refused for their action, body or caller, so the envelope id need
// not belong to an envelope.
std::string api_call_as(const std::string& user, const std::string& password) {
    return request_envelope_request(user, password, "00000000-0000-4000-8000-000000000000");
}

void PrintTo(const StrictCase& c, std::ostream* os) {
    *os << c.name;
}

class SimStrictness : public ::testing::TestWithParam<StrictCase> {};

// A refusal is a SOAP fault with status 500, and it must carry the exact code and the right
// reason.
TEST_P(SimStrictness, RefusesWithTheRightFault) {
    const StrictCase& c = GetParam();
    SimProcess& sim = SimProcess::shared();
    auto s = sim.settings_for_client();
    std::multimap<std::string, std::string> headers;
    if (c.with_distributor_header)
        headers.emplace("X-DocuSign-Authentication", docusign_authentication(s));
    // The body comes from the case, path and action go out unchanged.
    HttpResult r = sim.post_soap(c.path, c.action, c.body(s), headers);
    EXPECT_EQ(r.status, 500) << r.body << r.error;
    EXPECT_NE(r.body.find("<soap:Fault><faultcode>"), std::string::npos) << r.body;
    // The code is matched together with its tags; a search for a bare `1` would also be met by 111
    // or 141.
    EXPECT_NE(r.body.find(std::string("<ErrorCode xmlns=\"http://www.docusign.net/API/3.0\">") +
                          c.error_code + "</ErrorCode>"),
              std::string::npos)
        << r.body;
    std::string reason_tag = "<ErrorReason xmlns=\"http://www.docusign.net/API/3.0\">";
    // The reason is searched from its own tag on, so the same words earlier in the fault do not
    // count.
    auto at = r.body.find(reason_tag);
    ASSERT_NE(at, std::string::npos) << r.body;
    EXPECT_NE(r.body.find(c.reason_part, at), std::string::npos) << r.body;
}

// API calls name the member as this key directly followed by the e-mail address, while the login
// request is given the address alone.
const std::string kKey = service::ServiceSettings{}.integrator_key;

// The cases take a request the service would know and break a part of it: the action, the
// namespace, the key, a password, the account or the XML itself. Codes are compared as text
// because some are numbers and some are names.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimStrictness,
    ::testing::Values(
        StrictCase{"UnquotedSoapAction", kCredentialPath,
                   "http://www.docusign.net/API/Credential/Login",
                   [](auto& s) { return login_request(s, "demo@quarvel.example", "demo-pass-1"); },
                   false, "5", "did not recognize the value of HTTP Header SOAPAction"},
        StrictCase{"ApiActionOnCredentialPath", kCredentialPath, api_action("Login"),
                   [](auto& s) { return login_request(s, "demo@quarvel.example", "demo-pass-1"); },
                   false, "5", "SOAPAction"},
        StrictCase{"ApiActionOfAnotherHost", kApiPath,
                   "\"http://www.docusign.com/API/3.0/RequestEnvelope\"",
                   [](auto&) { return api_call_as(kKey + "demo@quarvel.example", "demo-pass-1"); },
                   false, "5", "SOAPAction"},
        StrictCase{"WrongBodyNamespace", kCredentialPath, login_action(),
                   [](auto& s) {
                       std::string b = login_request(s, "demo@quarvel.example", "demo-pass-1");
                       // Replaces the 14 characters of `API/Credential`. Searching with the
                       // following `<Email>` picks the declaration on the login element and not
                       // one elsewhere. If the request's text ever changes, find gives npos and
                       // replace throws, so the case cannot pass unnoticed.
                       return b.replace(b.find("API/Credential\"><Email>"), 14, "API/3.0");
                   },
                   false, "4", "namespace"},
        StrictCase{"BodyElementOtherThanTheAction", kApiPath, api_action("SendEnvelope"),
                   [](auto&) { return api_call_as(kKey + "demo@quarvel.example", "demo-pass-1"); },
                   false, "4", "SendEnvelope"},
        StrictCase{"UnknownIntegratorKeyOnLogin", kCredentialPath, login_action(), wrong_key_login,
                   false, "3", "The specified integration key was not found or is disabled"},
        StrictCase{"UnknownIntegratorKeyOnApi", kApiPath, api_action("RequestEnvelope"),
                   [](auto&) {
                       return api_call_as("[QRVL-00000000-0000-4000-8000-000000000000]"
                                          "demo@quarvel.example",
                                          "demo-pass-1");
                   },
                   false, "3", "The specified integration key was not found or is disabled"},
        StrictCase{"WrongApiPasswordInLoginHeader", kCredentialPath, login_action(),
                   [](auto& s) {
                       // Works on a copy; only this one field differs from what the service
                       // expects.
                       auto t = s;
                       t.login_api_password = "0123456789";
                       return login_request(t, "demo@quarvel.example", "demo-pass-1");
                   },
                   false, "1", "did not match"},
        StrictCase{"WrongMemberPasswordOnLogin", kCredentialPath, login_action(),
                   [](auto& s) { return login_request(s, "demo@quarvel.example", "wrong"); }, false,
                   "User_Authentication_Failed", "did not match"},
        StrictCase{"UnknownMemberOnLogin", kCredentialPath, login_action(),
                   [](auto& s) { return login_request(s, "nobody@quarvel.example", "x"); }, false,
                   "User_Does_Not_Exist_In_System", "does not exist"},
        StrictCase{"WrongMemberPasswordOnApi", kApiPath, api_action("RequestEnvelope"),
                   [](auto&) { return api_call_as(kKey + "demo@quarvel.example", "wrong"); }, false,
                   "1", "did not match"},
        StrictCase{"UnknownMemberOnApi", kApiPath, api_action("RequestEnvelope"),
                   [](auto&) { return api_call_as(kKey + "nobody@quarvel.example", "x"); }, false,
                   "2", "does not exist"},
        StrictCase{"EnvelopeForAnotherAccount", kApiPath, api_action("CreateEnvelope"),
                   [](auto&) {
                       // The document is no PDF either and there is no signer, so code 111 also
                       // shows that the account is what gets reported first.
                       return create_envelope_request(kKey + "demo@quarvel.example", "demo-pass-1",
                                                      "any", base64_encode("GIF89a not a pdf"), {},
                                                      "");
                   },
                   false, "111", "lacks sufficient permissions"},
        StrictCase{"NewAccountWithoutAuthenticationHeader", kAccountPath, new_account_action(),
                   [](auto& s) { return new_account_request(s, "h1@quarvel.example", "H", "p"); },
                   false, "140", "Partner authentication failed"},
        StrictCase{"NewAccountWithWrongDistributorPassword", kAccountPath, new_account_action(),
                   [](auto& s) {
                       // The header is built from the unaltered settings, so the refusal comes
                       // from the password in the body.
                       auto t = s;
                       t.distributor_password = "XXXXXXXXXX";
                       return new_account_request(t, "h2@quarvel.example", "H", "p");
                   },
                   true, "141", "distributor code or password"},
        StrictCase{"NewAccountWithoutDistributorCode", kAccountPath, new_account_action(),
                   [](auto& s) {
                       std::string b = new_account_request(s, "h3@quarvel.example", "H", "p");
                       auto a = b.find("<DistributorCode>");
                       // 18 is the length of the closing tag `</DistributorCode>`, so the whole
                       // element disappears and not just its content.
                       auto e = b.find("</DistributorCode>") + 18;
                       return b.erase(a, e - a);
                   },
                   true, "141", "distributor code or password"},
        StrictCase{"DoctypeRefused", kCredentialPath, login_action(),
                   [](auto& s) {
                       std::string b = login_request(s, "demo@quarvel.example", "demo-pass-1");
                       // A document type must follow the XML declaration, so it goes in 2
                       // characters after the start of `?>`. Nothing in the body uses the entity:
                       // the declaration alone has to be refused.
                       return b.insert(b.find("?>") + 2,
                                       "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>");
                   },
                   false, "4", "not valid"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimDocuments, ANonPdfDocumentIsRefused) {
    SimProcess& sim = SimProcess::shared();
    DemoLogin d = demo_login(sim);
    // Account, password and signer are all correct here, so that the content of the document is
    // the only ground for refusal.
    HttpResult r = sim.post_soap(kApiPath, api_action("CreateEnvelope"),
                                 create_envelope_request(d.username, d.password, d.account_id,
                                                         base64_encode("GIF89a not a pdf"),
                                                         {d.email}, "Demo Signer"));
    EXPECT_EQ(r.status, 500);
    EXPECT_NE(r.body.find("The document is not a PDF file."), std::string::npos) << r.body;
}

TEST(SimDocuments, TheExactWireBytesOfALargeUploadAreKept) {
    // A process of its own, since the raised limit is a setting of the service. The first braces
    // hold command-line arguments, the second configuration values.
    SimProcess sim(SimProcess::Options{{}, {{"max_document_bytes", 64 * 1024 * 1024}}});
    DemoLogin d = demo_login(sim);
    // 20971529 bytes, which Base64 turns into 27962040 characters, so the request is well over the
    // document's own size but the document stays below the 64 MiB limit.
    std::string pdf = "%PDF-1.4\n" + std::string(20 * 1024 * 1024, 'A');
    std::string request = create_envelope_request(d.username, d.password, d.account_id,
                                                  base64_encode(pdf), {d.email}, "Demo Signer");
    HttpResult r = sim.post_soap(kApiPath, api_action("CreateEnvelope"), request);
    // Just the start of the answer is printed, to keep a failure readable.
    ASSERT_EQ(r.status, 200) << r.body.substr(0, 2000) << r.error;
    // Compared below with == inside EXPECT_TRUE, because EXPECT_EQ would print both bodies of some
    // 28 million characters when they differ.
    auto kept = sim.last_body("CreateEnvelope");
    ASSERT_TRUE(kept.has_value());
    // Byte for byte, but for the password, which the service never hands back.
    EXPECT_TRUE(*kept == sim::redact_body(request, sim::Documents::kept))
        << "kept " << kept->size() << " bytes of " << request.size();
    // The log names the document's size but never holds its bytes.
    auto log = sim.request_log();
    ASSERT_FALSE(log.empty());
    std::string logged = log.back()["body"];
    // Far below the size of the upload, so a log line that still held the document would fail.
    EXPECT_LT(logged.size(), 10000u);
    EXPECT_NE(logged.find("(redacted "), std::string::npos);
}

// The document's Base64 in every form XML lets a client write it: the
// service stores the same bytes, and keeps the body byte for byte.
struct DocumentTextCase {
    // The two members with a plain default meaning, `before_documents` and `start_tag`, let a case
    // change the XML around the content, while `text` changes the content itself.
    const char* name;
    std::function<std::string(const std::string& base64)> text; ///< the PDFBytes content
    std::string before_documents;         ///< written ahead of Documents in the Envelope
    std::string start_tag = "<PDFBytes>"; ///< the document element's start tag
};

void PrintTo(const DocumentTextCase& c, std::ostream* os) {
    *os << c.name;
}

class SimDocumentText : public ::testing::TestWithParam<DocumentTextCase> {};

TEST_P(SimDocumentText, StoresTheSameDocumentAndKeepsTheBody) {
    SimProcess& sim = SimProcess::shared();
    DemoLogin d = demo_login(sim);
    std::string pdf = "%PDF-1.4\n";
    // 251 is odd, so the added bytes run through all 256 values, starting 0, 251, 246, before they
    // repeat. Damage to any byte value would show.
    for (int i = 0; pdf.size() < 300000; ++i)
        pdf += static_cast<char>(i * 251 % 256);
    const std::string base64 = base64_encode(pdf);
    // The character reference case replaces the first plus sign, so the data must contain one.
    ASSERT_NE(base64.find('+'), std::string::npos);
    std::string request = create_envelope_request(
        d.username, d.password, d.account_id, GetParam().text(base64), {d.email}, "Demo Signer");
    // Goes in before the start tag is replaced. The replacement takes the first `<PDFBytes>` it
    // finds, so in the case with another element of that name it meets the inserted one, which the
    // default tag leaves as it was. A new case should not set both members.
    request.insert(request.find("<Documents>"), GetParam().before_documents);
    request.replace(request.find("<PDFBytes>"), 10, GetParam().start_tag);
    HttpResult r = sim.post_soap(kApiPath, api_action("CreateEnvelope"), request);
    ASSERT_EQ(r.status, 200) << r.body.substr(0, 2000) << r.error;
    const std::string id = element_text(r.body, "EnvelopeID");
    // The service keeps the decoded upload under its data folder, one folder for each envelope id.
    // Opened as binary so that the bytes come back unchanged.
    std::ifstream in(fs::path(sim.data_dir()) / "documents" / id / "original.pdf",
                     std::ios::binary);
    const std::string stored((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    // Compared as a condition so that a mismatch prints two sizes and not 300000 bytes of binary
    // data.
    EXPECT_TRUE(stored == pdf) << "stored " << stored.size() << " bytes of " << pdf.size();
    auto kept = sim.last_body("CreateEnvelope");
    ASSERT_TRUE(kept.has_value());
    // The test passes its own request through the same redaction, so the comparison covers the
    // line breaks, references and tags just as they were sent.
    EXPECT_TRUE(*kept == sim::redact_body(request, sim::Documents::kept))
        << "kept " << kept->size() << " bytes of " << request.size();
    EXPECT_EQ(kept->find(d.password), std::string::npos);
}

// Each form hides the text from a reader that merely scans: line breaks inside the data, a
// character written as a reference, a CDATA section, a `>` within an attribute that looks like the
// end of the tag, and an element of the same name in another namespace.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimDocumentText,
    ::testing::Values(
        DocumentTextCase{"AsThePlugInWritesIt", [](const std::string& b) { return b; }, ""},
        DocumentTextCase{"InLinesEndingInCrLf",
                         [](const std::string& b) {
                             // Lines of 76 characters, the last one possibly shorter, each
                             // followed by CR and LF that the decoder has to skip.
                             std::string out;
                             for (std::size_t at = 0; at < b.size(); at += 76)
                                 out += b.substr(at, 76) + "\r\n";
                             return out;
                         },
                         ""},
        DocumentTextCase{"WithACharacterReference",
                         [](const std::string& b) {
                             std::string out = b;
                             // 43 is the character code of the plus sign, so an XML parser reads
                             // the same text. Only the first one is replaced, which mixes both
                             // spellings in one document.
                             return out.replace(out.find('+'), 1, "&#43;");
                         },
                         ""},
        DocumentTextCase{"InACdataSection",
                         [](const std::string& b) { return "<![CDATA[" + b + "]]>"; }, ""},
        DocumentTextCase{"InAnElementWhoseAttributeHoldsATagEnd",
                         [](const std::string& b) { return b; }, "",
                         "<PDFBytes note='a > b' xmlns=\"http://www.docusign.net/API/3.0\">"},
        DocumentTextCase{"AfterAnotherElementOfTheSameName", [](const std::string& b) { return b; },
                         "<Other xmlns=\"urn:other\"><PDFBytes>bm90IGl0</PDFBytes></Other>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimDocuments, ADocumentOverTheSizeLimitIsRefused) {
    // The document has 5 + 1200 = 1205 bytes, over the limit of 1000. It starts like a PDF, so its
    // size is the reason for refusal.
    SimProcess sim(SimProcess::Options{{}, {{"max_document_bytes", 1000}}});
    DemoLogin d = demo_login(sim);
    HttpResult r =
        sim.post_soap(kApiPath, api_action("CreateEnvelope"),
                      create_envelope_request(d.username, d.password, d.account_id,
                                              base64_encode("%PDF-" + std::string(1200, 'x')),
                                              {d.email}, "Demo Signer"));
    EXPECT_EQ(r.status, 500);
    EXPECT_NE(r.body.find("larger than the limit of 1000 bytes"), std::string::npos) << r.body;
}

TEST(SimAccounts, TheEnvelopeAllowanceOfAnAccountIsEnforced) {
    // Needs its own process for the setting, and because the folder count at the end must not
    // include envelopes of other tests.
    SimProcess sim(SimProcess::Options{{}, {{"envelope_allowance", 2}}});
    DemoLogin d = demo_login(sim);
    // These two use up the allowance of 2, so the next request is the first to exceed it.
    create_demo_envelope(sim, d);
    create_demo_envelope(sim, d);
    HttpResult r =
        sim.post_soap(kApiPath, api_action("CreateEnvelope"),
                      create_envelope_request(d.username, d.password, d.account_id,
                                              sample_pdf_base64(), {d.email}, "Demo Signer"));
    EXPECT_EQ(r.status, 500);
    EXPECT_NE(r.body.find("<ErrorReason xmlns=\"http://www.docusign.net/API/3.0\">The envelope "
                          "allowance for the account has been exceeded.</ErrorReason>"),
              std::string::npos)
        << r.body;
    // The refused envelope's document, decoded before the refusal, leaves no
    // file behind: the two envelopes' folders are all there is.
    std::vector<std::string> left;
    // Names are collected, not just counted, so that a failure lists what was left behind.
    for (const auto& entry : fs::directory_iterator(fs::path(sim.data_dir()) / "documents"))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left.size(), 2u) << ::testing::PrintToString(left);
}

TEST(SimAccounts, WrongPasswordCanBeAnsweredAsSuccessFalse) {
    // With this setting off, a wrong password is an ordinary answer with status 200 that says so
    // in its elements. The default, a fault with status 500, is covered by the strictness cases.
    SimProcess sim(SimProcess::Options{{}, {{"wrong_password_as_fault", false}}});
    HttpResult r =
        sim.post_soap(kCredentialPath, login_action(),
                      login_request(sim.settings_for_client(), "demo@quarvel.example", "wrong"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(element_text(r.body, "Success"), "false") << r.body;
    EXPECT_EQ(element_text(r.body, "ErrorCode"), "User_Authentication_Failed");
    // A refused login must not reveal any account.
    EXPECT_EQ(r.body.find("<AccountID>"), std::string::npos);
}

TEST(SimAccounts, SignUpAwaitsActivationThenExists) {
    SimProcess& sim = SimProcess::shared();
    auto s = sim.settings_for_client();
    // The shared process remembers its members, so no other test using it may sign up with this
    // address.
    const std::string email = "new.member@quarvel.example";
    // The same request is sent three times; what changes between the answers is only the member's
    // state: unknown, awaiting activation, active.
    auto sign_up = [&] {
        return sim.post_soap(kAccountPath, new_account_action(),
                             new_account_request(s, email, "New <Member> & Co", "fresh-pass-9"),
                             {{"X-DocuSign-Authentication", docusign_authentication(s)}});
    };
    auto login = [&] {
        return sim.post_soap(kCredentialPath, login_action(),
                             login_request(s, email, "fresh-pass-9"));
    };
    HttpResult first = sign_up();
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(element_text(first.body, "Success"), "true") << first.body;

    // The refusal is not a fault: it says so in Success and ErrorCode, and this code differs from
    // the one given after activation.
    HttpResult again = sign_up();
    EXPECT_EQ(element_text(again.body, "Success"), "false");
    EXPECT_EQ(element_text(again.body, "ErrorCode"),
              "Member_Email_And_User_Name_Awaiting_Activation");
    EXPECT_EQ(login().status, 500) << "a member must not log in before activation";

    // An assertion, because everything below presumes an active member.
    ASSERT_TRUE(sim.activate_pending(email));
    EXPECT_FALSE(sim.activate_pending(email)) << "an activation link works once";

    HttpResult after = sign_up();
    EXPECT_EQ(element_text(after.body, "ErrorCode"),
              "Member_Email_And_User_Name_Already_Exists_For_This_Account");
    HttpResult in = login();
    EXPECT_EQ(in.status, 200) << in.body;
    // The name was given with a tag and an ampersand. It must come back as the same text, escaped
    // exactly once for XML.
    EXPECT_NE(in.body.find("<UserName>New &lt;Member&gt; &amp; Co</UserName>"), std::string::npos)
        << in.body;
}

TEST(SimTokens, ASigningUrlWorksOnceThenLeadsToTheExpiredPage) {
    SimProcess& sim = SimProcess::shared();
    auto s = sim.settings_for_client();
    DemoLogin d = demo_login(sim);
    std::string envelope = create_demo_envelope(sim, d);
    // Asked for while the envelope is still a draft, so this has to fail. Sending it then makes
    // the same request succeed.
    HttpResult early =
        sim.post_soap(kApiPath, api_action("RequestRecipientToken"),
                      recipient_token_request(d.username, d.password, envelope, "Demo Signer",
                                              d.email, s.return_page_base_url));
    EXPECT_EQ(early.status, 500) << "signing needs a sent envelope";
    ASSERT_EQ(sim.post_soap(kApiPath, api_action("SendEnvelope"),
                            send_envelope_request(d.username, d.password, envelope, d.account_id))
                  .status,
              200);
    HttpResult token =
        sim.post_soap(kApiPath, api_action("RequestRecipientToken"),
                      recipient_token_request(d.username, d.password, envelope, "Demo Signer",
                                              d.email, s.return_page_base_url));
    ASSERT_EQ(token.status, 200) << token.body;
    // The ampersands in the answer are escaped for XML and must be restored before the URL can be
    // requested.
    std::string url = unescape_amp(element_text(token.body, "RequestRecipientTokenResult"));
    std::string prefix = "https://localhost:" + std::to_string(sim.https_port());
    ASSERT_EQ(url.rfind(prefix + "/Signing/StartInSession.aspx?t=", 0), 0u) << url;
    // Keeps path and query, as https_get takes these without the host.
    std::string path = url.substr(prefix.size());
    // The first visit uses up the token, so the order of the two requests is the point of the
    // test.
    EXPECT_EQ(sim.https_get(path).status, 200);
    HttpResult second = sim.https_get(path);
    EXPECT_EQ(second.status, 302);
    auto location = second.headers.find("Location");
    // Checked before it is dereferenced; without a Location header the iterator would be the end.
    ASSERT_NE(location, second.headers.end());
    EXPECT_EQ(location->second,
              s.return_page_base_url + "processing_on_ttl_expired.html?event=ttl_expired");
}

TEST(SimWire, TheClientsRequestLineAndHeadersAreAccepted) {
    // The plug-in names the path without a leading slash, speaks HTTP/1.0
    // with Keep-Alive and sends Host without a port.
    SimProcess& sim = SimProcess::shared();
    std::string body =
        login_request(sim.settings_for_client(), "demo@quarvel.example", "demo-pass-1");
    // Written by hand over a plain socket because an HTTP library would add the leading slash and
    // tidy the headers. The length comes from the body's real size, since the service must know
    // where it ends on a connection kept open.
    std::string request = "POST api/3.0/credential.asmx HTTP/1.0\r\n"
                          "Content-Type: text/xml; charset=utf-8\r\n"
                          "Content-Length:" +
                          std::to_string(body.size()) +
                          "\r\n"
                          "SOAPAction:" +
                          login_action() +
                          "\r\n"
                          "Host:localhost\r\nConnection: Keep-Alive\r\n\r\n" +
                          body;
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    // Trusts just the CA file of this service, and with peer verification on, the handshake fails
    // for a certificate it does not vouch for.
    ASSERT_EQ(SSL_CTX_load_verify_locations(ctx, sim.ca_file().c_str(), nullptr), 1);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Port and address go into the structure in network byte order.
    addr.sin_port = htons(static_cast<uint16_t>(sim.https_port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    SSL_set_tlsext_host_name(ssl, "localhost");
    // The line before only tells the server which name is wanted; this one makes the client check
    // that the certificate is for that name.
    SSL_set1_host(ssl, "localhost");
    ASSERT_EQ(SSL_connect(ssl), 1);
    ASSERT_EQ(SSL_write(ssl, request.data(), static_cast<int>(request.size())),
              static_cast<int>(request.size()));
    std::string answer;
    char buf[4096];
    // Reads up to the closing tag instead of the end of the connection, which Keep-Alive may leave
    // open. An error or a close also ends the loop, and the checks below then judge what has
    // arrived.
    while (answer.find("</soap:Envelope>") == std::string::npos) {
        int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0)
            break;
        answer.append(buf, static_cast<std::size_t>(n));
    }
    SSL_free(ssl);
    // Freeing the SSL object does not close a socket given to it by SSL_set_fd.
    close(fd);
    SSL_CTX_free(ctx);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_NE(answer.find("<AccountID>"), std::string::npos) << answer;
}

TEST(SimWire, TheRequestLogHoldsNoSecrets) {
    // A fresh process, so its log holds the requests of this test alone.
    SimProcess sim;
    auto s = sim.settings_for_client();
    DemoLogin d = demo_login(sim);
    create_demo_envelope(sim, d);
    // Sends the distributor password and a new member's password, two of the secrets searched for
    // below.
    sim.post_soap(kAccountPath, new_account_action(),
                  new_account_request(s, "log@quarvel.example", "Log", "member-secret-7"),
                  {{"X-DocuSign-Authentication", docusign_authentication(s)}});
    std::string log;
    for (const auto& line : sim.request_log())
        log += line.dump() + "\n";
    // Covers the member, API, distributor and sign-up passwords, and the document through the
    // first 40 characters of its Base64.
    for (const std::string& secret :
         {std::string("demo-pass-1"), s.login_api_password, s.distributor_password,
          std::string("member-secret-7"), sample_pdf_base64().substr(0, 40)})
        EXPECT_EQ(log.find(secret), std::string::npos) << "the log shows a secret";
    // Without this an empty log would pass the test.
    EXPECT_NE(log.find("CreateEnvelope"), std::string::npos);
}

TEST(SimWire, TheDefaultClientSettingsAreKnownToTheService) {
    SimProcess& sim = SimProcess::shared();
    service::ServiceSettings s = sim.settings_for_client();
    // The return pages are on a port the service chose, so the base URL must carry it. The last
    // check asks that address for a page.
    EXPECT_EQ(s.return_page_base_url,
              "http://127.0.0.1:" + std::to_string(sim.return_port()) + "/DocuSign/");
    HttpResult r = sim.post_soap(kCredentialPath, login_action(),
                                 login_request(s, "demo@quarvel.example", "demo-pass-1"));
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(SimProcess::http_get(sim.return_port(), "/DocuSign/").status, 200);
}

TEST(SimWire, ACertificateFromAnotherCaIsRefusedByTheClient) {
    // The argument starts the service with a certificate that the client's CA file does not cover.
    SimProcess rogue(SimProcess::Options{{"--rogue-cert"}, {}});
    HttpResult r = rogue.https_get("/_sim/log");
    // Status 0 means that no HTTP answer was received: the client gave up before any request was
    // answered.
    EXPECT_EQ(r.status, 0) << "a certificate the CA file does not vouch for was accepted";
}

} // namespace
} // namespace qv_test
