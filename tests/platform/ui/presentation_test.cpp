// Presentation rules: the busy presenter, visible controllers, popovers and their anchors, sheets
// the user cannot swipe away.
#include <gtest/gtest.h>

#include "platform/runtime/main_queue.h"
#include "platform/ui/bars.h"
#include "platform/ui/controls.h"
#include "platform/ui/presentation.h"
#include "support/platform/ui/ui_test_support.h"

using namespace plat::ui;
using namespace uitest;

namespace {

// Exercises modal presentation by starting from a screen inside a navigation controller,
// presenting other controllers on it and then moving the host's simulated clock. The state
// reported right after a call is compared with the state once the transition has run, so the
// placing of settle and advance calls is part of what a test checks. Screens and the recording
// delegate write to one shared log, which lets a single expected list fix the order of lifecycle
// and delegate calls. The later tests repeat the setup on a tablet environment, where form sheets
// and popovers keep their own shape instead of adapting.
class Presentation : public UiTest {
protected:
    void SetUp() override {
        nav = make<Nav>(a);
        show(nav);
    }
    std::shared_ptr<Screen> a = screen("A");
    std::shared_ptr<Nav> nav;
};

// Writes its dismissal callbacks into the same log as the screens' lifecycle lines, so their
// relative order can be compared. The two public fields are read when the callback runs, so a test
// can change the answer between two swipes.
class DelegateRecorder : public PresentationControllerDelegate {
public:
    explicit DelegateRecorder(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    bool presentationControllerShouldDismiss(PresentationController&) override {
        log_->add("shouldDismiss");
        return allow;
    }
    void presentationControllerWillDismiss(PresentationController&) override { log_->add("willDismiss"); }
    void presentationControllerDidDismiss(PresentationController&) override { log_->add("didDismiss"); }
    void presentationControllerDidAttemptToDismiss(PresentationController&) override { log_->add("attempt"); }
    std::optional<ModalPresentationStyle> adaptivePresentationStyle(PresentationController&,
                                                                    const TraitCollection&) override {
        return adaptTo;
    }
    bool allow = true;
    // Empty means the delegate asks for no particular style; a value replaces the adaptation that
    // compact width would bring.
    std::optional<ModalPresentationStyle> adaptTo;

private:
    std::shared_ptr<Log> log_;
};

// The handler holds its own reference to the log, so it can still write after the caller's pointer
// is gone.
std::shared_ptr<AlertController> okAlert(std::shared_ptr<Log> log, AlertStyle style = AlertStyle::alert) {
    auto alert = AlertController::create("Title", std::nullopt, style);
    alert->addAction(
        AlertAction::create("OK", AlertActionStyle::defaultStyle, [log](AlertAction&) { log->add("ok"); }));
    return alert;
}

}  // namespace

TEST_F(Presentation, VisibleControllerIncludesThePresentedOneUntilItsDismissalEnds) {
    auto b = screen("B");
    nav->pushViewController(b, false);
    host.settle();
    EXPECT_EQ(nav->visibleViewController(), b);

    auto sheet = screen("S");
    // The checks that follow run before the clock moves: the presented controller counts as
    // visible from the call on, not from the end of the animation.
    b->present(sheet, true);
    EXPECT_EQ(nav->visibleViewController(), sheet);
    EXPECT_EQ(b->presentedViewController(), sheet);
    EXPECT_EQ(nav->presentedViewController(), sheet);  // the navigation controller presents it
    EXPECT_EQ(sheet->presentingViewController(), nav);
    host.advance(1);

    // After settle alone the animated dismissal is still under way, so the sheet remains the
    // visible controller. The full second that follows lets it end and clears the link to the
    // presenter.
    sheet->dismiss(true);
    host.settle();
    EXPECT_EQ(nav->visibleViewController(), sheet);
    host.advance(1);
    EXPECT_EQ(nav->visibleViewController(), b);
    EXPECT_EQ(sheet->presentingViewController(), nullptr);
}

TEST_F(Presentation, ThePresenterStaysBusyUntilTheDismissalCompletes) {
    // An action's handler runs while the alert is still being dismissed: presenting from it fails, so
    // screens retry every 0.1 s until the presenter is free.
    auto next = screen("Next");
    auto alert = AlertController::create("Title", std::nullopt, AlertStyle::alert);
    // Declared before it is assigned because the lambda passes itself to the queue again. It
    // captures locals by reference, so the pending retries have to run out before the test
    // returns.
    std::function<void()> tryPresent;
    std::vector<double> attempts;
    tryPresent = [&] {
        attempts.push_back(plat::rt::MainQueue::shared().now());
        if (a->presentedViewController()) {
            plat::rt::MainQueue::shared().after(0.1, tryPresent);
            return;
        }
        a->present(next, true);
    };
    alert->addAction(AlertAction::create("Go", AlertActionStyle::defaultStyle, [&](AlertAction&) {
        EXPECT_EQ(a->presentedViewController(), alert);
        // A refused controller leaves no trace: had this one been taken, its lines would turn up
        // in the log compared at the end.
        a->present(screen("Ignored"), false);  // refused: the presenter is busy
        tryPresent();
    }));
    a->present(alert, true);
    // Lets the alert finish coming in before an action is chosen, so the time measured below
    // belongs to the dismissal alone.
    host.advance(0.3);
    ASSERT_TRUE(host.chooseAlertAction("Go"));
    EXPECT_EQ(a->presentedViewController(), alert);
    EXPECT_TRUE(alert->isBeingDismissed());

    // Attempts fall at 0, 0.1, 0.2 and 0.3 s after the choice. At 0.29 s three of them have found
    // the presenter busy; the last 0.01 s ends the dismissal and lets the fourth one present.
    host.advance(0.29);
    EXPECT_EQ(a->presentedViewController(), alert);
    host.advance(0.01);
    EXPECT_EQ(a->presentedViewController(), next);
    ASSERT_EQ(attempts.size(), 4u);
    // Compared with a tolerance because repeated additions of 0.1 do not give exactly 0.3 in
    // binary floating point.
    EXPECT_NEAR(attempts.back() - attempts.front(), 0.3, 1e-9);
    host.advance(1);
    // There are no lines for A: this presentation style leaves the presenter on screen, so it
    // neither disappears nor appears again.
    EXPECT_EQ(log->take(), (Lines{"Next.load", "Next.willAppear", "Next.didAppear"}));
}

TEST_F(Presentation, PresentingWhileAlreadyPresentingIsIgnored) {
    auto first = screen("First");
    auto second = screen("Second");
    bool secondDone = false;
    a->present(first, false);
    // The refusal is silent: nothing is thrown, and the completion is not called even after a full
    // second. Code that waits for this completion would wait forever.
    a->present(second, false, [&] { secondDone = true; });
    host.advance(1);
    EXPECT_EQ(a->presentedViewController(), first);
    EXPECT_FALSE(secondDone);
    EXPECT_EQ(second->appearState(), AppearState::disappeared);

    // Nor can a controller be presented twice.
    auto other = screen("Other");
    first->present(other, false);
    host.settle();
    nav->present(other, false);  // busy anyway
    EXPECT_EQ(other->presentingViewController(), first);
}

TEST_F(Presentation, DismissingWithNothingPresentedDoesNothing) {
    bool done = false;
    a->dismiss(true, [&] { done = true; });
    host.advance(1);
    EXPECT_FALSE(done);
    EXPECT_EQ(a->appearState(), AppearState::appeared);
}

TEST_F(Presentation, DismissingAPresenterTakesTheWholeChain) {
    auto b = screen("B");
    auto c = screen("C");
    // Full screen takes A off the screen, which is why A.willAppear and A.didAppear are expected
    // on the way back. Under a sheet A would have stayed appeared and logged neither.
    b->setModalPresentationStyle(ModalPresentationStyle::fullScreen);
    a->present(b, false);
    host.settle();
    b->present(c, false);
    host.settle();
    log->take();
    a->dismiss(true);
    host.advance(1);
    // The chain leaves from the top down, C before B, and the three "will" calls come before the
    // first "did" call.
    EXPECT_EQ(log->take(), (Lines{"C.willDisappear", "B.willDisappear", "A.willAppear", "C.didDisappear",
                                  "B.didDisappear", "A.didAppear"}));
    EXPECT_EQ(a->presentedViewController(), nullptr);
    EXPECT_EQ(b->presentedViewController(), nullptr);
    EXPECT_TRUE(a->view()->window());
}

TEST_F(Presentation, FullScreenTakesThePresenterOutOfTheWindowUntilDismissed) {
    auto b = screen("B");
    b->setModalPresentationStyle(ModalPresentationStyle::fullScreen);
    a->present(b, true);
    host.advance(1);
    EXPECT_EQ(a->view()->window(), nullptr);
    // While b covers everything it is the whole stack. After the dismissal the stack lists the
    // container first and then the screen inside it.
    EXPECT_EQ(host.screenStack(), (std::vector<std::shared_ptr<ViewController>>{b}));
    b->dismiss(false);
    host.settle();
    EXPECT_NE(a->view()->window(), nullptr);
    EXPECT_EQ(host.screenStack(), (std::vector<std::shared_ptr<ViewController>>{nav, a}));
}

TEST_F(Presentation, SwipingASheetDownAsksModalInPresentationAndTheDelegate) {
    auto editor = screen("Editor");
    auto sheetNav = make<Nav>(editor);
    sheetNav->setModalPresentationStyle(ModalPresentationStyle::formSheet);
    auto delegate = std::make_shared<DelegateRecorder>(log);
    sheetNav->presentationController()->setDelegate(delegate);
    a->present(sheetNav, true);
    host.advance(1);
    log->take();

    // The screen inside the navigation controller blocks.
    editor->setModalInPresentation(true);
    // With the block set, the delegate's shouldDismiss is not asked at all; it hears just of the
    // attempt.
    EXPECT_FALSE(host.swipeDownSheet());
    EXPECT_EQ(log->take(), Lines{"attempt"});

    editor->setModalInPresentation(false);
    delegate->allow = false;
    // Now the delegate is asked first, and its refusal leads to the same attempt callback as the
    // block did.
    EXPECT_FALSE(host.swipeDownSheet());
    EXPECT_EQ(log->take(), (Lines{"shouldDismiss", "attempt"}));

    delegate->allow = true;
    EXPECT_TRUE(host.swipeDownSheet());
    host.advance(1);
    // The delegate's calls enclose the screen's: willDismiss before the editor starts to
    // disappear, didDismiss after it is gone.
    EXPECT_EQ(log->take(),
              (Lines{"shouldDismiss", "willDismiss", "Editor.willDisappear", "Editor.didDisappear", "didDismiss"}));
    EXPECT_EQ(a->presentedViewController(), nullptr);
}

TEST_F(Presentation, DismissingInCodeDoesNotReachTheDelegate) {
    auto b = screen("B");
    auto delegate = std::make_shared<DelegateRecorder>(log);
    b->presentationController()->setDelegate(delegate);
    a->present(b, false);
    host.settle();
    b->dismiss(false);
    host.settle();
    // The delegate's calls belong to dismissals by the user, so the log holds B's lifecycle lines
    // and nothing from the recorder.
    EXPECT_EQ(log->take(), (Lines{"B.load", "B.willAppear", "B.didAppear", "B.willDisappear", "B.didDisappear"}));
}

TEST_F(Presentation, PopoverInCompactWidthIsASheetWithoutArrow) {
    auto b = screen("B");
    b->setModalPresentationStyle(ModalPresentationStyle::popover);
    auto pop = b->popoverPresentationController();
    ASSERT_TRUE(pop);
    a->present(b, true);  // no anchor needed for a sheet
    host.advance(1);
    EXPECT_TRUE(pop->isAdapted());
    EXPECT_EQ(pop->shownAs(), PresentationKind::pageSheet);
    EXPECT_EQ(pop->arrowDirection(), popover_arrow::unknown);
    // The style that was asked for stays readable after adaptation; shownAs tells what is really
    // on screen.
    EXPECT_EQ(pop->presentationStyle(), ModalPresentationStyle::popover);
    EXPECT_FALSE(host.tapOutside());
    EXPECT_TRUE(host.swipeDownSheet());
}

TEST_F(Presentation, PopoverKeptInCompactWidthWhenTheDelegateAsks) {
    auto b = screen("B");
    b->setModalPresentationStyle(ModalPresentationStyle::popover);
    b->setPreferredContentSize({200, 200});
    auto delegate = std::make_shared<DelegateRecorder>(log);
    delegate->adaptTo = ModalPresentationStyle::popover;
    auto pop = b->popoverPresentationController();
    pop->setDelegate(delegate);
    pop->setSourceView(a->view());
    // With the arrow pointing right, the popover's right edge meets the anchor's left edge: x =
    // 300 - 200 = 100. It is centred on the anchor's height: 200 + 44 / 2 = 222, less half of 200,
    // gives y = 122.
    pop->setSourceRect({300, 200, 60, 44});
    pop->setPermittedArrowDirections(popover_arrow::right);
    a->present(b, true);
    EXPECT_EQ(pop->arrowDirection(), popover_arrow::unknown);  // not drawn yet
    host.advance(1);
    EXPECT_FALSE(pop->isAdapted());
    EXPECT_EQ(pop->arrowDirection(), popover_arrow::right);
    // Arrow right: the popover sits left of the anchor.
    EXPECT_EQ(pop->frameOfPresentedView(), (Rect{100, 122, 200, 200}));
}

TEST_F(Presentation, ActionSheetOnAPhoneHasNoPopoverController) {
    auto sheet = okAlert(log, AlertStyle::actionSheet);
    // In compact width an action sheet has its own form and needs no anchor, so there is no
    // popover controller to configure. Shared code has to test the pointer before using it.
    EXPECT_EQ(sheet->popoverPresentationController(), nullptr);
    a->present(sheet, true);
    host.advance(1);
    EXPECT_EQ(sheet->presentationController()->shownAs(), PresentationKind::actionSheet);
    EXPECT_TRUE(host.chooseAlertAction("OK"));
    EXPECT_EQ(log->take(), Lines{"ok"});
}

class PadScreen : public UiTest {
protected:
    PadScreen() : UiTest(Environment::pad()) {}
    void SetUp() override {
        nav = make<Nav>(a);
        show(nav);
    }
    std::shared_ptr<Screen> a = screen("A");
    std::shared_ptr<Nav> nav;
};

TEST_F(PadScreen, ActionSheetWithoutAnchorInRegularWidthIsAnError) {
    auto sheet = okAlert(log, AlertStyle::actionSheet);
    ASSERT_TRUE(sheet->popoverPresentationController());
    // The missing anchor is reported at the call itself, before any state changes, so the same
    // sheet can be given an anchor and presented again below.
    EXPECT_THROW(a->present(sheet, true), PresentationError);
    host.advance(1);
    EXPECT_EQ(a->presentedViewController(), nullptr);  // nothing changed
    EXPECT_EQ(sheet->appearState(), AppearState::disappeared);

    // Anchored at a toolbar item it shows as a popover pointing at it.
    auto add = BarButtonItem::withSystemItem(BarButtonSystemItem::add);
    a->setToolbarItems({BarButtonItem::flexibleSpace(), add});
    nav->setToolbarHidden(false);
    sheet->popoverPresentationController()->setBarButtonItem(add);
    a->present(sheet, true);
    host.advance(1);
    auto pop = sheet->popoverPresentationController();
    EXPECT_EQ(pop->shownAs(), PresentationKind::popover);
    // The toolbar is at the bottom, so the popover stands above it and points down. Its lower edge
    // may touch the toolbar's upper edge but not pass it.
    EXPECT_EQ(pop->arrowDirection(), popover_arrow::down);
    EXPECT_LE(pop->frameOfPresentedView().maxY(),
              nav->toolbar()->convertRectTo(nav->toolbar()->bounds(), nullptr).minY());
}

TEST_F(PadScreen, FormSheetTakesThePreferredContentSize) {
    auto b = screen("B");
    // The size is set on the inner screen but read from its navigation controller's frame: the
    // container takes over its content's wish, with nothing added for its bar.
    b->setPreferredContentSize({580, 430});
    auto sheetNav = make<Nav>(b);
    sheetNav->setModalPresentationStyle(ModalPresentationStyle::formSheet);
    a->present(sheetNav, false);
    host.settle();
    auto frame = sheetNav->presentationController()->frameOfPresentedView();
    EXPECT_EQ(frame.size, (Size{580, 430}));
    EXPECT_EQ(sheetNav->presentationController()->presentationStyle(), ModalPresentationStyle::formSheet);
}

TEST_F(PadScreen, TapsOutsideASheetDoNotReachTheScreenBelow) {
    int taps = 0;
    auto button = make<Button>();
    button->setFrame({0, 200, 100, 44});
    button->addAction([&](Control&) { ++taps; }, control_event::touchUpInside);
    a->view()->addSubview(button);
    host.settle();
    // Shows that the button does react when uncovered; without this, the count checked later could
    // be right for the wrong reason.
    EXPECT_TRUE(host.tap(button));
    auto b = screen("B");
    b->setModalPresentationStyle(ModalPresentationStyle::formSheet);
    a->present(b, false);
    host.settle();
    // This is the button's centre: x = 0 + 100 / 2, y = 200 + 44 / 2. The count staying at 1 shows
    // that the sheet kept the tap from it.
    host.tapAt({50, 222});
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(a->presentedViewController(), b);  // a form sheet stays
}

// A tap on the popover itself that nothing inside takes (an empty part of its screen) leaves the popover
// where it is; so does one on a screen popped inside it whose view still lies over the one coming
// back. Only a tap beside the popover dismisses it.
TEST_F(PadScreen, OnlyATapBesideAPopoverDismissesIt) {
    auto b = screen("B");
    b->setPreferredContentSize({300, 300});
    auto inner = make<Nav>(b);
    inner->setModalPresentationStyle(ModalPresentationStyle::popover);
    auto pop = inner->popoverPresentationController();
    pop->setSourceView(a->view());
    pop->setSourceRect({300, 200, 60, 44});
    a->present(inner, true);
    host.advance(1);
    ASSERT_EQ(pop->shownAs(), PresentationKind::popover);
    const Rect frame = pop->frameOfPresentedView();
    // A point 20 above the lower edge, in the empty part of B, so nothing inside handles the tap.
    const Point inside{frame.midX(), frame.maxY() - 20};

    EXPECT_FALSE(host.tapAt(inside));
    host.advance(1);
    EXPECT_EQ(a->presentedViewController(), inner);

    inner->pushViewController(screen("C"), true);
    host.advance(1);
    inner->popViewController(true);
    // Settles without advancing the clock, so the pop is still animating and C's view lies over B
    // when the tap arrives.
    host.settle();
    host.tapAt(inside);
    host.advance(1);
    EXPECT_EQ(a->presentedViewController(), inner);
    EXPECT_EQ(inner->topViewController(), b);

    EXPECT_TRUE(host.tapAt({frame.minX() - 20, frame.midY()}));
    host.advance(1);
    EXPECT_EQ(a->presentedViewController(), nullptr);
}
