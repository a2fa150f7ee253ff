#pragma once
// Work that a full disk refused, tried again by itself until it goes through: every few seconds on
// the main queue's clock, and at once when nudged (a later write went through, so there may be room
// again). The store stack holds one for its own writes (Stack::roomRetry); others that write beside
// the store and must not give up on a full disk add their attempts to the same one.
//
//   stack->roomRetry().add("sync set-up", [] {
//       return setUp() ? RoomRetry::Outcome::done : RoomRetry::Outcome::stillFull;
//   });
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat::store {

class RoomRetry {
public:
    // What an attempt came to: done (it went through, or failed for another cause and gives up),
    // or refused again for want of room.
    enum class Outcome { done, stillFull };
    // Runs on the main thread.
    using Attempt = std::function<Outcome()>;
    // Seconds between two tries while something waits for room: a process killed after the disk
    // has room again loses nothing older than one try.
    static constexpr double kIntervalSeconds = 3.0;

    explicit RoomRetry(double intervalSeconds = kIntervalSeconds);
    // Calls off the next try.
    ~RoomRetry();
    RoomRetry(const RoomRetry&) = delete;
    RoomRetry& operator=(const RoomRetry&) = delete;

    // Holds `attempt` under `name` (in place of one held under that name) and tries it after the
    // interval, then again every interval until it answers done. Any thread.
    void add(const std::string& name, Attempt attempt);
    // Drops the attempt held under `name`, if any. Any thread.
    void remove(const std::string& name);
    // Tries every held attempt as soon as the main queue gets to it. Any thread.
    void nudge();

    // Whether an attempt is held under `name`. Any thread.
    bool holds(const std::string& name) const;
    // Whether anything waits for room, and what (by name, in the order added). Any thread.
    bool waiting() const;
    std::vector<std::string> waitingFor() const;
    // `observer` hears on the main thread each time waiting() changes, with its new value. The
    // observation lasts as long as the returned token.
    [[nodiscard]] std::shared_ptr<void> observe(std::function<void(bool waiting)> observer);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace plat::store
