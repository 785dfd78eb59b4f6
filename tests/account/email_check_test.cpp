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
