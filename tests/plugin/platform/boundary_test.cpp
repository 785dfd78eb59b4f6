// The guard at the edges where callers cannot take an exception: whatever the
// body throws stops there, the caller gets the agreed failure value, and the
// log names what was running and why.
#include "platform/boundary.h"
#include "tests/support/logged.h"

#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace {

using qv_test::logged_by;

struct Case {
    const char* name;
    std::function<int()> body;
    int result;
    std::string log;
};

TEST(Boundary, AnExceptionStopsAtTheGuardAndIsLogged) {
    const Case cases[] = {
        {"returns", [] { return 7; }, 7, ""},
        {"standard exception", []() -> int { throw std::runtime_error("disk on fire"); }, -1,
         "quarvel-docusign: the test callback failed: disk on fire\n"},
        {"other exception", []() -> int { throw 42; }, -1,
         "quarvel-docusign: the test callback failed\n"},
    };
    for (const Case& c : cases) {
        int result = 0;
        const std::string log =
            logged_by([&] { result = platform::guarded_or("the test callback", -1, c.body); });
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(log, c.log) << c.name;

        bool ran = false;
        const std::string void_log = logged_by([&] {
            platform::guarded("the test callback", [&] {
                ran = true;
                c.body();
            });
        });
        EXPECT_TRUE(ran) << c.name;
        EXPECT_EQ(void_log, c.log) << c.name;
    }
}

} // namespace
