/*
 * Answers calendar questions about a Date, such as neighbouring days, bounds of weeks and months,
 * week numbers, zone shifts and repeated dates, by way of ICU calendars in the device's zone. A
 * typical call builds its own calendar, sets it to the date, then reads fields or changes them and
 * turns the result back into a Date through instant and toDate. Some functions use the user's
 * calendar, others a Gregorian one whose week rules are set here. No calendar is kept between
 * calls. When ICU fails, functions fall back to the given date, an empty optional, zero or false,
 * depending on their return type.
 */
#include "foundation/calendar_date.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "platform/text/environment.h"

namespace Dates {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using Environment = plat::text::Environment;
using CalendarPtr = std::unique_ptr<icu::Calendar>;

// --- Instants and ICU milliseconds ---------------------------------------------------------------------

// ICU counts whole milliseconds in a double; the part below the millisecond travels beside it so
// operations that keep the time of day keep it exactly.
struct Split {
    UDate ms;
    nanoseconds rest;
};

// Rounds down rather than towards zero, so rest lies between 0 and 999,999 ns even before the
// epoch: 0.3 ms before it gives ms = -1 and rest = 700,000.
Split split(Date date) {
    auto since = date.time_since_epoch();
    auto whole = std::chrono::floor<milliseconds>(since);
    return {static_cast<UDate>(whole.count()), std::chrono::duration_cast<nanoseconds>(since - whole)};
}

// None when ICU's answer is not finite or lies outside what Date can hold.
std::optional<Date> toDate(UDate ms, nanoseconds rest = nanoseconds(0)) {
    // One millisecond below the largest whole count a Date holds, which leaves room for the rest
    // added further down.
    static const double limit =
        static_cast<double>(std::chrono::duration_cast<milliseconds>(Date::duration::max()).count() - 1);
    // The finite test is needed beside the bounds, because NaN compares false with both and would
    // reach llround.
    if (!std::isfinite(ms) || ms > limit || ms < -limit) return std::nullopt;
    auto whole = milliseconds(static_cast<std::int64_t>(std::llround(ms)));
    return Date(std::chrono::duration_cast<Date::duration>(whole + rest));
}

// The caller owns the returned zone: the calendar constructors adopt it, and convertToLocalTime
// wraps it itself. For an id ICU does not know it hands back its "unknown" zone, which behaves
// like GMT, and not null.
icu::TimeZone* deviceZone() {
    std::string id = Environment::currentTimeZone();
    return icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id));
}

// Lenient mode lets fields run out of range and roll over, so 32 January becomes 1 February;
// shiftedDay and startOfWeek rely on it. Where clocks jump from 02:00 to 03:00, a time of 02:30
// becomes 03:00, and a time that occurs twice means its first occurrence.
void configure(icu::Calendar& calendar) {
    calendar.setLenient(true);
    calendar.setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    calendar.setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
}

// The user's calendar: the current locale's (its "calendar" keyword or the region's default) with its
// week rules, in the device zone. Null only when ICU fails.
CalendarPtr currentCalendar() {
    std::string localeId = Environment::currentLocale();
    UErrorCode status = U_ZERO_ERROR;
    CalendarPtr calendar(
        icu::Calendar::createInstance(deviceZone(), icu::Locale::createFromName(localeId.c_str()), status));
    if (U_FAILURE(status) || !calendar) return nullptr;
    configure(*calendar);
    return calendar;
}

// A Gregorian calendar made for the occasion: device zone, weeks from Sunday, a week of one day in
// the new year counts as its first week.
CalendarPtr gregorianCalendar(int firstWeekday = UCAL_SUNDAY) {
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(deviceZone(), icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) return nullptr;
    configure(*calendar);
    // Set explicitly so that the week rules do not depend on the locale given above.
    calendar->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(firstWeekday));
    calendar->setMinimalDaysInFirstWeek(1);
    return calendar;
}

// ICU numbers weekdays from 1 for Sunday to 7 for Saturday. Callers check with this before casting
// an int to ICU's enumeration.
bool isWeekdayNumber(int n) { return n >= UCAL_SUNDAY && n <= UCAL_SATURDAY; }

// The part below the millisecond is dropped here; a caller that wants it back passes
// split(date).rest to instant.
bool setTo(icu::Calendar& calendar, Date date) {
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(split(date).ms, status);
    return U_SUCCESS(status);
}

// Reading a field makes ICU compute any that are out of date, which can fail, hence the optional.
std::optional<int> field(icu::Calendar& calendar, UCalendarDateFields which) {
    UErrorCode status = U_ZERO_ERROR;
    int value = calendar.get(which, status);
    if (U_FAILURE(status)) return std::nullopt;
    return value;
}

std::optional<int> fieldOf(Date date, UCalendarDateFields which) {
    auto calendar = currentCalendar();
    if (!calendar || !setTo(*calendar, date)) return std::nullopt;
    return field(*calendar, which);
}

// The calendar's instant after fields were set (or added to), keeping `rest` below the millisecond.
std::optional<Date> instant(icu::Calendar& calendar, nanoseconds rest = nanoseconds(0)) {
    UErrorCode status = U_ZERO_ERROR;
    UDate ms = calendar.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return toDate(ms, rest);
}

// The date's wall-clock fields changed by `change` (which calls set() on top of the fields computed
// from the date, so era, leap month and everything not changed stay as they were) and built again.
// `keepRest` keeps the part below the millisecond.
template <class Change>
std::optional<Date> rebuilt(icu::Calendar* calendar, Date date, bool keepRest, Change change) {
    if (!calendar || !setTo(*calendar, date)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar->get(UCAL_MILLISECOND, status);  // completes the fields that set() builds on
    if (U_FAILURE(status)) return std::nullopt;
    // A change that returns false abandons the rebuild, and the caller gets no date.
    if (!change(*calendar)) return std::nullopt;
    return instant(*calendar, keepRest ? split(date).rest : nanoseconds(0));
}

// A null calendar needs no check here, since rebuilt tests for it first.
template <class Change>
std::optional<Date> rebuiltInCurrent(Date date, bool keepRest, Change change) {
    auto calendar = currentCalendar();
    return rebuilt(calendar.get(), date, keepRest, change);
}

// Adds the fields in order (larger units first), as one addition of several components does.
std::optional<Date> added(icu::Calendar* calendar, Date date,
                          std::initializer_list<std::pair<UCalendarDateFields, int>> amounts) {
    if (!calendar || !setTo(*calendar, date)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // ICU calls do nothing once status holds an error, so one check after the loop covers every
    // addition. The order matters: 1 March plus a month less a second goes by 1 April to 31 March
    // 23:59:59, while the reverse would go by the end of February to 28 or 29 March.
    for (const auto& [which, amount] : amounts) calendar->add(which, amount, status);
    if (U_FAILURE(status)) return std::nullopt;
    return instant(*calendar, split(date).rest);
}

std::optional<Date> addedInCurrent(Date date, std::initializer_list<std::pair<UCalendarDateFields, int>> amounts) {
    auto calendar = currentCalendar();
    return added(calendar.get(), date, amounts);
}

// Sets the fields without computing an instant. Returning true lets a change callback end with
// this call.
bool setTimeOfDay(icu::Calendar& calendar, int hour, int minute, int second) {
    calendar.set(UCAL_HOUR_OF_DAY, hour);
    calendar.set(UCAL_MINUTE, minute);
    calendar.set(UCAL_SECOND, second);
    calendar.set(UCAL_MILLISECOND, 0);
    return true;
}

// Moves the day field and leaves the clock time, so a day of 23 or 25 hours does not shift the
// hour. On 1 March a delta of -1 sets day 0, which lenient mode turns into the last day of
// February.
std::optional<Date> shiftedDay(Date date, int delta) {
    return rebuiltInCurrent(date, true, [delta](icu::Calendar& calendar) {
        UErrorCode status = U_ZERO_ERROR;
        int day = calendar.get(UCAL_DATE, status);
        calendar.set(UCAL_DATE, day + delta);
        return U_SUCCESS(status);
    });
}

// Drops the part below the millisecond as well, so the result falls on a whole second.
std::optional<Date> timeOfDay(Date date, int hour, int minute, int second) {
    return rebuiltInCurrent(date, false,
                            [=](icu::Calendar& calendar) { return setTimeOfDay(calendar, hour, minute, second); });
}

// Whether every listed field has the same value at both dates in the current calendar.
bool sameFields(Date a, Date b, std::initializer_list<UCalendarDateFields> fields) {
    auto calendar = currentCalendar();
    if (!calendar) return false;
    // One calendar serves both dates, so the values at a have to be copied out before it is moved
    // to b.
    std::vector<int> first;
    if (!setTo(*calendar, a)) return false;
    for (auto which : fields) {
        auto value = field(*calendar, which);
        if (!value) return false;
        first.push_back(*value);
    }
    if (!setTo(*calendar, b)) return false;
    std::size_t i = 0;
    for (auto which : fields) {
        auto value = field(*calendar, which);
        if (!value || *value != first[i++]) return false;
    }
    return true;
}

// Julian day number of the first day of the week that holds the calendar's date.
std::optional<std::int64_t> weekStartJulianDay(icu::Calendar& calendar) {
    auto julianDay = field(calendar, UCAL_JULIAN_DAY);
    auto dayOfWeek = field(calendar, UCAL_DAY_OF_WEEK);
    if (!julianDay || !dayOfWeek) return std::nullopt;
    // Days since the week began, 0 to 6; adding 7 keeps the remainder from going negative. With
    // weeks from Monday (2), a Wednesday (4) gives (4 - 2 + 7) % 7 = 2 and a Sunday (1) gives 6.
    int offset = (*dayOfWeek - static_cast<int>(calendar.getFirstDayOfWeek()) + 7) % 7;
    return static_cast<std::int64_t>(*julianDay) - offset;
}

// The platform's table of common zone abbreviations; the zone behind each follows its daylight-saving
// rules, so "EST" in July answers New York's summer offset.
const char* zoneForAbbreviation(std::string_view abbreviation) {
    static constexpr std::pair<std::string_view, const char*> table[] = {
        {"ADT", "America/Halifax"},
        {"AKDT", "America/Juneau"},
        {"AKST", "America/Juneau"},
        {"ART", "America/Argentina/Buenos_Aires"},
        {"AST", "America/Halifax"},
        {"BDT", "Asia/Dhaka"},
        {"BRST", "America/Sao_Paulo"},
        {"BRT", "America/Sao_Paulo"},
        {"BST", "Europe/London"},
        {"CAT", "Africa/Harare"},
        {"CDT", "America/Chicago"},
        {"CEST", "Europe/Paris"},
        {"CET", "Europe/Paris"},
        {"CLST", "America/Santiago"},
        {"CLT", "America/Santiago"},
        {"COT", "America/Bogota"},
        {"CST", "America/Chicago"},
        {"EAT", "Africa/Addis_Ababa"},
        {"EDT", "America/New_York"},
        {"EEST", "Europe/Athens"},
        {"EET", "Europe/Athens"},
        {"EST", "America/New_York"},
        {"GMT", "GMT"},
        {"GST", "Asia/Dubai"},
        {"HKT", "Asia/Hong_Kong"},
        {"HST", "Pacific/Honolulu"},
        {"ICT", "Asia/Bangkok"},
        {"IRST", "Asia/Tehran"},
        {"IST", "Asia/Kolkata"},
        {"JST", "Asia/Tokyo"},
        {"KST", "Asia/Seoul"},
        {"MDT", "America/Denver"},
        {"MSD", "Europe/Moscow"},
        {"MSK", "Europe/Moscow"},
        {"MST", "America/Phoenix"},
        {"NDT", "America/St_Johns"},
        {"NST", "America/St_Johns"},
        {"NZDT", "Pacific/Auckland"},
        {"NZST", "Pacific/Auckland"},
        {"PDT", "America/Los_Angeles"},
        {"PET", "America/Lima"},
        {"PHT", "Asia/Manila"},
        {"PKT", "Asia/Karachi"},
        {"PST", "America/Los_Angeles"},
        {"SGT", "Asia/Singapore"},
        {"TRT", "Europe/Istanbul"},
        {"UTC", "UTC"},
        {"WAT", "Africa/Lagos"},
        {"WEST", "Europe/Lisbon"},
        {"WET", "Europe/Lisbon"},
        {"WIT", "Asia/Jakarta"},
    };
    // The match is exact and case-sensitive, so "est" finds nothing.
    for (const auto& [name, zone] : table)
        if (name == abbreviation) return zone;
    return nullptr;
}

// Offset from GMT in milliseconds, daylight saving included, at `ms`.
std::optional<std::int64_t> offsetAt(const icu::TimeZone& zone, UDate ms) {
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // The false says that ms is a GMT instant and not a local wall time.
    zone.getOffset(ms, false, raw, dst, status);
    if (U_FAILURE(status)) return std::nullopt;
    return static_cast<std::int64_t>(raw) + dst;
}

// Backs both next and previous. From a Wednesday (4) to a Monday (2) the delta is (2 - 4 + 7) % 7
// = 5 forward and -((4 - 2 + 7) % 7) = -2 backward. The clock time is kept down to the second and
// anything finer is cut off, except where the date itself is returned, which leaves it untouched.
Date dateOfWeekday(Date date, Weekday weekday, bool considerToday, bool forward) {
    int wanted = weekday.weekdayUnit();
    auto calendar = gregorianCalendar();
    if (!calendar || !setTo(*calendar, date)) return date;
    auto current = field(*calendar, UCAL_DAY_OF_WEEK);
    if (!current) return date;
    if (considerToday && *current == wanted) return date;
    // Days to the wanted weekday; a date already on it moves a whole week, since the same time of
    // day on its own day is never strictly after (or before) it.
    int delta = forward ? (wanted - *current + 7) % 7 : -((*current - wanted + 7) % 7);
    if (delta == 0) delta = forward ? 7 : -7;
    auto result = rebuilt(calendar.get(), date, false, [delta](icu::Calendar& c) {
        UErrorCode status = U_ZERO_ERROR;
        // The fields are read before the first set, since a get after it would make ICU resolve
        // the half-changed date.
        int day = c.get(UCAL_DATE, status);
        int hour = c.get(UCAL_HOUR_OF_DAY, status);
        int minute = c.get(UCAL_MINUTE, status);
        int second = c.get(UCAL_SECOND, status);
        c.set(UCAL_DATE, day + delta);
        setTimeOfDay(c, hour, minute, second);
        return U_SUCCESS(status);
    });
    return result.value_or(date);
}

}  // namespace

// --- Weekday --------------------------------------------------------------------------------------

namespace {
// Indexed by value_, so the order has to match the numbering of the enumeration.
constexpr std::string_view kWeekdayNames[] = {"monday", "tuesday",  "wednesday", "thursday",
                                              "friday", "saturday", "sunday"};
}

// Accepts just the lower-case English names as spelled in the table; "Monday" gives none.
std::optional<Weekday> Weekday::fromRawValue(std::string_view rawValue) {
    for (Weekday day : allCases())
        if (day.rawValue() == rawValue) return day;
    return std::nullopt;
}

const std::array<Weekday, 7>& Weekday::allCases() {
    static const std::array<Weekday, 7> all = {monday, tuesday, wednesday, thursday, friday, saturday, sunday};
    return all;
}

std::string_view Weekday::rawValue() const { return kWeekdayNames[value_]; }

// Counting from Monday = 0, Monday becomes 2 and Saturday 5 + 2 = 7. Sunday would come out as 8,
// beyond ICU's range, so it is handled apart.
int Weekday::weekdayUnit() const { return value_ == sunday ? UCAL_SUNDAY : static_cast<int>(value_) + UCAL_MONDAY; }

// --- Days -------------------------------------------------------------------------------------------------

Date today() {
    std::chrono::duration<double> seconds(Environment::now());
    return Date(std::chrono::duration_cast<Date::duration>(seconds));
}

Date yesterday() {
    Date now = today();
    // Goes back one calendar day at the same clock time; the fixed 24 hours below serve only when
    // the calendar fails.
    if (auto result = addedInCurrent(now, {{UCAL_DATE, -1}})) return *result;
    return now - std::chrono::seconds(86400);
}

Date dayBefore(Date date) { return shiftedDay(date, -1).value_or(date); }
Date dayAfter(Date date) { return shiftedDay(date, 1).value_or(date); }

Date dateAt(Date date, int hour, int minutes, int seconds) {
    return timeOfDay(date, hour, minutes, seconds).value_or(date);
}

// In a zone whose clocks jump forward at midnight, 00:00 is missing on that day and the result is
// the first valid time after it.
Date startOfDay(Date date) { return dateAt(date, 0, 0, 0); }
// The last whole second of the day, with no fraction.
Date endOfDay(Date date) { return dateAt(date, 23, 59, 59); }
Date atNoon(Date date) { return dateAt(date, 12, 0, 0); }

bool isToday(Date date) {
    // One reading of the clock serves both bounds, so they belong to the same day even if midnight
    // passes meanwhile.
    Date now = today();
    if (date < startOfDay(now)) return false;
    return !(date > endOfDay(now));
}

// Adds calendar days and not blocks of 24 hours, so the clock time stays across a daylight-saving
// change. Negative counts go back.
Date dateByAdding(Date date, int days) { return addedInCurrent(date, {{UCAL_DATE, days}}).value_or(date); }

int daysUntilDate(Date date, Date other) { return numberOfDays(date, other); }

// Subtracts ICU's Julian day numbers, which change at local midnight, so it counts midnights and
// not elapsed hours: 23:50 to 00:10 the next day is 1, and 00:10 to 23:50 on one day is 0. The
// result is negative when until lies on an earlier day. A calendar failure also gives 0.
int numberOfDays(Date date, Date until) {
    auto calendar = currentCalendar();
    if (!calendar || !setTo(*calendar, date)) return 0;
    auto from = field(*calendar, UCAL_JULIAN_DAY);
    if (!from || !setTo(*calendar, until)) return 0;
    auto to = field(*calendar, UCAL_JULIAN_DAY);
    if (!to) return 0;
    return *to - *from;
}

// Counts days as numberOfDays does, but reports a missing date or a failed calendar as none
// instead of 0.
std::optional<int> calendarDaysUntil(Date date, std::optional<Date> other) {
    if (!other) return std::nullopt;
    auto to = fieldOf(atNoon(*other), UCAL_JULIAN_DAY);
    auto from = fieldOf(date, UCAL_JULIAN_DAY);
    if (!to || !from) return std::nullopt;
    return *to - *from;
}

bool isDateLater(Date date, std::optional<Date> other) { return other && date > *other; }

// --- Weeks, months, years ------------------------------------------------------------------------------

bool isInSameMonth(Date date, Date other) {
    // The leap-month flag matters in calendars such as the Chinese one, where a leap month carries
    // the same number as the month before it.
    return sameFields(date, other, {UCAL_ERA, UCAL_EXTENDED_YEAR, UCAL_MONTH, UCAL_IS_LEAP_MONTH});
}

bool isInSameYear(Date date, Date other) { return sameFields(date, other, {UCAL_ERA, UCAL_EXTENDED_YEAR}); }

// Compares the days on which the weeks begin and not the week numbers, so a week across New Year
// stays whole: 30 December 2024 and 1 January 2025 match with weeks from Monday.
bool isInSameWeek(Date date, Date other) {
    auto calendar = currentCalendar();
    if (!calendar || !setTo(*calendar, date)) return false;
    auto first = weekStartJulianDay(*calendar);
    if (!first || !setTo(*calendar, other)) return false;
    auto second = weekStartJulianDay(*calendar);
    return second && *first == *second;
}

std::optional<int> weekday(Date date) { return fieldOf(date, UCAL_DAY_OF_WEEK); }

// Only the first weekday is replaced; how many days the first week of a year needs still comes
// from the user's locale.
std::optional<int> weekOfYear(Date date, int firstWeekday) {
    if (!isWeekdayNumber(firstWeekday)) return std::nullopt;
    auto calendar = currentCalendar();
    if (!calendar) return std::nullopt;
    calendar->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(firstWeekday));
    if (!setTo(*calendar, date)) return std::nullopt;
    return field(*calendar, UCAL_WEEK_OF_YEAR);
}

// The year that the week number belongs to, which can differ from the date's own year. With weeks
// from Monday and a four-day minimum, 30 December 2024 lies in week 1 of 2025, so this gives 2025.
// Pair it with weekOfYear using the same firstWeekday.
std::optional<int> yearForWeekOfYear(Date date, int firstWeekday) {
    if (!isWeekdayNumber(firstWeekday)) return std::nullopt;
    auto calendar = currentCalendar();
    if (!calendar) return std::nullopt;
    calendar->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(firstWeekday));
    if (!setTo(*calendar, date)) return std::nullopt;
    return field(*calendar, UCAL_YEAR_WOY);
}

Date startOfWeek(Date date, int weeksStartOn) {
    if (!isWeekdayNumber(weeksStartOn)) return date;
    // May be null when ICU fails; rebuilt then gives none and the date comes back unchanged.
    auto calendar = gregorianCalendar(weeksStartOn);
    auto result = rebuilt(calendar.get(), date, false, [weeksStartOn](icu::Calendar& c) {
        UErrorCode status = U_ZERO_ERROR;
        int day = c.get(UCAL_DATE, status);
        int offset = (c.get(UCAL_DAY_OF_WEEK, status) - weeksStartOn + 7) % 7;
        // The day may drop to zero or below and roll into the previous month: for Wednesday 1
        // January 2025 and weeks from Monday, 1 - 2 = -1 becomes 30 December.
        c.set(UCAL_DATE, day - offset);
        setTimeOfDay(c, 0, 0, 0);
        return U_SUCCESS(status);
    });
    return result.value_or(date);
}

Date endOfWeek(Date date, int weeksStartOn) {
    if (!isWeekdayNumber(weeksStartOn)) return date;
    Date start = startOfWeek(date, weeksStartOn);
    // A calendar week is added first and the second taken off after, so a Monday 00:00 leads to
    // Sunday 23:59:59 even when a daylight-saving change makes the week longer or shorter than 168
    // hours.
    return addedInCurrent(start, {{UCAL_WEEK_OF_YEAR, 1}, {UCAL_SECOND, -1}}).value_or(start);
}

std::optional<Date> firstDateFor(Date date, int weekOfYear, int yearForWeekOfYear, int weekStartDay) {
    if (!isWeekdayNumber(weekStartDay)) return std::nullopt;
    auto calendar = currentCalendar();
    if (!calendar || !setTo(*calendar, date)) return std::nullopt;
    // The given date supplies nothing but the era, which has to be read before clear() wipes it.
    auto era = field(*calendar, UCAL_ERA);
    if (!era) return std::nullopt;
    // Without this the date's own month, day and time would stay set beside the week fields.
    // Cleared time fields count as zero, so the result is at midnight.
    calendar->clear();
    calendar->set(UCAL_ERA, *era);
    calendar->set(UCAL_YEAR_WOY, yearForWeekOfYear);
    calendar->set(UCAL_WEEK_OF_YEAR, weekOfYear);
    calendar->set(UCAL_DAY_OF_WEEK, weekStartDay);
    return instant(*calendar);
}

Date startOfMonth(Date date) {
    return rebuiltInCurrent(date, false,
                            [](icu::Calendar& calendar) {
                                calendar.set(UCAL_DATE, 1);
                                return setTimeOfDay(calendar, 0, 0, 0);
                            })
        .value_or(date);
}

// Works from the first of the month, which exists in each following month, so the addition is not
// cut short: 1 February 2024 goes to 1 March and then back to 29 February 23:59:59.
Date endOfMonth(Date date) {
    Date start = startOfMonth(date);
    return addedInCurrent(start, {{UCAL_MONTH, 1}, {UCAL_SECOND, -1}}).value_or(start);
}

Date firstDayOfMonth(Date date) { return startOfMonth(date); }

// Gives the start of the last day, where endOfMonth gives its last second.
Date lastDayOfMonth(Date date) {
    Date first = firstDayOfMonth(date);
    return addedInCurrent(first, {{UCAL_MONTH, 1}, {UCAL_DATE, -1}}).value_or(date);
}

std::optional<Date> firstDateFor(Date date, int month, int year) {
    auto calendar = currentCalendar();
    if (!calendar || !setTo(*calendar, date)) return std::nullopt;
    auto era = field(*calendar, UCAL_ERA);
    if (!era) return std::nullopt;
    calendar->clear();
    calendar->set(UCAL_ERA, *era);
    calendar->set(UCAL_YEAR, year);
    // Callers count months from 1 and ICU from 0, so 3 is passed on as 2 for March.
    calendar->set(UCAL_MONTH, month - 1);
    calendar->set(UCAL_DATE, 1);
    return instant(*calendar);
}

// --- Zones and text ------------------------------------------------------------------------------------

Date convertToLocalTime(Date date, std::string_view abbreviation) {
    const char* zoneId = zoneForAbbreviation(abbreviation);
    if (!zoneId) return date;
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(zoneId));
    std::unique_ptr<icu::TimeZone> device(deviceZone());
    // ICU answers an id it cannot resolve with its unknown zone and not with null, so that case is
    // tested separately.
    if (!zone || !device || *zone == icu::TimeZone::getUnknown()) return date;
    UDate ms = split(date).ms;
    auto from = offsetAt(*zone, ms);
    auto local = offsetAt(*device, ms);
    if (!from || !local) return date;
    // For "EST" in January (-5 h) on a device at GMT+1 the shift is -5 - 1 = -6 hours: 12:00 GMT
    // becomes 06:00 GMT, which the device shows as 07:00, New York's time at the original instant.
    // Both offsets are taken at the original instant.
    return date + std::chrono::duration_cast<Date::duration>(milliseconds(*from - *local));
}

std::string formattedFromComponents(Date date, plat::text::DateStyle styleAttitude, bool year, bool month, bool day,
                                    bool hour, bool minute, bool second, std::string_view localeId) {
    using plat::text::DateStyle;
    const bool wide = styleAttitude == DateStyle::Long || styleAttitude == DateStyle::Full;
    const bool isShort = styleAttitude == DateStyle::Short;
    // Collects just the requested fields: year, month and day give "yyyyMMMMdd" for Long or Full,
    // "yyMd" for Short and "yyMMMd" for the other styles.
    std::string skeleton;
    if (year) skeleton += wide ? "yyyy" : "yy";
    if (month) skeleton += wide ? "MMMM" : isShort ? "M" : "MMM";
    if (day) skeleton += wide ? "dd" : "d";
    if (hour) skeleton += wide ? "HH" : "H";
    if (minute) skeleton += wide ? "mm" : "m";
    if (second) skeleton += wide ? "ss" : "s";
    // The given locale decides the order and separators only; the text is the current locale's.
    plat::text::DateFormatter formatter;
    formatter.setDateFormat(plat::text::templateFormat(skeleton, localeId));
    return formatter.string(std::chrono::duration<double>(date.time_since_epoch()).count());
}

// --- Weekday search and repetition -----------------------------------------------------------------

Date next(Date date, Weekday weekday, bool considerToday) { return dateOfWeekday(date, weekday, considerToday, true); }

// Searches backward; with considerToday a date already on the weekday is returned as it is,
// otherwise the result lies a week before it.
Date previous(Date date, Weekday weekday, bool considerToday) {
    return dateOfWeekday(date, weekday, considerToday, false);
}

// The start date comes first, and until counts by its calendar day, whatever its time. With x = 3
// and until ten days later the offsets are 0, 3, 6 and 9, so four dates come back. An x below 1 or
// an earlier until day gives an empty list.
std::vector<Date> datesRepeatedEveryXDays(Date date, int x, Date until) {
    std::vector<Date> out;
    if (x < 1) return out;
    int days = daysUntilDate(date, until);
    if (days < 0) return out;
    auto calendar = currentCalendar();
    // The counter is 64 bits wide so that adding a very large x cannot overflow; values used
    // inside the loop are at most days and fit an int again.
    for (std::int64_t i = 0; i <= days; i += x) {
        // Each from the start date, so a time a daylight-saving gap moved on one day does not drift
        // into the following ones.
        auto shifted = added(calendar.get(), date, {{UCAL_DATE, static_cast<int>(i)}});
        out.push_back(shifted.value_or(date));
    }
    return out;
}

// Walks day by day from the date's own day and collects the midnights of the wanted weekdays in
// rising order, so the time of day of date is not carried over. An x below 1 or an invalid
// firstWeekday gives an empty list.
std::vector<Date> datesRepeatedEveryXWeeks(Date date, int x, const std::vector<int>& onWeekdays, int firstWeekday,
                                           Date until) {
    std::vector<Date> out;
    if (x < 1 || !isWeekdayNumber(firstWeekday)) return out;
    auto calendar = gregorianCalendar(firstWeekday);
    if (!calendar || !setTo(*calendar, date)) return out;
    // The first midnight after the same time a day earlier is the one that begins the date's day.
    auto firstDay = field(*calendar, UCAL_JULIAN_DAY);
    auto firstWeekStart = weekStartJulianDay(*calendar);
    if (!firstDay || !firstWeekStart) return out;
    // There is no upper bound here: the walk ends at the first midnight after until, or when ICU
    // fails.
    for (std::int64_t julianDay = *firstDay;; ++julianDay) {
        // With all else cleared, the Julian day alone decides the date and the time falls to
        // midnight.
        calendar->clear();
        calendar->set(UCAL_JULIAN_DAY, static_cast<int32_t>(julianDay));
        auto midnight = instant(*calendar);
        if (!midnight || *midnight > until) break;
        auto weekStart = weekStartJulianDay(*calendar);
        auto dayOfWeek = field(*calendar, UCAL_DAY_OF_WEEK);
        if (!weekStart || !dayOfWeek) break;
        // Week starts lie whole weeks apart, so the division gives the week's index counted from
        // the week that holds date. With x = 2, weeks from Monday and a Wednesday start, the
        // Monday 5 days later is in week 1 and skipped, while the one 12 days later is in week 2
        // and kept.
        if (((*weekStart - *firstWeekStart) / 7) % x != 0) continue;
        for (int wanted : onWeekdays) {
            if (wanted == *dayOfWeek) {
                out.push_back(*midnight);
                // Stops at the first match, so a weekday listed twice does not add the same
                // midnight twice.
                break;
            }
        }
    }
    return out;
}

}  // namespace Dates
