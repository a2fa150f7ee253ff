// List-archive import benchmark: a received list of n item records read into a store that holds the
// shipped inventory, at a small and a large n in the same run; prints the time per item record of the
// large archive against the small one. Near-linear work gives a ratio near 1; work that grows with
// the records already read (a scan of every item per record) grows it with the size step.
// Full mode (no arguments): 500 and 4000 records, fails above the limit; `<small> <large>`: other sizes;
// --short: 100 and 400, one run, prints only.
//
// Two archives per size. Items: three in eight records name shipped items (in English, in German, in
// English without category); the rest are items the reader lacks, in the shipped categories, so most
// records walk every look-up and create an item. Groups: as Items, but every other record names a
// category and a storage location of its own that the reader lacks, so the import creates as many
// groups as items.
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/language_manager.h"
#include "model/archive_coding.h"
#include "model/core_data_helper.h"
#include "model/entry.h"
#include "model/holiday_list.h"
#include "model/holiday_list_dao.h"
#include "model/kit_category.h"
#include "model/kitlist_pro_data_initializer.h"
#include "platform/coding/coding.h"
#include "platform/coding/decoder.h"
#include "platform/coding/encoder.h"
#include "platform/runtime/bundle.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/paths.h"
#include "platform/runtime/user_defaults.h"
#include "platform/store/context.h"
#include "platform/store/predicate.h"
#include "tests/model/received_list_archive.h"

namespace fs = std::filesystem;
using plat::coding::ArchiveClass;
using plat::coding::Bytes;
using plat::coding::Codable;
using plat::coding::Encoder;
using bench::median;

namespace {

constexpr double kLimit = 2.0;

struct ItemRecord : Codable {
    std::string name;
    std::optional<std::string> category;
    std::optional<std::int64_t> categoryIntID;
    std::string location = "Basement";
    const ArchiveClass& archiveClass() const override {
        static const ArchiveClass cls = ArchiveClass::make("Entry", {"NSManagedObject"});
        return cls;
    }
    void encodeWithCoder(Encoder& c) const override {
        c.encodeString("localizedNameKey", name);
        c.encodeNumber("shouldBeSavedKey", std::optional<bool>(true));
        c.encodeNumber("hiddenKey", std::optional<bool>(false));
        c.encodeNumber("shippedKey", std::optional<bool>(false));
        if (category) c.encodeString("categoryLocalizedNameKey", *category);
        c.encodeNumber("categoryIntIDKey", categoryIntID);
        c.encodeNumber("categoryShippedKey", std::optional<bool>(true));
        c.encodeString("storageLocationName", location);
    }
};

struct Shipped {
    std::string english, german, category;
    std::int64_t categoryIntID;
};

// Opens a fresh store in a new home and fills it with the shipped inventory.
void openStoreIn(const fs::path& home) {
    plat::rt::paths::setHomeOverride(home);
    plat::rt::UserDefaults::resetForTesting();
    KITCoreDataHelper& helper = KITCoreDataHelper::shared();
    helper.resetForTesting();
    helper.setupCoreDataStack();
}

// A home whose store holds the shipped inventory and nothing else. Loading the inventory is the
// slow part of the set-up, so it is loaded once into `pristine` and every later home is a copy of it.
std::vector<Shipped> freshStoreWithShippedInventory(const fs::path& home, const fs::path& pristine) {
    KITCoreDataHelper& helper = KITCoreDataHelper::shared();
    if (!fs::exists(pristine)) {
        openStoreIn(pristine);
        KitlistProDataInitializer loader;
        loader.context = helper.newChildContextOfRootSavingContext();
        if (!loader.importShippedInventory("data.csv", false, 1) || !loader.context->saveToPersistentStoreAndWait()) {
            std::fprintf(stderr, "cannot load the shipped inventory\n");
            std::exit(2);
        }
        helper.resetForTesting();  // closes the store, so its files are whole when copied
    }
    std::error_code ec;
    fs::copy(pristine, home, fs::copy_options::recursive, ec);
    if (ec) {
        std::fprintf(stderr, "cannot copy the inventory store: %s\n", ec.message().c_str());
        std::exit(2);
    }
    openStoreIn(home);
    std::vector<Shipped> out;
    for (const auto& e : helper.defaultContext()->fetchAs<Entry>(plat::store::FetchRequest(Entry::kEntityName))) {
        auto c = e->category();
        if (!e->englishName() || !e->germanName() || !c || !c->englishName() || !c->intID()) continue;
        out.push_back({*e->englishName(), *e->germanName(), *c->englishName(), *c->intID()});
    }
    return out;
}

enum class Kind { items, groups };

Bytes archiveOf(Kind kind, std::size_t n, const std::vector<Shipped>& shipped) {
    std::vector<ItemRecord> items(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Shipped& s = shipped[(i * 7) % shipped.size()];
        ItemRecord& r = items[i];
        r.category = s.category;
        r.categoryIntID = s.categoryIntID;
        switch (i % 8) {
            case 0: r.name = s.english; break;
            case 1: r.name = s.german; break;  // a German writer's record
            case 2: r.name = s.english, r.category.reset(), r.categoryIntID.reset(); break;
            case 3: r.name = s.english + "s"; break;  // case of an unknown name in a known category
            default: r.name = "Gear " + std::to_string(i); break;
        }
        if (kind == Kind::groups && i % 2 == 1) {
            r.category = "Group " + std::to_string(i);
            r.categoryIntID.reset();
            r.location = "Place " + std::to_string(i);
        }
    }
    std::vector<received_list::AmountRecord> rows;
    rows.reserve(n);
    received_list::ListRecord list;
    for (std::size_t i = 0; i < n; ++i) {
        list.items.push_back(&items[i]);
        rows.emplace_back(static_cast<std::int64_t>(i), &items[i]);
    }
    for (const auto& row : rows) list.rows.push_back(&row);
    Encoder coder;
    coder.encodeObject("list", &list);
    return coder.encodedData();
}

struct Cpu {
    double thread = 0, process = 0;
};

double secondsOf(clockid_t clock) {
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

Cpu cpuNow() { return {secondsOf(CLOCK_THREAD_CPUTIME_ID), secondsOf(CLOCK_PROCESS_CPUTIME_ID)}; }

// CPU seconds to read the archive into the store, of the main thread (matching and creating items,
// the import's own work) and of the whole process (with the store's writes on its own queue, which
// cost the same for every record's save); checks that every record became an amount row of the list.
// Times without the waits for the disk, which are the same for every record and hide how work grows.
Cpu importSeconds(const Bytes& bytes, std::size_t n) {
    // The decoders print a line per new object; the console stays out of the timing.
    std::fflush(stdout);
    const int console = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 1);
    const Cpu t0 = cpuNow();
    plat::coding::Decoder decoder = KITArchiveCoding::openArchive(bytes);
    auto decoded = KITArchiveCoding::decodeList(decoder, "list");
    const Cpu t1 = cpuNow();
    std::fflush(stdout);
    if (console >= 0) ::dup2(console, 1), ::close(console);
    if (null >= 0) ::close(null);
    HolidayListPtr list = decoded && decoded->originalUrl() ? HolidayListDAO::findListByObjectURI(*decoded->originalUrl())
                                                            : nullptr;
    if (!list || list->entryAmounts().size() != n) {
        std::fprintf(stderr, "import went wrong: %zu rows of %zu\n", list ? list->entryAmounts().size() : 0, n);
        std::exit(2);
    }
    return {t1.thread - t0.thread, t1.process - t0.process};
}

}  // namespace

int main(int argc, char** argv) {
    const bool shortMode = argc > 1 && std::strcmp(argv[1], "--short") == 0;
    std::size_t small = shortMode ? 100 : 500, large = shortMode ? 400 : 4000;
    if (argc > 2 && !shortMode) small = std::stoul(argv[1]), large = std::stoul(argv[2]);
    const int runs = shortMode ? 1 : 3;
    std::string dirTemplate = (fs::temp_directory_path() / "kitlist-archive-import-bench-XXXXXX").string();
    if (!::mkdtemp(dirTemplate.data())) return 2;
    const fs::path dir = dirTemplate;
    auto& queue = plat::rt::MainQueue::shared();
    queue.bindToCurrentThread();
    queue.setVirtualClock(true);
    KITLanguageManager::setSharedForTesting(KITLanguage::english);
    if (!std::getenv("KITLIST_RESOURCES")) plat::rt::bundle::setResourcesOverride(KITLIST_BENCH_RESOURCES);

    struct Case {
        Kind kind;
        const char* name;
        // Per record, by size: main thread and whole process.
        std::vector<double> threadSmall, threadLarge, processSmall, processLarge;
    };
    std::vector<Case> cases = {{Kind::items, "items", {}, {}, {}, {}}, {Kind::groups, "groups", {}, {}, {}, {}}};
    std::size_t inventory = 0;
    int home = 0;
    for (int run = 0; run < runs; ++run) {
        for (Case& c : cases) {
            for (std::size_t n : {small, large}) {
                std::vector<Shipped> shipped = freshStoreWithShippedInventory(dir / std::to_string(home++), dir / "pristine");
                inventory = shipped.size();
                Cpu s = importSeconds(archiveOf(c.kind, n, shipped), n);
                queue.runUntilIdle();
                const auto records = static_cast<double>(n);
                (n == small ? c.threadSmall : c.threadLarge).push_back(s.thread / records);
                (n == small ? c.processSmall : c.processLarge).push_back(s.process / records);
            }
        }
    }
    KITCoreDataHelper::shared().resetForTesting();
    std::error_code ec;
    fs::remove_all(dir, ec);

    bool slow = false;
    std::printf("archive import over %zu shipped items, CPU per record (main thread / whole process):\n", inventory);
    for (const Case& c : cases) {
        const double ts = median(c.threadSmall), tl = median(c.threadLarge);
        const double ps = median(c.processSmall), pl = median(c.processLarge);
        const double ratio = tl / ts;
        std::printf("%s:\n  %5zu records: %.3f / %.3f ms\n  %5zu records: %.3f / %.3f ms\n", c.name, small, ts * 1e3,
                    ps * 1e3, large, tl * 1e3, pl * 1e3);
        std::printf("  per-record ratio %zu vs %zu: main thread %.2f (limit %.1f), whole process %.2f\n", large, small,
                    ratio, kLimit, pl / ps);
        slow = slow || ratio > kLimit;
    }
    if (!shortMode && slow) {
        std::printf("FAIL: the import does not scale near-linearly\n");
        return 1;
    }
    return 0;
}
