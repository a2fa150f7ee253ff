// Store benchmark: each case is timed against a plain baseline in the same run and printed as a
// ratio. Full mode (no arguments) uses the sizes of a large inventory and fails when a ratio is
// above its limit; --short uses small sizes and only prints.
//
//   (a) open the store and load everything  vs  reading the same rows with prepared statements
//   (b) save one changed amount row          vs  one UPDATE in its own transaction
//   (c) fetch a category's visible items by name  vs  sorting the same objects by a ready key
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "model/entry.h"
#include "model/entry_amount.h"
#include "model/holiday_list.h"
#include "model/kit_category.h"
#include "model/kit_storage_location.h"
#include "model/kitbag_model.h"
#include "platform/store/store.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;
using namespace plat::store;
using bench::Clock;
using bench::median;
using bench::seconds;

namespace {

struct Sizes {
    int items, categories, locations, lists, rowsPerList;
    int openRuns, saveRuns, fetchRuns;
};

void buildStore(const fs::path& file, const Sizes& n) {
    auto stack = bench::openNewStore(file);
    ContextPtr c = stack->defaultContext();
    std::mt19937 rng(7);
    const auto items = bench::addInventory(c, rng, n.items, n.categories, n.locations).items;
    for (int l = 0; l < n.lists; ++l) {
        auto list = c->insert<HolidayList>();
        list->setName("Trip " + std::to_string(l));
        list->setShouldBeSaved(true);
        list->setSortOrder(-l);
        for (int r = 0; r < n.rowsPerList; ++r) {
            auto& e = items[static_cast<std::size_t>((l * 37 + r * 11) % n.items)];
            list->addSelectedEntriesObject(e);
            auto a = c->insert<EntryAmount>();
            a->setAmount(1 + r % 3);
            a->setAmountPacked(r % 2);
            a->setEntry(e);
            list->addEntryAmountsObject(a);
            if (r % 2) list->addPackedEntriesObject(e);
        }
    }
    bench::saveAndClose(stack);
}

// The baseline of (a): every row of every table read into plain values.
std::size_t plainRead(const fs::path& file) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::vector<std::string> tables;
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    }
    struct Cell {
        std::int64_t i = 0;
        double d = 0;
        std::string s;
        std::vector<std::uint8_t> b;
    };
    std::size_t cells = 0;
    for (const auto& t : tables) {
        std::vector<std::vector<Cell>> rows;
        sqlite3_stmt* st = nullptr;
        std::string sql = "SELECT * FROM \"" + t + "\"";
        sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        int columns = sqlite3_column_count(st);
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::vector<Cell> row(static_cast<std::size_t>(columns));
            for (int i = 0; i < columns; ++i) {
                Cell& cell = row[static_cast<std::size_t>(i)];
                switch (sqlite3_column_type(st, i)) {
                    case SQLITE_INTEGER: cell.i = sqlite3_column_int64(st, i); break;
                    case SQLITE_FLOAT: cell.d = sqlite3_column_double(st, i); break;
                    case SQLITE_TEXT:
                        cell.s.assign(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                                      static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
                        break;
                    case SQLITE_BLOB: {
                        auto p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, i));
                        cell.b.assign(p, p + sqlite3_column_bytes(st, i));
                        break;
                    }
                    default: break;
                }
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(st);
        cells += rows.size();
    }
    sqlite3_close(db);
    return cells;
}

struct Result {
    const char* name;
    double store, baseline, limit;
};

}  // namespace

int main(int argc, char** argv) {
    bool shortMode = argc > 1 && std::strcmp(argv[1], "--short") == 0;
    Sizes n = shortMode ? Sizes{500, 10, 5, 20, 20, 3, 30, 40} : Sizes{10000, 40, 20, 300, 100, 7, 200, 400};
    std::string dirTemplate = (fs::temp_directory_path() / "kitlist-bench-XXXXXX").string();
    if (!::mkdtemp(dirTemplate.data())) return 2;
    const fs::path dir = dirTemplate;
    const fs::path file = dir / "Kitbag.sqlite";
    buildStore(file, n);
    std::vector<Result> results;

    // (a) Alternate the two so that neither profits alone from a warm cache.
    {
        std::vector<double> store, plain;
        std::size_t sink = 0;
        for (int run = 0; run < n.openRuns; ++run) {
            auto t0 = Clock::now();
            auto stack = Stack::open(file, loadKitbagModel());
            auto t1 = Clock::now();
            if (!stack->isOpen()) return 2;
            stack->cleanUp();
            auto t2 = Clock::now();
            sink += plainRead(file);
            auto t3 = Clock::now();
            store.push_back(seconds(t1 - t0));
            plain.push_back(seconds(t3 - t2));
        }
        if (sink == 0) return 2;
        results.push_back({"(a) open and load everything", median(store), median(plain), 3.0});
    }

    auto stack = Stack::open(file, loadKitbagModel());
    ContextPtr ctx = stack->defaultContext();

    // (b) A pack tap: one amount row changes and is saved to the file.
    {
        auto amounts = ctx->fetchAs<EntryAmount>(FetchRequest(EntryAmount::kEntityName));
        const fs::path copy = dir / "Plain.sqlite";
        sqlite3* db = nullptr;
        {
            // The baseline works on its own copy, with the same journal and sync settings.
            stack->cleanUp();
            fs::copy_file(file, copy);
            stack = Stack::open(file, loadKitbagModel());
            ctx = stack->defaultContext();
            amounts = ctx->fetchAs<EntryAmount>(FetchRequest(EntryAmount::kEntityName));
        }
        sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
        sqlite3_stmt *begin, *update, *commit;
        sqlite3_prepare_v2(db, "BEGIN IMMEDIATE", -1, &begin, nullptr);
        sqlite3_prepare_v2(db, "UPDATE \"EntryAmount\" SET \"amountPacked\" = ? WHERE \"pk\" = ?", -1, &update, nullptr);
        sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr);
        std::vector<double> store, plain;
        for (int run = 0; run < n.saveRuns; ++run) {
            auto& a = amounts[static_cast<std::size_t>(run * 7919) % amounts.size()];
            auto t0 = Clock::now();
            a->setAmountPacked(a->amountPacked().value_or(0) + 1);
            if (!ctx->saveToPersistentStoreAndWait()) return 2;
            auto t1 = Clock::now();
            sqlite3_step(begin);
            sqlite3_reset(begin);
            sqlite3_bind_int64(update, 1, run);
            sqlite3_bind_int64(update, 2, a->objectID().key);
            sqlite3_step(update);
            sqlite3_reset(update);
            if (sqlite3_step(commit) != SQLITE_DONE) return 2;
            sqlite3_reset(commit);
            auto t2 = Clock::now();
            store.push_back(seconds(t1 - t0));
            plain.push_back(seconds(t2 - t1));
        }
        sqlite3_finalize(begin);
        sqlite3_finalize(update);
        sqlite3_finalize(commit);
        sqlite3_close(db);
        results.push_back({"(b) save one changed amount row", median(store), median(plain), 2.0});
    }

    // (c) The items of one category as the pack screen groups them.
    {
        auto categories = ctx->fetchAs<KITCategory>(FetchRequest(KITCategory::kEntityName));
        auto request = [&](const std::shared_ptr<KITCategory>& cat) {
            FetchRequest r(Entry::kEntityName);
            r.predicate = Key("shouldBeSaved") == 1 && Key("hidden") == 0 && Key("category").is(cat);
            r.sortDescriptors = {SortDescriptor::caseInsensitiveBy("englishName")};
            return r;
        };
        // The baseline sorts the very objects the fetch returns, with their keys made beforehand.
        std::vector<std::vector<std::pair<std::string, std::shared_ptr<Entry>>>> keyed;
        for (const auto& cat : categories) {
            auto found = ctx->fetchAs<Entry>(request(cat));  // also warms the store's key cache
            std::vector<std::pair<std::string, std::shared_ptr<Entry>>> v;
            for (const auto& e : found) v.emplace_back(plat::text::caseInsensitiveKey(e->englishName().value_or("")), e);
            std::shuffle(v.begin(), v.end(), std::mt19937(3));
            keyed.push_back(std::move(v));
        }
        std::vector<double> store, plain;
        std::size_t sink = 0;
        for (int run = 0; run < n.fetchRuns; ++run) {
            std::size_t i = static_cast<std::size_t>(run) % categories.size();
            auto t0 = Clock::now();
            auto found = ctx->fetchAs<Entry>(request(categories[i]));
            auto t1 = Clock::now();
            auto v = keyed[i];
            std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            auto t2 = Clock::now();
            sink += found.size() + v.size();
            store.push_back(seconds(t1 - t0));
            plain.push_back(seconds(t2 - t1));
        }
        if (sink == 0) return 2;
        results.push_back({"(c) fetch a category's visible items by name", median(store), median(plain), 2.0});
    }
    stack->cleanUp();
    std::error_code ec;
    fs::remove_all(dir, ec);

    std::printf("store benchmark (%s: %d items, %d categories, %d locations, %d lists x %d rows)\n",
                shortMode ? "short" : "full", n.items, n.categories, n.locations, n.lists, n.rowsPerList);
    bool ok = true;
    for (const auto& r : results) {
        double ratio = r.store / r.baseline;
        bool over = ratio > r.limit;
        std::printf("  %-48s store %10.3f ms  baseline %10.3f ms  ratio %5.2f  (limit %.1f)%s\n", r.name,
                    r.store * 1e3, r.baseline * 1e3, ratio, r.limit, over && !shortMode ? "  OVER" : "");
        if (over) ok = false;
    }
    if (shortMode) return 0;  // small sizes on a loaded machine say little; only the full run judges
    return ok ? 0 : 1;
}
