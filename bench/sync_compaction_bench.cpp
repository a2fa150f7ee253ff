// Folder-sync compaction benchmark: three computers on one sync folder. A holds 10,000 items; in
// each of five rounds it imports 5,000 more, every computer merges, A deletes them again, every
// computer merges, and A writes a baseline (as compaction does once enough logs gathered). The
// folder as it is after round 1 and after round 5 is kept aside; at the end new computers join
// each (seven times each, taking turns, each leaving again), and the later folder's merge must
// stay close to the earlier's. A deletion every computer has is kept as a short tombstone, which a
// new computer still registers: 1.4x to 1.55x (with deletions kept whole, 2.5x warm and 2x to 2.2x
// for a first join, while the folder grew by 7 MB a round instead of 0.4 MB; the unison test guards
// the size). The folder's size and A's files are printed after each round. Timed in CPU seconds of
// the whole process (the engine's and the store's queues included, every thread on one core), the
// median of the seven pairs' ratios.
// --short: 300 items, rounds of 200, one pair, checked, not judged.
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "model/kitbag_model.h"
#include "platform/runtime/main_queue.h"
#include "platform/services/sync/baseline.h"
#include "platform/services/sync/ensemble.h"
#include "platform/services/sync/journal.h"
#include "platform/store/store.h"

namespace fs = std::filesystem;
using namespace plat::store;

namespace {

[[noreturn]] void die(const std::string& what) { bench::cannot(what); }

struct Computer {
    std::shared_ptr<Stack> stack;
    std::shared_ptr<plat::sync::Ensemble> ensemble;
    fs::path root;
};

Computer join(const fs::path& root, const std::shared_ptr<plat::sync::FolderFileSystem>& folder) {
    Computer c;
    c.root = root;
    fs::create_directories(root);
    c.stack = bench::openStore(root / "Store.sqlite");
    c.ensemble = plat::sync::Ensemble::make("Kitlist", root / "Store.sqlite", loadKitbagModel(), folder, c.stack);
    if (!c.ensemble) die("cannot make the ensemble");
    return c;
}

void attach(Computer& c) {
    c.ensemble->attach(nullptr);
    c.ensemble->waitUntilIdle();
    plat::rt::MainQueue::shared().runUntilIdle();
    if (!c.ensemble->isAttached()) die("the attach failed");
}

void merge(Computer& c) {
    std::optional<plat::sync::Error> error;
    c.ensemble->merge([&](const std::optional<plat::sync::Error>& e) { error = e; });
    c.ensemble->waitUntilIdle();
    plat::rt::MainQueue::shared().runUntilIdle();
    if (error) die("a merge failed: " + error->message);
}

void addItems(Computer& c, const std::string& prefix, int count) {
    ContextPtr ctx = c.stack->defaultContext();
    for (int i = 0; i < count; ++i) {
        ObjectPtr e = ctx->insertObject("Entry");
        if (!e || !e->setValueForKey("uuid", Value(prefix + std::to_string(i)))) die("cannot insert an item");
        e->setValueForKey("englishName", Value(std::string(bench::kWords[i % 16]) + " " + std::to_string(i)));
        e->setValueForKey("notes", Value("imported in a batch of " + std::to_string(count)));
        e->setValueForKey("weight", Value(0.1 * static_cast<double>(i % 50)));
        e->setValueForKey("intID", Value(i + 1));
    }
    bench::saveOrExit(ctx);
}

void deleteItems(Computer& c, const std::string& prefix) {
    ContextPtr ctx = c.stack->defaultContext();
    for (const ObjectPtr& e : ctx->fetch(FetchRequest("Entry")))
        if (const Value uuid = e->valueForKey("uuid"); uuid.text() && uuid.text()->rfind(prefix, 0) == 0)
            ctx->deleteObject(e);
    bench::saveOrExit(ctx);
}

std::uintmax_t bytesUnder(const fs::path& dir) {
    std::uintmax_t total = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file(ec)) total += it->file_size(ec);
    return total;
}

std::size_t itemsIn(Computer& c) { return c.stack->defaultContext()->fetch(FetchRequest("Entry")).size(); }

std::string mb(std::uintmax_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    bench::Report report("sync_compaction", bench::Mode::parse(argc, argv));
    // Every thread of the process (the computers' queues start from this one and inherit it) works on
    // one core: the machine's load, which differs from core to core, then meets every join alike.
    cpu_set_t here;
    CPU_ZERO(&here);
    CPU_SET(::sched_getcpu(), &here);
    ::sched_setaffinity(0, sizeof here, &here);
    const int live = report.mode().pick(300, 10000), batch = report.mode().pick(200, 5000), rounds = 5;
    auto& queue = plat::rt::MainQueue::shared();
    queue.bindToCurrentThread();
    bench::TempDir dir("kitlist-sync-compaction");
    const fs::path shared = dir.path() / "cloud";
    fs::create_directories(shared);
    auto folder = plat::sync::FolderFileSystem::make(shared);
    if (!folder) die("no sync folder");

    std::vector<Computer> homes;
    for (const char* name : {"A", "B", "C"}) homes.push_back(join(dir.path() / name, folder));
    Computer& a = homes[0];
    addItems(a, "live-", live);
    for (auto& h : homes) attach(h);
    auto everyone = [&] {
        for (auto& h : homes) merge(h);
        merge(a);
    };
    everyone();

    // The folder as a new computer finds it after a round, kept aside so that the joins after the first
    // and after the last round can take turns at the end, and no computer of the three reacts to them.
    auto keepFolder = [&](int round) {
        const fs::path copy = dir.path() / ("cloud-after-round-" + std::to_string(round));
        fs::copy(shared, copy, fs::copy_options::recursive);
        auto kept = plat::sync::FolderFileSystem::make(copy);
        if (!kept) die("no copy of the sync folder");
        return kept;
    };
    // A new computer joins, merges the folder (timed) and leaves again, its files with it.
    bool same = true;
    int joined = 0;
    auto newComputer = [&](const std::shared_ptr<plat::sync::FolderFileSystem>& on, int round) {
        Computer n = join(dir.path() / ("new-" + std::to_string(++joined)), on);
        attach(n);
        const double seconds = bench::cpuSecondsOf([&] { merge(n); });
        std::size_t items = itemsIn(n);
        bench::spoil(items);
        same = report.checkEqual("items of a new computer after round " + std::to_string(round), items,
                                 static_cast<std::size_t>(live)) &&
               same;
        const fs::path own = on->root() / "Kitlist" / n.ensemble->deviceId();
        n.ensemble.reset();
        n.stack->cleanUp();
        fs::remove_all(own);
        return seconds;
    };

    std::shared_ptr<plat::sync::FolderFileSystem> afterFirst, afterLast;
    for (int round = 1; round <= rounds; ++round) {
        const std::string prefix = "round-" + std::to_string(round) + "-";
        addItems(a, prefix, batch);
        everyone();
        deleteItems(a, prefix);
        everyone();
        auto journal = plat::sync::Journal::forStack(a.stack, loadKitbagModel());
        if (!journal || !plat::sync::writeBaseline(*a.stack, *journal, shared / "Kitlist").ok)
            die("A's baseline could not be written");
        merge(a);
        for (auto& h : homes)
            same = report.checkEqual("items of a computer after round " + std::to_string(round), itemsIn(h),
                                     static_cast<std::size_t>(live)) &&
                   same;
        report.note("after round " + std::to_string(round) + ": the folder " + mb(bytesUnder(shared)) + ", A's files " +
                    mb(bytesUnder(shared / "Kitlist" / a.ensemble->deviceId())));
        if (round == 1) afterFirst = keepFolder(round);
        if (round == rounds) afterLast = keepFolder(round);
    }
    // Joins after the last round and after the first take turns, the one going first alternating, and
    // each pair's ratio is one round's: the CPU a merge takes drifts with what the rest of the machine
    // does, and both joins of a pair meet the same moment.
    std::vector<double> firsts, lasts, ratios;
    for (int pair = 0; pair < report.mode().pick(1, 7); ++pair) {
        double first = 0, last = 0;
        if (pair % 2) {
            first = newComputer(afterFirst, 1);
            last = newComputer(afterLast, rounds);
        } else {
            last = newComputer(afterLast, rounds);
            first = newComputer(afterFirst, 1);
        }
        firsts.push_back(first);
        lasts.push_back(last);
        ratios.push_back(last / first);
    }
    report.note("a new computer's merge: " + std::to_string(bench::median(firsts)) + " s after round 1, " +
                std::to_string(bench::median(lasts)) + " s after round " + std::to_string(rounds) + " (CPU, medians)");
    if (same)
        // Limit: between the largest normal ratio and half the smallest, from seven runs, four on a loaded 8-core
        // machine (load 9-11, other builds beside) and three pinned to two cores with two busy loops on them:
        // 1.40-1.55; slowed 2.85-2.92. Timed before as the quickest of three joins each, one after round 1 and one
        // after round 5, minutes apart: 0.84-3.91.
        report.addRatio("(a) a new computer's merge after five rounds of imports and deletions, against after one",
                        bench::median(ratios), 2.1);
    for (auto& h : homes) {
        h.ensemble.reset();
        h.stack->cleanUp();
    }
    return report.finish();
}
