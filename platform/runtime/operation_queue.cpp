/*
 * Runs operations on worker threads that are started as work arrives. An added operation goes from
 * ready to queued and waits in a deque; a worker takes the oldest, runs it without the lock and
 * marks it finished. One mutex guards the queue's state, with one condition to wake workers and
 * another to tell waiters of progress. The queue and its threads share ownership of that state, so
 * a thread can outlive the queue object.
 */
#include "platform/runtime/operation_queue.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "platform/runtime/log.h"

namespace plat::rt {

namespace {
// Adapts a plain function to an operation, passing itself in so that the body can poll for
// cancellation.
class BlockOperation final : public Operation {
public:
    explicit BlockOperation(std::function<void(Operation&)> body) : body_(std::move(body)) {}

protected:
    void main() override { body_(*this); }

private:
    std::function<void(Operation&)> body_;
};

// The queue whose operation runs on this thread, if any.
thread_local const void* t_queue = nullptr;
}  // namespace

Operation::Operation() = default;
Operation::~Operation() = default;

// Only sets the flag. A waiting operation keeps its place, and counts in operationCount(), until a
// worker reaches it and finishes it without calling main().
void Operation::cancel() { cancelled_.store(true); }
bool Operation::isCancelled() const { return cancelled_.load(); }
bool Operation::isExecuting() const { return state_.load() == State::executing; }
bool Operation::isFinished() const { return state_.load() == State::finished; }

struct OperationQueue::Impl {
    mutable std::mutex mutex;
    std::condition_variable wake;     // work may be available, or stopping
    std::condition_variable changed;  // an operation finished or was dropped
    std::deque<std::shared_ptr<Operation>> waiting;
    std::vector<std::shared_ptr<Operation>> running;
    std::vector<std::thread> threads;
    std::size_t maxConcurrent = 1;
    bool suspended = false;
    bool stopping = false;

    // Threads are started on demand, one per operation that could run now, up to the limit.
    void spawnLocked(const std::shared_ptr<Impl>& self) {
        if (suspended || stopping) return;
        // Adds threads while fewer are idle than operations wait. With a limit of 3, one busy
        // thread and two waiting operations, idle goes 0, 1, 2 and the loop stops at three
        // threads. Each running operation occupies a thread of this list, so the subtraction does
        // not wrap.
        while (threads.size() < maxConcurrent && threads.size() - running.size() < waiting.size())
            threads.emplace_back(&Impl::work, self);
    }

    static void finish(Operation& op) { op.state_.store(Operation::State::finished); }

    static void work(const std::shared_ptr<Impl>& self) {
        // Lets waitUntilAllOperationsAreFinished() recognise a call made from one of this queue's
        // own operations.
        t_queue = self.get();
        std::unique_lock lock(self->mutex);
        for (;;) {
            // The lock is held whenever this test runs and is given up during the wait. Stopping
            // is checked first, so even a suspended queue lets its threads end.
            self->wake.wait(lock, [&] { return self->stopping || (!self->suspended && !self->waiting.empty()); });
            if (self->stopping) return;
            std::shared_ptr<Operation> op = std::move(self->waiting.front());
            self->waiting.pop_front();
            if (op->isCancelled()) {
                finish(*op);
                self->changed.notify_all();
                continue;
            }
            op->state_.store(Operation::State::executing);
            self->running.push_back(op);
            lock.unlock();
            try {
                op->main();
            } catch (const std::exception& e) {
                APPLOG_ERROR("operation threw: {}", e.what());
            } catch (...) {
                APPLOG_ERROR("operation threw an unknown exception");
            }
            lock.lock();
            // Removal and the finished state happen under one hold of the lock, so a waiter that
            // finds the queue empty also sees the operation as finished.
            std::erase(self->running, op);
            finish(*op);
            self->changed.notify_all();
            // Let go of the operation outside the lock: its destructor may use the queue.
            lock.unlock();
            op.reset();
            lock.lock();
        }
    }
};

OperationQueue::OperationQueue(int maxConcurrentOperationCount) : impl_(std::make_shared<Impl>()) {
    impl_->maxConcurrent = static_cast<std::size_t>(std::max(maxConcurrentOperationCount, 1));
}

OperationQueue::~OperationQueue() {
    std::deque<std::shared_ptr<Operation>> dropped;
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
        dropped.swap(impl_->waiting);
        // Taken out so the threads can be joined without the lock, which each worker needs to
        // notice that the queue is stopping.
        threads.swap(impl_->threads);
        for (auto& op : dropped) {
            op->cancel();
            Impl::finish(*op);
        }
    }
    impl_->wake.notify_all();
    impl_->changed.notify_all();
    // Frees the dropped operations with the lock released, before the wait for the running ones.
    dropped.clear();
    for (auto& t : threads) {
        // The last owner may let go of the queue inside one of its own operations.
        if (t.get_id() == std::this_thread::get_id()) {
            // A thread cannot join itself. The detached worker still holds its own reference to
            // the shared state and leaves its loop once the current operation returns.
            t.detach();
        } else {
            t.join();
        }
    }
}

std::shared_ptr<Operation> OperationQueue::addOperation(std::function<void()> task) {
    if (!task) throw std::invalid_argument("OperationQueue::addOperation: empty task");
    return addOperation(std::function<void(Operation&)>([task = std::move(task)](Operation&) { task(); }));
}

std::shared_ptr<Operation> OperationQueue::addOperation(std::function<void(Operation&)> task) {
    if (!task) throw std::invalid_argument("OperationQueue::addOperation: empty task");
    auto op = std::make_shared<BlockOperation>(std::move(task));
    // Passes a copy of the pointer, so the handle is still there to return.
    addOperation(op);
    return op;
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation) {
    if (!operation) throw std::invalid_argument("OperationQueue::addOperation: no operation");
    auto expected = Operation::State::ready;
    // Swaps ready for queued in one atomic step, so of two threads adding the same operation only
    // one succeeds. The state does not return to ready, so a finished operation cannot be added
    // again.
    if (!operation->state_.compare_exchange_strong(expected, Operation::State::queued))
        throw std::invalid_argument("OperationQueue::addOperation: operation already added to a queue");
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->stopping) {
            operation->cancel();
            Impl::finish(*operation);
            return;
        }
        impl_->waiting.push_back(std::move(operation));
        impl_->spawnLocked(impl_);
    }
    // One new operation needs one worker. If the queue is suspended, the woken worker goes back to
    // waiting.
    impl_->wake.notify_one();
}

void OperationQueue::suspend() {
    std::lock_guard lock(impl_->mutex);
    impl_->suspended = true;
}

void OperationQueue::resume() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->suspended = false;
        // Operations added while suspended started no threads, so they may be needed now.
        impl_->spawnLocked(impl_);
    }
    impl_->wake.notify_all();
}

bool OperationQueue::isSuspended() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->suspended;
}

void OperationQueue::cancelAllOperations() {
    // Declared outside the locked block, so the operations are released after the mutex is free
    // and their destructors may use the queue.
    std::deque<std::shared_ptr<Operation>> dropped;
    {
        std::lock_guard lock(impl_->mutex);
        dropped.swap(impl_->waiting);
        for (auto& op : dropped) {
            op->cancel();
            Impl::finish(*op);
        }
        for (auto& op : impl_->running) op->cancel();
    }
    impl_->changed.notify_all();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    // Compares only with this queue, so an operation may wait for a different queue to finish.
    if (t_queue == impl_.get()) {
        APPLOG_ERROR("OperationQueue: waitUntilAllOperationsAreFinished called from the queue's own operation");
        return;
    }
    std::unique_lock lock(impl_->mutex);
    impl_->changed.wait(lock, [&] { return impl_->waiting.empty() && impl_->running.empty(); });
}

std::size_t OperationQueue::operationCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->waiting.size() + impl_->running.size();
}

int OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<int>(impl_->maxConcurrent);
}

}  // namespace plat::rt
