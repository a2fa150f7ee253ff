// The reminder manager on the real reminder centre, a virtual clock and a fresh store: the permission
// question, what a list's reminder carries, and the person's answers.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base_screens/shell_services.h"
#include "bridge/notification_manager.h"
#include "foundation/localization.h"
#include "model/holiday_list_dao.h"
#include "platform/runtime/main_queue.h"
#include "platform/text/environment.h"
#include "platform/ui/application.h"
#include "platform/ui/notification_hooks.h"
#include "support/foundation/log_capture.h"
#include "support/model/model_fixture.h"

namespace {

using namespace plat::services;
using plat::text::Environment;
namespace fs = std::filesystem;
using Date = HolidayList::Date;

// Seconds since 1970 for a moment given in UTC. tm counts years from 1900 and months from 0, so
// March 2027 is stored as 127 and 2. timegm ignores the time zone, which matters because the tests
// set it to Berlin; mktime would shift the result.
double utc(int y, int mo, int d, int h, int mi, int s = 0) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return static_cast<double>(timegm(&tm));
}
// Converts to the tick of Date and cuts off whatever is finer. Dates that went through this and
// back to double are therefore compared within a millisecond, not for equality.
Date dateOf(double seconds) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
}

// Stands in for the app and records which lists it is told to open. The two other services do
// nothing, so a test can't notice a call to them.
class RecordingAppDelegate : public plat::ui::ApplicationDelegate, public KITAppDelegateServices {
public:
    std::vector<std::string> opened;
    void continuePacklistUserActivityForUuid(const std::optional<std::string>& uuid) override {
        opened.push_back(uuid.value_or("<none>"));
    }
    void continueCopyPacklistUserActivityForUuid(const std::optional<std::string>&) override {}
    void applyWindowTintColor() override {}
};

class NotificationManagerTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // Ties the wall clock to the main queue's virtual time. One advance then moves timers and
        // Environment::now() together, and no test has to wait in real time. The lambda keeps a
        // pointer to this fixture, so it must be removed again before the fixture goes.
        Environment::setClock([this] { return base + plat::rt::MainQueue::shared().now(); });
        ASSERT_TRUE(Environment::setCurrentTimeZone("Europe/Berlin"));
        openStore();
        plat::ui::Application::shared().setDelegate(appDelegate);
        plat::ui::Application::shared().setIconBadgeNumber(0);
        openCenter();
    }
    // The shared slots are cleared as well as the fixture's own members, because the installed
    // manager, the application's delegate and its badge would otherwise reach the next test.
    // Environment::reset also drops the clock that points into this fixture.
    void TearDown() override {
        NotificationManager::install(nullptr);
        manager.reset();
        center.reset();
        plat::ui::Application::shared().setDelegate(nullptr);
        plat::ui::Application::shared().setIconBadgeNumber(0);
        Environment::reset();
        ModelTest::TearDown();
    }

    void openCenter() {
        // Releases the fixture's hold on a previous centre before another is made on the same
        // file. On the first call there is nothing to release.
        center.reset();
        center = UserNotificationCenter::make(home.path() / "library" / UserNotificationCenter::kFileName);
        manager = std::make_shared<KITNotificationManager>(center);
        // Installing puts the manager in the shared slot, while the next two calls announce it to
        // the centre: as the delegate that receives answers, and as the source of the snooze
        // category.
        NotificationManager::install(manager);
        manager->becomeUserNotificationCenterDelegate();
        manager->registerNotificationCategory();
    }

    // Runs the centre's answers and the main-queue work they start, until nothing is left.
    void settle() {
        auto& q = plat::rt::MainQueue::shared();
        // One round is not enough: an answer from the centre queues main-queue work, and that work
        // may ask the centre again. Five rounds cover the chains used here; a longer chain would
        // need a higher limit. Virtual time stands still, so timers that are not yet due don't
        // fire.
        for (int i = 0; i < 5; ++i) {
            center->waitUntilIdle();
            q.runUntilIdle();
        }
    }
    void advance(double seconds) {
        plat::rt::MainQueue::shared().advance(seconds);
        settle();
    }
    // Answers the permission question on screen; false refuses it. A failed ASSERT here returns
    // from this helper and not from the test, so the test carries on with the question unanswered.
    void allow(bool granted) {
        ASSERT_TRUE(center->isPermissionQuestionShown());
        ASSERT_TRUE(center->answerPermission(granted));
        settle();
    }

    // Both name and uuid may be absent, to build unnamed lists or lists without an identifier. The
    // edit date is fixed because a reminder's body carries a last-edited line.
    HolidayListPtr savedList(std::optional<std::string> name, std::optional<std::string> uuid) {
        auto l = ctx()->insert<HolidayList>();
        l->setName(name);
        l->setUuid(uuid);
        l->setShouldBeSaved(true);
        l->setLastEditDate(dateOf(utc(2027, 2, 20, 9, 0)));
        EXPECT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
        return l;
    }

    // Keeps the order in which the centre reports its requests; several tests compare that order
    // too.
    std::vector<std::string> pendingIds() const {
        std::vector<std::string> ids;
        for (const auto& r : center->pendingNotificationRequests()) ids.push_back(r.identifier);
        return ids;
    }
    // Returns a copy of the first match, so the result stays usable after the centre's requests
    // change.
    std::optional<NotificationRequest> pending(const std::string& id) const {
        for (const auto& r : center->pendingNotificationRequests())
            if (r.identifier == id) return r;
        return std::nullopt;
    }
    // Counts by the beginning of the message, so variable text at its end doesn't matter. The full
    // start "added notification with error nil" still separates successes from refusals, whose
    // text goes on differently.
    int logged(testing_support::LogCapture& log, const std::string& start) {
        int n = 0;
        for (const auto& r : log.records())
            if (r.message.starts_with(start)) ++n;
        return n;
    }

    double base = utc(2027, 3, 1, 11, 0);  // 12:00 in Berlin
    std::shared_ptr<RecordingAppDelegate> appDelegate = std::make_shared<RecordingAppDelegate>();
    std::shared_ptr<UserNotificationCenter> center;
    std::shared_ptr<KITNotificationManager> manager;
};

TEST_F(NotificationManagerTest, TheCategoryOffersTheThreeSnoozesInOrderAndTheManagerAnswersTheCentre) {
    // The manager is cast to the delegate type first, so that two pointers of the same type are
    // compared.
    EXPECT_EQ(center->delegate(), std::static_pointer_cast<UserNotificationCenterDelegate>(manager));
    auto categories = center->notificationCategories();
    ASSERT_EQ(categories.size(), 1u);
    EXPECT_EQ(categories[0].identifier, "app.kitlist.packnotificationcategory");
    EXPECT_EQ(categories[0].options, 0u) << "a dismissal is never reported";
    std::vector<std::string> ids, titles;
    for (const auto& a : categories[0].actions) {
        ids.push_back(a.identifier);
        titles.push_back(a.title);
        // The person has to unlock the device before a snooze takes effect.
        EXPECT_EQ(a.options, action_option::kAuthenticationRequired);
        // A title beginning with "TXT_" would be the raw key, which means that no translation was
        // found. The comparison with localizedString below wouldn't notice, since both sides would
        // show the same key.
        EXPECT_FALSE(a.title.starts_with("TXT_")) << "a text of its own";
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"app.kitlist.packnotificationcategory.snooze15minutes",
                                             "app.kitlist.packnotificationcategory.snooze1hour",
                                             "app.kitlist.packnotificationcategory.snooze1day"}));
    EXPECT_EQ(titles,
              (std::vector<std::string>{localizedString("TXT_PLUS_15_MINUTES"), localizedString("TXT_PLUS_1_HOUR"),
                                        localizedString("TXT_PLUS_1_DAY")}));
}

// Follows two reminders through one permission question. The first one opens the question and
// waits for its answer; the second finds a question already open and looks again every half
// second.
TEST_F(NotificationManagerTest, TheFirstReminderAsksOnceAndASecondWaitsForTheAnswer) {
    testing_support::LogCapture log;
    auto rome = savedList("Rome", "U-ROME");
    auto oslo = savedList("Oslo", "U-OSLO");
    rome->scheduleReminder(dateOf(utc(2027, 3, 2, 17, 0)));
    settle();
    ASSERT_TRUE(center->isPermissionQuestionShown());
    EXPECT_TRUE(manager->isRequestingUserNotificationAuthorization());
    // Later counts are relative to this one, because the first reminder has already logged checks
    // of its own.
    const int checksBefore = logged(log, "settings: ");

    oslo->scheduleReminder(dateOf(utc(2027, 3, 2, 18, 0)));
    settle();
    EXPECT_EQ(logged(log, "settings: "), checksBefore + 1);
    // Counted from the second reminder, checks come at 0, 0.5 and 1.0 seconds. Stepping 0.49 and
    // then 0.01 pins the interval from both sides: nothing just before it, one more check exactly
    // on it.
    advance(0.49);
    EXPECT_EQ(logged(log, "settings: "), checksBefore + 1) << "not before half a second";
    advance(0.01);
    EXPECT_EQ(logged(log, "settings: "), checksBefore + 2);
    advance(0.5);
    EXPECT_EQ(logged(log, "settings: "), checksBefore + 3);
    EXPECT_TRUE(pendingIds().empty());

    allow(true);
    EXPECT_FALSE(manager->isRequestingUserNotificationAuthorization());
    // The grant completes the reminder that asked, but no virtual time has passed, so the second
    // is still waiting for its next check. It follows after another half second.
    EXPECT_EQ(pendingIds(), std::vector<std::string>{"U-ROME"});
    advance(0.5);
    EXPECT_EQ(pendingIds(), (std::vector<std::string>{"U-ROME", "U-OSLO"}));
    EXPECT_FALSE(center->isPermissionQuestionShown()) << "asked once";
    EXPECT_EQ(logged(log, "added notification with error nil"), 2);
}

TEST_F(NotificationManagerTest, ARefusedReminderIsHandedOverAndOnlyLogged) {
    testing_support::LogCapture log;
    auto rome = savedList("Rome", "U-ROME");
    // Five minutes after the virtual start of 11:00 UTC, so the hour that passes at the end goes
    // beyond both fire times.
    rome->scheduleReminder(dateOf(utc(2027, 3, 1, 11, 5)));
    settle();
    allow(false);
    // The manager doesn't hold a refused reminder back. It gives the request to the centre, and
    // the centre's error reaches the log and nothing else.
    EXPECT_EQ(logged(log, "added notification with error notifications are not allowed"), 1);
    EXPECT_TRUE(pendingIds().empty());
    rome->scheduleReminder(dateOf(utc(2027, 3, 1, 11, 6)));
    settle();
    EXPECT_FALSE(center->isPermissionQuestionShown()) << "never asked again";
    EXPECT_EQ(logged(log, "added notification with error notifications are not allowed"), 2);
    advance(3600);
    EXPECT_TRUE(center->deliveredNotifications().empty());
}

// With asking forbidden and no decision made yet, the callback is never called, not even with
// false. Callers must not put work there that has to happen in any case.
TEST_F(NotificationManagerTest, UndecidedWithoutAskingNeverCompletes) {
    int completions = 0;
    manager->checkUserNotificationAuthorization(false, [&](bool) { ++completions; });
    // Long enough for ten of the half-second checks that a waiting reminder makes; none of them
    // may start here.
    advance(5);
    EXPECT_EQ(completions, 0);
    EXPECT_FALSE(center->isPermissionQuestionShown());
    EXPECT_FALSE(manager->isRequestingUserNotificationAuthorization());
}

TEST_F(NotificationManagerTest, ACheckFromAnotherThreadAnswersOnTheMainThread) {
    // Asks the centre directly, not through the manager, so the permission is settled before the
    // other thread starts and the check has a definite answer.
    center->requestAuthorization(authorization_option::kAlert, {});
    allow(true);
    std::vector<bool> answers;
    bool onMain = true;
    std::thread other([&] {
        manager->checkUserNotificationAuthorization(false, [&](bool granted) {
            onMain = onMain && plat::rt::MainQueue::isMainThread();
            answers.push_back(granted);
        });
    });
    // After the join no other thread is left, so reading the vector needs no lock. The answer is
    // still queued at this point and arrives when settle runs the main queue.
    other.join();
    EXPECT_TRUE(answers.empty()) << "not before the main queue runs";
    settle();
    // Comparing with a vector of one element also proves that the callback ran exactly once.
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_TRUE(onMain);
}

TEST_F(NotificationManagerTest, AManagerGoneBeforeTheAnswerCompletesNothing) {
    int completions = 0;
    manager->checkUserNotificationAuthorization(true, [&](bool) { ++completions; });
    settle();
    ASSERT_TRUE(center->isPermissionQuestionShown());
    // The old manager is held both by the shared slot and by the fixture. Installing another one
    // empties the first and the reset below the second; while either remained, the old manager
    // would live on and could still complete.
    NotificationManager::install(std::make_shared<KITNotificationManager>(center));
    manager.reset();
    allow(true);
    EXPECT_EQ(completions, 0);
}

TEST_F(NotificationManagerTest, ARemindersRequestCarriesTheListTheBadgeAndTheMinute) {
    center->requestAuthorization(authorization_option::kAlert, {});
    allow(true);
    struct Case {
        const char* what;
        std::optional<std::string> name;
        std::optional<std::string> uuid;
        double fire;
        CalendarTrigger trigger;
    };
    // March 2 is still winter time in Berlin, one hour ahead of UTC, so 17:00 UTC becomes a
    // trigger at 18:00. The trigger goes down to the minute: 17:00:45 gives 18:00 as well, and the
    // 45 seconds are lost.
    const std::vector<Case> cases = {
        {"named", "Rome", "U-ROME", utc(2027, 3, 2, 17, 0), {2027, 3, 2, 18, 0}},
        {"unnamed", std::nullopt, "U-NONAME", utc(2027, 3, 2, 17, 0), {2027, 3, 2, 18, 0}},
        {"an empty name stays empty", "", "U-EMPTY", utc(2027, 3, 2, 17, 0), {2027, 3, 2, 18, 0}},
        {"a fire date with seconds", "Oslo", "U-OSLO", utc(2027, 3, 2, 17, 0, 45), {2027, 3, 2, 18, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto l = savedList(c.name, c.uuid);
        l->scheduleReminder(dateOf(c.fire));
        settle();
        auto r = pending(*c.uuid);
        ASSERT_TRUE(r);
        // The substitute text depends on the name being absent, not on its being empty: an empty
        // name goes into the title as it is.
        std::string shown = c.name ? *c.name : localizedString("TXT_UNNAMED_PACKLIST");
        EXPECT_EQ(r->content.title, localizedFormat("TXT_PACKLIST_NOTIFICATION_TEXT", {shown}));
        ASSERT_TRUE(r->content.body) << "the last-edited line";
        EXPECT_EQ(r->content.categoryIdentifier, "app.kitlist.packnotificationcategory");
        EXPECT_TRUE(r->content.sound);
        // The badge is the application's current badge plus one. The icon stays at 0 during this
        // loop, because scheduling a reminder doesn't change it, so each of the cases gets 1.
        EXPECT_EQ(r->content.badge, 1);
        EXPECT_TRUE(r->content.attachments.empty());
        ASSERT_EQ(r->content.userInfo.size(), 1u);
        // The value under "id" must be exactly a std::string; any_cast throws for any other type.
        // The snooze and open tests rely on this URI when the uuid no longer finds the list.
        EXPECT_EQ(std::any_cast<std::string>(r->content.userInfo.at("id")), l->uriRepresentation());
        EXPECT_EQ(r->trigger, c.trigger);
    }

    // Built together: both read the same badge.
    plat::ui::Application::shared().setIconBadgeNumber(3);
    // No settle between the two calls, so both see a badge of 3 and ask for 4, not 4 and 5. The
    // second passes no identifier and ends up under the shared "PackListReminder".
    manager->sendLocalNotification("A", std::nullopt, "X1", std::nullopt, std::nullopt, dateOf(utc(2027, 3, 3, 8, 0)));
    manager->sendLocalNotification("B", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                   dateOf(utc(2027, 3, 3, 8, 0)));
    settle();
    ASSERT_TRUE(pending("X1"));
    ASSERT_TRUE(pending("PackListReminder"));
    EXPECT_EQ(pending("X1")->content.badge, 4);
    EXPECT_EQ(pending("PackListReminder")->content.badge, 4);
    EXPECT_EQ(pending("PackListReminder")->content.body, std::nullopt);
    EXPECT_TRUE(pending("PackListReminder")->content.userInfo.empty());
}

TEST_F(NotificationManagerTest, AnAttachmentLivesInAFolderOfItsOwnUnderLibrary) {
    center->requestAuthorization(authorization_option::kAlert, {});
    allow(true);
    // Three bytes are enough, since just the size of the stored file is checked and the content
    // need not be a real image.
    manager->sendLocalNotification("A", std::nullopt, "X1", NotificationManager::Data{1, 2, 3}, std::nullopt,
                                   dateOf(utc(2027, 3, 3, 8, 0)));
    settle();
    auto r = pending("X1");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->content.attachments.size(), 1u);
    const auto& a = r->content.attachments[0];
    EXPECT_EQ(a.identifier, "packimage.png");
    EXPECT_EQ(a.url.filename(), "packimage.png");
    // The path is library/notification-attachments, then one folder, then packimage.png, so two
    // steps up must lead to the common folder. With a folder for each attachment, the fixed file
    // name can't collide.
    EXPECT_EQ(a.url.parent_path().parent_path(), home.path() / "library" / "notification-attachments");
    EXPECT_EQ(fs::file_size(a.url), 3u);
    manager->removePendingNotificationRequestsWithIdentifiers({"X1"});
    settle();
    EXPECT_TRUE(pendingIds().empty());
}

// Runs each answer against a delivered reminder whose list is found by uuid, found just through
// the URI in "id", or gone. Opening, snoozing, the badge and the moment of completion are checked
// for each combination.
TEST_F(NotificationManagerTest, TheAnswerOpensOrSnoozesTheListFromTheMomentOfTheAnswer) {
    const std::string open = plat::ui::notification_action::kDefault;
    const std::string prefix = "app.kitlist.packnotificationcategory";
    enum class Found { byUuid, byIdOnly, none };
    struct Case {
        const char* what;
        std::string action;
        Found found;
        // Seconds from the answer to the new reminder; no value means that nothing may be
        // scheduled.
        std::optional<double> snooze;
        bool opens;
    };
    const std::vector<Case> cases = {
        {"tap", open, Found::byUuid, std::nullopt, true},
        {"tap, found through id", open, Found::byIdOnly, std::nullopt, true},
        {"tap, list gone", open, Found::none, std::nullopt, false},
        {"15 minutes", prefix + ".snooze15minutes", Found::byUuid, 900, false},
        {"1 hour, found through id", prefix + ".snooze1hour", Found::byIdOnly, 3600, false},
        {"1 day", prefix + ".snooze1day", Found::byUuid, 86400, false},
        {"a snooze for a deleted list", prefix + ".snooze1day", Found::none, std::nullopt, false},
        {"an action of another category", "other.snooze15minutes", Found::byUuid, std::nullopt, false},
    };
    center->requestAuthorization(authorization_option::kAlert, {});
    allow(true);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string uuid = "U-" + std::to_string(++n);
        auto l = savedList("Trip " + std::to_string(n), uuid);
        // The trigger drops the seconds, so a date 120 seconds ahead fires between 60 and 120
        // seconds from now. The 180 seconds advanced below pass it in any case. From 11:00:30, for
        // example, the date is 11:02:30 and the trigger 11:02, which is 90 seconds away.
        const double fire = Environment::now() + 120;
        l->setNotificationDate(dateOf(fire));
        l->scheduleReminder(dateOf(fire));
        ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
        settle();
        // Found through "id" only: the request's identifier names no list.
        if (c.found == Found::byIdOnly) {
            // Changed after scheduling, so the request keeps the old uuid as its identifier. A
            // reminder snoozed from here must use the list's new uuid, which is why the checks
            // below ask for l->uuid() and not for uuid.
            l->setUuid("U-MOVED-" + std::to_string(n));
            ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
        }
        if (c.found == Found::none) {
            ctx()->deleteObject(l);
            ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
        }
        advance(180);
        std::optional<Notification> delivered;
        // Searches by this case's uuid, because notifications of earlier cases may still be among
        // the delivered ones: the answer is given to the manager directly and not through the
        // centre.
        for (const auto& d : center->deliveredNotifications())
            if (d.request.identifier == uuid) delivered = d;
        ASSERT_TRUE(delivered);
        // Any value other than 0 serves to tell the outcomes apart: a snooze must clear the badge,
        // every other answer must leave it at 5.
        plat::ui::Application::shared().setIconBadgeNumber(5);
        // The long delay separates the two possible starting points. Fifteen minutes counted from
        // delivery would already be over, so a trigger in the future proves that the snooze counts
        // from the answer.
        advance(2 * 3600);  // answered two hours after delivery
        const double answeredAt = Environment::now();
        appDelegate->opened.clear();

        int completions = 0;
        manager->didReceive(*center, NotificationResponse{*delivered, c.action}, [&] { ++completions; });
        // The completion must not run inside the call; it comes once the queued work is done, and
        // exactly once even if the list is gone or the action unknown.
        EXPECT_EQ(completions, 0) << "after the work";
        settle();
        EXPECT_EQ(completions, 1);
        if (c.opens)
            EXPECT_EQ(appDelegate->opened, std::vector<std::string>{*l->uuid()});
        else
            EXPECT_TRUE(appDelegate->opened.empty());

        if (c.snooze) {
            const double newFire = answeredAt + *c.snooze;
            EXPECT_EQ(plat::ui::Application::shared().iconBadgeNumber(), 0);
            auto r = pending(*l->uuid());
            ASSERT_TRUE(r);
            EXPECT_EQ(r->trigger, CalendarTrigger::matching(newFire));
            // The badge is cleared before the new request is built: 0 + 1 gives 1, while the other
            // order would give 5 + 1 = 6.
            EXPECT_EQ(r->content.badge, 1);
            // Saved: the date is there after the store is opened again.
            std::string listUuid = *l->uuid();
            // The uuid was copied beforehand because l belongs to the store as it was before the
            // restart; from here on the list is looked up afresh.
            restart();
            auto again = HolidayListDAO::findListByUuid(listUuid);
            ASSERT_TRUE(again);
            ASSERT_TRUE(again->notificationDate());
            EXPECT_NEAR(std::chrono::duration<double>(again->notificationDate()->time_since_epoch()).count(), newFire,
                        1e-3);
        } else {
            // The original reminder has fired and earlier cases removed their snoozed ones, so
            // anything pending here would come from this answer.
            EXPECT_TRUE(pendingIds().empty());
            EXPECT_EQ(plat::ui::Application::shared().iconBadgeNumber(), 5);
        }
        // Takes away a snoozed reminder so that it can't fire in a later case or upset the check
        // that nothing is pending.
        center->removePendingNotificationRequests(pendingIds());
        settle();
    }
}

// Takes the whole way an answer goes in the app: the centre finds the delivered notification by
// its identifier and passes the response on to its delegate, whereas the test above calls the
// manager directly.
TEST_F(NotificationManagerTest, AnswersGivenInThePageReachTheManagerThroughTheCentre) {
    center->requestAuthorization(authorization_option::kAlert, {});
    allow(true);
    auto rome = savedList("Rome", "U-ROME");
    auto oslo = savedList("Oslo", "U-OSLO");
    rome->scheduleReminder(dateOf(utc(2027, 3, 1, 11, 2)));
    oslo->scheduleReminder(dateOf(utc(2027, 3, 1, 11, 2)));
    settle();
    // From 11:00 to 11:03 UTC, one minute past both fire times, so both reminders are on show at
    // once.
    advance(180);
    auto scene = center->scene();
    ASSERT_EQ(scene.delivered.size(), 2u);
    for (const auto& shown : scene.delivered) {
        EXPECT_TRUE(shown.banner);
        std::vector<std::string> buttons;
        for (const auto& b : shown.actions) buttons.push_back(b.title);
        EXPECT_EQ(buttons,
                  (std::vector<std::string>{localizedString("TXT_PLUS_15_MINUTES"), localizedString("TXT_PLUS_1_HOUR"),
                                            localizedString("TXT_PLUS_1_DAY")}));
    }

    ASSERT_TRUE(center->respond("U-ROME", "app.kitlist.packnotificationcategory.snooze15minutes"));
    settle();
    const double answeredAt = Environment::now();
    auto r = pending("U-ROME");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->trigger, CalendarTrigger::matching(answeredAt + 900));
    // Read from the same object that scheduled the reminder: the snooze has to update the list
    // itself and not just the centre's request.
    ASSERT_TRUE(rome->notificationDate());
    EXPECT_NEAR(std::chrono::duration<double>(rome->notificationDate()->time_since_epoch()).count(), answeredAt + 900,
                1e-3);

    ASSERT_TRUE(center->respond("U-OSLO", plat::ui::notification_action::kDefault));
    settle();
    EXPECT_EQ(appDelegate->opened, std::vector<std::string>{"U-OSLO"});
    // Each answer removed its notification from the delivered ones, so a second answer to the same
    // identifier finds nothing and respond returns false.
    EXPECT_TRUE(center->deliveredNotifications().empty());
    EXPECT_FALSE(center->respond("U-OSLO", plat::ui::notification_action::kDefault)) << "answered once";
}

TEST_F(NotificationManagerTest, WithdrawingAListsReminderLeavesWhatWasDelivered) {
    center->requestAuthorization(authorization_option::kAlert, {});
    allow(true);
    auto rome = savedList("Rome", "U-ROME");
    auto oslo = savedList("Oslo", "U-OSLO");
    // Due on the first day, the other on the next. Three minutes later one is delivered and one
    // still pending.
    rome->scheduleReminder(dateOf(utc(2027, 3, 1, 11, 2)));
    oslo->scheduleReminder(dateOf(utc(2027, 3, 2, 11, 2)));
    settle();
    advance(180);
    ASSERT_EQ(center->deliveredNotifications().size(), 1u);
    // The same identifier now stands for a delivered notification and for a pending request.
    // Withdrawing must touch just the pending one. The new request comes last in the order because
    // it was added after Oslo's.
    rome->scheduleReminder(dateOf(utc(2027, 3, 3, 11, 2)));
    settle();
    ASSERT_EQ(pendingIds(), (std::vector<std::string>{"U-OSLO", "U-ROME"}));

    manager->removeListReminder(*rome);
    settle();
    EXPECT_EQ(pendingIds(), std::vector<std::string>{"U-OSLO"});
    EXPECT_EQ(center->deliveredNotifications().size(), 1u) << "the delivered one stays";

    // A list without uuid withdraws nothing, not even the shared default identifier's request.
    manager->sendLocalNotification("A", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                   dateOf(utc(2027, 3, 3, 8, 0)));
    settle();
    auto loose = ctx()->insert<HolidayList>();
    // Requests sent without an identifier share "PackListReminder". Removing for a list without a
    // uuid must not fall back to that name, or it would withdraw a reminder that belongs to
    // something else.
    manager->removeListReminder(*loose);
    settle();
    EXPECT_EQ(pendingIds(), (std::vector<std::string>{"U-OSLO", "PackListReminder"}));
}

}  // namespace
