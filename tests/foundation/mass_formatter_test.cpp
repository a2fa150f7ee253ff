// Weight texts: the unit each locale uses for a weight, the digits and separators of the language of the
// texts, the empty total written in grams, and the ounce question the item editor and the settings
// migration ask.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/mass_formatter.h"
#include "foundation/text_tables.h"
#include "platform/text/environment.h"

namespace {

using plat::text::Environment;

class MassFormatterTest : public ::testing::Test {
protected:
    void TearDown() override {
        foundation::TextTables::setSharedForTesting(std::nullopt);
        Environment::reset();
    }
    // Texts in the language of `locale`, as a person running the app in that locale reads them.
    static void setLocaleAndTexts(const std::string& locale) {
        Environment::setCurrentLocale(locale);
        foundation::TextTables::setSharedForTesting(std::vector<std::string>{locale});
    }
};

TEST_F(MassFormatterTest, WeightTextsChooseTheUnitByLocaleAndSize) {
    struct Case {
        const char* locale;
        double grams;
        const char* expected;
    };
    const Case cases[] = {
        // metric: grams below 1 kg, kilograms from 1 kg; an empty total reads in grams
        {"de_DE", 0, "0 g"},
        {"de_DE", 250, "250 g"},
        {"de_DE", 999.5, "999,5 g"},
        {"de_DE", 1000, "1 kg"},
        {"de_DE", 1500, "1,5 kg"},
        {"de_DE", 1234567, "1.234,567 kg"},
        {"de_DE", -250, "-250 g"},
        {"tr_TR", 0, "0 g"},
        {"en_GB", 0, "0 g"},
        {"en_GB", 1250, "1.25 kg"},
        // US units: ounces below 1 lb, pounds from 1 lb; 0 is already in ounces and stays so
        {"en_US", 0, "0 oz"},
        {"en_US", 100, "3.527 oz"},
        {"en_US", 453.59237, "1 lb"},
        {"en_US", 1000, "2.205 lb"},
        {"en_US", 453, "15.979 oz"},
    };
    for (const auto& c : cases) {
        setLocaleAndTexts(c.locale);
        EXPECT_EQ(weightTextFromGrams(c.grams), c.expected) << c.locale << " " << c.grams;
    }
}

// The number is written as the language of the texts writes it in the locale's region, grouping and
// decimal separator both (LANGUAGE picks the texts, LANG the locale); the unit by the locale's
// measurement system. The C locale (en_US_POSIX) groups no thousands, but its English texts do.
TEST_F(MassFormatterTest, NumbersAreWrittenAsTheTextsLanguageWritesThem) {
    struct Case {
        const char* texts;
        const char* locale;
        double grams;
        const char* expected;
    };
    const Case cases[] = {
        {"en", "en_US", 0.5, "0.018 oz"},
        {"en", "en_US", 1234.5, "2.722 lb"},
        {"en", "en_US", 16429712, "36,221.315 lb"},
        {"en", "en_US", 1243580.2, "2,741.625 lb"},
        {"en", "en_US_POSIX", 1243580.2, "2,741.625 lb"},
        {"en", "en_US_POSIX", 180, "6.349 oz"},
        {"en", "en_GB", 0.5, "0.5 g"},
        {"en", "en_GB", 1234.5, "1.234 kg"},
        {"en", "en_GB", 16429712, "16,429.712 kg"},
        {"de", "de_DE", 0.5, "0,5 g"},
        {"de", "de_DE", 1234.5, "1,234 kg"},
        {"de", "de_DE", 16429712, "16.429,712 kg"},
        {"de", "en_US_POSIX", 1243580.2, "2.741,625 lb"},
        {"de", "en_US_POSIX", 180, "6,349 oz"},
        {"de", "en_US", 16429712, "36.221,315 lb"},
        {"tr", "tr_TR", 0.5, "0,5 g"},
        {"tr", "tr_TR", 1234.5, "1,234 kg"},
        {"tr", "tr_TR", 16429712, "16.429,712 kg"},
        {"tr", "en_US_POSIX", 1243580.2, "2.741,625 lb"},
        {"tr", "en_US_POSIX", 180, "6,349 oz"},
        // English texts in a German region: the region's separators, as "en_DE" writes them
        {"en", "de_DE", 16429712, "16.429,712 kg"},
        {"en", "de_DE", 2380, "2,38 kg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.texts) + " texts in " + c.locale + ", " + std::to_string(c.grams) + " g");
        foundation::TextTables::setSharedForTesting(std::vector<std::string>{c.texts});
        Environment::setCurrentLocale(c.locale);
        EXPECT_EQ(weightTextFromGrams(c.grams), c.expected);
    }
}

TEST_F(MassFormatterTest, TheFormatterItselfWritesZeroInKilogramsOnlyInMetricLocales) {
    const MassFormatter& formatter = MassFormatter::shared();
    MassFormatterUnit unit = MassFormatterUnit::gram;

    setLocaleAndTexts("de_DE");
    EXPECT_EQ(formatter.stringFromKilograms(0), "0 kg");
    EXPECT_EQ(formatter.unitStringFromKilograms(0, &unit), "kg");
    EXPECT_EQ(unit, MassFormatterUnit::kilogram);
    EXPECT_EQ(formatter.unitStringFromKilograms(0.5, &unit), "g");
    EXPECT_EQ(unit, MassFormatterUnit::gram);

    setLocaleAndTexts("en_US");
    EXPECT_EQ(formatter.unitStringFromKilograms(0, &unit), "oz");
    EXPECT_EQ(unit, MassFormatterUnit::ounce);
    EXPECT_EQ(formatter.unitStringFromKilograms(2, &unit), "lb");
    EXPECT_EQ(unit, MassFormatterUnit::pound);
}

TEST_F(MassFormatterTest, OnlyUsLocalesWeighInOunces) {
    struct Case {
        const char* locale;
        bool ounces;
    };
    const Case cases[] = {{"en_US", true}, {"de_DE", false}, {"tr_TR", false}, {"en_GB", false}, {"fr_FR", false}};
    // One shared object, asked again after each switch: it follows the current locale.
    for (const auto& c : cases) {
        Environment::setCurrentLocale(c.locale);
        EXPECT_EQ(MassFormatter::shared().weighsInOunces(), c.ounces) << c.locale;
    }
}

}  // namespace
