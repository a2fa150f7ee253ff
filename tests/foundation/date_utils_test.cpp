/*
 * Checks the text lines shown for a packlist's dates, and the date formatters under them, against
 * a pinned clock, time zone and locale. The DateTexts tests run once per zone, and their fixture
 * sets the zone before anything is parsed, because both the clock value and the test dates are
 * written as local time. Reading and writing in the same zone is what lets one expected text hold
 * for both. The last test works without the fixture and changes the text language and locale
 * itself. These settings are shared by the whole process, so they are put back afterwards.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "foundation/date_utils.h"
#include "foundation/localization.h"
#include "foundation/text_tables.h"
#include "platform/text/environment.h"

namespace {

using Date = KITSharedDateUtils::Date;
using Lines = std::vector<std::string>;
using plat::text::Environment;

// The process's tables follow the environment when first used: English texts in this binary.
const bool kEnglishTexts = [] { return setenv("LANGUAGE", "en", 1) == 0; }();

// The fixed locale and pattern make test data read the same whatever locale a test has set. No
// zone is given, so the text counts as local time in the environment's current zone, which must be
// set before the call. A text that does not parse fails the test but goes on with 0 seconds,
// because EXPECT does not stop the function.
Date dateAt(const std::string& text) {
    plat::text::DateFormatter formatter;
    formatter.setLocale("en_US_POSIX");
    formatter.setDateFormat("yyyy-MM-dd HH:mm");
    auto seconds = formatter.date(text);
    EXPECT_TRUE(seconds.has_value()) << text;
    // The cast goes from fractional seconds to Date's own tick, dropping anything finer.
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds.value_or(0))));
}

double secondsSinceEpoch(Date date) { return std::chrono::duration<double>(date.time_since_epoch()).count(); }

// The shared formatters keep the locale of their first use, so every test here runs in en_GB.
class DateTexts : public ::testing::TestWithParam<const char*> {
protected:
    // The order matters: dateAt reads 23:50 in the zone set just before it. That is 22:50 UTC for
    // Berlin but 04:50 UTC on 6 March for New York, so a clock computed earlier would be hours
    // off.
    void SetUp() override {
        Environment::setCurrentLocale("en_GB");
        // A fatal failure here makes gtest skip the test body, so no test runs in the wrong zone.
        ASSERT_TRUE(Environment::setCurrentTimeZone(GetParam()));
        Environment::setNow(secondsSinceEpoch(dateAt("2024-03-05 23:50")));
    }
    // Runs after failed tests too, so a table name changed by one test does not reach the next.
    void TearDown() override {
        localizationTableName = "GUI";
        Environment::reset();
    }
};

// The zone names contain a slash, which gtest does not accept in a test name, hence the generator.
// It looks at the first letter only: whatever does not start with E is called NewYork, so a third
// zone needs its own branch to avoid a duplicate name.
INSTANTIATE_TEST_SUITE_P(PinnedZones, DateTexts, ::testing::Values("Europe/Berlin", "America/New_York"),
                         [](const auto& info) { return std::string(info.param[0] == 'E' ? "Berlin" : "NewYork"); });

// One row of the table below. Dates stay text until run() converts them, in the zone of the
// running test.
struct Case {
    const char* what;
    std::optional<const char*> start, end, created, edited, exported;
    // showDays adds the day count, compact switches the start and end to the short form with a
    // dash between them, and ownLine moves the count out of the brackets to a line of its own,
    // where it reads "In 4 Days" instead of "in 4 days".
    bool showDays, compact, ownLine;
    Lines expected;
};

// A missing date has to stay missing, since a default would show up as a line.
std::optional<Date> opt(std::optional<const char*> text) {
    return text ? std::optional<Date>(dateAt(*text)) : std::nullopt;
}

// Five arguments share one type, so two swapped dates would still compile; keep the order start,
// end, created, edited, exported.
Lines run(const Case& c) {
    return KITSharedDateUtils::packlistDateTexts(opt(c.start), opt(c.end), opt(c.created), opt(c.edited),
                                                 opt(c.exported), c.showDays, c.compact, c.ownLine);
}

TEST_P(DateTexts, LinesByDatesAndFlags) {
    const auto none = std::nullopt;
    // The first line comes from the start, joined by the end if there is one; the creation date
    // takes its place only when there is no start. The day count, the last edit and the export
    // follow in that order. With the clock on 5 March, a start on 9 March gives 9 - 5 = 4 days.
    const Case cases[] = {
        {"nothing", none, none, none, none, none, true, false, false, {}},
        {"only a last-edit date",
         none,
         none,
         none,
         "2024-03-05 10:00",
         none,
         true,
         false,
         false,
         {"Last edited on 5 Mar 2024, 10:00"}},
        {"a start alone, compact", "2024-03-09 08:00", none, none, none, none, false, true, false, {"09/03/2024"}},
        {"start and end",
         "2024-03-09 08:00",
         "2024-03-16 18:00",
         none,
         none,
         none,
         false,
         false,
         false,
         {"9 Mar 2024 to 16 Mar 2024"}},
        {"start and end, compact",
         "2024-03-09 08:00",
         "2024-03-16 18:00",
         none,
         none,
         none,
         false,
         true,
         false,
         {"09/03/2024 - 16/03/2024"}},
        {"a start hides the creation date",
         "2024-03-09 08:00",
         none,
         "2024-01-02 09:15",
         none,
         none,
         false,
         false,
         false,
         {"9 Mar 2024"}},
        {"an end without a start is not shown",
         none,
         "2024-03-16 18:00",
         "2024-01-02 09:15",
         none,
         none,
         true,
         false,
         false,
         {"Created on 2 Jan 2024, 09:15"}},
        {"an end alone gives nothing", none, "2024-03-16 18:00", none, none, none, true, true, true, {}},
        {"the created, edited and exported lines stay medium when compact",
         none,
         none,
         "2024-01-02 09:15",
         "2024-03-05 10:00",
         "2024-03-05 11:30",
         true,
         true,
         false,
         {"Created on 2 Jan 2024, 09:15", "Last edited on 5 Mar 2024, 10:00", "Exported on 5 Mar 2024, 11:30"}},
        {"days on their own line without showing days change nothing",
         "2024-03-09 08:00",
         none,
         none,
         none,
         none,
         false,
         false,
         true,
         {"9 Mar 2024"}},
        {"the app's form",
         "2024-03-09 08:00",
         "2024-03-16 18:00",
         none,
         "2024-03-05 10:00",
         none,
         true,
         false,
         false,
         {"9 Mar 2024 to 16 Mar 2024 (in 4 days)", "Last edited on 5 Mar 2024, 10:00"}},
        {"the widget's form",
         "2024-03-09 08:00",
         none,
         none,
         none,
         none,
         true,
         true,
         true,
         {"09/03/2024", "In 4 Days"}},
        {"all four lines in order",
         "2024-03-09 08:00",
         "2024-03-16 18:00",
         "2024-01-02 09:15",
         "2024-03-05 10:00",
         "2024-03-05 11:30",
         true,
         false,
         true,
         {"9 Mar 2024 to 16 Mar 2024", "In 4 Days", "Last edited on 5 Mar 2024, 10:00",
          "Exported on 5 Mar 2024, 11:30"}},
    };
    // EXPECT keeps the loop going, so one run reports each row that fails, by its description.
    for (const auto& c : cases) EXPECT_EQ(run(c), c.expected) << c.what;
}

// The clock stands at 23:50 on 5 March: days are counted by calendar day, not by 24-hour spans.
TEST_P(DateTexts, DaysUntilTheStartByCalendarDay) {
    // The rows cover the singular, the plural, today and the past. The last one has 26 days left
    // in March plus 5 in April, 31 in all. One hour is lost on the way, so midnight to midnight is
    // 743 hours, and a whole-number division by 24 would give 30.
    const std::pair<const char*, const char*> cases[] = {
        {"2024-03-06 00:30", "6 Mar 2024 (in 1 day)"},  // 40 minutes away
        {"2024-03-05 23:55", "5 Mar 2024 (today)"},
        {"2024-03-05 00:05", "5 Mar 2024 (today)"},
        {"2024-03-04 23:59", "4 Mar 2024 (1 day ago)"},
        {"2024-03-02 23:55", "2 Mar 2024 (3 days ago)"},
        {"2024-03-07 00:00", "7 Mar 2024 (in 2 days)"},
        {"2024-04-05 12:00", "5 Apr 2024 (in 31 days)"},  // across the change to summer time in both zones
    };
    for (const auto& [start, expected] : cases) {
        auto lines = KITSharedDateUtils::packlistDateTexts(dateAt(start), std::nullopt, std::nullopt, std::nullopt,
                                                           std::nullopt, true, false, false);
        EXPECT_EQ(lines, Lines{expected}) << start;
    }
}

TEST_P(DateTexts, TextsComeFromTheTableNamedAtEachCall) {
    // A lambda, so that the same request is made afresh after each change of table.
    auto lines = [] {
        return KITSharedDateUtils::packlistDateTexts(dateAt("2024-03-06 00:30"), std::nullopt, std::nullopt,
                                                     dateAt("2024-03-05 10:00"), std::nullopt, true, false, true);
    };
    const Lines english = {"6 Mar 2024", "In 1 Day", "Last edited on 5 Mar 2024, 10:00"};
    EXPECT_EQ(lines(), english);
    // The widget's table carries the same keys.
    localizationTableName = "Localizable";
    EXPECT_EQ(lines(), english);
    // A table without them shows the keys.
    localizationTableName = "NoSuchTable";
    // Only the wording is looked up, so the dates still appear. For the day count the bare key
    // replaces the whole phrase, number included.
    EXPECT_EQ(lines(), (Lines{"6 Mar 2024", "Txt_in_x_day", "TXT_LAST_EDITED_ON 5 Mar 2024, 10:00"}));
    // Going back shows that the failed lookups were not kept.
    localizationTableName = "GUI";
    EXPECT_EQ(lines(), english);
}

// The addresses show that repeated calls return one object. Since that object outlives the first
// zone's run, the second run also shows that the zone is taken when writing, not when the
// formatter is made.
TEST_P(DateTexts, SharedFormattersAreOneObjectEachAndWriteInTheCurrentZone) {
    EXPECT_EQ(&KITDateUtils::mediumDateTimeFormatter(), &KITDateUtils::mediumDateTimeFormatter());
    EXPECT_EQ(&KITDateUtils::shortDateFormatter(), &KITDateUtils::shortDateFormatter());
    // Given as a count of seconds because dateAt would read a text in the local zone. Midnight UTC
    // is 01:00 on 6 March in Berlin and 19:00 on 5 March in New York, so the day differs as well
    // as the hour.
    Date instant = Date(std::chrono::seconds(1'709'683'200));  // 2024-03-06 00:00 UTC
    const bool berlin = std::string(GetParam()) == "Europe/Berlin";
    EXPECT_EQ(KITDateUtils::string(KITDateUtils::shortDateTimeFormatter(), instant),
              berlin ? "06/03/2024, 01:00" : "05/03/2024, 19:00");
    EXPECT_EQ(KITDateUtils::string(KITDateUtils::mediumDateFormatter(), instant), berlin ? "6 Mar 2024" : "5 Mar 2024");
}

// Dates read in the language of the texts around them, whatever language the process's locale has;
// a locale of the texts' language keeps its region's forms.
TEST(InterfaceDates, FollowTheLanguageOfTheTexts) {
    struct Case {
        const char* texts;
        const char* locale;
        // The locale itself when its language matches the texts, otherwise the bare language:
        // German texts keep de_AT, but under en_US they give de.
        const char* interfaceLocale;
        const char* medium;
        const char* mediumWithTime;
        const char* shortDate;
    };
    const Case cases[] = {
        {"de", "en_US", "de", "26.12.2026", "26.12.2026, 09:07", "26.12.26"},
        {"tr", "en_US", "tr", "26 Ara 2026", "26 Ara 2026 09:07", "26.12.2026"},
        {"de", "en_US_POSIX", "de", "26.12.2026", "26.12.2026, 09:07", "26.12.26"},
        {"de", "de_AT", "de_AT", "26.12.2026", "26.12.2026, 09:07", "26.12.26"},
        {"tr", "tr_TR", "tr_TR", "26 Ara 2026", "26 Ara 2026 09:07", "26.12.2026"},
        {"en", "en_US", "en_US", "Dec 26, 2026", "Dec 26, 2026, 9:07\u202fAM", "12/26/26"},
        {"en", "en_GB", "en_GB", "26 Dec 2026", "26 Dec 2026, 09:07", "26/12/2026"},
        {"en", "de_DE", "en", "Dec 26, 2026", "Dec 26, 2026, 9:07\u202fAM", "12/26/26"},
    };
    // There is no fixture here, so the zone is pinned by hand; dateAt and the formatters then
    // agree on 09:07.
    ASSERT_TRUE(Environment::setCurrentTimeZone("Europe/Berlin"));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.texts) + " texts in " + c.locale);
        foundation::TextTables::setSharedForTesting(std::vector<std::string>{c.texts});
        Environment::setCurrentLocale(c.locale);
        EXPECT_EQ(interfaceLocale(), c.interfaceLocale);
        const Date date = dateAt("2026-12-26 09:07");
        using plat::text::DateStyle;
        // New formatters are made for each row, because the shared ones would keep the locale of
        // their first use.
        EXPECT_EQ(KITDateUtils::string(KITDateUtils::makeDateFormatter(DateStyle::Medium, DateStyle::None), date),
                  c.medium);
        EXPECT_EQ(KITDateUtils::string(KITDateUtils::makeDateFormatter(DateStyle::Medium, DateStyle::Short), date),
                  c.mediumWithTime);
        EXPECT_EQ(KITDateUtils::string(KITDateUtils::makeDateFormatter(DateStyle::Short, DateStyle::None), date),
                  c.shortDate);
    }
    // Drops the forced language so that later tests in this process get the usual tables again.
    foundation::TextTables::setSharedForTesting(std::nullopt);
    Environment::reset();
}

}  // namespace
