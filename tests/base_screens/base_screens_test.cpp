// Both base-screen families in the shell: what is wired while a screen is visible (menu button, reveal
// bars, the pan on the edge strip, observers, the import-link helper) through appear, push, pop, a
// sheet and a second showing; which screen a received link reaches; links parked before any screen
// listened.
#include <gtest/gtest.h>

#include <ostream>

#include "model/core_data_helper.h"
#include "platform/runtime/notification_center.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/gesture_recognizer.h"
#include "support/base_screens/screen_test_support.h"

using namespace screentest;
using plat::rt::NotificationCenter;
using plat::ui::make;

namespace {

// Runs two probe screen families through the same shell and checks what is attached and registered
// around them, and who hears links and merges. A test puts a root screen in the shell, pushes,
// pops or presents others, lets the host advance or settle, and then compares a snapshot of the
// wiring or the shared records of links and counts. Records carry over from step to step, so tests
// clear them or take a baseline first. Typed suites run once for KitbagProbe and once for
// BaseProbe; the plain ShellTest cases cover where the two differ and how the link helper is
// built.
struct Wiring {
    bool menuButton = false;
    bool bars = false;
    bool panOnStrip = false;
    std::size_t urlObservers = 0;
    std::size_t colorObservers = 0;
    std::size_t mergeObservers = 0;
    int firstAppearances = 0;
    friend bool operator==(const Wiring&, const Wiring&) = default;
    // GoogleTest prints both sides of a failed EXPECT_EQ through this, so a mismatch names the
    // field that differs instead of dumping bytes.
    friend std::ostream& operator<<(std::ostream& os, const Wiring& w) {
        return os << "{menu " << w.menuButton << ", bars " << w.bars << ", pan on strip " << w.panOnStrip << ", url "
                  << w.urlObservers << ", colour " << w.colorObservers << ", merge " << w.mergeObservers
                  << ", first appearances " << w.firstAppearances << "}";
    }
};

template <class Probe>
class BaseScreens : public ShellTest {
protected:
    // The true argument asks for the variant with the menu button; a screen made with false has no
    // reveal helper at all.
    void SetUp() override {
        root = make<Probe>(true);
        showShell(root);
    }

    // Reads the state afresh at each call. The button is looked up on the root's own navigation
    // item, the bars and the pan on the front navigation controller's view.
    Wiring wiring() const {
        auto& center = NotificationCenter::defaultCenter();
        auto helper = root->revealHelper;
        auto navView = frontNav->view();
        auto item = root->navigationItem()->leftBarButtonItem();
        Wiring w;
        w.menuButton = item && item->accessibilityIdentifier() == "menu";
        // Having a helper is not enough, because the root keeps it while another screen covers it.
        // Both bars must hang directly in the navigation controller's view to count as present.
        w.bars = helper && helper->revealBar && helper->revealBar->superview() == navView && helper->revealBarSmaller &&
                 helper->revealBarSmaller->superview() == navView;
        w.panOnStrip =
            helper && helper->revealBarSmaller && reveal->panGestureRecognizer()->view() == helper->revealBarSmaller;
        // These counts are for the whole notification centre, not for the root alone. A second
        // visible screen therefore raises them, and so does an observer that a departed screen
        // left behind.
        w.urlObservers = center.observerCount(KitlistURLReceived);
        w.colorObservers = center.observerCount(KitlistColorSchemeDidChange);
        w.mergeObservers = center.observerCount(KITCoreDataHelperMergeFinishedNotification);
        w.firstAppearances = root->counts->firstAppearances;
        return w;
    }

    std::shared_ptr<Probe> root;
};

using Families = ::testing::Types<KitbagProbe, BaseProbe>;
TYPED_TEST_SUITE(BaseScreens, Families);

// Runs one sequence of changes on a single shell and compares the full wiring after each, so
// anything a change fails to undo shows up in the next steps too.
TYPED_TEST(BaseScreens, WhatIsWiredFollowsTheScreenInAndOutOfView) {
    auto& host = this->stage.host;
    std::shared_ptr<TypeParam> pushed, sheetScreen;
    std::shared_ptr<BaseNavigationController> sheet;
    // Colour observers: each visible screen and each loaded navigation controller (for its life).
    const Wiring shown{true, true, true, 1, 2, 1, 1};
    // The menu button stays true because it belongs to the root's own navigation item, while bars
    // and pan are gone. The observer counts do not move: the pushed screen registers as the root
    // unregisters, so the colour count is still one screen plus one navigation controller.
    const Wiring covered{true, false, false, 1, 2, 1, 1};
    // A form sheet leaves the root in view, so both screens listen: two each for links and merges.
    // Colour comes to four, from two screens and two navigation controllers. The root's first
    // appearance still counts once.
    const Wiring underSheet{true, true, true, 2, 4, 2, 1};
    struct Step {
        const char* what;
        std::function<void()> act;
        Wiring expected;
    };
    // The order matters: each action starts from the state the previous one left, and the screens
    // it needs live in the captured variables above. The first action is empty because SetUp has
    // already shown the root.
    const std::vector<Step> steps = {
        {"after appear", [] {}, shown},
        {"push",
         [&] {
             pushed = make<TypeParam>(false);
             this->frontNav->pushViewController(pushed, true);
             host.advance(1);
         },
         covered},
        {"pop",
         [&] {
             // The variable pushed still holds the popped screen, so the counts return to one
             // screen's worth only if leaving the view unregisters it, not its destruction.
             this->frontNav->popViewController(true);
             host.advance(1);
         },
         shown},
        {"under a form sheet",
         [&] {
             sheetScreen = make<TypeParam>(false);
             sheet = make<BaseNavigationController>(sheetScreen);
             sheet->setModalPresentationStyle(plat::ui::ModalPresentationStyle::formSheet);
             this->root->present(sheet, true);
             host.advance(1);
         },
         underSheet},
        {"sheet dismissed",
         [&] {
             sheet->dismiss(true);
             // A navigation controller keeps its colour observer for life, so this reference has
             // to go before the count can fall from four back to two.
             sheet.reset();
             sheetScreen.reset();
             host.advance(1);
         },
         shown},
        {"shown a second time",
         [&] {
             // A second cover and return must restore bars, pan and observers without raising the
             // first-appearance count above one.
             this->frontNav->pushViewController(make<TypeParam>(false), false);
             host.settle();
             this->frontNav->popViewController(false);
             host.settle();
         },
         shown},
    };
    for (const auto& step : steps) {
        step.act();
        EXPECT_EQ(this->wiring(), step.expected) << step.what;
    }
    EXPECT_TRUE(this->root->viewHasAppeared);
}

// Calls viewWillAppear twice on a screen that is already visible. Registering must happen once, or
// the link count would climb from 1 to 3, yet the appearance must be refreshed by both calls,
// hence updates + 2.
TYPED_TEST(BaseScreens, ARepeatedWillAppearRegistersOnceAndUpdatesEachTime) {
    auto before = this->wiring();
    int updates = this->root->counts->appearanceUpdates;
    this->root->viewWillAppear(false);
    this->root->viewWillAppear(false);
    EXPECT_EQ(this->wiring(), before);
    EXPECT_EQ(this->root->counts->appearanceUpdates, updates + 2);
    EXPECT_FALSE(this->frontNav->isToolbarHidden()) << "the toolbar is shown whenever a base screen appears";
}

TYPED_TEST(BaseScreens, AScreenWithoutTheMenuHasNoHelperButtonOrBars) {
    auto plain = make<TypeParam>(false);
    EXPECT_EQ(plain->revealHelper, nullptr);
    ASSERT_NE(plain->importLinkHelper, nullptr) << "every screen has its link helper";
    // The helper holds its delegate as the interface type, so the probe is cast to that same base
    // before the two addresses are compared.
    EXPECT_EQ(plain->importLinkHelper->delegate.lock().get(), static_cast<KITImportLinkHelperDelegate*>(plain.get()));
    this->frontNav->pushViewController(plain, false);
    this->stage.host.settle();
    EXPECT_EQ(plain->navigationItem()->leftBarButtonItem(), nullptr);
    EXPECT_EQ(this->reveal->panGestureRecognizer()->view(), nullptr) << "nothing carries the pan on a pushed screen";
    // Being covered takes the root's bars away but not its helper, which must still lead back to
    // the root for when it returns.
    ASSERT_NE(this->root->revealHelper, nullptr);
    EXPECT_EQ(this->root->revealHelper->viewController.lock(), this->root);
}

// Each record pairs the helper that handled the link with its text, so comparing the whole list
// proves both who heard it and that nobody else did. The list is cleared before each post to keep
// earlier links out of the comparison.
TYPED_TEST(BaseScreens, AReceivedLinkReachesOnlyTheVisibleScreen) {
    this->postLink("/inbox/Trip.kit3");
    ASSERT_EQ(*this->links, (std::vector<LinkRecord>{{this->root->importLinkHelper.get(), "/inbox/Trip.kit3"}}));

    auto pushed = make<TypeParam>(false);
    this->frontNav->pushViewController(pushed, false);
    this->stage.host.settle();
    this->links->clear();
    this->postLink("/inbox/Beach.kit3");
    EXPECT_EQ(*this->links, (std::vector<LinkRecord>{{pushed->importLinkHelper.get(), "/inbox/Beach.kit3"}}))
        << "the covered root no longer hears links";

    this->frontNav->popViewController(false);
    this->stage.host.settle();
    this->links->clear();
    this->postLink("/inbox/Ski.kit3");
    EXPECT_EQ(*this->links, (std::vector<LinkRecord>{{this->root->importLinkHelper.get(), "/inbox/Ski.kit3"}}));

    this->links->clear();
    NotificationCenter::defaultCenter().post(KitlistURLReceived);
    this->stage.host.settle();
    EXPECT_TRUE(this->links->empty()) << "an announcement without a link text dispatches nothing";
}

TYPED_TEST(BaseScreens, ADeadDelegateLeavesTheHelperQuiet) {
    auto helper = std::make_shared<RecordingLinkHelper>(this->links);
    {
        auto screen = make<TypeParam>(false);
        // The helper refers to its delegate weakly, so the screen dies at the end of this block
        // and the helper is left with an expired delegate.
        helper->delegate = std::static_pointer_cast<KITImportLinkHelperDelegate>(screen);
    }
    this->defaults().setString("kitlistpro://openpacklist?Trip", PendingURL::defaultsKey);
    // The handler is called directly, without the notification centre. Two links are on offer, one
    // parked in the defaults and one in the notification, and neither may be dispatched.
    helper->onURLReceived({KitlistURLReceived, nullptr, {{PendingURL::userInfoKey, std::string("x.kit3")}}});
    EXPECT_TRUE(this->links->empty());
    EXPECT_FALSE(this->defaults().hasObjectForKey(PendingURL::defaultsKey)) << "the parked link is cleared anyway";
}

// The shell starts with something parked under "Kitlist-URL".
template <class Probe>
class ParkedLinks : public ShellTest {};
TYPED_TEST_SUITE(ParkedLinks, Families);

TYPED_TEST(ParkedLinks, AParkedTextIsHandledOnceByTheFirstScreenToAppear) {
    // This has to be stored before the shell is shown, because the screen looks for a parked link
    // as it appears. That is why this suite does not show a shell in its set-up.
    this->defaults().setString("/inbox/Parked.kit3", PendingURL::defaultsKey);
    auto root = make<TypeParam>(true);
    this->showShell(root);
    EXPECT_EQ(*this->links, (std::vector<LinkRecord>{{root->importLinkHelper.get(), "/inbox/Parked.kit3"}}));
    EXPECT_FALSE(this->defaults().hasObjectForKey(PendingURL::defaultsKey));
    EXPECT_FALSE(this->menu->isViewLoaded()) << "the hidden menu never saw it";

    // Makes two more appearances, one of a new screen and one of the root again. Either would
    // dispatch the link a second time if the parked value had survived.
    this->frontNav->pushViewController(make<TypeParam>(false), false);
    this->stage.host.settle();
    this->frontNav->popViewController(false);
    this->stage.host.settle();
    EXPECT_EQ(this->links->size(), 1u) << "handled once";
}

TYPED_TEST(ParkedLinks, ParkedValuesThatAreNoTextAreRemovedUnhandled) {
    const std::vector<plat::rt::PropertyValue> values = {plat::rt::PropertyValue(42), plat::rt::PropertyValue(true),
                                                         plat::rt::PropertyValue(plat::rt::PropertyValue::Array{})};
    // Each pass parks a number, a boolean or an empty array and then shows a new screen, so a
    // value that was not removed is caught in its own pass.
    for (const auto& value : values) {
        this->defaults().setObject(value, PendingURL::defaultsKey);
        auto screen = make<TypeParam>(false);
        this->showShell(screen);
        EXPECT_TRUE(this->links->empty());
        EXPECT_FALSE(this->defaults().hasObjectForKey(PendingURL::defaultsKey));
    }
}

// Only the older family reports imports to its screen; neither opens a list from a link.
TEST_F(ShellTest, OpenListLinksDoNothingOnBaseScreensAndImportsReachTheOlderFamilysHooks) {
    auto root = make<KitbagProbe>(true);
    showShell(root);
    auto newer = make<BaseProbe>(false);
    const std::vector<std::string> urls = {"openpacklist?Summer%20Trip", "/inbox/Trip.kit3", "/inbox/Trip-images.kiti"};
    // All three links are recorded by the helper, but just two reach a hook: the .kit3 link counts
    // as a list import and the .kiti link as an image import. The openpacklist link changes
    // neither count nor the navigation stack.
    for (const auto& url : urls) postLink(url);
    EXPECT_EQ(links->size(), 3u);
    EXPECT_EQ(frontNav->viewControllers().size(), 1u) << "no list was opened";
    EXPECT_EQ(stage.host.topController(), root);
    EXPECT_EQ(root->counts->listImports, 1);
    EXPECT_EQ(root->counts->imageImports, 1);

    frontNav->pushViewController(newer, false);
    stage.host.settle();
    links->clear();
    for (const auto& url : urls) postLink(url);
    EXPECT_EQ(links->size(), 3u);
    EXPECT_EQ(frontNav->viewControllers().size(), 2u);
    EXPECT_EQ(newer->counts->listImports + newer->counts->imageImports, 0) << "the newer family has no such hooks";
}

TEST_F(ShellTest, TheHelperFactoryBuildsTheInstalledKindAndFallsBackToThePlainOne) {
    EXPECT_NE(std::dynamic_pointer_cast<RecordingLinkHelper>(KITImportLinkHelper::make()), nullptr);
    // With no factory set, make must still give a helper. The failed cast below shows it is the
    // plain kind, and its delegate starts out empty for the screen to fill in.
    KITImportLinkHelper::setFactory(nullptr);
    auto plain = KITImportLinkHelper::make();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<RecordingLinkHelper>(plain), nullptr);
    EXPECT_TRUE(plain->delegate.expired());
    KITImportLinkHelper::setFactory([] { return std::shared_ptr<KITImportLinkHelper>(); });
    EXPECT_NE(KITImportLinkHelper::make(), nullptr) << "a factory that gives none falls back";
}

template <class Probe>
class MergeEvents : public ShellTest {};
TYPED_TEST_SUITE(MergeEvents, Families);

TYPED_TEST(MergeEvents, AMergePostedOnAWorkerReachesTheVisibleScreenOnTheMainThread) {
    auto root = make<TypeParam>(true);
    this->showShell(root);
    std::thread worker([] { NotificationCenter::defaultCenter().post(KITCoreDataHelperMergeFinishedNotification); });
    // Joining first means the post has fully returned before the count is read. A count of 0 here
    // and 1 after settling shows that delivery was queued for the main thread.
    worker.join();
    EXPECT_EQ(root->counts->merges, 0) << "nothing ran on the worker";
    this->stage.host.settle();
    EXPECT_EQ(root->counts->merges, 1);

    auto pushed = make<TypeParam>(false);
    this->frontNav->pushViewController(pushed, false);
    this->stage.host.settle();
    // Posted on the main thread this time, and the counts are read without settling, so delivery
    // has to happen within the post itself.
    NotificationCenter::defaultCenter().post(KITCoreDataHelperMergeFinishedNotification);
    EXPECT_EQ(root->counts->merges, 1) << "a covered screen does not hear it";
    EXPECT_EQ(pushed->counts->merges, 1);
}

// Covers the gap between a post on a worker and its delivery: the screen goes away while both
// notifications are still waiting for the main thread.
TYPED_TEST(MergeEvents, AScreenReleasedBeforeTheMainThreadRunsIsSkipped) {
    // Held outside the block so that the counts can still be read once the screen has been
    // destroyed.
    auto counts = std::make_shared<Counts>();
    {
        auto screen = make<TypeParam>(false);
        screen->counts = counts;
        screen->loadViewIfNeeded();
        screen->viewWillAppear(false);  // registers, as when it comes into view
        std::thread worker([] {
            NotificationCenter::defaultCenter().post(KITCoreDataHelperMergeFinishedNotification);
            NotificationCenter::defaultCenter().post(KitlistColorSchemeDidChange);
        });
        worker.join();
        // Coming into view refreshes the appearance by itself, so that update is wiped here.
        // Anything counted afterwards could come only from the queued notifications.
        counts->appearanceUpdates = 0;
    }
    this->stage.host.settle();
    EXPECT_EQ(counts->merges, 0);
    EXPECT_EQ(counts->appearanceUpdates, 0);
}

}  // namespace
