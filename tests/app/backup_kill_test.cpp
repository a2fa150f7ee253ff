// The daily backup against a kill: a process killed (SIGKILL) between the backup's trigger and the end
// of its write leaves no date of today, so the next start makes the backup; a date of today always
// comes with a whole backup folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLists = 20;

// Runs the backup child with `args` and the lines it printed. With `killAfter`, it is killed hard
// once it printed "waiting" and that many microseconds passed (0: at once); else it runs to its end
// and must end well. The pause only moves where the kill lands; no outcome depends on it.
std::vector<std::string> runChild(std::vector<std::string> args, std::optional<useconds_t> killAfter = {}) {
    const test_support::Spawned child =
        test_support::spawnWithPipes(BACKUP_CHILD, args, test_support::environmentWith({}), false);
    const pid_t pid = child.pid;
    std::vector<std::string> lines;
    std::string pending;
    char buf[256];
    bool killed = false;
    for (ssize_t n; !killed && (n = ::read(child.out, buf, sizeof buf)) > 0;) {
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] != '\n') {
                pending += buf[i];
                continue;
            }
            lines.push_back(std::exchange(pending, {}));
            if (killAfter && lines.back() == "waiting") {
                if (*killAfter > 0) ::usleep(*killAfter);
                ::kill(pid, SIGKILL);
                killed = true;
                break;
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(child.out);
    if (!killAfter) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << args[0];
    }
    return lines;
}

struct State {
    std::string days;  // from the stored date to today; "none"
    int incomplete = -1;
    int listFiles = -1;  // the most list files of one backup folder
};

State stateOf(const fs::path& home) {
    const auto lines = runChild({"state", home.string()});
    State state;
    if (lines.empty()) return state;
    std::istringstream(lines.front()) >> state.days >> state.incomplete >> state.listFiles;
    return state;
}

TEST(BackupKill, AKillBeforeTheBackupIsWrittenLeavesNoDateAndTheNextStartMakesIt) {
    const fs::path root = fs::temp_directory_path() / ("kitlist-backup-kill-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // The kill lands before the wait ends, at once, or some way into the write of the 20 lists.
    std::uniform_int_distribution<useconds_t> pause(0, 40000);
    int killedBeforeTheDate = 0;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const fs::path home = root / std::to_string(round);
        fs::create_directories(home);
        runChild({"seed", home.string(), std::to_string(kLists)});

        // The first round's child holds between the trigger and the write; the others go on writing.
        if (round == 0)
            runChild({"start", home.string(), "hold"}, 0);
        else
            runChild({"start", home.string()}, pause(random));
        const State killed = stateOf(home);
        if (round == 0) {
            EXPECT_EQ(killed.days, "none") << "killed between the trigger and the write";
        }
        if (killed.days == "none") {
            ++killedBeforeTheDate;
        } else {
            EXPECT_EQ(killed.days, "0");
            EXPECT_EQ(killed.incomplete, 0);
            EXPECT_EQ(killed.listFiles, kLists) << "today's date comes with a whole backup";
        }

        // The next start.
        EXPECT_EQ(runChild({"start", home.string()}), (std::vector<std::string>{"waiting", "dated"}));
        const State restarted = stateOf(home);
        EXPECT_EQ(restarted.days, "0");
        EXPECT_EQ(restarted.incomplete, 0);
        EXPECT_EQ(restarted.listFiles, kLists) << "the next start made the backup";
    }
    // How many kills came before the date varies with the machine; it is reported, not asserted.
    std::printf("%d of 6 kills came before the backup's date\n", killedBeforeTheDate);
    fs::remove_all(root);
}

}  // namespace
