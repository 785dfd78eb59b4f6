#include "session/registered_messages.h"

#include <gtest/gtest.h>
#include <set>

namespace {

TEST(RegisteredMessages, SixteenDistinctNumbersThatMatchTheirNames) {
    const session::RegisteredMessages& ids = session::registered_messages();
    const platform::MessageId* numbers = &ids.begin_navigate;
    std::set<platform::MessageId> distinct;
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(session::registered_message_names[i]);
        // Any part of the plug-in that registers the name itself gets the same number.
        EXPECT_EQ(platform::register_window_message(session::registered_message_names[i]),
                  numbers[i]);
        EXPECT_GE(numbers[i], 0xC000u);
        distinct.insert(numbers[i]);
    }
    EXPECT_EQ(distinct.size(), 16u);
    EXPECT_EQ(ids.quarvel_connection_time_out,
              platform::register_window_message("QUARVEL_CONNECTION_TIME_OUT"));
}

} // namespace
