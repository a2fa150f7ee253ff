// Item-list benchmark: the item lists that the pack screen asks for, each timed against the same objects
// filtered (and sorted) by plain means, in the same run, and printed as a ratio.
// Full mode (no arguments) uses the inventory of the store benchmark; --short is the smoke run.
//
//   (a) every visible item of the store                      vs  every item fetched, filtered by its flags
//   (b) one category's visible items matching a search text  vs  walking their flags and kept keys,
//       filtering and sorting them
//   (c) every category's sorted visible items right after opening the store  vs  the same later on
//       (both checked against the floor of (b) without a search text)
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/language_manager.h"
#include "model/entry.h"
#include "model/entry_dao.h"
#include "model/kit_category.h"
#include "platform/store/store.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;
using namespace plat::store;

namespace {

struct Sizes {
    bench::InventorySize inventory;
    int inventoryRuns, groupRuns, openRuns;
};

// An item with everything the lists look at worked out beforehand.
struct Ready {
    std::shared_ptr<Entry> entry;
    bool hidden = false;
    std::optional<std::string> sortKey;  // case-insensitive key of the content-language name
    std::optional<std::string> lowered;  // the display name as the search compares it
};

std::vector<Ready> readyKeys(const std::vector<std::shared_ptr<Entry>>& items) {
    std::vector<Ready> out;
    for (const auto& e : items) {
        Ready r;
        r.entry = e;
        r.hidden = e->hidden().value_or(false);
        if (auto name = e->englishName()) r.sortKey = plat::text::caseInsensitiveKey(*name);
        if (auto name = e->localizedName()) r.lowered = plat::text::toNFC(plat::text::lowercased(*name));
        out.push_back(std::move(r));
    }
    return out;
}

// The baseline: keep the visible items whose ready search form contains the needle (every visible
// item without one), then sort the rest by their ready keys (items without a key last).
std::vector<std::shared_ptr<Entry>> filterAndSortReady(const std::vector<Ready>& items,
                                                       const std::optional<std::string>& needle) {
    std::vector<const Ready*> kept;
    kept.reserve(items.size());
    for (const Ready& r : items)
        if (!r.hidden && (!needle || (r.lowered && r.lowered->find(*needle) != std::string::npos))) kept.push_back(&r);
    std::stable_sort(kept.begin(), kept.end(), [](const Ready* a, const Ready* b) {
        if (!a->sortKey || !b->sortKey) return a->sortKey && !b->sortKey;
        return *a->sortKey < *b->sortKey;
    });
    std::vector<std::shared_ptr<Entry>> out;
    out.reserve(kept.size());
    for (const Ready* r : kept) out.push_back(r->entry);
    return out;
}

// The timed floor of (b): the category's items walked over their stored values as the list reads
// them (the hidden flag, the store's kept search form of the English name, the language the lists
// here show, and its kept sort key), the matching ones made objects, then sorted by key (items
// without one last), equal keys in the store's own order.
std::vector<std::shared_ptr<Entry>> walkAndSort(const KITCategory& cat, const std::string& needle) {
    std::vector<std::optional<std::string>> keys;
    auto found = cat.selectToManyAs<Entry>(KITCategory::kEntries, [&](const AttributeView& e) {
        if (const bool* hidden = e.value(Entry::kHidden).boolean(); hidden && *hidden) return false;
        const std::optional<std::string_view> lowered = e.lowercasedKey(Entry::kEnglishName);
        if (!lowered || lowered->find(needle) == std::string_view::npos) return false;
        const std::optional<std::string_view> key = e.caseInsensitiveKey(Entry::kEnglishName);
        keys.push_back(key ? std::optional(std::string(*key)) : std::nullopt);
        return true;
    });
    std::vector<std::size_t> order(found.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (!keys[a] || !keys[b]) return keys[a] && !keys[b];
        return *keys[a] < *keys[b];
    });
    std::vector<std::shared_ptr<Entry>> out;
    out.reserve(found.size());
    for (std::size_t i : order) out.push_back(std::move(found[i]));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    bench::Report report("item lists", bench::Mode::parse(argc, argv));
    const Sizes n = report.mode().pick(Sizes{{500, 10, 5}, 1, 1, 1}, Sizes{{10000, 40, 20}, 50, 400, 7});
    KITLanguageManager::setSharedForTesting(KITLanguage::english);
    bench::TempDir dir("kitlist-item-lists-bench");
    const fs::path file = dir.path() / "Kitbag.sqlite";
    {
        auto stack = bench::openStore(file);
        bench::fillInventory(stack->defaultContext(), n.inventory);
        bench::saveOrExit(stack->defaultContext());
        stack->cleanUp();
    }
    report.note("sizes: " + std::to_string(n.inventory.items) + " items, " + std::to_string(n.inventory.categories) +
                " categories, " + std::to_string(n.inventory.locations) + " locations");
    auto stack = bench::openStore(file);
    ContextPtr ctx = stack->defaultContext();

    // (a) The pack screen's item list of the whole inventory.
    {
        const char* name = "(a) every visible item of the store";
        // The floor fetches every item and keeps those whose two flags say visible, reading the
        // flags each time, as the measured side reads them from the store.
        auto filterReady = [&ctx] {
            std::vector<std::shared_ptr<Entry>> out;
            for (auto& e : ctx->fetchAs<Entry>(FetchRequest(Entry::kEntityName)))
                if (e->shouldBeSaved().value_or(false) && !e->hidden().value_or(false)) out.push_back(std::move(e));
            return out;
        };
        auto visible = EntryDAO::fetchVisibleEntries(ctx);
        bench::spoil(visible);
        if (report.checkEqual(name, visible, filterReady())) {
            auto t = bench::alternate(
                report.mode(), {.rounds = n.inventoryRuns, .quickest = true},
                [&] { bench::keep(EntryDAO::fetchVisibleEntries(ctx)); }, [&] { bench::keep(filterReady()); });
            // Limit: about 1.5x the largest median of six final runs on a busy 8-core machine (load 10-46, some beside
            // a -j3 build or the test suite): 1.17-1.28.
            // Two cores with two busy loops on them, five runs: 1.14-1.20.
            // Limit now, the floor fetching every item and reading its flags, the quickest rounds: 1.5x the largest of
            // three runs on a busy 8-core machine (load 15-18): 0.13-0.17; a 2x slowdown gives 0.26 or more.
            report.add(name, t, 0.25);
        }
    }

    // (b) As the user types in the pack screen's search field: the text as typed, blanks included.
    {
        const char* name = "(b) a category's visible items matching a search";
        const std::string typed = " so ";
        const std::string needle = "so";
        auto categories = ctx->fetchAs<KITCategory>(FetchRequest(KITCategory::kEntityName));
        std::vector<std::vector<Ready>> ready;
        bool same = true;
        for (const auto& cat : categories) {
            ready.push_back(readyKeys(cat->entries()));
            auto found = cat->sortedVisibleEntries(typed);
            bench::spoil(found);
            same = same && report.checkEqual(name, found, filterAndSortReady(ready.back(), needle)) &&
                   report.checkEqual(name, found, walkAndSort(*cat, needle));
        }
        if (same) {
            // The floor reads its flags and keys within its time, as the list does.
            std::size_t i = 0;
            auto t = bench::alternate(
                report.mode(), {.rounds = n.groupRuns},
                [&] { bench::keep(categories[i]->sortedVisibleEntries(typed)); },
                [&] { bench::keep(walkAndSort(*categories[i], needle)); }, [&] { i = (i + 1) % categories.size(); });
            // Limit: the floor reading its flags and keys within its time (before, read beforehand: 1.35-2.33).
            // Three runs on a busy 8-core machine (load ~30): 0.79-0.83; the measured side twice gives 1.23.
            report.add(name, t, 1.1);
        }
    }
    stack->cleanUp();

    // (c) The first lists after opening, sorted by name and searched, cost what later ones do: the
    // store works out the names' sort and search forms when it opens.
    {
        const char* name = "(c) every category's sorted items, first after opening vs later";
        auto everyCategory = [](const std::vector<std::shared_ptr<KITCategory>>& categories,
                                const std::optional<std::string>& typed) {
            std::vector<std::vector<std::shared_ptr<Entry>>> out;
            for (const auto& cat : categories) out.push_back(cat->sortedVisibleEntries(typed));
            return out;
        };
        bench::Timings t;
        bool same = true;
        for (int run = 0; run < report.mode().runs(n.openRuns) && same; ++run) {
            auto fresh = bench::openStore(file);
            auto categories = fresh->defaultContext()->fetchAs<KITCategory>(FetchRequest(KITCategory::kEntityName));
            // The item objects are made before either pass (the later one finds them made), so the
            // two compare what the store reads for the lists.
            auto items = fresh->defaultContext()->fetchAs<Entry>(FetchRequest(Entry::kEntityName));
            bench::keep(items);
            std::vector<std::vector<std::shared_ptr<Entry>>> first, firstFound, later, laterFound;
            const double s = bench::threadCpuSecondsOf([&] {
                first = everyCategory(categories, std::nullopt);
                firstFound = everyCategory(categories, std::string(" so "));
            });
            for (int warm = 0; warm < 8; ++warm) bench::keep(everyCategory(categories, std::string("ja")));
            const double p = bench::threadCpuSecondsOf([&] {
                later = everyCategory(categories, std::nullopt);
                laterFound = everyCategory(categories, std::string(" so "));
            });
            bench::spoil(first);
            // A fault the two passes share (two items in the wrong order in both) must be caught too.
            if (report.plant("order", name))
                for (auto* pass : {&first, &later})
                    for (auto& items : *pass)
                        if (items.size() > 1) {
                            std::swap(items[0], items[1]);
                            break;
                        }
            // Both passes against the floor's lists: the visible items sorted, and those found.
            std::vector<std::vector<std::shared_ptr<Entry>>> plain, plainFound;
            for (const auto& cat : categories) {
                const auto ready = readyKeys(cat->entries());
                plain.push_back(filterAndSortReady(ready, std::nullopt));
                plainFound.push_back(filterAndSortReady(ready, std::string("so")));
            }
            same = report.checkEqual(name, first, plain) && report.checkEqual(name, firstFound, plainFound) &&
                   report.checkEqual(name, later, plain) && report.checkEqual(name, laterFound, plainFound);
            fresh->cleanUp();
            t.add(s, p);
        }
        // Limit: 1.5x the largest median of five runs pinned to two cores with two busy loops on them: 0.98-1.12.
        // Limit now 1.45: a slowed run on a loaded machine (load 50) gave 1.70, not over 1.7; normal there 1.07.
        if (same) report.add(name, t, 1.45);
    }
    return report.finish();
}
