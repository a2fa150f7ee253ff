/*
 * Makes a role's screen on demand from the one shared set of roles, and reports a role used before
 * its install.
 */
#include "app/shell_screens.h"

#include "platform/runtime/service_check.h"

namespace {

// The role's name in the report of a use before its install.
const char* roleName(const KITShellScreen* screen) {
    // Roles are told apart by address, so a copy of a role gets the general name at the end.
    const auto& screens = KITShellScreens::shared();
    if (screen == &screens.listsOverview) return "KITShellScreens::listsOverview";
    if (screen == &screens.inventoryList) return "KITShellScreens::inventoryList";
    if (screen == &screens.settings) return "KITShellScreens::settings";
    if (screen == &screens.help) return "KITShellScreens::help";
    return "KITShellScreen";
}

}  // namespace

std::shared_ptr<plat::ui::ViewController> KITShellScreen::create() const {
    if (make) return make();
    plat::rt::reportMissingService(roleName(this));
    return nullptr;
}

KITShellScreens& KITShellScreens::shared() {
    static KITShellScreens screens;
    return screens;
}

// Assigns in place, so references from shared() stay valid.
void KITShellScreens::resetForTesting() { shared() = KITShellScreens{}; }
