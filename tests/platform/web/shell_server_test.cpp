// The shell's server on its own, with deadlines short enough to watch: however a client trickles a
// request or drains an answer, its connection holds a worker no longer than the deadline of what it
// is doing, and an idle connection gives its worker to one that waits.
#include "platform/web/shell_server.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "support/platform/web/socket_client.h"

namespace {

using namespace std::chrono_literals;
using webtest::Conn;
using webtest::statusOf;

constexpr std::size_t kLargeAnswer = 64 << 20;

// A server of `workers` workers under `limits`, with an answer of each size and a route that reads a body.
class Served {
public:
    Served(std::size_t workers, const plat::web::ConnectionLimits& limits) : server_(workers, limits) {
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
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~Served() {
        server_.stop();
        thread_.join();
    }
    int port() const { return port_; }

private:
    plat::web::ShellServer server_;
    int port_ = 0;
    std::thread thread_;
};

// Deadlines of a fraction of a second, and steps far longer: only a whole deadline can cut a client
// that does something every few milliseconds.
plat::web::ConnectionLimits shortDeadlines() {
    return {.idle = 500ms,
            .idleGrace = 50ms,
            .head = 300ms,
            .body = 300ms,
            .answer = 300ms,
            .step = 20s,
            .requestsPerConnection = 20};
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

TEST(ShellServerTest, AnIdleConnectionGivesItsWorkerToAConnectionThatWaits) {
    // Idle connections would be kept a minute, far longer than this test waits for its answer.
    auto limits = shortDeadlines();
    limits.idle = 60s;
    Served served(2, limits);
    Conn first(served.port()), second(served.port());
    ASSERT_TRUE(first.connected() && second.connected());
    Conn asking(served.port());
    ASSERT_TRUE(asking.send("GET /small HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(statusOf(asking.answer()), 200);
    EXPECT_TRUE(!first.quiet() || !second.quiet()) << "no idle connection was closed to make room";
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
