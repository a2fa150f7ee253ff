// The stamp clock: every stamp is greater than the one before, whatever the wall clock does, and
// the stamps keep the wall clock's order when it moves forward.
#include <gtest/gtest.h>

#include <cmath>

#include <vector>

#include "platform/services/sync/clock.h"
#include "support/platform/services/sync/sync_harness.h"

using plat::sync::HybridClock;
using plat::sync::Stamp;

namespace {

// Feeds a clock made-up wall times in seconds and checks the stamps it returns, both as whole
// numbers and split into a millisecond part and a counter. One table row gives the stamp the clock
// starts from and, index by index, a wall time with the two parts expected for it, so the three
// vectors must have equal length. The later tests cover stamps taken in through observe, the top
// of the range and the ordering of Stamp pairs.
struct ClockCase {
    const char* name;
    std::uint64_t start;
    std::vector<double> wall;                   // seconds, one per stamp
    std::vector<std::uint64_t> expectedMillis;  // the millisecond part of each stamp
    std::vector<std::uint64_t> expectedCounter;
};

TEST(HybridClockTest, StampsGrowStrictlyWhateverTheWallClockDoes) {
    // The highest counter within millisecond 5000: at wall time 5.0 the next stamp has no counter
    // left there, so it becomes 5001 with counter 0, and the one after it 5001 with counter 1.
    const std::uint64_t full = HybridClock::make(5000, HybridClock::kCounterMask);
    const std::vector<ClockCase> cases = {
        {"the wall clock moves on", 0, {1.0, 1.0015, 2.5}, {1000, 1001, 2500}, {0, 0, 0}},
        {"two stamps in one millisecond", 0, {1.0004, 1.0004, 1.0009}, {1000, 1000, 1000}, {0, 1, 2}},
        {"the wall clock set back an hour",
         0,
         {7200.0, 3600.0, 3600.0, 7200.0005, 7200.0025},
         {7200000, 7200000, 7200000, 7200000, 7200002},
         {0, 1, 2, 3, 0}},
        {"a counter used up borrows the next millisecond", full, {5.0, 5.0}, {5001, 5001}, {0, 1}},
        {"a stamp observed ahead of the wall clock",
         HybridClock::make(9000, 3),
         {1.0, 9.0, 9.0015},
         {9000, 9000, 9001},
         {4, 5, 0}},
        {"a wall clock before 1970 or not a number", 0, {-5.0, std::nan("")}, {0, 0}, {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HybridClock clock(c.start);
        // Starting from c.start makes the first stamp prove itself too: it must exceed the stamp
        // the clock was built with.
        std::uint64_t previous = c.start;
        for (std::size_t i = 0; i < c.wall.size(); ++i) {
            std::uint64_t s = clock.next(c.wall[i]);
            EXPECT_GT(s, previous) << "stamp " << i;
            EXPECT_EQ(HybridClock::millis(s), c.expectedMillis[i]) << "stamp " << i;
            EXPECT_EQ(HybridClock::counter(s), c.expectedCounter[i]) << "stamp " << i;
            EXPECT_EQ(clock.last(), s);
            previous = s;
        }
    }
}

TEST(HybridClockTest, ObservingAnOlderStampChangesNothingANewerOneMovesThePast) {
    HybridClock clock;
    std::uint64_t a = clock.next(10.0);
    clock.observe(a - 1);
    EXPECT_EQ(clock.last(), a);
    const std::uint64_t remote = HybridClock::make(20000, 7);
    clock.observe(remote);
    // The wall time is still 10000 ms, far behind the observed 20000, so the stamp has to build on
    // the observed one.
    EXPECT_GT(clock.next(10.0), remote);
}

TEST(HybridClockTest, AClockPushedToTheGreatestStampStaysThereInsteadOfWrappingRound) {
    HybridClock clock;
    clock.observe(~std::uint64_t{0});  // a log from elsewhere may carry it
    // At the very top strict growth gives way: the same stamp comes back each time, since adding
    // one would wrap to zero.
    EXPECT_EQ(clock.next(10.0), ~std::uint64_t{0});
    EXPECT_EQ(clock.next(10.0), ~std::uint64_t{0});
    // One millisecond below the limit the carry still works, giving the last millisecond with
    // counter 0.
    HybridClock nearly(HybridClock::make(HybridClock::kMaxMillis - 1, HybridClock::kCounterMask));
    EXPECT_EQ(nearly.next(10.0), HybridClock::make(HybridClock::kMaxMillis, 0));
}

TEST(HybridClockTest, StampsOrderByClockThenDevice) {
    // c has the smallest device name but the largest clock, so it sorts last only if the clock is
    // compared first.
    const Stamp a{100, "bbbb"}, b{100, "cccc"}, c{101, "aaaa"};
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_LT(a, c);
    EXPECT_EQ(a, (Stamp{100, "bbbb"}));
}

}  // namespace
