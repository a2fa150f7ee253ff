// Change-journal benchmark: one pack tap (an item's packed amount raised, the item put among the
// list's packed items when it is fully packed, the list's last-edit date) saved to the store file
// with the change journal installed, against its floor outside our code in the same run: the same
// taps as raw SQLite statements (one UPDATE of the amount row, the packed item's membership row,
// one UPDATE of the list) in one transaction each on an identical copy of the store file, the rows
// kept as plain structs. Afterwards the floor's file, opened through the store, must hold what the
// app's holds. The store: 688 items, 2,000 amount rows, 50 lists; the smoke run taps less.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "model/entry.h"
#include "model/entry_amount.h"
#include "model/holiday_list.h"
#include "model/kit_category.h"
#include "model/kitbag_model.h"
#include "platform/runtime/uuid.h"
#include "platform/services/sync/journal.h"
#include "platform/services/sync/replica.h"
#include "platform/store/store.h"

namespace fs = std::filesystem;
using namespace plat::store;

namespace {

constexpr int kItems = 688, kRows = 2000, kLists = 50, kCategories = 20;

struct Sizes {
    int runs, tapsPerRun;
};

Date at(double seconds) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
}

// Every object with a uuid, as the app's creation operations give them.
void buildStore(const fs::path& file) {
    auto stack = bench::openStore(file);
    ContextPtr c = stack->defaultContext();
    std::mt19937 rng(11);
    std::vector<std::shared_ptr<KITCategory>> categories;
    for (int i = 0; i < kCategories; ++i) {
        auto cat = c->insert<KITCategory>();
        cat->setUuid(plat::rt::makeUUIDString());
        cat->setEnglishName("Category " + std::to_string(i));
        cat->setIntID(i + 1);
        categories.push_back(cat);
    }
    std::vector<std::shared_ptr<Entry>> items;
    for (int i = 0; i < kItems; ++i) {
        auto e = c->insert<Entry>();
        e->setUuid(plat::rt::makeUUIDString());
        e->setEnglishName("Item " + std::to_string(i));
        e->setIntID(i + 1);
        e->setWeight(static_cast<double>(rng() % 2000));
        e->setCategory(categories[static_cast<std::size_t>(i % kCategories)]);
        items.push_back(e);
    }
    std::vector<std::shared_ptr<HolidayList>> lists;
    for (int l = 0; l < kLists; ++l) {
        auto list = c->insert<HolidayList>();
        list->setUuid(plat::rt::makeUUIDString());
        list->setName("Trip " + std::to_string(l));
        list->setShouldBeSaved(true);
        list->setSortOrder(l);
        lists.push_back(list);
    }
    for (int r = 0; r < kRows; ++r) {
        auto& list = lists[static_cast<std::size_t>(r % kLists)];
        auto& e = items[static_cast<std::size_t>((r * 7) % kItems)];
        list->addSelectedEntriesObject(e);
        auto a = c->insert<EntryAmount>();
        a->setUuid(plat::rt::makeUUIDString());
        a->setAmount(1 + static_cast<std::int64_t>(rng() % 4));
        a->setAmountPacked(0);
        a->setEntry(e);
        list->addEntryAmountsObject(a);
    }
    bench::saveOrExit(c);
    stack->cleanUp();
}

struct Side {
    std::shared_ptr<Stack> stack;
    std::shared_ptr<plat::sync::Journal> journal;
    std::vector<std::shared_ptr<HolidayList>> lists;
    int tap = 0;
};

Side openSide(const fs::path& file, const fs::path& syncFolder, bool withJournal) {
    Side s;
    s.stack = bench::openStore(file);
    if (withJournal) {
        std::string error;
        s.journal = plat::sync::Journal::install(s.stack, loadKitbagModel(), &error);
        if (!s.journal) bench::cannot("install the journal: " + error);
        // A device that has journaled all along: every object registered, the mark at the end.
        auto r = plat::sync::Replica(s.stack, s.journal, syncFolder).exportChanges();
        if (!r.ok) bench::cannot("export: " + r.error);
    }
    FetchRequest byOrder(HolidayList::kEntityName);
    byOrder.sortDescriptors = {SortDescriptor::by("sortOrder")};
    s.lists = s.stack->defaultContext()->fetchAs<HolidayList>(byOrder);
    if (s.lists.size() != static_cast<std::size_t>(kLists)) bench::cannot("read back the lists");
    return s;
}

// The row tapped next: the first of the list's rows (in intID order of their items) not fully packed.
std::shared_ptr<EntryAmount> nextRow(const std::shared_ptr<HolidayList>& list) {
    auto rows = list->entryAmounts();
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a->entry()->intID().value_or(0) < b->entry()->intID().value_or(0);
    });
    for (const auto& r : rows)
        if (r->amountPacked().value_or(0) < r->amount().value_or(1)) return r;
    return nullptr;
}

// The floor: each list's rows in its items' number order, as plain structs read once from the file,
// and the taps written with raw statements.
class PlainTaps {
public:
    explicit PlainTaps(const fs::path& file) {
        if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) bench::cannot("open the floor's file");
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=FULL");
        sqlite3_stmt* lists = prepare("SELECT \"pk\" FROM \"HolidayList\" ORDER BY \"sortOrder\"");
        sqlite3_stmt* rows = prepare(
            "SELECT a.\"pk\", a.\"entry\", a.\"amount\", a.\"amountPacked\" FROM \"EntryAmount\" a JOIN \"Entry\" e "
            "ON e.\"pk\" = a.\"entry\" WHERE a.\"packList\" = ?1 ORDER BY e.\"intID\"");
        sqlite3_stmt* packedCount = prepare("SELECT COUNT(*) FROM \"HolidayList_packedEntries\" WHERE \"src\" = ?1");
        while (sqlite3_step(lists) == SQLITE_ROW) {
            List l{sqlite3_column_int64(lists, 0), {}, 0};
            sqlite3_bind_int64(rows, 1, l.pk);
            while (sqlite3_step(rows) == SQLITE_ROW)
                l.rows.push_back({sqlite3_column_int64(rows, 0), sqlite3_column_int64(rows, 1),
                                  sqlite3_column_int64(rows, 2), sqlite3_column_int64(rows, 3)});
            sqlite3_reset(rows);
            sqlite3_bind_int64(packedCount, 1, l.pk);
            if (sqlite3_step(packedCount) == SQLITE_ROW) l.packedCount = sqlite3_column_int64(packedCount, 0);
            sqlite3_reset(packedCount);
            lists_.push_back(std::move(l));
        }
        if (lists_.size() != static_cast<std::size_t>(kLists)) bench::cannot("read the floor's lists");
        updateRow_ = prepare("UPDATE \"EntryAmount\" SET \"amountPacked\" = ?1 WHERE \"pk\" = ?2");
        addPacked_ =
            prepare("INSERT INTO \"HolidayList_packedEntries\" (\"src\", \"dst\", \"ord\") VALUES (?1, ?2, ?3)");
        updateList_ = prepare("UPDATE \"HolidayList\" SET \"lastEditDate\" = ?1 WHERE \"pk\" = ?2");
    }
    ~PlainTaps() {
        for (sqlite3_stmt* st : statements_) sqlite3_finalize(st);
        sqlite3_close(db_);
    }

    void tap() {
        List& list = lists_[static_cast<std::size_t>(taps_ % kLists)];
        const double editTime = 1'780'000'000.0 + taps_;
        ++taps_;
        auto row = std::find_if(list.rows.begin(), list.rows.end(), [](const Row& r) { return r.packed < r.amount; });
        if (row == list.rows.end()) bench::cannot("find a row left to pack");
        exec("BEGIN IMMEDIATE");
        ++row->packed;
        sqlite3_bind_int64(updateRow_, 1, row->packed);
        sqlite3_bind_int64(updateRow_, 2, row->pk);
        step(updateRow_);
        if (row->packed == row->amount) {
            sqlite3_bind_int64(addPacked_, 1, list.pk);
            sqlite3_bind_int64(addPacked_, 2, row->item);
            sqlite3_bind_int64(addPacked_, 3, list.packedCount++);
            step(addPacked_);
        }
        sqlite3_bind_int64(updateList_, 1, static_cast<std::int64_t>(std::llround(editTime * 1e9)));
        sqlite3_bind_int64(updateList_, 2, list.pk);
        step(updateList_);
        exec("COMMIT");
    }

private:
    struct Row {
        std::int64_t pk, item, amount, packed;
    };
    struct List {
        std::int64_t pk;
        std::vector<Row> rows;
        std::int64_t packedCount;
    };
    void exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) bench::cannot(sql);
    }
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) bench::cannot(sql);
        statements_.push_back(st);
        return st;
    }
    void step(sqlite3_stmt* st) {
        if (sqlite3_step(st) != SQLITE_DONE) bench::cannot(sqlite3_errmsg(db_));
        sqlite3_reset(st);
    }
    sqlite3* db_ = nullptr;
    std::vector<sqlite3_stmt*> statements_;
    sqlite3_stmt *updateRow_ = nullptr, *addPacked_ = nullptr, *updateList_ = nullptr;
    std::vector<List> lists_;
    int taps_ = 0;
};

// One pack tap and its save.
void tap(Side& s) {
    const auto& list = s.lists[static_cast<std::size_t>(s.tap % kLists)];
    auto row = nextRow(list);
    if (!row) bench::cannot("find a row left to pack");
    const double editTime = 1'780'000'000.0 + s.tap;
    ++s.tap;
    const std::int64_t packed = row->amountPacked().value_or(0) + 1;
    row->setAmountPacked(packed);
    if (packed == row->amount().value_or(1)) list->addPackedEntriesObject(row->entry());
    list->setLastEditDate(at(editTime));
    bench::saveOrExit(s.stack->defaultContext());
}

// What the taps left: every row's packed amount and every list's packed items and last edit.
std::string state(const Side& s) {
    std::string out;
    for (const auto& list : s.lists) {
        out += list->name().value_or("") + ":" + std::to_string(list->lastEditDate() ? 1 : 0);
        for (const auto& r : list->entryAmounts())
            out += "," + std::to_string(r->amountPacked().value_or(-1)) +
                   (list->packedEntriesContains(r->entry()) ? "p" : "");
        out += ";";
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    bench::Report report("sync journal", bench::Mode::parse(argc, argv));
    const Sizes n{report.mode().runs(61), report.mode().pick(2, 30)};
    const char* const tapCase = "one pack tap saved to the store file";
    report.note(std::to_string(kItems) + " items, " + std::to_string(kRows) + " amount rows, " +
                std::to_string(kLists) + " lists, " + std::to_string(n.runs * n.tapsPerRun) +
                " timed taps on each store");
    bench::TempDir dir("kitlist-sync-journal-bench");
    buildStore(dir.path() / "plain.sqlite");
    fs::copy_file(dir.path() / "plain.sqlite", dir.path() / "journaled.sqlite");

    PlainTaps plain(dir.path() / "plain.sqlite");
    Side journaled = openSide(dir.path() / "journaled.sqlite", dir.path() / "Sync", true);
    // What the floor's file holds, read through the store.
    auto plainState = [&] {
        Side read = openSide(dir.path() / "plain.sqlite", dir.path() / "Sync", false);
        std::string out = state(read);
        read.stack->cleanUp();
        return out;
    };

    // The same taps must leave the same store, and the journal must have stamped them.
    const std::uint64_t before = journaled.journal->lastStamp();
    plain.tap();
    tap(journaled);
    std::string after = state(journaled);
    bench::spoil(after);
    bool same = report.checkEqual(tapCase, after, plainState());
    if (same && journaled.journal->lastStamp() <= before) {
        report.differs(tapCase, "the journal did not stamp the tap");
        same = false;
    }

    if (same) {
        // The process's CPU time: the saves may hand work to the store's threads. Both sides tap
        // the same rows in turn (the warm-up taps too), so the stores stay alike.
        auto t = bench::alternate(
            report.mode(), {.rounds = n.runs, .warmup = 1, .on = bench::On::process, .quickest = true},
            [&] {
                for (int i = 0; i < n.tapsPerRun; ++i) tap(journaled);
            },
            [&] {
                for (int i = 0; i < n.tapsPerRun; ++i) plain.tap();
            });
        // The timed taps must have left the same stores too.
        // Limit: about 1.5x the largest median of six final runs on a busy 8-core machine (load 10-46, some beside a
        // -j3 build or the test suite): 1.69-2.69.
        // Two cores with two busy loops on them, five runs: 1.16-2.47.
        // Then: the busy 8-core runs above and six more (load 15-18, 2.13-2.52) gave 3.8 at most to pass, and a
        // slowed run 3.86, which left no room either way.
        // Limit now, the quickest of 61 rounds (the saves hand work to the store's threads, and a busy machine only
        // ever lengthens that): 3.13-3.24 in five runs on four idle cores, 2.96-3.21 in five pinned to two cores with
        // two busy loops; slowed 5.96-6.51 in ten runs, both ways.
        if (report.checkEqual(tapCase, state(journaled), plainState())) report.add(tapCase, t, 4.4);
    }
    journaled.stack->cleanUp();
    return report.finish();
}
