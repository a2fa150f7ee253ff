// The side-menu container: moves and their delegate callbacks, the rear appearing only while the
// menu is revealed, the pan gesture's decision, replacing the front, and the enclosing lookup.
#include <gtest/gtest.h>

#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/reveal_view_controller.h"
#include "support/platform/ui/ui_test_support.h"

using namespace plat::ui;
using namespace uitest;

namespace {

// Puts a front screen and a rear menu screen into a reveal container, then moves the front by
// toggles, by direct calls and by simulated pans. The screens and the delegate share one log, so
// the tests can fix the order in which the rear appears and the delegate is told. A move changes
// position and frame at once, while the arrival is reported when the slide ends; many checks
// depend on whether the clock has been advanced between the two. The last test builds its own
// stage, because it needs a different environment in each round.
const char* positionName(FrontViewPosition p) { return p == FrontViewPosition::frontShown ? "shown" : "revealed"; }

// The log pointer starts out null and the callbacks use it unchecked, so it has to be set before
// the container can report a move.
struct RecordingDelegate : RevealViewControllerDelegate {
    std::shared_ptr<Log> log;
    void revealControllerWillMoveToPosition(RevealViewController&, FrontViewPosition p) override {
        log->add(std::string("will ") + positionName(p));
    }
    void revealControllerDidMoveToPosition(RevealViewController&, FrontViewPosition p) override {
        log->add(std::string("did ") + positionName(p));
    }
    void revealControllerAnimateToPosition(RevealViewController&, FrontViewPosition p) override {
        log->add(std::string("animate ") + positionName(p));
    }
    void revealControllerPanGestureBegan(RevealViewController&) override { log->add("pan began"); }
    void revealControllerPanGestureEnded(RevealViewController&) override { log->add("pan ended"); }
};

// The fixture owns the delegate because the container does not keep it alive.
class Reveal : public UiTest {
protected:
    void SetUp() override {
        rear = screen("rear");
        front = screen("front");
        reveal = make<RevealViewController>(rear, front);
        delegate->log = log;
        reveal->setDelegate(delegate);
        show(reveal);
    }
    // Gives the frame's target value, which jumps to 260 or 0 when a slide starts; it does not
    // follow the animation.
    double frontX() const { return front->view()->frame().x(); }

    std::shared_ptr<Screen> rear, front;
    std::shared_ptr<RevealViewController> reveal;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(Reveal, AtStartOnlyTheFrontIsShownAndTheRearNeverLoaded) {
    EXPECT_EQ(reveal->frontViewPosition(), FrontViewPosition::frontShown);
    EXPECT_EQ(front->appearState(), AppearState::appeared);
    // The rear's view is loaded by the first reveal, so a menu that is not opened costs no view.
    EXPECT_FALSE(rear->isViewLoaded());
    EXPECT_EQ(reveal->rearViewRevealWidth(), 260);
    EXPECT_EQ(front->view()->frame(), host.keyWindow()->bounds());
    // The lookup accepts a child of the container as well as the container itself. An unrelated
    // screen or a null pointer gives null.
    EXPECT_EQ(RevealViewController::enclosing(front.get()), reveal);
    EXPECT_EQ(RevealViewController::enclosing(reveal.get()), reveal);
    auto stranger = screen("stranger");
    EXPECT_EQ(RevealViewController::enclosing(stranger.get()), nullptr);
    EXPECT_EQ(RevealViewController::enclosing(nullptr), nullptr);
}

TEST_F(Reveal, ToggleSlidesTheFrontAndTheRearAppearsOnlyWhileRevealed) {
    reveal->revealToggleAnimated(true);
    EXPECT_EQ(reveal->frontViewPosition(), FrontViewPosition::menuRevealed);
    // The delegate hears "will" before the rear is loaded and starts to appear, and "animate"
    // after that, when the rear's view already exists.
    EXPECT_EQ(log->take(), (Lines{"will revealed", "rear.load", "rear.willAppear", "animate revealed"}));
    EXPECT_EQ(frontX(), 260);
    EXPECT_EQ(rear->view()->frame(), (Rect{0, 0, 260, host.keyWindow()->bounds().height()}));

    host.advance(RevealViewController::kRevealAnimationDuration / 2);
    EXPECT_TRUE(log->take().empty()) << "nothing arrives before the slide ends";
    host.advance(RevealViewController::kRevealAnimationDuration);
    EXPECT_EQ(log->take(), (Lines{"rear.didAppear", "did revealed"}));
    EXPECT_EQ(front->appearState(), AppearState::appeared) << "the front stays on screen beside the menu";

    reveal->revealToggle(nullptr);
    EXPECT_EQ(log->take(), (Lines{"will shown", "animate shown"}));
    EXPECT_EQ(frontX(), 0);
    host.advance(RevealViewController::kRevealAnimationDuration);
    // Closing is not the mirror of opening: the rear gets both of its disappear calls when the
    // slide ends, since it stays visible until then.
    EXPECT_EQ(log->take(), (Lines{"rear.willDisappear", "rear.didDisappear", "did shown"}));
    EXPECT_EQ(rear->view()->superview(), nullptr);
}

TEST_F(Reveal, AMoveOvertakenByAnotherReportsOnlyTheLastArrival) {
    reveal->revealToggleAnimated(true);
    // Comes before the first slide has ended. That slide's arrival is dropped, so neither
    // "rear.didAppear" nor "did revealed" shows up in the log.
    reveal->revealToggleAnimated(true);
    log->take();
    host.advance(1);
    EXPECT_EQ(log->take(), (Lines{"rear.willDisappear", "rear.didDisappear", "did shown"}));
    EXPECT_EQ(reveal->frontViewPosition(), FrontViewPosition::frontShown);

    reveal->setFrontViewPosition(FrontViewPosition::frontShown, false);
    host.settle();
    EXPECT_EQ(log->take(), (Lines{"will shown", "animate shown", "did shown"})) << "told even when already there";
}

TEST_F(Reveal, APanDecidesByItsSpeedThenByWhereTheFrontWasLeft) {
    // The recognizer sits on a narrow strip inside the front, so the strip travels with the front
    // and can be panned in both positions.
    auto strip = make<View>(Rect{0, 0, 8, 600});
    front->view()->addSubview(strip);
    strip->addGestureRecognizer(reveal->panGestureRecognizer());
    host.settle();
    struct Case {
        FrontViewPosition from;
        double dx;
        FrontViewPosition expected;
    };
    // Host pans last 0.25 s: 40 pt is 160 pt/s, under the flick speed.
    const Case cases[] = {
        {FrontViewPosition::frontShown, 120, FrontViewPosition::menuRevealed},    // flick right
        {FrontViewPosition::frontShown, 40, FrontViewPosition::frontShown},       // slow, under half the width
        {FrontViewPosition::menuRevealed, -120, FrontViewPosition::frontShown},   // flick left
        {FrontViewPosition::menuRevealed, -40, FrontViewPosition::menuRevealed},  // slow, front left past half
    };
    for (const auto& c : cases) {
        // Each case starts from a known position without animation, and the lines of that move are
        // dropped so that "pan began" comes first.
        reveal->setFrontViewPosition(c.from, false);
        host.settle();
        log->take();
        ASSERT_TRUE(host.pan(strip, {c.dx, 0}));
        host.advance(1);
        EXPECT_EQ(reveal->frontViewPosition(), c.expected) << c.dx;
        EXPECT_EQ(frontX(), c.expected == FrontViewPosition::menuRevealed ? 260 : 0) << c.dx;
        auto lines = log->take();
        // Stops the test before front() and back() could be called on an empty list. The lines
        // between those two are not compared.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.front(), "pan began");
        EXPECT_EQ(lines.back(), std::string("did ") + positionName(c.expected)) << c.dx;
        EXPECT_EQ(rear->appearState(),
                  c.expected == FrontViewPosition::menuRevealed ? AppearState::appeared : AppearState::disappeared)
            << c.dx;
    }
}

TEST_F(Reveal, ReplacingTheFrontReleasesTheOldOneAndEndsShown) {
    reveal->revealToggleAnimated(false);
    host.settle();
    log->take();
    std::weak_ptr<Screen> oldFront = front;
    auto next = screen("next");
    reveal->pushFrontViewController(next, true);
    // The fixture's own reference has to go as well, or the old front could not expire. From here
    // on frontX() must not be called, as it reads through this pointer.
    front.reset();
    // The swap is complete before the slide back begins, and it does not wait for the clock even
    // though the call asks for animation.
    EXPECT_EQ(log->take(), (Lines{"next.load", "front.willDisappear", "next.willAppear", "front.didDisappear",
                                  "next.didAppear", "will shown", "animate shown"}));
    EXPECT_TRUE(oldFront.expired()) << "the old front and its stack are released";
    EXPECT_EQ(reveal->frontViewController(), next);
    EXPECT_EQ(next->parent(), reveal);
    host.advance(1);
    EXPECT_EQ(reveal->frontViewPosition(), FrontViewPosition::frontShown);
    EXPECT_EQ(next->view()->frame().x(), 0);
    EXPECT_EQ(log->take(), (Lines{"rear.willDisappear", "rear.didDisappear", "did shown"}));

    reveal->pushFrontViewController(next, false);
    host.settle();
    // No load or appearance lines: passing the current front again does not take it out and put it
    // back.
    EXPECT_EQ(log->take(), (Lines{"will shown", "animate shown", "did shown"})) << "the same front only slides back";
}

TEST_F(Reveal, TheDelegateIsHeldWeakly) {
    std::weak_ptr<RecordingDelegate> weak = delegate;
    delegate.reset();
    EXPECT_TRUE(weak.expired());
    // The container goes on working once its delegate is gone; the move takes place and there is
    // just nobody to tell.
    reveal->revealToggleAnimated(false);
    host.settle();
    EXPECT_EQ(reveal->frontViewPosition(), FrontViewPosition::menuRevealed);
    EXPECT_EQ(reveal->delegate(), nullptr);
}

}  // namespace

// The front slides aside but keeps the container's safe area: what it pins to its safe area keeps the
// front's width while the menu is revealed, also across a change of the screen's size meanwhile (the
// page's frame switch), and after the menu closes again.
TEST(RevealSafeArea, TheFrontKeepsItsWidthWhileMovedAsideAndAcrossASizeChange) {
    // Runs both directions, since the window narrows in one and widens in the other. Each round
    // gets a fresh stage, so no state carries over.
    for (bool toPhone : {true, false}) {
        SCOPED_TRACE(toPhone ? "tablet to phone" : "phone to tablet");
        Stage stage(toPhone ? Environment::pad() : Environment::phone());
        auto rear = stage.screen("rear");
        auto front = stage.screen("front");
        auto content = make<View>();
        front->view()->addSubview(content);
        content->pinEdgesToSuperviewSafeArea();
        auto reveal = make<RevealViewController>(rear, front);
        stage.show(reveal);
        auto window = stage.host.keyWindow();
        auto spansTheWindow = [&](const char* when) {
            SCOPED_TRACE(when);
            // The layout pass brings the frames up to date before they are read. The front's x is
            // left out on purpose-neutral grounds here: the same check serves the revealed and the
            // closed position, so it looks at widths and at the content's place inside the front.
            window->runLayoutPass();
            EXPECT_EQ(front->view()->frame().width(), window->bounds().width());
            EXPECT_EQ(content->frame().x(), 0);
            EXPECT_EQ(content->frame().width(), window->bounds().width());
        };
        reveal->revealToggleAnimated(false);
        stage.host.advance(1);
        spansTheWindow("revealed");
        stage.host.setEnvironment(toPhone ? Environment::phone() : Environment::pad(), true);
        stage.host.advance(1);
        // The size change must not close the menu; otherwise the next check would measure an
        // ordinary front.
        EXPECT_EQ(reveal->frontViewPosition(), FrontViewPosition::menuRevealed);
        spansTheWindow("revealed, after the size change");
        reveal->revealToggleAnimated(true);
        stage.host.advance(1);
        EXPECT_EQ(front->view()->frame(), window->bounds());
        spansTheWindow("closed again");
    }
}
