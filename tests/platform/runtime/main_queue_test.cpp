/*
 * Checks the order, timing and thread of work on the main queue. The fixture tests use the shared
 * queue with a virtual clock, where time stands still until advance moves it, so due times can be
 * checked exactly. The remaining tests run a queue of their own on the real clock until a task
 * calls quit. They bind the shared queue to the test's thread again at the end, because other
 * tests rely on that binding.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/main_queue.h"

using plat::rt::MainQueue;

namespace {
class MainQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        q.bindToCurrentThread();
        q.setVirtualClock(true);
        q.reset();
    }
    // Tasks refer to the fixture's log, so none may stay in the shared queue after the fixture is
    // gone.
    void TearDown() override { q.reset(); }
    MainQueue& q = MainQueue::shared();
    std::vector<std::string> log;
};
}  // namespace

TEST_F(MainQueueTest, RunsInDueOrderAndFifoForEqualTimes) {
    q.after(1.0, [&] { log.push_back("1.0a"); });
    q.after(0.3, [&] { log.push_back("0.3"); });
    q.async([&] { log.push_back("now-a"); });
    q.after(1.0, [&] { log.push_back("1.0b"); });
    q.async([&] { log.push_back("now-b"); });

    q.runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"now-a", "now-b"}));
    // Stops just short of 0.3, and the next step of 0.01 reaches it, which shows that a task runs
    // at its due time and not before.
    q.advance(0.29);
    EXPECT_EQ(log.size(), 2u);
    q.advance(0.01);
    EXPECT_EQ(log.back(), "0.3");
    q.advance(5);
    EXPECT_EQ(log, (std::vector<std::string>{"now-a", "now-b", "0.3", "1.0a", "1.0b"}));
    EXPECT_DOUBLE_EQ(q.now(), 5.3);
}

TEST_F(MainQueueTest, AsyncRunsAfterTheCallerReturnsAndDelaysCountFromTheirOwnTask) {
    q.async([&] {
        q.async([&] { log.push_back("inner"); });
        q.after(0.5, [&] { log.push_back("later"); });
        log.push_back("outer");
    });
    q.runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"outer", "inner"}));
    // A task that comes due during advance sees the clock at its own due time.
    q.advance(0.2);
    q.after(0.5, [&] { log.push_back("from-0.2"); });
    // Moves the clock from 0.2 to 1.2. "later" is due at 0.5 and "from-0.2" at 0.2 + 0.5 = 0.7, so
    // they run in that order.
    q.advance(1.0);
    EXPECT_EQ(log, (std::vector<std::string>{"outer", "inner", "later", "from-0.2"}));
}

TEST_F(MainQueueTest, PostFromWorkerThreadRunsOnMainThread) {
    std::atomic<bool> ranOnMain{false};
    EXPECT_TRUE(MainQueue::isMainThread());
    std::thread worker([&] {
        EXPECT_FALSE(MainQueue::isMainThread());
        q.postFromAnyThread([&] { ranOnMain = MainQueue::isMainThread(); });
    });
    // After the join the task is certain to be queued, so runUntilIdle cannot miss it.
    worker.join();
    q.runUntilIdle();
    EXPECT_TRUE(ranOnMain);
}

TEST_F(MainQueueTest, ThrowingTaskDoesNotStopTheLoop) {
    q.async([] { throw std::runtime_error("boom"); });
    q.async([&] { log.push_back("after"); });
    q.runUntilIdle();
    EXPECT_EQ(log, std::vector<std::string>{"after"});
}

TEST(MainQueueRealClock, RunStopsAtQuit) {
    MainQueue loop;
    int ran = 0;
    loop.after(0.01, [&] { ++ran; });
    loop.after(0.02, [&] { loop.quit(); });
    loop.run();
    EXPECT_EQ(ran, 1);
    MainQueue::shared().bindToCurrentThread();
}

// The real loop waits for its earliest timer; one added meanwhile for sooner (by a task on the loop, or
// by another thread while the loop may already be waiting) still runs on time, not after the later one.
TEST(MainQueueRealClock, ATimerAddedWhileTheLoopWaitsForALaterOneRunsOnTime) {
    for (bool fromWorker : {false, true}) {
        SCOPED_TRACE(fromWorker ? "added by another thread" : "added by a task on the loop");
        MainQueue loop;
        bool late = false;
        // Serves as the fallback: if the loop slept through the sooner timer, this one records it
        // and still ends the run.
        loop.after(60, [&] {
            late = true;
            loop.quit();
        });
        auto addSoon = [&] { loop.after(0.01, [&] { loop.quit(); }); };
        std::thread worker;
        // The worker is started by a task, so the loop is already running when the other thread
        // adds its timer.
        if (fromWorker)
            loop.async([&] { worker = std::thread(addSoon); });
        else
            loop.async(addSoon);
        const auto start = std::chrono::steady_clock::now();
        loop.run();
        // A thread that is still joinable when destroyed ends the program, and this one also uses
        // the local loop.
        if (worker.joinable()) worker.join();
        EXPECT_FALSE(late);
        // The limit lies far from both 0.01 and 60 seconds, so a slow machine does not fail the
        // test.
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 30.0);
    }
    MainQueue::shared().bindToCurrentThread();
}
