// The request texts, byte for byte: golden files compared whole, and the
// serialisation rules every request follows.
#include "service/soap_writer.h"
#include "tests/plugin/service/golden_settings.h"
#include "tests/support/case_text.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace service;
using qv_test::golden_settings;

// Takes only the nonce from the settings; name and password are the fixed test values that the
// golden files contain.
UsernameToken caller_token(const ServiceSettings& s) {
    return {qv_test::kUser, qv_test::kPassword, s.ws_nonce};
}

// Pairs a golden file with the function that must reproduce it. The std::function holds the named
// writers as well as the lambdas below.
struct GoldenCase {
    const char* file;
    std::function<std::string(const ServiceSettings&)> write;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GoldenCase. Without it a failure would show the raw bytes of the object instead of the file
// name.
void PrintTo(const GoldenCase& c, std::ostream* os) {
    *os << c.file;
}

// Login differs from the other requests: its header carries the name and password from the
// settings, while the user's own e-mail and password go into the body. Those hold &, < and >, so
// the golden file covers escaping as well.
std::string write_login(const ServiceSettings& s) {
    std::string out;
    const std::string user = login_header_username(s);
    write_soap_request(out, {user, s.login_api_password, s.ws_nonce},
                       LoginBody{"ann&bob@example.com", "p<w>&1"}, s);
    return out;
}

// One recipient with the user-name flag set, so "Ann Smith" is used as the recipient's name.
std::string write_sign_envelope(const ServiceSettings& s) {
    const std::vector<std::string_view> emails{"ann@example.com"};
    std::string out;
    write_soap_request(out, caller_token(s),
                       CreateEnvelopeBody{qv_test::kAccountId, qv_test::kPdf, emails, true,
                                          "Ann Smith", "Please sign: report.pdf",
                                          qv_test::kTransactionId},
                       s);
    return out;
}

// Three recipients with the flag off: the name passed is "ignored", and it would show up in the
// comparison if the writer used it. The subject brings in all three characters that need escaping.
std::string write_send_envelope_create(const ServiceSettings& s) {
    const std::vector<std::string_view> emails{"a@example.com", "b@example.com", "c@example.com"};
    std::string out;
    write_soap_request(out, caller_token(s),
                       CreateEnvelopeBody{qv_test::kAccountId, qv_test::kPdf, emails, false,
                                          "ignored", "Q3 <draft> & notes", qv_test::kTransactionId},
                       s);
    return out;
}

// Built on the first call and then shared by the parameterised test and the frame test. The vector
// is deliberately not deleted, so no destructor runs at program exit. A new request needs a row
// here and a golden file of the same name.
const std::vector<GoldenCase>& golden_cases() {
    static const auto* cases = new std::vector<GoldenCase>{
        {"login.xml", write_login},
        {"create_envelope_sign.xml", write_sign_envelope},
        {"create_envelope_send.xml", write_send_envelope_create},
        {"send_envelope.xml",
         [](const ServiceSettings& s) {
             std::string out;
             write_soap_request(out, caller_token(s),
                                SendEnvelopeBody{qv_test::kEnvelopeId, qv_test::kAccountId}, s);
             return out;
         }},
        {"request_sender_token.xml",
         [](const ServiceSettings& s) {
             std::string out;
             // The return address is made from the settings' base URL and contains both a space
             // and an ampersand, so the golden file fixes how each is written inside an element.
             write_soap_request(out, caller_token(s),
                                RequestSenderTokenBody{
                                    qv_test::kAccountId, qv_test::kEnvelopeId,
                                    s.return_page_base_url +
                                        "change_on_send_complete?app_title=Quarvel Tessary&x=1"},
                                s);
             return out;
         }},
        {"request_recipient_token.xml",
         [](const ServiceSettings& s) {
             std::string out;
             write_soap_request(out, caller_token(s),
                                RequestRecipientTokenBody{qv_test::kEnvelopeId, "Ann Smith",
                                                          "ann@example.com", "Quarvel Reader"},
                                s);
             return out;
         }},
        {"get_authentication_token.xml",
         [](const ServiceSettings& s) {
             std::string out;
             write_soap_request(out, caller_token(s),
                                GetAuthenticationTokenBody{qv_test::kEnvelopeId}, s);
             return out;
         }},
        {"request_envelope.xml",
         [](const ServiceSettings& s) {
             std::string out;
             write_soap_request(out, caller_token(s), RequestEnvelopeBody{qv_test::kEnvelopeId}, s);
             return out;
         }},
        {"request_status_ex.xml",
         [](const ServiceSettings& s) {
             std::string out;
             write_soap_request(out, caller_token(s), RequestStatusExBody{qv_test::kEnvelopeId}, s);
             return out;
         }},
        {"request_pdf.xml",
         [](const ServiceSettings& s) {
             std::string out;
             write_soap_request(out, caller_token(s), RequestPdfBody{qv_test::kEnvelopeId, false},
                                s);
             return out;
         }},
        {"request_pdf_with_cert.xml",
         [](const ServiceSettings& s) {
             std::string out;
             // Differs from the row before only in the flag, so the two golden files show exactly
             // what the flag changes.
             write_soap_request(out, caller_token(s), RequestPdfBody{qv_test::kEnvelopeId, true},
                                s);
             return out;
         }},
        {"new_account_body.xml",
         [](const ServiceSettings& s) {
             // This writer returns its text instead of filling a string. The names are spelled as
             // UTF-8 bytes; a hex escape swallows every hex digit after it, so a letter from a to
             // f must not directly follow one of these.
             return write_new_account_request("zo\xC3\xAB@example.com",
                                              "Zo\xC3\xAB <Z> \xC3\x9Cnal", "p&ss>1", s);
         }},
        {"new_account_headers.txt",
         [](const ServiceSettings& s) {
             // The header block states the length of the body, so the same body is made first.
             // size() counts bytes: each of the accented letters adds two.
             const std::string body = write_new_account_request(
                 "zo\xC3\xAB@example.com", "Zo\xC3\xAB <Z> \xC3\x9Cnal", "p&ss>1", s);
             return new_account_header_block(body.size(), s);
         }},
    };
    return *cases;
}

class GoldenRequest : public testing::TestWithParam<GoldenCase> {};

// Compares the whole text at once, so a change in order, spacing or escaping fails even when the
// XML would mean the same.
TEST_P(GoldenRequest, MatchesFileWhole) {
    const std::string expected = qv_test::read_golden(GetParam().file);
    // ASSERT ends the test here, so an absent file is reported by name and not as a long text
    // difference.
    ASSERT_FALSE(expected.empty()) << "golden file missing: " << GetParam().file;
    EXPECT_EQ(GetParam().write(golden_settings()), expected);
}

INSTANTIATE_TEST_SUITE_P(Writers, GoldenRequest, testing::ValuesIn(golden_cases()),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "login.xml" becomes "login_xml". File names that differ
                             // only in punctuation would end up as the same name, which is not
                             // allowed. The cast is there because isalnum is undefined for
                             // negative char values.
                             std::string name = info.param.file;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

TEST(RequestFrame, StartsWithDeclarationDirectlyFollowedByEnvelope) {
    const ServiceSettings s = golden_settings();
    for (const auto& c : golden_cases()) {
        // The .txt case is an HTTP header block, not XML, so neither rule below applies to it.
        if (std::string_view(c.file).ends_with(".txt"))
            continue;
        const std::string text = c.write(s);
        EXPECT_TRUE(text.starts_with("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "))
            << c.file;
        // Holds for the whole request, not just its start; the test values contain no line breaks
        // or tabs themselves, so one found here would come from the writer.
        EXPECT_EQ(text.find_first_of("\r\n\t"), std::string::npos) << c.file;
    }
}

TEST(RequestFrame, WriterEmptiesOutputFirst) {
    const ServiceSettings s = golden_settings();
    // A caller may reuse one string for several requests; appending to the old content would put
    // text before the XML declaration.
    std::string out = "left over from before";
    write_soap_request(out, caller_token(s), SendEnvelopeBody{"e", "a"}, s);
    EXPECT_TRUE(out.starts_with("<?xml"));
}

TEST(RequestFrame, EmptyPasswordKeepsTypeAttributeAndNoContent) {
    const ServiceSettings s = golden_settings();
    std::string out;
    write_soap_request(out, {"user", "", s.ws_nonce}, SendEnvelopeBody{"e", "a"}, s);
    // The type attribute must be followed at once by a separate closing tag; a self-closed element
    // would fail.
    EXPECT_NE(out.find("#PasswordText\"></wsse:Password>"), std::string::npos);
}

// Uses two different body types, so the nonce is shown to come from the token passed in and not
// from the kind of request.
TEST(RequestFrame, EveryRequestCarriesTheSameNonce) {
    const ServiceSettings s = golden_settings();
    std::string first, second;
    write_soap_request(first, caller_token(s), SendEnvelopeBody{"e1", "a"}, s);
    write_soap_request(second, caller_token(s), GetAuthenticationTokenBody{"e2"}, s);
    const std::string nonce = ">" + s.ws_nonce + "</wsse:Nonce>";
    EXPECT_NE(first.find(nonce), std::string::npos);
    EXPECT_NE(second.find(nonce), std::string::npos);
}

TEST(RequestFrame, LoginFixedPartsLeave4928BytesOfA6000ByteBuffer) {
    // The built-in credentials have fixed lengths; with them, everything of the
    // Login request but e-mail and password takes 1071 bytes.
    const ServiceSettings defaults;
    std::string out;
    const std::string user = login_header_username(defaults);
    // With both body values empty only the fixed parts are counted: 1071 + 4928 = 5999, one byte
    // short of 6000. Changing the length of a default credential or of the markup changes this
    // number. Escaping counts towards the variable part, where one & takes five bytes.
    write_soap_request(out, {user, defaults.login_api_password, defaults.ws_nonce},
                       LoginBody{"", ""}, defaults);
    EXPECT_EQ(out.size(), 1071u);
}

struct EscapeCase {
    const char* value;
    const char* written;
};

// Shows the value in quotation marks, which makes empty text and outer spaces visible in a
// failure.
void PrintTo(const EscapeCase& c, std::ostream* os) {
    *os << qv_test::quoted(c.value);
}

class ValueEscaping : public testing::TestWithParam<EscapeCase> {};

TEST_P(ValueEscaping, ReplacesOnlyTheThreeMarkupCharacters) {
    std::string out;
    append_escaped(out, GetParam().value);
    EXPECT_EQ(out, GetParam().written);
    // The length computed beforehand must agree with what is really written: "a&b" gives 1 + 5 + 1
    // = 7 for both.
    EXPECT_EQ(escaped_length(GetParam().value), out.size());
}

// Input is taken as plain text, so "&amp;" is escaped again and not recognised as already escaped.
// Quotation marks, spaces and the bytes of accented letters pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Values, ValueEscaping,
    testing::Values(EscapeCase{"", ""}, EscapeCase{"plain text", "plain text"},
                    EscapeCase{"a&b", "a&amp;b"}, EscapeCase{"<tag>", "&lt;tag&gt;"},
                    EscapeCase{"&amp;", "&amp;amp;"},
                    EscapeCase{" 'quoted' \"too\" ", " 'quoted' \"too\" "},
                    EscapeCase{"\xC3\xA9t\xC3\xA9 & co", "\xC3\xA9t\xC3\xA9 &amp; co"}));

TEST(RequestFrame, UserNameAndPasswordAreEscapedInTheHeader) {
    const ServiceSettings s = golden_settings();
    std::string out;
    write_soap_request(out, {"a&b", "x<y", s.ws_nonce}, SendEnvelopeBody{"e", "a"}, s);
    EXPECT_NE(out.find("<wsse:Username>a&amp;b</wsse:Username>"), std::string::npos);
    EXPECT_NE(out.find("#PasswordText\">x&lt;y</wsse:Password>"), std::string::npos);
}

std::string create_with(std::vector<std::string> list, bool use_user_name, std::string subject) {
    const ServiceSettings s = golden_settings();
    // These are views into list, which is a by-value parameter and so lives until the request has
    // been written.
    std::vector<std::string_view> emails(list.begin(), list.end());
    std::string out;
    write_soap_request(out, caller_token(s),
                       CreateEnvelopeBody{"1", "QUJD", emails, use_user_name, "Ann", subject}, s);
    return out;
}

TEST(CreateEnvelopeRequest, NoRecipientsElementWithoutAddresses) {
    const std::string out = create_with({}, false, "s");
    // Left without its closing bracket so that it matches an empty self-closed element as well as
    // an opening tag.
    EXPECT_EQ(out.find("<Recipients"), std::string::npos);
    EXPECT_EQ(out.find("<Recipient>"), std::string::npos);
}

TEST(CreateEnvelopeRequest, TwelveRecipientsAreNumberedInFull) {
    // Twelve takes the numbering into two digits. The position, counted from 1, appears in the ID,
    // the default user name, the routing order and the role name.
    std::vector<std::string> list;
    for (int i = 1; i <= 12; ++i)
        list.push_back("r" + std::to_string(i) + "@example.com");
    const std::string out = create_with(list, false, "s");
    EXPECT_NE(out.find("<Recipient><ID>12</ID><UserName>User 12</UserName><Email>r12@example.com"
                       "</Email>"),
              std::string::npos);
    EXPECT_NE(out.find("<RoutingOrder>12</RoutingOrder><Note/><RoleName>Signer 12</RoleName>"),
              std::string::npos);
}

TEST(CreateEnvelopeRequest, UserNameFlagDecidesRecipientNames) {
    // Looks at the second recipient, because with the flag set the one name given applies to the
    // others as well as to the first. With the flag off it must not appear anywhere in the
    // request.
    EXPECT_NE(create_with({"a@x", "b@x"}, true, "s").find("<ID>2</ID><UserName>Ann</UserName>"),
              std::string::npos);
    EXPECT_EQ(create_with({"a@x"}, false, "s").find("Ann"), std::string::npos);
}

TEST(CreateEnvelopeRequest, EmptySubjectGivesEmptyElement) {
    // An empty subject keeps its element, unlike an empty recipient list, which leaves its element
    // out.
    EXPECT_NE(create_with({}, false, "").find("<Subject></Subject><EmailBlurb>"),
              std::string::npos);
}

TEST(CreateEnvelopeRequest, FrameAroundDocumentJoinsToTheWholeRequest) {
    const ServiceSettings s = golden_settings();
    const std::vector<std::string_view> emails{"a@x"};
    CreateEnvelopeBody body{"1", "JVBERi0=", emails, false, "", "subject"};
    std::string whole;
    write_soap_request(whole, caller_token(s), body, s);
    // The frame is the request cut open where the document goes. The body passed in still carries
    // the document text, but neither part may contain it: prefix, document and suffix joined must
    // equal the request written in one go.
    CreateEnvelopeFrame frame = write_create_envelope_frame(caller_token(s), body, s);
    EXPECT_TRUE(frame.prefix.ends_with("<PDFBytes>"));
    EXPECT_TRUE(frame.suffix.starts_with("</PDFBytes>"));
    EXPECT_EQ(frame.prefix + "JVBERi0=" + frame.suffix, whole);
}

TEST(CreateEnvelopeRequest, TransactionIdIsEscapedInBothPlacesAndAbsentWhenEmpty) {
    const ServiceSettings s = golden_settings();
    const std::vector<std::string_view> emails{"a@x"};
    std::string with, without;
    write_soap_request(with, caller_token(s),
                       CreateEnvelopeBody{"1", "QUJD", emails, false, "", "s", "t<&>"}, s);
    // Leaves out the last field, so the transaction ID is empty. The search below for
    // "TransactionID" covers both the element and the custom field's name, which contains the same
    // word.
    write_soap_request(without, caller_token(s),
                       CreateEnvelopeBody{"1", "QUJD", emails, false, "", "s"}, s);
    EXPECT_NE(with.find("<Envelope><TransactionID>t&lt;&amp;&gt;</TransactionID><AccountId>"),
              std::string::npos);
    EXPECT_NE(with.find("<Name>QuarvelTransactionID</Name><Show>False</Show>"
                        "<Required>False</Required><Value>t&lt;&amp;&gt;</Value>"),
              std::string::npos);
    EXPECT_EQ(without.find("TransactionID"), std::string::npos);
    EXPECT_EQ(without.find("<CustomFields>"), std::string::npos);
}

TEST(LookupRequests, SynchEnvelopeDoesNotBlockAndTheFilterTakesAccountTimeAndIndex) {
    const ServiceSettings s = golden_settings();
    std::string synch, statuses;
    write_soap_request(synch, caller_token(s), SynchEnvelopeBody{"t&1", "1234567"}, s);
    // The two empty fields must leave no trace: the expected ending spells out the entire filter,
    // so an extra element between the start time and the index would fail.
    write_soap_request(statuses, caller_token(s),
                       RequestStatusesExBody{"1234567", "2026-12-30T14:50:00Z", {}, {}, 20}, s);
    EXPECT_TRUE(synch.ends_with(R"(<SynchEnvelope xmlns="http://www.docusign.net/API/3.0">)"
                                "<TransactionID>t&amp;1</TransactionID><AccountID>1234567"
                                "</AccountID><Block>false</Block></SynchEnvelope></soap:Body>"
                                "</soap:Envelope>"))
        << synch;
    EXPECT_TRUE(statuses.ends_with(
        R"(<RequestStatusesEx xmlns="http://www.docusign.net/API/3.0"><EnvelopeStatusFilter>)"
        "<AccountId>1234567</AccountId><BeginDateTime>2026-12-30T14:50:00Z</BeginDateTime>"
        "<StartAtIndex>20</StartAtIndex></EnvelopeStatusFilter></RequestStatusesEx></soap:Body>"
        "</soap:Envelope>"))
        << statuses;
}

TEST(RecipientTokenRequest, ReaderEditionNamedWithItsSpaceOnCancelAndDecline) {
    const ServiceSettings s = golden_settings();
    std::string out;
    write_soap_request(out, caller_token(s),
                       RequestRecipientTokenBody{"e", "u", "m", "Quarvel Reader"}, s);
    // The spaces in the page name and in the title stay as they are; turning them into %20 or +
    // would fail.
    EXPECT_NE(out.find("<OnCancel>" + s.return_page_base_url +
                       "processing_sign_on_finish later.html?app_title=Quarvel Reader</OnCancel>"),
              std::string::npos);
    EXPECT_NE(out.find("?app_title=Quarvel Reader</OnDecline>"), std::string::npos);
    // The element is written even though no value for it is passed in this request.
    EXPECT_NE(out.find("<ClientUserID></ClientUserID>"), std::string::npos);
}

} // namespace
