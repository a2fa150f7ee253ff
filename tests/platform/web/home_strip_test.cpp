// The home strip in the shell's snapshot and its events: the permission question, banners, the badge
// and answers to reminders, with the real reminder centre on a virtual clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/services/notifications/notification_texts.h"
#include "platform/text/environment.h"
#include "platform/ui/application.h"
#include "platform/web/shell.h"
#include "support/platform/services/notifications/center_fixture.h"

namespace {

using nlohmann::json;
using namespace notetest;
using plat::web::Request;
using plat::web::Response;
namespace action = plat::ui::notification_action;

// Goes into the shell's port check and into the host and origin headers alike, so that requests
// from get() and post() match what the shell expects.
constexpr int kPort = 4322;

// Calls the shell's request handler directly with hand-built requests. The reminder side (center,
// delegate, presenter, clock) comes from CenterFixture, and the tests compare what the shell
// reports with what that side recorded.
class HomeStripTest : public ::testing::Test, public CenterFixture {
protected:
    HomeStripTest() {
        open();
        plat::web::ShellOptions options;
        options.pollSeconds = 0;
        shell = std::make_unique<plat::web::Shell>(host, options);
        shell->setPortForChecks(kPort);
        shell->refresh();
    }
    // Ends the shell while the host it was built on still exists.
    ~HomeStripTest() override { shell.reset(); }

    // Builds a request that passes the checks; the tests for refusals take one and spoil a single
    // header.
    Request get(const std::string& path) {
        Request r;
        r.method = "GET";
        r.path = path;
        r.headers["host"] = "127.0.0.1:" + std::to_string(kPort);
        r.headers["x-kitlist-token"] = shell->token();
        return r;
    }
    // The revision is read when the request is built, not when it is sent, so build each one just
    // before handing it over. An event that brings its own "rev" has it overwritten.
    Request post(json event) {
        event["rev"] = shell->revision();
        Request r = get("/api/event");
        r.method = "POST";
        r.headers["origin"] = "http://127.0.0.1:" + std::to_string(kPort);
        r.body = event.dump();
        return r;
    }
    // Fetches a new snapshot on each call, so a value kept from before does not follow later
    // changes. A missing "home" would read as null, on which contains() is false.
    json home() {
        Response r = shell->handle(get("/api/tree"));
        EXPECT_EQ(r.status, 200);
        return json::parse(r.body)["tree"]["home"];
    }

    std::unique_ptr<plat::web::Shell> shell;
};

// Goes from no question, through refused and malformed answers, to the accepted one, checking in
// between that the question is still open.
TEST_F(HomeStripTest, ThePermissionQuestionShowsAndOnlyTheTokenHolderAnswersIt) {
    EXPECT_FALSE(home().contains("prompt"));
    center->requestAuthorization(authorization_option::kAlert, {});
    // Lets the host work off the request before the snapshot is read.
    host.settle();
    json prompt = home()["prompt"];
    // Expected texts are looked up for the current language, so the test does not depend on the
    // machine's setting.
    const NotificationTexts& texts = notificationTexts(interfaceLanguage());
    EXPECT_EQ(prompt["title"], texts.promptTitle);
    EXPECT_EQ(prompt["allow"], texts.allow);
    EXPECT_EQ(prompt["deny"], texts.deny);

    Request stranger = post({{"type", "permission"}, {"allow", true}});
    stranger.headers.erase("x-kitlist-token");
    EXPECT_EQ(shell->handle(stranger).status, 403);
    // This request still carries the right token: a foreign origin is enough for a 403.
    Request foreignOrigin = post({{"type", "permission"}, {"allow", true}});
    foreignOrigin.headers["origin"] = "http://attacker.example";
    EXPECT_EQ(shell->handle(foreignOrigin).status, 403);
    // Both refusals must leave the question open and the status undecided, not count as a denial.
    EXPECT_TRUE(center->isPermissionQuestionShown());
    EXPECT_EQ(center->settings().authorizationStatus, AuthorizationStatus::notDetermined);

    // The string "yes" is not a boolean and is turned down as malformed. It does not use up the
    // question, since the next request can still answer it.
    EXPECT_EQ(shell->handle(post({{"type", "permission"}, {"allow", "yes"}})).status, 400);
    Response r = shell->handle(post({{"type", "permission"}, {"allow", true}}));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(json::parse(r.body)["ok"], true);
    EXPECT_EQ(center->settings().authorizationStatus, AuthorizationStatus::authorized);
    EXPECT_FALSE(home().contains("prompt"));
}

TEST_F(HomeStripTest, ABannerWithItsButtonsAndTheBadgeShowAndAnAnswerTakesThemAway) {
    answerPermission(true);
    // 12:01 is local time in a zone one hour ahead of UTC on that day, which is why the clock is
    // moved to 11:01 UTC below.
    auto r = request("trip", CalendarTrigger{2027, 3, 1, 12, 1}, 1);
    r.content.title = "<b>Ski & Sun</b>";
    // The result of add tests false when the reminder was accepted.
    ASSERT_FALSE(add(r));
    json before = home();
    // A reminder that is scheduled but not yet due adds nothing to the badge or the list.
    EXPECT_EQ(before["badge"], 0);
    EXPECT_TRUE(before["delivered"].empty());
    // Taken before the clock moves, so that the increase can be put down to the delivery.
    const auto rev = shell->revision();

    advanceTo(utc(2027, 3, 1, 11, 1));
    EXPECT_GT(shell->revision(), rev) << "the delivery moved the page on";
    json h = home();
    EXPECT_EQ(h["badge"], 1);
    EXPECT_EQ(h["open"], action::kDefault);
    EXPECT_EQ(h["close"], action::kDismiss);
    ASSERT_EQ(h["delivered"].size(), 1u);
    json n = h["delivered"][0];
    EXPECT_EQ(n["identifier"], "trip");
    // The angle brackets and the ampersand must arrive unchanged, neither escaped nor stripped.
    EXPECT_EQ(n["title"], "<b>Ski & Sun</b>") << "titles travel as text";
    EXPECT_EQ(n["body"], "Pack for trip");
    EXPECT_EQ(n["banner"], true);
    ASSERT_EQ(n["actions"].size(), 3u);
    EXPECT_EQ(n["actions"][0]["identifier"], kSnooze);
    EXPECT_EQ(n["actions"][0]["title"], "+15 minutes");
    EXPECT_TRUE(h.contains("icon"));
    // The snapshot names the icon only by id; the picture has to be available under that id from
    // the image route.
    EXPECT_EQ(shell->handle(get("/api/image/" + h["icon"].get<std::string>())).status, 200);

    // Without the token, and with unknown ids or actions: nothing changes.
    Request stranger = post({{"type", "notification"}, {"identifier", "trip"}, {"answer", kSnooze}});
    stranger.headers["x-kitlist-token"] = std::string(32, '0');
    EXPECT_EQ(shell->handle(stranger).status, 403);
    // Well-formed events that match nothing get status 200 with ok false. The numeric identifier
    // further down has the wrong type and gets 400 instead.
    for (json bad : {json{{"type", "notification"}, {"identifier", "nobody"}, {"answer", kSnooze}},
                     json{{"type", "notification"}, {"identifier", "trip"}, {"answer", "rm -rf"}}}) {
        Response res = shell->handle(post(bad));
        EXPECT_EQ(res.status, 200);
        EXPECT_EQ(json::parse(res.body)["ok"], false);
    }
    EXPECT_EQ(shell->handle(post({{"type", "notification"}, {"identifier", 3}, {"answer", kSnooze}})).status, 400);
    // After the four failed attempts the delegate has heard nothing and the banner is still
    // listed.
    EXPECT_TRUE(delegate->received.empty());
    EXPECT_EQ(home()["delivered"].size(), 1u);

    Response res = shell->handle(post({{"type", "notification"}, {"identifier", "trip"}, {"answer", kSnooze}}));
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(json::parse(res.body)["ok"], true);
    // Compares the whole list, so a second delivery of the same answer would fail as well.
    EXPECT_EQ(delegate->received, (std::vector<std::pair<std::string, std::string>>{{"trip", kSnooze}}));
    EXPECT_TRUE(home()["delivered"].empty());
    EXPECT_EQ(presenter->withdrawn, std::vector<std::string>{"trip"});
    // The same event as before, but "trip" is no longer among the delivered reminders, so there is
    // nothing left to answer.
    Response again = shell->handle(post({{"type", "notification"}, {"identifier", "trip"}, {"answer", kSnooze}}));
    EXPECT_EQ(json::parse(again.body)["ok"], false) << "answered once only";
}

TEST_F(HomeStripTest, TheStripSpeaksTheInterfaceLanguage) {
    const char* old = std::getenv("LANGUAGE");
    // Copied because setenv may invalidate the pointer from getenv. The pointer itself still tells
    // unset from empty when the value is put back.
    const std::string saved = old ? old : "";
    ::setenv("LANGUAGE", "de", 1);
    // Makes the shell build its texts anew under the changed language. They are read before the
    // variable is restored, and the comparisons work on that copy.
    shell->refresh();
    json texts = home()["texts"];
    if (old)
        ::setenv("LANGUAGE", saved.c_str(), 1);
    else
        ::unsetenv("LANGUAGE");
    EXPECT_EQ(texts["lang"], "de");
    EXPECT_EQ(texts["heading"], notificationTexts("de").heading);
    EXPECT_EQ(texts["empty"], notificationTexts("de").empty);
}

// A banner's time is the app's: in its zone, in its region's format when that is of the interface
// language, else in that language's own; the browser's zone and language play no part.
TEST_F(HomeStripTest, AReminderTellsItsTimeInTheAppsZoneAndFormat) {
    answerPermission(true);
    ASSERT_FALSE(add(request("trip", CalendarTrigger{2027, 3, 1, 12, 1}, 1)));
    advanceTo(utc(2027, 3, 1, 11, 1));
    const char* old = std::getenv("LANGUAGE");
    const std::string saved = old ? old : "";
    struct Case {
        const char *language, *locale, *zone, *time;
    };
    // The delivery is at 11:01 UTC in each case. Kolkata is 5:30 ahead, giving 16:31; New York is
    // five hours behind on 1 March, giving 6:01. The last two cases pair an American region with
    // another interface language, and expect 24-hour time instead of AM or PM.
    for (const Case& c :
         {Case{"de", "de_DE", "Asia/Kolkata", "16:31"}, Case{"en", "en_US", "America/New_York", "6:01 AM"},
          Case{"en", "en_GB", "Asia/Kolkata", "16:31"}, Case{"tr", "tr_TR", "America/New_York", "06:01"},
          Case{"tr", "en_US", "Europe/Istanbul", "14:01"}, Case{"de", "en_US", "Europe/Berlin", "12:01"}}) {
        ::setenv("LANGUAGE", c.language, 1);
        plat::text::Environment::setCurrentLocale(c.locale);
        ASSERT_TRUE(plat::text::Environment::setCurrentTimeZone(c.zone));
        shell->refresh();
        json delivered = home()["delivered"];
        // Has to stop the test here, because the next line reads element 0.
        ASSERT_EQ(delivered.size(), 1u);
        // A missing time becomes an empty string and fails the comparison instead of throwing. The
        // narrow space takes three bytes in UTF-8, so the loop replaces three bytes with one until
        // none is left.
        std::string time = delivered[0].value("time", "");
        // Newer ICU writes a narrow no-break space before "AM".
        for (std::size_t at; (at = time.find("\u202F")) != std::string::npos;) time.replace(at, 3, " ");
        EXPECT_EQ(time, c.time) << c.language << " " << c.locale << " " << c.zone;
    }
    if (old)
        ::setenv("LANGUAGE", saved.c_str(), 1);
    else
        ::unsetenv("LANGUAGE");
}

// The list tells a reminder of another day by its day as well as its time, in the app's language: on
// Tuesday 30 March a reminder of Monday 22 March must not read as this morning's. Another year names
// its year too.
TEST_F(HomeStripTest, AReminderOfAnotherDayNamesItsDayBesideItsTime) {
    answerPermission(true);
    // Both are past at the first check, 10:00 UTC on 30 March. Summer time begins in between, so
    // 09:00 in Berlin is 08:00 UTC for this one and 07:00 UTC for the next.
    ASSERT_FALSE(add(request("monday", CalendarTrigger{2027, 3, 22, 9, 0}, 1)));
    ASSERT_FALSE(add(request("today", CalendarTrigger{2027, 3, 30, 9, 0}, 1)));
    const char* old = std::getenv("LANGUAGE");
    const std::string saved = old ? old : "";
    struct Case {
        const char *language, *locale, *monday, *today;
    };
    // The clock stands on 30 March 2027 here: the reminder of the 22nd gets weekday and date but
    // no year, the one of the same day just its time.
    const Case thisYear[] = {
        {"de", "de_DE", "Mo., 22. M\u00E4rz, 09:00", "09:00"},
        {"en", "en_US", "Mon, Mar 22, 9:00 AM", "9:00 AM"},
        {"tr", "tr_TR", "22 Mart Pzt 09:00", "09:00"},
    };
    const Case nextYear[] = {
        {"de", "de_DE", "Mo., 22. M\u00E4rz 2027, 09:00", "Di., 30. M\u00E4rz 2027, 09:00"},
        {"en", "en_US", "Mon, Mar 22, 2027, 9:00 AM", "Tue, Mar 30, 2027, 9:00 AM"},
    };
    // Switches language and region, refreshes and returns the shown times by identifier, so the
    // checks do not depend on the order of the list. The language stays set until the end of the
    // test.
    auto shown = [&](const Case& c) {
        ::setenv("LANGUAGE", c.language, 1);
        plat::text::Environment::setCurrentLocale(c.locale);
        shell->refresh();
        std::map<std::string, std::string> times;
        // Kept in a named value because the loop needs the array to outlive the temporary that
        // home() returns.
        const json delivered = home()["delivered"];
        for (const json& n : delivered) {
            std::string time = n.value("time", "");
            // Newer ICU writes a narrow no-break space before "AM".
            for (std::size_t at; (at = time.find("\u202F")) != std::string::npos;) time.replace(at, 3, " ");
            times[n["identifier"]] = time;
        }
        return times;
    };
    // Tuesday noon in Berlin, both delivered.
    advanceTo(utc(2027, 3, 30, 10, 0));
    for (const Case& c : thisYear) {
        // Looking up an identifier that is not listed yields an empty string, which then fails the
        // comparison.
        auto times = shown(c);
        EXPECT_EQ(times["monday"], c.monday) << c.language;
        EXPECT_EQ(times["today"], c.today) << c.language;
    }
    // No new reminders are added; only the current day moves on. The one called "today" now
    // belongs to a past year and must show its full date too.
    advanceTo(utc(2028, 1, 4, 10, 0));
    for (const Case& c : nextYear) {
        auto times = shown(c);
        EXPECT_EQ(times["monday"], c.monday) << c.language;
        EXPECT_EQ(times["today"], c.today) << c.language;
    }
    if (old)
        ::setenv("LANGUAGE", saved.c_str(), 1);
    else
        ::unsetenv("LANGUAGE");
}

}  // namespace
