// The store file: round trips, object URIs across restarts, schema migration, bad files.
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "store_fixture.h"
#include "support/platform/store/full_disk.h"
#include "support/platform/store/read_only_disk.h"

using namespace storetest;

namespace {

// Reads one value from store_metadata over its own read-only connection, so a test sees what the
// file holds, not what the stack remembers. A file that doesn't open, a missing table and a
// missing key all give an empty string, so comparing with a non-empty value fails in each of those
// cases.
std::string metaValue(const fs::path& file, const char* key) {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT value FROM store_metadata WHERE key = ?", -1, &st, nullptr) == SQLITE_OK) {
            // SQLITE_STATIC makes SQLite keep the pointer instead of copying the text; key
            // outlives the statement, which is finalized before the return.
            sqlite3_bind_text(st, 1, key, -1, SQLITE_STATIC);
            if (sqlite3_step(st) == SQLITE_ROW) out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        }
        sqlite3_finalize(st);
    }
    // Closed outside the if because sqlite3_open_v2 usually hands back a connection even when it
    // fails, and that one must be released too.
    sqlite3_close(db);
    return out;
}

}  // namespace

TEST_F(StoreTest, EveryTypeAndEveryAbsentValueSurvivesARestart) {
    // A date with nanoseconds, bytes with a zero byte, an empty text and empty bytes next to absent ones.
    Date when = Date(std::chrono::duration_cast<Date::duration>(std::chrono::nanoseconds(1'700'000'000'123'456'789LL)));
    // The zero in second place would end a C string after one byte, and 0xFF is never valid in
    // UTF-8, so these bytes come back whole only if they are stored by length and as raw bytes.
    std::vector<std::uint8_t> bytes{0xFF, 0x00, 0xD8, 0x7F};
    insert("List", {{"name", "full"},
                    {"sortOrder", -0.5},
                    {"saved", true},
                    {"created", when},
                    {"photo", Data(bytes)},
                    {"count", std::int64_t{1} << 40}});
    // Two ways to be absent: saved is set to an empty Value, while sortOrder, created and count
    // are not mentioned at all. Both must read back as none. The photo is different: it is
    // present, with no bytes.
    insert("List", {{"name", ""}, {"photo", Data()}, {"saved", Value()}});
    saveAll();
    reopen();
    ObjectPtr full = byName(ctx, "List", "full");
    ObjectPtr empty = byName(ctx, "List", "");
    ASSERT_TRUE(full && empty);
    EXPECT_EQ(full->valueForKey("sortOrder"), Value(-0.5));
    EXPECT_EQ(full->valueForKey("saved"), Value(true));
    EXPECT_EQ(full->valueForKey("created"), Value(when));
    EXPECT_EQ(full->valueForKey("photo"), Value(Data(bytes)));
    EXPECT_EQ(full->valueForKey("count"), Value(std::int64_t{1} << 40));
    // Zero bytes must not turn into none. SQLite keeps a zero-length blob apart from NULL, but
    // binding a blob through a null pointer stores NULL.
    EXPECT_EQ(empty->valueForKey("photo"), Value(Data()));
    for (const char* key : {"sortOrder", "saved", "created", "count"})
        EXPECT_TRUE(empty->valueForKey(key).isNone()) << key;
    // The file is in write-ahead-log mode with its companions beside it while open.
    EXPECT_TRUE(fs::exists(dir / "Test.sqlite-wal"));
    EXPECT_TRUE(fs::exists(dir / "Test.sqlite-shm"));
    EXPECT_EQ(metaValue(dir / "Test.sqlite", "schemaVersion"), "1");
}

TEST_F(StoreTest, ObjectURIsResolveAfterARestartAndOnlyThen) {
    ObjectPtr list = insert("List", {{"name", "trip"}});
    ObjectPtr item = insert("Item", {{"name", "socks"}});
    const std::string listURI = list->uriRepresentation();  // permanent from insert on
    saveAll();
    EXPECT_EQ(list->uriRepresentation(), listURI);
    const std::string itemURI = item->uriRepresentation();
    const std::string store = stack->storeIdentifier();
    // rfind with start position 0 can match only at the very front, so a result of 0 means the URI
    // begins with this prefix; the key digits after the p are left open.
    EXPECT_EQ(listURI.rfind(std::string(kObjectURIScheme) + "://" + store + "/List/p", 0), 0u) << listURI;
    reopen();
    EXPECT_EQ(stack->storeIdentifier(), store);
    // Only the strings cross the restart: the URI is first turned into an ID of the new context,
    // and the ID is then used to find the object.
    auto id = ctx->objectIDForURI(listURI);
    ASSERT_TRUE(id);
    ObjectPtr found = ctx->existingObject(*id);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->valueForKey("name"), Value("trip"));
    EXPECT_EQ(found->uriRepresentation(), listURI);

    const std::string prefix = std::string(kObjectURIScheme) + "://" + store + "/";
    // Each entry spoils one part: scheme, store, entity or key. p01 is refused although it would
    // read as 1, so a key has one spelling. The key with twenty digits is above the largest 64-bit
    // integer, 9223372036854775807, and must fail rather than wrap or be clamped.
    const std::string bad[] = {
        "",
        "x-kitlist-store:",
        "http://" + store + "/List/p1",
        std::string(kObjectURIScheme) + "://OTHER-STORE/List/p1",
        prefix + "Nope/p1",
        prefix + "List/1",
        prefix + "List/p",
        prefix + "List/p0",
        prefix + "List/p01",
        prefix + "List/p-1",
        prefix + "List/p1x",
        prefix + "List/p1/",
        prefix + "List/p99999999999999999999",
        prefix + "/p1",
    };
    for (const auto& uri : bad) EXPECT_FALSE(ctx->objectIDForURI(uri)) << uri;
    // A well-formed URI of an object that is gone gives no object, with a reason.
    ctx->deleteObject(ctx->existingObject(*ctx->objectIDForURI(itemURI)));
    saveAll();
    reopen();
    // The URI must still parse here, since its ID is dereferenced at once; that the object is gone
    // shows only in existingObject, which returns null and fills in the error.
    std::string error;
    EXPECT_EQ(ctx->existingObject(*ctx->objectIDForURI(itemURI), &error), nullptr);
    EXPECT_NE(error, "");
}

// At the restart only a is left of the three items, so a next key worked out from the remaining
// rows would hand out b's key again. The checks demand a rising chain: if b had key 2, discarded
// has at least 3 and c at least 4.
TEST_F(StoreTest, ObjectKeysAreNeverReused) {
    ObjectPtr a = insert("Item", {{"name", "a"}});
    ObjectPtr b = insert("Item", {{"name", "b"}});
    saveAll();
    const auto bKey = b->objectID().key;
    ctx->deleteObject(b);
    ObjectPtr discarded = insert("Item");  // inserted and deleted before any save
    ctx->deleteObject(discarded);
    saveAll();
    reopen();
    ObjectPtr c = insert("Item", {{"name", "c"}});
    EXPECT_GT(c->objectID().key, discarded->objectID().key);
    EXPECT_GT(discarded->objectID().key, bKey);
    EXPECT_GT(c->objectID().key, a->objectID().key);
}

TEST_F(StoreTest, ANewerModelAddsItsColumnsAndKeepsTheData) {
    insert("Item", {{"name", "socks"}, {"weight", 3.0}});
    saveAll();
    reopen(2);
    ObjectPtr socks = byName(ctx, "Item", "socks");
    ASSERT_TRUE(socks);
    EXPECT_EQ(socks->valueForKey("weight"), Value(3.0));
    EXPECT_TRUE(socks->valueForKey("note").isNone());
    socks->setValueForKey("note", "wool");
    saveAll();
    // The second opening with version 2 finds the column already there and must read the note from
    // the file.
    reopen(2);
    EXPECT_EQ(byName(ctx, "Item", "socks")->valueForKey("note"), Value("wool"));
    EXPECT_EQ(metaValue(dir / "Test.sqlite", "schemaVersion"), "2");
    // An older program still opens the file; the newer column is left alone.
    reopen(1);
    EXPECT_EQ(byName(ctx, "Item", "socks")->valueForKey("weight"), Value(3.0));
    // Opening with the older model must not write its own version 1 over the stored 2.
    EXPECT_EQ(metaValue(dir / "Test.sqlite", "schemaVersion"), "2");
}

TEST_F(StoreTest, AFileThatIsNoStoreOfOursIsLeftAloneAndEveryOperationFailsCleanly) {
    stack->cleanUp();
    stack.reset();
    const fs::path junk = dir / "Junk.sqlite";
    std::ofstream(junk) << "this is not a database, but it is somebody's file\n";
    const auto before = fs::file_size(junk);

    // Runs the same checks on every store that failed to open. Such a stack still gives a context,
    // whose operations fail one by one. An empty fetch result could also mean no rows, so the
    // error text is what proves the failure.
    auto check = [&](const std::shared_ptr<Stack>& s) {
        EXPECT_FALSE(s->isOpen());
        EXPECT_NE(s->openError(), "");
        ContextPtr c = s->defaultContext();
        EXPECT_FALSE(c->isUsable());
        EXPECT_EQ(c->insertObject("Item"), nullptr);
        std::string error;
        EXPECT_TRUE(c->fetch(FetchRequest("Item"), &error).empty());
        EXPECT_NE(error, "");
        EXPECT_FALSE(c->saveToPersistentStoreAndWait());
        EXPECT_FALSE(c->objectIDForURI("x"));
    };
    check(Stack::open(junk, makeModel()));
    EXPECT_EQ(fs::file_size(junk), before);

    // A store of another model.
    auto otherModel = makeModel(1, "Other");
    // Both models have version 1 here, so the refusal can't come from the version number. The
    // store is closed before it is opened again with the fixture's usual model.
    auto other = Stack::open(dir / "Other.sqlite", otherModel);
    ASSERT_TRUE(other->isOpen());
    other->cleanUp();
    check(Stack::open(dir / "Other.sqlite", makeModel()));

    // An unfinished model.
    auto unfinished = std::make_shared<Model>("Test", 1);
    check(Stack::open(dir / "Fresh.sqlite", unfinished));
    open();
}

// What SQLite and the system say of a failed open, told as what the person can act on. A full disk
// shows as an I/O error too: growing the write-ahead log's shared memory fails with ENOSPC.
TEST(StoreOpenProblem, SQLitesCodesAndTheSystemsErrnoNameTheCause) {
    struct Row {
        int code;
        int systemErrno;
        OpenProblem problem;
    };
    // The errno decides where the SQLite code alone is ambiguous: SQLITE_IOERR_WRITE means a full
    // disk with EDQUOT but no permission with EROFS. Rows with errno 0 rest on the code alone.
    // Even SQLITE_OK gives other, because none is kept for a store that did open.
    const Row rows[] = {
        {SQLITE_FULL, 0, OpenProblem::diskFull},
        {SQLITE_IOERR_SHMSIZE, ENOSPC, OpenProblem::diskFull},
        {SQLITE_IOERR_WRITE, EDQUOT, OpenProblem::diskFull},
        {SQLITE_READONLY, 0, OpenProblem::noPermission},
        {SQLITE_READONLY_DIRECTORY, 0, OpenProblem::noPermission},
        {SQLITE_PERM, 0, OpenProblem::noPermission},
        {SQLITE_CANTOPEN, ENOENT, OpenProblem::noPermission},
        {SQLITE_IOERR_WRITE, EROFS, OpenProblem::noPermission},
        {SQLITE_CORRUPT, 0, OpenProblem::damaged},
        {SQLITE_NOTADB, 0, OpenProblem::damaged},
        {SQLITE_IOERR_READ, EIO, OpenProblem::other},
        {SQLITE_ERROR, 0, OpenProblem::other},
        {SQLITE_OK, 0, OpenProblem::other},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(sqlite3_errstr(row.code)) + " errno " + std::to_string(row.systemErrno));
        EXPECT_EQ(openProblemOf(row.code, row.systemErrno), row.problem);
    }
}

// The store says why it did not open, from the failure itself: a damaged file (left as it was), a
// full disk, a file system without the right to write (a wrapper, so that it holds as root too; a
// real read-only folder where the test does not run as root).
TEST_F(StoreTest, AStoreThatDoesNotOpenSaysWhy) {
    stack->cleanUp();
    stack.reset();
    const fs::path junk = dir / "Junk.sqlite";
    std::ofstream(junk) << "this is not a database\n";
    auto damaged = Stack::open(junk, makeModel());
    EXPECT_EQ(damaged->openProblem(), OpenProblem::damaged) << damaged->openError();
    // The text written above is 22 characters and a newline, so 23 bytes show that the failed open
    // neither grew nor cut the file.
    EXPECT_EQ(fs::file_size(junk), 23u);
    {
        testing_support::FullDisk disk;
        disk.setFull(true);
        auto full = Stack::open(dir / "Full.sqlite", makeModel());
        EXPECT_EQ(full->openProblem(), OpenProblem::diskFull) << full->openError();
    }
    {
        auto made = Stack::open(dir / "Made.sqlite", makeModel());
        ASSERT_TRUE(made->isOpen());
        made->cleanUp();
        // Starts only after Made.sqlite has been created and closed, so the loop covers both an
        // existing store that can't be written and a new one that can't be created.
        testing_support::ReadOnlyDisk readOnly;
        for (const char* name : {"Made.sqlite", "New.sqlite"}) {
            auto refused = Stack::open(dir / name, makeModel());
            EXPECT_EQ(refused->openProblem(), OpenProblem::noPermission) << name << ": " << refused->openError();
        }
    }
    // Root passes over permission bits, so the folder below would not refuse it.
    if (geteuid() != 0) {
        const fs::path locked = dir / "locked";
        fs::create_directories(locked);
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        auto refused = Stack::open(locked / "Store.sqlite", makeModel());
        // EXPECT and not ASSERT: a failure here must still reach the next line, which gives the
        // folder its write permission back so that its contents can be removed.
        EXPECT_EQ(refused->openProblem(), OpenProblem::noPermission) << refused->openError();
        fs::permissions(locked, fs::perms::owner_all);
    }
    auto fine = Stack::open(dir / "Fine.sqlite", makeModel());
    EXPECT_EQ(fine->openProblem(), OpenProblem::none);
    fine->cleanUp();
    open();
}

TEST(StoreModel, InconsistentModelsAreRefused) {
    // A working factory for every case but the last, so that a missing factory can't be the reason
    // the other models are refused.
    auto factory = [] { return std::make_shared<Obj>(); };
    struct Case {
        const char* what;
        std::function<void(Model&)> build;
    };
    // The add calls take the faulty input without reporting it; finish() is where each model must
    // be refused. Each case has a single fault.
    const Case cases[] = {
        {"unknown destination", [&](Model& m) { m.addEntity("A", factory).addRelationship("b", "B", true, "a"); }},
        {"missing inverse",
         [&](Model& m) {
             m.addEntity("A", factory).addRelationship("b", "B", true, "a");
             m.addEntity("B", factory);
         }},
        {"inverse points elsewhere",
         [&](Model& m) {
             // c and a name each other, but b also names a as its inverse while a answers with c,
             // so b has no partner.
             auto& a = m.addEntity("A", factory);
             a.addRelationship("b", "B", true, "a");
             a.addRelationship("c", "B", true, "a");
             m.addEntity("B", factory).addRelationship("a", "A", false, "c");
         }},
        {"one-to-one",
         [&](Model& m) {
             // The third argument is false on both sides, so neither end is to-many; at least one
             // end has to be.
             m.addEntity("A", factory).addRelationship("b", "B", false, "a");
             m.addEntity("B", factory).addRelationship("a", "A", false, "b");
         }},
        {"duplicate attribute",
         [&](Model& m) {
             auto& a = m.addEntity("A", factory);
             a.addAttribute("x", AttributeType::Text);
             a.addAttribute("x", AttributeType::Integer);
         }},
        {"reserved column", [&](Model& m) { m.addEntity("A", factory).addAttribute("pk", AttributeType::Integer); }},
        {"default of the wrong type",
         [&](Model& m) { m.addEntity("A", factory).addAttribute("x", AttributeType::Boolean, Value(1)); }},
        {"duplicate entity",
         [&](Model& m) {
             m.addEntity("A", factory);
             m.addEntity("A", factory);
         }},
        {"no factory", [&](Model& m) { m.addEntity("A"); }},
    };
    for (const auto& c : cases) {
        Model m("M", 1);
        c.build(m);
        std::string error;
        EXPECT_FALSE(m.finish(&error)) << c.what;
        EXPECT_NE(error, "") << c.what;
        // A refused model must not count as finished afterwards.
        EXPECT_FALSE(m.finished()) << c.what;
    }
}
