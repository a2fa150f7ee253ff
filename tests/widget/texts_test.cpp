// The widget's texts: every one comes from its own table "Localizable" in each shipped language,
// the date lines of the app's shared code included.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "foundation/po_file.h"
#include "platform/runtime/bundle.h"
#include "tests/widget/widget_fixture.h"

using namespace widget_testing;

namespace {

class WidgetTextsTest : public WidgetTest {};

// The list is kept by hand, so a new text in the widget is covered once its key is added here. The
// multi-line key holds real line breaks, so it is found only if the parser has turned each written
// "\n" into one.
const char* const kWidgetKeys[] = {
    "Next trip",
    "Shows your next trip with additional infos.",
    "Trip in die Alpen",
    "10.08.21\nIn 18 Tagen\n32/84 gepackt",
    "No packlists available",
    "Tap to open the app",
    "TXT_TODAY",
    "TXT_IN_X_DAY",
    "TXT_IN_X_DAYS",
    "TXT_X_DAY_AGO",
    "TXT_X_DAYS_AGO",
    "TXT_LAST_EDITED_ON",
};

void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Puts the strings in as they are, so a key or text with a quote, backslash or line break would
// need escaping first. The entry with the empty key is the header that names the language.
std::string po(const std::string& language, const std::vector<std::pair<std::string, std::string>>& texts) {
    std::string out = "msgid \"\"\nmsgstr \"\"\n\"Language: " + language + "\\n\"\n\n";
    for (const auto& [key, text] : texts) out += "msgid \"" + key + "\"\nmsgstr \"" + text + "\"\n\n";
    return out;
}

}  // namespace

TEST_F(WidgetTextsTest, EveryShippedLanguageHasEveryTextTheWidgetShows) {
    for (const char* language : {"en", "de", "tr"}) {
        std::ifstream in(plat::rt::bundle::resourcesDir() / "texts" / (std::string("Localizable.") + language + ".po"));
        std::stringstream text;
        // A table that cannot be opened leaves this text empty instead of throwing.
        text << in.rdbuf();
        // Only translated entries count: an untranslated one would show its key.
        const auto table = foundation::parsePo(text.str());
        for (const char* key : kWidgetKeys) EXPECT_TRUE(table.count(key)) << language << ": " << key;
    }
}

TEST_F(WidgetTextsTest, DateLinesComeFromTheWidgetsTableNotTheAppsOne) {
    // Tables of their own in which the two tables disagree on every date key.
    const fs::path texts = home_ / "texts";
    fs::create_directories(texts);
    for (const char* language : {"de", "tr"}) {
        const std::string l = language;
        writeFile(
            texts / ("GUI." + l + ".po"),
            po(l, {{"TXT_IN_X_DAYS", "app %d"}, {"TXT_LAST_EDITED_ON", "app edited"}, {"TXT_TODAY", "app today"}}));
        writeFile(texts / ("Localizable." + l + ".po"), po(l, {{"TXT_IN_X_DAYS", "widget " + l + " %d"},
                                                               {"TXT_LAST_EDITED_ON", "widget " + l + " edited"},
                                                               {"TXT_TODAY", "widget " + l + " today"}}));
        // Both tables must be on disk before this call points the lookup at their folder.
        useLanguage(l, texts);
        // One trip for each kind of line: nine days ahead, edited only, and today, as 18:00 UTC is
        // 20:00 on 1 August in Berlin.
        passFeed(Feed{{{"packlistname", "A"}, {"startDate", "2024-08-10T08:00:00Z"}},
                      {{"packlistname", "B"}, {"editDate", "2024-07-30T08:00:00Z"}},
                      {{"packlistname", "C"}, {"startDate", "2024-08-01T18:00:00Z"}}});
        const NextTripTimeline t = timeline();
        ASSERT_EQ(t.entries.size(), 3u);
        // The days line is capitalised word by word.
        const std::string L(1, static_cast<char>(std::toupper(l[0])));
        // For "de" the table's "widget de %d" becomes "Widget De 9", so the expected text needs a
        // capital in the language code too.
        EXPECT_NE(t.entries[0].text.find("\nWidget " + L + l.substr(1) + " 9\n"), std::string::npos)
            << t.entries[0].text;
        // A search from the back limited to position 0 matches only a prefix. This line keeps its
        // small letters, unlike the days line.
        EXPECT_EQ(t.entries[1].text.rfind("widget " + l + " edited ", 0), 0u) << t.entries[1].text;
        EXPECT_NE(t.entries[2].text.find("\nWidget " + L + l.substr(1) + " Today\n"), std::string::npos)
            << t.entries[2].text;
    }
}

TEST_F(WidgetTextsTest, GermanAndTurkishDaysLinesReadNaturally) {
    passFeed(Feed{{{"packlistname", "Alpen"}, {"packedText", "3/12 Gepackt"}, {"startDate", "2024-08-10T08:00:00Z"}},
                  {{"packlistname", "See"}, {"startDate", "2024-08-02T08:00:00Z"}}});
    const struct {
        const char* language;
        const char* nine;
        const char* one;
    } cases[] = {{"de", "\nIn 9 Tagen\n3/12 Gepackt", "\nIn 1 Tag\n-"},
                 {"tr", "\n9 Gün Sonra\n3/12 Gepackt", "\n1 Gün Sonra\n-"}};
    // The feed stays on disk while the language changes, so it is passed once and read again under
    // each language.
    for (const auto& c : cases) {
        useLanguage(c.language);
        const NextTripTimeline t = timeline();
        // Comparing the end leaves the date line out. The packed text comes from the feed and
        // stays German even under Turkish, while a missing one becomes "-".
        EXPECT_TRUE(t.entries.at(0).text.ends_with(c.nine)) << t.entries.at(0).text;
        EXPECT_TRUE(t.entries.at(1).text.ends_with(c.one)) << t.entries.at(1).text;
    }
}
