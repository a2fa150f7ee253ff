#pragma once
// Colour rules the base screens and the navigation controller share.
#include "foundation/ui/color_scheme_manager.h"
#include "platform/ui/color.h"

namespace plat::ui {
class View;
class ViewController;
}  // namespace plat::ui

namespace screen_colors {

// Whether the shared colour manager's mode is dark (undefined counts as not dark).
bool isDarkMode();
// The current scheme's dark-mode "darker" colour; `fallback` when the colour table lacks it.
plat::ui::Color darkerAssetColor(const plat::ui::Color& fallback);

// The "vintagebg" (dark) or "bg" pattern as the view's background (unchanged when the image is
// missing), then the background picture (tag 18900) added or sent to the back, or removed.
void applyScreenBackground(plat::ui::View& view, bool dark, bool showPicture);
// The bar tint, title colour and bar style of the screen's navigation controller when that is a
// BaseNavigationController; the style only when it differs.
void applyNavigationColors(const plat::ui::ViewController& screen, bool dark);

}  // namespace screen_colors
