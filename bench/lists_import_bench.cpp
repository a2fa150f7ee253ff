// All-lists import benchmark: an all-lists file of 300 lists of 50 items each (over an inventory of
// 500 items in ten categories) imported into a store that holds the categories, against the same
// lists, items and amount rows created through the store's own insert path with one save. The
// import's pause after each list is left out: virtual time moves on at once. Also judged: the main
// thread's longest busy stretch during the import (each turn of the loop that ran work), against
// 50 ms. --short: 30 lists of 10 items over 50, once.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "archive/sync_manager.h"
#include "bench/bench_support.h"
#include "foundation/language_manager.h"
#include "foundation/settings_manager.h"
#include "model/core_data_helper.h"
#include "model/entry.h"
#include "model/entry_amount.h"
#include "model/holiday_list.h"
#include "model/holiday_list_dao.h"
#include "model/kit_category.h"
#include "model/kit_storage_location.h"
#include "model/kit_storage_location_dao.h"
#include "platform/runtime/bundle.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/paths.h"
#include "platform/runtime/user_defaults.h"
#include "platform/store/context.h"

namespace fs = std::filesystem;

namespace {

// The floor is the store's own insert path, which gets every gain of the store too; about 1.5x the
// median of runs on a quiet machine (1.41-2.05 over the last ones).
// Limit: about 1.5x the larger median of two runs on a busy 8-core machine: 2.65, process CPU.
constexpr double kLimit = 4.0;
constexpr double kLongestBusyLimitSeconds = 0.050;
constexpr int kCategories = 10;

struct Shape {
    int lists;
    int itemsPerList;
    int inventory;  // every item of it is in some list
};

// The store prints as it opens and as the decoders make objects; the console stays out of timing.
class Quiet {
public:
    Quiet() {
        std::fflush(stdout);
        console_ = ::dup(1);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, 1), ::close(null);
    }
    ~Quiet() {
        std::fflush(stdout);
        if (console_ >= 0) ::dup2(console_, 1), ::close(console_);
    }

private:
    int console_ = -1;
};

// A fresh store in a new home, holding the ten categories.
std::vector<KITCategoryPtr> freshStore(const fs::path& home) {
    Quiet quiet;
    plat::rt::paths::setHomeOverride(home);
    plat::rt::UserDefaults::resetForTesting();
    KITCoreDataHelper& helper = KITCoreDataHelper::shared();
    helper.resetForTesting();
    helper.setupCoreDataStack();
    auto context = helper.defaultContext();
    std::vector<KITCategoryPtr> categories;
    for (int c = 0; c < kCategories; ++c) {
        auto category = context->insert<KITCategory>();
        category->setEnglishName("Category " + std::to_string(c));
        category->setIntID(c + 1);
        category->setShouldBeSaved(true);
        category->setHidden(false);
        category->setSortOrder(c);
        categories.push_back(category);
    }
    if (!helper.saveDefaultContextToPersistentStoreAndWait()) bench::cannot("save the categories");
    return categories;
}

// The lists of the shape, made through the store's insert path in the default context, unsaved.
// The items are what the import makes of an item record: a UUID, in the storage location the
// record names (both are written to the store and to the sync journal with every membership of the
// item). The import's first new item also makes the default location, beside the one the records
// name.
void makeLists(const Shape& shape, const std::vector<KITCategoryPtr>& categories) {
    auto context = KITCoreDataHelper::shared().defaultContext();
    auto fallback = KITStorageLocationDAO::createDefaultStorageLocation(context);
    auto location =
        KITStorageLocationDAO::createStorageLocation(fallback ? fallback->name().value_or("") : "", context);
    if (!fallback || !location) bench::cannot("make the storage locations");
    std::vector<EntryPtr> items;
    for (int i = 0; i < shape.inventory; ++i) {
        auto item = context->insert<Entry>();
        item->setUuid(item->stableIdentifier());
        item->setEnglishName("Gear " + std::to_string(i));
        item->setShipped(false);
        item->setCategory(categories[i % categories.size()]);
        item->setStorageLocation(location);
        item->setIntID(1000 + i);
        item->setShouldBeSaved(true);
        item->setHidden(false);
        items.push_back(item);
    }
    for (int l = 0; l < shape.lists; ++l) {
        auto list = context->insert<HolidayList>();
        list->setUuid(list->stableIdentifier());
        list->setName("Trip " + std::to_string(l));
        list->setShouldBeSaved(true);
        list->setSortOrder(l);
        list->setLastDisplayMode(1);
        for (int k = 0; k < shape.itemsPerList; ++k) {
            const EntryPtr& item = items[(l * 7 + k) % items.size()];
            list->addSelectedEntriesObject(item);
            auto row = context->insert<EntryAmount>();
            row->setUuid(row->stableIdentifier());
            row->setEntry(item);
            row->setAmount(1 + k % 3);
            row->setAmountPacked(k % 2);
            list->addEntryAmountsObject(row);
        }
    }
}

// What a store holds, to compare the import with its baseline.
struct Contents {
    std::size_t lists = 0, items = 0, amounts = 0;
    std::size_t itemsWithUuid = 0, locations = 0, itemsInLocation = 0, listItems = 0;
    std::string first, last;        // the names of the first and the last list shown
    std::vector<std::string> rows;  // every list's amount rows: list, item, amount, packed, sorted
    bool operator==(const Contents&) const = default;
};

Contents contents() {
    auto context = KITCoreDataHelper::shared().defaultContext();
    Contents c;
    const auto lists = HolidayListDAO::fetchAllLists();
    c.lists = lists.size();
    if (!lists.empty()) c.first = lists.front()->name().value_or(""), c.last = lists.back()->name().value_or("");
    c.items = context->count(plat::store::FetchRequest(Entry::kEntityName));
    c.amounts = context->count(plat::store::FetchRequest(EntryAmount::kEntityName));
    c.locations = context->count(plat::store::FetchRequest(KITStorageLocation::kEntityName));
    for (const auto& item : context->fetchAs<Entry>(plat::store::FetchRequest(Entry::kEntityName))) {
        if (item->uuid()) ++c.itemsWithUuid;
        if (item->storageLocation()) ++c.itemsInLocation;
    }
    for (const auto& list : lists) {
        c.listItems += list->selectedEntriesCount();
        for (const auto& row : list->entryAmounts())
            c.rows.push_back(list->name().value_or("") + "|" +
                             (row->entry() ? row->entry()->englishName().value_or("") : "-") + "|" +
                             std::to_string(row->amount().value_or(-1)) + "|" +
                             std::to_string(row->amountPacked().value_or(-1)) + "|" +
                             (list->packedEntriesContains(row->entry()) ? "packed" : "") +
                             (list->selectedEntriesContains(row->entry()) ? "planned" : ""));
    }
    std::sort(c.rows.begin(), c.rows.end());
    return c;
}

std::string describe(const Contents& c) {
    std::string rows;
    for (const auto& r : c.rows) rows += "\n" + r;
    return std::to_string(c.lists) + " lists, " + std::to_string(c.items) + " items (" +
           std::to_string(c.itemsWithUuid) + " with a UUID, " + std::to_string(c.itemsInLocation) + " in one of " +
           std::to_string(c.locations) + " locations), " + std::to_string(c.listItems) + " items in lists, " +
           std::to_string(c.amounts) + " amounts, first " + c.first + ", last " + c.last + rows;
}

struct ImportRun {
    double seconds = 0;
    double longestBusy = 0;
    Contents contents;
};

// Imports the file into the current store; the pauses pass at once on the virtual clock. Each call
// that runs main-queue work is one busy stretch of the main thread.
ImportRun importFile(const std::vector<std::uint8_t>& bytes) {
    Quiet quiet;
    auto& queue = plat::rt::MainQueue::shared();
    ImportRun run;
    bool done = false;
    const double start = bench::cpuClock(CLOCK_PROCESS_CPUTIME_ID);
    // The main thread's own CPU time for each stretch: what it cannot give to the page.
    auto busy = [&run](auto&& work) { run.longestBusy = std::max(run.longestBusy, bench::threadCpuSecondsOf(work)); };
    busy([&] { KITSyncManager::shared()->importListsArchive(bytes, nullptr, [&done] { done = true; }); });
    while (!done) {
        if (queue.pendingCount() == 0) {
            // The work off the main thread: the main thread waits, as the app's loop does, and
            // leaves the cores to the workers (spinning would take one from them on a busy machine).
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            continue;
        }
        busy([&] {
            if (!queue.runDueTasks()) queue.advance(std::max(0.0, queue.nextDueTime() - queue.now()));
        });
    }
    run.seconds = bench::cpuClock(CLOCK_PROCESS_CPUTIME_ID) - start;
    busy([&] { queue.runUntilIdle(); });
    run.contents = contents();
    return run;
}

double insertSeconds(const Shape& shape, const std::vector<KITCategoryPtr>& categories) {
    Quiet quiet;
    return bench::cpuSecondsOf([&] {
        makeLists(shape, categories);
        if (!KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait())
            bench::cannot("save the inserted lists");
    });
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Mode mode = bench::Mode::parse(argc, argv);
    bench::Report report("lists import", mode);
    const Shape shape = mode.smoke ? Shape{30, 10, 50} : Shape{300, 50, 500};
    bench::TempDir dir("kitlist-lists-import-bench");
    auto& queue = plat::rt::MainQueue::shared();
    queue.bindToCurrentThread();
    queue.setVirtualClock(true);
    KITLanguageManager::setSharedForTesting(KITLanguage::english);
    if (!std::getenv("KITLIST_RESOURCES")) plat::rt::bundle::setResourcesOverride(KITLIST_BENCH_RESOURCES);
    KITSyncManager::install(std::make_shared<KITArchiveSyncManager>());
    int homes = 0;
    auto nextHome = [&] { return dir.path() / ("home-" + std::to_string(homes++)); };

    // The file, exported from a store that holds the lists.
    std::vector<std::uint8_t> file;
    Contents source;
    {
        auto categories = freshStore(nextHome());
        makeLists(shape, categories);
        Quiet quiet;
        if (!KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait()) bench::cannot("save the source");
        SettingsManager::shared().setExportPacklistImagesForSharing(false);
        auto path = KITSyncManager::shared()->exportAllLists();
        if (!path) bench::cannot("export the lists");
        std::FILE* in = std::fopen(path->c_str(), "rb");
        if (!in) bench::cannot("read the export");
        for (int c; (c = std::fgetc(in)) != EOF;) file.push_back(static_cast<std::uint8_t>(c));
        std::fclose(in);
        source = contents();
    }

    bench::Timings timings;
    double longestBusy = 0;
    bool checked = false;
    // The process's CPU time (the import works on threads of its own; the main thread sleeps while
    // it waits), the side going first taking turns.
    for (int run = 0; run < mode.runs(5); ++run) {
        ImportRun imported;
        double inserted = 0;
        Contents baseline;
        auto importSide = [&] {
            freshStore(nextHome());
            imported = importFile(file);
        };
        auto insertSide = [&] {
            auto categories = freshStore(nextHome());
            inserted = insertSeconds(shape, categories);
            baseline = contents();
        };
        if (run % 2) {
            insertSide();
            importSide();
        } else {
            importSide();
            insertSide();
        }
        bench::spoil(imported.contents.rows);
        if (!checked) {
            // The import keeps the file's order: the first list of the source shows first.
            if (!report.checkEqual("300 lists x 50 items: import vs insert path, one save", describe(imported.contents),
                                   describe(baseline)) ||
                !report.checkEqual("import keeps the lists of its file", describe(imported.contents), describe(source)))
                return report.finish();
            checked = true;
        }
        timings.add(imported.seconds, inserted);
        longestBusy = std::max(longestBusy, imported.longestBusy);
    }
    KITCoreDataHelper::shared().resetForTesting();
    char line[200];
    std::snprintf(line, sizeof line, "%d lists x %d items; the main thread's longest busy stretch %.1f ms", shape.lists,
                  shape.itemsPerList, longestBusy * 1e3);
    report.note(line);
    report.add("300 lists x 50 items: import vs insert path, one save", timings, kLimit);
    report.addRatio("main thread's longest busy stretch during the import / 50 ms",
                    longestBusy / kLongestBusyLimitSeconds, 1.0);
    return report.finish();
}
