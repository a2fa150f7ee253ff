// The widget centre with a scripted widget program: which entry the tile shows when, when the program
// runs, and that a run that hangs, floods, fails or answers nonsense leaves the last good tile.
#include "support/platform/services/widgets/widget_runs_fixture.h"

#include <gtest/gtest.h>

using namespace widgettest;

namespace {

class WidgetRunsTest : public ::testing::Test, public WidgetRunsFixture {};

TEST_F(WidgetRunsTest, ThePlaceholderShowsUntilTheTimelineArrivesThenTheEntryOnShow) {
    script("placeholder", "gate", entry("Trip to the Alps", "2027-03-02T23:00:00Z").dump());
    script("timeline", "print", timeline({entry("Alps", "2027-03-02T23:00:00Z")}));
    center.start(options());
    host.settle();
    // Nothing from the program yet: the tag and bars on the strip's colour, nothing to tap.
    auto tile = center.tile();
    ASSERT_TRUE(tile);
    EXPECT_TRUE(tile->placeholder);
    EXPECT_FALSE(tile->link);
    EXPECT_FALSE(tile->colorLight);
    EXPECT_EQ(texts(tile->view), "#|#");

    // The program's placeholder as it printed it, still not tappable.
    script("placeholder", "print",
           json{{"date", "2027-03-02T23:00:00Z"},
                {"link", "kitlistpro://openpacklist?Trip%20to%20the%20Alps"},
                {"view", entry("x", "2027-03-02T23:00:00Z")["view"]}}
               .dump());
    script("timeline", "gate", timeline({entry("Alps", "2027-03-02T23:00:00Z")}));
    openGate();
    center.waitForRun();
    host.settle();
    tile = center.tile();
    ASSERT_TRUE(tile);
    EXPECT_TRUE(tile->placeholder);
    EXPECT_FALSE(tile->link);
    EXPECT_EQ(tile->colorLight, "#FBD7DA");

    settleRuns();
    tile = center.tile();
    EXPECT_FALSE(tile->placeholder);
    EXPECT_EQ(texts(tile->view), "Alps|In 1 day");
    EXPECT_EQ(tile->link, "kitlistpro://openpacklist?Alps");
    EXPECT_EQ(tile->colorDark, "#662026");
    ASSERT_EQ(runs().size(), 2u);
    EXPECT_EQ(runs()[0], "placeholder --format json TZ=Europe/Berlin");
    EXPECT_EQ(runs()[1], "timeline --now 2027-03-01T11:00:00Z --format json TZ=Europe/Berlin");
}

// Entries end at odd times here, so that their ends do not fall on the midnights, which run the
// program anyway.
TEST_F(WidgetRunsTest, EachEntryShowsUntilItsDateAndAfterTheLastTheProgramRunsAgain) {
    script("timeline", "print",
           timeline({entry("Alps", "2027-03-02T15:00:00Z"), entry("Coast", "2027-03-04T15:00:00Z")}));
    start();
    ASSERT_EQ(timelineRuns(), 1u);
    const struct {
        const char* at;
        const char* shown;
    } cases[] = {
        {"2027-03-01T12:00:00Z", "Alps"},
        {"2027-03-02T14:59:59Z", "Alps"},
        {"2027-03-02T15:00:00Z", "Coast"},  // an entry shows until its date, not at it
        {"2027-03-04T14:59:59Z", "Coast"},
    };
    for (const auto& c : cases) {
        advanceTo(at(c.at));
        EXPECT_EQ(shown(), std::string(c.shown) + "|In 1 day") << c.at;
    }
    // Three midnights passed on the way: one run each.
    EXPECT_EQ(timelineRuns(), 4u);

    // The last date passes: the program runs again, and its new timeline shows.
    script("timeline", "print", timeline({entry("Lakes", "2027-03-09T15:00:00Z")}));
    advanceTo(at("2027-03-04T15:00:00Z"));
    EXPECT_EQ(timelineRuns(), 5u);
    EXPECT_EQ(shown(), "Lakes|In 1 day");
}

TEST_F(WidgetRunsTest, ATimelineThatHasEndedAlreadyShowsItsLastEntryWithoutRunningAgainAndAgain) {
    script("timeline", "print",
           timeline({entry("Old", "2027-02-20T23:00:00Z"), entry("Older", "2027-02-25T23:00:00Z")}));
    start();
    advance(3 * 3600);
    EXPECT_EQ(timelineRuns(), 1u);
    EXPECT_EQ(shown(), "Older|In 1 day");
    // The midnight still asks.
    advanceTo(at("2027-03-01T23:00:00Z"));
    EXPECT_EQ(timelineRuns(), 2u);
}

TEST_F(WidgetRunsTest, ReloadsDuringARunMakeOneMoreRunAndABurstMakesOne) {
    script("timeline", "print", timeline({entry("Alps", "2027-03-10T15:00:00Z")}));
    start();
    ASSERT_EQ(timelineRuns(), 1u);

    // A burst while idle: one run a moment later.
    for (int i = 0; i < 3; ++i) center.reloadAllTimelines();
    host.settle();
    EXPECT_EQ(timelineRuns(), 1u);
    advance(1);
    EXPECT_EQ(timelineRuns(), 2u);

    // Three reloads while a run waits at the gate: exactly one run after it.
    script("timeline", "gate", timeline({entry("Coast", "2027-03-10T15:00:00Z")}));
    center.reloadAllTimelines();
    advance(1);
    ASSERT_TRUE(center.isRunning());
    ASSERT_EQ(center.runCount(), 4u);  // the placeholder, the start's timeline, the burst's, this one
    for (int i = 0; i < 3; ++i) center.reloadAllTimelines();
    advance(1);
    EXPECT_EQ(center.runCount(), 4u);
    openGate();
    center.waitForRun();
    advance(1);
    advance(1);
    EXPECT_EQ(center.runCount(), 5u);
    EXPECT_EQ(timelineRuns(), 4u);
    EXPECT_FALSE(center.isRunning());
    EXPECT_EQ(shown(), "Coast|In 1 day");
    advance(30);
    EXPECT_EQ(timelineRuns(), 4u);
}

TEST_F(WidgetRunsTest, AtEachLocalMidnightTheProgramRunsWithoutAnyReload) {
    script("timeline", "print", timeline({entry("Alps", "2027-03-10T15:00:00Z", "In 9 days")}));
    start();
    script("timeline", "print", timeline({entry("Alps", "2027-03-10T15:00:00Z", "In 8 days")}));
    advanceTo(at("2027-03-01T22:59:59Z"));
    EXPECT_EQ(timelineRuns(), 1u);
    EXPECT_EQ(shown(), "Alps|In 9 days");
    advanceTo(at("2027-03-01T23:00:00Z"));  // midnight in Berlin
    ASSERT_EQ(timelineRuns(), 2u);
    EXPECT_EQ(runs().back(), "timeline --now 2027-03-01T23:00:00Z --format json TZ=Europe/Berlin");
    EXPECT_EQ(shown(), "Alps|In 8 days");
}

TEST_F(WidgetRunsTest, AZoneChangeMovesTheMidnightRun) {
    script("timeline", "print", timeline({entry("Alps", "2027-03-10T15:00:00Z")}));
    start();
    // 12:00 in Berlin is 06:00 in New York: the same day, so nothing runs now.
    ASSERT_TRUE(plat::text::Environment::setCurrentTimeZone("America/New_York"));
    advance(120);
    EXPECT_EQ(timelineRuns(), 1u);
    advanceTo(at("2027-03-01T23:30:00Z"));  // after midnight in Berlin, evening in New York
    EXPECT_EQ(timelineRuns(), 1u);
    advanceTo(at("2027-03-02T05:00:00Z"));  // midnight in New York
    ASSERT_EQ(timelineRuns(), 2u);
    EXPECT_EQ(runs().back(), "timeline --now 2027-03-02T05:00:00Z --format json TZ=America/New_York");
}

TEST_F(WidgetRunsTest, AHangingRunIsEndedAtItsLimitAndTheLastTimelineStays) {
    script("timeline", "print", timeline({entry("Alps", "2027-03-10T15:00:00Z")}));
    start();
    script("timeline", "hang");
    center.reloadAllTimelines();
    advance(0.5);
    ASSERT_TRUE(center.isRunning());
    advance(4.9);
    EXPECT_TRUE(center.isRunning());
    advance(0.2);
    center.waitForRun();
    host.settle();
    EXPECT_FALSE(center.isRunning());
    EXPECT_EQ(center.failures(WidgetCenter::Failure::timeout), 1u);
    EXPECT_EQ(shown(), "Alps|In 1 day");

    // The next request runs the program again as usual.
    script("timeline", "print", timeline({entry("Coast", "2027-03-10T15:00:00Z")}));
    center.reloadAllTimelines();
    advance(1);
    EXPECT_EQ(shown(), "Coast|In 1 day");
}

// A busy machine can make a run hang or fail once: the program is tried again by itself, after a
// pause that doubles with each failure, and a good answer ends the tries.
TEST_F(WidgetRunsTest, AHungOrFailedRunIsTriedAgainAfterAGrowingPauseUntilOneAnswers) {
    script("timeline", "print", timeline({entry("Alps", "2027-03-10T15:00:00Z")}));
    start();
    const unsigned first = center.runCount();
    script("timeline", "hang");
    center.reloadAllTimelines();
    advance(0.5 + 5.1);  // the reload's pause, then the run's limit
    center.waitForRun();
    host.settle();
    EXPECT_EQ(center.failures(WidgetCenter::Failure::timeout), 1u);
    EXPECT_EQ(center.runCount(), first + 1);

    script("timeline", "fail", timeline({entry("Bad", "2027-03-10T15:00:00Z")}));
    advance(4.8);
    EXPECT_EQ(center.runCount(), first + 1) << "tried again before the pause";
    advance(0.4);
    EXPECT_EQ(center.failures(WidgetCenter::Failure::exit), 1u);
    EXPECT_EQ(center.runCount(), first + 2);
    EXPECT_EQ(shown(), "Alps|In 1 day");

    script("timeline", "print", timeline({entry("Coast", "2027-03-10T15:00:00Z")}));
    advance(9.6);  // the second try ran 0.2 s ago
    EXPECT_EQ(center.runCount(), first + 2) << "the second pause is twice the first";
    advance(0.4);
    EXPECT_EQ(center.runCount(), first + 3);
    EXPECT_EQ(shown(), "Coast|In 1 day");

    // Answered: no more tries until something asks.
    advance(50);
    EXPECT_EQ(center.runCount(), first + 3);
}

TEST_F(WidgetRunsTest, FloodedFailedAndUnreadableAnswersKeepTheLastTimeline) {
    WidgetCenter::Options o = options();
    o.maxOutputBytes = 64 * 1024;
    script("timeline", "print", timeline({entry("Alps", "2027-03-10T15:00:00Z")}));
    start(o);
    ASSERT_EQ(shown(), "Alps|In 1 day");

    json deep = entry("Deep", "2027-03-10T15:00:00Z");
    json* view = &deep["view"];
    for (int i = 0; i < 12; ++i) {
        json inner = {{"kind", "vstack"}, {"alignment", "leading"}, {"children", json::array()}};
        (*view)["children"].push_back(inner);
        view = &(*view)["children"].back();
    }
    auto with = [](json e, const char* pointer, json value) {
        e[json::json_pointer(pointer)] = std::move(value);
        return e;
    };
    const json good = entry("Bad", "2027-03-10T15:00:00Z");
    const struct {
        const char* what;
        const char* mode;
        std::string answer;
        WidgetCenter::Failure failure;
    } cases[] = {
        {"flood", "flood", "", WidgetCenter::Failure::oversized},
        {"a large answer", "print", timeline({with(good, "/view/children/1/text", std::string(70 * 1024, 'a'))}),
         WidgetCenter::Failure::oversized},
        {"failed", "fail", timeline({good}), WidgetCenter::Failure::exit},
        {"no JSON", "print", "{\"entries\": [", WidgetCenter::Failure::malformed},
        {"broken UTF-8", "print", "{\"entries\": [\"\xC3\x28\"]}", WidgetCenter::Failure::malformed},
        {"no entries", "print", timeline({}), WidgetCenter::Failure::malformed},
        {"a date that is none", "print", timeline({with(good, "/date", "tomorrow")}), WidgetCenter::Failure::malformed},
        {"an unknown element", "print", timeline({with(good, "/view/children/0/kind", "webview")}),
         WidgetCenter::Failure::malformed},
        {"an image outside the bundle", "print", timeline({with(good, "/view/children/0/name", "../../etc/passwd")}),
         WidgetCenter::Failure::malformed},
        {"a colour that is no colour", "print",
         timeline({with(good, "/view/background/color/light", "url(javascript:x)")}), WidgetCenter::Failure::malformed},
        {"a scale of zero", "print", timeline({with(good, "/view/children/2/minimumScaleFactor", 0)}),
         WidgetCenter::Failure::malformed},
        {"views nested without end", "print", timeline({deep}), WidgetCenter::Failure::malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const unsigned before = center.failures(c.failure);
        script("timeline", c.mode, c.answer);
        center.reloadAllTimelines();
        advance(1);
        EXPECT_FALSE(center.isRunning());
        EXPECT_EQ(center.failures(c.failure), before + 1);
        EXPECT_EQ(shown(), "Alps|In 1 day");
        EXPECT_EQ(center.tile()->link, "kitlistpro://openpacklist?Alps");
    }
}

TEST_F(WidgetRunsTest, ALinkOfAnotherKindIsDroppedAndTheEntryStays) {
    script("timeline", "print",
           timeline({entry("Alps", "2027-03-10T15:00:00Z", "In 1 day", "https://example.com/?Alps"),
                     entry("Coast", "2027-03-20T15:00:00Z", "In 1 day", "file:///etc/passwd")}));
    start();
    EXPECT_EQ(shown(), "Alps|In 1 day");
    EXPECT_FALSE(center.tile()->link);
    EXPECT_EQ(center.failures(WidgetCenter::Failure::malformed), 0u);
}

TEST_F(WidgetRunsTest, AMissingProgramLeavesThePlaceholder) {
    WidgetCenter::Options o = options();
    o.program = home.path() / "no-such-widget";
    start(o);
    center.reloadAllTimelines();
    advance(1);
    auto tile = center.tile();
    ASSERT_TRUE(tile);
    EXPECT_TRUE(tile->placeholder);
    EXPECT_FALSE(tile->link);
    EXPECT_EQ(center.runCount(), 0u);
    EXPECT_EQ(center.failures(WidgetCenter::Failure::missing), 2u);
}

TEST_F(WidgetRunsTest, StoppingEndsARunAndTakesTheTileAway) {
    script("timeline", "hang");
    center.start(options());
    host.settle();
    center.waitForRun();  // the placeholder
    host.settle();
    ASSERT_TRUE(center.isRunning());
    center.stop();
    EXPECT_FALSE(center.isRunning());
    EXPECT_FALSE(center.tile());
    EXPECT_FALSE(plat::ui::widgetHooks());
    advance(10);
    EXPECT_EQ(center.runCount(), 2u);
}

}  // namespace
