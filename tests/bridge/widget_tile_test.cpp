// The widget's tile from end to end: the bridge manager writes the feed and asks for a reload, the
// widget centre runs the real widget program on it, and the tile shows the list's name and days.
#include <gtest/gtest.h>

#include <cstdlib>

#include "bridge/kit_wormhole_manager.h"
#include "platform/services/widgets/widget_center.h"
#include "platform/ui/host.h"
#include "tests/bridge/wormhole_fixture.h"

using namespace bridge_testing;
using plat::services::WidgetCenter;

namespace {

const bool kEnglishTexts = [] { return setenv("LANGUAGE", "en", 1) == 0; }();

std::string texts(const plat::ui::WidgetElement& e) {
    if (e.kind == plat::ui::WidgetElement::Kind::text) return e.redacted ? "#" : e.text;
    std::string out;
    for (const auto& c : e.children) {
        std::string t = texts(c);
        if (!t.empty()) out += (out.empty() ? "" : "|") + t;
    }
    return out;
}

class WidgetTileTest : public WormholeTest {
protected:
    void TearDown() override {
        WidgetCenter::shared().stop();
        WormholeTest::TearDown();
    }
    // Runs the main loop until the centre's runs have ended.
    void settleRuns() {
        for (;;) {
            host.settle();
            if (!WidgetCenter::shared().isRunning()) return;
            WidgetCenter::shared().waitForRun();
        }
    }
    plat::ui::Host host;
};

}  // namespace

TEST_F(WidgetTileTest, TheFeedTheBridgeWritesGivesTheTileItsNameAndDays) {
    ASSERT_TRUE(kEnglishTexts);
    ASSERT_TRUE(plat::text::Environment::setCurrentTimeZone("Europe/Berlin"));
    setUpWormholes();
    WidgetCenter::Options options;
    options.program = KITLIST_WIDGET;
    WidgetCenter::shared().start(options);
    settleRuns();
    // No lists yet: the widget's own entry for that, which opens the app alone.
    auto tile = WidgetCenter::shared().tile();
    ASSERT_TRUE(tile);
    EXPECT_FALSE(tile->placeholder);
    EXPECT_EQ(tile->link, "kitlistpro://openpacklist?");

    auto list = makeList("Ski & Sun");
    list->setStartDate(at(7 * 24 * kHour));
    save();
    manager->sendMostCurrentPacklistDates();
    host.advance(1);
    settleRuns();
    tile = WidgetCenter::shared().tile();
    ASSERT_TRUE(tile);
    const std::string shown = texts(tile->view);
    EXPECT_NE(shown.find("|Ski & Sun|"), std::string::npos) << shown;
    EXPECT_NE(shown.find("In 7 Days"), std::string::npos) << shown;
    EXPECT_EQ(tile->link, "kitlistpro://openpacklist?Ski%20&%20Sun");
    EXPECT_TRUE(tile->colorLight && tile->colorDark);

    // The list moves a day closer: the tile follows.
    list->setStartDate(at(6 * 24 * kHour));
    save();
    manager->sendMostCurrentPacklistDates();
    host.advance(1);
    settleRuns();
    EXPECT_NE(texts(WidgetCenter::shared().tile()->view).find("In 6 Days"), std::string::npos);
}
