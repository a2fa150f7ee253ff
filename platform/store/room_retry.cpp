/*
 * Holds named attempts and runs them on the main queue, again and again, until each answers done.
 * The state sits in Shared, which the queued callbacks hold only weakly, so one that fires after
 * the RoomRetry is gone finds nothing to do. The list changes under the mutex from any thread,
 * while attempts and observers are called without it and may therefore call back into this class.
 */
#include "platform/store/room_retry.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>

#include "platform/runtime/main_queue.h"

namespace plat::store {

struct RoomRetry::Shared : std::enable_shared_from_this<RoomRetry::Shared> {
    struct Held {
        std::string name;
        Attempt attempt;
        std::uint64_t generation;  // tells a replaced attempt from the one that replaced it
    };
    struct Observer {
        std::function<void(bool)> call;
    };
    double interval = kIntervalSeconds;
    mutable std::mutex mutex;
    std::vector<Held> held;
    std::uint64_t generations = 0;
    std::shared_ptr<rt::DelayedTask> next;
    // On the main queue's clock; it counts only while `next` is pending.
    double nextDue = -1;
    bool told = false;  // what the observers heard last
    std::vector<std::weak_ptr<Observer>> observers;
    bool stopped = false;

    // Schedules the next try `seconds` from now, unless one is due sooner. The mutex is held.
    void scheduleLocked(double seconds) {
        auto& queue = rt::MainQueue::shared();
        const double due = queue.now() + seconds;
        if (next && next->isPending()) {
            // With a try due at 3 s, an add at 1 s with an interval of 3 asks for 4 s and changes
            // nothing; a nudge at 1 s asks for 1 s and replaces it.
            if (nextDue <= due) return;
            next->cancel();
        }
        nextDue = due;
        next = queue.afterCancellable(seconds, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->tryAll();
        });
    }

    // Main thread: each held attempt once, in the order added.
    void tryAll() {
        std::vector<Held> now;
        {
            std::lock_guard lock(mutex);
            if (stopped) return;
            // A copy, so that attempts run without the mutex. One removed or replaced during the
            // pass still gets its turn in it.
            now = held;
        }
        for (const Held& h : now) {
            if (h.attempt() != Outcome::done) continue;
            std::lock_guard lock(mutex);
            // Matched by generation, not name: an attempt that adds a successor under its own name
            // and then answers done must not take the successor with it.
            std::erase_if(held, [&h](const Held& x) { return x.generation == h.generation; });
        }
        {
            std::lock_guard lock(mutex);
            // If a nudge during the pass has scheduled a sooner try, that one stands.
            if (!held.empty() && !stopped) scheduleLocked(interval);
        }
        tell();
    }

    // Main thread: the observers hear a change of waiting().
    void tell() {
        std::vector<std::shared_ptr<Observer>> calls;
        bool waiting = false;
        {
            std::lock_guard lock(mutex);
            waiting = !held.empty();
            // An add and a remove that both happen before the main queue gets here cancel out, and
            // nobody is called.
            if (waiting == told) return;
            told = waiting;
            std::erase_if(observers, [](const std::weak_ptr<Observer>& w) { return w.expired(); });
            // The strong pointers keep each observer alive through the calls below, even if its
            // token is dropped meanwhile.
            for (auto& w : observers)
                if (auto o = w.lock()) calls.push_back(std::move(o));
        }
        for (auto& o : calls) o->call(waiting);
    }

    void tellOnMain() {
        rt::MainQueue::shared().async([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->tell();
        });
    }
};

RoomRetry::RoomRetry(double intervalSeconds) : shared_(std::make_shared<Shared>()) {
    shared_->interval = intervalSeconds;
}

RoomRetry::~RoomRetry() {
    std::lock_guard lock(shared_->mutex);
    // A pass already running checks this again before it schedules, so no further try follows.
    shared_->stopped = true;
    if (shared_->next) shared_->next->cancel();
}

void RoomRetry::add(const std::string& name, Attempt attempt) {
    {
        std::lock_guard lock(shared_->mutex);
        // A replaced attempt loses its place: with A and B held, adding A again leaves B, A.
        std::erase_if(shared_->held, [&name](const Shared::Held& h) { return h.name == name; });
        shared_->held.push_back({name, std::move(attempt), ++shared_->generations});
        shared_->scheduleLocked(shared_->interval);
    }
    shared_->tellOnMain();
}

// The scheduled try is left standing; if the list is empty by then, it runs nothing and schedules
// nothing.
void RoomRetry::remove(const std::string& name) {
    {
        std::lock_guard lock(shared_->mutex);
        std::erase_if(shared_->held, [&name](const Shared::Held& h) { return h.name == name; });
    }
    shared_->tellOnMain();
}

void RoomRetry::nudge() {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->held.empty() && !shared_->stopped) shared_->scheduleLocked(0);
}

bool RoomRetry::holds(const std::string& name) const {
    std::lock_guard lock(shared_->mutex);
    return std::any_of(shared_->held.begin(), shared_->held.end(),
                       [&name](const Shared::Held& h) { return h.name == name; });
}

bool RoomRetry::waiting() const {
    std::lock_guard lock(shared_->mutex);
    return !shared_->held.empty();
}

std::vector<std::string> RoomRetry::waitingFor() const {
    std::lock_guard lock(shared_->mutex);
    std::vector<std::string> names;
    for (const auto& h : shared_->held) names.push_back(h.name);
    return names;
}

// The list keeps only a weak pointer, so the token is the sole lasting owner. The observer isn't
// told the present state, only later changes.
std::shared_ptr<void> RoomRetry::observe(std::function<void(bool waiting)> observer) {
    auto o = std::make_shared<Shared::Observer>(Shared::Observer{std::move(observer)});
    std::lock_guard lock(shared_->mutex);
    shared_->observers.push_back(o);
    return o;
}

}  // namespace plat::store
