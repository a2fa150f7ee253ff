#pragma once
// Stamps of local changes: a hybrid logical clock. A stamp is the wall clock in milliseconds
// (48 bits) and a counter (16 bits); each new stamp is greater than every stamp made or observed
// before, even when the wall clock stands still or goes back (a clock pushed to the greatest stamp
// stays there).
#include <compare>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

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

// A device id as stamps carry it. Every register holds a stamp per field and a merge copies them
// by the thousand, so the text is kept once per process and a stamp holds a pointer to it.
class DeviceName {
public:
    DeviceName() : text_(&none()) {}
    DeviceName(std::string_view text) : text_(intern(text)) {}
    DeviceName(const std::string& text) : DeviceName(std::string_view(text)) {}
    DeviceName(const char* text) : DeviceName(std::string_view(text)) {}

    const std::string& str() const { return *text_; }
    operator const std::string&() const { return *text_; }
    bool empty() const { return text_->empty(); }

    // Kept once each: the same text is the same pointer.
    friend bool operator==(const DeviceName& a, const DeviceName& b) { return a.text_ == b.text_; }
    friend std::strong_ordering operator<=>(const DeviceName& a, const DeviceName& b) {
        if (a.text_ == b.text_) return std::strong_ordering::equal;
        return *a.text_ <=> *b.text_;
    }
    friend bool operator==(const DeviceName& a, const std::string& b) { return *a.text_ == b; }
    friend bool operator==(const DeviceName& a, const char* b) { return *a.text_ == b; }
    friend std::ostream& operator<<(std::ostream& out, const DeviceName& d) { return out << *d.text_; }

private:
    static const std::string& none();
    static const std::string* intern(std::string_view text);
    const std::string* text_;
};

// A stamp with the device that made it: stamps are ordered by clock, then by device id.
struct Stamp {
    std::uint64_t clock = 0;
    DeviceName device;
    auto operator<=>(const Stamp&) const = default;
    bool operator==(const Stamp&) const = default;
};

}  // namespace plat::sync
