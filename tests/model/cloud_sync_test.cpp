// The store's synchronisation through the sync folder as the app drives it: availability, the
// engine's set-up, attach and merge with what the user sees, retries, switching off, the background,
// and another home's changes arriving. A second store in the same temporary home plays the other
// home; both share one sync folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/localization.h"
#include "model/holiday_list_dao.h"
#include "model/kitbag_model.h"
#include "platform/runtime/cloud_store.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/paths.h"
#include "platform/services/sync/baseline.h"
#include "platform/services/sync/cloud_values.h"
#include "platform/services/sync/ensemble.h"
#include "platform/services/sync/journal.h"
#include "platform/services/sync/log_format.h"
#include "platform/text/environment.h"
#include "support/foundation/log_capture.h"
#include "support/foundation/recording_extension_services.h"
#include "support/model/model_fixture.h"
#include "support/model/recording_sync_presenter.h"

namespace {

namespace fs = std::filesystem;
using plat::store::ContextPtr;
using plat::store::FetchRequest;
using plat::store::Key;
using plat::store::ObjectPtr;
using plat::store::Value;
using plat::sync::Ensemble;

// 2026-03-01 12:00:00 UTC
constexpr double kStart = 1772366400.0;

// Takes seconds since 1970. The explicit cast is needed because the clock counts in whole ticks
// and a floating-point duration does not convert to that by itself.
std::chrono::system_clock::time_point at(double seconds) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds)));
}

// The other home: its own store with the change journal and its own ensemble on the shared folder.
struct OtherHome {
    std::shared_ptr<plat::store::Stack> stack;
    std::shared_ptr<plat::sync::Journal> journal;
    std::shared_ptr<Ensemble> ensemble;
    ContextPtr ctx;

    // The order matters: the journal needs the open stack, and it is installed before anything is
    // written, so that every later save of this home is recorded for the engine. A failing ASSERT
    // leaves only this method, not the calling test.
    void open(const fs::path& file, const fs::path& folder) {
        auto model = loadKitbagModel();
        stack = plat::store::Stack::open(file, model);
        ASSERT_TRUE(stack->isOpen());
        ctx = stack->defaultContext();
        std::string error;
        journal = plat::sync::Journal::install(stack, model, &error);
        ASSERT_TRUE(journal) << error;
        ensemble = Ensemble::make("Kitlist", file, model, plat::sync::FolderFileSystem::make(folder), stack);
        ASSERT_TRUE(ensemble);
    }
    // The engine works on the stack, so it is waited for and released before the stack is cleaned
    // up. The null checks let the fixture call this for tests that did not open the other home.
    void close() {
        if (ensemble) ensemble->waitUntilIdle();
        ensemble.reset();
        if (stack) stack->cleanUp();
    }
    // Starts one operation of the engine and waits for its outcome; nullopt means it succeeded.
    // The engine is drained first and the main queue after it, so that the completion has run
    // before the method returns. It writes to a local variable and must not come later.
    std::optional<plat::sync::Error> run(std::function<void(plat::sync::Ensemble::Completion)> op) {
        std::optional<plat::sync::Error> out;
        op([&](const std::optional<plat::sync::Error>& e) { out = e; });
        ensemble->waitUntilIdle();
        plat::rt::MainQueue::shared().runUntilIdle();
        return out;
    }
    void save() {
        std::string error;
        ASSERT_TRUE(ctx->saveToPersistentStoreAndWait(&error)) << error;
    }
    // Gives null when there is no such object and also when there are several, so a duplicate
    // shows up as a missing object.
    ObjectPtr find(const std::string& entity, const std::string& uuid) {
        FetchRequest r(entity);
        r.predicate = Key("uuid") == uuid;
        auto found = ctx->fetch(r);
        return found.size() == 1 ? found[0] : nullptr;
    }
};

class CloudSyncTest : public ModelTest {
protected:
    // The clock, the sync folder and the presenter are in place before the store opens, because
    // from then on the app may read the time and look into the folder.
    void SetUp() override {
        ModelTest::SetUp();
        ::unsetenv("KITLIST_SYNC_DIR");
        plat::rt::CloudKeyValueStore::resetForTesting();
        // The clock reads a member of this fixture, so TearDown has to reset it before the fixture
        // is gone.
        plat::text::Environment::setClock([this] { return now; });
        folder = home.path() / "cloud";
        fs::create_directories(folder);
        KITSyncPresenter::install(presenter);
        observers.push_back(plat::rt::NotificationCenter::defaultCenter().addObserver(
            KITCoreDataHelperMergeFinishedNotification, [this](const plat::rt::Notification&) { ++mergesFinished; }));
        openStore();
    }
    // Clears what is shared by the whole process and would reach into the next test: the write
    // error, the installed presenter, the clock and the cloud values. The write error goes first,
    // so that closing the other home does not run into it. The observers go before the fixture
    // does, because their callback counts in one of its members.
    void TearDown() override {
        plat::sync::setFolderWriteErrorForTesting(0);
        other.close();
        observers.clear();
        KITSyncPresenter::install(nullptr);
        ModelTest::TearDown();
        plat::text::Environment::reset();
        plat::rt::CloudKeyValueStore::resetForTesting();
    }
    plat::rt::UserDefaults& defaults() { return plat::rt::UserDefaults::standard(); }

    // Lets the engines finish what they were handed and the main queue run what is due now.
    void settle() {
        // Work passes from the root context to the engine, from there to the main queue, and may
        // start again from there. One pass is therefore not enough, and four are made. Time does
        // not move here, so blocks with a delay stay where they are until advance is called.
        for (int i = 0; i < 4; ++i) {
            // An empty block that is waited for returns only after the work queued before it on
            // that context.
            if (auto root = helper().rootSavingContext(); root->isUsable()) root->performAndWait([] {});
            if (auto e = helper().ensemble()) e->waitUntilIdle();
            if (other.ensemble) other.ensemble->waitUntilIdle();
            plat::rt::MainQueue::shared().runUntilIdle();
        }
    }
    // Moves both clocks by the same amount: the time the app reads and the time by which the main
    // queue releases delayed blocks. The first moves before the second, so that a released block
    // already reads the new time. Engine work started by such a block still needs settle.
    void advance(double seconds) {
        now += seconds;
        plat::rt::MainQueue::shared().advance(seconds);
    }
    // Switches sync on and attaches this home; the first merge ran and every toast is gone.
    void switchOnAndAttach() {
        defaults().setBool(true, "iCloudOn");
        helper().handleICloudAvailability(true, false);
        settle();
        ASSERT_TRUE(helper().ensemble());
        ASSERT_TRUE(helper().ensemble()->isAttached());
        // The first merge is due one second after the attach. The two seconds that follow outlast
        // the 0.8 s for which its toast stays. Tests that start with this method therefore begin
        // three seconds in, with one merge already counted.
        advance(1.0);
        settle();
        advance(2.0);
        settle();
        ASSERT_FALSE(helper().mergeStarted());
    }
    // The other home set up and attached (before this home's engine, which then keeps the cloud values).
    void openOtherHome() {
        fs::create_directories(home.path() / "other");
        other.open(home.path() / "other" / "Kitbag.sqlite", folder);
        ASSERT_EQ(other.run([&](auto done) { other.ensemble->attach(done); }), std::nullopt);
    }
    // Counts what lies in one home's part of the sync folder. With an error code the iterator does
    // not throw when the directory does not exist, and the count is then 0.
    std::size_t filesOf(const std::string& device) {
        std::size_t n = 0;
        std::error_code ec;
        for (const auto& f : fs::directory_iterator(folder / "Kitlist" / device, ec)) (void)f, ++n;
        return n;
    }
    // The text under which the presenter records a toast, with the number of seconds asked for at
    // its end.
    std::string toast(const std::string& key) { return "toast " + localizedString(key) + " for 5"; }

    double now = kStart;
    fs::path folder;
    std::shared_ptr<RecordingSyncPresenter> presenter = std::make_shared<RecordingSyncPresenter>();
    std::vector<std::shared_ptr<void>> observers;
    int mergesFinished = 0;
    OtherHome other;
};

TEST_F(CloudSyncTest, AvailabilitySetsTheEngineUpOnlyWithTheFolderAndTheSwitch) {
    struct Case {
        bool folder, on, wasOn, showAlert;
        const char* alert;  // message key, "" for none
        bool onAfter, wasOnAfter, engine;
    };
    // Only folder and switch together give an engine. With the folder there and the switch off,
    // the memory of having been on is cleared too. Without the folder both settings end up off,
    // and the message depends on the case: the settings hint when an alert was asked for, the
    // other message when sync had been on before, and nothing in the last row, where neither
    // holds.
    const Case cases[] = {
        {true, true, false, false, "", true, true, true},
        {true, false, true, true, "", false, false, false},
        {false, true, false, true, "TXT_ICLOUD_NOT_AVAILABLE_CHECK_DEVICE_SETTINGS", false, false, false},
        {false, true, true, false, "TXT_ICLOUD_OFF_WAS_ON", false, false, false},
        {false, false, false, false, "", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.folder) + std::to_string(c.on) + std::to_string(c.wasOn) +
                     std::to_string(c.showAlert));
        // An engine made in one case would satisfy the next one, so each case starts with a fresh
        // helper and store. The folder is taken away after that and put back at the end of the
        // round.
        helper().resetForTesting();
        openStore();
        presenter->calls.clear();
        if (!c.folder) fs::remove_all(folder);
        defaults().setBool(c.on, "iCloudOn");
        defaults().setBool(c.wasOn, "iCloudWasOn");

        bool answered = false, available = false;
        KITCoreDataHelper::checkICloudAvailability([&](bool a) {
            answered = true;
            available = a;
        });
        // The look-up runs on the global queue and answers through the main queue.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // This thread has to run the main queue itself, since the answer arrives there and a plain
        // wait would keep it from being delivered. The limit is in real time because the look-up
        // runs on another thread, which the test's clock does not drive.
        while (!answered && std::chrono::steady_clock::now() < deadline) {
            plat::rt::MainQueue::shared().runUntilIdle();
            std::this_thread::yield();
        }
        ASSERT_TRUE(answered);
        EXPECT_EQ(available, c.folder);
        helper().handleICloudAvailability(available, c.showAlert);
        settle();

        std::vector<std::string> alerts;
        for (const auto& w : presenter->whats())
            if (w.starts_with("alert ")) alerts.push_back(w);
        const std::vector<std::string> expected =
            *c.alert
                ? std::vector<std::string>{"alert " + localizedString("TXT_INFO") + " / " + localizedString(c.alert)}
                : std::vector<std::string>{};
        EXPECT_EQ(alerts, expected);
        EXPECT_EQ(defaults().boolForKey("iCloudOn"), c.onAfter);
        EXPECT_EQ(defaults().boolForKey("iCloudWasOn"), c.wasOnAfter);
        EXPECT_EQ(helper().ensembleReady(), c.engine);
        EXPECT_EQ(helper().ensemble() && helper().ensemble()->isAttached(), c.engine);
        fs::create_directories(folder);
    }
}

TEST_F(CloudSyncTest, OnlyAStoredTrueSwitchesSyncOn) {
    const plat::rt::PropertyValue values[] = {plat::rt::PropertyValue("YES"), plat::rt::PropertyValue(1),
                                              plat::rt::PropertyValue(false)};
    // The switch must be a stored bool. The text "YES" and the number 1 could pass for true in a
    // looser conversion, yet they must neither set the engine up nor be remembered as having been
    // on.
    for (const auto& value : values) {
        defaults().setObject(value, "iCloudOn");
        helper().handleICloudAvailability(true, false);
        settle();
        EXPECT_FALSE(helper().ensembleReady());
        EXPECT_FALSE(defaults().boolForKey("iCloudWasOn"));
    }
    // The same call with a real true sets the engine up, so the refusals above came from the
    // stored value alone.
    defaults().setBool(true, "iCloudOn");
    helper().handleICloudAvailability(true, false);
    EXPECT_TRUE(helper().ensembleReady());
}

TEST_F(CloudSyncTest, AFolderGivenAsARelativePathIsNotAvailable) {
    ::setenv("KITLIST_SYNC_DIR", "cloud", 1);
    // Starts as true, so that the false expected below can only come from the answer.
    bool answered = false, available = true;
    KITCoreDataHelper::checkICloudAvailability([&](bool a) {
        answered = true;
        available = a;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        plat::rt::MainQueue::shared().runUntilIdle();
        std::this_thread::yield();
    }
    ::unsetenv("KITLIST_SYNC_DIR");
    // The variable is already unset at this point, because a failing ASSERT leaves the test at
    // once and the relative path would otherwise stay for the following tests.
    ASSERT_TRUE(answered);
    EXPECT_FALSE(available) << "a relative folder would depend on where the app was started";
    // Asked directly, the set-up finds nothing either and nothing waits for the engine.
    ::setenv("KITLIST_SYNC_DIR", "cloud", 1);
    // With the switch on and availability claimed, the folder's path is the only thing left that
    // can stop the set-up.
    defaults().setBool(true, "iCloudOn");
    helper().handleICloudAvailability(true, false);
    ::unsetenv("KITLIST_SYNC_DIR");
    EXPECT_FALSE(helper().ensembleReady());
    EXPECT_EQ(plat::rt::NotificationCenter::defaultCenter().observerCount(plat::sync::kMonitoredContextDidSave), 0u);
}

TEST_F(CloudSyncTest, WithoutAnOpenStoreNoEngineIsMadeAndTheNextAnswerTriesAgain) {
    helper().resetForTesting();  // no store
    defaults().setBool(true, "iCloudOn");
    helper().handleICloudAvailability(true, false);
    EXPECT_FALSE(helper().ensembleReady());
    EXPECT_FALSE(helper().ensemble());
    // A set-up that gave up must not leave an observer behind. Otherwise a later successful set-up
    // would add a second one.
    EXPECT_EQ(plat::rt::NotificationCenter::defaultCenter().observerCount(plat::sync::kCloudFilesDidDownload), 0u);
    int completions = 0;
    helper().syncWithICloud(true, [&] { ++completions; });
    EXPECT_EQ(completions, 1) << "without an engine a request only completes";

    // The failed try is not remembered: the same answer, given once a store is open, sets the
    // engine up and attaches it.
    openStore();
    helper().handleICloudAvailability(true, false);
    EXPECT_TRUE(helper().ensembleReady());
    settle();
    EXPECT_TRUE(helper().ensemble()->isAttached());
}

// A fresh home reads what the other homes wrote into the sync folder's values from its store's
// opening on, with sync still off (the first start asks about the shipped items on it), and writes
// nothing there until its own engine is set up.
TEST_F(CloudSyncTest, TheOtherHomesCloudValuesAreReadBeforeThisHomeSyncs) {
    auto& cloud = plat::rt::CloudKeyValueStore::shared();
    EXPECT_FALSE(cloud.boolForKey("iCloudDataStored")) << "nobody has data in the folder yet";

    const std::string otherDevice(32, 'a');
    // Writes the value as another home would, into the part of the folder that bears that home's
    // device id.
    plat::sync::FolderKeyValues(folder / "Kitlist", otherDevice)
        .wrote("iCloudDataStored", plat::rt::PropertyValue(true));
    EXPECT_TRUE(cloud.boolForKey("iCloudDataStored"));
    EXPECT_FALSE(helper().ensemble());

    cloud.setBool(true, "localOnly");
    cloud.synchronize();
    // Each home that writes has a directory of its own here, so a second name in this list would
    // mean that this home had written although its sync is off.
    std::vector<std::string> devices;
    for (const auto& d : fs::directory_iterator(folder / "Kitlist")) devices.push_back(d.path().filename().string());
    EXPECT_EQ(devices, std::vector<std::string>{otherDevice}) << "a home that does not sync writes nothing there";
    EXPECT_TRUE(cloud.boolForKey("localOnly")) << "its own file keeps it";

    // Switched on, its engine's values take over and write into its own folder.
    switchOnAndAttach();
    EXPECT_TRUE(cloud.boolForKey("iCloudDataStored"));
    EXPECT_GT(filesOf(helper().syncJournal()->deviceId()), 0u);
    EXPECT_TRUE(fs::exists(folder / "Kitlist" / helper().syncJournal()->deviceId() / "kv.json"));
}

TEST_F(CloudSyncTest, FirstSwitchOnAttachesUnderTheProgressDisplayThenMergesWithTheToastASecondLater) {
    defaults().setBool(true, "iCloudOn");
    helper().handleICloudAvailability(true, false);
    // Nothing has been drained yet, so the mark for stored data is set during the set-up itself
    // and does not wait for the attach to finish.
    EXPECT_TRUE(plat::rt::CloudKeyValueStore::shared().boolForKey("iCloudDataStored"));
    // A request while the attach runs goes with it: its completion runs after the attach and after
    // the merge that follows.
    int completions = 0;
    helper().syncWithICloud(false, [&] { ++completions; });
    // The progress display is already there when the calls return, before the engine has reported
    // anything.
    EXPECT_EQ(presenter->whats(), std::vector<std::string>{"progress " + localizedString("TXT_PREPARE_ICLOUD_SYNC")});
    settle();
    EXPECT_TRUE(helper().ensemble()->isAttached());
    EXPECT_EQ(presenter->whats().back(), "progress off");
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(mergesFinished, 0);

    // The merge is due exactly one second after the attach: at 0.99 s it must not have started and
    // at 1.0 s it must have.
    advance(0.99);
    EXPECT_FALSE(helper().mergeStarted());
    advance(0.01);
    EXPECT_TRUE(helper().mergeStarted());
    EXPECT_EQ(presenter->timeOf(toast("TXT_ICLOUD_SYNC")), 1.0);
    settle();
    // One request, two completions: the first came with the attach, the second comes with the
    // merge. A caller that may act only once has to guard against this itself.
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(mergesFinished, 1);
    EXPECT_FALSE(helper().mergeStarted());
    // A quick merge keeps its toast for 0.8 s.
    EXPECT_EQ(presenter->timeOf("toasts off"), -1);
    // The merge ends at once in test time, but its toast came up at 1.0 s and may go no earlier
    // than 1.8 s. Until then timeOf gives -1, which means the call has not been made.
    advance(0.79);
    EXPECT_EQ(presenter->timeOf("toasts off"), -1);
    advance(0.01);
    EXPECT_DOUBLE_EQ(presenter->timeOf("toasts off"), 1.8);
    // Progress on, progress off, toast, toasts off: nothing else was shown.
    EXPECT_EQ(presenter->whats().size(), 4u);
}

TEST_F(CloudSyncTest, WithoutNetworkTheMergeShowsNoToast) {
    presenter->reachable = false;
    switchOnAndAttach();
    EXPECT_EQ(presenter->timeOf(toast("TXT_ICLOUD_SYNC")), -1);
    // The 0.8 s apply only to a toast that was shown. Here the call comes at 1.0 s, the moment at
    // which the merge runs.
    EXPECT_DOUBLE_EQ(presenter->timeOf("toasts off"), 1.0) << "hidden at once when no toast was shown";
    EXPECT_EQ(mergesFinished, 1);
}

TEST_F(CloudSyncTest, SwitchedOffWhileAttachingTheStoreEndsDetached) {
    defaults().setBool(true, "iCloudOn");
    helper().handleICloudAvailability(true, false);
    ASSERT_TRUE(helper().ensembleReady());
    // The settings write the switch, then detach, while the engine still attaches.
    defaults().setBool(false, "iCloudOn");
    // The detach arrives before the attach has finished. It must not get lost, or the store would
    // end up attached with the switch off.
    helper().detachStoreFromICloud();
    settle();
    EXPECT_FALSE(helper().ensemble()->isAttached());
    // Goes well past the one second after which an attach is normally followed by its merge.
    advance(2.0);
    settle();
    EXPECT_EQ(mergesFinished, 0) << "no merge follows";
}

TEST_F(CloudSyncTest, AFailedAttachAlertsWithTheReasonAndTheNextRequestAttachesAgain) {
    switchOnAndAttach();
    defaults().setBool(false, "iCloudOn");
    helper().detachStoreFromICloud();
    settle();
    EXPECT_FALSE(helper().ensemble()->isAttached());
    EXPECT_TRUE(helper().ensembleReady()) << "the engine stays set up";

    // Switched on again with the folder gone: the attach fails.
    fs::rename(folder, home.path() / "away");
    presenter->calls.clear();
    defaults().setBool(true, "iCloudOn");
    int completions = 0;
    // The engine is still set up but detached, so a plain sync request first has to attach again,
    // under the same progress display as the first time.
    helper().syncWithICloud(false, [&] { ++completions; });
    settle();
    ASSERT_EQ(presenter->whats().size(), 3u);
    EXPECT_EQ(presenter->whats()[0], "progress " + localizedString("TXT_PREPARE_ICLOUD_SYNC"));
    EXPECT_EQ(presenter->whats()[1], "progress off");
    EXPECT_EQ(presenter->whats()[2], "alert " + localizedString("TXT_PREPARE_ICLOUD_SYNC") + " / " +
                                         localizedString("TXT_ICLOUD_NOT_AVAILABLE_CHECK_DEVICE_SETTINGS"));
    EXPECT_EQ(completions, 1);
    // Ten seconds outlast both the delay of a merge after an attach and the five seconds after
    // which a failed merge is retried. Nothing may happen in that time.
    advance(10);
    settle();
    EXPECT_FALSE(helper().mergeStarted());
    EXPECT_EQ(completions, 1) << "no merge follows a failed attach";

    // The folder was only renamed, so it comes back with its contents. The next request is enough
    // to attach; availability is not checked again.
    fs::rename(home.path() / "away", folder);
    helper().syncWithICloud(false);
    settle();
    EXPECT_TRUE(helper().ensemble()->isAttached());
}

// A set-up that fails says why in the app's words: a full disk asks for space, no right to write
// asks for it; anything else says so with the engine's own words. Only a full disk is tried again
// by itself.
TEST_F(CloudSyncTest, AFailedSetUpSaysItsCauseAndOnlyAFullDiskIsTriedAgainByItself) {
    struct Case {
        const char* what;
        int failure;  // errno of every write into the sync folder
        std::string alert;
        bool retried;
    };
    const Case cases[] = {
        {"a full disk", ENOSPC, localizedString("TXT_SYNC_SETUP_DISK_FULL"), true},
        {"no right to write", EACCES, localizedString("TXT_SYNC_SETUP_NO_PERMISSION"), false},
        // With the engine's words after the app's: "(cannot write <file>: <the system's words>)".
        {"another failure", EIO, localizedString("TXT_SYNC_SETUP_FAILED") + "\n\n(cannot write ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        helper().resetForTesting();
        // Drops delayed blocks of the case before. The full disk leaves retries behind, which
        // would otherwise run in the middle of the next case.
        plat::rt::MainQueue::shared().reset();
        fs::remove_all(folder);
        fs::create_directories(folder);
        openStore();
        presenter->calls.clear();
        // Set only after the store has opened, so that it is the engine's set-up that meets the
        // failure.
        plat::sync::setFolderWriteErrorForTesting(c.failure);
        defaults().setBool(true, "iCloudOn");
        helper().handleICloudAvailability(true, false);
        settle();
        ASSERT_TRUE(helper().ensemble());
        const auto shown = presenter->whats();
        ASSERT_EQ(shown.size(), 3u) << testing::PrintToString(shown);
        EXPECT_EQ(shown[0], "progress " + localizedString("TXT_PREPARE_ICLOUD_SYNC"));
        EXPECT_EQ(shown[1], "progress off");
        const std::string alert = "alert " + localizedString("TXT_PREPARE_ICLOUD_SYNC") + " / " + c.alert;
        // Between the app's words and the system's words stands the name of a file, which the test
        // does not fix. The beginning and the end are therefore checked separately.
        if (c.failure == EIO) {
            EXPECT_EQ(shown[2].rfind(alert, 0), 0u) << shown[2];
            EXPECT_TRUE(shown[2].ends_with(std::string(": ") + std::strerror(EIO) + ")")) << shown[2];
        } else {
            EXPECT_EQ(shown[2], alert);
        }
        // The next tries: quiet, and only for a full disk; once there is space, the set-up finishes.
        presenter->calls.clear();
        // The failure is still in force during these thirty seconds. A full disk is tried again in
        // that time, but without progress display or alert, so that the user is not told the same
        // thing every few seconds.
        for (int i = 0; i < 3; ++i) {
            advance(10);
            settle();
        }
        EXPECT_TRUE(presenter->whats().empty()) << testing::PrintToString(presenter->whats());
        plat::sync::setFolderWriteErrorForTesting(0);
        advance(10);
        settle();
        // The disk has room again in all three cases, but only the one that retries by itself
        // notices it. The other two stay detached until something asks again.
        EXPECT_EQ(helper().ensemble()->isAttached(), c.retried);
        // The next case starts from a store that is not attached.
        defaults().setBool(false, "iCloudOn");
        helper().detachStoreFromICloud();
        settle();
    }
}

// Sync switched on while the disk is full: the other computer's lists arrive once space is freed,
// without a restart or a new switch-on.
TEST_F(CloudSyncTest, ASetUpStoppedByAFullDiskFinishesOnceThereIsSpaceAndTheListsArrive) {
    openOtherHome();
    // The lists are saved and merged out by the other home before this home starts, so they are
    // waiting in the folder during the whole failure.
    for (int i = 0; i < 30; ++i) {
        ObjectPtr l = other.ctx->insertObject(HolidayList::kEntityName);
        l->setValueForKey("uuid", Value("L-" + std::to_string(i)));
        l->setValueForKey("name", Value("Trip " + std::to_string(i)));
        l->setValueForKey("shouldBeSaved", Value(true));
    }
    other.save();
    ASSERT_EQ(other.run([&](auto done) { other.ensemble->merge(done); }), std::nullopt);

    plat::sync::setFolderWriteErrorForTesting(ENOSPC);
    defaults().setBool(true, "iCloudOn");
    helper().handleICloudAvailability(true, false);
    settle();
    for (int i = 0; i < 3; ++i) {
        advance(10);
        settle();
    }
    EXPECT_FALSE(helper().ensemble()->isAttached());
    EXPECT_FALSE(HolidayListDAO::findListByUuid(std::string("L-0")));
    const auto alerts = presenter->whats();
    // The first failure alerts and the retries over thirty seconds do not, so the message is
    // counted exactly once.
    EXPECT_EQ(std::count(alerts.begin(), alerts.end(),
                         "alert " + localizedString("TXT_PREPARE_ICLOUD_SYNC") + " / " +
                             localizedString("TXT_SYNC_SETUP_DISK_FULL")),
              1);

    plat::sync::setFolderWriteErrorForTesting(0);
    const int before = mergesFinished;
    // A retry first has to attach, and the merge that brings the lists follows a second later, so
    // one step of ten seconds may not be enough. The loop stops as soon as a merge has finished
    // and gives up after forty seconds.
    for (int i = 0; i < 4 && mergesFinished == before; ++i) {
        advance(10);
        settle();
    }
    EXPECT_TRUE(helper().ensemble()->isAttached());
    EXPECT_GT(mergesFinished, before);
    for (int i = 0; i < 30; ++i) EXPECT_TRUE(HolidayListDAO::findListByUuid("L-" + std::to_string(i))) << i;
}

TEST_F(CloudSyncTest, RequestsDuringAMergeRepeatAndPassingFailuresRetryQuietly) {
    switchOnAndAttach();
    presenter->calls.clear();
    const int before = mergesFinished;
    int first = 0, second = 0, third = 0;
    const double t0 = plat::rt::MainQueue::shared().now();
    // Nothing is drained between the three requests, so the second and the third arrive while the
    // merge of the first has not ended.
    helper().syncWithICloud(false, [&] { ++first; });
    // While this helper's merge has not ended: repeated 2.0 s later, and one repeat takes both.
    helper().syncWithICloud(false, [&] { ++second; });
    helper().syncWithICloud(false, [&] { ++third; });
    settle();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second + third, 0);
    EXPECT_EQ(mergesFinished, before + 1);
    advance(1.99);
    settle();
    EXPECT_EQ(second + third, 0);
    advance(0.01);
    settle();
    EXPECT_EQ(second, 1);
    EXPECT_EQ(third, 1);
    // One merge served both waiting requests. With a repeat for each of them the count would be
    // one higher.
    EXPECT_EQ(mergesFinished, before + 2);

    // The folder gone: 200, retried 5.0 s later without a word; the completion runs after each attempt.
    fs::rename(folder, home.path() / "away");
    // The same completion is called after every attempt: at once, at 5.0 s with the folder still
    // gone, and at 10.0 s with the folder back. That makes three, and the good attempt stops the
    // series.
    int retried = 0;
    helper().syncWithICloud(true, [&] { ++retried; });
    settle();
    EXPECT_EQ(retried, 1);
    advance(4.99);
    settle();
    EXPECT_EQ(retried, 1);
    advance(0.01);
    settle();
    EXPECT_EQ(retried, 2);
    fs::rename(home.path() / "away", folder);
    advance(5.0);
    settle();
    EXPECT_EQ(retried, 3);
    advance(5.0);
    settle();
    EXPECT_EQ(retried, 3) << "a good merge ends the retries";
    // Failed attempts post the notification as well: two merges before the folder went, then two
    // failures and one success.
    EXPECT_EQ(mergesFinished, before + 5);
    for (const auto& w : presenter->whats())
        EXPECT_FALSE(w.starts_with("toast " + localizedString("TXT_ICLOUD_MERGE_ERROR")));
    (void)t0;
}

TEST_F(CloudSyncTest, ARequestWhileAMergeStartedElsewhereRunsWaitsForItAndMergesAfter) {
    switchOnAndAttach();
    const int before = mergesFinished;
    auto engine = helper().ensemble();
    // A merge on the engine that this helper did not start (as the attach's own does): the engine is
    // held after a first merge, so the second stays running while the request comes.
    std::mutex m;
    std::condition_variable cv;
    bool firstDone = false, release = false;
    // The completion runs on the engine's side and blocks there until release is set. As long as
    // it blocks, the engine cannot go on to the next merge.
    engine->merge([&](const std::optional<plat::sync::Error>&) {
        std::unique_lock lock(m);
        firstDone = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return firstDone; });
    }
    // Queued behind the blocked completion, so the engine reports a merge for as long as the test
    // wants, while the helper has not started one.
    engine->merge({});
    ASSERT_TRUE(engine->isMerging());
    ASSERT_FALSE(helper().mergeStarted());

    int done = 0;
    helper().syncWithICloud(false, [&] { ++done; });
    EXPECT_EQ(done, 0) << "a request while a merge runs is not dropped";
    {
        std::lock_guard lock(m);
        // Set under the mutex, so that the waiting completion cannot miss the change between
        // testing the flag and going to sleep.
        release = true;
    }
    cv.notify_all();
    settle();
    // The foreign merges are over, but the waiting request comes up again only after its two
    // seconds. Merges started directly on the engine do not post the helper's notification, so
    // that count has not moved either.
    EXPECT_EQ(done, 0);
    EXPECT_EQ(mergesFinished, before);
    advance(2.0);
    settle();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(mergesFinished, before + 1) << "the request merged once the other merge had ended";
}

TEST_F(CloudSyncTest, OtherFailuresShowTheirCodeForTwoSecondsAndSeveralArePrinted) {
    // Log files of homes with a newer Kitlist: one gives 300, two give 102 with both inside.
    auto writeNewer = [&](char c) {
        const std::string device(32, c);
        fs::create_directories(folder / "Kitlist" / device);
        // The line end belongs to the body, because the checksum in the trailer is taken over the
        // complete first line. With a matching line count and checksum the file is whole, and the
        // homes' newer format is what is left to object to.
        std::string body = nlohmann::json{{"format", 2}, {"ensemble", "Kitlist"}, {"device", device},
                                          {"seq", 1},    {"model", "Kitbag"},     {"version", 1}}
                               .dump() +
                           "\n";
        std::ofstream(folder / "Kitlist" / device / plat::sync::logfmt::fileName(1))
            << body
            << nlohmann::json{{"trailer", true}, {"lines", 1}, {"crc32", plat::sync::logfmt::crc32(body)}}.dump()
            << "\n";
    };
    struct Case {
        std::vector<char> devices;
        int code;
        bool printsSeveral;
    };
    // The engine's first merge finds nothing wrong; then the files arrive one home after the other.
    switchOnAndAttach();
    presenter->reachable = false;  // no progress toast: what shows is the error's own
    // The files of the first case stay in the folder. The second case therefore adds one home and
    // has two in all, which turns the single error into the collective one with both inside.
    const Case cases[] = {{{'e'}, 300, false}, {{'f'}, 102, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        for (char d : c.devices) writeNewer(d);
        presenter->calls.clear();
        const int before = mergesFinished;
        testing_support::startLogText();
        // Does what the watcher does when files arrive. The merge follows a second later, which is
        // what the next step waits for.
        helper().ensemble()->checkFolderNow();
        advance(1.0);
        // Taken after the second has passed. settle does not move the time, so the merge, its
        // error and the toast all carry this moment.
        const double start = plat::rt::MainQueue::shared().now();
        settle();
        const std::string out = testing_support::loggedText();
        EXPECT_EQ(out.find("Multiple errors: ") != std::string::npos, c.printsSeveral) << out;
        EXPECT_EQ(mergesFinished, before + 1);
        const std::string shown =
            "toast " + localizedString("TXT_ICLOUD_MERGE_ERROR") + " (" + std::to_string(c.code) + ") for 5";
        // The display is cleared before the error's toast comes up, so that this call does not
        // take the new toast away.
        EXPECT_EQ(presenter->whats(), (std::vector<std::string>{"toasts off", shown}));
        EXPECT_EQ(presenter->timeOf(shown), start);
        // The toast is asked for with five seconds but is taken down after two, by a call of its
        // own.
        advance(1.99);
        EXPECT_EQ(presenter->whats().size(), 2u);
        advance(0.01);
        ASSERT_EQ(presenter->whats().size(), 3u);
        EXPECT_EQ(presenter->calls.back().what, "toasts off");
        EXPECT_DOUBLE_EQ(presenter->calls.back().at, start + 2.0);
        // Unlike a folder that is gone for a while, these errors do not pass by themselves, so
        // there must be no further attempt.
        advance(10);
        settle();
        EXPECT_EQ(mergesFinished, before + 1) << "not retried";
    }
}

TEST_F(CloudSyncTest, SwitchedOffNothingIsWrittenOrMergedAnyMore) {
    switchOnAndAttach();
    const std::string device = helper().ensemble()->deviceId();
    defaults().setBool(false, "iCloudOn");
    helper().detachStoreFromICloud();
    settle();
    // Counted only after the detach has settled, so that whatever the detach itself does to the
    // folder is not taken for a later write.
    const std::size_t files = filesOf(device);
    const int before = mergesFinished;

    // The foreground's request and a local save.
    helper().syncWithICloud(false);
    // The save changes synchronised data, so it would give an attached engine something to send.
    auto list = ctx()->insert<HolidayList>();
    list->setUuid(std::string("L-OFF"));
    list->setName(std::string("Coast"));
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    settle();
    advance(10);
    settle();
    EXPECT_EQ(filesOf(device), files);
    EXPECT_EQ(mergesFinished, before);
    EXPECT_FALSE(helper().ensemble()->isAttached());
}

TEST_F(CloudSyncTest, TheBackgroundTaskEndsOnceWithTheSwitchOffAndOnAndAfterAnAttach) {
    int ended = 0;
    helper().saveOnEnterBackground([&] { ++ended; });
    settle();
    EXPECT_EQ(ended, 1) << "switched off: ended after the save";

    // Switched on: set up but not yet attached; the request attaches, then merges a second later.
    defaults().setBool(true, "iCloudOn");
    helper().handleICloudAvailability(true, false);
    ended = 0;
    // Not drained since the set-up began, so the request of the background task meets an engine
    // that is still attaching.
    helper().saveOnEnterBackground([&] { ++ended; });
    settle();
    advance(1.0);
    settle();
    // A second more than the merge needs, to catch an end that is reported twice.
    advance(1.0);
    settle();
    EXPECT_TRUE(helper().ensemble()->isAttached());
    EXPECT_EQ(mergesFinished, 1);
    // A request made during the attach completes twice, after the attach and after the merge. The
    // background task must still be ended only once.
    EXPECT_EQ(ended, 1);

    // Attached: ended once after the merge.
    ended = 0;
    helper().saveOnEnterBackground([&] { ++ended; });
    settle();
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(mergesFinished, 2);
}

TEST_F(CloudSyncTest, TheOtherHomesListsBringTheirRemindersAndOneRoundOfFollowUps) {
    // Installed before either home has any lists, so that the reminders of the very first lists
    // are recorded too.
    testing_support::InstalledRecordingServices services;
    openOtherHome();
    switchOnAndAttach();

    // Two lists both homes know, with reminders.
    auto insertList = [&](const std::string& uuid, std::optional<double> reminder) {
        ObjectPtr l = other.ctx->insertObject(HolidayList::kEntityName);
        l->setValueForKey("uuid", Value(uuid));
        l->setValueForKey("name", Value(uuid));
        l->setValueForKey("shouldBeSaved", Value(true));
        if (reminder) l->setValueForKey("notificationDate", Value(at(*reminder)));
    };
    insertList("L-GONE", kStart + 86400);
    insertList("L-CLEARED", kStart + 86400);
    other.save();
    ASSERT_EQ(other.run([&](auto done) { other.ensemble->merge(done); }), std::nullopt);
    services.log->clear();
    helper().syncWithICloud(false);
    settle();
    ASSERT_TRUE(HolidayListDAO::findListByUuid(std::string("L-GONE")));
    advance(1);
    settle();
    // Lists that only arrived (none deleted) reach the widget's tile as well as the watch.
    {
        const auto arrived = services.calls();
        // Both lists came in one merge, so each of these calls is due once and not once for each
        // list.
        for (const char* once : {"sendPacklistsChanged", "sendMostCurrentPacklistDates"})
            EXPECT_EQ(std::count(arrived.begin(), arrived.end(), std::string(once)), 1) << once;
    }

    // Over there: two new lists with reminders ahead, one with a reminder past, one deleted, one cleared.
    advance(1);
    insertList("L-A", kStart + 2 * 86400);
    insertList("L-B", kStart + 3 * 86400);
    insertList("L-PAST", kStart - 86400);
    other.ctx->deleteObject(other.find(HolidayList::kEntityName, "L-GONE"));
    // An empty value clears the reminder and keeps the list. This home has to treat that
    // differently from the deleted list, but must withdraw the reminder in both cases.
    other.find(HolidayList::kEntityName, "L-CLEARED")->setValueForKey("notificationDate", Value());
    other.save();
    ASSERT_EQ(other.run([&](auto done) { other.ensemble->merge(done); }), std::nullopt);

    // Both lists known here had their reminders scheduled when they arrived.
    std::set<std::string> earlier;
    for (const auto& sent : services.notifications->sent()) earlier.insert(sent.identifier.value_or(""));
    EXPECT_EQ(earlier, (std::set<std::string>{"L-GONE", "L-CLEARED"}));
    // Clearing the log does not empty the list of sent notifications, so its length is kept in
    // order to tell the new ones apart below.
    const std::size_t sentBefore = services.notifications->sent().size();
    services.log->clear();
    std::vector<std::string> offMain;
    // The merge does its work away from the main thread, but the follow-ups must be on it. Only
    // the calls that break this rule are collected.
    services.log->setOnCall([&](const std::string& call) {
        if (!plat::rt::MainQueue::isMainThread()) offMain.push_back(call);
    });
    presenter->calls.clear();
    const int before = mergesFinished;
    // The files arrive: the watcher tells, a second later the merge runs with its toast.
    helper().ensemble()->checkFolderNow();
    advance(1.0);
    settle();
    advance(1.0);
    settle();
    EXPECT_EQ(mergesFinished, before + 1);
    EXPECT_NE(presenter->timeOf(toast("TXT_ICLOUD_SYNC")), -1);
    EXPECT_TRUE(offMain.empty());

    std::set<std::string> reminders;
    const auto sent = services.notifications->sent();
    for (std::size_t i = sentBefore; i < sent.size(); ++i) reminders.insert(sent[i].identifier.value_or(""));
    // L-PAST is left out because its reminder lies a day before the test's start; the other two
    // lie two and three days ahead.
    EXPECT_EQ(reminders, (std::set<std::string>{"L-A", "L-B"}));
    const auto calls = services.calls();
    // The reminder of the deleted list and that of the cleared one are each withdrawn once. L-PAST
    // had none scheduled, so there is nothing to withdraw.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "removePendingNotificationRequestsWithIdentifiers(L-GONE)"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "removePendingNotificationRequestsWithIdentifiers(L-CLEARED)"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "removePendingNotificationRequestsWithIdentifiers(L-PAST)"), 0);
    // Five lists changed in this merge, yet each follow-up runs once for the whole merge.
    for (const char* once : {"sendPacklistsChanged", "updateSpotlightIndex", "updateShortcutItemsOnMainActor",
                             "sendMostCurrentPacklistDates"})
        EXPECT_EQ(std::count(calls.begin(), calls.end(), std::string(once)), 1) << once;
    EXPECT_FALSE(HolidayListDAO::findListByUuid(std::string("L-GONE")));
    EXPECT_TRUE(HolidayListDAO::findListByUuid(std::string("L-A")));
    // The callback writes to a local vector and is removed before that vector goes out of scope.
    services.log->setOnCall(nullptr);
}

TEST_F(CloudSyncTest, AmountRowsBothHomesGaveOneItemInOneListFoldIntoOne) {
    openOtherHome();
    switchOnAndAttach();
    // The list and the item are made in one home and merged over first. Both homes then attach
    // their rows to the same two objects, which is what makes the rows duplicates of each other.
    ObjectPtr list = other.ctx->insertObject(HolidayList::kEntityName);
    list->setValueForKey("uuid", Value(std::string("L-1")));
    ObjectPtr entry = other.ctx->insertObject(Entry::kEntityName);
    entry->setValueForKey("uuid", Value(std::string("E-1")));
    other.save();
    ASSERT_EQ(other.run([&](auto done) { other.ensemble->merge(done); }), std::nullopt);
    helper().syncWithICloud(false);
    settle();

    auto addRow = [](const ContextPtr& c, const ObjectPtr& l, const ObjectPtr& e, const std::string& uuid, int amount,
                     int packed) {
        ObjectPtr row = c->insertObject(EntryAmount::kEntityName);
        row->setValueForKey("uuid", Value(uuid));
        row->setValueForKey("amount", Value(std::int64_t{amount}));
        row->setValueForKey("amountPacked", Value(std::int64_t{packed}));
        row->setObjectForKey("entry", e);
        row->setObjectForKey("packList", l);
    };
    advance(1);
    FetchRequest byList(HolidayList::kEntityName), byEntry(Entry::kEntityName);
    byList.predicate = Key("uuid") == std::string("L-1");
    byEntry.predicate = Key("uuid") == std::string("E-1");
    ASSERT_EQ(ctx()->fetch(byList).size(), 1u);
    // Here 2 with 1 packed, over there 3 with 0 packed. Both rows are saved before either home has
    // seen the other's, so each home believes that its row is the only one.
    addRow(ctx(), ctx()->fetch(byList)[0], ctx()->fetch(byEntry)[0], "A-HERE", 2, 1);
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    addRow(other.ctx, other.find(HolidayList::kEntityName, "L-1"), other.find(Entry::kEntityName, "E-1"), "A-THERE", 3,
           0);
    other.save();
    ASSERT_EQ(other.run([&](auto done) { other.ensemble->merge(done); }), std::nullopt);

    // This home takes the other's row in and folds; its next merge sends the fold out.
    advance(5);
    settle();
    helper().syncWithICloud(false);
    settle();
    helper().syncWithICloud(false);
    settle();
    ASSERT_EQ(other.run([&](auto done) { other.ensemble->merge(done); }), std::nullopt);

    // Puts uuid, amount and packed amount of each row into one text, so comparing the two homes
    // covers all three values.
    auto rows = [](const ContextPtr& c) {
        std::vector<std::string> out;
        for (const auto& r : c->fetch(FetchRequest(EntryAmount::kEntityName)))
            out.push_back(r->valueForKey("uuid").debugText() + " " + r->valueForKey("amount").debugText() + "/" +
                          r->valueForKey("amountPacked").debugText());
        return out;
    };
    const auto here = rows(ctx());
    ASSERT_EQ(here.size(), 1u);
    // Both homes have to keep the same row without asking each other, so the choice depends on the
    // uuids alone: A-HERE sorts before A-THERE because H comes before T.
    EXPECT_NE(here[0].find("A-HERE"), std::string::npos) << "the smaller uuid stays";
    EXPECT_EQ(here, rows(other.ctx));
    auto kept = std::static_pointer_cast<EntryAmount>(ctx()->fetch(FetchRequest(EntryAmount::kEntityName))[0]);
    // Each number is the larger of the two rows' values, whichever row it comes from: 3 out of 2
    // and 3, and 1 packed out of 1 and 0. The amounts are not added up, since both rows describe
    // the same item in the same list.
    EXPECT_EQ(kept->amount(), 3);
    EXPECT_EQ(kept->amountPacked(), 1);
}

}  // namespace
