// Controls set in code stay silent, a user's change through the host sends events; pages, stacks,
// progress views, progress displays (and their cancel) and toasts.
#include <gtest/gtest.h>

#include <functional>

#include "platform/ui/circular_progress_view.h"
#include "platform/ui/date_picker.h"
#include "platform/ui/label.h"
#include "platform/ui/page_control.h"
#include "platform/ui/page_view_controller.h"
#include "platform/ui/picker_view.h"
#include "platform/ui/progress_display.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/segmented_control.h"
#include "platform/ui/stack_view.h"
#include "platform/ui/switch.h"
#include "platform/ui/toast.h"
#include "support/platform/ui/ui_test_support.h"

using namespace plat::ui;
using namespace uitest;

namespace {

// Fixture for the tests below. The root screen is already shown when a test begins, so a view
// added to content is in the window, where the host's taps and picks can reach it.
class Controls : public UiTest {
protected:
    void SetUp() override {
        root = screen("root");
        show(root);
        content = root->view();
    }
    std::shared_ptr<Screen> root;
    std::shared_ptr<View> content;
};

// The log is a raw pointer used without a check: a test must set it before a date can be chosen,
// and the list must outlive the delegate.
struct DateLog : DatePickerDelegate {
    Lines* log = nullptr;
    // The cast to long drops the fraction, so 5000.0 is logged as "chose 5000" and not with the
    // six decimals std::to_string gives a double.
    void datePickerDidChooseDate(DatePicker&, double date) override {
        log->push_back("chose " + std::to_string(static_cast<long>(date)));
    }
};

// Three components of 4, 5 and 6 rows; did-select is recorded.
struct Wheels : PickerViewDataSource, PickerViewDelegate {
    // Not owned and not checked for null, so it has to point at a live list before a row is
    // picked.
    Lines* log = nullptr;
    int numberOfComponents(PickerView&) override { return 3; }
    // Component 0 has rows 0 to 3, component 1 rows 0 to 4 and component 2 rows 0 to 5. The range
    // tests below depend on these limits.
    int numberOfRows(PickerView&, int component) override { return 4 + component; }
    std::optional<std::string> titleForRow(PickerView&, int row, int) override { return std::to_string(row); }
    // The row comes first and the component second: row 3 of component 1 is logged as "selected
    // 3/1".
    void didSelectRow(PickerView&, int row, int component) override {
        log->push_back("selected " + std::to_string(row) + "/" + std::to_string(component));
    }
};

// A bool converts to int on the way in, so a switch turned off reads "value 0".
std::string valueText(int v) { return "value " + std::to_string(v); }

}  // namespace

// Runs the same steps on each kind of control: set it in code and expect an empty log, change it
// as the user and expect the listed lines, then check when the host can no longer reach it.
TEST_F(Controls, SetInCodeIsSilentAUsersChangeIsNot) {
    struct Case {
        std::string name;
        // Makes the control, wires its events into the log and sets it in code.
        std::function<std::shared_ptr<View>(Lines&, std::vector<std::shared_ptr<void>>&)> make;
        // The user's change through the host.
        std::function<bool(Host&, const std::shared_ptr<View>&)> user;
        // The whole log after one user change, in order. A line too many, such as an event from
        // setting the control in code, fails the case too.
        Lines expected;
    };
    const Case cases[] = {
        {"switch",
         [](Lines& log, auto&) {
             auto s = make<Switch>(Rect{10, 100, 51, 31});
             s->addAction([&log](Control& c) { log.push_back(valueText(static_cast<Switch&>(c).isOn())); },
                          control_event::valueChanged);
             // The action is already attached, so an event from this call would show up in the
             // log. It also leaves the switch on, which is why the user's toggle turns it off and
             // logs "value 0".
             s->setOn(true, true);
             return s;
         },
         [](Host& h, const std::shared_ptr<View>& v) { return h.toggleSwitch(std::static_pointer_cast<Switch>(v)); },
         {"value 0"}},
        {"date picker",
         [](Lines& log, auto& keep) {
             auto p = make<DatePicker>(Rect{0, 100, 320, 216});
             auto d = std::make_shared<DateLog>();
             d->log = &log;
             // The local pointer ends with this lambda. The reference in keep holds the delegate
             // until the loop pass is over, so it is still there when the user picks a date.
             keep.push_back(d);
             p->setDelegate(d);
             p->addAction(
                 [&log](Control& c) { log.push_back(valueText(static_cast<int>(static_cast<DatePicker&>(c).date()))); },
                 control_event::valueChanged);
             // The limits shape the result: 10 becomes 1000 here, and the user's 9000 later
             // becomes 5000. The expected lines also fix the order, the control's event before the
             // delegate's call.
             p->setMinimumDate(1000);
             p->setDate(10, true);  // moved up to the minimum, silently
             p->setMaximumDate(5000);
             return p;
         },
         [](Host& h, const std::shared_ptr<View>& v) {
             return h.pickDate(std::static_pointer_cast<DatePicker>(v), 9000);  // down to the maximum
         },
         {"value 5000", "chose 5000"}},
        {"picker view",
         [](Lines& log, auto& keep) {
             auto p = make<PickerView>(Rect{0, 100, 320, 216});
             auto w = std::make_shared<Wheels>();
             w->log = &log;
             keep.push_back(w);
             p->setDataSource(w);
             p->setDelegate(w);
             // Row 3 is valid because component 1 has five rows. The delegate is set before this
             // call, so the empty log shows that selecting in code does not report, while the user
             // picking the same row does.
             p->selectRow(3, 1, true);
             return p;
         },
         [](Host& h, const std::shared_ptr<View>& v) {
             return h.pickRow(std::static_pointer_cast<PickerView>(v), 3, 1);  // the row it shows: reported
         },
         {"selected 3/1"}},
        {"segmented control",
         [](Lines& log, auto&) {
             auto s = make<SegmentedControl>(std::vector<std::string>{"Absolute", "Relative"});
             s->setFrame({10, 100, 200, 32});
             s->addAction(
                 [&log](Control& c) {
                     log.push_back(valueText(static_cast<SegmentedControl&>(c).selectedSegmentIndex()));
                 },
                 control_event::valueChanged);
             // Starts on segment 0 so that the user's pick of segment 1 is a real change.
             s->setSelectedSegmentIndex(0);
             return s;
         },
         [](Host& h, const std::shared_ptr<View>& v) {
             return h.pickSegment(std::static_pointer_cast<SegmentedControl>(v), 1);
         },
         {"value 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lines log;
        // Declared after the log and so destroyed before it: the delegates in keep hold raw
        // pointers to that log.
        std::vector<std::shared_ptr<void>> keep;
        auto control = c.make(log, keep);
        content->addSubview(control);
        host.settle();
        // Checked after settling, so an event put off to a later turn would be caught as well.
        EXPECT_TRUE(log.empty());
        EXPECT_TRUE(c.user(host, control));
        EXPECT_EQ(log, c.expected);

        // Disabled, hidden or outside the window: the user cannot change it.
        log.clear();
        // Each obstacle is undone before the next is set up, so every refusal below has a single
        // cause.
        control->setUserInteractionEnabled(false);
        EXPECT_FALSE(c.user(host, control));
        control->setUserInteractionEnabled(true);
        control->setHidden(true);
        EXPECT_FALSE(c.user(host, control));
        control->setHidden(false);
        // Below the window, as a panel before it slides in: out of a finger's reach.
        const Rect shown = control->frame();
        // Moves the frame down by the window's height plus 20. A control at y 100 in a window 800
        // high lands at y 920, wholly below the edge, though it is neither hidden nor disabled.
        control->setFrame(shown.offsetBy(0, content->window()->bounds().height() + 20));
        EXPECT_FALSE(c.user(host, control));
        EXPECT_TRUE(log.empty());
        // Partly in again: reachable.
        control->setFrame(shown.offsetBy(0, content->window()->bounds().height() - shown.y() - 10));
        // The offset puts the top edge at the window's height minus 10, so a strip of 10 points
        // shows and that is enough. Only the return value is checked, since some controls already
        // hold the picked value, such as the date 5000 or segment 1.
        EXPECT_TRUE(c.user(host, control));
        // Takes the control away so that it cannot cover the one the next case adds at nearly the
        // same place.
        control->removeFromSuperview();
    }
}

// Asks the picker for its counts and titles before and after it gets a data source, then tries
// rows and components just past the end, both in code and as the user.
TEST_F(Controls, PickerRowsComeFromTheDataSourceAndSelectionsStayInRange) {
    Lines log;
    auto w = std::make_shared<Wheels>();
    w->log = &log;
    auto picker = make<PickerView>(Rect{0, 100, 320, 216});
    content->addSubview(picker);
    EXPECT_EQ(picker->numberOfComponents(), 0);  // no data source yet
    picker->setDataSource(w);
    picker->setDelegate(w);
    EXPECT_EQ(picker->numberOfComponents(), 3);
    // Component 2 gives 4 + 2 = 6 rows, so its last row is 5, the one whose title is read below.
    EXPECT_EQ(picker->numberOfRows(2), 6);
    EXPECT_EQ(picker->selectedRow(2), 0);
    EXPECT_EQ(picker->titleForRow(5, 2), "5");
    picker->selectRow(9, 0);  // out of range: ignored
    EXPECT_EQ(picker->selectedRow(0), 0);
    // Row 4 is one past the last row of component 0, and on the next line component 3 is one past
    // the last component. Both picks are refused without a call to the delegate.
    EXPECT_FALSE(host.pickRow(picker, 4, 0));
    EXPECT_FALSE(host.pickRow(picker, 0, 3));
    EXPECT_TRUE(log.empty());
}

TEST_F(Controls, SegmentsAreRebuiltAndATapChoosesTheSegmentUnderIt) {
    auto s = make<SegmentedControl>(std::vector<std::string>{"A", "B", "C"});
    s->setFrame({0, 100, 300, 32});
    content->addSubview(s);
    host.settle();
    int changes = 0;
    s->addAction([&](Control&) { ++changes; }, control_event::valueChanged);
    // Gives the control a selection to lose: removing the segments has to reset it to kNoSegment
    // and not leave index 2 pointing at nothing.
    s->setSelectedSegmentIndex(2);
    s->removeAllSegments();
    EXPECT_EQ(s->selectedSegmentIndex(), SegmentedControl::kNoSegment);
    s->insertSegment("Absolute", 0);
    s->insertSegment("Relative", 1);
    EXPECT_EQ(s->numberOfSegments(), 2);
    EXPECT_EQ(s->titleForSegment(1), "Relative");
    EXPECT_EQ(changes, 0);

    // Two segments share the width of 300, so the second covers x 150 to 300 and 225 is its
    // middle. The y of 116 is halfway down the frame, which runs from 100 to 132.
    EXPECT_TRUE(host.tapAt({225, 116}));  // the right half
    EXPECT_EQ(s->selectedSegmentIndex(), 1);
    // The tap still lands on the control and returns true, but the selection stays at 1 and no
    // second event is sent.
    EXPECT_TRUE(host.tapAt({225, 116}));  // the same segment again: nothing changes
    EXPECT_EQ(changes, 1);
    // Disables segment 0 alone and not the whole control. The user then cannot pick it, so the
    // count stays at 1.
    s->setEnabled(false, 0);
    EXPECT_FALSE(host.pickSegment(s, 0));
    EXPECT_EQ(changes, 1);
}

namespace {

// Serves the pager as data source and delegate, and its scroll view as scroll delegate. It owns
// the pages, so one that has been swiped away lives on and can be returned again when the user
// goes back.
struct Pages : PageViewControllerDataSource, PageViewControllerDelegate, ScrollViewDelegate {
    std::vector<std::shared_ptr<Screen>> pages;
    Lines* log = nullptr;
    std::vector<double> offsets;
    // Finds a page by identity, not by name. An unknown page gives -1, which both neighbour
    // lookups must handle.
    int indexOf(const std::shared_ptr<ViewController>& page) const {
        for (std::size_t i = 0; i < pages.size(); ++i)
            if (pages[i] == page) return static_cast<int>(i);
        return -1;
    }
    std::shared_ptr<ViewController> viewControllerBefore(PageViewController&,
                                                         const std::shared_ptr<ViewController>& p) override {
        int i = indexOf(p);
        // The test for i >= 1 covers two cases at once: page 0 has nothing before it, and an
        // unknown page gives -1.
        return i >= 1 ? pages[i - 1] : nullptr;
    }
    std::shared_ptr<ViewController> viewControllerAfter(PageViewController&,
                                                        const std::shared_ptr<ViewController>& p) override {
        int i = indexOf(p);
        // The check for i >= 0 matters: without it an unknown page, at -1, would get pages[0] as
        // its successor. The cast keeps the comparison signed.
        return i >= 0 && i + 1 < static_cast<int>(pages.size()) ? pages[i + 1] : nullptr;
    }
    // The vector must hold at least one page, as at(0) throws on an empty one. The same goes for
    // the previous pages in didFinishAnimating.
    void willTransitionTo(PageViewController&, const std::vector<std::shared_ptr<ViewController>>& next) override {
        log->push_back("willTransition " + std::to_string(indexOf(next.at(0))));
    }
    void didFinishAnimating(PageViewController&, bool finished,
                            const std::vector<std::shared_ptr<ViewController>>& previous, bool completed) override {
        // Only completed shows in the log. The finished flag is not recorded, so these tests say
        // nothing about it.
        log->push_back("didFinish from " + std::to_string(indexOf(previous.at(0))) + (completed ? " completed" : ""));
    }
    void scrollViewDidScroll(ScrollView& s) override { offsets.push_back(s.contentOffset().x); }
};

}  // namespace

// Puts a pager inside the root screen, swipes forward to the last page and back one, then changes
// the page in code. The order of page and delegate events is compared at each stage.
TEST_F(Controls, SwipingPagesAsksTheDataSourceScrollsAndTellsTheDelegate) {
    auto pager = make<PageViewController>();
    auto pages = std::make_shared<Pages>();
    // Delegate lines go into the same list as the screens' own appearance lines, so one comparison
    // checks how the two interleave.
    pages->log = &log->lines;
    for (const char* n : {"p0", "p1", "p2"}) pages->pages.push_back(screen(n));
    pager->setDelegate(pages);
    pager->setViewControllers({pages->pages[0]}, PageNavigationDirection::forward, false);

    // The order matters for containment: the pager becomes a child first, then its view enters the
    // window, and only then is it told that the move is done.
    root->addChild(pager);
    pager->view()->setFrame(content->bounds());
    content->addSubview(pager->view());
    pager->didMoveToParent(root);
    host.settle();
    EXPECT_EQ(log->take(), (Lines{"p0.load", "p0.willAppear", "p0.didAppear"}));

    // Without a data source the user cannot swipe.
    EXPECT_FALSE(host.swipePage(pager));
    pager->setDataSource(pages);
    pager->scrollView()->setScrollDelegate(pages);
    double w = content->bounds().width();

    ASSERT_TRUE(host.swipePage(pager));
    EXPECT_EQ(log->take(), (Lines{"willTransition 1", "p1.load", "p0.willDisappear", "p1.willAppear", "p0.didDisappear",
                                  "p1.didAppear", "didFinish from 0 completed"}));
    // The current page rests at offset w. A swipe forward passes 1.5 w, reaches the next page at 2
    // w, and the offset then returns to w with the new page current. For a width of 390 that is
    // 585, 780 and 390.
    EXPECT_EQ(pages->offsets, (std::vector<double>{1.5 * w, 2 * w, w}));
    EXPECT_EQ(pager->viewControllers(), (std::vector<std::shared_ptr<ViewController>>{pages->pages[1]}));
    EXPECT_EQ(pages->pages[0]->parent(), nullptr);
    EXPECT_EQ(pages->pages[1]->parent(), pager);

    ASSERT_TRUE(host.swipePage(pager));
    // From p2 the data source has no successor, since 2 + 1 is not less than 3, so the swipe is
    // refused.
    EXPECT_FALSE(host.swipePage(pager));  // the last page
    // The false argument swipes backwards, from p2 to p1.
    ASSERT_TRUE(host.swipePage(pager, false));
    EXPECT_EQ(pager->viewControllers().at(0), pages->pages[1]);
    log->take();

    // Set in code: no delegate call; the completion runs at the next turn.
    bool done = false;
    pager->setViewControllers({pages->pages[0]}, PageNavigationDirection::reverse, true,
                              [&](bool finished) { done = finished; });
    // The animated change has only begun: the did-events come once time moves on. There is no
    // p0.load, because p0 kept its view from its first showing.
    EXPECT_EQ(log->take(), (Lines{"p1.willDisappear", "p0.willAppear"}));
    host.advance(0.3);
    EXPECT_TRUE(done);
    EXPECT_EQ(log->take(), (Lines{"p1.didDisappear", "p0.didAppear"}));
}

TEST_F(Controls, PageControlMovesOnePageAUserTapAndClampsInCode) {
    auto dots = make<PageControl>(Rect{0, 700, 390, 45});
    content->addSubview(dots);
    dots->setNumberOfPages(3);
    // With three pages the last index is 2, so 7 is clamped to it.
    dots->setCurrentPage(7);
    EXPECT_EQ(dots->currentPage(), 2);
    int changes = 0;
    dots->addAction([&](Control&) { ++changes; }, control_event::valueChanged);
    // The control is 390 wide, so x 50 is left of its middle at 195 and the tap steps from page 2
    // to page 1.
    EXPECT_TRUE(host.tapAt({50, 720}));  // left half: back one
    EXPECT_EQ(dots->currentPage(), 1);
    EXPECT_EQ(changes, 1);
    // Shrinking the count pulls the current page along: page 1 no longer exists, so it becomes 0.
    dots->setNumberOfPages(1);
    EXPECT_EQ(dots->currentPage(), 0);
    dots->setHidesForSinglePage(true);
    EXPECT_FALSE(dots->showsIndicators());
}

TEST_F(Controls, StackViewArrangesVisibleViewsAlongItsAxis) {
    auto a = make<View>(Rect{0, 0, 40, 20}), b = make<View>(Rect{0, 0, 40, 30}), c = make<View>(Rect{0, 0, 40, 10});
    auto stack = make<StackView>(std::vector<std::shared_ptr<View>>{a, c});
    stack->setAxis(LayoutAxis::vertical);
    stack->setSpacing(2);
    stack->setAlignment(StackViewAlignment::leading);
    stack->setFrame({10, 100, 200, 100});
    content->addSubview(stack);
    // The stack was built with a and c. Index 1 puts b between them, which the frames below
    // confirm.
    stack->insertArrangedSubview(b, 1);
    c->setContentHuggingPriority(200, LayoutAxis::vertical);  // hugs least: takes the extra room
    host.settle();
    // The views need 20 + 30 + 10 plus two gaps of 2, which is 64. The stack is 100 high, so c
    // gets the other 36 and becomes 46. The tops are 0, 20 + 2 = 22 and 22 + 30 + 2 = 54.
    EXPECT_EQ(a->frame(), (Rect{0, 0, 40, 20}));
    EXPECT_EQ(b->frame(), (Rect{0, 22, 40, 30}));
    EXPECT_EQ(c->frame(), (Rect{0, 54, 40, 46}));
    // The intrinsic size comes from the views' natural sizes, so it stays at 64 high although the
    // stack was given 100.
    EXPECT_EQ(stack->intrinsicContentSize(), (Size{40, 64}));

    // Hidden views take no room; a removed arranged view stays a subview; one taken away leaves the stack.
    b->setHidden(true);
    stack->setDistribution(StackViewDistribution::fillEqually);
    host.settle();
    // With b hidden only one gap is left: (100 - 2) / 2 = 49 for each view, and c starts at 49 + 2
    // = 51.
    EXPECT_EQ(c->frame(), (Rect{0, 51, 40, 49}));
    stack->removeArrangedSubview(a);
    EXPECT_EQ(a->superview(), stack);
    c->removeFromSuperview();
    // The hidden b is still arranged: hiding takes away its room, not its place in the list.
    EXPECT_EQ(stack->arrangedSubviews(), (std::vector<std::shared_ptr<View>>{b}));
}

TEST_F(Controls, CircularProgressRecordsEachCallAndFollowsTheTint) {
    auto circle = make<CircularProgressView>(Rect{5, 100, 33, 33});
    content->addSubview(circle);
    circle->setProgress(0.5, true);
    circle->setProgress(1.4);
    circle->setProgress(0, false);
    // The record keeps the raw arguments: 1.4 is not clamped here, and a call without the second
    // argument counts as not animated.
    EXPECT_EQ(circle->progressCalls(),
              (std::vector<CircularProgressView::ProgressCall>{{0.5, true}, {1.4, false}, {0, false}}));
    circle->setProgress(1.4);
    // The value read back is clamped to 1, unlike the recorded call, and the spoken text follows
    // the clamped value.
    EXPECT_DOUBLE_EQ(circle->progress(), 1);
    EXPECT_EQ(circle->accessibilityProgressText(), "100%");

    circle->valueLabel()->setText("3");
    EXPECT_EQ(circle->visibleText(), "3");
    // The tint is set on the parent, so this checks that it passes down through the circle to its
    // label.
    content->setTintColor(Color::red());
    EXPECT_EQ(circle->valueLabel()->textColor(), Color::red());
    EXPECT_TRUE(circle->isAccessibilityElement());
    circle->setAccessibilityDisabled(true);
    EXPECT_FALSE(circle->isAccessibilityElement());
}

TEST_F(Controls, AProgressDisplayCoversItsViewUntilHidden) {
    int taps = 0;
    auto button = make<Button>(ButtonType::system);
    button->setFrame({10, 300, 100, 44});
    button->setTitle(std::string("Go"));
    button->addAction([&](Control&) { ++taps; }, control_event::touchUpInside);
    content->addSubview(button);

    EXPECT_EQ(ProgressDisplay::show(nullptr, true, "x"), nullptr);
    auto display = ProgressDisplay::show(content, true, "Importing lists");
    host.settle();
    EXPECT_EQ(host.findViewsWithText("Importing lists").size(), 1u);
    // True means only that something took the tap. The count of 0 shows that it was not the button
    // beneath.
    EXPECT_TRUE(host.tap(button));  // the display takes the tap
    EXPECT_EQ(taps, 0);

    // Showing again reuses it; an update changes its text.
    EXPECT_EQ(ProgressDisplay::show(content, true), display);
    display->setText("Importing lists (1 / 3)");
    EXPECT_EQ(display->text(), "Importing lists (1 / 3)");

    EXPECT_TRUE(ProgressDisplay::hide(content, true));
    // The display stops counting as the view's display as soon as hiding begins, although it is
    // still a subview while it fades. That is why a second hide finds nothing and returns false.
    EXPECT_EQ(ProgressDisplay::forView(content), nullptr);
    EXPECT_FALSE(ProgressDisplay::hide(content, true));
    EXPECT_EQ(display->superview(), content);  // fading out
    host.advance(ProgressDisplay::kFadeDuration);
    EXPECT_EQ(display->superview(), nullptr);
    EXPECT_TRUE(host.tap(button));
    EXPECT_EQ(taps, 1);
}

TEST_F(Controls, AProgressDisplaysCancelShowsOnlyAfterItsDelayAndItsTapRunsTheHandlerOnce) {
    int handled = 0;
    auto display = ProgressDisplay::show(content, true, "Exporting");
    display->offerCancel("Cancel", [&] {
        ++handled;
        ProgressDisplay::hide(content, true);
    });
    host.settle();
    // The button exists from the offer on and is merely kept out of sight, so the test can hold it
    // and watch it through the delay.
    auto cancel = display->cancelButton();
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->superview(), display);
    EXPECT_FALSE(cancel->isVisibleOnScreen());
    EXPECT_FALSE(host.tap(cancel));
    // Kept to compare with the box once the button shows. It must be read while the button is
    // still hidden.
    const Rect boxWithoutCancel = display->subviews().front()->frame();

    // A second offer starts the delay again, and quick work never shows the button.
    host.advance(ProgressDisplay::kCancelDelay - 1);
    display->offerCancel("Cancel", [&] {
        ++handled;
        ProgressDisplay::hide(content, true);
    });
    // Twice the delay less 1.5 seconds has passed since the first offer, but only the delay less
    // 0.5 since the second. The button is still out of sight, so the second offer did restart the
    // wait, and the last 0.5 completes it.
    host.advance(ProgressDisplay::kCancelDelay - 0.5);
    EXPECT_FALSE(cancel->isVisibleOnScreen());
    host.advance(0.5);
    ASSERT_TRUE(cancel->isVisibleOnScreen());
    EXPECT_EQ(cancel->currentTitle(), "Cancel");
    EXPECT_EQ(host.findViewsWithText("Exporting").size(), 1u) << "the text stays beside the button";
    // The box grows to hold the button, and the button lies in it where a tap on the page reaches it.
    const Rect box = display->subviews().front()->frame();
    EXPECT_GT(box.height(), boxWithoutCancel.height());
    // The button is a subview of the display, not of the box, so both frames are in the display's
    // coordinates and can be compared directly.
    const Rect button = cancel->frame();
    EXPECT_TRUE(box.contains({button.midX(), button.midY()}));
    EXPECT_EQ(display->hitTest({button.midX(), button.midY()}), cancel);

    // Taps by position in the window, not by naming the button, so the hit has to find its way
    // through whatever lies above it.
    ASSERT_TRUE(host.tapAt(cancel->convertPointTo({cancel->bounds().midX(), cancel->bounds().midY()}, nullptr)));
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(ProgressDisplay::forView(content), nullptr);
    // The display is still fading at this point, but the button no longer answers. A second tap
    // cannot run the handler again.
    EXPECT_FALSE(host.tap(cancel)) << "the button goes with the tap";
    host.advance(ProgressDisplay::kFadeDuration);
    EXPECT_EQ(display->superview(), nullptr);
    EXPECT_EQ(handled, 1);

    // A display that hides before the delay never shows its button nor runs its handler; a handler that
    // leaves the display up still runs once, and its button goes.
    auto quick = ProgressDisplay::show(content, false, "Quick");
    quick->offerCancel("Cancel", [&] { ++handled; });
    ProgressDisplay::hide(content, false);
    host.advance(ProgressDisplay::kCancelDelay * 2);
    // The local pointer keeps the hidden display alive, so its button can still be looked at after
    // twice the delay.
    EXPECT_TRUE(quick->cancelButton()->isHidden());
    EXPECT_EQ(handled, 1);
    auto staying = ProgressDisplay::show(content, false, "Staying");
    // This handler does not hide the display, so the button has to go by itself while the display
    // stays up.
    staying->offerCancel("Cancel", [&] { ++handled; });
    host.advance(ProgressDisplay::kCancelDelay);
    ASSERT_TRUE(host.tap(staying->cancelButton()));
    EXPECT_FALSE(staying->cancelButton()->isVisibleOnScreen());
    EXPECT_FALSE(host.tap(staying->cancelButton()));
    EXPECT_EQ(handled, 2);
    EXPECT_EQ(ProgressDisplay::forView(content), staying);
    host.advance(ProgressDisplay::kCancelDelay * 2);
    EXPECT_FALSE(staying->cancelButton()->isVisibleOnScreen()) << "an answered offer does not come back";
}

TEST_F(Controls, ToastsShowOneAtATimeAndGoAfterTheirDuration) {
    Lines done;
    // A null view, or neither text nor title, shows and queues nothing, so the toasts below start
    // from an empty queue.
    toast::show(nullptr, "no view");
    toast::show(content, std::nullopt, std::nullopt);  // no text: nothing
    EXPECT_EQ(toast::current(content), nullptr);

    ToastStyle style;
    style.backgroundColor = Color::systemGray();
    toast::show(content, "Syncing", std::nullopt, ToastPosition::bottom, 5.0, style, [&] { done.push_back("first"); });
    toast::show(content, "Merge error (204)", "iCloud", ToastPosition::top, 2.0, {}, [&] { done.push_back("second"); });
    auto first = toast::current(content);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->visibleText(), "Syncing");
    EXPECT_EQ(first->backgroundColor(), Color::systemGray());
    // Only waiting toasts are counted, not the one on screen.
    EXPECT_EQ(toast::queuedCount(content), 1u);
    EXPECT_GT(first->frame().y(), content->bounds().height() / 2);

    host.advance(4.9);
    EXPECT_EQ(toast::current(content), first);
    // Completes the 5 seconds exactly. In this one step the first toast leaves, its completion
    // runs and the second toast appears.
    host.advance(0.1);
    EXPECT_EQ(first->superview(), nullptr);
    EXPECT_EQ(done, Lines{"first"});
    auto second = toast::current(content);
    ASSERT_NE(second, nullptr);
    // The title stands above the message, although it is passed after it.
    EXPECT_EQ(second->visibleText(), "iCloud\nMerge error (204)");
    EXPECT_LT(second->frame().y(), content->bounds().height() / 2);
    // The 2 seconds count from when the second toast appeared, not from when it was queued. It had
    // already waited 5 seconds by then.
    host.advance(2);
    EXPECT_EQ(toast::current(content), nullptr);
    EXPECT_EQ(done, (Lines{"first", "second"}));

    // Hiding all takes the shown one away at once and drops the waiting ones.
    toast::show(content, "a", {}, ToastPosition::bottom, 5, {}, [&] { done.push_back("a"); });
    toast::show(content, "b", {}, ToastPosition::bottom, 5, {}, [&] { done.push_back("b"); });
    toast::hideAll(content);
    EXPECT_EQ(toast::current(content), nullptr);
    EXPECT_EQ(toast::queuedCount(content), 0u);
    host.advance(10);
    // Ten seconds would have covered both toasts in turn. The one on screen still ran its
    // completion, while the dropped one never did, so code must not rely on a queued toast's
    // completion after hideAll.
    EXPECT_EQ(done, (Lines{"first", "second", "a"}));
}
