// The settings migration at start-up by the stored settings version, and the start, end and decline
// of the shipped-data loader that follows it.
#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/settings_manager.h"
#include "model/entry_dao.h"
#include "model/holiday_list_dao.h"
#include "model/kitlist_pro_data_initializer.h"
#include "model/settings_migration.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/operation_queue.h"
#include "platform/text/environment.h"
#include "support/foundation/log_capture.h"
#include "support/foundation/recording_extension_services.h"
#include "support/model/dao_fixture.h"
#include "support/model/recording_sync_manager.h"

namespace {

using plat::rt::NotificationCenter;
using plat::rt::UserDefaults;
using testing_support::InstalledRecordingServices;
using testing_support::InstalledRecordingSyncManager;
using testing_support::LogCapture;

// Tests write this key before start-up to pose as an earlier install, and read it afterwards to
// see whether the migration was recorded.
constexpr const char* kVersionKey = "KITSettingsVersionNumber";

// The settings manager is not created in SetUp but at the first call of settings(), so a test can
// fill the local store before. Two observers record how often and by whom the end of the settings
// work and of the loader is announced.
class SettingsMigrationTest : public DaoTest {
public:
    void SetUp() override {
        DaoTest::SetUp();
        // A fixed locale makes the weight unit predictable, since a fresh install takes it from
        // the locale.
        plat::text::Environment::setCurrentLocale("en_GB");
        // Drops the manager of an earlier test, so that the next settings() builds one from the
        // present local store.
        SettingsManager::resetSharedForTesting();
        settingsEnded = NotificationCenter::defaultCenter().addObserver(
            KitlistSettingsInitialized, [this](const plat::rt::Notification& note) {
                ++settingsInitializedPosts;
                // Only the address is kept, to compare with the manager's. It must not be
                // dereferenced later.
                settingsInitializedObject = note.object.get();
            });
        loaderEnded = NotificationCenter::defaultCenter().addObserver(
            KitlistDataInitialized, [this](const plat::rt::Notification& note) {
                // The loader is the sender of its own end, so the version it was given can be read
                // from it. The observer count below is recorded even if the sender is something
                // else.
                if (auto loader = note.objectAs<KitlistProDataInitializer>())
                    loaderVersions.push_back(loader->settingsVersion);
                // This observer and, when it registered in time, the settings store.
                observersAtLoaderEnd.push_back(
                    NotificationCenter::defaultCenter().observerCount(KitlistDataInitialized));
            });
    }
    void TearDown() override {
        // Managers of earlier tests stay alive: they must not answer this test's notifications.
        if (manager) {
            // No loader may still be at work while the shared state is taken down below.
            if (manager->initializerOpQueue) manager->initializerOpQueue->waitUntilAllOperationsAreFinished();
            NotificationCenter::defaultCenter().removeObserver(manager);
        }
        // The fixture's own changes are undone before the base class takes down the store.
        SettingsManager::resetSharedForTesting();
        plat::text::Environment::reset();
        DaoTest::TearDown();
    }

    // The settings store of this test, created over the local store as the test prepared it.
    SettingsManager& settings() {
        SettingsManager& s = SettingsManager::shared();
        // Remembered so that TearDown and nextStart() can unregister exactly this manager. A test
        // that resets the shared manager gets the new one recorded at its next settings() call.
        manager = &s;
        return s;
    }
    // This and helper() are public because the functions in kEndCases use them from outside the
    // class.
    static UserDefaults& local() { return UserDefaults::standard(); }
    static KITCoreDataHelper& helper() { return DaoTest::helper(); }

    // Waits for the loader's queue, then lets the main queue deliver its end.
    void finishLoader() {
        // The order matters: the loader's end reaches the main queue only once the loader has
        // finished, so draining the main queue first could miss it. The queue is held in a local
        // because the manager's own pointer is cleared when the end arrives.
        if (auto queue = settings().initializerOpQueue) queue->waitUntilAllOperationsAreFinished();
        plat::rt::MainQueue::shared().runUntilIdle();
    }

    // Keeps the recorded order and repeats, so one comparison checks which calls came, how often
    // and in what sequence. Two backups, for example, give "backupAllLists" twice.
    std::vector<std::string> callsLike(const std::vector<std::string>& names) const {
        std::vector<std::string> out;
        for (const auto& call : services.calls())
            if (std::find(names.begin(), names.end(), call) != names.end()) out.push_back(call);
        return out;
    }

    InstalledRecordingServices services;
    // Writes into the log of `services`, which puts the calls of both recorders in one sequence.
    // It has to be declared after `services`, because members are built in order of declaration.
    InstalledRecordingSyncManager sync{services.log};
    SettingsManager* manager = nullptr;
    int settingsInitializedPosts = 0;
    const void* settingsInitializedObject = nullptr;
    std::vector<enKitlistSettingsVersion> loaderVersions;
    std::vector<std::size_t> observersAtLoaderEnd;
    std::shared_ptr<void> settingsEnded;
    std::shared_ptr<void> loaderEnded;
};

// ---- which steps run for which stored version ----

struct VersionCase {
    const char* label;
    std::optional<int> stored;  // none: the key is absent
    std::set<int> steps;        // the numbered migration steps whose effects show
    int packItemCountMode;      // the raw value stored afterwards (7 before)
    // The version found at start-up, which the loader is given later. A stored 24 counts as the
    // current one, 23.
    enKitlistSettingsVersion session;
    int storedAfter;
    // Whether the shipped-data loader has to start: true for an absent version and for those below
    // 20.
    bool loader;
    int newerVersionLogLines;
};

// GoogleTest finds this by argument type and prints the label for a failing case instead of the
// raw bytes of the struct.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.label; }

// A fresh install runs every step that version 1 runs except 8, the one that marks the search bars
// as already shown.
const std::set<int> kAllButSearchbars = {6, 9, 10, 11, 12, 13, 14, 15, 16, 17};

// The rows sit where the set of steps changes: 10 no longer needs step 6, 15 drops 8 and 9, 16
// drops 10, 17 drops 11 and 12, 20 drops 13, and 22 drops 14 and 15. 17 and 19 run the same steps,
// and 19 is the last version that still starts the loader. The item count mode becomes 0 on a
// fresh install and 1 up to version 16. From 17 on it keeps its 7, since step 12 no longer runs.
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

// The steps are not watched directly. Each leaves a trace in the settings, the lists or the
// recorded calls. The numbers of the traces found are gathered in `ran` and compared with the row,
// so both a missing and a surplus step fail.
TEST_P(MigrationByVersionTest, RunsTheStepsOfItsVersionAndStartsTheLoaderBelow20) {
    const VersionCase& c = GetParam();

    // Settings that differ from what the migration writes, so each write shows.
    if (c.stored) local().setInteger(*c.stored, kVersionKey);
    local().setString("colorscheme_blue", "colorscheme");
    local().setInteger(3, "colormode");
    // The migration writes 0 or 1 here, so 7 can only mean that the value was left alone.
    local().setInteger(7, KITSettingsKeyPackItemCountMode);
    local().setInteger(1, KITSettingsKeyPackCellTapMode);
    local().setInteger(2, KITSettingsKeyPacklistsSortingMode);
    local().setInteger(1, KITSettingsKeyCategorySortingMode);
    local().setInteger(1, KITSettingsKeyPackGroupMode);
    local().setInteger(1, KITSettingsKeyPackGroupExpandMode);
    // Step 15 turns this on and the sharing switch below off, so both start the other way round.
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
    // Both lists are saved ones with sort orders 5 and 7. Step 6 renumbers them 0 and 1 and keeps
    // their sequence.
    beach->setShouldBeSaved(true);
    beach->setSortOrder(5.0);
    // Has ".png" in the middle and at the end, to show that step 10 removes each occurrence and
    // not just the ending.
    beach->setIconName("sun.png-x.png");
    beach->addSelectedCategoriesObject(kept);
    // One item for each outcome of step 11: the towel stays because its category is selected, the
    // map stays because it has no category, and the kite goes.
    auto towel = item("Towel", kept), kite = item("Kite", dropped), map = item("Map");
    for (const auto& e : {towel, kite, map}) beach->addSelectedEntriesObject(e);
    for (const auto& e : {towel, kite}) beach->addPackedEntriesObject(e);
    auto city = ctx()->insert<HolidayList>();
    city->setName("City");
    city->setShouldBeSaved(true);
    city->setSortOrder(7.0);
    city->setIconName("747-tag");
    // With all this saved, the free text set next is the only pending change. hasChanges() then
    // tells whether the migration saved.
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    beach->setFreeText("unsaved change");  // shows whether the migration saves

    LogCapture logs;
    // The printed output is caught because the line "Init settings for v1.0.0" is expected for an
    // absent version alone.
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
    // Step 9 gives the list an icon name that the migration has to replace as a whole, unlike step
    // 10, which only shortens it.
    if (beach->iconName() == "747-tag") ran.insert(9);
    if (!beach->iconName()->ends_with(".png")) {
        ran.insert(10);
        // After step 9 the name is "747-tag", which holds no ".png", so step 10 cannot be told
        // apart and is counted as run. Version 15 runs 10 without 9, and there the exact result
        // "sun-x" is checked.
        if (!ran.count(9)) {
            EXPECT_EQ(beach->iconName(), "sun-x");  // every ".png" goes
        }
    }
    // The kite has to leave the planned and the packed items together. Without step 11 it has to
    // remain in both.
    if (!beach->selectedEntriesContains(kite)) {
        ran.insert(11);
        EXPECT_FALSE(beach->packedEntriesContains(kite));
        EXPECT_TRUE(beach->selectedEntriesContains(towel));
        EXPECT_TRUE(beach->selectedEntriesContains(map));
        EXPECT_TRUE(beach->packedEntriesContains(towel));
    } else {
        EXPECT_TRUE(beach->packedEntriesContains(kite));
    }
    // Just these three messages are looked at, in the order they were sent. Step 12 changes more
    // settings than it sends messages for.
    const auto bridge =
        callsLike({"sendPackItemCountModeChanged", "sendGroupSortModeChanged", "sendPackGroupModeChanged"});
    if (local().integerForKey(KITSettingsKeyPackCellTapMode) == 0) {
        ran.insert(12);
        EXPECT_EQ(local().integerForKey(KITSettingsKeyPacklistsSortingMode), 0);
        EXPECT_EQ(local().integerForKey(KITSettingsKeyCategorySortingMode), 0);
        EXPECT_EQ(local().integerForKey(KITSettingsKeyPackGroupMode), 0);
        EXPECT_EQ(s.planGroupMode(), KITPlanGroupMode::categories);
        EXPECT_EQ(local().integerForKey(KITSettingsKeyPlanGroupMode), 0);
        EXPECT_EQ(s.weightInputUnit(), KITWeightInputUnit::grams);  // en_GB weighs in grams
        // The key held 1, so grams had to be written over it. Where the key is absent, grams leave
        // it unwritten, as the locale test below shows.
        EXPECT_EQ(local().integerForKey(KITSettingsKeyWeightInputUnit), 0);
        EXPECT_EQ(bridge, (std::vector<std::string>{"sendPackItemCountModeChanged", "sendGroupSortModeChanged",
                                                    "sendPackGroupModeChanged"}));
    } else {
        EXPECT_EQ(local().integerForKey(KITSettingsKeyPlanGroupMode), 1);
        EXPECT_TRUE(bridge.empty());
    }
    EXPECT_EQ(local().integerForKey(KITSettingsKeyPackItemCountMode), c.packItemCountMode);
    // Both names are asked for, so that a backup recorded as running off the main thread makes the
    // comparison fail instead of going unnoticed.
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
    // Step 17 is the save. The pending free text is gone from the changes only if it was written,
    // and then the version must read 23 as well.
    if (!ctx()->hasChanges()) {
        ran.insert(17);
        EXPECT_EQ(local().integerForKey(kVersionKey), 23);
    }
    EXPECT_EQ(ran, c.steps);
    EXPECT_EQ(printed.find("Init settings for v1.0.0") != std::string::npos, !c.stored.has_value());
    // A stored 24 stays 24: settings of a newer version are not marked down to 23.
    EXPECT_EQ(local().integerForKey(kVersionKey), c.storedAfter);
    EXPECT_EQ(s.settingsVersionInitializedInThisSession, c.session);

    int newerLines = 0;
    // Each comparison adds 1 or 0. Only the row with 24 expects such a line.
    for (const auto& record : logs.records()) newerLines += record.message.find("newer") != std::string::npos;
    EXPECT_EQ(newerLines, c.newerVersionLogLines);

    // The quick actions, then the search index, 2 s after a backup.
    const std::vector<std::string> refreshNames = {"updateShortcutItems", "updateSpotlightIndex"};
    // The queue's clock is moved by hand: nothing may have happened after 1.9 s, and the further
    // 0.1 s reaches the 2 s. Rows without step 13 made no backup, so for them the list stays
    // empty.
    plat::rt::MainQueue::shared().advance(1.9);
    EXPECT_TRUE(callsLike(refreshNames).empty());
    plat::rt::MainQueue::shared().advance(0.1);
    EXPECT_EQ(callsLike(refreshNames), c.steps.count(13) ? refreshNames : std::vector<std::string>{});

    // The loader, with the version found at start-up.
    EXPECT_EQ(SettingsMigration::needsDataInitialization(s), c.loader);
    EXPECT_EQ(SettingsMigration::startDataInitializationIfNeeded(s), c.loader);
    EXPECT_EQ(s.initDataRunning, c.loader);
    // Also called when no loader was started. It then only drains the main queue, which would
    // bring out an unexpected announcement.
    finishLoader();
    EXPECT_EQ(loaderVersions,
              c.loader ? std::vector<enKitlistSettingsVersion>{c.session} : std::vector<enKitlistSettingsVersion>{});
    // Two observers means the fixture's and the manager's: the manager was listening by the time
    // the loader ended.
    EXPECT_EQ(observersAtLoaderEnd, c.loader ? std::vector<std::size_t>{2} : std::vector<std::size_t>{});
    EXPECT_EQ(settingsInitializedPosts, c.loader ? 1 : 0);
    EXPECT_FALSE(s.initDataRunning);
    EXPECT_FALSE(s.initializerOpQueue);
    // The stored version was below 20 in the loader rows, yet once the loader has ended the same
    // session does not ask for it again.
    EXPECT_FALSE(SettingsMigration::needsDataInitialization(s));
}

INSTANTIATE_TEST_SUITE_P(StoredVersions, MigrationByVersionTest, ::testing::ValuesIn(kVersionCases),
                         [](const auto& info) {
                             std::string name = info.param.label;
                             // Test names may not contain spaces, so "v24 newer" becomes
                             // "v24_newer".
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// ---- the stored number ----

TEST_F(SettingsMigrationTest, StoredVersionReadsUnknownNumbersAsFreshAndNewerOnesAsCurrent) {
    struct Case {
        const char* label;
        std::optional<plat::rt::PropertyValue> stored;
        enKitlistSettingsVersion expected;
    };
    // The text "7" is read as the number 7 and gives KITS_V1_4_0. The real 19.9 is cut, not
    // rounded, to 19 and gives KITS_V3_2_5. Anything above 23 is held at the current version.
    const Case cases[] = {
        {"absent", std::nullopt, KITS_FRESH_INSTALL},
        {"negative", plat::rt::PropertyValue(-1), KITS_FRESH_INSTALL},
        {"text that is no number", plat::rt::PropertyValue("abc"), KITS_FRESH_INSTALL},
        {"text of a number", plat::rt::PropertyValue("7"), KITS_V1_4_0},
        {"real", plat::rt::PropertyValue(19.9), KITS_V3_2_5},
        {"current", plat::rt::PropertyValue(23), KITS_V3_6_1},
        {"newer", plat::rt::PropertyValue(24), KITS_V3_6_1},
        {"far newer", plat::rt::PropertyValue(1000), KITS_V3_6_1},
    };
    for (const Case& c : cases) {
        if (c.stored)
            local().setObject(*c.stored, kVersionKey);
        else
            local().removeObjectForKey(kVersionKey);
        EXPECT_EQ(SettingsMigration::storedSettingsVersion(settings()), c.expected) << c.label;
    }
}

// ---- the weight unit follows the locale ----

TEST_F(SettingsMigrationTest, FreshInstallTakesTheWeightUnitOfTheLocale) {
    struct Case {
        const char* locale;
        KITWeightInputUnit unit;
        std::optional<int> stored;  // none: the key stays unwritten (grams is what it held)
    };
    // Ounces are stored as 1. For grams the test expects no key at all, because the manager
    // already answers grams without one.
    const Case cases[] = {{"en_US", KITWeightInputUnit::ounces, 1}, {"de_DE", KITWeightInputUnit::grams, std::nullopt}};
    for (const Case& c : cases) {
        plat::text::Environment::setCurrentLocale(c.locale);
        // Each locale needs a new manager and, below, absent keys. Otherwise the second case would
        // start as an already migrated install with the first one's unit.
        SettingsManager::resetSharedForTesting();
        local().removeObjectForKey(kVersionKey);
        local().removeObjectForKey(KITSettingsKeyWeightInputUnit);
        DaoTest::printed([&] { SettingsMigration::initializeSettings(settings()); });
        EXPECT_EQ(settings().weightInputUnit(), c.unit) << c.locale;
        EXPECT_EQ(local().hasObjectForKey(KITSettingsKeyWeightInputUnit), c.stored.has_value()) << c.locale;
        if (c.stored) {
            EXPECT_EQ(local().integerForKey(KITSettingsKeyWeightInputUnit), *c.stored) << c.locale;
        }
    }
}

// ---- the version is recorded only with the data ----

TEST_F(SettingsMigrationTest, FailedSaveKeepsTheOldVersionSoTheStepsRunAgainAtTheNextStart) {
    local().setInteger(KITS_V3_2_5, kVersionKey);
    helper().cleanUp();  // the store closes under the migration: nothing can be written
    {
        LogCapture logs;
        DaoTest::printed([&] { SettingsMigration::initializeSettings(settings()); });
        EXPECT_EQ(local().integerForKey(kVersionKey), KITS_V3_2_5);
        int errors = 0;
        for (const auto& record : logs.records())
            errors +=
                record.level == spdlog::level::err && record.message.find("settings version") != std::string::npos;
        // Exactly one error has to name the settings version, so the failed save is reported and
        // not repeated for each step.
        EXPECT_EQ(errors, 1);
    }
    // The session still knows the version it started from, although nothing could be recorded.
    EXPECT_EQ(settings().settingsVersionInitializedInThisSession, KITS_V3_2_5);

    // The next start: the store opens again and the same steps run.
    helper().resetForTesting();
    openStore();
    // A new manager stands for the new process. The local store is kept, and its 19 is what makes
    // the steps run again.
    SettingsManager::resetSharedForTesting();
    DaoTest::printed([&] { SettingsMigration::initializeSettings(settings()); });
    EXPECT_EQ(local().integerForKey(kVersionKey), 23);
    EXPECT_EQ(settings().settingsVersionInitializedInThisSession, KITS_V3_2_5);
    // One backup per start: step 13 ran in the failed start and again in this one. The steps
    // therefore have to bear being run twice.
    EXPECT_EQ(callsLike({"backupAllLists"}), (std::vector<std::string>{"backupAllLists", "backupAllLists"}));
}

// ---- waiting for the store ----

TEST_F(SettingsMigrationTest, BeforeTheStoreIsReadyTheMigrationWaitsAndRunsOnceWhenItIs) {
    // Puts the helper back to the state before a store is open, undoing the opening done by the
    // fixture.
    helper().resetForTesting();
    SettingsMigration::initializeSettings(settings());
    SettingsMigration::initializeSettings(settings());  // asked again while waiting: still one run
    EXPECT_FALSE(local().hasObjectForKey(kVersionKey));
    EXPECT_FALSE(SettingsMigration::startDataInitializationIfNeeded(settings()));  // nothing known yet
    EXPECT_FALSE(settings().initDataRunning);

    openStore();  // opens the store and announces it on the main thread
    // No main queue is run in between: when the store is announced on the main thread, the
    // migration runs within the announcement.
    EXPECT_EQ(local().integerForKey(kVersionKey), 23);
    // A second announcement must find nobody waiting any more. A repeated migration would show as
    // a second backup.
    NotificationCenter::defaultCenter().post(KITCoreDataHelperStoreReadyNotification);
    EXPECT_EQ(callsLike({"backupAllLists"}), std::vector<std::string>{"backupAllLists"});
    EXPECT_TRUE(SettingsMigration::needsDataInitialization(settings()));
}

TEST_F(SettingsMigrationTest, StoreReadyOnAnotherThreadMigratesOnTheMainQueue) {
    // Only the ready flag is lowered and raised again here. The migration is asked for while it is
    // down, so it has to wait for the notification.
    helper().setStoreReadyForTesting(false);
    SettingsMigration::initializeSettings(settings());
    helper().setStoreReadyForTesting(true);
    // Joined before the check, so the notification has been fully delivered on the other thread.
    // The version still being absent then shows that no migration ran there.
    std::thread([] { NotificationCenter::defaultCenter().post(KITCoreDataHelperStoreReadyNotification); }).join();
    EXPECT_FALSE(local().hasObjectForKey(kVersionKey));

    DaoTest::printed([] { plat::rt::MainQueue::shared().runUntilIdle(); });
    EXPECT_EQ(local().integerForKey(kVersionKey), 23);
    EXPECT_EQ(callsLike({"backupAllLists", "backupAllLists off main"}), std::vector<std::string>{"backupAllLists"});
}

// ---- the end of the data work is announced once, whatever happens ----

struct EndCase {
    const char* label;
    std::optional<int> stored;                                          // the version before start-up
    std::function<void(SettingsMigrationTest&, SettingsManager&)> run;  // after start-up
    // Whether the end of a loader is expected, not whether it loaded anything: with the store
    // closed it runs and ends but leaves no items.
    bool loaderRan;
    bool inventoryLoaded;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.label; }

// Each row takes another way from start-up to the end of the data work. The test body then makes
// the same checks for all of them.
const EndCase kEndCases[] = {
    {"loader ends", std::nullopt,
     [](SettingsMigrationTest& t, SettingsManager& s) {
         // A failing ASSERT leaves only this function. The test body still goes on to its own
         // checks.
         ASSERT_TRUE(SettingsMigration::startDataInitializationIfNeeded(s));
         t.finishLoader();
     },
     true, true},
    {"loader finds no store", std::nullopt,
     [](SettingsMigrationTest& t, SettingsManager& s) {
         // Closed after the migration and before the loader starts, so the loader meets a store it
         // cannot use. Its end must be announced all the same.
         t.helper().cleanUp();
         ASSERT_TRUE(SettingsMigration::startDataInitializationIfNeeded(s));
         t.finishLoader();
     },
     true, false},
    {"started twice", std::nullopt,
     [](SettingsMigrationTest& t, SettingsManager& s) {
         ASSERT_TRUE(SettingsMigration::startDataInitializationIfNeeded(s));
         auto queue = s.initializerOpQueue;
         ASSERT_TRUE(SettingsMigration::startDataInitializationIfNeeded(s));
         // The second start also answers true but keeps the queue of the first, so only one loader
         // runs.
         EXPECT_EQ(s.initializerOpQueue, queue);
         t.finishLoader();
     },
     true, true},
    {"declined", std::nullopt,
     [](SettingsMigrationTest&, SettingsManager& s) { SettingsMigration::declineDataInitialization(s); }, false, false},
    {"declined while the loader's end is on its way", std::nullopt,
     [](SettingsMigrationTest&, SettingsManager& s) {
         ASSERT_TRUE(SettingsMigration::startDataInitializationIfNeeded(s));
         s.initializerOpQueue->waitUntilAllOperationsAreFinished();  // its end waits on the main queue
         // Both the decline and the loader's waiting end could announce now, yet one announcement
         // is expected. The items already loaded stay.
         SettingsMigration::declineDataInitialization(s);
         plat::rt::MainQueue::shared().runUntilIdle();
     },
     true, true},
    {"import from the settings screen", 23,
     [](SettingsMigrationTest& t, SettingsManager& s) {
         SettingsMigrationTest::local().setBool(true, kDataFilledKey);  // taken for loaded before
         // Start-up would not load anything with version 23 stored. An import asked for by the
         // user loads nevertheless.
         SettingsMigration::importInitialDatabase(s);
         EXPECT_TRUE(s.initDataRunning);
         t.finishLoader();
     },
     true, true},
};

class DataInitializationEndTest : public SettingsMigrationTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(DataInitializationEndTest, AnnouncesTheEndOnceAndLeavesNothingRunning) {
    const EndCase& c = GetParam();
    if (c.stored) local().setInteger(*c.stored, kVersionKey);
    SettingsManager& s = settings();
    DaoTest::printed([&] { SettingsMigration::initializeSettings(s); });
    c.run(*this, s);
    // Delivers whatever is still queued, so that a late second announcement is counted below.
    plat::rt::MainQueue::shared().runUntilIdle();

    EXPECT_EQ(settingsInitializedPosts, 1);
    EXPECT_EQ(settingsInitializedObject, static_cast<const void*>(&s));
    EXPECT_EQ(loaderVersions.size(), c.loaderRan ? 1u : 0u);
    // Whoever started the loader was registered when it ended.
    EXPECT_EQ(observersAtLoaderEnd, c.loaderRan ? std::vector<std::size_t>{2} : std::vector<std::size_t>{});
    // The manager stops listening at every kind of end, including a decline. If it stayed, it
    // would answer the end of a later load too.
    EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(KitlistDataInitialized), 1u);  // ours alone
    EXPECT_FALSE(s.initDataRunning);
    EXPECT_FALSE(s.initializerOpQueue);
    // Whatever the ending, the session now counts as current, and the two checks below confirm
    // that no load is wanted or started.
    EXPECT_EQ(s.settingsVersionInitializedInThisSession, KITS_V3_6_1);
    EXPECT_FALSE(SettingsMigration::needsDataInitialization(s));
    EXPECT_FALSE(SettingsMigration::startDataInitializationIfNeeded(s));
    // Skipped where the row has closed the store, since the items cannot be fetched then.
    if (helper().defaultContext()->isUsable()) {
        EXPECT_EQ(!EntryDAO::fetchVisibleEntries().empty(), c.inventoryLoaded);
        // The key and the items go together: a decline leaves neither.
        EXPECT_EQ(local().boolForKey(kDataFilledKey), c.inventoryLoaded);
    }
}

INSTANTIATE_TEST_SUITE_P(Outcomes, DataInitializationEndTest, ::testing::ValuesIn(kEndCases), [](const auto& info) {
    std::string name = info.param.label;
    // Test names allow letters, digits and underscores, and these labels also hold spaces and an
    // apostrophe. The cast is needed because isalnum is undefined for negative char values.
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// ---- a load cut short by the end of the process runs again at the next start ----

constexpr const char* kLoadStartedKey = "KITSettingsDataInitializationStarted";
// The shipped items are numbered 1 to 688. A change of the shipped data has to be followed here,
// in the category count and in the 688 of the case table below.
constexpr std::size_t kShippedItems = 688;
constexpr std::size_t kShippedCategories = 28;

// No process is really killed. The tests write the settings and items that such a process would
// leave, then nextStart() rebuilds the manager, the store and the settings from their files.
class InterruptedLoadTest : public SettingsMigrationTest {
public:
    // A new process over the same store file and settings file.
    void nextStart() {
        // Without this the manager of the previous start would still answer notifications beside
        // the new one.
        if (manager) NotificationCenter::defaultCenter().removeObserver(manager);
        manager = nullptr;
        helper().resetForTesting();
        UserDefaults::resetForTesting();  // read back from the file, as a new process does
        // Opened before the migration is asked for, so that it runs at once instead of waiting for
        // the store.
        openStore();
        SettingsManager::resetSharedForTesting();
        // Cleared so that the tests judge each start by its own loads and announcements.
        loaderVersions.clear();
        settingsInitializedPosts = 0;
        DaoTest::printed([&] { SettingsMigration::initializeSettings(settings()); });
    }
    // What the lists overview does at its first appearance; whether a load ran.
    bool firstAppearance() {
        if (!SettingsMigration::needsDataInitialization(settings())) return false;
        bool started = SettingsMigration::startDataInitializationIfNeeded(settings());
        EXPECT_TRUE(started);
        finishLoader();
        // Holds only while the count began at 0, as it does in a new test or after nextStart().
        EXPECT_EQ(settingsInitializedPosts, 1);
        return started;
    }
    // The shipped items numbered up to `upTo` saved in the store, as a load that reached the file
    // leaves them.
    void shippedItemsSaved(std::int64_t upTo) {
        // The loader is run directly on a queue of its own, not through SettingsMigration, because
        // this only prepares data.
        auto loader = std::make_shared<KitlistProDataInitializer>(KITS_FRESH_INSTALL);
        plat::rt::OperationQueue queue;
        queue.addOperation(loader);
        queue.waitUntilAllOperationsAreFinished();
        // Delivers this loader's end now, so that it is not taken for the end of the load under
        // test.
        plat::rt::MainQueue::shared().runUntilIdle();
        // Everything is loaded first and the surplus deleted: with 300, the items 301 to 688 go,
        // and with 688 none do. An item without a number counts as 0 and stays.
        for (const auto& e : all<Entry>())
            if (e->intID().value_or(0) > upTo) ctx()->deleteObject(e);
        ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    }
    // Every shipped item once, in the store file.
    void expectShippedItemsOnce() {
        // Reopens the store, so that the counts come from the file and not from objects still in
        // memory.
        restart();
        std::set<std::int64_t> numbers;
        std::size_t items = 0;
        for (const auto& e : all<Entry>()) {
            ++items;
            // Items without a number all read as -1, so a second one fails as a duplicate.
            const std::int64_t number = e->intID().value_or(-1);
            EXPECT_TRUE(numbers.insert(number).second) << "item " << number << " twice";
        }
        EXPECT_EQ(items, kShippedItems);
        EXPECT_EQ(numbers.size(), kShippedItems);
        EXPECT_EQ(all<KITCategory>().size(), kShippedCategories);
        // The same count among the visible items shows that no shipped item was saved hidden.
        EXPECT_EQ(EntryDAO::fetchVisibleEntries().size(), kShippedItems);
    }
};

TEST_F(InterruptedLoadTest, TheMarkStandsWhileTheLoaderRunsAndIsGoneWhenItEnds) {
    // Read from the settings file itself: that is what a process killed meanwhile leaves behind.
    std::vector<bool> markedAtLoaderEnd;
    auto token = NotificationCenter::defaultCenter().addObserver(KitlistDataInitialized, [&](const auto&) {
        // A second UserDefaults over the same path reads what is on disk at this moment, not what
        // the shared one holds in memory.
        markedAtLoaderEnd.push_back(UserDefaults(local().filePath()).hasObjectForKey(kLoadStartedKey));
    });
    DaoTest::printed([&] { SettingsMigration::initializeSettings(settings()); });
    // The migration alone sets no mark. It appears only when a load is started.
    EXPECT_FALSE(local().hasObjectForKey(kLoadStartedKey));
    ASSERT_TRUE(firstAppearance());
    // One entry, and true: the loader ended once, and the mark was still in the file then. It may
    // go only after the end, or a process killed shortly before would lose its second try.
    EXPECT_EQ(markedAtLoaderEnd, std::vector<bool>{true});
    EXPECT_FALSE(UserDefaults(local().filePath()).hasObjectForKey(kLoadStartedKey));
}

TEST_F(InterruptedLoadTest, ALoadCutShortRunsAgainAtTheNextStartAndLeavesEveryShippedItemOnce) {
    struct Case {
        const char* label;
        int markedVersion;       // the version the cut-short load was started with
        std::int64_t savedUpTo;  // shipped items already in the file: numbers 1 to this
    };
    const Case cases[] = {
        {"before anything reached the file", KITS_FRESH_INSTALL, 0},
        {"after part of the items reached the file", KITS_FRESH_INSTALL, 300},
        {"after every item reached the file", KITS_FRESH_INSTALL, 688},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        clearStore();
        // The previous case ended with this key set, and a store that counts as loaded would spoil
        // the preparation.
        local().removeObjectForKey(kDataFilledKey);
        if (c.savedUpTo > 0) shippedItemsSaved(c.savedUpTo);
        // What the process left behind: the migration done, the load begun, nothing recorded as loaded.
        local().setInteger(KITS_V3_6_1, kVersionKey);
        // The mark holds the version the load was started with, because the settings version
        // already reads 23 and can no longer tell.
        local().setInteger(c.markedVersion, kLoadStartedKey);
        local().removeObjectForKey(kDataFilledKey);

        nextStart();
        // Version 23 alone asks for no load, as the version table shows, so the mark is what calls
        // for this one.
        EXPECT_TRUE(SettingsMigration::needsDataInitialization(settings()));
        ASSERT_TRUE(firstAppearance());
        EXPECT_EQ(loaderVersions,
                  std::vector<enKitlistSettingsVersion>{static_cast<enKitlistSettingsVersion>(c.markedVersion)});
        EXPECT_FALSE(SettingsMigration::needsDataInitialization(settings()));
        EXPECT_TRUE(local().boolForKey(kDataFilledKey));
        // With 300 items already saved, the second load has to add the other 388 and must not
        // repeat the first.
        expectShippedItemsOnce();

        // The start after that has nothing left to do.
        nextStart();
        EXPECT_FALSE(firstAppearance());
        EXPECT_FALSE(SettingsMigration::startDataInitializationIfNeeded(settings()));
        // nextStart() emptied this list, so any entry would come from a load in this start.
        EXPECT_TRUE(loaderVersions.empty());
    }
}

TEST_F(InterruptedLoadTest, AnUpgradeCutShortRunsAgainWithTheVersionItHadBefore) {
    local().setInteger(KITS_V3_6_1, kVersionKey);
    local().setInteger(KITS_V3_2_5, kLoadStartedKey);
    nextStart();
    // The two versions part here: the session reports 23 from the settings, while the loader below
    // is given the 19 from the mark.
    EXPECT_EQ(settings().settingsVersionInitializedInThisSession, KITS_V3_6_1);
    ASSERT_TRUE(firstAppearance());
    EXPECT_EQ(loaderVersions, std::vector<enKitlistSettingsVersion>{KITS_V3_2_5});
    nextStart();
    EXPECT_FALSE(firstAppearance());
}

TEST_F(InterruptedLoadTest, ADeclinedOrFinishedLoadIsNeverStartedAgain) {
    struct Case {
        const char* label;
        bool cutShortBefore;  // an earlier start's load was cut short
        bool declined;
        std::size_t items;
    };
    const Case cases[] = {
        {"declined at the first start", false, true, 0},
        {"declined when a cut-short load would run again", true, true, 0},
        {"finished at the first start", false, false, kShippedItems},
        {"finished when it ran again", true, false, kShippedItems},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        clearStore();
        local().removeObjectForKey(kDataFilledKey);
        // With all three keys gone the case begins as a first start. The branch below then sets
        // two of them for a load that was cut short.
        local().removeObjectForKey(kLoadStartedKey);
        local().removeObjectForKey(kVersionKey);
        if (c.cutShortBefore) {
            local().setInteger(KITS_V3_6_1, kVersionKey);
            local().setInteger(KITS_FRESH_INSTALL, kLoadStartedKey);
        }
        nextStart();
        ASSERT_TRUE(SettingsMigration::needsDataInitialization(settings()));
        if (c.declined) {
            // Declining has to announce the end as well, or whoever waits for the data would wait
            // on.
            SettingsMigration::declineDataInitialization(settings());
            EXPECT_EQ(settingsInitializedPosts, 1);
        } else {
            ASSERT_TRUE(firstAppearance());
        }
        // Declined or finished, the mark is removed. Left standing, it would bring the load back
        // at the next start.
        EXPECT_FALSE(local().hasObjectForKey(kLoadStartedKey));

        // Two further starts, to show that the decision is kept in the settings and does not just
        // hold for one session.
        for (int start = 0; start < 2; ++start) {
            nextStart();
            EXPECT_FALSE(SettingsMigration::needsDataInitialization(settings()));
            EXPECT_FALSE(SettingsMigration::startDataInitializationIfNeeded(settings()));
            // A load started by mistake would report its end here and fail the next check.
            finishLoader();
            EXPECT_TRUE(loaderVersions.empty());
            EXPECT_EQ(EntryDAO::fetchVisibleEntries().size(), c.items);
        }
    }
}

}  // namespace
