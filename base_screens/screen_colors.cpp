/*
 * Paints a screen's background and navigation bar for the mode the caller passes in, while the
 * dark bar tint also follows the colour scheme current at the time of the call.
 */
#include "base_screens/screen_colors.h"

#include "base_screens/base_navigation_controller.h"
#include "foundation/ui/kit_utils.h"
#include "platform/ui/color_catalog.h"
#include "platform/ui/image.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

using plat::ui::Color;

namespace screen_colors {

bool isDarkMode() { return ColorSchemeManager::shared().colorMode() == KITColorMode::dark; }

Color darkerAssetColor(const Color& fallback) {
    auto name =
        ColorSchemeManager::colorAssetName(KITColorMode::dark, ColorSchemeManager::currentColorScheme(), "darker");
    return plat::ui::colorNamed(name).value_or(fallback);
}

void applyScreenBackground(plat::ui::View& view, bool dark, bool showPicture) {
    if (auto pattern = plat::ui::Image::named(dark ? "vintagebg" : "bg"))
        view.setBackgroundColor(Color::pattern(pattern));
    // shared_from_this() needs a view already owned by a shared_ptr, so a call from the view's
    // constructor would throw.
    auto self = std::static_pointer_cast<plat::ui::View>(view.shared_from_this());
    // viewWithTag() also searches the view itself, hence the identity check: a view that carries
    // the tag must not be taken off its own superview.
    if (showPicture) {
        KITUtils::addBackgroundImage(self);
    } else if (auto picture = view.viewWithTag(KITUtils::kBackgroundImageTag); picture && picture.get() != &view) {
        picture->removeFromSuperview();
    }
}

void applyNavigationColors(const plat::ui::ViewController& screen, bool dark) {
    auto nav = std::dynamic_pointer_cast<BaseNavigationController>(screen.navigationController());
    if (!nav) return;
    // Without the asset, dark mode starts from plain blue and darkens it by the same 0.1.
    nav->setBarTintColor(dark ? darkerAssetColor(Color::blue()).darker(0.1) : Color::systemBackground());
    plat::ui::TextAttributes title;
    title.foregroundColor = dark ? Color::whiteColor() : Color::label();
    nav->setTitleTextAttributes(title);
    auto target = dark ? BaseNavigationControllerBarStyle::opaque : BaseNavigationControllerBarStyle::translucent;
    if (nav->barStyle() != target) nav->setBarStyle(target);
}

}  // namespace screen_colors
