#pragma once
// Internal to the store: the queue a private context runs its blocks on (serial_queue.cpp).
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace plat::store::detail {

class SerialQueue {
public:
    explicit SerialQueue(std::string name);
    ~SerialQueue();  // drains and joins
    void async(std::function<void()> task);
    bool enqueue(std::function<void()> task);      // false once stopped
    void sync(const std::function<void()>& task);  // runs inline when called from the queue itself
    // Like sync, but an idle queue lends itself to the caller: the task runs on the calling thread
    // while nothing else of the queue can run, which spares two thread switches. A busy queue runs
    // it in its turn, as sync does.
    void syncOnCaller(const std::function<void()>& task);
    bool isCurrent() const;  // on the queue's thread, or on a caller the queue is lent to
    void stop();

private:
    void loop();
    std::string name_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    bool busy_ = false;  // a task runs, on the queue's thread or on a caller's
    std::atomic<std::thread::id> lentTo_{};
    std::thread thread_;
    std::thread::id threadId_;
};

}  // namespace plat::store::detail
