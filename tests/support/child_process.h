#pragma once
// A program as a child process of a test: its environment built from this one's, its stdout and
// stderr on pipes the test reads with its own deadlines.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace test_support {

// This process's environment with `set` ("NAME=value") in place of same-named entries and without
// the names in `unset`.
inline std::vector<std::string> environmentWith(const std::vector<std::string>& set,
                                                const std::set<std::string>& unset = {}) {
    std::set<std::string> replaced = unset;
    for (const std::string& e : set) replaced.insert(e.substr(0, e.find('=')));
    std::vector<std::string> env = set;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        if (!replaced.count(entry.substr(0, entry.find('=')))) env.push_back(std::move(entry));
    }
    return env;
}

struct Spawned {
    pid_t pid = -1;
    int out = -1, err = -1;  // read ends of the child's stdout and stderr (-1: stderr left as this one's)
};

// With `pipeStderr` false the child's stderr stays this process's, for children whose log nobody reads.
inline Spawned spawnWithPipes(const std::string& program, const std::vector<std::string>& args,
                              std::vector<std::string> env, bool pipeStderr = true) {
    int out[2], err[2] = {-1, -1};
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    if (pipeStderr) {
        EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (pipeStderr) posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::vector<char*> cenv;
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    Spawned s;
    EXPECT_EQ(::posix_spawn(&s.pid, program.c_str(), &actions, nullptr, cargv.data(), cenv.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (pipeStderr) ::close(err[1]);
    s.out = out[0];
    s.err = err[0];
    return s;
}

}  // namespace test_support
