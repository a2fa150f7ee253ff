#include "platform/services/sync/clock.h"

#include <cmath>
#include <mutex>
#include <unordered_set>

namespace plat::sync {

std::uint64_t HybridClock::next(double nowSeconds) {
    std::uint64_t wall = 0;
    if (std::isfinite(nowSeconds) && nowSeconds > 0) {
        double ms = std::floor(nowSeconds * 1000.0);
        wall = ms >= static_cast<double>(kMaxMillis) ? kMaxMillis : static_cast<std::uint64_t>(ms);
    }
    const std::uint64_t lastMillis = millis(last_);
    if (wall > lastMillis) {
        last_ = make(wall, 0);
    } else if (counter(last_) < kCounterMask) {
        last_ += 1;  // same or earlier wall clock: the counter goes on
    } else if (lastMillis < kMaxMillis) {
        last_ = make(lastMillis + 1, 0);  // counter used up: borrow the next millisecond
    }
    // else: the clock stands at the greatest stamp (a file from elsewhere may carry it); it stays
    // there rather than wrap round to stamps that lose against everything.
    return last_;
}

void HybridClock::observe(std::uint64_t stamp) {
    if (stamp > last_) last_ = stamp;
}

const std::string& DeviceName::none() {
    static const std::string none;
    return none;
}

// Device ids are few (one per device that ever shared the folder); they are kept for the process.
const std::string* DeviceName::intern(std::string_view text) {
    if (text.empty()) return &none();
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    static std::mutex mutex;  // guards `texts`
    static auto* texts = new std::unordered_set<std::string, Hash, std::equal_to<>>();
    std::lock_guard lock(mutex);
    auto it = texts->find(text);
    if (it == texts->end()) it = texts->emplace(text).first;
    return &*it;
}

}  // namespace plat::sync
