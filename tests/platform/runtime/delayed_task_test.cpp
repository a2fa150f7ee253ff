// Delayed main-queue work that can be called off: a cancelled task never runs, its siblings do, and
// cancelling late or twice changes nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/main_queue.h"

using plat::rt::DelayedTask;
using plat::rt::DelayedTaskGroup;
using plat::rt::MainQueue;

namespace {
// Uses the shared queue with a virtual clock, so time moves only when a test calls advance and no
// test has to sleep.
class DelayedTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        q.bindToCurrentThread();
        q.setVirtualClock(true);
        q.reset();
    }
    // The queue outlives the fixture and its tasks hold this, so a task left behind could later
    // write to a destroyed list.
    void TearDown() override { q.reset(); }
    // Queues a task that appends its name to ran when it runs, so ran shows both which tasks ran
    // and in what order. The name is captured by copy because the task runs after this call has
    // returned.
    std::shared_ptr<DelayedTask> later(double seconds, const std::string& name) {
        return q.afterCancellable(seconds, [this, name] { ran.push_back(name); });
    }
    MainQueue& q = MainQueue::shared();
    std::vector<std::string> ran;
};
}  // namespace

TEST_F(DelayedTaskTest, ACancelledTaskNeverRunsWhileItsSiblingDoes) {
    auto scroll = later(0.05, "scroll");
    auto sibling = later(0.05, "sibling");
    int plain = 0;
    q.after(0.05, [&] { ++plain; });
    // Work queued with plain after counts as pending just like cancellable work.
    EXPECT_EQ(q.pendingCount(), 3u);

    EXPECT_TRUE(scroll->cancel());
    EXPECT_EQ(q.pendingCount(), 2u);  // the cancelled entry leaves the queue at once
    q.advance(1);
    EXPECT_EQ(ran, (std::vector<std::string>{"sibling"}));
    EXPECT_EQ(plain, 1);
    EXPECT_TRUE(scroll->isCancelled());
    EXPECT_FALSE(scroll->hasRun());
    EXPECT_EQ(sibling->state(), DelayedTask::State::finished);
}

TEST_F(DelayedTaskTest, CancellingLateOrTwiceDoesNothing) {
    struct Case {
        const char* name;
        // What happens before the second cancel; answers what the first cancel returned (if any).
        bool cancelFirst;
        double advanceBefore;
        bool firstAnswer, secondAnswer;
        std::vector<std::string> ran;
    };
    // In the first row no time passes, so the first cancel succeeds, the second answers false and
    // nothing runs. In the other two rows the clock moves 1.0, past the due time of 0.3, so "t"
    // has run and each cancel answers false.
    const Case cases[] = {
        {"twice before it is due", true, 0.0, true, false, {}},
        {"after it ran", false, 1.0, false, false, {"t"}},
        {"once after it ran, once more", true, 1.0, false, false, {"t"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ran.clear();
        q.reset();
        auto t = later(0.3, "t");
        q.advance(c.advanceBefore);
        bool first = c.cancelFirst ? t->cancel() : false;
        bool second = t->cancel();
        EXPECT_EQ(first, c.firstAnswer);
        EXPECT_EQ(second, c.secondAnswer);
        // Moves well past 0.3, so a task that was only seemingly cancelled would still show up in
        // ran.
        q.advance(5);
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(q.pendingCount(), 0u);
    }
}

TEST_F(DelayedTaskTest, ATaskDueAtTheSameInstantCanStillBeCalledOffByAnEarlierOne) {
    // Declared before the tasks because the first task refers to both handles, its own included.
    // They are captured by reference, since neither is set yet when the lambda is made; both are
    // by the time advance runs it.
    std::shared_ptr<DelayedTask> first, second;
    first = q.afterCancellable(0.1, [&] {
        ran.push_back("first");
        EXPECT_TRUE(second->cancel());
        // A running task cannot be cancelled: it finishes.
        EXPECT_FALSE(first->cancel());
    });
    // Due at the same 0.1 but queued later, so it comes second and is still waiting when the first
    // task cancels it.
    second = later(0.1, "second");
    q.advance(0.1);
    EXPECT_EQ(ran, (std::vector<std::string>{"first"}));
    EXPECT_EQ(first->state(), DelayedTask::State::finished);
    EXPECT_TRUE(second->isCancelled());
}

TEST_F(DelayedTaskTest, DroppingTheHandleDoesNotCancelAndAnotherThreadMayCancel) {
    later(0.2, "kept running");  // handle dropped at once
    auto offThread = later(0.2, "cancelled elsewhere");
    bool answer = false;
    std::thread worker([&] { answer = offThread->cancel(); });
    // Joining first makes the plain bool readable here and guarantees that the cancel came before
    // the clock moves.
    worker.join();
    EXPECT_TRUE(answer);
    q.advance(1);
    EXPECT_EQ(ran, (std::vector<std::string>{"kept running"}));
}

TEST_F(DelayedTaskTest, AGroupCancelsByKeyAndEverythingWhenItGoes) {
    auto group = std::make_unique<DelayedTaskGroup>();
    // Makes a task that owns a copy of its text, so the argument may be a temporary.
    auto note = [this](std::string s) { return [this, s] { ran.push_back(s); }; };
    group->schedule("scroll:list A", 0.05, note("scroll A"));
    // Scheduling under a key already in use adds a second task instead of replacing the first,
    // hence four pending below.
    group->schedule("scroll:list A", 0.10, note("scroll A again"));
    group->schedule("scroll:list B", 0.05, note("scroll B"));
    group->schedule("reload", 0.3, note("reload"));
    EXPECT_EQ(group->pendingCount(), 4u);

    EXPECT_TRUE(group->cancel("scroll:list A"));  // both of that key
    EXPECT_FALSE(group->cancel("scroll:list A"));
    EXPECT_FALSE(group->cancel("unknown"));
    EXPECT_FALSE(group->isPending("scroll:list A"));
    EXPECT_TRUE(group->isPending("scroll:list B"));
    // At 0.1 both "list A" times and the 0.05 of "list B" have come due, while the reload at 0.3
    // still waits.
    q.advance(0.1);
    EXPECT_EQ(ran, (std::vector<std::string>{"scroll B"}));
    EXPECT_EQ(group->pendingCount(), 1u);

    group.reset();  // the owner is gone: its reload never runs
    q.advance(1);
    EXPECT_EQ(ran, (std::vector<std::string>{"scroll B"}));
    EXPECT_EQ(q.pendingCount(), 0u);
}
