// Picking results and errors out of answer texts, and the failure types.
#include "service/failures.h"
#include "service/service_call.h"
#include "service/soap_transport.h"
#include "tests/support/case_text.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using namespace service;

// The expected value separates two outcomes: an empty string means the element is there without
// content, while nullopt means no complete element was found.
struct ElementCase {
    const char* name;
    const char* answer;
    std::optional<std::string> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the case
// type. Without it a failure would print the raw bytes of the struct.
void PrintTo(const ElementCase& c, std::ostream* os) {
    *os << c.name;
}

class ExtractElementText : public testing::TestWithParam<ElementCase> {};

TEST_P(ExtractElementText, FindsFirstCompleteElement) {
    // The tags are matched as literal text, brackets included. That is why a start tag with an
    // attribute is not found in the cases below.
    EXPECT_EQ(extract_element_text(GetParam().answer, "<EnvelopeID>", "</EnvelopeID>"),
              GetParam().expected)
        << GetParam().answer;
}

// An end tag that stands before the start tag spoils the whole answer, even if a proper element
// follows it: "</EnvelopeID><EnvelopeID>abc</EnvelopeID>" gives nullopt, not "abc". With two
// complete elements the first one wins.
INSTANTIATE_TEST_SUITE_P(
    Answers, ExtractElementText,
    testing::Values(ElementCase{"simple", "<r><EnvelopeID>abc</EnvelopeID></r>", "abc"},
                    ElementCase{"first_of_two",
                                "<EnvelopeID>one</EnvelopeID><EnvelopeID>two</EnvelopeID>", "one"},
                    ElementCase{"empty", "<EnvelopeID></EnvelopeID>", ""},
                    ElementCase{"missing_start", "<r>abc</EnvelopeID></r>", std::nullopt},
                    ElementCase{"missing_end", "<r><EnvelopeID>abc</r>", std::nullopt},
                    ElementCase{"end_tag_first", "</EnvelopeID><EnvelopeID>abc", std::nullopt},
                    ElementCase{"end_tag_first_then_proper",
                                "</EnvelopeID><EnvelopeID>abc</EnvelopeID>", std::nullopt},
                    ElementCase{"with_attributes_not_found", "<EnvelopeID a=\"1\">abc</EnvelopeID>",
                                std::nullopt},
                    ElementCase{"nothing", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike the literal tag search above, this lookup accepts attributes in the start tag. Nullopt
// again means no usable element, and an empty string an element without text.
struct ReasonCase {
    const char* name;
    const char* answer;
    std::optional<std::string> expected;
};

void PrintTo(const ReasonCase& c, std::ostream* os) {
    *os << c.name;
}

class ExtractErrorReason : public testing::TestWithParam<ReasonCase> {};

TEST_P(ExtractErrorReason, GivesTextContentOnly) {
    EXPECT_EQ(extract_error_reason(GetParam().answer), GetParam().expected);
}

// In "start_tag_unclosed" the only closing bracket belongs to the end tag, so there is no start
// tag to take content after and the result is nullopt. In "empty" a self-closed element comes
// first and the result is an empty string.
INSTANTIATE_TEST_SUITE_P(
    Answers, ExtractErrorReason,
    testing::Values(
        ReasonCase{"plain", "<detail><ErrorReason>Out of envelopes.</ErrorReason></detail>",
                   "Out of envelopes."},
        ReasonCase{"namespace_attribute",
                   "<ErrorReason xmlns=\"http://www.docusign.net/API/3.0\">The envelope allowance "
                   "for the account has been exceeded.</ErrorReason>",
                   "The envelope allowance for the account has been exceeded."},
        ReasonCase{"several_attributes", "<ErrorReason a=\"1\" b='2'>why</ErrorReason>", "why"},
        ReasonCase{"empty", "<ErrorReason/><ErrorReason></ErrorReason>", ""},
        ReasonCase{"no_reason", "<soap:Fault><faultstring>x</faultstring></soap:Fault>",
                   std::nullopt},
        ReasonCase{"no_end_tag", "<ErrorReason>never closed", std::nullopt},
        ReasonCase{"end_tag_first", "</ErrorReason><ErrorReason>late", std::nullopt},
        ReasonCase{"start_tag_unclosed", "<ErrorReason</ErrorReason>", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct AmpCase {
    const char* in;
    const char* out;
};

void PrintTo(const AmpCase& c, std::ostream* os) {
    *os << qv_test::quoted(c.in);
}

class UnescapeAmp : public testing::TestWithParam<AmpCase> {};

// Text produced by a replacement is not read again: "&amp;amp;" becomes "&amp;" and stops there.
// Other entities such as "&lt;" stay as they are, and so does "&amp" without its semicolon.
TEST_P(UnescapeAmp, OnePassLeftToRight) {
    EXPECT_EQ(unescape_amp(GetParam().in), GetParam().out);
}

// No name function is passed, so GoogleTest numbers the cases. The inputs hold characters that are
// not allowed in test names.
INSTANTIATE_TEST_SUITE_P(
    Texts, UnescapeAmp,
    testing::Values(AmpCase{"a&amp;b&amp;c", "a&b&c"}, AmpCase{"&amp;amp;", "&amp;"},
                    AmpCase{"no entities", "no entities"}, AmpCase{"", ""}, AmpCase{"&amp", "&amp"},
                    AmpCase{"&lt;&amp;", "&lt;&"},
                    AmpCase{
                        "https://h/Member/StartInSession.aspx?StartConsole=1&amp;t=1&amp;send=1",
                        "https://h/Member/StartInSession.aspx?StartConsole=1&t=1&send=1"}));

struct DecodeCase {
    const char* in;
    const char* out;
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << qv_test::quoted(c.in);
}

class DecodeXmlText : public testing::TestWithParam<DecodeCase> {};

// Covers the named XML entities and numeric references, and writes characters as UTF-8. Anything
// that cannot be decoded must come through unchanged rather than be dropped or raise an error.
TEST_P(DecodeXmlText, DecodesWhatTheServiceEscapedAndLeavesTheRest) {
    EXPECT_EQ(decode_xml_text(GetParam().in), GetParam().out);
}

// Decimal 233 and hexadecimal E9 are the same character, U+00E9, which takes the two bytes C3 A9;
// U+1F600 takes four. Zero, the surrogate D800 and 110000, one past the last code point 10FFFF,
// name no usable character and stay as text. So does the reference to 65 padded with many zeros,
// although its value alone would be valid.
INSTANTIATE_TEST_SUITE_P(
    Texts, DecodeXmlText,
    testing::Values(DecodeCase{"Injected &amp; &lt;reason&gt;", "Injected & <reason>"},
                    DecodeCase{"&quot;q&quot; &apos;a&apos;", "\"q\" 'a'"},
                    DecodeCase{"&amp;amp;", "&amp;"}, // one pass
                    DecodeCase{"caf&#233; caf&#xE9; caf&#xe9;",
                               "caf\xC3\xA9 caf\xC3\xA9 caf\xC3\xA9"},
                    DecodeCase{"&#x1F600;", "\xF0\x9F\x98\x80"},
                    DecodeCase{"The envelope allowance for the account has been exceeded.",
                               "The envelope allowance for the account has been exceeded."},
                    // Not references, or references to no character: left as they stand.
                    DecodeCase{"a & b", "a & b"}, DecodeCase{"&amp", "&amp"},
                    DecodeCase{"&nbsp;", "&nbsp;"},
                    DecodeCase{"&#;&#x;&#12a;&#xG1;", "&#;&#x;&#12a;&#xG1;"},
                    DecodeCase{"&#0;&#xD800;&#x110000;", "&#0;&#xD800;&#x110000;"},
                    DecodeCase{"&#0000000000065;", "&#0000000000065;"}, DecodeCase{"&", "&"},
                    DecodeCase{"", ""}));

// The fallback matters only when the answer gives no reason text; a reason that is present wins
// under either setting.
struct ServiceErrorCase {
    const char* name;
    const char* answer;
    service::NoReason fallback;
    std::string expected;
};

void PrintTo(const ServiceErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class ServiceError : public testing::TestWithParam<ServiceErrorCase> {};

TEST_P(ServiceError, ThrowsTheReasonAndNeverAnEmptyText) {
    const service::SoapAnswer answer{500, GetParam().answer};
    try {
        service::throw_service_error(answer, GetParam().fallback);
    } catch (const service::QuarvelException& e) {
        // One side is a std::string, so this compares the text and not the addresses.
        EXPECT_EQ(e.what(), GetParam().expected);
    }
}

// For an empty reason, status_only yields a sentence with the HTTP status, here 500, while
// quote_answer repeats the raw answer followed by the unsupported-characters text. A reason that
// is used is decoded first, so "A &amp; B" is thrown as "A & B".
INSTANTIATE_TEST_SUITE_P(
    Answers, ServiceError,
    testing::Values(
        ServiceErrorCase{"reason", "<ErrorReason>Out of envelopes.</ErrorReason>",
                         service::NoReason::status_only, "Out of envelopes."},
        ServiceErrorCase{"reason_decoded", "<ErrorReason>A &amp; B</ErrorReason>",
                         service::NoReason::quote_answer, "A & B"},
        ServiceErrorCase{"empty_reason", "<ErrorReason></ErrorReason>",
                         service::NoReason::status_only,
                         "DocuSign could not complete the request (HTTP status 500) and gave no "
                         "reason."},
        ServiceErrorCase{"empty_reason_quoted", "<ErrorReason xmlns=\"x\"></ErrorReason>",
                         service::NoReason::quote_answer,
                         "<ErrorReason xmlns=\"x\"></ErrorReason>. There may be some characters "
                         "cannot be supported. Please check."}));

TEST(QuarvelExceptionType, CopiesItsMessageAndCatchesAsStandardException) {
    std::string text = "reason";
    try {
        try {
            QuarvelException original(text);
            // Changed between construction and throw, so an exception that merely pointed at the
            // caller's string would report "changed".
            text = "changed";
            throw original;
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "reason");
            // The bare throw passes on the original object with its full type. Writing "throw e"
            // would slice it to std::exception, and the outer handler would no longer match.
            throw;
        }
    } catch (const QuarvelException& e) {
        QuarvelException copy(e);
        EXPECT_STREQ(copy.what(), "reason");
        // Both sides are char pointers here, so this compares addresses, unlike the text
        // comparison just above.
        EXPECT_NE(copy.what(), e.what()); // its own text, not a shared pointer
    }
}

TEST(Hooks, ProvidersReplaceAndRestoreDefaults) {
    EXPECT_EQ(app_title(), "Quarvel Reader");
    set_app_title_provider([] { return std::string("Quarvel Tessary"); });
    EXPECT_EQ(app_title(), "Quarvel Tessary");
    // The provider is shared by the whole program, so it has to be put back; a null provider
    // brings the default title back. Otherwise tests that run later would see the replaced one.
    set_app_title_provider(nullptr);
    EXPECT_EQ(app_title(), "Quarvel Reader");
    EXPECT_EQ(unsupported_characters_text(),
              "There may be some characters cannot be supported. Please check.");
}

} // namespace
