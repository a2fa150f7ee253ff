/*
 * Checks the order, limit, suspension, cancelling and destruction of OperationQueue with
 * operations that report through shared locals. Gate lets a test hold an operation at a known
 * point, and Journal or an atomic counter records what ran. Most results are read after
 * waitUntilAllOperationsAreFinished(), which makes them final. The locals that operations capture
 * by reference have to outlive the queue's work.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/runtime/operation_queue.h"

using plat::rt::Operation;
using plat::rt::OperationQueue;

namespace {
// Guards against a hang when a fault keeps an operation from ever running; never paces a test.
constexpr auto kQueueHangGuard = std::chrono::seconds(30);

// A latch with a hang guard: wait() returns when opened (true) or after the guard (false).
class Gate {
public:
    void open() {
        // Setting the flag under the mutex keeps a waiter from missing the notification between
        // its test of open_ and its sleep.
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    bool wait() {
        std::unique_lock lock(mutex_);
        // The condition is tested before sleeping, so a wait() that comes after open() returns at
        // once. The gate does not close again.
        return cv_.wait_for(lock, kQueueHangGuard, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Records what ran, in order, from any thread.
struct Journal {
    std::mutex mutex;
    std::vector<int> ran;
    void add(int i) {
        std::lock_guard lock(mutex);
        ran.push_back(i);
    }
    std::vector<int> get() {
        std::lock_guard lock(mutex);
        // Returns a copy made under the lock, so the caller can compare it without racing with
        // add().
        return ran;
    }
};

class CountingOperation : public Operation {
public:
    // Keeps only a reference, so the counter has to outlive the operation.
    explicit CountingOperation(std::atomic<int>& runs) : runs_(runs) {}

protected:
    void main() override { ++runs_; }

private:
    std::atomic<int>& runs_;
};
}  // namespace

TEST(OperationQueue, SerialQueueRunsOneAtATimeInOrder) {
    OperationQueue q;
    EXPECT_EQ(q.maxConcurrentOperationCount(), 1);
    Journal journal;
    std::atomic<int> running{0}, most{0};
    for (int i = 0; i < 8; ++i)
        q.addOperation([&, i] {
            int now = ++running;
            // Raises most to now unless another thread has already stored as much. With most 1 and
            // now 2 the exchange stores 2; if it fails, seen is reloaded and the loop ends once
            // seen is at least now.
            for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            journal.add(i);
            // Lowered as the last step, so a second operation overlapping any part of this one
            // would see now as 2.
            --running;
        });
    q.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(journal.get(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(most, 1);
    EXPECT_EQ(q.operationCount(), 0u);
}

TEST(OperationQueue, ConcurrentQueueRunsUpToItsLimitAtOnce) {
    OperationQueue q(3);
    std::mutex m;
    std::condition_variable cv;
    int running = 0, most = 0, arrived = 0;
    for (int i = 0; i < 7; ++i)
        q.addOperation([&] {
            std::unique_lock lock(m);
            // arrived only grows, so operations four to seven find it at 3 or more and pass
            // without waiting. With fewer than three threads the first ones would sit out the
            // guard and most would stay below 3.
            ++arrived;
            most = std::max(most, ++running);
            cv.notify_all();
            // The first three hold their threads until all three are in.
            cv.wait_for(lock, kQueueHangGuard, [&] { return arrived >= 3; });
            --running;
        });
    q.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(most, 3);
    EXPECT_EQ(arrived, 7);
}

TEST(OperationQueue, SuspendedQueueHoldsAddedOperationsUntilResumed) {
    OperationQueue q;
    // An idle worker thread is already waiting for work.
    q.addOperation([] {});
    q.waitUntilAllOperationsAreFinished();

    Journal journal;
    std::atomic<bool> setUp{false};
    std::atomic<int> sawSetUp{0};
    q.suspend();
    EXPECT_TRUE(q.isSuspended());
    std::vector<std::shared_ptr<Operation>> ops;
    for (int i = 0; i < 3; ++i)
        ops.push_back(q.addOperation([&, i] {
            // Counts the operations that found setUp true; one that started before resume() would
            // add 0 and leave the sum below 3.
            sawSetUp += setUp ? 1 : 0;
            journal.add(i);
        }));
    std::thread([] {}).join();  // a scheduling point for a worker that would start too early
    EXPECT_EQ(q.operationCount(), 3u);
    for (const auto& op : ops) EXPECT_FALSE(op->isExecuting() || op->isFinished());
    EXPECT_TRUE(journal.get().empty());

    // What the caller sets up between adding and resuming is in place when the operations run.
    setUp = true;
    q.resume();
    q.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(journal.get(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(sawSetUp, 3);
    for (const auto& op : ops) EXPECT_TRUE(op->isFinished());
}

TEST(OperationQueue, CancelDropsWaitingOperationsAndTellsTheRunningOne) {
    OperationQueue q;
    Gate started;
    Journal journal;
    std::atomic<bool> sawCancel{false};
    auto first = q.addOperation([&](Operation& self) {
        started.open();
        // The deadline ends the loop even if the cancel does not arrive; sawCancel then stays
        // false and the test fails instead of hanging.
        auto until = std::chrono::steady_clock::now() + kQueueHangGuard;
        while (!self.isCancelled() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        sawCancel = self.isCancelled();
        journal.add(0);
    });
    auto second = q.addOperation([&] { journal.add(1); });
    auto third = q.addOperation([&] { journal.add(2); });
    // Makes sure that first is already running, so the cancel meets one running and two waiting
    // operations. operationCount() includes the running one, hence 3.
    ASSERT_TRUE(started.wait());
    EXPECT_TRUE(first->isExecuting());
    EXPECT_EQ(q.operationCount(), 3u);

    q.cancelAllOperations();
    // Read before the wait below: a waiting operation counts as finished once
    // cancelAllOperations() returns, even if first is still on its way out.
    EXPECT_TRUE(second->isFinished());
    EXPECT_TRUE(second->isCancelled());
    q.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(sawCancel);
    EXPECT_EQ(journal.get(), std::vector<int>{0});
    EXPECT_TRUE(third->isFinished() && third->isCancelled());
    EXPECT_EQ(q.operationCount(), 0u);

    // The queue goes on taking work after a cancel.
    q.addOperation([&] { journal.add(3); });
    q.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(journal.get(), (std::vector<int>{0, 3}));
}

TEST(OperationQueue, CancelWhileSuspendedAndSingleCancelNeverStartTheOperation) {
    OperationQueue q;
    std::atomic<int> runs{0};
    q.suspend();
    auto dropped = q.addOperation([&] { ++runs; });
    q.cancelAllOperations();
    EXPECT_EQ(q.operationCount(), 0u);
    // Added after cancelAllOperations(), so only its own cancel() can keep it from running.
    auto single = q.addOperation([&] { ++runs; });
    single->cancel();
    auto kept = q.addOperation([&] { runs += 10; });
    q.resume();
    q.waitUntilAllOperationsAreFinished();
    // dropped and single would add 1 each and kept adds 10, so exactly 10 means that kept alone
    // ran.
    EXPECT_EQ(runs, 10);
    EXPECT_TRUE(dropped->isFinished() && single->isFinished() && kept->isFinished());
}

TEST(OperationQueue, OperationObjectsExceptionsAndMisuse) {
    OperationQueue q;
    std::atomic<int> runs{0};
    auto op = std::make_shared<CountingOperation>(runs);
    q.addOperation(op);
    // An operation object is good for one add. The refusal has to come whether its first run is
    // still waiting or already over.
    EXPECT_THROW(q.addOperation(op), std::invalid_argument);
    EXPECT_THROW(q.addOperation(std::shared_ptr<Operation>()), std::invalid_argument);
    EXPECT_THROW(q.addOperation(std::function<void()>()), std::invalid_argument);

    auto throwing = q.addOperation([] { throw std::runtime_error("boom"); });
    q.addOperation([&] { runs += 10; });
    // Waiting from inside the queue would wait for itself; it must return instead.
    q.addOperation([&] {
        q.waitUntilAllOperationsAreFinished();
        runs += 100;
    });
    q.waitUntilAllOperationsAreFinished();
    // 1 from op, 10 from the operation after the throwing one and 100 from the one that waited
    // inside the queue. The sum shows that an exception ends only its own operation.
    EXPECT_EQ(runs, 111);
    EXPECT_TRUE(op->isFinished());
    EXPECT_TRUE(throwing->isFinished());
}

TEST(OperationQueue, DestroyingTheQueueWaitsForTheRunningOperationAndDropsTheRest) {
    std::atomic<bool> firstDone{false}, laterRan{false};
    // Declared outside the block so that its state can be read once the queue is gone; the gates
    // and flags are out here because operations use them during the queue's destruction.
    std::shared_ptr<Operation> later;
    Gate started, release;
    std::thread opener;
    {
        OperationQueue q;
        q.addOperation([&] {
            started.open();
            release.wait();
            firstDone = true;
        });
        later = q.addOperation([&] { laterRan = true; });
        // If the queue were destroyed before the first operation had started, that one could be
        // dropped as well.
        ASSERT_TRUE(started.wait());
        // Let the first one end only once the queue's destruction has dropped the second.
        opener = std::thread([&] {
            auto until = std::chrono::steady_clock::now() + kQueueHangGuard;
            while (!later->isFinished() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
            release.open();
        });
    }
    opener.join();
    EXPECT_TRUE(firstDone);
    EXPECT_FALSE(laterRan);
    EXPECT_TRUE(later->isCancelled() && later->isFinished());
}

TEST(OperationQueue, LastOwnerMayDropTheQueueInsideItsOwnOperation) {
    auto q = std::make_shared<OperationQueue>();
    std::promise<void> done;
    Gate dropped;
    // The operation's closure holds the queue; it is let go on the queue's own thread.
    q->addOperation([&done, &dropped, q] {
        dropped.wait();
        done.set_value();
    });
    // The closure now holds the last reference. The gate opens only after this, so the queue
    // cannot lose its last owner before the operation ends.
    q.reset();
    dropped.open();
    auto f = done.get_future();
    ASSERT_EQ(f.wait_for(kQueueHangGuard), std::future_status::ready);
}
