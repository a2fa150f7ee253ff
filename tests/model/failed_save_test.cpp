// A save the disk refuses: the person is told once, naming the cause, the change stays in memory and
// the next save that succeeds writes it.
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "foundation/localization.h"
#include "platform/store/stack.h"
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

// The names of the lists in the store file, read by a connection of its own: what a process killed
// now would find.
std::vector<std::string> namesInFile() {
    sqlite3* db = nullptr;
    std::vector<std::string> out;
    const std::string file = KITCoreDataHelper::appGroupStoreURL().string();
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT name FROM HolidayList ORDER BY name", -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

// A change kept while the disk is full reaches the file by itself once there is room: no further
// change, save or quit is needed. While the disk stays full it is tried again every few seconds.
TEST_F(FailedSaveTest, AChangeKeptOnAFullDiskIsWrittenByItselfOnceThereIsRoom) {
    auto& queue = plat::rt::MainQueue::shared();
    ctx()->insert<HolidayList>()->setName("Alps");
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    plat::store::RoomRetry& retry = helper().stackForTesting()->roomRetry();

    disk.setFull(true);
    ctx()->insert<HolidayList>()->setName("Coast");
    EXPECT_FALSE(helper().saveDefaultContextToPersistentStoreAndWait());
    EXPECT_EQ(retry.waitingFor(), std::vector<std::string>{plat::store::Stack::kStoreWrites});
    const int refused = disk.refusedWrites();
    queue.advance(plat::store::RoomRetry::kIntervalSeconds - 0.5);
    EXPECT_EQ(disk.refusedWrites(), refused) << "not tried again before the interval";
    queue.advance(0.5);
    EXPECT_GT(disk.refusedWrites(), refused) << "tried again";
    EXPECT_TRUE(retry.waiting());
    EXPECT_EQ(namesInFile(), std::vector<std::string>{"Alps"});

    disk.setFull(false);
    queue.advance(plat::store::RoomRetry::kIntervalSeconds);
    EXPECT_EQ(namesInFile(), (std::vector<std::string>{"Alps", "Coast"})) << "written without another action";
    EXPECT_FALSE(retry.waiting());
    EXPECT_FALSE(helper().rootSavingContext()->hasChanges());

    // Once written, the next refusal is told again.
    const std::string diskFull = alert("TXT_STORE_NOT_SAVED_DISK_FULL", "TXT_STORE_NOT_SAVED_CHANGES_KEPT");
    disk.setFull(true);
    ctx()->insert<HolidayList>()->setName("Desert");
    EXPECT_FALSE(helper().saveDefaultContextToPersistentStoreAndWait());
    queue.runUntilIdle();
    EXPECT_EQ(presenter->whats(), (std::vector<std::string>{diskFull, diskFull}));
    disk.setFull(false);
    queue.advance(plat::store::RoomRetry::kIntervalSeconds);
    EXPECT_EQ(namesInFile(), (std::vector<std::string>{"Alps", "Coast", "Desert"}));
}

// What else waits for room (work beside the store that a full disk refused) is tried at once when a
// write of the store goes through: the disk has room again.
TEST_F(FailedSaveTest, AWriteThatGoesThroughTriesWhatElseWaitsForRoomAtOnce) {
    auto& queue = plat::rt::MainQueue::shared();
    plat::store::RoomRetry& retry = helper().stackForTesting()->roomRetry();
    int tries = 0;
    bool room = false;
    retry.add("beside the store", [&] {
        ++tries;
        return room ? plat::store::RoomRetry::Outcome::done : plat::store::RoomRetry::Outcome::stillFull;
    });
    queue.runUntilIdle();
    EXPECT_EQ(tries, 0);
    room = true;
    ctx()->insert<HolidayList>()->setName("Alps");
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    queue.runUntilIdle();
    EXPECT_EQ(tries, 1) << "tried without waiting for the interval";
    EXPECT_FALSE(retry.waiting());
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
// the file, the cause and what to do, in the app's language. A store refused is left byte for byte:
// nothing is written to it before it is known sound, wherever the damage is.
class StoreOpenTest : public ModelTest {
protected:
    std::string failure(const char* causeKey) const {
        return localizedString("TXT_STORE_NOT_OPENED") + " " + KITCoreDataHelper::appGroupStoreURL().string() + "\n" +
               localizedString(causeKey);
    }
    // A store with lists and their changes' records, closed.
    void makeStore() {
        helper().resetForTesting();
        openStore();
        ASSERT_TRUE(helper().storeReady());
        for (int i = 0; i < 200; ++i) {
            auto list = ctx()->insert<HolidayList>();
            list->setName("List " + std::to_string(i) + std::string(200, 'x'));
            list->setUuid("list-" + std::to_string(i));
        }
        ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
        helper().resetForTesting();
    }
    // Runs SQL on the closed store with a connection of its own.
    static std::int64_t number(const fs::path& file, const std::string& sql) {
        sqlite3* db = nullptr;
        std::int64_t out = -1;
        EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) out = sqlite3_column_int64(st, 0);
        EXPECT_TRUE(rc == SQLITE_ROW || rc == SQLITE_DONE) << sqlite3_errmsg(db);
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }
    // Overwrites the first page of the table or index `name` with noise.
    static void damagePageOf(const fs::path& file, const std::string& name) {
        const std::int64_t page = number(file, "SELECT rootpage FROM sqlite_master WHERE name = '" + name + "'");
        const std::int64_t size = number(file, "PRAGMA page_size");
        ASSERT_GT(page, 1) << name;
        std::mt19937 noise(static_cast<unsigned>(page));
        std::string bytes(static_cast<std::size_t>(size), '\0');
        for (char& c : bytes) c = static_cast<char>(noise());
        std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
        out.seekp((page - 1) * size);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    static std::string contents(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    testing_support::FullDisk disk;
};

TEST_F(StoreOpenTest, AStoreThatCannotOpenNamesTheCauseAndIsLeftAsItWas) {
    const fs::path file = KITCoreDataHelper::appGroupStoreURL();
    struct Case {
        const char* what;
        std::function<std::function<void()>()> arrange;  // sets the case up; gives what undoes it
        const char* cause;
    };
    std::unique_ptr<testing_support::ReadOnlyDisk> readOnly;
    auto nothingToUndo = [] {};
    const std::vector<Case> cases = {
        // Rows read at start: the tables cannot be loaded.
        {"damaged data pages",
         [&] {
             makeStore();
             damagePageOf(file, "HolidayList");
             return nothingToUndo;
         },
         "TXT_STORE_NOT_OPENED_DAMAGED"},
        // Pages nothing reads at start: only the store's own check finds them.
        {"damaged other pages",
         [&] {
             makeStore();
             damagePageOf(file, "sync_members");
             return nothingToUndo;
         },
         "TXT_STORE_NOT_OPENED_DAMAGED"},
        {"no database",
         [&] {
             std::ofstream(file) << "not a store";
             return nothingToUndo;
         },
         "TXT_STORE_NOT_OPENED_DAMAGED"},
        {"a folder in its place",
         [&] {
             fs::create_directories(file);
             std::ofstream(file / "kept.txt") << "kept";
             return [&] { fs::remove_all(file); };
         },
         "TXT_STORE_NOT_OPENED_FOLDER"},
        // A store of an older version needs its schema brought up to date, which the disk refuses.
        {"full disk, older store",
         [&] {
             makeStore();
             number(file, "DELETE FROM store_metadata WHERE key = 'schemaVersion'");
             disk.setFull(true);
             return [&] { disk.setFull(false); };
         },
         "TXT_STORE_NOT_OPENED_DISK_FULL"},
        {"full disk, new store",
         [&] {
             disk.setFull(true);
             return [&] { disk.setFull(false); };
         },
         "TXT_STORE_NOT_OPENED_DISK_FULL"},
        {"no right to write",
         [&] {
             makeStore();
             readOnly = std::make_unique<testing_support::ReadOnlyDisk>();
             return [&] { readOnly.reset(); };
         },
         "TXT_STORE_NOT_OPENED_NO_PERMISSION"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        helper().resetForTesting();
        std::error_code ec;
        for (const char* ending : {"", "-wal", "-shm"}) fs::remove_all(file.string() + ending, ec);
        auto undo = c.arrange();
        const bool wasFile = fs::is_regular_file(file);
        const std::string before = wasFile ? contents(file) : "";
        openStore();
        EXPECT_FALSE(helper().storeReady());
        const std::string said = helper().storeOpenFailure();
        EXPECT_EQ(said.substr(0, failure(c.cause).size()), failure(c.cause)) << said;
        // The store's own message follows for whoever reads the log further.
        EXPECT_TRUE(said.ends_with(")")) << said;
        helper().resetForTesting();
        if (wasFile) {
            EXPECT_TRUE(contents(file) == before) << "the refused file is left byte for byte";
        }
        if (fs::is_directory(file)) {
            EXPECT_EQ(contents(file / "kept.txt"), "kept");
        }
        undo();
    }
    for (const char* ending : {"", "-wal", "-shm"}) fs::remove_all(file.string() + ending);
    openStore();
    EXPECT_TRUE(helper().storeReady());
    EXPECT_EQ(helper().storeOpenFailure(), "");
}

// A sound store opens on a full disk (opening writes nothing to a store that is up to date); its
// changes wait for room.
TEST_F(StoreOpenTest, ASoundStoreOpensOnAFullDiskWithoutWriting) {
    const fs::path file = KITCoreDataHelper::appGroupStoreURL();
    makeStore();
    const std::string before = contents(file);
    disk.setFull(true);
    openStore();
    ASSERT_TRUE(helper().storeReady()) << helper().storeOpenFailure();
    EXPECT_EQ(all<HolidayList>().size(), 200u);
    helper().resetForTesting();
    EXPECT_EQ(disk.refusedWrites(), 0);
    EXPECT_TRUE(contents(file) == before);
}

}  // namespace
