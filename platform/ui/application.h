#pragma once
// The application and the environment it runs in (device, screen, size classes, text size, light or
// dark). The app installs its delegates (platform/ui/application_delegates.h); the Host drives the
// events. Its window scenes are in platform/ui/window_scene.h.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/application_delegates.h"
#include "platform/ui/geometry.h"
#include "platform/ui/traits.h"
#include "platform/ui/url.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window_scene.h"

namespace plat::ui {

class Window;

// Notifications the application posts on the default notification centre (object: none).
namespace app_notification {
inline constexpr const char* kDidFinishLaunching = "PlatApplicationDidFinishLaunchingNotification";
inline constexpr const char* kWillEnterForeground = "PlatApplicationWillEnterForegroundNotification";
inline constexpr const char* kDidBecomeActive = "PlatApplicationDidBecomeActiveNotification";
inline constexpr const char* kWillResignActive = "PlatApplicationWillResignActiveNotification";
inline constexpr const char* kDidEnterBackground = "PlatApplicationDidEnterBackgroundNotification";
inline constexpr const char* kWillTerminate = "PlatApplicationWillTerminateNotification";
// User info: kNewContentSizeCategory holds the ContentSizeCategory.
inline constexpr const char* kContentSizeCategoryDidChange = "PlatContentSizeCategoryDidChangeNotification";
inline constexpr const char* kNewContentSizeCategory = "PlatContentSizeCategoryNewValueKey";
inline constexpr const char* kVoiceOverStatusDidChange = "PlatVoiceOverStatusDidChangeNotification";
}  // namespace app_notification

// The address that opens the app's own page in the system settings (opened only where the
// can-open rule allows it: a desktop has no such page).
inline constexpr const char* kOpenSettingsUrlString = "app-settings:";

enum class ApplicationState { active, inactive, background };

// The device and screen. Size classes and safe-area insets follow the idiom and the screen's shape
// unless set.
struct Environment {
    DeviceIdiom idiom = DeviceIdiom::phone;
    Size screenSize{390, 844};
    double screenScale = 3;
    std::optional<SizeClass> horizontalSizeClass, verticalSizeClass;
    std::optional<EdgeInsets> safeAreaInsets;
    ContentSizeCategory contentSizeCategory = ContentSizeCategory::large;
    UserInterfaceStyle userInterfaceStyle = UserInterfaceStyle::light;
    LayoutDirection layoutDirection = LayoutDirection::leftToRight;
    bool hasCamera = true;
    // A mail account is set up (the mail composer can send).
    bool canSendMail = true;
    // Printing can be offered.
    bool printingAvailable = true;

    SizeClass effectiveHorizontalSizeClass() const;
    SizeClass effectiveVerticalSizeClass() const;
    EdgeInsets effectiveSafeAreaInsets() const;
    static Environment phone();
    static Environment pad();
};

class Application {
public:
    static Application& shared();

    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_; }
    // Makes the delegate of each scene that connects.
    void setSceneDelegateFactory(std::function<std::shared_ptr<SceneDelegate>()> factory);

    const std::vector<std::shared_ptr<WindowScene>>& connectedScenes() const { return scenes_; }
    std::shared_ptr<Window> keyWindow() const;
    ApplicationState applicationState() const { return state_; }

    long iconBadgeNumber() const { return badge_; }
    void setIconBadgeNumber(long n) { badge_ = n; }

    // Opening URLs is recorded; whether a URL can be opened is answered by the configured rule.
    void openUrl(const Url& url, const Dictionary& options = {}, std::function<void(bool)> completion = {});
    bool canOpenUrl(const Url& url) const;
    const std::vector<Url>& openedUrls() const { return opened_; }
    void setCanOpenUrlRule(std::function<bool(const Url&)> rule);

    // Home-screen quick actions, replaced as a whole.
    const std::vector<ShortcutItem>& shortcutItems() const { return shortcuts_; }
    void setShortcutItems(std::vector<ShortcutItem> items) { shortcuts_ = std::move(items); }

    // Background tasks: ending one twice, or an unknown one, does nothing.
    using BackgroundTaskId = long;
    static constexpr BackgroundTaskId kInvalidBackgroundTask = 0;
    BackgroundTaskId beginBackgroundTask(const std::string& name, std::function<void()> expiration = {});
    void endBackgroundTask(BackgroundTaskId id);
    std::vector<std::string> runningBackgroundTasks() const;
    // The time is up: runs the expiration handlers of the running tasks (they should end them).
    void expireBackgroundTasks();

    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool disabled) { idleTimerDisabled_ = disabled; }
    bool isVoiceOverRunning() const { return voiceOver_; }
    LayoutDirection userInterfaceLayoutDirection() const { return env_.layoutDirection; }

    // Nested: taps are ignored until every begin has its end.
    void beginIgnoringInteractionEvents() { ++ignoring_; }
    void endIgnoringInteractionEvents() {
        if (ignoring_ > 0) --ignoring_;
    }
    bool isIgnoringInteractionEvents() const { return ignoring_ > 0; }

    const Environment& environment() const { return env_; }
    TraitCollection traitCollection() const;
    Rect screenBounds() const { return {0, 0, env_.screenSize.width, env_.screenSize.height}; }

    // The status-bar style and orientations asked for by the key window's controllers.
    StatusBarStyle statusBarStyle() const;
    InterfaceOrientationMask supportedInterfaceOrientations() const;

    // Back to a fresh process: no scenes, no delegates, default environment, nothing recorded.
    void reset();

private:
    friend class Host;
    Application() = default;
    // Applies a new environment: size transitions, trait changes and the content-size notification.
    void applyEnvironment(const Environment& env, bool animated);
    void setVoiceOverRunning(bool on);

    std::shared_ptr<ApplicationDelegate> delegate_;
    std::function<std::shared_ptr<SceneDelegate>()> sceneFactory_;
    std::vector<std::shared_ptr<WindowScene>> scenes_;
    ApplicationState state_ = ApplicationState::inactive;
    long badge_ = 0;
    std::vector<Url> opened_;
    std::function<bool(const Url&)> canOpen_;
    std::vector<ShortcutItem> shortcuts_;
    struct Task {
        BackgroundTaskId id;
        std::string name;
        std::function<void()> expiration;
    };
    std::vector<Task> tasks_;
    BackgroundTaskId nextTask_ = 1;
    bool idleTimerDisabled_ = false;
    bool voiceOver_ = false;
    int ignoring_ = 0;
    Environment env_;
};

}  // namespace plat::ui
