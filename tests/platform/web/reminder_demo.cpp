// kitlist-reminder-demo: the reminder centre through the browser shell, for the browser journey. It asks
// for permission at start; once allowed it schedules "first" for the next minute, and once that is
// answered, "second", then "third". Its wall clock runs ahead so that each next minute begins 3 s after scheduling.
// Every answer is printed ("answered <identifier> with <action>"). Ends on SIGINT or SIGTERM.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "demo_screen.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/paths.h"
#include "platform/services/notifications/user_notification_center.h"
#include "platform/text/environment.h"
#include "platform/ui/host.h"
#include "platform/web/shell.h"

namespace {

using namespace plat::services;

constexpr const char* kCategory = "app.kitlist.demo.reminder";

double realNow() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

// Moves the demo's clock so that the next minute begins in 3 s, and schedules `id` for it.
void scheduleSoon(const std::string& id, const std::string& title) {
    double real = realNow();
    double offset = std::floor(real / 60) * 60 + 57 - real;
    plat::text::Environment::setClock([offset] { return realNow() + offset; });
    NotificationRequest r;
    r.identifier = id;
    r.content.title = title;
    r.content.body = "Pack the tent & the <stove>";
    r.content.categoryIdentifier = kCategory;
    r.content.sound = true;
    r.content.badge = 1;
    r.trigger = CalendarTrigger::matching(plat::text::Environment::now() + 60);
    UserNotificationCenter::current()->add(r, [id](std::optional<NotificationError> e) {
        std::printf("scheduled %s%s\n", id.c_str(), e ? (": " + e->message).c_str() : "");
        std::fflush(stdout);
    });
}

class Delegate : public UserNotificationCenterDelegate {
public:
    void willPresent(UserNotificationCenter&, const Notification&, std::function<void(unsigned)> done) override {
        done(presentation_option::kBadge | presentation_option::kSound | presentation_option::kBanner);
    }
    void didReceive(UserNotificationCenter&, const NotificationResponse& r, std::function<void()> done) override {
        const std::string& id = r.notification.request.identifier;
        std::printf("answered %s with %s\n", id.c_str(), r.actionIdentifier.c_str());
        std::fflush(stdout);
        if (id == "first") scheduleSoon("second", "Second reminder");
        if (id == "second") scheduleSoon("third", "Third reminder");
        done();
    }
};

}  // namespace

int main() {
    plat::rt::MainQueue::shared().bindToCurrentThread();
    plat::rt::paths::ensureCreated();
    plat::ui::Host host{plat::ui::Host::Live{}};
    auto screen = plat::ui::make<webtest::GreetingScreen>();
    auto nav = plat::ui::make<plat::ui::NavigationController>(screen);
    host.app().setSceneDelegateFactory([nav] { return std::make_shared<webtest::OneWindowDelegate>(nav); });

    auto center = UserNotificationCenter::current();
    auto delegate = std::make_shared<Delegate>();
    center->setDelegate(delegate);
    center->setNotificationCategories(
        {{kCategory,
          {{std::string(kCategory) + ".snooze15minutes", "+15 minutes", action_option::kAuthenticationRequired},
           {std::string(kCategory) + ".snooze1hour", "+1 hour", action_option::kAuthenticationRequired},
           {std::string(kCategory) + ".snooze1day", "+1 day", action_option::kAuthenticationRequired}},
          0}});
    host.start();
    center->requestAuthorization(authorization_option::kAlert, [](bool granted, std::optional<NotificationError>) {
        std::printf("permission %s\n", granted ? "granted" : "refused");
        std::fflush(stdout);
        if (granted) plat::rt::MainQueue::shared().async([] { scheduleSoon("first", "First reminder"); });
    });

    plat::web::Shell shell(host);
    if (!plat::web::serveUntilTerminated(host, shell)) {
        std::fprintf(stderr, "the shell could not start\n");
        return 1;
    }
    return 0;
}
