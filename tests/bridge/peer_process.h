#pragma once
// kitlist-watchpeer as a child process of a test, on the test's data folder: its printed lines and
// its exit status, read with a deadline so that a hanging peer fails the test instead of holding it.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/child_process.h"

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
        auto child = test_support::spawnWithPipes(KITLIST_WATCHPEER, args,
                                                  test_support::environmentWith({"KITLIST_HOME=" + home.string()}));
        pid_ = child.pid;
        out_ = child.out;
        err_ = child.err;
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
