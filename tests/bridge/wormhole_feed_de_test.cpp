// The widget feed in German: its texts come from the app's tables in the interface language and
// every word of the packed text starts upper case, as the locale's capitalisation writes it.
#include <gtest/gtest.h>

#include "tests/bridge/wormhole_fixture.h"

using namespace bridge_testing;

namespace {

// The tables are read in the interface language on their first look-up.
const bool kGermanTexts = [] { return setenv("LANGUAGE", "de", 1) == 0; }();

class GermanFeedTest : public WormholeTest {};

}  // namespace

TEST_F(GermanFeedTest, HeadlinesNamesAndCapitalisedPackedTexts) {
    ASSERT_TRUE(kGermanTexts);
    plat::text::Environment::setCurrentLocale("de_DE");
    auto gear = visibleCategory("Gear");
    auto tent = visibleItem("Tent", gear), stove = visibleItem("Stove", gear);
    auto soon = makeList(std::nullopt);
    soon->setStartDate(at(2 * kHour));
    plan(soon, tent, 1, 1);
    plan(soon, stove, 2, 0);
    auto done = makeList("Fertig");
    done->setStartDate(at(3 * kHour));
    plan(done, tent, 1, 1);
    save();
    setUpWormholes();
    manager->sendMostCurrentPacklistDates();
    using E = WormholeTest::Entry;
    const std::vector<E> upcoming = {
        {{"headline", "Nächste Reise:"},
         {"packlistname", "Unbenannte Liste"},
         {"packedText", "2/3 Nicht Gepackt"},
         {"color", "Modern/Brown/mainInverted"},
         {"startDate", "2024-08-10T10:00:00Z"}},
        {{"headline", "Nächste Reise:"},
         {"packlistname", "Fertig"},
         {"packedText", "Alles Gepackt"},
         {"color", "Modern/Brown/mainInverted"},
         {"startDate", "2024-08-10T11:00:00Z"}},
    };
    EXPECT_EQ(feed(), upcoming);

    soon->setStartDate(at(-48 * kHour));
    done->setStartDate(std::nullopt);
    done->setLastEditDate(at(-kHour));
    save();
    manager->sendMostCurrentPacklistDates();
    const std::vector<E> lastEdited = {{{"headline", "Zuletzt bearbeitet"},
                                        {"packlistname", "Fertig"},
                                        {"packedText", "Alles Gepackt"},
                                        {"color", "Modern/Brown/mainInverted"},
                                        {"editDate", "2024-08-10T07:00:00Z"}}};
    EXPECT_EQ(feed(), lastEdited);
}
