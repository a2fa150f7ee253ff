// List-archive import benchmark: a received list of n item records read into a store that holds the
// shipped inventory, at a small and a large n in the same run; prints the time per item record of the
// large archive against the small one. Near-linear work gives a ratio near 1; work that grows with
// the records already read (a scan of every item per record) grows it with the size step.
// Full mode (no arguments): 500 and 4000 records; `<small> <large>`: other sizes; --short: the smoke
// run, 100 and 400 records once.
//
// Two archives per size. Items: three in eight records name shipped items (in English, in German, in
// English without category); the rest are items the reader lacks, in the shipped categories, so most
// records walk every look-up and create an item. Groups: as Items, but every other record names a
// category and a storage location of its own that the reader lacks, so the import creates as many
// groups as items. The records name only shipped items whose names no other item carries in any
// language, so which item each record finds follows from the records alone.
//
// Every import is checked whole against what its records name, worked out from them alone: the list,
// and for each of its amount rows the amounts and the item (the shipped one it names, or a new one with
// its name, category and place), with the item's flags and weight, and the list's planned items.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/language_manager.h"
#include "model/archive_coding.h"
#include "model/core_data_helper.h"
#include "model/entry.h"
#include "model/entry_amount.h"
#include "model/holiday_list.h"
#include "model/holiday_list_dao.h"
#include "model/kit_category.h"
#include "model/kit_storage_location.h"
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
#include "platform/text/text.h"

namespace fs = std::filesystem;
using plat::coding::ArchiveClass;
using plat::coding::Bytes;
using plat::coding::Codable;
using plat::coding::Encoder;

namespace {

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

struct AmountRecord : Codable {
    const ItemRecord* item;
    explicit AmountRecord(const ItemRecord* r) : item(r) {}
    const ArchiveClass& archiveClass() const override {
        static const ArchiveClass cls = ArchiveClass::make("EntryAmount", {"NSManagedObject"});
        return cls;
    }
    void encodeWithCoder(Encoder& c) const override {
        c.encodeInt("amountKey", 2);
        c.encodeInt("amountPackedKey", 1);
        c.encodeObject("entryKey", item);
    }
};

struct ListRecord : Codable {
    std::vector<const Codable*> items, rows;
    const ArchiveClass& archiveClass() const override {
        static const ArchiveClass cls = ArchiveClass::make("HolidayList", {"NSManagedObject"});
        return cls;
    }
    void encodeWithCoder(Encoder& c) const override {
        c.encodeString("nameKey", std::string_view("Received"));
        c.encodeSet("selectedEntriesKey", items);
        c.encodeSet("entryAmountsKey", rows);
    }
};

struct Shipped {
    std::string english, german, category;
    std::int64_t categoryIntID;
    std::int64_t key;  // the item's object key
    std::optional<double> weight;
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
        if (!loader.importShippedInventory("data.csv", false, 1) || !loader.context->saveToPersistentStoreAndWait())
            bench::cannot("load the shipped inventory");
        helper.resetForTesting();  // closes the store, so its files are whole when copied
    }
    std::error_code ec;
    fs::copy(pristine, home, fs::copy_options::recursive, ec);
    if (ec) bench::cannot("copy the inventory store: " + ec.message());
    openStoreIn(home);
    // How many items and categories carry each name, in any language, folded as loosely as any look-up.
    std::map<std::string, int> names, groupNames;
    auto count = [](std::map<std::string, int>& in, const std::optional<std::string>& name) {
        if (name) ++in[plat::text::foldForComparison(*name)];
    };
    auto ctx = helper.defaultContext();
    const auto entries = ctx->fetchAs<Entry>(plat::store::FetchRequest(Entry::kEntityName));
    for (const auto& e : entries) {
        count(names, e->englishName());
        count(names, e->germanName());
        count(names, e->turkishName());
    }
    for (const auto& c : ctx->fetchAs<KITCategory>(plat::store::FetchRequest(KITCategory::kEntityName))) {
        count(groupNames, c->englishName());
        count(groupNames, c->germanName());
        count(groupNames, c->turkishName());
    }
    auto once = [](const std::map<std::string, int>& in, const std::string& name) {
        const auto found = in.find(plat::text::foldForComparison(name));
        return found != in.end() && found->second == 1;
    };
    auto none = [](const std::map<std::string, int>& in, const std::string& name) {
        return !in.count(plat::text::foldForComparison(name));
    };
    std::vector<Shipped> out;
    for (const auto& e : entries) {
        auto c = e->category();
        if (!e->englishName() || !e->germanName() || !c || !c->englishName() || !c->intID()) continue;
        const std::string english = *e->englishName(), german = *e->germanName();
        // Names no other item carries (German and English apart too), and a plural no item carries.
        if (!once(names, english) || !once(names, german) || !none(names, english + "s") ||
            plat::text::foldForComparison(english) == plat::text::foldForComparison(german) ||
            !once(groupNames, *c->englishName()))
            continue;
        out.push_back({english, german, *c->englishName(), *c->intID(), e->objectID().key, e->weight()});
    }
    if (out.empty()) bench::cannot("find shipped items with names of their own");
    return out;
}

enum class Kind { items, groups };

// The item records of an archive, and for each what the import must make of it: the shipped item it
// names (`found`), or a new item of its name in its category.
struct Planned {
    ItemRecord record;
    const Shipped* found = nullptr;
};

std::vector<Planned> recordsOf(Kind kind, std::size_t n, const std::vector<Shipped>& shipped) {
    std::vector<Planned> items(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Shipped& s = shipped[(i * 7) % shipped.size()];
        ItemRecord& r = items[i].record;
        r.category = s.category;
        r.categoryIntID = s.categoryIntID;
        const bool ownGroup = kind == Kind::groups && i % 2 == 1;
        switch (i % 8) {
            case 0: r.name = s.english, items[i].found = &s; break;
            case 1: r.name = s.german, items[i].found = ownGroup ? nullptr : &s; break;  // a German writer's record
            case 2: r.name = s.english, r.category.reset(), r.categoryIntID.reset(), items[i].found = &s; break;
            case 3: r.name = s.english + "s"; break;  // case of an unknown name in a known category
            default: r.name = "Gear " + std::to_string(i); break;
        }
        if (ownGroup) {
            r.category = "Group " + std::to_string(i);
            r.categoryIntID.reset();
            r.location = "Place " + std::to_string(i);
        }
    }
    return items;
}

Bytes archiveOf(const std::vector<Planned>& items) {
    std::vector<AmountRecord> rows;
    rows.reserve(items.size());
    ListRecord list;
    for (const auto& item : items) {
        list.items.push_back(&item.record);
        rows.emplace_back(&item.record);
    }
    for (const auto& row : rows) list.rows.push_back(&row);
    Encoder coder;
    coder.encodeObject("list", &list);
    return coder.encodedData();
}

// The whole imported list, one line per amount row (its amounts and its item: the shipped one by key,
// or a new one by name and category; the item's place, flags and weight), one per planned item, and
// the list's name and packed items; sorted.
std::string weightText(const std::optional<double>& w) { return w ? std::to_string(*w) : std::string("-"); }

std::string itemText(const std::string& identity, const std::string& location, const std::optional<bool>& saved,
                     const std::optional<bool>& hidden, const std::optional<double>& weight) {
    auto flag = [](const std::optional<bool>& b) { return b ? std::to_string(int(*b)) : std::string("-"); };
    return identity + " at " + location + " saved " + flag(saved) + " hidden " + flag(hidden) + " weight " +
           weightText(weight);
}

std::vector<std::string> importedLines(const HolidayList& list, const std::vector<Shipped>& shipped) {
    std::map<std::int64_t, const Shipped*> byKey;
    for (const Shipped& s : shipped) byKey[s.key] = &s;
    auto item = [&](const EntryPtr& e) -> std::string {
        if (!e) return "no item";
        const auto key = e->objectID().key;
        const auto c = e->category();
        const auto l = e->storageLocation();
        const std::string identity = byKey.count(key) ? "shipped " + std::to_string(key)
                                                      : "new " + e->englishName().value_or("-") + " in " +
                                                            (c ? c->englishName().value_or("-") : std::string("-"));
        return itemText(identity, l ? l->name().value_or("-") : std::string("-"), e->shouldBeSaved(), e->hidden(),
                        e->weight());
    };
    std::vector<std::string> out;
    out.push_back("list " + list.name().value_or("-") + ", packed " + std::to_string(list.packedEntries().size()));
    for (const auto& row : list.entryAmounts())
        out.push_back("row " + std::to_string(row->amount().value_or(-1)) + "/" +
                      std::to_string(row->amountPacked().value_or(-1)) + " " + item(row->entry()));
    for (const auto& e : list.selectedEntries()) out.push_back("planned " + item(e));
    std::sort(out.begin(), out.end());
    return out;
}

// The same worked out from the records alone.
std::vector<std::string> expectedLines(const std::vector<Planned>& items) {
    std::vector<std::string> out;
    out.push_back("list Received, packed 0");
    std::map<std::string, int> planned;
    for (const Planned& p : items) {
        const std::string identity = p.found ? "shipped " + std::to_string(p.found->key)
                                             : "new " + p.record.name + " in " + p.record.category.value_or("-");
        const std::string text =
            itemText(identity, p.record.location, true, false, p.found ? p.found->weight : std::nullopt);
        out.push_back("row 2/1 " + text);
        planned[text] = 1;
    }
    for (const auto& [text, one] : planned) out.push_back("planned " + text);
    std::sort(out.begin(), out.end());
    return out;
}

// CPU seconds to read the archive into the store, of the main thread (matching and creating items,
// the import's own work) and of the whole process (with the store's writes on its own queue, which
// cost the same for every record's save); checks the whole imported list against what the records
// name. Times without the waits for the disk, which are the same for every record and hide how work
// grows. None when the import went wrong.
std::optional<bench::Cpu> importSeconds(const std::vector<Planned>& items, const std::vector<Shipped>& shipped) {
    const Bytes bytes = archiveOf(items);
    // The decoders print a line per new object; the console stays out of the timing.
    std::fflush(stdout);
    const int console = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 1);
    const bench::Cpu t0 = bench::cpuNow();
    plat::coding::Decoder decoder = KITArchiveCoding::openArchive(bytes);
    auto decoded = KITArchiveCoding::decodeList(decoder, "list");
    const bench::Cpu t1 = bench::cpuNow();
    std::fflush(stdout);
    if (console >= 0) ::dup2(console, 1), ::close(console);
    if (null >= 0) ::close(null);
    HolidayListPtr list =
        decoded && decoded->originalUrl() ? HolidayListDAO::findListByObjectURI(*decoded->originalUrl()) : nullptr;
    std::vector<std::string> imported = list ? importedLines(*list, shipped) : std::vector<std::string>{};
    bench::spoil(imported);
    const std::vector<std::string> expected = expectedLines(items);
    if (imported != expected) {
        std::size_t i = 0;
        while (i < imported.size() && i < expected.size() && imported[i] == expected[i]) ++i;
        std::fprintf(stderr, "import went wrong: %zu lines of %zu, first difference: \"%s\" where \"%s\" was due\n",
                     imported.size(), expected.size(), i < imported.size() ? imported[i].c_str() : "(none)",
                     i < expected.size() ? expected[i].c_str() : "(none)");
        return std::nullopt;
    }
    return bench::Cpu{t1.thread - t0.thread, t1.process - t0.process};
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Mode mode = bench::Mode::parse(argc, argv);
    bench::Report report("archive import", mode);
    std::size_t small = mode.pick<std::size_t>(100, 500), large = mode.pick<std::size_t>(400, 4000);
    if (argc > 2 && !mode.smoke) small = std::stoul(argv[1]), large = std::stoul(argv[2]);
    // A busy machine lengthens a run's CPU time by as much as twice, in swings that last longer than an import. So
    // the small archive is imported as many times as it takes to read as many records as the large one, each time
    // into a fresh store, and its runs' times summed: both sizes' samples then span the same stretch of the machine's
    // time, and the sizes take turns going first, round by round.
    const int runs = mode.runs(10);
    bench::TempDir dir("kitlist-archive-import-bench");
    auto& queue = plat::rt::MainQueue::shared();
    queue.bindToCurrentThread();
    queue.setVirtualClock(true);
    KITLanguageManager::setSharedForTesting(KITLanguage::english);
    if (!std::getenv("KITLIST_RESOURCES")) plat::rt::bundle::setResourcesOverride(KITLIST_BENCH_RESOURCES);
    const std::size_t repeats = mode.smoke ? 1 : std::max<std::size_t>(1, large / small);
    struct Case {
        Kind kind;
        const char* name;
        // Per record, by size: main thread and whole process.
        std::vector<double> threadSmall, threadLarge, processSmall, processLarge;
        bool imported = true;
    };
    std::vector<Case> cases = {{Kind::items, "items", {}, {}, {}, {}}, {Kind::groups, "groups", {}, {}, {}, {}}};
    std::size_t inventory = 0;
    int home = 0;
    // A warm-up round of each case goes untimed first: the first imports in the process find nothing warm.
    for (int run = mode.smoke ? 0 : -1; run < runs; ++run) {
        for (Case& c : cases) {
            for (std::size_t n :
                 run % 2 ? std::vector<std::size_t>{large, small} : std::vector<std::size_t>{small, large}) {
                bench::Cpu sum;
                const std::size_t times = n == small && run >= 0 ? repeats : 1;
                for (std::size_t i = 0; i < times && c.imported; ++i) {
                    std::vector<Shipped> shipped =
                        freshStoreWithShippedInventory(dir.path() / std::to_string(home++), dir.path() / "pristine");
                    inventory = shipped.size();
                    std::optional<bench::Cpu> s = importSeconds(recordsOf(c.kind, n, shipped), shipped);
                    queue.runUntilIdle();
                    if (!s) {
                        c.imported = false;
                        break;
                    }
                    sum.thread += s->thread;
                    sum.process += s->process;
                }
                if (run < 0 || !c.imported) continue;
                const auto records = static_cast<double>(n * times);
                (n == small ? c.threadSmall : c.threadLarge).push_back(sum.thread / records);
                (n == small ? c.processSmall : c.processLarge).push_back(sum.process / records);
            }
        }
    }
    KITCoreDataHelper::shared().resetForTesting();

    report.note("over " + std::to_string(inventory) + " shipped items, CPU per record (main thread / whole process):");
    for (const Case& c : cases) {
        const std::string name = std::string(c.name) + ": per-record CPU, " + std::to_string(large) + " vs " +
                                 std::to_string(small) + " records";
        if (!c.imported) {
            report.differs(name, "an import does not hold what its records name");
            continue;
        }
        auto quickest = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
        const double ts = quickest(c.threadSmall), tl = quickest(c.threadLarge);
        const double ps = quickest(c.processSmall), pl = quickest(c.processLarge);
        char line[200];
        std::snprintf(line, sizeof line,
                      "%s: %zu records %.3f / %.3f ms, %zu records %.3f / %.3f ms (process ratio %.2f; medians' %.2f)",
                      c.name, small, ts * 1e3, ps * 1e3, large, tl * 1e3, pl * 1e3, pl / ps,
                      bench::median(c.threadLarge) / bench::median(c.threadSmall));
        report.note(line);
        // Limit: about 1.5x the largest median of six final runs on a busy 8-core machine (load 10-46, some beside a
        // -j3 build or the test suite): items 0.63-0.88, groups 0.69-1.35.
        // Two cores with two busy loops on them, eight runs: items 0.50-0.98 (limit now 1.5x its largest median),
        // groups 0.78-1.10.
        // Limit now, the small archive read as many records as the large one, the quickest of five rounds: six runs
        // pinned to two cores with two busy loops (three of them slowed, halved): items 0.79-0.89, groups 1.00-1.23;
        // a 2x slowdown gives 1.58 and 2.00 or more.
        // Items' limit now 1.1: a slowed run on a loaded machine gave 1.18 (its normal ratio 0.59), under the
        // 1.3 before; 1.1 stays 1.2x above the 0.79-0.89 of the runs above.
        // Ten rounds now, not five: at load 35-40 five gave groups 0.95-1.46 (a slowed run 1.74); ten gave items
        // 0.76-0.86 and groups 0.98-1.18, slowed 1.40-1.54 and 2.21-2.37.
        // Judged by the ratio of the medians now: on a quiet machine one quick small round put the quickest
        // rounds' ratio at 1.90 (groups) and 0.56 (items), while the medians of ten runs, quiet, busy and
        // pinned, gave items 0.80-0.91 and groups 0.92-1.36.
        report.addRatio(name, bench::median(c.threadLarge) / bench::median(c.threadSmall),
                        c.kind == Kind::items ? 1.1 : 1.65);
    }
    return report.finish();
}
