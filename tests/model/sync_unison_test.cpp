// Homes with their own sync folders, the folders carried between them by a real file-sync tool
// (`unison -batch -auto`, default settings) between the steps. The app's store and engine visit the
// homes in turn in this process (closed and opened again as at a restart); one more home runs as a
// process of its own (kitlist-sync-home) so that it can be killed. A late joiner's shipped
// inventory undoes no edit, offline edits on two homes are both kept, a home killed while it
// writes leaves no file in the folder that travels for good, and rounds of imports on one computer and
// deletions on another leave the folder as small as before, but for short tombstones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/settings_manager.h"
#include "model/core_data_helper.h"
#include "platform/runtime/cloud_store.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/paths.h"
#include "platform/runtime/user_defaults.h"
#include "support/model/model_test_services.h"
#include "sync_home_steps.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A finished name of the engine in a device folder.
bool engineName(const std::string& name) {
    static const std::regex exact(R"((log|baseline)-\d{12}\.kitsync|device\.json|kv\.json)");
    return std::regex_match(name, exact);
}

std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

class SyncWithUnison : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v unison >/dev/null 2>&1") != 0)
            GTEST_FAIL() << "unison is missing: scripts/install-deps.sh installs it";
        std::string pattern = (fs::temp_directory_path() / "kitlist-unison-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base = pattern;
        fs::create_directories(base / "unison");
        // The app's resources, with the shipped inventory cut to its first rows: the real file and
        // loader, and a run of seconds.
        const char* resources = std::getenv("KITLIST_RESOURCES");
        ASSERT_TRUE(resources && *resources) << "KITLIST_RESOURCES names the app's resources";
        savedResources = resources;
        const fs::path mine = base / "resources";
        fs::create_directories(mine);
        for (const auto& entry : fs::directory_iterator(savedResources))
            if (entry.path().filename() != "data.csv") fs::create_symlink(entry.path(), mine / entry.path().filename());
        std::ifstream in(fs::path(savedResources) / "data.csv");
        std::ofstream shipped(mine / "data.csv");
        std::string line;
        for (int n = 0; n < kShippedRows + 1 && std::getline(in, line); ++n) shipped << line << '\n';
        ::setenv("KITLIST_RESOURCES", mine.c_str(), 1);
        for (const char* h : {"A", "B", "C", "D"}) fs::create_directories(base / h / "sync");
    }
    void TearDown() override {
        for (auto& [name, r] : running) {
            ::kill(r.pid, SIGKILL);
            std::fclose(r.in);
            std::fclose(r.out);
            ::waitpid(r.pid, nullptr, 0);
        }
        running.clear();
        KITCoreDataHelper::shared().resetForTesting();
        plat::rt::UserDefaults::resetForTesting();
        plat::rt::CloudKeyValueStore::resetForTesting();
        plat::rt::MainQueue::shared().reset();
        plat::rt::paths::setHomeOverride({});
        ::unsetenv("KITLIST_SYNC_DIR");
        if (!savedResources.empty()) ::setenv("KITLIST_RESOURCES", savedResources.c_str(), 1);
        std::error_code ec;
        fs::remove_all(base, ec);
    }

    fs::path sync(const std::string& home) const { return base / home / "sync"; }
    std::string env(const std::string& home) const {
        return "KITLIST_HOME=" + quoted((base / home / "data").string()) +
               " KITLIST_SYNC_DIR=" + quoted(sync(home).string()) + " UNISON=" + quoted((base / "unison").string());
    }

    // The app visits the home: its store opened there, the steps done, the store closed again.
    std::string home(const std::string& name, const std::vector<std::string>& steps) {
        auto& queue = plat::rt::MainQueue::shared();
        queue.bindToCurrentThread();
        queue.setVirtualClock(true);
        queue.reset();
        fs::create_directories(base / name / "data");
        plat::rt::paths::setHomeOverride(base / name / "data");
        ::setenv("KITLIST_SYNC_DIR", sync(name).c_str(), 1);
        plat::rt::UserDefaults::resetForTesting();
        plat::rt::CloudKeyValueStore::resetForTesting();
        KITCoreDataHelper::shared().resetForTesting();
        ::testing::internal::CaptureStdout();
        std::string out;
        const bool ok = runHomeSteps(steps, out);
        KITCoreDataHelper::shared().resetForTesting();
        ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(ok) << name << " " << steps.front() << "...: " << out;
        return out;
    }
    // The home as a process of its own (kitlist-sync-home); its output.
    std::string process(const std::string& name, const std::vector<std::string>& steps) {
        std::string command = "env " + env(name) + " " + quoted(KITLIST_SYNC_HOME);
        for (const auto& s : steps) command += " " + quoted(s);
        command += " 2>" + quoted((base / (name + ".err")).string());
        std::string out;
        FILE* p = ::popen(command.c_str(), "r");
        if (!p) {
            ADD_FAILURE() << "cannot start " << command;
            return out;
        }
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        EXPECT_EQ(::pclose(p), 0) << name << " " << steps.front() << "...: " << errors(name);
        return out;
    }
    // Starts the home's steps as a process and kills it (SIGKILL) once it saved three times; how
    // many saves it reported.
    int killedWhileSaving(const std::string& name, const std::vector<std::string>& steps) {
        int out[2];
        if (::pipe(out) != 0) return 0;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (base / (name + ".err")).c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> envs;
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).rfind("KITLIST_HOME=", 0) != 0 &&
                std::string_view(*e).rfind("KITLIST_SYNC_DIR=", 0) != 0)
                envs.emplace_back(*e);
        envs.push_back("KITLIST_HOME=" + (base / name / "data").string());
        envs.push_back("KITLIST_SYNC_DIR=" + sync(name).string());
        std::vector<std::string> args = {KITLIST_SYNC_HOME};
        args.insert(args.end(), steps.begin(), steps.end());
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : envs) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t child = 0;
        const int spawned = ::posix_spawn(&child, KITLIST_SYNC_HOME, &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        int saved = 0;
        if (spawned == 0) {
            FILE* lines = ::fdopen(out[0], "r");
            char line[256];
            // The app prints lines of its own; the saves are the lines of a number alone.
            while (saved < 3 && lines && std::fgets(line, sizeof line, lines))
                if (std::regex_match(line, std::regex(R"(\d+\n?)"))) ++saved;
            ::kill(child, SIGKILL);
            int status = 0;
            ::waitpid(child, &status, 0);
            if (lines) std::fclose(lines);
        } else {
            ::close(out[0]);
        }
        EXPECT_EQ(saved, 3) << errors(name);
        return saved;
    }
    std::string errors(const std::string& name) const {
        std::ifstream in(base / (name + ".err"));
        std::stringstream s;
        s << in.rdbuf();
        std::string text = s.str();
        return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
    }
    // The file-sync tool carries both folders to the same state.
    void carry(const std::string& x, const std::string& y) {
        const std::string command = "env UNISON=" + quoted((base / "unison").string()) + " unison " +
                                    quoted(sync(x).string()) + " " + quoted(sync(y).string()) +
                                    " -batch -auto -silent >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        // 0: carried; 1: nothing to do. Anything else is a failure of the tool.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << "unison " << x << " " << y << ": " << status;
    }
    // Every file under a home's sync folder that is not a finished engine file.
    std::vector<std::string> strangers(const std::string& name) const {
        std::vector<std::string> out;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(sync(name), ec); it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (!it->is_regular_file(ec)) continue;
            if (!engineName(it->path().filename().string())) out.push_back(it->path().string());
        }
        return out;
    }
    // The bytes of every file under a home's sync folder.
    std::uintmax_t folderBytes(const std::string& name) const {
        std::uintmax_t total = 0;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(sync(name), ec); it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_regular_file(ec)) total += it->file_size(ec);
        return total;
    }
    static bool has(const std::string& dump, const std::string& line) {
        return dump.find(line + "\n") != std::string::npos;
    }
    static std::string lineOf(const std::string& dump, const std::string& start) {
        std::istringstream in(dump);
        for (std::string line; std::getline(in, line);)
            if (line.rfind(start, 0) == 0) return line;
        return "(none)";
    }

    // A home running as the app runs (kitlist-sync-home serve): it merges when files arrive and
    // compacts when the others' progress arrives, by itself; each line sent is done and settled
    // before the answer comes.
    struct Running {
        pid_t pid = 0;
        FILE* in = nullptr;
        FILE* out = nullptr;
    };
    std::map<std::string, Running> running;

    void start(const std::string& name) {
        ASSERT_EQ(running.count(name), 0u) << name;
        ::signal(SIGPIPE, SIG_IGN);  // a home that died answers with the end of its output
        int toChild[2], fromChild[2];
        ASSERT_EQ(::pipe(toChild), 0);
        ASSERT_EQ(::pipe(fromChild), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (base / (name + ".err")).c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        std::vector<std::string> envs;
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).rfind("KITLIST_HOME=", 0) != 0 &&
                std::string_view(*e).rfind("KITLIST_SYNC_DIR=", 0) != 0 &&
                std::string_view(*e).rfind("UNISON=", 0) != 0)
                envs.emplace_back(*e);
        fs::create_directories(base / name / "data");
        envs.push_back("KITLIST_HOME=" + (base / name / "data").string());
        envs.push_back("KITLIST_SYNC_DIR=" + sync(name).string());
        std::vector<std::string> args = {KITLIST_SYNC_HOME, "serve"};
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : envs) envp.push_back(e.data());
        envp.push_back(nullptr);
        Running r;
        const int spawned = ::posix_spawn(&r.pid, KITLIST_SYNC_HOME, &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        ASSERT_EQ(spawned, 0) << name;
        r.in = ::fdopen(toChild[1], "w");
        r.out = ::fdopen(fromChild[0], "r");
        running[name] = r;
    }
    // Sends a line of steps to a running home; what it printed, or none when it ended meanwhile.
    std::optional<std::string> ask(const std::string& name, const std::string& steps) {
        auto it = running.find(name);
        if (it == running.end()) {
            ADD_FAILURE() << name << " is not running";
            return std::nullopt;
        }
        std::fprintf(it->second.in, "%s\n", steps.c_str());
        std::fflush(it->second.in);
        std::string said;
        char line[4096];
        std::ofstream log(base / (name + ".out"), std::ios::app);
        log << "> " << steps << "\n";
        while (std::fgets(line, sizeof line, it->second.out)) {
            const std::string l(line);
            log << l;
            if (l == "done\n") return said;
            if (l.rfind("failed: ", 0) == 0) {
                ADD_FAILURE() << name << " " << steps << ": " << l << errors(name);
                return said;
            }
            said += l;
        }
        return std::nullopt;
    }
    void tell(const std::string& name, const std::string& steps) {
        EXPECT_TRUE(ask(name, steps)) << name << " ended at " << steps << ": " << errors(name);
    }
    // Ends a running home: "quit", or for `killed` whatever ended it. Its exit status.
    int stop(const std::string& name) {
        auto it = running.find(name);
        if (it == running.end()) return -1;
        std::fputs("quit\n", it->second.in);
        std::fclose(it->second.in);
        std::fclose(it->second.out);
        int status = 0;
        ::waitpid(it->second.pid, &status, 0);
        running.erase(it);
        return status;
    }
    void stopAll() {
        while (!running.empty()) {
            const std::string name = running.begin()->first;
            EXPECT_EQ(stop(name), 0) << name << ": " << errors(name);
        }
    }
    // The items and categories a dump printed (the app's own lines left out).
    static std::string items(const std::string& said) {
        std::istringstream in(said);
        std::string out;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("item ", 0) == 0 || line.rfind("category ", 0) == 0) out += line + "\n";
        return out;
    }
    // The device folders in a home's sync folder.
    std::size_t deviceFolders(const std::string& name) const {
        std::size_t n = 0;
        std::error_code ec;
        for (const auto& d : fs::directory_iterator(sync(name) / "Kitlist", ec))
            if (d.is_directory()) ++n;
        return n;
    }

    // What is in the running homes' sync folders: each file's path, size and change time.
    std::string folderState() const {
        std::string out;
        for (const auto& [name, r] : running) {
            std::error_code ec;
            std::vector<std::string> files;
            for (auto it = fs::recursive_directory_iterator(sync(name), ec); it != fs::recursive_directory_iterator();
                 it.increment(ec)) {
                if (!it->is_regular_file(ec)) continue;
                struct stat st {};
                ::lstat(it->path().c_str(), &st);
                files.push_back(it->path().string() + " " + std::to_string(st.st_size) + " " +
                                std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec));
            }
            std::sort(files.begin(), files.end());
            for (const auto& f : files) out += f + "\n";
        }
        return out;
    }
    // The tool carries along the chain of running homes (in `chain`'s order) and each running home
    // settles, again and again until a round changes no file: as the tool and the apps do when left
    // alone for a while.
    void untilQuiet(const std::vector<std::string>& chain) {
        std::string before = folderState();
        for (int pass = 0; pass < 12; ++pass) {
            for (std::size_t i = 0; i + 1 < chain.size(); ++i) carry(chain[i], chain[i + 1]);
            for (const auto& h : chain)
                if (running.count(h)) tell(h, "");
            std::string now = folderState();
            if (now == before) return;
            before = std::move(now);
        }
        ADD_FAILURE() << "the homes did not come to rest";
    }

    static constexpr int kShippedRows = 40;
    // The homes this process visits reach the model's services.
    testing_support::ModelTestServices modelServices;
    fs::path base;
    std::string savedResources;
};

TEST_F(SyncWithUnison, ALateJoinerUndoesNoEditOfflineEditsStayAndAKilledWriteLeavesNothingThatTravels) {
    const std::string socks = "item-Socken-Kleidung", underwear = "item-Unterwäsche-Kleidung",
                      bras = "item-BHs-Kleidung", shirts = "item-Unterhemden-Kleidung";
    // A loads the shipped inventory and shares it with B; then A edits shipped objects, and both
    // homes write a note offline.
    home("A", {"load", "sync"});
    carry("A", "B");
    home("B", {"sync"});
    carry("A", "B");
    home("A", {"sync", "rename-category", "cat-Kleidung", "Clothing (mine)", "rename-item", socks, "Wool socks",
               "weight", underwear, "0.25", "delete-item", bras, "notes", shirts, "from A", "sync"});
    home("B", {"notes", socks, "from B", "sync"});

    // C starts later with the shipped inventory and shares it before it has seen anything. B hears of
    // C first and of A's edits after; C takes in A's edits after its own load; A takes in C's load
    // after its edits.
    home("C", {"load", "sync"});
    carry("B", "C");
    home("B", {"sync"});
    home("C", {"sync"});
    carry("A", "B");
    home("A", {"sync"});
    carry("B", "C");
    for (const char* h : {"B", "C"}) home(h, {"sync"});
    carry("A", "B");
    carry("B", "C");

    std::vector<std::string> dumps;
    for (const char* h : {"A", "B", "C"}) dumps.push_back(home(h, {"sync", "dump"}));
    for (std::size_t i = 0; i < dumps.size(); ++i) {
        SCOPED_TRACE(std::string(1, static_cast<char>('A' + i)));
        EXPECT_EQ(dumps[i], dumps[0]);
        EXPECT_TRUE(has(dumps[i], "category cat-Kleidung Kleidung|Clothing (mine) edited yes hidden no"))
            << lineOf(dumps[i], "category cat-Kleidung");
        EXPECT_NE(lineOf(dumps[i], "item " + socks).find("|Wool socks edited yes"), std::string::npos)
            << lineOf(dumps[i], "item " + socks);
        EXPECT_NE(lineOf(dumps[i], "item " + socks).find("notes from B"), std::string::npos);
        EXPECT_NE(lineOf(dumps[i], "item " + underwear).find("weight 0.250000"), std::string::npos)
            << lineOf(dumps[i], "item " + underwear);
        EXPECT_NE(lineOf(dumps[i], "item " + shirts).find("notes from A"), std::string::npos);
        EXPECT_EQ(lineOf(dumps[i], "item " + bras), "(none)");
    }
    if (HasFailure()) return;

    // D, a process of its own, is killed while it saves and writes logs over and over. Whatever it
    // was writing stays behind: its temporaries are named so that the tool passes over them.
    // Temporaries of earlier builds as a kill in the middle of a write leaves them travel before D
    // starts again: readers pass over them, and once D has started the tool takes them away
    // everywhere.
    EXPECT_GE(killedWhileSaving("D", {"sync", "new-item", "item-D", "Rucksack", "save-loop", "item-D"}), 3);
    fs::path folderD;
    for (const auto& d : fs::directory_iterator(sync("D") / "Kitlist"))
        if (d.is_directory()) folderD = d.path();
    ASSERT_FALSE(folderD.empty());
    std::ofstream(folderD / ".unison.log-000000009998.kitsync.kitlist.unison.tmp") << "{\"format\":1,";
    std::ofstream(folderD / ".unison.device.json.kitlist.unison.tmp") << "{\"id\":";
    std::ofstream(folderD / ".log-000000009999.kitsync.tmp") << "{\"format\":1,";
    std::ofstream(folderD / "device.json.tmp-4242-7") << "{\"id\":";
    carry("D", "A");
    const fs::path folderDatA = sync("A") / "Kitlist" / folderD.filename();
    std::vector<std::string> travelled = strangers("A");
    std::sort(travelled.begin(), travelled.end());
    EXPECT_EQ(travelled, (std::vector<std::string>{(folderDatA / ".log-000000009999.kitsync.tmp").string(),
                                                   (folderDatA / "device.json.tmp-4242-7").string()}))
        << "only the earlier builds' temporaries travel to A";
    home("A", {"sync"});
    process("D", {"sync"});
    carry("D", "A");
    carry("A", "B");
    carry("B", "C");
    for (const char* h : {"A", "B", "C", "D"}) EXPECT_EQ(strangers(h), std::vector<std::string>()) << h;
    const std::string a = home("A", {"sync", "dump"});
    const std::string bag = lineOf(a, "item item-D ");
    EXPECT_NE(bag.find("|Rucksack "), std::string::npos) << bag;
    EXPECT_NE(bag.find(" notes note "), std::string::npos) << bag;
}

// Rounds as two people use two computers: A imports a batch of items, B deletes it again; nothing
// asks for a baseline, compaction alone keeps the folder small. Each round may leave a short
// tombstone per deleted item in a few baselines, and a computer's deletion logs until they outweigh
// a quarter of what it holds; whole tombstones, live rows of deleted items and logs every computer
// has read would add about 2 KB per item each round. With C away during the rounds, the folder may
// grow, and must be back to that size once C has caught up and each computer has started once.
TEST_F(SyncWithUnison, RoundsOfImportsAndDeletionsOnTwoComputersLeaveTheFolderAsSmallAsBeforeButForShortTombstones) {
    constexpr int kItems = 200, kRounds = 5;
    // Per deleted item and round: a short tombstone in A's and B's baselines (about 100 bytes each),
    // and B's deletion logs (about 500 bytes an item) waiting for their fold.
    constexpr std::uintmax_t kBytesPerDeletion = 300, kDeletionLogBytes = 600;
    struct Case {
        const char* what;
        bool away;
    };
    for (const Case& k : {Case{"every computer in step", false}, Case{"C away during the rounds", true}}) {
        SCOPED_TRACE(k.what);
        for (const char* h : {"A", "B", "C", "D"}) {
            fs::remove_all(base / h);
            fs::create_directories(base / h / "sync");
        }
        fs::remove_all(base / "unison");
        fs::create_directories(base / "unison");
        // The tool carries between A and B and between B and C only, as in a chain of computers.
        home("A", {"load", "sync"});
        carry("A", "B");
        home("B", {"sync"});
        carry("B", "C");
        home("C", {"sync"});
        auto everyHome = [&](bool withC) {
            carry("A", "B");
            if (withC) carry("B", "C");
            home("B", {"sync"});
            if (withC) home("C", {"sync"});
            if (withC) carry("C", "B");
            carry("B", "A");
            home("A", {"sync"});
            carry("A", "B");
            home("B", {"sync"});
            if (withC) carry("B", "C");
        };
        everyHome(true);
        everyHome(true);
        const std::uintmax_t start = folderBytes("A");
        std::vector<std::uintmax_t> sizes;
        for (int round = 1; round <= kRounds; ++round) {
            const std::string prefix = "import-" + std::to_string(round) + "-";
            home("A", {"import-items", prefix, std::to_string(kItems), "sync"});
            everyHome(!k.away);
            home("B", {"delete-items", prefix, "sync"});
            everyHome(!k.away);
            everyHome(!k.away);
            sizes.push_back(folderBytes("A"));
            EXPECT_EQ(folderBytes("B"), sizes.back()) << "B after round " << round;
            if (!k.away) {
                EXPECT_EQ(folderBytes("C"), sizes.back()) << "C after round " << round;
            }
        }
        auto allowed = [&](int rounds) {
            return start + static_cast<std::uintmax_t>(rounds * kItems) * kBytesPerDeletion +
                   static_cast<std::uintmax_t>(2 * kItems) * kDeletionLogBytes;
        };
        for (int round = 1; round <= kRounds && !k.away; ++round) {
            EXPECT_LE(sizes[static_cast<std::size_t>(round - 1)], allowed(round))
                << "round " << round << " from " << start << ": " << testing::PrintToString(sizes);
        }
        if (k.away) {
            // C comes back and catches up; then each computer starts once.
            carry("B", "C");
            home("C", {"sync"});
            carry("C", "B");
            carry("B", "A");
            for (const char* h : {"A", "B", "C"}) {
                home(h, {"sync"});
                carry("A", "B");
                carry("B", "C");
                carry("C", "B");
                carry("B", "A");
            }
            EXPECT_LE(folderBytes("A"), allowed(kRounds))
                << "after C's return, from " << start << " and " << testing::PrintToString(sizes);
            EXPECT_EQ(folderBytes("C"), folderBytes("A"));
        }

        // No deleted item on any computer, the returning one and one joining now included.
        carry("C", "D");
        const std::string d = home("D", {"sync", "sync", "dump"});
        for (const char* h : {"A", "B", "C"}) {
            const std::string dump = home(h, {"sync", "dump"});
            EXPECT_EQ(dump.find("item import-"), std::string::npos) << h;
            EXPECT_EQ(dump, d) << h;
        }
        EXPECT_EQ(d.find("item import-"), std::string::npos);
    }
}

// The same rounds with the homes running side by side as the app runs: nobody asks for a merge; each
// home merges when files arrive and sums up its files when the others' progress arrives. A imports
// a batch, B deletes it, the tool carries along the chain A-B-C-D. The folder stays within half as
// much again as before the rounds, but for a short tombstone per deleted item; with C and D away for
// the rounds it may grow, and is back there once they have returned and each computer has started
// once.
TEST_F(SyncWithUnison, RunningHomesKeepTheFolderFlatThroughRoundsAndAfterTwoHomesComeBack) {
    // KITLIST_UNISON_SCALE="kept,items,rounds" runs the same at another size (to measure the folder).
    int kKept = 50, kItems = 100, kRounds = 3;
    if (const char* scale = std::getenv("KITLIST_UNISON_SCALE"))
        std::sscanf(scale, "%d,%d,%d", &kKept, &kItems, &kRounds);
    // A deletion every computer has taken in: one short tombstone (about 100 bytes) in the baseline
    // of the computer that deleted it.
    constexpr std::uintmax_t kTombstoneBytes = 110;
    const std::string batch = std::to_string(kItems);
    struct Case {
        const char* what;
        bool away;
    };
    for (const Case& k : {Case{"every computer running", false}, Case{"C and D away during the rounds", true}}) {
        SCOPED_TRACE(k.what);
        for (const char* h : {"A", "B", "C", "D", "E"}) {
            fs::remove_all(base / h);
            fs::create_directories(base / h / "sync");
        }
        fs::remove_all(base / "unison");
        fs::create_directories(base / "unison");
        const std::vector<std::string> all = {"A", "B", "C", "D"}, present = {"A", "B"};
        for (const auto& h : all) start(h);
        tell("A", "load sync import-items keep- " + std::to_string(kKept));
        carry("A", "B");
        tell("B", "sync");
        carry("B", "C");
        tell("C", "sync");
        carry("C", "D");
        tell("D", "sync");
        untilQuiet(all);
        const std::uintmax_t before = folderBytes("A");
        auto allowed = [&](int rounds) {
            return before + before / 2 + static_cast<std::uintmax_t>(rounds * kItems) * kTombstoneBytes;
        };
        if (k.away) {
            EXPECT_EQ(stop("C"), 0);
            EXPECT_EQ(stop("D"), 0);
        }
        const std::vector<std::string>& chain = k.away ? present : all;
        std::vector<std::uintmax_t> sizes;
        for (int round = 1; round <= kRounds; ++round) {
            const std::string prefix = "import-" + std::to_string(round) + "-";
            tell("A", "import-items " + prefix + " " + batch);
            untilQuiet(chain);
            tell("B", "delete-items " + prefix);
            untilQuiet(chain);
            sizes.push_back(folderBytes("A"));
            EXPECT_EQ(folderBytes("B"), sizes.back()) << "B after round " << round;
            if (!k.away) {
                EXPECT_LE(sizes.back(), allowed(round))
                    << "round " << round << " from " << before << ": " << testing::PrintToString(sizes);
            }
        }
        std::cout << "[ sizes    ] " << k.what << ": " << before << " then " << testing::PrintToString(sizes) << "\n";
        if (k.away) {
            // C and D come back; then each computer starts once.
            start("C");
            start("D");
            tell("C", "sync");
            tell("D", "sync");
            untilQuiet(all);
            std::cout << "[ sizes    ] back: " << folderBytes("A");
            for (const auto& h : all) {
                EXPECT_EQ(stop(h), 0) << h;
                start(h);
                tell(h, "sync");
                untilQuiet(all);
                std::cout << ", " << h << " started: " << folderBytes("A");
            }
            std::cout << "\n";
            EXPECT_LE(folderBytes("A"), allowed(kRounds))
                << "after C and D came back, from " << before << " and " << testing::PrintToString(sizes);
        }
        for (const auto& h : all) EXPECT_EQ(folderBytes(h), folderBytes("A")) << h;

        // No deleted item on any computer, a new one joining now included.
        carry("D", "E");
        start("E");
        const std::string e = items(ask("E", "sync sync dump").value_or(""));
        EXPECT_NE(e.find("item keep-0 "), std::string::npos);
        EXPECT_EQ(e.find("item import-"), std::string::npos);
        for (const auto& h : all) EXPECT_EQ(items(ask(h, "dump").value_or("")), e) << h;
        stopAll();
    }
}

// A computer killed while it writes a fold's baseline keeps its device id at its next start (the
// store knew the baseline's number before its file was placed, and writes it again under that
// number). A data folder moved to another computer syncs there under a new id, and the id it leaves
// is marked as gone in the folder. In both cases the others stop waiting for nobody: rounds of
// imports and deletions afterwards leave the folder as small as before but for short tombstones.
TEST_F(SyncWithUnison, AKillInAFoldAndAMovedDataFolderLeaveNobodyToWaitFor) {
    int kItems = 100, kRounds = 2;
    if (const char* scale = std::getenv("KITLIST_UNISON_SCALE")) {
        int kept = 0;
        std::sscanf(scale, "%d,%d,%d", &kept, &kItems, &kRounds);
    }
    constexpr std::uintmax_t kTombstoneBytes = 110;
    const std::string batch = std::to_string(kItems);
    struct Case {
        const char* what;
        bool moved;  // else killed in a fold
    };
    for (const Case& k : {Case{"A killed in a fold", false}, Case{"A's data folder moved to E", true}}) {
        SCOPED_TRACE(k.what);
        for (const char* h : {"A", "B", "C", "D", "E"}) {
            fs::remove_all(base / h);
            fs::create_directories(base / h / "sync");
        }
        fs::remove_all(base / "unison");
        fs::create_directories(base / "unison");
        const std::vector<std::string> first = {"A", "B", "C"};
        for (const auto& h : first) start(h);
        tell("A", "load sync import-items keep- " + batch);
        carry("A", "B");
        tell("B", "sync");
        carry("B", "C");
        tell("C", "sync");
        untilQuiet(first);
        const std::uintmax_t before = folderBytes("A");
        std::vector<std::string> chain = first;
        if (!k.moved) {
            // B deletes A's batch; A sums up its files once the others have it, and dies in the middle.
            tell("A", "die-in-baseline");
            tell("B", "delete-items keep-");
            for (int pass = 0; pass < 6 && running.count("A"); ++pass) {
                carry("A", "B");
                carry("B", "C");
                for (const char* h : {"B", "C"}) tell(h, "");
                if (!ask("A", "")) {
                    const int status = stop("A");
                    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << status;
                }
            }
            ASSERT_EQ(running.count("A"), 0u) << "A never wrote a baseline";
            start("A");
            tell("A", "sync");
            untilQuiet(first);
            for (const auto& h : first) EXPECT_EQ(deviceFolders(h), 3u) << h << ": A kept its device id";
        } else {
            // A ends; its data folder goes to E, a computer of its own with its own sync folder.
            EXPECT_EQ(stop("A"), 0);
            fs::copy(base / "A" / "data", base / "E" / "data", fs::copy_options::recursive);
            chain = {"B", "C", "E"};
            carry("C", "E");
            start("E");
            tell("E", "sync");
            untilQuiet(chain);
            EXPECT_EQ(deviceFolders("B"), 4u);
            // The id A synced as is gone for the others now.
            std::size_t gone = 0;
            for (const auto& d : fs::directory_iterator(sync("B") / "Kitlist")) {
                std::ifstream in(d.path() / "device.json");
                std::stringstream text;
                text << in.rdbuf();
                if (text.str().find("\"left\": true") != std::string::npos) ++gone;
            }
            EXPECT_EQ(gone, 1u);
        }
        const std::string importer = chain[0], deleter = chain[1];
        std::vector<std::uintmax_t> sizes;
        for (int round = 1; round <= kRounds; ++round) {
            const std::string prefix = "import-" + std::to_string(round) + "-";
            tell(importer, "import-items " + prefix + " " + batch);
            untilQuiet(chain);
            tell(deleter, "delete-items " + prefix);
            untilQuiet(chain);
            sizes.push_back(folderBytes(chain[0]));
        }
        std::cout << "[ sizes    ] " << k.what << ": " << before << " then " << testing::PrintToString(sizes) << "\n";
        EXPECT_LE(sizes.back(), before + before / 2 + static_cast<std::uintmax_t>(kRounds * kItems) * kTombstoneBytes)
            << "from " << before << ": " << testing::PrintToString(sizes);
        const std::string deleterDump = items(ask(deleter, "dump").value_or(""));
        EXPECT_EQ(deleterDump.find("item import-"), std::string::npos);
        if (!k.moved) {
            EXPECT_EQ(deleterDump.find("item keep-"), std::string::npos);
        }
        for (const auto& h : chain) EXPECT_EQ(items(ask(h, "dump").value_or("")), deleterDump) << h;
        stopAll();
    }
}

}  // namespace
