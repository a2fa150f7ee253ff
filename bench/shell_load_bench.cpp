// Shell load benchmark: the shell's server (platform/web/shell_server.h) with the shell's own lanes,
// caps and deadlines, asked for a short answer (a tap's stand-in: the tap's own work is shell_tap_bench's)
// on a fresh connection each time, while 64 clients without the token trickle their heads a byte at a
// time and reconnect whenever they are cut, and 16 long polls wait in the poll lane. Its floor, in the
// same run and the same moments: a second server of the same make in this process with nothing else
// going on, asked in turn with the loaded one (the one asked first alternating), 2,000 requests each.
//
//   a request's answer under that load  vs  the same on a quiet server  (the median of each pair's ratio)
//
// The p95 under load is printed beside the 100 ms a tap's answer should stay under, and the quiet p95
// beside it. Every request must be answered in full, quiet or not. Full mode (no arguments) is judged;
// --short is the smoke run with fewer requests.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "platform/web/shell.h"
#include "platform/web/shell_server.h"

namespace {

using namespace std::chrono_literals;

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// One request on a connection of its own: its whole answer ("" when none came).
std::string ask(int port, const std::string& head) {
    const int fd = connectTo(port);
    if (fd < 0) return {};
    std::string answer;
    if (sendAll(fd, head)) {
        char buf[4096];
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

double p95(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 95 / 100)];
}

class Server {
public:
    Server()
        : server_({plat::web::Shell::kWorkers, plat::web::Shell::kFileWorkers, plat::web::Shell::kPollWorkers},
                  {.idle = std::chrono::seconds(plat::web::Shell::kKeepAliveSeconds),
                   .head = std::chrono::seconds(plat::web::Shell::kHeadSeconds),
                   .body = std::chrono::seconds(plat::web::Shell::kBodySeconds),
                   .answer = std::chrono::seconds(plat::web::Shell::kAnswerSeconds),
                   .step = std::chrono::seconds(plat::web::Shell::kStepSeconds),
                   .requestsPerConnection = plat::web::Shell::kKeepAliveRequests},
                  rules()) {
        server_.Get("/tap",
                    [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
        server_.Get("/poll", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(mutex_);
            ++polls_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
            res.set_content("changed", "text/plain");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        server_.deepenBacklog();
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~Server() {
        release();
        server_.stop();
        thread_.join();
    }
    int port() const { return port_; }
    void awaitPolls(int n) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return polls_ >= n; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    static plat::web::HeadRules rules() {
        plat::web::HeadRules r;
        r.maxBytes = plat::web::Shell::kMaxHeadBytes;
        r.maxFields = plat::web::Shell::kMaxHeadFields;
        r.lane = [](const plat::web::RequestHead& head) -> std::size_t { return head.target == "/poll" ? 2 : 0; };
        return r;
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    int polls_ = 0;
    bool released_ = false;
    plat::web::ShellServer server_;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    bench::Report report("shell_load", bench::Mode::parse(argc, argv));
    const int requests = report.mode().pick(10, 2000);
    constexpr int kSlowClients = 64, kPolls = 16;
    // Two servers of the shell's make in this process: the load goes to one, the other stays quiet, and
    // the requests alternate between them (the one asked first taking turns), so that whatever else the
    // machine does meets both alike.
    Server server, quietServer;
    const std::string tap = "GET /tap HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    auto timeRequest = [&](const Server& to, std::vector<double>& times) {
        std::string answer;
        times.push_back(bench::secondsOf([&] { answer = ask(to.port(), tap); }));
        return answer.starts_with("HTTP/1.1 200") && answer.ends_with("\r\n\r\nok") ? 1 : 0;
    };

    std::atomic<bool> done{false};
    std::vector<std::thread> load;
    for (int i = 0; i < kSlowClients; ++i)
        load.emplace_back([&] {
            while (!done) {
                const int fd = connectTo(server.port());
                if (fd < 0) continue;
                bool open = sendAll(fd, "GET /tap HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
                while (open && !done) {
                    std::this_thread::sleep_for(50ms);
                    open = sendAll(fd, "a");
                }
                ::close(fd);
            }
        });
    std::vector<std::thread> polls;
    for (int i = 0; i < kPolls; ++i)
        polls.emplace_back([&] { ask(server.port(), "GET /poll HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"); });
    server.awaitPolls(kPolls);
    // Long enough for the slow clients to have the workers they would take, were they given any.
    std::this_thread::sleep_for(500ms);
    std::vector<double> quiet, loaded, ratios;
    int quietAnswered = 0, loadedAnswered = 0;
    for (int i = 0; i < requests; ++i) {
        if (i % 2) {
            quietAnswered += timeRequest(quietServer, quiet);
            loadedAnswered += timeRequest(server, loaded);
        } else {
            loadedAnswered += timeRequest(server, loaded);
            quietAnswered += timeRequest(quietServer, quiet);
        }
        ratios.push_back(loaded.back() / quiet.back());
    }
    bench::spoil(loadedAnswered);
    done = true;
    server.release();
    for (auto& t : load) t.join();
    for (auto& t : polls) t.join();

    if (report.checkEqual("every request answered, quiet and under load", loadedAnswered, quietAnswered) &&
        report.checkEqual("every request answered", quietAnswered, requests)) {
        report.note("p95 under " + std::to_string(kSlowClients) + " slow clients and " + std::to_string(kPolls) +
                    " long polls: " + std::to_string(p95(loaded) * 1e3) +
                    " ms (a tap's answer: under 100 ms); quiet: " + std::to_string(p95(quiet) * 1e3) + " ms");
        // Judged by the median of each pair's ratio: wall time on a busy machine swings from one moment to the
        // next, and the two requests of a pair meet the same moment; the p95 swung by more than ten times between
        // runs.
        // Limit: between the largest normal ratio and half the smallest, from twelve runs of 2,000 pairs, six on a
        // loaded 8-core machine (load 9-11, other builds beside) and six pinned to two cores with two busy loops on
        // them: 1.07-1.29; slowed 2.28-2.59. Judged before by the ratio of the p95s of 200 requests on one server,
        // quiet first and loaded after: 0.30-6.68 pinned and busy.
        report.addRatio("an answer under slow clients and polls (median of pairs)", bench::median(ratios), 1.75);
    }
    return report.finish();
}
