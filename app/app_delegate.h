#pragma once
// The application's delegate: it starts the app (logging, store, services, settings, the daily
// backup), parks and announces the links and files that reach it, closes the store at the end, builds
// each window's root screen (the side menu behind, the lists overview in front) and opens a saved list
// by its uuid in that root, whatever the user is looking at. The scenes own the windows and deliver
// everything else (app/scene_delegate.h); the application-level deliveries do nothing.
#include <memory>
#include <optional>
#include <string>

#include "base_screens/shell_services.h"
#include "foundation/settings_manager.h"
#include "platform/ui/application_delegates.h"

class KITRevealViewController;
namespace plat::rt {
class DelayedTask;
}
namespace plat::ui {
class Window;
class NavigationController;
class ViewController;
}  // namespace plat::ui

// The two links of the takeover between the editions, compared whole after decoding.
inline constexpr const char* KITImportFromFreeLink = "kitlistpro://importFromFree";
inline constexpr const char* KITExportToProLink = "kitlistfree://exportToPro";

class KitbagAppDelegate : public plat::ui::ApplicationDelegate,
                          public KITAppDelegateServices,
                          public std::enable_shared_from_this<KitbagAppDelegate> {
public:
    // The menu leaves this much of the front visible on a phone.
    static constexpr double kFrontVisibleWidth = 60;
    // Seconds before a takeover link or a list named from outside is acted upon, and before the
    // automatic backup starts.
    static constexpr double kDelayedOpenSeconds = 1.0;
    static constexpr double kBackupDelaySeconds = 5.0;

    // Nothing assigns it: the scenes own the windows. Read as "no window" when none.
    std::shared_ptr<plat::ui::Window> window;

    // Registers the shared cell classes by name and puts the screens of the shell's roles that exist
    // into KITShellScreens (the menu lists them); a role already filled is kept.
    static void installScreens();
    // Start-up, in this order: the shell's screens, logging, the data folders and the store, the
    // file-hosting client, the reminders, the bridge, the launch URL, the badge, the settings, the
    // daily backup. Always true.
    bool didFinishLaunching(plat::ui::Application& app, const plat::ui::LaunchOptions* options) override;
    // Stops the file-hosting transfers, then saves and closes the store.
    void willTerminate(plat::ui::Application& app) override;
    // The scenes handle these; here they do nothing.
    bool openUrl(plat::ui::Application&, const plat::ui::Url&, const plat::ui::Dictionary&) override { return false; }
    bool continueUserActivity(plat::ui::Application&, const plat::ui::UserActivity&) override { return true; }

    // Parks the file's absolute path (when there is one) and announces it, also when empty.
    void handleFileURL(const plat::ui::Url& url);
    // Decodes the link: a takeover command runs a second later; any other link is parked with its
    // scheme and announced; one that decodes to nothing is dropped.
    void handleOpenURL(const plat::ui::Url& url);
    // Schedules the backup of every list at most once per calendar day, unless backups are off or the
    // shipped data is still loading.
    void triggerAutomaticBackup();
    // The longest the new-day timer sleeps: a clock or zone changed meanwhile is seen within it.
    static constexpr double kNewDayCheckSeconds = 3600.0;
    // The colour scheme's global appearance, and the tint of `window` when there is one.
    void applyWindowTintColor() override;
    // The same for any window (none: only the appearance).
    static void applyTintColor(plat::ui::Window* window);

    // The side-menu container with the menu behind and the lists overview in front (the info screen
    // while no lists overview is installed).
    std::shared_ptr<KITRevealViewController> makeRootViewController();

    // Closes an open menu, then opens the list in the front stack; nothing when that list is already
    // shown or stacked, or when no saved list has the uuid.
    void continuePacklistUserActivityForUuid(const std::optional<std::string>& uuid) override;
    // The same road to copy the list and open the copy; copies only from a visible lists overview.
    void continueCopyPacklistUserActivityForUuid(const std::optional<std::string>& uuid) override;

private:
    // An automatic backup is queued and has not run yet (shared with the queued task).
    std::shared_ptr<bool> automaticBackupWaiting_ = std::make_shared<bool>(false);
    // A link that arrived with the launch: parked but not announced (no screen listens yet).
    void dispatchLaunchURL(const plat::ui::Url& url);
    // Runs the takeover command `decoded` names a second later; false for any other link.
    bool scheduleTakeover(const std::string& decoded);

    // A running app backs up on the first change of the local day, with or without a page open: a
    // timer on the main loop at the next midnight (or within kNewDayCheckSeconds) asks for the daily
    // backup when the day differs from the one it was set on.
    void planNewDayBackup();
    std::shared_ptr<plat::rt::DelayedTask> newDayTimer_;
    int plannedDay_ = 0;  // days since 1970 of the local day the timer was set on

    enum class OpenKind { open, copy };
    void openListByUuid(const std::optional<std::string>& uuid, OpenKind kind);
};
