/*
 * Ties the wall clock to the main queue's time, so that moving the host forward makes reminders
 * come due without real waiting. A test calls open() first, since the other helpers use the centre
 * it makes, then usually answers the permission question, adds requests and advances the time.
 * What the centre does shows up in the recording delegate and presenter and in the lists of
 * pending and delivered identifiers. The centre answers additions on its own queue, so add() waits
 * for that queue and then settles the main loop.
 */
#pragma once
// The reminder centre on a virtual clock: a fresh data folder, the wall clock tied to the main loop's
// time, a set zone, a recording delegate and a recording presenter.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/runtime/main_queue.h"
#include "platform/services/notifications/user_notification_center.h"
#include "platform/text/environment.h"
#include "platform/ui/host.h"
#include "platform/ui/notification_hooks.h"
#include "support/platform/runtime/temp_home.h"

namespace notetest {

using namespace plat::services;
namespace fs = std::filesystem;

// category() registers this identifier and request() puts it on each notification; the two must
// stay equal for a notification to refer to the registered actions.
inline constexpr const char* kCategory = "app.kitlist.test.reminder";
inline constexpr const char* kSnooze = "app.kitlist.test.reminder.snooze15minutes";
inline constexpr const char* kSnoozeDay = "app.kitlist.test.reminder.snooze1day";

// Seconds since 1970 of a UTC time.
inline double utc(int y, int mo, int d, int h, int mi, int s = 0) {
    std::tm tm{};
    // The tm structure counts years from 1900 and months from 0, so March 2027 is stored as 127
    // and 2. timegm reads the fields as UTC, whatever zone the fixture has set.
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return static_cast<double>(timegm(&tm));
}

// Answers willPresent at once with `options`, which a test can change beforehand to alter how a
// notification is shown. Responses are completed at once too, unless holdCompletions is set; then
// the callbacks wait in `held` until the test calls them.
struct RecordingDelegate : UserNotificationCenterDelegate {
    unsigned options = presentation_option::kBadge | presentation_option::kSound | presentation_option::kBanner;
    std::vector<std::string> asked;                             // willPresent, by identifier
    std::vector<std::pair<std::string, std::string>> received;  // identifier, action
    bool holdCompletions = false;
    std::vector<std::function<void()>> held;
    bool onMainThread = true;

    void willPresent(UserNotificationCenter&, const Notification& n, std::function<void(unsigned)> done) override {
        // Once a call has come on another thread the flag stays false, so one check at the end of
        // a test covers all the calls before it.
        onMainThread = onMainThread && plat::rt::MainQueue::isMainThread();
        asked.push_back(n.request.identifier);
        done(options);
    }
    void didReceive(UserNotificationCenter&, const NotificationResponse& r, std::function<void()> done) override {
        onMainThread = onMainThread && plat::rt::MainQueue::isMainThread();
        received.emplace_back(r.notification.request.identifier, r.actionIdentifier);
        if (holdCompletions)
            held.push_back(std::move(done));
        else
            done();
    }
};

struct RecordingPresenter : NotificationPresenter {
    std::vector<std::string> shown, withdrawn;
    std::vector<std::vector<std::string>> buttons;  // the action titles each shown one offered
    void present(const Notification& n, const NotificationCategory* category) override {
        shown.push_back(n.request.identifier);
        std::vector<std::string> titles;
        // Without a category an empty list is still added, so shown[i] and buttons[i] describe the
        // same notification.
        if (category)
            for (const auto& a : category->actions) titles.push_back(a.title);
        buttons.push_back(std::move(titles));
    }
    void withdraw(const std::string& identifier) override { withdrawn.push_back(identifier); }
};

class CenterFixture {
public:
    CenterFixture() {
        // `base` is read at each call, so a test that changes it moves the clock at once. With the
        // queue's time at 90 the clock stands 90 seconds after base. From base,
        // advanceTo(utc(2027, 3, 1, 11, 15)) advances the host by 900 seconds.
        plat::text::Environment::setClock([this] { return base + plat::rt::MainQueue::shared().now(); });
        plat::text::Environment::setCurrentTimeZone("Europe/Berlin");
    }
    virtual ~CenterFixture() {
        // The centre goes first, while the clock, the hooks and its folder are still there. The
        // reset of the environment at the end also drops the clock function, which holds a pointer
        // to this fixture.
        center.reset();
        plat::ui::setNotificationHooks(nullptr);
        plat::text::Environment::reset();
    }

    fs::path file() const { return home.path() / "library" / UserNotificationCenter::kFileName; }

    static NotificationCategory category(unsigned options = 0) {
        return {kCategory,
                {{kSnooze, "+15 minutes", action_option::kAuthenticationRequired},
                 {"app.kitlist.test.reminder.snooze1hour", "+1 hour", action_option::kAuthenticationRequired},
                 {kSnoozeDay, "+1 day", action_option::kAuthenticationRequired}},
                options};
    }

    // A centre on the fixture's file with the recording delegate, presenter and category.
    std::shared_ptr<UserNotificationCenter> open(unsigned categoryOptions = 0) {
        // The fixture lets go of its old centre before making another on the same path. A second
        // open() in one test therefore stands for a restart with whatever the file holds by then.
        center.reset();
        center = UserNotificationCenter::make(file());
        // Hooks, delegate, presenter and category are all in place before the caller gets the
        // centre, so nothing a test adds can miss them.
        center->installHooks();
        center->setDelegate(delegate);
        center->addPresenter(presenter);
        center->setNotificationCategories({category(categoryOptions)});
        return center;
    }

    // Asks for permission and answers the question as the person would.
    void answerPermission(bool allow) {
        // The request raises the question that the host then answers, so the order matters. The
        // empty callback means the outcome is checked only through the host.
        center->requestAuthorization(authorization_option::kAlert, {});
        ASSERT_TRUE(host.answerNotificationPermission(allow));
    }

    static NotificationRequest request(const std::string& id, CalendarTrigger trigger, std::optional<long> badge = {}) {
        NotificationRequest r;
        r.identifier = id;
        r.content.title = "Reminder " + id;
        r.content.body = "Pack for " + id;
        r.content.categoryIdentifier = kCategory;
        r.content.sound = true;
        r.content.badge = badge;
        r.trigger = trigger;
        return r;
    }

    // Adds and waits for the answer on the centre's queue; none when it succeeded.
    std::optional<NotificationError> add(NotificationRequest r) {
        // A std::promise can't be copied, so the callback holds it through a shared pointer; that
        // also keeps it alive for as long as the callback exists.
        auto answered = std::make_shared<std::promise<std::optional<NotificationError>>>();
        auto future = answered->get_future();
        auto mainThread = std::this_thread::get_id();
        center->add(std::move(r), [answered, mainThread](std::optional<NotificationError> e) {
            EXPECT_NE(std::this_thread::get_id(), mainThread) << "answers come on the centre's queue";
            answered->set_value(std::move(e));
        });
        // First the centre's queue finishes, then the main loop runs what that work posted to it.
        // The callback must have run by then or later on the centre's queue, since get() blocks
        // until it has.
        center->waitUntilIdle();
        host.settle();
        return future.get();
    }

    // Moves the wall clock (and the main loop with it) to `when`, running what comes due.
    void advanceTo(double when) { host.advance(when - plat::text::Environment::now()); }

    std::vector<std::string> deliveredIds() const {
        std::vector<std::string> ids;
        // Identifiers keep the order in which the centre lists its notifications, so tests that
        // compare whole vectors depend on it.
        for (const auto& n : center->deliveredNotifications()) ids.push_back(n.request.identifier);
        return ids;
    }
    std::vector<std::string> pendingIds() const {
        std::vector<std::string> ids;
        for (const auto& r : center->pendingNotificationRequests()) ids.push_back(r.identifier);
        return ids;
    }

    // A file under library/ in a folder of its own, as a caller places an attachment.
    fs::path attachmentFile(const std::string& folder) {
        fs::path dir = home.path() / "library" / "notification-attachments" / folder;
        fs::create_directories(dir);
        fs::path f = dir / "packimage.png";
        std::FILE* out = std::fopen(f.c_str(), "wb");
        // The file holds just the three letters "png" and is no decodable picture; it serves for
        // following the file, not for drawing it.
        std::fputs("png", out);
        std::fclose(out);
        return f;
    }

    double base = utc(2027, 3, 1, 11, 0);  // 12:00 in Berlin
    // Members are destroyed in reverse order, so the host outlives the centre, and the home folder
    // is removed after both.
    TempHome home;
    plat::ui::Host host;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
    std::shared_ptr<UserNotificationCenter> center;
};

}  // namespace notetest
