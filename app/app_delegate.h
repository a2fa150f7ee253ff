#pragma once
// The application's delegate: it builds each window's root screen (the side menu behind, the lists
// overview in front) and opens a saved list by its uuid in that root, whatever the user is looking at.
#include <memory>
#include <optional>
#include <string>

#include "app/ui/shell_services.h"
#include "platform/ui/application_delegates.h"

class KITRevealViewController;
namespace plat::ui {
class NavigationController;
class ViewController;
}  // namespace plat::ui

class KitbagAppDelegate : public plat::ui::ApplicationDelegate,
                          public KITAppDelegateServices,
                          public std::enable_shared_from_this<KitbagAppDelegate> {
public:
    // The menu leaves this much of the front visible on a phone.
    static constexpr double kFrontVisibleWidth = 60;

    // The side-menu container with the menu behind and the lists overview in front (the info screen
    // while no lists overview is installed).
    std::shared_ptr<KITRevealViewController> makeRootViewController();

    // Closes an open menu, then opens the list in the front stack; nothing when that list is already
    // shown or stacked, or when no saved list has the uuid.
    void continuePacklistUserActivityForUuid(const std::optional<std::string>& uuid) override;
    // The same road to copy the list and open the copy; copies only from a visible lists overview.
    void continueCopyPacklistUserActivityForUuid(const std::optional<std::string>& uuid) override;

private:
    enum class OpenKind { open, copy };
    void openListByUuid(const std::optional<std::string>& uuid, OpenKind kind);
};
