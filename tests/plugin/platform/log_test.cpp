// The plug-in's log: every line carries the one prefix and stays one line, and
// the platform's own causes are written through it.
#include "platform/backend.h"
#include "platform/log.h"
#include "tests/support/logged.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

struct LogCase {
    const char* name;
    std::function<void()> write;
    std::string line;
};

TEST(Log, EveryLineHasTheOnePrefixAndStaysOneLine) {
    const LogCase cases[] = {
        {"line", [] { platform::log_line("usage report: sent"); },
         "quarvel-docusign: usage report: sent\n"},
        {"line breaks inside", [] { platform::log_line("first\nsecond\rthird"); },
         "quarvel-docusign: first second third\n"},
        {"error and its reason",
         [] { platform::log_error("cannot open x.pdf", "Permission denied"); },
         "quarvel-docusign: cannot open x.pdf: Permission denied\n"},
    };
    for (const LogCase& c : cases)
        EXPECT_EQ(qv_test::logged_by(c.write), c.line) << c.name;
}

// This program links no back-end: asking for one ends the process, after a line
// in the log saying why.
TEST(LogDeathTest, AMissingBackEndIsLoggedBeforeTheProcessEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(platform::backend(), "quarvel-docusign: no window-system back-end chosen\n");
    EXPECT_DEATH(platform::select_toolkit(platform::Toolkit::headless),
                 "quarvel-docusign: the requested back-end is not linked in\n");
}

} // namespace
