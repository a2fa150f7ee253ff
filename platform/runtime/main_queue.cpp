/*
 * Runs queued closures in order of due time, on a clock that is either the machine's steady clock
 * or a number moved by hand. Posting only inserts under the mutex and wakes the loop; tasks run
 * with no queue lock held, so they can post, cancel or ask the time. After a drain that ran
 * something, the turn observer is told. Cancellable work is queued as a thin closure around shared
 * state, whose own lock settles whether the run or the cancel came first.
 */
#include "platform/runtime/main_queue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/runtime/invariant.h"
#include "platform/runtime/log.h"

namespace plat::rt {

namespace {
// One value for the whole process, not one per queue. The default id belongs to no running thread
// and means that no main thread is bound yet.
std::atomic<std::thread::id> g_mainThread{};

double realSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

// The mutex guards the fields here except turns, which is atomic and is counted and read without
// it.
struct MainQueue::Impl {
    mutable std::mutex mutex;
    std::condition_variable wake;
    // Keyed by (due time, sequence): equal due times keep their order of arrival.
    std::map<std::pair<double, unsigned long long>, Task> tasks;
    unsigned long long sequence = 0;
    bool virtualClock = false;
    double virtualNow = 0;
    bool quitRequested = false;
    Task turnObserver;
    std::atomic<unsigned long long> turns{0};
    bool inObserver = false;

    // The caller holds the mutex, since both the choice of clock and the virtual time are read
    // here.
    double nowLocked() const { return virtualClock ? virtualNow : realSeconds(); }
};

MainQueue& MainQueue::shared() {
    static MainQueue* queue = [] {
        auto* q = new MainQueue();  // lives for the process; tasks may run during exit
        std::thread::id none{};
        // Claims the main-thread role only while nobody holds it, so an earlier
        // bindToCurrentThread() stands. Otherwise the first thread to call shared() becomes the
        // main thread.
        g_mainThread.compare_exchange_strong(none, std::this_thread::get_id());
        return q;
    }();
    return *queue;
}

MainQueue::MainQueue() : impl_(std::make_unique<Impl>()) {}
MainQueue::~MainQueue() = default;

void MainQueue::async(Task task) { after(0, std::move(task)); }

void MainQueue::after(double seconds, Task task) {
    if (!task) return;
    {
        std::lock_guard lock(impl_->mutex);
        // Negative delays count as zero. With the clock at 10, delays of -3 and 0 are both due at
        // 10 and run in the order they were posted.
        double due = impl_->nowLocked() + (seconds > 0 ? seconds : 0);
        impl_->tasks.emplace(std::make_pair(due, impl_->sequence++), std::move(task));
    }
    impl_->wake.notify_all();
}

// --- Cancellable delayed work ---

struct DelayedTask::Shared {
    // When both locks are held, the queue's mutex is taken first and this one second, as in
    // afterCancellable().
    std::mutex mutex;
    State state = State::pending;
    Task task;
    // Not owned: the queue has to outlive any cancel() of a task that is still pending.
    MainQueue* queue = nullptr;
    double due = 0;
    unsigned long long sequence = 0;
};

DelayedTask::DelayedTask(MainQueue& queue, Task task) : shared_(std::make_shared<Shared>()) {
    shared_->queue = &queue;
    shared_->task = std::move(task);
}

std::shared_ptr<DelayedTask> MainQueue::afterCancellable(double seconds, Task task) {
    auto handle = std::make_shared<DelayedTask>(*this, std::move(task));
    auto shared = handle->shared_;
    if (!shared->task) {
        shared->state = DelayedTask::State::finished;  // nothing to run
        return handle;
    }
    {
        // The entry holds the task's state, not the handle: dropping the handle does not cancel.
        std::lock_guard lock(impl_->mutex);
        double due = impl_->nowLocked() + (seconds > 0 ? seconds : 0);
        auto sequence = impl_->sequence++;
        {
            // The key is recorded before the entry goes into the map, so that cancel() can find
            // the entry by it later.
            std::lock_guard inner(shared->mutex);
            shared->due = due;
            shared->sequence = sequence;
        }
        impl_->tasks.emplace(std::make_pair(due, sequence), [shared] { DelayedTask::run(shared); });
    }
    impl_->wake.notify_all();
    return handle;
}

// Finds the entry by its exact key. A miss does no harm to cancel(), because run() checks the
// state before it calls anything.
bool MainQueue::withdraw(double due, unsigned long long sequence) {
    // Declared before the lock and so destroyed after it is released: freeing the closure may free
    // captures that use the queue.
    Task dropped;
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->tasks.find(std::make_pair(due, sequence));
    if (it == impl_->tasks.end()) return false;
    dropped = std::move(it->second);
    impl_->tasks.erase(it);
    return true;
}

// Settles the race with cancel(): whichever takes the lock first while the state is pending wins.
// The closure is moved out and called without the lock, so a task may query or cancel its own
// handle.
void DelayedTask::run(const std::shared_ptr<Shared>& shared) {
    Task task;
    {
        std::lock_guard lock(shared->mutex);
        if (shared->state != State::pending) return;
        shared->state = State::running;
        task = std::move(shared->task);
        shared->task = nullptr;
    }
    // Marks the task finished even when it throws; the exception then travels on to the caller,
    // and runOne() logs it.
    struct Finish {
        Shared& s;
        ~Finish() {
            std::lock_guard lock(s.mutex);
            s.state = State::finished;
        }
    } finish{*shared};
    task();
}

bool DelayedTask::cancel() {
    Task dropped;  // destroyed after the locks are released: its captures may enqueue
    double due;
    unsigned long long sequence;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->state != State::pending) return false;
        shared_->state = State::cancelled;
        dropped = std::move(shared_->task);
        shared_->task = nullptr;
        due = shared_->due;
        sequence = shared_->sequence;
    }
    // The task's mutex is already released here. Holding it while taking the queue's mutex would
    // reverse the order used by afterCancellable() and could deadlock. If the loop has already
    // taken the entry out, run() sees the cancelled state and returns.
    shared_->queue->withdraw(due, sequence);
    return true;
}

DelayedTask::State DelayedTask::state() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->state;
}

// Forgets handles whose task has started, finished or been cancelled, so the list does not keep
// growing with old work.
void DelayedTaskGroup::prune() {
    std::erase_if(tasks_, [](const auto& entry) { return !entry.second->isPending(); });
}

// A key already in use gets a further task, not a replacement; cancel() with that key then stops
// all of them that are still pending.
void DelayedTaskGroup::schedule(const std::string& key, double seconds, Task task) {
    KIT_ASSERT_MAIN_THREAD();
    prune();
    tasks_.emplace_back(key, MainQueue::shared().afterCancellable(seconds, std::move(task)));
}

bool DelayedTaskGroup::cancel(const std::string& key) {
    KIT_ASSERT_MAIN_THREAD();
    bool stopped = false;
    for (auto& [k, task] : tasks_)
        if (k == key && task->cancel()) stopped = true;
    prune();
    return stopped;
}

void DelayedTaskGroup::cancelAll() {
    // The list is emptied first, so a closure destroyed by cancel() that reaches back into this
    // group does not disturb the loop below.
    auto all = std::move(tasks_);
    tasks_.clear();
    for (auto& entry : all) entry.second->cancel();
}

bool DelayedTaskGroup::isPending(const std::string& key) const {
    // Asks each task for its state, because the list may still hold tasks that ran since the last
    // prune().
    for (const auto& [k, task] : tasks_)
        if (k == key && task->isPending()) return true;
    return false;
}

std::size_t DelayedTaskGroup::pendingCount() const {
    std::size_t n = 0;
    for (const auto& entry : tasks_)
        if (entry.second->isPending()) ++n;
    return n;
}

bool MainQueue::isMainThread() { return g_mainThread.load() == std::this_thread::get_id(); }

bool MainQueue::mayActAsMainThread() {
    const std::thread::id main = g_mainThread.load();
    return main == std::thread::id{} || main == std::this_thread::get_id();
}

void MainQueue::bindToCurrentThread() { g_mainThread.store(std::this_thread::get_id()); }

double MainQueue::now() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->nowLocked();
}

// Runs the earliest task if it is due no later than the limit; false means none qualified and ends
// the callers' loops. The entry leaves the map before the call, so a task that drives the queue
// again cannot meet itself.
bool MainQueue::runOne(double limit) {
    Task task;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->tasks.empty()) return false;
        auto it = impl_->tasks.begin();
        if (it->first.first > limit) return false;
        // Virtual time steps to the due time before the task runs. For advance(5) from 0 with
        // tasks due at 2 and 4, they see now() as 2 and 4, and an after(1) posted by the first is
        // due at 3 and runs between them.
        if (impl_->virtualClock && it->first.first > impl_->virtualNow) impl_->virtualNow = it->first.first;
        task = std::move(it->second);
        impl_->tasks.erase(it);
    }
    // Nothing thrown by a task may take the loop down.
    try {
        task();
    } catch (const std::exception& e) {
        APPLOG_ERROR("main queue task threw: {}", e.what());
    } catch (...) {
        APPLOG_ERROR("main queue task threw an unknown exception");
    }
    return true;
}

bool MainQueue::runDue() {
    // Read once, so that on the real clock tasks that keep reposting themselves fall past the
    // limit and run() gets back to its quit check. On a virtual clock time stands still, and work
    // posted for now joins this pass.
    double limit = now();
    bool ran = false;
    while (runOne(limit)) ran = true;
    return ran;
}

void MainQueue::turnEnded() {
    impl_->turns.fetch_add(1);
    Task observer;
    {
        std::lock_guard lock(impl_->mutex);
        // Reached when the observer itself drives the queue: the nested turn is counted, but the
        // observer is not entered again.
        if (impl_->inObserver) return;
        // Copied and then called without the lock, so the observer may replace itself through
        // setTurnObserver().
        observer = impl_->turnObserver;
        impl_->inObserver = static_cast<bool>(observer);
    }
    if (!observer) return;
    try {
        observer();
    } catch (const std::exception& e) {
        APPLOG_ERROR("main queue turn observer threw: {}", e.what());
    }
    std::lock_guard lock(impl_->mutex);
    impl_->inObserver = false;
}

bool MainQueue::runDueTasks() {
    bool ran = runDue();
    if (ran) turnEnded();
    return ran;
}

void MainQueue::runUntilIdle() {
    // Tasks queued for "now" by running tasks are due at the same instant and run too.
    bool ran = false;
    while (runOne(now())) ran = true;
    if (ran) turnEnded();
}

void MainQueue::advance(double seconds) {
    double target;
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->virtualClock) return;
        target = impl_->virtualNow + (seconds > 0 ? seconds : 0);
    }
    bool ran = false;
    while (runOne(target)) ran = true;
    {
        std::lock_guard lock(impl_->mutex);
        // Covers the stretch after the last task: with one task due at 2, advance(5) from 0 still
        // ends at 5. The test keeps time from going back if a task advanced the clock further
        // itself.
        if (impl_->virtualNow < target) impl_->virtualNow = target;
    }
    if (ran) turnEnded();
}

// Each pass drains what is due and then, under the lock, looks for a quit request, the end of a
// busy spell and the time to sleep, in that order.
void MainQueue::run() {
    bindToCurrentThread();
    bool ranSinceIdle = false;
    for (;;) {
        if (runDue()) ranSinceIdle = true;
        std::unique_lock lock(impl_->mutex);
        if (impl_->quitRequested) {
            // Used up here, so that run() can be started again later.
            impl_->quitRequested = false;
            lock.unlock();
            if (ranSinceIdle) turnEnded();
            return;
        }
        // The busy spell is over once nothing more is due now: tell the observer before waiting.
        if (ranSinceIdle && (impl_->tasks.empty() || impl_->tasks.begin()->first.first > impl_->nowLocked())) {
            ranSinceIdle = false;
            lock.unlock();
            turnEnded();
            // Starts a fresh pass, since the observer may have posted work or asked to quit while
            // the lock was free.
            continue;
        }
        if (impl_->tasks.empty()) {
            impl_->wake.wait(lock, [&] { return impl_->quitRequested || !impl_->tasks.empty(); });
        } else {
            double wait = impl_->tasks.begin()->first.first - impl_->nowLocked();
            if (wait > 0) {
                if (impl_->virtualClock) {
                    // Nothing moves a virtual clock while the real loop waits: jump to the due time.
                    impl_->virtualNow += wait;
                } else {
                    // Needs no predicate: after a timeout, a new earlier task, a quit or a
                    // spurious wake, the next pass works everything out again.
                    impl_->wake.wait_for(lock, std::chrono::duration<double>(wait));
                }
            }
        }
    }
}

void MainQueue::quit() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->quitRequested = true;
    }
    impl_->wake.notify_all();
}

void MainQueue::setVirtualClock(bool on) {
    std::lock_guard lock(impl_->mutex);
    if (on == impl_->virtualClock) return;
    // Pending due times are rebased onto the new timeline so their remaining delays hold.
    double from = impl_->nowLocked();
    impl_->virtualClock = on;
    double to = impl_->nowLocked();
    decltype(impl_->tasks) rebased;
    // With the real clock at 100 and virtual time at 0, a task due at 103 moves to 103 - 100 + 0 =
    // 3. The sequence is kept, so equal due times stay in order.
    for (auto& [key, task] : impl_->tasks)
        rebased.emplace(std::make_pair(key.first - from + to, key.second), std::move(task));
    impl_->tasks.swap(rebased);
}

bool MainQueue::usesVirtualClock() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->virtualClock;
}

void MainQueue::setTurnObserver(Task observer) {
    std::lock_guard lock(impl_->mutex);
    impl_->turnObserver = std::move(observer);
}

unsigned long long MainQueue::turnCount() const { return impl_->turns.load(); }

std::size_t MainQueue::pendingCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->tasks.size();
}

double MainQueue::nextDueTime() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->tasks.empty() ? -1.0 : impl_->tasks.begin()->first.first;
}

// The choice of clock, the turn count, the sequence counter and the observer are left as they are.
void MainQueue::reset() {
    decltype(impl_->tasks) dropped;
    {
        std::lock_guard lock(impl_->mutex);
        dropped.swap(impl_->tasks);
        impl_->virtualNow = 0;
        impl_->quitRequested = false;
    }
    // Destroy the dropped closures outside the lock: their captures may enqueue.
}

}  // namespace plat::rt
