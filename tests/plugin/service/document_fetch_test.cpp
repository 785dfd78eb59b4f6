// The completed-document operations against a loopback server with canned
// answers: the requests they send, the document written into the sink as it
// streams in, and each failure as the kind and reason it is reported with.
#include "service/failures.h"
#include "service/operations.h"
#include "service/soap_writer.h"
#include "tests/plugin/service/document_service.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace service;
using qv_test::CannedAnswer;
using qv_test::DocumentService;
using std::chrono::milliseconds;

// The writers receive this string whole, bracketed prefix included, both when a request is sent
// and when the expected text is built.
constexpr const char* kUser = "[QRVL-3f6c2a9e-8d41-4b7a-9c05-1e2f3a4b5c6d]ann@example.com";
// Holds &, < and >, so it can stand in a request's XML only once it has been escaped.
constexpr const char* kPassword = "pa&ss<1>";
constexpr const char* kEnvelope = "9f1e2d3c-0000-4000-8000-000000000001";

// Counts the write calls as well as keeping the bytes, so a test can tell a document handed over
// in parts from one buffered and written once.
class Collect : public platform::ByteSink {
  public:
    void write(std::string_view bytes) override {
        text.append(bytes);
        ++pieces;
    }
    std::string text;
    int pieces = 0;
};

// A document of `size` bytes that starts like a PDF.
std::string document_of(std::size_t size) {
    std::string d = "%PDF-1.7\n";
    // The multiplication alone would repeat every 256 bytes. The shifted term makes neighbouring
    // blocks differ: i = 0 gives 0, while i = 256 gives 0 ^ 2 = 2. A block that is lost, doubled
    // or swapped with its neighbour therefore shows up in a comparison.
    for (std::size_t i = 0; d.size() < size; ++i)
        d.push_back(static_cast<char>((i * 131) ^ (i >> 7)));
    // Matters only for sizes below the 9 bytes of the header line, which the loop leaves too long:
    // a size of 4 gives "%PDF".
    d.resize(size);
    return d;
}

// The tests share two pieces of state that outlive each of them: the connection_ok flag and the
// current ServiceSettings. Each test therefore starts from a reset flag and installs its own
// settings before it calls an operation.
class DocumentFetch : public testing::Test {
  protected:
    // Lost-connection tests leave the flag false, and later tests check that it is still true
    // after other failures.
    void SetUp() override { connection_ok = true; }
    void use(const DocumentService& server) { ServiceSettings::set_current(server.settings()); }

    // The request text the writers make, for comparison with what arrived.
    template <typename Body> std::string written(const Body& body) {
        // Reads the settings installed at this moment, nonce included, so use() must have run
        // first. With other settings the text could differ from what the server received.
        const ServiceSettings& s = ServiceSettings::current();
        std::string out;
        write_soap_request(out, UsernameToken{kUser, kPassword, s.ws_nonce}, body, s);
        return out;
    }
};

// Catches OperationFailed only; another exception type leaves the helper and fails the test in
// gtest. If nothing is thrown, the test is marked failed but goes on with an empty Failure, so the
// caller's own checks still run.
Failure failure_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const OperationFailed& e) {
        return e.failure();
    }
    ADD_FAILURE() << "no failure";
    return {};
}

TEST_F(DocumentFetch, StatusRequestIsTheWrittenOneAndALongAnswerIsReadWhole) {
    // Forty signers with their tabs put the envelope's Status far beyond the
    // first 6000 bytes of the answer.
    DocumentService server([](const std::string&, int) {
        // Each signer carries ten tabs of 157 bytes, so the tabs alone put about 62,800 bytes
        // before the envelope's own Status.
        return CannedAnswer{200, qv_test::status_answer("Completed", 40)};
    });
    use(server);
    const EnvelopeStatus status = call_request_status_ex(kUser, kPassword, kEnvelope);
    EXPECT_EQ(status.status, "Completed");
    // Only the envelope has a Completed time, placed after all recipients, so this value shows
    // that the tail of the answer was read.
    EXPECT_EQ(status.completed_time, "2024-05-02T10:05:30");
    EXPECT_EQ(status.recipients.size(), 40u);
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].get_header_value("SOAPAction"),
              "\"https://www.docusign.net/API/3.0/RequestStatusEx\"");
    EXPECT_EQ(seen[0].path, "/api/3.0/api.asmx");
    EXPECT_EQ(seen[0].body, written(RequestStatusExBody{kEnvelope}));
}

TEST_F(DocumentFetch, TheDocumentArrivesInTheSinkAsItStreams) {
    const std::string document = document_of(700000);
    for (const PdfForm form : {PdfForm::with_certificate, PdfForm::document}) {
        const std::string operation =
            form == PdfForm::with_certificate ? "RequestPDFWithCert" : "RequestPDF";
        SCOPED_TRACE(operation);
        DocumentService server([&](const std::string& op, int) {
            // A Base64 line with its "&#13;\n" takes 82 bytes, which shares no factor with 777.
            // The piece boundaries therefore wander through every position of a line, including
            // the inside of a four-character group and of the character reference.
            return CannedAnswer{200, qv_test::pdf_answer(op, document), 777};
        });
        use(server);
        Collect sink;
        // The returned count is that of the decoded document, not of the longer Base64 text.
        EXPECT_EQ(call_request_pdf(kUser, kPassword, kEnvelope, form, sink), document.size());
        // A plain comparison in EXPECT_TRUE keeps a mismatch from printing two binary strings of
        // 700,000 bytes.
        EXPECT_TRUE(sink.text == document);
        EXPECT_GT(sink.pieces, 1);
        const auto seen = server.seen();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].get_header_value("SOAPAction"),
                  "\"https://www.docusign.net/API/3.0/" + operation + "\"");
        EXPECT_EQ(seen[0].body,
                  written(RequestPdfBody{kEnvelope, form == PdfForm::with_certificate}));
    }
}

struct FailureCase {
    const char* name;
    CannedAnswer answer;
    FailureKind kind;
    const char* reason_holds;
    // Kept apart from the kind because the two can differ: an answer that finishes properly but
    // holds half a document counts as connection_lost, yet leaves the flag true.
    bool connection_ok_after;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of FailureCase.
// Without it, failure messages would show the parameter as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string kDocument = document_of(50000);

class DocumentFetchFailure : public DocumentFetch,
                             public testing::WithParamInterface<FailureCase> {};

TEST_P(DocumentFetchFailure, IsReportedWithItsKindAndReason) {
    // GetParam() is static, so the script needs no capture even though the server calls it outside
    // the test body.
    DocumentService server([](const std::string&, int) { return GetParam().answer; });
    use(server);
    Collect sink;
    const Failure f = failure_of(
        [&] { call_request_pdf(kUser, kPassword, kEnvelope, PdfForm::with_certificate, sink); });
    EXPECT_EQ(f.kind, GetParam().kind);
    EXPECT_NE(f.reason.find(GetParam().reason_holds), std::string::npos) << f.reason;
    EXPECT_EQ(connection_ok.load(), GetParam().connection_ok_after);
}

// Built from kDocument during static initialization, which follows the order of definition within
// a source file, so it must stay below it.
const std::string kWhole = qv_test::pdf_answer("RequestPDFWithCert", kDocument);

// The last two cases differ in how the same half answer ends. With cut_after the chunked transfer
// is dropped without its last chunk, so the flag falls. With substr the HTTP answer is complete
// and only the element is left open. The first case also needs the reason unescaped, since &amp;
// is sent and & is expected.
INSTANTIATE_TEST_SUITE_P(
    Answers, DocumentFetchFailure,
    testing::Values(FailureCase{"fault_with_reason",
                                {500,
                                 qv_test::fault_answer("The envelope &amp; its PDF are not ready")},
                                FailureKind::refused,
                                "The envelope & its PDF are not ready",
                                true},
                    FailureCase{"fault_without_reason",
                                {500, qv_test::soap_envelope("<soap:Fault/>")},
                                FailureKind::refused,
                                "HTTP status 500",
                                true},
                    FailureCase{"no_document",
                                {200, qv_test::soap_envelope("<RequestPDFWithCertResponse/>")},
                                FailureKind::refused,
                                "holds no document",
                                true},
                    FailureCase{"not_base64",
                                {200, qv_test::soap_envelope("<PDFBytes>JVBERi0x<b/></PDFBytes>")},
                                FailureKind::refused,
                                "not Base64",
                                true},
                    FailureCase{"connection_dropped_inside_the_base64",
                                {200, kWhole, 1000, milliseconds(0), kWhole.size() / 2},
                                FailureKind::connection_lost,
                                kInternetConnectionRequired,
                                false},
                    FailureCase{"answer_ends_inside_the_element",
                                {200, kWhole.substr(0, kWhole.size() / 2)},
                                FailureKind::connection_lost,
                                "ended before the document did",
                                true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DocumentFetch, NobodyListeningIsALostConnectionForBoth) {
    ServiceSettings s;
    s.service_host = "localhost";
    s.service_port = qv_test::unused_port();
    ServiceSettings::set_current(s);
    Collect sink;
    EXPECT_EQ(failure_of([&] { call_request_status_ex(kUser, kPassword, kEnvelope); }).kind,
              FailureKind::connection_lost);
    // Checked after the first call only, because nothing raises the flag again before the second.
    EXPECT_FALSE(connection_ok.load());
    EXPECT_EQ(failure_of([&] {
                  call_request_pdf(kUser, kPassword, kEnvelope, PdfForm::document, sink);
              }).kind,
              FailureKind::connection_lost);
}

TEST_F(DocumentFetch, ARaisedCancelFlagEndsTheDownloadAsCancelled) {
    // A slow answer: 1000 bytes every 20 ms would take minutes.
    DocumentService server([](const std::string&, int) {
        // The answer is about 5.75 million bytes, so some 5,755 pieces at 20 ms each take close to
        // two minutes. That is also beyond the 30 s exchange limit in the server's settings, so
        // the transfer cannot finish before the flag is raised.
        return CannedAnswer{200, qv_test::pdf_answer("RequestPDF", document_of(4000000)), 1000,
                            milliseconds(20)};
    });
    use(server);
    std::atomic<bool> cancel{false};
    Collect sink;
    std::thread canceller([&] {
        std::this_thread::sleep_for(milliseconds(400));
        cancel = true;
    });
    const Failure f = failure_of(
        [&] { call_request_pdf(kUser, kPassword, kEnvelope, PdfForm::document, sink, &cancel); });
    // The thread writes to cancel by reference, so it has to end before that variable leaves
    // scope.
    canceller.join();
    EXPECT_EQ(f.kind, FailureKind::cancelled);
    EXPECT_TRUE(connection_ok.load()) << "a cancellation is no lost connection";
}

TEST_F(DocumentFetch, WhatTheSinkThrowsEndsTheDownloadUnchanged) {
    DocumentService server([](const std::string&, int) {
        return CannedAnswer{200, qv_test::pdf_answer("RequestPDF", document_of(2000000)), 4000};
    });
    use(server);
    // Throws on the first bytes it is given. Kind and reason must both come back as thrown, not
    // turned into a lost connection because the transfer stopped early.
    struct Full : platform::ByteSink {
        void write(std::string_view) override {
            throw OperationFailed(FailureKind::file_not_written, "/x: No space left on device");
        }
    } full;
    const Failure f =
        failure_of([&] { call_request_pdf(kUser, kPassword, kEnvelope, PdfForm::document, full); });
    EXPECT_EQ(f.kind, FailureKind::file_not_written);
    EXPECT_EQ(f.reason, "/x: No space left on device");
}

} // namespace
