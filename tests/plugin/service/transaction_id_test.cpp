// Transaction IDs: the UUID text form, and no two alike, also when made on
// several threads at once.
#include "service/transaction_id.h"

#include <gtest/gtest.h>
#include <mutex>
#include <regex>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(TransactionId, IsAVersionFourUuidAndNeverRepeats) {
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::mutex mutex;
    std::set<std::string> seen;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                const std::string id = service::new_transaction_id();
                std::lock_guard lock(mutex);
                EXPECT_TRUE(std::regex_match(id, form)) << id;
                EXPECT_TRUE(seen.insert(id).second) << "repeated: " << id;
            }
        });
    for (auto& t : threads)
        t.join();
}

} // namespace
