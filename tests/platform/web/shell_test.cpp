// The browser shell through its request handler: what it refuses, what a tap and typing do, what the
// snapshot sends for a long table, and that ids name one object for good.
#include "platform/web/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "demo_screen.h"
#include "gesture_screen.h"
#include "more_screen.h"
#include "platform/runtime/bundle.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/paths.h"
#include "platform/text/environment.h"
#include "platform/text/wall_clock.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/circular_progress_view.h"
#include "platform/ui/floating_label_text_field.h"
#include "platform/ui/font_files.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/print_interaction.h"
#include "platform/ui/progress_display.h"
#include "platform/ui/reveal_view_controller.h"
#include "platform/ui/segmented_control.h"
#include "platform/ui/switch.h"
#include "platform/ui/text_shaper.h"
#include "platform/ui/url.h"
#include "platform/web/mail_draft.h"
#include "support/platform/ui/table_test_support.h"
#include "support/service_check.h"

namespace {

using nlohmann::json;
using plat::web::Request;
using plat::web::Response;

constexpr int kPort = 4321;

// Every node of the tree, depth first, with the layer it is in.
void eachNode(const json& node, const std::function<void(const json&)>& f) {
    f(node);
    if (node.contains("c"))
        for (auto& c : node["c"]) eachNode(c, f);
}

class ShellTest : public uitest::UiTest {
protected:
    void showGreeter() {
        screen = plat::ui::make<webtest::GreetingScreen>();
        nav = plat::ui::make<plat::ui::NavigationController>(screen);
        show(nav);
        makeShell();
    }
    void makeShell() {
        plat::web::ShellOptions options;
        options.pollSeconds = 0;
        shell = std::make_unique<plat::web::Shell>(host, options);
        shell->setPortForChecks(kPort);
        shell->refresh();
    }

    Request get(const std::string& path) {
        Request r;
        r.method = "GET";
        r.path = path;
        r.headers["host"] = "127.0.0.1:" + std::to_string(kPort);
        r.headers["x-kitlist-token"] = shell->token();
        return r;
    }
    Request post(const json& event) {
        Request r = get("/api/event");
        r.method = "POST";
        r.headers["origin"] = "http://127.0.0.1:" + std::to_string(kPort);
        r.body = event.dump();
        return r;
    }
    json event(const std::string& type, json fields = json::object()) {
        fields["type"] = type;
        fields["rev"] = shell->revision();
        return fields;
    }
    json tree() {
        Response r = shell->handle(get("/api/tree"));
        EXPECT_EQ(r.status, 200);
        return json::parse(r.body);
    }
    // The first node with that accessibility identifier in the served tree.
    json node(const std::string& ax) {
        json found;
        const json shownTree = tree();
        for (auto& layer : shownTree["tree"]["layers"])
            eachNode(layer["view"], [&](const json& n) {
                if (found.is_null() && n.value("ax", "") == ax) found = n;
            });
        return found;
    }
    std::uint64_t idOf(const std::string& ax) { return node(ax).at("id").get<std::uint64_t>(); }
    // The last table in the served tree.
    json tableNode() {
        json t;
        const json shownTree = tree();
        for (auto& layer : shownTree["tree"]["layers"])
            eachNode(layer["view"], [&](const json& n) {
                if (n["k"] == "TableView") t = n;
            });
        return t;
    }

    std::shared_ptr<webtest::GreetingScreen> screen;
    std::shared_ptr<plat::ui::NavigationController> nav;
    std::unique_ptr<plat::web::Shell> shell;
};

TEST_F(ShellTest, RefusedRequestsChangeNothing) {
    showGreeter();
    const std::uint64_t greetId = idOf("greet");
    auto tap = [&] { return event("tap", {{"id", greetId}}); };
    struct Case {
        const char* what;
        std::function<Request()> request;
        int status;
    };
    const std::string port = std::to_string(kPort);
    std::vector<Case> cases = {
        {"no token",
         [&] {
             Request r = post(tap());
             r.headers.erase("x-kitlist-token");
             return r;
         },
         403},
        {"a wrong token",
         [&] {
             Request r = post(tap());
             r.headers["x-kitlist-token"] = std::string(32, '0');
             return r;
         },
         403},
        {"the token only as a cookie, as an older page set it",
         [&] {
             Request r = post(tap());
             r.headers.erase("x-kitlist-token");
             r.headers["cookie"] = "kitlist_token=" + shell->token();
             return r;
         },
         403},
        {"the token only in the query of an event",
         [&] {
             Request r = post(tap());
             r.headers.erase("x-kitlist-token");
             r.query["token"] = shell->token();
             return r;
         },
         403},
        {"a token one character short",
         [&] {
             Request r = post(tap());
             r.headers["x-kitlist-token"] = shell->token().substr(1);
             return r;
         },
         403},
        {"a foreign Host",
         [&] {
             Request r = post(tap());
             r.headers["host"] = "attacker.example:" + port;
             return r;
         },
         403},
        {"the right host on another port",
         [&] {
             Request r = post(tap());
             r.headers["host"] = "127.0.0.1:1";
             return r;
         },
         403},
        {"no Origin",
         [&] {
             Request r = post(tap());
             r.headers.erase("origin");
             return r;
         },
         403},
        {"a foreign Origin",
         [&] {
             Request r = post(tap());
             r.headers["origin"] = "http://attacker.example";
             return r;
         },
         403},
        {"an oversized body",
         [&] {
             json e = tap();
             e["pad"] = std::string(plat::web::Shell::kMaxEventBytes, 'x');
             return post(e);
         },
         413},
        {"malformed JSON",
         [&] {
             Request r = post(tap());
             r.body = "{\"type\":\"tap\",";
             return r;
         },
         400},
        {"an id of the wrong type",
         [&] {
             return post(event("tap", {{"id", std::to_string(greetId)}}));
         },
         400},
        {"a revision of the wrong type",
         [&] {
             json e = tap();
             e["rev"] = "1";
             return post(e);
         },
         400},
        {"an unknown event type",
         [&] {
             return post(event("explode", {{"id", greetId}}));
         },
         400},
        {"a tap without a target", [&] { return post(event("tap")); }, 400},
        {"an unknown node id",
         [&] {
             return post(event("tap", {{"id", greetId + 100000}}));
         },
         409},
        {"a kind that names nothing, on a stale revision",
         [&] {
             json e = event("back");
             e["rev"] = shell->revision() - 1;
             return post(e);
         },
         409},
        {"a kind that names nothing, on a revision from the future",
         [&] {
             json e = event("back");
             e["rev"] = shell->revision() + 1;
             return post(e);
         },
         409},
    };
    // The accepted form, first, shows that what the cases refuse would have had an effect.
    ASSERT_EQ(shell->handle(post(tap())).status, 200);
    ASSERT_EQ(screen->greetings, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint64_t rev = shell->revision();
        Response r = shell->handle(c.request());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(screen->greetings, 1);
        EXPECT_EQ(shell->revision(), rev);
    }
    // The tree, searches and pictures need the token too (pictures may carry it in their query, the
    // tree may not), and everything needs the right Host.
    for (const char* path : {"/api/tree", "/api/search", "/api/image/0123456789abcdef", "/api/download/0a"}) {
        SCOPED_TRACE(path);
        Request r = get(path);
        r.headers.erase("x-kitlist-token");
        EXPECT_EQ(shell->handle(r).status, 403);
        r.headers["cookie"] = "kitlist_token=" + shell->token();
        EXPECT_EQ(shell->handle(r).status, 403);
        Request foreign = get(path);
        foreign.headers["host"] = "localhost.attacker.example:" + port;
        EXPECT_EQ(shell->handle(foreign).status, 403);
    }
    Request treeByQuery = get("/api/tree");
    treeByQuery.headers.erase("x-kitlist-token");
    treeByQuery.query["token"] = shell->token();
    EXPECT_EQ(shell->handle(treeByQuery).status, 403);
    // A body where no route reads one is refused from its headers.
    Request withBody = get("/api/tree");
    withBody.headers["transfer-encoding"] = "chunked";
    EXPECT_EQ(shell->handle(withBody).status, 400);
}

// A label that shrinks its text to fit one line is sent in the size that fits its width, so the page
// draws an amount of four digits whole in the pack screen's circle (27 points inside) instead of "1…".
// The app holds back what its first screen does not need until the page has that screen: the hook
// runs once, on the main thread, after the first answer that carried a snapshot, and not for an
// answer without one.
TEST_F(ShellTest, TheFirstServedSnapshotIsToldOnceOnTheMainThread) {
    screen = plat::ui::make<webtest::GreetingScreen>();
    nav = plat::ui::make<plat::ui::NavigationController>(screen);
    show(nav);
    int told = 0;
    bool onMain = false;
    plat::web::ShellOptions options;
    options.pollSeconds = 0;
    options.firstTreeServed = [&] {
        ++told;
        onMain = plat::rt::MainQueue::isMainThread();
    };
    shell = std::make_unique<plat::web::Shell>(host, options);
    shell->setPortForChecks(kPort);

    EXPECT_EQ(json::parse(shell->handle(get("/api/tree")).body)["tree"], nullptr);
    host.settle();
    EXPECT_EQ(told, 0) << "an answer without a snapshot gives the page no screen";

    shell->refresh();
    // Asked from an HTTP thread, as the page's requests come.
    std::thread page([&] { EXPECT_EQ(shell->handle(get("/api/tree")).status, 200); });
    page.join();
    EXPECT_EQ(told, 0) << "told on the main thread's next turn, not on the HTTP thread";
    host.settle();
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(onMain);

    tree();
    host.settle();
    EXPECT_EQ(told, 1);
}

TEST_F(ShellTest, ALabelThatShrinksItsTextIsSentInTheSizeThatFits) {
    showGreeter();
    auto label = screen->greeting;
    label->setFrame({16, 120, 27, 27});
    label->setFont(plat::ui::Font::systemFont(17));
    label->setMinimumScaleFactor(0.5);
    label->setText("1000");
    shell->refresh();
    EXPECT_EQ(node("greeting")["fontSize"].get<double>(), 17);  // not adjusting: cut at its edge
    label->setAdjustsFontSizeToFitWidth(true);
    shell->refresh();
    const double sent = node("greeting")["fontSize"].get<double>();
    EXPECT_LT(sent, 17);
    EXPECT_GE(sent, 17 * 0.5);
    EXPECT_LE(plat::ui::text::shapedWidth("1000", plat::ui::Font::systemFont(sent)), 27);
    label->setText("7");
    shell->refresh();
    EXPECT_EQ(node("greeting")["fontSize"].get<double>(), 17);  // fits as it is
}

TEST_F(ShellTest, ThePageLoadsWithoutTheTokenAndSetsNoCookieAndNoAnswerIsCachedOrReferred) {
    showGreeter();
    // A reload of the page, whose address no longer holds the token, finds the page's files; the
    // page takes the token from sessionStorage.
    for (const char* path :
         {"/", "/api.js", "/app.js", "/home.js", "/symbols.js", "/app.css", "/icon.png", "/favicon.ico"}) {
        SCOPED_TRACE(path);
        Request r = get(path);
        r.headers.erase("x-kitlist-token");
        r.headers["host"] = "localhost:" + std::to_string(kPort);
        Response res = shell->handle(r);
        ASSERT_EQ(res.status, 200);
        Request foreign = r;
        foreign.headers["host"] = "attacker.example:" + std::to_string(kPort);
        EXPECT_EQ(shell->handle(foreign).status, 403);
    }
    Request first = get("/");
    first.query["token"] = shell->token();
    Response page = shell->handle(first);
    EXPECT_NE(page.body.find("<script src=\"/api.js\"></script>"), std::string::npos);
    // The page's icon is its own picture: the browser asks for none it cannot have (a 403 in its console).
    EXPECT_NE(page.body.find("<link rel=\"icon\" type=\"image/png\" href=\"/icon.png\">"), std::string::npos);
    for (const char* path : {"/icon.png", "/favicon.ico"}) {
        Response icon = shell->handle(get(path));
        EXPECT_EQ(icon.contentType, "image/png") << path;
        EXPECT_EQ(icon.body.rfind("\x89PNG\r\n\x1a\n", 0), 0u) << path;
    }
    EXPECT_EQ(shell->token().size(), 32u);  // 128 bits in hex
    auto headerOf = [](const Response& res, const std::string& name) {
        std::string value;
        for (auto& [k, v] : res.headers)
            if (k == name) value = v;
        return value;
    };
    auto withoutToken = [&](Request r) {
        r.headers.erase("x-kitlist-token");
        return r;
    };
    auto withQuery = [](Request r, const std::string& key, const std::string& value) {
        r.query[key] = value;
        return r;
    };
    const std::string font = plat::ui::fonts::files().front().fileName;
    struct Case {
        Request request;
        const char* cacheControl;
    };
    // Only a font file may be kept, for an hour: the system's public fonts. Whatever else the routes
    // answer, app data and refusals alike, is kept nowhere.
    const Case cases[] = {
        {first, "no-store"},
        {get("/app.js"), "no-store"},
        {get("/fonts.css"), "no-store"},
        {get("/api/tree"), "no-store"},
        {withQuery(get("/api/search"), "q", "a"), "no-store"},
        {get("/api/image/0123456789abcdef"), "no-store"},
        {get("/api/download/0123456789abcdef"), "no-store"},
        {get("/api/print"), "no-store"},
        {get("/api/mail"), "no-store"},
        {post(event("back")), "no-store"},
        {withoutToken(get("/api/tree")), "no-store"},
        {get("/fonts/" + font), "max-age=3600"},
        {withoutToken(get("/fonts/" + font)), "max-age=3600"},
        {get("/fonts/none.ttf"), "no-store"},
        {get("/fonts/../api/tree"), "no-store"},
    };
    // This shell has no search index: its search is answered empty, and says so.
    testing_support::ExpectMissingServices missing;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.path);
        Response res = shell->handle(c.request);
        EXPECT_EQ(headerOf(res, "Set-Cookie"), "");
        EXPECT_EQ(headerOf(res, "Cache-Control"), c.cacheControl) << res.status;
        EXPECT_EQ(headerOf(res, "Referrer-Policy"), "no-referrer");
        for (auto& [k, v] : res.headers) EXPECT_NE(k.rfind("Access-Control", 0), 0u) << k;
    }
    EXPECT_EQ(missing.reports(), std::vector<std::string>{"plat::ui::setSearchHooks"});
}

TEST_F(ShellTest, ATapFromAnHttpThreadRunsOnTheMainThreadAndTheNextSnapshotShowsIt) {
    showGreeter();
    const std::uint64_t before = shell->revision();
    Request request = post(event("tap", {{"id", idOf("greet")}}));
    Response answer;
    std::thread http([&] {
        answer = shell->handle(request);
        plat::rt::MainQueue::shared().quit();
    });
    plat::rt::MainQueue::shared().run();  // the main loop serves the posted work until the thread is answered
    http.join();
    ASSERT_EQ(answer.status, 200);
    json body = json::parse(answer.body);
    EXPECT_TRUE(body["ok"].get<bool>());
    EXPECT_GT(body["rev"].get<std::uint64_t>(), before);
    EXPECT_EQ(screen->greetings, 1);
    EXPECT_TRUE(screen->greetedOnMainThread);
    EXPECT_EQ(node("greeting")["text"], "Hello, you!");
    EXPECT_EQ(tree()["rev"].get<std::uint64_t>(), body["rev"].get<std::uint64_t>());
    // The answer carries that snapshot: the page needs no second request to show the change.
    std::string shown;
    eachNode(body["tree"]["layers"][0]["view"], [&](const json& n) {
        if (n.value("ax", "") == "greeting") shown = n.value("text", "");
    });
    EXPECT_EQ(shown, "Hello, you!");
}

TEST_F(ShellTest, ATapAtAPointGoesThroughHitTesting) {
    showGreeter();
    json greet = node("greet");
    // The button's frame is in its superview, the screen's root view under the bar.
    auto f = greet["f"];
    auto rootView = screen->view();
    auto centre = rootView->convertPointTo({f[0].get<double>() + 5, f[1].get<double>() + 5}, nullptr);
    ASSERT_EQ(shell->handle(post(event("tap", {{"id", greet["id"]}, {"at", {centre.x, centre.y}}}))).status, 200);
    EXPECT_EQ(screen->greetings, 1);
    // A point on empty space hits nothing that greets.
    ASSERT_EQ(shell->handle(post(event("tap", {{"id", greet["id"]}, {"at", {300.0, 700.0}}}))).status, 200);
    EXPECT_EQ(screen->greetings, 1);
}

// Quick taps reach the app before the page has seen the snapshot of the one before: what they name
// still lives, so they apply; only what is gone, moved out of reach or named by a place that may mean
// something else now is refused, and every refusal carries the current snapshot for the page to show.
TEST_F(ShellTest, AnEventOnALiveObjectAppliesThoughThePageIsBehind) {
    showGreeter();
    const std::uint64_t seen = shell->revision();
    const std::uint64_t greetId = idOf("greet");
    const json greet = node("greet");
    auto rootView = screen->view();
    const auto seenAt =
        rootView->convertPointTo({greet["f"][0].get<double>() + 5, greet["f"][1].get<double>() + 5}, nullptr);
    auto behind = [&](json e) {
        e["rev"] = seen;
        return shell->handle(post(e));
    };
    auto greetingIn = [](const json& answer) {
        std::string text;
        for (auto& layer : answer["tree"]["layers"])
            eachNode(layer["view"], [&](const json& n) {
                if (n.value("ax", "") == "greeting") text = n.value("text", "");
            });
        return text;
    };

    ASSERT_EQ(shell->handle(post(event("tap", {{"id", greetId}}))).status, 200);
    ASSERT_GT(shell->revision(), seen);
    // A second tap made on the same snapshot, by id: taken, and answered with the new snapshot.
    screen->name->setText("Ada");
    Response second = behind(event("tap", {{"id", greetId}}));
    ASSERT_EQ(second.status, 200);
    EXPECT_EQ(screen->greetings, 2);
    json answer = json::parse(second.body);
    EXPECT_EQ(answer["rev"].get<std::uint64_t>(), shell->revision());
    EXPECT_EQ(greetingIn(answer), "Hello, Ada!");

    // The button has moved since: a tap at the point the page saw lands where the button is now.
    screen->greet->setFrame({250, 220, 120, 44});
    shell->refresh();
    const json local = {5.0, 5.0};
    ASSERT_EQ(behind(event("tap", {{"id", greetId}, {"at", {seenAt.x, seenAt.y}}, {"local", local}})).status, 200);
    EXPECT_EQ(screen->greetings, 3);

    struct Refused {
        const char* what;
        std::function<json()> event;
    };
    auto cover = plat::ui::make<plat::ui::View>(plat::ui::Rect{200, 200, 190, 80});
    const std::vector<Refused> refused = {
        {"a point tap without its point in the view",
         [&] {
             return event("tap", {{"id", greetId}, {"at", {seenAt.x, seenAt.y}}});
         }},
        {"a point tap whose view is covered now",
         [&] {
             rootView->addSubview(cover);
             shell->refresh();
             return event("tap", {{"id", greetId}, {"at", {seenAt.x, seenAt.y}}, {"local", local}});
         }},
        {"a row named by its index",
         [&] {
             return event("tap", {{"id", idOf("rows")}, {"row", {0, 3}}});
         }},
        {"a kind that names nothing", [&] { return event("back"); }},
        {"a view that is gone",
         [&] {
             cover->removeFromSuperview();
             screen->greet->removeFromSuperview();
             shell->refresh();
             return event("tap", {{"id", greetId}});
         }},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        const int greetings = screen->greetings;
        const json e = r.event();
        Response refusal = behind(e);
        EXPECT_EQ(refusal.status, 409);
        EXPECT_EQ(screen->greetings, greetings);
        json body = json::parse(refusal.body);
        EXPECT_EQ(body["rev"].get<std::uint64_t>(), shell->revision());
        EXPECT_EQ(body["tree"], tree()["tree"]);
    }
    // On the latest snapshot, the row by its index is taken.
    ASSERT_EQ(shell->handle(post(event("tap", {{"id", idOf("rows")}, {"row", {0, 3}}}))).status, 200);
    EXPECT_EQ(node("greeting")["text"], "Picked row 3");
}

// Rows whose picked row makes the rows above it taller a moment later, as a pack screen's group
// header gains a weight line after a tap.
class GrowingRows : public uitest::RowModel {
public:
    std::vector<double> heights = std::vector<double>(100, 44);
    std::vector<std::size_t> growOnPick;
    std::weak_ptr<plat::ui::TableView> table;
    std::optional<double> heightForRow(plat::ui::TableView&, const plat::ui::IndexPath& ip) override {
        return heights.at(static_cast<std::size_t>(ip.row));
    }
    void didSelectRow(plat::ui::TableView& t, const plat::ui::IndexPath& ip) override {
        uitest::RowModel::didSelectRow(t, ip);
        plat::rt::MainQueue::shared().after(0.3, [this] {
            for (std::size_t r : growOnPick) heights[r] += 40;
            if (auto t = table.lock()) t->reloadData();
        });
    }
};

// A shell showing a hundred growing rows, scrolled down by ten rows.
class GrowingRowsTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        for (int i = 0; i < 100; ++i) model->sections[0].push_back("Row " + std::to_string(i));
        auto tableScreen = plat::ui::make<uitest::TableScreen>(model);
        show(tableScreen);
        makeShell();
        table = tableScreen->table;
        model->table = table;
        tableId = tableNode()["id"];
        ASSERT_EQ(shell->handle(post(event("scroll", {{"id", tableId}, {"x", 0}, {"y", 440.0}}))).status, 200);
    }
    // A tap on the row's cell where the page shows it.
    json tapOn(int row) {
        auto cell = table->cellForRow({0, row});
        EXPECT_TRUE(cell);
        const auto at = cell->convertPointTo({20, 20}, nullptr);
        return event("tap", {{"id", cell->serial()}, {"at", {at.x, at.y}}, {"local", {20, 20}}});
    }
    double onScreen(int row) { return table->rectForRow({0, row}).y() - table->contentOffset().y; }

    std::shared_ptr<GrowingRows> model = std::make_shared<GrowingRows>();
    std::shared_ptr<plat::ui::TableView> table;
    json tableId;
};

// While a screen comes or goes no touch reaches either screen, as on the phone; from the moment the
// change has ended a touch reaches the arriving screen, and never the one that left or was covered.
TEST_F(ShellTest, TouchesWaitForAScreenChangeToEndAndThenReachOnlyTheArrivingScreen) {
    using plat::ui::make;
    auto& queue = plat::rt::MainQueue::shared();
    showGreeter();
    struct Case {
        const char* kind;
        double duration;
    };
    for (const Case c :
         {Case{"push", plat::ui::transition_duration::push}, Case{"pop", plat::ui::transition_duration::push},
          Case{"present", plat::ui::transition_duration::present},
          Case{"dismiss", plat::ui::transition_duration::present}}) {
        for (double at : {0.0, 0.05, 0.15, 0.3, 0.4}) {
            SCOPED_TRACE(std::string(c.kind) + " tapped at " + std::to_string(at) + " s");
            auto other = make<webtest::GreetingScreen>();
            const std::string kind = c.kind;
            // The screen left on top before the change, and the one on top after it.
            std::shared_ptr<webtest::GreetingScreen> leaving = screen, arriving = other;
            if (kind == "pop" || kind == "dismiss") std::swap(leaving, arriving);
            if (kind == "pop") nav->pushViewController(other, false);
            if (kind == "dismiss") nav->present(other, false);
            host.settle();
            if (kind == "push") nav->pushViewController(other, true);
            if (kind == "pop") nav->popViewController(true);
            if (kind == "present") nav->present(other, true);
            if (kind == "dismiss") nav->dismiss(true);
            host.settle();
            shell->refresh();
            ASSERT_EQ(tree()["tree"]["transition"].value("kind", ""), kind);
            // Ids of both buttons while both screens are shown.
            const std::uint64_t arrivingId = arriving->greet->serial(), leavingId = leaving->greet->serial();
            queue.advance(at);
            shell->refresh();
            const bool ended = at >= c.duration;
            EXPECT_EQ(tree()["tree"].contains("transition"), !ended);
            for (auto& [id, target] : {std::pair{arrivingId, arriving}, std::pair{leavingId, leaving}}) {
                const int before = target->greetings;
                Response r = shell->handle(post(event("tap", {{"id", id}})));
                if (!ended) {
                    EXPECT_EQ(r.status, 409);
                    EXPECT_EQ(json::parse(r.body).value("error", ""), "moving");
                }
                const bool reaches = ended && target == arriving;
                EXPECT_EQ(target->greetings, before + (reaches ? 1 : 0))
                    << (target == arriving ? "arriving" : "leaving");
            }
            // Back to the greeter alone, for the next case.
            queue.advance(1);
            if (nav->presentedViewController()) nav->dismiss(false);
            nav->popToRootViewController(false);
            host.settle();
            shell->refresh();
        }
    }
}

// A second tap or a double click on a row whose screen is on its way opens nothing more, also when
// it reaches the app only after the push has ended: it was made on the screen that left.
TEST_F(ShellTest, ARowTappedTwiceOpensItsScreenOnce) {
    showGreeter();
    screen->rows->picked = [this](int) { nav->pushViewController(plat::ui::make<webtest::GreetingScreen>(), true); };
    const std::uint64_t before = shell->revision();
    const json tap = event("tap", {{"id", idOf("rows")}, {"row", {0, 3}}});
    ASSERT_EQ(shell->handle(post(tap)).status, 200);
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    plat::rt::MainQueue::shared().advance(0.08);
    EXPECT_EQ(shell->handle(post(tap)).status, 409);  // the double click's second click
    plat::rt::MainQueue::shared().advance(1);
    shell->refresh();
    json late = tap;
    late["rev"] = before;  // made before the push: it aimed at the overview that has left since
    EXPECT_EQ(shell->handle(post(late)).status, 409);
    EXPECT_EQ(nav->viewControllers().size(), 2u);
}

// The browser's light or dark preference and the frame are the device's, sent once by the page: they
// apply though the page has not yet seen the app's latest snapshot.
TEST_F(ShellTest, TheAppearanceAndTheFrameApplyAtAnyRevision) {
    showGreeter();
    json dark = event("appearance", {{"dark", true}});
    dark["rev"] = 0;
    ASSERT_EQ(shell->handle(post(dark)).status, 200);
    EXPECT_EQ(host.app().environment().userInterfaceStyle, plat::ui::UserInterfaceStyle::dark);
    json pad = event("device", {{"pad", true}});
    pad["rev"] = 0;
    ASSERT_EQ(shell->handle(post(pad)).status, 200);
    EXPECT_EQ(host.app().environment().idiom, plat::ui::DeviceIdiom::pad);
}

TEST_F(GrowingRowsTest, ATappedRowStaysUnderTheFingerWhileRowsAboveItGrow) {
    // A tap on row 14: one row above the view and one in view grow, one below it too.
    auto tapRow = [&](int row) { return shell->handle(post(tapOn(row))).status; };
    model->growOnPick = {2, 12, 20};
    const double before = onScreen(14);
    ASSERT_EQ(tapRow(14), 200);
    host.advance(0.3);
    EXPECT_EQ(model->heights[12], 84);
    EXPECT_DOUBLE_EQ(onScreen(14), before);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 440 + 80);
    // The page is sent the offset that keeps the row there.
    EXPECT_DOUBLE_EQ(tableNode()["offset"][1].get<double>(), 440 + 80);

    // Once the person scrolls, rows that grow move what is below them again.
    ASSERT_EQ(tapRow(16), 200);
    ASSERT_EQ(shell->handle(post(event("scroll", {{"id", tableId}, {"x", 0}, {"y", 600.0}}))).status, 200);
    host.advance(0.3);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 600);
    // So do they once the app itself has scrolled the table since the tap.
    ASSERT_EQ(tapRow(18), 200);
    table->setContentOffset({0, 700});
    host.advance(0.3);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 700);
}

// Quick taps on a slow machine: the next tap, made on the same snapshot, is taken while the loop
// settles the one before, after a reload grew the rows above both. The first tapped row is held in
// place before the next touch lands, so the finger meets the row it aimed at.
TEST_F(GrowingRowsTest, ATapTakenWhileTheTapBeforeSettlesMeetsTheRowItAimedAt) {
    const double shown14 = onScreen(14), shown16 = onScreen(16);
    const json first = tapOn(14), second = tapOn(16);
    auto& queue = plat::rt::MainQueue::shared();
    // Already due when the first tap settles: an earlier tap's reload (rows 2 and 12 grow) with its
    // layout pass, then the second tap.
    queue.async([&] {
        model->heights[2] += 40;
        model->heights[12] += 40;
        table->reloadData();
        table->layoutIfNeeded();
    });
    int secondStatus = 0;
    queue.async([&] { secondStatus = shell->handle(post(second)).status; });
    ASSERT_EQ(shell->handle(post(first)).status, 200);
    ASSERT_EQ(secondStatus, 200);
    std::vector<std::string> picked;
    for (const auto& line : model->log)
        if (line.starts_with("select ")) picked.push_back(line);
    EXPECT_EQ(picked, (std::vector<std::string>{"select [0, 14]", "select [0, 16]"}));
    EXPECT_DOUBLE_EQ(onScreen(14), shown14);
    EXPECT_DOUBLE_EQ(onScreen(16), shown16);
    EXPECT_DOUBLE_EQ(tableNode()["offset"][1].get<double>(), 440 + 80);
}

TEST_F(ShellTest, TypingGoesThroughShouldChangeAndTheFieldShowsTheAppsText) {
    showGreeter();
    const std::uint64_t field = idOf("name");
    json answer = json::parse(shell->handle(post(event("type", {{"id", field}, {"text", "Al1x"}}))).body);
    // Quick keys come in one event, offered whole first; refused whole, they go key by key: the refused
    // digit is left out and the keys after it still count.
    EXPECT_FALSE(answer["ok"].get<bool>());
    EXPECT_EQ(screen->asked, (std::vector<std::string>{"Al1x", "A", "l", "1", "x"}));
    json shown = node("name");
    EXPECT_EQ(shown["text"], "Alx");
    EXPECT_TRUE(shown.value("focused", false));
    EXPECT_EQ(tree()["tree"]["focus"], field);

    struct Step {
        const char* what;
        json event;
        std::string text;
        std::vector<std::size_t> range;
    };
    std::vector<Step> steps = {
        {"caret to the start", event("select", {{"id", field}, {"range", {0, 0}}}), "Alx", {0, 0}},
        {"type at the caret", json{{"type", "type"}, {"id", field}, {"text", "B"}}, "BAlx", {1, 0}},
        {"replace a range",
         json{{"type", "replace"}, {"id", field}, {"range", {1, 2}}, {"text", "ob"}},
         "Bobx",
         {3, 0}},
        {"a refused replacement",
         json{{"type", "replace"}, {"id", field}, {"range", {0, 3}}, {"text", "7"}},
         "Bobx",
         {3, 0}},
        {"delete", json{{"type", "delete"}, {"id", field}, {"times", 2}}, "Bx", {1, 0}},
    };
    for (auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.event["rev"] = shell->revision();
        ASSERT_EQ(shell->handle(post(s.event)).status, 200);
        json n = node("name");
        EXPECT_EQ(n["text"], s.text);
        EXPECT_EQ(n["range"], json(s.range));
    }
    EXPECT_NE(std::find(screen->asked.begin(), screen->asked.end(), "7"), screen->asked.end());
    // Return ends editing (the field's default answer) and the focus leaves the field.
    ASSERT_EQ(shell->handle(post(event("return"))).status, 200);
    ASSERT_EQ(shell->handle(post(event("tap", {{"id", idOf("greet")}}))).status, 200);
    EXPECT_EQ(node("greeting")["text"], "Hello, Bx!");
}

// Text is never dropped and never applied twice: a text edit the page sends again after a lost or
// refused answer (same `edit`) lands once, on the field it names; a long paste is one insertion. Each
// row: what the page sends, how the first copy was answered, what the field holds after the page sent
// it again (409 and 503) and how often the field's delegate was asked.
TEST_F(ShellTest, ATextEditSentAgainLandsOnceOnTheFieldItNames) {
    showGreeter();
    const std::uint64_t field = idOf("name");
    const std::string paste(10000, 'w');
    struct Case {
        const char* what;
        json edit;
        int firstAnswer;  // 200: answered; 503: applied, answer lost; 409: refused, then sent again
        std::string held;
        std::size_t asked;
    };
    const std::vector<Case> cases = {
        {"typed, answered", {{"type", "type"}, {"text", "Ann"}}, 200, "Ann", 1},
        {"typed, answer lost", {{"type", "type"}, {"text", "Ann"}}, 503, "Ann", 1},
        {"a paste, answer lost", {{"type", "replace"}, {"range", {0, 0}}, {"text", paste}}, 503, paste, 1},
        {"typed 10,000 keys, answered", {{"type", "type"}, {"text", paste}}, 200, paste, 1},
        {"typed, refused as the screen moved", {{"type", "type"}, {"text", "Ann"}}, 409, "Ann", 1},
        {"a refused digit, answer lost", {{"type", "type"}, {"text", "A1n"}}, 503, "An", 4},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screen->name->setText("");
        screen->asked.clear();
        shell->refresh();
        json e = c.edit;
        e["id"] = field;
        e["edit"] = "page-" + std::to_string(++n);
        if (c.firstAnswer == 409) {
            // The screen moved before the edit came: the field, which keeps the keyboard, is no longer
            // in the snapshot (the app answered such an edit 409 and the page dropped it). The field
            // that has the keyboard takes the edit that names it.
            ASSERT_TRUE(host.tap(screen->name));
            screen->name->setHidden(true);
            shell->refresh();
            ASSERT_TRUE(node("name").is_null());
            ASSERT_TRUE(screen->name->isFirstResponder());
        }
        e["rev"] = shell->revision();
        Response first = shell->handle(post(e));
        screen->name->setHidden(false);
        ASSERT_EQ(first.status, 200) << first.body;
        // Sent again: as after a 503 whose first copy ran later, or a 409 answered on an older snapshot.
        e["rev"] = shell->revision();
        Response again = shell->handle(post(e));
        EXPECT_EQ(again.status, 200) << again.body;
        EXPECT_EQ(screen->name->text(), c.held);
        EXPECT_EQ(screen->asked.size(), c.asked);
    }
}

// Text typed while the app takes no touches (a sheet still leaving) is refused, not dropped: the page
// sends it again under its name, and once the app takes touches again it lands once, in order.
TEST_F(ShellTest, TextTypedWhileTheAppTakesNoTouchesIsRefusedAndLandsWhenSentAgain) {
    showGreeter();
    const std::uint64_t field = idOf("name");
    screen->name->setText("");
    shell->refresh();
    auto& app = plat::ui::Application::shared();
    const json edits[] = {{{"type", "type"}, {"text", "Tra"}, {"edit", "held-1"}},
                          {{"type", "type"}, {"text", "il"}, {"edit", "held-2"}},
                          {{"type", "return"}, {"edit", "held-3"}}};
    auto sendAll = [&](int status) {
        for (json e : edits) {
            e["id"] = field;
            e["rev"] = shell->revision();
            EXPECT_EQ(shell->handle(post(e)).status, status) << e.dump();
        }
    };
    app.beginIgnoringInteractionEvents();
    sendAll(409);
    EXPECT_EQ(screen->name->text(), "");
    EXPECT_EQ(screen->returns, 0);
    app.endIgnoringInteractionEvents();
    for (int copy = 0; copy < 2; ++copy) sendAll(200);
    EXPECT_EQ(screen->name->text(), "Trail");
    EXPECT_EQ(screen->returns, 1);
}

// A Return names its field and carries a name like a text edit: the page sends it again when its answer
// was lost or refused, so the app presses it once, also on an older snapshot (a search's results
// moved the screen on as it was pressed), and only while that field has the keyboard. One for a field
// without the keyboard does nothing and is no refusal, which the page would only send again.
TEST_F(ShellTest, AReturnNamingItsFieldIsPressedOnceWhileTheFieldHasTheKeyboard) {
    showGreeter();
    const std::uint64_t field = idOf("name");
    // A second field of the same screen, whose Returns count as well: one pressed there is misplaced.
    auto other = plat::ui::make<plat::ui::TextField>(plat::ui::Rect{16, 520, 358, 36});
    other->setDelegate(screen);
    screen->view()->addSubview(other);
    enum class Keyboard { field, other, none };
    struct Case {
        const char* what;
        std::vector<std::string> copies;  // the names of the copies that reach the app, in order
        Keyboard keyboard;                // who has the keyboard
        bool hidden;                      // the latest snapshot no longer shows the field
        int pressed;                      // Returns taken
        bool ok;                          // the first copy's answer
    };
    const std::vector<Case> cases = {
        {"on an older snapshot", {"r-1"}, Keyboard::field, false, 1, true},
        {"sent again, its answer lost", {"r-2", "r-2"}, Keyboard::field, false, 1, true},
        {"a third copy after two lost answers", {"r-3", "r-3", "r-3"}, Keyboard::field, false, 1, true},
        {"two Returns, two names", {"r-4", "r-5"}, Keyboard::field, false, 2, true},
        {"the field left the snapshot, keeping the keyboard", {"r-6", "r-6"}, Keyboard::field, true, 1, true},
        {"another field has the keyboard", {"r-7"}, Keyboard::other, false, 0, false},
        {"the field gone, another with the keyboard", {"r-8"}, Keyboard::other, true, 0, false},
        {"nothing has the keyboard", {"r-9"}, Keyboard::none, false, 0, false},
        {"the field gone, nothing with the keyboard", {"r-10"}, Keyboard::none, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.keyboard == Keyboard::field) {
            ASSERT_TRUE(host.tap(screen->name));
        }
        if (c.keyboard == Keyboard::other) {
            ASSERT_TRUE(host.tap(other));
        }
        if (c.keyboard == Keyboard::none) {
            screen->name->resignFirstResponder();
            other->resignFirstResponder();
        }
        ASSERT_EQ(screen->name->isFirstResponder(), c.keyboard == Keyboard::field);
        ASSERT_EQ(other->isFirstResponder(), c.keyboard == Keyboard::other);
        screen->name->setHidden(c.hidden);
        shell->refresh();
        const std::uint64_t pressedOn = shell->revision();
        // The screen moves on before the Return arrives.
        screen->greeting->setText(std::string("Results for ") + c.what);
        shell->refresh();
        ASSERT_GT(shell->revision(), pressedOn);
        const int before = screen->returns;
        for (std::size_t i = 0; i < c.copies.size(); ++i) {
            Response r =
                shell->handle(post({{"type", "return"}, {"id", field}, {"edit", c.copies[i]}, {"rev", pressedOn}}));
            ASSERT_EQ(r.status, 200) << r.body;
            if (i == 0) {
                EXPECT_EQ(json::parse(r.body)["ok"].get<bool>(), c.ok) << r.body;
            }
        }
        EXPECT_EQ(screen->returns - before, c.pressed);
        screen->name->setHidden(false);
    }
    // A Return naming no field presses the key of whatever has the keyboard, so it needs the latest
    // snapshot.
    ASSERT_TRUE(host.tap(other));
    const std::uint64_t pressedOn = shell->revision();
    screen->greeting->setText("Moved on");
    shell->refresh();
    const int before = screen->returns;
    EXPECT_EQ(shell->handle(post({{"type", "return"}, {"rev", pressedOn}})).status, 409);
    EXPECT_EQ(shell->handle(post(event("return"))).status, 200);
    EXPECT_EQ(screen->returns - before, 1);
    // A name is a short text; anything else is refused before it reaches the app.
    for (const json& bad : {json(""), json(std::string(65, 'n')), json(7)}) {
        json e = event("return", {{"id", field}});
        e["edit"] = bad;
        EXPECT_EQ(shell->handle(post(e)).status, 400) << bad.dump();
    }
    EXPECT_EQ(screen->returns - before, 1);
}

// A tap the page got no answer to (its connection closed unanswered, or 503) goes again under the same
// `once` name and on the snapshot it was first sent on: the app applies it once, whether or not the
// first copy had arrived, and also when the button moved between the copies. Two taps are two names.
TEST_F(ShellTest, ATapSentAgainUnderItsNameLandsOnce) {
    showGreeter();
    const std::uint64_t greetId = idOf("greet");
    const json greet = node("greet");
    const auto at =
        screen->view()->convertPointTo({greet["f"][0].get<double>() + 5, greet["f"][1].get<double>() + 5}, nullptr);
    struct Case {
        const char* what;
        json tap;
        std::vector<std::string> copies;  // the names of the copies that reach the app, in order
        bool moveBetween;                 // the button moves (a new snapshot) after the first copy
        int greeted;
        // The second copy waits on the loop and comes while the first is applied (its tap settles the
        // screen, which runs the loop): the page sent it again after the first copy's answer was lost.
        bool whileApplied = false;
    };
    const json byId = {{"type", "tap"}, {"id", greetId}};
    const json atPoint = {{"type", "tap"}, {"id", greetId}, {"at", {at.x, at.y}}, {"local", {5.0, 5.0}}};
    const std::vector<Case> cases = {
        {"the first copy closed before the app read it", byId, {"t-1"}, false, 1},
        {"the first copy applied, its answer lost", byId, {"t-2", "t-2"}, false, 1},
        {"a third copy after two lost answers", byId, {"t-3", "t-3", "t-3"}, false, 1},
        {"at a point, the button moved before the copy came", atPoint, {"t-4", "t-4"}, true, 1},
        {"two taps, two names", byId, {"t-5", "t-6"}, false, 2},
        {"the copy came while the first was applied", byId, {"t-7", "t-7"}, false, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screen->greet->setFrame({16, 220, 120, 44});
        shell->refresh();
        const int before = screen->greetings;
        const std::uint64_t firstRev = shell->revision();
        auto copy = [&](std::size_t i) {
            json e = c.tap;
            e["once"] = c.copies[i];
            e["rev"] = firstRev;
            return post(e);
        };
        Response nested;
        if (c.whileApplied)
            plat::rt::MainQueue::shared().async([&, again = copy(1)] { nested = shell->handle(again); });
        for (std::size_t i = 0; i < (c.whileApplied ? 1 : c.copies.size()); ++i) {
            Response r = shell->handle(copy(i));
            EXPECT_EQ(r.status, 200) << r.body;
            if (i == 0 && c.moveBetween) {
                screen->greet->setFrame({250, 220, 120, 44});
                shell->refresh();
                ASSERT_GT(shell->revision(), firstRev);
            }
        }
        if (c.whileApplied) {
            plat::rt::MainQueue::shared().runUntilIdle();
            EXPECT_EQ(nested.status, 200) << "the copy was not served while the first was applied";
        }
        EXPECT_EQ(screen->greetings - before, c.greeted);
    }
    // A name is a short text; anything else is refused before it reaches the app.
    const int before = screen->greetings;
    for (const json& bad : {json(""), json(std::string(65, 'n')), json(7)}) {
        json e = event("tap", {{"id", greetId}});
        e["once"] = bad;
        EXPECT_EQ(shell->handle(post(e)).status, 400) << bad.dump();
    }
    EXPECT_EQ(screen->greetings, before);
}

namespace {
// An app's own circle, as the pack rows have one.
class OwnCircle : public plat::ui::CircularProgressView {
public:
    using plat::ui::CircularProgressView::CircularProgressView;
    const char* className() const override { return "OwnCircle"; }
};
}  // namespace

TEST_F(ShellTest, SubclassesOfACircularProgressViewAreDrawnAsRingsWithTheirLineWidthAndTint) {
    showGreeter();
    auto own = plat::ui::make<OwnCircle>(plat::ui::Rect{16, 220, 33, 33});
    own->setAccessibilityIdentifier("own");
    own->setLineWidth(2);
    own->setTintColor(plat::ui::Color::systemRed());
    own->setProgress(0.5, false);
    auto plain = plat::ui::make<plat::ui::CircularProgressView>(plat::ui::Rect{60, 220, 33, 33});
    plain->setAccessibilityIdentifier("plain");
    screen->view()->addSubview(own);
    screen->view()->addSubview(plain);
    shell->refresh();
    json n = node("own");
    EXPECT_EQ(n["k"], "OwnCircle");
    EXPECT_EQ(n["baseKind"], "CircularProgressView");
    EXPECT_DOUBLE_EQ(n["progress"].get<double>(), 0.5);
    EXPECT_DOUBLE_EQ(n["lineWidth"].get<double>(), 2);
    EXPECT_EQ(n["tint"], plat::ui::Color::systemRed().hex());
    EXPECT_EQ(n["borderWidth"], 1);  // the track
    EXPECT_FALSE(node("plain").contains("baseKind"));
    EXPECT_DOUBLE_EQ(node("plain")["lineWidth"].get<double>(), 3);
}

TEST_F(ShellTest, SubclassesOfTextInputsNameTheirToolkitClassSoThePageLetsThemBeTypedInto) {
    showGreeter();
    auto floating = plat::ui::make<plat::ui::FloatingLabelTextField>(plat::ui::Rect{16, 220, 358, 44});
    floating->setAccessibilityIdentifier("floating");
    screen->view()->addSubview(floating);
    shell->refresh();
    EXPECT_EQ(node("floating")["k"], "FloatingLabelTextField");
    EXPECT_EQ(node("floating")["baseKind"], "TextField");
    EXPECT_FALSE(node("name").contains("baseKind"));     // the toolkit's own class needs no second name
    EXPECT_FALSE(node("floating").contains("textTop"));  // no title above an empty field
    floating->setPlaceholder("Name");
    ASSERT_EQ(shell->handle(post(event("type", {{"id", idOf("floating")}, {"text", "Tent"}}))).status, 200);
    EXPECT_EQ(floating->text(), "Tent");
    // With text the title shows, and the page is told where the text's line starts below it.
    EXPECT_DOUBLE_EQ(node("floating")["textTop"].get<double>(), floating->textTop());
    EXPECT_GT(floating->textTop(), 0);
}

TEST_F(ShellTest, BarItemsOfOneTitleAreTappedApartByTheirIds) {
    showGreeter();
    screen->name->setText("Ann");
    screen->greeting->setText("Hi");
    host.settle();
    json bar;
    const json shownTree = tree();
    for (auto& layer : shownTree["tree"]["layers"])
        eachNode(layer["view"], [&](const json& n) {
            if (n["k"] == "NavigationBar") bar = n;
        });
    ASSERT_FALSE(bar.is_null());
    EXPECT_EQ(bar["title"], "Greeter");
    ASSERT_EQ(bar["right"].size(), 2u);
    EXPECT_EQ(bar["right"][0]["title"], "Clear");
    EXPECT_EQ(bar["right"][1]["title"], "Clear");
    json second = bar["right"][1];
    EXPECT_EQ(second["ax"], "clear-greeting");
    ASSERT_EQ(shell->handle(post(event("tap", {{"item", second["id"]}}))).status, 200);
    EXPECT_EQ(screen->greeting->text(), "Hello");
    EXPECT_EQ(screen->name->text(), "Ann");
    // An item id that is no bar item on screen.
    EXPECT_EQ(shell->handle(post(event("tap", {{"item", idOf("greet")}}))).status, 409);
}

TEST_F(ShellTest, AnAlertIsDescribedAndItsActionChosenById) {
    showGreeter();
    std::vector<std::string> chosen;
    auto alert = plat::ui::AlertController::create("Delete?", "It cannot be undone.", plat::ui::AlertStyle::alert);
    alert->addAction(plat::ui::AlertAction::create("Keep", plat::ui::AlertActionStyle::cancel,
                                                   [&](plat::ui::AlertAction&) { chosen.push_back("keep"); }));
    alert->addAction(plat::ui::AlertAction::create("Delete", plat::ui::AlertActionStyle::destructive,
                                                   [&](plat::ui::AlertAction&) { chosen.push_back("delete"); }));
    nav->present(alert, true);
    host.advance(1);
    json layers = tree()["tree"]["layers"];
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0]["layer"], "root");
    EXPECT_EQ(layers[1]["layer"], "presentation");
    EXPECT_EQ(layers[1]["style"], "alert");
    json a = layers[1]["alert"];
    EXPECT_EQ(a["title"], "Delete?");
    EXPECT_EQ(a["message"], "It cannot be undone.");
    ASSERT_EQ(a["actions"].size(), 2u);
    EXPECT_EQ(a["actions"][1]["style"], "destructive");
    ASSERT_EQ(shell->handle(post(event("alert", {{"action", a["actions"][1]["id"]}}))).status, 200);
    host.advance(1);
    EXPECT_EQ(chosen, (std::vector<std::string>{"delete"}));
    EXPECT_EQ(tree()["tree"]["layers"].size(), 1u);
    // The alert is gone: its actions can no longer be chosen.
    EXPECT_EQ(shell->handle(post(event("alert", {{"action", a["actions"][0]["id"]}}))).status, 409);
    EXPECT_EQ(chosen.size(), 1u);
}

// A table under the navigation bar: the page gets its inset as room above the content and may scroll
// into it, as the app's offsets above 0 do.
TEST_F(ShellTest, ATableUnderTheBarSendsItsInsetAndScrollsIntoIt) {
    auto tableScreen = plat::ui::make<uitest::TableScreen>(uitest::RowModel::withRows(50));
    tableScreen->adjustsInsets = true;
    show(plat::ui::make<plat::ui::NavigationController>(tableScreen));
    makeShell();
    const double top = tableScreen->table->safeAreaInsets().top;
    json table = tableNode();
    ASSERT_FALSE(table.is_null());
    EXPECT_EQ(table["inset"][0].get<double>(), top);
    EXPECT_EQ(table["offset"][1].get<double>(), -top);

    ASSERT_EQ(shell->handle(post(event("scroll", {{"id", table["id"]}, {"x", 0}, {"y", 0}}))).status, 200);
    EXPECT_EQ(tableNode()["offset"][1].get<double>(), 0);
    // Back into the inset, and no further.
    ASSERT_EQ(shell->handle(post(event("scroll", {{"id", table["id"]}, {"x", 0}, {"y", -5000}}))).status, 200);
    EXPECT_EQ(tableNode()["offset"][1].get<double>(), -top);
}

TEST_F(ShellTest, ALongTableSendsOnlyItsRealisedCellsAndScrollingReusesThem) {
    auto model = uitest::RowModel::withRows(10000);
    auto tableScreen = plat::ui::make<uitest::TableScreen>(model);
    show(plat::ui::make<plat::ui::NavigationController>(tableScreen));
    makeShell();

    auto cellIds = [](const json& table) {
        std::set<std::uint64_t> ids;
        for (auto& c : table["c"])
            if (c["k"] == "LoggingCell" || c["k"] == "TableViewCell") ids.insert(c["id"].get<std::uint64_t>());
        return ids;
    };
    json table = tableNode();
    ASSERT_FALSE(table.is_null());
    EXPECT_EQ(table["rows"], json::array({10000}));
    const auto cells = table["cells"];
    EXPECT_GT(cells.size(), 5u);
    EXPECT_LT(cells.size(), 30u);
    std::set<std::uint64_t> before = cellIds(table);
    EXPECT_EQ(before.size(), cells.size());
    EXPECT_EQ(cells[0][1], 0);
    EXPECT_EQ(cells[0][2], 0);
    EXPECT_LT(tree().dump().size(), 40000u);

    ASSERT_EQ(shell->handle(post(event("scroll", {{"id", table["id"]}, {"x", 0}, {"y", 5000 * 44.0}}))).status, 200);
    json scrolled = tableNode();
    EXPECT_EQ(scrolled["offset"][1].get<double>(), 5000 * 44.0);
    ASSERT_FALSE(scrolled["cells"].empty());
    EXPECT_EQ(scrolled["cells"][0][2].get<int>(), 5000);
    EXPECT_LT(scrolled["cells"].size(), 30u);
    // The same cell objects show the new rows.
    EXPECT_EQ(cellIds(scrolled), before);

    // A tap on a row by its index path selects it (the top rows lie under the navigation bar).
    ASSERT_EQ(shell->handle(post(event("tap", {{"id", table["id"]}, {"row", {0, 5005}}}))).status, 200);
    EXPECT_EQ(model->log, (uitest::Lines{"select [0, 5005]"}));
    EXPECT_EQ(tableNode()["selected"], json::array({json::array({0, 5005})}));
    // A row the table does not have.
    EXPECT_EQ(shell->handle(post(event("tap", {{"id", table["id"]}, {"row", {0, 10000}}}))).status, 409);
}

TEST_F(ShellTest, AContentInsetIsSentSoThePageCanShowOffsetsBelowZero) {
    auto model = uitest::RowModel::withRows(50);
    auto tableScreen = plat::ui::make<uitest::TableScreen>(model);
    show(plat::ui::make<plat::ui::NavigationController>(tableScreen));
    makeShell();
    json table = tableNode();
    ASSERT_FALSE(table.is_null());
    EXPECT_FALSE(table.contains("inset")) << "no inset, no field";

    auto view = tableScreen->table;
    ASSERT_TRUE(view);
    view->setContentInset({60, 0, 20, 0});
    view->setContentOffset({0, -60});
    shell->refresh();
    table = tableNode();
    EXPECT_EQ(table["inset"], json::array({60, 0, 20, 0}));
    EXPECT_EQ(table["offset"], json::array({0, -60}));
    // The page scrolls back to the top of the inset.
    ASSERT_EQ(shell->handle(post(event("scroll", {{"id", table["id"]}, {"x", 0}, {"y", 200}}))).status, 200);
    ASSERT_EQ(shell->handle(post(event("scroll", {{"id", table["id"]}, {"x", 0}, {"y", -60}}))).status, 200);
    EXPECT_EQ(view->contentOffset().y, -60);
}

TEST_F(ShellTest, IdsStayWhileTheirViewsLiveAndAreNeverGivenAgain) {
    showGreeter();
    const std::uint64_t greetId = idOf("greet"), labelId = idOf("greeting");
    ASSERT_EQ(shell->handle(post(event("tap", {{"id", greetId}}))).status, 200);
    EXPECT_EQ(idOf("greet"), greetId);
    EXPECT_EQ(idOf("greeting"), labelId);

    auto pushScreen = [&] {
        auto next = plat::ui::make<webtest::GreetingScreen>();
        nav->pushViewController(next, false);
        host.advance(1);
        std::set<std::uint64_t> ids;
        const json shownTree = tree();
        for (auto& layer : shownTree["tree"]["layers"])
            eachNode(layer["view"], [&](const json& n) { ids.insert(n["id"].get<std::uint64_t>()); });
        return std::make_pair(idOf("greet"), ids);
    };
    auto [firstPushedGreet, firstIds] = pushScreen();
    EXPECT_NE(firstPushedGreet, greetId);
    ASSERT_EQ(shell->handle(post(event("back"))).status, 200);
    host.advance(1);
    EXPECT_EQ(idOf("greet"), greetId);  // the first screen's button again
    // The popped screen's button is gone; its id names nothing any more.
    EXPECT_EQ(shell->handle(post(event("tap", {{"id", firstPushedGreet}}))).status, 409);
    auto [secondPushedGreet, secondIds] = pushScreen();
    EXPECT_NE(secondPushedGreet, firstPushedGreet);
    EXPECT_NE(secondPushedGreet, greetId);
    // Views that came and went and the new ones share no id (the stack's own views stay).
    EXPECT_FALSE(secondIds.count(firstPushedGreet));
}

TEST_F(ShellTest, PicturesAreServedByContentAndSymbolsByName) {
    showGreeter();
    std::ifstream in(std::string(KITLIST_TEST_FIXTURES) + "/image/interlaced_9x7.png", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    ASSERT_FALSE(bytes.str().empty());
    auto photo = plat::ui::make<plat::ui::ImageView>(plat::ui::Image::fromData(bytes.str()));
    photo->setAccessibilityIdentifier("photo");
    auto symbol = plat::ui::make<plat::ui::ImageView>(plat::ui::Image::systemNamed("checkmark"));
    symbol->setAccessibilityIdentifier("tick");
    screen->view()->addSubview(photo);
    screen->view()->addSubview(symbol);
    host.settle();
    std::string id = node("photo")["img"];
    EXPECT_EQ(id.size(), 16u);
    EXPECT_EQ(node("tick")["img"], "sym:checkmark");
    // The page scales a picture as its content mode says; stretched is the default.
    EXPECT_FALSE(node("photo").contains("contentMode"));
    photo->setContentMode(plat::ui::ContentMode::scaleAspectFit);
    symbol->setContentMode(plat::ui::ContentMode::scaleAspectFill);
    shell->refresh();
    EXPECT_EQ(node("photo")["contentMode"], "fit");
    EXPECT_EQ(node("tick")["contentMode"], "fill");
    Response r = shell->handle(get("/api/image/" + id));
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.contentType, "image/png");
    EXPECT_EQ(r.body, bytes.str());
    EXPECT_EQ(shell->handle(get("/api/image/ffffffffffffffff")).status, 404);
    EXPECT_EQ(shell->handle(get("/api/image/../../etc/passwd")).status, 404);
}

TEST_F(ShellTest, TheRevisionMovesOnlyWhenWhatIsShownChanged) {
    showGreeter();
    const std::uint64_t rev = shell->revision();
    plat::rt::MainQueue::shared().async([] {});
    host.settle();
    EXPECT_EQ(shell->revision(), rev);
    plat::rt::MainQueue::shared().after(2, [this] { screen->greeting->setText("Later"); });
    host.advance(1);
    EXPECT_EQ(shell->revision(), rev);
    host.advance(1);  // the delayed change reaches the page without any event
    EXPECT_EQ(shell->revision(), rev + 1);
    EXPECT_EQ(node("greeting")["text"], "Later");
    // A tree request that knows an older revision is answered at once.
    Request r = get("/api/tree");
    r.query["since"] = std::to_string(rev);
    EXPECT_EQ(json::parse(shell->handle(r).body)["rev"].get<std::uint64_t>(), rev + 1);
    r.query["since"] = "-1";
    EXPECT_EQ(shell->handle(r).status, 400);
}

TEST_F(ShellTest, ControlsAndTheAppearanceFollowTheirEvents) {
    showGreeter();
    auto sw = plat::ui::make<plat::ui::Switch>(plat::ui::Rect{16, 300, 51, 31});
    sw->setAccessibilityIdentifier("switch");
    auto seg = plat::ui::make<plat::ui::SegmentedControl>(std::vector<std::string>{"One", "Two"});
    seg->setFrame({16, 350, 200, 32});
    seg->setAccessibilityIdentifier("seg");
    screen->view()->addSubview(sw);
    screen->view()->addSubview(seg);
    int actions = 0;
    screen->view()->setAccessibilityCustomActions({{"Wave", [&] { return ++actions > 0; }}});
    host.settle();
    ASSERT_EQ(shell->handle(post(event("toggle", {{"id", idOf("switch")}}))).status, 200);
    EXPECT_TRUE(sw->isOn());
    EXPECT_TRUE(node("switch")["on"].get<bool>());
    ASSERT_EQ(shell->handle(post(event("segment", {{"id", idOf("seg")}, {"index", 1}}))).status, 200);
    EXPECT_EQ(node("seg")["selectedSegment"], 1);
    // A toggle aimed at something that is no switch.
    EXPECT_EQ(shell->handle(post(event("toggle", {{"id", idOf("seg")}}))).status, 409);
    ASSERT_EQ(shell->handle(post(event("action", {{"id", screen->view()->serial()}, {"name", "Wave"}}))).status, 200);
    EXPECT_EQ(actions, 1);
    ASSERT_EQ(shell->handle(post(event("appearance", {{"dark", true}}))).status, 200);
    EXPECT_EQ(tree()["tree"]["env"]["style"], "dark");
    EXPECT_EQ(host.app().environment().userInterfaceStyle, plat::ui::UserInterfaceStyle::dark);
}

// A scene delegate that records the lifecycle steps, with the application's notifications between.
class LifecycleScene : public uitest::TestSceneDelegate {
public:
    LifecycleScene(std::shared_ptr<plat::ui::ViewController> root, std::shared_ptr<uitest::Log> log)
        : TestSceneDelegate([root] { return root; }), log_(std::move(log)) {}
    void willEnterForeground(plat::ui::WindowScene&) override { log_->add("willEnterForeground"); }
    void didBecomeActive(plat::ui::WindowScene&) override { log_->add("didBecomeActive"); }
    void willResignActive(plat::ui::WindowScene&) override { log_->add("willResignActive"); }
    void didEnterBackground(plat::ui::WindowScene&) override { log_->add("didEnterBackground"); }

private:
    std::shared_ptr<uitest::Log> log_;
};

TEST_F(ShellTest, PagesShownAndHiddenMoveTheAppThroughItsLifecycleInThePlatformsOrder) {
    auto root = plat::ui::make<webtest::GreetingScreen>();
    auto steps = log;
    host.app().setSceneDelegateFactory([root, steps] { return std::make_shared<LifecycleScene>(root, steps); });
    std::vector<std::string> notes;
    auto& centre = plat::rt::NotificationCenter::defaultCenter();
    std::vector<std::shared_ptr<void>> observers;
    for (const char* name :
         {plat::ui::app_notification::kWillEnterForeground, plat::ui::app_notification::kDidBecomeActive,
          plat::ui::app_notification::kWillResignActive, plat::ui::app_notification::kDidEnterBackground})
        observers.push_back(centre.addObserver(
            name, [steps, name](const plat::rt::Notification&) { steps->add(std::string("app:") + name); }));
    host.start();
    log->take();
    makeShell();
    using plat::ui::ApplicationState;
    const std::string fg = std::string("app:") + plat::ui::app_notification::kWillEnterForeground;
    const std::string active = std::string("app:") + plat::ui::app_notification::kDidBecomeActive;
    const std::string resign = std::string("app:") + plat::ui::app_notification::kWillResignActive;
    const std::string bg = std::string("app:") + plat::ui::app_notification::kDidEnterBackground;
    struct Step {
        const char* what;
        std::string page, state;
        bool focused;
        uitest::Lines expected;
        ApplicationState after;
    };
    // Two tabs of one browser: the app stays in the foreground while either is shown.
    const Step steps_[] = {
        {"the first page opens with the focus", "a", "visible", true, {}, ApplicationState::active},
        {"its window loses the focus", "a", "visible", false, {"willResignActive", resign}, ApplicationState::inactive},
        {"it gets the focus back", "a", "visible", true, {"didBecomeActive", active}, ApplicationState::active},
        {"it is hidden behind another tab",
         "a",
         "hidden",
         false,
         {"willResignActive", resign, "didEnterBackground", bg},
         ApplicationState::background},
        {"it is shown again",
         "a",
         "visible",
         true,
         {"willEnterForeground", fg, "didBecomeActive", active},
         ApplicationState::active},
        {"a second page opens", "b", "visible", true, {}, ApplicationState::active},
        {"the first is hidden: the second is still shown", "a", "hidden", false, {}, ApplicationState::active},
        {"the second is hidden too",
         "b",
         "hidden",
         false,
         {"willResignActive", resign, "didEnterBackground", bg},
         ApplicationState::background},
        {"the first is shown without the focus",
         "a",
         "visible",
         false,
         {"willEnterForeground", fg},
         ApplicationState::inactive},
        {"and takes it", "a", "visible", true, {"didBecomeActive", active}, ApplicationState::active},
        {"the hidden second page closes", "b", "gone", false, {}, ApplicationState::active},
        {"the last page closes",
         "a",
         "gone",
         false,
         {"willResignActive", resign, "didEnterBackground", bg},
         ApplicationState::background},
    };
    for (const auto& step : steps_) {
        SCOPED_TRACE(step.what);
        // The page's revision may be old: visibility names no screen.
        Response r = shell->handle(post({{"type", "visibility"},
                                         {"rev", 0},
                                         {"page", step.page},
                                         {"state", step.state},
                                         {"focused", step.focused}}));
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(log->take(), step.expected);
        EXPECT_EQ(host.app().applicationState(), step.after);
    }
    // Events that name no page or no known state change nothing.
    for (const json& bad :
         {json{{"type", "visibility"}, {"rev", 0}, {"state", "visible"}},
          json{{"type", "visibility"}, {"rev", 0}, {"page", "a/b"}, {"state", "visible"}},
          json{{"type", "visibility"}, {"rev", 0}, {"page", std::string(65, 'a')}, {"state", "visible"}},
          json{{"type", "visibility"}, {"rev", 0}, {"page", "a"}, {"state", "open"}}}) {
        EXPECT_EQ(shell->handle(post(bad)).status, 400) << bad.dump();
    }
    EXPECT_TRUE(log->take().empty());
    EXPECT_EQ(host.app().applicationState(), ApplicationState::background);
}

TEST_F(ShellTest, TheSnapshotSaysWhileTheAppKeepsTheScreenOn) {
    showGreeter();
    EXPECT_FALSE(tree()["tree"]["env"].contains("keepAwake"));
    host.app().setIdleTimerDisabled(true);
    shell->refresh();
    EXPECT_EQ(tree()["tree"]["env"]["keepAwake"], true);
    host.app().setIdleTimerDisabled(false);
    shell->refresh();
    EXPECT_FALSE(tree()["tree"]["env"].contains("keepAwake"));
}

}  // namespace

namespace {

TEST_F(ShellTest, TextsReachThePageExactlyAsTheAppHoldsThem) {
    showGreeter();
    const std::vector<std::string> texts = {
        "plain",
        "quote \" and backslash \\",
        "line\nbreak\tand tab\r",
        "control \x01 and \x1f",
        "Müsli, Ladegerät, 🧳 and 日本",
        "</script><script>alert(1)</script>",
        "",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        screen->greeting->setText(text);
        host.settle();
        EXPECT_EQ(node("greeting")["text"].get<std::string>(), text);
    }
}

}  // namespace

// --- Gestures beyond taps and typing: swipes, menus, pickers and presentations ---

class GestureShellTest : public ShellTest {
protected:
    // The pickers' dates below are UTC midnights, which the page shows as they are only in UTC.
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(plat::text::Environment::setCurrentTimeZone("UTC"));
    }
    void TearDown() override {
        plat::text::Environment::reset();
        ShellTest::TearDown();
    }
    void showGestures() {
        gestures = plat::ui::make<webtest::GestureScreen>();
        show(gestures);
        makeShell();
    }
    int post200(const json& e) {
        Response r = shell->handle(post(e));
        if (r.status == 200) {
            host.advance(1);
            shell->refresh();
        }
        return r.status;
    }
    bool okOf(const json& e) {
        Response r = shell->handle(post(e));
        EXPECT_EQ(r.status, 200) << r.body;
        host.advance(1);
        shell->refresh();
        return r.status == 200 && json::parse(r.body)["ok"].get<bool>();
    }
    std::uint64_t tableId() { return idOf("fruits"); }
    // The presentation layers on screen, bottom first.
    std::vector<json> presentations() {
        std::vector<json> out;
        const json shownTree = tree();
        for (auto& l : shownTree["tree"]["layers"])
            if (l["layer"] == "presentation") out.push_back(l);
        return out;
    }
    std::shared_ptr<webtest::GestureScreen> gestures;
};

TEST_F(GestureShellTest, SwipeButtonsAreRevealedByIdAndAFullSwipeFiresTheExpansion) {
    showGestures();
    json cell = node("fruit-Banana");
    EXPECT_EQ(cell["rightButtons"], 2);
    EXPECT_EQ(cell["leftButtons"], 1);
    EXPECT_FALSE(cell.contains("swiped"));
    // The row's own swipe recogniser is the page's swipe event, not a pan of its own.
    EXPECT_FALSE(cell.contains("gestures"));

    // Reveal the right buttons; the snapshot names them with ids, and a tap on one by id fires it.
    ASSERT_TRUE(okOf(event("swipe", {{"id", tableId()}, {"row", {0, 1}}, {"dir", "right"}})));
    cell = node("fruit-Banana");
    ASSERT_EQ(cell["swiped"], "right");
    ASSERT_EQ(cell["swipeButtons"].size(), 2u);
    EXPECT_EQ(cell["swipeButtons"][1]["title"], "Flag");
    EXPECT_TRUE(gestures->fruits->log.empty());
    ASSERT_TRUE(okOf(event("tap", {{"id", cell["swipeButtons"][1]["id"]}})));
    EXPECT_EQ(gestures->fruits->log, (std::vector<std::string>{"flag Banana"}));
    EXPECT_FALSE(node("fruit-Banana").contains("swiped"));

    // A full swipe to the left fires the expansion button without showing the buttons first.
    ASSERT_TRUE(okOf(event("swipe", {{"id", tableId()}, {"row", {0, 2}}, {"dir", "right"}, {"full", true}})));
    EXPECT_EQ(gestures->fruits->log.back(), "delete Cherry");
    // The left side has no expansion: a full swipe there only opens it.
    ASSERT_TRUE(okOf(event("swipe", {{"id", tableId()}, {"row", {0, 0}}, {"dir", "left"}, {"full", true}})));
    EXPECT_EQ(node("fruit-Apple")["swiped"], "left");
    EXPECT_EQ(gestures->fruits->log.size(), 2u);

    struct Bad {
        const char* what;
        json fields;
        int status;
    };
    for (const Bad& b : std::vector<Bad>{
             {"a row past the end", {{"row", {0, 9}}, {"dir", "right"}}, 409},
             {"a side that is neither", {{"row", {0, 1}}, {"dir", "up"}}, 400},
             {"no row", {{"dir", "right"}}, 400},
             {"full not a flag", {{"row", {0, 1}}, {"dir", "right"}, {"full", "yes"}}, 400},
         }) {
        json e = event("swipe", b.fields);
        e["id"] = tableId();
        EXPECT_EQ(shell->handle(post(e)).status, b.status) << b.what;
    }
    // A view that is not a table.
    EXPECT_EQ(shell->handle(post(event("swipe", {{"id", idOf("when")}, {"row", {0, 1}}, {"dir", "right"}}))).status,
              409);
    EXPECT_EQ(gestures->fruits->log.size(), 2u);
}

TEST_F(GestureShellTest, AContextMenuOpensByLongPressAndItsActionsArePickedById) {
    showGestures();
    ASSERT_TRUE(okOf(event("longpress", {{"id", tableId()}, {"row", {0, 2}}})));
    json menu = node("fruits")["menu"];
    ASSERT_TRUE(menu.is_object());
    EXPECT_EQ(menu["row"], json::array({0, 2}));
    // The preview is a layer of its own in the window, named by the menu.
    bool previewShown = false;
    const json shownTree = tree();
    for (auto& l : shownTree["tree"]["layers"])
        if (l["view"]["id"] == menu["previewLayer"]) previewShown = true;
    EXPECT_TRUE(previewShown);
    EXPECT_EQ(node("preview-label")["text"], "About Cherry");
    // Reading order with the submenu nested; ids count actions in that order.
    json items = menu["items"];
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]["title"], "Copy");
    EXPECT_EQ(items[0]["id"], 0);
    EXPECT_EQ(items[1]["title"], "More");
    EXPECT_EQ(items[1]["items"][0]["title"], "Rename");
    EXPECT_EQ(items[1]["items"][0]["id"], 1);
    EXPECT_EQ(items[1]["items"][1]["enabled"], false);
    EXPECT_EQ(items[2]["destructive"], true);
    EXPECT_EQ(items[2]["id"], 3);

    // An action without an identifier, in the submenu, chosen by its id.
    ASSERT_TRUE(okOf(event("menu", {{"id", tableId()}, {"index", 1}})));
    EXPECT_EQ(gestures->fruits->log, (std::vector<std::string>{"rename Cherry"}));
    EXPECT_FALSE(node("fruits").contains("menu"));
    // The menu has closed: a late choice is refused and runs nothing.
    EXPECT_EQ(shell->handle(post(event("menu", {{"id", tableId()}, {"index", 0}}))).status, 409);

    struct Case {
        const char* what;
        json e;
        bool ok;
        std::string logged;  // empty: nothing runs
    };
    std::vector<Case> cases = {
        {"a disabled action", event("menu", {{"id", tableId()}, {"index", 2}}), false, ""},
        {"the preview tapped", event("menuPreview", {{"id", tableId()}}), true, "preview Apple"},
        {"dismissed", event("menuDismiss", {{"id", tableId()}}), true, ""},
        {"a destructive action", event("menu", {{"id", tableId()}, {"index", 3}}), true, "menu-delete Apple"},
    };
    for (auto& c : cases) {
        gestures->fruits->log.clear();
        ASSERT_TRUE(okOf(event("longpress", {{"id", tableId()}, {"row", {0, 0}}}))) << c.what;
        json e = c.e;
        e["rev"] = shell->revision();
        EXPECT_EQ(okOf(e), c.ok) << c.what;
        if (c.logged.empty())
            EXPECT_TRUE(gestures->fruits->log.empty()) << c.what;
        else
            EXPECT_EQ(gestures->fruits->log, (std::vector<std::string>{c.logged})) << c.what;
        if (c.ok) {
            EXPECT_FALSE(node("fruits").contains("menu")) << c.what;
        }
        if (node("fruits").contains("menu")) okOf(event("menuDismiss", {{"id", tableId()}}));
    }
    // An index past the actions.
    ASSERT_TRUE(okOf(event("longpress", {{"id", tableId()}, {"row", {0, 0}}})));
    EXPECT_EQ(shell->handle(post(event("menu", {{"id", tableId()}, {"index", 4}}))).status, 409);
    EXPECT_EQ(shell->handle(post(event("menu", {{"id", tableId()}, {"index", -1}}))).status, 400);
}

TEST_F(GestureShellTest, RowsAreReorderedInEditingMode) {
    showGestures();
    gestures->table->setEditing(true, false);
    host.advance(1);
    shell->refresh();
    ASSERT_TRUE(okOf(event("reorder", {{"id", tableId()}, {"row", {0, 0}}, {"to", {0, 2}}})));
    EXPECT_EQ(gestures->fruits->names, (std::vector<std::string>{"Banana", "Cherry", "Apple", "Damson"}));
    EXPECT_EQ(shell->handle(post(event("reorder", {{"id", tableId()}, {"row", {0, 0}}, {"to", {0, 7}}}))).status, 409);
    EXPECT_EQ(gestures->fruits->names.size(), 4u);
}

TEST_F(GestureShellTest, ARowWithoutSwipeButtonsIsDeletedBySwipeAndDraggedByItsControlWhileEditing) {
    showGestures();
    // Outside editing mode the snapshot names the rows that a swipe deletes: those without buttons.
    json swd = node("fruits")["swipeDeletes"];
    ASSERT_TRUE(swd.is_array());
    EXPECT_EQ(swd, json::array({idOf("fruit-Damson")}));
    EXPECT_FALSE(node("fruit-Damson").contains("reorderControl"));
    ASSERT_TRUE(okOf(event("swipeDelete", {{"id", tableId()}, {"row", {0, 3}}})));
    EXPECT_EQ(gestures->fruits->log, (std::vector<std::string>{"swipe-delete Damson"}));
    EXPECT_EQ(shell->handle(post(event("swipeDelete", {{"id", tableId()}, {"row", {0, 9}}}))).status, 409);
    EXPECT_EQ(shell->handle(post(event("swipeDelete", {{"id", tableId()}}))).status, 400);

    // In editing mode the rows show their reorder control, and no swipe deletes.
    gestures->table->setEditing(true, false);
    host.advance(1);
    shell->refresh();
    EXPECT_FALSE(node("fruits").contains("swipeDeletes"));
    EXPECT_EQ(node("fruit-Apple")["reorderControl"], true);
    EXPECT_FALSE(okOf(event("swipeDelete", {{"id", tableId()}, {"row", {0, 3}}})));
    EXPECT_EQ(gestures->fruits->log.size(), 1u);
}

TEST_F(GestureShellTest, TheSnapshotCarriesPickersLimitsAndSectionTitles) {
    showGestures();
    json when = node("when");
    EXPECT_EQ(when["k"], "DatePicker");
    EXPECT_EQ(when["mode"], "date");
    EXPECT_EQ(when["min"], 1767225600);
    EXPECT_EQ(when["max"], 1798675200);
    EXPECT_EQ(when["date"], 1767225600 + 86400 * 31);
    json size = node("size");
    ASSERT_EQ(size["components"].size(), 1u);
    EXPECT_EQ(size["components"][0]["rows"], json::array({"Small", "Medium", "Large"}));
    EXPECT_EQ(size["components"][0]["selected"], 0);
    json fruits = node("fruits");
    EXPECT_EQ(fruits["headers"], json::array({"Fruit"}));
    EXPECT_EQ(fruits["footers"], json::array({"Swipe or hold a row"}));
}

namespace {
// Midnight of a day as the page writes it (the wall clock read as UTC).
double wallDay(int y, unsigned m, unsigned d) {
    using namespace std::chrono;
    return static_cast<double>(
        duration_cast<seconds>(sys_days{year{y} / month{m} / day{d}}.time_since_epoch()).count());
}
}  // namespace

// A date the picker does not offer is refused whole, in an answer the page words for the person: the
// picker keeps its date and hears nothing. Years the field passes through while one types (6, 26),
// years past the clock of the app's dates (its 64-bit nanoseconds end in 1677 and 2262), and days
// beyond the limits, counted as the page shows days; the limits' own days are offered.
TEST_F(GestureShellTest, DatesThePickerDoesNotOfferAreRefused) {
    showGestures();
    using S = webtest::GestureScreen;
    const double firstDay = std::floor(plat::text::wallClockOf(S::kMin) / 86400) * 86400;
    const double lastDay = std::floor(plat::text::wallClockOf(S::kMax) / 86400) * 86400;
    const double clockEdge = std::chrono::duration<double>(std::chrono::system_clock::duration::max()).count();
    struct Case {
        const char* what;
        bool limits;  // the picker's minimum and maximum set
        double date;
        bool taken;
    };
    for (const Case& c : std::vector<Case>{
             {"inside the limits", true, firstDay + 86400 * 100, true},
             {"the minimum's day", true, firstDay, true},
             {"the maximum's day", true, lastDay, true},
             {"the day before the minimum's", true, firstDay - 86400, false},
             {"the day after the maximum's", true, lastDay + 86400, false},
             {"year 6", true, wallDay(6, 12, 24), false},
             {"year 6 without limits", false, wallDay(6, 12, 24), false},
             {"year 26 without limits", false, wallDay(26, 12, 24), false},
             {"year 202 without limits", false, wallDay(202, 12, 24), false},
             {"year 10000 without limits", false, wallDay(10000, 1, 1), false},
             {"the clock's first day", false, wallDay(1677, 9, 21), false},
             {"the clock's last day", false, wallDay(2262, 4, 11), false},
             {"the first day offered", false, wallDay(1678, 1, 1), true},
             {"the last day offered", false, wallDay(2261, 12, 31), true},
             {"a day of this century", false, wallDay(2026, 12, 24), true},
         }) {
        gestures->date->setMinimumDate(c.limits ? std::optional<double>(S::kMin) : std::nullopt);
        gestures->date->setMaximumDate(c.limits ? std::optional<double>(S::kMax) : std::nullopt);
        gestures->date->setDate(S::kMin + 86400 * 31);
        shell->refresh();
        Response r = shell->handle(post(event("date", {{"id", idOf("when")}, {"date", c.date}})));
        ASSERT_EQ(r.status, 200) << c.what;
        host.advance(1);
        shell->refresh();
        const json answer = json::parse(r.body);
        EXPECT_EQ(answer["ok"], c.taken) << c.what;
        EXPECT_EQ(answer.value("refused", ""), c.taken ? "" : "date") << c.what;
        const double instant = plat::text::instantOfWallClock(c.date);
        const double expected =
            c.taken ? std::clamp(instant, c.limits ? S::kMin : -clockEdge, c.limits ? S::kMax : clockEdge)
                    : S::kMin + 86400 * 31;
        EXPECT_EQ(gestures->date->date(), expected) << c.what;
        if (c.taken) {
            EXPECT_EQ(node("when")["date"].get<double>(), std::floor(plat::text::wallClockOf(expected))) << c.what;
        }
    }
}

// The page's date field offers no day outside the years a person may choose, limits or none.
TEST_F(GestureShellTest, ADateFieldNamesItsFirstAndLastDay) {
    showGestures();
    gestures->date->setMinimumDate(std::nullopt);
    gestures->date->setMaximumDate(std::nullopt);
    shell->refresh();
    EXPECT_EQ(node("when")["min"].get<double>(), wallDay(1678, 1, 1));
    EXPECT_EQ(node("when")["max"].get<double>(), wallDay(2262, 1, 1) - 1);
}

TEST_F(GestureShellTest, DatesOfAnotherFormAreRefusedAndRowsArePickedByIndex) {
    showGestures();
    using S = webtest::GestureScreen;
    EXPECT_EQ(shell->handle(post(event("date", {{"id", idOf("when")}, {"date", "tomorrow"}}))).status, 400);
    EXPECT_EQ(shell->handle(post(event("date", {{"id", idOf("size")}, {"date", S::kMin}}))).status, 409);

    ASSERT_TRUE(okOf(event("pick", {{"id", idOf("size")}, {"row", 2}})));
    EXPECT_EQ(gestures->sizes->log, (std::vector<std::string>{"Large"}));
    EXPECT_EQ(node("size")["components"][0]["selected"], 2);
    // A row past the end changes nothing.
    EXPECT_FALSE(okOf(event("pick", {{"id", idOf("size")}, {"row", 3}})));
    EXPECT_EQ(gestures->sizes->log.size(), 1u);
    EXPECT_EQ(shell->handle(post(event("pick", {{"id", idOf("when")}, {"row", 0}}))).status, 409);
}

// The page shows and answers the wall clock of the app's zone: a picked day is that day's midnight
// there, and the snapshot gives back the day the person picked, whatever the zone.
TEST_F(GestureShellTest, PickedDatesAreTheAppZonesWallClock) {
    showGestures();
    using S = webtest::GestureScreen;
    const double march20 = S::kMin + 86400 * 78;  // 2026-03-20 00:00 as the page writes it
    struct Case {
        const char* zone;
        double instant;  // what the picker holds after the pick
        double shownMin;
    };
    for (const Case& c : std::vector<Case>{
             {"UTC", march20, S::kMin},
             {"America/New_York", march20 + 4 * 3600, S::kMin - 5 * 3600},  // EDT; the limit was set in UTC
             {"Europe/Berlin", march20 - 3600, S::kMin + 3600},
             {"Asia/Kolkata", march20 - 5.5 * 3600, S::kMin + 5.5 * 3600},
         }) {
        ASSERT_TRUE(plat::text::Environment::setCurrentTimeZone(c.zone)) << c.zone;
        shell->refresh();
        EXPECT_EQ(node("when")["min"].get<double>(), c.shownMin) << c.zone;
        ASSERT_TRUE(okOf(event("date", {{"id", idOf("when")}, {"date", march20}}))) << c.zone;
        EXPECT_EQ(gestures->date->date(), c.instant) << c.zone;
        EXPECT_EQ(node("when")["date"].get<double>(), march20) << c.zone;
    }
}

// A picker of the time of day keeps its day; the page's time is read on it in the app's zone.
TEST_F(GestureShellTest, APickedTimeOfDayKeepsThePickersDay) {
    showGestures();
    using S = webtest::GestureScreen;
    ASSERT_TRUE(plat::text::Environment::setCurrentTimeZone("Europe/Berlin"));
    gestures->date->setMode(plat::ui::DatePickerMode::time);
    gestures->date->setDate(S::kMin + 86400 * 160 + 12 * 3600);  // 2026-06-10 14:00 in Berlin
    shell->refresh();
    EXPECT_EQ(node("when")["date"].get<double>(), S::kMin + 86400 * 160 + 14 * 3600);
    ASSERT_TRUE(okOf(event("date", {{"id", idOf("when")}, {"date", 9 * 3600 + 30 * 60}})));  // "09:30"
    EXPECT_EQ(gestures->date->date(), S::kMin + 86400 * 160 + 7 * 3600 + 30 * 60);
}

TEST_F(GestureShellTest, SheetsArePanelsDismissedBySwipeOnlyWhereTheAppAllowsIt) {
    showGestures();
    struct Case {
        const char* button;
        bool dismissed;
    };
    for (const Case& c : std::vector<Case>{{"sheet", true}, {"fixed-sheet", false}}) {
        ASSERT_TRUE(okOf(event("tap", {{"id", idOf(c.button)}}))) << c.button;
        auto shown = presentations();
        ASSERT_EQ(shown.size(), 1u) << c.button;
        EXPECT_EQ(shown[0]["style"], "pageSheet");
        EXPECT_EQ(okOf(event("sheetDown")), c.dismissed) << c.button;
        EXPECT_EQ(presentations().empty(), c.dismissed) << c.button;
        if (!c.dismissed) gestures->dismiss(false);
        host.advance(1);
        shell->refresh();
    }
    // With nothing presented a swipe down does nothing.
    EXPECT_FALSE(okOf(event("sheetDown")));
}

TEST_F(GestureShellTest, APopoverSitsBesideItsAnchorAndAnOutsideTapDismissesIt) {
    showGestures();
    host.setSizeClasses(plat::ui::SizeClass::regular, plat::ui::SizeClass::regular);
    host.advance(1);
    shell->refresh();
    ASSERT_TRUE(okOf(event("tap", {{"id", idOf("popover")}})));
    auto shown = presentations();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["style"], "popover");
    ASSERT_TRUE(shown[0].contains("anchor"));
    auto anchor = gestures->popoverButton->convertRectTo(gestures->popoverButton->bounds(), nullptr);
    EXPECT_EQ(shown[0]["anchor"][0].get<double>(), anchor.x());
    EXPECT_EQ(shown[0]["anchor"][1].get<double>(), anchor.y());
    ASSERT_TRUE(okOf(event("outside")));
    EXPECT_TRUE(presentations().empty());
    EXPECT_FALSE(okOf(event("outside")));
}

// --- Files: uploads for the pickers, downloads of what the app offers ---

class FileShellTest : public GestureShellTest {
protected:
    void SetUp() override {
        std::random_device rd;
        home_ = std::filesystem::temp_directory_path() / ("kitlist-web-" + std::to_string(rd()));
        std::filesystem::create_directories(home_);
        plat::rt::paths::setHomeOverride(home_);
        GestureShellTest::SetUp();
    }
    void TearDown() override {
        GestureShellTest::TearDown();
        plat::rt::paths::setHomeOverride({});
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }
    Request upload(const std::string& name, std::string bytes) {
        Request r = post(json::object());
        r.path = "/api/upload";
        r.query["rev"] = std::to_string(shell->revision());
        r.query["name"] = name;
        r.body = std::move(bytes);
        return r;
    }
    void open(const std::string& button) { ASSERT_TRUE(okOf(event("tap", {{"id", idOf(button)}}))) << button; }
    // Every file under tmp/Inbox.
    std::vector<std::filesystem::path> inbox() {
        std::vector<std::filesystem::path> out;
        std::error_code ec;
        auto dir = plat::rt::paths::tmp() / "Inbox";
        if (!std::filesystem::exists(dir)) return out;
        for (auto& e : std::filesystem::recursive_directory_iterator(dir, ec))
            if (e.is_regular_file()) out.push_back(e.path());
        return out;
    }
    std::filesystem::path home_;
};

TEST_F(FileShellTest, AnUploadIsStoredUnderAGeneratedNameAndHandedToTheDocumentPicker) {
    showGestures();
    open("import");
    auto shown = presentations();
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_EQ(shown[0]["picker"]["kind"], "document");
    EXPECT_EQ(shown[0]["picker"]["types"][0], "txt");

    Response r = shell->handle(upload("  Packing list.txt", "socks\ntent\n"));
    ASSERT_EQ(r.status, 200) << r.body;
    host.advance(1);
    ASSERT_EQ(gestures->picked->files.size(), 1u);
    std::string got;
    ASSERT_TRUE(plat::rt::paths::readFile(gestures->picked->files[0], got));
    EXPECT_EQ(got, "socks\ntent\n");
    EXPECT_EQ(std::filesystem::path(gestures->picked->files[0]).filename(), "Packing list.txt");
    // The upload is stored one folder deep, in a folder of a generated name, under the display name (the
    // picker's import copy sits beside it).
    auto inboxDir = plat::rt::paths::tmp() / "Inbox";
    std::vector<std::filesystem::path> uploaded;
    for (auto& p : inbox())
        if (p.parent_path() != inboxDir) uploaded.push_back(p);
    ASSERT_EQ(uploaded.size(), 1u);
    EXPECT_EQ(uploaded[0].parent_path().parent_path(), inboxDir);
    EXPECT_EQ(uploaded[0].parent_path().filename().string().size(), 32u);
    EXPECT_EQ(uploaded[0].filename(), "Packing list.txt");
    EXPECT_TRUE(presentations().empty());
}

// A file the disk has no room for is refused in the page's word for it, picked or dropped alike; a
// store that fails otherwise stays "not taken". Nothing is left in the inbox.
TEST_F(FileShellTest, AFileTheDiskHasNoRoomForIsRefusedAsSuch) {
    showGestures();
    open("import");
    struct Case {
        const char* what;
        int systemErrno;
        int status;
        const char* reason;
    };
    const Case cases[] = {
        {"a full disk", ENOSPC, 507, "diskFull"},
        {"a full quota", EDQUOT, 507, "diskFull"},
        {"no right to write", EACCES, 500, "notTaken"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::rt::paths::failWritesForTesting(c.systemErrno);
        Response picked = shell->handle(upload("a.txt", "x"));
        Request drop = upload("a.kit3", "x");
        drop.query.erase("rev");
        drop.query["drop"] = "1";
        Response dropped = shell->handle(drop);
        plat::rt::paths::failWritesForTesting(0);
        for (const Response* r : {&picked, &dropped}) {
            EXPECT_EQ(r->status, c.status) << r->body;
            EXPECT_EQ(json::parse(r->body).value("reason", ""), c.reason) << r->body;
        }
    }
    EXPECT_TRUE(inbox().empty());
    EXPECT_TRUE(gestures->picked->files.empty());
    ASSERT_EQ(presentations().size(), 1u) << "the picker stays open";
}

TEST_F(FileShellTest, RefusedUploadsStoreNothingAndLeaveThePickerOpen) {
    showGestures();
    open("import");
    struct Case {
        const char* what;
        std::string name;
        std::string bytes;
        int status;
        const char* reason;
    };
    std::vector<Case> cases = {
        {"a name climbing out of the inbox", "../../evil.txt", "x", 400, "notTaken"},
        {"an absolute path", "/etc/passwd.txt", "x", 400, "notTaken"},
        {"a backslash path", "..\\evil.txt", "x", 400, "notTaken"},
        {"only dots", "..", "x", 400, "notTaken"},
        {"a hidden file", ".profile.txt", "x", 400, "notTaken"},
        {"a control character", "a\nb.txt", "x", 400, "notTaken"},
        {"not UTF-8", "caf\xe9.txt", "x", 400, "notTaken"},
        {"an empty name", "   ", "x", 400, "notTaken"},
        {"a type the picker did not ask for", "notes.pdf", "x", 415, "wrongType"},
        {"over the cap", "big.txt", std::string(plat::web::Shell::kMaxUploadBytes + 1, 'a'), 413, "tooLarge"},
    };
    // The page words each refusal itself from its reason; a picker's English stays in the log.
    for (auto& c : cases) {
        Response r = shell->handle(upload(c.name, c.bytes));
        EXPECT_EQ(r.status, c.status) << c.what;
        const json answer = json::parse(r.body);
        EXPECT_EQ(answer.value("reason", ""), c.reason) << c.what;
        if (c.status != 413) {
            EXPECT_FALSE(answer.contains("error")) << c.what << ": " << r.body;
        }
    }
    EXPECT_TRUE(inbox().empty());
    EXPECT_TRUE(gestures->picked->files.empty());
    EXPECT_FALSE(std::filesystem::exists(home_.parent_path() / "evil.txt"));
    ASSERT_EQ(presentations().size(), 1u);

    // A stale revision, and an upload while no picker is shown.
    Request stale = upload("a.txt", "x");
    stale.query["rev"] = "1";
    Response staleAnswer = shell->handle(stale);
    EXPECT_EQ(staleAnswer.status, 409);
    EXPECT_EQ(json::parse(staleAnswer.body).value("reason", ""), "stale");
    ASSERT_TRUE(okOf(event("cancelPicker")));
    EXPECT_EQ(gestures->picked->cancels, 1);
    Response none = shell->handle(upload("a.txt", "x"));
    EXPECT_EQ(none.status, 409);
    EXPECT_EQ(json::parse(none.body).value("reason", ""), "notTaken");
    EXPECT_TRUE(inbox().empty());
}

TEST_F(FileShellTest, APickerOnItsWayInOrOutTakesNothingAndNamesWhatItIsDoing) {
    showGestures();
    // The screen's own button presents without animation; this picker slides in.
    auto picker = plat::ui::make<plat::ui::DocumentPickerController>(
        std::vector<plat::ui::ContentType>{plat::ui::ContentType::forExtension("txt")},
        plat::ui::DocumentPickerMode::import);
    picker->setDelegate(gestures->picked);
    gestures->present(picker, true);
    shell->refresh();
    // The page hears "notReady" and words it itself: no toolkit class or phase reaches it.
    auto refusedAsNotReady = [](const Response& r) {
        EXPECT_EQ(r.status, 409);
        EXPECT_EQ(json::parse(r.body).value("reason", ""), "notReady");
        EXPECT_EQ(r.body.find("Controller"), std::string::npos) << r.body;
    };
    auto ready = [&] { return presentations().at(0)["picker"].value("ready", false); };

    EXPECT_FALSE(ready());
    refusedAsNotReady(shell->handle(upload("a.txt", "early")));
    EXPECT_TRUE(inbox().empty());

    // Once in, the snapshot says so and the same file is taken.
    host.advance(plat::ui::transition_duration::present);
    shell->refresh();
    EXPECT_TRUE(ready());
    Response taken = shell->handle(upload("a.txt", "in"));
    ASSERT_EQ(taken.status, 200) << taken.body;
    host.advance(1);
    ASSERT_EQ(gestures->picked->files.size(), 1u);

    // On its way out it takes nothing either.
    gestures->present(picker, true);
    host.advance(plat::ui::transition_duration::present);
    shell->refresh();
    ASSERT_EQ(shell->handle(post(event("cancelPicker"))).status, 200);
    shell->refresh();
    EXPECT_FALSE(ready());
    refusedAsNotReady(shell->handle(upload("a.txt", "late")));
    host.advance(1);
    EXPECT_TRUE(presentations().empty());
    EXPECT_EQ(gestures->picked->files.size(), 1u);
    EXPECT_EQ(gestures->picked->cancels, 1);
}

TEST_F(FileShellTest, APhotoIsTakenOnlyAsAPicture) {
    showGestures();
    open("photo");
    ASSERT_EQ(presentations().at(0)["picker"]["kind"], "image");
    std::ifstream in(std::string(KITLIST_TEST_FIXTURES) + "/image/interlaced_9x7.png", std::ios::binary);
    std::stringstream png;
    png << in.rdbuf();
    // No picture at all, and a PNG cut short: each refused with its own reason, the picker left open.
    for (auto [bytes, reason] : {std::pair<std::string, const char*>{"not a picture", "wrongType"},
                                 std::pair<std::string, const char*>{png.str().substr(0, 40), "unreadable"}}) {
        Response refused = shell->handle(upload("photo.png", bytes));
        EXPECT_EQ(refused.status, 415) << reason;
        EXPECT_EQ(json::parse(refused.body).value("reason", ""), reason);
    }
    EXPECT_TRUE(gestures->picked->images.empty());
    ASSERT_EQ(presentations().size(), 1u);
    Response r = shell->handle(upload("photo.png", png.str()));
    ASSERT_EQ(r.status, 200) << r.body;
    host.advance(1);
    ASSERT_EQ(gestures->picked->images.size(), 1u);
    EXPECT_EQ(gestures->picked->images[0]->size().width, 9);
    EXPECT_EQ(gestures->picked->images[0]->data(), png.str());
}

TEST_F(FileShellTest, SavingToFilesOffersTheSharedFileForDownload) {
    showGestures();
    gestures->sharedFile = (home_ / "Trip — 2026.kitlist").string();
    ASSERT_TRUE(plat::rt::paths::writeFileAtomically(gestures->sharedFile, "archive bytes", 0600));
    open("share");
    auto shown = presentations();
    ASSERT_EQ(shown.size(), 1u);
    bool offersSave = false;
    for (auto& a : shown[0]["share"])
        if (a["type"] == plat::ui::activity_type::kSaveToFiles) offersSave = true;
    ASSERT_TRUE(offersSave);

    Response r = shell->handle(post(event("share", {{"activity", plat::ui::activity_type::kSaveToFiles}})));
    ASSERT_EQ(r.status, 200) << r.body;
    host.advance(1);
    json body = json::parse(r.body);
    ASSERT_EQ(body["downloads"].size(), 1u);
    Response file = shell->handle(get("/api/download/" + body["downloads"][0].get<std::string>()));
    ASSERT_EQ(file.status, 200);
    EXPECT_EQ(file.body, "archive bytes");
    bool named = false;
    for (auto& [k, v] : file.headers)
        if (k == "Content-Disposition")
            named = v.find("filename*=UTF-8''Trip%20%E2%80%94%202026.kitlist") != std::string::npos;
    EXPECT_TRUE(named);
    EXPECT_EQ(gestures->shareResults,
              (std::vector<std::string>{std::string(plat::ui::activity_type::kSaveToFiles) + " done"}));

    for (const char* bad : {"/api/download/", "/api/download/0123", "/api/download/../../etc/passwd"})
        EXPECT_EQ(shell->handle(get(bad)).status, 404) << bad;
    // A cancelled share sheet offers nothing.
    open("share");
    r = shell->handle(post(event("share", {{"activity", nullptr}})));
    ASSERT_EQ(r.status, 200);
    host.advance(1);
    EXPECT_FALSE(json::parse(r.body).contains("downloads"));
    EXPECT_EQ(gestures->shareResults.back(), "cancel not done");
}

TEST_F(GestureShellTest, ProgressStateTitlesAndTheSideMenuAreDescribed) {
    auto rear = plat::ui::make<plat::ui::ViewController>();
    auto front = plat::ui::make<webtest::GestureScreen>();
    auto reveal = plat::ui::make<plat::ui::RevealViewController>(rear, front);
    show(reveal);
    makeShell();
    auto b = front->popoverButton;
    b->setTitle("Pressed", plat::ui::control_state::highlighted);
    b->setTitle("Chosen", plat::ui::control_state::selected);
    plat::ui::ProgressDisplay::show(front->view(), false, "Packing")->setProgress(0.25);
    host.advance(1);
    shell->refresh();

    json button = node("popover");
    EXPECT_EQ(button["title"], "popover");
    EXPECT_EQ(button["titles"]["highlighted"], "Pressed");
    EXPECT_EQ(button["titles"]["selected"], "Chosen");
    EXPECT_FALSE(button["titles"].contains("disabled"));  // the same as the normal title
    EXPECT_FALSE(node("sheet").contains("titles"));

    json progress;
    json revealed;
    const json shownTree = tree();
    for (auto& l : shownTree["tree"]["layers"])
        eachNode(l["view"], [&](const json& n) {
            if (n["k"] == "ProgressDisplay") progress = n;
            if (n.contains("reveal")) revealed = n["reveal"];
        });
    ASSERT_FALSE(progress.is_null());
    EXPECT_EQ(progress["text"], "Packing");
    EXPECT_EQ(progress["progress"], 0.25);
    ASSERT_FALSE(revealed.is_null());
    EXPECT_EQ(revealed["pos"], "front");

    reveal->setFrontViewPosition(plat::ui::FrontViewPosition::menuRevealed, false);
    host.advance(1);
    shell->refresh();
    const json after = tree();
    for (auto& l : after["tree"]["layers"])
        eachNode(l["view"], [&](const json& n) {
            if (n.contains("reveal")) revealed = n["reveal"];
        });
    EXPECT_EQ(revealed["pos"], "menu");
    EXPECT_EQ(revealed["offset"].get<double>(), reveal->rearViewRevealWidth());
}

TEST_F(GestureShellTest, TheTabletFrameBringsRegularWidthAndPopoversStayPopovers) {
    showGestures();
    host.setUserInterfaceStyle(plat::ui::UserInterfaceStyle::dark);
    host.advance(1);
    shell->refresh();
    struct Step {
        bool pad;
        bool changes;
        const char* idiom;
        const char* hc;
    };
    for (const Step& s : std::vector<Step>{
             {true, true, "pad", "regular"}, {true, false, "pad", "regular"}, {false, true, "phone", "compact"}}) {
        EXPECT_EQ(okOf(event("device", {{"pad", s.pad}})), s.changes) << s.idiom;
        json env = tree()["tree"]["env"];
        EXPECT_EQ(env["idiom"], s.idiom);
        EXPECT_EQ(env["horizontalSizeClass"], s.hc);
        EXPECT_EQ(env["style"], "dark");  // the person's setting stays
    }
    EXPECT_EQ(shell->handle(post(event("device", {{"pad", "yes"}}))).status, 400);
    ASSERT_TRUE(okOf(event("device", {{"pad", true}})));
    ASSERT_TRUE(okOf(event("tap", {{"id", idOf("popover")}})));
    auto shown = presentations();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["style"], "popover");
    EXPECT_TRUE(shown[0].contains("anchor"));
}

// --- Mail, print, pages, recognisers, the keyboard area and the symbols' glyphs ---

class MoreShellTest : public FileShellTest {
protected:
    void showMore() {
        more = plat::ui::make<webtest::MoreScreen>();
        show(more);
        makeShell();
    }
    void TearDown() override {
        plat::ui::PrintInteractionController::shared().reset();
        FileShellTest::TearDown();
    }
    // Posts the event and answers its body (the status checked as 200).
    json answerOf(const json& e) {
        Response r = shell->handle(post(e));
        EXPECT_EQ(r.status, 200) << r.body;
        host.advance(1);
        shell->refresh();
        return json::parse(r.body);
    }
    std::string download(const json& answer, std::string* name = nullptr) {
        EXPECT_EQ(answer.value("downloads", json::array()).size(), 1u);
        if (!answer.contains("downloads") || answer["downloads"].empty()) return {};
        Response file = shell->handle(get("/api/download/" + answer["downloads"][0].get<std::string>()));
        EXPECT_EQ(file.status, 200);
        for (auto& [k, v] : file.headers)
            if (k == "Content-Disposition" && name) *name = v;
        return file.body;
    }
    static std::optional<std::string> headerOf(const Response& r, const std::string& name) {
        for (auto& [k, v] : r.headers)
            if (k == name) return v;
        return std::nullopt;
    }
    // The window frame of the first node with that identifier.
    std::vector<double> windowFrameOf(const std::string& ax) {
        std::vector<double> found;
        const json shown = tree();
        std::function<void(const json&, double, double)> walk = [&](const json& n, double x, double y) {
            double nx = x + n["f"][0].get<double>(), ny = y + n["f"][1].get<double>();
            if (found.empty() && n.value("ax", "") == ax)
                found = {nx, ny, n["f"][2].get<double>(), n["f"][3].get<double>()};
            double bx = 0, by = 0;
            if (n.contains("boundsOrigin")) bx = n["boundsOrigin"][0], by = n["boundsOrigin"][1];
            if (n.contains("offset")) bx = n["offset"][0], by = n["offset"][1];
            if (n.contains("c"))
                for (auto& c : n["c"]) walk(c, nx - bx, ny - by);
        };
        for (auto& l : shown["tree"]["layers"]) walk(l["view"], 0, 0);
        return found;
    }
    json centreOf(const std::string& ax) {
        auto f = windowFrameOf(ax);
        EXPECT_EQ(f.size(), 4u) << ax;
        if (f.size() != 4) return json::array({0, 0});
        return json::array({f[0] + f[2] / 2, f[1] + f[3] / 2});
    }
    std::shared_ptr<webtest::MoreScreen> more;
};

TEST_F(MoreShellTest, TheMailComposerIsAnsweredByADraftOfferedForDownload) {
    showMore();
    ASSERT_TRUE(okOf(event("tap", {{"id", idOf("mail")}})));
    auto shown = presentations();
    ASSERT_EQ(shown.size(), 1u);
    json mail = shown[0]["mail"];
    ASSERT_TRUE(mail.is_object());
    EXPECT_EQ(mail["subject"], webtest::MoreScreen::kSubject);
    EXPECT_EQ(mail["to"], json::array({"friend@example.org"}));
    EXPECT_EQ(mail["body"], webtest::MoreScreen::kBody);
    EXPECT_EQ(mail["attachments"], json::array({"Liste.csv"}));

    EXPECT_EQ(shell->handle(post(event("mail", {{"answer", "send"}}))).status, 400);
    json answer = answerOf(event("mail", {{"answer", "save"}}));
    EXPECT_TRUE(answer["ok"].get<bool>());
    std::string disposition;
    std::string eml = download(answer, &disposition);
    EXPECT_NE(disposition.find("filename*=UTF-8''Packliste%20f%C3%BCr%20Z%C3%BCrich%20%E2%9C%88.eml"),
              std::string::npos)
        << disposition;
    // The draft as written for that composer: unsent, the subject in encoded words, the attachment kept.
    EXPECT_NE(eml.find("\r\nX-Unsent: 1\r\n"), std::string::npos);
    EXPECT_NE(eml.find("Subject: " + plat::web::encodeHeaderText(webtest::MoreScreen::kSubject) + "\r\n"),
              std::string::npos);
    EXPECT_NE(eml.find("To: friend@example.org\r\n"), std::string::npos);
    EXPECT_NE(eml.find("filename*=UTF-8''Liste.csv"), std::string::npos);
    EXPECT_EQ(more->log, (std::vector<std::string>{"mail saved"}));
    EXPECT_TRUE(presentations().empty());

    // The composer is gone: another answer names nothing.
    EXPECT_EQ(shell->handle(post(event("mail", {{"answer", "save"}}))).status, 409);

    ASSERT_TRUE(okOf(event("tap", {{"id", idOf("mail")}})));
    answer = answerOf(event("mail", {{"answer", "cancel"}}));
    EXPECT_TRUE(answer["ok"].get<bool>());
    EXPECT_FALSE(answer.contains("downloads"));
    EXPECT_EQ(more->log.back(), "mail cancelled");
    // Drafts go with the shell.
    EXPECT_TRUE(std::filesystem::exists(plat::rt::paths::tmp() / "Outbox"));
    shell->stop();
    EXPECT_TRUE(std::filesystem::is_empty(plat::rt::paths::tmp() / "Outbox"));
}

TEST_F(MoreShellTest, TheComposersHtmlBodyIsServedWholeForAFrameInWhichNothingRuns) {
    showMore();
    // A plain-text message has no page of its own; the page shows its text.
    EXPECT_EQ(shell->handle(get("/api/mail")).status, 404);
    ASSERT_TRUE(okOf(event("tap", {{"id", idOf("mail")}})));
    EXPECT_EQ(shell->handle(get("/api/mail")).status, 404);
    ASSERT_TRUE(answerOf(event("mail", {{"answer", "cancel"}}))["ok"].get<bool>());

    ASSERT_TRUE(okOf(event("tap", {{"id", idOf("mail-html")}})));
    Request bare = get("/api/mail");
    bare.headers.erase("x-kitlist-token");
    EXPECT_EQ(shell->handle(bare).status, 403);
    Response body = shell->handle(get("/api/mail"));
    ASSERT_EQ(body.status, 200);
    EXPECT_EQ(body.body, webtest::MoreScreen::kHtmlBody);
    EXPECT_EQ(body.contentType, "text/html; charset=utf-8");
    EXPECT_EQ(headerOf(body, "X-Frame-Options"), "SAMEORIGIN");
    auto csp = headerOf(body, "Content-Security-Policy");
    ASSERT_TRUE(csp);
    // The message's own inline styles draw; its script does not run, nothing loads, and the frame is of
    // no origin (a bare sandbox: no scripts, no same origin).
    EXPECT_EQ(csp->rfind("sandbox; ", 0), 0u) << *csp;
    EXPECT_NE(csp->find("style-src 'unsafe-inline'"), std::string::npos);
    EXPECT_NE(csp->find("default-src 'none'"), std::string::npos);
    EXPECT_EQ(csp->find("script-src"), std::string::npos);
    EXPECT_EQ(csp->find("allow-"), std::string::npos);
    // The composer answered: nothing is left to show.
    ASSERT_TRUE(answerOf(event("mail", {{"answer", "cancel"}}))["ok"].get<bool>());
    EXPECT_EQ(shell->handle(get("/api/mail")).status, 404);
}

TEST_F(MoreShellTest, PrintHandsTheDocumentToThePageAndReportsHowItEnded) {
    showMore();
    EXPECT_EQ(shell->handle(get("/api/print")).status, 404);
    EXPECT_EQ(shell->handle(post(event("print", {{"answer", "printed"}}))).status, 409);

    ASSERT_TRUE(okOf(event("tap", {{"id", idOf("print")}})));
    json print = tree()["tree"]["print"];
    ASSERT_TRUE(print.is_object());
    EXPECT_EQ(print["job"], "Trip list");
    Response doc = shell->handle(get("/api/print"));
    ASSERT_EQ(doc.status, 200);
    EXPECT_EQ(doc.body, webtest::MoreScreen::kPrinted);
    EXPECT_EQ(doc.contentType, "text/html; charset=utf-8");
    // Framed by the page only, and nothing in it runs.
    EXPECT_EQ(headerOf(doc, "X-Frame-Options"), "SAMEORIGIN");
    auto csp = headerOf(doc, "Content-Security-Policy");
    ASSERT_TRUE(csp);
    EXPECT_NE(csp->find("default-src 'none'"), std::string::npos);
    EXPECT_EQ(csp->find("script-src"), std::string::npos);
    // Sandboxed by its own answer too: no scripts, forms or navigation even outside the page's frame.
    EXPECT_EQ(csp->rfind("sandbox allow-same-origin allow-modals; ", 0), 0u) << *csp;
    EXPECT_NE(headerOf(shell->handle(get("/")), "Content-Security-Policy")->find("frame-src 'self'"),
              std::string::npos);
    EXPECT_EQ(headerOf(shell->handle(get("/")), "X-Frame-Options"), "DENY");

    EXPECT_EQ(shell->handle(post(event("print", {{"answer", "maybe"}}))).status, 400);
    json answer = answerOf(event("print", {{"answer", "printed"}}));
    EXPECT_TRUE(answer["ok"].get<bool>());
    EXPECT_FALSE(answer.contains("downloads"));
    EXPECT_EQ(more->log, (std::vector<std::string>{"printed"}));
    EXPECT_FALSE(tree()["tree"].contains("print"));
    EXPECT_EQ(shell->handle(get("/api/print")).status, 404);

    // Saved as HTML: the document is offered under the job's name and the job counts as done.
    ASSERT_TRUE(okOf(event("tap", {{"id", idOf("print")}})));
    std::string disposition;
    EXPECT_EQ(download(answerOf(event("print", {{"answer", "save"}})), &disposition), webtest::MoreScreen::kPrinted);
    EXPECT_NE(disposition.find("filename*=UTF-8''Trip%20list.html"), std::string::npos) << disposition;
    EXPECT_EQ(more->log.back(), "printed");

    ASSERT_TRUE(okOf(event("tap", {{"id", idOf("print")}})));
    EXPECT_TRUE(answerOf(event("print", {{"answer", "cancel"}}))["ok"].get<bool>());
    EXPECT_EQ(more->log.back(), "print cancelled");
    EXPECT_EQ(more->log.size(), 3u);
}

TEST_F(MoreShellTest, APagerTellsWhichPageItShowsAndTurnsBySwipes) {
    showMore();
    json pager = node("pager");
    EXPECT_EQ(pager["pager"], true);
    EXPECT_EQ(pager["pageIndex"], 0);
    EXPECT_EQ(pager["pageCount"], 3);
    const auto id = pager["id"].get<std::uint64_t>();
    EXPECT_FALSE(okOf(event("page", {{"id", id}, {"forward", false}})));  // nothing before the first
    ASSERT_TRUE(okOf(event("page", {{"id", id}})));
    EXPECT_EQ(node("pager")["pageIndex"], 1);
    ASSERT_TRUE(okOf(event("page", {{"id", id}, {"forward", true}})));
    EXPECT_EQ(node("pager")["pageIndex"], 2);
    EXPECT_FALSE(okOf(event("page", {{"id", id}})));  // nothing after the last
    EXPECT_EQ(more->log, (std::vector<std::string>{"page 2", "page 3"}));
    EXPECT_FALSE(node("page-3").is_null());
    // A view that is no pager.
    EXPECT_EQ(shell->handle(post(event("page", {{"id", idOf("result")}}))).status, 409);
}

TEST_F(MoreShellTest, PansAndLongPressesReachTheRecognisersWhereTheFingerIs) {
    showMore();
    EXPECT_EQ(node("drag-pad")["gestures"], json::array({"pan"}));
    EXPECT_EQ(node("hold-pad")["gestures"], json::array({"long"}));
    EXPECT_FALSE(node("result").contains("gestures"));

    ASSERT_TRUE(okOf(event("pan", {{"id", idOf("drag-pad")}, {"at", centreOf("drag-pad")}, {"x", 120}, {"y", -8}})));
    EXPECT_EQ(more->log, (std::vector<std::string>{"panned 120,-8"}));
    ASSERT_TRUE(okOf(event("longpress", {{"id", idOf("hold-pad")}, {"at", centreOf("hold-pad")}})));
    EXPECT_EQ(more->log.back(), "held");
    // Where no recogniser listens nothing happens, whatever view the event names.
    EXPECT_FALSE(okOf(event("longpress", {{"id", idOf("hold-pad")}, {"at", centreOf("result")}})));
    EXPECT_FALSE(okOf(event("pan", {{"id", idOf("drag-pad")}, {"at", centreOf("result")}, {"x", 50}, {"y", 0}})));
    EXPECT_EQ(more->log.size(), 2u);
    for (const json& bad : {json{{"at", {1}}}, json{{"at", "here"}}, json{{"at", {1, nullptr}}}}) {
        json e = event("longpress", bad);
        e["id"] = idOf("hold-pad");
        EXPECT_EQ(shell->handle(post(e)).status, 400) << bad.dump();
    }
}

TEST_F(MoreShellTest, TheSideMenusEdgeDragRevealsTheMenuAndADragBackHidesIt) {
    auto rear = plat::ui::make<plat::ui::ViewController>();
    auto front = plat::ui::make<webtest::MoreScreen>();
    auto reveal = plat::ui::make<plat::ui::RevealViewController>(rear, front);
    show(reveal);
    auto edge = plat::ui::make<plat::ui::View>(plat::ui::Rect{0, 0, 20, 844});
    edge->setAccessibilityIdentifier("edge");
    front->view()->addSubview(edge);
    edge->addGestureRecognizer(reveal->panGestureRecognizer());
    makeShell();
    host.settle();
    shell->refresh();
    EXPECT_EQ(node("edge")["gestures"], json::array({"pan"}));

    ASSERT_TRUE(okOf(event("pan", {{"id", idOf("edge")}, {"at", {10, 500}}, {"x", 200}, {"y", 0}})));
    EXPECT_EQ(reveal->frontViewPosition(), plat::ui::FrontViewPosition::menuRevealed);
    // The edge moved with the front; a drag back from there hides the menu.
    auto at = centreOf("edge");
    ASSERT_TRUE(okOf(event("pan", {{"id", idOf("edge")}, {"at", at}, {"x", -200}, {"y", 0}})));
    EXPECT_EQ(reveal->frontViewPosition(), plat::ui::FrontViewPosition::frontShown);
}

TEST_F(MoreShellTest, TheKeyboardAreaLeavesTheAccessoryToolbarInView) {
    showMore();
    EXPECT_FALSE(tree()["tree"].contains("keyboard"));
    ASSERT_TRUE(okOf(event("tap", {{"id", idOf("note")}})));
    json shown = tree()["tree"];
    ASSERT_TRUE(shown.contains("keyboard"));
    ASSERT_TRUE(shown.contains("keys"));
    auto keys = shown["keys"].get<std::vector<double>>();
    auto area = shown["keyboard"].get<std::vector<double>>();
    auto bar = windowFrameOf("accessory");
    ASSERT_EQ(bar.size(), 4u);
    // The toolbar sits right above the keys, inside the keyboard's area, and the keys cover none of it.
    EXPECT_EQ(bar[1] + bar[3], keys[1]);
    EXPECT_EQ(bar[2], 390);
    EXPECT_EQ(area[1], bar[1]);
    EXPECT_EQ(keys[1] + keys[3], 844);
    // Its item is a bar item like any other.
    json toolbar = node("accessory");
    std::uint64_t done = 0;
    for (auto& item : toolbar["items"])
        if (item.value("ax", "") == "accessory-done") done = item["id"];
    ASSERT_NE(done, 0u);
    ASSERT_TRUE(okOf(event("tap", {{"item", done}})));
    EXPECT_EQ(more->log.back(), "note done");
    shown = tree()["tree"];
    EXPECT_FALSE(shown.contains("keyboard"));
    EXPECT_FALSE(shown.contains("keys"));
}

TEST_F(MoreShellTest, ThePageDrawsAGlyphForEverySymbolTheToolkitKnows) {
    showMore();
    Response js = shell->handle(get("/symbols.js"));
    ASSERT_EQ(js.status, 200);
    EXPECT_EQ(js.contentType, "text/javascript; charset=utf-8");
    const auto names = plat::ui::Image::systemSymbolNames();
    ASSERT_FALSE(names.empty());
    for (const auto& name : names) {
        EXPECT_TRUE(plat::ui::Image::systemNamed(name)) << name;
        EXPECT_NE(js.body.find("\"" + name + "\": "), std::string::npos) << "no glyph for " << name;
    }
    // The page loads the glyphs before its own script.
    std::string page = shell->handle(get("/")).body;
    auto glyphs = page.find("<script src=\"/symbols.js\"></script>");
    ASSERT_NE(glyphs, std::string::npos);
    EXPECT_LT(glyphs, page.find("<script src=\"/app.js\"></script>"));
}

// --- Drops: files and links dropped onto the page reach the app as ones opened with it ---

namespace {

// Shows the gesture screen and records every URL the scene is asked to open.
class DropSceneDelegate : public uitest::TestSceneDelegate {
public:
    DropSceneDelegate(std::shared_ptr<plat::ui::ViewController> root,
                      std::shared_ptr<std::vector<plat::ui::Url>> opened)
        : TestSceneDelegate([root] { return root; }), opened_(std::move(opened)) {}
    void openUrlContexts(plat::ui::WindowScene&, const std::vector<plat::ui::OpenUrlContext>& contexts) override {
        for (const auto& c : contexts) opened_->push_back(c.url);
    }

private:
    std::shared_ptr<std::vector<plat::ui::Url>> opened_;
};

class DropShellTest : public FileShellTest {
protected:
    void SetUp() override {
        FileShellTest::SetUp();
        gestures = plat::ui::make<webtest::GestureScreen>();
        host.app().setSceneDelegateFactory(
            [root = gestures, opened = opened] { return std::make_shared<DropSceneDelegate>(root, opened); });
        host.start();
        makeShell();
    }
    Request drop(const std::string& name, std::string bytes) {
        Request r = upload(name, std::move(bytes));
        r.query.erase("rev");
        r.query["drop"] = "1";
        return r;
    }
    std::shared_ptr<std::vector<plat::ui::Url>> opened = std::make_shared<std::vector<plat::ui::Url>>();
};

TEST_F(DropShellTest, ADroppedFileIsStoredInAFolderOfItsOwnUnderACleanedNameAndOpened) {
    const std::string longName = std::string(300, 'a') + ".kit3";
    struct Case {
        std::string dropped, stored;
    };
    const std::vector<Case> cases = {
        {"Trip.kit3", "Trip.kit3"},
        {"../x.kit3", "x.kit3"},
        {"..\\..\\x.kitl", "x.kitl"},
        {"/etc/passwd", "passwd"},
        {std::string("a\x01"
                     "b.kit3"),
         "ab.kit3"},
        {std::string("a\0b.kiti", 8), "ab.kiti"},
        {"..", "Dropped file"},
        {".", "Dropped file"},
        {"", "Dropped file"},
        {"dir/", "Dropped file"},
        {longName, "Dropped file.kit3"},
        {"caf\xe9.csv", "Dropped file.csv"},
        {"My -=-!InventoryList!-=-.kit3", "My -=-!InventoryList!-=-.kit3"},
    };
    const auto inboxDir = plat::rt::paths::tmp() / "Inbox";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        opened->clear();
        Response r = shell->handle(drop(c.dropped, "bytes"));
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_TRUE(json::parse(r.body)["ok"].get<bool>());
        ASSERT_EQ(opened->size(), 1u);
        ASSERT_TRUE(opened->front().isFileUrl());
        const std::filesystem::path path = opened->front().path();
        EXPECT_EQ(path.filename().string(), c.stored);
        EXPECT_EQ(path.parent_path().parent_path(), inboxDir) << "one folder of its own in the inbox";
        std::string got;
        ASSERT_TRUE(plat::rt::paths::readFile(path, got));
        EXPECT_EQ(got, "bytes");
    }
    EXPECT_FALSE(std::filesystem::exists(home_.parent_path() / "x.kit3"));
}

TEST_F(DropShellTest, OnlyTheAppsOwnLinksCanBeDroppedAndOnlyFromThePageWithItsToken) {
    EXPECT_TRUE(okOf(event("drop", {{"text", "kitlistpro://openpacklist?Summer%20Trip"}})));
    ASSERT_EQ(opened->size(), 1u);
    EXPECT_EQ(opened->front().absoluteString(), "kitlistpro://openpacklist?Summer%20Trip");
    opened->clear();

    for (const std::string text : {"file:///home/u/x.kit3", "https://x/y.kit3", "/home/u/x.kit3",
                                   "KITLISTPRO://openpacklist?x", "kitlistpro://a\nb", ""}) {
        Response r = shell->handle(post(event("drop", {{"text", text}})));
        EXPECT_EQ(r.status, 400) << text;
    }
    // A drop without the token, or from a page of another origin, changes nothing.
    Request foreign = drop("a.kit3", "x");
    foreign.headers["origin"] = "http://evil.example";
    EXPECT_EQ(shell->handle(foreign).status, 403);
    Request tokenless = drop("a.kit3", "x");
    tokenless.headers.erase("x-kitlist-token");
    EXPECT_EQ(shell->handle(tokenless).status, 403);
    Request link = post(event("drop", {{"text", "kitlistpro://openpacklist?x"}}));
    link.headers["origin"] = "http://evil.example";
    EXPECT_EQ(shell->handle(link).status, 403);
    Request big = drop("big.kit3", std::string(plat::web::Shell::kMaxUploadBytes + 1, 'a'));
    EXPECT_EQ(shell->handle(big).status, 413);
    host.advance(1);
    EXPECT_TRUE(opened->empty());
    EXPECT_TRUE(inbox().empty());
}

}  // namespace

namespace {

// A scene that records the URLs the app is opened with.
class UrlRecordingScene : public uitest::TestSceneDelegate {
public:
    UrlRecordingScene(std::function<std::shared_ptr<plat::ui::ViewController>()> makeRoot,
                      std::shared_ptr<std::vector<std::string>> urls)
        : TestSceneDelegate(std::move(makeRoot)), urls_(std::move(urls)) {}
    void openUrlContexts(plat::ui::WindowScene&, const std::vector<plat::ui::OpenUrlContext>& contexts) override {
        for (const auto& context : contexts) urls_->push_back(context.url.absoluteString());
    }

private:
    std::shared_ptr<std::vector<std::string>> urls_;
};

TEST_F(ShellTest, TheSignInCallbackReachesTheAppOnlyWithTheStateOfASignInUnderWay) {
    auto urls = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<plat::ui::ViewController> root = Stage::screen("root");
    host.app().setSceneDelegateFactory(
        [root, urls] { return std::make_shared<UrlRecordingScene>([root] { return root; }, urls); });
    host.start();
    std::string pending = "0123abcd";
    plat::web::ShellOptions options;
    options.pollSeconds = 0;
    options.expectsSignInState = [&pending](const std::string& state) { return !pending.empty() && state == pending; };
    shell = std::make_unique<plat::web::Shell>(host, options);
    shell->setPortForChecks(kPort);
    shell->refresh();

    struct Case {
        const char* name;
        std::string method;
        std::map<std::string, std::string> query;
        std::string hostHeader;
        int status;
        std::optional<std::string> delivered;
    };
    const std::string here = "127.0.0.1:" + std::to_string(kPort);
    const std::vector<Case> cases = {
        {"foreign state", "GET", {{"code", "planted"}, {"state", "ffff"}}, here, 400, std::nullopt},
        {"no state", "GET", {{"code", "planted"}}, here, 400, std::nullopt},
        {"another host",
         "GET",
         {{"code", "c/1"}, {"state", "0123abcd"}},
         "evil.example:" + std::to_string(kPort),
         403,
         std::nullopt},
        {"post without the token", "POST", {{"code", "c/1"}, {"state", "0123abcd"}}, here, 403, std::nullopt},
        {"the sign-in's state",
         "GET",
         {{"code", "c/1 +"}, {"state", "0123abcd"}},
         here,
         200,
         "http://" + here + "/oauth2/callback?code=c%2F1%20%2B&state=0123abcd"},
        {"declined",
         "GET",
         {{"error", "access_denied"}, {"state", "0123abcd"}},
         here,
         200,
         "http://" + here + "/oauth2/callback?error=access_denied&state=0123abcd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        urls->clear();
        Request r;
        r.method = c.method;
        r.path = "/oauth2/callback";
        r.query = c.query;
        r.headers["host"] = c.hostHeader;
        r.headers["origin"] = "http://" + here;
        Response res = shell->handle(r);
        EXPECT_EQ(res.status, c.status);
        if (c.delivered) {
            ASSERT_EQ(urls->size(), 1u);
            EXPECT_EQ(urls->front(), *c.delivered);
        } else {
            EXPECT_TRUE(urls->empty());
        }
        // The page echoes nothing of what came.
        for (const auto& [key, value] : c.query) EXPECT_EQ(res.body.find(value), std::string::npos) << res.body;
    }

    // Once the sign-in has taken its answer, the same answer reaches nothing.
    pending.clear();
    urls->clear();
    Request again;
    again.method = "GET";
    again.path = "/oauth2/callback";
    again.query = {{"code", "c/1"}, {"state", "0123abcd"}};
    again.headers["host"] = here;
    EXPECT_EQ(shell->handle(again).status, 400);
    EXPECT_TRUE(urls->empty());
}

TEST_F(ShellTest, WithoutASignInTheCallbackIsNoOpenDoor) {
    showGreeter();
    Request r;
    r.method = "GET";
    r.path = "/oauth2/callback";
    r.query = {{"code", "c"}, {"state", "s"}};
    r.headers["host"] = "127.0.0.1:" + std::to_string(kPort);
    EXPECT_EQ(shell->handle(r).status, 403);
}

TEST_F(ShellTest, ThePageOffersTheLastWebPageTheAppOpenedAsALink) {
    showGreeter();
    auto& app = plat::ui::Application::shared();
    const std::size_t before = app.openedUrls().size();
    app.openUrl(*plat::ui::Url::fromString("kitlistpro://openpacklist?Trip"));
    shell->refresh();
    EXPECT_FALSE(tree()["tree"].contains("opened")) << "only a page the browser can show";

    const std::string page = "https://www.example.com/oauth2/authorize?client_id=k&state=s";
    app.openUrl(*plat::ui::Url::fromString(page));
    const auto revision = shell->revision();
    shell->refresh();
    EXPECT_GT(shell->revision(), revision) << "a newly opened page is a change the page must see";
    json opened = tree()["tree"]["opened"];
    EXPECT_EQ(opened["url"], page);
    EXPECT_EQ(opened["id"], before + 2);
}

// --- The snapshot's fields are the ones resources/web/snapshot.md names ---

// Every word the schema quotes as code: its field names, and some of their values.
std::set<std::string> schemaWords() {
    std::ifstream in(plat::rt::bundle::resourcesDir() / "web" / "snapshot.md");
    std::stringstream text;
    text << in.rdbuf();
    std::set<std::string> words;
    const std::string doc = text.str();
    for (std::size_t open = doc.find('`'); open != std::string::npos;) {
        std::size_t close = doc.find('`', open + 1);
        if (close == std::string::npos) break;
        std::string word;
        for (std::size_t i = open + 1; i <= close; ++i) {
            char ch = i < close ? doc[i] : ' ';
            if (std::isalpha(static_cast<unsigned char>(ch))) {
                word += ch;
            } else if (!word.empty()) {
                words.insert(word);
                word.clear();
            }
        }
        open = doc.find('`', close + 1);
    }
    return words;
}

// The field names of `j`, at any depth, that the schema does not name. The home strip's "texts" are
// keyed by the texts' own keys.
void unnamedFields(const json& j, const std::set<std::string>& named, std::set<std::string>& out) {
    if (j.is_object()) {
        for (auto& [k, v] : j.items()) {
            if (!named.count(k)) out.insert(k);
            if (k != "texts") unnamedFields(v, named, out);
        }
    } else if (j.is_array()) {
        for (auto& v : j) unnamedFields(v, named, out);
    }
}

class SchemaShellTest : public MoreShellTest {
protected:
    void SetUp() override {
        MoreShellTest::SetUp();
        named = schemaWords();
        // Read at all: the fields every view carries are there, a made-up one is not.
        for (const char* k : {"id", "k", "f", "c", "bg", "layers", "env"}) EXPECT_TRUE(named.count(k)) << k;
        EXPECT_FALSE(named.count("notAField"));
    }
    // Notes the fields of the tree now served that the schema does not name.
    void check(const std::string& state) {
        std::set<std::string> found;
        unnamedFields(tree()["tree"], named, found);
        for (const auto& k : found) unnamed.insert(k + " (" + state + ")");
    }
    std::string unnamedList() const {
        std::string list;
        for (const auto& k : unnamed) list += k + "\n";
        return list;
    }
    std::set<std::string> named, unnamed;
};

TEST_F(SchemaShellTest, TheSchemaNamesEveryFieldOfTheGreeterWithItsKeyboardAndAnAlert) {
    showGreeter();
    check("greeter");
    ASSERT_TRUE(okOf(event("tap", {{"id", idOf("name")}})));
    check("typing");
    auto alert = plat::ui::AlertController::create("Delete?", "It cannot be undone.", plat::ui::AlertStyle::alert);
    alert->addAction(plat::ui::AlertAction::create("Keep", plat::ui::AlertActionStyle::cancel));
    nav->present(alert, true);
    host.advance(1);
    check("alert");
    EXPECT_TRUE(unnamed.empty()) << unnamedList();
}

TEST_F(SchemaShellTest, TheSchemaNamesEveryFieldOfSwipesMenusAndPresentations) {
    showGestures();
    check("gestures");
    ASSERT_TRUE(okOf(event("swipe", {{"id", tableId()}, {"row", {0, 1}}, {"dir", "right"}})));
    check("swiped row");
    ASSERT_TRUE(okOf(event("longpress", {{"id", tableId()}, {"row", {0, 2}}})));
    check("context menu");
    ASSERT_TRUE(okOf(event("menuDismiss", {{"id", tableId()}})));
    ASSERT_TRUE(okOf(event("tap", {{"id", idOf("fixed-sheet")}})));
    check("sheet");
    gestures->dismiss(false);
    host.setSizeClasses(plat::ui::SizeClass::regular, plat::ui::SizeClass::regular);
    host.advance(1);
    shell->refresh();
    ASSERT_TRUE(okOf(event("tap", {{"id", idOf("popover")}})));
    check("popover");
    EXPECT_TRUE(unnamed.empty()) << unnamedList();
}

TEST_F(SchemaShellTest, TheSchemaNamesEveryFieldOfPagesTheKeyboardMailAndPrint) {
    showMore();
    check("more");
    ASSERT_TRUE(okOf(event("tap", {{"id", idOf("note")}})));
    check("keyboard with accessory");
    ASSERT_TRUE(okOf(event("tap", {{"id", idOf("mail")}})));
    check("mail");
    ASSERT_TRUE(okOf(event("mail", {{"answer", "cancel"}})));
    ASSERT_TRUE(okOf(event("tap", {{"id", idOf("print")}})));
    check("print");
    EXPECT_TRUE(unnamed.empty()) << unnamedList();
}

}  // namespace
