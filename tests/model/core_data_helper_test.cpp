// Setting up the store: the one-time move from the documents folder, readiness, termination; the
// check whether the cloud is there.
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/localization.h"
#include "foundation/settings_manager.h"
#include "foundation/settings_version.h"
#include "model/kitbag_model.h"
#include "platform/runtime/log_stderr.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/paths.h"
#include "support/foundation/log_capture.h"
#include "support/model/model_fixture.h"
#include "support/model/recording_sync_presenter.h"

namespace fs = std::filesystem;

namespace {

const char* kFlag = "sqliteInAppGroup";

class StackSetUpTest : public ModelTest {
protected:
    fs::path documents() const { return plat::rt::paths::documents(); }
    fs::path group() const { return plat::rt::paths::group(); }
    plat::rt::UserDefaults& suite() { return *plat::rt::UserDefaults::suite(plat::rt::kAppGroupIdentifier); }

    // A store as an older version left it in the documents folder, with lists named `names`.
    // It stays open while the test runs, so its write-ahead log is still beside it.
    void makeOldStore(std::initializer_list<const char*> names) {
        fs::create_directories(documents());
        oldStack = plat::store::Stack::open(documents() / "Kitbag.sqlite", loadKitbagModel());
        ASSERT_TRUE(oldStack->isOpen());
        for (const char* n : names) oldStack->defaultContext()->insert<HolidayList>()->setName(n);
        ASSERT_TRUE(oldStack->defaultContext()->saveToPersistentStoreAndWait());
    }
    std::vector<std::string> listNames() {
        std::vector<std::string> out;
        for (const auto& l : all<HolidayList>()) out.push_back(l->name().value_or(""));
        return out;
    }
    std::string runSetUp() {
        testing_support::startLogText();
        helper().setupCoreDataStack();
        return testing_support::loggedText();
    }
    void TearDown() override {
        if (oldStack) oldStack->cleanUp();
        ModelTest::TearDown();
    }
    std::shared_ptr<plat::store::Stack> oldStack;
};

}  // namespace

TEST_F(StackSetUpTest, AFreshInstallCreatesTheStoreInTheContainerAndSetsTheFlag) {
    int posted = 0;
    auto token = plat::rt::NotificationCenter::defaultCenter().addObserver(KITCoreDataHelperStoreReadyNotification,
                                                                           [&](const plat::rt::Notification& n) {
                                                                               ++posted;
                                                                               EXPECT_EQ(n.object, nullptr);
                                                                               EXPECT_TRUE(helper().storeReady());
                                                                           });
    std::string out = runSetUp();
    EXPECT_NE(out.find("core data setup"), std::string::npos);
    EXPECT_TRUE(helper().storeReady());
    EXPECT_EQ(posted, 1);
    EXPECT_TRUE(suite().boolForKey(kFlag));
    EXPECT_EQ(KITCoreDataHelper::appGroupStoreURL(), group() / "Kitbag.sqlite");
    EXPECT_TRUE(fs::exists(group() / "Kitbag.sqlite"));
    EXPECT_FALSE(fs::exists(documents() / "Kitbag.sqlite"));
    ASSERT_TRUE(ctx()->isUsable());
    ctx()->insert<HolidayList>()->setName("first");
    // A second call changes nothing and announces nothing.
    EXPECT_EQ(runSetUp(), "");
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(listNames(), std::vector<std::string>{"first"});
}

TEST_F(StackSetUpTest, AnUpdateCopiesTheStoreWithItsCompanionsAndKeepsTheOriginals) {
    makeOldStore({"Alpen", "Strand"});
    ASSERT_TRUE(fs::exists(documents() / "Kitbag.sqlite-wal"));
    runSetUp();
    for (const char* name : {"Kitbag.sqlite", "Kitbag.sqlite-wal", "Kitbag.sqlite-shm"}) {
        EXPECT_TRUE(fs::exists(documents() / name)) << name;
        EXPECT_TRUE(fs::exists(group() / name)) << name;
    }
    EXPECT_FALSE(fs::exists(group() / "Kitbag.sqlite.moving"));
    EXPECT_TRUE(suite().boolForKey(kFlag));
    EXPECT_EQ(listNames(), (std::vector<std::string>{"Alpen", "Strand"}));
    // The copy and the original are separate stores from now on.
    ctx()->insert<HolidayList>()->setName("new");
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    EXPECT_EQ(oldStack->defaultContext()->count(plat::store::FetchRequest("HolidayList")), 2u);
    // Later launches leave the documents folder alone.
    helper().resetForTesting();
    runSetUp();
    EXPECT_EQ(listNames(), (std::vector<std::string>{"Alpen", "Strand", "new"}));
}

TEST_F(StackSetUpTest, AnOldStoreWithoutLogIsMovedAndAStrayLogInTheContainerIsNotAppliedToIt) {
    makeOldStore({"Alpen"});
    oldStack->cleanUp();  // a clean close folds the log into the file and removes it
    oldStack.reset();
    ASSERT_FALSE(fs::exists(documents() / "Kitbag.sqlite-wal"));
    // A log of another store, left in the container.
    fs::create_directories(group());
    {
        const fs::path elsewhere = home.path() / "elsewhere";
        fs::create_directories(elsewhere);
        auto other = plat::store::Stack::open(elsewhere / "Kitbag.sqlite", loadKitbagModel());
        for (int i = 0; i < 20; ++i) other->defaultContext()->insert<HolidayList>()->setName("stray");
        ASSERT_TRUE(other->defaultContext()->saveToPersistentStoreAndWait());
        fs::copy_file(elsewhere / "Kitbag.sqlite-wal", group() / "Kitbag.sqlite-wal");
        other->cleanUp();
    }
    runSetUp();
    EXPECT_EQ(listNames(), std::vector<std::string>{"Alpen"});
    // Without companions to carry, the move is complete but the flag waits; nothing is copied again.
    EXPECT_FALSE(suite().boolForKey(kFlag));
    helper().resetForTesting();
    runSetUp();
    EXPECT_EQ(listNames(), std::vector<std::string>{"Alpen"});
}

TEST_F(StackSetUpTest, WithStoresInBothPlacesTheContainerStoreIsOpenedAndNothingCopied) {
    makeOldStore({"old"});
    {
        auto s = plat::store::Stack::open(KITCoreDataHelper::appGroupStoreURL(), loadKitbagModel());
        s->defaultContext()->insert<HolidayList>()->setName("container");
        ASSERT_TRUE(s->defaultContext()->saveToPersistentStoreAndWait());
        s->cleanUp();
    }
    runSetUp();
    EXPECT_EQ(listNames(), std::vector<std::string>{"container"});
    EXPECT_FALSE(suite().boolForKey(kFlag));
    EXPECT_TRUE(fs::exists(documents() / "Kitbag.sqlite"));
}

TEST_F(StackSetUpTest, AFailedCopyLeavesNoPartialStoreKeepsTheDataInUseAndIsTriedAgain) {
    makeOldStore({"Alpen"});
    // Something in the way of the main file's temporary copy: the companions get placed first,
    // then the main file fails.
    fs::create_directories(group() / "Kitbag.sqlite.moving" / "in-the-way");
    std::string out = runSetUp();
    EXPECT_NE(out.find("Oops, could not copy sqlite to app group"), std::string::npos);
    for (const char* name : {"Kitbag.sqlite", "Kitbag.sqlite-wal", "Kitbag.sqlite-shm"})
        EXPECT_FALSE(fs::exists(group() / name)) << name;
    EXPECT_FALSE(suite().boolForKey(kFlag));
    EXPECT_TRUE(helper().storeReady());
    // The user's lists stay in use from where they are until a move succeeds.
    EXPECT_EQ(listNames(), std::vector<std::string>{"Alpen"});
    ctx()->insert<HolidayList>()->setName("added meanwhile");
    helper().saveAndCleanUpForTermination();
    EXPECT_FALSE(helper().storeReady());
    oldStack->cleanUp();
    oldStack.reset();

    fs::remove_all(group() / "Kitbag.sqlite.moving");
    helper().resetForTesting();
    runSetUp();
    EXPECT_EQ(listNames(), (std::vector<std::string>{"Alpen", "added meanwhile"}));
    EXPECT_TRUE(fs::exists(group() / "Kitbag.sqlite"));
}

// A store file that cannot be opened (here a folder in its place; on a full disk SQLite cannot make its
// companions) leaves the store not ready and announces nothing, so the app ends instead of serving
// an empty inventory whose every save fails.
TEST_F(StackSetUpTest, AStoreThatCannotBeOpenedIsNotReady) {
    fs::create_directories(group() / "Kitbag.sqlite" / "in-the-way");
    int posted = 0;
    auto token = plat::rt::NotificationCenter::defaultCenter().addObserver(
        KITCoreDataHelperStoreReadyNotification, [&](const plat::rt::Notification&) { ++posted; });
    runSetUp();
    EXPECT_FALSE(helper().storeReady());
    EXPECT_EQ(posted, 0);
    EXPECT_TRUE(fs::is_directory(group() / "Kitbag.sqlite" / "in-the-way"));
}

TEST_F(StackSetUpTest, TerminationSavesPendingWorkAndLeavesObjectsSafeToTouch) {
    runSetUp();
    auto list = ctx()->insert<HolidayList>();
    list->setName("unsaved");
    helper().saveAndCleanUpForTermination();
    EXPECT_FALSE(helper().storeReady());
    EXPECT_FALSE(ctx()->isUsable());
    EXPECT_EQ(ctx()->insert<HolidayList>(), nullptr);
    EXPECT_FALSE(list->name());
    helper().resetForTesting();
    runSetUp();
    EXPECT_EQ(listNames(), std::vector<std::string>{"unsaved"});
}

TEST_F(StackSetUpTest, BeforeTheSetUpTheContextsExistButRefuseWork) {
    ASSERT_TRUE(ctx());
    EXPECT_FALSE(ctx()->isUsable());
    std::string error;
    EXPECT_TRUE(ctx()->fetch(plat::store::FetchRequest("HolidayList"), &error).empty());
    EXPECT_NE(error, "");
    bool called = false;
    helper().saveDefaultContextToPersistentStore([&](bool ok, const std::string&) { called = !ok; });
    plat::rt::MainQueue::shared().runUntilIdle();
    EXPECT_TRUE(called);
}

TEST_F(StackSetUpTest, WithoutAContainerTheProcessStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path file = home.path() / "not-a-folder";
    std::ofstream(file) << "x";
    plat::rt::paths::setHomeOverride(file);
    // The child's log goes to standard error, where the death test reads it.
    EXPECT_EXIT(
        {
            plat::rt::setupErrorStreamLogging(plat::rt::LogLevel::debug);
            KITCoreDataHelper::appGroupStoreURL();
        },
        ::testing::ExitedWithCode(1), "Could not get app group container URL");
    plat::rt::paths::setHomeOverride(home.path());
}

TEST(DeviceIdiom, IsWorkedOutOnceAndPrintedOnce) {
    resetRunningOnPadForTesting();
    setDeviceIdiomIsPad(true);
    testing_support::startLogText();
    EXPECT_TRUE(isRunningOnPad());
    setDeviceIdiomIsPad(false);
    EXPECT_TRUE(isRunningOnPad());
    EXPECT_EQ(testing_support::loggedText(), "running on ipad? YES\n");
    resetRunningOnPadForTesting();
    testing_support::startLogText();
    EXPECT_FALSE(isRunningOnPad());
    EXPECT_EQ(testing_support::loggedText(), "running on ipad? NO\n");
    resetRunningOnPadForTesting();
}

// ---- the cloud's availability ----

namespace {

class CloudStartTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        SettingsManager::resetSharedForTesting();
        KITCoreDataHelper::setICloudAvailabilityCheck([this](std::function<void(bool)> completion) {
            ++checks;
            plat::rt::MainQueue::shared().async([this, completion] { completion(available); });
        });
    }
    void TearDown() override {
        KITCoreDataHelper::setICloudAvailabilityCheck(nullptr);
        SettingsManager::resetSharedForTesting();
        ModelTest::TearDown();
    }
    plat::rt::UserDefaults& defaults() { return plat::rt::UserDefaults::standard(); }
    int checks = 0;
    bool available = false;
};

}  // namespace

TEST_F(CloudStartTest, TheAnswerSetsTheSwitchesAsTheCloudIsFoundOrNot) {
    struct Case {
        bool available, on, wasOn;
        bool onAfter, wasOnAfter;
    };
    const Case cases[] = {
        {true, true, false, true, true},    // found, switched on: it was on now
        {true, false, true, false, false},  // found, switched off: it was off now
        {false, true, true, false, false},  // gone: both off
        {false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.available) + std::to_string(c.on) + std::to_string(c.wasOn));
        defaults().setBool(c.on, "iCloudOn");
        defaults().setBool(c.wasOn, "iCloudWasOn");
        helper().handleICloudAvailability(c.available, false);
        plat::rt::MainQueue::shared().runUntilIdle();
        EXPECT_EQ(defaults().boolForKey("iCloudOn"), c.onAfter);
        EXPECT_EQ(defaults().boolForKey("iCloudWasOn"), c.wasOnAfter);
    }
}

TEST_F(CloudStartTest, WhileTheShippedDataLoadTheCheckWaitsForTheirEndAndRunsOnce) {
    available = true;
    defaults().setBool(true, "iCloudOn");
    SettingsManager::shared().initDataRunning = true;
    // Asked twice while loading (by the overview and again): one check when the load ends.
    helper().startICloudSyncWhenSettingsReady(false);
    helper().startICloudSyncWhenSettingsReady(false);
    plat::rt::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(checks, 0);
    SettingsManager::shared().initDataRunning = false;
    plat::rt::NotificationCenter::defaultCenter().post(KitlistSettingsInitialized);
    plat::rt::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(checks, 1);
    EXPECT_TRUE(defaults().boolForKey("iCloudWasOn"));

    // Not loading: the check runs at once; the built-in check finds no cloud and switches it off.
    // Its look-up runs on the global queue; the answer comes back through the main queue.
    KITCoreDataHelper::setICloudAvailabilityCheck(nullptr);
    helper().startICloudSyncWhenSettingsReady(false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (defaults().boolForKey("iCloudOn") && std::chrono::steady_clock::now() < deadline) {
        plat::rt::MainQueue::shared().runUntilIdle();
        std::this_thread::yield();
    }
    EXPECT_FALSE(defaults().boolForKey("iCloudOn"));
    EXPECT_FALSE(defaults().boolForKey("iCloudWasOn"));
}

TEST_F(CloudStartTest, TheLoadersEndIsWaitedForByOneRegistrationThatOnePostingUsesUp) {
    available = true;
    defaults().setBool(true, "iCloudOn");
    SettingsManager::shared().initDataRunning = true;
    helper().startICloudSyncWhenSettingsReady(false);
    helper().observeSettingsInitializedOnce();
    helper().observeSettingsInitializedOnce();
    EXPECT_EQ(plat::rt::NotificationCenter::defaultCenter().observerCount(KitlistSettingsInitialized), 1u);
    SettingsManager::shared().initDataRunning = false;
    // Two postings from another thread: the first to reach the main thread checks, the second finds nothing.
    std::thread poster([] {
        plat::rt::NotificationCenter::defaultCenter().post(KitlistSettingsInitialized);
        plat::rt::NotificationCenter::defaultCenter().post(KitlistSettingsInitialized);
    });
    poster.join();
    EXPECT_EQ(checks, 0) << "nothing runs on the posting thread";
    plat::rt::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(checks, 1);
    EXPECT_FALSE(helper().observingSettingsInitialized());
    plat::rt::NotificationCenter::defaultCenter().post(KitlistSettingsInitialized);
    plat::rt::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(checks, 1);

    // Still loading when the end of an earlier load arrives: it waits for the next end.
    SettingsManager::shared().initDataRunning = true;
    helper().observeSettingsInitializedOnce();
    plat::rt::NotificationCenter::defaultCenter().post(KitlistSettingsInitialized);
    plat::rt::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(checks, 1);
    EXPECT_TRUE(helper().observingSettingsInitialized());
    SettingsManager::shared().initDataRunning = false;
    plat::rt::NotificationCenter::defaultCenter().post(KitlistSettingsInitialized);
    plat::rt::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(checks, 2);
}

TEST_F(CloudStartTest, AMissingCloudIsToldWhenItWasOnOrTheUserJustAskedForIt) {
    struct Case {
        bool on, wasOn, showAlert;
        const char* message;  // "" when nothing is told
    };
    const Case cases[] = {
        {true, false, true, "TXT_ICLOUD_NOT_AVAILABLE_CHECK_DEVICE_SETTINGS"},
        {true, true, false, "TXT_ICLOUD_OFF_WAS_ON"},
        {true, true, true, "TXT_ICLOUD_OFF_WAS_ON"},
        {true, false, false, ""},  // the start-up's check of a switch that never found the cloud
        {false, false, false, ""},
    };
    auto presenter = std::make_shared<RecordingSyncPresenter>();
    KITSyncPresenter::install(presenter);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.on) + std::to_string(c.wasOn) + std::to_string(c.showAlert));
        presenter->calls.clear();
        defaults().setBool(c.on, "iCloudOn");
        defaults().setBool(c.wasOn, "iCloudWasOn");
        helper().handleICloudAvailability(false, c.showAlert);
        const std::vector<std::string> expected =
            *c.message
                ? std::vector<std::string>{"alert " + localizedString("TXT_INFO") + " / " + localizedString(c.message)}
                : std::vector<std::string>{};
        EXPECT_EQ(presenter->whats(), expected);
        EXPECT_FALSE(defaults().boolForKey("iCloudOn"));
        EXPECT_FALSE(defaults().boolForKey("iCloudWasOn"));
    }
    KITSyncPresenter::install(nullptr);
}
