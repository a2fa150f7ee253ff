// Reminders on the desktop: the reminder centre on a virtual clock, the notifier on its bus thread, and
// a fake notification service on a private bus that only runs while a test pumps it.
#include "platform/services/notifications/desktop_notifier.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/notification_hooks.h"
#include "support/foundation/log_capture.h"
#include "support/platform/services/notifications/center_fixture.h"
#include "support/platform/services/notifications/fake_notification_service.h"

namespace notetest {
namespace {

namespace action = plat::ui::notification_action;
using testing_support::LogCapture;

// Alternates key and label, so four actions make eight strings. The tests compare the whole list,
// so a change in order, key or label fails them.
const std::vector<std::string> kAllActions = {
    "default", "Open",     kSnooze, "+15 minutes", "app.kitlist.test.reminder.snooze1hour",
    "+1 hour", kSnoozeDay, "+1 day"};

// The test thread plays the main thread and, through the pump calls, the desktop as well. The
// usual order is start(), deliver(), pump until Notify arrives, then notifier->sync() so that the
// notifier has taken in the returned id before a test uses it. The first Notify on a fresh fake
// gets id 7, the next one 8.
class DesktopNotifierTest : public ::testing::Test, public CenterFixture {
protected:
    // The labels in kAllActions are English, so the language is fixed before a test can start a
    // notifier and its thread.
    DesktopNotifierTest() { setenv("LANGUAGE", "en", 1); }
    ~DesktopNotifierTest() override {
        notifier.reset();  // the bus thread ends before the fake and the centre go
        unsetenv("LANGUAGE");
    }

    // A centre with permission, and a notifier that connects as `options` says.
    void start(DesktopNotifier::Options options) {
        open();
        // Tests that loop over cases call start() once per pass, and the permission may already
        // stand from an earlier one.
        if (center->settings().authorizationStatus != AuthorizationStatus::authorized) answerPermission(true);
        notifier = DesktopNotifier::start(center, std::move(options));
    }
    // Sets only the connector and leaves the other options at their defaults.
    void start(FakeNotificationService& fake) { start({fake.connector()}); }

    // Adds a reminder for a minute ahead and lets the clock reach it.
    void deliver(const std::string& id, int minute, std::optional<std::string> body = {}) {
        // The trigger is in local time, which is an hour ahead of UTC here: minute 1 means 12:01
        // local, reached at 11:01 UTC. Calls within one test need rising minutes, because the
        // clock only moves forward.
        auto r = request(id, CalendarTrigger{2027, 3, 1, 12, minute});
        if (body) r.content.body = body;
        ASSERT_FALSE(add(std::move(r)));
        advanceTo(utc(2027, 3, 1, 11, minute));
        // The newest delivery comes first in the list. A fatal failure in this helper leaves the
        // helper only, not the test that called it.
        ASSERT_EQ(deliveredIds().front(), id) << "the page delivers it";
    }

    // Lets the notifier handle what the fake sent, then runs what it handed the main thread.
    void settle() {
        // The order matters: until the bus thread has handled the signal, there is nothing on the
        // main thread for host.settle() to run.
        ASSERT_TRUE(notifier->sync());
        host.settle();
    }

    // Counts the records of exactly this level that contain the text, so expecting 1 proves both
    // that the line was written and that it was not repeated.
    std::size_t lines(spdlog::level::level_enum level, const std::string& part) {
        std::size_t n = 0;
        for (const auto& r : log.records()) n += r.level == level && r.message.find(part) != std::string::npos;
        return n;
    }

    LogCapture log;  // outlives the notifier's thread
    std::shared_ptr<DesktopNotifier> notifier;
};

// Crosses two capabilities: "actions" decides whether buttons are sent, and "body-markup" decides
// whether the body is escaped. Neither may affect the other.
TEST_F(DesktopNotifierTest, NotifyCarriesTheReminderAsTheServiceCanShowIt) {
    struct Case {
        std::set<std::string> capabilities;
        std::vector<std::string> actions;
        std::string body;
    };
    // Holds all three characters that need escaping. Escaping & after < would turn "&lt;" into
    // "&amp;lt;", which the expected body would catch.
    const std::string typed = "Pack for Ski & <Sun>";
    const std::vector<Case> cases = {
        {{"actions", "body"}, kAllActions, typed},
        {{"body"}, {}, typed},
        {{"actions", "body", "body-markup"}, kAllActions, "Pack for Ski &amp; &lt;Sun&gt;"},
        {{"body", "body-markup"}, {}, "Pack for Ski &amp; &lt;Sun&gt;"},
    };
    // One clock and one centre serve all passes, so each pass takes a later minute and a new id:
    // ski1 at 11:01 UTC, ski2 at 11:02.
    int minute = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.capabilities));
        FakeNotificationService fake;
        fake.capabilities = c.capabilities;
        start(fake);
        deliver("ski" + std::to_string(minute), minute, typed);
        // The fake answers nothing until it is pumped, so the capability question is also answered
        // in here, ahead of Notify.
        ASSERT_TRUE(fake.pumpUntilCalled("Notify"));
        const auto& n = fake.notified.at(0);
        EXPECT_EQ(n.app, "Kitlist");
        // Zero asks for a new notification instead of replacing one on screen, and the timeout of
        // -1 below leaves the expiry to the service.
        EXPECT_EQ(n.replaces, 0u);
        EXPECT_EQ(n.summary, "Reminder ski" + std::to_string(minute));
        EXPECT_EQ(n.body, c.body);
        EXPECT_EQ(n.actions, c.actions);
        EXPECT_EQ(n.timeout, -1);
        EXPECT_EQ(fake.count("GetCapabilities"), 1u) << "asked once per connection";
        // Ends this connection while its fake still exists; the next pass then connects afresh and
        // asks for its own capabilities.
        notifier.reset();
        ++minute;
    }
}

TEST_F(DesktopNotifierTest, ADesktopAnswerReachesTheCentreOnTheMainThread) {
    struct Case {
        const char* name;
        std::uint32_t id;
        std::string key;
        std::string sender;  // empty: the owner
        std::optional<std::string> answer;
    };
    // Id 7 is the copy just shown. The last three rows each break one condition only (key, id or
    // sender), so each check is tested by itself.
    const std::vector<Case> cases = {
        {"a snooze", 7, kSnoozeDay, "", kSnoozeDay},
        {"a click", 7, "default", "", std::string(action::kDefault)},
        {"an action it did not offer", 7, "app.kitlist.test.other", "", std::nullopt},
        {"an unknown id", 8, kSnooze, "", std::nullopt},
        {"a sender that does not own the name", 7, kSnooze, ":1.99", std::nullopt},
    };
    int minute = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeNotificationService fake;
        start(fake);
        const std::string id = "trip" + std::to_string(minute);
        deliver(id, minute);
        ASSERT_TRUE(fake.pumpUntilCalled("Notify"));
        ASSERT_TRUE(notifier->sync());
        EXPECT_TRUE(notifier->isOn());

        // The delegate is shared by all passes and still holds the answer from the one before.
        delegate->received.clear();
        fake.actionInvoked(c.id, c.key, c.sender);
        settle();
        if (c.answer) {
            ASSERT_EQ(delegate->received.size(), 1u);
            EXPECT_EQ(delegate->received[0], std::make_pair(id, *c.answer));
            EXPECT_TRUE(delegate->onMainThread);
            EXPECT_TRUE(center->scene().delivered.empty()) << "the page's banner goes";
            // The condition holds at once, so this waits for no particular call. It is here
            // because a CloseNotification would show in fake.closed only after the fake has been
            // pumped.
            ASSERT_TRUE(fake.pumpUntil([] { return true; }));
            EXPECT_TRUE(fake.closed.empty()) << "the desktop closes its own answered copy";
        } else {
            EXPECT_TRUE(delegate->received.empty());
            // Exactly one id is left because every earlier pass ended with an accepted answer,
            // which took its reminder off the page.
            EXPECT_EQ(deliveredIds(), std::vector<std::string>{id});
            // The copy is still known: a proper answer afterwards still counts.
            fake.actionInvoked(7, kSnooze);
            settle();
            EXPECT_EQ(delegate->received, (std::vector<std::pair<std::string, std::string>>{{id, kSnooze}}));
        }
        notifier.reset();
        ++minute;
    }
}

TEST_F(DesktopNotifierTest, AnAnswerInThePageClosesTheDesktopCopyAndALaterClickThereIsIgnored) {
    FakeNotificationService fake;
    start(fake);
    deliver("trip", 1);
    ASSERT_TRUE(fake.pumpUntilCalled("Notify"));
    ASSERT_TRUE(notifier->sync());

    // The notifier already knows id 7 here, so it can close the copy straight away. The next test
    // covers an answer that comes before the id.
    ASSERT_TRUE(host.respondToNotification("trip", kSnooze));
    ASSERT_TRUE(fake.pumpUntilCalled("CloseNotification"));
    EXPECT_EQ(fake.closed, std::vector<std::uint32_t>{7});

    // Uses a different key from the page's answer, so a second run would show up as a second
    // entry.
    fake.actionInvoked(7, kSnoozeDay);
    settle();
    EXPECT_EQ(delegate->received, (std::vector<std::pair<std::string, std::string>>{{"trip", kSnooze}}))
        << "a snooze never runs twice";
}

TEST_F(DesktopNotifierTest, ACopyAnsweredWhileItsNotifyIsOnItsWayIsClosedWhenItsIdArrives) {
    FakeNotificationService fake;
    start(fake);
    deliver("first", 1);
    ASSERT_TRUE(fake.pumpUntilCalled("Notify"));
    ASSERT_TRUE(notifier->sync());

    // The fake still receives and counts Notify but keeps back the reply, so the notifier has no
    // id for "second" yet.
    fake.holdNotify = true;
    deliver("second", 2);
    ASSERT_TRUE(fake.pumpUntilCalled("Notify", 2));
    ASSERT_TRUE(host.respondToNotification("second", action::kDefault));
    // Makes sure the bus thread has seen the answer before the reply is let go; otherwise the test
    // could pass through the ordinary close path.
    ASSERT_TRUE(notifier->sync());
    fake.releaseHeld();  // id 8
    ASSERT_TRUE(fake.pumpUntilCalled("CloseNotification"));
    EXPECT_EQ(fake.closed, std::vector<std::uint32_t>{8});
}

TEST_F(DesktopNotifierTest, AClosedCopyIsForgottenButTheReminderStaysInThePage) {
    FakeNotificationService fake;
    start(fake);
    deliver("trip", 1);
    ASSERT_TRUE(fake.pumpUntilCalled("Notify"));
    ASSERT_TRUE(notifier->sync());

    fake.notificationClosed(7);
    settle();
    EXPECT_EQ(deliveredIds(), std::vector<std::string>{"trip"}) << "a dismissal is no answer";
    fake.actionInvoked(7, kSnooze);
    settle();
    EXPECT_TRUE(delegate->received.empty()) << "its id is not matched again";
    // The page can still answer, but the desktop copy is gone, so no CloseNotification may follow
    // for id 7.
    ASSERT_TRUE(host.respondToNotification("trip", kSnooze));
    ASSERT_TRUE(notifier->sync());
    ASSERT_TRUE(fake.pumpUntil([] { return true; }));
    EXPECT_TRUE(fake.closed.empty()) << "nothing left to close";
}

TEST_F(DesktopNotifierTest, ANewOwnerOfTheNameIsAskedAgainAndOldIdsAreNotMatched) {
    FakeNotificationService fake;
    start(fake);
    deliver("first", 1);
    ASSERT_TRUE(fake.pumpUntilCalled("Notify"));
    ASSERT_TRUE(notifier->sync());

    fake.ownerChanged(":1.50");
    settle();
    // The sender is the current owner, so the sender check lets this through; only forgetting the
    // old ids can reject it.
    fake.actionInvoked(7, kSnooze);  // from the new owner, for the old one's id
    settle();
    EXPECT_TRUE(delegate->received.empty());

    // Differs from what the first owner offered, so a notifier that kept the old capabilities
    // would still send buttons.
    fake.capabilities = {"body"};
    deliver("second", 2);
    ASSERT_TRUE(fake.pumpUntilCalled("Notify", 2));
    EXPECT_EQ(fake.count("GetCapabilities"), 2u);
    EXPECT_TRUE(fake.notified.at(1).actions.empty()) << "what the new service offers counts";
}

TEST_F(DesktopNotifierTest, WithoutAUserBusDeliveryIsOffWithOneInfoLineAndTriesAgainAtMostOnceAMinute) {
    const std::string address = "unix:path=" + (home.path() / "no-bus").string();
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    // Atomic because the connector can run on the notifier's thread while the test reads the
    // count; shared because the options are copied.
    auto attempts = std::make_shared<std::atomic<int>>(0);
    DesktopNotifier::Options options;
    options.connect = [attempts](sd_bus** bus) {
        ++*attempts;
        return sd_bus_open_user(bus);  // the real way, on an address where nobody listens
    };
    // Does not use start(), since the reminders must be in place and the clock at 11:00:30 before
    // the first attempt.
    open();
    answerPermission(true);
    ASSERT_FALSE(add(request("a", CalendarTrigger{2027, 3, 1, 12, 1})));
    ASSERT_FALSE(add(request("b", CalendarTrigger{2027, 3, 1, 12, 2})));
    ASSERT_FALSE(add(request("c", CalendarTrigger{2027, 3, 1, 12, 2})));
    ASSERT_FALSE(add(request("d", CalendarTrigger{2027, 3, 1, 12, 3})));
    advanceTo(utc(2027, 3, 1, 11, 0, 30));
    notifier = DesktopNotifier::start(center, options);
    ASSERT_TRUE(notifier->sync());
    EXPECT_EQ(*attempts, 1);
    EXPECT_FALSE(notifier->isOn());

    struct Step {
        int minute;
        int attempts;  // after the minute's deliveries
    };
    // 30 s after the first try: none; 90 s: one for both reminders of the minute; 60 s: one.
    for (Step step : {Step{1, 1}, Step{2, 2}, Step{3, 3}}) {
        SCOPED_TRACE(step.minute);
        advanceTo(utc(2027, 3, 1, 11, step.minute));
        ASSERT_TRUE(notifier->sync());
        EXPECT_EQ(*attempts, step.attempts);
    }

    // Three failed attempts, yet a single line: only the first failure is reported at this level.
    EXPECT_EQ(lines(spdlog::level::info, "desktop notifications: off"), 1u);
    EXPECT_EQ(deliveredIds(), (std::vector<std::string>{"d", "c", "b", "a"})) << "the page delivers them all";
    for (const auto& n : center->scene().delivered) EXPECT_TRUE(n.banner);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// Unlike the test before, the bus itself can be reached here; only the service behind the name is
// absent.
TEST_F(DesktopNotifierTest, WithoutAnOwnerOfTheNameDeliveryIsOffWithOneInfoLine) {
    FakeNotificationService fake;
    fake.noOwner = true;
    start(fake);
    deliver("trip", 1);
    ASSERT_TRUE(fake.pumpUntilCalled("GetCapabilities"));
    ASSERT_TRUE(notifier->sync());
    EXPECT_FALSE(notifier->isOn());
    EXPECT_EQ(fake.count("Notify"), 0u);
    EXPECT_EQ(lines(spdlog::level::info, "no service owns org.freedesktop.Notifications"), 1u);
    EXPECT_EQ(center->scene().delivered.size(), 1u);
    EXPECT_TRUE(center->scene().delivered[0].banner);
}

TEST_F(DesktopNotifierTest, AServiceThatNeverAnswersStallsNothing) {
    FakeNotificationService fake;
    fake.silent = true;
    start(fake);
    deliver("trip", 1);  // returns: the main thread does not wait for the bus
    ASSERT_TRUE(fake.pumpUntilCalled("GetCapabilities"));
    // Returns although GetCapabilities is still open, so the bus thread is not blocked waiting for
    // the reply. Delivery stays off until an answer comes.
    ASSERT_TRUE(notifier->sync());
    EXPECT_FALSE(notifier->isOn());
    ASSERT_EQ(center->scene().delivered.size(), 1u);
    EXPECT_TRUE(center->scene().delivered[0].banner);
    EXPECT_TRUE(host.respondToNotification("trip", kSnooze)) << "the page answers as ever";
    // The notifier ends with its call still open.
}

TEST_F(DesktopNotifierTest, ANotifyThatTimesOutLeavesTheReminderInThePageOnly) {
    FakeNotificationService fake;
    fake.holdNotify = true;
    // The 250 ms call timeout runs in real time, not on the virtual clock, so it is kept short.
    start({fake.connector(), 60, std::chrono::milliseconds(250)});
    // Finishes the connection first, so that the held Notify is the only call that can time out.
    ASSERT_TRUE(fake.pumpUntilCalled("GetNameOwner"));
    ASSERT_TRUE(notifier->sync());
    ASSERT_TRUE(notifier->isOn());
    deliver("trip", 1);
    ASSERT_TRUE(fake.pumpUntilCalled("Notify"));
    // The timeout ends on the bus thread; wait for its line, with a cap as a failure guard.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (lines(spdlog::level::warn, "did not answer Notify for \"trip\" in time") == 0 &&
           std::chrono::steady_clock::now() < deadline)
        ASSERT_TRUE(notifier->sync());
    // Tells the two ways out of the loop apart: after the cap alone the count would still be 0.
    ASSERT_EQ(lines(spdlog::level::warn, "did not answer Notify for \"trip\" in time"), 1u);

    // The late reply carries id 7. Had the notifier kept it, the click on 7 that follows would
    // reach the delegate.
    fake.releaseHeld();  // a late id is not kept
    fake.actionInvoked(7, kSnooze);
    settle();
    EXPECT_TRUE(delegate->received.empty());
    EXPECT_EQ(deliveredIds(), std::vector<std::string>{"trip"});
    EXPECT_TRUE(notifier->isOn()) << "one slow call does not switch the desktop off";
}

}  // namespace
}  // namespace notetest
