// Group status benchmark: the status lines of the pack screen over a large inventory, timed against
// the same counts and weights worked out and written as the same lines on plain data the floor reads
// within its own time in the same walks over the stored values as the screen (every item of the group
// with its hidden flag and weight, the list's planned and packed items as hash sets, its amount rows
// in a hash map by item; no object made), in the same run, and printed as a ratio. Full
// mode (no arguments) uses an inventory of 10,000 items; --short is the smoke run.
//
//   (a) every category header's status line, one group at a time
//   (b) the list's status over every category at once
//   (c) the first status lines after opening the store against the tenth
// Each run follows a pack tap in another list, as the screen's reloads do.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bench/bench_support.h"
#include "bench/plain_status.h"
#include "foundation/language_manager.h"
#include "foundation/mass_formatter.h"
#include "foundation/settings_manager.h"
#include "foundation/text_tables.h"
#include "model/entry.h"
#include "model/entry_amount.h"
#include "model/holiday_list.h"
#include "model/kit_category.h"
#include "model/shared_utils.h"
#include "platform/runtime/paths.h"
#include "platform/store/store.h"
#include "platform/text/environment.h"

namespace fs = std::filesystem;
using namespace plat::store;

namespace {

struct Sizes {
    bench::InventorySize inventory;
    int lists, runs, openRuns;
};

// An inventory whose first list plans four in five items, most with an amount row, a third of them
// packed; the other lists plan a few items each, so items carry rows of several lists.
void buildStore(const fs::path& file, const Sizes& n) {
    auto stack = bench::openStore(file);
    ContextPtr c = stack->defaultContext();
    bench::Inventory inv = bench::fillInventory(c, n.inventory);
    std::mt19937 rng(11);
    for (int l = 0; l < n.lists; ++l) {
        auto list = c->insert<HolidayList>();
        list->setName("Trip " + std::to_string(l));
        list->setShouldBeSaved(true);
        list->setSortOrder(l);
        for (std::size_t i = 0; i < inv.items.size(); ++i) {
            const unsigned draw = static_cast<unsigned>(rng());
            if (l == 0 ? draw % 5 == 4 : draw % 23 != 0) continue;
            auto& e = inv.items[i];
            list->addSelectedEntriesObject(e);
            if (draw % 6 == 1) continue;  // planned without an amount row
            auto a = c->insert<EntryAmount>();
            const std::int64_t amount = 1 + static_cast<std::int64_t>(rng() % 4);
            a->setAmount(amount);
            a->setAmountPacked(static_cast<std::int64_t>(rng() % static_cast<unsigned>(amount + 1)));
            a->setEntry(e);
            list->addEntryAmountsObject(a);
            if (draw % 3 == 0) {
                a->setAmountPacked(amount);
                list->addPackedEntriesObject(e);
            }
        }
    }
    bench::saveOrExit(c);
    stack->cleanUp();
}

// ---- the floor: the same counting on plain data (plain_status.h) ----

using bench::clamped;
using bench::countPlain;
using bench::Numbers;
using bench::PlainItem;

std::string textOf(const Numbers& n) { return bench::statusTextOf(n); }

struct Plain {
    std::vector<std::vector<PlainItem>> groups;  // by category, in the categories' order
    bench::PlainList list;
};

Plain plainDataOf(const std::vector<std::shared_ptr<KITCategory>>& categories, const HolidayList& list) {
    Plain out;
    for (const auto& cat : categories) {
        std::vector<PlainItem> items;
        for (const auto& e : cat->entries())
            items.push_back({e->objectID().key, e->hidden().value_or(false), e->weight().value_or(0.0)});
        out.groups.push_back(std::move(items));
    }
    out.list = bench::plainListOf(list);
    return out;
}

// The timed floor of the header lines: the list's three sets and each group's items walked over
// their stored values as the screen walks them (no object made), counted on plain hash sets.
std::vector<std::string> walkedLines(const std::vector<std::shared_ptr<KITCategory>>& categories,
                                     const HolidayList& list) {
    const bench::PlainList plainList = bench::plainListWalked(list);
    std::vector<std::string> lines;
    for (const auto& cat : categories) {
        Numbers floor;
        countPlain(bench::plainItemsWalked(*cat, KITCategory::kEntries), plainList, floor);
        lines.push_back(textOf(clamped(floor)));
    }
    return lines;
}

std::string statusOf(const std::vector<ObjectPtr>& groups, const std::shared_ptr<HolidayList>& list) {
    return KITSharedUtils::groupStatusText(groups, {}, list, KITDisplayMode::pack, std::nullopt, std::nullopt, false,
                                           true);
}

std::shared_ptr<HolidayList> listNamed(const ContextPtr& ctx, const std::string& name) {
    FetchRequest byName(HolidayList::kEntityName);
    byName.predicate = Key("name") == name;
    auto lists = ctx->fetchAs<HolidayList>(byName);
    if (lists.size() != 1) bench::cannot("find the list " + name);
    return lists.front();
}

struct Opened {
    std::shared_ptr<Stack> stack;
    std::shared_ptr<HolidayList> list;
    std::vector<std::shared_ptr<KITCategory>> categories;
    std::shared_ptr<EntryAmount> otherRow;  // a row of another list, for the taps

    // A pack tap in another list, saved: the screen reloads its headers after each, and nothing it
    // kept of the store may be used again. The numbers of the measured list stay the same.
    void tap() {
        otherRow->setAmountPacked(otherRow->amountPacked().value_or(0) == 0 ? 1 : 0);
        bench::saveOrExit(stack->defaultContext());
    }
};

Opened openList(const fs::path& file) {
    Opened o;
    o.stack = bench::openStore(file);
    ContextPtr ctx = o.stack->defaultContext();
    o.list = listNamed(ctx, "Trip 0");
    auto rows = listNamed(ctx, "Trip 1")->entryAmounts();
    if (rows.empty()) bench::cannot("find a row of another list");
    o.otherRow = rows.front();
    FetchRequest inOrder(KITCategory::kEntityName);
    inOrder.sortDescriptors = {SortDescriptor::by("sortOrder")};
    o.categories = ctx->fetchAs<KITCategory>(inOrder);
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    bench::Report report("group status", bench::Mode::parse(argc, argv));
    bench::leaveOut({"KITWormholeManager"});
    const Sizes n = report.mode().pick(Sizes{{1000, 10, 5}, 5, 1, 1}, Sizes{{10000, 40, 20}, 20, 31, 21});
    bench::TempDir dir("kitlist-group-status-bench");
    plat::rt::paths::setHomeOverride(dir.path() / "home");  // the settings store reads the count mode there
    KITLanguageManager::setSharedForTesting(KITLanguage::english);
    plat::text::Environment::setCurrentLocale("de_DE");
    SettingsManager::shared().setPackItemCountMode(1);
    const fs::path file = dir.path() / "Kitbag.sqlite";
    buildStore(file, n);
    report.note("sizes: " + std::to_string(n.inventory.items) + " items, " + std::to_string(n.inventory.categories) +
                " categories, " + std::to_string(n.lists) + " lists");

    Opened o = openList(file);
    const Plain plain = plainDataOf(o.categories, *o.list);
    std::vector<ObjectPtr> all(o.categories.begin(), o.categories.end());

    // (a) Each header's line against its group's floor, checked group by group first.
    {
        const char* name = "(a) every category's status line";
        bool same = true;
        for (std::size_t g = 0; g < o.categories.size() && same; ++g) {
            Numbers floor;
            countPlain(plain.groups[g], plain.list, floor);
            std::string line = statusOf({o.categories[g]}, o.list);
            bench::spoil(line);
            same = report.checkEqual(name, line, textOf(clamped(floor)));
        }
        if (same) {
            // The timed floor gives the same lines.
            std::vector<std::string> lines;
            for (const auto& items : plain.groups) {
                Numbers floor;
                countPlain(items, plain.list, floor);
                lines.push_back(textOf(clamped(floor)));
            }
            same = report.checkEqual(name, walkedLines(o.categories, *o.list), lines);
        }
        if (same) {
            // The floor walks the store's values into its plain data within its time, as the
            // measured side walks them.
            auto t = bench::alternate(
                report.mode(), {.rounds = n.runs},
                [&] {
                    std::vector<std::string> lines;
                    for (const auto& cat : o.categories) lines.push_back(statusOf({cat}, o.list));
                    bench::keep(lines);
                },
                [&] { bench::keep(walkedLines(o.categories, *o.list)); }, [&] { o.tap(); });
            // Limit: the floor walking the same values (before, it made an object of every item: 0.14-0.18).
            // Seven runs on a busy 8-core machine (load ~30): 0.45-0.57; a 2x slowdown gives 0.82.
            report.add(name, t, 0.72);
        }
        if (!o.categories.empty()) {
            std::string sample = statusOf({o.categories.front()}, o.list);
            std::replace(sample.begin(), sample.end(), '\n', '|');
            report.note("first line: " + sample);
        }
    }

    // (b) The list's header: every category in one status line.
    {
        const char* name = "(b) the list's status over every category";
        auto floorOfAll = [&] {
            const Plain fresh = plainDataOf(o.categories, *o.list);
            Numbers floor;
            for (const auto& items : fresh.groups) countPlain(items, fresh.list, floor);
            return clamped(floor);
        };
        // The timed floor: the same walks as the screen's, counted on plain data.
        auto walkedOfAll = [&] {
            const bench::PlainList list = bench::plainListWalked(*o.list);
            Numbers floor;
            for (const auto& cat : o.categories)
                countPlain(bench::plainItemsWalked(*cat, KITCategory::kEntries), list, floor);
            return clamped(floor);
        };
        std::string text = statusOf(all, o.list);
        bench::spoil(text);
        if (report.checkEqual(name, text, textOf(floorOfAll())) &&
            report.checkEqual(name, text, textOf(walkedOfAll()))) {
            auto t = bench::alternate(
                report.mode(), {.rounds = n.runs}, [&] { bench::keep(statusOf(all, o.list)); },
                [&] { bench::keep(textOf(walkedOfAll())); }, [&] { o.tap(); });
            // Limit: the floor walking the same values (before, it made an object of every item: 0.11-0.16).
            // Three runs on a busy 8-core machine (load ~30): 0.45-0.46; a 2x slowdown gives 0.71.
            report.add(name, t, 0.64);
        }
    }
    o.stack->cleanUp();

    // (c) The first header lines of a freshly opened store against the tenth: what the store builds
    // on first use is built when it opens.
    {
        const char* name = "(c) first status lines after opening vs later ones";
        // Each run's first pass against the quickest of three later ones in the same run, on the same thread's
        // clock; the median of the runs' ratios decides, so that neither side alone gains from a quiet moment of
        // the machine.
        std::vector<double> ratios;
        bool same = true;
        for (int run = 0; run < report.mode().runs(n.openRuns) && same; ++run) {
            Opened fresh = openList(file);
            std::vector<std::string> first, later;
            fresh.tap();
            const double s = bench::threadCpuSecondsOf([&] {
                for (const auto& cat : fresh.categories) first.push_back(statusOf({cat}, fresh.list));
            });
            for (int warm = 0; warm < 8; ++warm) {
                fresh.tap();
                for (const auto& cat : fresh.categories) bench::keep(statusOf({cat}, fresh.list));
            }
            double p = 0;
            for (int pass = 0; pass < report.mode().runs(3); ++pass) {
                fresh.tap();
                later.clear();
                const double q = bench::threadCpuSecondsOf([&] {
                    for (const auto& cat : fresh.categories) later.push_back(statusOf({cat}, fresh.list));
                });
                p = pass == 0 ? q : std::min(p, q);
            }
            bench::spoil(first);
            // A fault the two passes share (two groups' lines in the wrong order in both) must be caught too.
            if (report.plant("order", name) && first.size() > 1 && later.size() > 1)
                std::swap(first[0], first[1]), std::swap(later[0], later[1]);
            // Both passes against the floor's lines, counted on the same store's plain data.
            const Plain plainFresh = plainDataOf(fresh.categories, *fresh.list);
            std::vector<std::string> floorLines;
            for (const auto& items : plainFresh.groups) {
                Numbers floor;
                countPlain(items, plainFresh.list, floor);
                floorLines.push_back(textOf(clamped(floor)));
            }
            same = report.checkEqual(name, first, floorLines) && report.checkEqual(name, later, floorLines);
            fresh.stack->cleanUp();
            if (p > 0) ratios.push_back(s / p);
        }
        // Limit: between the runs' ratios and half a 2x slowdown's. Sixteen runs (eight quiet at load 5-6, eight pinned
        // to two cores with two busy loops; eight of them slowed, halved): 1.26-1.39; a 2x slowdown gives 2.52 or more.
        // (Before, the quickest first pass of seven runs against the quickest later one: 0.97-1.39 on a busy machine.)
        // Limit now 2.1: six runs (8 cores and pinned to two, quiet and beside busy loops) gave 1.49-1.60, a margin
        // under 1.2 at 1.9; a 2x slowdown gives 3.0 or more.
        if (same) report.addRatio(name, bench::median(ratios), 2.1);
    }
    return report.finish();
}
