// The settings migration at start-up by the stored settings version, and the start, end and decline
// of the shipped-data loader that follows it.
#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dao_fixture.h"
#include "foundation/log_capture.h"
#include "foundation/recording_extension_services.h"
#include "foundation/settings_manager.h"
#include "model/entry_dao.h"
#include "model/holiday_list_dao.h"
#include "model/kitlist_pro_data_initializer.h"
#include "model/settings_migration.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/operation_queue.h"
#include "platform/text/environment.h"
#include "recording_sync_manager.h"

namespace {

using plat::rt::NotificationCenter;
using plat::rt::UserDefaults;
using testing_support::InstalledRecordingServices;
using testing_support::InstalledRecordingSyncManager;
using testing_support::LogCapture;

constexpr const char* kVersionKey = "KITSettingsVersionNumber";

class SettingsMigrationTest : public DaoTest {
protected:
    void SetUp() override {
        DaoTest::SetUp();
        plat::text::Environment::setCurrentLocale("en_GB");
        SettingsManager::resetSharedForTesting();
        settingsEnded = NotificationCenter::defaultCenter().addObserver(
            KitlistSettingsInitialized, [this](const plat::rt::Notification& note) {
                ++settingsInitializedPosts;
                settingsInitializedObject = note.object.get();
            });
        loaderEnded = NotificationCenter::defaultCenter().addObserver(
            KitlistDataInitialized, [this](const plat::rt::Notification& note) {
                if (auto loader = note.objectAs<KitlistProDataInitializer>())
                    loaderVersions.push_back(loader->settingsVersion);
            });
    }
    void TearDown() override {
        // Managers of earlier tests stay alive: they must not answer this test's notifications.
        if (manager) {
            if (manager->initializerOpQueue) manager->initializerOpQueue->waitUntilAllOperationsAreFinished();
            NotificationCenter::defaultCenter().removeObserver(manager);
        }
        SettingsManager::resetSharedForTesting();
        plat::text::Environment::reset();
        DaoTest::TearDown();
    }

    // The settings store of this test, created over the local store as the test prepared it.
    SettingsManager& settings() {
        SettingsManager& s = SettingsManager::shared();
        manager = &s;
        return s;
    }
    static UserDefaults& local() { return UserDefaults::standard(); }

    // Waits for the loader's queue, then lets the main queue deliver its end.
    void finishLoader() {
        if (auto queue = settings().initializerOpQueue) queue->waitUntilAllOperationsAreFinished();
        plat::rt::MainQueue::shared().runUntilIdle();
    }

    std::vector<std::string> callsLike(const std::vector<std::string>& names) const {
        std::vector<std::string> out;
        for (const auto& call : services.calls())
            if (std::find(names.begin(), names.end(), call) != names.end()) out.push_back(call);
        return out;
    }

    InstalledRecordingServices services;
    InstalledRecordingSyncManager sync{services.log};
    SettingsManager* manager = nullptr;
    int settingsInitializedPosts = 0;
    const void* settingsInitializedObject = nullptr;
    std::vector<enKitlistSettingsVersion> loaderVersions;
    std::shared_ptr<void> settingsEnded;
    std::shared_ptr<void> loaderEnded;
};

// ---- which steps run for which stored version ----

struct VersionCase {
    const char* label;
    std::optional<int> stored;  // none: the key is absent
    std::set<int> steps;        // the numbered migration steps whose effects show
    int packItemCountMode;      // the raw value stored afterwards (7 before)
    enKitlistSettingsVersion session;
    int storedAfter;
    bool loader;
    int newerVersionLogLines;
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.label; }

const std::set<int> kAllButSearchbars = {6, 9, 10, 11, 12, 13, 14, 15, 16, 17};

const VersionCase kVersionCases[] = {
    {"absent", std::nullopt, kAllButSearchbars, 0, KITS_FRESH_INSTALL, 23, true, 0},
    {"v1", 1, {6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, 1, KITS_V1_0_0, 23, true, 0},
    {"v10", 10, {8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, 1, KITS_V1_5_5, 23, true, 0},
    {"v15", 15, {10, 11, 12, 13, 14, 15, 16, 17}, 1, KITS_V2_0_6, 23, true, 0},
    {"v16", 16, {11, 12, 13, 14, 15, 16, 17}, 1, KITS_V2_0_9, 23, true, 0},
    {"v17", 17, {13, 14, 15, 16, 17}, 7, KITS_V3_0_0, 23, true, 0},
    {"v19", 19, {13, 14, 15, 16, 17}, 7, KITS_V3_2_5, 23, true, 0},
    {"v20", 20, {14, 15, 16, 17}, 7, KITS_V3_3_0, 23, false, 0},
    {"v22", 22, {16, 17}, 7, KITS_V3_5_0, 23, false, 0},
    {"v23", 23, {}, 7, KITS_V3_6_1, 23, false, 0},
    {"v24 newer", 24, {}, 7, KITS_V3_6_1, 24, false, 1},
};

class MigrationByVersionTest : public SettingsMigrationTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(MigrationByVersionTest, RunsTheStepsOfItsVersionAndStartsTheLoaderBelow20) {
    const VersionCase& c = GetParam();

    // Settings that differ from what the migration writes, so each write shows.
    if (c.stored) local().setInteger(*c.stored, kVersionKey);
    local().setString("colorscheme_blue", "colorscheme");
    local().setInteger(3, "colormode");
    local().setInteger(7, KITSettingsKeyPackItemCountMode);
    local().setInteger(1, KITSettingsKeyPackCellTapMode);
    local().setInteger(2, KITSettingsKeyPacklistsSortingMode);
    local().setInteger(1, KITSettingsKeyCategorySortingMode);
    local().setInteger(1, KITSettingsKeyPackGroupMode);
    local().setInteger(1, KITSettingsKeyPackGroupExpandMode);
    local().setBool(false, KITSettingsKeyExportPacklistImagesForDropbox);
    local().setBool(true, KITSettingsKeyExportPacklistImagesForSharing);
    local().setBool(false, KITSettingsKeyIdleTimerDisabledWhenListIsOpen);
    local().setInteger(1, KITSettingsKeyPlanGroupMode);
    local().setInteger(1, KITSettingsKeyWeightInputUnit);

    // Two saved lists out of order; the first plans and packs an item of a category it no longer
    // selects, one of a selected category and one without a category.
    auto kept = category("Kept");
    auto dropped = category("Dropped");
    auto beach = ctx()->insert<HolidayList>();
    beach->setName("Beach");
    beach->setShouldBeSaved(true);
    beach->setSortOrder(5.0);
    beach->setIconName("sun.png-x.png");
    beach->addSelectedCategoriesObject(kept);
    auto towel = item("Towel", kept), kite = item("Kite", dropped), map = item("Map");
    for (const auto& e : {towel, kite, map}) beach->addSelectedEntriesObject(e);
    for (const auto& e : {towel, kite}) beach->addPackedEntriesObject(e);
    auto city = ctx()->insert<HolidayList>();
    city->setName("City");
    city->setShouldBeSaved(true);
    city->setSortOrder(7.0);
    city->setIconName("747-tag");
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    beach->setFreeText("unsaved change");  // shows whether the migration saves

    LogCapture logs;
    std::string printed = DaoTest::printed([&] { SettingsMigration::initializeSettings(settings()); });
    SettingsManager& s = settings();

    // What each step leaves behind.
    std::set<int> ran;
    if (local().stringForKey("colorscheme") == "colorscheme_brown") {
        ran.insert(6);
        EXPECT_EQ(beach->sortOrder(), 0.0);
        EXPECT_EQ(city->sortOrder(), 1.0);
    } else {
        EXPECT_EQ(beach->sortOrder(), 5.0);
    }
    if (local().boolForKey("EntriesPreselectVCSearchbarAlreadyShown")) {
        ran.insert(8);
        EXPECT_TRUE(local().boolForKey("EntriesSelectionVCSearchbarAlreadyShown"));
    }
    if (beach->iconName() == "747-tag") ran.insert(9);
    if (!beach->iconName()->ends_with(".png")) {
        ran.insert(10);
        if (!ran.count(9)) {
            EXPECT_EQ(beach->iconName(), "sun-x");  // every ".png" goes
        }
    }
    if (!beach->selectedEntriesContains(kite)) {
        ran.insert(11);
        EXPECT_FALSE(beach->packedEntriesContains(kite));
        EXPECT_TRUE(beach->selectedEntriesContains(towel));
        EXPECT_TRUE(beach->selectedEntriesContains(map));
        EXPECT_TRUE(beach->packedEntriesContains(towel));
    } else {
        EXPECT_TRUE(beach->packedEntriesContains(kite));
    }
    const auto bridge = callsLike({"sendPackItemCountModeChanged", "sendGroupSortModeChanged",
                                   "sendPackGroupModeChanged"});
    if (local().integerForKey(KITSettingsKeyPackCellTapMode) == 0) {
        ran.insert(12);
        EXPECT_EQ(local().integerForKey(KITSettingsKeyPacklistsSortingMode), 0);
        EXPECT_EQ(local().integerForKey(KITSettingsKeyCategorySortingMode), 0);
        EXPECT_EQ(local().integerForKey(KITSettingsKeyPackGroupMode), 0);
        EXPECT_EQ(s.planGroupMode(), KITPlanGroupMode::categories);
        EXPECT_EQ(local().integerForKey(KITSettingsKeyPlanGroupMode), 0);
        EXPECT_EQ(s.weightInputUnit(), KITWeightInputUnit::grams);  // en_GB weighs in grams
        EXPECT_EQ(local().integerForKey(KITSettingsKeyWeightInputUnit), 0);
        EXPECT_EQ(bridge, (std::vector<std::string>{"sendPackItemCountModeChanged", "sendGroupSortModeChanged",
                                                    "sendPackGroupModeChanged"}));
    } else {
        EXPECT_EQ(local().integerForKey(KITSettingsKeyPlanGroupMode), 1);
        EXPECT_TRUE(bridge.empty());
    }
    EXPECT_EQ(local().integerForKey(KITSettingsKeyPackItemCountMode), c.packItemCountMode);
    const auto backups = callsLike({"backupAllLists", "backupAllLists off main"});
    if (!backups.empty()) {
        ran.insert(13);
        EXPECT_EQ(backups, std::vector<std::string>{"backupAllLists"});
    }
    if (local().integerForKey("colormode") == 0) {
        ran.insert(14);
        EXPECT_EQ(local().integerForKey(KITSettingsKeyPackGroupExpandMode), 0);
    }
    if (s.exportPacklistImagesForDropbox()) {
        ran.insert(15);
        EXPECT_FALSE(s.exportPacklistImagesForSharing());
    }
    if (s.idleTimerDisabledWhenListIsOpen()) ran.insert(16);
    if (!ctx()->hasChanges()) {
        ran.insert(17);
        EXPECT_EQ(local().integerForKey(kVersionKey), 23);
    }
    EXPECT_EQ(ran, c.steps);
    EXPECT_EQ(printed.find("Init settings for v1.0.0") != std::string::npos, !c.stored.has_value());
    EXPECT_EQ(local().integerForKey(kVersionKey), c.storedAfter);
    EXPECT_EQ(s.settingsVersionInitializedInThisSession, c.session);

    int newerLines = 0;
    for (const auto& record : logs.records()) newerLines += record.message.find("newer") != std::string::npos;
    EXPECT_EQ(newerLines, c.newerVersionLogLines);

    // The quick actions, then the search index, 2 s after a backup.
    const std::vector<std::string> refreshNames = {"updateShortcutItems", "updateSpotlightIndex"};
    plat::rt::MainQueue::shared().advance(1.9);
    EXPECT_TRUE(callsLike(refreshNames).empty());
    plat::rt::MainQueue::shared().advance(0.1);
    EXPECT_EQ(callsLike(refreshNames), c.steps.count(13) ? refreshNames : std::vector<std::string>{});

    // The loader, with the version found at start-up.
    EXPECT_EQ(SettingsMigration::needsDataInitialization(s), c.loader);
    EXPECT_EQ(SettingsMigration::startDataInitializationIfNeeded(s), c.loader);
    EXPECT_EQ(s.initDataRunning, c.loader);
    finishLoader();
    EXPECT_EQ(loaderVersions, c.loader ? std::vector<enKitlistSettingsVersion>{c.session}
                                       : std::vector<enKitlistSettingsVersion>{});
    EXPECT_EQ(settingsInitializedPosts, c.loader ? 1 : 0);
    EXPECT_FALSE(s.initDataRunning);
    EXPECT_FALSE(s.initializerOpQueue);
    EXPECT_FALSE(SettingsMigration::needsDataInitialization(s));
}

INSTANTIATE_TEST_SUITE_P(StoredVersions, MigrationByVersionTest, ::testing::ValuesIn(kVersionCases),
                         [](const auto& info) {
                             std::string name = info.param.label;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

}  // namespace
