/*
 * Flips an on/off control for its user and reports the change; a disabled one stays as it is.
 */
#include "platform/ui/switch.h"

#include "platform/ui/appearance.h"

namespace plat::ui {

Switch::Switch() : onTint_(appearance::current().switchOnTintColor) {}
Switch::Switch(const Rect& frame) : Control(frame), onTint_(appearance::current().switchOnTintColor) {}

bool Switch::handleTap(Point) { return userToggle(); }

bool Switch::userToggle() {
    if (!isEnabled()) return false;
    auto keep = shared_from_this();
    // Flipped before sending, so a handler reads the new state.
    on_ = !on_;
    sendActions(control_event::valueChanged);
    return true;
}

}  // namespace plat::ui
