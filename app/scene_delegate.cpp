/*
 * Carries a scene's events to the application's delegate and to shared services. A quick action,
 * user activity or URL comes either with the connection options or later through its own callback,
 * and both ways end in the same handler. The handlers take a list's uuid from the user info and
 * open that list after a delay, or pass a URL on. willConnect makes the window; colour scheme
 * changes and each return to the foreground then tint it again.
 */
#include "app/scene_delegate.h"

#include <any>

#include "app/app_delegate.h"
#include "base_screens/kit_reveal_view_controller.h"
#include "base_screens/pending_url.h"
#include "foundation/extension_services.h"
#include "foundation/remote_config.h"
#include "foundation/ui/color_scheme_manager.h"
#include "model/core_data_helper.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/ui/application.h"
#include "platform/ui/color.h"
#include "platform/ui/window.h"
#include "platform/ui/window_scene.h"

namespace {
// The String under `key`; none when the user info is empty, lacks it, or holds something else.
std::optional<std::string> stringEntry(const plat::ui::Dictionary& userInfo, const std::string& key) {
    auto found = userInfo.find(key);
    if (found == userInfo.end()) return std::nullopt;
    // The pointer form of any_cast gives null on a mismatch instead of throwing. The type must
    // match exactly, so text stored as a const char* counts as none too.
    if (const auto* text = std::any_cast<std::string>(&found->second)) return *text;
    return std::nullopt;
}
}  // namespace

// Null when the application has no delegate or one of another class, so callers test the result
// before use.
std::shared_ptr<KitbagAppDelegate> SceneDelegate::appDelegate() {
    return std::dynamic_pointer_cast<KitbagAppDelegate>(plat::ui::Application::shared().delegate());
}

void SceneDelegate::willConnect(plat::ui::WindowScene& scene, const plat::ui::ConnectionOptions& options) {
    auto app = appDelegate();
    if (!app) {
        APPLOG_ERROR("The scene connected without the app's delegate; no window");
        return;
    }
    window_ = plat::ui::make<plat::ui::Window>(scene.shared_from_this());
    window_->setRootViewController(app->makeRootViewController());
    window_->makeKeyAndVisible();
    window_->setBackgroundColor(plat::ui::Color::black());
    applyWindowTintColor();

    // The flag outlasts a reconnection: a second willConnect makes a new window but adds no second
    // observer, and the first one tints whatever window_ holds by then. The block captures the
    // delegate weakly, so it does not itself keep it alive.
    if (!connectedToNotifications_) {
        std::weak_ptr<SceneDelegate> weakSelf = weak_from_this();
        plat::rt::NotificationCenter::defaultCenter().addObserver(shared_from_this(), KitlistColorSchemeDidChange,
                                                                  [weakSelf](const plat::rt::Notification&) {
                                                                      if (auto self = weakSelf.lock())
                                                                          self->applyWindowTintColor();
                                                                  });
        connectedToNotifications_ = true;
    }

    // A quick action decides alone, even one of another type.
    if (options.shortcutItem)
        handleShortcutItem(*options.shortcutItem);
    else if (!options.userActivities.empty())
        handleUserActivity(options.userActivities.front());
    else if (!options.urlContexts.empty())
        handleIncomingURL(options.urlContexts.front().url);
}

void SceneDelegate::openUrlContexts(plat::ui::WindowScene&, const std::vector<plat::ui::OpenUrlContext>& contexts) {
    if (!contexts.empty()) handleIncomingURL(contexts.front().url);
}

void SceneDelegate::performActionForShortcutItem(plat::ui::WindowScene&, const plat::ui::ShortcutItem& item,
                                                 std::function<void(bool)>) {
    handleShortcutItem(item);
}

void SceneDelegate::continueUserActivity(plat::ui::WindowScene&, const plat::ui::UserActivity& activity) {
    APPLOG_DEBUG("scene continue userActivity");
    handleUserActivity(activity);
}

void SceneDelegate::willContinueUserActivity(plat::ui::WindowScene&, const std::string&) {
    APPLOG_DEBUG("scene willContinueUserActivityWithType");
}

void SceneDelegate::didFailToContinueUserActivity(plat::ui::WindowScene&, const std::string&, const std::string&) {
    APPLOG_DEBUG("scene didFailToContinueUserActivityWithType");
}

void SceneDelegate::didUpdateUserActivity(plat::ui::WindowScene&, const plat::ui::UserActivity&) {
    APPLOG_DEBUG("scene didUpdate userActivity");
}

void SceneDelegate::willEnterForeground(plat::ui::WindowScene&) {
    plat::ui::Application::shared().setIconBadgeNumber(0);
    applyWindowTintColor();
    KITCoreDataHelper::shared().syncWithICloud(false);
    // Only the backup needs the app's delegate; without one the other steps still run.
    if (auto app = appDelegate()) app->triggerAutomaticBackup();
    RemoteConfigurationManager::shared().fetchUnlessRunning();
}

void SceneDelegate::willResignActive(plat::ui::WindowScene&) {
    KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait();
}

void SceneDelegate::didEnterBackground(plat::ui::WindowScene&) {
    auto& app = plat::ui::Application::shared();
    // The id is known only once beginBackgroundTask returns, yet the end block has to exist before
    // that call, so both reach the id through a shared pointer. The block goes to the task and to
    // the save alike; it resets the id, so a second run passes only the invalid one.
    auto task =
        std::make_shared<plat::ui::Application::BackgroundTaskId>(plat::ui::Application::kInvalidBackgroundTask);
    auto end = [task] {
        plat::ui::Application::shared().endBackgroundTask(*task);
        *task = plat::ui::Application::kInvalidBackgroundTask;
    };
    *task = app.beginBackgroundTask("saveOnEnterBackground", end);
    KITCoreDataHelper::shared().saveOnEnterBackground(end);
}

void SceneDelegate::applyWindowTintColor() { KitbagAppDelegate::applyTintColor(window_.get()); }

void SceneDelegate::handleIncomingURL(const plat::ui::Url& url) {
    // A URL the client claims stops here with a notification and never reaches the app's delegate.
    // The rest splits by kind, file or link, and is dropped when there is no delegate.
    if (KITDropboxClient::shared()->handleRedirectURL(url.absoluteString())) {
        plat::rt::NotificationCenter::defaultCenter().post(KITDropboxHandledUrl);
        return;
    }
    auto app = appDelegate();
    if (!app) return;
    if (url.isFileUrl())
        app->handleFileURL(url);
    else
        app->handleOpenURL(url);
}

void SceneDelegate::handleShortcutItem(const plat::ui::ShortcutItem& item) {
    if (item.type != KITDataManagerShortcutItemPacklistType) return;
    if (auto uuid = stringEntry(item.userInfo, KITPacklistUuidKey)) openListLater(*uuid);
}

void SceneDelegate::handleUserActivity(const plat::ui::UserActivity& activity) {
    // The activity type decides which key holds the list's uuid: a tapped search result has it
    // under the search item's identifier key, a list activity under KITPacklistUuidKey. Other
    // types, or an entry that is no string, open nothing.
    std::string key;
    if (activity.activityType == plat::ui::searchable_item::kActionType)
        key = plat::ui::searchable_item::kIdentifierKey;
    else if (activity.activityType == KITUserActivityManagerPacklistActivityType)
        key = KITPacklistUuidKey;
    else
        return;
    if (auto uuid = stringEntry(activity.userInfo, key)) openListLater(*uuid);
}

void SceneDelegate::openListLater(const std::string& uuid) {
    // The block owns a copy of the uuid and looks the delegate up only when it fires, so it
    // depends on neither this scene nor the caller's string.
    plat::rt::MainQueue::shared().after(KitbagAppDelegate::kDelayedOpenSeconds, [uuid] {
        if (auto app = appDelegate()) app->continuePacklistUserActivityForUuid(uuid);
    });
}
