// The answers of the completed-document operations read without a network: the
// Base64 text decoded as it arrives in pieces split anywhere, the PDFBytes
// element found by the streaming scan of the answer, and the envelope status
// read from a whole RequestStatusEx answer.
#include "service/answers.h"
#include "service/base64_stream.h"
#include "service/failure.h"
#include "service/pdf_answer.h"
#include "tests/support/case_text.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace service;

// Collects what a stream hands it, and how many pieces it came in.
class Collect : public platform::ByteSink {
  public:
    void write(std::string_view bytes) override {
        // Copies the bytes, because the view belongs to the caller and need not stay valid after
        // the call.
        text.append(bytes);
        ++pieces;
    }
    std::string text;
    int pieces = 0;
};

// Every way of cutting `text` into two pieces, and one character at a time.
std::vector<std::vector<std::string_view>> splits_of(std::string_view text) {
    // The pieces are views into the caller's text, which must outlive the result. A text of n
    // characters gives n + 1 cuts plus the list of single characters, so "TWFu" is tried in 6
    // ways.
    std::vector<std::vector<std::string_view>> all;
    // Runs up to and including the size, so the first and last cuts each hold an empty piece;
    // readers must accept empty input at either end.
    for (std::size_t cut = 0; cut <= text.size(); ++cut)
        all.push_back({text.substr(0, cut), text.substr(cut)});
    std::vector<std::string_view> singles;
    for (std::size_t i = 0; i < text.size(); ++i)
        singles.push_back(text.substr(i, 1));
    all.push_back(singles);
    return all;
}

std::string split_name(const std::vector<std::string_view>& pieces) {
    // Goes by the number of pieces alone. A two-character text split into singles is also named
    // "cut at 1", which is the same split. An empty text has no single pieces and gets the other
    // name.
    if (pieces.size() != 2)
        return "one character at a time";
    return "cut at " + std::to_string(pieces[0].size());
}

// OpenSSL's own encoding, for texts of any length.
std::string openssl_base64(const std::string& bytes) {
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock writes after the text. Four bytes need 4 * 2 + 1 = 9; without the extra one
    // the call would write past the buffer.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    // The returned length leaves out the NUL, so this cuts it off again: 9 becomes 8 in the case
    // of four bytes.
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Uses std::string for the bytes because the "all_values" case starts with a zero byte, at which a
// C string would end.
struct DecodeCase {
    const char* name;
    std::string text;
    std::string bytes;
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class Base64Stream : public testing::TestWithParam<DecodeCase> {};

// Each split gets a fresh sink and decoder, since the decoder carries an incomplete group from one
// feed to the next. The result must depend only on the joined text.
TEST_P(Base64Stream, GivesTheSameBytesHoweverTheTextIsCut) {
    for (const auto& pieces : splits_of(GetParam().text)) {
        SCOPED_TRACE(split_name(pieces));
        Collect out;
        Base64StreamDecoder decoder(out);
        for (std::string_view piece : pieces)
            decoder.feed(piece);
        // Closes the text and gives out what is still held back: in "TWFuTWE" the first four
        // characters make "Man", and the last three can become "Ma" only once it is known that no
        // more follow.
        decoder.finish();
        EXPECT_EQ(out.text, GetParam().bytes);
        // Counts the bytes given out, not the characters fed, so white space and padding do not
        // add to it.
        EXPECT_EQ(decoder.decoded_bytes(), GetParam().bytes.size());
    }
}

// "TWE=" carries 18 bits before the padding, enough for the two bytes of "Ma" with 2 bits to
// spare; "TQ==" carries 12 bits, one byte with 4 to spare. White space may stand anywhere, even
// between or after padding. The 256 bytes of "all_values" are 85 full groups and one byte over,
// hence the "/w==" at the end for FF.
INSTANTIATE_TEST_SUITE_P(
    Texts, Base64Stream,
    testing::Values(DecodeCase{"empty", "", ""}, DecodeCase{"one_group", "TWFu", "Man"},
                    DecodeCase{"two_padding", "TWE=", "Ma"}, DecodeCase{"one_byte", "TQ==", "M"},
                    DecodeCase{"unpadded_tail", "TWFuTWE", "ManMa"},
                    DecodeCase{"line_breaks", "JVBE\r\nRi0x\nLjQK\r\n", "%PDF-1.4\n"},
                    DecodeCase{"white_space_everywhere", " J V\tB E R i 0 = ", "%PDF-"},
                    DecodeCase{"white_space_after_padding", "TQ==\r\n  \n", "M"},
                    DecodeCase{"all_values",
                               "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKiss"
                               "LS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZ"
                               "WltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWG"
                               "h4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq+wsbKz"
                               "tLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g"
                               "4eLj5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+/w==",
                               [] {
                                   std::string all;
                                   // The counter is an int, because an 8-bit char could never
                                   // reach 256 and the loop would not end.
                                   for (int i = 0; i < 256; ++i)
                                       all.push_back(static_cast<char>(i));
                                   return all;
                               }()}),
    [](const auto& info) { return std::string(info.param.name); });

// The parameterized cases run under the suite name "Texts/Base64Stream", so this plain test can
// share the name without mixing two fixtures in one suite.
TEST(Base64Stream, AgreesWithOpenSslForEveryLengthAndRandomPieces) {
    // A fixed seed, and std::mt19937 yields the same sequence on every platform, so a failing
    // length can be reproduced.
    std::mt19937 random(7);
    // Goes through lengths 0 to 299, so each remainder modulo 3, and with it each form of padding,
    // turns up many times. At 299 bytes the text has 400 characters and fills six lines.
    for (std::size_t length = 0; length < 300; ++length) {
        std::string bytes(length, '\0');
        for (char& b : bytes)
            b = static_cast<char>(random());
        // Line breaks every 76 characters, as MIME writers put them.
        std::string text;
        const std::string plain = openssl_base64(bytes);
        for (std::size_t i = 0; i < plain.size(); i += 76)
            text += plain.substr(i, 76) + "\r\n";
        Collect out;
        Base64StreamDecoder decoder(out);
        for (std::size_t at = 0; at < text.size();) {
            // The remainder is 0 to 8, so pieces may be empty or span more than two groups. An
            // empty piece leaves the position where it is and the loop draws again; the minimum
            // keeps the last piece inside the text.
            const std::size_t n = std::min<std::size_t>(text.size() - at, random() % 9);
            decoder.feed(std::string_view(text).substr(at, n));
            at += n;
        }
        decoder.finish();
        // ASSERT ends the test at the first bad length, so one fault is not reported up to 300
        // times.
        ASSERT_EQ(out.text, bytes) << "length " << length;
    }
}

TEST(Base64Stream, LargeTextLeavesInBlocksNotAllAtTheEnd) {
    const std::string bytes(1 << 20, 'x');
    const std::string text = openssl_base64(bytes);
    Collect out;
    Base64StreamDecoder decoder(out);
    decoder.feed(text);
    // Read before finish, which may write as well. Only the pieces that came out during the single
    // feed show that the decoder does not collect the whole text first.
    const int before_finish = out.pieces;
    decoder.finish();
    EXPECT_EQ(out.text, bytes);
    // At least nine writes are required for a text that stands for 1,048,576 bytes, so a decoder
    // that kept everything for one final write would fail.
    EXPECT_GT(before_finish, 8) << "the decoded bytes were held back";
}

// A std::string, so that the text can hold a zero byte. The "nul_byte" case passes its length of
// 4, since otherwise the text would end after "TW".
struct BadText {
    const char* name;
    std::string text;
};

void PrintTo(const BadText& c, std::ostream* os) {
    *os << c.name;
}

class Base64StreamRefuses : public testing::TestWithParam<BadText> {};

TEST_P(Base64StreamRefuses, TextThatIsNotBase64) {
    for (const auto& pieces : splits_of(GetParam().text)) {
        SCOPED_TRACE(split_name(pieces));
        Collect out;
        Base64StreamDecoder decoder(out);
        // Feeding and finishing are both inside, because some faults appear only at the end: after
        // "TWFuT" one character is left with 6 bits, too few for a byte, and until finish more
        // text could still follow.
        EXPECT_THROW(
            {
                for (std::string_view piece : pieces)
                    decoder.feed(piece);
                decoder.finish();
            },
            Base64Error);
    }
}

// The decoder knows nothing of XML, so the ampersand of "&amp;" is simply a character outside the
// alphabet; references are the business of the reader tested further down. Padding may come only
// after two or three characters of a group, and after it nothing but white space: "TQ==TWFu" is
// refused although both halves are valid alone.
INSTANTIATE_TEST_SUITE_P(
    Texts, Base64StreamRefuses,
    testing::Values(BadText{"ampersand", "TWFu&amp;"}, BadText{"url_alphabet", "TW-u"},
                    BadText{"padding_first", "=TWF"}, BadText{"padding_second", "T=Fu"},
                    BadText{"three_padding", "T==="}, BadText{"padding_in_the_middle", "TQ==TWFu"},
                    BadText{"text_after_padding", "TWE=x"},
                    BadText{"single_character_left", "TWFuT"},
                    BadText{"nul_byte", std::string("TW\0u", 4)},
                    BadText{"high_byte", "TW\xC3\xA9u"}),
    [](const auto& info) { return std::string(info.param.name); });

// The PDFBytes element as the streaming scan finds it.

const std::string kDocument = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj<<>>endobj\n%%EOF\n";

// Wraps the element as a whole answer would carry it, after another field and under names built
// from the operation. The element goes in unchecked, so a case can pass an empty string or unusual
// markup.
std::string soap_answer(const std::string& operation, const std::string& pdf_element) {
    return R"(<?xml version="1.0" encoding="utf-8"?>)"
           R"(<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/")"
           R"( xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">)"
           "<soap:Body><" +
           operation + R"(Response xmlns="http://www.docusign.net/API/3.0"><)" + operation +
           "Result><EnvelopeID>9f1e2d3c-0000-4000-8000-000000000001</EnvelopeID>" + pdf_element +
           "</" + operation + "Result></" + operation + "Response></soap:Body></soap:Envelope>";
}

// Base64 of the document with a line break every `width` characters.
std::string wrapped(const std::string& bytes, std::size_t width, const std::string& line_end) {
    // The width must not be 0, or the loop below would never advance. The line end follows the
    // last line too and is put in as given, so a character reference reaches the reader still
    // escaped.
    const std::string plain = openssl_base64(bytes);
    std::string text;
    for (std::size_t i = 0; i < plain.size(); i += width)
        text += plain.substr(i, width) + line_end;
    return text;
}

// Shared by the accepting and the refusing tests. The refusing ones leave the last two fields
// empty and do not read them.
struct AnswerCase {
    const char* name;
    std::string answer;
    PdfAnswerReader::Document found;
    std::string document; ///< what the sink gets when the element is whole
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class PdfAnswerScan : public testing::TestWithParam<AnswerCase> {};

TEST_P(PdfAnswerScan, FindsAndDecodesTheElementHoweverTheAnswerIsCut) {
    for (const auto& pieces : splits_of(GetParam().answer)) {
        SCOPED_TRACE(split_name(pieces));
        Collect out;
        PdfAnswerReader reader(out);
        // Hands over the HTTP status before any of the body, as the reader decides by it whether
        // to scan; the test with status 500 below shows the other way.
        reader.begin(200);
        for (std::string_view piece : pieces)
            reader.write(piece);
        // Asked right after the last piece, with no closing call. The reader's state alone has to
        // tell a whole element from one that was cut off.
        EXPECT_EQ(reader.document(), GetParam().found);
        // The output is compared only for a whole element; for a cut-off one the test makes no
        // claim about what the sink has received.
        if (GetParam().found == PdfAnswerReader::Document::whole) {
            EXPECT_EQ(out.text, GetParam().document);
            EXPECT_EQ(reader.document_bytes(), GetParam().document.size());
        }
    }
}

// The element is matched by its full local name: "ds:PDFBytes" counts, "PDFBytesX" and
// "PDFBytesHash" do not. Markup that merely contains the name, in a comment, CDATA section or
// processing instruction, is passed over, and a bracket inside a quoted attribute value does not
// end the tag. A self-closed element is whole with no bytes, which differs from an answer without
// the element.
INSTANTIATE_TEST_SUITE_P(
    Answers, PdfAnswerScan,
    testing::Values(
        AnswerCase{
            "plain",
            soap_answer("RequestPDF", "<PDFBytes>" + openssl_base64(kDocument) + "</PDFBytes>"),
            PdfAnswerReader::Document::whole, kDocument},
        // .NET services write the line breaks of long Base64 texts with the
        // carriage return as a character reference.
        AnswerCase{"carriage_return_references",
                   soap_answer("RequestPDFWithCert",
                               "<PDFBytes>" + wrapped(kDocument, 16, "&#13;\n") + "</PDFBytes>"),
                   PdfAnswerReader::Document::whole, kDocument},
        AnswerCase{"hex_references_and_tabs",
                   soap_answer("RequestPDF", "<PDFBytes>\t" + wrapped(kDocument, 8, "&#xD;&#xA;") +
                                                 "</PDFBytes >"),
                   PdfAnswerReader::Document::whole, kDocument},
        AnswerCase{"prefixed_with_attribute_holding_a_bracket",
                   soap_answer("RequestPDF", R"(<ds:PDFBytes xmlns:ds="urn:x" note="a>b">)" +
                                                 openssl_base64(kDocument) + "</ds:PDFBytes>"),
                   PdfAnswerReader::Document::whole, kDocument},
        AnswerCase{"cdata_and_comment_inside",
                   soap_answer("RequestPDF",
                               "<PDFBytes><![CDATA[" + openssl_base64(kDocument).substr(0, 20) +
                                   "]]><!-- a > comment -->" +
                                   openssl_base64(kDocument).substr(20) + "</PDFBytes>"),
                   PdfAnswerReader::Document::whole, kDocument},
        AnswerCase{"name_only_in_comments_and_cdata_first",
                   "<!-- <PDFBytes>AAAA</PDFBytes> --><a><![CDATA[<PDFBytes>QUFB]]>"
                   "<?pi <PDFBytes>?><PDFBytesX>QkJC</PDFBytesX><PDFBytes>" +
                       openssl_base64(kDocument) + "</PDFBytes></a>",
                   PdfAnswerReader::Document::whole, kDocument},
        AnswerCase{"empty_element", soap_answer("RequestPDF", "<PDFBytes/>"),
                   PdfAnswerReader::Document::whole, ""},
        AnswerCase{"nil_element", soap_answer("RequestPDF", R"(<PDFBytes xsi:nil="true" />)"),
                   PdfAnswerReader::Document::whole, ""},
        AnswerCase{"no_element", soap_answer("RequestPDF", ""), PdfAnswerReader::Document::none,
                   ""},
        AnswerCase{"only_a_similar_name",
                   soap_answer("RequestPDF", "<PDFBytesHash>QUFB</PDFBytesHash>"),
                   PdfAnswerReader::Document::none, ""},
        AnswerCase{"cut_off_in_the_text",
                   [] {
                       const std::string whole = soap_answer(
                           "RequestPDF", "<PDFBytes>" + openssl_base64(kDocument) + "</PDFBytes>");
                       // The 10 is the length of "<PDFBytes>", and 21 characters of Base64 are
                       // kept after it: five whole groups and one character of the next.
                       return whole.substr(0, whole.find("<PDFBytes>") + 10 + 21);
                   }(),
                   PdfAnswerReader::Document::cut_off, ""},
        AnswerCase{"cut_off_in_the_end_tag",
                   [] {
                       const std::string whole = soap_answer(
                           "RequestPDF", "<PDFBytes>" + openssl_base64(kDocument) + "</PDFBytes>");
                       // Keeps all the Base64 and the 5 characters "</PDF". Although every byte of
                       // the document has arrived, the element counts as cut off until its end tag
                       // is complete.
                       return whole.substr(0, whole.find("</PDFBytes>") + 5);
                   }(),
                   PdfAnswerReader::Document::cut_off, ""}),
    [](const auto& info) { return std::string(info.param.name); });

class PdfAnswerScanRefuses : public testing::TestWithParam<AnswerCase> {};

// Every case must surface as OperationFailed with kind refused, not as the decoder's own
// Base64Error, so callers have one failure type to handle.
TEST_P(PdfAnswerScanRefuses, AnElementThatIsNotBase64Text) {
    for (const auto& pieces : splits_of(GetParam().answer)) {
        SCOPED_TRACE(split_name(pieces));
        Collect out;
        PdfAnswerReader reader(out);
        reader.begin(200);
        try {
            for (std::string_view piece : pieces)
                reader.write(piece);
            // Reached only if no write threw. Since nothing closes the reader, the fault has to be
            // noticed during the writes themselves, at the end tag at the latest.
            ADD_FAILURE() << "accepted";
        } catch (const OperationFailed& e) {
            EXPECT_EQ(e.failure().kind, FailureKind::refused);
            EXPECT_NE(e.failure().reason.find("not Base64"), std::string::npos)
                << e.failure().reason;
        }
    }
}

// "QUFB" is valid and stands for "AAA", so the refusal comes from what follows it. In "QUFBQ" the
// lone last character is found out by the end tag. "&lt;" is a known entity, but the bracket it
// stands for is not in the alphabet. Within CDATA a single "]" is text and not the start of the
// section's end, so it is refused as well. "</PDFByte>" shows that a shorter name does not close
// the element.
INSTANTIATE_TEST_SUITE_P(
    Answers, PdfAnswerScanRefuses,
    testing::Values(AnswerCase{"child_element", "<PDFBytes>QUFB<b>QUFB</b></PDFBytes>", {}, ""},
                    AnswerCase{"other_end_tag", "<PDFBytes>QUFB</PDFByte>", {}, ""},
                    AnswerCase{"escaped_markup", "<PDFBytes>QUFB&lt;</PDFBytes>", {}, ""},
                    AnswerCase{"unknown_entity", "<PDFBytes>QUFB&nbsp;</PDFBytes>", {}, ""},
                    AnswerCase{
                        "bracket_in_cdata", "<PDFBytes><![CDATA[QU]FB]]></PDFBytes>", {}, ""},
                    AnswerCase{"single_character_at_the_end", "<PDFBytes>QUFBQ</PDFBytes>", {}, ""},
                    AnswerCase{"not_the_alphabet", "<PDFBytes>QU_B</PDFBytes>", {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The fault holds a well-formed PDFBytes element on purpose: with status 500 it must be neither
// decoded nor reported. The start of the body is kept instead.
TEST(PdfAnswerScan, AnErrorAnswerIsKeptNotScanned) {
    const std::string fault =
        "<soap:Fault><detail><ErrorReason>Envelope is not complete</ErrorReason>"
        "<PDFBytes>QUFB</PDFBytes></detail></soap:Fault>" +
        std::string(10000, ' ');
    Collect out;
    PdfAnswerReader reader(out);
    reader.begin(500);
    reader.write(fault);
    EXPECT_EQ(reader.status(), 500);
    EXPECT_EQ(reader.document(), PdfAnswerReader::Document::none);
    EXPECT_TRUE(out.text.empty());
    // substr stops at the end of the text, so the comparison is right whether the body is longer
    // or shorter than the limit.
    EXPECT_EQ(reader.kept(), fault.substr(0, PdfAnswerReader::kKeptBytes));
}

TEST(PdfAnswerScan, WhatTheSinkThrowsPassesThrough) {
    class Full : public platform::ByteSink {
        // Private in this class, yet the reader can call it, because access is checked against the
        // ByteSink type it calls through.
        void write(std::string_view) override {
            throw OperationFailed(FailureKind::file_not_written, "disk full");
        }
    } full;
    PdfAnswerReader reader(full);
    reader.begin(200);
    try {
        // One write carries the complete element, so the decoded bytes must reach the sink, and
        // its exception must come out, within this call.
        reader.write("<PDFBytes>" + openssl_base64(kDocument) + "</PDFBytes>");
        ADD_FAILURE() << "the sink's failure was lost";
    } catch (const OperationFailed& e) {
        // The kind must not turn into refused, the one used for bad answers: a full disk and a
        // faulty answer call for different reactions.
        EXPECT_EQ(e.failure().kind, FailureKind::file_not_written);
    }
}

// RequestStatusEx: the envelope's own Status comes after its recipients' (and
// their tabs' and authentication results' Status elements), as the WSDL orders
// EnvelopeStatus.
const char* const kStatusAnswer =
    R"(<?xml version="1.0" encoding="utf-8"?>)"
    R"(<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body>)"
    R"(<RequestStatusExResponse xmlns="http://www.docusign.net/API/3.0"><RequestStatusExResult>)"
    "<RecipientStatuses>"
    "<RecipientStatus><Type>Signer</Type><Email>ann&amp;co@example.com</Email>"
    "<UserName>Ann &#214;z</UserName><RoutingOrder>1</RoutingOrder>"
    "<Sent>2024-05-02T10:00:00</Sent><Signed>2024-05-02T10:05:00</Signed>"
    "<DeclineReason xsi:nil=\"true\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"/>"
    "<Status>Completed</Status>"
    "<RecipientAuthenticationStatus><AccessCodeResult><Status>Passed</Status>"
    "</AccessCodeResult></RecipientAuthenticationStatus>"
    "<TabStatuses><TabStatus><TabType>SignHere</TabType><Status>Signed</Status></TabStatus>"
    "</TabStatuses></RecipientStatus>"
    "<RecipientStatus><Type>CarbonCopy</Type><Email>bo@example.com</Email>"
    "<UserName>Bo</UserName><Status>Sent</Status></RecipientStatus>"
    "</RecipientStatuses>"
    "<TimeGenerated>2024-05-02T10:06:00</TimeGenerated>"
    "<EnvelopeID>9f1e2d3c-0000-4000-8000-000000000001</EnvelopeID>"
    "<Status>Completed</Status><Created>2024-05-02T09:59:00</Created>"
    "<Sent>2024-05-02T10:00:00</Sent><Signed>2024-05-02T10:05:00</Signed>"
    "<Completed>2024-05-02T10:05:30</Completed>"
    "</RequestStatusExResult></RequestStatusExResponse></soap:Body></soap:Envelope>";

// Reads one answer in which several elements called Status lie at different depths, and checks
// that each value is taken from its own level.
TEST(RequestStatusExAnswer, ReadsTheEnvelopesOwnStatusTimesAndRecipients) {
    const EnvelopeStatus s = read_request_status_ex_answer({200, kStatusAnswer});
    EXPECT_EQ(s.status, "Completed");
    EXPECT_TRUE(s.completed());
    EXPECT_EQ(s.sent_time, "2024-05-02T10:00:00");
    EXPECT_EQ(s.signed_time, "2024-05-02T10:05:00");
    EXPECT_EQ(s.completed_time, "2024-05-02T10:05:30");
    ASSERT_EQ(s.recipients.size(), 2u);
    // The reference &#214; is U+00D6, in UTF-8 the bytes C3 96; names and addresses are decoded,
    // not copied raw.
    EXPECT_EQ(s.recipients[0].user_name, "Ann \xC3\x96z");
    EXPECT_EQ(s.recipients[0].email, "ann&co@example.com");
    // Taken from the recipient's direct child. The "Passed" and "Signed" deeper inside the same
    // recipient belong to its authentication and tab results and must not replace it.
    EXPECT_EQ(s.recipients[0].status, "Completed");
    EXPECT_EQ(s.recipients[0].signed_time, "2024-05-02T10:05:00");
    EXPECT_EQ(s.recipients[1].status, "Sent");
    // This recipient has no Signed element; a missing time reads as an empty string and is not an
    // error.
    EXPECT_EQ(s.recipients[1].signed_time, "");
}

// Here the envelope says "Sent" while its first recipient says "Completed", so a reader that took
// the first Status in the text would fail. The search text includes the Created tag because the
// same Status element also occurs in that recipient.
TEST(RequestStatusExAnswer, AnEnvelopeStillOnItsWayIsNotCompleted) {
    std::string answer = kStatusAnswer;
    answer.replace(answer.find("<Status>Completed</Status><Created>"), 25, "<Status>Sent</Status>");
    const EnvelopeStatus s = read_request_status_ex_answer({200, answer});
    EXPECT_EQ(s.status, "Sent");
    EXPECT_FALSE(s.completed());
    // Not completed does not mean ended: an envelope under way answers false to both questions, so
    // callers must not treat one as the opposite of the other.
    EXPECT_FALSE(s.ended_uncompleted());
}

struct StatusFailureCase {
    const char* name;
    int status;
    std::string answer;
    std::string reason;
};

void PrintTo(const StatusFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class RequestStatusExRefusal : public testing::TestWithParam<StatusFailureCase> {};

// An HTTP error and a successful status with an unusable body end in the same kind of failure; the
// reason text is what tells them apart.
TEST_P(RequestStatusExRefusal, IsRefusedWithAReason) {
    try {
        read_request_status_ex_answer({GetParam().status, GetParam().answer});
        ADD_FAILURE() << "accepted";
    } catch (const OperationFailed& e) {
        EXPECT_EQ(e.failure().kind, FailureKind::refused);
        EXPECT_EQ(e.failure().reason, GetParam().reason);
    }
}

// With status 500 the reason comes from the ErrorReason element, decoded so that
// "&quot;9f1e&quot;" shows real quotes, or else from a sentence naming the status. With status 200
// a body that is not XML, has no result, or has a Status only inside a recipient gets one common
// text. In the last case the recipient's "Completed" must not be taken for the envelope's.
INSTANTIATE_TEST_SUITE_P(
    Answers, RequestStatusExRefusal,
    testing::Values(
        StatusFailureCase{"fault_with_reason", 500,
                          "<soap:Fault><faultstring>x</faultstring><detail><ErrorReason>Envelope "
                          "&quot;9f1e&quot; does not exist</ErrorReason></detail></soap:Fault>",
                          "Envelope \"9f1e\" does not exist"},
        StatusFailureCase{"fault_without_reason", 500, "<soap:Fault/>",
                          "DocuSign could not complete the request (HTTP status 500) and gave "
                          "no reason."},
        StatusFailureCase{"not_xml", 200, "<html>Service Unavailable",
                          "DocuSign's answer holds no envelope status."},
        StatusFailureCase{"no_result", 200,
                          "<soap:Envelope xmlns:soap=\"s\"><soap:Body><RequestStatusExResponse/>"
                          "</soap:Body></soap:Envelope>",
                          "DocuSign's answer holds no envelope status."},
        StatusFailureCase{"only_recipient_statuses", 200,
                          "<soap:Envelope xmlns:soap=\"s\"><soap:Body><RequestStatusExResponse>"
                          "<RequestStatusExResult><RecipientStatuses><RecipientStatus><Status>"
                          "Completed</Status></RecipientStatus></RecipientStatuses>"
                          "</RequestStatusExResult></RequestStatusExResponse></soap:Body>"
                          "</soap:Envelope>",
                          "DocuSign's answer holds no envelope status."}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
