#include "platform/text/wall_clock.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/text/environment.h"

#include <gtest/gtest.h>

namespace pt = plat::text;

namespace {

// Seconds since 1970 of a UTC date and time (the form both sides of the conversion use).
double utc(int y, unsigned m, unsigned d, int h = 0, int mi = 0) {
    using namespace std::chrono;
    const sys_days date{year{y} / month{m} / day{d}};
    return static_cast<double>(date.time_since_epoch() / seconds(1)) + h * 3600.0 + mi * 60.0;
}

class WallClockTest : public ::testing::Test {
protected:
    void TearDown() override { pt::Environment::reset(); }
};

// A wall-clock time read in a zone is the instant that zone's clock shows it, and it reads back as
// itself; a day keeps its date in every zone, in winter and summer.
TEST_F(WallClockTest, AWallClockTimeIsThatTimeInTheZoneAndReadsBackAsItself) {
    struct Case {
        const char* zone;
        double wall;
        double instant;
    };
    const std::vector<Case> cases = {
        {"UTC", utc(2027, 3, 20), utc(2027, 3, 20)},
        {"America/New_York", utc(2027, 3, 20), utc(2027, 3, 20, 4)},          // EDT from 14 March
        {"America/New_York", utc(2027, 1, 20, 9), utc(2027, 1, 20, 14)},      // EST
        {"Europe/Berlin", utc(2027, 6, 10, 9, 30), utc(2027, 6, 10, 7, 30)},  // CEST
        {"Europe/Berlin", utc(2027, 12, 24), utc(2027, 12, 23, 23)},          // CET: the day before in UTC
        {"Asia/Kolkata", utc(2027, 3, 20, 9), utc(2027, 3, 20, 3, 30)},
        {"Pacific/Kiritimati", utc(2027, 3, 20), utc(2027, 3, 19, 10)},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(pt::Environment::setCurrentTimeZone(c.zone)) << c.zone;
        EXPECT_EQ(pt::instantOfWallClock(c.wall), c.instant) << c.zone << " " << c.wall;
        EXPECT_EQ(pt::wallClockOf(c.instant), c.wall) << c.zone << " " << c.instant;
    }
}

// Around the daylight-saving changes: a skipped time becomes the first time after the gap, a time
// that occurs twice its first occurrence; the instant's wall clock is what a clock there shows.
TEST_F(WallClockTest, DaylightSavingGapsAndRepeatsAreReadAsTheZonesClockShowsThem) {
    struct Case {
        const char* zone;
        double wall;
        double instant;
        double wallBack;
    };
    const std::vector<Case> cases = {
        // Berlin 2027-03-28: 02:00 CET jumps to 03:00 CEST; 02:30 does not exist.
        {"Europe/Berlin", utc(2027, 3, 28, 2, 30), utc(2027, 3, 28, 1), utc(2027, 3, 28, 3)},
        {"Europe/Berlin", utc(2027, 3, 28, 0), utc(2027, 3, 27, 23), utc(2027, 3, 28, 0)},
        // Berlin 2027-10-31: 02:30 occurs twice, first in CEST.
        {"Europe/Berlin", utc(2027, 10, 31, 2, 30), utc(2027, 10, 31, 0, 30), utc(2027, 10, 31, 2, 30)},
        // New York 2027-03-14: 02:30 is skipped.
        {"America/New_York", utc(2027, 3, 14, 2, 30), utc(2027, 3, 14, 7), utc(2027, 3, 14, 3)},
        {"America/New_York", utc(2027, 11, 7, 1, 30), utc(2027, 11, 7, 5, 30), utc(2027, 11, 7, 1, 30)},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(pt::Environment::setCurrentTimeZone(c.zone)) << c.zone;
        const double instant = pt::instantOfWallClock(c.wall);
        EXPECT_EQ(instant, c.instant) << c.zone << " " << c.wall;
        EXPECT_EQ(pt::wallClockOf(instant), c.wallBack) << c.zone << " " << c.wall;
    }
}

TEST_F(WallClockTest, FractionsAndNonFiniteValuesSurvive) {
    ASSERT_TRUE(pt::Environment::setCurrentTimeZone("America/New_York"));
    EXPECT_DOUBLE_EQ(pt::instantOfWallClock(utc(2027, 1, 20, 9) + 0.25), utc(2027, 1, 20, 14) + 0.25);
    EXPECT_DOUBLE_EQ(pt::wallClockOf(utc(2027, 1, 20, 14) + 0.25), utc(2027, 1, 20, 9) + 0.25);
    // Before 1970 and before the Gregorian change the calendar stays the one std::chrono counts in.
    EXPECT_EQ(pt::instantOfWallClock(utc(1500, 3, 1)), utc(1500, 3, 1) + 17762);  // local mean time, -4:56:02
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(pt::instantOfWallClock(inf), inf);
    EXPECT_EQ(pt::wallClockOf(-inf), -inf);
    EXPECT_TRUE(std::isnan(pt::instantOfWallClock(std::nan(""))));
}

}  // namespace
