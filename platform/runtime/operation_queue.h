#pragma once
// Operations and the queues that run them on threads of their own: serial (one at a time, in the
// order added) or up to a given number at once. Cancelling is cooperative: an operation that has
// not started never starts; a running one sees isCancelled() and decides when to stop.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

namespace plat::rt {

class Operation {
public:
    Operation();
    virtual ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // Asks the operation to stop. One still waiting in its queue is dropped without running.
    void cancel();
    bool isCancelled() const;
    bool isExecuting() const;
    // Ran to its end (also after throwing), or was dropped as cancelled.
    bool isFinished() const;

protected:
    // The work; runs on a thread of the queue. Long work polls isCancelled(). Exceptions are logged.
    virtual void main() = 0;

private:
    friend class OperationQueue;
    enum class State { ready, queued, executing, finished };
    std::atomic<State> state_{State::ready};
    std::atomic<bool> cancelled_{false};
};

class OperationQueue {
public:
    // 1 makes a serial queue; values below 1 count as 1.
    explicit OperationQueue(int maxConcurrentOperationCount = 1);
    // Operations that have not started are dropped (cancelled); running ones are waited for.
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    // Adds an operation and returns its handle. The second form hands the running body its own
    // operation, so it can poll isCancelled().
    std::shared_ptr<Operation> addOperation(std::function<void()> task);
    std::shared_ptr<Operation> addOperation(std::function<void(Operation&)> task);
    // Adds an operation object. Throws std::invalid_argument for none, or for an operation that
    // was already added to a queue.
    void addOperation(std::shared_ptr<Operation> operation);

    // While suspended no operation starts; added ones wait. Running ones go on.
    void suspend();
    void resume();
    bool isSuspended() const;

    // Cancels every operation: waiting ones are dropped at once, running ones are told to stop.
    void cancelAllOperations();
    // Blocks until every operation added so far has finished or been dropped. Blocks for good on a
    // suspended queue holding waiting operations until another thread resumes it; called from one
    // of the queue's own operations it would wait for itself, so it logs and returns instead.
    void waitUntilAllOperationsAreFinished();

    // Operations waiting or running.
    std::size_t operationCount() const;
    int maxConcurrentOperationCount() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;  // shared with the worker threads
};

}  // namespace plat::rt
