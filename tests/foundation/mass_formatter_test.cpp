// Weight texts: the unit each locale uses for a weight, the empty total written in grams, and the
// ounce question the item editor and the settings migration ask.
#include <gtest/gtest.h>

#include <string>

#include "foundation/mass_formatter.h"
#include "platform/text/environment.h"

namespace {

using plat::text::Environment;

class MassFormatterTest : public ::testing::Test {
protected:
    void TearDown() override { Environment::reset(); }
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
        Environment::setCurrentLocale(c.locale);
        EXPECT_EQ(weightTextFromGrams(c.grams), c.expected) << c.locale << " " << c.grams;
    }
}

TEST_F(MassFormatterTest, TheFormatterItselfWritesZeroInKilogramsOnlyInMetricLocales) {
    const MassFormatter& formatter = MassFormatter::shared();
    MassFormatterUnit unit = MassFormatterUnit::gram;

    Environment::setCurrentLocale("de_DE");
    EXPECT_EQ(formatter.stringFromKilograms(0), "0 kg");
    EXPECT_EQ(formatter.unitStringFromKilograms(0, &unit), "kg");
    EXPECT_EQ(unit, MassFormatterUnit::kilogram);
    EXPECT_EQ(formatter.unitStringFromKilograms(0.5, &unit), "g");
    EXPECT_EQ(unit, MassFormatterUnit::gram);

    Environment::setCurrentLocale("en_US");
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
