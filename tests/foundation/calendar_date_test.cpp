/*
 * Checks calendar arithmetic by comparing wall-clock texts. Inputs are parsed and results printed
 * by the platform's formatter in the current zone, so an expected value is a readable date and a
 * mistake in the arithmetic is not hidden by its own conversion. Zone, locale and clock are shared
 * state in Environment: a test must set the zone before it reads a text, because the same text is
 * another instant elsewhere, and the fixture resets that state afterwards. Rules that hold
 * everywhere run once for Berlin and once for New York; tests about clock changes, eras or offsets
 * pick their own zones.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/calendar_date.h"
#include "platform/text/date_formatter.h"
#include "platform/text/environment.h"

namespace {

using Dates::Date;
using Dates::Weekday;
using plat::text::Environment;
using namespace std::chrono_literals;

// Wall-clock texts in the current zone, read and written by the platform formatter (not by the code
// under test). "yyyy-MM-dd HH:mm:ss"; `withOffset` adds the UTC offset to tell a repeated hour apart.
plat::text::DateFormatter wallClock(const char* pattern) {
    plat::text::DateFormatter formatter;
    // Locale and calendar are pinned so that use() cannot change the texts: under the Japanese
    // calendar set further down, 2018 would otherwise be read and printed as year 30 of its era.
    formatter.setLocale("en_US_POSIX");
    formatter.setCalendar("gregorian");
    formatter.setDateFormat(pattern);
    return formatter;
}

// Turns a wall-clock text into an instant of the current zone. A text that does not parse fails
// the test and goes on as the epoch. The formatter counts in doubles, which hold these whole
// seconds exactly; tests that need fractions add them afterwards as chrono durations.
Date at(const std::string& text) {
    auto seconds = wallClock("yyyy-MM-dd HH:mm:ss").date(text);
    EXPECT_TRUE(seconds.has_value()) << text;
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds.value_or(0))));
}

// A double near 1.7 billion seconds has steps of about a quarter of a microsecond. That is enough
// for the milliseconds printed by localMillis(), but not for nanoseconds, which tests compare on
// Date itself.
double secondsOf(Date date) { return std::chrono::duration<double>(date.time_since_epoch()).count(); }

std::string local(Date date) { return wallClock("yyyy-MM-dd HH:mm:ss").string(secondsOf(date)); }
std::string localWithOffset(Date date) { return wallClock("yyyy-MM-dd HH:mm:ss xxx").string(secondsOf(date)); }
std::string localMillis(Date date) { return wallClock("yyyy-MM-dd HH:mm:ss.SSS").string(secondsOf(date)); }

std::vector<std::string> locals(const std::vector<Date>& dates) {
    std::vector<std::string> out;
    for (Date d : dates) out.push_back(local(d));
    return out;
}

// Sets zone and locale for one test and puts everything back afterwards.
class CalendarTest : public ::testing::Test {
protected:
    // An unknown zone fails here before the locale is set. Called from SetUp(), the fatal failure
    // keeps the test body from running; called from a test body, it ends just this helper.
    void use(const char* zone, const char* locale) {
        ASSERT_TRUE(Environment::setCurrentTimeZone(zone));
        Environment::setCurrentLocale(locale);
    }
    void TearDown() override { Environment::reset(); }
};

struct Zone {
    const char* zone;
    const char* locale;
};

// Serves rules whose wall-clock answers are the same in both zones. The zone is set in SetUp(), so
// at() can be used from the first line of a test body.
class EveryZone : public CalendarTest, public ::testing::WithParamInterface<Zone> {
protected:
    void SetUp() override { use(GetParam().zone, GetParam().locale); }
};

// GoogleTest allows letters, digits and underscores in these names, which rules out the slash in
// "Europe/Berlin", so the locale names the instance. Names must be unique too: a further zone
// needs a locale not used yet.
INSTANTIATE_TEST_SUITE_P(PinnedZones, EveryZone,
                         ::testing::Values(Zone{"Europe/Berlin", "de_DE"}, Zone{"America/New_York", "en_US"}),
                         [](const auto& info) { return std::string(info.param.locale); });

// --- Wall-clock operations that mean the same in every zone ---------------------------------------------

struct WallCase {
    const char* what;
    Date (*op)(Date);
    const char* input;
    const char* expected;
};

TEST_P(EveryZone, WallClockOperationsRollOverMonthsAndYears) {
    // Weekdays are numbered from 1 for Sunday to 7 for Saturday. With weeks from Saturday, Friday
    // 2024-03-01 is the seventh day, so its week began six days earlier, on 2024-02-24. The end of
    // a period is its last whole second, 23:59:59, while lastDayOfMonth gives that day's midnight.
    const WallCase cases[] = {
        {"day after the 31st", Dates::dayAfter, "2024-01-31 10:30:00", "2024-02-01 10:30:00"},
        {"day after new year's eve", Dates::dayAfter, "2024-12-31 23:15:00", "2025-01-01 23:15:00"},
        {"day before 1 March, leap year", Dates::dayBefore, "2024-03-01 08:00:00", "2024-02-29 08:00:00"},
        {"day before 1 March, common year", Dates::dayBefore, "2023-03-01 08:00:00", "2023-02-28 08:00:00"},
        {"day before new year", Dates::dayBefore, "2025-01-01 00:00:00", "2024-12-31 00:00:00"},
        {"add 30 days", [](Date d) { return Dates::dateByAdding(d, 30); }, "2024-02-15 09:00:00",
         "2024-03-16 09:00:00"},
        {"add -1 day", [](Date d) { return Dates::dateByAdding(d, -1); }, "2024-03-01 09:00:00", "2024-02-29 09:00:00"},
        {"start of day", Dates::startOfDay, "2024-02-29 17:45:12", "2024-02-29 00:00:00"},
        {"end of day", Dates::endOfDay, "2024-02-29 17:45:12", "2024-02-29 23:59:59"},
        {"noon", Dates::atNoon, "2024-02-29 00:00:00", "2024-02-29 12:00:00"},
        {"date at 7:05:09", [](Date d) { return Dates::dateAt(d, 7, 5, 9); }, "2024-02-29 23:00:00",
         "2024-02-29 07:05:09"},
        {"start of leap February", Dates::startOfMonth, "2024-02-10 15:00:00", "2024-02-01 00:00:00"},
        {"end of leap February", Dates::endOfMonth, "2024-02-10 15:00:00", "2024-02-29 23:59:59"},
        {"first day of February", Dates::firstDayOfMonth, "2024-02-10 15:00:00", "2024-02-01 00:00:00"},
        {"last day of leap February", Dates::lastDayOfMonth, "2024-02-10 15:00:00", "2024-02-29 00:00:00"},
        {"last day of common February", Dates::lastDayOfMonth, "2023-02-10 15:00:00", "2023-02-28 00:00:00"},
        {"end of December", Dates::endOfMonth, "2024-12-31 23:59:59", "2024-12-31 23:59:59"},
        {"last day of a 30-day month", Dates::lastDayOfMonth, "2024-04-30 23:00:00", "2024-04-30 00:00:00"},
        // 2024-03-03 is a Sunday.
        {"week from Monday, on a Sunday", [](Date d) { return Dates::startOfWeek(d, 2); }, "2024-03-03 15:00:00",
         "2024-02-26 00:00:00"},
        {"week from Sunday, on a Sunday", [](Date d) { return Dates::startOfWeek(d, 1); }, "2024-03-03 15:00:00",
         "2024-03-03 00:00:00"},
        {"week from Saturday, on a Friday", [](Date d) { return Dates::startOfWeek(d, 7); }, "2024-03-01 15:00:00",
         "2024-02-24 00:00:00"},
        {"end of week from Monday, on a Sunday", [](Date d) { return Dates::endOfWeek(d, 2); }, "2024-03-03 15:00:00",
         "2024-03-03 23:59:59"},
        {"end of week from Sunday, on a Sunday", [](Date d) { return Dates::endOfWeek(d, 1); }, "2024-03-03 15:00:00",
         "2024-03-09 23:59:59"},
        {"week start outside 1 to 7 keeps the date", [](Date d) { return Dates::startOfWeek(d, 8); },
         "2024-03-03 15:00:00", "2024-03-03 15:00:00"},
    };
    // local() prints whole seconds, so a fraction left over by an operation would not show here;
    // the next test looks at fractions.
    for (const auto& c : cases) EXPECT_EQ(local(c.op(at(c.input))), c.expected) << c.what;
}

TEST_P(EveryZone, TimeOfDayOperationsKeepOrDropFractionsOfASecond) {
    Date receiver = at("2024-01-31 10:30:00") + 123456789ns;
    auto rest = [](Date d) { return (d.time_since_epoch() % std::chrono::seconds(1)).count(); };
    const long long kept = std::chrono::duration_cast<Date::duration>(123456789ns).count();
    EXPECT_EQ(rest(Dates::dayAfter(receiver)), kept);
    EXPECT_EQ(rest(Dates::dayBefore(receiver)), kept);
    EXPECT_EQ(rest(Dates::dateByAdding(receiver, 3)), kept);
    EXPECT_EQ(rest(Dates::startOfDay(receiver)), 0);
    // 2024-01-31 is a Wednesday, so Friday is two days on. The move keeps hour, minute and second
    // but drops the fraction, unlike dateByAdding().
    EXPECT_EQ(rest(Dates::next(receiver, Weekday::friday, false)), 0);
    EXPECT_EQ(localMillis(Dates::next(receiver, Weekday::friday, false)), "2024-02-02 10:30:00.000");
}

TEST_P(EveryZone, FirstDateForMonthAndYearReplacesBoth) {
    // The receiver's own day and time, the 20th at 13:00, must not show in the result, which is
    // midnight on the first of the month asked for.
    Date receiver = at("2024-05-20 13:00:00");
    EXPECT_EQ(local(Dates::firstDateFor(receiver, 2, 2023).value()), "2023-02-01 00:00:00");
    // Lenient: the 13th month is January of the next year.
    EXPECT_EQ(local(Dates::firstDateFor(receiver, 13, 2023).value()), "2024-01-01 00:00:00");
}

TEST_P(EveryZone, YesterdayIsOneCalendarDayBeforeTheClock) {
    // Pins the clock that yesterday() and today() read. Both keep the time of day, so yesterday is
    // 06:00 on the leap day and not its midnight.
    Environment::setNow(secondsOf(at("2024-03-01 06:00:00")));
    EXPECT_EQ(local(Dates::yesterday()), "2024-02-29 06:00:00");
    EXPECT_EQ(local(Dates::today()), "2024-03-01 06:00:00");
}

TEST_P(EveryZone, IsTodayCoversExactlyTheCurrentDayToTheLastWholeSecond) {
    // Both bounds are inclusive and the upper one is 23:59:59.000, the same last second that
    // endOfDay gives. Half a second later is therefore outside, although the date is still the
    // 5th.
    Environment::setNow(secondsOf(at("2024-03-05 12:00:00")));
    struct Case {
        Date date;
        bool today;
    } cases[] = {
        {at("2024-03-05 00:00:00"), true},          {at("2024-03-05 23:59:59"), true},
        {at("2024-03-05 23:59:59") + 500ms, false}, {at("2024-03-05 00:00:00") - 1ms, false},
        {at("2024-03-06 00:00:00"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(Dates::isToday(c.date), c.today) << localMillis(c.date);
}

// --- Day counts ---------------------------------------------------------------------------------------------------

struct CountCase {
    const char* from;
    const char* to;
    int days;
};

// Three functions must give the same count. The checks are EXPECTs, so a failing row reports each
// function that disagrees. The texts are read in the zone set at the time of the call.
void expectDayCounts(const CountCase& c) {
    Date from = at(c.from);
    Date to = at(c.to);
    EXPECT_EQ(Dates::daysUntilDate(from, to), c.days) << c.from << " -> " << c.to;
    EXPECT_EQ(Dates::numberOfDays(from, to), c.days) << c.from << " -> " << c.to;
    EXPECT_EQ(Dates::calendarDaysUntil(from, to), c.days) << c.from << " -> " << c.to;
}

TEST_P(EveryZone, DayCountsAreCalendarDaysNotSpansOf24Hours) {
    // The count follows dates and ignores times. 23:00 to 01:00 is two hours and counts 1; 01:00
    // to 23:00 on the next day is 46 hours and also counts 1; noon back to 13:00 three dates
    // earlier is 71 hours and counts -3.
    const CountCase cases[] = {
        {"2024-03-05 23:00:00", "2024-03-06 01:00:00", 1},  {"2024-03-05 23:50:00", "2024-03-06 00:30:00", 1},
        {"2024-03-05 00:00:00", "2024-03-05 23:59:59", 0},  {"2024-03-05 01:00:00", "2024-03-06 23:00:00", 1},
        {"2024-03-05 12:00:00", "2024-03-02 13:00:00", -3}, {"2024-02-28 12:00:00", "2024-03-01 12:00:00", 2},
        {"2023-12-31 23:59:59", "2024-01-01 00:00:00", 1},
    };
    for (const auto& c : cases) expectDayCounts(c);
    // No end date gives no count, which differs from 0, the count for the same day.
    EXPECT_EQ(Dates::calendarDaysUntil(at("2024-03-05 12:00:00"), std::nullopt), std::nullopt);
}

TEST_F(CalendarTest, DayCountsAcrossDaylightSavingChanges) {
    // Dividing hours by 24 would fail some of these rows. Berlin's 2024-03-30 to 2024-04-01 is 47
    // hours but 2 days; 2024-10-27 from 00:00:00 to 23:59:59 lasts almost 25 hours but counts 0.
    struct ZoneCases {
        const char* zone;
        std::vector<CountCase> cases;
    } zones[] = {
        // Berlin: 2024-03-31 has 23 hours, 2024-10-27 has 25.
        {"Europe/Berlin",
         {{"2024-03-30 00:00:00", "2024-04-01 00:00:00", 2},
          {"2024-03-31 00:00:00", "2024-04-01 00:00:00", 1},
          {"2024-04-01 00:00:00", "2024-03-30 00:00:00", -2},
          {"2024-10-26 23:30:00", "2024-10-28 00:10:00", 2},
          {"2024-10-27 00:00:00", "2024-10-27 23:59:59", 0}}},
        // New York: 2024-03-10 has 23 hours, 2024-11-03 has 25.
        {"America/New_York",
         {{"2024-03-09 00:00:00", "2024-03-11 00:00:00", 2},
          {"2024-03-10 00:00:00", "2024-03-11 00:00:00", 1},
          {"2024-03-11 00:00:00", "2024-03-09 00:00:00", -2},
          {"2024-11-02 23:30:00", "2024-11-04 00:10:00", 2},
          {"2024-11-03 00:00:00", "2024-11-03 23:59:59", 0}}},
    };
    for (const auto& z : zones) {
        use(z.zone, "en_US");
        for (const auto& c : z.cases) expectDayCounts(c);
    }
}

// Compares instants, so it needs no zone and no fixture. The question is whether the first date
// lies after the second: equal dates and a missing second date both answer false, and a single
// nanosecond is enough for true.
TEST(IsDateLater, OnlyAStrictlyEarlierPresentDateCounts) {
    Date now = Date(std::chrono::seconds(1'700'000'000));
    EXPECT_FALSE(Dates::isDateLater(now, std::nullopt));
    EXPECT_FALSE(Dates::isDateLater(now, now));
    EXPECT_TRUE(Dates::isDateLater(now + 1s, now));
    EXPECT_TRUE(Dates::isDateLater(now + 1ns, now));
    EXPECT_FALSE(Dates::isDateLater(now, now + 1s));
}

// --- Daylight-saving gaps and repeated hours ------------------------------------------------------------

struct DstCase {
    const char* what;
    Date (*op)(Date);
    const char* input;
    const char* expected;  // with the UTC offset
};

TEST_F(CalendarTest, SkippedTimesMoveToTheFirstTimeAfterTheGapAndRepeatedOnesTakeTheFirst) {
    // A skipped 02:30 becomes 03:00, not 03:30, from whichever side the step comes. A target
    // beyond the gap keeps its clock time: from Saturday 2024-03-30 02:30, the next Monday is at
    // 02:30 again. Of a repeated time the earlier reading is taken, in Berlin the one at +02:00.
    // Lengths follow the changes: that March week has 7 x 24 - 1 = 167 hours, and Berlin's October
    // has 31 x 24 + 1 = 745.
    struct ZoneCases {
        const char* zone;
        std::vector<DstCase> cases;
    } zones[] = {
        // Berlin skips 02:00-03:00 on Sunday 2024-03-31 and repeats 02:00-03:00 on Sunday 2024-10-27.
        {"Europe/Berlin",
         {{"day after into the gap", Dates::dayAfter, "2024-03-30 02:30:00", "2024-03-31 03:00:00 +02:00"},
          {"day before into the gap", Dates::dayBefore, "2024-04-01 02:30:00", "2024-03-31 03:00:00 +02:00"},
          {"day after over the gap keeps the wall clock", Dates::dayAfter, "2024-03-30 12:00:00",
           "2024-03-31 12:00:00 +02:00"},
          {"add a day into the gap", [](Date d) { return Dates::dateByAdding(d, 1); }, "2024-03-30 02:30:00",
           "2024-03-31 03:00:00 +02:00"},
          {"day after into the repeated hour", Dates::dayAfter, "2024-10-26 02:30:00", "2024-10-27 02:30:00 +02:00"},
          {"end of a week with 167 hours", [](Date d) { return Dates::endOfWeek(d, 2); }, "2024-03-27 09:00:00",
           "2024-03-31 23:59:59 +02:00"},
          {"start of that week", [](Date d) { return Dates::startOfWeek(d, 2); }, "2024-03-31 22:00:00",
           "2024-03-25 00:00:00 +01:00"},
          {"end of October, 745 hours", Dates::endOfMonth, "2024-10-02 09:00:00", "2024-10-31 23:59:59 +01:00"},
          {"next Sunday at a skipped time", [](Date d) { return Dates::next(d, Weekday::sunday, false); },
           "2024-03-27 02:30:00", "2024-03-31 03:00:00 +02:00"},
          {"previous Sunday at a skipped time", [](Date d) { return Dates::previous(d, Weekday::sunday, false); },
           "2024-04-03 02:30:00", "2024-03-31 03:00:00 +02:00"},
          {"next Sunday at a repeated time", [](Date d) { return Dates::next(d, Weekday::sunday, false); },
           "2024-10-23 02:30:00", "2024-10-27 02:30:00 +02:00"},
          {"next Monday over the gap", [](Date d) { return Dates::next(d, Weekday::monday, false); },
           "2024-03-30 02:30:00", "2024-04-01 02:30:00 +02:00"}}},
        // New York skips 02:00-03:00 on Sunday 2024-03-10 and repeats 01:00-02:00 on Sunday 2024-11-03.
        {"America/New_York",
         {{"day after into the gap", Dates::dayAfter, "2024-03-09 02:30:00", "2024-03-10 03:00:00 -04:00"},
          {"day before into the gap", Dates::dayBefore, "2024-03-11 02:30:00", "2024-03-10 03:00:00 -04:00"},
          {"day after over the gap keeps the wall clock", Dates::dayAfter, "2024-03-09 12:00:00",
           "2024-03-10 12:00:00 -04:00"},
          {"add a day into the gap", [](Date d) { return Dates::dateByAdding(d, 1); }, "2024-03-09 02:30:00",
           "2024-03-10 03:00:00 -04:00"},
          {"day after into the repeated hour", Dates::dayAfter, "2024-11-02 01:30:00", "2024-11-03 01:30:00 -04:00"},
          {"end of a week with 167 hours", [](Date d) { return Dates::endOfWeek(d, 2); }, "2024-03-06 09:00:00",
           "2024-03-10 23:59:59 -04:00"},
          {"start of that week", [](Date d) { return Dates::startOfWeek(d, 2); }, "2024-03-10 22:00:00",
           "2024-03-04 00:00:00 -05:00"},
          {"end of November", Dates::endOfMonth, "2024-11-02 09:00:00", "2024-11-30 23:59:59 -05:00"},
          {"next Sunday at a skipped time", [](Date d) { return Dates::next(d, Weekday::sunday, false); },
           "2024-03-06 02:30:00", "2024-03-10 03:00:00 -04:00"},
          {"previous Sunday at a skipped time", [](Date d) { return Dates::previous(d, Weekday::sunday, false); },
           "2024-03-13 02:30:00", "2024-03-10 03:00:00 -04:00"},
          {"next Sunday at a repeated time", [](Date d) { return Dates::next(d, Weekday::sunday, false); },
           "2024-10-30 01:30:00", "2024-11-03 01:30:00 -04:00"},
          {"next Monday over the gap", [](Date d) { return Dates::next(d, Weekday::monday, false); },
           "2024-03-09 02:30:00", "2024-03-11 02:30:00 -04:00"}}},
    };
    for (const auto& z : zones) {
        use(z.zone, "en_US");
        for (const auto& c : z.cases)
            EXPECT_EQ(localWithOffset(c.op(at(c.input))), c.expected) << z.zone << ": " << c.what;
    }
}

// --- Weekdays -----------------------------------------------------------------------------------------------------

TEST(Weekday, RawValuesAndUnits) {
    const auto& all = Weekday::allCases();
    EXPECT_EQ(all.front(), Weekday::monday);
    EXPECT_EQ(all.back(), Weekday::sunday);
    // The list runs from Monday to Sunday while the unit numbers start at Sunday, so sunday comes
    // last but has unit 1. This table must stay in list order because the loop pairs the two by
    // index.
    const std::pair<const char*, int> expected[] = {{"monday", 2}, {"tuesday", 3},  {"wednesday", 4}, {"thursday", 5},
                                                    {"friday", 6}, {"saturday", 7}, {"sunday", 1}};
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].rawValue(), expected[i].first);
        EXPECT_EQ(all[i].weekdayUnit(), expected[i].second);
        EXPECT_EQ(Weekday::fromRawValue(expected[i].first), all[i]);
    }
    // Raw values match exactly: other capitals, a short form or a trailing space give nullopt
    // rather than the nearest weekday.
    for (const char* bad : {"Monday", "MONDAY", "mon", "", "monday "})
        EXPECT_EQ(Weekday::fromRawValue(bad), std::nullopt) << bad;
    std::unordered_set<Weekday> set(all.begin(), all.end());
    EXPECT_EQ(set.size(), 7u);
}

TEST_P(EveryZone, NextAndPreviousWeekday) {
    // The last argument says whether the receiver's own day may be the answer. On a Monday, asking
    // for Monday gives the 11th with false, and with true the receiver itself, its 250 ms
    // included.
    Date mondayMorning = at("2024-03-04 10:15:00");  // a Monday
    Date wednesday = at("2024-03-06 18:40:05");
    EXPECT_EQ(local(Dates::next(mondayMorning, Weekday::monday, false)), "2024-03-11 10:15:00");
    EXPECT_EQ(Dates::next(mondayMorning + 250ms, Weekday::monday, true), mondayMorning + 250ms);
    EXPECT_EQ(local(Dates::previous(mondayMorning, Weekday::monday, false)), "2024-02-26 10:15:00");
    // When the receiver falls on another weekday the flag changes nothing: from Wednesday both
    // calls give Sunday the 3rd. The longest way is then six days, as from Wednesday 2024-03-06
    // back to Thursday 2024-02-29.
    EXPECT_EQ(local(Dates::previous(wednesday, Weekday::sunday, false)), "2024-03-03 18:40:05");
    EXPECT_EQ(local(Dates::previous(wednesday, Weekday::sunday, true)), "2024-03-03 18:40:05");
    EXPECT_EQ(local(Dates::next(wednesday, Weekday::tuesday, true)), "2024-03-12 18:40:05");
    EXPECT_EQ(local(Dates::next(wednesday, Weekday::thursday, false)), "2024-03-07 18:40:05");
    EXPECT_EQ(local(Dates::previous(wednesday, Weekday::thursday, false)), "2024-02-29 18:40:05");
}

TEST_F(CalendarTest, WeeksFollowTheLocaleOrTheFirstWeekdayGiven) {
    // de_DE weeks start on Monday and need four days in the new year; en_US weeks start on Sunday.
    use("Europe/Berlin", "de_DE");
    Date newYear2021 = at("2021-01-01 12:00:00");  // a Friday
    EXPECT_EQ(Dates::weekday(newYear2021), 6);
    // The week from Monday 2020-12-28 to Sunday 2021-01-03 has three days in 2021. With four
    // needed, it is week 53 of 2020, and week 1 of 2021 starts on 4 January.
    EXPECT_EQ(Dates::weekOfYear(newYear2021, 2), 53);
    EXPECT_EQ(Dates::yearForWeekOfYear(newYear2021, 2), 2020);
    EXPECT_EQ(local(Dates::firstDateFor(newYear2021, 1, 2021, 2).value()), "2021-01-04 00:00:00");
    // With weeks from Wednesday, 1 and 2 January 2024 are too few days to make a week 1, so that
    // starts on 2024-01-03. Nine weeks, or 63 days, later is 2024-03-06.
    EXPECT_EQ(local(Dates::firstDateFor(newYear2021, 10, 2024, 4).value()), "2024-03-06 00:00:00");
    // A first weekday must be 1 to 7. Here 0 and 9 give no answer, whereas startOfWeek with 8
    // hands back its date unchanged.
    EXPECT_EQ(Dates::firstDateFor(newYear2021, 1, 2021, 0), std::nullopt);
    EXPECT_EQ(Dates::weekOfYear(newYear2021, 9), std::nullopt);
    EXPECT_FALSE(Dates::isInSameWeek(at("2024-03-10 12:00:00"), at("2024-03-11 12:00:00")));  // Sun, Mon
    EXPECT_TRUE(Dates::isInSameWeek(at("2024-03-04 00:00:00"), at("2024-03-10 23:59:59")));

    use("America/New_York", "en_US");
    // newYear2021 was read in Berlin and is 06:00 in New York, still 1 January. One day in the new
    // year is enough for en_US, so the week from Sunday 2020-12-27 is week 1 of 2021.
    EXPECT_EQ(Dates::weekOfYear(newYear2021, 1), 1);
    EXPECT_EQ(Dates::yearForWeekOfYear(newYear2021, 1), 2021);
    EXPECT_TRUE(Dates::isInSameWeek(at("2024-03-10 12:00:00"), at("2024-03-11 12:00:00")));
    EXPECT_FALSE(Dates::isInSameWeek(at("2024-03-09 23:59:59"), at("2024-03-10 00:00:00")));
    // Weeks that straddle a new year are one week.
    EXPECT_TRUE(Dates::isInSameWeek(at("2024-12-31 12:00:00"), at("2025-01-04 12:00:00")));
}

TEST_P(EveryZone, SameMonthAndSameYear) {
    EXPECT_TRUE(Dates::isInSameMonth(at("2024-02-01 00:00:00"), at("2024-02-29 23:59:59")));
    EXPECT_FALSE(Dates::isInSameMonth(at("2024-02-29 23:59:59"), at("2024-03-01 00:00:00")));
    EXPECT_FALSE(Dates::isInSameMonth(at("2023-02-10 12:00:00"), at("2024-02-10 12:00:00")));
    EXPECT_TRUE(Dates::isInSameYear(at("2024-01-01 00:00:00"), at("2024-12-31 23:59:59")));
    EXPECT_FALSE(Dates::isInSameYear(at("2023-12-31 23:59:59"), at("2024-01-01 00:00:00")));
}

// --- Repeated dates -------------------------------------------------------------------------------------------------

TEST_P(EveryZone, DatesRepeatedEveryXDays) {
    Date receiver = at("2024-03-05 10:00:00");
    // The receiver is the first date and steps are counted from it: 5, 7 and 9 March, then 11
    // March passes the end.
    EXPECT_EQ(locals(Dates::datesRepeatedEveryXDays(receiver, 2, at("2024-03-10 08:00:00"))),
              (std::vector<std::string>{"2024-03-05 10:00:00", "2024-03-07 10:00:00", "2024-03-09 10:00:00"}));
    // The end's day counts even when its time is earlier than the receiver's.
    EXPECT_EQ(locals(Dates::datesRepeatedEveryXDays(receiver, 1, at("2024-03-07 00:00:00"))),
              (std::vector<std::string>{"2024-03-05 10:00:00", "2024-03-06 10:00:00", "2024-03-07 10:00:00"}));
    EXPECT_EQ(locals(Dates::datesRepeatedEveryXDays(receiver, 7, at("2024-03-05 09:00:00"))),
              (std::vector<std::string>{"2024-03-05 10:00:00"}));
    // An interval of 0 or below gives an empty list, as such steps would not reach the end. An end
    // on an earlier day does the same.
    EXPECT_TRUE(Dates::datesRepeatedEveryXDays(receiver, 0, at("2024-03-10 08:00:00")).empty());
    EXPECT_TRUE(Dates::datesRepeatedEveryXDays(receiver, -2, at("2024-03-10 08:00:00")).empty());
    EXPECT_TRUE(Dates::datesRepeatedEveryXDays(receiver, 1, at("2024-03-04 23:59:59")).empty());
}

TEST_F(CalendarTest, DatesRepeatedEveryXDaysDoNotDriftAfterAGap) {
    use("Europe/Berlin", "de_DE");
    // Dates are counted from the receiver, not from the one before. The 31st moves to 03:00
    // because 02:30 is skipped; stepping on from that result would give 03:00 on 1 April as well.
    EXPECT_EQ(locals(Dates::datesRepeatedEveryXDays(at("2024-03-30 02:30:00"), 1, at("2024-04-01 02:30:00"))),
              (std::vector<std::string>{"2024-03-30 02:30:00", "2024-03-31 03:00:00", "2024-04-01 02:30:00"}));
}

TEST_P(EveryZone, DatesRepeatedEveryXWeeks) {
    // Weeks are counted from the one holding the receiver, so firstWeekday decides which days fall
    // together. Tuesday 2024-03-05 lies in the week of Monday the 4th: that Monday is past,
    // Wednesday the 6th counts, the week of the 11th is skipped, and the 18th and 20th follow.
    // With weeks from Sunday, Saturday 2024-03-09 ends its week, so the next one counted runs from
    // the 17th to the 23rd and the 24th is left out.
    struct Case {
        const char* what;
        const char* receiver;
        int x;
        std::vector<int> weekdays;
        int firstWeekday;
        // Inclusive to the instant: an end of 2024-03-12 00:00:00 still admits the 12th, because
        // results lie at midnight.
        const char* until;
        std::vector<std::string> expected;
    } cases[] = {
        {"every second week on Monday and Wednesday, from a Tuesday",
         "2024-03-05 10:00:00",
         2,
         {2, 4},
         2,
         "2024-03-25 10:00:00",
         {"2024-03-06 00:00:00", "2024-03-18 00:00:00", "2024-03-20 00:00:00"}},
        {"the same over Berlin's change to summer time",
         "2024-03-26 10:00:00",
         2,
         {2, 4},
         2,
         "2024-04-15 10:00:00",
         {"2024-03-27 00:00:00", "2024-04-08 00:00:00", "2024-04-10 00:00:00"}},
        {"the receiver's own day counts from its midnight",
         "2024-03-05 10:00:00",
         1,
         {3},
         2,
         "2024-03-12 00:00:00",
         {"2024-03-05 00:00:00", "2024-03-12 00:00:00"}},
        {"weeks from Monday keep Saturday and Sunday together",
         "2024-03-09 12:00:00",
         2,
         {1, 7},
         2,
         "2024-03-24 23:00:00",
         {"2024-03-09 00:00:00", "2024-03-10 00:00:00", "2024-03-23 00:00:00", "2024-03-24 00:00:00"}},
        {"weeks from Sunday split them",
         "2024-03-09 12:00:00",
         2,
         {1, 7},
         1,
         "2024-03-24 23:00:00",
         {"2024-03-09 00:00:00", "2024-03-17 00:00:00", "2024-03-23 00:00:00"}},
        {"every third week across a new year",
         "2024-12-23 08:00:00",
         3,
         {2},
         2,
         "2025-02-01 00:00:00",
         {"2024-12-23 00:00:00", "2025-01-13 00:00:00"}},
        {"an end before the receiver's midnight", "2024-03-05 10:00:00", 1, {3}, 2, "2024-03-04 23:59:59", {}},
        {"an interval of 0", "2024-03-05 10:00:00", 0, {3}, 2, "2024-04-05 00:00:00", {}},
        {"a first weekday of 0", "2024-03-05 10:00:00", 1, {3}, 0, "2024-04-05 00:00:00", {}},
        {"weekday numbers outside 1 to 7 match nothing",
         "2024-03-05 10:00:00",
         1,
         {0, 8},
         2,
         "2024-04-05 00:00:00",
         {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(locals(Dates::datesRepeatedEveryXWeeks(at(c.receiver), c.x, c.weekdays, c.firstWeekday, at(c.until))),
                  c.expected)
            << c.what;
}

// --- Eras, zones and text ----------------------------------------------------------------------------------------

TEST_F(CalendarTest, JapaneseCalendarKeepsTheEraAndCountsDaysAcrossItsChange) {
    // The locale switches the calendar that Dates works in, while at() and local() stay Gregorian,
    // so the texts read as usual.
    use("Asia/Tokyo", "ja_JP@calendar=japanese");
    // Heisei ended on 2019-04-30; Reiwa began on 2019-05-01.
    expectDayCounts({"2019-04-30 12:00:00", "2019-05-01 12:00:00", 1});
    expectDayCounts({"2019-05-01 12:00:00", "2019-04-28 12:00:00", -3});
    EXPECT_EQ(local(Dates::dayAfter(at("2018-06-15 09:00:00"))), "2018-06-16 09:00:00");
    // A step across the change of era has to alter era and year along with the day: Heisei 31
    // becomes Reiwa 1.
    EXPECT_EQ(local(Dates::dayAfter(at("2019-04-30 09:00:00"))), "2019-05-01 09:00:00");
    EXPECT_EQ(local(Dates::startOfMonth(at("2018-06-15 09:00:00"))), "2018-06-01 00:00:00");
    EXPECT_EQ(local(Dates::lastDayOfMonth(at("2018-06-15 09:00:00"))), "2018-06-30 00:00:00");
    // Heisei 30 is 2018: the year is read in the receiver's era.
    EXPECT_EQ(local(Dates::firstDateFor(at("2018-06-15 09:00:00"), 1, 30).value()), "2018-01-01 00:00:00");
    EXPECT_TRUE(Dates::isInSameYear(at("2018-01-01 00:00:00"), at("2018-12-31 00:00:00")));
}

TEST_F(CalendarTest, ConvertToLocalTimeMovesByTheDifferenceOfOffsets) {
    // The shift is the offset of the named zone minus the device's on that date. "JST" seen from
    // New York in January is 9 - (-5) = 14 hours. "EST" follows New York's summer time, so from
    // Berlin it is -4 - 2 = -6 in July, the same as -5 - 1 in January. Names that are not
    // recognised, such as "XYZ" or lower-case "est", give 0.
    struct Case {
        const char* deviceZone;
        const char* abbreviation;
        const char* when;
        std::chrono::hours shift;
    } cases[] = {
        {"Europe/Berlin", "EST", "2024-01-15 12:00:00", -6h},
        {"Europe/Berlin", "EST", "2024-07-15 12:00:00", -6h},  // New York's summer offset against Berlin's
        {"Europe/Berlin", "CET", "2024-01-15 12:00:00", 0h},
        {"Europe/Berlin", "GMT", "2024-07-15 12:00:00", -2h},
        {"America/New_York", "EST", "2024-01-15 12:00:00", 0h},
        {"America/New_York", "JST", "2024-01-15 12:00:00", 14h},
        {"America/New_York", "UTC", "2024-07-15 12:00:00", 4h},
        {"America/New_York", "XYZ", "2024-07-15 12:00:00", 0h},
        {"America/New_York", "est", "2024-07-15 12:00:00", 0h},
        {"America/New_York", "", "2024-07-15 12:00:00", 0h},
    };
    for (const auto& c : cases) {
        use(c.deviceZone, "en_US");
        // The 7 ms show that a fraction passes through: the difference is compared as a duration,
        // so losing it would fail the row.
        Date when = at(c.when) + 7ms;
        EXPECT_EQ(Dates::convertToLocalTime(when, c.abbreviation) - when, c.shift)
            << c.deviceZone << " " << c.abbreviation << " " << c.when;
    }
}

TEST_F(CalendarTest, FormattedFromComponentsTakesOrderFromTheGivenLocaleAndWordsFromTheCurrentOne) {
    use("Europe/Berlin", "en_US");
    // Month, day, hour, minute and second have one digit each, so padding is visible: Long and
    // Full print "05" for the day, Medium and None print "5".
    Date date = at("2024-03-05 07:08:09");
    using plat::text::DateStyle;
    // The style sets the width of the parts, as in "March", "Mar" or "3", and the flags choose
    // which parts appear. With de_DE the day comes first with a dot, yet the month stays English
    // because the current locale is en_US. With the flags all off the text is empty.
    struct Case {
        DateStyle style;
        bool y, mo, d, h, mi, s;
        const char* locale;
        const char* expected;
    } cases[] = {
        {DateStyle::Long, true, true, true, false, false, false, "en_US", "March 05, 2024"},
        {DateStyle::Full, true, true, true, false, false, false, "de_DE", "05. March 2024"},
        {DateStyle::Short, true, true, true, false, false, false, "en_US", "3/5/24"},
        {DateStyle::Medium, false, true, true, false, false, false, "en_US", "Mar 5"},
        {DateStyle::None, false, true, true, false, false, false, "de_DE", "5. Mar"},
        {DateStyle::Long, false, false, false, true, true, true, "de_DE", "07:08:09"},
        {DateStyle::Short, false, false, false, true, true, false, "de_DE", "07:08"},  // German hours take two digits
        {DateStyle::Long, false, false, false, false, false, false, "en_US", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Dates::formattedFromComponents(date, c.style, c.y, c.mo, c.d, c.h, c.mi, c.s, c.locale), c.expected)
            << c.locale << " " << static_cast<int>(c.style);
}

}  // namespace
