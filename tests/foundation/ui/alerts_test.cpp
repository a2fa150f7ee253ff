/*
 * Tests showAlert and firstSceneRootViewController against a simulated app whose clock moves only
 * when a test advances it. An alert goes to the given presenter, or else to the root controller of
 * the first window; while that presenter is busy, the attempt is repeated every
 * kShowAlertRetryDelay seconds. With no presenter at all, the request is dropped and nothing stays
 * queued. The tests therefore check both what is on screen at a given time and what is left in the
 * main queue.
 */
#include "foundation/ui/alerts.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "foundation/localization.h"
#include "foundation/ui/scene_root.h"
#include "platform/runtime/main_queue.h"
#include "support/platform/ui/ui_test_support.h"

namespace {

using plat::ui::AlertActionStyle;
using plat::ui::AlertController;
using plat::ui::AlertStyle;
using uitest::UiTest;

class ShowAlertTest : public UiTest {
protected:
    void SetUp() override {
        root = screen("root");
        show(root);
    }
    // Another alert, already on screen over the root.
    std::shared_ptr<AlertController> showOtherAlert() {
        auto other = AlertController::create("Other", std::nullopt, AlertStyle::alert);
        other->addAction(plat::ui::AlertAction::create("Close", AlertActionStyle::cancel));
        // From here on root is a busy presenter, until this alert has been dismissed.
        root->present(other, false);
        host.settle();
        return other;
    }
    std::shared_ptr<uitest::Screen> root;
};

TEST_F(ShowAlertTest, ShowsOnTheFirstWindowsRootWithTheTextsAndOneOkAction) {
    showAlert("Title", "Message");
    // The cast gives null for any other controller class, so the assertion below also checks the
    // type of the alert.
    auto alert = std::dynamic_pointer_cast<KITAlertController>(host.visibleAlert());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->presentingViewController(), root);
    EXPECT_EQ(alert->alertTitle(), "Title");
    EXPECT_EQ(alert->message(), "Message");
    EXPECT_EQ(alert->preferredStyle(), AlertStyle::alert);
    ASSERT_EQ(alert->actions().size(), 1u);
    EXPECT_EQ(alert->actions()[0]->title(), localizedString("TXT_OK"));
    EXPECT_EQ(alert->actions()[0]->style(), AlertActionStyle::cancel);

    // Lets the present transition finish before the button is chosen; the dismissal then needs the
    // same time again before root is free.
    host.advance(plat::ui::transition_duration::present);
    EXPECT_TRUE(host.chooseAlertAction(localizedString("TXT_OK")));
    host.advance(plat::ui::transition_duration::present);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(ShowAlertTest, WithoutTextsShowsOnlyTheOkButton) {
    showAlert(std::nullopt, std::nullopt);
    auto alert = host.visibleAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), std::nullopt);
    EXPECT_EQ(alert->message(), std::nullopt);
    ASSERT_EQ(alert->actions().size(), 1u);
    EXPECT_EQ(alert->actions()[0]->title(), localizedString("TXT_OK"));
}

TEST_F(ShowAlertTest, WaitsForTheOtherAlertAndShowsAtTheFirstRetryAfterItsDismissal) {
    auto other = showOtherAlert();
    showAlert("Later", std::nullopt);
    EXPECT_EQ(host.visibleAlert(), other);

    // The first attempt was at t = 0, so retries fall at 0.5, 1.0 and so on.
    host.advance(kShowAlertRetryDelay);  // t = 0.5: still busy, never on top of the other alert
    EXPECT_EQ(host.visibleAlert(), other);
    EXPECT_EQ(other->presentedViewController(), nullptr);

    ASSERT_TRUE(host.chooseAlertAction("Close"));  // the dismissal ends at t = 0.8
    host.advance(plat::ui::transition_duration::present);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // The clock stands at 0.5 + 0.3 = 0.8 after the dismissal, so this adds 0.15. The presenter is
    // free by now, but the next attempt is not due before 1.0.
    host.advance(0.95 - 0.5 - plat::ui::transition_duration::present);  // t = 0.95
    EXPECT_EQ(root->presentedViewController(), nullptr) << "nothing between two retries";

    host.advance(0.05);  // t = 1.0: the second retry
    auto alert = host.visibleAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), "Later");
    host.advance(plat::ui::transition_duration::present);
    EXPECT_EQ(host.visibleAlert(), alert);
    EXPECT_EQ(plat::rt::MainQueue::shared().pendingCount(), 0u) << "shown once, with no retry left";
}

TEST_F(ShowAlertTest, AGivenPresenterIsRetriedItselfEvenWhenTheWindowRootIsFree) {
    auto other = showOtherAlert();
    // The other alert presents nothing itself, so the new one appears on it at once, without any
    // advance of the clock.
    showAlert("On the other", std::nullopt, other);
    auto alert = other->presentedViewController();
    ASSERT_NE(alert, nullptr) << "the given presenter is free";
    EXPECT_EQ(std::dynamic_pointer_cast<KITAlertController>(alert)->alertTitle(), "On the other");

    // A second alert on the same, now busy presenter waits until the first has gone.
    showAlert("Second", std::nullopt, other);
    // Three retries pass while the presenter stays busy; none of them may replace the alert it
    // shows.
    host.advance(kShowAlertRetryDelay * 3);
    EXPECT_EQ(other->presentedViewController(), alert);
    ASSERT_TRUE(host.chooseAlertAction(localizedString("TXT_OK")));
    // The dismissal takes 0.3 of these 0.5 seconds, so the retry that falls within them finds the
    // presenter free.
    host.advance(kShowAlertRetryDelay);
    auto second = std::dynamic_pointer_cast<KITAlertController>(other->presentedViewController());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->alertTitle(), "Second");
}

TEST(ShowAlertWithoutWindow, DoesNothingAndSchedulesNothing) {
    // The host has not been started, so there is no window to present on.
    plat::ui::Host host;
    showAlert("Title", "Message");
    EXPECT_EQ(plat::rt::MainQueue::shared().pendingCount(), 0u);

    // A window without a root controller is no presenter either.
    struct WindowOnly : plat::ui::SceneDelegate {
        void willConnect(plat::ui::WindowScene& scene, const plat::ui::ConnectionOptions&) override {
            // The window is kept in a member because window() has to hand it out later; it gets no
            // root controller.
            win = plat::ui::make<plat::ui::Window>(scene.shared_from_this());
            win->makeKeyAndVisible();
        }
        std::shared_ptr<plat::ui::Window> window() const override { return win; }
        std::shared_ptr<plat::ui::Window> win;
    };
    host.app().setSceneDelegateFactory([] { return std::make_shared<WindowOnly>(); });
    host.start();
    showAlert("Title", "Message");
    // Long enough for two retries, had any been scheduled.
    host.advance(kShowAlertRetryDelay * 2);
    EXPECT_EQ(host.visibleAlert(), nullptr);
    EXPECT_EQ(plat::rt::MainQueue::shared().pendingCount(), 0u);
}

// ---- the first scene's root ----

TEST(FirstSceneRootViewController, TheFirstSceneWithADelegateDecides) {
    uitest::Stage stage;
    EXPECT_EQ(firstSceneRootViewController(), nullptr) << "no scene";

    struct NoWindow : plat::ui::SceneDelegate {};
    auto root = stage.screen("root");
    int made = 0;
    // Scene 1 has no delegate, scene 2 one without a window, scene 3 one with a window.
    stage.host.app().setSceneDelegateFactory([&]() -> std::shared_ptr<plat::ui::SceneDelegate> {
        // Counts the calls of the factory, so the order in which scenes connect decides which
        // delegate each one gets.
        switch (++made) {
            case 1: return nullptr;
            case 2: return std::make_shared<NoWindow>();
            default: return std::make_shared<uitest::TestSceneDelegate>([root] { return root; });
        }
    });
    stage.host.connectScene();
    EXPECT_EQ(firstSceneRootViewController(), nullptr) << "a scene without a delegate is skipped";
    stage.host.connectScene();
    stage.host.connectScene();
    // Scene 3 could supply a root, but the search stops at scene 2, the first with a delegate,
    // even though that one has no window.
    EXPECT_EQ(firstSceneRootViewController(), nullptr) << "the first delegate keeps no window";

    // Index 1 is scene 2. Without it, scene 3 becomes the first scene with a delegate.
    stage.host.disconnectScene(stage.host.app().connectedScenes()[1]);
    EXPECT_EQ(firstSceneRootViewController(), root);
}

}  // namespace
