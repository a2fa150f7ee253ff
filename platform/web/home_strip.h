#pragma once
// The home strip beside the phone: the app's icon with its badge, the delivered reminders under it,
// the banners over the phone, the permission question and the widget's tile. What it shows comes from
// the reminder centre's and the widget centre's hooks (platform/ui/notification_hooks.h,
// widget_hooks.h); the person's answers and taps go back through the Host.
// Main thread only.
#include <string>

#include "platform/ui/application.h"
#include "platform/web/snapshot.h"

namespace plat::web {

// Adds the strip as the field "home" of the snapshot `tree` (a JSON object) and its pictures to
// `targets`.
void appendHomeStrip(std::string& tree, Targets& targets);

// The page names a quick action by what it is (its type and the texts of its user info), never by its
// place, so a choice made while the set changed picks that very action or none.
std::string quickActionKey(const ui::ShortcutItem& item);

}  // namespace plat::web
