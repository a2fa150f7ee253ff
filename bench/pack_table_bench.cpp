// Pack table benchmark: the pack screen's table models over a large inventory, each timed against a
// plain loop that fetches the categories, reads the list's plan and every category's items from their
// stored values into plain vectors, sorts them by their stored sort keys and builds the same sections
// and rows from them (every group's shown items in order with their appended texts), in the same run,
// and printed as a ratio. Full mode (no arguments): 30 categories, 12,000
// visible items, one list planning 10,000 of them with amount rows, a third packed; --short is the smoke run.
//
//   (a) the pack-mode table and the shown rows of every section  vs  the plain loop
//   (b) the plan-mode table                                       vs  the plain loop
//   (c) the pack-mode table when 20 more lists plan the same items (21 amount rows an item)  vs  one list
//   (d) one pack tap (packEntryInList with its save, then the rebuild that follows), 21 lists vs one; the
//       change broadcast goes to the do-nothing services, its cost is the bridge's
// Each run follows a tap (a change of the list saved to the store), as the table is rebuilt after every
// tap and every typed letter: the work of one rebuild must not grow with the number of lists.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/language_manager.h"
#include "foundation/localization.h"
#include "model/category_dao.h"
#include "model/entry.h"
#include "model/entry_amount.h"
#include "model/holiday_list.h"
#include "model/kit_category.h"
#include "model/kit_storage_location.h"
#include "model/list_packing.h"
#include "pack/pack_row_keys.h"
#include "pack/pack_table_model.h"
#include "pack/visible_rows.h"
#include "platform/runtime/bundle.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/paths.h"
#include "platform/store/store.h"
#include "platform/text/environment.h"
#include "platform/text/text.h"
#include "tests/pack/table_dump.h"

namespace fs = std::filesystem;
using namespace plat::store;

namespace {

struct Sizes {
    int categories, locations, items, planned, extraLists, runs, tableRuns;  // tableRuns: (a) and (b)
};

// Names that repeat within a category now and then, so some rows carry their storage location.
std::string itemName(std::mt19937& rng) {
    std::string word = bench::kWords[rng() % std::size(bench::kWords)];
    if (rng() % 3 == 0) word[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(word[0])));
    return word + " " + std::to_string(rng() % 400);
}

// The inventory and one list "Trip"; `extraLists` more lists plan the same items with rows of their own.
void buildStore(const fs::path& file, const Sizes& n, int extraLists) {
    auto stack = bench::openStore(file);
    ContextPtr c = stack->defaultContext();
    std::mt19937 rng(17);
    std::vector<std::shared_ptr<KITCategory>> categories;
    std::vector<std::shared_ptr<KITStorageLocation>> locations;
    for (int i = 0; i < n.categories; ++i) {
        auto cat = c->insert<KITCategory>();
        cat->setEnglishName("Category " + std::to_string(i));
        cat->setUuid("CAT-" + std::to_string(i));
        cat->setSortOrder((i * 7) % n.categories);
        categories.push_back(cat);
    }
    for (int i = 0; i < n.locations; ++i) {
        auto loc = c->insert<KITStorageLocation>();
        loc->setName("Place " + std::to_string(i));
        loc->setUuid("LOC-" + std::to_string(i));
        loc->setShouldBeSaved(true);
        locations.push_back(loc);
    }
    std::vector<std::shared_ptr<Entry>> items;
    for (int i = 0; i < n.items; ++i) {
        auto e = c->insert<Entry>();
        e->setEnglishName(itemName(rng));
        e->setIntID(i + 1);
        e->setUuid("ITEM-" + std::to_string(i));
        if (rng() % 4) e->setWeight(static_cast<double>(rng() % 2000));
        e->setCategory(categories[static_cast<std::size_t>(rng() % categories.size())]);
        e->setStorageLocation(locations[static_cast<std::size_t>(rng() % locations.size())]);
        items.push_back(e);
    }
    std::vector<std::shared_ptr<Entry>> planned(items.begin(), items.begin() + n.planned);
    for (int l = 0; l <= extraLists; ++l) {
        auto list = c->insert<HolidayList>();
        list->setName(l == 0 ? "Trip" : "Other " + std::to_string(l));
        list->setUuid("LIST-" + std::to_string(l));
        list->setShouldBeSaved(true);
        list->setSortOrder(l);
        for (std::size_t i = 0; i < planned.size(); ++i) {
            auto& e = planned[i];
            list->addSelectedEntriesObject(e);
            auto a = c->insert<EntryAmount>();
            const std::int64_t amount = 1 + static_cast<std::int64_t>(i % 3);
            a->setAmount(amount);
            a->setEntry(e);
            list->addEntryAmountsObject(a);
            if (i % 3 == 0) {
                a->setAmountPacked(amount);
                list->addPackedEntriesObject(e);
            } else {
                a->setAmountPacked(amount > 1 ? 1 : 0);
            }
        }
    }
    bench::saveOrExit(c);
    stack->cleanUp();
}

// ---- the floor: the same sections from plain vectors ----

struct PlainRow {
    EntryPtr entry;
    std::optional<std::string> appended;
};

struct PlainGroup {
    Group group;
    std::vector<PlainRow> rows;
};

struct PlainTable {
    std::vector<Group> allGroups;              // the list header's groups
    std::vector<KITDictionaryRef> headerRows;  // rows after the list header, made beforehand
    std::vector<PlainGroup> groups;            // in order
    const char* cellClass = kEntryCellClass;
};

std::vector<KITDictionaryRef> buildPlain(const PlainTable& t, std::vector<int>* shown) {
    std::vector<KITDictionaryRef> out;
    out.reserve(t.groups.size() + 1);
    auto header = KITMakeSection();
    auto listHeader = KITDictionary::make();
    listHeader->set(ZRBaseTableViewKeyRowClass, kCategoryHeaderCellClass);
    listHeader->set(ZRBaseTableViewKeyGroups, t.allGroups);
    header->addRow(listHeader);
    for (const auto& row : t.headerRows) header->addRow(row);
    out.push_back(header);
    if (shown) shown->push_back(static_cast<int>(header->rows()->size()));
    for (const PlainGroup& g : t.groups) {
        auto section = KITMakeSection();
        auto groupHeader = KITDictionary::make();
        groupHeader->set(ZRBaseTableViewKeyRowClass, kCategoryHeaderCellClass);
        groupHeader->set(ZRBaseTableViewKeyGroup, g.group);
        section->addRow(groupHeader);
        for (const PlainRow& r : g.rows) {
            auto row = KITDictionary::make();
            row->set(ZRBaseTableViewKeyRowClass, t.cellClass);
            row->set(ZRBaseTableViewKeyEntry, r.entry);
            if (r.appended) row->set(ZRBaseTableViewKeyRowAppendedTextToItemText, *r.appended);
            section->addRow(row);
        }
        if (shown) shown->push_back(static_cast<int>(section->rows()->size()));
        out.push_back(std::move(section));
    }
    return out;
}

// The list's planned items and their rows' amounts, by item key: what the model's index of the list
// holds for the table, read from the list's relationships into plain vectors.
struct PlainPlan {
    std::vector<char> planned;
    std::vector<std::int64_t> amount;  // -1: no row

    bool isPlanned(std::int64_t key) const {
        return key > 0 && static_cast<std::size_t>(key) < planned.size() && planned[static_cast<std::size_t>(key)];
    }
    std::int64_t amountOf(std::int64_t key) const {
        return key > 0 && static_cast<std::size_t>(key) < amount.size() ? amount[static_cast<std::size_t>(key)] : -1;
    }
};

template <class T>
T& slot(std::vector<T>& v, std::int64_t key, T fill) {
    const auto i = static_cast<std::size_t>(key);
    if (i >= v.size()) v.resize(i + 1, fill);
    return v[i];
}

PlainPlan readPlan(const HolidayList& list) {
    PlainPlan p;
    list.selectToMany(HolidayList::kSelectedEntries, [&](const AttributeView& v) {
        if (v.key() > 0) slot(p.planned, v.key(), char(0)) = 1;
        return false;
    });
    list.selectToMany(
        HolidayList::kEntryAmounts,
        [&](const AttributeView& row) {
            const std::int64_t key = row.toOneKey(EntryAmount::kEntry);
            if (const std::int64_t* n = row.value(EntryAmount::kAmount).integer(); key > 0 && n)
                slot(p.amount, key, std::int64_t(-1)) = *n;
            return false;
        },
        MemberReads::valuesAndLinks);
    return p;
}

// The whole table by plain means, within the floor's time as the model does it all within its own:
// the categories fetched, the list's plan read, each category's items read from their stored values
// (their names counted, in pack mode only the planned ones kept), sorted by their stored sort keys, a
// planned row's amount checked, and the rows made. `headerRows` are the list's rows after its header.
std::vector<KITDictionaryRef> plainTable(const HolidayListPtr& list, bool packMode,
                                         const std::vector<KITDictionaryRef>& headerRows, std::vector<int>* shown) {
    PlainTable t;
    t.cellClass = packMode ? kEntryCellClass : kPlanEntryCellClass;
    t.headerRows = headerRows;
    const auto categories = CategoryDAO::fetchVisibleCategories(list->context());
    const PlainPlan plan = readPlan(*list);
    for (const auto& cat : categories) t.allGroups.emplace_back(cat);
    struct Read {
        std::int64_t key;
        bool named;
        std::string name, sortKey;
    };
    for (const auto& cat : categories) {
        std::vector<Read> read;
        std::unordered_map<std::string, int> counts;
        auto keep = [&](const AttributeView& v) {
            const bool hidden = v.whole(Entry::kHidden).value_or(0) != 0;
            if (hidden && !packMode) return false;
            const std::string* name = v.text(Entry::kEnglishName);
            if (name && !hidden) ++counts[*name];
            if (packMode && !plan.isPlanned(v.key())) return false;
            read.push_back({v.key(), name != nullptr, name ? *name : std::string(),
                            std::string(v.caseInsensitiveKey(Entry::kEnglishName).value_or(std::string_view()))});
            return true;
        };
        auto entries = cat->selectToManyAs<Entry>(KITCategory::kEntries, keep);
        std::vector<std::size_t> order(read.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            if (read[a].named != read[b].named) return read[a].named;
            return read[a].sortKey < read[b].sortKey;
        });
        PlainGroup g{Group(cat), {}};
        for (std::size_t i : order) {
            const Read& r = read[i];
            const EntryPtr& e = entries[i];
            if (const std::int64_t amount = plan.amountOf(r.key); amount >= 0 && amount < 1 && plan.isPlanned(r.key))
                repairPlannedAmount(e, list);
            std::optional<std::string> appended;
            if (r.named && counts[r.name] > 1) {
                auto place = e->storageLocation();
                appended = place ? place->name() : std::nullopt;
            }
            g.rows.push_back({e, std::move(appended)});
        }
        if (!g.rows.empty()) t.groups.push_back(std::move(g));
    }
    return buildPlain(t, shown);
}

// The faults planted by name in a measured table: two item rows of a section swapped ("swap"), or
// the text appended to a repeated name changed ("location"); the check against the floor must see
// either.
void plantFaults(bench::Report& report, std::string_view caseName, std::vector<KITDictionaryRef>& sections) {
    const bool swap = report.plant("swap", caseName), location = report.plant("location", caseName);
    for (std::size_t s = 1; s < sections.size() && (swap || location); ++s) {
        KITRowArray& rows = *sections[s]->rows();
        if (swap && rows.size() > 2) {
            std::swap(rows[1], rows[2]);
            return;
        }
        for (std::size_t r = 1; location && r < rows.size(); ++r) {
            auto row = std::any_cast<KITDictionaryRef>(rows[r]);
            if (const std::string* text = row->string(ZRBaseTableViewKeyRowAppendedTextToItemText)) {
                row->set(ZRBaseTableViewKeyRowAppendedTextToItemText, *text + " 2");
                return;
            }
        }
    }
}

struct Opened {
    std::shared_ptr<Stack> stack;
    HolidayListPtr list;
    std::shared_ptr<EntryAmount> tapRow;  // a row of the list that is not packed

    // A tap: a packed count changes and is saved; no table changes by it.
    void tap() {
        tapRow->setAmountPacked(tapRow->amountPacked().value_or(0) == 1 ? 2 : 1);
        bench::saveOrExit(stack->defaultContext());
    }
};

Opened open(const fs::path& file) {
    Opened o;
    o.stack = bench::openStore(file);
    ContextPtr ctx = o.stack->defaultContext();
    FetchRequest byName(HolidayList::kEntityName);
    byName.predicate = Key("name") == std::string("Trip");
    auto lists = ctx->fetchAs<HolidayList>(byName);
    if (lists.size() != 1) bench::cannot("find the list");
    o.list = lists.front();
    for (const auto& row : o.list->entryAmounts())
        if (row->amount() == 3 && !o.list->packedEntriesContains(row->entry())) {
            o.tapRow = row;
            break;
        }
    if (!o.tapRow) bench::cannot("find a row to tap");
    return o;
}

// The item of the tap row, unpacked again and saved, so that every timed tap packs one more piece of
// the same item.
EntryPtr unpackTapItem(const Opened& o) {
    auto entry = o.tapRow->entry();
    o.tapRow->setAmountPacked(0);
    if (o.list->packedEntriesContains(entry)) o.list->removePackedEntriesObject(entry);
    bench::saveOrExit(o.stack->defaultContext());
    return entry;
}

PackTableInput inputFor(const Opened& o, KITDisplayMode mode, const std::shared_ptr<AllItemsDummy>& dummy) {
    PackTableInput in;
    in.displayMode = mode;
    in.packList = o.list;
    in.allItemsDummy = dummy;
    in.now = plat::store::Date(std::chrono::seconds(1780308000));
    return in;
}

}  // namespace

int main(int argc, char** argv) {
    bench::Report report("pack table", bench::Mode::parse(argc, argv));
    bench::leaveOut({"KITWormholeManager", "KITDataManager"});
    const Sizes n = report.mode().pick(Sizes{5, 3, 600, 500, 2, 1, 1}, Sizes{30, 8, 12000, 10000, 20, 21, 31});
    bench::TempDir dir("kitlist-pack-table-bench");
    plat::rt::paths::setHomeOverride(dir.path() / "home");
    if (!std::getenv("KITLIST_RESOURCES")) plat::rt::bundle::setResourcesOverride(KITLIST_BENCH_RESOURCES);
    KITLanguageManager::setSharedForTesting(KITLanguage::english);
    plat::text::Environment::setCurrentLocale("en_US");
    const fs::path oneList = dir.path() / "one.sqlite", manyLists = dir.path() / "many.sqlite";
    buildStore(oneList, n, 0);
    buildStore(manyLists, n, n.extraLists);
    report.note("sizes: " + std::to_string(n.categories) + " categories, " + std::to_string(n.items) + " items, " +
                std::to_string(n.planned) + " planned, " + std::to_string(n.extraLists) + " more lists");

    Opened one = open(oneList), many = open(manyLists);
    auto dummy = std::make_shared<AllItemsDummy>();
    const GroupSet none;
    const GroupExpansion expansion{KITDisplayMode::pack, KITFilterMode::all, KITPackGroupExpandMode::allOpen, &none,
                                   &none};

    auto packBuild = [&](const Opened& o, std::vector<int>* shown) {
        auto sections = *buildPackModeTable(inputFor(o, KITDisplayMode::pack, dummy));
        if (shown)
            for (int s = 0; s < static_cast<int>(sections.size()); ++s)
                shown->push_back(numberOfVisibleRows(sections, s, expansion));
        return sections;
    };

    // (a) pack mode with the shown rows of every section.
    {
        const char* name = "(a) pack-mode table and shown rows";
        std::vector<int> shownMeasured, shownPlain;
        auto sections = packBuild(one, &shownMeasured);
        bench::spoil(sections);
        plantFaults(report, name, sections);
        const std::string measured = pack_test::dump(sections);
        const std::string floor = pack_test::dump(plainTable(one.list, true, {}, &shownPlain));
        if (report.checkEqual(name, measured, floor) && report.checkEqual(name, shownMeasured, shownPlain)) {
            auto t = bench::alternate(
                report.mode(), {.rounds = n.tableRuns, .quickest = true},
                [&] {
                    std::vector<int> a;
                    bench::keep(packBuild(one, &a));
                },
                [&] {
                    std::vector<int> b;
                    bench::keep(plainTable(one.list, true, {}, &b));
                },
                [&] { one.tap(); });
            // The quickest of 31 rounds of each side decides: the median wandered by a tenth between runs.
            // Limit: about 1.5x the largest of seven runs (four at load 7-9, three on two cores with two busy loops on
            // them): 0.99-1.03; a doubled measured side gives 1.99.
            report.add(name, t, 1.5);
        }
    }

    // (b) plan mode.
    {
        const char* name = "(b) plan-mode table";
        std::vector<KITDictionaryRef> headerRows;
        {
            // The list's six rows, as the model makes them.
            auto made = buildPlanOrInventoryTable(inputFor(one, KITDisplayMode::plan, dummy)).sections;
            const KITRowArray& rows = *made.front()->rows();
            for (std::size_t r = 1; r < rows.size(); ++r)
                headerRows.push_back(std::any_cast<KITDictionaryRef>(rows[r]));
        }
        // The floor reads and sorts the items within its time, as the model does.
        auto planFloor = [&] { return plainTable(one.list, false, headerRows, nullptr); };
        auto planBuild = [&] { return buildPlanOrInventoryTable(inputFor(one, KITDisplayMode::plan, dummy)).sections; };
        auto planned = planBuild();
        bench::spoil(planned);
        plantFaults(report, name, planned);
        if (report.checkEqual(name, pack_test::dump(planned), pack_test::dump(planFloor()))) {
            auto t = bench::alternate(
                report.mode(), {.rounds = n.tableRuns, .quickest = true}, [&] { bench::keep(planBuild()); },
                [&] { bench::keep(planFloor()); }, [&] { one.tap(); });
            // The quickest of 31 rounds of each side decides, as in (a).
            // Limit: about 1.5x the largest of seven runs (four at load 7-9, three on two cores with two busy loops on
            // them): 0.93-1.03; a doubled measured side gives 1.85.
            report.add(name, t, 1.5);
        }
    }

    // (c) the pack-mode table with 21 lists planning every item against one list.
    {
        const char* name = "(c) pack-mode table, 21 lists vs 1";
        auto sections = packBuild(many, nullptr);
        bench::spoil(sections);
        if (report.checkEqual(name, pack_test::dump(sections), pack_test::dump(packBuild(one, nullptr)))) {
            auto t = bench::alternate(
                report.mode(), {.rounds = n.runs}, [&] { bench::keep(packBuild(many, nullptr)); },
                [&] { bench::keep(packBuild(one, nullptr)); },
                [&] {
                    many.tap();
                    one.tap();
                });
            // Limit: 1.5x the largest median of five runs pinned to two cores with two busy loops on them: 0.99-1.07.
            report.add(name, t, 1.65);
        }
    }
    // (d) one pack tap with its save and the rebuild after it, 21 lists vs one.
    {
        const char* name = "(d) one pack tap and its rebuild, 21 lists vs 1";
        auto& queue = plat::rt::MainQueue::shared();
        queue.bindToCurrentThread();
        auto tap = [&](const Opened& o, const EntryPtr& entry, bool* full) {
            *full = packEntryInList(entry, o.list, false);
            return packBuild(o, nullptr);
        };
        bool fullMany = true, fullOne = true;
        auto tapped = tap(many, unpackTapItem(many), &fullMany);
        bench::spoil(tapped);
        const std::string measured = pack_test::dump(tapped);
        const std::string floor = pack_test::dump(tap(one, unpackTapItem(one), &fullOne));
        queue.runUntilIdle();
        const bool savedBoth = !many.stack->defaultContext()->hasChanges() &&
                               !one.stack->defaultContext()->hasChanges() && many.tapRow->amountPacked() == 1 &&
                               one.tapRow->amountPacked() == 1;
        if (report.checkEqual(name, measured, floor) &&
            report.checkEqual(name, std::vector<bool>{fullMany, savedBoth}, std::vector<bool>{false, true})) {
            // The process's CPU time: the save may hand work to the store's threads.
            EntryPtr a, b;
            bool full = false;
            auto t = bench::alternate(
                report.mode(), {.rounds = n.runs, .on = bench::On::process}, [&] { bench::keep(tap(many, a, &full)); },
                [&] { bench::keep(tap(one, b, &full)); },
                [&] {
                    queue.runUntilIdle();
                    a = unpackTapItem(many);
                    b = unpackTapItem(one);
                });
            // Limit: about 1.5x the largest median of five runs on a busy 8-core machine (load 11-14, one run with two
            // more cores busy, three beside a -j3 build): 0.97-1.13.
            // Two cores with two busy loops on them, five runs: 1.00-1.02.
            // Limit now, between the largest of those (1.13) and the smallest slowed ratio of two runs (quiet, and
            // pinned to two cores with two busy loops), 2.00; six normal runs there: 1.01-1.07.
            report.add(name, t, 1.5);
        }
    }
    one.stack->cleanUp();
    many.stack->cleanUp();
    return report.finish();
}
