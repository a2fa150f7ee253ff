/*
 * Checks how the content language is chosen: the locale variables are reduced to a list of shipped
 * languages, and the first entry of that list decides. The LocaleEnvironment tests start with the
 * variables unset and restore them afterwards, so the machine's own settings play no part. One
 * test compares the result with the language the interface tables pick from the same variables.
 * The shared instance and its test override are covered last.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>

#include "foundation/language_manager.h"
#include "foundation/text_tables.h"
#include "platform/runtime/bundle.h"

namespace {

// The start of the first entry is compared with "de" and "tr", and everything else is English. So
// "de-AT" is German, while "fr" before "de" gives English, because the list is not searched
// further.
TEST(KITLanguageManager, FirstPreferredLocalizationDecides) {
    struct Case {
        std::vector<std::string> preferred;
        KITLanguage expected;
    };
    const Case cases[] = {
        {{"de"}, KITLanguage::german},        {{"tr"}, KITLanguage::turkish},    {{"de-AT", "tr"}, KITLanguage::german},
        {{"en", "de"}, KITLanguage::english},                                  // only the first entry counts
        {{}, KITLanguage::english},           {{"TR"}, KITLanguage::english},  // the prefix test is case-sensitive
        {{"de-CH"}, KITLanguage::german},     {{"tr-TR"}, KITLanguage::turkish}, {{"fr", "de"}, KITLanguage::english},
        {{"en-GB"}, KITLanguage::english},    {{"d"}, KITLanguage::english},  // shorter than the prefix
        {{""}, KITLanguage::english},
    };
    for (const auto& c : cases) {
        std::string shown;
        // The brackets tell an empty list, shown as nothing, from a list holding one empty string,
        // shown as [].
        for (const auto& p : c.preferred) shown += "[" + p + "]";
        EXPECT_EQ(KITLanguageManager(c.preferred).currentLanguage, c.expected) << shown;
    }
}

TEST(KITLanguage, RawValuesOutsideZeroToTwoGiveNone) {
    EXPECT_EQ(KITLanguageFromRawValue(0), KITLanguage::english);
    EXPECT_EQ(KITLanguageFromRawValue(1), KITLanguage::german);
    EXPECT_EQ(KITLanguageFromRawValue(2), KITLanguage::turkish);
    // The low 32 bits of 1LL << 40 are all zero, so a conversion to a 32-bit int before the range
    // check would turn it into 0 and yield English.
    for (long long raw : {-1LL, 3LL, -2147483648LL, 1LL << 40})
        EXPECT_EQ(KITLanguageFromRawValue(raw), std::nullopt) << raw;
}

// Restores the locale variables a test changes.
class LocaleEnvironment : public ::testing::Test {
protected:
    static constexpr const char* kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    void SetUp() override {
        for (const char* name : kNames) {
            // The value is copied into a string before the variable is removed, as the pointer
            // from getenv need not stay valid after that.
            if (const char* v = std::getenv(name)) saved_[name] = v;
            unsetenv(name);
        }
    }
    // A name missing from saved_ was not set before the test, so it is removed again; setting it
    // to an empty string would leave a different state.
    void TearDown() override {
        for (const char* name : kNames) {
            if (auto it = saved_.find(name); it != saved_.end())
                setenv(name, it->second.c_str(), 1);
            else
                unsetenv(name);
        }
    }
    std::map<std::string, std::string> saved_;
};

// From LANGUAGE, de_AT shortens to de, fr is not shipped and the second de is a repeat. C and
// POSIX name no language. LC_MESSAGES loses its region, encoding and modifier and adds tr, which
// gives de, tr.
TEST_F(LocaleEnvironment, PreferredLocalizationsAreShippedLanguagesInPrecedenceOrder) {
    setenv("LANGUAGE", "de_AT:fr:de", 1);
    setenv("LC_ALL", "C", 1);
    setenv("LC_MESSAGES", "tr_TR.UTF-8@euro", 1);
    setenv("LANG", "POSIX", 1);
    EXPECT_EQ(KITLanguageManager::preferredLocalizationsFromEnvironment(), (std::vector<std::string>{"de", "tr"}));
}

// The content language comes from the languages the interface table ships, in the user's order, so
// the screens and the item names never disagree.
TEST_F(LocaleEnvironment, ContentLanguageIsTheFirstPreferredLanguageTheInterfaceTableShips) {
    struct Case {
        const char* language;  // LANGUAGE
        const char* lang;      // LANG; none: unset
        KITLanguage expected;
        const char* guiLanguage;
    };
    // Entries that match no shipped language, such as xx or ../de, are passed over, and when
    // nothing is left the answer is English.
    const Case cases[] = {
        {"fr:de", nullptr, KITLanguage::german, "de"},
        {"es:tr", nullptr, KITLanguage::turkish, "tr"},
        {"fr", nullptr, KITLanguage::english, "en"},
        {"de_AT:tr", nullptr, KITLanguage::german, "de"},
        {"fr_CA.UTF-8:tr_TR.UTF-8", nullptr, KITLanguage::turkish, "tr"},
        {"es", "de_DE.UTF-8", KITLanguage::german, "de"},   // LANG is a later preference
        {"pt:en:de", nullptr, KITLanguage::english, "en"},  // English is shipped and preferred
        {"", "C.UTF-8", KITLanguage::english, "en"},
        {"FR:TR", nullptr, KITLanguage::english, "en"},  // language codes are lower case
        {"xx:../de:de", nullptr, KITLanguage::german, "de"},
    };
    for (const Case& c : cases) {
        setenv("LANGUAGE", c.language, 1);
        // The rows share one process environment, so a LANG set by an earlier row has to be
        // removed explicitly.
        if (c.lang)
            setenv("LANG", c.lang, 1);
        else
            unsetenv("LANG");
        const std::string shown = std::string(c.language) + " / " + (c.lang ? c.lang : "-");
        EXPECT_EQ(KITLanguageManager(KITLanguageManager::preferredLocalizationsFromEnvironment()).currentLanguage,
                  c.expected)
            << shown;
        // The interface texts are read in the same language.
        foundation::TextTables tables(plat::rt::bundle::resourcesDir() / "texts",
                                      foundation::TextTables::preferredLanguagesFromEnvironment());
        EXPECT_EQ(tables.languageOf("GUI"), c.guiLanguage) << shown;
    }
}

// C.UTF-8 still names no language once its encoding is cut off, and it does not end the search
// although LC_ALL is set.
TEST_F(LocaleEnvironment, CLocaleFallsThroughToTheNextVariable) {
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("LANG", "tr_TR.UTF-8", 1);
    auto preferred = KITLanguageManager::preferredLocalizationsFromEnvironment();
    EXPECT_EQ(preferred, (std::vector<std::string>{"tr"}));
    EXPECT_EQ(KITLanguageManager(preferred).currentLanguage, KITLanguage::turkish);
}

// The fixture has unset all four variables. The list is then not empty but holds "en".
TEST_F(LocaleEnvironment, NoLanguageAtAllIsEnglish) {
    auto preferred = KITLanguageManager::preferredLocalizationsFromEnvironment();
    EXPECT_EQ(preferred, std::vector<std::string>{"en"});
    EXPECT_EQ(KITLanguageManager(preferred).currentLanguage, KITLanguage::english);
}

TEST_F(LocaleEnvironment, SharedInstanceIsOneAndKeepsItsLanguage) {
    const auto& first = KITLanguageManager::shared();
    KITLanguage language = first.currentLanguage;
    // Picks a language other than the one held, so that reading the environment again would show
    // up as a change.
    setenv("LANGUAGE", language == KITLanguage::german ? "tr" : "de", 1);
    EXPECT_EQ(&KITLanguageManager::shared(), &first);
    EXPECT_EQ(KITLanguageManager::shared().currentLanguage, language);
}

// The process's own instance is fetched first so that its address can be compared at the end:
// clearing the override must bring back that same object, not an equal new one. Forcing three
// languages in turn means at least two differ from the process's own.
TEST(KITLanguageManager, TestOverrideAnswersUntilClearedThenTheProcessLanguageIsBack) {
    const KITLanguageManager& own = KITLanguageManager::shared();
    const KITLanguage ownLanguage = own.currentLanguage;
    for (KITLanguage forced : {KITLanguage::german, KITLanguage::turkish, KITLanguage::english}) {
        KITLanguageManager::setSharedForTesting(forced);
        EXPECT_EQ(KITLanguageManager::shared().currentLanguage, forced);
    }
    KITLanguageManager::setSharedForTesting(std::nullopt);
    EXPECT_EQ(&KITLanguageManager::shared(), &own);
    EXPECT_EQ(KITLanguageManager::shared().currentLanguage, ownLanguage);
}

}  // namespace
