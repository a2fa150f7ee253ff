/*
 * Makes UUIDs on four threads at once, then checks their form and that none occurs twice.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/uuid.h"

TEST(UUID, IsVersion4UpperCaseAndUniqueAcrossThreads) {
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::mutex mutex;
    std::set<std::string> seen;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            std::vector<std::string> mine;
            for (int i = 0; i < 500; ++i) mine.push_back(plat::rt::makeUUIDString());
            // Taken only after the UUIDs are made, so the lock does not keep the threads from
            // generating side by side.
            std::lock_guard lock(mutex);
            seen.insert(mine.begin(), mine.end());
            for (const auto& u : mine) EXPECT_TRUE(std::regex_match(u, form)) << u;
        });
    for (auto& t : threads) t.join();
    // 4 times 500; a duplicate would make the set smaller.
    EXPECT_EQ(seen.size(), 2000u);
}
