// The browser shell through a real socket, as another local program would speak to it: what it
// refuses before reading a body, how it caps bodies while reading them, that trickling and idle
// clients are cut and, like waiting polls, leave workers for the page, and that two shells on two
// ports keep their tokens apart.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/main_queue.h"
#include "platform/ui/font_files.h"
#include "platform/web/shell.h"
#include "support/platform/ui/ui_test_support.h"
#include "support/platform/web/socket_client.h"

namespace {

using uitest::UiTest;
using webtest::Conn;
using webtest::statusOf;

class ShellSocketTest : public UiTest {
protected:
    void SetUp() override {
        show(screen("root"));
        shell = startShell();
    }
    std::unique_ptr<plat::web::Shell> startShell(double pollSeconds = 120) {
        plat::web::ShellOptions options;
        options.port = 0;
        options.pollSeconds = pollSeconds;
        options.addressFile =
            std::filesystem::path(::testing::TempDir()) / ("kitlist-address-" + std::to_string(++shells));
        auto s = std::make_unique<plat::web::Shell>(host, options);
        s->refresh();
        EXPECT_TRUE(s->start());
        return s;
    }
    static std::string head(const plat::web::Shell& s, const std::string& line, const std::string& more = "") {
        return line + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port()) + "\r\n" + more;
    }
    static std::string withToken(const plat::web::Shell& s, const std::string& line, const std::string& more = "") {
        return head(s, line, "X-Kitlist-Token: " + s.token() + "\r\n" + more);
    }
    std::string origin() const { return "Origin: http://127.0.0.1:" + std::to_string(shell->port()) + "\r\n"; }

    std::unique_ptr<plat::web::Shell> shell;
    int shells = 0;
};

TEST_F(ShellSocketTest, ARefusedRequestIsAnsweredFromItsHeadersAndItsBodyIsNeverRead) {
    struct Case {
        const char* what;
        std::string head;
        int status;
    };
    const std::string chunked = "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n";
    const std::vector<Case> cases = {
        {"a chunked event without the token", head(*shell, "POST /api/event", origin() + chunked), 403},
        {"the token only as a cookie",
         head(*shell, "POST /api/event", origin() + "Cookie: kitlist_token=" + shell->token() + "\r\n" + chunked), 403},
        {"a foreign Origin", withToken(*shell, "POST /api/event", "Origin: http://evil.example\r\n" + chunked), 403},
        {"a foreign Host",
         "POST /api/event HTTP/1.1\r\nHost: attacker.example\r\nX-Kitlist-Token: " + shell->token() + "\r\n" + chunked,
         403},
        {"an upload announced past the cap",
         withToken(*shell, "POST /api/upload?drop=1&name=a.kit3",
                   origin() + "Content-Length: " + std::to_string(plat::web::Shell::kMaxUploadBytes + 1) + "\r\n"),
         413},
        {"an event announced past its cap",
         withToken(*shell, "POST /api/event", origin() + "Content-Length: 70000\r\n"), 413},
        {"a body where no route reads one", withToken(*shell, "GET /api/tree", chunked), 400},
        {"a POST no route takes", withToken(*shell, "POST /api/tree", origin() + chunked), 404},
        {"a POST body of no stated length, which would be read until the connection ends",
         withToken(*shell, "POST /api/event", origin()), 411},
        {"the token header twice, the right one first",
         withToken(*shell, "POST /api/event", origin() + "X-Kitlist-Token: other\r\n" + chunked), 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Conn conn(shell->port());
        ASSERT_TRUE(conn.connected());
        // Only the head goes out: the answer must come without a byte of the body.
        ASSERT_TRUE(conn.send(c.head + "\r\n"));
        const std::string answer = conn.answer();
        EXPECT_EQ(statusOf(answer), c.status) << answer;
        EXPECT_NE(answer.find("Cache-Control: no-store"), std::string::npos);
        EXPECT_EQ(answer.find("Set-Cookie"), std::string::npos);
        EXPECT_TRUE(conn.closedByPeer());
    }
    EXPECT_EQ(shell->bodyBytesRead(), 0u);
}

TEST_F(ShellSocketTest, AHeadThatWouldNeverEndIsRefusedBeforeItDoes) {
    struct Case {
        const char* what;
        std::string opening;
        int status;
    };
    const std::string host = "Host: 127.0.0.1:" + std::to_string(shell->port()) + "\r\n";
    const Case cases[] = {
        {"a foreign Host", "GET / HTTP/1.1\r\nHost: attacker.example\r\n", 403},
        {"the page's own Host and no token", "GET / HTTP/1.1\r\n" + host, 431},
        {"the token", "GET /api/tree HTTP/1.1\r\n" + host + "X-Kitlist-Token: " + shell->token() + "\r\n", 431},
    };
    const std::string line = "X-Pad: " + std::string(8000, 'a') + "\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Conn conn(shell->port());
        ASSERT_TRUE(conn.send(c.opening));
        // Lines for as long as the shell reads them: far more than any head may hold.
        std::atomic<bool> answered{false};
        std::thread flood([&] {
            for (int i = 0; i < 20000 && !answered; ++i)
                if (!conn.send(line)) break;
        });
        const std::string answer = conn.answer();
        answered = true;
        flood.join();
        EXPECT_EQ(statusOf(answer), c.status) << answer.substr(0, 200);
        EXPECT_NE(answer.find("Cache-Control: no-store"), std::string::npos);
    }
}

TEST_F(ShellSocketTest, AFontFileIsReadOnceAndServedWholeFromIt) {
    const plat::ui::fonts::FontFile& font = plat::ui::fonts::files().front();
    std::ifstream in(font.path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    plat::web::Request get;
    get.method = "GET";
    get.path = "/fonts/" + font.fileName;
    get.headers["host"] = "127.0.0.1:" + std::to_string(shell->port());
    // Every answer shares the one copy read at the first request: a burst of requests adds nothing.
    const plat::web::Response first = shell->handle(get), second = shell->handle(get);
    ASSERT_TRUE(first.heldBody);
    EXPECT_EQ(first.heldBody, second.heldBody);
    for (int i = 0; i < 2; ++i) {
        Conn conn(shell->port());
        ASSERT_TRUE(conn.send(head(*shell, "GET " + get.path, "\r\n")));
        const std::string answer = conn.answer();
        EXPECT_EQ(statusOf(answer), 200);
        ASSERT_GT(answer.size(), bytes.size());
        EXPECT_EQ(answer.substr(answer.size() - bytes.size()), bytes);
        EXPECT_NE(answer.find("Content-Length: " + std::to_string(bytes.size()) + "\r\n"), std::string::npos);
    }
}

TEST_F(ShellSocketTest, AChunkedBodyIsCappedWhileItIsRead) {
    Conn conn(shell->port());
    ASSERT_TRUE(conn.connected());
    ASSERT_TRUE(conn.send(withToken(
        *shell, "POST /api/event", origin() + "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n")));
    // 16 MiB in chunks of 8 KiB, far past the events' 64 KiB: the shell stops reading at the cap.
    const std::string chunk = "2000\r\n" + std::string(0x2000, ' ') + "\r\n";
    std::size_t sent = 0;
    for (int i = 0; i < 2048 && conn.send(chunk); ++i) sent += 0x2000;
    const std::string answer = conn.answer();
    EXPECT_EQ(statusOf(answer), 413) << answer;
    EXPECT_TRUE(conn.closedByPeer());
    EXPECT_LT(sent, std::size_t{16} << 20);
    EXPECT_GT(shell->bodyBytesRead(), plat::web::Shell::kMaxEventBytes);
    EXPECT_LT(shell->bodyBytesRead(), plat::web::Shell::kMaxEventBytes + 0x2000 + 4096);
}

TEST_F(ShellSocketTest, TricklingClientsAreCutAtTheirDeadlineAndThePageIsAnsweredMeanwhile) {
    const std::string since = "GET /api/tree?since=" + std::to_string(shell->revision());
    // More trickling clients than workers: each sends its head a byte at a time and never ends it.
    std::vector<std::unique_ptr<Conn>> slow;
    for (std::size_t i = 0; i < plat::web::Shell::kWorkers + 16; ++i) {
        slow.push_back(std::make_unique<Conn>(shell->port()));
        ASSERT_TRUE(slow.back()->send("GET / HTTP/1.1\r\nX-Slow: "));
    }
    struct Trickle {
        std::atomic<bool> done{false};
        std::thread thread;
        ~Trickle() {
            done = true;
            if (thread.joinable()) thread.join();
        }
    } trickle;
    trickle.thread = std::thread([&] {
        while (!trickle.done) {
            for (auto& c : slow) c->send("a");
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    });
    // Eight pages, each with its poll waiting for a change that does not come.
    std::vector<std::unique_ptr<Conn>> polls;
    for (int i = 0; i < 8; ++i) {
        polls.push_back(std::make_unique<Conn>(shell->port()));
        ASSERT_TRUE(
            polls.back()->send(withToken(*shell, since, "X-Kitlist-Page: page" + std::to_string(i) + "\r\n\r\n")));
    }
    // The page's own requests are answered while the clients go on trickling: at the latest once the
    // first of them have reached their deadline.
    for (int i = 0; i < 3; ++i) {
        Conn page(shell->port());
        ASSERT_TRUE(page.send(withToken(*shell, "GET /api/tree", "Connection: close\r\n\r\n")));
        EXPECT_EQ(statusOf(page.answer()), 200);
    }
    Conn script(shell->port());
    ASSERT_TRUE(script.send(head(*shell, "GET /app.js", "\r\n")));
    EXPECT_EQ(statusOf(script.answer()), 200);
    // Every trickling client is cut though it keeps sending, and none is served the page it asked for.
    for (auto& c : slow) {
        EXPECT_NE(statusOf(c->answer()), 200);
        ASSERT_TRUE(c->closedByPeer()) << "a trickling client kept its connection";
    }
    for (auto& p : polls) EXPECT_TRUE(p->quiet()) << "a poll was answered before anything changed";

    // A page's new poll answers its older one, which the browser may have given up on.
    Conn again(shell->port());
    ASSERT_TRUE(again.send(withToken(*shell, since, "X-Kitlist-Page: page0\r\n\r\n")));
    EXPECT_EQ(statusOf(polls[0]->answer()), 200);
    EXPECT_TRUE(again.quiet());
}

TEST_F(ShellSocketTest, IdleConnectionsLeaveWorkersForThePageAndAreClosed) {
    struct Case {
        const char* what;
        bool askOnce;  // kept alive after one answer, else never a byte sent
    };
    for (const Case c : {Case{"connections that never send a byte", false}, Case{"kept-alive connections", true}}) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<Conn>> idle;
        for (std::size_t i = 0; i < plat::web::Shell::kWorkers + 16; ++i) {
            idle.push_back(std::make_unique<Conn>(shell->port()));
            ASSERT_TRUE(idle.back()->connected());
            if (c.askOnce) {
                ASSERT_TRUE(idle.back()->send(withToken(*shell, "GET /api/tree", "\r\n")));
                const std::string answer = idle.back()->answer();
                ASSERT_EQ(statusOf(answer), 200);
                ASSERT_EQ(answer.find("Connection: close"), std::string::npos) << "the connection was not kept alive";
            }
        }
        for (int i = 0; i < 3; ++i) {
            Conn page(shell->port());
            ASSERT_TRUE(page.send(withToken(*shell, "GET /api/tree", "\r\n")));
            EXPECT_EQ(statusOf(page.answer()), 200);
        }
        for (auto& conn : idle) ASSERT_TRUE(conn->closedByPeer()) << "an idle connection was kept";
    }
}

// Strangers opening and closing connections as fast as they can, from several threads: the page still
// gets every one of its files and an answer to every tap. The bound is each answer's: a read gives up
// after kGuardSeconds, far longer than any answer takes even on a busy machine under ASan.
TEST_F(ShellSocketTest, AConnectFloodLeavesThePageEveryFileAndEveryTap) {
    constexpr int kFloodThreads = 4, kRounds = 8, kTapsPerRound = 3, kGuardSeconds = 60;
    const std::vector<std::string> files = {"/", "/app.js", "/app.css", "/api.js", "/fonts.css"};
    std::atomic<bool> flooding{true};
    std::atomic<long> floodConnections{0};
    std::vector<std::thread> flood;
    for (int i = 0; i < kFloodThreads; ++i)
        flood.emplace_back([&] {
            while (flooding) {
                Conn c(shell->port());
                if (c.connected()) ++floodConnections;
            }
        });
    auto tapRequest = [&] {
        const std::string tap = R"({"type":"back","rev":)" + std::to_string(shell->revision()) + "}";
        return withToken(*shell, "POST /api/event",
                         origin() + "Content-Type: application/json\r\nContent-Length: " + std::to_string(tap.size()) +
                             "\r\n\r\n" + tap);
    };
    std::vector<std::string> failures;
    int filesAnswered = 0, tapsAnswered = 0;
    std::atomic<bool> done{false};
    std::thread page([&] {
        // The flood is well under way before the page starts, and goes on until it is done.
        while (floodConnections < 2000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (int round = 0; round < kRounds; ++round) {
            // The files one after another on one kept-alive connection, as a browser loads them.
            Conn loads(shell->port(), kGuardSeconds);
            for (const std::string& file : files) {
                const std::string answer =
                    loads.send(head(*shell, "GET " + file, "\r\n")) ? loads.answer() : std::string{};
                if (statusOf(answer) == 200)
                    ++filesAnswered;
                else
                    failures.push_back("round " + std::to_string(round) + " " + file + ": " + answer.substr(0, 80));
            }
            Conn taps(shell->port(), kGuardSeconds);
            for (int t = 0; t < kTapsPerRound; ++t) {
                const std::string answer = taps.send(tapRequest()) ? taps.answer() : std::string{};
                if (statusOf(answer) == 200)
                    ++tapsAnswered;
                else
                    failures.push_back("round " + std::to_string(round) + " tap " + std::to_string(t) + ": " +
                                       answer.substr(0, 80));
            }
        }
        done = true;
    });
    // Taps are applied on the main thread.
    while (!done) {
        plat::rt::MainQueue::shared().runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    page.join();
    flooding = false;
    for (auto& t : flood) t.join();
    EXPECT_EQ(filesAnswered, kRounds * static_cast<int>(files.size()));
    EXPECT_EQ(tapsAnswered, kRounds * kTapsPerRound);
    for (const std::string& f : failures) ADD_FAILURE() << f;
    EXPECT_GT(floodConnections, 2000);
}

TEST_F(ShellSocketTest, APollPastTheCapIsToldToComeBackAndTheOthersStillWait) {
    const std::string since = "GET /api/tree?since=" + std::to_string(shell->revision());
    std::vector<std::unique_ptr<Conn>> polls;
    for (std::size_t i = 0; i <= plat::web::Shell::kMaxWaitingPolls; ++i) {
        polls.push_back(std::make_unique<Conn>(shell->port()));
        ASSERT_TRUE(polls.back()->send(withToken(*shell, since, "X-Kitlist-Page: p" + std::to_string(i) + "\r\n\r\n")));
    }
    // Whichever came last finds the cap full and is answered at once; the others wait on.
    std::size_t answered = polls.size();
    for (int round = 0; round < 3000 && answered == polls.size(); ++round) {
        for (std::size_t i = 0; i < polls.size(); ++i)
            if (!polls[i]->quiet()) answered = i;
        if (answered == polls.size()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_LT(answered, polls.size());
    const std::string answer = polls[answered]->answer();
    EXPECT_EQ(statusOf(answer), 429) << answer;
    EXPECT_NE(answer.find("Retry-After: 1"), std::string::npos);
    for (std::size_t i = 0; i < polls.size(); ++i) {
        if (i == answered) continue;
        EXPECT_TRUE(polls[i]->quiet()) << i;
    }
}

TEST_F(ShellSocketTest, SnapshotsGoOutUncompressedToABrowserThatAcceptsCompression) {
    // A browser names every encoding it takes; the snapshot of an event's answer and of a poll still
    // comes as plain JSON text (compressing it cost more than sending it to this machine).
    const std::string accepts = "Accept-Encoding: gzip, deflate, br\r\n";
    const std::string event = R"({"type":"back","rev":0})";
    struct Case {
        const char* what;
        std::string request;
    };
    const Case cases[] = {
        {"an event's answer", withToken(*shell, "POST /api/event",
                                        origin() + accepts + "Content-Type: application/json\r\nContent-Length: " +
                                            std::to_string(event.size()) + "\r\n\r\n" + event)},
        {"a poll", withToken(*shell, "GET /api/tree", accepts + "\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The event is applied on the main thread: it runs here while the answer is awaited.
        std::atomic<bool> done{false};
        std::string answer;
        std::thread client([&] {
            Conn conn(shell->port());
            if (conn.send(c.request)) answer = conn.answer();
            done = true;
        });
        while (!done) {
            plat::rt::MainQueue::shared().runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        client.join();
        const std::size_t headEnd = answer.find("\r\n\r\n");
        ASSERT_NE(headEnd, std::string::npos) << answer;
        EXPECT_EQ(answer.substr(0, headEnd).find("Content-Encoding"), std::string::npos) << answer.substr(0, headEnd);
        EXPECT_NE(answer.find("Content-Type: application/json"), std::string::npos);
        const std::string body = answer.substr(headEnd + 4);
        EXPECT_TRUE(body.starts_with("{\"") && body.find("\"tree\":{") != std::string::npos) << body.substr(0, 60);
    }
}

TEST_F(ShellSocketTest, TwoShellsOnTwoPortsAnswerOnlyTheirOwnTokens) {
    auto second = startShell();
    ASSERT_NE(second->port(), shell->port());
    ASSERT_NE(second->token(), shell->token());
    auto treeStatus = [](const plat::web::Shell& at, const std::string& token) {
        Conn c(at.port());
        c.send("GET /api/tree HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(at.port()) +
               "\r\nX-Kitlist-Token: " + token + "\r\nConnection: close\r\n\r\n");
        return statusOf(c.answer());
    };
    EXPECT_EQ(treeStatus(*shell, shell->token()), 200);
    EXPECT_EQ(treeStatus(*second, second->token()), 200);
    EXPECT_EQ(treeStatus(*shell, second->token()), 403);
    EXPECT_EQ(treeStatus(*second, shell->token()), 403);
    // The page of one is served by the other without leaking anything: no cookie is ever set.
    Conn page(second->port());
    ASSERT_TRUE(page.send(head(*second, "GET /?token=" + second->token(), "\r\n")));
    const std::string answer = page.answer();
    EXPECT_EQ(statusOf(answer), 200);
    EXPECT_EQ(answer.find("Set-Cookie"), std::string::npos);
    EXPECT_NE(answer.find("Referrer-Policy: no-referrer"), std::string::npos);
}

}  // namespace
