#include "platform/web/shell_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

namespace plat::web {

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks up from its socket: to see the server stop and, while idle, a connection
// waiting for a worker.
constexpr auto kSlice = std::chrono::milliseconds(50);

// The library's pool, counting the connections that wait for one of its workers and the workers at work.
template <class Load>
class CountingPool final : public httplib::TaskQueue {
public:
    explicit CountingPool(Load& load) : pool_(load.workers), load_(load) {}
    void enqueue(std::function<void()> fn) override {
        ++load_.waiting;
        pool_.enqueue([this, fn = std::move(fn)] {
            ++load_.busy;
            --load_.waiting;
            fn();
            --load_.busy;
        });
    }
    void shutdown() override { pool_.shutdown(); }

private:
    httplib::ThreadPool pool_;
    Load& load_;
};

// One connection's socket under the deadlines of the request it is on. Reads are buffered: the
// library reads a head a byte at a time.
class DeadlineStream final : public httplib::Stream {
public:
    DeadlineStream(int fd, const ConnectionLimits& limits, const std::atomic<socket_t>& listening,
                   std::function<bool()> workersFull)
        : fd_(fd), limits_(limits), listening_(listening), workersFull_(std::move(workersFull)) {}

    // Waits for the first byte of the next request; false when the connection is to be closed. The
    // request's clocks start here.
    bool awaitRequest() {
        if (start_ == end_) {
            const auto now = Clock::now();
            if (!wait(POLLIN, now + limits_.idle, now + limits_.idleGrace)) return false;
        }
        readBy_ = Clock::now() + limits_.head;
        writeBy_.reset();
        return true;
    }
    // The head is in: what is left to read is the body.
    void headRead() { readBy_ = Clock::now() + limits_.body; }
    // A wait ran out or the socket failed: what the connection carries next cannot be trusted.
    bool failed() const { return failed_; }

    bool is_readable() const override { return start_ < end_ || wait(POLLIN, readBy_); }
    bool is_writable() const override { return wait(POLLOUT, answerBy()); }

    ssize_t read(char* ptr, size_t size) override {
        if (start_ == end_) {
            if (size >= sizeof buffer_) return receive(ptr, size);
            const ssize_t n = receive(buffer_, sizeof buffer_);
            if (n <= 0) return n;
            start_ = 0;
            end_ = static_cast<std::size_t>(n);
        }
        const std::size_t n = std::min(size, end_ - start_);
        std::memcpy(ptr, buffer_ + start_, n);
        start_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        for (;;) {
            if (!wait(POLLOUT, answerBy())) return -1;
            const ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n >= 0) return n;
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                failed_ = true;
                return -1;
            }
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
    socket_t socket() const override { return fd_; }

private:
    ssize_t receive(char* ptr, std::size_t size) {
        for (;;) {
            if (!wait(POLLIN, readBy_)) return -1;
            const ssize_t n = ::recv(fd_, ptr, size, MSG_DONTWAIT);
            if (n >= 0) return n;
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                failed_ = true;
                return -1;
            }
        }
    }

    // The answer's clock starts with its first byte.
    Clock::time_point answerBy() const {
        if (!writeBy_) writeBy_ = Clock::now() + limits_.answer;
        return *writeBy_;
    }

    // Waits until the socket is ready for `events`, for at most a step and never past `by`; an idle
    // connection waits only until `yieldAt` while every worker is taken and a connection waits for
    // one. A wait that runs out fails the connection.
    bool wait(short events, Clock::time_point by, std::optional<Clock::time_point> yieldAt = {}) const {
        const auto end = std::min(by, Clock::now() + limits_.step);
        for (;;) {
            const auto now = Clock::now();
            if (listening_ == INVALID_SOCKET || now >= end || (yieldAt && now >= *yieldAt && workersFull_())) {
                failed_ = true;
                return false;
            }
            const auto slice = std::min<Clock::duration>(end - now, kSlice);
            pollfd p{fd_, events, 0};
            const int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count());
            const int ready = ::poll(&p, 1, ms);
            // An error or a hang-up counts as ready: the read or write that follows tells which.
            if (ready > 0) return true;
            if (ready < 0 && errno != EINTR) {
                failed_ = true;
                return false;
            }
        }
    }

    void address(bool peer, std::string& ip, int& port) const {
        sockaddr_storage a{};
        socklen_t length = sizeof a;
        auto* any = reinterpret_cast<sockaddr*>(&a);
        ip.clear();
        port = 0;
        if ((peer ? ::getpeername(fd_, any, &length) : ::getsockname(fd_, any, &length)) != 0) return;
        char text[INET6_ADDRSTRLEN] = "";
        if (a.ss_family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(&a);
            ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            port = ntohs(in->sin_port);
        } else if (a.ss_family == AF_INET6) {
            auto* in = reinterpret_cast<sockaddr_in6*>(&a);
            ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
            port = ntohs(in->sin6_port);
        }
        ip = text;
    }

    int fd_;
    const ConnectionLimits& limits_;
    const std::atomic<socket_t>& listening_;
    std::function<bool()> workersFull_;
    Clock::time_point readBy_{};
    mutable std::optional<Clock::time_point> writeBy_;
    mutable bool failed_ = false;
    char buffer_[4096];
    std::size_t start_ = 0, end_ = 0;
};

}  // namespace

ShellServer::ShellServer(std::size_t workers, const ConnectionLimits& limits) : limits_(limits) {
    load_.workers = workers;
    new_task_queue = [this] { return new CountingPool<Load>(load_); };
    // The library puts these on each accepted socket; the stream's own waits end every read and write first.
    const auto step = std::chrono::duration_cast<std::chrono::microseconds>(limits.step);
    set_read_timeout(step);
    set_write_timeout(step);
    // What the answers' Keep-Alive header tells the client.
    set_keep_alive_max_count(limits.requestsPerConnection);
    set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits.idle).count());
}

void ShellServer::deepenBacklog() {
    const socket_t sock = svr_sock_;
    if (sock != INVALID_SOCKET) ::listen(sock, SOMAXCONN);
}

// The library's loop over a connection's requests, with the deadlines above in place of its timeouts.
bool ShellServer::process_and_close_socket(socket_t sock) {
    DeadlineStream stream(sock, limits_, svr_sock_, [this] { return load_.full(); });
    bool ok = false;
    for (std::size_t left = limits_.requestsPerConnection; left > 0; --left) {
        if (!stream.awaitRequest()) break;
        bool closed = false;
        ok = process_request(stream, left == 1, closed, [&stream](httplib::Request&) { stream.headRead(); });
        if (!ok || closed || stream.failed()) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

}  // namespace plat::web
