#pragma once
// kitlist-watchpeer as a child process of a test, on the test's data folder: its printed lines and
// its exit status, read with a deadline so that a hanging peer fails the test instead of holding it.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace peer_testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(30);

inline int msLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

class PeerProcess {
public:
    PeerProcess(const fs::path& home, const std::vector<std::string>& args) {
        int out[2], err[2];
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<std::string> argv = {KITLIST_WATCHPEER};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        std::vector<std::string> env = {"KITLIST_HOME=" + home.string()};
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "KITLIST_HOME=", 13) != 0) env.emplace_back(*e);
        std::vector<char*> cenv;
        for (auto& e : env) cenv.push_back(e.data());
        cenv.push_back(nullptr);
        EXPECT_EQ(::posix_spawn(&pid_, KITLIST_WATCHPEER, &actions, nullptr, cargv.data(), cenv.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~PeerProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
        ::close(err_);
    }

    // The next whole line of the child's stdout or stderr; empty at its end or at the deadline.
    std::string line(bool fromStderr, Clock::time_point deadline) {
        std::string& buffer = fromStderr ? errBuf_ : outBuf_;
        int fd = fromStderr ? err_ : out_;
        for (;;) {
            if (auto nl = buffer.find('\n'); nl != std::string::npos) {
                std::string l = buffer.substr(0, nl);
                buffer.erase(0, nl + 1);
                return l;
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, msLeft(deadline)) <= 0) return {};
            char chunk[4096];
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0) return {};
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Waits for the child to end (its stderr keeps what it writes); its exit status, or -1.
    int exitStatus(Clock::time_point deadline) {
        while (!stderrClosed(deadline)) {
        }
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void terminate() { ::kill(pid_, SIGTERM); }
    const std::string& stderrSoFar() const { return errBuf_; }

private:
    bool stderrClosed(Clock::time_point deadline) {
        pollfd p{err_, POLLIN, 0};
        if (::poll(&p, 1, msLeft(deadline)) <= 0) return true;
        char chunk[4096];
        ssize_t n = ::read(err_, chunk, sizeof chunk);
        if (n <= 0) return true;
        errBuf_.append(chunk, static_cast<std::size_t>(n));
        return false;
    }

    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    std::string outBuf_, errBuf_;
};

}  // namespace peer_testing
