// The sixteen registered window messages: each member of the table holds the
// number the window system gives its name, the name as the other windows of the
// process (and this test) write it; the names are registered in their fixed
// order when the table is first asked for; no two numbers alike.
#include "session/registered_messages.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

using session::RegisteredMessages;

struct Expected {
    platform::MessageId RegisteredMessages::*member;
    const char* name;
};

// In registration order.
constexpr Expected kExpected[] = {
    {&RegisteredMessages::begin_navigate, "BEGIN_NAVIGATE"},
    {&RegisteredMessages::catch_on_complete_page, "CATCH_ON_COMPLETE_PAGE"},
    {&RegisteredMessages::catch_send_on_complete_page, "CATCH_SEND_ON_COMPLETE_PAGE"},
    {&RegisteredMessages::catch_sign_on_viewing_complete_page,
     "CATCH_SIGN_ON_VIEWING_COMPLETE_PAGE"},
    {&RegisteredMessages::catch_sign_on_cancel_page, "CATCH_SIGN_ON_CANCEL_PAGE"},
    {&RegisteredMessages::catch_sign_on_decline_page, "CATCH_SIGN_ON_DECLINE_PAGE"},
    {&RegisteredMessages::progress_done, "PROGRESS_DONE"},
    {&RegisteredMessages::catch_sign_on_fax_pending_page, "CATCH_SIGN_ON_FAX_PENDING_PAGE"},
    {&RegisteredMessages::web_connection_failed, "WEB_CONNECTION_FAILED"},
    {&RegisteredMessages::catch_send_on_save, "CATCH_SEND_ON_SAVE"},
    {&RegisteredMessages::catch_send_on_cancel, "CATCH_SEND_ON_CANCEL"},
    {&RegisteredMessages::catch_send_on_error, "CATCH_SEND_ON_ERROR"},
    {&RegisteredMessages::catch_send_on_session_end, "CATCH_SEND_ON_SESSION_END"},
    {&RegisteredMessages::quarvel_connection_established, "QUARVEL_CONNECTION_ESTABLISHED"},
    {&RegisteredMessages::quarvel_connection_time_out, "QUARVEL_CONNECTION_TIME_OUT"},
    {&RegisteredMessages::docusign_exception, "DOCUSIGN_EXCEPTION"},
};
static_assert(std::size(kExpected) == std::size(session::registered_message_names));

TEST(RegisteredMessages, EachMemberIsTheNumberOfItsName) {
    const RegisteredMessages& ids = session::registered_messages();
    std::set<platform::MessageId> distinct;
    for (const Expected& e : kExpected) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(ids.*e.member, platform::register_window_message(e.name));
        EXPECT_GE(ids.*e.member, 0xC000u);
        distinct.insert(ids.*e.member);
    }
    EXPECT_EQ(distinct.size(), std::size(kExpected));
}

TEST(RegisteredMessages, TheTableNamesTheMessagesInTheirOrder) {
    for (std::size_t i = 0; i < std::size(kExpected); ++i)
        EXPECT_STREQ(session::registered_message_names[i], kExpected[i].name) << "entry " << i;
}

// In a process that registered nothing yet, the first use registers the
// sixteen names one after the other, in the order above.
TEST(RegisteredMessagesDeathTest, TheFirstUseRegistersThemInOrder) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const RegisteredMessages& ids = session::registered_messages();
            const platform::MessageId first = ids.*kExpected[0].member;
            int out_of_order = 0;
            for (std::size_t i = 0; i < std::size(kExpected); ++i)
                if (ids.*kExpected[i].member != first + i)
                    ++out_of_order;
            std::exit(out_of_order);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
