#pragma once
// Appearance defaults: values that views of a kind take when they are made, as the phone platform's
// appearance proxies style new views. Views made earlier keep what they have; a value set on a view
// afterwards wins. Main thread.
#include <optional>

#include "platform/ui/color.h"
#include "platform/ui/geometry.h"

namespace plat::ui::appearance {

struct Defaults {
    std::optional<Color> switchOnTintColor;
    std::optional<EdgeInsets> tableViewSeparatorInset;
    std::optional<EdgeInsets> tableViewCellSeparatorInset;
};

Defaults& current();
// Back to no defaults (a fresh process).
void reset();

}  // namespace plat::ui::appearance
