// CSV import benchmark: the preview's Import of n distinct rows into a store that holds the shipped
// inventory (a fresh copy for every run), at a small and a large n in the same process; prints the
// time per row of the large file against the small one. Work linear in the rows gives a ratio near
// 1; a walk over the inventory or the rows per row grows it with the size step.
// Small and large imports take turns, and the case's ratio is the quickest large import's time per row
// against the quickest small one's: other work on the machine only adds CPU time to an import, by a
// different amount each time, so a ratio of single runs swings with it while the quickest of each
// size stays put.
// Each import starts with the memory freed before it given back to the system, as in a process that
// imports once: otherwise a small import finds the pages a large one left and takes none, while the
// large one takes every page it needs new, and on some machines a first touch of a page costs about
// half a row's work.
// A large import runs first and is not counted.
// Memory, first of all while the process has imported nothing: a large import through the sheet's
// Import button, as the app runs it, then 10 s of the loop; the heap in use and the resident memory
// then, each against the same store opened afresh and every item read (what holding the items costs
// whichever way they came), in a process of its own that has done what this one did before the
// import (the shipped inventory's store opened and read): what the import keeps, a leak above all, is
// on the measured side alone. The fault "leak" keeps 100 MB after the import; slowed
// (KITLIST_BENCH_SLOW), the measured side holds as much again as it measured.
// Full mode (no arguments): 10000 and 100000 rows; `<small> <large>`: other sizes; --short: the smoke
// run, 100 and 400 rows once.
//
// The rows: one in eight names a shipped item in its category (left as it is), one in four names a
// category of its own, one in three a storage location of its own, the others a shipped location or
// none; every other row has a weight and a note.
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own count of the heap in use (its allocator stands in for the C library's).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "archive/csv_import_manager.h"
#include "archive/import_csv_view_controller.h"
#include "bench/bench_support.h"
#include "foundation/language_manager.h"
#include "model/core_data_helper.h"
#include "model/entry.h"
#include "model/kit_category.h"
#include "model/kit_storage_location.h"
#include "model/kitlist_pro_data_initializer.h"
#include "platform/runtime/bundle.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/paths.h"
#include "platform/runtime/user_defaults.h"
#include "platform/store/context.h"
#include "platform/store/predicate.h"
#include "platform/ui/responder.h"

namespace fs = std::filesystem;

namespace {

// Limit: the quickest imports of each size gave 1.08-1.11 on 8 cores and pinned to two beside two busy loops.
constexpr double kLimit = 1.45;
// What stays resident ten seconds after a large import, against the same store opened afresh. Three
// busy runs: 0.96 (214 MB against 223); 1.56 while the rows kept texts made on the import's thread.
constexpr double kMemoryLimit = 1.3;

struct Shipped {
    std::vector<std::pair<std::string, std::string>> items;  // name, category
    std::vector<std::string> categories, locations;
};

void openStoreIn(const fs::path& home) {
    plat::rt::paths::setHomeOverride(home);
    plat::rt::UserDefaults::resetForTesting();
    KITCoreDataHelper& helper = KITCoreDataHelper::shared();
    helper.resetForTesting();
    helper.setupCoreDataStack();
}

// A home whose store holds the shipped inventory; loaded once into `pristine`, copied for each run.
Shipped freshStoreWithShippedInventory(const fs::path& home, const fs::path& pristine) {
    KITCoreDataHelper& helper = KITCoreDataHelper::shared();
    if (!fs::exists(pristine)) {
        openStoreIn(pristine);
        KitlistProDataInitializer loader;
        loader.context = helper.newChildContextOfRootSavingContext();
        if (!loader.importShippedInventory("data.csv", false, 1) || !loader.context->saveToPersistentStoreAndWait())
            bench::cannot("load the shipped inventory");
        helper.resetForTesting();
    }
    std::error_code ec;
    fs::copy(pristine, home, fs::copy_options::recursive, ec);
    if (ec) bench::cannot("copy the inventory store: " + ec.message());
    openStoreIn(home);
    Shipped out;
    auto context = helper.defaultContext();
    for (const auto& e : context->fetchAs<Entry>(plat::store::FetchRequest(Entry::kEntityName))) {
        auto c = e->category();
        if (e->englishName() && c && c->englishName() && e->hidden() == false && c->hidden() == false)
            out.items.emplace_back(*e->englishName(), *c->englishName());
    }
    for (const auto& c : context->fetchAs<KITCategory>(plat::store::FetchRequest(KITCategory::kEntityName)))
        if (c->englishName() && c->hidden() == false) out.categories.push_back(*c->englishName());
    for (const auto& l :
         context->fetchAs<KITStorageLocation>(plat::store::FetchRequest(KITStorageLocation::kEntityName)))
        if (l->name()) out.locations.push_back(*l->name());
    if (out.items.empty() || out.categories.empty()) bench::cannot("find the shipped inventory");
    return out;
}

// The rows; those at multiples of eight name shipped items.
std::vector<CsvItemImport> rowsOf(std::size_t n, const Shipped& shipped) {
    std::vector<CsvItemImport> rows(n);
    for (std::size_t i = 0; i < n; ++i) {
        CsvItemImport& r = rows[i];
        r.id = std::to_string(i);
        if (i % 8 == 0) {
            const auto& [name, category] = shipped.items[(i / 8) % shipped.items.size()];
            r.name = name;
            r.category = category;
            continue;
        }
        r.name = "Gear " + std::to_string(i);
        r.category = i % 4 == 1 ? "Group " + std::to_string(i) : shipped.categories[i % shipped.categories.size()];
        if (i % 3 == 0)
            r.storageLocation = "Place " + std::to_string(i);
        else if (!shipped.locations.empty() && i % 3 == 1)
            r.storageLocation = shipped.locations[i % shipped.locations.size()];
        if (i % 2 == 0) r.weight = static_cast<double>(i % 900), r.note = "note " + std::to_string(i);
    }
    return rows;
}

// Every visible item as a line (name, category, storage location, weight, note), sorted; a location
// that is the store's default shows as "(default)".
std::vector<std::string> visibleItemLines() {
    std::vector<std::string> out;
    for (const auto& e :
         KITCoreDataHelper::shared().defaultContext()->fetchAs<Entry>(plat::store::FetchRequest(Entry::kEntityName))) {
        if (e->shouldBeSaved() != true || e->hidden() != false) continue;
        auto c = e->category();
        auto l = e->storageLocation();
        const std::string place = !l ? "" : l->defaultStorageLocation() == true ? "(default)" : l->name().value_or("");
        out.push_back(e->englishName().value_or(e->germanName().value_or("")) + "|" +
                      (c ? c->englishName().value_or("") : "") + "|" + place + "|" +
                      std::to_string(e->weight().value_or(0)) + "|" + e->notes().value_or(""));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The lines the rows should add, worked out from the rows alone: every row that names no shipped
// item becomes an item in its category, in its location or else the default one, with its weight
// and note.
std::vector<std::string> expectedLines(const std::vector<CsvItemImport>& rows, const Shipped& shipped) {
    std::set<std::pair<std::string, std::string>> known(shipped.items.begin(), shipped.items.end());
    std::vector<std::string> out;
    for (const CsvItemImport& r : rows) {
        if (known.count({r.name, r.category})) continue;
        out.push_back(r.name + "|" + r.category + "|" +
                      (r.storageLocation && !r.storageLocation->empty() ? *r.storageLocation : "(default)") + "|" +
                      std::to_string(r.weight.value_or(0)) + "|" + r.note.value_or(""));
    }
    return out;
}

// CPU seconds of the whole process for the import, its save included; none unless the visible items
// afterwards are those before and exactly the items the rows name anew, each with its values. `twice`:
// a pass of the import's own cost follows it (a slowdown of this side alone).
std::optional<double> importSeconds(std::vector<CsvItemImport> rows, const Shipped& shipped, bool twice) {
    std::vector<std::string> want = visibleItemLines(), added = expectedLines(rows, shipped);
    want.insert(want.end(), added.begin(), added.end());
    std::sort(want.begin(), want.end());
    auto screen = plat::ui::make<ImportCsvViewController>(std::move(rows));
    malloc_trim(0);
    const double seconds = bench::cpuSecondsOf([&] {
        const double own = bench::cpuSecondsOf([&] { screen->importItems(); });
        if (twice) bench::burn(bench::On::process, own);
    });
    std::vector<std::string> have = visibleItemLines();
    bench::spoil(have);
    if (have != want) {
        std::fprintf(stderr, "import went wrong: %zu visible items, %zu expected\n", have.size(), want.size());
        return std::nullopt;
    }
    return seconds;
}

// The process's resident memory.
double residentBytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long size = 0, resident = 0;
    const int read = std::fscanf(f, "%lu %lu", &size, &resident);
    std::fclose(f);
    return read == 2 ? static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) : 0;
}

// The main context's items, every one read as the inventory screen reads them: what a store holding
// them costs in memory, whichever way they came.
std::size_t readEveryItem() {
    std::size_t n = 0;
    for (const auto& e :
         KITCoreDataHelper::shared().defaultContext()->fetchAs<Entry>(plat::store::FetchRequest(Entry::kEntityName))) {
        bench::keep(e->englishName());
        bench::keep(e->category());
        ++n;
    }
    return n;
}

struct Memory {
    double before = 0, after = 0, later = 0, reopened = 0;
    double liveLater = 0, liveReopened = 0;  // what the program holds of the heap, freed memory left out
};

// The heap's blocks in use, whatever the allocator keeps of freed ones.
double liveHeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<double>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 mi = mallinfo2();
    return static_cast<double>(mi.uordblks + mi.hblkhd);
#endif
}

// The floor's process: what this process did before the import (the shipped inventory's store opened
// and its items read), then the store at `home` opened and every item read. Prints its resident
// memory, its heap in use and the items it read.
int memoryFloor(const fs::path& dir, const fs::path& home) {
    auto& queue = plat::rt::MainQueue::shared();
    freshStoreWithShippedInventory(dir / "floor", dir / "pristine");
    readEveryItem();
    queue.runUntilIdle();
    KITCoreDataHelper::shared().resetForTesting();
    queue.runUntilIdle();
    malloc_trim(0);
    openStoreIn(home);
    const std::size_t items = readEveryItem();
    queue.advance(10);
    queue.runUntilIdle();
    std::printf("%.0f %.0f %zu\n", residentBytes(), liveHeapBytes(), items);
    std::fflush(stdout);
    KITCoreDataHelper::shared().resetForTesting();
    return 0;
}

// Runs the floor's process (this program again) on the store at `home`; its resident memory and heap
// in use, none unless it read `items` items.
std::optional<std::pair<double, double>> floorProcess(const fs::path& dir, const fs::path& home, std::size_t items) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) bench::cannot("make a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    const std::string self = fs::read_symlink("/proc/self/exe").string(), d = dir.string(), h = home.string();
    std::vector<char*> argv = {const_cast<char*>(self.c_str()), const_cast<char*>("--memory-floor"),
                               const_cast<char*>(d.c_str()), const_cast<char*>(h.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        bench::cannot("start the floor's process");
    }
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    double resident = 0, heap = 0;
    std::size_t read = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(out.c_str(), "%lf %lf %zu", &resident, &heap, &read) != 3 || read != items)
        return std::nullopt;
    return std::pair{resident, heap};
}

// Resident memory around one large import through the preview screen, in a process that has imported
// nothing yet: before it (the store open over the shipped inventory), once the sheet is gone, and
// ten seconds of the loop later, every item read each time. Its floor: the same store file opened in
// a process of its own (floorProcess) and every item read.
std::optional<Memory> importMemory(bench::Report& report, const std::vector<std::string>& cases, const fs::path& dir,
                                   std::size_t n) {
    auto& queue = plat::rt::MainQueue::shared();
    const fs::path home = dir / "memory";
    const Shipped shipped = freshStoreWithShippedInventory(home, dir / "pristine");
    Memory m;
    readEveryItem();
    queue.runUntilIdle();
    malloc_trim(0);
    m.before = residentBytes();
    {
        // The sheet's Import button, as the app runs it: the rows made into items off the main
        // thread, the sheet closing once they are written.
        auto screen = plat::ui::make<ImportCsvViewController>(rowsOf(n, shipped));
        screen->onImportButtonTapped();
        while (screen->isImporting()) {
            if (!queue.runDueTasks()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // A leak of the import's: memory it keeps and never frees.
    bool leak = false;
    for (const std::string& c : cases) leak = report.plantInRatio("leak", c) || leak;
    if (leak) bench::holdMemory(100'000'000);
    queue.runUntilIdle();
    const std::size_t items = readEveryItem();
    m.after = residentBytes();
    queue.advance(10);
    queue.runUntilIdle();
    m.later = residentBytes();
    m.liveLater = liveHeapBytes();
    if (bench::slowing()) {
        // Twice the memory: as much again held beside what was measured.
        bench::holdMemory(static_cast<std::size_t>(std::max(m.later, m.liveLater)));
        m.later = residentBytes();
        m.liveLater = liveHeapBytes();
    }
    KITCoreDataHelper::shared().resetForTesting();
    queue.runUntilIdle();
    const auto floor = floorProcess(dir, home, items);
    if (!floor) return std::nullopt;
    m.reopened = floor->first;
    m.liveReopened = floor->second;
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    auto& queue = plat::rt::MainQueue::shared();
    queue.bindToCurrentThread();
    queue.setVirtualClock(true);
    KITLanguageManager::setSharedForTesting(KITLanguage::english);
    if (!std::getenv("KITLIST_RESOURCES")) plat::rt::bundle::setResourcesOverride(KITLIST_BENCH_RESOURCES);
    if (argc == 4 && std::strcmp(argv[1], "--memory-floor") == 0) return memoryFloor(argv[2], argv[3]);

    const bench::Mode mode = bench::Mode::parse(argc, argv);
    bench::Report report("csv import", mode);
    std::size_t small = mode.pick<std::size_t>(100, 10000), large = mode.pick<std::size_t>(400, 100000);
    if (argc > 2 && !mode.smoke) small = std::stoul(argv[1]), large = std::stoul(argv[2]);
    int runs = mode.runs(5);
    // The fault "slower" makes the large imports alone cost twice, which the ratio must show; its smoke
    // run takes sizes and runs enough for a ratio that means something.
    const bool slower = bench::breakingWith() == "slower";
    if (slower && mode.smoke) small = 1000, large = 4000, runs = 3;
    bench::TempDir dir("kitlist-csv-import-bench");
    const std::string name = "per-row CPU, " + std::to_string(large) + " vs " + std::to_string(small) + " rows";
    const std::string memoryCase =
        "resident 10 s after a " + std::to_string(large) + "-row import vs its store opened afresh";
    const std::string heapCase = "heap in use 10 s after the import vs its store opened afresh";
    // Slowed (KITLIST_BENCH_SLOW), the large imports alone cost twice as well: the ratio's 2x.
    const bool largeTwice = report.plantInRatio("slower", name) || bench::slowing();

    bool imported = true;
    std::size_t inventory = 0;
    int home = 0;
    // CPU seconds per row of one import of n rows, or none when it went wrong.
    auto perRow = [&](std::size_t n) -> std::optional<double> {
        const Shipped shipped =
            freshStoreWithShippedInventory(dir.path() / std::to_string(home++), dir.path() / "pristine");
        inventory = shipped.items.size();
        const std::optional<double> s = importSeconds(rowsOf(n, shipped), shipped, n == large && largeTwice);
        queue.runUntilIdle();
        if (!s) return std::nullopt;
        return *s / static_cast<double>(n);
    };
    // Memory first, while the process has imported nothing.
    const std::optional<Memory> memory = importMemory(report, {heapCase, memoryCase}, dir.path(), large);
    // A process's first imports run slower than those after them.
    if ((!mode.smoke || slower) && !perRow(large)) imported = false;
    // small, large, small, large, ..., small
    std::vector<double> perRowSmall, perRowLarge;
    if (imported) {
        if (auto first = perRow(small))
            perRowSmall.push_back(*first);
        else
            imported = false;
    }
    for (int run = 0; run < runs && imported; ++run) {
        const std::optional<double> l = perRow(large);
        const std::optional<double> after = l ? perRow(small) : std::nullopt;
        if (!after) {
            imported = false;
            break;
        }
        perRowLarge.push_back(*l);
        perRowSmall.push_back(*after);
    }
    KITCoreDataHelper::shared().resetForTesting();

    if (!imported) {
        report.differs(name, "the rows did not become the items they name");
        return report.finish();
    }
    // The quickest import of each size: a busy machine only ever adds to an import's CPU time (a core
    // shared with other work costs the same rows up to 1.7x), and by different amounts from one import
    // to the next, which a ratio of single runs would carry.
    const double ps = *std::min_element(perRowSmall.begin(), perRowSmall.end());
    const double pl = *std::min_element(perRowLarge.begin(), perRowLarge.end());
    char line[200];
    std::snprintf(line, sizeof line,
                  "over %zu shipped items, the quickest import: %zu rows %.3f ms per row, %zu rows %.3f ms per row",
                  inventory, small, ps * 1e3, large, pl * 1e3);
    report.note(line);
    std::string each = "every import, ms per row:";
    for (std::size_t i = 0; i < perRowSmall.size(); ++i) {
        std::snprintf(line, sizeof line, " %.3f", perRowSmall[i] * 1e3);
        each += line;
        if (i < perRowLarge.size()) {
            std::snprintf(line, sizeof line, " (%.3f)", perRowLarge[i] * 1e3);
            each += line;
        }
    }
    report.note(each + ", the large ones in brackets");
    report.addRatio(name, pl / ps, kLimit, true);
    {
        if (!memory) {
            report.differs(memoryCase, "the store opened afresh does not hold what the import made");
        } else {
            std::snprintf(line, sizeof line,
                          "resident: %.0f MB before the import, %.0f MB once its sheet is gone, %.0f MB 10 s later, "
                          "%.0f MB with the store opened afresh; heap in use %.0f MB 10 s later, %.0f MB afresh",
                          memory->before / 1e6, memory->after / 1e6, memory->later / 1e6, memory->reopened / 1e6,
                          memory->liveLater / 1e6, memory->liveReopened / 1e6);
            report.note(line);
            // What the program keeps (a cache or the rows held on to) and what the process keeps.
            report.addRatio(heapCase, memory->liveLater / memory->liveReopened, kMemoryLimit, true);
            report.addRatio(memoryCase, memory->later / memory->reopened, kMemoryLimit, true);
        }
    }
    return report.finish();
}
