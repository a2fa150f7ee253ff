// Work a full disk refused, tried again every interval and at once when nudged, until it is done.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/runtime/main_queue.h"
#include "platform/store/room_retry.h"

namespace {

using plat::store::RoomRetry;
using Outcome = RoomRetry::Outcome;

class RoomRetryTest : public ::testing::Test {
protected:
    void SetUp() override {
        queue.bindToCurrentThread();
        queue.setVirtualClock(true);
        queue.reset();
    }
    void TearDown() override { queue.reset(); }
    // An attempt that records each try and answers as `room` says.
    RoomRetry::Attempt attempt(const std::string& name) {
        return [this, name] {
            tries.push_back(name + "@" + std::to_string(std::lround(queue.now() * 10)));
            return room ? Outcome::done : Outcome::stillFull;
        };
    }
    plat::rt::MainQueue& queue = plat::rt::MainQueue::shared();
    std::vector<std::string> tries;
    bool room = false;
};

TEST_F(RoomRetryTest, ARefusedAttemptIsTriedEveryIntervalUntilItIsDone) {
    RoomRetry retry(2.0);
    std::vector<bool> heard;
    auto watching = retry.observe([&](bool waiting) { heard.push_back(waiting); });
    retry.add("store", attempt("store"));
    EXPECT_TRUE(retry.waiting());
    queue.advance(1.5);
    EXPECT_EQ(tries, std::vector<std::string>{}) << "not before the interval";
    queue.advance(4.5);
    EXPECT_EQ(tries, (std::vector<std::string>{"store@20", "store@40", "store@60"}));
    room = true;
    queue.advance(2.0);
    EXPECT_EQ(tries.back(), "store@80");
    EXPECT_FALSE(retry.waiting());
    queue.advance(10.0);
    EXPECT_EQ(tries.size(), 4u) << "done: no more tries";
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
}

TEST_F(RoomRetryTest, ANudgeTriesAtOnceAndANameHoldsOneAttempt) {
    RoomRetry retry(3.0);
    retry.nudge();
    queue.runUntilIdle();
    EXPECT_TRUE(tries.empty()) << "nothing held, nothing tried";
    retry.add("store", attempt("old store"));
    retry.add("store", attempt("store"));  // in place of the one of the same name
    retry.add("sync", attempt("sync"));
    EXPECT_EQ(retry.waitingFor(), (std::vector<std::string>{"store", "sync"}));
    queue.advance(1.0);
    retry.nudge();
    queue.runUntilIdle();
    EXPECT_EQ(tries, (std::vector<std::string>{"store@10", "sync@10"}));
    // The next try comes an interval after the nudged one, not at the first one's time.
    queue.advance(2.5);
    EXPECT_EQ(tries.size(), 2u);
    queue.advance(0.5);
    EXPECT_EQ(tries.size(), 4u);
    retry.remove("sync");
    room = true;
    queue.advance(3.0);
    EXPECT_EQ(tries.back(), "store@70");
    EXPECT_FALSE(retry.waiting());
}

TEST_F(RoomRetryTest, NothingIsTriedOnceTheRetryIsGone) {
    {
        RoomRetry retry(1.0);
        retry.add("store", attempt("store"));
    }
    queue.advance(5.0);
    EXPECT_TRUE(tries.empty());
}

}  // namespace
