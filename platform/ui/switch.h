#pragma once
// An on/off switch. Setting it in code sends nothing; a user's toggle (a tap, or the host's
// toggleSwitch) flips it and sends value-changed.
#include <optional>

#include "platform/ui/controls.h"

namespace plat::ui {

class Host;

class Switch : public Control {
public:
    Switch();
    explicit Switch(const Rect& frame);

    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false) { on_ = on; }
    const std::optional<Color>& onTintColor() const { return onTint_; }
    void setOnTintColor(std::optional<Color> color) { onTint_ = std::move(color); }

    bool handleTap(Point p) override;
    Size sizeThatFits(Size) const override { return {51, 31}; }
    Size intrinsicContentSize() const override { return {51, 31}; }
    const char* className() const override { return "Switch"; }

private:
    friend class Host;
    // The user's toggle: flips the switch and sends value-changed. False while disabled.
    bool userToggle();

    bool on_ = false;
    std::optional<Color> onTint_;
};

}  // namespace plat::ui
