/*
 * Converts between Date and a fixed ISO 8601 form by splitting the seconds into a day number and a
 * second of the day and leaving the calendar to std::chrono. Neither ICU nor Environment is
 * involved, so the result does not depend on the current locale or zone.
 */
#include "platform/text/iso8601.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace plat::text {

namespace {

using std::chrono::day;
using std::chrono::days;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month_day;

constexpr double kSecondsPerDay = 86400.0;

// Digits at text[at, at + count) as a number; none when one of them is no digit.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::string iso8601String(Date date) {
    if (!std::isfinite(date)) return {};
    // Rounding down, not towards zero, keeps times before 1970 right: -0.5 gives second -1, day -1
    // and second of the day 86399, which is 1969-12-31T23:59:59Z.
    const double whole = std::floor(date);
    const double dayNumber = std::floor(whole / kSecondsPerDay);
    // Years 0000 to 9999 only: the form has four digits for the year.
    if (dayNumber < -719528.0 || dayNumber > 2932896.0) return {};
    const auto secondOfDay = static_cast<long>(whole - dayNumber * kSecondsPerDay);
    const year_month_day ymd{sys_days{days{static_cast<long>(dayNumber)}}};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02ld:%02ld:%02ldZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), secondOfDay / 3600,
                  secondOfDay / 60 % 60, secondOfDay % 60);
    return buffer;
}

std::optional<Date> parseIso8601(std::string_view text) {
    // 0123456789012345678
    // YYYY-MM-DDTHH:MM:SS
    if (text.size() < 20) return std::nullopt;
    // The length check guarantees that index 18 exists and that at least one character is left for
    // the zone. digits() takes no signs or blanks, so "+024" is not a year.
    auto y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
    auto h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
    if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') return std::nullopt;
    const year_month_day ymd{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
    // ok() refuses days such as 30 February and must come before the conversion to sys_days. A
    // leap second written as 60 is refused too.
    if (!ymd.ok() || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;

    int offsetSeconds = 0;
    std::string_view zone = text.substr(19);
    if (zone == "Z") {
        offsetSeconds = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        auto oh = digits(zone, 1, 2), om = digits(zone, 4, 2);
        if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
        // The sign is read from its character, so "-00:30" gives -1800 although its hours are
        // zero.
        offsetSeconds = (*oh * 3600 + *om * 60) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    const double dayNumber = static_cast<double>(sys_days{ymd}.time_since_epoch().count());
    // The offset is local time minus UTC and is therefore subtracted: 10:00:00+02:00 has the
    // offset 7200 and becomes 08:00:00 UTC.
    return dayNumber * kSecondsPerDay + *h * 3600.0 + *mi * 60.0 + *s - offsetSeconds;
}

}  // namespace plat::text
