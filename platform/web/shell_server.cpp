#include "platform/web/shell_server.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace plat::web {

namespace {

using Clock = std::chrono::steady_clock;

// How much a worker reads at once, and the most a gate connection reads at once.
constexpr std::size_t kReadChunk = 16 * 1024;
// A refused connection is read and dropped this long before it is closed, so that the client gets to
// read the refusal instead of a reset.
constexpr auto kClosingTime = std::chrono::seconds(1);
constexpr std::size_t kClosingBytes = 256 * 1024;
// A second in which this many connections came, or the gate held this many bytes, was a flood; once
// a second as quiet as the page alone makes has followed it, the memory it left is given back.
constexpr std::size_t kFloodArrivals = 256;
constexpr std::size_t kFloodBytes = 1 << 20;
constexpr std::size_t kQuietArrivals = 32;
// Quiet seconds after the first in which the workers' arenas are trimmed again: requests a flood left
// queued in a lane may still run, and free what they took, after the first give-back.
constexpr int kLaterTrims = 2;

bool isTokenChar(unsigned char c) {
    // strchr finds the string's own NUL too.
    return c != 0 && (std::isalnum(c) != 0 || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

const char* reason(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 431: return "Request Header Fields Too Large";
        case 503: return "Service Unavailable";
    }
    return "Error";
}

// The whole answer to a head the gate refused: small enough for any socket's buffer.
std::string refusalAnswer(int status) {
    const std::string body = std::string(reason(status)) + "\n";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n"
           "Referrer-Policy: no-referrer\r\nX-Frame-Options: DENY\r\n\r\n" +
           body;
}

void closeSocket(int fd) {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

// One connection's socket under the deadlines of the request it is on, starting with what the gate
// read of it. Reads are buffered: the library reads a head a byte at a time.
class DeadlineStream final : public httplib::Stream {
public:
    DeadlineStream(int fd, const ConnectionLimits& limits, const std::atomic<socket_t>& listening, std::string read)
        : fd_(fd), limits_(limits), listening_(listening), buffer_(std::move(read)) {
        readBy_ = Clock::now() + limits_.head;
    }

    // The head is in: what is left to read is the body.
    void headRead() { readBy_ = Clock::now() + limits_.body; }
    // A wait ran out or the socket failed: what the connection carries next cannot be trusted.
    bool failed() const { return failed_; }
    // What was read past the request: the start of the next one.
    std::string rest() { return buffer_.substr(start_); }

    bool is_readable() const override { return start_ < buffer_.size() || wait(POLLIN, readBy_); }
    bool is_writable() const override { return wait(POLLOUT, answerBy()); }

    ssize_t read(char* ptr, size_t size) override {
        if (start_ == buffer_.size()) {
            if (size >= kReadChunk) return receive(ptr, size);
            buffer_.resize(kReadChunk);
            const ssize_t n = receive(buffer_.data(), kReadChunk);
            buffer_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
            start_ = 0;
            if (n <= 0) return n;
        }
        const std::size_t n = std::min(size, buffer_.size() - start_);
        std::memcpy(ptr, buffer_.data() + start_, n);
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

    // Waits until the socket is ready for `events`, for at most a step and never past `by`, looking up
    // now and then to see the server stop. A wait that runs out fails the connection.
    bool wait(short events, Clock::time_point by) const {
        const auto end = std::min(by, Clock::now() + limits_.step);
        for (;;) {
            const auto now = Clock::now();
            if (listening_ == INVALID_SOCKET || now >= end) {
                failed_ = true;
                return false;
            }
            const auto slice = std::min<Clock::duration>(end - now, std::chrono::milliseconds(50));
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
    Clock::time_point readBy_{};
    mutable std::optional<Clock::time_point> writeBy_;
    mutable bool failed_ = false;
    std::string buffer_;
    std::size_t start_ = 0;
};

}  // namespace

std::optional<std::string_view> RequestHead::field(std::string_view name) const {
    for (const auto& [k, v] : fields)
        if (sameName(k, name)) return v;
    return std::nullopt;
}

HeadCheck checkHead(std::string_view bytes, const HeadRules& rules, RequestHead* head) {
    auto refused = [](int status) { return HeadCheck{HeadCheck::Verdict::refused, status, 0}; };
    std::size_t pos = 0, fields = 0;
    bool requestLine = true, host = false;
    std::uint64_t seen = 0;  // which of rules.onceOnly came
    for (;;) {
        const std::size_t nl = bytes.find('\n', pos);
        if (nl == std::string_view::npos) return bytes.size() > rules.maxBytes ? refused(431) : HeadCheck{};
        if (nl + 1 > rules.maxBytes) return refused(431);
        // Lines end in CR LF only: a lone LF or CR would split a line where the library does not.
        if (nl == pos || bytes[nl - 1] != '\r') return refused(400);
        const std::string_view line = bytes.substr(pos, nl - 1 - pos);
        pos = nl + 1;
        if (line.find('\r') != std::string_view::npos) return refused(400);
        if (requestLine) {
            requestLine = false;
            for (unsigned char c : line)
                if ((c < 0x20 && c != ' ') || c == 0x7f) return refused(400);
            const std::size_t a = line.find(' '), b = a == std::string_view::npos ? a : line.find(' ', a + 1);
            if (a == 0 || b == std::string_view::npos || b == a + 1) return refused(400);
            if (head) {
                head->method = line.substr(0, a);
                head->target = line.substr(a + 1, b - a - 1);
            }
            continue;
        }
        if (line.empty()) return {HeadCheck::Verdict::complete, 0, pos};
        if (++fields > rules.maxFields) return refused(431);
        const std::size_t colon = line.find(':');
        if (colon == 0 || colon == std::string_view::npos) return refused(400);
        const std::string_view name = line.substr(0, colon), value = trimmed(line.substr(colon + 1));
        for (unsigned char c : name)
            if (!isTokenChar(c)) return refused(400);
        for (unsigned char c : value)
            if ((c < 0x20 && c != '\t') || c == 0x7f) return refused(400);
        if (sameName(name, "host")) {
            if (host) return refused(400);
            host = true;
            if (rules.hostAllowed && !rules.hostAllowed(value)) return refused(403);
        }
        for (std::size_t i = 0; i < rules.onceOnly.size() && i < 64; ++i) {
            if (!sameName(name, rules.onceOnly[i])) continue;
            if (seen & (std::uint64_t{1} << i)) return refused(400);
            seen |= std::uint64_t{1} << i;
        }
        if (head) head->fields.emplace_back(name, value);
    }
}

namespace {

// A lane's workers, started as its requests need them, up to its count, and kept from then on: the
// app's start makes none of the lanes' hundred-odd threads before a request comes. shutdown() runs
// the requests queued so far, then ends the workers.
class LanePool {
public:
    explicit LanePool(std::size_t most) : most_(std::max<std::size_t>(most, 1)) {}
    ~LanePool() { shutdown(); }
    LanePool(const LanePool&) = delete;
    LanePool& operator=(const LanePool&) = delete;

    void enqueue(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;  // as the library's pool, which no worker runs then
            jobs_.push_back(std::move(job));
            // A worker of its own unless an idle one takes it.
            if (idle_ < jobs_.size() && threads_.size() < most_) {
                ++idle_;
                threads_.emplace_back([this] { work(); });
            }
        }
        wake_.notify_one();
    }

    void shutdown() {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            threads.swap(threads_);
        }
        wake_.notify_all();
        for (auto& t : threads) t.join();
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;  // stopping, nothing left
            --idle_;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
            ++idle_;
        }
    }

    const std::size_t most_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;  // workers free for a job, or started for one
    bool stopping_ = false;
};

}  // namespace

// The gate: one thread waiting on every connection without a complete head, and the lanes' workers.
class ShellServer::Gate {
public:
    Gate(ShellServer& server) : server_(server) {}
    ~Gate() { stop(); }

    void start() {
        std::lock_guard lock(mutex_);
        if (running_) return;
        running_ = true;
        stopped_ = false;
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        for (std::size_t workers : server_.lanes_) {
            lanes_.push_back(std::make_unique<Lane>(workers));
        }
        thread_ = std::thread([this] { run(); });
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (!running_ || stopped_) return;
            stopped_ = true;
        }
        poke();
        thread_.join();
        // Workers that end now hand their connections to a stopped gate, which closes them.
        for (auto& lane : lanes_) lane->pool.shutdown();
        std::lock_guard lock(mutex_);
        for (Waiting& w : inbox_)
            if (w.fd >= 0) closeSocket(w.fd);
        inbox_.clear();
        lanes_.clear();
        ::close(wake_);
        wake_ = -1;
        bytes_ = 0;
        running_ = false;
    }

    // Any thread: a connection to wait on, with what was read of its next request, and whether the
    // request before it was trusted.
    void add(int fd, std::string read, std::size_t requestsLeft, bool trusted) {
        {
            std::lock_guard lock(mutex_);
            if (stopped_ || !running_) {
                closeSocket(fd);
                return;
            }
            // A gate that falls behind a flood holds no more strangers that have sent nothing for its
            // next turn than its cap: past it, the oldest of them is closed, as the gate itself would.
            const bool silentStranger = read.empty() && !trusted;
            if (silentStranger && silentArrivals_ >= server_.limits_.waitingConnections) {
                auto silent = [](const Waiting& w) { return w.fd >= 0 && w.read.empty() && !w.trusted; };
                while (!silent(inbox_[oldestSilent_])) ++oldestSilent_;
                closeSocket(inbox_[oldestSilent_].fd);
                inbox_[oldestSilent_].fd = -1;
                --silentArrivals_;
            }
            silentArrivals_ += silentStranger ? 1 : 0;
            inbox_.push_back(Waiting{fd, std::move(read), requestsLeft, trusted});
        }
        poke();
    }

    std::size_t bytes() const { return bytes_; }
    std::size_t peakBytes() const { return peak_; }
    std::size_t connections() const { return connections_; }

private:
    struct Waiting {
        int fd;
        std::string read;
        std::size_t requestsLeft;
        bool trusted = false;  // the connection's last request showed the credential
        Clock::time_point by{}, since{};
        bool started = false;     // a byte of the request has come
        bool closing = false;     // refused: read and dropped until it ends or its time is up
        bool newLine = true;      // a line ended since the head was last checked
        std::size_t dropped = 0;  // closing: the bytes read and dropped
        std::uint64_t order = 0;
    };
    struct Lane {
        explicit Lane(std::size_t workers) : pool(workers), workers(workers) {}
        LanePool pool;
        std::size_t workers;
        std::atomic<std::size_t> queued{0};
    };

    void poke() {
        const std::uint64_t one = 1;
        if (wake_ >= 0) [[maybe_unused]]
            auto n = ::write(wake_, &one, sizeof one);
    }

    void run() {
        std::vector<Waiting> conns;
        std::vector<pollfd> fds;
        std::uint64_t order = 0;
        // Arrivals in the current second and the most bytes held in it, and whether a flood has come
        // since memory was last given back.
        std::size_t arrivals = 0, held = 0;
        auto second = Clock::now();
        bool flooded = false;
        int laterTrims = 0;
        for (;;) {
            std::vector<Waiting> arrived;
            {
                std::lock_guard lock(mutex_);
                if (stopped_) break;
                arrived.swap(inbox_);
                silentArrivals_ = oldestSilent_ = 0;
            }
            const auto now = Clock::now();
            arrivals += arrived.size();
            for (Waiting& w : arrived) {
                if (w.fd < 0) continue;  // closed while it waited
                w.order = ++order;
                w.since = now;
                w.started = !w.read.empty();
                w.by = now + (w.started ? server_.limits_.head : server_.limits_.idle);
                // What came with the connection is read now, so that a head already in goes to its
                // worker, and a connection already ended is closed, before the cap is applied.
                if (take(w, now))
                    conns.push_back(std::move(w));
                else
                    closeSocket(w.fd);
            }
            for (std::size_t i = 0; i < conns.size();) {
                if (!conns[i].closing && conns[i].started && conns[i].newLine && check(conns[i])) {
                    if (i + 1 != conns.size()) conns[i] = std::move(conns.back());
                    conns.pop_back();
                } else {
                    ++i;
                }
            }
            shed(conns, now);
            held = std::max(held, account(conns));
            if (now - second >= std::chrono::seconds(1)) {
                if (arrivals >= kFloodArrivals || held >= kFloodBytes) {
                    flooded = true;
                    laterTrims = 0;
                } else if (flooded && arrivals < kQuietArrivals) {
                    giveBack(conns);
                    flooded = false;
                    laterTrims = kLaterTrims;
                } else if (laterTrims > 0 && arrivals < kQuietArrivals) {
                    ::malloc_trim(0);
                    --laterTrims;
                }
                arrivals = held = 0;
                second = now;
            }

            fds.assign(1, pollfd{wake_, POLLIN, 0});
            auto next = Clock::now() + std::chrono::seconds(1);
            for (const Waiting& w : conns) {
                fds.push_back(pollfd{w.fd, POLLIN, 0});
                next = std::min(next, w.by);
            }
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
            if (::poll(fds.data(), fds.size(), static_cast<int>(std::clamp<long long>(wait, 0, 1000))) < 0 &&
                errno != EINTR)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (fds[0].revents) {
                std::uint64_t count;
                [[maybe_unused]] auto n = ::read(wake_, &count, sizeof count);
            }
            const auto then = Clock::now();
            std::vector<Waiting> kept;
            kept.reserve(conns.size());
            for (std::size_t i = 0; i < conns.size(); ++i) {
                Waiting& w = conns[i];
                bool open = true;
                if (fds[i + 1].revents) open = take(w, then);
                if (open && then >= w.by) open = false;
                if (open)
                    kept.push_back(std::move(w));
                else
                    closeSocket(w.fd);
            }
            conns.swap(kept);
        }
        for (Waiting& w : conns) closeSocket(w.fd);
        connections_ = 0;
    }

    // Keeps to the cap of connections: a flood, whatever it sends short of the credential, costs the
    // connections of its own kind first and never the trusted client's. A new connection has a moment to
    // send its first bytes: the new ones that have not yet had it go oldest first (each new one still has
    // the time the cap gives it at the flood's rate), after every other stranger.
    void shed(std::vector<Waiting>& conns, Clock::time_point now) {
        const std::size_t cap = server_.limits_.waitingConnections;
        if (conns.size() <= cap) return;
        enum Rank { closing, silent, underWay, isNew, trusted };
        auto rank = [now, moment = server_.limits_.firstBytes](const Waiting& w) {
            if (w.closing) return closing;
            if (w.trusted) return trusted;
            if (w.started) return underWay;
            return now - w.since < moment ? isNew : silent;
        };
        // The ones to keep first.
        std::nth_element(conns.begin(), conns.begin() + static_cast<std::ptrdiff_t>(cap), conns.end(),
                         [&](const Waiting& a, const Waiting& b) {
                             const Rank ra = rank(a), rb = rank(b);
                             if (ra != rb) return ra > rb;
                             return ra == trusted || ra == isNew ? a.order > b.order : a.order < b.order;
                         });
        for (std::size_t i = cap; i < conns.size(); ++i) closeSocket(conns[i].fd);
        conns.erase(conns.begin() + static_cast<std::ptrdiff_t>(cap), conns.end());
    }

    // After a flood: the buffers it grew go back to the system, in the gate and in the workers' arenas.
    void giveBack(std::vector<Waiting>& conns) {
        for (Waiting& w : conns) w.read.shrink_to_fit();
        std::vector<Waiting>(std::make_move_iterator(conns.begin()), std::make_move_iterator(conns.end())).swap(conns);
        {
            std::lock_guard lock(mutex_);
            if (inbox_.empty()) inbox_.shrink_to_fit();
        }
        ::malloc_trim(0);
    }

    // Reads one chunk of what has come; false when the connection is to be closed. A refused
    // connection is read and dropped only up to kClosingBytes, so a client that goes on sending
    // keeps the gate from the others no longer than that.
    bool take(Waiting& w, Clock::time_point now) {
        char chunk[kReadChunk];
        const std::size_t held = std::min(w.read.size(), server_.rules_.maxBytes);
        const std::size_t room = w.closing ? sizeof chunk : std::min(sizeof chunk, server_.rules_.maxBytes + 1 - held);
        const ssize_t n = ::recv(w.fd, chunk, room, MSG_DONTWAIT);
        if (n == 0) return false;
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        if (w.closing) {
            w.dropped += static_cast<std::size_t>(n);
            return w.dropped < kClosingBytes;
        }
        if (!w.started) {
            w.started = true;
            w.by = now + server_.limits_.head;
        }
        const std::string_view got(chunk, static_cast<std::size_t>(n));
        if (got.find('\n') != std::string_view::npos) w.newLine = true;
        w.read.append(got);
        if (w.read.size() > server_.rules_.maxBytes) w.newLine = true;
        return true;
    }

    // Checks the head read so far; true when the connection has left the gate (to a worker).
    bool check(Waiting& w) {
        w.newLine = false;
        RequestHead head;
        const HeadCheck c = checkHead(w.read, server_.rules_, &head);
        if (c.verdict == HeadCheck::Verdict::incomplete) return false;
        if (c.verdict == HeadCheck::Verdict::refused) {
            refuse(w, c.status);
            return false;
        }
        std::size_t lane = server_.rules_.lane ? server_.rules_.lane(head) : 0;
        if (lane >= lanes_.size()) lane = 0;
        Lane& l = *lanes_[lane];
        // A lane whose workers are all taken keeps a queue no longer than the gate itself.
        if (l.queued >= server_.limits_.waitingConnections) {
            refuse(w, 503);
            return false;
        }
        ++l.queued;
        const bool trusted = server_.rules_.trusted && server_.rules_.trusted(head);
        l.pool.enqueue([this, &l, fd = w.fd, read = std::move(w.read), left = w.requestsLeft, trusted]() mutable {
            --l.queued;
            server_.serve(fd, std::move(read), left, trusted);
        });
        return true;
    }

    void refuse(Waiting& w, int status) {
        const std::string answer = refusalAnswer(status);
        [[maybe_unused]] auto n = ::send(w.fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::shutdown(w.fd, SHUT_WR);
        w.closing = true;
        w.by = Clock::now() + kClosingTime;
        std::string().swap(w.read);
    }

    std::size_t account(const std::vector<Waiting>& conns) {
        std::size_t sum = 0;
        for (const Waiting& w : conns) sum += w.read.capacity();
        bytes_ = sum;
        connections_ = conns.size();
        if (sum > peak_) peak_ = sum;
        return sum;
    }

    ShellServer& server_;
    std::mutex mutex_;
    std::vector<Waiting> inbox_;
    std::size_t silentArrivals_ = 0;  // of the inbox
    std::size_t oldestSilent_ = 0;    // no silent stranger in the inbox before this
    bool running_ = false, stopped_ = false;
    int wake_ = -1;
    std::thread thread_;
    std::vector<std::unique_ptr<Lane>> lanes_;
    std::atomic<std::size_t> bytes_{0}, peak_{0}, connections_{0};
};

namespace {

// The library's queue of accepted connections: each goes to the gate at once, on the accepting thread.
class GateQueue final : public httplib::TaskQueue {
public:
    GateQueue(std::function<void()> start, std::function<void()> stop) : stop_(std::move(stop)) { start(); }
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override { stop_(); }

private:
    std::function<void()> stop_;
};

}  // namespace

ShellServer::ShellServer(std::vector<std::size_t> lanes, const ConnectionLimits& limits, HeadRules rules)
    : limits_(limits), rules_(std::move(rules)), lanes_(std::move(lanes)) {
    if (lanes_.empty()) lanes_.push_back(1);
    gate_ = std::make_shared<Gate>(*this);
    new_task_queue = [this] { return new GateQueue([this] { gate_->start(); }, [this] { gate_->stop(); }); };
    // The library puts these on each accepted socket; the stream's own waits end every read and write first.
    const auto step = std::chrono::duration_cast<std::chrono::microseconds>(limits.step);
    set_read_timeout(step);
    set_write_timeout(step);
    // What the answers' Keep-Alive header tells the client.
    set_keep_alive_max_count(limits.requestsPerConnection);
    set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits.idle).count());
}

ShellServer::~ShellServer() { gate_->stop(); }

void ShellServer::deepenBacklog() {
    const socket_t sock = svr_sock_;
    if (sock != INVALID_SOCKET) ::listen(sock, SOMAXCONN);
}

std::size_t ShellServer::gateBytes() const { return gate_->bytes(); }
std::size_t ShellServer::gatePeakBytes() const { return gate_->peakBytes(); }
std::size_t ShellServer::gateConnections() const { return gate_->connections(); }

bool ShellServer::process_and_close_socket(socket_t sock) {
    // What came with the connection is read here, on the accepting thread: one that has already ended
    // (a flood's connect-and-close) is closed without costing the gate a turn.
    char chunk[kReadChunk];
    const ssize_t n = ::recv(sock, chunk, std::min(sizeof chunk, rules_.maxBytes + 1), MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        ::close(sock);
        return true;
    }
    gate_->add(sock, n > 0 ? std::string(chunk, static_cast<std::size_t>(n)) : std::string{},
               std::max<std::size_t>(limits_.requestsPerConnection, 1), false);
    return true;
}

// The library's handling of one request, with the deadlines above in place of its timeouts; a
// connection kept alive goes back to the gate for its next request.
void ShellServer::serve(int fd, std::string read, std::size_t requestsLeft, bool trusted) {
    if (svr_sock_ == INVALID_SOCKET) {
        closeSocket(fd);
        return;
    }
    DeadlineStream stream(fd, limits_, svr_sock_, std::move(read));
    bool closed = false;
    const bool ok =
        process_request(stream, requestsLeft <= 1, closed, [&stream](httplib::Request&) { stream.headRead(); });
    if (!ok || closed || stream.failed() || requestsLeft <= 1) {
        closeSocket(fd);
        return;
    }
    gate_->add(fd, stream.rest(), requestsLeft - 1, trusted);
}

}  // namespace plat::web
