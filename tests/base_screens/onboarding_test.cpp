/*
 * Shows a paged onboarding container and its content pages on a simulated host and checks the
 * resulting view tree, frames, alphas and callbacks. A container test builds its pages, wraps them
 * in a container, sets the options and then shows it; the order matters because options such as
 * skipping are read while the view is built. After that either the host performs gestures, or the
 * test calls the container's paging and scrolling callbacks itself to reach an exact state. Page
 * actions report back by appending to the fixture's shared tap list. Tests that loop over cases
 * with a stage of their own must first drop the fixture's stage.
 */
#include "base_screens/onboarding_view_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/notification_center.h"
#include "platform/ui/controls.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/page_control.h"
#include "platform/ui/scroll_view.h"
#include "support/platform/ui/ui_test_support.h"

namespace {

using namespace plat::ui;
using Page = OnboardingContentViewController;
using PagePtr = std::shared_ptr<Page>;

// Pages that record their button taps, in containers shown as the window's root on a 390 x 844 phone.
// Tests that show something make a stage (one host at a time).
class Onboarding : public ::testing::Test {
protected:
    // The action copies the title, since the argument may be a temporary that is gone by the time
    // of the tap. Without a button text the page gets no button, so its action can't be reached by
    // tapping.
    PagePtr page(const std::string& title, std::optional<std::string> button = std::nullopt) {
        return make<Page>(title, "Body of " + title, Image::blank({10, 10}), std::move(button),
                          [this, title] { taps.push_back(title); });
    }
    // Titles match list positions, so an entry "p1" in the tap list means that the action of
    // list[1] ran.
    std::vector<PagePtr> pages(int n) {
        std::vector<PagePtr> out;
        for (int i = 0; i < n; ++i) out.push_back(page("p" + std::to_string(i), "Next"));
        return out;
    }
    // The null first argument is the background image: these containers have none.
    std::shared_ptr<OnboardingViewController> container(std::vector<PagePtr> list) {
        return make<OnboardingViewController>(nullptr, std::move(list));
    }
    void showPages(const std::shared_ptr<OnboardingViewController>& c) {
        stage.show(c);
        host.settle();
    }
    static int dots(const OnboardingViewController& c) { return c.pageControl->currentPage(); }

    std::vector<std::string> taps;
    // Optional so that a test can destroy the stage before the fixture ends. It is declared after
    // the tap list, so it is destroyed first, and before the two references below, which are
    // initialised from it.
    std::optional<uitest::Stage> stageStore{std::in_place};
    // Both references dangle once the fixture's stage is dropped. Such tests declare a local stage
    // that hides this one and must not call showPages or use host.
    uitest::Stage& stage = *stageStore;
    plat::ui::Host& host = stage.host;
    // Tables make a stage per case: the fixture's leaves first.
    void dropFixtureStage() { stageStore.reset(); }
};

TEST_F(Onboarding, AnEmptyListBuildsAnEmptyPagerThatCannotMove) {
    auto c = container({});
    showPages(c);
    ASSERT_TRUE(c->pageVC);
    EXPECT_TRUE(c->pageVC->viewControllers().empty());
    EXPECT_EQ(c->currentPage, nullptr);
    EXPECT_EQ(c->pageControl->numberOfPages(), 0);
    // There is no current page to advance from, so this must neither fail nor put a page into the
    // pager.
    c->advanceToNextPage();
    EXPECT_FALSE(host.swipePage(c->pageVC));
    EXPECT_TRUE(c->pageVC->viewControllers().empty());
}

// Drives the pager with host swipes only, so the data source, the appearance callbacks and the
// indicator are tested together.
TEST_F(Onboarding, SwipingMovesThroughThePagesAndTheIndicatorFollows) {
    auto list = pages(3);
    auto c = container(list);
    showPages(c);
    EXPECT_EQ(c->pageControl->numberOfPages(), 3);
    EXPECT_EQ(c->currentPage, list[0]);
    EXPECT_FALSE(host.swipePage(c->pageVC, false));  // nothing before the first page

    struct Step {
        bool forward;
        bool moves;
        int page;
    };
    // The index runs 0, 1, 2, stays at 2 for the refused swipe past the end, then goes back to 1
    // and 0. Each step starts where the one before it stopped, so the order can't be changed.
    for (const Step& s :
         {Step{true, true, 1}, Step{true, true, 2}, Step{true, false, 2}, Step{false, true, 1}, Step{false, true, 0}}) {
        EXPECT_EQ(host.swipePage(c->pageVC, s.forward), s.moves) << s.page;
        EXPECT_EQ(c->pageVC->viewControllers().at(0), list[s.page]);
        EXPECT_EQ(c->currentPage, list[s.page]);
        // Once a swipe is over, upcoming and current name the same page. After the refused swipe,
        // too, upcoming must not point at anything else.
        EXPECT_EQ(c->upcomingPage, list[s.page]);
        EXPECT_EQ(dots(*c), s.page);
    }
    // Every page has a button with an action, yet turning pages by swiping must not run one.
    EXPECT_TRUE(taps.empty());
}

// Asks the container directly for neighbours, without showing it. A null answer at either end of
// the list is what keeps the pager from leaving it.
TEST_F(Onboarding, NeighboursAreFoundByIdentityOnly) {
    auto list = pages(2);
    auto c = container(list);
    auto& pager = *make<PageViewController>();
    EXPECT_EQ(c->viewControllerBefore(pager, list[0]), nullptr);
    EXPECT_EQ(c->viewControllerAfter(pager, list[0]), list[1]);
    EXPECT_EQ(c->viewControllerBefore(pager, list[1]), list[0]);
    EXPECT_EQ(c->viewControllerAfter(pager, list[1]), nullptr);
    // A page with the same texts that is not in the list, and a foreign controller, have none.
    auto twin = page("p0", "Next");
    EXPECT_EQ(c->viewControllerAfter(pager, twin), nullptr);
    EXPECT_EQ(c->viewControllerAfter(pager, make<ViewController>()), nullptr);
}

TEST_F(Onboarding, WithoutSwipingOnlyAButtonThatMovesOnAdvancesAndItAdvancesBeforeItsAction) {
    auto list = pages(3);
    list[0]->movesToNextViewController = true;
    // Starts at a value that no page index has, so an action that never ran can't pass for one
    // that saw page 0.
    int dotsDuringAction = -1;
    auto c = container(list);
    // Replaces the recording action, so "p0" never enters the tap list. The container is captured
    // by reference: a copied shared pointer would let the page keep its own container alive.
    list[0]->actionHandler = [&] { dotsDuringAction = dots(*c); };
    c->swipingEnabled = false;
    showPages(c);
    // Swiping is switched off by leaving the pager without a data source, so a swipe finds no
    // neighbour to move to.
    EXPECT_EQ(c->pageVC->dataSource(), nullptr);
    EXPECT_FALSE(host.swipePage(c->pageVC));

    ASSERT_TRUE(host.tap(list[0]->actionButton));
    // The indicator already stands at 1 while the action runs, which proves that the container
    // advanced first. With the order reversed the action would have read 0.
    EXPECT_EQ(dotsDuringAction, 1);
    // Lets the page transition finish before the pager's content and the current page are checked.
    host.advance(0.3);
    EXPECT_EQ(c->pageVC->viewControllers().at(0), list[1]);
    EXPECT_EQ(c->currentPage, list[1]);

    // A button that does not move on runs only its action.
    ASSERT_TRUE(host.tap(list[1]->actionButton));
    host.advance(0.3);
    EXPECT_EQ(taps, (std::vector<std::string>{"p1"}));
    EXPECT_EQ(c->pageVC->viewControllers().at(0), list[1]);
    EXPECT_EQ(dots(*c), 1);
}

TEST_F(Onboarding, OnTheLastPageAdvancingDoesNothingButTheActionStillRuns) {
    auto list = pages(2);
    // The last page asks to move on as well, so its tap really does try to advance past the end.
    for (auto& p : list) p->movesToNextViewController = true;
    auto c = container(list);
    showPages(c);
    ASSERT_TRUE(host.swipePage(c->pageVC));
    ASSERT_TRUE(host.tap(list[1]->actionButton));
    host.advance(0.3);
    EXPECT_EQ(taps, (std::vector<std::string>{"p1"}));
    EXPECT_EQ(c->pageVC->viewControllers().at(0), list[1]);
    EXPECT_EQ(dots(*c), 1);
}

// The flag is read once, when the view is built. Setting it earlier and clearing it afterwards
// still shows the button, while setting it only afterwards comes too late.
TEST_F(Onboarding, TheSkipButtonShowsOnlyWhenAskedForBeforeTheViewWasBuilt) {
    struct Case {
        bool before, after;
        bool shown;
    };
    dropFixtureStage();
    for (const Case& k : {Case{true, false, true}, Case{false, true, false}, Case{false, false, false}}) {
        uitest::Stage stage;
        auto c = container(pages(2));
        c->allowSkipping = k.before;
        // Builds the view between the two assignments, which is what separates "before" from
        // "after". Showing the container then finds the view already loaded.
        c->loadViewIfNeeded();
        c->allowSkipping = k.after;
        stage.show(c);
        // The skip button object exists in every case; only its place in the view tree tells
        // whether it is shown.
        EXPECT_EQ(c->skipButton->superview() == c->view(), k.shown) << k.before << k.after;
        if (!k.shown) continue;
        // Bottom right corner of the 390 x 844 screen: 390 - 100 = 290 and 844 - 45 = 799.
        EXPECT_EQ(c->skipButton->frame(), (Rect{290, 799, 100, 45}));
        EXPECT_EQ(c->skipButton->currentTitle(), "Skip");
        // The default handler does nothing; one set after the view was built is read on the tap.
        EXPECT_TRUE(stage.host.tap(c->skipButton));
        int skips = 0;
        c->skipHandler = [&] { ++skips; };
        EXPECT_TRUE(stage.host.tap(c->skipButton));
        EXPECT_EQ(skips, 1);
    }
}

TEST_F(Onboarding, BuildsMaskPagerIndicatorAndBackgroundInOrder) {
    auto list = pages(2);
    auto image = Image::blank({50, 50});
    auto c = make<OnboardingViewController>(image, list);
    showPages(c);
    auto root = c->view();
    auto pagerView = c->pageVC->view();
    EXPECT_EQ(c->pageVC->parent(), c);
    EXPECT_EQ(pagerView->frame(), root->frame());
    EXPECT_EQ(pagerView->backgroundColor(), Color::clear());

    // The background image lies beneath the pager, the mask at the back of the pager's view.
    ASSERT_GE(root->subviews().size(), 3u);
    // Subviews are ordered from back to front, so index 0 is the rearmost and the pager at index 1
    // covers it.
    auto background = std::dynamic_pointer_cast<ImageView>(root->subviews()[0]);
    ASSERT_TRUE(background);
    EXPECT_EQ(background->image(), image);
    EXPECT_EQ(background->contentMode(), ContentMode::scaleAspectFill);
    EXPECT_EQ(root->subviews()[1], pagerView);
    auto mask = pagerView->subviews().front();
    // The mask must be a view of its own behind the pager's scroll view, so that it darkens the
    // background image but not the pages.
    EXPECT_FALSE(std::dynamic_pointer_cast<ScrollView>(mask));
    EXPECT_EQ(mask->backgroundColor(), Color::black().withAlpha(0.6));
    EXPECT_EQ(mask->frame(), pagerView->frame());

    EXPECT_EQ(c->pageControl->superview(), root);
    EXPECT_EQ(c->pageControl->frame(), (Rect{0, 799, 390, 45}));
    // The indicator spans the full width of the bottom 45 points, where the skip button also sits.
    // As it takes no touches, it can't swallow taps meant for that button.
    EXPECT_FALSE(c->pageControl->isUserInteractionEnabled());
    // Without fading the container does not listen to the scrolling.
    EXPECT_EQ(c->pageVC->scrollView()->scrollDelegate(), nullptr);
    // A page holds its container weakly, so the pointer has to be locked before it can be
    // compared. A strong one would make a cycle with the container's page list.
    for (auto& p : list) EXPECT_EQ(p->delegate.lock(), c);
}

TEST_F(Onboarding, OptionsLeaveOutMaskAndIndicator) {
    auto c = container(pages(2));
    c->shouldMaskBackground = false;
    c->hidePageControl = true;
    c->shouldFadeTransitions = true;
    showPages(c);
    EXPECT_EQ(c->pageControl->superview(), nullptr);
    // With the mask left out, the scroll view is the only kind of child the pager's view may have.
    for (auto& v : c->pageVC->view()->subviews()) EXPECT_TRUE(std::dynamic_pointer_cast<ScrollView>(v));
    // Fading is driven by scroll events, so turning it on is what makes the container the scroll
    // delegate.
    EXPECT_EQ(c->pageVC->scrollView()->scrollDelegate(), c);
}

TEST_F(Onboarding, PagesReportToTheContainerBeforeTheirHooks) {
    auto list = pages(2);
    auto c = container(list);
    std::vector<std::string> seen;
    // The hooks record "1" only if the container has already been told about the page. If a hook
    // ran before the report, it would record "?" instead. Page 1 is not the first page, so its
    // hooks stay silent until the swipe and each is expected once.
    list[1]->viewWillAppearBlock = [&] {
        seen.push_back("will " + std::string(c->upcomingPage == list[1] ? "1" : "?"));
    };
    list[1]->viewDidAppearBlock = [&] { seen.push_back("did " + std::string(c->currentPage == list[1] ? "1" : "?")); };
    showPages(c);
    ASSERT_TRUE(host.swipePage(c->pageVC));
    EXPECT_EQ(seen, (std::vector<std::string>{"will 1", "did 1"}));
}

TEST_F(Onboarding, TheForegroundObserverLeavesWithTheContainer) {
    auto& centre = plat::rt::NotificationCenter::defaultCenter();
    // The notification centre is shared by the whole process, so the test compares against the
    // count it finds instead of assuming zero.
    auto before = centre.observerCount(app_notification::kWillEnterForeground);
    // The container is never shown: it registers on construction, not when its view loads.
    auto c = container(pages(1));
    EXPECT_EQ(centre.observerCount(app_notification::kWillEnterForeground), before + 1);
    // Drops the last reference, so the container is destroyed here and must take its observer with
    // it.
    c.reset();
    EXPECT_EQ(centre.observerCount(app_notification::kWillEnterForeground), before);
}

// --- Cross-fade ---

struct FadeCase {
    const char* name;
    int from, to;  // current and upcoming page of four
    bool fadeIndicator, fadeSkip;
    double offset;  // content offset in page widths (the pager rests at 1)
    // Alpha given to both controls before the scroll: 1 when the last page is ahead, 0 when
    // leaving it, as if an earlier swipe had faded them out.
    double startAlpha;
    // Expected alphas after the scroll; the last two are for the content of the upcoming and of
    // the current page.
    double indicator, skip, upcoming, current;
};

TEST_F(Onboarding, CrossFadeFollowsTheScrollProgress) {
    // Progress p is the distance from the resting offset 1, in page widths: 1.5 gives 0.5 and 0.25
    // gives 0.75. The upcoming page gets p and the current one 1 - p. A control set to fade gets 1
    // - p on the way to the last page and p on the way back to the page before it; otherwise it
    // keeps its alpha, as in the jump from page 3 to page 0. At p = 0 nothing is touched, so the
    // upcoming page stays at 1, not 0.
    const FadeCase cases[] = {
        {"onto the last page, half way", 2, 3, true, true, 1.5, 1, 0.5, 0.5, 0.5, 0.5},
        {"onto the last page, arrived", 2, 3, true, true, 2, 1, 0, 0, 1, 0},
        {"back from the last page", 3, 2, true, true, 0.25, 0, 0.75, 0.75, 0.75, 0.25},
        {"only the indicator fades", 2, 3, true, false, 1.5, 1, 0.5, 1, 0.5, 0.5},
        {"only the skip button fades", 2, 3, false, true, 1.5, 1, 1, 0.5, 0.5, 0.5},
        {"no fading of the controls", 2, 3, false, false, 1.5, 1, 1, 1, 0.5, 0.5},
        {"between earlier pages", 0, 1, true, true, 1.5, 1, 1, 1, 0.5, 0.5},
        {"from the last page to the first", 3, 0, true, true, 0.5, 0, 0, 0, 0.5, 0.5},
        {"at rest (p = 0)", 2, 3, true, true, 1, 1, 1, 1, 1, 1},
    };
    dropFixtureStage();
    for (const FadeCase& k : cases) {
        uitest::Stage stage;
        auto list = pages(4);
        auto c = container(list);
        c->shouldFadeTransitions = true;
        c->allowSkipping = true;
        c->fadePageControlOnLastPage = k.fadeIndicator;
        c->fadeSkipButtonOnLastPage = k.fadeSkip;
        stage.show(c);
        // The pages that have not been on screen are loaded by hand, because their labels, images
        // and buttons are read below.
        for (auto& p : list) p->loadViewIfNeeded();
        // Puts the container in the middle of a swipe without a gesture: one page is current,
        // another is on its way in. This also allows pairs that a single swipe can't reach, such
        // as 3 to 0.
        c->pageDidAppear(list[k.from]);
        c->pageWillAppear(list[k.to]);
        c->pageControl->setAlpha(k.startAlpha);
        c->skipButton->setAlpha(k.startAlpha);

        auto scroll = c->pageVC->scrollView();
        // A page is as wide as the screen, so an offset of 1.5 pages becomes 585 points.
        scroll->setContentOffset({k.offset * 390, 0});
        c->scrollViewDidScroll(*scroll);
        EXPECT_DOUBLE_EQ(c->pageControl->alpha(), k.indicator) << k.name;
        EXPECT_DOUBLE_EQ(c->skipButton->alpha(), k.skip) << k.name;
        EXPECT_DOUBLE_EQ(list[k.to]->imageView->alpha(), k.upcoming) << k.name;
        EXPECT_DOUBLE_EQ(list[k.to]->mainTextLabel->alpha(), k.upcoming) << k.name;
        EXPECT_DOUBLE_EQ(list[k.to]->subTextLabel->alpha(), k.upcoming) << k.name;
        EXPECT_DOUBLE_EQ(list[k.to]->actionButton->alpha(), k.upcoming) << k.name;
        EXPECT_DOUBLE_EQ(list[k.from]->imageView->alpha(), k.current) << k.name;
        EXPECT_DOUBLE_EQ(list[k.from]->actionButton->alpha(), k.current) << k.name;
    }
}

TEST_F(Onboarding, CrossFadeChangesNothingBeforeLayoutOrWithoutTwoPages) {
    auto list = pages(2);
    auto c = container(list);
    c->shouldFadeTransitions = true;
    c->fadePageControlOnLastPage = true;
    showPages(c);
    list[1]->loadViewIfNeeded();
    auto scroll = c->pageVC->scrollView();
    // Half way between two pages. If either guard below were missing, alphas would move away from
    // 1. With two pages, page 1 is also the last, so the indicator would fade as well.
    scroll->setContentOffset({1.5 * 390, 0});

    // The same page as upcoming and current.
    c->pageWillAppear(list[0]);
    c->scrollViewDidScroll(*scroll);
    EXPECT_EQ(list[0]->mainTextLabel->alpha(), 1);

    // A container without width (not laid out): no progress, and nothing that is not a number.
    c->pageWillAppear(list[1]);
    // Dividing the offset by a width of 0 gives no finite progress, so the callback must leave
    // every alpha alone.
    c->view()->setFrame({0, 0, 0, 844});
    c->scrollViewDidScroll(*scroll);
    for (auto& p : list) {
        EXPECT_EQ(p->mainTextLabel->alpha(), 1);
        EXPECT_EQ(p->subTextLabel->alpha(), 1);
    }
    EXPECT_EQ(c->pageControl->alpha(), 1);
    EXPECT_FALSE(std::isnan(c->pageControl->alpha()));
}

// The same fading as in the table, but driven by whole swipes through pages 0, 1, 2 and back to 1.
TEST_F(Onboarding, SwipingOntoTheLastPageFadesTheControlsAndBackRaisesThem) {
    auto list = pages(3);
    auto c = container(list);
    c->shouldFadeTransitions = true;
    c->allowSkipping = true;
    c->fadePageControlOnLastPage = true;
    c->fadeSkipButtonOnLastPage = true;
    showPages(c);

    ASSERT_TRUE(host.swipePage(c->pageVC));
    // Page 1 of three is not the last page, so the controls keep their full alpha.
    EXPECT_EQ(c->pageControl->alpha(), 1);
    EXPECT_EQ(list[0]->mainTextLabel->alpha(), 0);
    EXPECT_EQ(list[1]->mainTextLabel->alpha(), 1);

    ASSERT_TRUE(host.swipePage(c->pageVC));
    EXPECT_EQ(c->pageControl->alpha(), 0);
    EXPECT_EQ(c->skipButton->alpha(), 0);
    EXPECT_FALSE(host.tap(c->skipButton));  // faded out: nothing to tap

    ASSERT_TRUE(host.swipePage(c->pageVC, false));
    EXPECT_EQ(c->pageControl->alpha(), 1);
    EXPECT_EQ(c->skipButton->alpha(), 1);
    // Page 1 had faded to 0 when it was left, so coming back has to raise its content again.
    EXPECT_EQ(list[1]->subTextLabel->alpha(), 1);
    EXPECT_EQ(list[2]->subTextLabel->alpha(), 0);
}

// --- Page layout ---

TEST_F(Onboarding, PageLaysOutTitleIconBodyAndButton) {
    struct Case {
        const char* name;
        bool button;
        double bottomPadding;
    };
    dropFixtureStage();
    for (const Case& k : {Case{"with button", true, 0}, Case{"lifted button", true, 30}, Case{"no button", false, 0}}) {
        uitest::Stage stage;
        auto p = make<Page>("Welcome", "Some body text", Image::blank({10, 10}),
                            k.button ? std::optional<std::string>("Go") : std::nullopt, nullptr);
        // All sizes are set before the page is shown, since its layout is built from them.
        p->iconWidth = 280;
        p->iconHeight = 133;
        p->topPadding = 70;
        p->underTitlePadding = 30;
        p->underIconPadding = 35;
        p->bottomPadding = k.bottomPadding;
        p->titleFontSize = 20;
        stage.show(p);
        stage.host.settle();

        auto title = p->mainTextLabel;
        EXPECT_EQ(title->frame().y(), 70) << k.name;
        EXPECT_DOUBLE_EQ(title->frame().midX(), 195) << k.name;
        EXPECT_GT(title->frame().height(), 0) << k.name;
        // The title may take up to 95 percent of the width, 370.5 points; a short text stays
        // narrower but centred at 195.
        EXPECT_LE(title->frame().width(), 0.95 * 390) << k.name;
        EXPECT_EQ(title->textAlignment(), TextAlignment::center);
        EXPECT_EQ(title->numberOfLines(), 0);
        EXPECT_EQ(title->font(), *Font::named("Helvetica-Light", 20));
        EXPECT_EQ(title->textColor(), Color::whiteColor());

        // Centred horizontally: (390 - 280) / 2 = 55. Vertically it hangs from the title's bottom
        // edge, so it moves when the title's height does.
        EXPECT_EQ(p->imageView->frame(), (Rect{55, title->frame().maxY() + 30, 280, 133})) << k.name;
        // The icon is added before the title.
        auto& subs = p->view()->subviews();
        EXPECT_EQ(subs.at(0), p->imageView);
        EXPECT_EQ(subs.at(1), title);

        auto body = p->subTextLabel;
        EXPECT_FALSE(body->translatesAutoresizingMaskIntoConstraints());
        // A margin of 15 on both sides leaves 390 - 30 = 360 for the body.
        EXPECT_EQ(body->frame().x(), 15) << k.name;
        EXPECT_EQ(body->frame().width(), 360) << k.name;
        EXPECT_EQ(body->frame().y(), p->imageView->frame().maxY() + 35) << k.name;
        EXPECT_EQ(body->text(), "Some body text");
        EXPECT_EQ(body->font(), *Font::named("Helvetica-Light", 28));
        EXPECT_EQ(body->textAlignment(), TextAlignment::left);

        // Without a button text no button object is made at all, so code using it must check for
        // null.
        EXPECT_EQ(static_cast<bool>(p->actionButton), k.button) << k.name;
        if (!p->actionButton) continue;
        // The width is 0.95 x 390 = 370.5, which leaves 9.75 on each side. The top is 844 - 25 -
        // 40 = 779, and a bottom padding of 30 lifts it to 749.
        EXPECT_EQ(p->actionButton->frame(), (Rect{9.75, 844 - 25 - 40 - k.bottomPadding, 370.5, 40})) << k.name;
        EXPECT_EQ(p->actionButton->currentTitle(), "Go");
        EXPECT_EQ(p->actionButton->titleLabel()->font(), *Font::named("Helvetica-Light", 24));
        EXPECT_EQ(p->actionButton->titleColor(), Color::whiteColor());
        // A page without an action: the tap does nothing.
        EXPECT_TRUE(stage.host.tap(p->actionButton));
    }
}

TEST_F(Onboarding, FontsByNameAndTheBodysParagraphStyleSurvivesFontAndColour) {
    auto p = make<Page>("Title", "Plain", nullptr, std::nullopt, nullptr);
    p->titleFontName = "NoSuchFont-Bold";
    p->bodyFontName = "Helvetica-Light";
    p->bodyFontSize = 19;
    p->bodyTextColor = Color::red();
    ParagraphStyle style;
    style.headIndent = 13;
    style.paragraphSpacing = 9;
    TextAttributes attrs;
    attrs.paragraphStyle = style;
    // The font and colour put into the text here conflict with the page's own body settings on
    // purpose; the page's settings must win.
    attrs.font = Font::systemFont(40);
    attrs.foregroundColor = Color::green();
    p->bodyAttributedText = AttributedString("First\nSecond", attrs);
    stage.show(p);

    EXPECT_EQ(p->mainTextLabel->font(), Font());  // unknown name: the default font
    EXPECT_EQ(p->imageView->image(), nullptr);
    auto body = p->subTextLabel;
    EXPECT_EQ(body->text(), "First\nSecond");
    EXPECT_EQ(body->font(), *Font::named("Helvetica-Light", 19));
    EXPECT_EQ(body->textColor(), Color::red());
    // "First" and its line break fill positions 0 to 5, so position 7 lies in the second
    // paragraph, which must have kept the style too.
    auto at = body->attributedText()->attributesAt(7);
    EXPECT_EQ(at.paragraphStyle, style);
    // The text's own font and colour are removed, since they would override the label's. Only the
    // paragraph style is kept.
    EXPECT_FALSE(at.font);
    EXPECT_FALSE(at.foregroundColor);
}

TEST_F(Onboarding, ContentAlphaCoversEveryPartOfThePage) {
    auto withButton = make<Page>("T", "B", nullptr, "Go", nullptr);
    auto without = make<Page>("T", "B", nullptr, std::nullopt, nullptr);
    // The second page checks that a missing button is skipped and not dereferenced.
    for (auto& p : {withButton, without}) {
        p->loadViewIfNeeded();
        p->setContentAlpha(0.25);
        EXPECT_EQ(p->imageView->alpha(), 0.25);
        EXPECT_EQ(p->mainTextLabel->alpha(), 0.25);
        EXPECT_EQ(p->subTextLabel->alpha(), 0.25);
        if (p->actionButton) {
            EXPECT_EQ(p->actionButton->alpha(), 0.25);
        }
    }
    EXPECT_TRUE(withButton->actionButton);
    EXPECT_FALSE(without->actionButton);
}

TEST_F(Onboarding, LayoutDefaultsComeBackButTextsAndActionStay) {
    int runs = 0;
    auto p = make<Page>("T", "B", nullptr, "Go", [&] { ++runs; });
    p->movesToNextViewController = true;
    p->titleFontSize = 5;
    p->topPadding = 1;
    p->bodyTextColor = Color::red();
    // Resets layout values and the move-on flag, and leaves alone what was passed to the
    // constructor: texts and action.
    p->applyLayoutDefaults();
    EXPECT_FALSE(p->movesToNextViewController);
    EXPECT_EQ(p->titleFontSize, 38);
    EXPECT_EQ(p->topPadding, 60);
    EXPECT_EQ(p->bodyTextColor, Color::whiteColor());
    EXPECT_EQ(p->titleText, "T");
    EXPECT_EQ(p->buttonText, "Go");
    // Called with no view loaded and no container attached, so the action must not depend on
    // either.
    p->handleButtonPressed();
    EXPECT_EQ(runs, 1);
}

}  // namespace
