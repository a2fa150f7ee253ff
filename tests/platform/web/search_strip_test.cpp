// The home strip's search field and quick actions through the shell's handler, over the real search
// index in a temporary data folder: what a search answers (and refuses), the quick actions in the
// snapshot, and that a chosen hit or action reaches the scene only when it names something real.
#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/runtime/main_queue.h"
#include "platform/services/notifications/notification_texts.h"
#include "platform/services/search/search_hooks.h"
#include "platform/services/search/searchable_index.h"
#include "platform/ui/application.h"
#include "platform/ui/host.h"
#include "platform/ui/search_hooks.h"
#include "platform/web/shell.h"
#include "support/platform/runtime/temp_home.h"
#include "support/service_check.h"

namespace {

using nlohmann::json;
using plat::web::Request;
using plat::web::Response;
using namespace plat::services;

// Requests go straight to handle(), so the number just has to agree between the shell and the Host
// and Origin headers built below.
constexpr int kPort = 4323;

// Stands in for the app's scene and keeps what reaches it, so a test can show both that a choice
// was delivered and that a refused one was not.
struct RecordingScene : plat::ui::SceneDelegate {
    std::vector<plat::ui::UserActivity> activities;
    std::vector<plat::ui::ShortcutItem> actions;
    void continueUserActivity(plat::ui::WindowScene&, const plat::ui::UserActivity& a) override {
        activities.push_back(a);
    }
    void performActionForShortcutItem(plat::ui::WindowScene&, const plat::ui::ShortcutItem& item,
                                      std::function<void(bool)> completion) override {
        actions.push_back(item);
        if (completion) completion(true);
    }
};

plat::ui::ShortcutItem action(const std::string& title, const std::string& id, std::optional<std::string> subtitle,
                              std::optional<std::string> icon) {
    plat::ui::ShortcutItem item;
    item.type = "TripAction";
    item.localizedTitle = title;
    item.localizedSubtitle = std::move(subtitle);
    // userInfo holds the id as a std::string, and the tests must read it back with any_cast to
    // exactly that type.
    item.userInfo["id"] = id;
    item.iconTemplateImageName = std::move(icon);
    return item;
}

class SearchStripTest : public ::testing::Test {
protected:
    // The scene factory has to be set before connectScene() asks for a scene. The index is filled
    // and settled before the shell is built and takes its first snapshot.
    SearchStripTest() {
        host.app().setSceneDelegateFactory([this] { return scene; });
        host.connectScene();
        installSearchHooks();
        auto index = SearchableIndex::defaultIndex();
        std::vector<SearchableItem> items = {
            {"u-ski", "app.test.lists", {kContentTypeContent, "Skiurlaub", "9 Mar 2024 to 16 Mar 2024\nLast edited"}},
            {"u-sun", "app.test.lists", {kContentTypeContent, "Sün & <b>Strand</b>", "Created on 2 Jan 2024"}},
        };
        // 25 trips, more than the 20 hits a search may return, so the cap shows.
        for (int i = 0; i < 25; ++i)
            items.push_back({"u-trip" + std::to_string(i),
                             "app.test.lists",
                             {kContentTypeContent, "Trip " + std::to_string(i), ""}});
        index->indexItems(std::move(items));
        // Waits for the indexing to finish; a search made sooner could miss items and make the
        // tests depend on timing.
        index->waitUntilIdle();
        plat::web::ShellOptions options;
        options.pollSeconds = 0;
        shell = std::make_unique<plat::web::Shell>(host, options);
        shell->setPortForChecks(kPort);
        shell->refresh();
    }
    ~SearchStripTest() override {
        // The shell goes first, while the host it refers to is still whole. The hooks and the
        // default index are shared by the process, so they are reset to keep one test's items out
        // of the next.
        shell.reset();
        plat::ui::setSearchHooks(nullptr);
        SearchableIndex::resetDefaultForTesting();
        host.app().setShortcutItems({});
    }

    // Builds a request with the matching host and the shell's token; tests for refusals start from
    // it and spoil one thing.
    Request get(const std::string& path, std::map<std::string, std::string> query = {}) {
        Request r;
        r.method = "GET";
        r.path = path;
        r.query = std::move(query);
        r.headers["host"] = "127.0.0.1:" + std::to_string(kPort);
        r.headers["x-kitlist-token"] = shell->token();
        return r;
    }
    Request post(json event) {
        // The revision is read as the request is built, so an event counts as made on the current
        // page. The event is passed by value, and the caller's JSON stays unchanged.
        event["rev"] = shell->revision();
        Request r = get("/api/event");
        r.method = "POST";
        r.headers["origin"] = "http://127.0.0.1:" + std::to_string(kPort);
        r.body = event.dump();
        return r;
    }
    json search(const std::string& q) {
        Response r = shell->handle(get("/api/search", {{"q", q}}));
        EXPECT_EQ(r.status, 200) << q;
        return json::parse(r.body)["hits"];
    }
    json home() {
        // Takes a new snapshot first, so that shortcut items set just before the call are in the
        // tree.
        shell->refresh();
        return json::parse(shell->handle(get("/api/tree")).body)["tree"]["home"];
    }

    // Members are built in this order and destroyed in reverse: the temporary folder is there
    // before the host and the shell, and goes after them.
    TempHome tempHome;
    plat::ui::Host host;
    std::shared_ptr<RecordingScene> scene = std::make_shared<RecordingScene>();
    std::unique_ptr<plat::web::Shell> shell;
};

TEST_F(SearchStripTest, TheSearchAnswersHitsWithTheirTextsAtMostTwentyAndTakesNoSyntax) {
    json hits = search("ski");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0]["identifier"], "u-ski");
    EXPECT_EQ(hits[0]["title"], "Skiurlaub");
    EXPECT_EQ(hits[0]["description"], "9 Mar 2024 to 16 Mar 2024\nLast edited");
    // "sun" finds "Sün", so accents do not matter in matching, and the markup in the title comes
    // back unaltered.
    EXPECT_EQ(search("sun")[0]["title"], "Sün & <b>Strand</b>") << "titles travel as text";
    EXPECT_EQ(search("trip").size(), 20u);
    // Quotes, operators and SQL have to be taken as plain words. If the OR took effect, Skiurlaub
    // and the trips would match and far more than one hit would return. search() also checks that
    // each of these is answered with 200.
    for (const char* hostile : {"\"", "*", "AND", "NEAR(", "-", ":", "ski\" OR \"trip", "') DROP TABLE items; --"})
        EXPECT_LE(search(hostile).size(), 1u) << hostile;
    EXPECT_TRUE(search("ski\" OR \"trip").empty()) << "an OR inside quotes is a word";
    EXPECT_EQ(search("trip").size(), 20u) << "the index is still whole";
    // A request without q is answered with an empty list, not an error.
    EXPECT_TRUE(json::parse(shell->handle(get("/api/search")).body)["hits"].empty());

    Request stranger = get("/api/search", {{"q", "ski"}});
    stranger.headers.erase("x-kitlist-token");
    EXPECT_EQ(shell->handle(stranger).status, 403);

    plat::ui::setSearchHooks(nullptr);
    // Must exist before the search, so that it catches the report of the missing hooks; exactly
    // one report is expected.
    testing_support::ExpectMissingServices missing;
    EXPECT_TRUE(search("ski").empty()) << "without the system's index nothing is found";
    EXPECT_EQ(missing.reports(), std::vector<std::string>{"plat::ui::setSearchHooks"});
}

TEST_F(SearchStripTest, AHitOpensOnlyWhenTheIndexHoldsIt) {
    json h = home();
    EXPECT_EQ(h["search"], true);
    // Compared with the texts of the current interface language, so the test does not depend on
    // which language that is.
    const SearchTexts& texts = searchTexts(interfaceLanguage());
    EXPECT_EQ(h["texts"]["search"], texts.search);
    EXPECT_EQ(h["texts"]["quickActions"], texts.quickActions);

    Response r = shell->handle(post({{"type", "searchHit"}, {"identifier", "u-ski"}}));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(json::parse(r.body)["ok"], true);
    ASSERT_EQ(scene->activities.size(), 1u);
    EXPECT_EQ(scene->activities[0].activityType, plat::ui::searchable_item::kActionType);
    EXPECT_EQ(std::any_cast<std::string>(scene->activities[0].userInfo.at(plat::ui::searchable_item::kIdentifierKey)),
              "u-ski");

    // Well-formed events naming an item the index does not hold: the request itself is fine, so
    // the status is 200 and "ok" is false. The second identifier would match something if it were
    // pasted into a query.
    for (json bad : {json{{"type", "searchHit"}, {"identifier", "u-gone"}},
                     json{{"type", "searchHit"}, {"identifier", "' OR 1=1 --"}}}) {
        Response refused = shell->handle(post(bad));
        EXPECT_EQ(refused.status, 200);
        EXPECT_EQ(json::parse(refused.body)["ok"], false) << bad.dump();
    }
    // Malformed events get 400 instead: no identifier, a number for one, and one of 5000
    // characters. The failure message is cut to 60 characters because of the last.
    for (json bad : {json{{"type", "searchHit"}}, json{{"type", "searchHit"}, {"identifier", 7}},
                     json{{"type", "searchHit"}, {"identifier", std::string(5000, 'u')}}})
        EXPECT_EQ(shell->handle(post(bad)).status, 400) << bad.dump().substr(0, 60);
    EXPECT_EQ(scene->activities.size(), 1u) << "nothing else reached the scene";
}

TEST_F(SearchStripTest, QuickActionsShowInOrderWithTheirIconsAndAChoiceDeliversThatVeryAction) {
    // One action with a subtitle and a real icon, one with an empty subtitle and no icon, and one
    // whose icon name leads to no picture.
    host.app().setShortcutItems({action("Beach", "u-beach", "9 Mar 2024 (in 4 days)", "747-tag"),
                                 action("City", "u-city", "", std::nullopt),
                                 action("Lost icon", "u-lost", std::nullopt, "no-such-picture")});
    json actions = home()["actions"];
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[0]["title"], "Beach");
    EXPECT_EQ(actions[0]["subtitle"], "9 Mar 2024 (in 4 days)");
    ASSERT_TRUE(actions[0].contains("icon"));
    // The icon value in the snapshot is the last part of an image path, and fetching it shows that
    // the picture is really served.
    EXPECT_EQ(shell->handle(get("/api/image/" + actions[0]["icon"].get<std::string>())).status, 200);
    EXPECT_EQ(actions[1]["title"], "City");
    EXPECT_FALSE(actions[1].contains("subtitle")) << "an empty subtitle shows no line";
    EXPECT_FALSE(actions[1].contains("icon"));
    EXPECT_FALSE(actions[2].contains("icon")) << "a picture that is not there shows none";

    const std::string cityKey = actions[1]["key"];
    Response r = shell->handle(post({{"type", "quickAction"}, {"key", cityKey}}));
    EXPECT_EQ(json::parse(r.body)["ok"], true);
    ASSERT_EQ(scene->actions.size(), 1u);
    EXPECT_EQ(scene->actions[0].localizedTitle, "City");
    EXPECT_EQ(std::any_cast<std::string>(scene->actions[0].userInfo.at("id")), "u-city");

    // The set changed since the page drew it: the key names the action, not its place.
    host.app().setShortcutItems({action("City", "u-city", "", std::nullopt)});
    // Beach stood first in the old snapshot, where City stands now. A key that meant a position
    // would deliver City here; instead it is refused, while City's old key still works from its
    // new place.
    const std::string beachKey = actions[0]["key"];
    EXPECT_EQ(json::parse(shell->handle(post({{"type", "quickAction"}, {"key", beachKey}})).body)["ok"], false);
    EXPECT_EQ(json::parse(shell->handle(post({{"type", "quickAction"}, {"key", cityKey}})).body)["ok"], true);
    // "{}" is a string that names no action, so it is refused with ok false; the number below has
    // the wrong type and gets 400.
    EXPECT_EQ(json::parse(shell->handle(post({{"type", "quickAction"}, {"key", "{}"}})).body)["ok"], false);
    EXPECT_EQ(shell->handle(post({{"type", "quickAction"}, {"key", 1}})).status, 400);
    // One delivery before the set changed and one after; the refused choices added nothing.
    ASSERT_EQ(scene->actions.size(), 2u);
    EXPECT_EQ(scene->actions[1].localizedTitle, "City");

    host.app().setShortcutItems({});
    EXPECT_TRUE(home()["actions"].empty());
}

}  // namespace
