#include "app/app_wiring.h"

#include "app/file_hosting_service.h"
#include "app/shell_screens.h"
#include "app/sync_presenter.h"
#include "archive/free_to_pro_export_manager.h"
#include "archive/import_link_dispatcher.h"
#include "archive/sync_manager.h"
#include "base_screens/kit_base_table_view_controller.h"
#include "bridge/data_manager.h"
#include "bridge/kit_wormhole_manager.h"
#include "bridge/notification_manager.h"
#include "foundation/ui/system_words.h"
#include "lists/dropbox_list_chooser.h"
#include "lists/packlist_peek_view_controller.h"
#include "lists/packlists_view_controller.h"
#include "pack/pack_view_controller.h"
#include "pack/share_services.h"
#include "platform/services/search/search_hooks.h"
#include "platform/ui/search_hooks.h"
#include "platform/ui/system_words.h"
#include "settings/settings_view_controller.h"
#include "sharing/choose_pack_list_from_dropbox_view_controller.h"
#include "sharing/dropbox_api2_manager.h"
#include "sharing/list_activities.h"

std::vector<KITWiringStep> KITAppWiringSteps(const std::shared_ptr<KITFileHostingService>& fileHosting) {
    auto& screens = KITShellScreens::shared();
    return {
        // The toolkit's own words (system bar items, the search bar's Cancel) in the app's language,
        // before any screen is built.
        {"toolkit words", {}, [] { KITInstallSystemWords(); }, [] { return plat::ui::hasSystemWords(); }},
        // Everything after may schedule or withdraw a list's reminder.
        {"reminders",
         {},
         [] { NotificationManager::install(std::make_shared<KITNotificationManager>()); },
         [] { return NotificationManager::installed(); }},
        // The screens the shell shows from the folders below it, before the scene builds the side menu.
        {"lists overview screen",
         {},
         [&screens] { screens.listsOverview = KITShellScreen::of<KITPacklistsViewController>(); },
         [&screens] { return screens.listsOverview.installed(); }},
        {"list preview",
         {},
         [] { KITInstallListPreview(); },
         [] { return KITBaseTableViewController::hasListPreviewMaker(); }},
        {"inventory list screen",
         {},
         [&screens] {
             screens.inventoryList = {
                 [] {
                     return std::static_pointer_cast<plat::ui::ViewController>(plat::ui::make<KITPackViewController>());
                 },
                 [](const plat::ui::ViewController* c) {
                     const auto* screen = dynamic_cast<const KITPackViewController*>(c);
                     return screen && !screen->packList();
                 }};
         },
         [&screens] { return screens.inventoryList.installed(); }},
        {"settings screen",
         {},
         [&screens] { screens.settings = KITShellScreen::of<KITSettingsViewController>(); },
         [&screens] { return screens.settings.installed(); }},
        // The store's synchronisation shows its progress, toasts and alerts on the front screen.
        {"sync presenter",
         {},
         [] { KITSyncPresenter::install(std::make_shared<KITAppSyncPresenter>()); },
         [] { return KITSyncPresenter::installed(); }},
        // The file-hosting client: its set-up at start-up reads the configuration and the token file.
        {"file-hosting client",
         {},
         [fileHosting] { KITDropboxClient::install(fileHosting); },
         [] { return KITDropboxClient::installed(); }},
        // The list files in the file-hosting folder go through that client, when there is one; the
        // outcome of each sign-in redirect is logged by the list-file manager.
        {"list files",
         {"file-hosting client"},
         [fileHosting] {
             KITDropboxAPI2Manager::setClientProvider([fileHosting] { return fileHosting->client(); });
             fileHosting->setAuthorizationCompletion(&KITDropboxAPI2Manager::authorizationCompletion);
         },
         [] { return KITDropboxAPI2Manager::hasClientProvider(); }},
        // The lists overview's file-hosting entry opens the chooser of those list files.
        {"list file chooser",
         {"list files"},
         [] { KITInstallDropboxListChooser(); },
         [] { return hasListChooserFactory(); }},
        // The pack screen's share sheet: the list's text and the app's activities (clear checkmarks,
        // file hosting, mail, print).
        {"share sheet",
         {"list files"},
         [] { KITInstallShareSheetServices(); },
         [] { return KITShareSheetServices::installed(); }},
        // List archives and backups; restored lists schedule their reminders again. What a backup
        // killed part-way left goes at start, not only when the next backup begins.
        {"archives and backups",
         {"reminders"},
         [] {
             KITArchiveSyncManager::clearUnfinishedBackups();
             KITSyncManager::install(std::make_shared<KITArchiveSyncManager>());
         },
         [] { return KITSyncManager::installed(); }},
        // Received files and links: every base screen's helper asks and imports them as archives.
        {"received links and files",
         {"archives and backups"},
         [] { KITImportLinkHelper::setFactory([] { return std::make_shared<KITImportLinkDispatcher>(); }); },
         [] { return KITImportLinkHelper::hasFactory(); }},
        // The takeover of the free edition's data: its links reach it, the lists overview asks through
        // it; it imports the lists as archives.
        {"free edition takeover",
         {"archives and backups"},
         [] { KITFreeToProExportManager::install(std::make_shared<KITAppFreeToProExportManager>()); },
         [] { return KITFreeToProExportManager::installed(); }},
        // The bridge to the widget and the watch: start-up opens its channels once the reminders are set up.
        {"widget and watch bridge",
         {},
         [] { KITWormholeManager::install(std::make_shared<KITAppWormholeManager>()); },
         [] { return KITWormholeManager::installed(); }},
        // The search index and the quick actions, rebuilt after every change of the lists.
        {"search index and quick actions",
         {},
         [] { KITDataManager::install(std::make_shared<KITAppDataManager>()); },
         [] { return KITDataManager::installed(); }},
        // The page's search field reads the index those fill.
        {"page search",
         {"search index and quick actions"},
         [] { plat::services::installSearchHooks(); },
         [] { return plat::ui::hasSearchHooks(); }},
    };
}

std::shared_ptr<KITFileHostingService> KITInstallAppServices() {
    auto fileHosting = std::make_shared<KITFileHostingService>();
    for (const auto& step : KITAppWiringSteps(fileHosting)) step.install();
    return fileHosting;
}
