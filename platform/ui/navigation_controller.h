#pragma once
// A stack of screens with a navigation bar and a toolbar. Push, pop, pop to root and set-stack give
// the appearance callbacks in the phone platform's order (the covered screen's will-disappear, the new
// top's will-appear, then the two did- callbacks when the transition has finished).
#include <memory>
#include <vector>

#include "platform/ui/view_controller.h"

namespace plat::ui {

class NavigationBar;
class Toolbar;
struct PendingTransition;

class NavigationController : public ViewController {
public:
    NavigationController();
    explicit NavigationController(std::shared_ptr<ViewController> root);
    ~NavigationController() override;
    void init() override;

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated);
    // Refused (logged) for a controller that is already in a stack, has a parent or is presented.
    void pushViewController(const std::shared_ptr<ViewController>& controller, bool animated);
    // None when only the root is left.
    std::shared_ptr<ViewController> popViewController(bool animated);
    // Only the top and the root get appearance callbacks; the screens between just leave.
    std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToViewController(const std::shared_ptr<ViewController>& controller,
                                                                     bool animated);

    std::shared_ptr<ViewController> topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
    // What the user sees: a controller presented over the stack, else the top.
    std::shared_ptr<ViewController> visibleViewController() const;

    const std::shared_ptr<NavigationBar>& navigationBar() const { return navigationBar_; }
    bool isNavigationBarHidden() const;
    void setNavigationBarHidden(bool hidden, bool animated = false);
    // The toolbar shows the top screen's toolbar items; it starts hidden.
    const std::shared_ptr<Toolbar>& toolbar() const { return toolbar_; }
    bool isToolbarHidden() const;
    void setToolbarHidden(bool hidden, bool animated = false);

    // The root's answer (the platform default while the stack is empty).
    InterfaceOrientationMask supportedInterfaceOrientations() const override;
    bool shouldAutorotate() const override;
    // Set explicitly, else the top screen's.
    Size preferredContentSize() const override;
    std::vector<std::shared_ptr<ViewController>> childrenForAppearance() const override;
    void loadView() override;
    const char* className() const override { return "NavigationController"; }

    // Finishes a running push or pop at once (a new one starts only after it).
    void finishTransition();

private:
    friend class ViewController;
    void showTopView();
    void toolbarItemsChanged(const ViewController& controller);
    void layoutContent();
    void transitionTo(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to,
                      bool animated, std::function<void()> done);

    std::shared_ptr<ViewController> pendingRoot_;
    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<NavigationBar> navigationBar_;
    std::shared_ptr<Toolbar> toolbar_;
    std::shared_ptr<View> contentView_;
    std::weak_ptr<PendingTransition> transition_;  // the loop owns it
};

}  // namespace plat::ui
