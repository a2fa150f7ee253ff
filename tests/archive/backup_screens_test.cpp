// The backup screens through the Host over a real store and real backup folders: the folders (newest
// first, foreign names left out, deleted by a swipe), the lists of one folder (looked at without the
// store, restored one at a time, with their photos on request), and the automatic-backups page.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "archive/automatic_backups_view_controller.h"
#include "archive/backup_selection_view_controller.h"
#include "archive/sync_manager.h"
#include "base_screens/content_cells.h"
#include "base_screens/title_cells.h"
#include "model/holiday_list_dao.h"
#include "model/kit_storage_location.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/paths.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/label.h"
#include "platform/ui/presentation.h"
#include "platform/ui/progress_display.h"
#include "platform/ui/switch.h"
#include "support/foundation/log_capture.h"
#include "support/lists/lists_fixture.h"
#include "support/platform/image/picture.h"

namespace liststest {
namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

// Runs the main queue until `view` shows no activity display, while work handed off the main thread
// comes back to it. False when it never went (a guard against a hang, not a measure of speed).
bool untilNoDisplayOn(const std::shared_ptr<plat::ui::View>& view) {
    // Two kinds of waiting meet here. Delayed work on the main queue moves only when the test
    // advances its clock, while work on another thread needs real time to pass. The loop serves
    // both until the display has gone.
    auto& queue = plat::rt::MainQueue::shared();
    // The limit is measured on the steady clock, since the queue's own clock moves only by the
    // calls below and would not run out while a worker hangs.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        // Work that is ready runs before the display is looked for, so a result just posted by a
        // worker can take the display away in the same turn.
        queue.runUntilIdle();
        if (!plat::ui::ProgressDisplay::forView(view)) return true;
        if (std::chrono::steady_clock::now() > giveUp) return false;
        // After the drain, anything still pending is waiting for a later time, so the clock moves
        // on by a tenth of a second. With nothing pending the result must come from another
        // thread, and yielding lets that thread run without moving the clock.
        if (queue.pendingCount() > 0)
            queue.advance(0.1);
        else
            std::this_thread::yield();
    }
}

// A manager whose removals can be made to fail.
class FailingDeleteManager : public KITArchiveSyncManager {
public:
    // With the flag set the call reports failure without touching the folder, so a test can check
    // both that the folder is still there and that the screen reacts. Otherwise the real removal
    // runs.
    bool deleteBackup(const std::string& path) override {
        return failDeletes ? false : KITArchiveSyncManager::deleteBackup(path);
    }
    // Read at each call, so a test can show the screen first and make removals fail afterwards.
    bool failDeletes = false;
};

// Counts the cancel calls, so a test can tell one call from none and from a repeated one.
class CancelRecorder : public KITBackupSelectionViewControllerDelegate {
public:
    void backupSelectionViewControllerDidCancel() override { ++cancels; }
    int cancels = 0;
};

// The device is a template parameter because the base fixture takes its environment in the
// constructor. The same helpers then serve phone and pad tests, and a further device needs only
// another type with a static get().
template <class Env>
class BackupScreensTestBase : public ListsScreenTest {
protected:
    // The time zone is fixed because the tests compare times as written text, such as "6/1/26,
    // 7:00", which would otherwise depend on the machine. The manager member already exists when
    // this body runs, as members are initialised first, so it can be installed here.
    BackupScreensTestBase() : ListsScreenTest(Env::get()) {
        plat::text::Environment::setCurrentTimeZone("UTC");
        KITSyncManager::install(manager);
    }
    // Takes the manager out again so that the next test does not find this one's. The body runs
    // before the members are destroyed.
    ~BackupScreensTestBase() override { KITSyncManager::install(nullptr); }

    static fs::path documents() { return plat::rt::paths::documents(); }
    // Sets the clock that the code under test reads, as seconds since the epoch. Moving it does
    // not run any delayed work; that takes stage.host.advance or the main queue.
    static void setNow(Date date) {
        plat::text::Environment::setNow(std::chrono::duration<double>(date.time_since_epoch()).count());
    }
    // The folders and files of the documents whose names begin like backups.
    static std::vector<std::string> backupNames() {
        // The match is on the prefix alone, so "packlists_backup.zip" and "packlists_backup_old"
        // are returned as well as real backups. Tests use that to see that foreign names are left
        // on the disk.
        std::vector<std::string> names;
        std::error_code ec;
        // The error code forms are used so that a documents folder that is missing or cannot be
        // read ends the loop with the names found so far instead of throwing.
        for (fs::directory_iterator it(documents(), ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.starts_with("packlists_backup")) names.push_back(name);
        }
        // Directory order is unspecified, so the names are sorted to make them comparable with a
        // fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    // "Alps" plans a torch with a photo and has a reminder in two days; "Beach" has no photos.
    void twoLists() {
        // The two lists differ on purpose. Alps has a photo and a future reminder, Beach has
        // neither, so one test can check that a question or a notification comes for the one and
        // stays away for the other.
        auto lighting = category("Lighting");
        auto clothes = category("Clothes");
        lighting->setIntID(1);
        clothes->setIntID(2);
        alps = list("Alps");
        torch = item("Torch", lighting);
        // A real picture rather than arbitrary bytes. Tests recognise it later by comparing with
        // pngPictureText(1), so the number must stay the same in both places.
        torch->setImageData(plat::store::Data(testing_support::pngPicture(1)));
        plan(alps, torch, 1, 0);
        alps->setNotificationDate(daysFromNow(2));
        beach = list("Beach");
        plan(beach, item("Towel", clothes), 2, 0);
        save();
    }
    // A full backup made at `when`; its folder's path.
    fs::path backupAt(Date when) {
        // The clock is set to the wanted moment for the length of the backup, because the folder
        // is named after the time it is made. It goes back to kNow below, which the reminder and
        // the expected texts count from.
        setNow(when);
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(manager->backupAllLists());
        ::testing::internal::GetCapturedStdout();
        setNow(kNow);
        // The path is worked out from the time, not read from the disk. For a second backup within
        // the same second it therefore names the first folder, not the one ending in "_2".
        return documents() / KITArchiveSyncManager::backupFolderName(when);
    }

    // The selection screen as the root of a sheet's navigation controller.
    std::shared_ptr<KITBackupSelectionViewController> showSelection() {
        // The delegate is set before the screen is shown, and the screen sits in a navigation
        // controller because opening a folder pushes the details screen and the tests go back from
        // it.
        auto screen = plat::ui::make<KITBackupSelectionViewController>();
        screen->delegate = cancelRecorder;
        navigation = plat::ui::make<BaseNavigationController>(screen);
        stage.show(navigation);
        stage.host.settle();
        return screen;
    }
    std::vector<std::string> rowTitles(KITBaseTableViewController& screen) {
        std::vector<std::string> titles;
        const int rows = screen.tableView()->numberOfRows(0);
        for (int r = 0; r < rows; ++r) {
            auto row = screen.rowDictionaryForIndexPath({0, r});
            const std::string* title = row ? row->string(ZRBaseTableViewKeyRowTitle) : nullptr;
            titles.push_back(title ? *title : "<none>");
        }
        return titles;
    }
    // Opens the folder row `row` of the selection screen and lets the details screen load.
    std::shared_ptr<KITBackupSelectionDetailsViewController> openFolder(KITBackupSelectionViewController& selection,
                                                                        int row) {
        // The second on the clock lets the push and the loading of the lists finish. The cast
        // gives null if some other screen is on top, so callers assert the result before they use
        // it.
        EXPECT_TRUE(stage.host.tapRow(selection.tableView(), {0, row}));
        stage.host.advance(1);
        return std::dynamic_pointer_cast<KITBackupSelectionDetailsViewController>(top());
    }
    // The row of the details screen that shows the list named so; -1 for none.
    static int rowOf(KITBackupSelectionDetailsViewController& details, const std::string& name) {
        // The information row carries no pack list, so it is passed over and a list found here has
        // a row of 1 or more. With two lists of the same name the first row wins.
        for (int r = 0; r < details.tableView()->numberOfRows(0); ++r) {
            auto row = details.rowDictionaryForIndexPath({0, r});
            const auto* file = row ? row->get<KITJsonPackListPtr>(ZRBaseTableViewKeyJSONPackList) : nullptr;
            if (file && *file && (*file)->name == name) return r;
        }
        return -1;
    }
    static bool checked(KITBackupSelectionDetailsViewController& details, int row) {
        // Only the presence of the key counts, not its value. A row without a dictionary is
        // reported as not checked.
        auto dict = details.rowDictionaryForIndexPath({0, row});
        return dict && dict->contains(ZRBaseTableViewKeyRowAccessoryCheckmark);
    }
    // Taps the list's row and answers the question with Yes.
    void restore(KITBackupSelectionDetailsViewController& details, const std::string& name) {
        // Row 0 is the information row and -1 means not found, so a list needs at least 1. A
        // failed ASSERT leaves only this helper and the calling test goes on, so a later failure
        // there may be a consequence of one here.
        const int row = rowOf(details, name);
        ASSERT_GE(row, 1) << name;
        ASSERT_TRUE(stage.host.tapRow(details.tableView(), {0, row}));
        stage.host.advance(1);
        auto sheet = stage.host.visibleAlert();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->alertTitle().value_or(""), "Restore this packing list?");
        // Returns right after the answer, without moving the clock. Callers advance it themselves,
        // which lets them look at the state before the delayed reload or the photo question.
        ASSERT_TRUE(stage.host.chooseAlertAction("Yes"));
    }
    // Every object of each entity in the store, those not to be saved too.
    std::vector<std::size_t> census() {
        // Fetches through the context, so objects that were created but not saved count as well.
        // Comparing two results position by position shows leftovers of a failed restore. It
        // compares numbers only, so a changed value in an existing object would not show.
        std::vector<std::size_t> counts;
        for (const char* entity : {HolidayList::kEntityName, Entry::kEntityName, EntryAmount::kEntityName,
                                   KITCategory::kEntityName, KITStorageLocation::kEntityName})
            counts.push_back(ctx()->fetch(plat::store::FetchRequest(entity)).size());
        return counts;
    }
    // Names are not unique: a restore adds a copy next to the original. Callers therefore check
    // the number found, for example 2 after one restore of "Beach".
    std::vector<HolidayListPtr> savedNamed(const std::string& name) {
        std::vector<HolidayListPtr> found;
        for (const auto& l : HolidayListDAO::fetchAllLists())
            if (l->name() == name) found.push_back(l);
        return found;
    }
    // Takes the calls and empties the log, so each use returns what came since the one before. A
    // bare calls() in a test drops the noise of the preparation.
    Calls calls() {
        Calls taken = services.log->calls();
        services.log->clear();
        return taken;
    }

    // Held by its concrete type so that tests can set failDeletes, while the same object is the
    // installed sync manager.
    const std::shared_ptr<FailingDeleteManager> manager = std::make_shared<FailingDeleteManager>();
    const std::shared_ptr<CancelRecorder> cancelRecorder = std::make_shared<CancelRecorder>();
    HolidayListPtr alps, beach;
    EntryPtr torch;
};

// The environment comes from a static function because the base class needs it before any member
// of the fixture exists.
struct PhoneEnv {
    static plat::ui::Environment get() { return plat::ui::Environment::phone(); }
};
struct PadEnv {
    static plat::ui::Environment get() { return plat::ui::Environment::pad(); }
};
using BackupScreensTest = BackupScreensTestBase<PhoneEnv>;
using BackupScreensPadTest = BackupScreensTestBase<PadEnv>;

// --- The folders ---

TEST_F(BackupScreensTest, FoldersShowNewestFirstWithTheirTimeAndForeignNamesGetNoRow) {
    // Three backups on two days give the order 18 May, then 17 May "_2", then 17 May. They are
    // made out of that order, so a screen that kept the order of creation would fail.
    twoLists();
    // 2024-05-17 08:30:15, a day later, and a second backup within the first one's second.
    const Date may17 = Date(std::chrono::seconds(1715934615));
    backupAt(may17);
    backupAt(may17 + std::chrono::hours(24));
    backupAt(may17);
    // Two names with the right beginning but no time: a file and a folder. Neither may add to the
    // three rows expected below.
    std::ofstream(documents() / "packlists_backup.zip") << "not a backup";
    fs::create_directories(documents() / "packlists_backup_old");

    auto screen = showSelection();
    const auto titles = rowTitles(*screen);
    ASSERT_EQ(titles.size(), 3u);
    EXPECT_NE(titles[0].find("5/18/24"), std::string::npos) << titles[0];
    for (const auto& title : {titles[1], titles[2]}) EXPECT_NE(title.find("5/17/24"), std::string::npos) << title;
    for (const auto& title : titles) {
        EXPECT_TRUE(title.starts_with("Backup of ")) << title;
        EXPECT_NE(title.find("8:30"), std::string::npos) << title;
        // The time is 08:30:15, so ":15" could only come from the seconds.
        EXPECT_EQ(title.find(":15"), std::string::npos) << "seconds are not shown: " << title;
    }
    // The folder of the same second made second ("_2") sorts before the first.
    auto path = [&](int r) { return *screen->rowDictionaryForIndexPath({0, r})->string(ZRBaseTableViewKeyPath); };
    EXPECT_TRUE(path(1).ends_with("_2")) << path(1);
    EXPECT_FALSE(screen->tableView()->isHidden());
    EXPECT_TRUE(screen->noResultsLabel()->isHidden());
    EXPECT_TRUE(screen->isModalInPresentation());
}

TEST_F(BackupScreensTest, ASwipeDeletesThatFolderAndTheLastOneLeavesNoResults) {
    twoLists();
    // Newest first puts the older folder at row 1 and the newer one at row 0, which is what the
    // two swipes below rely on. A mix-up between rows and paths would remove the wrong folder.
    const auto older = backupAt(kNow - std::chrono::hours(48));
    const auto newer = backupAt(kNow - std::chrono::hours(24));
    fs::create_directories(documents() / "packlists_backup_old");
    auto screen = showSelection();
    ASSERT_EQ(screen->tableView()->numberOfRows(0), 2);

    ASSERT_TRUE(stage.host.swipeToDelete(screen->tableView(), {0, 1}));
    EXPECT_FALSE(fs::exists(older));
    EXPECT_TRUE(fs::exists(newer));
    EXPECT_EQ(screen->tableView()->numberOfRows(0), 1);
    EXPECT_EQ(screen->backupPaths.size(), 2u);  // the newer one and the foreign one

    ASSERT_TRUE(stage.host.swipeToDelete(screen->tableView(), {0, 0}));
    EXPECT_FALSE(fs::exists(newer));
    EXPECT_EQ(backupNames(), Calls{"packlists_backup_old"});
    // Straight after the last row has gone the label is still hidden. The change to "No results"
    // comes with the reload, once kReloadDelay has passed, so both moments are checked.
    EXPECT_TRUE(screen->noResultsLabel()->isHidden());
    stage.host.advance(KITBackupSelectionViewController::kReloadDelay);
    EXPECT_TRUE(screen->tableView()->isHidden());
    EXPECT_FALSE(screen->noResultsLabel()->isHidden());
    EXPECT_EQ(screen->noResultsLabel()->text(), "No results");
}

TEST_F(BackupScreensTest, AFolderThatCannotBeRemovedKeepsItsRowAndSaysSo) {
    twoLists();
    const auto folder = backupAt(kNow - std::chrono::hours(24));
    auto screen = showSelection();
    // Set only after the screen is shown. The swipe itself still succeeds as a gesture; it is the
    // removal behind it that reports failure, and the row and its path must then both stay.
    manager->failDeletes = true;
    ASSERT_TRUE(stage.host.swipeToDelete(screen->tableView(), {0, 0}));
    stage.host.settle();
    EXPECT_TRUE(fs::exists(folder));
    EXPECT_EQ(screen->tableView()->numberOfRows(0), 1);
    EXPECT_EQ(screen->backupPaths.size(), 1u);
    auto alert = stage.host.visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle().value_or(""), "This backup could not be deleted.");
}

TEST_F(BackupScreensTest, NoFoldersShowNoResultsAndCancelReachesTheDelegate) {
    auto screen = showSelection();
    EXPECT_TRUE(screen->tableView()->isHidden());
    EXPECT_FALSE(screen->noResultsLabel()->isHidden());
    EXPECT_EQ(screen->navigationItem()->title(), "Restore from Backup");
    ASSERT_TRUE(stage.host.tapBarItem("Cancel"));
    EXPECT_EQ(cancelRecorder->cancels, 1);

    // Without a delegate Cancel does nothing.
    screen->delegate.reset();
    ASSERT_TRUE(stage.host.tapBarItem("Cancel"));
    EXPECT_EQ(cancelRecorder->cancels, 1);
}

// --- The lists of a folder ---

TEST_F(BackupScreensTest, LookingAtAFolderChangesNothingStored) {
    twoLists();
    backupAt(kNow - std::chrono::hours(24));
    // Taken after the backup is made, so whatever the backup itself may do to the context is not
    // counted against the screens.
    const auto before = census();
    auto selection = showSelection();
    calls();

    auto details = openFolder(*selection, 0);
    ASSERT_TRUE(details);
    // The second that openFolder lets pass is enough for the load, so by now the query has ended
    // and its display has gone.
    EXPECT_FALSE(details->queryRunning);
    EXPECT_EQ(plat::ui::ProgressDisplay::forView(details->view()), nullptr);
    EXPECT_EQ(details->navigationItem()->title(), "Restore from Backup");
    ASSERT_EQ(details->tableView()->numberOfRows(0), 3);
    // The information row first, then the lists; only Alps brings photos.
    auto info = details->rowDictionaryForIndexPath({0, 0});
    EXPECT_EQ(*info->string(ZRBaseTableViewKeyRowClass), "KITMultiLineLabelTableViewCell");
    const int alpsRow = rowOf(*details, "Alps"), beachRow = rowOf(*details, "Beach");
    ASSERT_GE(alpsRow, 1);
    ASSERT_GE(beachRow, 1);
    // For Alps the key must be present and true, while the Beach row must not have the key at all.
    EXPECT_TRUE(details->rowDictionaryForIndexPath({0, alpsRow})
                    ->boolean(ZRBaseTableViewKeyPackListImportImagesAvailable)
                    .value_or(false));
    EXPECT_FALSE(
        details->rowDictionaryForIndexPath({0, beachRow})->contains(ZRBaseTableViewKeyPackListImportImagesAvailable));
    auto cell =
        std::dynamic_pointer_cast<KITPacklistMultiLineTableViewCell>(details->tableView()->cellForRow({0, alpsRow}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->titleLabel()->text(), "Alps");

    // Tapping the information row asks nothing.
    stage.host.tapRow(details->tableView(), {0, 0});
    stage.host.settle();
    EXPECT_FALSE(stage.host.visibleAlert());

    // Going back and in again reads the files again, still without the store.
    ASSERT_TRUE(stage.host.tapBack());
    stage.host.advance(1);
    details = openFolder(*selection, 0);
    ASSERT_TRUE(details);
    // Extra time for any delayed work, so that something stored or sent late would still show in
    // the checks below.
    stage.host.advance(5);
    EXPECT_EQ(census(), before);
    const Calls seen = calls();
    // Alps has a reminder two days ahead, so reading its file as a real restore would schedule a
    // notification. A count of 0 shows that looking does not.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "sendLocalNotification"), 0) << ::testing::PrintToString(seen);
}

TEST_F(BackupScreensTest, ARestoreAddsOneSavedListWithItsReminderAndAnnouncesIt) {
    twoLists();
    backupAt(kNow - std::chrono::hours(24));
    auto selection = showSelection();
    auto details = openFolder(*selection, 0);
    ASSERT_TRUE(details);
    calls();

    restore(*details, "Beach");
    // The original and the restored copy. It is checked before the clock moves: the list is saved
    // at once, and only the checkmark waits for the reload.
    ASSERT_EQ(savedNamed("Beach").size(), 2u);
    EXPECT_FALSE(checked(*details, rowOf(*details, "Beach")));
    stage.host.advance(KITBackupSelectionDetailsViewController::kReloadDelay);
    EXPECT_TRUE(checked(*details, rowOf(*details, "Beach")));
    // Also empties the log, so the notification counted further down can only come from the
    // restore of Alps.
    const Calls announced = calls();
    for (const char* call : {"sendPacklistsChanged", "updateSpotlightIndex", "updateShortcutItemsOnMainActor"})
        EXPECT_NE(std::find(announced.begin(), announced.end(), call), announced.end())
            << call << " in " << ::testing::PrintToString(announced);
    // No photos in that backup: no photo question.
    stage.host.advance(1);
    EXPECT_FALSE(stage.host.visibleAlert());

    // A restored row takes no more taps.
    ASSERT_TRUE(stage.host.tapRow(details->tableView(), {0, rowOf(*details, "Beach")}));
    stage.host.advance(1);
    EXPECT_FALSE(stage.host.visibleAlert());
    EXPECT_EQ(savedNamed("Beach").size(), 2u);

    // Alps comes back with its reminder scheduled.
    restore(*details, "Alps");
    stage.host.advance(1);
    ASSERT_EQ(savedNamed("Alps").size(), 2u);
    const Calls scheduled = calls();
    EXPECT_EQ(std::count(scheduled.begin(), scheduled.end(), "sendLocalNotification"), 1)
        << ::testing::PrintToString(scheduled);
    // Covers the original as well as the copy. The copy must carry the same reminder date and one
    // selected entry, the torch.
    for (const auto& restored : savedNamed("Alps")) {
        EXPECT_EQ(restored->notificationDate(), alps->notificationDate());
        EXPECT_EQ(restored->selectedEntries().size(), 1u);
    }
}

TEST_F(BackupScreensTest, ThePhotoQuestionFollowsARestoreWithPhotosAndItsAnswerRestoresThem) {
    twoLists();
    const auto folder = backupAt(kNow - std::chrono::hours(24));
    // The photo is changed after the backup was made. The store now holds "new" and the backup
    // holds the picture, so the bytes show which answer took effect.
    torch->setImageData(plat::store::Data(std::vector<std::uint8_t>{'n', 'e', 'w'}));
    save();
    auto selection = showSelection();

    struct Case {
        const char* answer;
        std::string photoAfter;
    };
    // The order matters: declining must leave "new" in place, and that can only be seen before the
    // second case has put the backup's picture back.
    for (const Case& c : {Case{"Don't import", "new"}, Case{"Import photos", testing_support::pngPictureText(1)}}) {
        SCOPED_TRACE(c.answer);
        // Each case opens the folder afresh. A row already restored takes no more taps on the same
        // details screen, while a new one lets Alps be restored again.
        auto details = openFolder(*selection, 0);
        ASSERT_TRUE(details);
        restore(*details, "Alps");
        stage.host.advance(1);
        auto question = stage.host.visibleAlert();
        ASSERT_TRUE(question);
        EXPECT_EQ(question->alertTitle().value_or(""), "Import photos");
        ASSERT_TRUE(stage.host.chooseAlertAction(c.answer));
        // The photos are read off the main thread under the activity display.
        ASSERT_TRUE(untilNoDisplayOn(details->view()));
        stage.host.advance(1);
        EXPECT_FALSE(stage.host.visibleAlert());
        const auto data = torch->imageData();
        ASSERT_TRUE(data);
        EXPECT_EQ(std::string(data->bytes().begin(), data->bytes().end()), c.photoAfter);
        ASSERT_TRUE(stage.host.tapBack());
        stage.host.advance(1);
    }
    // Each visit restored the list once more.
    EXPECT_EQ(savedNamed("Alps").size(), 3u);
    EXPECT_TRUE(fs::exists(folder));
}

TEST_F(BackupScreensTest, ABrokenBackupIsReportedAndStoresNothing) {
    twoLists();
    const auto folder = backupAt(kNow - std::chrono::hours(24));
    auto selection = showSelection();
    // Opened while the files are still whole, so the rows exist and the failure comes at the
    // restore, not at the loading of the screen.
    auto details = openFolder(*selection, 0);
    ASSERT_TRUE(details);
    const std::string beachFile = beach->listFileBaseName() + ".kit3";
    const std::string alpsPhotos = alps->listFileBaseName() + "-images.kiti";

    struct Case {
        const char* what;
        std::function<void()> breakIt;
    };
    // The cases build on each other: the first removes the file, and the stream of the second
    // creates it again with broken contents.
    const Case cases[] = {
        {"the list file is gone", [&] { fs::remove(folder / beachFile); }},
        {"the list file is damaged", [&] { std::ofstream(folder / beachFile, std::ios::trunc) << "bplist00 broken"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.breakIt();
        const auto before = census();
        restore(*details, "Beach");
        stage.host.advance(1);
        auto alert = stage.host.visibleAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->alertTitle().value_or(""),
                  "This packing list could not be restored. The backup file is missing or damaged.");
        ASSERT_TRUE(stage.host.chooseAlertAction("OK"));
        stage.host.advance(1);
        // Unsaved objects are counted too, so this also fails if a restore stops half way and
        // leaves parts in the context.
        EXPECT_EQ(census(), before);
        EXPECT_EQ(savedNamed("Beach").size(), 1u);
        EXPECT_FALSE(checked(*details, rowOf(*details, "Beach")));
    }

    // A damaged photo file: the list is restored, the photos stay as they are, and the user is told.
    std::ofstream(folder / alpsPhotos, std::ios::trunc) << "not gzip";
    // Only the photo file is broken, so the list itself still comes back. The photo question
    // appears as well, and the damage is reported only once the user asks for the photos.
    restore(*details, "Alps");
    stage.host.advance(1);
    ASSERT_TRUE(stage.host.chooseAlertAction("Import photos"));
    ASSERT_TRUE(untilNoDisplayOn(details->view()));
    stage.host.advance(1);
    auto alert = stage.host.visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle().value_or(""),
              "The photos could not be restored. The photo file of this backup is missing or damaged.");
    const auto data = torch->imageData();
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(data->bytes().begin(), data->bytes().end()), testing_support::pngPictureText(1));
    EXPECT_EQ(savedNamed("Alps").size(), 2u);
}

TEST_F(BackupScreensTest, AFolderWithoutReadableListsSaysSo) {
    // The name needs a full date and time, otherwise the selection screen would give the folder no
    // row to open.
    fs::create_directories(documents() / "packlists_backup_2026-05-31-100000");
    std::ofstream(documents() / "packlists_backup_2026-05-31-100000" / "Broken.kit3") << "nothing";
    auto selection = showSelection();
    auto details = openFolder(*selection, 0);
    ASSERT_TRUE(details);
    EXPECT_TRUE(details->tableView()->isHidden());
    EXPECT_FALSE(details->noResultsLabel()->isHidden());
    EXPECT_EQ(details->noResultsLabel()->text(), "This backup holds no packing list that can be read.");
}

TEST_F(BackupScreensPadTest, TheRestoreQuestionPointsAtTheTappedRowsCentre) {
    twoLists();
    backupAt(kNow - std::chrono::hours(24));
    auto selection = showSelection();
    auto details = openFolder(*selection, 0);
    ASSERT_TRUE(details);
    const int row = rowOf(*details, "Beach");
    ASSERT_TRUE(stage.host.tapRow(details->tableView(), {0, row}));
    stage.host.settle();
    auto sheet = stage.host.visibleAlert();
    ASSERT_TRUE(sheet);
    auto popover = sheet->popoverPresentationController();
    ASSERT_TRUE(popover);
    auto cell = details->tableView()->cellForRow({0, row});
    ASSERT_TRUE(cell);
    EXPECT_EQ(popover->sourceView(), cell);
    const auto rect = popover->sourceRect();
    // The anchor is a rectangle of 1 by 1 at the centre of the cell, in the cell's own
    // coordinates. A cell of 400 by 60 would give the origin (200, 30).
    EXPECT_DOUBLE_EQ(rect.origin.x, cell->bounds().size.width / 2);
    EXPECT_DOUBLE_EQ(rect.origin.y, cell->bounds().size.height / 2);
    EXPECT_DOUBLE_EQ(rect.size.width, 1);
    EXPECT_DOUBLE_EQ(rect.size.height, 1);
}

// --- Automatic backups ---

class AutomaticBackupsTest : public BackupScreensTest {
protected:
    std::shared_ptr<KITAutomaticBackupsViewController> showPage() {
        auto page = plat::ui::make<KITAutomaticBackupsViewController>();
        navigation = plat::ui::make<BaseNavigationController>(page);
        stage.show(navigation);
        stage.host.settle();
        return page;
    }
    // The switch is in row 0 and the last backup in row 1. Tests call this again for each check
    // instead of keeping the result, since a reload may replace the cell.
    std::shared_ptr<plat::ui::Switch> toggle(KITAutomaticBackupsViewController& page) {
        auto cell = std::dynamic_pointer_cast<KITLabelWithSwitchTableViewCell>(page.tableView()->cellForRow({0, 0}));
        return cell ? cell->cellSwitch() : nullptr;
    }
    std::string lastBackupRow(KITAutomaticBackupsViewController& page) {
        auto cell = std::dynamic_pointer_cast<TitleSubtitleTableViewCell>(page.tableView()->cellForRow({0, 1}));
        return cell ? cell->titleLabel->text() : "<no cell>";
    }
};

TEST_F(AutomaticBackupsTest, TheSwitchStoresTheSettingAndStartsNoBackup) {
    twoLists();
    auto page = showPage();
    EXPECT_EQ(page->tableView()->numberOfRows(0), 3);
    ASSERT_TRUE(toggle(*page));
    EXPECT_FALSE(toggle(*page)->isOn());
    EXPECT_EQ(lastBackupRow(*page), "Last automatic backup: never");

    auto& defaults = plat::rt::UserDefaults::standard();
    // The switch starts off, so each toggle flips it to the listed value. Ending with on matters:
    // the checks after the loop then show that no backup was started even with the setting left
    // on.
    for (bool on : {true, false, true}) {
        // A new capture for each pass, so the "ON" record of the first pass cannot satisfy the
        // third.
        testing_support::LogCapture log;
        ASSERT_TRUE(stage.host.toggleSwitch(toggle(*page)));
        // Goes past the delayed reload, so the checks see the switch as the rebuilt row shows it,
        // not just as the toggle left it.
        stage.host.advance(KITAutomaticBackupsViewController::kReloadDelay + 5);
        EXPECT_EQ(SettingsManager::shared().automaticBackupsEnabled(), on);
        EXPECT_EQ(defaults.boolForKey(KITSettingsKeyAutomaticBackupsEnabled), on);
        EXPECT_EQ(toggle(*page)->isOn(), on);
        const auto records = log.records();
        const std::string expected = std::string("automatic backups ") + (on ? "ON" : "OFF");
        EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const auto& r) { return r.message == expected; }))
            << expected;
    }
    EXPECT_TRUE(backupNames().empty());
    EXPECT_FALSE(defaults.objectForKey(KITLastAutomaticBackupDateKey));
    EXPECT_EQ(lastBackupRow(*page), "Last automatic backup: never");
}

TEST_F(AutomaticBackupsTest, TheLastBackupRowIsRebuiltOnEveryAppearance) {
    auto& defaults = plat::rt::UserDefaults::standard();
    auto page = showPage();
    EXPECT_EQ(page->navigationItem()->title(), "Automatic Backups");
    struct Case {
        const char* what;
        std::function<void()> store;
        std::string expectedStart;
    };
    // kNow is 10:00 on 1 June 2026 in UTC, so 3 hours earlier is 7:00 the same day and 26 hours
    // earlier is 8:00 on 31 May. A stored value that is not a date reads as "never", and the last
    // case shows that a date is picked up again after that.
    const Case cases[] = {
        {"a date", [&] { defaults.setDate(kNow - std::chrono::hours(3), KITLastAutomaticBackupDateKey); },
         "Last automatic backup: 6/1/26, 7:00"},
        {"a text", [&] { defaults.setString("yesterday", KITLastAutomaticBackupDateKey); },
         "Last automatic backup: never"},
        {"a number", [&] { defaults.setInteger(12, KITLastAutomaticBackupDateKey); }, "Last automatic backup: never"},
        {"a date again", [&] { defaults.setDate(kNow - std::chrono::hours(26), KITLastAutomaticBackupDateKey); },
         "Last automatic backup: 5/31/26, 8:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Another screen over the page while the value changes, then back.
        navigation->pushViewController(plat::ui::make<plat::ui::ViewController>(), false);
        stage.host.settle();
        c.store();
        ASSERT_TRUE(stage.host.tapBack());
        stage.host.advance(1);
        // Only the beginning is compared, so what follows the minutes is left open.
        EXPECT_TRUE(lastBackupRow(*page).starts_with(c.expectedStart)) << lastBackupRow(*page);
    }
}

// A backup that left out lists says so under its time, until a whole one replaces it.
TEST_F(AutomaticBackupsTest, AnIncompleteBackupSaysSoUnderItsTime) {
    auto& defaults = plat::rt::UserDefaults::standard();
    defaults.setDate(kNow - std::chrono::hours(3), KITLastAutomaticBackupDateKey);
    defaults.setBool(true, KITLastAutomaticBackupIncompleteKey);
    auto page = showPage();
    // Looks the cell up at each call, so the second check reads the row as rebuilt after coming
    // back.
    auto subtitle = [&] {
        auto cell = std::dynamic_pointer_cast<TitleSubtitleTableViewCell>(page->tableView()->cellForRow({0, 1}));
        return cell ? cell->subtitleLabel->text() : std::string("<no cell>");
    };
    EXPECT_TRUE(lastBackupRow(*page).starts_with("Last automatic backup: 6/1/26, 7:00")) << lastBackupRow(*page);
    EXPECT_EQ(subtitle(), "The last automatic backup is incomplete: not every list could be saved.");

    navigation->pushViewController(plat::ui::make<plat::ui::ViewController>(), false);
    stage.host.settle();
    // Only the flag changes and the date stays, so the note under the time must follow the flag
    // alone.
    defaults.setBool(false, KITLastAutomaticBackupIncompleteKey);
    ASSERT_TRUE(stage.host.tapBack());
    stage.host.advance(1);
    // An empty text, not "<no cell>": the row is still there and has merely lost its note.
    EXPECT_EQ(subtitle(), "");
}

}  // namespace
}  // namespace liststest
