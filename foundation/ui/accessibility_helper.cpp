/*
 * Builds accessibility actions that run a closure and puts them at the head of a view's list. The
 * view's entry owns the action, the action owns its helper, and the helper points back weakly;
 * choosing the entry goes through the helper to the closure.
 */
#include "foundation/ui/accessibility_helper.h"

#include <vector>

#include "platform/ui/view.h"

bool AccessibilityCustomActionWithClosureHelper::onAction() {
    // The locked pointer keeps the action alive until the closure returns, even if its other
    // owners let go meanwhile.
    auto action = customAction.lock();
    if (!action || !action->closure) return false;
    // A copy: the closure may replace itself or drop the action while it runs.
    auto closure = action->closure;
    closure();
    return true;
}

std::shared_ptr<AccessibilityCustomActionWithClosure> AccessibilityCustomActionWithClosure::create(
    std::string name, std::function<void()> closure) {
    // The constructor is private, so make_shared could not reach it.
    std::shared_ptr<AccessibilityCustomActionWithClosure> action(
        new AccessibilityCustomActionWithClosure(std::move(name)));
    action->closure = std::move(closure);
    action->accessibilityActionWithClosureHelper = std::make_shared<AccessibilityCustomActionWithClosureHelper>();
    action->accessibilityActionWithClosureHelper->customAction = action;
    return action;
}

plat::ui::AccessibilityCustomAction AccessibilityCustomActionWithClosure::viewAction() {
    return {name_, [action = shared_from_this()] {
                auto target = action->accessibilityActionWithClosureHelper;
                return target && target->onAction();
            }};
}

void AccessibilityHelper::addCustomAction(const std::shared_ptr<plat::ui::View>& view, const std::string& name,
                                          std::function<void()> closure) {
    auto action = AccessibilityCustomActionWithClosure::create(name, std::move(closure));
    if (!view) return;
    std::vector<plat::ui::AccessibilityCustomAction> actions{action->viewAction()};
    const auto& existing = view->accessibilityCustomActions();
    // The setter takes a complete list, so the earlier actions are copied in behind the new one.
    actions.insert(actions.end(), existing.begin(), existing.end());
    view->setAccessibilityCustomActions(std::move(actions));
}
