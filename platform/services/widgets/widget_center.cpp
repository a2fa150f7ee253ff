#include "platform/services/widgets/widget_center.h"

#include "platform/runtime/notification_center.h"

namespace plat::services {

WidgetCenter& WidgetCenter::shared() {
    // Kept for the life of the process: a reload may still be asked for while statics are torn down.
    static auto* center = new WidgetCenter();
    return *center;
}

void WidgetCenter::reloadAllTimelines() {
    reloads_.fetch_add(1);
    rt::NotificationCenter::defaultCenter().post(kReloadAllTimelinesRequested);
}

}  // namespace plat::services
