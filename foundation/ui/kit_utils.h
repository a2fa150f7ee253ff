#pragma once
// View utilities shared by the screens. Other subsystems add their own operations to the namespace.
#include <memory>
#include <optional>
#include <vector>

namespace plat::ui {
class View;
class Toolbar;
class BarButtonItem;
}  // namespace plat::ui

namespace KITUtils {

// The tag of the suitcase picture that addBackgroundImage puts behind a screen's content.
inline constexpr long kBackgroundImageTag = 18900;
inline constexpr const char* kBackgroundImageName = "suitcase";

// Adds one motion-effect group that moves the view's centre by up to `amount` points along both
// tilt axes (against the tilt when inverted).
void addParallaxEffect(const std::shared_ptr<plat::ui::View>& view, bool inverted, float amount);

// Puts the "suitcase" picture (tag 18900), centred and with an inverted parallax of 10, behind the
// view's content; when the view already has it, only sends it to the back.
void addBackgroundImage(const std::shared_ptr<plat::ui::View>& view);

// A toolbar for a keyboard's accessory view, tinted with the scheme's "main" colour of the cached
// mode (blue when missing), holding `items`.
std::shared_ptr<plat::ui::Toolbar> makeKeyboardToolbar(
    const std::optional<std::vector<std::shared_ptr<plat::ui::BarButtonItem>>>& items);

}  // namespace KITUtils
