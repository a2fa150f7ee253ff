#pragma once
// The delegate of a window scene: it makes the scene's window with the root screen, keeps the window's
// tint in step with the colour scheme, routes what reaches the scene (quick actions, user activities,
// search results, links and files) to the application's delegate, and runs the work of entering the
// foreground and the background.
#include <memory>

#include "bridge/data_manager.h"
#include "platform/ui/application_delegates.h"

class KitbagAppDelegate;

class SceneDelegate : public plat::ui::SceneDelegate, public std::enable_shared_from_this<SceneDelegate> {
public:
    void willConnect(plat::ui::WindowScene& scene, const plat::ui::ConnectionOptions& options) override;
    // Only the first of several URLs counts.
    void openUrlContexts(plat::ui::WindowScene&, const std::vector<plat::ui::OpenUrlContext>& contexts) override;
    void performActionForShortcutItem(plat::ui::WindowScene&, const plat::ui::ShortcutItem& item,
                                      std::function<void(bool)> completion) override;
    void continueUserActivity(plat::ui::WindowScene&, const plat::ui::UserActivity& activity) override;
    void willContinueUserActivity(plat::ui::WindowScene&, const std::string& activityType) override;
    void didFailToContinueUserActivity(plat::ui::WindowScene&, const std::string& activityType,
                                       const std::string& error) override;
    void didUpdateUserActivity(plat::ui::WindowScene&, const plat::ui::UserActivity& activity) override;
    // Badge, tint, sync, the daily backup, the remote configuration.
    void willEnterForeground(plat::ui::WindowScene&) override;
    void willResignActive(plat::ui::WindowScene&) override;
    void didEnterBackground(plat::ui::WindowScene&) override;
    std::shared_ptr<plat::ui::Window> window() const override { return window_; }

    // The colour scheme's global appearance and the window's tint ("main" of the scheme, else the
    // system blue).
    void applyWindowTintColor();
    // Offers the URL to the file-hosting client first; a file goes on as its path, a link as it is.
    void handleIncomingURL(const plat::ui::Url& url);
    void handleShortcutItem(const plat::ui::ShortcutItem& item);
    void handleUserActivity(const plat::ui::UserActivity& activity);

    bool connectedToNotifications() const { return connectedToNotifications_; }

private:
    static std::shared_ptr<KitbagAppDelegate> appDelegate();
    // Opens the list a second later, as every list named from outside.
    static void openListLater(const std::string& uuid);

    std::shared_ptr<plat::ui::Window> window_;
    bool connectedToNotifications_ = false;
};
