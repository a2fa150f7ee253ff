// The reminder centre on a virtual clock: when triggers fire across zones and daylight-saving gaps,
// what survives a restart, the permission question, delivery, answers from every place, attachments
// and damaged state files.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/services/notifications/notification_texts.h"
#include "platform/ui/application.h"
#include "support/platform/services/notifications/center_fixture.h"

namespace {

using namespace notetest;
using plat::text::Environment;
namespace action = plat::ui::notification_action;

// Drives the reminder centre through its fixture on a virtual clock whose wall time is base plus
// the main queue's own time. A test opens a centre, answers the permission question, adds requests
// and moves time on; the centre takes due requests off the pending list and delivers them, and the
// tests read both lists, the scene, and what the presenter and the delegate recorded. State lives
// in a file, so ending the centre and opening it again plays a restart. Trigger fields are local
// wall times: in Berlin in early March they run one hour ahead of the UTC instants the clock is
// moved to.
class NotificationCenterTest : public ::testing::Test, public CenterFixture {};

// Opened in binary so the bytes compare exactly with what was written. A file that cannot be
// opened gives an empty string, not an error.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---------- triggers ----------

TEST_F(NotificationCenterTest, TriggersFireAtTheirWallClockMinuteInTheZoneOfTheMoment) {
    // One row of the table: the zone and instant of the add, what changes afterwards, and the
    // instant at which delivery is expected.
    struct Case {
        const char* what;
        const char* zoneAtAdd;
        double addedAt;
        // Called only in the loop, after the row's zone is set. CalendarTrigger::matching turns an
        // instant into local fields, so building it along with the table would use whatever zone
        // was current then.
        std::function<CalendarTrigger()> trigger;
        const char* zoneLater;  // set right after the add; none keeps the zone
        // A UTC instant; empty means the request must never be delivered.
        std::optional<double> firesAt;
        std::function<void(NotificationCenterTest&)> then;  // a change after the add
    };
    // Expected instants are UTC literals, independent of the conversion being checked. Berlin is
    // UTC+1 in winter and UTC+2 in summer, so 18:00 on 1 March is 17:00 UTC.
    const std::vector<Case> cases = {
        {"the next minute",
         "Europe/Berlin",
         utc(2027, 3, 1, 16, 59, 30),
         [] {
             // Added at 17:59:30 local, half a minute ahead, so the check has to come at the start
             // of the minute and not a full minute after the add.
             return CalendarTrigger{2027, 3, 1, 18, 0};
         },
         nullptr,
         utc(2027, 3, 1, 17, 0),
         {}},
        {"a fire date with seconds fires at the start of its minute",
         "Europe/Berlin",
         utc(2027, 3, 1, 16, 50),
         [] { return CalendarTrigger::matching(utc(2027, 3, 1, 17, 0, 45)); },
         nullptr,
         utc(2027, 3, 1, 17, 0),
         {}},
        {"moved from Berlin to New York: still 18:00 local",
         "Europe/Berlin",
         utc(2027, 3, 1, 11, 0),
         [] {
             // The trigger holds local fields and no instant. Added at 12:00 in Berlin, it would
             // have fired at 17:00 UTC; in New York, at UTC-5, 18:00 comes at 23:00 UTC.
             return CalendarTrigger{2027, 3, 1, 18, 0};
         },
         "America/New_York",
         utc(2027, 3, 1, 23, 0),
         {}},
        {"the minute the spring-forward gap skips fires where the gap ends",
         "Europe/Berlin",
         utc(2027, 3, 27, 23, 0),
         [] {
             // On this day Berlin clocks go from 02:00 to 03:00 at 01:00 UTC, so 02:30 never shows
             // on a clock. The request comes at 01:00 UTC, which reads 03:00, instead of being
             // lost.
             return CalendarTrigger{2027, 3, 28, 2, 30};
         },
         nullptr,
         utc(2027, 3, 28, 1, 0),
         {}},
        {"the minute the autumn repeats fires at its first occurrence",
         "Europe/Berlin",
         utc(2027, 10, 30, 22, 0),
         [] {
             // 02:30 happens twice this night: at 00:30 UTC in summer time and at 01:30 UTC after
             // the clocks have gone back.
             return CalendarTrigger{2027, 10, 31, 2, 30};
         },
         nullptr,
         utc(2027, 10, 31, 0, 30),
         {}},
        {"already past at add: never",
         "Europe/Berlin",
         utc(2027, 3, 1, 17, 1),
         [] {
             // Added at 18:01 local, one minute late. The add itself still succeeds, as the loop
             // asserts; the request is simply never delivered.
             return CalendarTrigger{2027, 3, 1, 18, 0};
         },
         nullptr,
         std::nullopt,
         {}},
        {"its very minute at add: never",
         "Europe/Berlin",
         utc(2027, 3, 1, 17, 0, 0),
         [] {
             // Added at exactly 18:00:00. The start of the minute has to lie after the moment of
             // the add, so equality counts as past.
             return CalendarTrigger{2027, 3, 1, 18, 0};
         },
         nullptr,
         std::nullopt,
         {}},
        {"replaced by a later one of the same identifier", "Europe/Berlin", utc(2027, 3, 1, 16, 0),
         [] {
             // The first of two requests called trip. It must be gone by 17:00 UTC: the loop
             // checks that nothing is delivered half a second before 17:30, which a surviving
             // 18:00 request would fail.
             return CalendarTrigger{2027, 3, 1, 18, 0};
         },
         nullptr, utc(2027, 3, 1, 17, 30),
         [](NotificationCenterTest& t) {
             EXPECT_FALSE(t.add(request("trip", CalendarTrigger{2027, 3, 1, 18, 30})));
         }},
        {"removed", "Europe/Berlin", utc(2027, 3, 1, 16, 0),
         [] {
             return CalendarTrigger{2027, 3, 1, 18, 0};
         },
         nullptr, std::nullopt,
         [](NotificationCenterTest& t) {
             // The identifier other matches no request; it must not keep trip, named after it,
             // from being removed.
             t.center->removePendingNotificationRequests({"other", "trip"});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Subtracting the queue's current time makes the wall clock read addedAt now, however far
        // the earlier rows have moved the queue.
        base = c.addedAt - plat::rt::MainQueue::shared().now();
        ASSERT_TRUE(Environment::setCurrentTimeZone(c.zoneAtAdd));
        std::error_code ec;
        // The previous row's state would otherwise be loaded by open(), with its delivered trip
        // and its permission answer. The overload with an error code keeps a missing file from
        // throwing.
        fs::remove(file(), ec);
        open();
        answerPermission(true);
        ASSERT_FALSE(add(request("trip", c.trigger())));
        if (c.then) c.then(*this);
        if (c.zoneLater) {
            // Changed with the request already pending, so the centre has to work out the due
            // instant afresh from the local fields.
            ASSERT_TRUE(Environment::setCurrentTimeZone(c.zoneLater));
        }
        if (c.firesAt) {
            advanceTo(*c.firesAt - 0.5);
            EXPECT_TRUE(deliveredIds().empty()) << "not before its minute";
            advanceTo(*c.firesAt);
            ASSERT_EQ(deliveredIds(), std::vector<std::string>{"trip"});
            EXPECT_NEAR(center->deliveredNotifications()[0].date, *c.firesAt, 1e-3);
            EXPECT_TRUE(pendingIds().empty());
            // The gap and the repeated hour could make a trigger look due a second time; two more
            // days of checks must add nothing.
            advanceTo(*c.firesAt + 2 * 86400);
            EXPECT_EQ(deliveredIds().size(), 1u) << "once only";
        } else {
            // Counted from the add because there is no due instant; three days reach well past the
            // 18:00 in these rows.
            advanceTo(c.addedAt + 3 * 86400);
            EXPECT_TRUE(deliveredIds().empty());
        }
        // The centre ends before the next row moves the wall clock and deletes the state file, so
        // the old one cannot react to either.
        center.reset();
    }
}

TEST_F(NotificationCenterTest, DueRequestsGoOutInDueOrderAndTheClockIsCheckedAtLeastEveryMinute) {
    open();
    answerPermission(true);
    // Added in the reverse of their due order, so delivering in order of adding would fail the
    // checks below.
    ASSERT_FALSE(add(request("late", CalendarTrigger{2027, 3, 1, 12, 10})));
    ASSERT_FALSE(add(request("early", CalendarTrigger{2027, 3, 1, 12, 5})));
    // The earliest request is five minutes away, yet the next task is due after 60 seconds.
    // Without that cap a changed wall clock would stay unnoticed until the old due time.
    EXPECT_EQ(plat::rt::MainQueue::shared().nextDueTime(), 60) << "one task, at most a minute ahead";
    // The wall clock jumps (the person sets it) without the loop's time moving: seen at the next check.
    base += 3600;
    // The wall clock goes from 13:00 to 13:01 here, past both 12:05 and 12:10.
    host.advance(60);
    // Both came due at once: the earlier minute first, so the later one is the newest.
    EXPECT_EQ(deliveredIds(), (std::vector<std::string>{"late", "early"}));
    EXPECT_EQ(presenter->shown, (std::vector<std::string>{"early", "late"}));
}

TEST_F(NotificationCenterTest, TriggerComponentsAreCheckedAtAdd) {
    open();
    answerPermission(true);
    // Each trigger breaks one field: 2027 has no 29 February, months end at 12, hours at 23 and
    // minutes at 59.
    for (CalendarTrigger t : {CalendarTrigger{2027, 2, 29, 9, 0}, CalendarTrigger{2027, 13, 1, 9, 0},
                              CalendarTrigger{2027, 3, 1, 24, 0}, CalendarTrigger{2027, 3, 1, 9, 60}}) {
        auto error = add(request("bad", t));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, NotificationError::Code::invalidRequest);
    }
    EXPECT_TRUE(pendingIds().empty());
    // The same day in a leap year is valid, so the day limit depends on the year and not on the
    // month alone.
    EXPECT_TRUE((CalendarTrigger{2028, 2, 29, 9, 0}.isValid()));
}

// ---------- restarts ----------

TEST_F(NotificationCenterTest, PendingRequestsAndTheAnswerSurviveARestart) {
    open();
    answerPermission(true);
    auto due = request("due", CalendarTrigger{2027, 3, 1, 18, 0}, 3);
    // Text, an integer, a fraction and a boolean. Each has to come back from the file as its own
    // kind, so that 2 does not return as 2.0 or true as 1.
    due.content.userInfo = {
        {"id", std::string("x-store://1/HolidayList/p7")}, {"count", 2}, {"ratio", 0.5}, {"flag", true}};
    ASSERT_FALSE(add(due));
    // Already past when added, so it stays pending without firing. The restart must remember that:
    // judged by the clock alone, 9:00 would look just as overdue at 20:00 as the 18:00 request,
    // which does get delivered.
    ASSERT_FALSE(add(request("past", CalendarTrigger{2027, 3, 1, 9, 0})));
    auto later = request("later", CalendarTrigger{2027, 3, 2, 9, 0});
    // An absent body and an empty one are different states, and the file has to keep them apart.
    later.content.body.reset();
    ASSERT_FALSE(add(later));
    center.reset();  // the app ends

    base += 8 * 3600;  // 20:00 in Berlin: "due" came due while the app was closed
    open();
    EXPECT_EQ(center->settings().authorizationStatus, AuthorizationStatus::authorized);
    auto pending = center->pendingNotificationRequests();
    // Opening only loads. Nothing is delivered until the queue runs, so due is still pending here
    // together with the two others.
    ASSERT_EQ(pending.size(), 3u);
    const NotificationRequest& r = pending[0];
    EXPECT_EQ(r.identifier, "due");
    EXPECT_EQ(r.content.title, "Reminder due");
    EXPECT_EQ(r.content.body, "Pack for due");
    EXPECT_EQ(r.content.badge, 3);
    EXPECT_TRUE(r.content.sound);
    EXPECT_EQ(r.content.categoryIdentifier, kCategory);
    EXPECT_EQ((r.trigger), (CalendarTrigger{2027, 3, 1, 18, 0}));
    EXPECT_EQ(std::any_cast<std::string>(r.content.userInfo.at("id")), "x-store://1/HolidayList/p7");
    // The value went in as an int and comes back as long long. any_cast throws on any other type,
    // so these lines check types as well as values.
    EXPECT_EQ(std::any_cast<long long>(r.content.userInfo.at("count")), 2);
    EXPECT_EQ(std::any_cast<double>(r.content.userInfo.at("ratio")), 0.5);
    EXPECT_EQ(std::any_cast<bool>(r.content.userInfo.at("flag")), true);
    EXPECT_FALSE(pending[2].content.body) << "an unset body stays unset";

    host.settle();  // the start's first check
    EXPECT_EQ(deliveredIds(), std::vector<std::string>{"due"});
    EXPECT_TRUE(center->scene().delivered[0].banner) << "delivered at start: shown as any delivery";
    EXPECT_EQ(pendingIds(), (std::vector<std::string>{"past", "later"}));
    // Base plus the queue's time is the wall clock now, so this moves from the evening of 1 March
    // to the evening of 2 March, past the 9:00 of later.
    advanceTo(base + plat::rt::MainQueue::shared().now() + 86400);
    EXPECT_EQ(deliveredIds(), (std::vector<std::string>{"later", "due"})) << "the one past at add never comes";

    center.reset();
    open();
    EXPECT_EQ(deliveredIds(), (std::vector<std::string>{"later", "due"})) << "delivered ones are kept too";
    for (const auto& n : center->scene().delivered) EXPECT_FALSE(n.banner) << "banners do not outlive the app";
}

// ---------- permission ----------

TEST_F(NotificationCenterTest, TwoRequestsWhileUndecidedShareOneQuestionAndBothGetTheAnswer) {
    open();
    std::vector<bool> answers;
    std::mutex m;
    // Starts true and is and-ed with each call, so a single answer on the main thread turns it
    // false for good.
    bool offMain = true;
    // Completions come on another thread, hence the lock around the shared vector and flag.
    auto record = [&](bool granted, std::optional<NotificationError> e) {
        std::lock_guard lock(m);
        offMain = offMain && !plat::rt::MainQueue::isMainThread();
        EXPECT_FALSE(e);
        answers.push_back(granted);
    };
    center->requestAuthorization(authorization_option::kAlert | authorization_option::kBadge, record);
    // Made with other options while the first is still unanswered; it joins the same question and
    // does not queue a second one.
    center->requestAuthorization(authorization_option::kAlert, record);
    host.settle();
    EXPECT_TRUE(center->isPermissionQuestionShown());
    auto scene = center->scene();
    ASSERT_TRUE(scene.prompt);
    EXPECT_EQ(scene.prompt->allow, notificationTexts(interfaceLanguage()).allow);
    // Gives waiting completions the chance to run; without it an answer given too early could
    // arrive after the check and go unseen.
    center->waitUntilIdle();
    EXPECT_TRUE(answers.empty()) << "nobody is answered before the person";

    ASSERT_TRUE(host.answerNotificationPermission(true));
    EXPECT_EQ(answers, (std::vector<bool>{true, true}));
    EXPECT_TRUE(offMain);
    EXPECT_FALSE(center->isPermissionQuestionShown());
    EXPECT_FALSE(host.answerNotificationPermission(false)) << "no question is open any more";

    // Decided: answered at once, without a question.
    center->requestAuthorization(authorization_option::kAlert, record);
    // The completion runs off the main thread, so the count can be read only once the centre is
    // idle.
    center->waitUntilIdle();
    EXPECT_FALSE(center->isPermissionQuestionShown());
    EXPECT_EQ(answers.size(), 3u);

    NotificationSettings settings;
    // The lambda writes to a local by reference, so the wait below must come before settings is
    // read or goes out of scope.
    center->getNotificationSettings([&](NotificationSettings s) { settings = s; });
    center->waitUntilIdle();
    EXPECT_EQ(settings.authorizationStatus, AuthorizationStatus::authorized);
    EXPECT_EQ(settings.description(), "<NotificationSettings authorizationStatus: authorized>");
}

// Being undecided is no reason to refuse: the first add succeeds, and only the denial that follows
// makes a later add fail with notAllowed.
TEST_F(NotificationCenterTest, DeniedNotificationsRefuseAddsAndDeliverNothing) {
    open();
    // Added while undecided, then the person says no: it never shows.
    ASSERT_FALSE(add(request("undecided", CalendarTrigger{2027, 3, 1, 12, 5})));
    answerPermission(false);
    auto error = add(request("after", CalendarTrigger{2027, 3, 1, 12, 10}));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, NotificationError::Code::notAllowed);
    EXPECT_EQ(error->description(), "notifications are not allowed");
    // The denial does not clear what was already pending; that request stays until its minute.
    EXPECT_EQ(pendingIds(), std::vector<std::string>{"undecided"}) << "a refused add keeps nothing";
    // 12:00 UTC is 13:00 in Berlin, well past 12:05. The request then leaves the pending list
    // without reaching the delivered list or the presenter.
    advanceTo(utc(2027, 3, 1, 12, 0));
    EXPECT_TRUE(deliveredIds().empty());
    EXPECT_TRUE(presenter->shown.empty());
    EXPECT_TRUE(pendingIds().empty());
    center.reset();
    open();
    EXPECT_EQ(center->settings().authorizationStatus, AuthorizationStatus::denied) << "the answer persists";
}

// ---------- delivery ----------

TEST_F(NotificationCenterTest, InactiveAppShowsUnaskedActiveAppAsksTheDelegate) {
    open();
    answerPermission(true);
    // A known start value, so the 4 read below has to come from the notification.
    host.app().setIconBadgeNumber(0);

    // Not active: shown without asking, with its badge.
    ASSERT_FALSE(add(request("closed", CalendarTrigger{2027, 3, 1, 12, 1}, 4)));
    advanceTo(utc(2027, 3, 1, 11, 1));
    EXPECT_TRUE(delegate->asked.empty());
    EXPECT_EQ(presenter->shown, std::vector<std::string>{"closed"});
    // The request carries only its category's identifier; the presenter gets the titles of that
    // category's buttons, in order.
    EXPECT_EQ(presenter->buttons[0], (std::vector<std::string>{"+15 minutes", "+1 hour", "+1 day"}));
    EXPECT_EQ(host.app().iconBadgeNumber(), 4);
    EXPECT_TRUE(center->scene().delivered[0].banner);

    // Active: the delegate decides. Banner and badge:
    host.foreground();
    // The rest depends on this: were the app not active, the delegate would not be asked and the
    // options set below would have no effect.
    ASSERT_EQ(host.app().applicationState(), plat::ui::ApplicationState::active);
    ASSERT_FALSE(add(request("open", CalendarTrigger{2027, 3, 1, 12, 2}, 5)));
    advanceTo(utc(2027, 3, 1, 11, 2));
    EXPECT_EQ(delegate->asked, std::vector<std::string>{"open"});
    EXPECT_EQ(presenter->shown, (std::vector<std::string>{"closed", "open"}));
    EXPECT_EQ(host.app().iconBadgeNumber(), 5);

    // Nothing: delivered (in the list) but neither banner nor badge.
    delegate->options = 0;
    ASSERT_FALSE(add(request("quiet", CalendarTrigger{2027, 3, 1, 12, 3}, 6)));
    advanceTo(utc(2027, 3, 1, 11, 3));
    // The delegate was asked about open and quiet; closed went out unasked. Zero options stop the
    // presentation only, and the entry still joins the delivered list.
    EXPECT_EQ(delegate->asked.size(), 2u);
    EXPECT_EQ(presenter->shown.size(), 2u);
    EXPECT_EQ(host.app().iconBadgeNumber(), 5);
    EXPECT_EQ(deliveredIds(), (std::vector<std::string>{"quiet", "open", "closed"}));
    EXPECT_FALSE(center->scene().delivered[0].banner);

    // A request without a badge leaves the badge alone.
    delegate->options = presentation_option::kBadge | presentation_option::kBanner;
    ASSERT_FALSE(add(request("nobadge", CalendarTrigger{2027, 3, 1, 12, 4})));
    advanceTo(utc(2027, 3, 1, 11, 4));
    // The badge option is granted, yet the request carries no number, so the 5 from open stays;
    // treating a missing badge as 0 would clear it.
    EXPECT_EQ(host.app().iconBadgeNumber(), 5);
    EXPECT_TRUE(delegate->onMainThread);
}

TEST_F(NotificationCenterTest, TheNewest64DeliveredAreKeptAndADroppedOneLosesItsAttachment) {
    open();
    answerPermission(true);
    // The file sits in a folder of its own, which goes with the request from the add on.
    fs::path first = attachmentFile("first");
    auto r = request("n0", CalendarTrigger{2027, 3, 1, 12, 1});
    r.content.attachments = {{"packimage.png", first}};
    ASSERT_FALSE(add(r));
    // With n0 this makes 65 requests for one minute, one above the limit. Equal due times keep the
    // order of adding, so n0 goes out first and is the oldest when n64 pushes it out.
    for (int i = 1; i <= 64; ++i)
        ASSERT_FALSE(add(request("n" + std::to_string(i), CalendarTrigger{2027, 3, 1, 12, 1})));
    advanceTo(utc(2027, 3, 1, 11, 1));
    auto ids = deliveredIds();
    ASSERT_EQ(ids.size(), UserNotificationCenter::kMaxDelivered);
    EXPECT_EQ(ids.front(), "n64");
    EXPECT_EQ(ids.back(), "n1");
    // The whole folder goes, not just the file in it.
    EXPECT_FALSE(fs::exists(first.parent_path()));
    // Dropping an entry from the list also withdraws the presenter's copy, which would otherwise
    // stay up with nothing behind it to answer.
    EXPECT_NE(std::find(presenter->withdrawn.begin(), presenter->withdrawn.end(), "n0"), presenter->withdrawn.end());
}

// ---------- answers ----------

TEST_F(NotificationCenterTest, AnswersReachTheDelegateOnceAndCloseEveryCopy) {
    struct Case {
        const char* what;
        std::string action;
        // Passed to open() for the category; they decide whether a dismissal is reported.
        unsigned categoryOptions;
        bool reported;
    };
    const std::vector<Case> cases = {
        {"a tap on the banner: the default action", action::kDefault, 0, true},
        {"a snooze button", kSnooze, 0, true},
        {"another snooze", kSnoozeDay, 0, true},
        {"closed: not reported without the custom-dismiss option", action::kDismiss, 0, false},
        {"closed with the custom-dismiss option", action::kDismiss, category_option::kCustomDismissAction, true},
    };
    // A new minute for each row: the clock and the state file carry over, and a minute already
    // reached would count as past at the add and never fire.
    int minute = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open(c.categoryOptions);
        // The answer is kept in the state file, so once one row has given it, later centres open
        // already authorized.
        if (center->settings().authorizationStatus != AuthorizationStatus::authorized) answerPermission(true);
        delegate->received.clear();
        presenter->withdrawn.clear();
        ASSERT_FALSE(add(request("trip", CalendarTrigger{2027, 3, 1, 12, minute})));
        // Berlin 12:minute is 11:minute UTC. The increment comes after both uses, so the trigger
        // and the clock agree within a row.
        advanceTo(utc(2027, 3, 1, 11, minute++));
        ASSERT_EQ(deliveredIds(), std::vector<std::string>{"trip"});

        // These come before the valid answer because a wrong one must not use up the notification,
        // which the valid answer still has to find.
        EXPECT_FALSE(host.respondToNotification("trip", "no.such.action")) << "an unknown action is ignored";
        EXPECT_FALSE(host.respondToNotification("nobody", action::kDefault)) << "an unknown notification too";
        ASSERT_TRUE(host.respondToNotification("trip", c.action));
        EXPECT_EQ(presenter->withdrawn, std::vector<std::string>{"trip"}) << "the other copy closes";
        EXPECT_TRUE(deliveredIds().empty());
        EXPECT_TRUE(center->scene().delivered.empty());
        if (c.reported) {
            EXPECT_EQ(delegate->received, (std::vector<std::pair<std::string, std::string>>{{"trip", c.action}}));
        } else {
            // Without the option a dismissal still closes both copies; only the delegate is not
            // told.
            EXPECT_TRUE(delegate->received.empty());
        }

        // The first answer took the notification off the list, so there is nothing left to match.
        // This holds for the unreported dismissal too.
        EXPECT_FALSE(host.respondToNotification("trip", kSnooze)) << "a second answer is ignored";
        EXPECT_EQ(delegate->received.size(), c.reported ? 1u : 0u);
    }
}

TEST_F(NotificationCenterTest, APresentersAnswerClosesTheBannerInThePage) {
    open();
    answerPermission(true);
    ASSERT_FALSE(add(request("trip", CalendarTrigger{2027, 3, 1, 12, 1})));
    advanceTo(utc(2027, 3, 1, 11, 1));
    ASSERT_EQ(center->scene().delivered.size(), 1u);
    // The desktop's copy was clicked: it answers through the centre.
    ASSERT_TRUE(center->respond("trip", kSnooze));
    EXPECT_TRUE(center->scene().delivered.empty());
    EXPECT_EQ(delegate->received.size(), 1u);
    // Both routes work on the same delivered list, so the page cannot answer what the desktop has
    // already answered.
    EXPECT_FALSE(host.respondToNotification("trip", action::kDefault));
}

TEST_F(NotificationCenterTest, AttachmentFoldersGoWithTheirRequestOrNotification) {
    open();
    answerPermission(true);
    // The delegate stores each completion in held instead of calling it, which makes the time
    // between an answer and the end of its handling visible.
    delegate->holdCompletions = true;
    auto withAttachment = [&](const std::string& id, const fs::path& f, int minute) {
        auto r = request(id, CalendarTrigger{2027, 3, 1, 12, minute});
        r.content.attachments = {{"packimage.png", f}};
        return r;
    };
    // Answered: gone once the delegate has finished with it.
    fs::path answered = attachmentFile("answered");
    ASSERT_FALSE(add(withAttachment("a", answered, 1)));
    advanceTo(utc(2027, 3, 1, 11, 1));
    ASSERT_TRUE(host.respondToNotification("a", action::kDefault));
    EXPECT_TRUE(fs::exists(answered)) << "the delegate may still read it";
    ASSERT_EQ(delegate->held.size(), 1u);
    // Calling the stored completion is what lets the centre delete the folder; the answer alone
    // did not.
    delegate->held[0]();
    EXPECT_FALSE(fs::exists(answered.parent_path()));

    // Removed, and replaced by a request with another attachment.
    fs::path removed = attachmentFile("removed");
    ASSERT_FALSE(add(withAttachment("r", removed, 30)));
    // No delegate is at work on a pending request, so its folder goes at once, without waiting for
    // a completion.
    center->removePendingNotificationRequests({"r"});
    EXPECT_FALSE(fs::exists(removed.parent_path()));
    fs::path old = attachmentFile("old"), replacement = attachmentFile("new");
    ASSERT_FALSE(add(withAttachment("p", old, 30)));
    // Same identifier, other file: replacing drops the old request's folder and must leave the new
    // one's alone.
    ASSERT_FALSE(add(withAttachment("p", replacement, 31)));
    EXPECT_FALSE(fs::exists(old.parent_path()));
    EXPECT_TRUE(fs::exists(replacement));

    // Only files in a folder of their own under library/ are taken.
    fs::path outside = home.path() / "documents" / "x" / "packimage.png";
    fs::create_directories(outside.parent_path());
    std::ofstream(outside) << "png";
    // Its parent is library/ itself. As the centre deletes an attachment's parent folder,
    // accepting this file would later take the whole library with it.
    fs::path loose = home.path() / "library" / "packimage.png";
    std::ofstream(loose) << "png";
    // The third path is in a proper place but no file exists there, which is refused with the same
    // code.
    for (const fs::path& f : {outside, loose, home.path() / "library" / "missing" / "packimage.png"}) {
        SCOPED_TRACE(f.string());
        auto error = add(withAttachment("bad", f, 40));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, NotificationError::Code::invalidAttachment);
    }
    // A refused add takes no ownership, so the caller's files stay.
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(loose));
}

// ---------- bad input ----------

TEST_F(NotificationCenterTest, UserInfoKeepsOnlyTextNumbersAndBooleans) {
    open();
    answerPermission(true);
    auto r = request("trip", CalendarTrigger{2027, 3, 1, 13, 0});
    // Six entries, of which four survive: a vector is no supported type, and NaN cannot be written
    // as a JSON number. They are dropped quietly; the add still succeeds.
    r.content.userInfo = {{"id", std::string("uri")},
                          {"n", 7},
                          {"b", false},
                          {"list", std::vector<int>{1}},
                          {"nan", std::numeric_limits<double>::quiet_NaN()},
                          {"c", "chars"}};
    ASSERT_FALSE(add(r));
    const auto info = center->pendingNotificationRequests().at(0).content.userInfo;
    EXPECT_EQ(info.size(), 4u);
    // Types are normalised on the way: the int 7 reads back as long long, the character literal as
    // std::string.
    EXPECT_EQ(std::any_cast<long long>(info.at("n")), 7);
    EXPECT_EQ(std::any_cast<std::string>(info.at("c")), "chars");
    EXPECT_FALSE(info.count("list"));
    EXPECT_FALSE(info.count("nan"));
}

TEST_F(NotificationCenterTest, ADamagedStateFileIsPutAsideAndTheCentreStartsEmpty) {
    // Each text fails at a different depth: parsing, the type of a field (pending is an object,
    // not an array), the value of the status, and last a well-formed request whose date, 30
    // February, does not exist.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"not JSON", "{\"authorization\": "},
        {"the wrong shape", R"({"authorization": "authorized", "pending": {}, "delivered": []})"},
        {"an unknown status", R"({"authorization": "maybe", "pending": [], "delivered": []})"},
        {"a trigger on no day",
         R"({"authorization":"authorized","delivered":[],"pending":[{"neverFires":false,"request":{"identifier":"a",
            "title":"t","userInfo":{},"category":"c","attachments":[],"sound":true,
            "trigger":{"year":2027,"month":2,"day":30,"hour":9,"minute":0}}}]})"},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        // The old centre must end before its folder is emptied, or it could still write its own
        // state there.
        center.reset();
        fs::create_directories(file().parent_path());
        // Clears the file put aside in the previous row, so the count of one below speaks for this
        // row alone.
        for (auto& e : fs::directory_iterator(file().parent_path())) fs::remove(e.path());
        std::ofstream(file()) << bytes;
        open();
        // Two of the texts hold a valid authorized. It is not salvaged: one bad part makes the
        // whole file count as damaged, and the question is open again.
        EXPECT_EQ(center->settings().authorizationStatus, AuthorizationStatus::notDetermined);
        EXPECT_TRUE(pendingIds().empty());
        std::vector<fs::path> aside;
        // Only the start of the name is compared, so the test does not depend on the suffix.
        for (auto& e : fs::directory_iterator(file().parent_path()))
            if (e.path().filename().string().rfind("notifications.json.damaged-", 0) == 0) aside.push_back(e.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readAll(aside[0]), bytes) << "kept as it was";
        // Starting empty writes nothing by itself; the file returns only with the first change.
        EXPECT_FALSE(fs::exists(file()));
        answerPermission(true);
        EXPECT_TRUE(fs::exists(file())) << "a change writes a fresh file";
        auto written = nlohmann::json::parse(readAll(file()));
        EXPECT_EQ(written["authorization"], "authorized");
    }
}

TEST(NotificationTexts, EveryLanguageHasEveryText) {
    // One bare code and two locale spellings, with underscore and hyphen; the language is found
    // from the two leading letters.
    for (const char* lang : {"en", "de_DE.UTF-8", "tr-TR"}) {
        const NotificationTexts& t = notificationTexts(lang);
        EXPECT_EQ(t.language, std::string(lang).substr(0, 2));
        for (const std::string* s :
             {&t.app, &t.promptTitle, &t.promptMessage, &t.allow, &t.deny, &t.heading, &t.empty, &t.close})
            EXPECT_FALSE(s->empty());
    }
    // A language without texts falls back to English and does not fail.
    EXPECT_EQ(notificationTexts("fr").language, "en");
    // Different labels show that German and Turkish have texts of their own and did not get the
    // English fallback.
    EXPECT_NE(notificationTexts("de").allow, notificationTexts("en").allow);
    EXPECT_NE(notificationTexts("tr").heading, notificationTexts("en").heading);
}

}  // namespace
