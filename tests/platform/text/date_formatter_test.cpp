/*
 * Checks date formatting and parsing, the current locale and zone, and number formatting against
 * fixed strings. The tests share the static Environment state, which the fixture sets to
 * en_US_POSIX and Europe/Berlin before a test and resets after it, so a test may change it without
 * affecting the next one. A formatter takes what it was not given from that state. Fixed instants
 * go in as seconds since 1970 in UTC, and the expected text shows what zone, locale and calendar
 * make of them.
 */
#include "platform/text/date_formatter.h"

#include "platform/text/environment.h"
#include "platform/text/number_format.h"

#include <gtest/gtest.h>

namespace pt = plat::text;

namespace {

constexpr pt::Date kSummerNoonUtc = 1719835200.0;  // 2024-07-01 12:00:00 UTC
constexpr pt::Date kWinterLateUtc = 1705361405.0;  // 2024-01-15 23:30:05 UTC

// A failed assertion in SetUp skips the test body, but GoogleTest still runs TearDown, so the
// environment is reset in that case too.
class TextEnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        pt::Environment::setCurrentLocale("en_US_POSIX");
        ASSERT_TRUE(pt::Environment::setCurrentTimeZone("Europe/Berlin"));
    }
    void TearDown() override { pt::Environment::reset(); }
};

using DateFormatterTest = TextEnvironmentTest;

TEST_F(DateFormatterTest, TimestampPatternInZonesAndLocales) {
    struct Case {
        const char* zone;
        const char* locale;
        pt::Date date;
        const char* expected;
    };
    // The two instants fall on either side of daylight saving: Berlin is at +2 and +1 hours, New
    // York at -4 and -5. 23:30:05 UTC in January is thus 00:30:05 on the 16th in Berlin and
    // 18:30:05 on the 15th in New York.
    const Case cases[] = {
        {"Europe/Berlin", "en_US_POSIX", kSummerNoonUtc, "2024-07-01-140000"},
        {"Europe/Berlin", "de_DE", kWinterLateUtc, "2024-01-16-003005"},  // the day turns in Berlin
        {"America/New_York", "en_US_POSIX", kSummerNoonUtc, "2024-07-01-080000"},
        {"America/New_York", "de_DE", kWinterLateUtc, "2024-01-15-183005"},
    };
    for (const auto& c : cases) {
        pt::DateFormatter formatter;
        formatter.setDateFormat("yyyy-MM-dd-HHmmss");
        formatter.setLocale(c.locale);
        ASSERT_TRUE(formatter.setTimeZone(c.zone));
        EXPECT_EQ(formatter.string(c.date), c.expected) << c.zone << " " << c.locale;
        // Reading the text back gives the exact instant because both dates are whole seconds,
        // which is as fine as the pattern goes.
        EXPECT_EQ(formatter.date(c.expected), c.date) << c.zone << " " << c.locale;
    }
}

TEST_F(DateFormatterTest, LocalisedNamesAndStyles) {
    pt::DateFormatter formatter;
    formatter.setLocale("de_DE");
    formatter.setDateFormat("d. MMMM yyyy");
    EXPECT_EQ(formatter.string(kSummerNoonUtc), "1. Juli 2024");
    formatter.setDateStyle(pt::DateStyle::Medium);  // replaces the pattern
    EXPECT_EQ(formatter.string(kSummerNoonUtc), "01.07.2024");
    // The time style joins the date style set before it instead of replacing it, and the text then
    // holds enough to be parsed back.
    formatter.setTimeStyle(pt::DateStyle::Short);
    EXPECT_EQ(formatter.string(kSummerNoonUtc), "01.07.2024, 14:00");
    EXPECT_EQ(formatter.date("01.07.2024, 14:00"), kSummerNoonUtc);

    pt::DateFormatter nothingSet;
    EXPECT_EQ(nothingSet.string(kSummerNoonUtc), "");
    EXPECT_EQ(nothingSet.date("01.07.2024"), std::nullopt);
}

TEST_F(DateFormatterTest, BadTextDoesNotParse) {
    pt::DateFormatter formatter;
    formatter.setDateFormat("yyyy-MM-dd-HHmmss");
    // Parsing is strict: month 13, 30 February and minute 60 are refused rather than carried over,
    // and a trailing character fails the whole text.
    const char* bad[] = {"",
                         "garbage",
                         "2024-07-01",
                         "2024-13-01-000000",
                         "2024-02-30-120000",
                         "2024-07-01-140000x",
                         "2024-07-01-146000",
                         "\xFF"};
    for (const char* text : bad) EXPECT_EQ(formatter.date(text), std::nullopt) << text;
}

TEST_F(DateFormatterTest, KeepsFractionsOfSeconds) {
    pt::DateFormatter formatter;
    formatter.setDateFormat("HH:mm:ss.SSS");
    formatter.setTimeZone("UTC");
    // A quarter of a second is exact in binary, so the doubles can be compared without a
    // tolerance.
    EXPECT_EQ(formatter.string(kSummerNoonUtc + 0.25), "12:00:00.250");
    formatter.setDateFormat("yyyy-MM-dd HH:mm:ss.SSS");
    EXPECT_EQ(formatter.date("2024-07-01 12:00:00.250"), kSummerNoonUtc + 0.25);
}

TEST_F(DateFormatterTest, UnsetZoneAndLocaleFollowTheEnvironment) {
    pt::DateFormatter formatter;
    formatter.setDateFormat("HH:mm");
    EXPECT_EQ(formatter.string(kSummerNoonUtc), "14:00");
    // The formatter already exists and is not touched here. The zone must therefore be looked up
    // when formatting, not stored when the formatter is made.
    ASSERT_TRUE(pt::Environment::setCurrentTimeZone("America/New_York"));
    EXPECT_EQ(formatter.string(kSummerNoonUtc), "08:00");

    formatter.setDateFormat("MMMM");
    EXPECT_EQ(formatter.string(kSummerNoonUtc), "July");
    pt::Environment::setCurrentLocale("de_DE");
    EXPECT_EQ(formatter.string(kSummerNoonUtc), "Juli");
}

TEST_F(DateFormatterTest, CalendarAndZoneIdentifiers) {
    pt::DateFormatter formatter;
    formatter.setDateFormat("yyyy");
    formatter.setLocale("th_TH");  // Buddhist era by default
    // The Buddhist year is 543 ahead: 2024 + 543 = 2567.
    EXPECT_EQ(formatter.string(kSummerNoonUtc), "2567");
    EXPECT_TRUE(formatter.setCalendar("gregorian"));
    EXPECT_EQ(formatter.string(kSummerNoonUtc), "2024");
    EXPECT_FALSE(formatter.setCalendar("lunar-ish"));
    EXPECT_FALSE(formatter.setTimeZone("Mars/Olympus_Mons"));
    // The rejected calendar name left the Gregorian choice in place; a fall back to the locale's
    // default would give 2567 again.
    EXPECT_EQ(formatter.string(kSummerNoonUtc), "2024");
}

TEST_F(DateFormatterTest, PatternsFromTemplates) {
    EXPECT_EQ(pt::templateFormat("MMMd", "en_US"), "MMM d");
    EXPECT_EQ(pt::templateFormat("MMMd", "de_DE"), "d. MMM");
    pt::Environment::setCurrentLocale("de_DE");
    EXPECT_EQ(pt::templateFormat("MMMd"), "d. MMM");

    pt::DateFormatter formatter;
    formatter.setLocalizedDateFormatFromTemplate("yyyyMMMMd");
    EXPECT_EQ(formatter.string(kSummerNoonUtc), "1. Juli 2024");
    formatter.setLocale("en_US");
    // The formatter remembers the template, not just the German pattern made from it, so a later
    // change of locale yields a new pattern in that locale's order.
    EXPECT_EQ(formatter.dateFormat(), "MMMM d, yyyy");
}

using EnvironmentTest = TextEnvironmentTest;

TEST_F(EnvironmentTest, LocaleZoneAndClock) {
    // Hyphens become underscores, and the codeset and the euro modifier are dropped, but a
    // calendar keyword stays because it changes the output.
    const std::pair<const char*, const char*> locales[] = {
        {"de-DE", "de_DE"},
        {"de_DE.UTF-8", "de_DE"},
        {"tr_TR@euro", "tr_TR"},
        {"C", "en_US_POSIX"},
        {"th_TH@calendar=gregorian", "th_TH@calendar=gregorian"},
    };
    for (const auto& [in, out] : locales) {
        pt::Environment::setCurrentLocale(in);
        EXPECT_EQ(pt::Environment::currentLocale(), out) << in;
    }

    EXPECT_FALSE(pt::Environment::setCurrentTimeZone("Nowhere/Special"));
    EXPECT_EQ(pt::Environment::currentTimeZone(), "Europe/Berlin");

    pt::Environment::setNow(kSummerNoonUtc);
    EXPECT_EQ(pt::Environment::now(), kSummerNoonUtc);
    pt::Environment::reset();
    EXPECT_GT(pt::Environment::now(), kSummerNoonUtc);  // the real clock is back
}

using NumberFormatTest = TextEnvironmentTest;

TEST_F(NumberFormatTest, GroupingAndDecimals) {
    EXPECT_EQ(pt::formatInteger(1234567, "de_DE"), "1.234.567");
    EXPECT_EQ(pt::formatInteger(-1234567, "en_US"), "-1,234,567");
    // The two numbers are the least and the most fraction digits. 1234.5678 is rounded to two, 0.5
    // with at least two is padded to 0.50, and 1.0 with at least none loses its fraction.
    EXPECT_EQ(pt::formatDecimal(1234.5678, 0, 2, "de_DE"), "1.234,57");
    EXPECT_EQ(pt::formatDecimal(2.5, 0, 0, "en_US"), "2");  // half to even
    EXPECT_EQ(pt::formatDecimal(0.5, 2, 3, "en_US"), "0.50");
    EXPECT_EQ(pt::formatDecimal(1.0, 0, 3, "en_US"), "1");
    pt::Environment::setCurrentLocale("de_DE");
    EXPECT_EQ(pt::formatDecimal(0.75), "0,75");
}

}  // namespace
