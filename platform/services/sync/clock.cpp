#include "platform/services/sync/clock.h"

#include <cmath>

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
    } else {
        last_ = make(lastMillis + 1, 0);  // counter used up: borrow the next millisecond
    }
    return last_;
}

void HybridClock::observe(std::uint64_t stamp) {
    if (stamp > last_) last_ = stamp;
}

}  // namespace plat::sync
