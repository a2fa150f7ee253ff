// kitlist: the app. The application's delegate starts it (logging, data folders, store, services,
// settings), the scene shows the root screen, and the browser shell serves that window until Ctrl-C
// (SIGINT or SIGTERM), which ends the app as the platform does: the delegate closes the store.
#include <memory>
#include <optional>
#include <string>

#include "app/app_delegate.h"
#include "app/app_wiring.h"
#include "app/file_hosting_service.h"
#include "app/scene_delegate.h"
#include "foundation/extension_services.h"
#include "foundation/first_screen.h"
#include "foundation/settings_manager.h"
#include "model/core_data_helper.h"
#include "model/list_packing.h"
#include "model/settings_migration.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/paths.h"
#include "platform/runtime/private_data.h"
#include "platform/services/notifications/desktop_notifier.h"
#include "platform/services/notifications/user_notification_center.h"
#include "platform/services/widgets/widget_center.h"
#include "platform/ui/application.h"
#include "platform/ui/host.h"
#include "platform/web/shell.h"

namespace {
// How long the work the first screen does not need waits for a page to ask for that screen.
constexpr double kHeldWorkAtTheLatestSeconds = 3.0;
}  // namespace

int main(int argc, char** argv) {
    // Everything the app keeps is the user's alone, from the first file it creates on.
    plat::rt::paths::makePrivate();
    auto& loop = plat::rt::MainQueue::shared();
    loop.bindToCurrentThread();
    // The services and screens behind the seams of the layers below, in the order of their needs.
    auto fileHosting = KITInstallAppServices();
    // A pack tap answers first; what it tells the widget, the watch, the index and the quick actions
    // follows a moment later, once for a run of quick taps.
    setListChangeBroadcastDelay(kListChangeBroadcastDelay);

    // What the first screen does not need waits until the shell has served it.
    KITFirstScreen::hold();
    plat::ui::Host host{plat::ui::Host::Live{}};
    // The reminder centre starts with the app: it delivers what came due while the app was closed and
    // shows the strip beside the phone in the page.
    // Delivered reminders also go to the desktop's notification service while the app runs (none where
    // there is no user bus: one line in the log, and the page alone shows them).
    auto desktop = plat::services::DesktopNotifier::start(plat::services::UserNotificationCenter::current());
    // The widget centre runs the widget program beside the app and shows its tile in the page; it
    // follows the bridge's reloads of the widget feed from start-up on.
    plat::services::WidgetCenter::shared().start();
    host.app().setDelegate(std::make_shared<KitbagAppDelegate>());
    host.app().setSceneDelegateFactory([] { return std::make_shared<SceneDelegate>(); });
    // Launch, the scene's connection and the first entry into the foreground.
    host.start();

    KITCoreDataHelper& store = KITCoreDataHelper::shared();
    const bool opened = store.storeReady();
    APPLOG_INFO("Kitlist data folder: {}", plat::rt::paths::home().string());
    APPLOG_INFO("Store: {} ({})", KITCoreDataHelper::appGroupStoreURL().string(),
                opened ? "open" : "could not be opened");
    if (!opened) {
        // The person at the terminal learns why and what to do: a full disk, no right to write, a
        // damaged file.
        APPLOG_ERROR("{}", store.storeOpenFailure());
        host.terminate();
        return 1;
    }

    // The platform keeps no quick actions between runs, and the index may lag behind a store that
    // changed while the app was closed (a restore, another device's changes): both follow the lists
    // once the first screen is shown.
    KITFirstScreen::afterShown([] {
        KITDataManager::shared()->updateSpotlightIndex();
        KITDataManager::shared()->updateShortcutItems();
    });

    // The lists overview loads the shipped inventory at the first start, once the welcome pages close.
    APPLOG_INFO("Settings version: {}", SettingsMigration::storedSettingsVersion(SettingsManager::shared()));

    // From here on the loop runs until the person ends the app.
    // The sign-in comes back to the shell's callback route, which lets only a pending sign-in's answer in;
    // a sign-in starts only while the shell listens where the redirect comes back.
    plat::web::ShellOptions shellOptions;
    // The held work runs once the page has the first screen: a start that costs the page little, with
    // the index, the quick actions and the widget following a moment later.
    shellOptions.firstTreeServed = [] { KITFirstScreen::shown(); };
    shellOptions.expectsSignInState = [fileHosting](const std::string& state) {
        return fileHosting->expectsSignInState(state);
    };
    plat::web::Shell shell(host, shellOptions);
    fileHosting->setRedirectListener([&shell]() -> std::optional<int> {
        if (shell.port() <= 0) return std::nullopt;
        return shell.port();
    });
    // With no page open, the held work runs all the same a few seconds on.
    loop.after(kHeldWorkAtTheLatestSeconds, [] { KITFirstScreen::shown(); });
    bool served = plat::web::serveUntilTerminated(host, shell);
    if (!served) {
        APPLOG_ERROR("The browser shell could not start (see the log above).");
        host.terminate();
    }
    // A widget run still going ends with the app.
    plat::services::WidgetCenter::shared().stop();
    loop.runUntilIdle();
    fileHosting->setRedirectListener({});  // the shell goes first
    return served ? 0 : 1;
}
