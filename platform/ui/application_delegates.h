#pragma once
// The application's and the window scenes' delegates, and what the system hands them: launch
// options, quick actions, user activities, opened URLs and the options a scene connects with.
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/url.h"

namespace plat::ui {

class Application;
class Window;
class WindowScene;

using Dictionary = std::map<std::string, std::any>;

// Launch options; the URL the app was opened with is a Url under launch_option::kUrl.
using LaunchOptions = Dictionary;
namespace launch_option {
inline constexpr const char* kUrl = "PlatLaunchOptionsURLKey";
inline constexpr const char* kSourceApplication = "PlatLaunchOptionsSourceApplicationKey";
}  // namespace launch_option

// A tapped search result arrives as a user activity of this type; its user info holds the indexed
// item's unique identifier under kIdentifierKey.
namespace searchable_item {
inline constexpr const char* kActionType = "PlatSearchableItemActionType";
inline constexpr const char* kIdentifierKey = "PlatSearchableItemActivityIdentifier";
}  // namespace searchable_item

// A home-screen quick action. Its icon is a system symbol or an image of the shipped resources drawn
// as a template (in the tint colour); none without either.
struct ShortcutItem {
    std::string type;
    std::string localizedTitle;
    std::optional<std::string> localizedSubtitle;
    std::optional<std::string> iconSymbolName;
    Dictionary userInfo;
    std::optional<std::string> iconTemplateImageName;
};

struct UserActivity {
    std::string activityType;
    std::optional<std::string> title;
    Dictionary userInfo;
    std::optional<Url> webpageUrl;
};

struct OpenUrlContext {
    Url url;
    std::optional<std::string> sourceApplication;
    bool openInPlace = false;
};

struct ConnectionOptions {
    std::optional<ShortcutItem> shortcutItem;
    std::vector<UserActivity> userActivities;
    std::vector<OpenUrlContext> urlContexts;
};

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    // `options` is none when the app was started without any.
    virtual bool didFinishLaunching(Application&, const LaunchOptions* options) { return true; }
    virtual void willTerminate(Application&) {}
    virtual bool openUrl(Application&, const Url&, const Dictionary& options) { return false; }
    virtual bool continueUserActivity(Application&, const UserActivity&) { return false; }
    virtual void performActionForShortcutItem(Application&, const ShortcutItem&, std::function<void(bool)> completion) {
        if (completion) completion(false);
    }
};

// The delegate of a window scene.
class SceneDelegate {
public:
    virtual ~SceneDelegate() = default;
    virtual void willConnect(WindowScene&, const ConnectionOptions&) {}
    virtual void didDisconnect(WindowScene&) {}
    virtual void didBecomeActive(WindowScene&) {}
    virtual void willResignActive(WindowScene&) {}
    virtual void willEnterForeground(WindowScene&) {}
    virtual void didEnterBackground(WindowScene&) {}
    virtual void openUrlContexts(WindowScene&, const std::vector<OpenUrlContext>&) {}
    virtual void willContinueUserActivity(WindowScene&, const std::string& activityType) {}
    virtual void continueUserActivity(WindowScene&, const UserActivity&) {}
    virtual void didFailToContinueUserActivity(WindowScene&, const std::string& activityType,
                                               const std::string& error) {}
    virtual void didUpdateUserActivity(WindowScene&, const UserActivity&) {}
    virtual void performActionForShortcutItem(WindowScene&, const ShortcutItem&, std::function<void(bool)> completion) {
        if (completion) completion(false);
    }
    // The delegate's window, when it keeps one.
    virtual std::shared_ptr<Window> window() const { return nullptr; }
};

}  // namespace plat::ui
