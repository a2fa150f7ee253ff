// Start benchmark: the app itself (the kitlist program) started on the home of 10,000 items, 300 lists
// of 50 planned items, a 5,000-item and a 20-item list (bench/tap_home.h), timed from its start to
// the first snapshot the shell serves (GET /api/tree answering a tree). Its floor, in the same run and
// alternated with it: a program that opens the same store and ends (this benchmark started again
// with --open-store), so both sides pay for starting a process and reading the store.
//
//   start to the first snapshot  vs  opening the store alone  (median ratio)
//
// The median start is printed beside the half second it should stay under. Before any timing, the
// first snapshot must show the lists overview with the home's lists. Full mode (no arguments) is
// judged; --short is the smoke run on a smaller home, once.
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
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

#include "bench/bench_support.h"
#include "bench/tap_home.h"
#include "foundation/settings_manager.h"
#include "model/core_data_helper.h"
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

// One start of the app: seconds from its start to the first snapshot served, and that snapshot.
struct Started {
    double seconds = 0;
    std::string tree;
    bool endedCleanly = true;
};

Started startApp(const std::string& program) {
    Started out;
    const auto t0 = bench::Clock::now();
    Child c = spawnWithPipe({program});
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
    for (;;) {
        auto res = client.Get("/api/tree", headers);
        if (res && res->status == 200 && res->body.find("\"tree\":null") == std::string::npos) {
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

// The floor: a program that opens the store and ends.
double openStoreAlone(const std::string& self) {
    const auto t0 = bench::Clock::now();
    Child c = spawnWithPipe({self, "--open-store"});
    std::string seen;
    static const std::regex opened("store open");
    const bool ok = readUntil(c, opened, seen).has_value();
    const double s = bench::seconds(bench::Clock::now() - t0);
    if (waitFor(c) != 0 || !ok) bench::cannot("open the store alone");
    return s;
}

// Writes the home as the browser journey's seed program does: settings migrated, the first start's
// pages and hints seen.
void seedHome(const bench::TapHomeSize& size) {
    plat::rt::MainQueue::shared().bindToCurrentThread();
    auto& store = KITCoreDataHelper::shared();
    store.setupCoreDataStack();
    if (!store.storeReady()) bench::cannot("open the store");
    SettingsMigration::initializeSettings(SettingsManager::shared());
    bench::TapHome home;
    if (!bench::buildTapHome(size, home)) bench::cannot("save the home");
    bench::markFirstStartSeen();
    store.saveAndCleanUpForTermination();
    plat::rt::MainQueue::shared().runUntilIdle();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--open-store") == 0) {
        plat::rt::MainQueue::shared().bindToCurrentThread();
        KITCoreDataHelper::shared().setupCoreDataStack();
        if (!KITCoreDataHelper::shared().storeReady()) return 1;
        std::printf("store open\n");
        std::fflush(stdout);
        return 0;
    }
    bench::Report report("start", bench::Mode::parse(argc, argv));
    bench::TempDir dir("kitlist-start-bench");
    ::setenv("KITLIST_HOME", dir.path().c_str(), 1);
    ::setenv("KITLIST_PORT", "0", 1);
    if (!std::getenv("KITLIST_RESOURCES")) ::setenv("KITLIST_RESOURCES", KITLIST_BENCH_RESOURCES, 1);
    plat::rt::bundle::setResourcesOverride(std::getenv("KITLIST_RESOURCES"));

    bench::TapHomeSize size;
    if (report.mode().smoke) size = {1000, 10, 4, 20, 10, 500, 20};
    seedHome(size);
    KITCoreDataHelper::shared().resetForTesting();
    report.note(std::to_string(size.items) + " items, " + std::to_string(size.otherLists) + " lists of " +
                std::to_string(size.plannedPerList) + " planned items, a " + std::to_string(size.big) + "-item and a " +
                std::to_string(size.small) + "-item list");

    const std::string app = KITLIST_BENCH_APP;
    const std::string self = argv[0];
    const char* name = "start to the first snapshot vs opening the store alone";
    // The first snapshot shows the lists overview with the home's lists.
    const Started first = startApp(app);
    std::string tree = first.tree;
    if (bench::breaking()) tree.clear();  // an empty answer
    for (const char* shown : {"Packing lists", bench::kTapBigList, bench::kTapSmallList}) {
        if (tree.find(std::string("\"") + shown + "\"") == std::string::npos) {
            report.differs(name, std::string("the first snapshot does not show \"") + shown + "\"");
            return report.finish();
        }
    }
    bench::Timings t;
    int forced = !first.endedCleanly;
    // Only the start is timed, not the app's end; the side that goes first takes turns.
    for (int run = 0; run < report.mode().runs(7); ++run) {
        double m = 0, b = 0;
        if (run % 2) {
            b = openStoreAlone(self);
            const Started s = startApp(app);
            m = s.seconds;
            forced += !s.endedCleanly;
        } else {
            const Started s = startApp(app);
            m = s.seconds;
            forced += !s.endedCleanly;
            b = openStoreAlone(self);
        }
        t.add(m, b);
    }
    if (forced > 0)
        report.note(std::to_string(forced) + " of the starts did not end within 10 s of Ctrl-C (ended by force)");
    char line[160];
    std::snprintf(line, sizeof line, "median start to the first snapshot %.0f ms (at most 500 ms), store alone %.0f ms",
                  bench::median(t.measured) * 1e3, bench::median(t.baseline) * 1e3);
    report.note(line);
    // About 1.5 times the median of the runs (1.8; 1.58 to 2.05 on a machine loaded 7 to 14). The store
    // opens faster since it makes room for its rows at once, which raised the ratio from 1.6.
    // Limit: about 1.5x the largest median of five runs on a busy 8-core machine (load 11-14, one run with two more
    // cores busy, three beside a -j3 build): 1.71-2.98.
    report.add(name, t, 4.5);
    return report.finish();
}
