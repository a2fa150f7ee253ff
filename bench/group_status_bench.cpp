// Group status benchmark: the status line of every category header of the pack screen over a large
// inventory, timed against summing the same amounts and weights in a plain loop over rows looked up
// beforehand, in the same run, and printed as a ratio. Full mode (no arguments) uses an inventory of
// 10,000 items and fails when the ratio is above its limit; --short uses small sizes and only prints.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/language_manager.h"
#include "foundation/settings_manager.h"
#include "model/entry.h"
#include "model/entry_amount.h"
#include "model/holiday_list.h"
#include "model/kit_category.h"
#include "model/kit_storage_location.h"
#include "model/kitbag_model.h"
#include "model/shared_utils.h"
#include "platform/runtime/paths.h"
#include "platform/store/store.h"
#include "platform/text/environment.h"

namespace fs = std::filesystem;
using namespace plat::store;
using bench::Clock;
using bench::median;
using bench::seconds;

namespace {

struct Sizes {
    int items, categories, lists, runs;
};

// An inventory whose first list plans four in five visible items, most with an amount row, a third of
// them packed; the other lists plan a few items each, so items carry rows of several lists.
void buildStore(const fs::path& file, const Sizes& n) {
    auto stack = bench::openNewStore(file);
    ContextPtr c = stack->defaultContext();
    std::mt19937 rng(7);
    std::vector<std::shared_ptr<KITCategory>> categories;
    for (int i = 0; i < n.categories; ++i) {
        auto cat = c->insert<KITCategory>();
        cat->setEnglishName("Category " + std::to_string(i));
        cat->setIntID(i + 1);
        cat->setSortOrder(i + 1);
        categories.push_back(cat);
    }
    std::vector<std::shared_ptr<Entry>> items;
    for (int i = 0; i < n.items; ++i) {
        auto e = c->insert<Entry>();
        std::string word = bench::randomWord(rng);
        e->setEnglishName(word + " " + std::to_string(rng() % 1000));
        e->setIntID(i + 1);
        if (i % 4) e->setWeight(static_cast<double>(rng() % 2000));
        e->setHidden(i % 10 == 0);
        e->setCategory(categories[static_cast<std::size_t>(i % n.categories)]);
        items.push_back(e);
    }
    for (int l = 0; l < n.lists; ++l) {
        auto list = c->insert<HolidayList>();
        list->setName("Trip " + std::to_string(l));
        list->setShouldBeSaved(true);
        list->setSortOrder(l);
        for (int i = 0; i < n.items; ++i) {
            if (l == 0 ? i % 5 == 4 : (i * 7 + l) % 23 != 0) continue;
            auto& e = items[static_cast<std::size_t>(i)];
            list->addSelectedEntriesObject(e);
            if (i % 6 == 0) continue;  // planned without an amount row
            auto a = c->insert<EntryAmount>();
            std::int64_t amount = 1 + static_cast<std::int64_t>(rng() % 4);
            a->setAmount(amount);
            a->setAmountPacked(static_cast<std::int64_t>(rng() % static_cast<unsigned>(amount + 1)));
            a->setEntry(e);
            list->addEntryAmountsObject(a);
            if (i % 3 == 0) {
                a->setAmountPacked(amount);
                list->addPackedEntriesObject(e);
            }
        }
    }
    bench::saveAndClose(stack);
}

// One planned visible item with its row and weight found beforehand.
struct ReadyItem {
    std::shared_ptr<Entry> entry;
    std::shared_ptr<EntryAmount> row;  // none without an amount row
};

struct Sums {
    std::int64_t total = 0, packed = 0;
    double sum = 0, packedWeight = 0;
};

// The baseline: the same amounts and weights read from the objects and added up.
Sums plainSums(const std::vector<ReadyItem>& items) {
    Sums s;
    for (const ReadyItem& r : items) {
        const double weight = r.entry->weight().value_or(0.0);
        std::int64_t amount = 1, packed = 0;
        if (r.row) {
            amount = std::max<std::int64_t>(1, r.row->amount().value_or(1));
            packed = r.row->amountPacked().value_or(0);
        }
        s.total += amount;
        s.packed += packed;
        s.sum += weight * static_cast<double>(amount);
        s.packedWeight += weight * static_cast<double>(packed);
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    bool shortMode = argc > 1 && std::strcmp(argv[1], "--short") == 0;
    Sizes n = shortMode ? Sizes{1000, 10, 5, 9} : Sizes{10000, 40, 20, 31};
    std::string dirTemplate = (fs::temp_directory_path() / "kitlist-group-status-bench-XXXXXX").string();
    if (!::mkdtemp(dirTemplate.data())) return 2;
    const fs::path dir = dirTemplate;
    plat::rt::paths::setHomeOverride(dir / "home");  // the settings store reads the count mode there
    KITLanguageManager::setSharedForTesting(KITLanguage::english);
    plat::text::Environment::setCurrentLocale("de_DE");
    SettingsManager::shared().setPackItemCountMode(1);
    const fs::path file = dir / "Kitbag.sqlite";
    buildStore(file, n);
    auto stack = Stack::open(file, loadKitbagModel());
    if (!stack->isOpen()) return 2;
    ContextPtr ctx = stack->defaultContext();

    FetchRequest byName(HolidayList::kEntityName);
    byName.predicate = Key("name") == std::string("Trip 0");
    auto lists = ctx->fetchAs<HolidayList>(byName);
    if (lists.size() != 1) return 2;
    const auto list = lists.front();
    FetchRequest categoriesInOrder(KITCategory::kEntityName);
    categoriesInOrder.sortDescriptors = {SortDescriptor::by("sortOrder")};
    const auto categories = ctx->fetchAs<KITCategory>(categoriesInOrder);

    // Every amount row of the list by item, then each category's planned visible items with their rows.
    std::vector<std::vector<ReadyItem>> ready;
    for (const auto& cat : categories) {
        std::vector<ReadyItem> items;
        for (const auto& e : cat->entries()) {
            if (e->hidden().value_or(false) || !list->selectedEntriesContains(e)) continue;
            ReadyItem r{e, nullptr};
            for (const auto& row : e->entryAmounts())
                if (row->packList() == list) r.row = row;
            items.push_back(std::move(r));
        }
        ready.push_back(std::move(items));
    }

    std::vector<double> measured, plain;
    std::size_t sink = 0;
    std::string sample;
    for (int run = 0; run < n.runs; ++run) {
        auto t0 = Clock::now();
        for (const auto& cat : categories) {
            std::string text = KITSharedUtils::groupStatusText(std::vector<ObjectPtr>{cat}, {}, list,
                                                               KITDisplayMode::pack, std::nullopt, std::nullopt,
                                                               false, true);
            sink += text.size();
            if (sample.empty()) {
                sample = text;
                std::replace(sample.begin(), sample.end(), '\n', '|');
            }
        }
        auto t1 = Clock::now();
        for (const auto& items : ready) {
            Sums s = plainSums(items);
            sink += static_cast<std::size_t>(s.total + s.packed) + static_cast<std::size_t>(s.sum > s.packedWeight);
        }
        auto t2 = Clock::now();
        measured.push_back(seconds(t1 - t0));
        plain.push_back(seconds(t2 - t1));
    }
    if (sink == 0) return 2;
    stack->cleanUp();
    std::error_code ec;
    fs::remove_all(dir, ec);

    const double limit = 3.0;
    const double ratio = median(measured) / median(plain);
    const bool over = ratio > limit;
    std::printf("group status benchmark (%s: %d items, %d categories, %d lists)\n", shortMode ? "short" : "full",
                n.items, n.categories, n.lists);
    std::printf("  %-48s status %10.3f ms  baseline %10.3f ms  ratio %5.2f  (limit %.1f)%s\n",
                "every category's status line", median(measured) * 1e3, median(plain) * 1e3, ratio, limit,
                over && !shortMode ? "  OVER" : "");
    std::printf("  first line: %s\n", sample.c_str());
    if (shortMode) return 0;  // small sizes on a loaded machine say little; only the full run judges
    return over ? 1 : 0;
}
