#pragma once
// Accessibility custom actions that run a closure, added in front of a view's other actions.
#include <functional>
#include <memory>
#include <string>

namespace plat::ui {
class View;
class ViewController;
struct AccessibilityCustomAction;
}  // namespace plat::ui

class AccessibilityCustomActionWithClosure;

// The action's target. It holds the action weakly, which breaks the cycle between the two.
class AccessibilityCustomActionWithClosureHelper {
public:
    std::weak_ptr<AccessibilityCustomActionWithClosure> customAction;
    // Runs the action's closure; nothing when the action or its closure is gone. Answers whether a
    // closure ran.
    bool onAction();
};

class AccessibilityCustomActionWithClosure : public std::enable_shared_from_this<AccessibilityCustomActionWithClosure> {
public:
    // The only way to make one: a name and a closure (which may be empty).
    static std::shared_ptr<AccessibilityCustomActionWithClosure> create(std::string name,
                                                                        std::function<void()> closure);

    const std::string& name() const { return name_; }
    std::function<void()> closure;
    std::shared_ptr<AccessibilityCustomActionWithClosureHelper> accessibilityActionWithClosureHelper;

    // The entry a view keeps: it owns this action, and choosing it calls the helper's onAction.
    plat::ui::AccessibilityCustomAction viewAction();

private:
    explicit AccessibilityCustomActionWithClosure(std::string name) : name_(std::move(name)) {}
    std::string name_;
};

class AccessibilityHelper {
public:
    std::weak_ptr<plat::ui::ViewController> viewController;

    // Puts a new action named `name` running `closure` in front of the view's actions. Without a view
    // the action is dropped.
    void addCustomAction(const std::shared_ptr<plat::ui::View>& view, const std::string& name,
                         std::function<void()> closure);
};
