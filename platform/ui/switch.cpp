#include "platform/ui/switch.h"

namespace plat::ui {

Switch::Switch() = default;
Switch::Switch(const Rect& frame) : Control(frame) {}

bool Switch::handleTap(Point) { return userToggle(); }

bool Switch::userToggle() {
    if (!isEnabled()) return false;
    auto keep = shared_from_this();
    on_ = !on_;
    sendActions(control_event::valueChanged);
    return true;
}

}  // namespace plat::ui
