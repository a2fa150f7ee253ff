#pragma once
// Stamps of local changes: a hybrid logical clock. A stamp is the wall clock in milliseconds
// (48 bits) and a counter (16 bits); each new stamp is greater than every stamp made or observed
// before, even when the wall clock stands still or goes back.
#include <compare>
#include <cstdint>
#include <string>

namespace plat::sync {

class HybridClock {
public:
    static constexpr int kCounterBits = 16;
    static constexpr std::uint64_t kCounterMask = (std::uint64_t{1} << kCounterBits) - 1;
    static constexpr std::uint64_t kMaxMillis = (std::uint64_t{1} << 48) - 1;

    explicit HybridClock(std::uint64_t last = 0) : last_(last) {}

    // `nowSeconds`: the wall clock, seconds since 1970.
    std::uint64_t next(double nowSeconds);
    // Moves the clock past a stamp seen elsewhere.
    void observe(std::uint64_t stamp);
    std::uint64_t last() const { return last_; }

    static std::uint64_t make(std::uint64_t millis, std::uint64_t counter) {
        return (millis << kCounterBits) | (counter & kCounterMask);
    }
    static std::uint64_t millis(std::uint64_t stamp) { return stamp >> kCounterBits; }
    static std::uint64_t counter(std::uint64_t stamp) { return stamp & kCounterMask; }

private:
    std::uint64_t last_;
};

// A stamp with the device that made it: stamps are ordered by clock, then by device id.
struct Stamp {
    std::uint64_t clock = 0;
    std::string device;
    auto operator<=>(const Stamp&) const = default;
    bool operator==(const Stamp&) const = default;
};

}  // namespace plat::sync
