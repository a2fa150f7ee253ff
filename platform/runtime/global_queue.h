#pragma once
// Background work off the main thread: a small pool of worker threads taking tasks first in,
// first out. Results go back through MainQueue. A task that throws is logged; its worker goes on.
#include <cstddef>
#include <functional>
#include <memory>

namespace plat::rt {

class GlobalQueue {
public:
    using Task = std::function<void()>;

    // The process-wide pool (2 to 4 workers, by the number of cores). It is never destroyed: at
    // process exit it stops, drops the tasks that have not started and waits for the running ones,
    // so no worker outlives the objects it may touch. Tasks handed to it after that are dropped.
    static GlobalQueue& shared();

    explicit GlobalQueue(std::size_t workers);
    // Same as shutdown().
    ~GlobalQueue();
    GlobalQueue(const GlobalQueue&) = delete;
    GlobalQueue& operator=(const GlobalQueue&) = delete;

    // Enqueue; the task runs on a worker thread. Thread-safe. Dropped (and logged) after shutdown.
    void async(Task task);

    std::size_t workerCount() const;
    // Tasks queued and not yet started.
    std::size_t pendingCount() const;

    // Stops taking tasks, drops those not yet started and waits for the running ones to end.
    // Idempotent; safe to call from one of the queue's own tasks (that worker is not waited for).
    void shutdown();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;  // shared with the workers, so a worker never outlives it
};

// Convenience for the common case.
inline void dispatchGlobal(GlobalQueue::Task task) { GlobalQueue::shared().async(std::move(task)); }

}  // namespace plat::rt
