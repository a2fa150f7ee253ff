// The fake service's program, as browser journeys start it: it serves its seed folder to the client.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/runtime/main_queue.h"
#include "platform/services/file_hosting/file_hosting_client.h"
#include "support/file_hosting_fake.h"
#include "support/platform/runtime/temp_home.h"

extern char** environ;

namespace {

using namespace plat::services;

// Ends the program however the test ends.
struct Child {
    // 0 means there is nothing to stop. The test for it matters, since kill() with pid 0 signals
    // the caller's whole process group.
    pid_t pid = 0;
    // SIGTERM, then its exit status.
    int stop() {
        int status = -1;
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, &status, 0);
            // Keeps the destructor from signalling or waiting for a process that has already been
            // reaped.
            pid = 0;
        }
        return status;
    }
    ~Child() { stop(); }
};

TEST(FakeProgramTest, ServesItsSeedFolderOnThePortItPrints) {
    auto& q = plat::rt::MainQueue::shared();
    q.bindToCurrentThread();
    q.setVirtualClock(true);
    q.reset();
    TempHome home;
    auto seed = home.path() / "seed";
    std::filesystem::create_directories(seed);
    std::ofstream(seed / "Trip _ 2-3.kit3", std::ios::binary) << "archive bytes";

    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The program's standard output becomes the write end of the pipe; it has no use for the read
    // end.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // posix_spawn takes non-const char pointers, hence the named strings. Port 0 lets the system
    // pick a free port, which the test learns from the printed line.
    std::string program = FAKE_FILE_HOSTING_PROGRAM, port = "0", folder = seed.string();
    char* argv[] = {program.data(), port.data(), folder.data(), nullptr};
    Child child;
    ASSERT_EQ(posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    FILE* lines = ::fdopen(out[0], "r");
    char line[256] = {};
    // The parent's copy of the write end is closed by now, so a program that dies without printing
    // ends the read instead of blocking it.
    ASSERT_TRUE(std::fgets(line, sizeof line, lines));
    std::string printed(line);
    const std::string prefix = "listening on ";
    ASSERT_EQ(printed.rfind(prefix, 0), 0u) << printed;
    // What follows the prefix serves as the base address once its line end is cut off.
    std::string base = printed.substr(prefix.size());
    while (!base.empty() && (base.back() == '\n' || base.back() == '\r')) base.pop_back();

    FileHostingConfig config;
    config.appKey = "k";
    config.apiBaseUrl = config.contentBaseUrl = base;
    auto client = FileHostingClient::make(config, FileHostingTokens{testing_support::FakeFileHosting::kToken, {}, {}},
                                          [](std::function<void()> transfer) { transfer(); });
    std::optional<FileHostingOutcome<FileHostingListing>> listed;
    client->listWholeFolder("", [&](auto outcome) { listed = std::move(outcome); });
    // The transfer has run in place, but its outcome arrives through the main queue. This has to
    // happen while the program is still up.
    q.runUntilIdle();

    int status = child.stop();
    std::fclose(lines);
    // The program has to catch SIGTERM and exit with 0; if the signal itself ended it, WIFEXITED
    // would be false.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    ASSERT_TRUE(listed && listed->result);
    ASSERT_EQ(listed->result->entries.size(), 1u);
    EXPECT_EQ(listed->result->entries[0].path_display, "/Trip _ 2-3.kit3");
    // "archive bytes" is 13 characters long.
    EXPECT_EQ(listed->result->entries[0].size, 13u);
    q.reset();
}

}  // namespace
