// Folder-sync merge benchmark: device A makes 10,000 changes in 10 saves on a 688-item store (2,000
// new items with names, notes, weight, category and location; 2,000 amount rows; 4,000 notes or
// weight edits; 2,000 list selections) and logs them; device B merges A's logs. The baseline applies
// the same changes to a copy of B's store through the store API (one uuid map per entity, one save,
// no journal). The merged and the baseline store must be equal; both live in a memory file system so
// flushes do not hide the CPU work, and both are timed in CPU seconds of the whole process (the
// store's own queue included, every thread kept on one core) so a busy machine does not judge them;
// the median of 15 rounds' ratios decides. --short merges a tenth of the changes once and checks the
// result.
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_support.h"
#include "model/kitbag_model.h"
#include "platform/runtime/uuid.h"
#include "platform/services/sync/journal.h"
#include "platform/services/sync/replica.h"
#include "platform/store/store.h"

namespace fs = std::filesystem;
using namespace plat::store;

namespace {

constexpr int kBaseItems = 688, kBaseRows = 2000, kLists = 50, kCategories = 20, kLocations = 10, kSaves = 10;

[[noreturn]] void die(const std::string& what) { bench::cannot(what); }

struct Base {
    std::vector<std::string> items, lists, categories, locations;
};

ObjectPtr make(const ContextPtr& c, const char* entity, const std::string& uuid) {
    ObjectPtr o = c->insertObject(entity);
    if (!o || !o->setValueForKey("uuid", Value(uuid))) die(std::string("cannot insert ") + entity);
    return o;
}

Base buildStore(const fs::path& file) {
    Base b;
    auto stack = Stack::open(file, loadKitbagModel());
    if (!stack->isOpen()) die("cannot create the store: " + stack->openError());
    ContextPtr c = stack->defaultContext();
    std::mt19937 rng(5);
    std::vector<ObjectPtr> cats, locs, items, lists;
    for (int i = 0; i < kCategories; ++i) {
        b.categories.push_back(plat::rt::makeUUIDString());
        cats.push_back(make(c, "Category", b.categories.back()));
        cats.back()->setValueForKey("englishName", Value("Category " + std::to_string(i)));
    }
    for (int i = 0; i < kLocations; ++i) {
        b.locations.push_back(plat::rt::makeUUIDString());
        locs.push_back(make(c, "KITStorageLocation", b.locations.back()));
        locs.back()->setValueForKey("name", Value("Place " + std::to_string(i)));
    }
    for (int i = 0; i < kBaseItems; ++i) {
        b.items.push_back(plat::rt::makeUUIDString());
        ObjectPtr e = make(c, "Entry", b.items.back());
        e->setValueForKey("englishName", Value("Item " + std::to_string(i)));
        e->setValueForKey("intID", Value(i + 1));
        e->setValueForKey("weight", Value(static_cast<double>(rng() % 2000)));
        e->setObjectForKey("category", cats[static_cast<std::size_t>(i % kCategories)]);
        items.push_back(e);
    }
    for (int l = 0; l < kLists; ++l) {
        b.lists.push_back(plat::rt::makeUUIDString());
        lists.push_back(make(c, "HolidayList", b.lists.back()));
        lists.back()->setValueForKey("name", Value("Trip " + std::to_string(l)));
    }
    for (int r = 0; r < kBaseRows; ++r) {
        ObjectPtr a = make(c, "EntryAmount", plat::rt::makeUUIDString());
        a->setValueForKey("amount", Value(1 + static_cast<int>(rng() % 4)));
        a->setObjectForKey("entry", items[static_cast<std::size_t>((r * 7) % kBaseItems)]);
        a->setObjectForKey("packList", lists[static_cast<std::size_t>(r % kLists)]);
    }
    std::string error;
    if (!c->saveToPersistentStoreAndWait(&error)) die("cannot save the store: " + error);
    stack->cleanUp();
    return b;
}

// One change of A's, replayable on another store.
struct Change {
    enum Kind { NewItem, NewRow, Notes, Weight, Select } kind;
    std::string uuid, a, b;  // the object; for items category and location, for rows item and list
    std::string text;
    double number = 0;
};

std::vector<std::vector<Change>> makeChanges(const Base& base, int scale) {
    std::mt19937 rng(17);
    std::vector<std::string> items = base.items;
    std::vector<std::vector<Change>> saves(kSaves);
    auto any = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
    for (int s = 0; s < kSaves; ++s) {
        auto& out = saves[static_cast<std::size_t>(s)];
        for (int i = 0; i < 200 / scale; ++i) {
            Change c{Change::NewItem,
                     plat::rt::makeUUIDString(),
                     any(base.categories),
                     any(base.locations),
                     "New item " + std::to_string(s) + "." + std::to_string(i),
                     static_cast<double>(rng() % 5000)};
            items.push_back(c.uuid);
            out.push_back(std::move(c));
        }
        for (int i = 0; i < 200 / scale; ++i)
            out.push_back({Change::NewRow,
                           plat::rt::makeUUIDString(),
                           any(items),
                           any(base.lists),
                           {},
                           static_cast<double>(1 + rng() % 4)});
        for (int i = 0; i < 400 / scale; ++i) {
            const bool notes = i % 2 == 0;
            out.push_back({notes ? Change::Notes : Change::Weight,
                           any(items),
                           {},
                           {},
                           "Note " + std::to_string(s) + "." + std::to_string(i),
                           static_cast<double>(rng() % 9000)});
        }
        for (int i = 0; i < 200 / scale; ++i) out.push_back({Change::Select, any(base.lists), any(items), {}, {}, 0});
    }
    return saves;
}

using UuidMaps = std::map<std::string, std::unordered_map<std::string, ObjectPtr>>;

UuidMaps mapsOf(const ContextPtr& c) {
    UuidMaps maps;
    for (const char* entity : {"Entry", "HolidayList", "Category", "KITStorageLocation"})
        for (ObjectPtr& o : c->fetch(FetchRequest(entity))) {
            Value u = o->valueForKey("uuid");
            if (const std::string* t = u.text()) maps[entity].emplace(*t, std::move(o));
        }
    return maps;
}

void apply(const ContextPtr& c, UuidMaps& maps, const Change& ch) {
    auto find = [&](const char* entity, const std::string& uuid) {
        auto it = maps[entity].find(uuid);
        if (it == maps[entity].end()) die("no " + std::string(entity) + " " + uuid);
        return it->second;
    };
    switch (ch.kind) {
        case Change::NewItem: {
            ObjectPtr e = make(c, "Entry", ch.uuid);
            e->setValueForKey("englishName", Value(ch.text));
            e->setValueForKey("germanName", Value(ch.text));
            e->setValueForKey("notes", Value("First note"));
            e->setValueForKey("weight", Value(ch.number));
            e->setObjectForKey("category", find("Category", ch.a));
            e->setObjectForKey("storageLocation", find("KITStorageLocation", ch.b));
            maps["Entry"].emplace(ch.uuid, e);
            break;
        }
        case Change::NewRow: {
            ObjectPtr r = make(c, "EntryAmount", ch.uuid);
            r->setValueForKey("amount", Value(static_cast<int>(ch.number)));
            r->setObjectForKey("entry", find("Entry", ch.a));
            r->setObjectForKey("packList", find("HolidayList", ch.b));
            break;
        }
        case Change::Notes: find("Entry", ch.uuid)->setValueForKey("notes", Value(ch.text)); break;
        case Change::Weight: find("Entry", ch.uuid)->setValueForKey("weight", Value(ch.number)); break;
        case Change::Select:
            find("HolidayList", ch.uuid)->addObjectForKey("selectedEntries", find("Entry", ch.a));
            break;
    }
}

std::string dump(const std::shared_ptr<Stack>& stack) {
    ContextPtr c = stack->defaultContext();
    auto model = loadKitbagModel();
    std::string out;
    for (int ei = 0; ei < static_cast<int>(model->entityCount()); ++ei) {
        const EntityDescription& ed = model->entity(ei);
        std::map<std::string, std::string> rows;
        for (const ObjectPtr& o : c->fetch(FetchRequest(ed.name()))) {
            std::string row;
            for (const auto& a : ed.attributes()) row += " " + a.name + "=" + o->valueForKey(a.name).debugText();
            for (const auto& r : ed.relationships()) {
                if (!r.toMany) {
                    ObjectPtr t = o->objectForKey(r.name);
                    row += " " + r.name + "->" + (t ? t->valueForKey("uuid").debugText() : "none");
                } else if (r.primary) {
                    std::set<std::string> members;
                    for (const ObjectPtr& m : o->objectsForKey(r.name))
                        members.insert(m->valueForKey("uuid").debugText());
                    row += " " + r.name + "={";
                    for (const auto& m : members) row += m + ",";
                    row += "}";
                }
            }
            rows[o->valueForKey("uuid").debugText()] = row;
        }
        for (const auto& [uuid, row] : rows) out += ed.name() + " " + uuid + ":" + row + "\n";
    }
    return out;
}

struct Device {
    std::shared_ptr<Stack> stack;
    std::shared_ptr<plat::sync::Journal> journal;
    std::unique_ptr<plat::sync::Replica> replica;
};

Device open(const fs::path& file, const fs::path& folder, bool withJournal) {
    Device d;
    d.stack = Stack::open(file, loadKitbagModel());
    if (!d.stack->isOpen()) die("cannot open " + file.string());
    if (withJournal) {
        std::string error;
        d.journal = plat::sync::Journal::install(d.stack, loadKitbagModel(), &error);
        if (!d.journal) die("cannot install the journal: " + error);
        d.replica = std::make_unique<plat::sync::Replica>(d.stack, d.journal, folder);
    }
    return d;
}

}  // namespace

int main(int argc, char** argv) {
    bench::Report report("sync merge", bench::Mode::parse(argc, argv));
    // Every thread of the process (the stores' queues start from this one and inherit it) works on one
    // core: the machine's load, which differs from core to core, then meets both sides alike.
    cpu_set_t here;
    CPU_ZERO(&here);
    CPU_SET(::sched_getcpu(), &here);
    ::sched_setaffinity(0, sizeof here, &here);
    const int scale = report.mode().pick(10, 1);
    const int runs = report.mode().runs(15);
    const fs::path memory = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    bench::TempDir temp("kitlist-sync-merge-bench", memory);
    const fs::path& dir = temp.path();
    const Base base = buildStore(dir / "base.sqlite");
    fs::copy_file(dir / "base.sqlite", dir / "a.sqlite");
    fs::copy_file(dir / "base.sqlite", dir / "b.sqlite");
    const auto saves = makeChanges(base, scale);

    // A and B register what they hold, as devices that have journaled all along; B has A's first
    // log already.
    fs::path aLogs;
    {
        Device a = open(dir / "a.sqlite", dir / "a-folder", true);
        auto first = a.replica->exportChanges();
        if (!first.ok || !first.file) die("export A's first log");
        aLogs = a.replica->deviceFolder();
        {
            Device b = open(dir / "b.sqlite", dir / "b-folder", true);
            if (!b.replica->exportChanges().ok) die("export B's first log");
            fs::create_directories(dir / "b-folder" / aLogs.filename());
            fs::copy_file(*first.file, dir / "b-folder" / aLogs.filename() / first.file->filename());
            if (b.replica->merge().applied.size() != 1) die("merge A's first log into B");
            b.stack->cleanUp();
        }
        // A's changes, logged after every save.
        ContextPtr c = a.stack->defaultContext();
        UuidMaps maps = mapsOf(c);
        for (const auto& save : saves) {
            for (const Change& ch : save) apply(c, maps, ch);
            std::string error;
            if (!c->saveToPersistentStoreAndWait(&error)) die("save A: " + error);
            if (!a.replica->exportChanges().ok) die("export A's changes");
        }
        a.stack->cleanUp();
    }

    std::size_t changes = 0;
    for (const auto& s : saves) changes += s.size();
    report.note(std::to_string(kBaseItems) + " items, " + std::to_string(changes) + " changes in " +
                std::to_string(kSaves) + " saves");
    const std::string caseName = "another device's logs into the store";
    bench::Timings t;
    std::vector<double> ratios;
    // Full mode starts with an untimed round: the first merge grows the heap that the baseline
    // after it then finds ready, which would judge the merge for the allocator's first touch.
    const int first = report.mode().smoke ? 0 : -1;
    for (int run = first; run < runs; ++run) {
        const fs::path bFile = dir / ("b-" + std::to_string(run) + ".sqlite");
        const fs::path cFile = dir / ("c-" + std::to_string(run) + ".sqlite");
        const fs::path folder = dir / ("folder-" + std::to_string(run));
        fs::copy_file(dir / "b.sqlite", bFile);
        fs::copy_file(dir / "base.sqlite", cFile);
        fs::create_directories(folder);
        fs::copy(aLogs, folder / aLogs.filename(), fs::copy_options::recursive);

        // Both stores are open before either side runs, and the sides take turns going first, so
        // neither is judged for the heap the other left.
        Device b = open(bFile, folder, true);
        Device c = open(cFile, folder, false);
        plat::sync::Replica::MergeResult r;
        double merged = 0, direct = 0;
        auto mergeLogs = [&] { merged = bench::cpuSecondsOf([&] { r = b.replica->merge(); }); };
        auto applyDirectly = [&] {
            direct = bench::cpuSecondsOf([&] {
                ContextPtr cc = c.stack->newChildContext(Context::Kind::Private, "direct");
                UuidMaps maps = mapsOf(cc);
                for (const auto& save : saves)
                    for (const Change& ch : save) apply(cc, maps, ch);
                std::string error;
                if (!cc->saveToPersistentStoreAndWait(&error)) die("save the direct changes: " + error);
            });
        };
        if (run % 2 == 0) {
            mergeLogs();
            applyDirectly();
        } else {
            applyDirectly();
            mergeLogs();
        }
        if (!r.ok || r.applied.size() != static_cast<std::size_t>(kSaves)) {
            report.differs(caseName,
                           r.ok ? std::to_string(r.applied.size()) + " of " + std::to_string(kSaves) + " files applied"
                                : "the merge failed: " + r.error);
            return report.finish();
        }
        if (run == first) {
            auto merged = dump(b.stack);
            bench::spoil(merged);
            if (!report.checkEqual(caseName, merged, dump(c.stack))) return report.finish();
        }
        if (run >= 0) {
            t.add(merged, direct);
            ratios.push_back(merged / direct);
        }
        b.stack->cleanUp();
        c.stack->cleanUp();
    }
    char line[120];
    std::snprintf(line, sizeof line, "median CPU: the merge %.1f ms, the changes applied directly %.1f ms",
                  bench::median(t.measured) * 1e3, bench::median(t.baseline) * 1e3);
    report.note(line);
    // Judged by the median of each round's ratio: the CPU both sides take drifts with what the rest of the
    // machine does, and both sides of one round meet the same moment.
    // Limit: between the largest normal ratio and half the smallest, from thirteen runs of 15 rounds, eight on a
    // loaded 8-core machine (load 9-11, other builds beside) and five pinned to two cores with two busy loops on
    // them: 3.09-3.64; slowed 6.24-7.14. Timed before as the ratio of the medians of 7 rounds, on any core:
    // 2.98-4.84.
    report.addRatio(caseName, bench::median(ratios), 4.8);
    return report.finish();
}
