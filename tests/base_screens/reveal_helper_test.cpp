// The side menu as a user meets it on a root screen: the "Menu" button, the bars along the front's
// left edge and their frames, what a tap or a drag does with the menu hidden and revealed.
#include <gtest/gtest.h>

#include "base_screens/screen_colors.h"
#include "foundation/localization.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/controls.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/window.h"
#include "support/base_screens/screen_test_support.h"

using namespace screentest;
using plat::ui::FrontViewPosition;
using plat::ui::make;
using plat::ui::Rect;

namespace {

// Runs every test below for each probe screen type, so both must behave alike. The base class
// depends on the template parameter, which is why the test bodies reach members through "this->".
template <class Probe>
class RevealHelper : public ShellTest {
protected:
    void SetUp() override {
        // A probe made with true is a menu screen and owns a helper; false gives a plain screen to
        // push.
        root = make<Probe>(true);
        showShell(root);
        helper = root->revealHelper;
        // A fatal failure here keeps the test body from running, so the tests can use the helper
        // without checking it.
        ASSERT_NE(helper, nullptr);
    }
    // Moves the clock on by a second, so that a running slide is over before positions are
    // compared.
    void settleMove() { stage.host.advance(1); }
    FrontViewPosition position() const { return reveal->frontViewPosition(); }

    std::shared_ptr<Probe> root;
    std::shared_ptr<KITRevealViewHelper> helper;
};

using Families = ::testing::Types<KitbagProbe, BaseProbe>;
TYPED_TEST_SUITE(RevealHelper, Families);

TYPED_TEST(RevealHelper, TheMenuButtonCarriesTheMenuTextAndOpensTheMenu) {
    auto item = this->root->navigationItem()->leftBarButtonItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->accessibilityIdentifier(), "menu");
    EXPECT_EQ(item->title(), localizedString("TXT_MENU"));
    // The check above would also pass if the lookup just handed back its key, so a real text is
    // demanded here.
    EXPECT_NE(item->title(), "TXT_MENU") << "the text exists";

    ASSERT_TRUE(this->stage.host.tapBarItem("menu"));
    // The move is animated: directly after the tap the menu must not yet count as appeared.
    EXPECT_NE(this->menu->appearState(), plat::ui::AppearState::appeared) << "still sliding";
    this->settleMove();
    EXPECT_EQ(this->position(), FrontViewPosition::menuRevealed);
    EXPECT_EQ(this->menu->appearState(), plat::ui::AppearState::appeared);
    EXPECT_TRUE(this->helper->revealBar->isUserInteractionEnabled());
    EXPECT_EQ(this->reveal->panGestureRecognizer()->view(), this->helper->revealBar);
}

TYPED_TEST(RevealHelper, TheBarsSitAlongTheFrontsLeftEdge) {
    auto navView = this->frontNav->view();
    double w = this->root->view()->bounds().width();
    double h = navView->bounds().height();
    // The wide bar starts where the 8 point edge strip ends, so the two don't overlap. Its width
    // follows the screen: at 390 points it would be 390 - 268 = 122.
    EXPECT_EQ(this->helper->revealBar->frame(), (Rect{8, 0, w - 268, h}));
    EXPECT_EQ(this->helper->revealBarTopButton->frame(), (Rect{0, 20, w - 268, 44}));
    EXPECT_EQ(this->helper->revealBarTopButton->superview(), this->helper->revealBar);
    EXPECT_EQ(this->helper->revealBarSmaller->frame(), (Rect{0, 0, 8, h}));
    // While the menu is hidden the wide bar must not take touches, as it covers part of the
    // screen's content.
    EXPECT_FALSE(this->helper->revealBar->isUserInteractionEnabled());
    // The cast compares both sides as the same interface pointer; as a base subobject it may have
    // another address than the helper.
    EXPECT_EQ(this->reveal->delegate().get(), static_cast<plat::ui::RevealViewControllerDelegate*>(this->helper.get()));
}

TYPED_TEST(RevealHelper, TapsAndDragsOpenAndCloseTheMenu) {
    auto& host = this->stage.host;
    auto h = this->helper;
    struct Step {
        const char* what;
        // Gestures are stored as functions so that each runs in its turn in the loop, against the
        // state the previous step left. Reordering the steps would change what they test.
        std::function<bool()> gesture;
        bool handled;
        FrontViewPosition after;
    };
    const std::vector<Step> steps = {
        {"drag on the content",
         [&] {
             return host.pan(this->root->view(), {150, 0});
         },
         false, FrontViewPosition::frontShown},
        {"drag from the edge strip",
         [&] {
             return host.pan(h->revealBarSmaller, {150, 0});
         },
         true, FrontViewPosition::menuRevealed},
        {"tap on the visible front", [&] { return host.tap(h->revealBar); }, true, FrontViewPosition::frontShown},
        {"menu button", [&] { return host.tapBarItem("menu"); }, true, FrontViewPosition::menuRevealed},
        {"drag the front left",
         [&] {
             return host.pan(h->revealBar, {-150, 0});
         },
         true, FrontViewPosition::frontShown},
        {"menu button again", [&] { return host.tapBarItem("menu"); }, true, FrontViewPosition::menuRevealed},
        {"tap the top button area", [&] { return host.tap(h->revealBarTopButton); }, true,
         FrontViewPosition::frontShown},
    };
    // The first drag is refused because the pan recognizer sits on the edge strip while the menu
    // is hidden. Once it is revealed, the recognizer moves to the wide bar, where a drag to the
    // left or a tap closes the menu again.
    for (const auto& s : steps) {
        EXPECT_EQ(s.gesture(), s.handled) << s.what;
        this->settleMove();
        EXPECT_EQ(this->position(), s.after) << s.what;
        bool revealed = s.after == FrontViewPosition::menuRevealed;
        EXPECT_EQ(this->frontNav->view()->frame().x(), revealed ? this->reveal->rearViewRevealWidth() : 0) << s.what;
        EXPECT_EQ(h->revealBar->isUserInteractionEnabled(), revealed) << s.what;
        // The tap action is on the bar only while the menu is revealed, so repeated opening can't
        // pile up actions.
        EXPECT_EQ(h->revealBar->hasActions(plat::ui::control_event::touchUpInside), revealed) << s.what;
        EXPECT_EQ(this->reveal->panGestureRecognizer()->view(), revealed ? h->revealBar : h->revealBarSmaller)
            << s.what;
    }
}

TYPED_TEST(RevealHelper, WhileHiddenTheContentUnderTheWideBarGetsTheTap) {
    int taps = 0;
    auto button = make<plat::ui::Button>();
    // Centred at x = 50, to the right of the 8 point strip and within the wide bar.
    button->setFrame({20, 300, 60, 44});
    button->addAction([&](plat::ui::Control&) { ++taps; }, plat::ui::control_event::touchUpInside);
    this->root->view()->addSubview(button);
    this->stage.host.settle();
    // Button and bar have different parents, so both are converted to window coordinates before
    // they are compared.
    auto centre = button->convertPointTo(plat::ui::Point{button->bounds().midX(), button->bounds().midY()}, nullptr);
    auto barInWindow = this->helper->revealBar->convertRectTo(this->helper->revealBar->bounds(), nullptr);
    // Guards the test's premise: if the layout changed and the bar no longer covered the button,
    // the tap would prove nothing.
    ASSERT_TRUE(barInWindow.contains(centre)) << "the button lies under the wide bar";

    EXPECT_TRUE(this->stage.host.tap(button));
    EXPECT_EQ(taps, 1);
    this->settleMove();
    EXPECT_EQ(this->position(), FrontViewPosition::frontShown);
}

TYPED_TEST(RevealHelper, APushedScreenTakesTheBarsAwayAndTheRootGetsThemBack) {
    // Keeps the first bar alive, so it can be inspected after its removal and its address can't be
    // reused by the new one compared below.
    auto old = this->helper->revealBar;
    auto pushed = make<TypeParam>(false);
    this->frontNav->pushViewController(pushed, false);
    this->stage.host.settle();
    EXPECT_EQ(old->superview(), nullptr);
    EXPECT_EQ(this->helper->revealBarSmaller->superview(), nullptr);
    // With the bars gone the recognizer is attached to no view, so a drag on the pushed screen
    // can't open the menu.
    EXPECT_EQ(this->reveal->panGestureRecognizer()->view(), nullptr);

    this->frontNav->popViewController(false);
    this->stage.host.settle();
    EXPECT_NE(this->helper->revealBar, old) << "new bars for each appearance";
    EXPECT_EQ(this->helper->revealBar->superview(), this->frontNav->view());
    EXPECT_EQ(this->reveal->panGestureRecognizer()->view(), this->helper->revealBarSmaller);
}

TYPED_TEST(RevealHelper, AHelperWhoseScreenIsGoneDoesNothing) {
    // Made without a screen, so every call has to return early instead of reaching through a null
    // pointer.
    auto orphan = std::make_shared<KITRevealViewHelper>();
    orphan->addMenuButton();
    orphan->addRevealBars();
    orphan->removeRevealBars();
    orphan->removePanGesture();
    orphan->toggle(nullptr);
    EXPECT_EQ(orphan->revealBar, nullptr);
    EXPECT_EQ(this->position(), FrontViewPosition::frontShown);

    auto alone = make<TypeParam>(true);  // a menu screen outside any container
    auto helper = alone->revealHelper;
    ASSERT_NE(helper, nullptr);
    // This helper does have a screen, but no menu container around it, so there is nothing to
    // attach bars to or to toggle.
    helper->addRevealBars();
    helper->toggle(nullptr);
    EXPECT_EQ(helper->revealBar, nullptr);
}

TEST_F(ShellTest, TheContainerTurnsEveryWayAndTakesTheModesBackground) {
    // The mode is stored before the shell is built, so the container's view picks its background
    // for dark mode.
    storeColorMode(KITColorMode::dark);
    showShell(make<KitbagProbe>(true));
    EXPECT_TRUE(reveal->shouldAutorotate());
    // 30 is 2 + 4 + 8 + 16, one bit for each of the four orientations.
    EXPECT_EQ(reveal->supportedInterfaceOrientations(), 30u);
    EXPECT_EQ(reveal->view()->backgroundColor()->hex(),
              screen_colors::darkerAssetColor(plat::ui::Color::systemBlue()).hex());
}

}  // namespace
