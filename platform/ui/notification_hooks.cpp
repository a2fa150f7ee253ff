/*
 * Holds the single, process-wide set of hooks; a reader gets its own shared pointer, so the hooks
 * it fetched stay alive even if they are replaced meanwhile.
 */
#include "platform/ui/notification_hooks.h"

#include <utility>

#include "platform/runtime/invariant.h"

namespace plat::ui {

namespace {
std::shared_ptr<NotificationHooks>& installedNotificationHooks() {
    static std::shared_ptr<NotificationHooks> hooks;
    return hooks;
}
}  // namespace

void setNotificationHooks(std::shared_ptr<NotificationHooks> hooks) {
    KIT_ASSERT_MAIN_THREAD();
    installedNotificationHooks() = std::move(hooks);
}

std::shared_ptr<NotificationHooks> notificationHooks() { return installedNotificationHooks(); }

}  // namespace plat::ui
