// Export of this device's changes into log files: the file's lines, what a later export leaves
// out, and that a failed or missed export loses nothing.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/services/sync/log_format.h"
#include "platform/services/sync/replica.h"
#include "support/platform/services/sync/sync_harness.h"

// Exports a real store through Replica and reads the resulting log files back. Saves made through
// the fixture's context stamp registers in the journal, exportChanges turns what was stamped into
// a file, and readLog checks that file's framing before a test looks at single objects. The
// fixture keeps one replica over the stack and journal that are open now, so a reopen has to be
// followed by a new replica. The last test has a child process write the store instead, which is
// why the environment is needed here for the spawn.
extern char** environ;

using namespace synctest;
using nlohmann::json;
using plat::sync::Replica;
namespace logfmt = plat::sync::logfmt;

namespace {

// One parsed log. Header and trailer start as JSON null, so readLog can tell a missing trailer
// from one it has read.
struct LogFile {
    json header;
    std::vector<json> objects;
    json trailer;
    // By entity and uuid.
    const json* find(const std::string& entity, const std::string& uuid) const {
        // An object line lacking either key compares as an empty string and is passed over. The
        // pointer returned leads into `objects`, so it is good only while this LogFile lives and
        // the vector is unchanged.
        for (const auto& o : objects)
            if (o.value("entity", "") == entity && o.value("uuid", "") == uuid) return &o;
        return nullptr;
    }
};

// Reads a log back line by line and checks its trailer against what came before it.
LogFile readLog(const fs::path& file) {
    LogFile out;
    // Binary mode matters because the checksum and the offsets below count bytes exactly as they
    // are stored.
    std::ifstream in(file, std::ios::binary);
    EXPECT_TRUE(in) << file;
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string all = ss.str();
    EXPECT_FALSE(all.empty());
    EXPECT_EQ(all.back(), '\n');
    // `lines` counts the header and the trailer too. `bodyEnd` becomes the offset where the
    // trailer line starts, which is also the number of bytes its checksum covers.
    std::size_t start = 0, lines = 0, bodyEnd = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\n', start);
        EXPECT_NE(end, std::string::npos);
        // With exceptions off, a malformed line comes back as a discarded value, so the check
        // below can show its text instead of the parser throwing.
        json line = json::parse(all.substr(start, end - start), nullptr, false);
        EXPECT_FALSE(line.is_discarded()) << all.substr(start, end - start);
        // The header is known by its position, the trailer by its key; whatever else appears
        // counts as an object.
        if (lines == 0)
            out.header = line;
        else if (line.contains("trailer"))
            out.trailer = line, bodyEnd = start;
        else
            out.objects.push_back(line);
        ++lines;
        start = end + 1;
    }
    EXPECT_TRUE(out.trailer.is_object()) << "no trailer";
    if (out.trailer.is_object()) {
        // The trailer counts the lines before it, not itself. With three objects there are five
        // lines in all and the trailer says 4: the header and the three objects.
        EXPECT_EQ(out.trailer["lines"], lines - 1);
        // The checksum takes in the newline that ends the last object line.
        EXPECT_EQ(out.trailer["crc32"], logfmt::crc32(std::string_view(all).substr(0, bodyEnd)));
        // Dumping the parsed trailer gives compact text, and the 1 is its newline. The sum reaches
        // the file size only if nothing follows the trailer and it was written just as compactly.
        EXPECT_EQ(bodyEnd + out.trailer.dump().size() + 1, all.size()) << "the trailer is not the last line";
    }
    return out;
}

// A value that does not decode fails the test and becomes an empty Value, so the caller's
// comparison still runs.
Value decoded(const json& j) {
    std::string error;
    auto v = logfmt::decodeValue(j, &error);
    EXPECT_TRUE(v) << error << " in " << j.dump();
    return v ? *v : Value();
}

class ExportTest : public SyncTest {
protected:
    // The base sets up the stack, the journal and `dir`, so it must run first. The folder is only
    // named here: one test puts a plain file at this path and needs it free until then.
    void SetUp() override {
        SyncTest::SetUp();
        folder = dir / "Sync";
        replica = std::make_unique<Replica>(stack, journal, folder);
    }
    void reopenWithReplica() {
        reopen();
        replica = std::make_unique<Replica>(stack, journal, folder);
    }
    // Success does not promise a file: with nothing new to write, `ok` is true and `file` is
    // empty.
    Replica::ExportResult exportOk() {
        auto r = replica->exportChanges();
        EXPECT_TRUE(r.ok) << r.error;
        return r;
    }
    // For tests that expect a file. Without one it returns an empty LogFile, so later look-ups
    // find nothing rather than reading through an empty optional.
    LogFile exportLog() {
        auto r = exportOk();
        EXPECT_TRUE(r.file);
        return r.file ? readLog(*r.file) : LogFile{};
    }
    fs::path folder;
    std::unique_ptr<Replica> replica;
};

TEST_F(ExportTest, TheFileParsesBackWithTypedValuesAndItsTrailer) {
    using namespace std::chrono;
    // The cast drops any digits finer than Date's own tick, so the later comparison for equality
    // uses a value that Date holds exactly.
    const Date created = Date(duration_cast<Date::duration>(nanoseconds(1'700'000'000'123'456'789LL)));
    // One valid two-byte letter, then a byte that never occurs in UTF-8, then a lead byte with
    // nothing after it.
    const std::string badUtf8 = std::string("Sch\xC3\xA4l ") + '\xFF' + "\xC3";
    auto list = insert("List", {{"uuid", "L"},
                                {"name", "Alpen"},
                                {"sortOrder", 2.5},
                                {"saved", true},
                                {"created", created},
                                {"photo", Data(std::vector<std::uint8_t>{0, 1, 254, 255})},
                                {"count", std::int64_t{-7}}});
    auto item = insert("Item", {{"uuid", "I"}, {"name", badUtf8}});
    list->addObjectForKey("items", item);
    auto group = insert("Group", {{"uuid", "G"}, {"name", "Kleidung"}});
    item->setObjectForKey("group", group);
    // A single save covers all three objects, so existence, attributes, link and membership share
    // the one stamp read below as `s`.
    save();

    const auto result = exportOk();
    ASSERT_TRUE(result.file);
    EXPECT_EQ(*result.file, folder / journal->deviceId() / "log-000000000001.kitsync");
    LogFile log = readLog(*result.file);
    // Comparing the whole object also fails on an extra or a missing header key.
    EXPECT_EQ(log.header, (json{{"format", 1},
                                {"ensemble", "Kitlist"},
                                {"device", journal->deviceId()},
                                {"seq", 1},
                                {"model", "Test"},
                                {"version", 1}}));
    ASSERT_EQ(log.objects.size(), 3u);
    const json* l = log.find("List", "L");
    ASSERT_TRUE(l);
    const std::uint64_t s = journal->lastStamp();
    EXPECT_EQ((*l)["exists"], s);
    const json& attrs = (*l)["attributes"];
    EXPECT_EQ(attrs.size(), model->entity("List")->attributes().size()) << "an insert has every attribute";
    EXPECT_EQ(decoded(attrs["name"]["value"]), Value("Alpen"));
    EXPECT_EQ(decoded(attrs["sortOrder"]["value"]), Value(2.5));
    EXPECT_EQ(decoded(attrs["saved"]["value"]), Value(true));
    EXPECT_EQ(decoded(attrs["created"]["value"]), Value(created));
    // Base64 of 0, 1, 254, 255: the six-bit groups are 0, 0, 7, 62, 63 and 48, giving A A H + / w
    // and two padding signs. These bytes reach both + and /, the characters in which base64
    // alphabets differ.
    EXPECT_EQ(attrs["photo"]["value"], (json{{"bytes", "AAH+/w=="}}));
    EXPECT_EQ(decoded(attrs["photo"]["value"]), Value(Data(std::vector<std::uint8_t>{0, 1, 254, 255})));
    EXPECT_EQ(decoded(attrs["count"]["value"]), Value(std::int64_t{-7}));
    EXPECT_EQ(attrs["name"]["stamp"], s);
    EXPECT_EQ((*l)["members"]["items"], (json::array({json{{"member", "I"}, {"in", true}, {"stamp", s}}})));
    const json* i = log.find("Item", "I");
    ASSERT_TRUE(i);
    EXPECT_TRUE((*i)["attributes"]["weight"]["value"].is_null()) << "absent is null";
    // readLog has already parsed this line, and the parser rejects broken UTF-8, so the name
    // cannot stand there as a raw string. Decoding has to bring back the original bytes.
    EXPECT_EQ(decoded((*i)["attributes"]["name"]["value"]), Value(badUtf8)) << "every byte kept";
    EXPECT_EQ((*i)["links"]["group"], (json{{"target", "G"}, {"stamp", s}}));
    EXPECT_TRUE(log.find("Group", "G"));
}

TEST_F(ExportTest, LaterExportsCarryOnlyWhatWasStampedSinceTheLastOne) {
    auto list = insert("List", {{"uuid", "L"}, {"name", "Alpen"}});
    auto item = insert("Item", {{"uuid", "I"}, {"name", "Hose"}});
    auto gone = insert("Item", {{"uuid", "X"}, {"name", "Zelt"}, {"weight", 2000.0}});
    list->addObjectForKey("items", item);
    save();
    exportLog();

    // An export with nothing to say uses up no sequence number either: the next real one is 2.
    auto again = exportOk();
    EXPECT_FALSE(again.file) << "nothing stamped: no file";
    EXPECT_FALSE(fs::exists(folder / journal->deviceId() / "log-000000000002.kitsync"));

    advance(1);
    list->setValueForKey("name", "Nordsee");
    // The change is made from the item's side but is recorded under the list's `items`. The item's
    // own register gets no stamp, which leaves two objects in the log: L and the deleted X.
    item->removeObjectForKey("lists", list);
    ctx->deleteObject(gone);
    save();
    LogFile log = exportLog();
    EXPECT_EQ(log.header["seq"], 2);
    ASSERT_EQ(log.objects.size(), 2u) << "the untouched item is left out";
    const json* l = log.find("List", "L");
    ASSERT_TRUE(l);
    EXPECT_FALSE(l->contains("exists"));
    EXPECT_FALSE(l->contains("links"));
    ASSERT_EQ((*l)["attributes"].size(), 1u);
    EXPECT_EQ(decoded((*l)["attributes"]["name"]["value"]), Value("Nordsee"));
    // A removed member is written as out, not left off, so a reader can tell removal from no news.
    EXPECT_EQ((*l)["members"]["items"][0]["in"], false);
    const json* x = log.find("Item", "X");
    ASSERT_TRUE(x);
    EXPECT_EQ((*x)["deleted"], true);
    EXPECT_EQ(decoded((*x)["last"]["name"]), Value("Zelt"));
    EXPECT_EQ(decoded((*x)["last"]["weight"]), Value(2000.0));
    EXPECT_FALSE(x->contains("attributes"));
}

TEST_F(ExportTest, AnUnwritableFolderFailsTheExportAndTheNextOneWritesTheSameChanges) {
    insert("List", {{"uuid", "L"}, {"name", "Alpen"}});
    save();
    // A file where the folder should be: nothing can be created under it.
    std::ofstream(folder.string()) << "in the way";
    auto failed = replica->exportChanges();
    EXPECT_FALSE(failed.ok);
    EXPECT_FALSE(failed.error.empty());
    EXPECT_FALSE(failed.file);
    // The same replica goes on after the obstacle is removed, so this also covers whatever state
    // the failure left in it.
    fs::remove(folder);

    LogFile log = exportLog();
    // Still 1 and still holding L: the failed attempt neither used a number nor moved the mark of
    // what has been exported.
    EXPECT_EQ(log.header["seq"], 1);
    EXPECT_TRUE(log.find("List", "L"));
    // No temporary is left beside the log.
    for (const auto& entry : fs::directory_iterator(folder / journal->deviceId()))
        EXPECT_EQ(entry.path().filename().string().rfind('.', 0), std::string::npos) << entry.path();
}

TEST_F(ExportTest, ObjectsStoredBeforeTheJournalAndThoseTheFillNamesAreLoggedInFull) {
    // Opened without a journal, so the list, the item and their membership are saved with no
    // registers at all.
    reopen(false);
    auto list = insert("List", {{"uuid", "L"}, {"name", "Alt"}});
    auto unnamed = insert("Item", {{"name", "Hose"}});
    list->addObjectForKey("items", unnamed);
    save();
    reopenWithReplica();
    int fills = 0;
    replica->setIdentityFill([&](std::string* error) {
        ++fills;
        auto item = ctx->fetch(FetchRequest("Item"));
        if (item.size() != 1) return false;
        item[0]->setValueForKey("uuid", "I");
        return ctx->saveToPersistentStoreAndWait(error);
    });
    LogFile log = exportLog();
    EXPECT_EQ(fills, 1);
    const json* l = log.find("List", "L");
    ASSERT_TRUE(l);
    EXPECT_EQ(decoded((*l)["attributes"]["name"]["value"]), Value("Alt"));
    EXPECT_EQ((*l)["members"]["items"][0]["member"], "I");
    EXPECT_TRUE(log.find("Item", "I"));

    // Everything has its uuid by now, yet the fill is asked again, and its failure fails the
    // export with the fill's own text in the error.
    replica->setIdentityFill([](std::string* error) {
        *error = "disk full";
        return false;
    });
    auto r = replica->exportChanges();
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("disk full"), std::string::npos);
}

// Starts the writer on `file`, waits until it reported `saves` saves, kills it hard and returns the
// last number it reported.
long runAndKill(const fs::path& file, int saves) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end, and its copy of the read end is
    // closed.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string exe = SYNC_CRASH_WRITER;
    std::string path = file.string();
    char* args[] = {exe.data(), path.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, args, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    long last = 0;
    int lines = 0;
    // Holds an unfinished number between reads. If one read ends in `12` and the next begins with
    // `3` and a newline, the result is 123.
    std::string pending;
    char buf[256];
    while (lines < saves) {
        ssize_t n = ::read(out[0], buf, sizeof buf);
        // The parent closed its own write end above, so read returns 0 once the child is gone
        // instead of waiting for ever.
        if (n <= 0) break;
        // The whole chunk is used even when `saves` is reached midway, so the number returned can
        // be higher than the one asked for.
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] != '\n') {
                pending += buf[i];
                continue;
            }
            last = std::stol(pending);
            pending.clear();
            ++lines;
        }
    }
    ::kill(pid, SIGKILL);
    // Waiting reaps the child and makes sure it has ended before the caller opens the same store
    // file.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out[0]);
    EXPECT_GE(lines, saves) << "the writer stopped early";
    return last;
}

TEST_F(ExportTest, SavesOfAProcessKilledBeforeItsExportAreInTheNextExport) {
    close();
    // The write-ahead log and its index go too, so that the writer starts on a store with nothing
    // left of the old one.
    for (const char* f : {"Test.sqlite", "Test.sqlite-wal", "Test.sqlite-shm"}) fs::remove(dir / f);
    const long reported = runAndKill(dir / "Test.sqlite", 25);
    reopenWithReplica();
    LogFile log = exportLog();
    std::map<std::string, bool> seen;
    for (const auto& o : log.objects) seen[o["uuid"].get<std::string>()] = true;
    for (long n = 1; n <= reported; ++n) EXPECT_TRUE(seen["crash-" + std::to_string(n)]) << n;
    // Every item saved is in the log: the stamps were committed with the items.
    FetchRequest all("Item");
    // Compared with the store and not with `reported`, because the writer may have committed
    // further items between its last line read and the kill.
    EXPECT_EQ(ctx->count(all), log.objects.size());
}

}  // namespace
