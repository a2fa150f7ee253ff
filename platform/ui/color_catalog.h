#pragma once
// Named colours of the shipped colour table (resources/colors.json), the stand-in for an asset
// catalogue. An entry is "#RRGGBB" or "#RRGGBBAA", or an object {"light": ..., "dark": ...} whose
// colour resolves by the user-interface style.
#include <optional>
#include <string>

#include "platform/ui/color.h"

namespace plat::ui {

// The colour of that name; none when the table lacks it (or its entry is malformed, which is
// logged once when the table is read). The table is read on first use and again whenever the
// resources folder changes. Thread-safe.
std::optional<Color> colorNamed(const std::string& name);

}  // namespace plat::ui
