#pragma once
// The pack screen's filter button: the filter icon with the filter's name beside it, in the toolbar.
#include "platform/ui/controls.h"

class KITFilterButton : public plat::ui::Button {
public:
    using plat::ui::Button::Button;
    // The fitted size widened and heightened by the title's insets, so a moved title keeps its room.
    plat::ui::Size intrinsicContentSize() const override;
    const char* className() const override { return "KITFilterButton"; }
};
