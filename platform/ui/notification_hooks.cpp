#include "platform/ui/notification_hooks.h"

#include <utility>

namespace plat::ui {

namespace {
std::shared_ptr<NotificationHooks>& installed() {
    static std::shared_ptr<NotificationHooks> hooks;
    return hooks;
}
}  // namespace

void setNotificationHooks(std::shared_ptr<NotificationHooks> hooks) { installed() = std::move(hooks); }

std::shared_ptr<NotificationHooks> notificationHooks() { return installed(); }

}  // namespace plat::ui
