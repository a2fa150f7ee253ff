// Start benchmark: the app itself (the kitlist program) started on the home of 10,000 items, 300 lists
// of 50 planned items, a 5,000-item and a 20-item list (bench/tap_home.h), timed from its start to
// the first snapshot the shell serves (GET /api/tree answering a tree, asked once and waited for as
// the page does). The start is judged by the CPU the app's process has used when that snapshot
// arrives, every thread of it (clock_getcpuclockid), so that a busy machine handing it a core late
// does not count as a slow start; the widget program it runs beside it is a process of its own and
// not counted. This process, the app and the floor's process work on one core. Its floor, in the
// same run, alternated with it: a process of its own (this program again, --plain-start), timed as
// the app is, by the CPU its process has used when its result is ready, its own start included. It
// makes the store's model, reads the same store file by raw SQLite statements into plain structs,
// every row of every table with its links and the names' sort and search forms (what opening the
// store reads and works out, plain_store.h), then works out the overview's rows in view on that
// plain data: the lists in their order, each list's name and status line (plain_status.h). Both
// sides are thus a fresh process's start, which pays for loading its libraries and for every page
// of memory it touches first (a floor in this long-running process found its heap already mapped,
// which left the start's page faults, a fifth of its CPU, on the app's side alone, and more so on
// a loaded machine). The floor does not cover the libraries only the app loads, the app's settings,
// its screens and their layout, the snapshot's text or the shell's server: that is what the ratio
// weighs.
//
//   the app's CPU from its start to the first snapshot  vs  a process's CPU from its start to the
//   store file read and the overview's rows worked out plainly, the median of each round's ratio
//
// The median wall time to the first snapshot is printed beside the half second it should stay under.
// Before any timing, the first snapshot's overview must equal the floor's: as many rows as lists, and
// each row in view with the floor's name and status line. Full mode (no arguments) is judged; --short
// is the smoke run on a smaller home, once.
#include <fcntl.h>
#include <httplib.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "archive/sync_manager.h"
#include "bench/bench_support.h"
#include "bench/plain_status.h"
#include "bench/plain_store.h"
#include "bench/tap_home.h"
#include "bridge/kit_wormhole_manager.h"
#include "foundation/settings_manager.h"
#include "model/core_data_helper.h"
#include "model/entry.h"
#include "model/entry_amount.h"
#include "model/holiday_list.h"
#include "model/kitbag_model.h"
#include "model/settings_migration.h"
#include "platform/runtime/bundle.h"
#include "platform/runtime/main_queue.h"

extern char** environ;

namespace {

// A started program with its stdout on a pipe.
struct Child {
    pid_t pid = -1;
    int out = -1;
};

Child spawnWithPipe(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) bench::cannot("make a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The child starts with no signal blocked and every signal's default, whatever this process set.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // A process group of its own: whatever it leaves behind ends with the group.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    Child c;
    if (posix_spawn(&c.pid, argv[0], &actions, &attr, argv.data(), environ) != 0) bench::cannot("start " + args[0]);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    c.out = fds[0];
    return c;
}

// Reads the child's stdout until `pattern` matches; the match, or none when the child ended first.
std::optional<std::smatch> readUntil(const Child& c, const std::regex& pattern, std::string& seen) {
    char buf[4096];
    for (;;) {
        std::smatch m;
        if (std::regex_search(seen, m, pattern)) return m;
        const ssize_t n = ::read(c.out, buf, sizeof buf);
        if (n <= 0) return std::nullopt;
        seen.append(buf, static_cast<std::size_t>(n));
    }
}

// The processes whose parent is `pid` (the widget program the app runs, in a process group of its own).
std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        long parent = 0;
        rest >> state >> parent;
        if (parent == pid) out.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return out;
}

// Waits up to `seconds` for the child to end, reading what it still prints so it never blocks on a
// full pipe: 0 when it ended with code 0 (or ended while its code could not be read), else -1; one
// that did not end is killed with its children.
int waitFor(Child& c, double seconds = 30) {
    ::fcntl(c.out, F_SETFL, ::fcntl(c.out, F_GETFL) | O_NONBLOCK);
    char buf[4096];
    const auto t0 = bench::Clock::now();
    int result = -1;
    for (;;) {
        while (::read(c.out, buf, sizeof buf) > 0) {
        }
        int status = 0;
        const pid_t done = ::waitpid(c.pid, &status, WNOHANG);
        if (done == c.pid) {
            result = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
            break;
        }
        // Reaped elsewhere, or never ours to reap: it has ended once it is gone.
        if (done < 0 && errno != EINTR && ::kill(c.pid, 0) != 0) {
            result = 0;
            break;
        }
        if (bench::seconds(bench::Clock::now() - t0) > seconds) {
            for (pid_t child : childrenOf(c.pid)) ::kill(child, SIGKILL);
            ::kill(c.pid, SIGKILL);
            ::waitpid(c.pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Nothing of its group outlives it.
    ::kill(-c.pid, SIGKILL);
    ::close(c.out);
    c.out = -1;
    return result;
}

// One start of the app: wall seconds from its start to the first snapshot served, the CPU seconds the
// app's process had used by then (all its threads), and that snapshot.
struct Started {
    double seconds = 0;
    double cpu = 0;
    std::string tree;
    bool endedCleanly = true;
};

Started startApp(const std::string& program) {
    Started out;
    const auto t0 = bench::Clock::now();
    Child c = spawnWithPipe({program});
    clockid_t cpuClock{};
    if (::clock_getcpuclockid(c.pid, &cpuClock) != 0) {
        waitFor(c);
        bench::cannot("read the app's CPU clock");
    }
    std::string seen;
    static const std::regex address(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32}))");
    auto m = readUntil(c, address, seen);
    if (!m) {
        waitFor(c);
        bench::cannot("start the app: it printed no address:\n" + seen);
    }
    const int port = std::stoi((*m)[1]);
    const std::string token = (*m)[2];
    httplib::Client client("127.0.0.1", port);
    const httplib::Headers headers = {{"Host", "127.0.0.1:" + std::to_string(port)}, {"X-Kitlist-Token", token}};
    // As the page asks: a poll that waits for the first tree, so the app's CPU holds no answers to
    // early asks, however late a busy machine lets the start finish.
    client.set_read_timeout(std::chrono::seconds(60));
    for (;;) {
        auto res = client.Get("/api/tree?since=0", headers);
        if (res && res->status == 200 && res->body.find("\"tree\":null") == std::string::npos) {
            out.cpu = bench::cpuClock(cpuClock);
            out.seconds = bench::seconds(bench::Clock::now() - t0);
            out.tree = res->body;
            break;
        }
        if (bench::seconds(bench::Clock::now() - t0) > 60) bench::cannot("get a snapshot from the app");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Ctrl-C, as a person ends it. On this home the widget program's run can outlast it: the app is
    // then ended by force (counted, not judged here).
    ::kill(c.pid, SIGINT);
    out.endedCleanly = waitFor(c, 10) == 0;
    return out;
}

// What the overview shows: how many rows, and the texts of each row in view (name, status line).
struct Overview {
    std::size_t rows = 0;
    std::vector<std::vector<std::string>> inView;
    bool operator==(const Overview&) const = default;
};

// The overview of a snapshot: the first table's rows, and the non-empty label texts of each cell in
// view, by row. None when the snapshot holds no such table.
std::optional<Overview> overviewOf(const std::string& body) {
    const auto doc = nlohmann::json::parse(body, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("tree")) return std::nullopt;
    const nlohmann::json* table = nullptr;
    auto find = [&](const nlohmann::json& node, auto& self) -> void {
        if (table) return;
        if (node.is_array()) {
            for (const auto& c : node) self(c, self);
            return;
        }
        if (!node.is_object()) return;
        if (node.value("k", "") == "KITTableView") {
            table = &node;
            return;
        }
        for (const auto& [key, child] : node.items()) self(child, self);
    };
    find(doc["tree"], find);
    if (!table || !table->contains("rows") || !table->contains("cells")) return std::nullopt;
    Overview out;
    const auto& sections = (*table)["rows"];
    if (sections.size() != 1) return std::nullopt;
    out.rows = sections[0].get<std::size_t>();
    auto texts = [](const nlohmann::json& node, std::vector<std::string>& into, auto& self) -> void {
        if (!node.is_object()) return;
        if (node.value("k", "") == "Label" && !node.value("text", "").empty()) into.push_back(node["text"]);
        if (node.contains("c"))
            for (const auto& c : node["c"]) self(c, into, self);
    };
    for (const auto& cell : (*table)["cells"]) {
        const auto id = cell[0].get<std::int64_t>();
        const auto row = cell[2].get<std::size_t>();
        if (out.inView.size() <= row) out.inView.resize(row + 1);
        for (const auto& c : table->value("c", nlohmann::json::array()))
            if (c.value("id", std::int64_t{-1}) == id) texts(c, out.inView[row], texts);
    }
    return out;
}

std::int64_t whole(const bench::Cell& c) {
    if (auto* i = std::get_if<std::int64_t>(&c)) return *i;
    if (auto* d = std::get_if<double>(&c)) return static_cast<std::int64_t>(*d);
    return 0;
}
double real(const bench::Cell& c) {
    if (auto* d = std::get_if<double>(&c)) return *d;
    if (auto* i = std::get_if<std::int64_t>(&c)) return static_cast<double>(*i);
    return 0;
}

// The floor: the store file read by plain means, and the overview's first `inView` rows worked out on
// that plain data (the saved lists by their sort order, each list's status in the pack mode).
Overview plainOverview(const std::filesystem::path& file, const plat::store::Model& model, std::size_t inView) {
    const std::vector<bench::PlainEntity> tables = bench::plainOpen(file, model);
    const auto& lists = tables[model.entity(HolidayList::kEntityName)->index()].rows;
    const auto& entries = tables[model.entity(Entry::kEntityName)->index()];
    const auto& amounts = tables[model.entity(EntryAmount::kEntityName)->index()];
    std::vector<const bench::PlainObject*> shown;
    for (const auto& l : lists)
        if (whole(l.values[HolidayList::kShouldBeSaved])) shown.push_back(&l);
    std::sort(shown.begin(), shown.end(), [](const bench::PlainObject* a, const bench::PlainObject* b) {
        const double x = real(a->values[HolidayList::kSortOrder]), y = real(b->values[HolidayList::kSortOrder]);
        return x != y ? x < y : a->pk < b->pk;
    });
    std::vector<bench::PlainItem> items;
    items.reserve(entries.rows.size());
    for (const auto& e : entries.rows)
        items.push_back({e.pk, whole(e.values[Entry::kHidden]) != 0, real(e.values[Entry::kWeight])});
    Overview out;
    out.rows = shown.size();
    for (std::size_t r = 0; r < inView && r < shown.size(); ++r) {
        const bench::PlainObject& l = *shown[r];
        bench::PlainList list;
        for (const auto& m : l.many[HolidayList::kSelectedEntries]) list.planned.insert(m.second);
        for (const auto& m : l.many[HolidayList::kPackedEntries]) list.packed.insert(m.second);
        for (const auto& m : l.many[HolidayList::kEntryAmounts]) {
            const bench::PlainObject* a = amounts.row(m.second);
            if (!a || !a->ones[EntryAmount::kEntry]) continue;
            auto optional = [](const bench::Cell& c) -> std::optional<std::int64_t> {
                if (std::holds_alternative<std::monostate>(c)) return std::nullopt;
                return whole(c);
            };
            list.rows[a->ones[EntryAmount::kEntry]] = {optional(a->values[EntryAmount::kAmount]),
                                                       optional(a->values[EntryAmount::kAmountPacked])};
        }
        bench::Numbers n;
        bench::countPlain(items, list, n);
        std::vector<std::string> texts;
        if (const auto* name = std::get_if<std::string>(&l.values[HolidayList::kName]); name && !name->empty())
            texts.push_back(*name);
        if (std::string status = bench::notPackedStatusTextOf(bench::clamped(n)); !status.empty())
            texts.push_back(std::move(status));
        out.inView.push_back(std::move(texts));
    }
    return out;
}

// The floor's CPU seconds and its wall seconds.
struct FloorTime {
    double cpu = 0, seconds = 0;
};

// The floor's process (this program again, --plain-start): the model made, the store file read and
// the overview's rows worked out plainly; prints the CPU seconds the process has used by then, its
// start included, and the rows it worked out.
int plainStartProcess(const std::filesystem::path& file, std::size_t inView) {
    const auto model = loadKitbagModel();
    const Overview overview = plainOverview(file, *model, inView);
    std::printf("%.6f %zu\n", bench::cpuClock(CLOCK_PROCESS_CPUTIME_ID), overview.inView.size());
    std::fflush(stdout);
    return 0;
}

// A start of the floor's process, as the app's own start is a process's from its start: the CPU
// seconds it reports and the wall seconds until it reported them.
FloorTime plainStart(const std::filesystem::path& file, std::size_t inView) {
    FloorTime out;
    const auto t0 = bench::Clock::now();
    Child c = spawnWithPipe({std::filesystem::read_symlink("/proc/self/exe").string(), "--plain-start", file.string(),
                             std::to_string(inView)});
    std::string seen;
    static const std::regex reported(R"(([0-9.]+) (\d+)\n)");
    auto m = readUntil(c, reported, seen);
    out.seconds = bench::seconds(bench::Clock::now() - t0);
    const bool ended = waitFor(c) == 0;
    if (!m || !ended || std::stoul((*m)[2]) != inView) bench::cannot("run the floor's process:\n" + seen);
    out.cpu = std::stod((*m)[1]);
    return out;
}

// Writes the home as the browser journey's seed program does: settings migrated, the first start's
// pages and hints seen.
void seedHome(const bench::TapHomeSize& size) {
    plat::rt::MainQueue::shared().bindToCurrentThread();
    auto& store = KITCoreDataHelper::shared();
    store.setupCoreDataStack();
    if (!store.storeReady()) bench::cannot("open the store");
    // The settings' first start tells the watch and sync what it changed, as the app's does.
    KITWormholeManager::install(std::make_shared<KITAppWormholeManager>());
    KITSyncManager::install(std::make_shared<KITArchiveSyncManager>());
    SettingsMigration::initializeSettings(SettingsManager::shared());
    bench::TapHome home;
    if (!bench::buildTapHome(size, home)) bench::cannot("save the home");
    bench::markFirstStartSeen();
    store.saveAndCleanUpForTermination();
    plat::rt::MainQueue::shared().runUntilIdle();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--plain-start") == 0) return plainStartProcess(argv[2], std::stoul(argv[3]));
    bench::Report report("start", bench::Mode::parse(argc, argv));
    bench::TempDir dir("kitlist-start-bench");
    ::setenv("KITLIST_HOME", dir.path().c_str(), 1);
    ::setenv("KITLIST_PORT", "0", 1);
    if (!std::getenv("KITLIST_RESOURCES")) ::setenv("KITLIST_RESOURCES", KITLIST_BENCH_RESOURCES, 1);
    plat::rt::bundle::setResourcesOverride(std::getenv("KITLIST_RESOURCES"));

    bench::TapHomeSize size;
    if (report.mode().smoke) size = {1000, 10, 4, 20, 10, 500, 20};
    // The home is seeded as the journey's seed program does, without the search index: the app builds it.
    bench::leaveOut({"KITDataManager"});
    seedHome(size);
    KITCoreDataHelper::shared().resetForTesting();
    report.note(std::to_string(size.items) + " items, " + std::to_string(size.otherLists) + " lists of " +
                std::to_string(size.plannedPerList) + " planned items, a " + std::to_string(size.big) + "-item and a " +
                std::to_string(size.small) + "-item list");

    const std::string app = KITLIST_BENCH_APP;
    std::filesystem::path file;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        if (entry.path().filename() == "Kitbag.sqlite") file = entry.path();
    if (file.empty()) bench::cannot("find the home's store file");
    const auto kitbag = loadKitbagModel();
    const char* name = "start to the first snapshot vs its store and overview read plainly (CPU)";
    // The first snapshot's overview, whole, against the floor's.
    const Started first = startApp(app);
    std::string tree = first.tree;
    if (bench::spoiling()) tree.clear();  // an empty answer
    const std::optional<Overview> shown = overviewOf(tree);
    if (!shown || shown->inView.empty()) {
        report.differs(name, "the first snapshot shows no lists overview");
        return report.finish();
    }
    if (!report.checkEqual(name, *shown, plainOverview(file, *kitbag, shown->inView.size()))) return report.finish();
    for (const char* list : {bench::kTapBigList, bench::kTapSmallList})
        if (std::none_of(shown->inView.begin(), shown->inView.end(),
                         [&](const auto& row) { return !row.empty() && row[0] == list; })) {
            report.differs(name, std::string("the first snapshot does not show \"") + list + "\"");
            return report.finish();
        }
    // This process and the app it starts (which inherits it) work on one core: the machine's load,
    // which differs from core to core, then meets both sides alike.
    cpu_set_t here;
    CPU_ZERO(&here);
    CPU_SET(::sched_getcpu(), &here);
    ::sched_setaffinity(0, sizeof here, &here);
    bench::Timings t;
    std::vector<double> wall, floorWall, ratios;
    int forced = !first.endedCleanly;
    // Only the start is timed, not the app's end; the side that goes first takes turns.
    for (int run = 0; run < report.mode().runs(21); ++run) {
        Started s;
        FloorTime b;
        if (run % 2) {
            b = plainStart(file, shown->inView.size());
            s = startApp(app);
        } else {
            s = startApp(app);
            b = plainStart(file, shown->inView.size());
        }
        forced += !s.endedCleanly;
        t.add(s.cpu, b.cpu);
        wall.push_back(s.seconds);
        floorWall.push_back(b.seconds);
        ratios.push_back(s.cpu / b.cpu);
    }
    if (forced > 0)
        report.note(std::to_string(forced) + " of the starts did not end within 10 s of Ctrl-C (ended by force)");
    char line[200];
    std::snprintf(
        line, sizeof line,
        "median start to the first snapshot on one core %.0f ms wall (at most 500 ms), %.0f ms CPU; floor %.0f ms "
        "wall, %.0f ms CPU",
        bench::median(wall) * 1e3, bench::median(t.measured) * 1e3, bench::median(floorWall) * 1e3,
        bench::median(t.baseline) * 1e3);
    report.note(line);
    // Judged by the median of each round's ratio: the CPU a start takes drifts with what the rest of the
    // machine does (on a shared machine by up to 1.7x within seconds), and both sides of one round meet
    // the same moment.
    // Limit: between the largest normal ratio and half the smallest. Against the floor in this process
    // (before the floor was a process of its own) seven runs gave 1.50-1.61 at about 100 ms of the app's
    // CPU, with 2.3 kept as the limit; later, on a loaded machine, 4.0-8.5, swinging with the load as the
    // app's fresh process paid for every page it touched and the warm floor for none. Against the
    // floor's process: 0.87-0.88 in four runs (three on a loaded 8-core machine, load 40-60 with other
    // builds beside, one pinned to two cores with two busy loops on them; the app 315-409 ms CPU, the
    // floor 345-466 ms); slowed 1.74 or more.
    report.addRatio(name, bench::median(ratios), 1.35);
    return report.finish();
}
