// Store benchmark: each case is timed against a plain baseline in the same run and printed as a
// ratio. Full mode (no arguments) uses the sizes of a large inventory; --short is the smoke run.
//
//   (a) open the store and load everything  vs  the same rows read with raw SQLite statements into
//       plain structs, their links gathered and ordered, the sort and search forms of the names
//       worked out with ICU; the whole of both must agree (every value, link and form)
//   (b) save one changed amount row          vs  one UPDATE in its own transaction, on disk (where
//       the flush to the disk decides both) and in a memory file system, in CPU time (where the
//       work decides)
//   (c) fetch a category's visible items by name  vs  walking its items' flags and kept keys, filtering
//       and sorting them
//   (d) create items in a large inventory  vs  the same in a small one, per item: each new item is
//       numbered after the highest number in use
#include <sqlite3.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "bench/bench_support.h"
#include "bench/plain_store.h"
#include "foundation/language_manager.h"
#include "model/entry.h"
#include "model/entry_amount.h"
#include "model/entry_dao.h"
#include "model/holiday_list.h"
#include "model/kit_category.h"
#include "platform/store/context_impl.h"
#include "platform/store/graph.h"
#include "platform/store/store.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;
using namespace plat::store;

namespace {

struct Sizes {
    bench::InventorySize inventory;
    int lists, rowsPerList;
    int openRuns, saveRuns, memorySaveRuns, fetchRuns;
    int smallInventory, largeInventory, creates, createRuns;
};

void buildStore(const fs::path& file, const Sizes& n) {
    auto stack = bench::openStore(file);
    ContextPtr c = stack->defaultContext();
    bench::Inventory inv = bench::fillInventory(c, n.inventory);
    const auto count = static_cast<int>(inv.items.size());
    for (int l = 0; l < n.lists; ++l) {
        auto list = c->insert<HolidayList>();
        list->setName("Trip " + std::to_string(l));
        list->setShouldBeSaved(true);
        list->setSortOrder(-l);
        for (int r = 0; r < n.rowsPerList; ++r) {
            auto& e = inv.items[static_cast<std::size_t>((l * 37 + r * 11) % count)];
            list->addSelectedEntriesObject(e);
            auto a = c->insert<EntryAmount>();
            a->setAmount(1 + r % 3);
            a->setAmountPacked(r % 2);
            a->setEntry(e);
            list->addEntryAmountsObject(a);
            if (r % 2) list->addPackedEntriesObject(e);
        }
    }
    bench::saveOrExit(c);
    stack->cleanUp();
}

// What (a) compares: every object of every entity, one line each in key order, with every value, its
// to-one targets, its to-many members in order, and the sort and search forms of its names.
std::string cellText(const bench::Cell& c) {
    if (auto* s = std::get_if<std::string>(&c)) return "'" + *s + "'";
    if (auto* i = std::get_if<std::int64_t>(&c)) return std::to_string(*i);
    if (auto* d = std::get_if<double>(&c)) return fmt::format("{}", *d);
    if (auto* b = std::get_if<std::vector<std::uint8_t>>(&c))
        return fmt::format("<{} bytes {:02x}>", b->size(), fmt::join(*b, ""));
    return "-";
}

std::string valueText(const Value& v) {
    if (v.isNone()) return "-";
    if (const bool* b = v.boolean()) return *b ? "1" : "0";
    if (const std::int64_t* i = v.integer()) return std::to_string(*i);
    if (const double* d = v.real()) return fmt::format("{}", *d);
    if (const std::string* s = v.text()) return "'" + *s + "'";
    if (const Date* d = v.date())
        return std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(d->time_since_epoch()).count());
    if (const Data* b = v.data()) return fmt::format("<{} bytes {:02x}>", b->size(), fmt::join(b->bytes(), ""));
    return "?";
}

struct LineParts {
    std::string values, links, forms;
};
std::string line(const std::string& entity, std::int64_t pk, const LineParts& p) {
    return entity + " " + std::to_string(pk) + " | " + p.values + "| " + p.links + "| " + p.forms;
}

std::vector<std::string> plainLines(const std::vector<bench::PlainEntity>& tables, const Model& model) {
    std::vector<std::string> out;
    for (std::size_t ei = 0; ei < model.entityCount(); ++ei) {
        const EntityDescription& e = model.entity(ei);
        for (const bench::PlainObject& row : tables[ei].rows) {
            LineParts p;
            for (const bench::Cell& c : row.values) p.values += cellText(c) + " ";
            for (std::size_t r = 0; r < e.relationships().size(); ++r) {
                if (!e.relationships()[r].toMany) {
                    p.links += std::to_string(row.ones[r]) + "@" + std::to_string(row.stamps[r]) + " ";
                    continue;
                }
                p.links += "[";
                for (const bench::Member& m : row.many[r]) p.links += std::to_string(m.second) + " ";
                p.links += "] ";
            }
            for (std::size_t a = 0; a < e.attributes().size(); ++a)
                if (e.attributes()[a].named)
                    p.forms += row.sortForms[a].value_or("-") + "/" + row.searchForms[a].value_or("-") + " ";
            out.push_back(line(e.name(), row.pk, p));
        }
    }
    return out;
}

// The same of the store's rows, as opening left them, read under the store's lock.
std::vector<std::string> storeLines(const ContextPtr& ctx) {
    const auto core = detail::Access::impl(*ctx).store;
    std::lock_guard lock(core->mutex);
    const Model& model = *core->model;
    std::vector<std::string> out;
    for (std::size_t ei = 0; ei < model.entityCount(); ++ei) {
        const EntityDescription& e = model.entity(ei);
        const detail::Table& t = core->tables[ei];
        for (std::size_t i = 1; i < t.rows.size(); ++i) {
            const detail::Row* row = t.rows[i].get();
            if (!row) continue;
            const auto pk = static_cast<std::int64_t>(i);
            LineParts p;
            const Value* values = t.attrs(pk);
            for (std::size_t a = 0; a < t.attrCount; ++a) p.values += valueText(values[a]) + " ";
            for (std::size_t r = 0; r < e.relationships().size(); ++r) {
                const detail::RelSlot& slot = row->rels[r];
                if (!e.relationships()[r].toMany) {
                    p.links += std::to_string(slot.one) + "@" + std::to_string(slot.stamp) + " ";
                    continue;
                }
                p.links += "[";
                for (const detail::Link& m : slot.many) p.links += std::to_string(m.pk) + " ";
                p.links += "] ";
            }
            // The forms the store keeps; one it has not worked out reads as missing.
            auto kept = [&](const std::vector<detail::KeyColumn>& columns, std::size_t a) -> std::string {
                const std::string* key = nullptr;
                if (!detail::knownKey(columns, pk, a, key)) return "(not worked out)";
                return key ? *key : "-";
            };
            for (std::size_t a = 0; a < e.attributes().size(); ++a)
                if (e.attributes()[a].named) p.forms += kept(t.caseKeys, a) + "/" + kept(t.lowerKeys, a) + " ";
            out.push_back(line(e.name(), pk, p));
        }
    }
    return out;
}

// The packed amount of an amount row as the file holds it (-1 when the row is missing).
std::int64_t packedInFile(const fs::path& file, std::int64_t pk) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    std::int64_t v = -1;
    if (sqlite3_prepare_v2(db, "SELECT \"amountPacked\" FROM \"EntryAmount\" WHERE \"pk\" = ?", -1, &st, nullptr) ==
        SQLITE_OK) {
        sqlite3_bind_int64(st, 1, pk);
        if (sqlite3_step(st) == SQLITE_ROW) v = sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return v;
}

// The baseline of (b): one prepared UPDATE in its own transaction, with the store's journal and
// sync settings, on a copy of the store's file.
class PlainUpdate {
public:
    explicit PlainUpdate(const fs::path& file) {
        sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db_, "BEGIN IMMEDIATE", -1, &begin_, nullptr);
        sqlite3_prepare_v2(db_, "UPDATE \"EntryAmount\" SET \"amountPacked\" = ? WHERE \"pk\" = ?", -1, &update_,
                           nullptr);
        sqlite3_prepare_v2(db_, "COMMIT", -1, &commit_, nullptr);
    }
    ~PlainUpdate() {
        sqlite3_finalize(begin_);
        sqlite3_finalize(update_);
        sqlite3_finalize(commit_);
        sqlite3_close(db_);
    }
    PlainUpdate(const PlainUpdate&) = delete;
    PlainUpdate& operator=(const PlainUpdate&) = delete;

    // True when exactly the one row changed and the transaction committed.
    bool set(std::int64_t pk, std::int64_t packed) {
        bool ok = step(begin_) == SQLITE_DONE;
        sqlite3_bind_int64(update_, 1, packed);
        sqlite3_bind_int64(update_, 2, pk);
        ok = step(update_) == SQLITE_DONE && sqlite3_changes(db_) == 1 && ok;
        return step(commit_) == SQLITE_DONE && ok;
    }

private:
    static int step(sqlite3_stmt* st) {
        int rc = sqlite3_step(st);
        sqlite3_reset(st);
        return rc;
    }
    sqlite3* db_ = nullptr;
    sqlite3_stmt *begin_ = nullptr, *update_ = nullptr, *commit_ = nullptr;
};

// (b) A pack tap: one amount row changes and is saved to the file. The store and the baseline each
// work on their own copy of the built file in `dir`. `cpu`: timed in CPU seconds of the process
// (the store writes on its own thread), not in wall seconds.
void saveCase(bench::Report& report, const char* name, const fs::path& built, const fs::path& dir, int runs, bool cpu,
              double limit) {
    const fs::path storeFile = dir / "Kitbag.sqlite", plainFile = dir / "Plain.sqlite";
    fs::copy_file(built, storeFile, fs::copy_options::overwrite_existing);
    fs::copy_file(built, plainFile, fs::copy_options::overwrite_existing);
    auto stack = bench::openStore(storeFile);
    ContextPtr ctx = stack->defaultContext();
    auto amounts = ctx->fetchAs<EntryAmount>(FetchRequest(EntryAmount::kEntityName));
    if (amounts.empty()) bench::cannot("find amount rows");
    PlainUpdate plain(plainFile);
    auto target = [&](int run) { return amounts[static_cast<std::size_t>(run) * 7919 % amounts.size()]; };
    // Both sides write the same value to the same row, and the two files must then agree.
    auto next = [](const std::shared_ptr<EntryAmount>& a) { return a->amountPacked().value_or(0) + 1; };
    {
        auto a = target(0);
        const std::int64_t v = next(a);
        a->setAmountPacked(v);
        const bool saved = ctx->saveToPersistentStoreAndWait();
        const bool updated = plain.set(a->objectID().key, v);
        if (!saved || !updated) {
            report.differs(name, saved ? "the baseline's UPDATE failed" : "the store's save failed");
            stack->cleanUp();
            return;
        }
        std::int64_t inStore = packedInFile(storeFile, a->objectID().key);
        bench::spoil(inStore);
        if (!report.checkEqual(name, inStore, packedInFile(plainFile, a->objectID().key))) {
            stack->cleanUp();
            return;
        }
        if (inStore != v) {
            report.differs(name, "the saved row does not hold the new value");
            stack->cleanUp();
            return;
        }
    }
    bool ok = true;
    int run = 0;
    std::shared_ptr<EntryAmount> a;
    std::int64_t v = 0;
    auto save = [&] {
        a->setAmountPacked(v);
        ok = ctx->saveToPersistentStoreAndWait() && ok;
    };
    auto update = [&] { ok = plain.set(a->objectID().key, v) && ok; };
    // On the disk the wait for the flush is the point: wall time there.
    // The quickest round of each side decides: a busy machine or disk only ever lengthens a save (a flush
    // queued behind other writes, a thread waiting for a core), and the medians of both swung apart with it.
    auto t = bench::alternate(report.mode(),
                              {.rounds = runs, .on = cpu ? bench::On::process : bench::On::wall, .quickest = true},
                              save, update, [&] {
                                  a = target(++run);
                                  v = next(a);
                              });
    stack->cleanUp();
    if (!ok) {
        report.differs(name, "a save or an UPDATE failed while timed");
        return;
    }
    report.add(name, t, limit);
}

// A category's item with everything the fetch looks at worked out beforehand.
struct Ready {
    bool saved, hidden;
    std::string key;  // the case-insensitive key of the English name
    std::int64_t pk;
    std::shared_ptr<Entry> entry;
};

// The baseline of (c): the visible items by ready key; equal keys in the store's own order.
std::vector<std::shared_ptr<Entry>> filterAndSort(const std::vector<Ready>& items) {
    std::vector<const Ready*> kept;
    kept.reserve(items.size());
    for (const Ready& r : items)
        if (r.saved && !r.hidden) kept.push_back(&r);
    std::sort(kept.begin(), kept.end(),
              [](const Ready* a, const Ready* b) { return std::tie(a->key, a->pk) < std::tie(b->key, b->pk); });
    std::vector<std::shared_ptr<Entry>> out;
    out.reserve(kept.size());
    for (const Ready* r : kept) out.push_back(r->entry);
    return out;
}

// The timed floor of (c): the category's items walked over their stored values as the fetch reads
// them (flags, the store's kept case-insensitive key of the name), the visible ones made objects,
// then sorted by key, equal keys in the store's own order.
std::vector<std::shared_ptr<Entry>> walkAndSort(const KITCategory& cat) {
    std::vector<std::pair<std::string, std::int64_t>> keys;
    auto found = cat.selectToManyAs<Entry>(KITCategory::kEntries, [&](const AttributeView& e) {
        const std::optional<std::int64_t> saved = e.whole(Entry::kShouldBeSaved), hidden = e.whole(Entry::kHidden);
        if (saved != 1 || hidden != 0) return false;
        keys.emplace_back(std::string(e.caseInsensitiveKey(Entry::kEnglishName).value_or("")), e.key());
        return true;
    });
    std::vector<std::size_t> order(found.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<std::shared_ptr<Entry>> out;
    out.reserve(found.size());
    for (std::size_t i : order) out.push_back(std::move(found[i]));
    return out;
}

// (d) `creates` new items (pending, as an import makes them) in a store of `items` items, on a fresh
// copy each run; the CPU seconds per item of this thread (the creates run on it alone, and a busy
// machine's waits stay out), or none when the new items are not numbered on from the highest number.
std::optional<double> createSeconds(const fs::path& built, const fs::path& dir, int items, int creates) {
    const fs::path file = dir / "Creates.sqlite";
    fs::copy_file(built, file, fs::copy_options::overwrite_existing);
    auto stack = bench::openStore(file);
    ContextPtr ctx = stack->defaultContext();
    auto categories = ctx->fetchAs<KITCategory>(FetchRequest(KITCategory::kEntityName));
    std::vector<std::shared_ptr<Entry>> made;
    made.reserve(static_cast<std::size_t>(creates));
    const double t0 = bench::cpuNow().thread;
    for (int i = 0; i < creates; ++i)
        made.push_back(EntryDAO::createEntry("New " + std::to_string(i),
                                             categories[static_cast<std::size_t>(i) % categories.size()], 100.0, ctx));
    const double s = bench::cpuNow().thread - t0;
    std::vector<std::int64_t> numbers, expected;
    for (int i = 0; i < creates; ++i) {
        numbers.push_back(made[static_cast<std::size_t>(i)] ? made[static_cast<std::size_t>(i)]->intID().value_or(0)
                                                            : 0);
        expected.push_back(items + 1 + i);
    }
    stack->cleanUp();
    fs::remove(file);
    bench::spoil(numbers);
    if (numbers != expected) return std::nullopt;
    return s / creates;
}

}  // namespace

int main(int argc, char** argv) {
    bench::Report report("store", bench::Mode::parse(argc, argv));
    const Sizes n = report.mode().pick(Sizes{{500, 10, 5}, 20, 20, 1, 1, 1, 1, 200, 1000, 100, 1},
                                       Sizes{{10000, 40, 20}, 300, 100, 9, 200, 2000, 400, 1000, 20000, 1000, 15});
    KITLanguageManager::setSharedForTesting(KITLanguage::english);
    bench::TempDir dir("kitlist-bench");
    const fs::path file = dir.path() / "Kitbag.sqlite";
    buildStore(file, n);
    report.note("sizes: " + std::to_string(n.inventory.items) + " items, " + std::to_string(n.inventory.categories) +
                " categories, " + std::to_string(n.inventory.locations) + " locations, " + std::to_string(n.lists) +
                " lists x " + std::to_string(n.rowsPerList) + " rows");

    // (a) Opening the store (which reads every row and works out the sort and search forms of the
    // names) against the same by plain means; every object, value, link and form must agree.
    {
        const char* name = "(a) open and load everything";
        std::vector<std::string> opened;
        {
            auto stack = bench::openStore(file);
            opened = storeLines(stack->defaultContext());
            stack->cleanUp();
        }
        bench::spoil(opened);
        const auto kitbag = loadKitbagModel();
        const Model& model = *kitbag;
        if (report.checkEqual(name, opened, plainLines(bench::plainOpen(file, model), model))) {
            std::shared_ptr<Stack> stack;
            auto close = [&] {
                if (stack) stack->cleanUp();
                stack.reset();
            };
            // The process's CPU time: the store reads on threads of its own. The quickest round of each side
            // decides: the medians swung from 0.42 to 0.66 on a busy machine.
            auto t = bench::alternate(
                report.mode(), {.rounds = n.openRuns, .warmup = 1, .on = bench::On::process, .quickest = true},
                [&] { stack = bench::openStore(file); }, [&] { bench::keep(bench::plainOpen(file, model)); }, close);
            close();
            // Limit: 1.5x the largest median of three runs pinned to two cores with two busy loops on them: 0.61-0.72.
            // (Against the old floor, which read every table into cells and worked out no forms: 0.15-0.37.)
            // Limit now, the quickest rounds: 0.60-0.63 in seven runs (pinned to two cores with two busy loops, and
            // quiet; four of them slowed, halved), where the medians' 0.42 let a 2x slowdown pass at 1.1.
            report.add(name, t, 0.95);
        }
    }

    // (b) On the disk, and in a memory file system where flushing costs nothing.
    {
        bench::TempDir onDisk("kitlist-bench-save");
        saveCase(report, "(b) save one changed amount row, on disk", file, onDisk.path(),
                 report.mode().runs(n.saveRuns), false,
                 // The medians of five runs pinned to two cores with two busy loops: 1.01-1.42, and 0.89-0.97 in
                 // two slowed runs, so a 2x slowdown gave 1.79 and passed. Quickest rounds, six runs pinned so (three
                 // of them slowed, halved): 1.05-1.15; a 2x slowdown gives 2.09 or more.
                 1.6);
    }
    {
        const bool shm = fs::is_directory("/dev/shm");
        if (!shm) report.note("(b) in memory: no /dev/shm here, the temporary folder stands in");
        bench::TempDir inMemory("kitlist-bench-save", shm ? fs::path("/dev/shm") : fs::temp_directory_path());
        // A save here takes tens of microseconds, so many runs keep the medians steady on a busy machine.
        saveCase(report, "(b) save one changed amount row, in memory (CPU)", file, inMemory.path(),
                 report.mode().runs(n.memorySaveRuns), true,
                 // The medians of nine runs pinned to two cores with two busy loops: 1.39-1.86. Quickest rounds, six
                 // runs pinned so (three of them slowed, halved): 1.24-1.44; a 2x slowdown gives 2.48 or more.
                 2.1);
    }

    // (c) The items of one category as the pack screen groups them.
    {
        const char* name = "(c) fetch a category's visible items by name";
        auto stack = bench::openStore(file);
        ContextPtr ctx = stack->defaultContext();
        auto categories = ctx->fetchAs<KITCategory>(FetchRequest(KITCategory::kEntityName));
        auto request = [&](const std::shared_ptr<KITCategory>& cat) {
            FetchRequest r(Entry::kEntityName);
            r.predicate = Key("shouldBeSaved") == 1 && Key("hidden") == 0 && Key("category").is(cat);
            r.sortDescriptors = {SortDescriptor::caseInsensitiveBy("englishName")};
            return r;
        };
        bool same = true;
        for (const auto& cat : categories) {
            std::vector<Ready> v;
            for (const auto& e : cat->entries())
                v.push_back({e->shouldBeSaved().value_or(false), e->hidden().value_or(false),
                             plat::text::caseInsensitiveKey(e->englishName().value_or("")), e->objectID().key, e});
            std::shuffle(v.begin(), v.end(), std::mt19937(3));
            auto found = ctx->fetchAs<Entry>(request(cat));
            bench::spoil(found);
            same = same && report.checkEqual(name, found, filterAndSort(v)) &&
                   report.checkEqual(name, found, walkAndSort(*cat));
        }
        if (same) {
            // The floor reads what it filters and sorts by within its time, as the fetch does.
            std::size_t i = 0;
            auto t = bench::alternate(
                report.mode(), {.rounds = n.fetchRuns},
                [&] { bench::keep(ctx->fetchAs<Entry>(request(categories[i]))); },
                [&] { bench::keep(walkAndSort(*categories[i])); }, [&] { i = (i + 1) % categories.size(); });
            // Limit: the floor reading its flags and keys within its time (before, read beforehand: 1.08-1.48).
            // Three runs on a busy 8-core machine (load ~30): 0.79-0.85; the measured side twice gives 1.27
            // (its second fetch finds the first's work warm).
            report.add(name, t, 1.15);
        }
        stack->cleanUp();
    }

    // (d) The same creates at two sizes: each costs the same however many items there are.
    {
        const std::string name = "(d) create " + std::to_string(n.creates) + " items: per item at " +
                                 std::to_string(n.largeInventory) + " vs " + std::to_string(n.smallInventory);
        std::vector<double> small, large;
        bool numbered = true;
        auto built = [&](int size) { return dir.path() / ("Inventory" + std::to_string(size) + ".sqlite"); };
        for (int size : {n.smallInventory, n.largeInventory}) {
            auto stack = bench::openStore(built(size));
            bench::fillInventory(stack->defaultContext(), {size, n.inventory.categories, n.inventory.locations});
            bench::saveOrExit(stack->defaultContext());
            stack->cleanUp();
        }
        // The sizes take turns going first, so that both meet the machine as it is; a warm-up round of
        // both goes untimed first (the first creates in the process find nothing warm).
        const int rounds = report.mode().runs(n.createRuns);
        for (int run = report.mode().smoke ? 0 : -1; run < rounds && numbered; ++run)
            for (int size : run % 2 ? std::vector<int>{n.largeInventory, n.smallInventory}
                                    : std::vector<int>{n.smallInventory, n.largeInventory}) {
                std::optional<double> s = createSeconds(built(size), dir.path(), size, n.creates);
                if (!s)
                    numbered = false;
                else if (run >= 0)
                    (size == n.smallInventory ? small : large).push_back(*s);
            }
        if (!numbered) {
            report.differs(name, "new items are not numbered on from the highest number in use");
        } else {
            auto quickest = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
            char line[200];
            std::snprintf(line, sizeof line,
                          "(d) CPU per created item, quickest of %zu rounds: %.1f us at %d items, %.1f us at %d items "
                          "(medians %.1f and %.1f us)",
                          small.size(), quickest(small) * 1e6, n.smallInventory, quickest(large) * 1e6,
                          n.largeInventory, bench::median(small) * 1e6, bench::median(large) * 1e6);
            report.note(line);
            // Limit: about 1.5x the largest median of five runs on a busy 8-core machine (load 11-14, one run with two
            // more cores busy, three beside a -j3 build): 0.71-1.18.
            // Two cores with two busy loops on them, five runs: 0.59-1.03.
            // Limit now, the quickest of 15 rounds, the sizes taking turns going first: 0.98-1.04 in seven runs
            // pinned to two cores with two busy loops (three of them slowed, halved); a 2x slowdown gives 1.97 or more.
            report.add(name, quickest(large), quickest(small), 1.5);
        }
    }
    return report.finish();
}
