// The Host's part in the reminders: the person's answers to the permission question and to delivered
// notifications, through the hooks the reminder centre installs.
#include "platform/ui/host.h"
#include "platform/ui/notification_hooks.h"

namespace plat::ui {

bool Host::answerNotificationPermission(bool granted) {
    auto hooks = notificationHooks();
    bool answered = hooks && hooks->answerPermission(granted);
    settle();
    return answered;
}

bool Host::respondToNotification(const std::string& identifier, const std::string& action) {
    auto hooks = notificationHooks();
    bool answered = hooks && hooks->respond(identifier, action);
    settle();
    return answered;
}

}  // namespace plat::ui
