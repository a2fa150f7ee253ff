/*
 * Exercises a queue that runs tasks on its own worker threads: survival of throwing tasks, order
 * with a single worker, shutdown, and program exit. The tests synchronise through promises,
 * condition variables and joins instead of sleeping, with a long time limit on most waits so that
 * a fault shows as a failure rather than a hang. The exit test runs in a child process, because it
 * has to end the program while a task is still running.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/runtime/global_queue.h"

using plat::rt::GlobalQueue;

namespace {
// Guards against a hang when a fault keeps a task from ever running; never used to pace a test.
constexpr auto kHangGuard = std::chrono::seconds(30);

// Lets tasks wait for each other: each arrives and waits until `count` have arrived.
class Meeting {
public:
    explicit Meeting(int count) : count_(count) {}
    bool arriveAndWait() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        cv_.notify_all();
        // The condition also covers a task that arrives last and need not wait. After the time
        // limit the result is false, which the callers report as a failure.
        return cv_.wait_for(lock, kHangGuard, [&] { return arrived_ >= count_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int count_;
    int arrived_ = 0;
};
}  // namespace

TEST(GlobalQueue, ThrowingTasksLeaveEveryWorkerAlive) {
    GlobalQueue q(2);
    // An int does not derive from std::exception, so a worker that caught only that type would let
    // the second kind escape and end the program.
    for (int i = 0; i < 6; ++i) {
        q.async([] { throw std::runtime_error("boom"); });
        q.async([] { throw 42; });
    }
    // Both workers must still be there to meet each other.
    Meeting meeting(2);
    std::promise<bool> a, b;
    // With only one worker left, this task would hold it while waiting for a partner that could
    // never start.
    q.async([&] { a.set_value(meeting.arriveAndWait()); });
    q.async([&] { b.set_value(meeting.arriveAndWait()); });
    auto fa = a.get_future(), fb = b.get_future();
    ASSERT_EQ(fa.wait_for(kHangGuard), std::future_status::ready);
    ASSERT_EQ(fb.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_TRUE(fa.get());
    EXPECT_TRUE(fb.get());
}

TEST(GlobalQueue, SingleWorkerRunsTasksInOrderOffTheCallingThread) {
    GlobalQueue q(1);
    // Needs no lock: the single worker is the only writer, and this thread reads only after the
    // promise set by the last task.
    std::vector<int> order;
    std::promise<void> done;
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> onCaller{false};
    for (int i = 0; i < 5; ++i)
        q.async([&, i] {
            order.push_back(i);
            if (std::this_thread::get_id() == caller) onCaller = true;
        });
    q.async([&] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(kHangGuard), std::future_status::ready);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(onCaller);
}

TEST(GlobalQueue, ShutdownWaitsForRunningTaskAndDropsTheRest) {
    GlobalQueue q(1);
    std::promise<void> started;
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<bool> firstFinished{false}, laterRan{false};
    q.async([&] {
        started.set_value();
        std::unique_lock lock(m);
        cv.wait_for(lock, kHangGuard, [&] { return release; });
        firstFinished = true;
    });
    q.async([&] { laterRan = true; });
    // Once the first task has started it no longer counts as pending, so the count of one below is
    // the second task alone.
    ASSERT_EQ(started.get_future().wait_for(kHangGuard), std::future_status::ready);
    EXPECT_EQ(q.pendingCount(), 1u);

    // shutdown blocks until the running task ends, and this thread is the one that lets it end, so
    // the call needs a thread of its own.
    std::thread stopper([&] { q.shutdown(); });
    while (q.pendingCount() != 0) std::this_thread::yield();  // shutdown has dropped the waiting task
    {
        // Changing the flag under the lock keeps the task from missing the wake-up between its
        // check and its sleep.
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    stopper.join();
    // shutdown() returned only after the running task ended.
    EXPECT_TRUE(firstFinished);
    // Work handed in after shutdown must not run either, and a second shutdown has to return.
    q.async([&] { laterRan = true; });
    q.shutdown();
    EXPECT_FALSE(laterRan);
}

TEST(GlobalQueue, SharedQueueHasTwoToFourWorkers) {
    auto n = GlobalQueue::shared().workerCount();
    EXPECT_GE(n, 2u);
    EXPECT_LE(n, 4u);
    std::promise<std::thread::id> ranOn;
    plat::rt::dispatchGlobal([&] { ranOn.set_value(std::this_thread::get_id()); });
    auto f = ranOn.get_future();
    ASSERT_EQ(f.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_NE(f.get(), std::this_thread::get_id());
}

namespace {
std::mutex g_exitMutex;
std::condition_variable g_exitCv;
bool g_exiting = false;

void markExiting() {
    std::lock_guard lock(g_exitMutex);
    g_exiting = true;
    g_exitCv.notify_all();
}

[[noreturn]] void exitWhileTaskRuns() {
    // Touching the shared queue first fixes the order, as exit handlers run in reverse. The other
    // way round, the queue would wait for a task that nothing had released yet.
    auto& q = GlobalQueue::shared();
    // Registered after the queue's own exit handler, so it runs first and lets the task end.
    std::atexit(markExiting);
    std::promise<void> started;
    q.async([&started] {
        started.set_value();
        std::unique_lock lock(g_exitMutex);
        g_exitCv.wait(lock, [] { return g_exiting; });
        std::fputs("running task finished\n", stderr);
    });
    started.get_future().wait();
    // One worker is held by the task above, but the others may run some of these before the exit
    // begins, so the test makes no claim about their output.
    for (int i = 0; i < 100; ++i) q.async([] { std::fputs("late task ran\n", stderr); });
    std::exit(3);
}
}  // namespace

TEST(GlobalQueueDeathTest, ExitWaitsForRunningTasksWithoutCrashing) {
    // This style starts the test program afresh for the child, so it does not inherit a process in
    // which earlier tests already started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitWhileTaskRuns(), ::testing::ExitedWithCode(3), "running task finished");
}
