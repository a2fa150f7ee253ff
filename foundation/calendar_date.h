#pragma once
// Calendar arithmetic on an instant, shared by the app and the widget. Every operation takes the date
// it is asked of as its first argument and never changes it. "Current calendar" means the user's
// calendar (the one the current locale names, which need not be Gregorian) in the device's time zone,
// both read from plat::text::Environment at each call; "Gregorian" means a Gregorian calendar in the
// device's zone whose weeks start on Sunday unless an operation says otherwise.
//
// Dates are built leniently (day 0 is the last of the previous month); a wall-clock time that a
// daylight-saving gap skips becomes the first time after the gap, and one that occurs twice is read
// as its first occurrence. Day counts are calendar days, never 24-hour spans. Fractions of a second
// below the millisecond survive the operations that keep the time of day.
//
// All functions are pure and thread-safe; ICU stays in the .cpp.
#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/date_formatter.h"

namespace Dates {

using Date = std::chrono::system_clock::time_point;

// The seven weekdays by name, Monday first; weekdayUnit() is the calendar's number (Sunday 1).
class Weekday {
public:
    enum Value { monday, tuesday, wednesday, thursday, friday, saturday, sunday };

    constexpr Weekday(Value value) : value_(value) {}  // NOLINT: implicit, as the names are used
    constexpr Value value() const { return value_; }

    // Exact, case-sensitive match of "monday" ... "sunday"; none for anything else.
    static std::optional<Weekday> fromRawValue(std::string_view rawValue);
    static const std::array<Weekday, 7>& allCases();

    std::string_view rawValue() const;
    // monday 2, tuesday 3, ... saturday 7, sunday 1.
    int weekdayUnit() const;

    friend constexpr bool operator==(Weekday a, Weekday b) { return a.value_ == b.value_; }

private:
    Value value_;
};

// The clock's instant (plat::text::Environment::now()).
Date today();
// The current instant one day back in the current calendar; now minus 86400 s if that fails.
Date yesterday();

// The same wall-clock time (to the nanosecond) one day earlier / later, or the date itself.
Date dayBefore(Date date);
Date dayAfter(Date date);
// The date's day at hour:minutes:seconds.000, or the date itself.
Date dateAt(Date date, int hour, int minutes, int seconds);
Date startOfDay(Date date);  // 00:00:00
Date endOfDay(Date date);    // 23:59:59
Date atNoon(Date date);      // 12:00:00
// Between 00:00:00 and 23:59:59 (inclusive) of the current day.
bool isToday(Date date);
// Plus `days` calendar days keeping the wall-clock time (negative goes back), or the date itself.
Date dateByAdding(Date date, int days);

// Calendar days from the date's day to `other`'s day, negative when `other`'s day is earlier; 0 when
// the calendar fails. The three counts agree: each is a difference of Julian day numbers of local
// days, so none of them restarts at an era change.
int daysUntilDate(Date date, Date other);
int numberOfDays(Date date, Date until);
// None when `other` is absent or the count cannot be computed.
std::optional<int> calendarDaysUntil(Date date, std::optional<Date> other);

// True only when `other` is present and `date` is strictly later than it.
bool isDateLater(Date date, std::optional<Date> other);

bool isInSameMonth(Date date, Date other);
// Weeks begin on the current locale's first weekday.
bool isInSameWeek(Date date, Date other);
bool isInSameYear(Date date, Date other);

// 1 = Sunday ... 7 = Saturday.
std::optional<int> weekday(Date date);
// The week of the year and the year it belongs to, with weeks starting on `firstWeekday` (1 to 7;
// none outside that range).
std::optional<int> weekOfYear(Date date, int firstWeekday);
std::optional<int> yearForWeekOfYear(Date date, int firstWeekday);

// 00:00 of the first day of the date's week (Gregorian), weeks starting on `weeksStartOn` (1 to 7);
// the date itself for any other number.
Date startOfWeek(Date date, int weeksStartOn);
// 23:59:59 of the last day of that week; the date itself for a first weekday outside 1 to 7.
Date endOfWeek(Date date, int weeksStartOn);
// 00:00 of weekday `weekStartDay` in week `weekOfYear` of `yearForWeekOfYear` (current calendar, its
// own first weekday); none when the calendar yields no date or `weekStartDay` is outside 1 to 7.
std::optional<Date> firstDateFor(Date date, int weekOfYear, int yearForWeekOfYear, int weekStartDay);

Date startOfMonth(Date date);     // 00:00 on the 1st
Date endOfMonth(Date date);       // 23:59:59 on the last day
Date firstDayOfMonth(Date date);  // 00:00 on the 1st, or the date itself
Date lastDayOfMonth(Date date);   // 00:00 on the last day, or the date itself
// 00:00 on the 1st of `month` (1-based) of `year` in the date's era; none when the calendar fails.
std::optional<Date> firstDateFor(Date date, int month, int year);

// The date moved by the difference between the offset of the zone that `abbreviation` names ("EST",
// "CEST", ...) and the device zone's offset, both at the date; the date itself for an unknown
// abbreviation.
Date convertToLocalTime(Date date, std::string_view abbreviation);

// The date written with the fields whose flags are set, in the order and with the separators that
// `localeId` (empty: the current locale) gives them; the field widths follow `styleAttitude`. The
// text itself is written in the current locale.
std::string formattedFromComponents(Date date, plat::text::DateStyle styleAttitude, bool year, bool month, bool day,
                                    bool hour, bool minute, bool second, std::string_view localeId = {});

// The nearest later / earlier date on `weekday` at the date's time of day (whole seconds; Gregorian).
// With `considerToday`, a date already on that weekday is returned as it is; otherwise it gives the
// same weekday a week later / earlier.
Date next(Date date, Weekday weekday, bool considerToday);
Date previous(Date date, Weekday weekday, bool considerToday);

// The date and every `x`-th day after it, at its time of day, up to the day of `until` (inclusive).
// Empty when `x` is below 1 or `until`'s day is before the date's day.
std::vector<Date> datesRepeatedEveryXDays(Date date, int x, Date until);
// The midnights from the date's day up to `until` (inclusive) that fall on one of `onWeekdays` in
// every `x`-th week, counting the date's week as the first; weeks are the seven-day blocks that begin
// on `firstWeekday` (Gregorian). Empty when `x` is below 1, `firstWeekday` is outside 1 to 7 or
// `until` is before the date's midnight.
std::vector<Date> datesRepeatedEveryXWeeks(Date date, int x, const std::vector<int>& onWeekdays, int firstWeekday,
                                           Date until);

}  // namespace Dates

template <>
struct std::hash<Dates::Weekday> {
    std::size_t operator()(Dates::Weekday day) const noexcept { return std::hash<std::string_view>()(day.rawValue()); }
};
