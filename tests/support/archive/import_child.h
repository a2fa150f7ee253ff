#pragma once
// Runs the archive tests' child program (tests/archive/lists_import_child.cpp) and kills it part-way.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace archivetest {

// Runs the import child with `args`, reads its lines until it printed `stopAfter` "turn" lines (or
// ended), then kills it hard; the lines it printed.
inline std::vector<std::string> runChild(std::vector<std::string> args, int stopAfter = -1) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    args.insert(args.begin(), LISTS_IMPORT_CHILD);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::vector<std::string> lines;
    std::string pending;
    int turns = 0;
    bool started = false;
    char buf[256];
    while (stopAfter < 0 || !started || turns < stopAfter) {
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] != '\n') {
                pending += buf[i];
                continue;
            }
            if (pending == "turn") ++turns;
            if (pending == "started") started = true;
            lines.push_back(std::exchange(pending, {}));
        }
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out[0]);
    return lines;
}

}  // namespace archivetest
