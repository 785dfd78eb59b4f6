// The local service's own helpers, where a fault would silently corrupt what
// tests compare: Base64 decoding of documents and redaction of the log.
#include "ceremony.h"
#include "request_log.h"
#include "usage_reports.h"
#include "util.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace {

struct Base64Case {
    // Becomes the tail of the GoogleTest name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    std::string text;
    // No value means the text must be refused, which differs from the empty string expected for
    // empty text.
    std::optional<std::string> bytes;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Base64Case.
void PrintTo(const Base64Case& c, std::ostream* os) {
    *os << c.name;
}

class SimBase64 : public ::testing::TestWithParam<Base64Case> {};

TEST_P(SimBase64, DecodesExactlyOrRefuses) {
    EXPECT_EQ(sim::base64_decode(GetParam().text), GetParam().bytes);
}

// A document arrives in pieces cut anywhere (within a quad, inside a line
// break, between the padding signs) and is written out through a buffer far
// smaller than it: every cut and every buffer size gives the same bytes, or
// the same refusal, as decoding the whole text.
TEST_P(SimBase64, DecodesTheSameInPiecesCutAnywhere) {
    const std::string& text = GetParam().text;
    // One quad decodes to 3 bytes, so it fills the first buffer exactly but never fits 4 or 7
    // evenly. The last size holds the whole output of each case. LongerThanTheBuffers decodes to
    // 45 bytes and so needs several writes with the small ones.
    for (std::size_t buffer :
         {std::size_t{3}, std::size_t{4}, std::size_t{7}, std::size_t{1} << 20})
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            // Each cut needs a new decoder and empty output. At cut 0 and at the full length one
            // piece is empty.
            std::string out;
            std::size_t largest = 0;
            sim::Base64Decoder decoder(
                [&](std::string_view bytes) {
                    largest = std::max(largest, bytes.size());
                    out.append(bytes);
                },
                buffer);
            // finish() is reached only if both pieces were accepted. It has to judge a text that
            // stops inside a quad, such as the seven characters of JVBERi0, because until then
            // more could follow.
            const bool ok = decoder.feed(std::string_view(text).substr(0, cut)) &&
                            decoder.feed(std::string_view(text).substr(cut)) && decoder.finish();
            SCOPED_TRACE("cut at " + std::to_string(cut) + ", buffer " + std::to_string(buffer));
            // Bytes may have been written before a fault was met, so out counts only when every
            // call succeeded.
            EXPECT_EQ(ok ? std::optional<std::string>(out) : std::nullopt, GetParam().bytes);
            EXPECT_LE(largest, buffer);
        }
}

// In TWE= the letters are 19, 22 and 4, or 010011 010110 000100, whose first 16 bits are the bytes
// 4D 61, Ma. AllAlphabetBytes passes the length 6 because its literal starts with a zero byte,
// where a string built from the pointer alone would end.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimBase64,
    ::testing::Values(
        Base64Case{"Empty", "", std::string()}, Base64Case{"OnePad", "TWE=", std::string("Ma")},
        Base64Case{"TwoPads", "TQ==", std::string("M")},
        Base64Case{"LongWithoutPad", "JVBERi0xLjQKJVBERi0x", std::string("%PDF-1.4\n%PDF-1")},
        Base64Case{"AllAlphabetBytes", "AAECA/7/", std::string("\x00\x01\x02\x03\xfe\xff", 6)},
        Base64Case{"WrappedLines", "JVBE\r\nRi0x\nLjQK", std::string("%PDF-1.4\n")},
        Base64Case{"ForeignCharacter", "JVBE*i0x", std::nullopt},
        Base64Case{"ForeignCharacterAfterFastPath", "JVBERi0xLjQKJVBER-0x", std::nullopt},
        Base64Case{"TruncatedQuad", "JVBERi0", std::nullopt},
        Base64Case{"DataAfterPadding", "TQ==TWE=", std::nullopt},
        Base64Case{"ThreePads", "T===", std::nullopt},
        Base64Case{"PaddingSplitByWhiteSpace", "TQ=\n=", std::string("M")},
        Base64Case{"LongerThanTheBuffers",
                   "JVBERi0xLjQKJVBERi0xLjQKJVBERi0xLjQKJVBERi0xLjQKJVBERi0xLjQK",
                   std::string("%PDF-1.4\n%PDF-1.4\n%PDF-1.4\n%PDF-1.4\n%PDF-1.4\n")},
        Base64Case{"WrappedAfterFastPath", "JVBERi0xLjQKJVBERi0x\r\nLjQK",
                   std::string("%PDF-1.4\n%PDF-1.4\n")},
        Base64Case{"ForeignCharacterLate", "JVBERi0xLjQKJVBERi0xLjQK!", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Elements match with or without a namespace prefix, and their tags and attributes stay. The size
// logged for PDFBytes counts the Base64 text: QUJD is 4 characters, though it decodes to 3 bytes.
TEST(SimRedaction, SecretsAndDocumentBytesNeverReachTheLog) {
    std::string body =
        "<a><wsse:Password Type=\"x\">s3cret&amp;</wsse:Password><Email>e@x</Email>"
        "<Password>p1</Password><MemberPassword>p2</MemberPassword>"
        "<DistributorPassword>p3</DistributorPassword><PDFBytes>QUJD</PDFBytes><Empty/></a>";
    std::string out = sim::redact_body(body);
    EXPECT_EQ(out, "<a><wsse:Password Type=\"x\">(redacted)</wsse:Password><Email>e@x</Email>"
                   "<Password>(redacted)</Password><MemberPassword>(redacted)</MemberPassword>"
                   "<DistributorPassword>(redacted)</DistributorPassword>"
                   "<PDFBytes>(redacted 4 bytes)</PDFBytes><Empty/></a>");
}

// Without an end tag nothing shows where the secret stops, so all that follows the start tag is
// replaced.
TEST(SimRedaction, AnUnclosedSecretElementHidesTheRest) {
    EXPECT_EQ(sim::redact_body("<Password>abc"), "<Password>(redacted)");
}

// A kept body shares the received text. It reads as the redacted copy would,
// in runs of any length, and the part it says holds the secrets can be
// overwritten (as the service does once it has answered) without changing it.
TEST(SimKeptBody, ReadsAsTheRedactedCopyAndNeverReadsTheSecretPart) {
    const std::string document(70000, 'Q');
    for (const std::string& body : {
             std::string("<a><Email>e@x</Email><PDFBytes>" + document + "</PDFBytes></a>"),
             std::string("<s:Envelope><wsse:Password T=\"x\">s3cret</wsse:Password><PDFBytes>" +
                         document + "</PDFBytes><Password>p1</Password></s:Envelope>"),
             std::string("<a><MemberPassword>p2</MemberPassword><DistributorPassword>p3"
                         "</DistributorPassword>tail</a>"),
             std::string("<Password>unclosed and never found again"),
             std::string(""),
         }) {
        SCOPED_TRACE(body.substr(0, 60));
        auto received = std::make_shared<std::string>(body);
        const sim::KeptBody kept(received);
        const std::string expected = sim::redact_body(body, sim::Documents::kept);
        EXPECT_EQ(kept.size(), expected.size());
        // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of some 70000
        // characters.
        EXPECT_TRUE(kept.text() == expected);
        std::string joined;
        for (std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
            joined.clear();
            // A run may be shorter than step, so the next offset is the length joined so far. The
            // empty body never enters the loop.
            while (joined.size() < kept.size()) {
                const std::string_view run = kept.at(joined.size(), step);
                // An empty run would leave joined unchanged and the loop would never end, hence
                // the fatal assertion.
                ASSERT_FALSE(run.empty());
                ASSERT_LE(run.size(), step);
                joined += run;
            }
            EXPECT_TRUE(joined == expected) << "in runs of " << step;
        }
        // Fatal, because fill_n would otherwise write past the end of the string.
        ASSERT_LE(kept.secret_part(), received->size());
        // The secret part is a prefix. In the second body p1 comes after the document, so the
        // prefix must cover the document too, and the kept body still has to read the same.
        std::fill_n(received->begin(), kept.secret_part(), '#');
        EXPECT_TRUE(kept.text() == expected);
        for (const char* secret : {"s3cret", "p1", "p2", "p3"})
            EXPECT_EQ(received->find(secret), std::string::npos) << secret;
    }
}

// The limit counts characters of redacted output, while the number in the logged note counts bytes
// of the original body.
struct LimitCase {
    sim::Documents documents;
    std::size_t limit;
    const char* logged;
};

// A body past the limit ends where the limit falls in body text, or before a
// stand-in that does not fit whole, with how much of the body was left out.
TEST(SimRedaction, ABodyPastTheLimitEndsWithHowMuchWasLeftOut) {
    const std::string body = "<a><Password>s</Password><PDFBytes>QUJD</PDFBytes>0123456789</a>";
    for (const LimitCase& c : {
             LimitCase{sim::Documents::sized, 100,
                       "<a><Password>(redacted)</Password><PDFBytes>(redacted 4 bytes)</PDFBytes>"
                       "0123456789</a>"},
             LimitCase{sim::Documents::sized, 60,
                       "<a><Password>(redacted)</Password><PDFBytes> ... (29 bytes not logged)"},
             LimitCase{sim::Documents::sized, 30,
                       "<a><Password>(redacted)</Passw ... (43 bytes not logged)"},
             LimitCase{sim::Documents::kept, 40,
                       "<a><Password>(redacted)</Password><PDFBy ... (33 bytes not logged)"},
             LimitCase{sim::Documents::kept, 20, "<a><Password> ... (51 bytes not logged)"},
         })
        EXPECT_EQ(sim::redact_body(body, c.documents, c.limit), c.logged) << c.limit;
}

TEST(SimReportCipher, RefusesCipherTextThatIsNotWholeBlocks) {
    EXPECT_FALSE(sim::decipher_report(std::string(15, 'x'), "k").has_value());
    EXPECT_FALSE(sim::decode_hex_upper("0a").has_value())
        << "lower-case hex is not the report's form";
}

struct ClientUrlCase {
    const char* name;
    std::string url;
    std::string event;
    std::string location; ///< the Location header's value
};

void PrintTo(const ClientUrlCase& c, std::ostream* os) {
    *os << c.name;
}

class SimClientUrl : public ::testing::TestWithParam<ClientUrlCase> {};

TEST_P(SimClientUrl, TakesTheEventAndTravelsEscapedInALocation) {
    const ClientUrlCase& c = GetParam();
    // The event is escaped as it is added, since a raw & in it would then pass for a separator: a
    // b&c becomes a%20b%26c. Escapes already in the URL must not be escaped again.
    EXPECT_EQ(sim::url_for_location(sim::with_query_param(c.url, "event", c.event)), c.location);
}

// The event is joined with ? when the URL has no query and with & when it has one, in front of any
// fragment. Non-ASCII text is escaped byte by byte, so C3 A9 becomes %C3%A9.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimClientUrl,
    ::testing::Values(
        ClientUrlCase{"NoQuery", "http://h:1/DocuSign/a.html", "cancel",
                      "http://h:1/DocuSign/a.html?event=cancel"},
        ClientUrlCase{
            "RawSpacesInPathAndQuery",
            "http://h:1/DocuSign/processing_sign_on_finish later.html?app_title=Quarvel Reader",
            "cancel",
            "http://h:1/DocuSign/processing_sign_on_finish%20later.html"
            "?app_title=Quarvel%20Reader&event=cancel"},
        ClientUrlCase{"EscapesKept", "http://h:1/a%20b?x=%26", "Send",
                      "http://h:1/a%20b?x=%26&event=Send"},
        ClientUrlCase{"FragmentStaysLast", "http://h:1/a#top", "Save",
                      "http://h:1/a?event=Save#top"},
        ClientUrlCase{"EventValueEscaped", "http://h:1/a?x=1", "a b&c",
                      "http://h:1/a?x=1&event=a%20b%26c"},
        ClientUrlCase{"ControlAndNonAscii", "http://h:1/\x01\xc3\xa9\"<>", "e",
                      "http://h:1/%01%C3%A9%22%3C%3E?event=e"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
