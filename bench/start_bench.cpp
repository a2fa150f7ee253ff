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

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/tap_home.h"
#include "foundation/settings_manager.h"
#include "model/core_data_helper.h"
#include "model/settings_migration.h"
#include "pack/entry_row_configurators.h"
#include "platform/runtime/bundle.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/user_defaults.h"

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
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Child c;
    if (posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) bench::cannot("start " + args[0]);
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

int waitFor(Child& c) {
    int status = 0;
    ::waitpid(c.pid, &status, 0);
    if (c.out >= 0) ::close(c.out);
    c.out = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One start of the app: seconds from its start to the first snapshot served, and that snapshot.
struct Started {
    double seconds = 0;
    std::string tree;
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
    ::kill(c.pid, SIGINT);
    if (waitFor(c) != 0) bench::cannot("end the app cleanly");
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
    auto& defaults = plat::rt::UserDefaults::standard();
    defaults.setBool(true, "KITWelcomeScreenShown");
    defaults.setBool(true, kPackCountModeHintShownKey);
    defaults.setBool(true, "KITItemFullyPackedInfoShown");
    defaults.synchronize();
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
    for (const char* shown : {"Packing lists", bench::kTapBigList, bench::kTapSmallList}) {
        if (first.tree.find(std::string("\"") + shown + "\"") == std::string::npos) {
            report.differs(name, std::string("the first snapshot does not show \"") + shown + "\"");
            return report.finish();
        }
    }
    bench::Timings t;
    // Only the start is timed, not the app's end; the side that goes first takes turns.
    for (int run = 0; run < report.mode().runs(7); ++run) {
        double m = 0, b = 0;
        if (run % 2) {
            b = openStoreAlone(self);
            m = startApp(app).seconds;
        } else {
            m = startApp(app).seconds;
            b = openStoreAlone(self);
        }
        t.add(m, b);
    }
    char line[160];
    std::snprintf(line, sizeof line, "median start to the first snapshot %.0f ms (at most 500 ms), store alone %.0f ms",
                  bench::median(t.measured) * 1e3, bench::median(t.baseline) * 1e3);
    report.note(line);
    // About 1.5 times the median of three runs (1.19, on a machine loaded 14, whose store-alone
    // times ranged from 0.57 to 1.07 s).
    report.add(name, t, 2.0);
    return report.finish();
}
