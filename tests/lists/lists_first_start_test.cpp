// The lists overview's first start: the welcome pages once, the shipped inventory behind a progress
// display (or declined after the cloud question), links held back while it loads, and the start
// checks in their order at every appearance.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base_screens/welcome_screens.h"
#include "lists_start_support.h"
#include "model/entry_dao.h"
#include "model/holiday_list_dao.h"
#include "model/settings_migration.h"
#include "platform/ui/controls.h"
#include "platform/ui/progress_display.h"

namespace liststest {
namespace {

using Calls = std::vector<std::string>;

// Null both when nothing is presented and when the presented screen is of another kind, so one
// check on the result covers both.
std::shared_ptr<KITOnboardingViewController> welcomePages(KITPacklistsViewController& screen) {
    return std::dynamic_pointer_cast<KITOnboardingViewController>(screen.presentedViewController());
}

// The calls of the start checks, in their order (saves and clean-ups of other screens left out).
Calls startChecks(const Calls& calls) {
    // Matched by prefix because a recorded call carries its argument and, in one test, a suffix:
    // "askForImportFromFreeApp(NO) before 1" still counts.
    Calls checks;
    for (const auto& call : calls)
        if (call.starts_with("checkICloudAvailability") || call.starts_with("askForImportFromFreeApp"))
            checks.push_back(call);
    return checks;
}

// Looked up through the overview's view, and tests as false once no display is shown for it.
std::shared_ptr<plat::ui::ProgressDisplay> display(KITPacklistsViewController& screen) {
    return plat::ui::ProgressDisplay::forView(screen.view());
}

TEST_F(StartTest, AFreshStartShowsThePagesOnceThenLoadsTheInventoryBehindTheDisplay) {
    freshInstallation();
    // Comes before the screen is shown, so the load stays pending until finishLoader() and the
    // state in between can be checked.
    holdLoader();
    auto screen = show();
    stage.host.advance(1);
    auto pages = welcomePages(*screen);
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->modalPresentationStyle(), plat::ui::ModalPresentationStyle::formSheet);
    EXPECT_TRUE(pages->allowSkipping);
    // Written when they are shown: a start ended meanwhile does not show them again.
    EXPECT_TRUE(plat::rt::UserDefaults::standard().boolForKey(KITWelcomeScreenShownKey));
    // Nothing else runs while they are shown.
    EXPECT_EQ(services.calls(), Calls{});
    // The load begins when the pages are gone, not behind them.
    EXPECT_FALSE(SettingsManager::shared().initDataRunning);

    services.log->clear();
    ASSERT_TRUE(stage.host.tap(pages->skipButton));
    stage.host.advance(1);
    EXPECT_FALSE(screen->presentedViewController());
    ASSERT_TRUE(display(*screen));
    EXPECT_EQ(display(*screen)->text(), "Preparing your inventory…");
    EXPECT_TRUE(ignoringTouches());
    EXPECT_TRUE(SettingsManager::shared().initDataRunning);
    // Both start checks wait for the end of the load, not just for the pages to close.
    EXPECT_EQ(services.calls(), Calls{});

    // Read just before the load ends. At least one more reload is needed to bring the new
    // inventory's state on screen; the exact number is left open.
    const int reloads = screen->reloads;
    finishLoader();
    EXPECT_FALSE(display(*screen));
    EXPECT_FALSE(ignoringTouches());
    EXPECT_GT(screen->reloads, reloads);
    EXPECT_FALSE(EntryDAO::fetchVisibleEntries().empty());
    // The end of the load triggers the checks by itself, without a new appearance of the overview.
    EXPECT_EQ(services.calls(), (Calls{"checkICloudAvailability", "askForImportFromFreeApp(NO)"}));

    // The next appearance: no pages, no loading, the checks at once.
    services.log->clear();
    // Opening a list and going back makes the overview appear a second time. Other calls may be
    // logged on the way, hence the filtered comparison below.
    screen->openPackList(HolidayListDAO::createList());
    stage.host.advance(1);
    ASSERT_TRUE(stage.host.tapBack());
    stage.host.advance(1);
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_FALSE(display(*screen));
    EXPECT_EQ(startChecks(services.calls()), (Calls{"checkICloudAvailability", "askForImportFromFreeApp(NO)"}));
}

// Covered by a sheet of its own when it appears (the sheet comes first).
class CoveredOverview : public CountingOverview {
public:
    // The cover is presented before the base class runs, so the overview's own start logic already
    // finds a presentation in its way. A cover that is still presented is not presented twice.
    void viewDidAppear(bool animated) override {
        if (cover && !cover->presentingViewController()) present(cover, false);
        CountingOverview::viewDidAppear(animated);
    }
    // Public so that a test can compare it with the presented screen and dismiss it itself.
    std::shared_ptr<plat::ui::ViewController> cover = plat::ui::make<plat::ui::ViewController>();
};

TEST_F(StartTest, ThePagesWaitForAnotherPresentationToGo) {
    freshInstallation();
    holdLoader();
    auto screen = show<CoveredOverview>();
    stage.host.advance(1);
    EXPECT_EQ(screen->presentedViewController(), screen->cover);
    // The flag must stay unset while the pages are held back; otherwise a start ended at this
    // point would lose them for good.
    EXPECT_FALSE(plat::rt::UserDefaults::standard().boolForKey(KITWelcomeScreenShownKey));
    screen->cover->dismiss(false);
    // The test triggers no new appearance here: the waiting pages have to come up on their own
    // within 0.3 of host time after the cover goes.
    stage.host.advance(0.3);
    EXPECT_TRUE(welcomePages(*screen));
    EXPECT_TRUE(plat::rt::UserDefaults::standard().boolForKey(KITWelcomeScreenShownKey));
}

TEST_F(StartTest, TheCloudQuestionWaitsForAnotherPresentationToGo) {
    freshInstallation();
    // With the pages marked as shown, the cloud question is the first thing the start wants to
    // present.
    plat::rt::UserDefaults::standard().setBool(true, KITWelcomeScreenShownKey);
    plat::rt::CloudKeyValueStore::shared().setBool(true, KITICloudDataStoredKey);
    holdLoader();
    auto screen = show<CoveredOverview>();
    stage.host.advance(1);
    EXPECT_EQ(screen->presentedViewController(), screen->cover);
    screen->cover->dismiss(false);
    stage.host.advance(1);
    auto question = stage.host.visibleAlert();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->alertTitle().value_or(""), "Kitlist data in the sync folder");
    // The held loader keeps the display up after this answer, so it can still be found a moment
    // later.
    ASSERT_TRUE(stage.host.chooseAlertAction("Yes"));
    stage.host.advance(1);
    EXPECT_TRUE(display(*screen));
}

TEST_F(StartTest, WithDataInTheCloudTheUserIsAskedFirst) {
    struct Case {
        const char* answer;
        bool loads;
    };
    for (const Case c : {Case{"No", false}, Case{"Yes", true}}) {
        SCOPED_TRACE(c.answer);
        // Each round needs a new installation, because either answer completes the data
        // initialization and the question would not come again.
        freshInstallation();
        plat::rt::UserDefaults::standard().setBool(true, KITWelcomeScreenShownKey);
        plat::rt::CloudKeyValueStore::shared().setBool(true, KITICloudDataStoredKey);
        holdLoader();
        // Declared before the token: locals are destroyed in reverse order, so the token goes
        // before the counter that the observer refers to.
        int notices = 0;
        auto token = plat::rt::NotificationCenter::defaultCenter().addObserver(
            KitlistSettingsInitialized, [&notices](const plat::rt::Notification&) { ++notices; });
        services.log->clear();
        auto screen = plat::ui::make<CountingOverview>();
        navigation = plat::ui::make<BaseNavigationController>(screen);
        // A round that finds a key window swaps the new navigation in as its root; without one,
        // the stage shows it.
        stage.host.keyWindow() ? stage.host.keyWindow()->setRootViewController(navigation) : stage.show(navigation);
        stage.host.advance(1);
        auto question = stage.host.visibleAlert();
        ASSERT_TRUE(question);
        EXPECT_EQ(question->alertTitle().value_or(""), "Kitlist data in the sync folder");
        // Just the opening sentence is compared, so the rest of the message may change without
        // breaking this test.
        EXPECT_TRUE(question->message().value_or("").starts_with(
            "The sync folder already holds Kitlist data from your other computers."));
        ASSERT_TRUE(stage.host.chooseAlertAction(c.answer));
        stage.host.advance(1);
        if (c.loads) {
            EXPECT_TRUE(display(*screen));
            EXPECT_TRUE(ignoringTouches());
            // With "Yes" the notice must wait for the end of the load. With "No" there is nothing
            // to wait for, and it has been posted by now.
            EXPECT_EQ(notices, 0);
            finishLoader();
        }
        // Exactly one notice for either answer, so observers are told that the start is over even
        // when the inventory was declined.
        EXPECT_EQ(notices, 1);
        EXPECT_FALSE(display(*screen));
        EXPECT_FALSE(ignoringTouches());
        EXPECT_FALSE(SettingsManager::shared().initDataRunning);
        // "No" leaves the store without visible entries (true == !false), "Yes" fills it (false ==
        // !true).
        EXPECT_EQ(EntryDAO::fetchVisibleEntries().empty(), !c.loads);
        // Declining counts as initialized too.
        EXPECT_FALSE(SettingsMigration::needsDataInitialization(SettingsManager::shared()));
        EXPECT_EQ(services.calls(), (Calls{"checkICloudAvailability", "askForImportFromFreeApp(NO)"}));
        if (!c.loads) {
            // Declining left the held loader without work; it goes with the next case.
            EXPECT_FALSE(SettingsManager::shared().initializerOpQueue);
        }
    }
}

TEST_F(StartTest, APushOverTheOverviewWhileLoadingStillEndsTheDisplay) {
    freshInstallation();
    plat::rt::UserDefaults::standard().setBool(true, KITWelcomeScreenShownKey);
    holdLoader();
    auto screen = show();
    stage.host.advance(1);
    // Both must hold before the push, or the checks after the load would pass without anything
    // having been ended.
    ASSERT_TRUE(display(*screen));
    ASSERT_TRUE(ignoringTouches());
    // Something pushes a screen over it (a link or the shell, not the user: touches are ignored).
    navigation->pushViewController(plat::ui::make<plat::ui::ViewController>(), false);
    stage.host.settle();
    // The load ends while another screen is on top, so taking down the display and releasing
    // touches must not depend on the overview being visible.
    finishLoader();
    EXPECT_FALSE(ignoringTouches());
    EXPECT_FALSE(display(*screen));
    // Back on the overview nothing starts again.
    navigation->popToRootViewController(false);
    stage.host.advance(1);
    EXPECT_FALSE(display(*screen));
    EXPECT_FALSE(ignoringTouches());
}

TEST_F(StartTest, AppearingAgainWhileItsLoadRunsStartsNothingTwice) {
    freshInstallation();
    plat::rt::UserDefaults::standard().setBool(true, KITWelcomeScreenShownKey);
    holdLoader();
    auto screen = show();
    stage.host.advance(1);
    // Unlike the test above, the overview comes back before the load has ended, so its appearance
    // meets a load already running.
    navigation->pushViewController(plat::ui::make<plat::ui::ViewController>(), false);
    stage.host.settle();
    navigation->popToRootViewController(false);
    stage.host.advance(1);
    ASSERT_TRUE(display(*screen));
    // Finished once on purpose: had the second appearance begun ignoring touches again, two begins
    // against one end would leave the app blocked.
    finishLoader();
    // One begin, one end: the app takes touches again.
    EXPECT_FALSE(ignoringTouches());
    EXPECT_FALSE(display(*screen));
}

TEST_F(StartTest, OnlyTheLatestLinkOfTheLoadingTimeIsHandledAfterwards) {
    freshInstallation();
    plat::rt::UserDefaults::standard().setBool(true, KITWelcomeScreenShownKey);
    holdLoader();
    auto screen = show();
    stage.host.advance(1);
    // Links are held back just while this flag is set, so the test is worthless without it.
    ASSERT_TRUE(SettingsManager::shared().initDataRunning);
    postLink("kitlistpro://openpacklist?First");
    postLink("/tmp/Second.kit3");
    EXPECT_EQ(links->urls, std::vector<std::string>{});
    // There is one slot, not a queue: the second link replaces the first, whatever the kind of
    // either.
    EXPECT_EQ(screen->delayedHandleUrl, "/tmp/Second.kit3");
    finishLoader();
    EXPECT_EQ(links->urls, std::vector<std::string>{"/tmp/Second.kit3"});
    // Emptied after use, so the same link cannot be handled again later.
    EXPECT_FALSE(screen->delayedHandleUrl);
    // Afterwards links pass straight on.
    postLink("/tmp/Third.kit3");
    EXPECT_EQ(links->urls, (std::vector<std::string>{"/tmp/Second.kit3", "/tmp/Third.kit3"}));
}

TEST_F(StartTest, TheStartChecksRunCloudOfferThenTheShellsRequest) {
    auto beach = list("Beach", "U-beach");
    save();
    // Notes how many screens are on the navigation stack at the moment of the call: 1 means the
    // overview alone, before the requested list was pushed.
    auto record = [this](const std::string& call) {
        services.log->record(call + " before " + std::to_string(navigation->viewControllers().size()));
    };
    KITFreeToProExportManager::install(std::make_shared<RecordingTakeover>(record));
    KITCoreDataHelper::setICloudAvailabilityCheck([record](std::function<void(bool)> completion) {
        record("checkICloudAvailability");
        // The answer comes later through the main queue, not inside the call, so the order has to
        // hold across a deferred completion.
        plat::rt::MainQueue::shared().async([completion] { completion(false); });
    });
    auto screen = plat::ui::make<CountingOverview>();
    // The request to open a list is set before the screen appears, since it is the last step of
    // the start sequence.
    screen->autoOpenListUuid = "U-beach";
    // Assigned before the stage shows it, because the recorder reads this member when the first
    // check runs.
    navigation = plat::ui::make<BaseNavigationController>(screen);
    stage.show(navigation);
    stage.host.advance(1);
    EXPECT_EQ(startChecks(services.calls()),
              (Calls{"checkICloudAvailability before 1", "askForImportFromFreeApp(NO) before 1"}));
    // The list is opened after both checks, although it was requested before either of them ran.
    auto pack = topPackScreen();
    ASSERT_TRUE(pack);
    EXPECT_EQ(pack->packList(), beach);
}

TEST_F(StartTest, AFinishedTakeoverReloadsTheOverviewOnce) {
    auto screen = show();
    list("Taken over");
    save();
    // Read after the save, so a reload caused by saving is not counted as the takeover's.
    const int before = screen->reloads;
    plat::rt::NotificationCenter::defaultCenter().post(KITFreeToProImportFinished);
    EXPECT_EQ(shownNames(*screen), std::vector<std::string>{"Taken over"});
    EXPECT_EQ(screen->reloads, before + 1);
    // A repeated notice must not reload again: the overview reacts to the first one and then
    // leaves it alone.
    plat::rt::NotificationCenter::defaultCenter().post(KITFreeToProImportFinished);
    EXPECT_EQ(screen->reloads, before + 1);
}

}  // namespace
}  // namespace liststest
