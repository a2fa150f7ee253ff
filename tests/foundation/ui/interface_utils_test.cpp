/*
 * Exercises the interface helpers against real views: custom accessibility actions, the parallax
 * effect, the background picture, the keyboard toolbar and toasts. The first groups build their
 * own views and look at what the helper left on them, including who owns the closures and what a
 * second call changes. The toolbar and toast tests depend on state shared by the whole process,
 * the user defaults and the shared colour manager, so their fixture resets both before and after
 * each test. In those tests the stored settings are written before the helper runs, because the
 * helper takes its colours from the manager.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/ui/accessibility_helper.h"
#include "foundation/ui/color_scheme_manager.h"
#include "foundation/ui/kit_utils.h"
#include "foundation/ui/toast_helper.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/user_defaults.h"
#include "platform/ui/bars.h"
#include "platform/ui/color_catalog.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/motion_effect.h"
#include "platform/ui/toast.h"
#include "support/platform/runtime/temp_home.h"
#include "support/platform/ui/ui_test_support.h"

namespace {

using plat::ui::View;

// Keeps the view's own order, so a test can check where a new action was inserted.
std::vector<std::string> actionNames(const View& view) {
    std::vector<std::string> names;
    for (const auto& a : view.accessibilityCustomActions()) names.push_back(a.name);
    return names;
}

// ---- accessibility actions ----

TEST(AccessibilityHelper, NewActionsGoInFrontAndRunTheirClosures) {
    auto view = plat::ui::make<View>();
    view->setAccessibilityCustomActions({{"Existing", [] { return true; }}});
    std::vector<std::string> ran;
    AccessibilityHelper helper;
    helper.addCustomAction(view, "A", [&] { ran.push_back("A"); });
    helper.addCustomAction(view, "B", [&] { ran.push_back("B"); });
    // Each action is put at the front, so the one added last comes first: "A" gives A, Existing,
    // and then "B" gives B, A, Existing.
    EXPECT_EQ(actionNames(*view), (std::vector<std::string>{"B", "A", "Existing"}));

    EXPECT_TRUE(view->performAccessibilityCustomAction("A"));
    EXPECT_TRUE(view->performAccessibilityCustomAction("B"));
    EXPECT_EQ(ran, (std::vector<std::string>{"A", "B"}));

    // A null closure is accepted when the action is added; the effect shows only when it is
    // performed, which reports false.
    helper.addCustomAction(view, "Empty", nullptr);
    EXPECT_FALSE(view->performAccessibilityCustomAction("Empty")) << "no closure, nothing done";
    // A null view must be tolerated. The count below stays at the two earlier runs, as the closure
    // is not called either.
    helper.addCustomAction(nullptr, "Dropped", [&] { ran.push_back("Dropped"); });
    EXPECT_EQ(ran.size(), 2u);
}

TEST(AccessibilityHelper, TheTargetHoldsItsActionWeakly) {
    int runs = 0;
    auto action = AccessibilityCustomActionWithClosure::create("Pack", [&] { ++runs; });
    auto target = action->accessibilityActionWithClosureHelper;
    ASSERT_NE(target, nullptr);
    // The way back from target to action is a weak pointer that has to be locked before use. A
    // strong one would form a cycle with the action's own pointer to its target.
    EXPECT_EQ(target->customAction.lock(), action);
    EXPECT_TRUE(target->onAction());
    EXPECT_EQ(runs, 1);

    // A weak observer, so that resetting the action drops the test's last strong reference. If the
    // target owned the action, this pointer would not expire.
    std::weak_ptr<AccessibilityCustomActionWithClosure> weak = action;
    action.reset();
    EXPECT_TRUE(weak.expired()) << "action and target do not keep each other alive";
    // With the action gone the lock yields null, so the target reports false and leaves the
    // closure alone; the run count stays at 1.
    EXPECT_FALSE(target->onAction());
    EXPECT_EQ(runs, 1);
}

TEST(AccessibilityHelper, TheViewOwnsItsActionsAndTheirClosures) {
    // The token's reference count shows how long the closure lives, because the closure captures
    // its own copy of the shared pointer.
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> weakToken = token;
    auto view = plat::ui::make<View>();
    // The helper is a temporary that is destroyed at the end of this statement, so the action
    // cannot depend on it to stay alive.
    AccessibilityHelper().addCustomAction(view, "Count", [token] { ++*token; });
    // From here on the closure holds the only strong reference to the token, so the token expires
    // exactly when the closure is destroyed.
    token.reset();
    EXPECT_FALSE(weakToken.expired());
    // The closure returns nothing, yet performing it reports true: having a closure to run is what
    // counts as success.
    EXPECT_TRUE(view->performAccessibilityCustomAction("Count"));
    EXPECT_EQ(*weakToken.lock(), 1);
    view.reset();
    EXPECT_TRUE(weakToken.expired());
}

// ---- parallax and the background picture ----

TEST(KITUtils, ParallaxMovesTheCentreByTheAmountAlongBothTiltAxes) {
    struct Case {
        bool inverted;
        double left, right;  // the x offset at full tilt to either side
    };
    // With an amount of 4 the centre goes from -4 at full left tilt to 4 at full right tilt;
    // inverting swaps the signs. The vertical axis uses the same numbers.
    for (const Case c : {Case{false, -4, 4}, Case{true, 4, -4}}) {
        SCOPED_TRACE(c.inverted);
        auto view = plat::ui::make<View>();
        KITUtils::addParallaxEffect(view, c.inverted, 4);
        ASSERT_EQ(view->motionEffects().size(), 1u);
        auto group = std::dynamic_pointer_cast<plat::ui::MotionEffectGroup>(view->motionEffects()[0]);
        ASSERT_NE(group, nullptr);
        ASSERT_EQ(group->motionEffects().size(), 2u);
        auto atLeftTop = group->keyPathsAndRelativeValues({-1, -1});
        auto atRightBottom = group->keyPathsAndRelativeValues({1, 1});
        // Compares the whole map, so a further key path moved by the group would fail the test
        // too.
        EXPECT_EQ(atLeftTop, (std::map<std::string, double>{{"center.x", c.left}, {"center.y", c.left}}));
        EXPECT_EQ(atRightBottom, (std::map<std::string, double>{{"center.x", c.right}, {"center.y", c.right}}));
        // Each axis moves only its own key path.
        auto tiltedSideways = group->keyPathsAndRelativeValues({1, 0});
        // Only the horizontal tilt is set, so x takes its full offset while y stays at 0. Indexing
        // gives 0 for an absent key, so the group may report a zero for y or leave it out.
        EXPECT_EQ(tiltedSideways["center.x"], c.right);
        EXPECT_EQ(tiltedSideways["center.y"], 0);
    }
}

TEST(KITUtils, BackgroundImageIsAddedOnceCentredAndKeptAtTheBack) {
    uitest::Stage stage;
    auto view = plat::ui::make<View>(plat::ui::Rect{0, 0, 300, 500});
    auto content = plat::ui::make<plat::ui::Label>();
    // Content that is already there must end up in front of the picture. Index 0 of the subviews
    // is the back.
    view->addSubview(content);

    KITUtils::addBackgroundImage(view);
    ASSERT_EQ(view->subviews().size(), 2u);
    auto picture = std::dynamic_pointer_cast<plat::ui::ImageView>(view->subviews().front());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->tag(), KITUtils::kBackgroundImageTag);
    // The shipped picture at its own size.
    ASSERT_NE(picture->image(), nullptr);
    EXPECT_EQ(picture->image()->name(), "suitcase");
    EXPECT_EQ(picture->frame().size.width, picture->image()->size().width);
    // Rules out an empty image, whose zero width would also match a zero-width frame in the check
    // above.
    EXPECT_GT(picture->image()->size().width, 0);
    // The picture is placed by constraints alone; constraints generated from its frame would
    // conflict with the centring ones.
    EXPECT_FALSE(picture->translatesAutoresizingMaskIntoConstraints());
    EXPECT_EQ(picture->motionEffects().size(), 1u);
    auto centring = picture->constraintsInvolvingThis();
    // One constraint for each direction. Both tie an attribute of the picture to the same
    // attribute of the view, which is what keeps it centred when the view changes size.
    ASSERT_EQ(centring.size(), 2u);
    for (const auto& c : centring) {
        EXPECT_TRUE(c->isActive());
        EXPECT_EQ(c->secondItem().get(), static_cast<plat::ui::LayoutItem*>(view.get()));
        EXPECT_EQ(c->firstAttribute(), c->secondAttribute());
    }

    // Something put behind it later is overtaken; the picture is not added twice.
    auto later = plat::ui::make<View>();
    // Inserting at index 0 pushes the picture to index 1, so the second call has to find it and
    // move it back rather than add another. Three subviews remain: picture, later, content.
    view->insertSubview(later, 0);
    KITUtils::addBackgroundImage(view);
    ASSERT_EQ(view->subviews().size(), 3u);
    EXPECT_EQ(view->subviews().front(), picture);
    EXPECT_EQ(picture->motionEffects().size(), 1u) << "the parallax is not added again";
}

// The tag alone does not identify the picture. A plain view with the same tag is not taken for it:
// it stays in place, and a real image view is added behind it.
TEST(KITUtils, AViewThatOnlyHasTheTagGetsThePictureAnyway) {
    auto view = plat::ui::make<View>();
    auto impostor = plat::ui::make<View>();
    impostor->setTag(KITUtils::kBackgroundImageTag);
    view->addSubview(impostor);
    KITUtils::addBackgroundImage(view);
    ASSERT_EQ(view->subviews().size(), 2u);
    EXPECT_NE(std::dynamic_pointer_cast<plat::ui::ImageView>(view->subviews().front()), nullptr);
}

// ---- the keyboard toolbar and toasts use the shared colour manager ----

class SharedColoursTest : public ::testing::Test {
protected:
    // Clears the stored settings before the manager, so that a manager created afterwards does not
    // pick up values from an earlier test.
    SharedColoursTest() {
        plat::rt::UserDefaults::resetForTesting();
        ColorSchemeManager::resetSharedForTesting();
    }
    ~SharedColoursTest() override {
        ColorSchemeManager::resetSharedForTesting();
        plat::rt::UserDefaults::resetForTesting();
    }
    // As a member it is constructed before the constructor body and destroyed after the destructor
    // body, so both resets run while the temporary home exists.
    TempHome home;
};

TEST_F(SharedColoursTest, KeyboardToolbarIsTintedWithTheMainColourOfTheCachedMode) {
    plat::ui::Host host;
    plat::rt::UserDefaults::standard().setString("colorscheme_red", KITColorSchemeDefaultsKey);
    // Stores a mode without making the manager read it. Calling colorMode() before the first
    // toolbar is made would defeat the first half of this test.
    plat::rt::UserDefaults::standard().setInteger(1, KITColorModeDefaultsKey);
    auto done = plat::ui::BarButtonItem::withSystemItem(plat::ui::BarButtonSystemItem::done);
    auto space = plat::ui::BarButtonItem::flexibleSpace();

    auto toolbar = KITUtils::makeKeyboardToolbar(plat::ui::BarButtonItems{space, done});
    ASSERT_TRUE(toolbar->ownTintColor().has_value());
    EXPECT_EQ(toolbar->ownTintColor()->hex(), plat::ui::colorNamed("Modern/Red/main")->hex())
        << "the cached mode is still undefined, however the store reads";
    EXPECT_EQ(toolbar->items(), (plat::ui::BarButtonItems{space, done}));
    EXPECT_EQ(toolbar->frame().height(), plat::ui::AppearanceBar::kHeight);

    // Called for its side effect: it reads the stored mode into the cache. The same red scheme
    // then resolves to "Vintage/Red/main" instead of "Modern/Red/main".
    ColorSchemeManager::shared().colorMode();
    toolbar = KITUtils::makeKeyboardToolbar(std::nullopt);
    EXPECT_EQ(toolbar->ownTintColor()->hex(), plat::ui::colorNamed("Vintage/Red/main")->hex());
    // Passing no items gives a toolbar with an empty list, not a missing toolbar.
    EXPECT_TRUE(toolbar->items().empty());
}

TEST_F(SharedColoursTest, ToastShowsInTheSchemesBackgroundWithCentredLabelTexts) {
    plat::ui::Host host;
    plat::rt::UserDefaults::standard().setString("colorscheme_green", KITColorSchemeDefaultsKey);
    auto view = plat::ui::make<View>(plat::ui::Rect{0, 0, 390, 844});

    // The flag selects the position: true puts the toast at the top, false, as in the last call of
    // this test, at the bottom.
    ToastHelper::showToast("Syncing", "Please wait", true, view, 2);
    auto toast = plat::ui::toast::current(view);
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->position(), plat::ui::ToastPosition::top);
    EXPECT_EQ(toast->duration(), 2);
    EXPECT_EQ(toast->backgroundColor()->hex(), ColorSchemeManager::shared().backgroundColor().hex());
    // Pins the colour to a named asset as well; comparing with the manager alone would also pass
    // if both were wrong in the same way.
    EXPECT_EQ(toast->backgroundColor()->hex(), plat::ui::colorNamed("Modern/Green/brighter")->hex());
    const auto& title = *toast->titleLabel();
    const auto& message = *toast->messageLabel();
    EXPECT_EQ(title.text(), "Syncing");
    EXPECT_EQ(message.text(), "Please wait");
    EXPECT_EQ(title.font(), plat::ui::Font::boldSystemFont(14));
    EXPECT_EQ(message.font(), plat::ui::Font::systemFont(12));
    EXPECT_EQ(title.textAlignment(), plat::ui::TextAlignment::center);
    EXPECT_EQ(message.textAlignment(), plat::ui::TextAlignment::center);
    EXPECT_EQ(title.textColor(), plat::ui::Color::label());
    EXPECT_EQ(message.frame().x(), 8) << "inner spacing";

    // Moves the host's time on by the toast's full duration. This also clears the view, so the
    // next toast is the current one.
    host.advance(2);
    EXPECT_EQ(plat::ui::toast::current(view), nullptr);

    ToastHelper::showToast(std::nullopt, "At the bottom", false, view, 1);
    EXPECT_EQ(plat::ui::toast::current(view)->position(), plat::ui::ToastPosition::bottom);
}

TEST_F(SharedColoursTest, ToastWithoutAViewDoesNothing) {
    plat::ui::Host host;
    // The count is compared with its value beforehand rather than with zero, so work already
    // queued does not matter.
    auto pending = plat::rt::MainQueue::shared().pendingCount();
    ToastHelper::showToast("Title", "Message", false, nullptr, 3);
    EXPECT_EQ(plat::rt::MainQueue::shared().pendingCount(), pending) << "no toast is timed";
}

}  // namespace
