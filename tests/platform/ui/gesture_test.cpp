// Gesture recognisers under simulated touches: failure requirements, the delegate's say before a
// recogniser begins, competition between recognisers, and controls keeping their taps.
#include <gtest/gtest.h>

#include "platform/ui/controls.h"
#include "platform/ui/gesture_recognizer.h"
#include "support/platform/ui/ui_test_support.h"

using namespace plat::ui;
using namespace uitest;

namespace {

const char* stateName(GestureState s) {
    switch (s) {
        case GestureState::possible: return "possible";
        case GestureState::began: return "began";
        case GestureState::changed: return "changed";
        case GestureState::ended: return "ended";
        case GestureState::cancelled: return "cancelled";
        case GestureState::failed: return "failed";
    }
    return "?";
}

// Answers should-begin as told and records that it was asked.
struct Gate : GestureRecognizerDelegate {
    Lines* log = nullptr;
    bool allow = true, together = false;
    bool gestureRecognizerShouldBegin(GestureRecognizer& r) override {
        log->push_back(std::string("ask ") + r.name());
        return allow;
    }
    bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) override {
        return together;
    }
};

class Gestures : public UiTest {
protected:
    void SetUp() override {
        root = screen("root");
        show(root);
        target = make<View>(Rect{20, 200, 100, 100});
        root->view()->addSubview(target);
        host.settle();
    }
    // A recogniser that records its actions as "<name> <state>".
    template <class R>
    std::shared_ptr<R> recognizer(const std::string& name) {
        auto r = std::make_shared<R>(
            [this](GestureRecognizer& g) { events.push_back(g.name() + " " + stateName(g.state())); });
        r->setName(name);
        return r;
    }
    std::shared_ptr<Screen> root;
    std::shared_ptr<View> target;
    Lines events;
};

}  // namespace

TEST_F(Gestures, ATapWaitsForTheLongPressToFail) {
    // The circle of a planned item: a long press whose delegate is asked before it begins, and a tap
    // that must wait for the long press to fail.
    auto press = recognizer<LongPressGestureRecognizer>("press");
    auto tap = recognizer<TapGestureRecognizer>("tap");
    auto gate = std::make_shared<Gate>();
    gate->log = &events;
    press->setDelegate(gate);
    tap->requireToFail(press);
    target->addGestureRecognizer(press);
    target->addGestureRecognizer(tap);

    struct Case {
        std::string touch;
        bool allowPress;
        Lines expected;
    };
    const Case cases[] = {
        {"tap", true, {"tap ended"}},  // the press fails at once
        {"long press", true, {"ask press", "press began", "press ended"}},
        {"long press", false, {"ask press"}},  // refused; held too long for a tap
        {"short press", true, {"tap ended"}},  // released before the press began
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.touch + (c.allowPress ? "" : ", refused"));
        gate->allow = c.allowPress;
        events.clear();
        bool handled = c.touch == "tap"          ? host.tap(target)
                       : c.touch == "long press" ? host.longPress(target, 1.0)
                                                 : host.longPress(target, 0.2);
        EXPECT_EQ(events, c.expected);
        EXPECT_EQ(handled, c.expected.back() != "ask press");
        EXPECT_EQ(press->state(), GestureState::possible);
    }

    // Disabled, the press is out of the race and the tap does not wait for it.
    press->setEnabled(false);
    events.clear();
    EXPECT_FALSE(host.longPress(target));
    EXPECT_TRUE(host.tap(target));
    EXPECT_EQ(events, Lines{"tap ended"});
}

TEST_F(Gestures, ASingleTapWaitsForTheTripleTapToFail) {
    auto single = recognizer<TapGestureRecognizer>("single");
    auto triple = recognizer<TapGestureRecognizer>("triple");
    triple->setNumberOfTapsRequired(3);
    single->requireToFail(triple);
    target->addGestureRecognizer(single);
    target->addGestureRecognizer(triple);
    EXPECT_TRUE(host.tap(target, 3));
    EXPECT_TRUE(host.tap(target, 1));
    EXPECT_FALSE(host.tap(target, 2));
    EXPECT_EQ(events, (Lines{"triple ended", "single ended"}));
}

TEST_F(Gestures, OnlyOneRecognisesUnlessTheirDelegatesAllowBoth) {
    // A cell's own pan waits for the swipe pan of the cell to fail; a recogniser of the table under it
    // competes with both.
    auto swipe = recognizer<PanGestureRecognizer>("swipe");
    auto own = recognizer<PanGestureRecognizer>("own");
    auto outer = recognizer<PanGestureRecognizer>("outer");
    auto gate = std::make_shared<Gate>();
    gate->log = &events;
    swipe->setDelegate(gate);
    own->requireToFail(swipe);
    target->addGestureRecognizer(swipe);
    target->addGestureRecognizer(own);
    root->view()->addGestureRecognizer(outer);

    EXPECT_TRUE(host.pan(target, {-80, 0}));
    EXPECT_EQ(events, (Lines{"ask swipe", "swipe began", "swipe changed", "swipe ended"}));

    gate->allow = false;  // the swipe fails: the own pan may go, the outer one loses to it
    events.clear();
    EXPECT_TRUE(host.pan(target, {-80, 0}));
    EXPECT_EQ(events, (Lines{"ask swipe", "own began", "own changed", "own ended"}));

    gate->allow = true;
    gate->together = true;  // the swipe lets others recognise with it
    events.clear();
    EXPECT_TRUE(host.pan(target, {0, 40}));
    EXPECT_EQ(events, (Lines{"ask swipe", "swipe began", "swipe changed", "swipe ended", "outer began", "outer changed",
                             "outer ended"}));

    events.clear();
    EXPECT_FALSE(host.pan(target, {4, 4}));  // too short to be a pan
    EXPECT_EQ(events, Lines{});
}

TEST_F(Gestures, PanReportsTranslationAndLocationWhileItRuns) {
    auto pan = recognizer<PanGestureRecognizer>("pan");
    std::vector<Point> seen;
    pan->addAction([&](GestureRecognizer& g) {
        auto& p = static_cast<PanGestureRecognizer&>(g);
        if (g.state() == GestureState::changed) {
            seen.push_back(p.translationInView(target.get()));
            seen.push_back(g.locationInView(target.get()));
        }
    });
    target->addGestureRecognizer(pan);
    EXPECT_TRUE(host.pan(target, {30, -20}));
    EXPECT_EQ(seen, (std::vector<Point>{{30, -20}, {80, 30}}));
}

TEST_F(Gestures, ControlsKeepTheirSingleTaps) {
    int pressed = 0;
    auto button = make<Button>(ButtonType::system);
    button->setFrame({10, 10, 60, 40});
    button->addAction([&](Control&) { ++pressed; }, control_event::touchUpInside);
    target->addSubview(button);
    auto around = recognizer<TapGestureRecognizer>("around");
    target->addGestureRecognizer(around);
    host.settle();

    EXPECT_TRUE(host.tap(button));
    EXPECT_EQ(pressed, 1);
    EXPECT_TRUE(events.empty());

    // Disabled, the button lets the tap through to the recogniser around it.
    events.clear();
    button->setEnabled(false);
    EXPECT_TRUE(host.tap(button));
    EXPECT_EQ(events, Lines{"around ended"});

    // A recogniser on the button itself takes the tap from it, unless it lets touches through.
    events.clear();
    button->setEnabled(true);
    auto own = recognizer<TapGestureRecognizer>("own");
    button->addGestureRecognizer(own);
    pressed = 0;
    EXPECT_TRUE(host.tap(button));
    EXPECT_EQ(events, Lines{"own ended"});
    EXPECT_EQ(pressed, 0);
    own->setCancelsTouchesInView(false);
    EXPECT_TRUE(host.tap(button));
    EXPECT_EQ(pressed, 1);

    // A recogniser moved to another view leaves the first.
    target->addGestureRecognizer(own);
    EXPECT_TRUE(button->gestureRecognizers().empty());
    EXPECT_EQ(own->view(), target);
}
