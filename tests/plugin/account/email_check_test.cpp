#include "account/email_check.h"
#include "tests/support/case_text.h"

#include <gtest/gtest.h>

namespace {

struct EmailCase {
    const char* text;
    bool accepted;
};

void PrintTo(const EmailCase& c, std::ostream* os) {
    *os << qv_test::quoted(c.text) << (c.accepted ? " accepted" : " refused");
}

class BasicEmailCheck : public ::testing::TestWithParam<EmailCase> {};

TEST_P(BasicEmailCheck, LooksOnlyAtThePositionsOfAtAndDot) {
    EXPECT_EQ(account::basic_email_check(GetParam().text), GetParam().accepted)
        << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BasicEmailCheck,
    ::testing::Values(EmailCase{"a@b.c", true},            // the shortest sensible form
                      EmailCase{"user@example.com", true}, //
                      EmailCase{"a@b..c", true},           // two dots in a row pass
                      EmailCase{" a@b.c", true},           // a blank before the "@" passes
                      EmailCase{"first.last@b.c", true},   // a dot before the "@" is fine
                      EmailCase{"a@b.c.d", true},          //
                      EmailCase{"", false},                //
                      EmailCase{"abc", false},             // no "@"
                      EmailCase{"@b.c", false},            // "@" first
                      EmailCase{"a.b@c", false},           // the only "." before the "@"
                      EmailCase{"a@.c", false},            // "." right after the "@"
                      EmailCase{"a@b.", false},            // ends with the first "."
                      EmailCase{"a@b.c@d", false},         // a second "@" after that "."
                      EmailCase{"a@@b.c", true},           // the second "@" lies before the "."
                      EmailCase{"   ", false}));

} // namespace

namespace {

class SignUpEmailCheck : public ::testing::TestWithParam<EmailCase> {};

TEST_P(SignUpEmailCheck, TestsALowerCasedCopyRuleByRule) {
    const std::string text = GetParam().text;
    EXPECT_EQ(account::sign_up_email_check(std::u16string(text.begin(), text.end())),
              GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignUpEmailCheck,
    ::testing::Values(EmailCase{"user@example.com", true},       //
                      EmailCase{"John.Smith@Example.COM", true}, // capitals test as lower case
                      EmailCase{"a@mail.eu.example.org", true},  // several labels
                      EmailCase{"a@b-c.de", true},               // "-" in the first label
                      EmailCase{"a@_b.de", true},                // "_" right after "@"
                      EmailCase{"a@9b.de", true},                //
                      EmailCase{"a@b..de", true},                // dots between d and e
                      EmailCase{"", false},                      //
                      EmailCase{"@example.com", false},          // nothing before "@"
                      EmailCase{"a@b@example.com", false},       // a second "@"
                      EmailCase{"a(b@example.com", false},       // "(" before "@"
                      EmailCase{"a,b@example.com", false},       // "," before "@"
                      EmailCase{"a\"b@example.com", false},      // a quotation mark before "@"
                      EmailCase{"a@.example.com", false},        // "." right after "@"
                      EmailCase{"a@-b.com", false},              // "-" right after "@"
                      EmailCase{"a@b.c1", false},                // a digit after the last "."
                      EmailCase{"a@b.com.", false},              // ends in "."
                      EmailCase{"a@b.", false},                  // the first "." is last
                      EmailCase{"a@example", false},             // no "." after "@"
                      EmailCase{"a@b.my-site.com", false},       // "-" after the first "."
                      EmailCase{"a@b.c", true}));                // the shortest form

} // namespace
