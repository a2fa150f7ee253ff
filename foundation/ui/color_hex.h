#pragma once
// Colours written as six hexadecimal digits, "RRGGBB" (no leading "#").
#include <string_view>

#include "platform/ui/color.h"

// An opaque colour from the pairs at positions 0-1, 2-3 and 4-5. A pair that is missing or is not two
// hexadecimal digits reads as 0; characters after the sixth are ignored.
plat::ui::Color colorWithHex(std::string_view hex);
