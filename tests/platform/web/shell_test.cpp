// The browser shell through its request handler: what it refuses, what a tap and typing do, what the
// snapshot sends for a long table, and that ids name one object for good.
#include "platform/web/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "demo_screen.h"
#include "platform/runtime/main_queue.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/segmented_control.h"
#include "platform/ui/switch.h"
#include "platform/ui/table_test_support.h"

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
        r.headers["cookie"] = "other=1; kitlist_token=" + shell->token();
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
        {"no token or cookie",
         [&] {
             Request r = post(tap());
             r.headers.erase("cookie");
             return r;
         },
         403},
        {"a wrong cookie",
         [&] {
             Request r = post(tap());
             r.headers["cookie"] = "kitlist_token=" + std::string(32, '0');
             return r;
         },
         403},
        {"a token one character short",
         [&] {
             Request r = post(tap());
             r.headers.erase("cookie");
             r.query["token"] = shell->token().substr(1);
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
        {"a stale revision",
         [&] {
             json e = tap();
             e["rev"] = shell->revision() - 1;
             return post(e);
         },
         409},
        {"a revision from the future",
         [&] {
             json e = tap();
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
    // The page, the tree and pictures need the token or the cookie too, and the right Host.
    for (const char* path : {"/", "/app.js", "/api/tree", "/api/image/0123456789abcdef"}) {
        SCOPED_TRACE(path);
        Request r = get(path);
        r.headers.erase("cookie");
        EXPECT_EQ(shell->handle(r).status, 403);
        Request foreign = get(path);
        foreign.headers["host"] = "localhost.attacker.example:" + port;
        EXPECT_EQ(shell->handle(foreign).status, 403);
    }
}

TEST_F(ShellTest, TheFirstPageLoadWithTheTokenSetsAStrictHttpOnlyCookie) {
    showGreeter();
    Request r = get("/");
    r.headers.erase("cookie");
    r.headers["host"] = "localhost:" + std::to_string(kPort);
    r.query["token"] = shell->token();
    Response res = shell->handle(r);
    ASSERT_EQ(res.status, 200);
    EXPECT_NE(res.body.find("/app.js"), std::string::npos);
    std::string cookie;
    for (auto& [k, v] : res.headers)
        if (k == "Set-Cookie") cookie = v;
    EXPECT_EQ(cookie, "kitlist_token=" + shell->token() + "; Path=/; HttpOnly; SameSite=Strict");
    EXPECT_EQ(shell->token().size(), 32u);  // 128 bits in hex
    bool corsHeader = false;
    for (auto& [k, v] : res.headers) corsHeader = corsHeader || k.rfind("Access-Control", 0) == 0;
    EXPECT_FALSE(corsHeader);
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

TEST_F(ShellTest, TypingGoesThroughShouldChangeAndTheFieldShowsTheAppsText) {
    showGreeter();
    const std::uint64_t field = idOf("name");
    json answer = json::parse(shell->handle(post(event("type", {{"id", field}, {"text", "Al1x"}}))).body);
    EXPECT_FALSE(answer["ok"].get<bool>());  // stopped at the refused digit
    EXPECT_EQ(screen->asked, (std::vector<std::string>{"A", "l", "1"}));
    json shown = node("name");
    EXPECT_EQ(shown["text"], "Al");
    EXPECT_TRUE(shown.value("fr", false));
    EXPECT_EQ(tree()["tree"]["focus"], field);

    struct Step {
        const char* what;
        json event;
        std::string text;
        std::vector<std::size_t> range;
    };
    std::vector<Step> steps = {
        {"caret to the start", event("select", {{"id", field}, {"range", {0, 0}}}), "Al", {0, 0}},
        {"type at the caret", json{{"type", "type"}, {"id", field}, {"text", "B"}}, "BAl", {1, 0}},
        {"replace a range", json{{"type", "replace"}, {"id", field}, {"range", {1, 2}}, {"text", "ob"}}, "Bob", {3, 0}},
        {"a refused replacement",
         json{{"type", "replace"}, {"id", field}, {"range", {0, 3}}, {"text", "7"}},
         "Bob",
         {3, 0}},
        {"delete", json{{"type", "delete"}, {"id", field}, {"times", 2}}, "B", {1, 0}},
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
    EXPECT_EQ(node("greeting")["text"], "Hello, B!");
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

TEST_F(ShellTest, ALongTableSendsOnlyItsRealisedCellsAndScrollingReusesThem) {
    auto model = uitest::RowModel::withRows(10000);
    auto tableScreen = plat::ui::make<uitest::TableScreen>(model);
    show(plat::ui::make<plat::ui::NavigationController>(tableScreen));
    makeShell();

    auto tableNode = [&] {
        json t;
        const json shownTree = tree();
        for (auto& layer : shownTree["tree"]["layers"])
            eachNode(layer["view"], [&](const json& n) {
                if (n["k"] == "TableView") t = n;
            });
        return t;
    };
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
    EXPECT_FALSE(node("photo").contains("cm"));
    photo->setContentMode(plat::ui::ContentMode::scaleAspectFit);
    symbol->setContentMode(plat::ui::ContentMode::scaleAspectFill);
    shell->refresh();
    EXPECT_EQ(node("photo")["cm"], "fit");
    EXPECT_EQ(node("tick")["cm"], "fill");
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
    EXPECT_EQ(node("seg")["si"], 1);
    // A toggle aimed at something that is no switch.
    EXPECT_EQ(shell->handle(post(event("toggle", {{"id", idOf("seg")}}))).status, 409);
    ASSERT_EQ(shell->handle(post(event("action", {{"id", screen->view()->serial()}, {"name", "Wave"}}))).status, 200);
    EXPECT_EQ(actions, 1);
    ASSERT_EQ(shell->handle(post(event("appearance", {{"dark", true}}))).status, 200);
    EXPECT_EQ(tree()["tree"]["env"]["style"], "dark");
    EXPECT_EQ(host.app().environment().userInterfaceStyle, plat::ui::UserInterfaceStyle::dark);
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
