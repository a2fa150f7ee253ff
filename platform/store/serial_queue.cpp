/*
 * Runs tasks one at a time in the order queued, on a thread of its own or, when idle, on a
 * caller's thread. `busy_` marks whose turn it is: loop() and syncOnCaller() take it under the
 * mutex before a task and give it back afterwards. Only work handed to sync() after the stop runs
 * outside that turn. What a queued async task throws is logged, while sync() passes it on to its
 * caller.
 */
#include <exception>

#include "platform/runtime/log.h"
#include "platform/store/serial_queue.h"

namespace plat::store::detail {

SerialQueue::SerialQueue(std::string name) : name_(std::move(name)) {
    thread_ = std::thread([this] { loop(); });
    // Kept apart because thread_ no longer gives this id once stop() has joined or detached it.
    threadId_ = thread_.get_id();
}

SerialQueue::~SerialQueue() { stop(); }

void SerialQueue::async(std::function<void()> task) {
    if (!enqueue(std::move(task))) APPLOG_WARN("store: queue {} is stopped; a task was dropped", name_);
}

bool SerialQueue::enqueue(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        // Checked under the same mutex as the loop's exit, so a task accepted here is run before
        // the thread ends; sync() counts on that when it waits.
        if (stopping_) return false;
        tasks_.push_back(std::move(task));
    }
    cv_.notify_one();
    return true;
}

void SerialQueue::sync(const std::function<void()>& task) {
    // Queued instead, the task would wait behind the very one that is waiting for it.
    if (isCurrent()) {
        task();
        return;
    }
    std::mutex m;
    std::condition_variable done;
    bool finished = false;
    std::exception_ptr failure;
    bool queued = enqueue([&] {
        try {
            task();
        } catch (...) {
            failure = std::current_exception();
        }
        // Notifying with the lock held keeps the waiter from returning and destroying `m` and
        // `done` while they are still in use here.
        std::lock_guard lock(m);
        finished = true;
        done.notify_one();
    });
    if (!queued) {
        task();  // the queue has ended; the work still runs, in order with nothing
        return;
    }
    {
        std::unique_lock lock(m);
        done.wait(lock, [&] { return finished; });
    }
    if (failure) std::rethrow_exception(failure);
}

void SerialQueue::syncOnCaller(const std::function<void()>& task) {
    if (isCurrent()) {
        task();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (busy_ || stopping_ || !tasks_.empty()) {
            // Others are first in line (or the queue has ended): the task keeps its place.
        } else {
            busy_ = true;
            lentTo_.store(std::this_thread::get_id());
        }
    }
    // isCurrent() was false above, so the id can match only if this call has just borrowed the
    // queue.
    if (lentTo_.load() != std::this_thread::get_id()) {
        sync(task);
        return;
    }
    // A destructor gives the turn back even when the task throws; otherwise the loop would wait
    // forever.
    struct GiveBack {
        SerialQueue& q;
        ~GiveBack() {
            {
                std::lock_guard lock(q.mutex_);
                q.busy_ = false;
                q.lentTo_.store(std::thread::id());
            }
            // Tasks may have been queued during the loan, when the loop woke, found the queue busy
            // and slept again.
            q.cv_.notify_one();
        }
    } giveBack{*this};
    task();
}

bool SerialQueue::isCurrent() const {
    const auto self = std::this_thread::get_id();
    return self == threadId_ || self == lentTo_.load();
}

void SerialQueue::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && !thread_.joinable()) return;
        stopping_ = true;
    }
    cv_.notify_one();
    if (thread_.joinable()) {
        // A thread cannot join itself, and a borrowing caller could wait for a loop that waits for
        // its turn.
        if (isCurrent())
            thread_.detach();
        else
            thread_.join();
    }
}

void SerialQueue::loop() {
    while (true) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            // After a stop the loop goes on until the queue is empty: with two tasks left, both
            // run first.
            cv_.wait(lock, [&] { return (stopping_ && tasks_.empty()) || (!tasks_.empty() && !busy_); });
            if (tasks_.empty()) return;  // stopping, and everything queued has run
            task = std::move(tasks_.front());
            tasks_.pop_front();
            busy_ = true;
        }
        struct Done {
            SerialQueue& q;
            // No notify is needed: the loop is the only waiter on cv_ and tests the condition
            // again itself.
            ~Done() {
                std::lock_guard lock(q.mutex_);
                q.busy_ = false;
            }
        } done{*this};
        // An exception leaving the thread's function would end the process.
        try {
            task();
        } catch (const std::exception& e) {
            APPLOG_ERROR("store: a task on queue {} failed: {}", name_, e.what());
        } catch (...) {
            APPLOG_ERROR("store: a task on queue {} failed", name_);
        }
    }
}

}  // namespace plat::store::detail
