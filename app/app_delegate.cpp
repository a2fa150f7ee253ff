#include "app/app_delegate.h"

#include <algorithm>
#include <any>
#include <chrono>
#include <sstream>

#include "app/help_view_controller.h"
#include "app/info_view_controller.h"
#include "app/menu_view_controller.h"
#include "app/shell_screens.h"
#include "base_screens/base_navigation_controller.h"
#include "base_screens/kit_reveal_view_controller.h"
#include "base_screens/kit_table_view.h"
#include "base_screens/pending_url.h"
#include "foundation/calendar_date.h"
#include "foundation/extension_services.h"
#include "foundation/logging.h"
#include "foundation/settings_manager.h"
#include "foundation/string_utils.h"
#include "foundation/ui/color_scheme_manager.h"
#include "foundation/ui/scene_root.h"
#include "model/core_data_helper.h"
#include "model/holiday_list_dao.h"
#include "model/list_packing.h"
#include "model/settings_migration.h"
#include "model/sync_services.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/paths.h"
#include "platform/runtime/user_defaults.h"
#include "platform/ui/application.h"
#include "platform/ui/color.h"
#include "platform/ui/color_catalog.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

namespace {
// The pack screen shows the list with this uuid.
bool showsList(const plat::ui::ViewController* controller, const std::string& uuid) {
    auto screen = dynamic_cast<const KITPackListScreen*>(controller);
    if (!screen) return false;
    auto list = screen->packList();
    if (!list) return false;
    auto listUuid = list->uuid();
    return listUuid && *listUuid == uuid;
}

std::string describe(const plat::ui::LaunchOptions* options) {
    if (!options) return "none";
    std::ostringstream out;
    out << '{';
    bool first = true;
    for (const auto& [key, value] : *options) {
        out << (first ? "" : ", ") << key << ": ";
        first = false;
        if (const auto* url = std::any_cast<plat::ui::Url>(&value))
            out << url->absoluteString();
        else if (const auto* text = std::any_cast<std::string>(&value))
            out << *text;
        else
            out << "<" << (value.has_value() ? value.type().name() : "empty") << ">";
    }
    out << '}';
    return out.str();
}

void park(const std::string& text) {
    auto& defaults = plat::rt::UserDefaults::standard();
    defaults.setString(text, PendingURL::defaultsKey);
    defaults.synchronize();
}

}  // namespace

void KitbagAppDelegate::installScreens() {
    // Rows of the row-dictionary tables name their cells by class name.
    KITTableViewCell::registerCellClasses();
    auto& screens = KITShellScreens::shared();
    // A role already filled keeps its screen.
    if (!screens.help.installed()) screens.help = KITShellScreen::of<KITHelpViewController>();
}

bool KitbagAppDelegate::didFinishLaunching(plat::ui::Application& app, const plat::ui::LaunchOptions* options) {
    installScreens();
    Logger::setupLogging();
    plat::rt::paths::ensureCreated();
    // Shared files, picked and downloaded files of earlier runs: nothing there outlives its run.
    plat::rt::paths::emptyTmp();
    KITCoreDataHelper::shared().setupCoreDataStack();
    KITDropboxClient::shared()->setup();
    auto reminders = NotificationManager::shared();
    reminders->becomeUserNotificationCenterDelegate();
    reminders->registerNotificationCategory();
    KITWormholeManager::shared()->setupWormholes();

    APPLOG_DEBUG("application starts. launchoptions: {}", describe(options));
    if (options && !options->empty()) {
        auto found = options->find(plat::ui::launch_option::kUrl);
        if (found != options->end())
            if (const auto* url = std::any_cast<plat::ui::Url>(&found->second)) dispatchLaunchURL(*url);
    }
    app.setIconBadgeNumber(0);
    SettingsMigration::initializeSettings(SettingsManager::shared());
    triggerAutomaticBackup();
    planNewDayBackup();
    return true;
}

void KitbagAppDelegate::planNewDayBackup() {
    if (newDayTimer_) newDayTimer_->cancel();
    const auto now = Dates::today();
    plannedDay_ = Dates::daysUntilDate(Dates::Date{}, now);
    const double untilMidnight =
        std::chrono::duration<double>(Dates::dateByAdding(Dates::startOfDay(now), 1) - now).count();
    const double wait = std::clamp(untilMidnight, 1.0, kNewDayCheckSeconds);
    std::weak_ptr<KitbagAppDelegate> weak = weak_from_this();
    newDayTimer_ = plat::rt::MainQueue::shared().afterCancellable(wait, [weak] {
        auto self = weak.lock();
        if (!self) return;
        const int before = self->plannedDay_;
        if (Dates::daysUntilDate(Dates::Date{}, Dates::today()) != before) self->triggerAutomaticBackup();
        self->planNewDayBackup();
    });
}

void KitbagAppDelegate::dispatchLaunchURL(const plat::ui::Url& url) {
    // The sign-in redirect says nothing here; only the scene's road tells the settings screen.
    if (KITDropboxClient::shared()->handleRedirectURL(url.absoluteString())) return;
    if (url.isFileUrl()) {
        handleFileURL(url);
        return;
    }
    const std::string decoded = urlDecoded(url.absoluteString());
    if (decoded.empty()) return;
    APPLOG_DEBUG("received url in applicationDidFinishLaunchingWithOptions: {}", decoded);
    if (scheduleTakeover(decoded)) return;
    // No screen listens yet: the first screen to appear picks the parked link up.
    park(decoded);
}

void KitbagAppDelegate::handleFileURL(const plat::ui::Url& url) {
    // The absolute path, never the URL text: a link can never pass for a file.
    const std::string path = url.path();
    if (!path.empty()) {
        APPLOG_DEBUG("received url: {}", path);
        park(path);
    }
    plat::rt::NotificationCenter::defaultCenter().post(KitlistURLReceived, shared_from_this(),
                                                       {{PendingURL::userInfoKey, path}});
}

void KitbagAppDelegate::handleOpenURL(const plat::ui::Url& url) {
    const std::string decoded = urlDecoded(url.absoluteString());
    if (decoded.empty()) return;
    APPLOG_DEBUG("received url in handleOpenURL: {}", decoded);
    if (scheduleTakeover(decoded)) return;
    park(decoded);
    plat::rt::NotificationCenter::defaultCenter().post(KitlistURLReceived, shared_from_this(),
                                                       {{PendingURL::userInfoKey, decoded}});
}

bool KitbagAppDelegate::scheduleTakeover(const std::string& decoded) {
    void (KITFreeToProExportManager::*command)() = nullptr;
    if (decoded == KITImportFromFreeLink)
        command = &KITFreeToProExportManager::startImportFromFreeApp;
    else if (decoded == KITExportToProLink)
        command = &KITFreeToProExportManager::offerExportToProApp;
    else
        return false;
    plat::rt::MainQueue::shared().after(kDelayedOpenSeconds,
                                        [command] { (KITFreeToProExportManager::shared().get()->*command)(); });
    return true;
}

void KitbagAppDelegate::triggerAutomaticBackup() {
    auto& settings = SettingsManager::shared();
    if (settings.initDataRunning || !settings.automaticBackupsEnabled()) return;
    auto& defaults = plat::rt::UserDefaults::standard();
    const auto now = Dates::today();
    // Calendar days, not days within the era: an era change must not stop backups for years. Only
    // today counts as done: a stored day after today (the clock was set back once) must not stop the
    // daily backups until that day comes.
    if (auto last = defaults.dateForKey(KITLastAutomaticBackupDateKey))
        if (Dates::daysUntilDate(*last, now) == 0) return;
    // One backup waits at a time, whatever triggers come meanwhile.
    if (*automaticBackupWaiting_) return;
    *automaticBackupWaiting_ = true;
    plat::rt::MainQueue::shared().after(kBackupDelaySeconds, [waiting = automaticBackupWaiting_] {
        *waiting = false;
        const bool whole = KITSyncManager::shared()->backupAllLists();
        // Stored only once the files are written and on disk: a crash before leaves the last day's
        // date, so the next start makes the backup. A backup that failed is not repeated the same day,
        // but the page of the automatic backups says it is incomplete.
        auto& store = plat::rt::UserDefaults::standard();
        store.setBool(!whole, KITLastAutomaticBackupIncompleteKey);
        store.setDate(Dates::today(), KITLastAutomaticBackupDateKey);
        store.synchronize();
    });
}

void KitbagAppDelegate::applyWindowTintColor() { applyTintColor(window.get()); }

void KitbagAppDelegate::applyTintColor(plat::ui::Window* window) {
    auto& schemes = ColorSchemeManager::shared();
    schemes.applyAppearance();
    if (!window) return;
    auto named = plat::ui::colorNamed(
        ColorSchemeManager::colorAssetName(schemes.colorMode(), ColorSchemeManager::currentColorScheme(), "main"));
    window->setTintColor(named.value_or(plat::ui::Color::systemBlue()));
}

void KitbagAppDelegate::willTerminate(plat::ui::Application&) {
    if (newDayTimer_) newDayTimer_->cancel();
    // Transfers under way end here: nothing they would deliver may reach a closing store.
    KITDropboxClient::shared()->shutdown();
    // A change not yet told to the widget, the watch and the index is told before the store closes.
    flushListChangeBroadcast();
    KITCoreDataHelper::shared().saveAndCleanUpForTermination();
}

std::shared_ptr<KITRevealViewController> KitbagAppDelegate::makeRootViewController() {
    auto& screens = KITShellScreens::shared();
    // Without a lists overview (a start-up of the shell alone) the info screen is in front: asked, not
    // a use of the empty role.
    std::shared_ptr<plat::ui::ViewController> frontScreen;
    if (screens.listsOverview.installed()) frontScreen = screens.listsOverview.create();
    if (!frontScreen) frontScreen = plat::ui::make<InfoViewController>();
    auto front = plat::ui::make<BaseNavigationController>(frontScreen);
    auto rear = plat::ui::make<BaseNavigationController>(plat::ui::make<KITMenuViewController>());
    auto container = plat::ui::make<KITRevealViewController>(rear, front);
    // The delegate keeps no window of its own, so the width is the screen's.
    if (!isRunningOnPad())
        container->setRearViewRevealWidth(plat::ui::Application::shared().screenBounds().width() - kFrontVisibleWidth);
    return container;
}

void KitbagAppDelegate::continuePacklistUserActivityForUuid(const std::optional<std::string>& uuid) {
    openListByUuid(uuid, OpenKind::open);
}

void KitbagAppDelegate::continueCopyPacklistUserActivityForUuid(const std::optional<std::string>& uuid) {
    openListByUuid(uuid, OpenKind::copy);
}

void KitbagAppDelegate::openListByUuid(const std::optional<std::string>& uuid, OpenKind kind) {
    if (!uuid) return;
    if (!plat::rt::MainQueue::isMainThread()) {
        std::weak_ptr<KitbagAppDelegate> weakSelf = weak_from_this();
        plat::rt::MainQueue::shared().postFromAnyThread([weakSelf, uuid, kind] {
            if (auto self = weakSelf.lock()) self->openListByUuid(uuid, kind);
        });
        return;
    }

    auto container = std::dynamic_pointer_cast<KITRevealViewController>(firstSceneRootViewController());
    if (!container) return;
    auto front = std::dynamic_pointer_cast<plat::ui::NavigationController>(container->frontViewController());
    if (!front) return;
    const auto& stack = front->viewControllers();
    auto first = stack.empty() ? nullptr : stack.front();

    // The menu closes first, whatever follows.
    if (container->frontViewPosition() == plat::ui::FrontViewPosition::menuRevealed)
        container->revealToggleAnimated(true);

    // A uuid that names no saved list leaves the user where they are.
    if (uuid->empty() || !HolidayListDAO::findListByUuid(uuid)) {
        APPLOG_DEBUG("No saved list with the uuid {}", *uuid);
        return;
    }

    auto request = [kind, &uuid](KITListsOverviewScreen& overview) {
        (kind == OpenKind::open ? overview.autoOpenListUuid : overview.autoCopyListUuid) = uuid;
    };

    if (auto overview = std::dynamic_pointer_cast<KITListsOverviewScreen>(first)) {
        auto visible = front->visibleViewController();
        if (std::dynamic_pointer_cast<KITListsOverviewScreen>(visible)) {
            request(*overview);
            if (kind == OpenKind::open) {
                if (auto list = HolidayListDAO::findListByUuid(uuid)) overview->openPackList(list);
                overview->autoOpenListUuid.reset();
            } else {
                overview->openCopyList();
            }
            return;
        }
        if (visible && dynamic_cast<const KITPackListScreen*>(visible.get())) {
            if (showsList(visible.get(), *uuid)) return;
        } else {
            // An editor pushed or presented over a pack screen: the list may lie further down.
            for (const auto& controller : stack)
                if (showsList(controller.get(), *uuid)) return;
        }
        request(*overview);
        front->popToRootViewController(true);
        return;
    }

    auto made = KITShellScreens::shared().listsOverview.create();
    auto overview = std::dynamic_pointer_cast<KITListsOverviewScreen>(made);
    if (!overview) {
        APPLOG_ERROR("No lists overview to open the list {} in", *uuid);
        return;
    }
    request(*overview);
    container->pushFrontViewController(plat::ui::make<BaseNavigationController>(made), true);
}
