// The settings screen's data rows: backups made, restored and scheduled, the inventory and all lists
// exported through the share sheet, the file-hosting switch, the inventory's import from the service,
// and the free edition's takeover.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/automatic_backups_view_controller.h"
#include "archive/sync_manager.h"
#include "foundation/settings_manager.h"
#include "foundation/ui/reachability.h"
#include "model/holiday_list_dao.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/paths.h"
#include "platform/services/file_hosting/file_hosting_client.h"
#include "platform/ui/controls.h"
#include "platform/ui/presentation.h"
#include "platform/ui/progress_display.h"
#include "platform/ui/share_sheet.h"
#include "platform/ui/url.h"
#include "sharing/dropbox_api2_manager.h"
#include "support/file_hosting_fake.h"
#include "support/file_hosting_fake_client.h"
#include "support/settings/settings_fixture.h"

namespace settingstest {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeFileHosting;

// The titles below are lookup keys as well as expected text: find, tap and switchCell take them to
// locate a row, so each must match the text the table shows, character for character.
constexpr const char* kCreate = "Back up now";
constexpr const char* kRestore = "Restore packing lists";
constexpr const char* kAutomatic = "Automatic Backups";
constexpr const char* kExportInventory = "Export inventory";
constexpr const char* kExportAll = "Export all packing lists";
constexpr const char* kAccount = "Dropbox account";
constexpr const char* kImportInventory = "Import your inventory from Dropbox";
constexpr const char* kFreeEdition = "Bring over lists from the free edition";

// The real archive manager, with folders or failures a test asks for.
class TestArchive : public KITArchiveSyncManager {
public:
    // Unset and empty mean different things. Unset leaves the question to the real manager, so
    // backups made in the test are found; an empty vector says outright that there are no backups,
    // whatever lies on disk.
    std::optional<std::vector<std::string>> folders;
    bool failListArchive = false;
    bool failAllLists = false;
    std::vector<std::string> backupFolderPaths() override {
        return folders ? *folders : KITArchiveSyncManager::backupFolderPaths();
    }
    std::optional<std::string> writeListArchive(const HolidayListPtr& list, const std::string& path,
                                                bool overwrite) override {
        // Returns before the base is called, so a requested failure also leaves no archive file
        // behind.
        if (failListArchive) return std::nullopt;
        return KITArchiveSyncManager::writeListArchive(list, path, overwrite);
    }
    std::optional<std::string> exportAllLists() override {
        if (failAllLists) return std::nullopt;
        return KITArchiveSyncManager::exportAllLists();
    }
};

// Takes the place of the free edition's manager: canImport decides whether the row is offered, and
// a request is written down instead of carried out. An empty asked therefore means that no import
// was requested.
class RecordingTakeover : public KITFreeToProExportManager {
public:
    bool canImport = false;
    std::vector<bool> asked;  // the force of each call
    bool canImportFromFreeApp() const override { return canImport; }
    void askForImportFromFreeApp(bool force) override { asked.push_back(force); }
};

class ExportTest : public SettingsTest {
protected:
    // The default member initialisers below run before this body, so archive and takeover exist
    // when they are installed. Tests make their screen later, in their own bodies, so it meets
    // these managers from its first build on.
    explicit ExportTest(const plat::ui::Environment& env = plat::ui::Environment::phone()) : SettingsTest(env) {
        KITSyncManager::install(archive);
        KITFreeToProExportManager::install(takeover);
        // The lambda reads online at each call, so a test can take the network away while the
        // screen is up. Flags of 0 mean that nothing is reachable.
        VQCommonUtils::setReachabilityFlagsProvider(
            [this]() -> std::optional<ReachabilityFlags> { return online ? reachability_flag::reachable : 0u; });
    }
    ~ExportTest() override {
        // Work still pending runs while the managers and the flags provider are in place. After
        // that they are taken out again, because the provider captures this fixture and must not
        // be called once the fixture is gone.
        stage.host.settle();
        VQCommonUtils::setReachabilityFlagsProvider({});
        KITFreeToProExportManager::install(nullptr);
        KITSyncManager::install(nullptr);
    }

    // A saved list with one planned item of a saved, visible category.
    HolidayListPtr packedList(const std::string& name, const std::string& itemName, bool withPhoto = false) {
        // The category takes its name from the item, for example "Gear Boots", so lists with
        // different items do not create categories of the same name. Category and item are both
        // made visible, as the inventory export shows nothing when there is no visible item.
        auto c = category("Gear " + itemName);
        c->setHidden(false);
        auto e = item(itemName, c);
        e->setHidden(false);
        if (withPhoto) e->setImageData(plat::store::Data(std::vector<std::uint8_t>{'p', 'h', 'o', 't', 'o'}));
        auto l = list(name);
        plan(l, e, 1);
        save();
        return l;
    }
    // Gives null when the top controller is something other than a share sheet, so callers assert
    // the result before they use it.
    std::shared_ptr<plat::ui::ShareSheetController> shownSheet() {
        return std::dynamic_pointer_cast<plat::ui::ShareSheetController>(stage.host.topController());
    }
    // The first wait lets the alert finish appearing before its button is chosen, the second lets
    // it go away, so the next tap or alert starts from a quiet screen. A failed ASSERT leaves just
    // this helper; the calling test goes on.
    void okAlert() {
        stage.host.advance(plat::ui::transition_duration::present);
        ASSERT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_OK")));
        stage.host.advance(plat::ui::transition_duration::present);
    }
    // Lists named like the inventory, as a store opened afresh from its file reads them.
    std::size_t storedInventoryLists() {
        // Pending work is finished first, so a deletion that is still to be carried out can reach
        // the file before the store is closed.
        stage.host.settle();
        auto& helper = KITCoreDataHelper::shared();
        // Drops the open store together with whatever was not saved. A pseudo list deleted in
        // memory but still in the file is therefore counted. Call this after the other checks on
        // the store, and fetch objects anew through ctx() afterwards.
        helper.resetForTesting();
        ::testing::internal::CaptureStdout();
        // What the setup prints is captured and thrown away to keep it out of the test log. The
        // two gtest calls around it must stay paired.
        helper.setupCoreDataStack();
        ::testing::internal::GetCapturedStdout();
        std::size_t n = 0;
        for (const auto& l : ctx()->fetchAs<HolidayList>(plat::store::FetchRequest(HolidayList::kEntityName)))
            n += l->name() == kInventoryListName;
        return n;
    }

    std::shared_ptr<TestArchive> archive = std::make_shared<TestArchive>();
    std::shared_ptr<RecordingTakeover> takeover = std::make_shared<RecordingTakeover>();
    bool online = true;
};

// ---- rows ----

TEST_F(ExportTest, TheDataRowsFollowTheLinkTheBackupsAndTheFreeEdition) {
    // keyed comes last and defaults to true, so just the case without an app key has to spell it
    // out.
    struct Case {
        bool linked, backups, freeEdition;
        std::vector<std::string> importExport, backup;
        bool freeRow;
        bool keyed = true;
    };
    const std::string header = "Import, export & sharing";
    const std::string photos = "Include photos when sharing lists";
    const std::string hostedPhotos = "Include photos in Dropbox exports";
    const std::vector<Case> cases = {
        {false,
         false,
         false,
         {header, photos, kAccount, kExportInventory, kExportAll},
         {"Backup & restore", kCreate, kAutomatic},
         false},
        {true,
         true,
         false,
         {header, photos, kAccount, hostedPhotos, kExportInventory, kExportAll, kImportInventory},
         {"Backup & restore", kCreate, kRestore, kAutomatic},
         false},
        {false,
         true,
         true,
         {header, photos, kAccount, kExportInventory, kExportAll},
         {"Backup & restore", kCreate, kRestore, kAutomatic},
         true},
        // No app key: nothing of the service, whatever an old token file says.
        {true,
         false,
         false,
         {header, photos, kExportInventory, kExportAll},
         {"Backup & restore", kCreate, kAutomatic},
         false,
         false},
    };
    auto screen = showSettings();
    for (const auto& c : cases) {
        // The trace lists linked, backups, freeEdition and keyed as digits: "0001" is the first
        // case, "1000" the last one.
        SCOPED_TRACE(std::to_string(c.linked) + std::to_string(c.backups) + std::to_string(c.freeEdition) +
                     std::to_string(c.keyed));
        fileHosting->linked = c.linked;
        fileHosting->keyed = c.keyed;
        // Both branches set the optional, so the real folder search is not consulted here. One
        // path is enough to bring the restore row; nothing is read from it.
        archive->folders =
            c.backups ? std::vector<std::string>{"/somewhere/packlists_backup_1"} : std::vector<std::string>{};
        takeover->canImport = c.freeEdition;
        // One screen goes through the cases in turn, so rows must also disappear again: the
        // restore row and the free edition's row shown by the third case have to be gone in the
        // fourth.
        screen->rebuildSections();
        EXPECT_EQ(titles(*screen, 5), c.importExport);
        EXPECT_EQ(titles(*screen, 6), c.backup);
        // The free edition's row is expected at the very end of the first section. The check for
        // an empty section has to come first, since back() on an empty vector is undefined.
        const auto app = titles(*screen, 0);
        EXPECT_EQ(!app.empty() && app.back() == kFreeEdition, c.freeRow);
    }
}

TEST_F(ExportTest, BothExportRowsExplainWhetherPhotosGoAlong) {
    auto screen = showSettings();
    auto explanation = [&](const char* title) {
        auto row = screen->rowDictionaryForIndexPath(find(*screen, title));
        const auto* text =
            row ? row->get<plat::ui::AttributedString>(ZRBaseTableViewKeyRowTitleAttributedText) : nullptr;
        return text ? text->string() : std::string("<none>");
    };
    EXPECT_EQ(explanation(kExportInventory), std::string(kExportInventory) + "\nPhotos of the items are left out.");
    auto cell = switchCell(*screen, "Include photos when sharing lists");
    ASSERT_TRUE(cell);
    ASSERT_TRUE(stage.host.toggleSwitch(cell->cellSwitch()));
    // The switch stores its value at once, but the rows get their new text with the delayed
    // rebuild. Without this wait the explanation would still say that photos are left out.
    stage.host.advance(KITSettingsViewController::kRebuildDelay);
    EXPECT_EQ(explanation(kExportInventory), std::string(kExportInventory) + "\nPhotos of the items are included.");
    EXPECT_EQ(explanation(kExportAll), std::string(kExportAll) + "\nPhotos of the items are included.");
}

// ---- backups ----

TEST_F(ExportTest, ABackupIsToldAndBringsTheRestoreRow) {
    packedList("Alps", "Boots");
    auto screen = showSettings();
    EXPECT_EQ(find(*screen, kRestore).section, -1);
    // The count is compared straight after the tap, without moving the clock. A backup has to
    // rebuild the table immediately, unlike a switch, whose rebuild waits for kRebuildDelay.
    const int before = screen->rebuilds;
    tap(*screen, kCreate);
    EXPECT_EQ(screen->rebuilds, before + 1) << "rebuilt at once";
    EXPECT_NE(find(*screen, kRestore).section, -1);
    // folders is unset in this test, so the count comes from the real manager and shows that a
    // backup folder was really made.
    EXPECT_EQ(archive->backupFolderPaths().size(), 1u);
    stage.host.advance(plat::ui::transition_duration::present);
    EXPECT_EQ(alertText(), "Back up now / All your packing lists have been backed up.");
}

TEST_F(ExportTest, ABackupThatCannotBeWrittenSaysSoAndOffersNoRestore) {
    packedList("Alps", "Boots");
    // Not a folder: nothing can be made in it, whoever runs the test.
    fs::remove_all(plat::rt::paths::documents());
    // The temporary stream creates an ordinary file at the path of the documents folder and closes
    // it at the end of the statement. The removal before it is needed because a file cannot be
    // opened where a folder still stands.
    std::ofstream(plat::rt::paths::documents()) << "in the way";
    auto screen = showSettings();
    tap(*screen, kCreate);
    stage.host.advance(plat::ui::transition_duration::present);
    EXPECT_EQ(alertText(),
              "Back up now / The backup could not be written completely. Please check the free space on your device "
              "and try again.");
    // A backup that failed must not count as one that can be restored, so the row stays away even
    // though the button was used.
    EXPECT_EQ(find(*screen, kRestore).section, -1);
}

TEST_F(ExportTest, RestoreOpensTheBackupsInASheetThatItsCancelCloses) {
    packedList("Alps", "Boots");
    auto screen = showSettings();
    tap(*screen, kCreate);
    // The message about the finished backup is closed first; otherwise it would still be presented
    // when the restore row is tapped.
    okAlert();
    tap(*screen, kRestore);
    stage.host.advance(plat::ui::transition_duration::present);
    auto sheet = std::dynamic_pointer_cast<BaseNavigationController>(screen->presentedViewController());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->modalPresentationStyle(), plat::ui::ModalPresentationStyle::formSheet);
    auto selection = std::dynamic_pointer_cast<KITBackupSelectionViewController>(sheet->viewControllers().front());
    ASSERT_TRUE(selection);
    // The delegate is held weakly, hence the lock. The screen is cast to the delegate's type
    // before comparing, because an object with several base classes can have a different address
    // for each of them.
    EXPECT_EQ(selection->delegate.lock().get(), static_cast<KITBackupSelectionViewControllerDelegate*>(screen.get()));
    selection->onCancel();
    stage.host.advance(plat::ui::transition_duration::present);
    EXPECT_FALSE(screen->presentedViewController());
}

TEST_F(ExportTest, AutomaticBackupsArePushedOntoTheSettings) {
    auto screen = showSettings();
    tap(*screen, kAutomatic);
    stage.host.advance(plat::ui::transition_duration::push);
    EXPECT_TRUE(std::dynamic_pointer_cast<KITAutomaticBackupsViewController>(top()));
}

// ---- exports ----

class ExportSheetTest : public ExportTest {
protected:
    // The pad environment is chosen so that the share sheet has a popover, whose anchor the tests
    // below can check.
    ExportSheetTest() : ExportTest(plat::ui::Environment::pad()) {}
};

TEST_F(ExportSheetTest, TheInventoryGoesOutAsItsArchiveWithPhotosOnlyWhenWantedAndPresent) {
    // items counts what the sheet offers: 2 for the list and its archive, 3 when the photo archive
    // joins them. That needs both the setting and an item with a photo. rebuilt is true where the
    // sheet was answered with an activity and false where it was cancelled.
    struct Case {
        bool sharePhotos, itemPhoto;
        std::optional<std::string> answer;  // none: cancelled
        std::size_t items;
        bool rebuilt;
    };
    const std::vector<Case> cases = {
        {false, true, plat::ui::activity_type::kSaveToFiles, 2, true},
        {true, true, plat::ui::activity_type::kSaveToFiles, 3, true},
        {true, true, std::nullopt, 3, false},
        {true, false, std::nullopt, 2, false},  // photos go last: the case takes them away
    };
    packedList("Alps", "Boots", true);
    auto screen = showSettings();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sharePhotos) + std::to_string(c.itemPhoto));
        SettingsManager::shared().setExportPacklistImagesForSharing(c.sharePhotos);
        for (const auto& e : ctx()->fetchAs<Entry>(plat::store::FetchRequest(Entry::kEntityName)))
            if (!c.itemPhoto) e->setImageData(std::nullopt);
        save();
        // The folder is emptied for each case so that old files cannot satisfy the checks. The
        // third case writes "-images.kiti", and the fourth expects that very file to be absent.
        fs::remove_all(plat::rt::paths::tmp());
        fs::create_directories(plat::rt::paths::tmp());
        screen->rebuildSections();

        // The index path is noted before the tap because the popover's anchor is later compared
        // with the rectangle of this row.
        const IndexPath path = find(*screen, kExportInventory);
        tap(*screen, kExportInventory);
        stage.host.advance(plat::ui::transition_duration::present);
        auto sheet = shownSheet();
        ASSERT_TRUE(sheet);
        const auto& items = sheet->activityItems();
        ASSERT_EQ(items.size(), c.items);
        ASSERT_EQ(sheet->applicationActivities().size(), 1u) << "the inventory's export to the file-hosting service";
        EXPECT_EQ(sheet->applicationActivities()[0]->activityType(), "KITInventoryToDropboxActivity");
        // The first item is the list object itself, the second the file URL of its archive. A cast
        // to the wrong type throws std::bad_any_cast, which gtest reports as a failure, so the
        // casts check the order of the items too.
        auto inventory = std::any_cast<HolidayListPtr>(items[0].placeholder());
        EXPECT_EQ(inventory->name(), kInventoryListName);
        // Both files share this base name in the temporary folder: the archive adds ".kit3", the
        // photos add "-images.kiti".
        const std::string base = (plat::rt::paths::tmp() / inventory->listFileBaseName()).string();
        EXPECT_EQ(std::any_cast<plat::ui::Url>(items[1].placeholder()), plat::ui::Url::fileUrl(base + ".kit3"));
        EXPECT_TRUE(fs::exists(base + ".kit3")) << base;
        if (c.items == 3) {
            EXPECT_EQ(std::any_cast<plat::ui::Url>(items[2].placeholder()),
                      plat::ui::Url::fileUrl(base + "-images.kiti"));
        }
        EXPECT_EQ(fs::exists(base + "-images.kiti"), c.items == 3);
        EXPECT_EQ(sheet->excludedActivityTypes(), std::vector<std::string>{plat::ui::activity_type::kCopyToPasteboard});

        auto popover = sheet->popoverPresentationController();
        ASSERT_TRUE(popover);
        const plat::ui::Rect row = screen->tableView()->rectForRow(path);
        EXPECT_EQ(popover->sourceView(), screen->tableView());
        // The popover is anchored to a strip 60 wide at the row's right end, as high as the row.
        // In a row 700 wide it would run from 640 to 700.
        EXPECT_DOUBLE_EQ(popover->sourceRect().x(), row.width() - 60);
        EXPECT_DOUBLE_EQ(popover->sourceRect().y(), row.y());
        EXPECT_DOUBLE_EQ(popover->sourceRect().width(), 60);
        EXPECT_DOUBLE_EQ(popover->sourceRect().height(), row.height());

        const int before = screen->rebuilds;
        ASSERT_TRUE(stage.host.answerShareSheet(c.answer));
        stage.host.advance(plat::ui::transition_duration::present);
        EXPECT_EQ(screen->rebuilds, before + (c.rebuilt ? 1 : 0));
        // The list made for the export must be gone once the sheet has closed, after an answer as
        // well as after a cancel; "Alps" alone is left.
        EXPECT_EQ(HolidayListDAO::fetchAllLists().size(), 1u);
        EXPECT_FALSE(screen->presentedViewController());
    }
    // Checked once after the loop rather than in each case, because it closes and reopens the
    // store the screen is working on.
    EXPECT_EQ(storedInventoryLists(), 0u) << "no export leaves its pseudo list in the store";
}

TEST_F(ExportSheetTest, WithoutAnAppKeyTheInventorySheetOffersNoFileHostingExport) {
    // Set before the screen is made. The sheet still opens without a key; what it loses is the
    // app's own activity, while the list and its archive can still be shared.
    fileHosting->keyed = false;
    packedList("Alps", "Boots", true);
    auto screen = showSettings();
    tap(*screen, kExportInventory);
    stage.host.advance(plat::ui::transition_duration::present);
    auto sheet = shownSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->applicationActivities().empty());
}

TEST_F(ExportSheetTest, AnInventoryWithoutItemsOrWhoseArchiveFailsShowsNothingAndKeepsNothing) {
    auto screen = showSettings();
    tap(*screen, kExportInventory);
    // settle rather than a fixed wait: whatever the tap has queued gets its turn, so a sheet that
    // is merely late would be noticed.
    stage.host.settle();
    EXPECT_FALSE(screen->presentedViewController()) << "no visible item";

    packedList("Alps", "Boots");
    // This failure comes later than the one above. The archive writer is handed a finished list,
    // so the pseudo list already exists when writing fails and has to be removed again; the count
    // of stored lists at the end checks that.
    archive->failListArchive = true;
    tap(*screen, kExportInventory);
    stage.host.settle();
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_EQ(storedInventoryLists(), 0u);
}

TEST_F(ExportSheetTest, AnExportWhileASheetIsOpenMakesNoPseudoListOfItsOwn) {
    packedList("Alps", "Boots");
    auto screen = showSettings();
    tap(*screen, kExportInventory);
    stage.host.advance(plat::ui::transition_duration::present);
    auto first = shownSheet();
    ASSERT_TRUE(first);
    // The methods are called directly because the open sheet lies over the table. Both have to
    // notice that something is already presented and give up before they make anything.
    screen->exportInventoryList(find(*screen, kExportInventory));
    screen->exportAllLists(find(*screen, kExportAll));
    stage.host.settle();
    EXPECT_EQ(shownSheet(), first);
    // Cancelling the first sheet lets its export clean up. A list left in the store afterwards
    // could come from that export or from the refused second one, so a count of 0 clears both.
    ASSERT_TRUE(stage.host.answerShareSheet(std::nullopt));
    stage.host.advance(plat::ui::transition_duration::present);
    EXPECT_EQ(storedInventoryLists(), 0u);
}

TEST_F(ExportSheetTest, AllListsGoOutAsOneFileAndAFailedArchiveShowsNothing) {
    packedList("Alps", "Boots");
    packedList("Coast", "Towel");
    auto screen = showSettings();
    archive->failAllLists = true;
    tap(*screen, kExportAll);
    stage.host.settle();
    EXPECT_FALSE(screen->presentedViewController());

    // The same screen tries again after the failure, which shows that a failed export does not
    // block the next one.
    archive->failAllLists = false;
    tap(*screen, kExportAll);
    stage.host.advance(plat::ui::transition_duration::present);
    auto sheet = shownSheet();
    ASSERT_TRUE(sheet);
    // Two lists are stored, yet one item is offered: they travel together in a single file.
    ASSERT_EQ(sheet->activityItems().size(), 1u);
    const auto url = std::any_cast<plat::ui::Url>(sheet->activityItems()[0].placeholder());
    EXPECT_TRUE(fs::exists(url.path()));
    EXPECT_EQ(fs::path(url.path()).extension(), ".kitl");
    EXPECT_TRUE(sheet->applicationActivities().empty());
    EXPECT_EQ(sheet->excludedActivityTypes(), std::vector<std::string>{plat::ui::activity_type::kCopyToPasteboard});
    EXPECT_TRUE(sheet->popoverPresentationController());
    const int before = screen->rebuilds;
    ASSERT_TRUE(stage.host.answerShareSheet(plat::ui::activity_type::kSaveToFiles));
    stage.host.advance(plat::ui::transition_duration::present);
    EXPECT_EQ(screen->rebuilds, before + 1);
}

// ---- the file-hosting switch ----

TEST_F(ExportTest, TheAccountSwitchSignsInUnlinksOrOnlySaysThereIsNoNetwork) {
    struct Case {
        bool online, linked, on;
        std::string alert;
        int signIns, unlinks;
    };
    const std::vector<Case> cases = {
        {false, false, true, " / There is no network connection. Please try again when you are online.", 0, 0},
        {false, true, false, " / There is no network connection. Please try again when you are online.", 0, 0},
        {true, false, true, "<none>", 1, 0},
        {true, true, true, "<none>", 0, 0},
        {true, true, false, "<none>", 0, 1},
    };
    auto screen = showSettings();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.online) + std::to_string(c.linked) + std::to_string(c.on));
        online = c.online;
        fileHosting->linked = c.linked;
        fileHosting->signIns = fileHosting->unlinks = 0;
        screen->rebuildSections();
        auto cell = switchCell(*screen, kAccount);
        ASSERT_TRUE(cell);
        // Puts the switch on the opposite side first, so that the toggle ends at the wanted
        // position whatever the link says. In the fourth case the account is linked and the switch
        // already on; it is set to off, and the toggle turns it on, which must neither sign in nor
        // unlink.
        cell->cellSwitch()->setOn(!c.on, false);
        ASSERT_TRUE(stage.host.toggleSwitch(cell->cellSwitch()));
        const int before = screen->rebuilds;
        // The clock stops 0.01 short of the delay and then goes the rest of the way, which pins
        // the rebuild to the delay itself and to one run.
        stage.host.advance(KITSettingsViewController::kRebuildDelay - 0.01);
        EXPECT_EQ(screen->rebuilds, before);
        stage.host.advance(0.01);
        EXPECT_EQ(screen->rebuilds, before + 1);
        stage.host.advance(plat::ui::transition_duration::present);
        EXPECT_EQ(alertText(), c.alert);
        EXPECT_EQ(fileHosting->signIns, c.signIns);
        EXPECT_EQ(fileHosting->unlinks, c.unlinks);
        // Unlinking needs both a network and a switch turned off. The last case gives true &&
        // !(true && true), so the link is gone; the second is offline, true && !(false && true),
        // and keeps it.
        EXPECT_EQ(fileHosting->linked, c.linked && !(c.online && !c.on));
        auto shown = switchCell(*screen, kAccount);
        ASSERT_TRUE(shown);
        // The cell is looked up anew after the rebuild. A switch turned on without a network has
        // to fall back to off, since the account was not linked.
        EXPECT_EQ(shown->cellSwitch()->isOn(), fileHosting->linked) << "the switch shows the link";
        if (c.alert != "<none>") okAlert();
        // The third case leaves a sign-in waiting for its answer. It is dropped here so that it
        // cannot reach into the cases after it.
        fileHosting->pendingSignIn = nullptr;
    }
}

TEST_F(ExportTest, ASignInThatEndsShowsTheLinkAndItsRows) {
    auto screen = showSettings();
    auto cell = switchCell(*screen, kAccount);
    ASSERT_TRUE(cell);
    ASSERT_TRUE(stage.host.toggleSwitch(cell->cellSwitch()));
    stage.host.advance(KITSettingsViewController::kRebuildDelay);
    ASSERT_TRUE(fileHosting->pendingSignIn);
    EXPECT_EQ(find(*screen, kImportInventory).section, -1) << "off while the sign-in runs";

    // The link is set before the callback runs because the rebuild it triggers reads the link. No
    // time passes between the callback and the checks, so that rebuild has to happen within the
    // call.
    fileHosting->linked = true;
    // Moved into a local, so the function being run is not destroyed if the code it calls replaces
    // or clears the pending sign-in.
    auto done = std::move(fileHosting->pendingSignIn);
    done(true);
    EXPECT_NE(find(*screen, kImportInventory).section, -1);
    auto shown = switchCell(*screen, kAccount);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->cellSwitch()->isOn());
}

// ---- the free edition ----

TEST_F(ExportTest, TheFreeEditionIsAskedWithForceOnlyAfterImport) {
    takeover->canImport = true;
    auto screen = showSettings();
    // Both answers go through the same screen and are judged together at the end. A single true in
    // asked means that the cancel asked for nothing and the import asked once, with force.
    for (const std::string answer : {"TXT_CANCEL", "TXT_IMPORT"}) {
        tap(*screen, kFreeEdition);
        stage.host.advance(plat::ui::transition_duration::present);
        auto alert = stage.host.visibleAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->alertTitle(), kFreeEdition);
        EXPECT_EQ(alert->message(), localizedString("TXT_FREETOPRO_INFO"));
        ASSERT_TRUE(stage.host.chooseAlertAction(localizedString(answer)));
        stage.host.advance(plat::ui::transition_duration::present);
    }
    EXPECT_EQ(takeover->asked, std::vector<bool>{true});
}

// ---- the inventory from the file-hosting service ----

class InventoryFromServiceTest : public ExportTest {
protected:
    InventoryFromServiceTest() {
        // Each answer comes a moment later, so the screen can be seen waiting for it.
        client = testing_support::linkedClientOf(fake, [](std::function<void()> transfer) {
            // Transfers are put on the main queue's clock. settle leaves them waiting, and they
            // run when a test advances the time, which is what lets importInventory find the
            // progress display still up.
            plat::rt::MainQueue::shared().after(0.5, std::move(transfer));
        });
        KITDropboxAPI2Manager::setClientProvider([this] { return client; });
        fileHosting->linked = true;
    }
    ~InventoryFromServiceTest() override {
        // The provider captures this fixture, so it is removed before the client is shut down. The
        // base destructor, which still settles the queue, runs after both.
        KITDropboxAPI2Manager::setClientProvider({});
        client->shutdown();
    }

    // The archive of the inventory as another device exported it: one item, with a photo when given.
    void putInventory(bool withPhotos) {
        packedList("Elsewhere", "Lantern", withPhotos);
        // The inventory list is built from the visible items in the store, so the item has to be
        // saved before this call.
        auto inventory = HolidayListDAO::createInventoryList();
        ASSERT_TRUE(inventory);
        const fs::path out = plat::rt::paths::tmp() / "inventory.kit3";
        // Overwriting is allowed because a test may call this helper more than once, and the file
        // of the earlier call is still at the same path.
        ASSERT_TRUE(archive->writeListArchive(inventory, out.string(), true));
        std::ifstream in(out, std::ios::binary);
        // The extra parentheses around the first iterator are needed; without them the line would
        // declare a function instead of a string.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fake.putFile(std::string("/") + kInventoryListName + " _ 0-1.kit3", bytes);
        if (withPhotos) {
            auto photos = archive->listImagesArchiveData(inventory);
            ASSERT_TRUE(photos);
            // The photos get the list's file name with another extension, which is how the two
            // belong together.
            fake.putFile(std::string("/") + kInventoryListName + " _ 0-1.kiti",
                         std::string(photos->begin(), photos->end()));
        }
        // Only the file brings the item back.
        HolidayListDAO::deleteList(inventory);
        // Lists and item are deleted once the files are uploaded. If "Lantern" is found later, it
        // can just have come from the import.
        for (const auto& l : HolidayListDAO::fetchAllLists()) ctx()->deleteObject(l);
        for (const auto& e : ctx()->fetchAs<Entry>(plat::store::FetchRequest(Entry::kEntityName)))
            if (e->englishName() == "Lantern") ctx()->deleteObject(e);
        save();
    }
    // Taps the row, says yes, counts the display's appearances until the service has answered.
    void importInventory(KITSettingsViewController& screen) {
        // The display has to be up once the question is answered and nothing has come from the
        // service yet. After that the clock moves in steps of 0.1, at most 100 of them, so an
        // import that hangs ends in a failed check after 10 simulated seconds instead of an
        // endless loop.
        tap(screen, kImportInventory);
        stage.host.advance(plat::ui::transition_duration::present);
        auto alert = stage.host.visibleAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alertText(), "Import from Dropbox / Import your inventory from Dropbox");
        ASSERT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_YES")));
        stage.host.settle();
        auto display = plat::ui::ProgressDisplay::forView(screen.view());
        ASSERT_TRUE(display);
        EXPECT_EQ(display->text(), "Import from Dropbox");
        for (int i = 0; i < 100 && plat::ui::ProgressDisplay::forView(screen.view()); ++i) {
            stage.host.advance(0.1);
            // Of the alerts that may appear on the way, this answers the question about photos
            // alone. Error and outcome messages are left standing for the calling test to read.
            if (auto question = stage.host.visibleAlert();
                question && question->message() == localizedString("TXT_IMPORT_FROM_DROPBOX_IMPORT_IMAGES")) {
                stage.host.advance(plat::ui::transition_duration::present);
                stage.host.chooseAlertAction(localizedString("TXT_IMPORT_IMAGES"));
            }
        }
        EXPECT_FALSE(plat::ui::ProgressDisplay::forView(screen.view())) << "hidden at the end";
    }
    std::size_t itemsNamed(const std::string& name) {
        std::size_t n = 0;
        for (const auto& e : ctx()->fetchAs<Entry>(plat::store::FetchRequest(Entry::kEntityName)))
            n += e->englishName() == name;
        return n;
    }

    // fake is declared before the client that uses it. Members are destroyed in reverse order, so
    // the fake outlives the client.
    FakeFileHosting fake;
    std::shared_ptr<plat::services::FileHostingClient> client;
};

TEST_F(InventoryFromServiceTest, AFoundInventoryIsImportedAndLeavesNoPseudoList) {
    putInventory(false);
    auto screen = showSettings();
    const int before = screen->rebuilds;
    importInventory(*screen);
    EXPECT_EQ(alertText(), "Import from Dropbox / Your inventory has been imported from Dropbox.");
    // The import adds items, not settings rows, so the count of rebuilds must not move.
    EXPECT_EQ(screen->rebuilds, before) << "no rebuild";
    okAlert();
    EXPECT_EQ(itemsNamed("Lantern"), 1u);
    EXPECT_EQ(storedInventoryLists(), 0u);
}

TEST_F(InventoryFromServiceTest, AFailedPhotoDownloadStillEndsTheImportCleanly) {
    putInventory(true);
    // The first download brings the list, the second its photos, so the fault hits the photos and
    // leaves the items to be imported.
    fake.fault("files/download", 2, FakeFileHosting::Script(FakeFileHosting::Fault::conflict));
    auto screen = showSettings();
    importInventory(*screen);
    // The download's error first, then the outcome once it is closed.
    EXPECT_EQ(alertText(), "Dropbox / " + localizedString("TXT_DROPBOX_FILE_CONFLICT"));
    okAlert();
    // The outcome cannot be shown while the error is still open. It is tried again after this
    // delay, so without the wait no alert would be found.
    stage.host.advance(kShowAlertRetryDelay);
    EXPECT_EQ(alertText(), "Import from Dropbox / Your inventory has been imported from Dropbox.");
    okAlert();
    EXPECT_EQ(storedInventoryLists(), 0u);
}

TEST_F(InventoryFromServiceTest, NoInventoryIsNotFoundButAFailureIsToldOnlyOnce) {
    struct Case {
        const char* route;  // failing route; none: nothing fails
        std::string alert;
    };
    const std::vector<Case> cases = {
        {nullptr, "Import from Dropbox / There is no exported inventory in your Dropbox."},
        {"files/list_folder", "Dropbox / " + localizedString("TXT_DROPBOX_UNAVAILABLE")},
    };
    auto screen = showSettings();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route ? c.route : "none");
        // The fault stays in force from here on, which is why the case without a fault comes
        // first.
        if (c.route) fake.faultAlways(c.route, FakeFileHosting::Script(FakeFileHosting::Fault::unavailable));
        importInventory(*screen);
        EXPECT_EQ(alertText(), c.alert);
        okAlert();
        // Twice the retry delay leaves room for a message that was put off behind the first one.
        // If the import also reported its own failure, it would be visible by now.
        stage.host.advance(kShowAlertRetryDelay * 2);
        EXPECT_EQ(alertText(), "<none>") << "no second message";
    }
}

TEST_F(InventoryFromServiceTest, AFailedListDownloadIsToldOnlyOnce) {
    putInventory(false);
    // Each download fails, so a repeated attempt cannot rescue the list. Unlike the failed photos
    // above, this leaves nothing to import, and the download's own error has to be the sole
    // message.
    fake.faultAlways("files/download", FakeFileHosting::Script(FakeFileHosting::Fault::conflict));
    auto screen = showSettings();
    importInventory(*screen);
    EXPECT_EQ(alertText(), "Dropbox / " + localizedString("TXT_DROPBOX_FILE_CONFLICT"));
    okAlert();
    stage.host.advance(kShowAlertRetryDelay * 2);
    EXPECT_EQ(alertText(), "<none>");
    EXPECT_EQ(itemsNamed("Lantern"), 0u);
}

TEST_F(InventoryFromServiceTest, CancelGivesUpAStuckDownloadAndTellsNothingLater) {
    struct Case {
        const char* what;
        bool withPhotos;
        int stuckDownload;  // the download whose first two tries fail; its third would be answered
        std::size_t lanterns;
    };
    const Case cases[] = {
        {"while the list comes", false, 1, 0},  // nothing is imported
        {"while the photos come", true, 2, 1},  // the items stay, without their photos
    };
    auto screen = showSettings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        putInventory(c.withPhotos);
        // The fake goes on counting over both cases, so the downloads to fail are placed relative
        // to the count so far.
        const int downloads = fake.count("files/download");
        // In the first case the count is 0 and the faults fall on downloads 1 and 2. That case
        // ends with 2 downloads made, so the second places its faults at 2 + 2 + 1 - 1 = 4 and at
        // 5, and download 3 brings the list undisturbed.
        for (int t : {1, 2})
            fake.fault("files/download", downloads + c.stuckDownload + t - 1,
                       FakeFileHosting::Script(FakeFileHosting::Fault::unavailable));
        // The steps of importInventory are repeated here because that helper waits until the
        // display has gone, while this test has to step in before that.
        tap(*screen, kImportInventory);
        stage.host.advance(plat::ui::transition_duration::present);
        ASSERT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_YES")));
        stage.host.settle();
        auto display = plat::ui::ProgressDisplay::forView(screen->view());
        ASSERT_TRUE(display);
        auto cancel = display->cancelButton();
        ASSERT_TRUE(cancel);
        // Waits for two things: the cancel button has become visible, and the stuck download has
        // been tried a second time. In the first case that means a count above 1. The limit of 100
        // steps keeps a missing button from looping for ever.
        for (int i = 0;
             i < 100 && !(cancel->isVisibleOnScreen() && fake.count("files/download") > downloads + c.stuckDownload);
             ++i) {
            stage.host.advance(0.1);
            if (auto question = stage.host.visibleAlert();
                question && question->message() == localizedString("TXT_IMPORT_FROM_DROPBOX_IMPORT_IMAGES")) {
                stage.host.advance(plat::ui::transition_duration::present);
                stage.host.chooseAlertAction(localizedString("TXT_IMPORT_IMAGES"));
            }
        }
        // An exact count, as the cancel must fall between the second try and the third. Had the
        // third already gone out, it would have been answered and there would be nothing left to
        // cancel.
        ASSERT_EQ(fake.count("files/download"), downloads + c.stuckDownload + 1) << "the stuck one's second try";
        ASSERT_TRUE(stage.host.tap(cancel));
        EXPECT_FALSE(plat::ui::ProgressDisplay::forView(screen->view()));
        // Long enough for a third try to have been sent if the cancel had left one scheduled; the
        // unchanged count below shows that none was.
        stage.host.advance(20);
        EXPECT_EQ(fake.count("files/download"), downloads + c.stuckDownload + 1) << "tried again after the cancel";
        EXPECT_EQ(alertText(), "<none>") << "nothing is told";
        // Cancelling does not undo what is already in the store: the item from the list archive
        // remains when just the photos were still on their way.
        EXPECT_EQ(itemsNamed("Lantern"), c.lanterns);
        EXPECT_EQ(storedInventoryLists(), 0u);
        EXPECT_FALSE(plat::ui::ProgressDisplay::forView(screen->view()));
    }
}

}  // namespace
}  // namespace settingstest
