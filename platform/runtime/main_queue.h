#pragma once
// The main run loop: every screen, the default store context and nearly all work run here.
// Time comes from an injected clock: real in the app, virtual in tests, so fixed delays are
// exercised exactly and without sleeping.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace plat::rt {

using Task = std::function<void()>;

class DelayedTask;

class MainQueue {
public:
    // The process-wide loop. Its thread is the one that first bound it (see bindToCurrentThread).
    static MainQueue& shared();

    MainQueue();
    ~MainQueue();
    MainQueue(const MainQueue&) = delete;
    MainQueue& operator=(const MainQueue&) = delete;

    // Enqueue; the task runs on the main thread after the caller returns. Thread-safe.
    void async(Task task);
    // Enqueue to run once `seconds` have passed on the loop's clock. Thread-safe.
    void after(double seconds, Task task);
    // Like after(), with a handle that can call the task off before it runs. Thread-safe.
    std::shared_ptr<DelayedTask> afterCancellable(double seconds, Task task);
    // Same as async; named for call sites that are known to be off the main thread.
    void postFromAnyThread(Task task) { async(std::move(task)); }

    // True on the thread bound to the shared loop.
    static bool isMainThread();
    // Whether the calling thread may do main-thread work: it is the main thread, or no thread is yet
    // (a program or test that has not started its loop runs on one thread).
    static bool mayActAsMainThread();
    // Makes the calling thread the main thread. The app does this first; test fixtures too.
    void bindToCurrentThread();

    // Seconds on the loop's timeline (virtual: starts at 0; real: a monotonic clock).
    double now() const;

    // Real loop: runs tasks as they come due until quit() is called (from any thread).
    void run();
    void quit();

    // Virtual clock. Switching drops nothing; the virtual time starts at 0 (or where it was).
    void setVirtualClock(bool on);
    bool usesVirtualClock() const;
    // Moves virtual time forward by `seconds`, running every task that comes due on the way in
    // order of due time; equal due times run first in, first out.
    void advance(double seconds);
    // Runs every task that is due now, including those they enqueue for now. Time stays.
    void runUntilIdle();
    // Runs the tasks due now once; returns whether any ran.
    bool runDueTasks();

    // Runs on the main thread after a turn of the loop that ran tasks, once nothing more is due now (the
    // end of run()'s busy spell, runUntilIdle(), advance(), runDueTasks()). One observer; none removes it.
    // Watchers of the screen (the browser shell) use it to learn that something may have changed.
    void setTurnObserver(Task observer);
    // Counts the turns that ran tasks.
    unsigned long long turnCount() const;

    std::size_t pendingCount() const;
    // Due time of the earliest pending task, or a negative number when there is none.
    double nextDueTime() const;
    // Drops every pending task and sets the virtual time back to 0 (between tests).
    void reset();

private:
    friend class DelayedTask;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    bool runOne(double limit);
    bool runDue();
    void turnEnded();
    // Takes a queued task out; answers whether it was still queued.
    bool withdraw(double due, unsigned long long sequence);
};

// A task queued with afterCancellable(). Exactly one of two things happens to it: it runs once, or it is
// cancelled before it starts and never runs. Cancelling it after it ran, while it runs, or twice does
// nothing.
class DelayedTask : public std::enable_shared_from_this<DelayedTask> {
public:
    enum class State { pending, running, finished, cancelled };

    // Answers true when this call stopped the task (it was still pending).
    bool cancel();
    State state() const;
    bool isPending() const { return state() == State::pending; }
    bool isCancelled() const { return state() == State::cancelled; }
    bool hasRun() const {
        auto s = state();
        return s == State::running || s == State::finished;
    }

    DelayedTask(MainQueue& queue, Task task);

private:
    friend class MainQueue;
    struct Shared;
    static void run(const std::shared_ptr<Shared>& shared);
    std::shared_ptr<Shared> shared_;
};

// The delayed work of one owner (a screen), each task under a key (what it is for and on which object).
// cancel() calls off every pending task of a key; destroying the group, or cancelAll(), calls off
// everything still pending, so nothing runs for an owner that is gone. Main thread only.
class DelayedTaskGroup {
public:
    DelayedTaskGroup() = default;
    ~DelayedTaskGroup() { cancelAll(); }
    DelayedTaskGroup(const DelayedTaskGroup&) = delete;
    DelayedTaskGroup& operator=(const DelayedTaskGroup&) = delete;

    void schedule(const std::string& key, double seconds, Task task);
    // Answers true when a pending task of that key was stopped.
    bool cancel(const std::string& key);
    void cancelAll();
    bool isPending(const std::string& key) const;
    std::size_t pendingCount() const;

private:
    std::vector<std::pair<std::string, std::shared_ptr<DelayedTask>>> tasks_;
    void prune();
};

// Convenience for the common case.
inline void dispatchMain(Task task) { MainQueue::shared().async(std::move(task)); }

}  // namespace plat::rt
