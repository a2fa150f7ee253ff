// The shell's server on its own, with deadlines short enough to watch: however a client trickles a
// request or drains an answer, its connection holds a worker no longer than the deadline of what it
// is doing; a connection without a whole head holds none at all; a hostile head is refused with no
// more than its cap read; a lane filled with waiting requests leaves the others free; past its cap of
// connections the gate sheds strangers before trusted connections.
#include "platform/web/shell_server.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/platform/web/socket_client.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using webtest::Conn;
using webtest::statusOf;

constexpr std::size_t kLargeAnswer = 64 << 20;

// A server of `workers` workers under `limits`, with an answer of each size and a route that reads a body.
class Served {
public:
    Served(std::size_t workers, const plat::web::ConnectionLimits& limits, plat::web::HeadRules rules = {},
           std::size_t lanes = 1)
        : server_(std::vector<std::size_t>(lanes, workers), limits, std::move(rules)) {
        server_.set_socket_options([](int sock) {
            int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            // Inherited by every accepted connection: a client that reads slowly holds an answer back
            // after a few kilobytes.
            int bytes = 16 * 1024;
            ::setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
        });
        server_.Get("/small",
                    [](const httplib::Request&, httplib::Response& res) { res.set_content("small", "text/plain"); });
        server_.Get("/large", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(kLargeAnswer, 'x'), "application/octet-stream");
        });
        server_.Post("/body",
                     [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& reader) {
                         std::size_t got = 0;
                         const bool read = reader([&](const char*, std::size_t n) {
                             got += n;
                             return true;
                         });
                         res.status = read ? 200 : 400;
                         res.set_content(std::to_string(got), "text/plain");
                     });
        // Answers once the test lets it go: a request that holds its worker.
        server_.Get("/wait", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(mutex_);
            ++waiting_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
            res.set_content("waited", "text/plain");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~Served() {
        release();
        server_.stop();
        thread_.join();
    }
    int port() const { return port_; }
    const plat::web::ShellServer& server() const { return server_; }
    // Waits until `n` requests wait in /wait.
    void awaitWaiting(int n) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_ >= n; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool released_ = false;
    plat::web::ShellServer server_;
    int port_ = 0;
    std::thread thread_;
};

// Deadlines of a fraction of a second, and steps far longer: only a whole deadline can cut a client
// that does something every few milliseconds.
plat::web::ConnectionLimits shortDeadlines() {
    return {.idle = 500ms, .head = 300ms, .body = 300ms, .answer = 300ms, .step = 20s, .requestsPerConnection = 20};
}

TEST(ShellServerTest, AClientThatKeepsGoingSlowlyIsCutAtTheDeadlineOfWhatItIsDoing) {
    Served served(4, shortDeadlines());
    struct Case {
        const char* what;
        std::string opening;
        // One small step every few milliseconds; false once the server has ended the connection.
        std::function<bool(Conn&)> step;
    };
    const Case cases[] = {
        {"a head sent a byte at a time",
         "GET /small HTTP/1.1\r\nX-Slow: ", [](Conn& c) { return c.send("a") && c.quiet(); }},
        {"a body sent a byte at a time", "POST /body HTTP/1.1\r\nContent-Length: 1000000\r\n\r\n",
         [](Conn& c) { return c.send("a") && c.quiet(); }},
        {"an answer taken a kilobyte at a time", "GET /large HTTP/1.1\r\n\r\n",
         [](Conn& c) { return c.take(1024) > 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Conn conn(served.port(), 30, 4096);
        ASSERT_TRUE(conn.send(c.opening));
        // A minute of steps would be far too few to finish any of these.
        int steps = 0;
        while (steps < 3000 && c.step(conn)) {
            ++steps;
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_LT(steps, 3000) << "the connection was never cut";
        EXPECT_NE(statusOf(conn.answer()), 200);
        EXPECT_TRUE(conn.closedByPeer());
    }
}

TEST(ShellServerTest, IdleAndTricklingConnectionsHoldNoWorker) {
    // Idle connections would be kept a minute and heads given a minute, far longer than this test
    // waits for its answer: the one worker must serve the asking client while they all stay open.
    auto limits = shortDeadlines();
    limits.idle = 60s;
    limits.head = 60s;
    Served served(1, limits);
    std::vector<std::unique_ptr<Conn>> idle, trickling;
    for (int i = 0; i < 8; ++i) {
        idle.push_back(std::make_unique<Conn>(served.port()));
        trickling.push_back(std::make_unique<Conn>(served.port()));
        ASSERT_TRUE(idle.back()->connected());
        ASSERT_TRUE(trickling.back()->send("GET /small HTTP/1.1\r\nX-Slow: a"));
    }
    // One kept alive after an answer, too.
    ASSERT_TRUE(idle.front()->send("GET /small HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(statusOf(idle.front()->answer()), 200);
    for (int i = 0; i < 3; ++i) {
        Conn asking(served.port());
        ASSERT_TRUE(asking.send("GET /small HTTP/1.1\r\n\r\n"));
        EXPECT_EQ(statusOf(asking.answer()), 200);
    }
    for (auto& c : idle) EXPECT_TRUE(c->quiet()) << "an idle connection was closed";
    for (auto& c : trickling) EXPECT_TRUE(c->quiet()) << "a trickling connection was answered or closed";
}

TEST(ShellServerTest, ALaneFullOfWaitingRequestsLeavesTheOtherLanesFree) {
    plat::web::HeadRules rules;
    rules.lane = [](const plat::web::RequestHead& head) { return head.target == "/wait" ? 1u : 0u; };
    Served served(2, shortDeadlines(), std::move(rules), 2);
    std::vector<std::unique_ptr<Conn>> waiting;
    for (int i = 0; i < 2; ++i) {
        waiting.push_back(std::make_unique<Conn>(served.port()));
        ASSERT_TRUE(waiting.back()->send("GET /wait HTTP/1.1\r\n\r\n"));
    }
    served.awaitWaiting(2);
    for (int i = 0; i < 4; ++i) {
        Conn asking(served.port());
        ASSERT_TRUE(asking.send("GET /small HTTP/1.1\r\n\r\n"));
        EXPECT_EQ(statusOf(asking.answer()), 200);
    }
    // A third waiting request waits for its own lane, not for the other one.
    Conn third(served.port());
    ASSERT_TRUE(third.send("GET /wait HTTP/1.1\r\n\r\n"));
    served.release();
    for (auto& c : waiting) EXPECT_EQ(statusOf(c->answer()), 200);
    EXPECT_EQ(statusOf(third.answer()), 200);
}

// Heads a client could send to make the server hold memory or misread who it is talking to.
TEST(ShellServerTest, HostileHeadsAreRefusedWithNoMoreThanTheirCapRead) {
    plat::web::HeadRules rules{.maxBytes = 16 * 1024, .maxFields = 32};
    rules.hostAllowed = [](std::string_view host) { return host == "good"; };
    auto limits = shortDeadlines();
    limits.head = 20s;
    Served served(2, limits, rules);
    const std::string pad = "X-Pad: " + std::string(4000, 'a') + "\r\n";
    struct Case {
        const char* what;
        std::string head;
        // Sent again and again after the head until the server answers (or 64 MiB went out).
        std::string endless;
        int status;
    };
    const Case cases[] = {
        {"more fields than the cap", "GET /small HTTP/1.1\r\nHost: good\r\n", "X-A: b\r\n", 431},
        {"a head larger than the cap", "GET /small HTTP/1.1\r\nHost: good\r\n", pad, 431},
        {"one line that never ends", "GET /small HTTP/1.1\r\nHost: good\r\nX-Long: ", std::string(4096, 'a'), 431},
        {"a request line that never ends", "GET /", std::string(4096, 'a'), 431},
        {"a foreign Host, then lines without end", "GET /small HTTP/1.1\r\nHost: evil.example\r\n", pad, 403},
        {"a foreign Host after other fields", "GET /small HTTP/1.1\r\nAccept: */*\r\nHost: good:1\r\n", pad, 403},
        {"a second Host", "GET /small HTTP/1.1\r\nHost: good\r\nhost: good\r\n\r\n", "", 400},
        {"a NUL in a field name", "GET /small HTTP/1.1\r\nHost: good\r\nX-\0A: b\r\n\r\n"s, "", 400},
        {"a non-ASCII field name", "GET /small HTTP/1.1\r\nHost: good\r\nX-\xc3\xa9: b\r\n\r\n", "", 400},
        {"a blank before the colon", "GET /small HTTP/1.1\r\nHost : good\r\n\r\n", "", 400},
        {"a field folded onto the next line", "GET /small HTTP/1.1\r\nHost: good\r\nX-A: b\r\n c\r\n\r\n", "", 400},
        {"a line ended by LF alone", "GET /small HTTP/1.1\r\nHost: good\nHost: evil\r\n\r\n", "", 400},
        {"a NUL in a field value", "GET /small HTTP/1.1\r\nHost: good\r\nX-A: \0\r\n\r\n"s, "", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Conn conn(served.port());
        ASSERT_TRUE(conn.send(c.head));
        std::atomic<bool> answered{false};
        std::thread flood([&] {
            for (std::size_t sent = 0; !c.endless.empty() && !answered && sent < (64u << 20); sent += c.endless.size())
                if (!conn.send(c.endless)) break;
        });
        const std::string answer = conn.answer();
        answered = true;
        flood.join();
        EXPECT_EQ(statusOf(answer), c.status) << answer.substr(0, 200);
        EXPECT_NE(answer.find("Connection: close"), std::string::npos);
    }
    // The gate never held much more than one head's cap for each of them.
    EXPECT_LT(served.server().gatePeakBytes(), 2 * (rules.maxBytes + 16 * 1024));
    // A head within the caps is served.
    Conn fine(served.port());
    ASSERT_TRUE(fine.send("GET /small HTTP/1.1\r\nHost: good\r\n" + std::string(pad) + "\r\n"));
    EXPECT_EQ(statusOf(fine.answer()), 200);
}

// Waits, up to half a minute, until `done` holds.
bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 3000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

TEST(ShellServerTest, PastItsCapTheGateShedsStrangersNewestFirstAndKeepsTrustedConnections) {
    auto limits = shortDeadlines();
    limits.idle = 20s;
    limits.head = 20s;
    limits.waitingConnections = 8;
    // A connection that has not sent its first bytes the moment it comes counts as silent at once.
    limits.firstBytes = 0s;
    plat::web::HeadRules rules{.maxBytes = 8 * 1024, .maxFields = 64};
    rules.trusted = [](const plat::web::RequestHead& head) { return head.field("X-Key") == "k"; };
    Served served(1, limits, rules);
    const plat::web::ShellServer& server = served.server();
    // Two connections kept alive after a trusted request, and one after a stranger's.
    std::vector<std::unique_ptr<Conn>> trusted;
    for (int i = 0; i < 2; ++i) {
        trusted.push_back(std::make_unique<Conn>(served.port()));
        ASSERT_TRUE(trusted.back()->send("GET /small HTTP/1.1\r\nX-Key: k\r\n\r\n"));
        ASSERT_EQ(statusOf(trusted.back()->answer()), 200);
    }
    Conn stranger(served.port());
    ASSERT_TRUE(stranger.send("GET /small HTTP/1.1\r\nX-Key: guess\r\n\r\n"));
    ASSERT_EQ(statusOf(stranger.answer()), 200);
    ASSERT_TRUE(eventually([&] { return server.gateConnections() == 3; }));
    // Twice the cap of connections, each with most of a head's cap sent and no end to it; the first
    // five each held before the next comes, which fills the gate.
    std::vector<std::unique_ptr<Conn>> heavy;
    for (int i = 0; i < 16; ++i) {
        const std::size_t before = server.gateBytes();
        heavy.push_back(std::make_unique<Conn>(served.port()));
        ASSERT_TRUE(heavy.back()->send("GET /small HTTP/1.1\r\nX-A: " + std::string(7000, 'a')));
        if (i < 5) {
            ASSERT_TRUE(eventually([&] { return server.gateBytes() > before; }));
        }
    }
    // The newest strangers went first (a new one whose bytes the gate had not yet seen, or the idle one,
    // before any head under way): the cap is kept, the first heads stand and so do the trusted
    // connections.
    auto open = [](std::vector<std::unique_ptr<Conn>>& conns) {
        std::size_t n = 0;
        for (auto& c : conns) n += c->quiet() ? 1 : 0;
        return n;
    };
    auto strangers = [&] { return open(heavy) + (stranger.quiet() ? 1 : 0); };
    ASSERT_TRUE(eventually([&] { return strangers() == 6; })) << strangers() << " strangers stand";
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(heavy[static_cast<std::size_t>(i)]->quiet()) << i;
    EXPECT_EQ(open(trusted), 2u);
    EXPECT_LE(server.gatePeakBytes(), 9 * 16 * 1024u);
    // The trusted connections carry their next requests.
    for (auto& c : trusted) {
        ASSERT_TRUE(c->send("GET /small HTTP/1.1\r\nX-Key: k\r\n\r\n"));
        EXPECT_EQ(statusOf(c->answer()), 200);
    }
}

TEST(ShellServerTest, ANewConnectionIsServedWhenTheGateIsFullOfHeads) {
    auto limits = shortDeadlines();
    limits.head = 20s;
    limits.waitingConnections = 8;
    Served served(1, limits, {.maxBytes = 8 * 1024, .maxFields = 64});
    std::vector<std::unique_ptr<Conn>> heavy;
    for (int i = 0; i < 16; ++i) {
        heavy.push_back(std::make_unique<Conn>(served.port()));
        ASSERT_TRUE(heavy.back()->send("GET /small HTTP/1.1\r\nX-A: " + std::string(7000, 'a')));
    }
    // Whether or not its head is in when the gate first looks, the new connection outlasts the heads.
    Conn asking(served.port());
    ASSERT_TRUE(asking.send("GET /small HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(statusOf(asking.answer()), 200);
    EXPECT_LE(served.server().gateConnections(), 8u);
}

TEST(ShellServerTest, AHeadIsCheckedAsItComesIn) {
    plat::web::HeadRules rules{.maxBytes = 64, .maxFields = 2};
    rules.hostAllowed = [](std::string_view host) { return host == "good"; };
    rules.onceOnly = {"X-Once"};
    using V = plat::web::HeadCheck::Verdict;
    struct Case {
        std::string bytes;
        V verdict;
        int status;
    };
    const Case cases[] = {
        {"", V::incomplete, 0},
        {"GET / HTTP/1.1\r\nHost: go", V::incomplete, 0},
        {"GET / HTTP/1.1\r\nHost: good\r\n", V::incomplete, 0},
        {"GET / HTTP/1.1\r\nHost:  good \r\nA: b\r\n\r\nbody", V::complete, 0},
        {"GET / HTTP/1.1\r\nHost: bad\r\n", V::refused, 403},
        {"GET / HTTP/1.1\r\nA: b\r\nB: c\r\nC: d\r\n", V::refused, 431},
        {"GET /" + std::string(64, 'a'), V::refused, 431},
        {"GET / HTTP/1.1\r\nA: " + std::string(70, 'a') + "\r\n", V::refused, 431},
        {"\r\nGET / HTTP/1.1\r\n\r\n", V::refused, 400},
        {"GET/HTTP/1.1\r\n\r\n", V::refused, 400},
        {"GET / HTTP/1.1\r\n: b\r\n\r\n", V::refused, 400},
        {"GET / HTTP/1.1\r\nX-Once: a\r\nx-once: a\r\n", V::refused, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        plat::web::RequestHead head;
        const plat::web::HeadCheck check = plat::web::checkHead(c.bytes, rules, &head);
        EXPECT_EQ(check.verdict, c.verdict);
        EXPECT_EQ(check.status, c.status);
        if (check.verdict == V::complete) {
            EXPECT_EQ(c.bytes.substr(check.headBytes), "body");
            EXPECT_EQ(head.method, "GET");
            EXPECT_EQ(head.target, "/");
            EXPECT_EQ(head.field("HOST"), "good");
            EXPECT_EQ(head.field("a"), "b");
            EXPECT_FALSE(head.field("c"));
        }
    }
}

TEST(ShellServerTest, AConnectionCarriesItsRequestsOneAfterAnother) {
    Served served(2, shortDeadlines());
    Conn conn(served.port());
    // One after the other, and two sent at once: the second waits in what was read with the first.
    ASSERT_TRUE(conn.send("GET /small HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(statusOf(conn.answer()), 200);
    ASSERT_TRUE(conn.send("POST /body HTTP/1.1\r\nContent-Length: 5\r\n\r\nhelloGET /small HTTP/1.1\r\n\r\n"));
    const std::string posted = conn.answer();
    EXPECT_EQ(statusOf(posted), 200);
    EXPECT_TRUE(posted.ends_with("\r\n\r\n5")) << posted;
    EXPECT_EQ(statusOf(conn.answer()), 200);
    ASSERT_TRUE(conn.send("GET /small HTTP/1.1\r\nConnection: close\r\n\r\n"));
    EXPECT_EQ(statusOf(conn.answer()), 200);
    EXPECT_TRUE(conn.closedByPeer());
}

}  // namespace
