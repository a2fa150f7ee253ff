// The ensemble: devices as ensembles on one shared folder (the main queue's clock virtual),
// attaching, merging and detaching, the notifications and the error codes.
#include <atomic>
#include <fstream>
#include <future>
#include <list>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include "ensemble_harness.h"
#include "platform/runtime/cloud_store.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/paths.h"
#include "platform/services/sync/ensemble.h"
#include "platform/services/sync/log_format.h"
#include "platform/services/sync/log_reader.h"

using namespace synctest;

namespace {

// Refuses every commit while installed.
class RefusingJournalForEnsemble : public CommitJournal {
public:
    explicit RefusingJournalForEnsemble(std::shared_ptr<Journal> inner) : inner_(std::move(inner)) {}
    bool record(const Model&, const std::vector<ObjectChange>&, const StoredValues&, JournalWriter&,
                std::string* error) override {
        // The false return makes the whole commit fail. A merge saving through this journal then
        // ends with kErrorSaveFailed and leaves the store as it was.
        if (error) *error = "the disk is full";
        return false;
    }

private:
    std::shared_ptr<Journal> inner_;
};

// Each case checks two separate things: the path that syncFolder picks and whether a file system
// can be made on it. An absolute path that is missing is still returned unchanged and only make
// refuses it, while a relative one gives an empty path and does not fall back to the home's
// folder.
TEST(SyncFolder, TheFolderIsTheEnvironmentsWhenAbsoluteAndUnavailableWhenRelativeOrMissing) {
    const char* before = std::getenv("KITLIST_SYNC_DIR");
    // Copied at once, since the setenv calls below may invalidate the pointer from getenv.
    // Afterwards `before` only tells whether the variable was set at all.
    const std::string saved = before ? before : "";
    fs::path dir = makeTempDir();
    struct Case {
        const char* what;
        std::optional<std::string> env;
        fs::path expected;
        bool available;
    };
    // Points the home at the temporary directory, so the unset case finds `cloud` there and never
    // touches the real home.
    plat::rt::paths::setHomeOverride(dir);
    fs::create_directories(dir / "cloud");
    const Case cases[] = {
        {"absolute and there", (dir / "cloud").string(), dir / "cloud", true},
        {"absolute, missing", (dir / "nowhere").string(), dir / "nowhere", false},
        {"relative", std::string("cloud"), fs::path(), false},
        {"unset: the home's", std::nullopt, dir / "cloud", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.env)
            ::setenv("KITLIST_SYNC_DIR", c.env->c_str(), 1);
        else
            ::unsetenv("KITLIST_SYNC_DIR");
        EXPECT_EQ(plat::rt::paths::syncFolder(), c.expected);
        EXPECT_EQ(FolderFileSystem::make(plat::rt::paths::syncFolder()) != nullptr, c.available);
    }
    fs::create_directories(dir / "plain");
    ::chmod((dir / "plain").c_str(), 0500);
    // Root may write in spite of the 0500 mode, so the refusal can only be expected of other
    // users.
    if (::geteuid() != 0) {
        EXPECT_FALSE(FolderFileSystem::make(dir / "plain")) << "a folder we cannot write";
    }
    ::chmod((dir / "plain").c_str(), 0700);
    // Environment and home override belong to the whole process and would reach later tests. A
    // variable that was unset is unset again, not left as an empty string.
    if (before)
        ::setenv("KITLIST_SYNC_DIR", saved.c_str(), 1);
    else
        ::unsetenv("KITLIST_SYNC_DIR");
    plat::rt::paths::setHomeOverride({});
    std::error_code ec;
    fs::remove_all(dir, ec);
}

TEST_F(EnsembleTest, AttachSharesValuesFromBeforeTheJournalAtTheLowestStampSoEditsWin) {
    // Two stores with the same objects saved before any journal; A edits one after its journal came.
    Device& a = addDevice("A");
    Device& b = addDevice("B");
    for (Device* d : {&a, &b}) {
        // With the journal taken off, this save records no changes, so the attach has to take
        // these values from the store itself.
        d->stack->setJournal(nullptr);
        d->insert("Group", "G", {{"name", "Kleidung"}});
        d->insert("Item", "I", {{"name", "Hose"}, {"weight", 300.0}});
        d->save();
        d->journal = Journal::install(d->stack, d->model);
        ASSERT_TRUE(d->journal);
    }
    // B weighs the item first; A renames it later. Neither edit may carry the other's old value.
    advance(3);
    // The weight is changed two seconds before the name, on different devices and different
    // attributes. Stamps therefore have to decide per attribute: both stores must end with
    // Regenhose and 280. If the later edit won for the whole item, A's untouched 300 would
    // overwrite B's weight.
    b.set("Item", "I", "weight", Value(280.0));
    b.save();
    advance(2);
    a.set("Item", "I", "name", "Regenhose");
    a.save();
    Node& na = ensembleFor(a);
    Node& nb = ensembleFor(b);
    EXPECT_FALSE(na.ensemble->isAttached());
    EXPECT_EQ(attach(na), std::nullopt);
    EXPECT_EQ(attach(nb), std::nullopt);
    EXPECT_TRUE(na.ensemble->isAttached());
    // The attach ran no merge: B still has its own name.
    EXPECT_EQ(b.find("Item", "I")->valueForKey("name"), Value("Hose"));
    // Each attach wrote its whole state as a baseline in place of a first log.
    for (Node* n : {&na, &nb}) {
        EXPECT_EQ(logsOf(*n), 0u);
        EXPECT_EQ(baselinesOf(*n), 1u);
    }

    // A merges twice, so that it has also read whatever B's merge wrote to the folder before the
    // two stores are compared.
    for (Node* n : {&na, &nb, &na}) EXPECT_EQ(merge(*n), std::nullopt);
    EXPECT_EQ(a.find("Item", "I")->valueForKey("name"), Value("Regenhose"));
    EXPECT_EQ(b.find("Item", "I")->valueForKey("name"), Value("Regenhose"));
    EXPECT_EQ(a.find("Item", "I")->valueForKey("weight"), Value(280.0));
    EXPECT_EQ(a.find("Group", "G")->valueForKey("name"), Value("Kleidung"));
    EXPECT_EQ(a.dump(), b.dump());
    // Still attached after a reopen.
    auto file = a.root / "Store.sqlite";
    // The front node is A's, since it was added first. Its ensemble goes before the stack is
    // cleaned up and replaced, and the new ensemble is then made on the new stack with the same
    // file.
    nodes.front().ensemble.reset();
    a.stack->cleanUp();
    a.stack = Stack::open(file, a.model);
    a.ctx = a.stack->defaultContext();
    a.journal = Journal::install(a.stack, a.model);
    auto again = Ensemble::make("Kitlist", file, a.model, fileSystem, a.stack);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isAttached());
    EXPECT_FALSE(Ensemble::make("Kitlist", b.root / "Store.sqlite", a.model, fileSystem, a.stack))
        << "a stack of another file";
}

// B makes one update and one deletion while detached. The deletion is the harder half: A still
// holds I2, and the reattached B must pass on its removal rather than get the item back.
TEST_F(EnsembleTest, WhileDetachedNothingIsWrittenAndTheEditsTravelAfterReattaching) {
    Node& na = add("A");
    Node& nb = add("B");
    Device& a = *na.device;
    Device& b = *nb.device;
    a.insert("Item", "I1", {{"name", "Hose"}});
    a.insert("Item", "I2", {{"name", "Jacke"}});
    a.save();
    ASSERT_EQ(attach(na), std::nullopt);
    ASSERT_EQ(attach(nb), std::nullopt);
    for (Node* n : {&na, &nb}) ASSERT_EQ(merge(*n), std::nullopt);
    ASSERT_TRUE(b.find("Item", "I2"));

    bool detached = false;
    nb.ensemble->detach([&](const std::optional<Error>&) { detached = true; });
    nb.ensemble->waitUntilIdle();
    EXPECT_TRUE(detached);
    EXPECT_FALSE(nb.ensemble->isAttached());
    EXPECT_FALSE(nb.ensemble->isWatching());
    // Counted after the detach has finished, so a log written by the detach itself would not be
    // taken for one written while detached.
    const std::size_t logs = logsOf(nb);
    advance(2);
    b.set("Item", "I1", "name", "Regenhose");
    b.remove("Item", "I2");
    b.save();
    EXPECT_EQ(merge(nb)->code, plat::sync::kErrorNotAttached);
    EXPECT_EQ(logsOf(nb), logs) << "a detached store writes nothing";
    // Leaving is also recorded in the shared folder: the device's own device.json carries `left`
    // as true, where other devices can read it.
    std::ifstream in(shared / "Kitlist" / nb.ensemble->deviceId() / "device.json");
    auto device = nlohmann::json::parse(in, nullptr, false);
    EXPECT_EQ(device.value("left", false), true);

    ASSERT_EQ(attach(nb), std::nullopt);
    // B goes first, so that everything its merge writes is already there when A reads the folder.
    for (Node* n : {&nb, &na}) ASSERT_EQ(merge(*n), std::nullopt);
    EXPECT_EQ(a.find("Item", "I1")->valueForKey("name"), Value("Regenhose"));
    EXPECT_FALSE(a.find("Item", "I2"));
    EXPECT_EQ(a.dump(), b.dump());
}

TEST_F(EnsembleTest, OneDownloadNoticeForFilesWithinASecondAndNoneForOwnTempOrConflictNames) {
    Node& na = add("A");
    ASSERT_EQ(attach(na), std::nullopt);
    ASSERT_TRUE(na.ensemble->isWatching());
    const fs::path other = shared / "Kitlist" / std::string(32, 'c');
    fs::create_directories(other);
    auto write = [](const fs::path& p) { std::ofstream(p) << "x\n"; };
    auto& q = plat::rt::MainQueue::shared();
    // Flushes what the attach and the new folder may have set off, so `start` is a settled count.
    // The virtual clock moves only when the test advances it.
    na.ensemble->checkFolderNow();
    q.advance(2);
    const int start = downloaded;

    // Names that are not another device's log: nothing.
    write(shared / "Kitlist" / na.ensemble->deviceId() / plat::sync::logfmt::fileName(99));
    write(other / ".log-000000000001.kitsync.tmp");
    write(other / ".unison.log-000000000001.kitsync.kitlist.unison.tmp");
    write(other / "log-000000000001 (conflicted copy).kitsync");
    write(other / "notes.txt");
    na.ensemble->checkFolderNow();
    q.advance(2);
    EXPECT_EQ(downloaded, start);

    // Three logs within a second: one notice, a second after the first.
    for (int seq = 1; seq <= 3; ++seq) {
        // The logs are seen at 0, 0.3 and 0.6 seconds, and the loop ends at 0.9 with no notice
        // yet. The step to 1.1 brings exactly one, so the second runs from the first log and later
        // ones do not restart it; a restarted wait would last until 1.6.
        write(other / plat::sync::logfmt::fileName(static_cast<std::uint64_t>(seq)));
        na.ensemble->checkFolderNow();
        q.advance(0.3);
    }
    EXPECT_EQ(downloaded, start);
    q.advance(0.2);
    EXPECT_EQ(downloaded, start + 1);
    q.advance(5);
    EXPECT_EQ(downloaded, start + 1);

    // A device folder that arrives whole with its logs.
    const fs::path staged = shared / ("staging");
    // Built outside the watched folder and moved in by one rename, so the log is never created
    // under the watcher's eyes. The watcher has to look inside a device folder that appears, or
    // this log would go unnoticed.
    fs::create_directories(staged / std::string(32, 'd'));
    write(staged / std::string(32, 'd') / plat::sync::logfmt::fileName(1));
    fs::rename(staged / std::string(32, 'd'), shared / "Kitlist" / std::string(32, 'd'));
    na.ensemble->checkFolderNow();
    q.advance(1.0);
    EXPECT_EQ(downloaded, start + 2);
}

// Another device's device.json written anew is its progress, not files to merge: it makes its own
// call (compaction may go on), and a log the other.
TEST_F(EnsembleTest, AnotherDevicesProgressIsToldApartFromItsFiles) {
    const fs::path folder = shared / "Kitlist";
    const fs::path other = folder / std::string(32, 'c');
    fs::create_directories(other);
    int arrived = 0, progressed = 0;
    // A watcher by itself, without an ensemble, taking the device of 32 a's as its own. The first
    // callback is for files to merge, the second for another device's progress.
    plat::sync::FolderWatcher watcher(
        folder, std::string(32, 'a'), [&] { ++arrived; }, [&] { ++progressed; });
    watcher.start();
    auto& q = plat::rt::MainQueue::shared();
    // Writes beside the target and renames, so the final name appears only with its full content.
    // The `.new` file itself must set off neither callback, or the counts below would be too high.
    auto replace = [](const fs::path& p, const std::string& text) {
        std::ofstream(p.string() + ".new") << text;
        fs::rename(p.string() + ".new", p);
    };
    // The expected numbers are running totals, not counts per step: the own device.json at the end
    // repeats 1 and 2 because it adds nothing.
    struct Step {
        const char* what;
        std::function<void()> write;
        int arrived, progressed;
    };
    const Step steps[] = {
        {"its device.json", [&] { replace(other / "device.json", "{}\n"); }, 0, 1},
        {"its device.json again", [&] { replace(other / "device.json", "{\"id\":1}\n"); }, 0, 2},
        {"its log", [&] { replace(other / plat::sync::logfmt::fileName(1), "x\n"); }, 1, 2},
        {"this device's own device.json",
         [&] {
             // The own folder is first created in this step, so its appearance has to stay silent
             // as well as the file in it.
             fs::create_directories(folder / std::string(32, 'a'));
             replace(folder / std::string(32, 'a') / "device.json", "{}\n");
         },
         1, 2},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.write();
        watcher.readEvents();
        // Goes just past the debounce time, so a call pending from this step fires before the
        // check and cannot run into the next step.
        q.advance(plat::sync::FolderWatcher::kDebounceSeconds + 0.1);
        EXPECT_EQ(arrived, step.arrived);
        EXPECT_EQ(progressed, step.progressed);
    }
    watcher.stop();
}

TEST_F(EnsembleTest, MonitoredSaveAfterALocalSaveNotAfterAMerge) {
    Node& na = add("A");
    Node& nb = add("B");
    ASSERT_EQ(attach(na), std::nullopt);
    ASSERT_EQ(attach(nb), std::nullopt);
    // The counter covers both devices, so the unchanged value after the two merges holds for A's
    // merge as well as B's.
    const int before = monitored;
    na.device->insert("Item", "I1", {{"name", "Hose"}});
    na.device->save();
    // The main queue is not run in between: the notification has arrived by the time the save
    // returns.
    EXPECT_EQ(monitored, before + 1);
    ASSERT_EQ(merge(na), std::nullopt);
    ASSERT_EQ(merge(nb), std::nullopt);
    ASSERT_TRUE(nb.device->find("Item", "I1"));
    EXPECT_EQ(monitored, before + 1) << "a merge's commit is no local save";
    EXPECT_EQ(nb.delegate->calls, (std::vector<std::string>{"may-save same", "saved 1/0/0"}));
}

TEST_F(EnsembleTest, MaySaveFalseAppliesNothingAndAFailedSaveReportsThenGives204) {
    Node& na = add("A");
    Node& nb = add("B");
    ASSERT_EQ(attach(na), std::nullopt);
    ASSERT_EQ(attach(nb), std::nullopt);
    na.device->insert("Item", "I1", {{"name", "Hose"}});
    na.device->save();
    ASSERT_EQ(merge(na), std::nullopt);

    // A refusal by the delegate is no error: the merge returns none and applies nothing. It must
    // not mark A's file as read either, since the last merge of this test still has to find I1 in
    // it.
    nb.delegate->maySave = false;
    EXPECT_EQ(merge(nb), std::nullopt);
    EXPECT_FALSE(nb.device->find("Item", "I1"));

    auto refusing = std::make_shared<RefusingJournalForEnsemble>(nb.device->journal);
    nb.device->stack->setJournal(refusing);
    nb.delegate->maySave = true;
    // Drops the entry of the refused merge, so the list below shows this merge alone: asked first,
    // then the failed save, and no "saved" entry.
    nb.delegate->calls.clear();
    auto failed = merge(nb);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->code, plat::sync::kErrorSaveFailed);
    EXPECT_EQ(failed->domain, plat::sync::kErrorDomain);
    EXPECT_EQ(nb.delegate->calls, (std::vector<std::string>{"may-save same", "failed 204"}));
    EXPECT_FALSE(nb.device->find("Item", "I1"));

    // Only the journal changes back; A writes nothing new. That I1 now arrives shows that the
    // failed save did not use up the file.
    nb.device->stack->setJournal(nb.device->journal);
    EXPECT_EQ(merge(nb), std::nullopt);
    EXPECT_TRUE(nb.device->find("Item", "I1")) << "the same file applies once saving works";
}

TEST_F(EnsembleTest, ErrorsBusyFolderGoneAndNewerFormats) {
    Node& na = add("A");
    Node& nb = add("B");
    ASSERT_EQ(attach(na), std::nullopt);
    ASSERT_EQ(attach(nb), std::nullopt);

    // A merge asked while one runs: busy. The first waits in the identity callback.
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    // The group is saved without being recorded as a change, and the journal is back before the
    // merge starts. The merge thus meets an object in the store that still lacks an identity.
    na.device->stack->setJournal(nullptr);
    na.device->ctx->insertObject("Group");  // no uuid: the identity callback is asked
    na.device->save();
    na.device->stack->setJournal(na.device->journal);
    // Set before the merge starts, so the first merge is sure to stop in the callback and still be
    // running when the second is asked for.
    na.delegate->gate = &gate;
    std::optional<Error> first, second;
    // Merging goes on off the test's thread, as this thread must stay free to open the gate while
    // the callback waits. The flag tells a completion that ran without an error from one that did
    // not run.
    std::atomic<bool> secondDone{false};
    na.ensemble->merge([&](const std::optional<Error>& e) { first = e; });
    na.ensemble->merge([&](const std::optional<Error>& e) {
        second = e;
        secondDone = true;
    });
    EXPECT_TRUE(na.ensemble->isMerging());
    release.set_value();
    na.ensemble->waitUntilIdle();
    na.delegate->gate = nullptr;
    EXPECT_EQ(first, std::nullopt);
    ASSERT_TRUE(secondDone);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->code, plat::sync::kErrorBusy);
    EXPECT_FALSE(na.ensemble->isMerging());

    // The folder goes away while B merges: 200 and nothing saved; once back, the whole file applies.
    na.device->insert("Item", "I1", {{"name", "Hose"}});
    na.device->save();
    ASSERT_EQ(merge(na), std::nullopt);
    // Moves the folder after the delegate is asked but before the merge saves. Losing the folder
    // this late must still stop the save, or I1 would be in B's store despite the error.
    nb.delegate->whileAsked = [&] { fs::rename(shared, base / "away"); };
    auto gone = merge(nb);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->code, plat::sync::kErrorFolder);
    EXPECT_FALSE(nb.device->find("Item", "I1"));
    // Cleared before the retry, which would otherwise move the folder away again when the delegate
    // is asked.
    nb.delegate->whileAsked = nullptr;
    fs::rename(base / "away", shared);
    EXPECT_EQ(merge(nb), std::nullopt);
    EXPECT_TRUE(nb.device->find("Item", "I1"));

    // Two devices whose files need a newer Kitlist: several errors, one per device.
    for (char c : {'e', 'f'}) {
        const std::string device(32, c);
        fs::create_directories(shared / "Kitlist" / device);
        std::string body = nlohmann::json{{"format", 2}, {"ensemble", "Kitlist"}, {"device", device},
                                          {"seq", 1},    {"model", "Test"},       {"version", 1}}
                               .dump() +
                           "\n";
        // The trailer fits the body, with its one line and the matching checksum, so the file
        // counts as complete and undamaged. Format 2 is then the only reason to turn it down, and
        // the error is kErrorNewerFormat rather than one about a broken file.
        std::string file =
            body + nlohmann::json{{"trailer", true}, {"lines", 1}, {"crc32", plat::sync::logfmt::crc32(body)}}.dump() +
            "\n";
        std::ofstream(shared / "Kitlist" / device / plat::sync::logfmt::fileName(1)) << file;
    }
    auto newer = merge(nb);
    ASSERT_TRUE(newer);
    EXPECT_EQ(newer->code, plat::sync::kErrorMultiple);
    ASSERT_EQ(newer->errors.size(), 2u);
    std::set<std::string> devices;
    for (const auto& e : newer->errors) {
        EXPECT_EQ(e.code, plat::sync::kErrorNewerFormat);
        devices.insert(e.device);
    }
    EXPECT_EQ(devices, (std::set<std::string>{std::string(32, 'e'), std::string(32, 'f')}));
}

}  // namespace

TEST_F(EnsembleTest, CloudValuesOfOneHomeReadOnAnotherThroughTheFolderAndTheNewestWriteWins) {
    using plat::rt::CloudKeyValueStore;
    // Taken once and used through all changes of home, so resetForTesting has to leave the shared
    // object in place and reset only what it holds.
    auto& cloud = CloudKeyValueStore::shared();
    auto useHome = [&](const std::string& name) {
        // The path changes before the reset, so whatever is loaded afterwards comes from the new
        // home and nothing held for the old one is carried over.
        plat::rt::paths::setHomeOverride(base / name);
        CloudKeyValueStore::resetForTesting();
    };
    useHome("home-a");
    Node& a = add("A");
    cloud.setBool(true, "iCloudDataStored");
    // The ensemble was made but never attached, and no merge ran: its existence is enough for a
    // set value to reach the device's kv.json at once.
    const fs::path aValues = shared / "Kitlist" / a.ensemble->deviceId() / "kv.json";
    EXPECT_TRUE(fs::exists(aValues));
    Device& deviceA = *a.device;
    a.ensemble.reset();

    useHome("home-b");
    EXPECT_FALSE(cloud.boolForKey("iCloudDataStored")) << "without an ensemble only the local file counts";
    Node& b = add("B");
    EXPECT_TRUE(cloud.boolForKey("iCloudDataStored")) << "a fresh home reads what the other one set";
    // The newest write wins, so the clock moves on before each write to `note`; equal times would
    // leave the winner open.
    advance(1);
    cloud.setString("from B", "note");
    const fs::path bValues = shared / "Kitlist" / b.ensemble->deviceId() / "kv.json";

    useHome("home-a");
    // The same device and store as before, now with a second node, since the first one's ensemble
    // was released above. Its id therefore stays the same, and `aValues` still names its file.
    Node& a2 = ensembleFor(deviceA);
    EXPECT_EQ(cloud.stringForKey("note"), "from B");
    advance(1);
    cloud.setString("from A", "note");
    EXPECT_EQ(cloud.stringForKey("note"), "from A") << "the newer write wins";
    cloud.removeObjectForKey("iCloudDataStored");
    EXPECT_FALSE(cloud.hasObjectForKey("iCloudDataStored")) << "a removal is a write too";

    // B's file broken: ignored, A's values stand; A's own file is written anew.
    { std::ofstream(bValues, std::ios::trunc) << "{\"device\":"; }
    // The broken file is cut off in the middle of its JSON. Reading goes on with the other values
    // instead of failing or coming back empty.
    EXPECT_EQ(cloud.stringForKey("note"), "from A");
    std::ofstream(aValues, std::ios::trunc) << "not json";
    // The set must not depend on reading the own file first: with "not json" in it, the value is
    // still stored and can be read back.
    cloud.setInteger(3, "count");
    EXPECT_EQ(cloud.integerForKey("count"), 3);

    // With both ensembles gone, only the local file of home-a can answer. The checks below
    // therefore show that writes and removals made through an ensemble were also kept locally.
    a2.ensemble.reset();
    b.ensemble.reset();
    EXPECT_EQ(cloud.stringForKey("note"), "from A") << "the local file kept the last write of this home";
    EXPECT_FALSE(cloud.hasObjectForKey("iCloudDataStored")) << "removed here, so gone from the local file too";
    plat::rt::paths::setHomeOverride({});
    CloudKeyValueStore::resetForTesting();
}

TEST_F(EnsembleTest, OnlyFinishedFilesStayInTheFolderAndAStartRemovesItsOwnCutShortWritesAlone) {
    using plat::rt::CloudKeyValueStore;
    // Gives the cloud values a home below the test's folder; the reset makes the store start from
    // it.
    plat::rt::paths::setHomeOverride(base / "home-a");
    CloudKeyValueStore::resetForTesting();
    Node& a = add("A");
    Node& b = add("B");
    ASSERT_FALSE(attach(a));
    ASSERT_FALSE(attach(b));
    a.device->insert("Item", "I1", {{"name", "Tent"}});
    a.device->save();
    ASSERT_FALSE(merge(a));
    // Makes sure that the folder also has a kv.json when the names are checked, next to the device
    // file and the logs or baselines.
    CloudKeyValueStore::shared().setString("x", "note");
    const std::string idA = a.ensemble->deviceId(), idB = b.ensemble->deviceId();
    const fs::path folderA = shared / "Kitlist" / idA, folderB = shared / "Kitlist" / idB;
    auto names = [](const fs::path& dir) {
        std::set<std::string> out;
        for (const auto& f : fs::directory_iterator(dir)) out.insert(f.path().filename().string());
        return out;
    };
    // Written and renamed into place: no temporary of any write is left.
    for (const auto& name : names(folderA))
        EXPECT_TRUE(name == "device.json" || name == "kv.json" || plat::sync::logFileSeq(name) ||
                    name.rfind("baseline-", 0) == 0)
            << name;

    // What kills in the middle of writes leave, beside names that are not the engine's.
    const std::vector<std::string> cutShort = {".unison.log-000000000043.kitsync.kitlist.unison.tmp",
                                               ".unison.device.json.kitlist.unison.tmp",
                                               ".unison.kv.json.kitlist.unison.tmp",
                                               ".log-000000000042.kitsync.tmp",
                                               ".baseline-000000000007.kitsync.tmp",
                                               ".device.json.tmp",
                                               ".kv.json.tmp",
                                               "device.json.tmp-4242-7",
                                               "kv.json.tmp-1-1"};
    // Near misses, many differing from a removable name in one part: a mark other than `kitlist`,
    // a file name the engine does not write, or a suffix `-x` in place of two numbers. The
    // clean-up has to match the whole name, not just a prefix or `.tmp`.
    const std::vector<std::string> foreign = {".unison.device.json.123.unison.tmp",
                                              ".unison.notes.txt.kitlist.unison.tmp",
                                              "notes.txt",
                                              ".hidden",
                                              "device.json.tmp-x",
                                              ".other.json.tmp"};
    // Planted while A's ensemble is alive, and before B merges, so B reads a folder full of
    // cut-short files that do not parse.
    for (const auto& n : cutShort) std::ofstream(folderA / n) << "{\"cut";
    for (const auto& n : foreign) std::ofstream(folderA / n) << "kept";
    // Readers pass over them: B merges A's folder as before.
    auto merged = merge(b);
    EXPECT_FALSE(merged) << merged->message;
    EXPECT_TRUE(b.device->find("Item", "I1"));
    // The same leftovers in B's folder, put there after B's ensemble was made. Only A starts again
    // below, so they must all survive.
    for (const auto& n : cutShort) std::ofstream(folderB / n) << "{\"cut";

    // A starts again: its own cut-short temporaries go, nothing else, and B's folder is B's.
    Device& deviceA = *a.device;
    // Released first, so that one ensemble at a time works on the store. Making the new one is
    // what removes the leftovers; no attach or merge is called before the names are read again.
    a.ensemble.reset();
    ensembleFor(deviceA);
    const std::set<std::string> left = names(folderA);
    for (const auto& n : cutShort) EXPECT_FALSE(left.count(n)) << n;
    for (const auto& n : foreign) EXPECT_TRUE(left.count(n)) << n;
    for (const auto& n : cutShort) EXPECT_TRUE(fs::exists(folderB / n)) << n;
    // Home and cloud values are shared by the whole process, so both are put back for the tests
    // that follow.
    plat::rt::paths::setHomeOverride({});
    CloudKeyValueStore::resetForTesting();
}
