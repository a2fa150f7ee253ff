#pragma once
// Internal to the store: the queue a private context runs its blocks on (serial_queue.cpp).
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
    bool enqueue(std::function<void()> task);  // false once stopped
    void sync(const std::function<void()>& task);  // runs inline when called from the queue itself
    bool isCurrent() const;
    void stop();

private:
    void loop();
    std::string name_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread thread_;
    std::thread::id threadId_;
};

}  // namespace plat::store::detail
