// Deleting a list from the lists overview: by swipe or from the row's menu, always after asking; the
// backup comes first (a failed one keeps the list and says so), the row goes at once (swipe) or with the reload (menu),
// the announcements and the reload follow a moment later.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "model/holiday_list_dao.h"
#include "model/shared_utils.h"
#include "platform/runtime/notification_center.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/label.h"
#include "support/foundation/log_capture.h"
#include "support/lists/lists_fixture.h"
#include "support/model/recording_sync_manager.h"
#include "support/service_check.h"

namespace liststest {
namespace {

using Calls = std::vector<std::string>;

// The fixture stores lists A, B and C, shows the overview and then deletes through it. Each test
// compares views of the result that can differ for a moment: the store, the names the screen holds
// and the table's row count. Services and the recording sync manager write to one log, so the
// backup's place among the other calls can be checked. Time moves through stage.host.advance,
// which lets a test stop before or after the delayed finish.
class DeleteTest : public ListsScreenTest {
protected:
    void SetUp() override {
        a = list("A");
        b = list("B");
        c = list("C");
        save();
        screen = show();
        // Drops what saving and showing recorded, because the tests compare the whole call log
        // exactly.
        services.log->clear();
    }
    // Answers the confirmation with Delete, after checking what it asks.
    void confirm() {
        stage.host.advance(1);
        auto alert = stage.host.visibleAlert();
        // A failed ASSERT here leaves only confirm(); the calling test carries on.
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->alertTitle().value_or(""), "Delete this list?");
        std::vector<std::string> titles;
        for (const auto& action : alert->actions()) titles.push_back(action->title().value_or(""));
        EXPECT_EQ(titles, (std::vector<std::string>{"Delete", "Cancel"}));
        EXPECT_EQ(alert->actions()[0]->style(), plat::ui::AlertActionStyle::destructive);
        // Time is not advanced after the answer, so the caller sees the state at the tap, before
        // the delayed finish.
        ASSERT_TRUE(stage.host.chooseAlertAction("Delete"));
    }
    int rows() { return screen->tableView()->numberOfRows(0); }
    bool inStore(const HolidayListPtr& l) {
        auto all = HolidayListDAO::fetchAllLists();
        // Compares list pointers, not names, so a positive result relies on a fetch returning the
        // same object the fixture holds.
        return std::find(all.begin(), all.end(), l) != all.end();
    }

    testing_support::InstalledRecordingSyncManager sync{services.log};
    HolidayListPtr a, b, c;
    std::shared_ptr<CountingOverview> screen;
};

// What the delayed finish announces. The widget feed is absent because
// sendMostCurrentPacklistDates has already run with the discarding.
const Calls kFinish = {"sendPacklistsChanged", "updateSpotlightIndex", "updateShortcutItemsOnMainActor"};

TEST_F(DeleteTest, ASwipeBacksTheListUpDiscardsItAndTakesTheRowAtOnce) {
    ASSERT_TRUE(stage.host.swipeToDelete(screen->tableView(), {0, 1}));
    confirm();
    // The backup comes before the discarding, which removes the reminder and rebuilds the widget feed.
    EXPECT_EQ(services.calls(), (Calls{"backupList B", "removePendingNotificationRequestsWithIdentifiers(uuid-B-1)",
                                       "sendMostCurrentPacklistDates"}));
    EXPECT_FALSE(inStore(b));
    EXPECT_EQ(shownNames(*screen), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(rows(), 2);
    // The deletion is already saved here, without waiting for the delayed finish.
    EXPECT_FALSE(ctx()->hasChanges());

    services.log->clear();
    const int reloads = screen->reloads;
    // 0.29 s must change nothing and 0.02 s more must finish, so the delay counted from the answer
    // lies between 0.29 and 0.31 s.
    stage.host.advance(0.29);
    EXPECT_EQ(screen->reloads, reloads);
    EXPECT_EQ(services.calls(), Calls{});
    stage.host.advance(0.02);
    EXPECT_EQ(screen->reloads, reloads + 1);
    EXPECT_EQ(services.calls(), kFinish);
    EXPECT_EQ(shownNames(*screen), (std::vector<std::string>{"A", "C"}));
    // The remaining rows still open their own lists.
    ASSERT_TRUE(stage.host.tapRow(screen->tableView(), {0, 1}));
    stage.host.advance(1);
    ASSERT_TRUE(topPackScreen());
    // Row 1 was B before the deletion; it must now open C, so the tap has to follow the shortened
    // list.
    EXPECT_EQ(topPackScreen()->packList(), c);
}

TEST_F(DeleteTest, TheMenusDeleteLeavesTheRowUntilTheReload) {
    {
        // The menu alone is tested: the screen has no preview maker, and the long press says so.
        testing_support::ExpectMissingServices noPreview;
        ASSERT_TRUE(stage.host.longPressRow(screen->tableView(), {0, 0}));
        EXPECT_EQ(noPreview.reports(), std::vector<std::string>{"KITBaseTableViewController::setListPreviewMaker"});
    }
    ASSERT_TRUE(stage.host.chooseMenuAction(screen->tableView(), "__Delete__"));
    confirm();
    EXPECT_FALSE(inStore(a));
    EXPECT_EQ(shownNames(*screen), (std::vector<std::string>{"B", "C"}));
    // The screen's names have already lost A while the table still counts three rows; the two
    // agree again only after the delayed reload.
    EXPECT_EQ(rows(), 3);
    stage.host.advance(0.29);
    EXPECT_EQ(rows(), 3);
    stage.host.advance(0.02);
    EXPECT_EQ(rows(), 2);
}

TEST_F(DeleteTest, CancelKeepsTheListAndWhileEditingNothingCanBeSwiped) {
    ASSERT_TRUE(stage.host.swipeToDelete(screen->tableView(), {0, 0}));
    stage.host.advance(1);
    ASSERT_TRUE(stage.host.chooseAlertAction("Cancel"));
    stage.host.advance(1);
    EXPECT_TRUE(inStore(a));
    EXPECT_EQ(rows(), 3);
    // Not even the backup may run before the question is answered with Delete.
    EXPECT_EQ(services.calls(), Calls{});

    screen->enterCustomOrderMode();
    stage.host.advance(1);
    // The same row accepted a swipe above, so the refusal comes from the custom order mode.
    EXPECT_FALSE(stage.host.swipeToDelete(screen->tableView(), {0, 0}));
}

TEST_F(DeleteTest, AFailedBackupKeepsTheListAndTheUserIsTold) {
    sync.manager->backupListResult = false;
    // Must exist before the swipe to catch the error logged during the deletion.
    testing_support::LogCapture logs;
    ASSERT_TRUE(stage.host.swipeToDelete(screen->tableView(), {0, 2}));
    confirm();
    stage.host.advance(1);
    auto alert = stage.host.visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle().value_or(""), "Delete");
    EXPECT_EQ(alert->message().value_or(""),
              "Your packing lists could not be backed up first, so nothing was changed. Please check the free space on "
              "your device and try again.");
    EXPECT_TRUE(inStore(c));
    // The full second advanced above is longer than the finish delay, so a late removal of the row
    // would show here.
    EXPECT_EQ(rows(), 3);
    EXPECT_EQ(services.calls(), Calls{"backupList C"}) << "no reminder removed, no announcement";
    EXPECT_FALSE(ctx()->hasChanges());
    int errors = 0;
    for (const auto& record : logs.records())
        errors += record.level == spdlog::level::err && record.message.find("backup") != std::string::npos;
    // Exactly one error mentioning the backup: the failure is neither silent nor logged twice.
    EXPECT_EQ(errors, 1);
}

TEST_F(DeleteTest, AListNoLongerShownIsNotDeleted) {
    // Only the screen forgets A; the store keeps it. Row 0 now belongs to B, so the index path
    // passed below no longer matches the list passed with it.
    screen->packLists.erase(screen->packLists.begin());
    // Called directly, deleteList asks nothing; the question belongs to the swipe and the menu.
    screen->deleteList(a, IndexPath{0, 0});
    stage.host.advance(1);
    EXPECT_TRUE(inStore(a));
    EXPECT_EQ(services.calls(), Calls{});
}

// The watch unpacks a list through its address while the overview shows it; a swipe then still
// deletes that list.
TEST_F(DeleteTest, AListChangedThroughItsAddressIsStillDeleted) {
    auto looked = HolidayListDAO::findListByObjectURI(b->uriRepresentation());
    ASSERT_TRUE(looked);
    KITSharedUtils::unpackAllEntries(looked);
    // Tells the overview of the change, and the advance below gives it time to react before the
    // swipe.
    plat::rt::NotificationCenter::defaultCenter().post(KITPacklistDataChanged, looked);
    stage.host.advance(1);
    services.log->clear();

    ASSERT_TRUE(stage.host.swipeToDelete(screen->tableView(), {0, 1}));
    confirm();
    stage.host.advance(1);
    EXPECT_FALSE(inStore(b));
    EXPECT_EQ(shownNames(*screen), (std::vector<std::string>{"A", "C"}));
}

TEST_F(DeleteTest, DeletingDownToNoListTakesTheSortButtonAndThenShowsTheNoListsLabel) {
    // Without an index path no row is taken at once, and the table catches up with the reload.
    screen->deleteList(a, std::nullopt);
    stage.host.advance(1);
    EXPECT_EQ(screen->navigationItem()->rightBarButtonItem(), screen->sortButton());
    screen->deleteList(b, std::nullopt);
    stage.host.advance(1);
    // Two lists still had the sort button; with only C left it goes.
    EXPECT_EQ(screen->navigationItem()->rightBarButtonItem(), nullptr);
    EXPECT_TRUE(screen->noResultsLabel()->isHidden());
    screen->deleteList(c, IndexPath{0, 0});
    // Even with the row taken at once, the label waits for the delayed finish, so it is checked on
    // both sides of the advance.
    EXPECT_TRUE(screen->noResultsLabel()->isHidden());
    stage.host.advance(1);
    EXPECT_FALSE(screen->noResultsLabel()->isHidden());
    EXPECT_TRUE(screen->tableView()->isHidden());
    EXPECT_TRUE(HolidayListDAO::fetchAllLists().empty());
}

}  // namespace
}  // namespace liststest
