// The private queue a context runs on: an idle queue lent to a waiting caller stays serial.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/store/serial_queue.h"

using plat::store::detail::SerialQueue;

namespace {

struct Log {
    std::mutex m;
    std::vector<std::string> steps;
    void add(std::string s) {
        std::lock_guard lock(m);
        steps.push_back(std::move(s));
    }
    std::vector<std::string> taken() {
        std::lock_guard lock(m);
        return steps;
    }
};

}  // namespace

TEST(SerialQueueTest, AnIdleQueueRunsTheWaitingCallersTaskOnItsThreadAndNothingElseMeanwhile) {
    SerialQueue queue("lent");  // nothing queued yet
    Log log;
    std::thread::id ran;
    bool currentInside = false;
    queue.syncOnCaller([&] {
        ran = std::this_thread::get_id();
        currentInside = queue.isCurrent();
        // Nested calls from the task run inline instead of waiting for the queue the task holds.
        queue.sync([&] { log.add("nested sync"); });
        queue.syncOnCaller([&] { log.add("nested lent"); });
        // Work queued meanwhile waits until the task is done.
        queue.async([&] { log.add("queued meanwhile"); });
        log.add("lent task ends");
    });
    queue.sync([&] { log.add("after"); });
    EXPECT_EQ(ran, std::this_thread::get_id());
    EXPECT_TRUE(currentInside);
    EXPECT_FALSE(queue.isCurrent()) << "the queue is given back";
    EXPECT_EQ(log.taken(),
              (std::vector<std::string>{"nested sync", "nested lent", "lent task ends", "queued meanwhile", "after"}));
}

TEST(SerialQueueTest, ABusyQueueRunsTheCallersTaskInItsTurn) {
    SerialQueue queue("busy");
    Log log;
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    queue.async([&, open] {
        log.add("first starts");
        open.wait();
        log.add("first ends");
    });
    queue.async([&] { log.add("second"); });
    // Wherever the caller comes in, its task neither overtakes nor overlaps the queued ones.
    std::thread caller([&] { queue.syncOnCaller([&] { log.add("caller's task"); }); });
    gate.set_value();
    caller.join();
    EXPECT_EQ(log.taken(), (std::vector<std::string>{"first starts", "first ends", "second", "caller's task"}));
}

TEST(SerialQueueTest, AStoppedQueueStillRunsTheCallersTask) {
    SerialQueue queue("stopped");
    queue.stop();
    bool ran = false;
    queue.syncOnCaller([&] { ran = true; });
    EXPECT_TRUE(ran);
}
