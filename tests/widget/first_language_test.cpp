// A process of its own: the widget's two fixed entries are built once and keep the language of that
// moment, while entries from the feed follow the language of each request.
#include <gtest/gtest.h>

#include "tests/widget/widget_fixture.h"

using namespace widget_testing;

TEST_F(WidgetTest, TheFixedEntriesKeepTheLanguageTheyWereFirstBuiltIn) {
    useLanguage("de");
    const NextTripTimelineEntry sample = NextTripProvider::placeholderEntry();
    const NextTripTimelineEntry none = NextTripProvider::noPacklistsEntry();
    EXPECT_EQ(sample.headline, std::optional<std::string>("Nächste Reise:"));
    EXPECT_EQ(sample.title, "Trip in die Alpen");
    EXPECT_EQ(none.title, "Noch keine Packlisten");

    useLanguage("en");
    EXPECT_EQ(NextTripProvider::placeholderEntry(), sample);
    EXPECT_EQ(NextTripProvider::noPacklistsEntry(), none);
    EXPECT_EQ(timeline().entries, std::vector<NextTripTimelineEntry>{none});
    // A feed entry's date lines are looked up anew.
    passFeed(Feed{{{"packlistname", "Alps"}, {"editDate", "2024-07-30T08:00:00Z"}}});
    EXPECT_EQ(timeline().entries.at(0).text.rfind("Last edited on ", 0), 0u) << timeline().entries.at(0).text;
    // And the gallery's name follows the tables too: it is no fixed entry.
    EXPECT_EQ(configuration_->configurationDisplayName, "Next trip");
}
