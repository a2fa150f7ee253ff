// A save the disk refuses: the person is told once, naming the cause, the change stays in memory and
// the next save that succeeds writes it.
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "foundation/localization.h"
#include "support/model/model_fixture.h"
#include "support/model/recording_sync_presenter.h"
#include "support/platform/store/full_disk.h"
#include "support/platform/store/read_only_disk.h"

namespace {

namespace fs = std::filesystem;

class FailedSaveTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        KITSyncPresenter::install(presenter);
        openStore();
    }
    void TearDown() override {
        KITSyncPresenter::install(nullptr);
        ModelTest::TearDown();
    }
    static std::string alert(const char* causeKey, const char* consequenceKey) {
        return "alert " + localizedString("TXT_STORE_NOT_SAVED") + " / " + localizedString(causeKey) + "\n" +
               localizedString(consequenceKey);
    }
    std::vector<std::string> listNames() {
        std::vector<std::string> out;
        for (const auto& l : all<HolidayList>()) out.push_back(l->name().value_or(""));
        std::sort(out.begin(), out.end());
        return out;
    }

    // Made before the store opens, so the store writes through it.
    testing_support::FullDisk disk;
    std::shared_ptr<RecordingSyncPresenter> presenter = std::make_shared<RecordingSyncPresenter>();
};

TEST_F(FailedSaveTest, AFullDiskIsToldOnceAndTheChangesAreWrittenWhenThereIsRoomAgain) {
    ctx()->insert<HolidayList>()->setName("Alps");
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    const std::string diskFull = alert("TXT_STORE_NOT_SAVED_DISK_FULL", "TXT_STORE_NOT_SAVED_CHANGES_KEPT");

    disk.setFull(true);
    ctx()->insert<HolidayList>()->setName("Coast");
    EXPECT_FALSE(helper().saveDefaultContextToPersistentStoreAndWait());
    EXPECT_GT(disk.refusedWrites(), 0);
    EXPECT_EQ(presenter->whats(), std::vector<std::string>{diskFull});
    // A second change while the disk is still full: kept too, and not told again.
    all<HolidayList>().front()->setName("Alps in winter");
    EXPECT_FALSE(helper().saveDefaultContextToPersistentStoreAndWait());
    EXPECT_EQ(presenter->whats().size(), 1u);
    EXPECT_EQ(listNames(), (std::vector<std::string>{"Alps in winter", "Coast"})) << "kept in memory";

    disk.setFull(false);
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    restart();
    EXPECT_EQ(listNames(), (std::vector<std::string>{"Alps in winter", "Coast"})) << "written by the next save";

    // After a save that succeeded, the next refusal is told again, also for a save that does not wait.
    disk.setFull(true);
    ctx()->insert<HolidayList>()->setName("Desert");
    bool answered = false, written = true;
    helper().saveDefaultContextToPersistentStore([&](bool ok, const std::string&) { answered = true, written = ok; });
    // The write runs on the root's queue, then the answer comes to the main queue.
    helper().rootSavingContext()->performAndWait([] {});
    plat::rt::MainQueue::shared().runUntilIdle();
    ASSERT_TRUE(answered);
    EXPECT_FALSE(written);
    EXPECT_EQ(presenter->whats(), (std::vector<std::string>{diskFull, diskFull}));
    disk.setFull(false);
    restart();
    EXPECT_EQ(listNames(), (std::vector<std::string>{"Alps in winter", "Coast", "Desert"}));
}

// The cause comes from SQLite's own message of each refusal.
TEST_F(FailedSaveTest, TheAlertNamesTheCauseFromTheStoresMessage) {
    struct Row {
        int code;
        const char* cause;
    };
    const Row rows[] = {
        {SQLITE_FULL, "TXT_STORE_NOT_SAVED_DISK_FULL"},     {SQLITE_READONLY, "TXT_STORE_NOT_SAVED_NO_PERMISSION"},
        {SQLITE_PERM, "TXT_STORE_NOT_SAVED_NO_PERMISSION"}, {SQLITE_CANTOPEN, "TXT_STORE_NOT_SAVED_NO_PERMISSION"},
        {SQLITE_IOERR, "TXT_STORE_NOT_SAVED_OTHER"},        {SQLITE_CORRUPT, "TXT_STORE_NOT_SAVED_OTHER"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(sqlite3_errstr(row.code));
        EXPECT_EQ(KITCoreDataHelper::failedSaveCause(sqlite3_errstr(row.code)), localizedString(row.cause));
    }
}

// A store that cannot be opened at start: the app is not ready, and the line for the terminal names
// the file, the cause and what to do, in the app's language. A damaged file is left as it was.
class StoreOpenTest : public ModelTest {
protected:
    std::string failure(const char* causeKey) const {
        return localizedString("TXT_STORE_NOT_OPENED") + " " + KITCoreDataHelper::appGroupStoreURL().string() + "\n" +
               localizedString(causeKey);
    }
    testing_support::FullDisk disk;
};

TEST_F(StoreOpenTest, AStoreThatCannotOpenNamesTheCauseAndWhatToDo) {
    const fs::path file = KITCoreDataHelper::appGroupStoreURL();
    struct Case {
        const char* what;
        std::function<std::function<void()>()> arrange;  // sets the case up; gives what undoes it
        const char* cause;
    };
    std::unique_ptr<testing_support::ReadOnlyDisk> readOnly;
    const std::vector<Case> cases = {
        {"damaged",
         [&] {
             std::ofstream(file) << "not a store";
             return [&] { fs::remove(file); };
         },
         "TXT_STORE_NOT_OPENED_DAMAGED"},
        {"full disk",
         [&] {
             disk.setFull(true);
             return [&] { disk.setFull(false); };
         },
         "TXT_STORE_NOT_OPENED_DISK_FULL"},
        {"no right to write",
         [&] {
             readOnly = std::make_unique<testing_support::ReadOnlyDisk>();
             return [&] { readOnly.reset(); };
         },
         "TXT_STORE_NOT_OPENED_NO_PERMISSION"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        helper().resetForTesting();
        for (const char* ending : {"", "-wal", "-shm"}) fs::remove(file.string() + ending);
        auto undo = c.arrange();
        openStore();
        EXPECT_FALSE(helper().storeReady());
        const std::string said = helper().storeOpenFailure();
        EXPECT_EQ(said.substr(0, failure(c.cause).size()), failure(c.cause)) << said;
        // The store's own message follows for whoever reads the log further.
        EXPECT_TRUE(said.ends_with(")")) << said;
        if (std::string(c.what) == "damaged") {
            std::ifstream in(file);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a store") << "left as it was";
        }
        helper().resetForTesting();
        undo();
    }
    openStore();
    EXPECT_TRUE(helper().storeReady());
    EXPECT_EQ(helper().storeOpenFailure(), "");
}

}  // namespace
