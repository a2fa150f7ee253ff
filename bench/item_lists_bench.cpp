// Item-list benchmark: the item lists that the pack screen asks for, each timed against the same objects
// filtered (and sorted) by flags and keys made beforehand, in the same run, and printed as a ratio.
// Full mode (no arguments) uses the inventory of the store benchmark and fails when a ratio is above
// its limit; --short uses small sizes and only prints.
//
//   (a) every visible item of the store                      vs  filtering the objects by ready flags
//   (b) one category's visible items matching a search text  vs  filtering and sorting ready keys
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/language_manager.h"
#include "model/entry.h"
#include "model/entry_dao.h"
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
    int items, categories, locations;
    int inventoryRuns, groupRuns;
};

void buildStore(const fs::path& file, const Sizes& n) {
    auto stack = bench::openNewStore(file);
    std::mt19937 rng(7);
    bench::addInventory(stack->defaultContext(), rng, n.items, n.categories, n.locations);
    bench::saveAndClose(stack);
}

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

// The baseline: keep the visible items whose ready search form contains the needle, then sort the rest
// by their ready keys (items without a key last).
std::vector<std::shared_ptr<Entry>> filterAndSortReady(const std::vector<Ready>& items, const std::string& needle) {
    std::vector<const Ready*> kept;
    kept.reserve(items.size());
    for (const Ready& r : items)
        if (!r.hidden && r.lowered && r.lowered->find(needle) != std::string::npos) kept.push_back(&r);
    std::stable_sort(kept.begin(), kept.end(), [](const Ready* a, const Ready* b) {
        if (!a->sortKey || !b->sortKey) return a->sortKey && !b->sortKey;
        return *a->sortKey < *b->sortKey;
    });
    std::vector<std::shared_ptr<Entry>> out;
    out.reserve(kept.size());
    for (const Ready* r : kept) out.push_back(r->entry);
    return out;
}

struct Result {
    const char* name;
    double measured, baseline, limit;
};

}  // namespace

int main(int argc, char** argv) {
    bool shortMode = argc > 1 && std::strcmp(argv[1], "--short") == 0;
    Sizes n = shortMode ? Sizes{500, 10, 5, 10, 40} : Sizes{10000, 40, 20, 50, 400};
    KITLanguageManager::setSharedForTesting(KITLanguage::english);
    std::string dirTemplate = (fs::temp_directory_path() / "kitlist-item-lists-bench-XXXXXX").string();
    if (!::mkdtemp(dirTemplate.data())) return 2;
    const fs::path dir = dirTemplate;
    const fs::path file = dir / "Kitbag.sqlite";
    buildStore(file, n);
    auto stack = Stack::open(file, loadKitbagModel());
    if (!stack->isOpen()) return 2;
    ContextPtr ctx = stack->defaultContext();
    std::vector<Result> results;

    // (a) The pack screen's item list of the whole inventory.
    {
        struct Flags {
            std::shared_ptr<Entry> entry;
            bool saved, hidden;
        };
        std::vector<Flags> ready;
        for (const auto& e : ctx->fetchAs<Entry>(FetchRequest(Entry::kEntityName)))
            ready.push_back({e, e->shouldBeSaved().value_or(false), e->hidden().value_or(false)});
        auto filterReady = [&ready] {
            std::vector<std::shared_ptr<Entry>> out;
            for (const Flags& f : ready)
                if (f.saved && !f.hidden) out.push_back(f.entry);
            return out;
        };
        if (EntryDAO::fetchVisibleEntries(ctx) != filterReady()) {
            std::fprintf(stderr, "(a): the two lists differ\n");
            return 2;
        }
        std::vector<double> measured, plain;
        std::size_t sink = 0;
        for (int run = 0; run < n.inventoryRuns; ++run) {
            auto t0 = Clock::now();
            auto found = EntryDAO::fetchVisibleEntries(ctx);
            auto t1 = Clock::now();
            auto baseline = filterReady();
            auto t2 = Clock::now();
            sink += found.size() + baseline.size();
            measured.push_back(seconds(t1 - t0));
            plain.push_back(seconds(t2 - t1));
        }
        if (sink == 0) return 2;
        results.push_back({"(a) every visible item of the store", median(measured), median(plain), 2.0});
    }

    // (b) As the user types in the pack screen's search field: the text as typed, blanks included.
    {
        const std::string typed = " so ";
        const std::string needle = "so";
        auto categories = ctx->fetchAs<KITCategory>(FetchRequest(KITCategory::kEntityName));
        std::vector<std::vector<Ready>> ready;
        for (const auto& cat : categories) {
            ready.push_back(readyKeys(cat->entries()));
            if (cat->sortedVisibleEntries(typed) != filterAndSortReady(ready.back(), needle)) {
                std::fprintf(stderr, "(b): the two lists differ\n");
                return 2;
            }
        }
        std::vector<double> measured, plain;
        std::size_t sink = 0;
        for (int run = 0; run < n.groupRuns; ++run) {
            std::size_t i = static_cast<std::size_t>(run) % categories.size();
            auto t0 = Clock::now();
            auto found = categories[i]->sortedVisibleEntries(typed);
            auto t1 = Clock::now();
            auto baseline = filterAndSortReady(ready[i], needle);
            auto t2 = Clock::now();
            sink += found.size() + baseline.size();
            measured.push_back(seconds(t1 - t0));
            plain.push_back(seconds(t2 - t1));
        }
        if (sink == 0) return 2;
        results.push_back({"(b) a category's visible items matching a search", median(measured), median(plain), 2.0});
    }
    stack->cleanUp();
    std::error_code ec;
    fs::remove_all(dir, ec);

    std::printf("item-list benchmark (%s: %d items, %d categories, %d locations)\n", shortMode ? "short" : "full",
                n.items, n.categories, n.locations);
    bool ok = true;
    for (const auto& r : results) {
        double ratio = r.measured / r.baseline;
        bool over = ratio > r.limit;
        std::printf("  %-52s measured %9.3f ms  baseline %9.3f ms  ratio %5.2f  (limit %.1f)%s\n", r.name,
                    r.measured * 1e3, r.baseline * 1e3, ratio, r.limit, over && !shortMode ? "  OVER" : "");
        if (over) ok = false;
    }
    if (shortMode) return 0;  // small sizes on a loaded machine say little; only the full run judges
    return ok ? 0 : 1;
}
