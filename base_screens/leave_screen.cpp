#include "base_screens/leave_screen.h"

#include <algorithm>

#include "platform/ui/navigation_controller.h"
#include "platform/ui/view_controller.h"

bool KITLeaveScreenIfGone(plat::ui::ViewController& screen, const std::shared_ptr<plat::store::ManagedObject>& object) {
    if (!object || !object->isDeleted()) return false;
    // What the screen shows over itself belongs to it and goes first: it would stay behind on the
    // screen under this one, or keep the dismissal below from reaching this screen's presentation.
    if (screen.presentedViewController()) screen.dismiss(false);
    if (auto nav = screen.navigationController()) {
        const auto& stack = nav->viewControllers();
        auto it = std::find_if(stack.begin(), stack.end(), [&](const auto& c) { return c.get() == &screen; });
        if (it != stack.end() && it != stack.begin()) {
            nav->popToViewController(*(it - 1), true);
            return true;
        }
        if (nav->presentingViewController()) nav->dismiss(true);
        return true;
    }
    if (screen.presentingViewController()) screen.dismiss(true);
    return true;
}
