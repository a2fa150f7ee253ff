/*
 * Runs tasks on a fixed set of worker threads that take them from one deque, oldest first. The
 * mutex covers the bookkeeping but not the running task, so tasks overlap and may finish out of
 * order. Shutdown is final: waiting tasks are discarded, running ones are waited for, and async()
 * drops whatever comes later.
 */
#include "platform/runtime/global_queue.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/runtime/log.h"

namespace plat::rt {

struct GlobalQueue::Impl {
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> tasks;
    std::vector<std::thread> workers;
    bool stopping = false;

    // Each worker owns a reference to the state, so one detached by shutdown() can still lock the
    // mutex and read `stopping` after the queue object is gone.
    static void work(const std::shared_ptr<Impl>& self) {
        for (;;) {
            Task task;
            {
                std::unique_lock lock(self->mutex);
                self->wake.wait(lock, [&] { return self->stopping || !self->tasks.empty(); });
                // Tested before the deque is touched, so stopping wins over tasks still waiting.
                if (self->stopping) return;
                task = std::move(self->tasks.front());
                self->tasks.pop_front();
            }
            // An exception leaving a thread's function would end the process through
            // std::terminate.
            try {
                task();
            } catch (const std::exception& e) {
                APPLOG_ERROR("global queue task threw: {}", e.what());
            } catch (...) {
                APPLOG_ERROR("global queue task threw an unknown exception");
            }
        }
    }
};

namespace {
GlobalQueue* g_shared = nullptr;

void shutdownShared() { g_shared->shutdown(); }
}  // namespace

GlobalQueue& GlobalQueue::shared() {
    static GlobalQueue* queue = [] {
        // Make sure the logger is constructed first: static objects die in reverse order of
        // creation, so it then outlives the exit handler below and tasks may still log.
        createLoggerEarly();
        unsigned cores = std::thread::hardware_concurrency();
        // hardware_concurrency() may return 0 when the count is unknown; that gives 2 workers, 3
        // cores give 3, and 16 give 4.
        g_shared = new GlobalQueue(std::clamp<std::size_t>(cores, 2, 4));
        std::atexit(shutdownShared);
        return g_shared;
    }();
    return *queue;
}

GlobalQueue::GlobalQueue(std::size_t workers) : impl_(std::make_shared<Impl>()) {
    workers = std::max<std::size_t>(workers, 1);
    std::lock_guard lock(impl_->mutex);
    impl_->workers.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i) impl_->workers.emplace_back(&Impl::work, impl_);
}

GlobalQueue::~GlobalQueue() { shutdown(); }

void GlobalQueue::async(Task task) {
    if (!task) return;
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->stopping) {
            impl_->tasks.push_back(std::move(task));
            // A moved-from task need not be empty, and the check below reads a non-empty one as
            // refused.
            task = nullptr;
        }
    }
    if (task) {
        APPLOG_WARN("global queue: task dropped, the queue has shut down");
        return;
    }
    impl_->wake.notify_one();
}

std::size_t GlobalQueue::workerCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->workers.size();
}

// Counts waiting tasks only; a worker removes a task from the deque before running it.
std::size_t GlobalQueue::pendingCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->tasks.size();
}

void GlobalQueue::shutdown() {
    std::deque<Task> dropped;
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
        dropped.swap(impl_->tasks);
        // With both lists taken out under the lock, a repeated call, such as the destructor after
        // an explicit shutdown, finds nothing left to join.
        workers.swap(impl_->workers);
    }
    impl_->wake.notify_all();
    if (!dropped.empty()) APPLOG_DEBUG("global queue: {} task(s) dropped at shutdown", dropped.size());
    // Closures are destroyed outside the lock: their captures may call back into the queue.
    dropped.clear();
    for (auto& t : workers) {
        // A task that ends the process runs on a worker; that worker cannot wait for itself.
        if (t.get_id() == std::this_thread::get_id()) {
            t.detach();
        } else {
            t.join();
        }
    }
}

}  // namespace plat::rt
