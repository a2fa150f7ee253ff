// kitlist: the app. The application's delegate starts it (logging, data folders, store, services,
// settings), the scene shows the root screen, and the browser shell serves that window until Ctrl-C
// (SIGINT or SIGTERM), which ends the app as the platform does: the delegate closes the store.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "app/app_delegate.h"
#include "app/file_hosting_service.h"
#include "app/scene_delegate.h"
#include "app/shell_screens.h"
#include "app/sync_presenter.h"
#include "archive/free_to_pro_export_manager.h"
#include "archive/import_link_dispatcher.h"
#include "archive/sync_manager.h"
#include "bridge/data_manager.h"
#include "bridge/kit_wormhole_manager.h"
#include "bridge/notification_manager.h"
#include "foundation/localization.h"
#include "foundation/settings_manager.h"
#include "foundation/ui/alerts.h"
#include "lists/packlist_peek_view_controller.h"
#include "lists/packlists_view_controller.h"
#include "model/core_data_helper.h"
#include "model/settings_migration.h"
#include "pack/pack_view_controller.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/paths.h"
#include "platform/runtime/private_data.h"
#include "platform/services/notifications/desktop_notifier.h"
#include "platform/services/notifications/user_notification_center.h"
#include "platform/services/search/search_hooks.h"
#include "platform/services/widgets/widget_center.h"
#include "platform/ui/application.h"
#include "platform/ui/host.h"
#include "platform/web/shell.h"
#include "settings/settings_view_controller.h"
#include "sharing/choose_pack_list_from_dropbox_view_controller.h"
#include "sharing/dropbox_api2_manager.h"
#include "sharing/list_activities.h"

int main(int argc, char** argv) {
    // Everything the app keeps is the user's alone, from the first file it creates on.
    plat::rt::paths::makePrivate();
    auto& loop = plat::rt::MainQueue::shared();
    loop.bindToCurrentThread();
    // The reminder manager first: everything after may schedule or withdraw a list's reminder.
    NotificationManager::install(std::make_shared<KITNotificationManager>());

    // The screens the shell shows from the folders below it, before the scene builds the side menu.
    KITShellScreens::shared().listsOverview = KITShellScreen::of<KITPacklistsViewController>();
    KITInstallListPreview();
    KITShellScreens::shared().inventoryList = {
        [] { return std::static_pointer_cast<plat::ui::ViewController>(plat::ui::make<KITPackViewController>()); },
        [](const plat::ui::ViewController* c) {
            const auto* screen = dynamic_cast<const KITPackViewController*>(c);
            return screen && !screen->packList();
        }};
    KITShellScreens::shared().settings = KITShellScreen::of<KITSettingsViewController>();
    // The store's synchronisation shows its progress, toasts and alerts on the front screen.
    KITSyncPresenter::install(std::make_shared<KITAppSyncPresenter>());
    // The file-hosting client: its set-up at start-up reads the configuration and the token file.
    auto fileHosting = std::make_shared<KITFileHostingService>();
    KITDropboxClient::install(fileHosting);
    // The list files in the file-hosting folder go through the client that set-up made, when there is one.
    KITDropboxAPI2Manager::setClientProvider([fileHosting] { return fileHosting->client(); });
    // The outcome of each sign-in redirect is logged by the list-file manager.
    fileHosting->setAuthorizationCompletion(&KITDropboxAPI2Manager::authorizationCompletion);
    // The lists overview's file-hosting entry opens the chooser of list files.
    KITInstallDropboxListChooser();
    // The pack screen's share sheet: the list's text and the app's activities (clear checkmarks, mail, print).
    KITInstallShareSheetServices();
    // List archives and backups: the settings migration and the daily backup of start-up write them.
    KITSyncManager::install(std::make_shared<KITArchiveSyncManager>());
    // Received files and links: every base screen's helper asks and imports them.
    KITImportLinkHelper::setFactory([] { return std::make_shared<KITImportLinkDispatcher>(); });
    // The takeover of the free edition's data: its links reach it, the lists overview asks through it.
    KITFreeToProExportManager::install(std::make_shared<KITAppFreeToProExportManager>());
    // The bridge to the widget and the watch: start-up opens its channels once the reminders are set up.
    KITWormholeManager::install(std::make_shared<KITAppWormholeManager>());
    // The search index and the quick actions, rebuilt after every change of the lists; the page's search
    // field reads the same index.
    KITDataManager::install(std::make_shared<KITAppDataManager>());
    plat::services::installSearchHooks();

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
    std::printf("Kitlist data folder: %s\n", plat::rt::paths::home().c_str());
    std::printf("Store: %s (%s)\n", KITCoreDataHelper::appGroupStoreURL().c_str(),
                opened ? "open" : "could not be opened");
    std::fflush(stdout);
    if (!opened) {
        host.terminate();
        return 1;
    }

    // The platform keeps no quick actions between runs, and the index may lag behind a store that
    // changed while the app was closed (a restore, another device's changes): both follow the lists now.
    KITDataManager::shared()->updateSpotlightIndex();
    KITDataManager::shared()->updateShortcutItems();

    // The lists overview loads the shipped inventory at the first start, once the welcome pages close.
    std::printf("Settings version: %lld\n",
                static_cast<long long>(SettingsMigration::storedSettingsVersion(SettingsManager::shared())));
    std::fflush(stdout);

    // From here on the loop runs until the person ends the app.
    // The sign-in comes back to the shell's callback route, which lets only a pending sign-in's answer in;
    // a sign-in starts only while the shell listens where the redirect comes back.
    plat::web::ShellOptions shellOptions;
    shellOptions.expectsSignInState = [fileHosting](const std::string& state) {
        return fileHosting->expectsSignInState(state);
    };
    plat::web::Shell shell(host, shellOptions);
    fileHosting->setRedirectListener([&shell]() -> std::optional<int> {
        if (shell.port() <= 0) return std::nullopt;
        return shell.port();
    });
    bool served = plat::web::serveUntilTerminated(host, shell);
    if (!served) {
        std::fprintf(stderr, "The browser shell could not start (see the log).\n");
        host.terminate();
    }
    // A widget run still going ends with the app.
    plat::services::WidgetCenter::shared().stop();
    loop.runUntilIdle();
    fileHosting->setRedirectListener({});  // the shell goes first
    return served ? 0 : 1;
}
