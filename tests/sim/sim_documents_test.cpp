// The completed document and the operations that hand it out: a signer
// places the signature on the signing page, Finish makes the completed
// document, and RequestPDF, RequestPDFWithCert, RequestDocumentPDFs(Ex) and
// RequestStatusEx answer for it. What the documents hold is checked with
// poppler's command-line tools (pdfsig, pdftotext, pdfinfo), not with the
// service's own code.
#include "signing_flow.h"
#include "sim_process.h"
#include "soap_requests.h"
#include "util.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace qv_test {
namespace {

// Ends in a slash, so adding an operation name gives the namespace form of the action, as the
// WSDL-form check below does.
const std::string kApiHttp = "http://www.docusign.net/API/3.0/";

// Used to compare an envelope id with the stamp and the certificate, which show it in capitals.
// The cast to unsigned char is needed because std::toupper is undefined for a negative value other
// than EOF, which a plain char can hold.
std::string upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

/// "2024-05-01T10:00:00.000Z" as the documents write times: "2024-05-01 10:00:00 UTC".
std::string document_time(const std::string& iso) {
    // Characters 0 to 9 are the date and 11 to 18 the time, so the T at index 10 and everything
    // after the seconds drop out. A text shorter than 19 characters, an empty one for instance,
    // comes back unchanged, which also keeps both substr calls in range.
    return iso.size() >= 19 ? iso.substr(0, 10) + " " + iso.substr(11, 8) + " UTC" : iso;
}

/// The envelope's own elements of an EnvelopeStatus answer (its recipients'
/// elements of the same names come first).
std::string envelope_part(const std::string& answer) {
    // The cut starts at the closing tag of the recipients' block, so the first Status, Sent or
    // Signed found afterwards is the envelope's. An answer without that tag, such as a fault, is
    // returned whole.
    const auto at = answer.find("</RecipientStatuses>");
    return at == std::string::npos ? answer : answer.substr(at);
}

// Goes through envelope_part because the first Status in the whole answer would be a recipient's,
// which can differ from the envelope's while signers are left.
std::string envelope_status(const HttpResult& answer) {
    return element_text(envelope_part(answer.body), "Status");
}

// Lets a test ask for exactly one occurrence, where a plain find would also accept several.
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

/// The demo member signs its own envelope of `pdf`: opens the signing page,
/// clicks where `click` says (page, x, y in CSS pixels), presses Finish.
std::string sign(const SimProcess& sim, const DemoLogin& d, const std::string& pdf,
                 std::optional<std::tuple<int, double, double>> click = std::nullopt) {
    // The member is sender and only signer at once, so one Finish is enough to complete the
    // envelope.
    const std::string envelope = send_envelope(sim, d, pdf, {{"Demo Signer", d.email}});
    SigningPage page = open_signing_page(sim, d, envelope, "Demo Signer", d.email);
    if (click) {
        // EXPECT and not ASSERT here and below: gtest's fatal assertions need a function that
        // returns void. A refused click or Finish is recorded as a failure, and the envelope id is
        // still returned.
        HttpResult placed =
            click_page(sim, page, std::get<0>(*click), std::get<1>(*click), std::get<2>(*click));
        EXPECT_EQ(placed.status, 200) << placed.body;
    }
    // Finish answers with a redirect when it succeeds, so 302 is the good status, not 200.
    HttpResult finished = press_button(sim, page, "finish");
    EXPECT_EQ(finished.status, 302) << finished.body;
    return envelope;
}

// The operation's name goes into both the action and the body, so the two cannot disagree. `extra`
// carries elements that an operation needs besides the envelope id.
HttpResult call(const SimProcess& sim, const DemoLogin& d, const std::string& operation,
                const std::string& envelope, const std::string& extra = "") {
    return sim.post_soap(kApiPath, api_action(operation),
                         envelope_request(operation, d.username, d.password, envelope, extra));
}

// RequestPDFWithCert has to be told about the watermark: without AddWaterMark it is refused with
// error 4, as a test below checks. RequestPDF needs the envelope id alone.
HttpResult fetch_pdf(const SimProcess& sim, const DemoLogin& d, const std::string& envelope,
                     bool with_certificate) {
    return with_certificate
               ? call(sim, d, "RequestPDFWithCert", envelope, "<AddWaterMark>false</AddWaterMark>")
               : call(sim, d, "RequestPDF", envelope);
}

// --- the completed document ---------------------------------------------

struct OriginalCase {
    // Becomes the end of the test's name, so it must be unique among the cases and hold only
    // letters, digits and underscores, as gtest requires.
    const char* name;
    // Handed to test_pdf: true for an original with a cross-reference stream, false for one with
    // the classic table. The completed document continues the original's bytes, so both forms need
    // a case.
    bool xref_stream;
    int pages;
};

// gtest finds this overload through the argument's namespace and prints the case's name in
// messages instead of the struct's raw bytes.
void PrintTo(const OriginalCase& c, std::ostream* os) {
    *os << c.name;
}

// Holds no state of its own; each case signs a new envelope at the shared simulator.
class SimCompletedDocument : public ::testing::TestWithParam<OriginalCase> {};

// Signs one generated original and holds both download forms of that envelope against it: the
// first bytes, the seal, the stamp on each page and, for the certificate form, the added page.
TEST_P(SimCompletedDocument, KeepsTheOriginalAsPrefixStampsEveryPageAndIsSealedOnce) {
    const OriginalCase& c = GetParam();
    SimProcess& sim = SimProcess::shared();
    DemoLogin d = demo_login(sim);
    const std::string original = test_pdf(std::vector<TestPage>(c.pages), c.xref_stream);
    const std::string envelope = sign(sim, d, original);
    // Asked before the downloads because the times in this answer are what the certificate page
    // has to show.
    HttpResult status = call(sim, d, "RequestStatusEx", envelope);
    ASSERT_EQ(envelope_status(status), "Completed") << status.body;
    const std::string times = envelope_part(status.body);
    TempFolder dir;

    for (bool with_certificate : {false, true}) {
        SCOPED_TRACE(with_certificate ? "RequestPDFWithCert" : "RequestPDF");
        HttpResult answer = fetch_pdf(sim, d, envelope, with_certificate);
        ASSERT_EQ(answer.status, 200) << answer.body.substr(0, 2000);
        EXPECT_EQ(element_text(answer.body, "EnvelopeID"), envelope);
        const std::optional<std::string> pdf = pdf_bytes(answer.body);
        ASSERT_TRUE(pdf);
        // The size must have grown, since the prefix check that follows would also pass for the
        // unsigned copy.
        ASSERT_GT(pdf->size(), original.size());
        EXPECT_EQ(pdf->compare(0, original.size(), original), 0)
            << "the original's bytes are not the first bytes";
        const std::string file = dir.write(with_certificate ? "cert.pdf" : "doc.pdf", *pdf);

        const std::string report = pdfsig(file);
        // Both counts are needed: the first alone would still pass if a second, invalid signature
        // stood beside the valid one.
        EXPECT_EQ(count_of(report, "Signature is Valid."), 1u) << report;
        EXPECT_EQ(count_of(report, "Signature #"), 1u) << "one seal, not more: " << report;
        EXPECT_NE(report.find("adbe.pkcs7.detached"), std::string::npos) << report;
        // pdfsig prints this when the signed range reaches over the whole file, so nothing was
        // added after the seal.
        EXPECT_NE(report.find("Total document signed"), std::string::npos) << report;

        const int pages = page_count(file);
        // Fatal, because the loop and the certificate check below address pages by this number. A
        // three-page original must give 3 pages from RequestPDF and 4 from RequestPDFWithCert.
        ASSERT_EQ(pages, c.pages + (with_certificate ? 1 : 0));
        for (int p = 1; p <= pages; ++p)
            EXPECT_NE(page_text(file, p).find("DocuSign Envelope ID: " + upper(envelope)),
                      std::string::npos)
                << "page " << p << ": " << page_text(file, p);
        if (with_certificate) {
            // The certificate is added at the end, so the page count is also its page number.
            const std::string certificate = page_text(file, pages);
            // The three times come from the status answer and pass through document_time, so the
            // certificate has to agree with RequestStatusEx to the second. The literals are
            // wrapped in std::string because the braced list needs a single element type.
            for (const std::string& part :
                 {std::string("Certificate Of Completion"), upper(envelope),
                  std::string("Please sign"), std::string("Quarvel PDF"),
                  std::string("Demo Signer"), d.email,
                  "Envelope Sent: " + document_time(element_text(times, "Sent")),
                  "Signed: " + document_time(element_text(times, "Signed")),
                  "Completed: " + document_time(element_text(times, "Completed"))})
                EXPECT_NE(certificate.find(part), std::string::npos) << part << " in\n"
                                                                     << certificate;
        }
    }
}

// The cases cover both cross-reference forms and one page as well as several. The lambda puts the
// case's name in place of gtest's running index.
INSTANTIATE_TEST_SUITE_P(Originals, SimCompletedDocument,
                         ::testing::Values(OriginalCase{"XrefTableOnePage", false, 1},
                                           OriginalCase{"XrefTableThreePages", false, 3},
                                           OriginalCase{"XrefStreamTwoPages", true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Changes one byte at a time in three places of a sealed document and expects pdfsig to reject
// each copy. The untouched file is verified first; without that, a document that had never been
// valid would pass the "not valid" checks.
TEST(SimCompletedDocumentSeal, AnyChangedByteBreaksIt) {
    SimProcess& sim = SimProcess::shared();
    DemoLogin d = demo_login(sim);
    const std::string original = test_pdf({TestPage{}});
    const std::string envelope = sign(sim, d, original);
    // A missing PDF turns into an empty string, which the size check on the next line then fails.
    const std::string pdf = pdf_bytes(fetch_pdf(sim, d, envelope, true).body).value_or("");
    ASSERT_GT(pdf.size(), original.size());
    TempFolder dir;
    ASSERT_NE(pdfsig(dir.write("sealed.pdf", pdf)).find("Signature is Valid."), std::string::npos);
    struct Change {
        const char* where;
        std::size_t at;
    };
    // The search starts behind the original's bytes, so the hit lies in the part that completion
    // added. The label can be found this way only while the stamp's text is stored uncompressed.
    const std::size_t stamp = pdf.find("DocuSign Envelope ID", original.size());
    ASSERT_NE(stamp, std::string::npos);
    // stamp + 3 is the "u" of "DocuSign", so that change stays inside the text the stamp draws.
    for (const Change& change :
         {Change{"in the original's page text", original.find("Page text")},
          Change{"in the update's stamp", stamp + 3}, Change{"in the last byte", pdf.size() - 2}}) {
        // Each round starts again from the sealed bytes, so the copy differs from them in one byte
        // only.
        std::string changed = pdf;
        // Writes an x, or a y where an x already stands, so the byte really changes while the
        // file's length and its offsets stay the same.
        changed[change.at] = changed[change.at] == 'x' ? 'y' : 'x';
        const std::string report = pdfsig(dir.write("changed.pdf", changed));
        EXPECT_EQ(report.find("Signature is Valid."), std::string::npos)
            << change.where << ": " << report;
        // Asking for the mismatch itself shows that pdfsig still found the signature and checked
        // it, and did not merely fail to read the damaged file.
        EXPECT_NE(report.find("Digest Mismatch"), std::string::npos)
            << change.where << ": " << report;
    }
}

// --- placing the signature --------------------------------------------------

struct Box {
    double left, top, right, bottom; ///< points, from the page's top left
};

/// The words of the mark on a page ("DocuSigned", "by:", the name, the date).
std::vector<WordBox> mark_words(const std::string& file, int page) {
    // Picks words by their text and not by their place, so a mark in the wrong spot is found and
    // then measured. The stamp's "DocuSign" is not equal to "DocuSigned", so a page with only the
    // stamp gives an empty list.
    std::vector<WordBox> out;
    for (const auto& w : page_words(file, page))
        if (w.word == "DocuSigned" || w.word == "Demo" || w.word == "Signer" ||
            w.word.find("UTC") != std::string::npos)
            out.push_back(w);
    return out;
}

struct PlaceCase {
    const char* name;
    std::optional<std::tuple<int, double, double>> click; ///< page, CSS x, CSS y
    // Counted from 1. The other page of the two must carry no mark.
    int mark_page;
    Box expected; ///< where the mark's words must be, with a little room
};

void PrintTo(const PlaceCase& c, std::ostream* os) {
    *os << c.name;
}

// The plain TESTs below share this name. gtest registers the parameterised ones as
// Cases/SimSignaturePlacement, so the two kinds form separate suites and may have different
// fixtures.
class SimSignaturePlacement : public ::testing::TestWithParam<PlaceCase> {};

// Letter pages are shown 600 x 776 CSS pixels: a pixel is 1.02 points.
TEST_P(SimSignaturePlacement, PutsTheMarkWhereTheSignerClickedOrBottomRightOfTheLastPage) {
    const PlaceCase& c = GetParam();
    SimProcess& sim = SimProcess::shared();
    DemoLogin d = demo_login(sim);
    // Two pages are the least that tell the first page from the last. A case without a click goes
    // straight to Finish.
    const std::string envelope = sign(sim, d, test_pdf(std::vector<TestPage>(2)), c.click);
    TempFolder dir;
    const std::string file =
        dir.write("doc.pdf", pdf_bytes(fetch_pdf(sim, d, envelope, false).body).value_or(""));
    // Looks at both pages, so a mark drawn on each of them fails just as one on the wrong page
    // does.
    for (int page = 1; page <= 2; ++page) {
        const auto words = mark_words(file, page);
        if (page != c.mark_page) {
            EXPECT_TRUE(words.empty()) << "a mark on page " << page;
            continue;
        }
        // The four words are "DocuSigned", the two parts of the signer's name and the time's
        // "UTC". The check is fatal because an empty list would slip through the bounds loop
        // below.
        ASSERT_GE(words.size(), 4u) << "no mark on page " << page;
        for (const auto& w : words) {
            // y grows downwards, so `top` is the lower bound and `bottom` the upper one.
            EXPECT_GE(w.x_min, c.expected.left) << w.word;
            EXPECT_LE(w.x_max, c.expected.right) << w.word;
            EXPECT_GE(w.y_min, c.expected.top) << w.word;
            EXPECT_LE(w.y_max, c.expected.bottom) << w.word;
        }
    }
}

// The boxes allow 2 points around the mark. Click (100, 700) is (102, 714) points; with half the
// mark, 90 x 28, it covers 12 to 192 by 686 to 742. The corner click would run past the 612 x 792
// page, so the mark is pushed back to 432 to 612 by 736 to 792. Without a click the box ends 20
// points short of the right and bottom edges of page 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimSignaturePlacement,
    ::testing::Values(
        // The mark (180 x 56 points) is centred on the click: (306, 204) points.
        PlaceCase{"ClickOnTheFirstPage", std::tuple{1, 300.0, 200.0}, 1, {214, 174, 398, 234}},
        PlaceCase{"ClickOnTheSecondPage", std::tuple{2, 100.0, 700.0}, 2, {10, 684, 194, 744}},
        // A click at the corner keeps the whole mark on the page.
        PlaceCase{"ClickAtTheCorner", std::tuple{1, 599.0, 775.0}, 1, {430, 734, 612, 792}},
        PlaceCase{"NoClick", std::nullopt, 2, {400, 700, 592, 772}}),
    [](const auto& info) { return std::string(info.param.name); });

// Compares the page image before and after a click, then goes on with the HTML that the click
// returned, as a browser would.
TEST(SimSignaturePlacement, TheClickAnswersWithTheSigningPageShowingTheMark) {
    SimProcess& sim = SimProcess::shared();
    DemoLogin d = demo_login(sim);
    const std::string envelope =
        send_envelope(sim, d, test_pdf({TestPage{}}), {{"Demo Signer", d.email}});
    SigningPage page = open_signing_page(sim, d, envelope, "Demo Signer", d.email);
    // An image input named "at" makes the browser submit the click as at.x and at.y, the same
    // fields the refusal test below writes by hand.
    EXPECT_EQ(element_attribute(page.html, "page-1", "type"), "image");
    EXPECT_EQ(element_attribute(page.html, "page-1", "name"), "at");
    EXPECT_EQ(element_attribute(page.html, "place-1", "action"), "/Signing/place");
    EXPECT_EQ(element_attribute(page.html, "place-1", "method"), "post");
    const std::string before_src = element_attribute(page.html, "page-1", "src").value_or("");
    const HttpResult before = sim.https_get(before_src);
    ASSERT_EQ(before.status, 200);

    // The middle of the page as shown: half of 600 and half of 776 pixels.
    HttpResult placed = click_page(sim, page, 1, 300, 388);
    ASSERT_EQ(placed.status, 200) << placed.body;
    EXPECT_NE(placed.body.find("placed on page 1"), std::string::npos) << placed.body;
    const std::string after_src = element_attribute(placed.body, "page-1", "src").value_or("");
    // Under an unchanged address a browser could go on showing its cached image without the mark.
    EXPECT_NE(after_src, before_src) << "the page image keeps its address";
    const HttpResult after = sim.https_get(after_src);
    ASSERT_EQ(after.status, 200);
    // These four bytes open every PNG file. The hex escape ends before the P, which is no hex
    // digit.
    EXPECT_EQ(after.body.substr(0, 4), "\x89PNG");
    EXPECT_NE(after.body, before.body) << "the page image does not show the mark";
    // The page stays usable: its buttons still finish the session.
    SigningPage again{placed.body, page.code};
    // The session's code is carried over from the first page, as a click does not change it.
    EXPECT_EQ(press_button(sim, again, "finish").status, 302);
}

// The forms are sent by hand, since click_page is made for a real page. The status tells the
// reasons apart: 400 for a bad field, 404 for an unknown session, 410 for one that has ended.
TEST(SimSignaturePlacement, RefusesClicksThatAreNotOnAPageOfAnOpenSigningSession) {
    SimProcess& sim = SimProcess::shared();
    DemoLogin d = demo_login(sim);
    const std::string envelope =
        send_envelope(sim, d, test_pdf({TestPage{}}), {{"Demo Signer", d.email}});
    SigningPage page = open_signing_page(sim, d, envelope, "Demo Signer", d.email);
    struct Refused {
        const char* what;
        std::string form;
        int status;
    };
    const std::string s = "s=" + page.code;
    // The document has one page and pages count from 1, so 2 lies just past the end and 0 just
    // before the start. Only the last row gives up the real session code.
    for (const Refused& r : {Refused{"no such page", s + "&page=2&at.x=1&at.y=1", 400},
                             Refused{"page zero", s + "&page=0&at.x=1&at.y=1", 400},
                             Refused{"no coordinates", s + "&page=1", 400},
                             Refused{"not a number", s + "&page=1&at.x=left&at.y=1", 400},
                             Refused{"unknown session", "s=0000&page=1&at.x=1&at.y=1", 404}}) {
        HttpResult answer =
            sim.https_post("/Signing/place", r.form, "application/x-www-form-urlencoded");
        EXPECT_EQ(answer.status, r.status) << r.what << ": " << answer.body;
    }
    // Finish still succeeds, so the refused clicks left the session open. The click after it is
    // well formed and fails only because the session has ended.
    ASSERT_EQ(press_button(sim, page, "finish").status, 302);
    EXPECT_EQ(click_page(sim, page, 1, 10, 10).status, 410) << "a finished session took a click";
}

// --- the viewing page ---------------------------------------------------------

TEST(SimViewingPage, ShowsTheCompletedDocument) {
    SimProcess& sim = SimProcess::shared();
    DemoLogin d = demo_login(sim);
    const std::string envelope =
        send_envelope(sim, d, test_pdf({TestPage{}, TestPage{}}), {{"Demo Signer", d.email}});
    SigningPage signing = open_signing_page(sim, d, envelope, "Demo Signer", d.email);
    // Fetched before Finish, while the signing page still shows the unsigned document, to have
    // something to compare with.
    const HttpResult unsigned_image =
        sim.https_get(element_attribute(signing.html, "page-1", "src").value_or(""));
    ASSERT_EQ(press_button(sim, signing, "finish").status, 302);

    // The same call that opened the signing page now leads to the viewing page, recognised by its
    // close button, because the recipient has finished.
    SigningPage viewing = open_signing_page(sim, d, envelope, "Demo Signer", d.email);
    ASSERT_NE(viewing.html.find("id=\"close\""), std::string::npos) << viewing.html;
    // Two is the original's own page count: the certificate page is not counted among the pages
    // shown.
    EXPECT_NE(viewing.html.find("2 pages"), std::string::npos) << "the certificate is not shown";
    const HttpResult image =
        sim.https_get(element_attribute(viewing.html, "page-1", "src").value_or(""));
    ASSERT_EQ(image.status, 200);
    // No click was made, so the mark is on page 2. What sets the image of page 1 apart from the
    // unsigned one is the envelope id stamped on it.
    EXPECT_NE(image.body, unsigned_image.body) << "the viewing page shows the original";
    // The last page carries the mark: its image is the completed document's.
    TempFolder dir;
    const std::string file =
        dir.write("doc.pdf", pdf_bytes(fetch_pdf(sim, d, envelope, false).body).value_or(""));
    ASSERT_FALSE(mark_words(file, 2).empty());
}

// --- the operations ---------------------------------------------------------

const char* const kDocumentOperations[] = {"RequestPDF", "RequestPDFWithCert",
                                           "RequestDocumentPDFs", "RequestDocumentPDFsEx",
                                           "RequestStatusEx"};

// Gives the loops one way to call each operation: only RequestPDFWithCert needs another element,
// the rest get an empty string.
std::string extra_for(const std::string& operation) {
    return operation == "RequestPDFWithCert" ? "<AddWaterMark>true</AddWaterMark>" : "";
}

// Puts three callers before each operation. The sender's row must succeed, which shows that the
// other two are refused for who asks or what they ask for and not for a malformed request.
TEST(SimDocumentOperations, RefuseUnknownEnvelopesAndCallersWhoAreNeitherSenderNorRecipient) {
    SimProcess& sim = SimProcess::shared();
    DemoLogin d = demo_login(sim);
    const std::string envelope = sign(sim, d, test_pdf({TestPage{}}));
    auto s = sim.settings_for_client();
    // An API user name is the integrator key directly followed by the member's address. This
    // member and password are valid, as the next test shows, so the refusal concerns the envelope
    // and not the login.
    const std::string outsider = s.integrator_key + "multi@quarvel.example";
    for (const std::string operation : kDocumentOperations) {
        SCOPED_TRACE(operation);
        struct Case {
            const char* what;
            std::string user, password, envelope, error_code;
        };
        for (const Case& c :
             {Case{"unknown envelope", d.username, d.password,
                   "00000000-0000-4000-8000-000000000000", "130"},
              Case{"neither sender nor recipient", outsider, "multi-pass-1", envelope, "133"},
              Case{"the sender", d.username, d.password, envelope, ""}}) {
            HttpResult r = sim.post_soap(
                kApiPath, api_action(operation),
                envelope_request(operation, c.user, c.password, c.envelope, extra_for(operation)));
            // An empty code marks the row that has to succeed.
            if (c.error_code.empty()) {
                EXPECT_EQ(r.status, 200) << c.what << ": " << r.body.substr(0, 1000);
                continue;
            }
            // Refusals are SOAP faults with HTTP status 500, so only the error code tells them
            // apart: 130 for an unknown envelope, 133 for a caller with no part in it.
            EXPECT_EQ(r.status, 500) << c.what;
            EXPECT_EQ(element_text(r.body, "ErrorCode"), c.error_code) << c.what << ": " << r.body;
            EXPECT_NE(element_text(r.body, "faultstring"), "") << r.body;
        }
        // The form the published WSDL declares is taken as well.
        HttpResult wsdl_form = sim.post_soap(
            kApiPath, "\"" + kApiHttp + operation + "\"",
            envelope_request(operation, d.username, d.password, envelope, extra_for(operation)));
        // The body is the same as before; only the action differs, written as the full namespace
        // and operation within double quotes.
        EXPECT_EQ(wsdl_form.status, 200) << wsdl_form.body.substr(0, 1000);
    }
    HttpResult no_watermark = call(sim, d, "RequestPDFWithCert", envelope);
    EXPECT_EQ(element_text(no_watermark.body, "ErrorCode"), "4") << no_watermark.body;
}

TEST(SimDocumentOperations, ARecipientWhoIsNotTheSenderGetsTheDocuments) {
    SimProcess& sim = SimProcess::shared();
    DemoLogin d = demo_login(sim);
    // The demo member only sends here, and the other member is the only recipient, so access below
    // can come from the recipient's role alone.
    const std::string envelope =
        send_envelope(sim, d, test_pdf({TestPage{}}), {{"Multi Account", "multi@quarvel.example"}});
    const std::string recipient =
        sim.settings_for_client().integrator_key + "multi@quarvel.example";
    // Nobody has signed this envelope, so a recipient's access does not wait for completion.
    for (const std::string operation : kDocumentOperations) {
        HttpResult r = sim.post_soap(
            kApiPath, api_action(operation),
            envelope_request(operation, recipient, "multi-pass-1", envelope, extra_for(operation)));
        EXPECT_EQ(r.status, 200) << operation << ": " << r.body.substr(0, 1000);
    }
}

TEST(SimDocumentOperations, ADraftHasNoDocumentBytes) {
    SimProcess& sim = SimProcess::shared();
    DemoLogin d = demo_login(sim);
    const std::string draft = draft_envelope(sim, d, test_pdf({TestPage{}}));
    // RequestStatusEx is left out of the list because it answers a draft with a status, checked on
    // its own below.
    for (const std::string operation :
         {"RequestPDF", "RequestPDFWithCert", "RequestDocumentPDFs", "RequestDocumentPDFsEx"}) {
        HttpResult r = call(sim, d, operation, draft, extra_for(operation));
        // A draft is no fault: the answer is 200 without a document. A client has to look for
        // PDFBytes and cannot go by the status.
        ASSERT_EQ(r.status, 200) << operation << ": " << r.body;
        EXPECT_EQ(r.body.find("<PDFBytes>"), std::string::npos) << operation << ": " << r.body;
        EXPECT_EQ(r.body.find("<Name>"), std::string::npos) << operation << ": " << r.body;
    }
    HttpResult status = call(sim, d, "RequestStatusEx", draft);
    EXPECT_EQ(envelope_status(status), "Created") << status.body;
}

TEST(SimDocumentOperations, DocumentPdfsHoldTheSignedDocumentAndTheCertificateAlone) {
    SimProcess& sim = SimProcess::shared();
    DemoLogin d = demo_login(sim);
    const std::string original = test_pdf({TestPage{}});
    const std::string envelope = sign(sim, d, original);
    TempFolder dir;
    for (bool ex : {false, true}) {
        SCOPED_TRACE(ex ? "Ex" : "plain");
        HttpResult r = call(sim, d, ex ? "RequestDocumentPDFsEx" : "RequestDocumentPDFs", envelope);
        ASSERT_EQ(r.status, 200) << r.body.substr(0, 1000);
        EXPECT_EQ(element_text(r.body, "EnvelopeId"), envelope);
        // The signed document comes first and the certificate second. The indexes 0 and 1 given to
        // pdf_bytes below rely on that order.
        EXPECT_EQ(count_of(r.body, "<DocumentPDF>"), 2u);
        // element_text takes the first Name, which is the document's; the certificate's is looked
        // for separately as "Summary".
        EXPECT_EQ(element_text(r.body, "Name"), "Quarvel PDF");
        EXPECT_NE(r.body.find("<Name>Summary</Name>"), std::string::npos);
        // Comparing with `ex` checks both directions at once: the Ex answer must have these
        // elements and the plain one must not.
        EXPECT_EQ(r.body.find("<DocumentType>CONTENT</DocumentType>") != std::string::npos, ex);
        EXPECT_EQ(r.body.find("<DocumentType>SUMMARY</DocumentType>") != std::string::npos, ex);
        EXPECT_EQ(r.body.find("<DocumentID>1</DocumentID>") != std::string::npos, ex);
        const std::string content = pdf_bytes(r.body, 0).value_or("");
        EXPECT_EQ(content.compare(0, original.size(), original), 0);
        EXPECT_NE(pdfsig(dir.write("content.pdf", content)).find("Signature is Valid."),
                  std::string::npos);
        // The certificate is a PDF in its own right here, with one page and its own valid seal,
        // and not the last page of the signed document.
        const std::string summary = dir.write("summary.pdf", pdf_bytes(r.body, 1).value_or(""));
        EXPECT_NE(pdfsig(summary).find("Signature is Valid."), std::string::npos);
        EXPECT_EQ(page_count(summary), 1);
        EXPECT_NE(page_text(summary, 1).find("Certificate Of Completion"), std::string::npos);
        EXPECT_NE(page_text(summary, 1).find(upper(envelope)), std::string::npos);
    }
}

// Leads one envelope from Sent over Delivered to Completed and asks for its status at each stage.
// A time must be there once its stage is reached and be missing before.
TEST(SimDocumentOperations, StatusExTellsTheEnvelopesAndRecipientsProgressAndCustomFields) {
    SimProcess& sim = SimProcess::shared();
    DemoLogin d = demo_login(sim);
    const std::string fields =
        "<CustomFields><CustomField><Name>QuarvelTransaction</Name><Show>false</Show>"
        "<Required>false</Required><Value>tx-4711</Value></CustomField></CustomFields>";
    const std::string envelope =
        send_envelope(sim, d, test_pdf({TestPage{}}), {{"Demo Signer", d.email}}, fields);
    HttpResult sent = call(sim, d, "RequestStatusEx", envelope);
    ASSERT_EQ(sent.status, 200) << sent.body;
    EXPECT_EQ(envelope_status(sent), "Sent");
    // Searches the whole answer on purpose: neither the recipient nor the envelope may show a
    // delivery time before the signing page is opened.
    EXPECT_EQ(element_text(sent.body, "Delivered"), "");
    EXPECT_NE(sent.body.find("<CustomFields><CustomField><Name>QuarvelTransaction</Name><Show>false"
                             "</Show><Required>false</Required><Value>tx-4711</Value>"),
              std::string::npos)
        << sent.body;

    // Opening the page is what delivers the envelope, because its only signer has now seen it.
    SigningPage page = open_signing_page(sim, d, envelope, "Demo Signer", d.email);
    HttpResult delivered = call(sim, d, "RequestStatusEx", envelope);
    EXPECT_EQ(envelope_status(delivered), "Delivered") << delivered.body;
    EXPECT_NE(element_text(envelope_part(delivered.body), "Delivered"), "");
    EXPECT_EQ(element_text(delivered.body, "Signed"), "");

    ASSERT_EQ(press_button(sim, page, "finish").status, 302);
    HttpResult completed = call(sim, d, "RequestStatusEx", envelope);
    const std::string& b = completed.body;
    EXPECT_EQ(envelope_status(completed), "Completed") << b;
    for (const char* time : {"Sent", "Delivered", "Signed", "Completed"})
        EXPECT_NE(element_text(envelope_part(b), time), "") << time << " in " << b;
    // The element's text includes its children, so the lookups below see this recipient's values
    // and not the envelope's elements of the same names.
    const std::string recipient = element_text(b, "RecipientStatus");
    EXPECT_EQ(element_text(recipient, "Status"), "Completed") << recipient;
    EXPECT_EQ(element_text(recipient, "UserName"), "Demo Signer");
    EXPECT_EQ(element_text(recipient, "Email"), d.email);
    EXPECT_NE(element_text(recipient, "Signed"), "") << recipient;
    EXPECT_NE(b.find("<Value>tx-4711</Value>"), std::string::npos);
}

TEST(SimDocumentOperations, TheEnvelopeCompletesWhenItsLastSignerFinishes) {
    SimProcess& sim = SimProcess::shared();
    DemoLogin d = demo_login(sim);
    const std::string original = test_pdf({TestPage{}});
    const std::string envelope = send_envelope(
        sim, d, original, {{"Demo Signer", d.email}, {"Second Signer", "second@quarvel.example"}});
    SigningPage first = open_signing_page(sim, d, envelope, "Demo Signer", d.email);
    ASSERT_EQ(press_button(sim, first, "finish").status, 302);
    // One of two signers has opened and signed it.
    EXPECT_EQ(envelope_status(call(sim, d, "RequestStatusEx", envelope)), "Sent");
    // An optional equals a string only when it holds one, so an answer without a document fails
    // here too.
    EXPECT_EQ(pdf_bytes(fetch_pdf(sim, d, envelope, false).body), original)
        << "a document with a signer left is handed out as it was sent";

    SigningPage second =
        open_signing_page(sim, d, envelope, "Second Signer", "second@quarvel.example");
    ASSERT_EQ(press_button(sim, second, "finish").status, 302);
    EXPECT_EQ(envelope_status(call(sim, d, "RequestStatusEx", envelope)), "Completed");
    TempFolder dir;
    // The form with the certificate is fetched, so page 1 is the signed original and page 2 the
    // certificate.
    const std::string file =
        dir.write("doc.pdf", pdf_bytes(fetch_pdf(sim, d, envelope, true).body).value_or(""));
    // Neither signer clicked, so both marks go to the last page of the original, which is page 1.
    const std::string text = page_text(file, 1);
    EXPECT_NE(text.find("Demo Signer"), std::string::npos) << text;
    EXPECT_NE(text.find("Second Signer"), std::string::npos) << text;
    // Two signers still give one signature: the document is sealed once, when the last of them
    // finishes.
    EXPECT_EQ(count_of(pdfsig(file), "Signature #"), 1u);
    const std::string certificate = page_text(file, 2);
    EXPECT_NE(certificate.find("second@quarvel.example"), std::string::npos) << certificate;
}

TEST(SimDocumentOperations, ADocumentThatCannotBeCompletedIsAFaultNotTheUnsignedCopy) {
    // A process of its own, so the log searched at the end holds only this test's requests.
    SimProcess sim;
    DemoLogin d = demo_login(sim);
    // Starts like a PDF, so CreateEnvelope takes it, but has no pages to sign.
    const std::string envelope = sign(sim, d, "%PDF-1.4\nnot a document\n");
    // The envelope counts as completed although its document could not be made; the trouble shows
    // only when a document is asked for.
    EXPECT_EQ(envelope_status(call(sim, d, "RequestStatusEx", envelope)), "Completed");
    for (const std::string operation :
         {"RequestPDF", "RequestPDFWithCert", "RequestDocumentPDFs", "RequestDocumentPDFsEx"}) {
        HttpResult r = call(sim, d, operation, envelope, extra_for(operation));
        EXPECT_EQ(r.status, 500) << operation << ": " << r.body.substr(0, 1000);
        // A Server fault says that the request was in order and the service could not meet it.
        EXPECT_EQ(element_text(r.body, "faultcode"), "soap:Server") << r.body;
        EXPECT_NE(element_text(r.body, "faultstring").find("could not be made"), std::string::npos)
            << r.body;
    }
    bool logged = false;
    for (const auto& line : sim.request_log())
        logged = logged || line.contains("completion_error");
    EXPECT_TRUE(logged) << "the Finish request's log line does not say why";
}

// --- processing -------------------------------------------------------------

TEST(SimProcessingFault, HoldsTheEnvelopeInProcessingWithTheUnsignedCopyUntilTheDelayEnds) {
    // A process of its own keeps the armed fault away from the envelopes of other tests.
    SimProcess sim;
    DemoLogin d = demo_login(sim);
    // Long enough that the checks right after Finish fall inside it on any machine.
    const int delay_ms = 4000;
    // Armed for a single use, so it holds the first envelope signed below and leaves the one at
    // the end alone.
    sim.arm_fault("processing", 1, "", delay_ms);
    const std::string original = test_pdf({TestPage{}});
    // Taken before the envelope is even sent, so earlier than the delay begins. Both time checks
    // stay sound: less than 4000 ms since here means the delay is still running, and Completed
    // cannot come before 4000 ms have passed.
    const auto finished_at = std::chrono::steady_clock::now();
    const std::string envelope = sign(sim, d, original);

    HttpResult held = call(sim, d, "RequestStatusEx", envelope);
    // Fatal, because past the delay the envelope may rightly be completed and the checks below
    // would blame the service for a slow machine.
    ASSERT_LT(std::chrono::steady_clock::now() - finished_at, std::chrono::milliseconds(delay_ms))
        << "the machine is too slow for this check";
    EXPECT_EQ(envelope_status(held), "Processing") << held.body;
    EXPECT_EQ(element_text(envelope_part(held.body), "Completed"), "") << held.body;
    // Even the form with the certificate gives back the original's exact bytes during the delay.
    EXPECT_EQ(pdf_bytes(fetch_pdf(sim, d, envelope, true).body), original)
        << "while processing, the document is the unsigned copy";

    // A client's wait: polls until Completed, within a bound.
    std::string status;
    // The bound lies far above the 4 seconds of the delay, so a service that never completes ends
    // the loop and fails the check after it.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < give_up) {
        status = envelope_status(call(sim, d, "RequestStatusEx", envelope));
        if (status == "Completed")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(status, "Completed");
    EXPECT_GE(std::chrono::steady_clock::now() - finished_at, std::chrono::milliseconds(delay_ms));
    const std::string sealed = pdf_bytes(fetch_pdf(sim, d, envelope, true).body).value_or("");
    EXPECT_GT(sealed.size(), original.size());
    TempFolder dir;
    EXPECT_NE(pdfsig(dir.write("sealed.pdf", sealed)).find("Signature is Valid."),
              std::string::npos);

    // The fault held one envelope only.
    const std::string next = sign(sim, d, original);
    EXPECT_EQ(envelope_status(call(sim, d, "RequestStatusEx", next)), "Completed");
}

} // namespace
} // namespace qv_test
