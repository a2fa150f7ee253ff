// The widget's tile in the home strip, with the widget centre running the scripted widget program: what
// the snapshot carries, and that a tap hands the shown link, and only that, to the app.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/ui/application.h"
#include "platform/ui/url.h"
#include "platform/ui/window_scene.h"
#include "platform/web/shell.h"
#include "support/platform/services/widgets/widget_runs_fixture.h"

namespace {

using namespace widgettest;
using plat::web::Request;
using plat::web::Response;

// Sends hand-built requests straight to the shell's handle() while the inherited host runs the app
// and the widget centre. script() sets what the widget program answers, and widget() refreshes the
// shell and reads the tile back out of the tree it serves. What reaches the app lands in log,
// which the scene delegate shares with the test, so a refused tap shows both in the reply and in a
// log that stays empty.
constexpr int kPort = 4323;

// Does not own the log. The factory points it at the test's vector before the delegate is handed
// out, so both callbacks can write without a check.
struct RecordingScene : plat::ui::SceneDelegate {
    std::vector<std::string>* log;
    void openUrlContexts(plat::ui::WindowScene&, const std::vector<plat::ui::OpenUrlContext>& contexts) override {
        for (const auto& c : contexts) log->push_back("url " + c.url.absoluteString());
    }
    void willEnterForeground(plat::ui::WindowScene&) override { log->push_back("foreground"); }
};

class WidgetStripTest : public ::testing::Test, public WidgetRunsFixture {
protected:
    WidgetStripTest() {
        host.app().setSceneDelegateFactory([this] {
            auto d = std::make_shared<RecordingScene>();
            d->log = &log;
            return d;
        });
        host.start();
        // Drops whatever the launch itself recorded, so a test can read an empty log as "nothing
        // reached the app".
        log.clear();
        plat::web::ShellOptions options;
        options.pollSeconds = 0;
        shell = std::make_unique<plat::web::Shell>(host, options);
        shell->setPortForChecks(kPort);
    }
    // The shell was built on the inherited host, so it is let go first, while the host and the log
    // still exist.
    ~WidgetStripTest() override { shell.reset(); }

    Request get(const std::string& path) {
        Request r;
        r.method = "GET";
        r.path = path;
        r.headers["host"] = "127.0.0.1:" + std::to_string(kPort);
        r.headers["x-kitlist-token"] = shell->token();
        return r;
    }
    // Starts from get(), so host and token are already valid, and adds the origin. The revision is
    // read when the request is built, so build it after the last change that matters.
    Request tap(const std::string& link) {
        Request r = get("/api/event");
        r.method = "POST";
        r.headers["origin"] = "http://127.0.0.1:" + std::to_string(kPort);
        r.body = json{{"type", "widget"}, {"link", link}, {"rev", shell->revision()}}.dump();
        return r;
    }
    // Refreshes first, so changes made to the host since the last read are in the answer. Without
    // a tile the result is a null json and not an error.
    json widget() {
        shell->refresh();
        Response r = shell->handle(get("/api/tree"));
        EXPECT_EQ(r.status, 200);
        return json::parse(r.body)["tree"]["home"].value("widget", json());
    }
    // False for a status other than 200 and for a 200 whose "ok" is not true. Where the kind of
    // refusal matters, tests call handle() and compare the status.
    bool tapped(const Request& r) {
        Response res = shell->handle(r);
        return res.status == 200 && json::parse(res.body)["ok"] == true;
    }

    std::vector<std::string> log;
    std::unique_ptr<plat::web::Shell> shell;
};

TEST_F(WidgetStripTest, TheTileShowsTheEntryOnShowInThePhonesAppearanceAndFollowsTheTimeline) {
    EXPECT_TRUE(widget().is_null()) << "no centre, no tile";
    script("timeline", "print",
           timeline({entry("Alps", "2027-03-02T23:00:00Z", "3/2/27\nIn 1 Day\n0/3 Packed"),
                     entry("Ski & Sun", "2027-03-09T23:00:00Z", "3/9/27\nIn 8 Days")}));
    start();
    json w = widget();
    EXPECT_EQ(w["placeholder"], false);
    EXPECT_EQ(w["color"], "#FBD7DA");
    // No link was passed to entry(), so this is the one the helper makes from the title.
    EXPECT_EQ(w["link"], "kitlistpro://openpacklist?Alps");
    const json& children = w["view"]["children"];
    // Must stop the test on failure: the indexing below goes through a const reference, where
    // nlohmann::json does no bounds check.
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[1]["text"], "Alps");
    EXPECT_EQ(children[1]["bold"], true);
    EXPECT_EQ(children[1]["lineLimit"], 4);
    EXPECT_EQ(children[2]["text"], "3/2/27\nIn 1 Day\n0/3 Packed");
    EXPECT_EQ(children[2]["font"], "callout");
    // The tag is served as one of the snapshot's pictures, a template the page draws in the tile's text
    // colour (a black picture on a dark tile showed as nothing).
    ASSERT_TRUE(children[0].contains("image"));
    EXPECT_EQ(shell->handle(get("/api/image/" + children[0]["image"].get<std::string>())).status, 200);
    EXPECT_EQ(children[0].value("template", false), true);

    host.setUserInterfaceStyle(plat::ui::UserInterfaceStyle::dark);
    EXPECT_EQ(widget()["color"], "#662026");

    // Nine hours past the first entry's 23:00 on 2 March and more than six days before the
    // second's date, yet the second is expected on show.
    advanceTo(at("2027-03-03T08:00:00Z"));
    EXPECT_EQ(widget()["view"]["children"][1]["text"], "Ski & Sun");
}

TEST_F(WidgetStripTest, ThePlaceholderHidesItsTextsAndCannotBeTapped) {
    // The gate holds back the timeline run until openGate(), so the placeholder is all the tile
    // has to show.
    script("timeline", "gate", timeline({entry("Alps", "2027-03-02T23:00:00Z")}));
    script("placeholder", "print",
           json{{"date", "2027-03-02T23:00:00Z"},
                {"link", "kitlistpro://openpacklist?Trip"},
                {"view",
                 [] {
                     json v = entry("Trip to the Alps", "2027-03-02T23:00:00Z")["view"];
                     v["children"][1]["redacted"] = true;
                     return v;
                 }()}}
               .dump());
    center.start(options());
    host.settle();
    center.waitForRun();
    host.settle();
    json w = widget();
    EXPECT_EQ(w["placeholder"], true);
    EXPECT_FALSE(w.contains("link"));
    EXPECT_EQ(w["view"]["children"][1]["redacted"], true);
    EXPECT_FALSE(w["view"]["children"][1].contains("text")) << w.dump();
    // "Trip to the Alps" has 16 characters: the page gets the length to draw, never the words.
    EXPECT_EQ(w["view"]["children"][1]["length"], 16);
    // The very link the placeholder was scripted with, refused because the snapshot offers none.
    EXPECT_FALSE(tapped(tap("kitlistpro://openpacklist?Trip")));
    EXPECT_TRUE(log.empty());
    // Lets the held timeline run finish before the fixture is taken down.
    openGate();
    settleRuns();
}

TEST_F(WidgetStripTest, ATapHandsTheShownLinkToTheAppAndNothingElse) {
    script("timeline", "print",
           timeline({entry("Ski & Sun", "2027-03-02T23:00:00Z", "In 1 Day", "kitlistpro://openpacklist?Ski%20&%20Sun"),
                     entry("Coast", "2027-03-09T23:00:00Z")}));
    start();
    // Another link, the next entry's link, a link of another kind, no token, a foreign page: refused.
    EXPECT_FALSE(tapped(tap("kitlistpro://importFromFree")));
    EXPECT_FALSE(tapped(tap("kitlistpro://openpacklist?Coast")));
    // The shown link with plain spaces. Links are compared as written, so only the %20 spelling
    // matches.
    EXPECT_FALSE(tapped(tap("kitlistpro://openpacklist?Ski & Sun")));
    // Carries the right link, so the missing token alone accounts for the 403.
    Request stranger = tap("kitlistpro://openpacklist?Ski%20&%20Sun");
    stranger.headers.erase("x-kitlist-token");
    EXPECT_EQ(shell->handle(stranger).status, 403);
    Request foreign = tap("kitlistpro://openpacklist?Ski%20&%20Sun");
    foreign.headers["origin"] = "http://attacker.example";
    EXPECT_EQ(shell->handle(foreign).status, 403);
    Request noLink = tap("");
    // Headers stay valid and only the body is wrong, a number where a string belongs, hence 400
    // and not 403.
    noLink.body = json{{"type", "widget"}, {"link", 7}}.dump();
    EXPECT_EQ(shell->handle(noLink).status, 400);
    EXPECT_TRUE(log.empty());

    // In the background: the app comes to the front, then receives the link.
    host.background();
    log.clear();
    EXPECT_TRUE(tapped(tap("kitlistpro://openpacklist?Ski%20&%20Sun")));
    // Comparing the whole vector checks the order and also that nothing else arrived.
    EXPECT_EQ(log, (std::vector<std::string>{"foreground", "url kitlistpro://openpacklist?Ski%20&%20Sun"}));
    EXPECT_EQ(host.app().applicationState(), plat::ui::ApplicationState::active);
}

}  // namespace
