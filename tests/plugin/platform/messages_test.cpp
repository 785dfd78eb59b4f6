#include "platform/messages.h"

#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct Recorder : platform::MessageTarget {
    std::vector<platform::MessageId> seen;
    bool on_message(platform::MessageId m, platform::WParam, platform::LParam) override {
        seen.push_back(m);
        return true;
    }
};

TEST(RegisteredMessages, SameNameSameNumberAcrossThreads) {
    std::vector<platform::MessageId> ids(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { ids[i] = platform::register_window_message("SAME_NAME"); });
    for (auto& t : threads)
        t.join();
    for (auto id : ids)
        EXPECT_EQ(id, ids[0]);
    EXPECT_GE(ids[0], 0xC000u);
    EXPECT_NE(platform::register_window_message("OTHER_NAME"), ids[0]);
}

TEST(PostQueue, MessageToDeadWindowIsDropped) {
    auto target = std::make_unique<Recorder>();
    auto handle = target->handle();
    auto msg = platform::register_window_message("DROP_TEST");
    // Queued while alive, receiver dies before the drain: nothing is delivered.
    ASSERT_TRUE(platform::post_message(handle, msg, 0, 0));
    target.reset();
    EXPECT_EQ(platform::drain_posted_messages(), 0u);
    EXPECT_FALSE(platform::is_window(handle));
    EXPECT_FALSE(platform::post_message(handle, msg, 0, 0));
}

TEST(PostQueue, WorkerPostsArriveInOrderOnPumpingThread) {
    Recorder r;
    auto a = platform::register_window_message("ORDER_A");
    auto b = platform::register_window_message("ORDER_B");
    std::thread worker([&] {
        platform::post_message(r.handle(), a, 0, 0);
        platform::post_message(r.handle(), b, 0, 0);
    });
    EXPECT_TRUE(platform::pump_until([&] { return r.seen.size() == 2; }, std::chrono::seconds(5)));
    worker.join();
    EXPECT_EQ(r.seen, (std::vector<platform::MessageId>{a, b}));
}

TEST(PostQueue, TaskForDeadWindowIsDroppedAndReleased) {
    auto target = std::make_unique<Recorder>();
    const auto handle = target->handle();
    auto owned = std::make_shared<int>(7);
    std::weak_ptr<int> watch = owned;
    bool ran = false;
    ASSERT_TRUE(
        platform::post_task(handle, [&ran, owned = std::move(owned)] { ran = *owned == 7; }));
    target.reset();
    EXPECT_EQ(platform::drain_posted_messages(), 0u);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(watch.expired()) << "a dropped task still holds what it captured";
    EXPECT_FALSE(platform::post_task(handle, [&ran] { ran = true; }));
    EXPECT_EQ(platform::drain_posted_messages(), 0u);
    EXPECT_FALSE(ran);
}

TEST(PostQueue, TasksAndMessagesKeepTheirOrder) {
    Recorder r;
    auto a = platform::register_window_message("ORDER_TASK_A");
    auto c = platform::register_window_message("ORDER_TASK_C");
    std::thread worker([&] {
        platform::post_message(r.handle(), a, 0, 0);
        platform::post_task(r.handle(), [&r] { r.seen.push_back(0); });
        platform::post_message(r.handle(), c, 0, 0);
    });
    EXPECT_TRUE(platform::pump_until([&] { return r.seen.size() == 3; }, std::chrono::seconds(5)));
    worker.join();
    EXPECT_EQ(r.seen, (std::vector<platform::MessageId>{a, 0, c}));
}

} // namespace
