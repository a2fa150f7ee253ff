#include "platform/runtime/invariant.h"

#include <thread>

#include <gtest/gtest.h>

#include "platform/runtime/log_stderr.h"

namespace {

// The child of a death test writes its log to standard error, where the test reads it.
void logToErrorStream() { plat::rt::setupErrorStreamLogging(plat::rt::LogLevel::debug); }

int kept(int n) {
    KIT_ASSERT(n > 0, "a count is positive");
    return n;
}

void onAnotherThread() {
    std::thread other([] { KIT_ASSERT_MAIN_THREAD(); });
    other.join();
}

}  // namespace

// The builds with tests stop at a broken invariant: the test that broke it fails there.
TEST(InvariantDeathTest, ABrokenInvariantStopsTheProgramNamingItsCondition) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_TRUE(plat::rt::assertsStop()) << "a build with tests runs with KITLIST_ASSERTS on";
    EXPECT_EQ(kept(3), 3);
    EXPECT_DEATH(
        {
            logToErrorStream();
            kept(0);
        },
        "invariant broken: a count is positive \\(n > 0 is false\\)");
    EXPECT_DEATH(
        {
            logToErrorStream();
            plat::rt::MainQueue::shared().bindToCurrentThread();
            onAnotherThread();
        },
        "invariant broken: called on the main thread only");
}

TEST(InvariantTest, TheMainThreadCheckHoldsOnTheBoundThreadOnly) {
    plat::rt::MainQueue::shared().bindToCurrentThread();
    EXPECT_TRUE(plat::rt::MainQueue::mayActAsMainThread());
    bool elsewhere = true;
    std::thread other([&] { elsewhere = plat::rt::MainQueue::mayActAsMainThread(); });
    other.join();
    EXPECT_FALSE(elsewhere);
}
