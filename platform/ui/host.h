#pragma once
// Drives the application the way the system and a user would: launch, scenes, foreground and
// background, delivered URLs, files, quick actions and user activities, taps through hit testing, bar
// items, alert actions, popovers and sheets. After each action it runs the main loop until no task is
// due; time moves only through advance(). Tests use it; so does the browser shell.
// One host at a time: it owns the process-wide application and main loop while it lives. Exceptions
// thrown by the app's own handlers during an action reach the caller.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/geometry.h"

namespace plat::ui {

class View;
class ViewController;
class AlertController;
class BarButtonItem;
class NavigationController;

class Host {
public:
    // Takes over the main loop of the calling thread (virtual clock, nothing pending) and gives the
    // application a fresh state with `environment`.
    explicit Host(const Environment& environment = Environment::phone());
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    Application& app() { return Application::shared(); }

    // --- Lifecycle ---
    // Runs the application delegate's launch (options none when not given).
    bool launch(const std::optional<LaunchOptions>& options = std::nullopt);
    // Connects a new window scene; its delegate comes from the application's scene-delegate factory.
    std::shared_ptr<WindowScene> connectScene(const ConnectionOptions& options = {});
    // Enter the foreground and become active (every connected scene).
    void foreground();
    void resignActive();
    // Resigns active first when needed.
    void background();
    void terminate();
    void disconnectScene(const std::shared_ptr<WindowScene>& scene);
    // launch(), connectScene(), foreground().
    std::shared_ptr<WindowScene> start(const ConnectionOptions& options = {});

    // --- Delivery (to the first connected scene) ---
    bool deliverUrl(const std::string& url);
    bool deliverFile(const std::string& path);
    // The completion's answer, or none when the delegate did not call it.
    std::optional<bool> deliverQuickAction(const ShortcutItem& item);
    bool deliverUserActivity(const UserActivity& activity);

    // --- Touches (all false while the application ignores interaction) ---
    // Taps the centre of the view through hit testing (whatever lies on top gets it). False when the
    // view is not visible on screen or nothing handled the tap.
    bool tap(const std::shared_ptr<View>& view);
    bool tapAt(Point windowPoint);
    bool tapIdentifier(const std::string& accessibilityIdentifier);
    // The first visible view showing exactly this text.
    bool tapText(const std::string& text);
    // A bar button item of the visible navigation bars and toolbars, by accessibility identifier, else
    // by title or accessibility label. False when there is none or it is disabled.
    bool tapBarItem(const std::string& identifierOrTitle);
    // The back button of the visible navigation controller.
    bool tapBack();
    // Chooses the action of that title on the topmost alert or action sheet; false while the alert is
    // still animating in, for a disabled action, or for a title it does not have.
    bool chooseAlertAction(const std::string& title);
    // Taps outside the topmost popover (it is dismissed as a user would) or action sheet (its cancel
    // action is chosen). False when neither is shown or the dismissal was refused.
    bool tapOutside();
    // Swipes the topmost sheet down. False when there is no sheet (or it is still animating in) or it
    // refused.
    bool swipeDownSheet();
    // Runs the view's custom accessibility action of that name.
    bool performAccessibilityAction(const std::shared_ptr<View>& view, const std::string& name);

    // --- Environment ---
    void setUserInterfaceStyle(UserInterfaceStyle style);
    void setContentSizeCategory(ContentSizeCategory category);
    void setSizeClasses(SizeClass horizontal, SizeClass vertical);
    // A size transition (rotation, split view).
    void resizeScreen(Size size, bool animated = true);
    void setEnvironment(const Environment& environment, bool animated = false);
    void setVoiceOverRunning(bool on);

    // --- Reading the screen ---
    std::shared_ptr<Window> keyWindow() const;
    // Visible views with that accessibility identifier, front-most first.
    std::vector<std::shared_ptr<View>> findViews(const std::string& accessibilityIdentifier) const;
    std::shared_ptr<View> findView(const std::string& accessibilityIdentifier) const;
    // Visible views that show exactly `text`, front-most first (a view's own subviews are not searched
    // once it matched).
    std::vector<std::shared_ptr<View>> findViewsWithText(const std::string& text) const;
    // The controllers on screen from the window's root to the topmost presented one: each container
    // followed by its visible children.
    std::vector<std::shared_ptr<ViewController>> screenStack() const;
    std::shared_ptr<ViewController> topController() const;
    std::shared_ptr<AlertController> visibleAlert() const;
    // The navigation controller nearest the top of the screen stack.
    std::shared_ptr<NavigationController> visibleNavigationController() const;
    // The bar button items a user can see, navigation bars first.
    std::vector<std::shared_ptr<BarButtonItem>> visibleBarItems() const;

    // --- Time ---
    void advance(double seconds);
    void settle();

private:
    std::shared_ptr<WindowScene> firstScene() const;
};

}  // namespace plat::ui
