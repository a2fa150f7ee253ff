/*
 * Converts between instants and the wall clock of the current zone. One way adds the zone's offset
 * at the instant; the other splits the wall clock into date and time fields and has an ICU
 * calendar find the instant. Each call builds its own calendar and asks for the current zone
 * again. When ICU fails, the value comes back unchanged.
 */
#include "platform/text/wall_clock.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <string>

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include "platform/text/environment.h"
#include "platform/text/icu_util.h"

namespace plat::text {
namespace {

// A proleptic Gregorian calendar in the current zone (std::chrono's calendar, which splits the wall
// clock below); none when ICU cannot make one.
std::unique_ptr<icu::GregorianCalendar> zoneCalendar() {
    std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(detail::fromUtf8(Environment::currentTimeZone())));
    UErrorCode status = U_ZERO_ERROR;
    // The calendar takes ownership of the zone.
    auto cal = std::make_unique<icu::GregorianCalendar>(zone.release(), status);
    if (U_FAILURE(status)) return nullptr;
    // Without this ICU would use the Julian calendar for dates before October 1582, and the fields
    // from std::chrono would mean other days.
    cal->setGregorianChange(-U_DATE_MAX, status);
    // Where clocks jump from 02:00 to 03:00, 02:30 becomes 03:00.
    cal->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    cal->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    return U_SUCCESS(status) ? std::move(cal) : nullptr;
}

}  // namespace

double wallClockOf(Date instant) {
    if (!std::isfinite(instant)) return instant;
    auto cal = zoneCalendar();
    if (!cal) return instant;
    UErrorCode status = U_ZERO_ERROR;
    int32_t raw = 0, dst = 0;
    // false says the time given is UTC. Offsets come in milliseconds: 3600000 raw and 3600000 dst
    // add 7200 seconds.
    cal->getTimeZone().getOffset(instant * 1000.0, false, raw, dst, status);
    if (U_FAILURE(status)) return instant;
    return instant + (static_cast<double>(raw) + dst) / 1000.0;
}

Date instantOfWallClock(double wallClock) {
    if (!std::isfinite(wallClock)) return wallClock;
    auto cal = zoneCalendar();
    if (!cal) return wallClock;
    using namespace std::chrono;
    // Rounds down before 1970 too: -0.25 becomes -250 ms, which is 23:59:59.750 on the day before.
    const double wholeMs = std::floor(wallClock * 1000.0);
    const double fraction = wallClock - wholeMs / 1000.0;  // below the millisecond, kept as it is
    const milliseconds ms(static_cast<long long>(wholeMs));
    const sys_days day = floor<days>(sys_time<milliseconds>(ms));
    const year_month_day ymd(day);
    const hh_mm_ss<milliseconds> time(ms - day.time_since_epoch());
    // Drops the present time the calendar was created with.
    cal->clear();
    // ICU counts months from 0, std::chrono from 1.
    cal->set(static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())) - 1,
             static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(time.hours().count()),
             static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
    cal->set(UCAL_MILLISECOND, static_cast<int>(time.subseconds().count()));
    UErrorCode status = U_ZERO_ERROR;
    const UDate at = cal->getTime(status);
    if (U_FAILURE(status)) return wallClock;
    return at / 1000.0 + fraction;
}

}  // namespace plat::text
