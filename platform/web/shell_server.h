#pragma once
// The shell's HTTP server: cpp-httplib's, with every connection held to deadlines a client cannot
// stretch. The library's own timeouts bound each read and write alone, so a client that sends a byte
// now and then kept a worker for as long as it liked; here a request's head, its body and its answer
// each have a whole time of their own, and an idle connection gives its worker up.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>

namespace plat::web {

struct ConnectionLimits {
    using Duration = std::chrono::steady_clock::duration;
    // Nothing of a request yet (a new connection, or one kept alive after an answer): closed after
    // this, and after `idleGrace` already while every worker is taken and a connection waits for one.
    Duration idle;
    Duration idleGrace;
    // From the moment a worker starts on a request, its line and headers must be in within this.
    Duration head;
    // From the end of the headers, the whole body must be in within this.
    Duration body;
    // From its first byte, the whole answer must be written within this.
    Duration answer;
    // Each read and each write must go on within this.
    Duration step;
    // The requests one connection may carry.
    std::size_t requestsPerConnection = 1;
};

class ShellServer : public httplib::Server {
public:
    ShellServer(std::size_t workers, const ConnectionLimits& limits);

    // Once bound: the library listens with a backlog of 5, and connections past it that come at once
    // (a page loads its files several at a time, each tab its own) lost their first packet and waited
    // a second or more to be accepted.
    void deepenBacklog();

private:
    bool process_and_close_socket(socket_t sock) override;

    ConnectionLimits limits_;
    // Connections accepted that no worker has taken yet, and the workers at work: a connection waits
    // for a worker only while every one of them is taken.
    struct Load {
        std::size_t workers = 0;
        std::atomic<std::size_t> waiting{0}, busy{0};
        bool full() const { return waiting > 0 && busy >= workers; }
    };
    Load load_;
};

}  // namespace plat::web
