/*
 * Decorates views and builds a keyboard toolbar. The background picture is found again by its tag
 * and class, not through stored state, so repeated calls on one view reuse it; a new one gets its
 * motion from the parallax function. Colours are read once, while the toolbar is being made.
 */
#include "foundation/ui/kit_utils.h"

#include "foundation/ui/color_scheme_manager.h"
#include "platform/ui/bars.h"
#include "platform/ui/image_view.h"
#include "platform/ui/motion_effect.h"
#include "platform/ui/view.h"

namespace KITUtils {

void addParallaxEffect(const std::shared_ptr<plat::ui::View>& view, bool inverted, float amount) {
    if (!view) return;
    using plat::ui::InterpolatingMotionEffect;
    using plat::ui::InterpolatingMotionEffectType;
    // Inverting swaps the two ends: an amount of 10 gives -10 to 10 normally and 10 to -10 when
    // inverted.
    const double from = inverted ? amount : -amount;
    const double to = inverted ? -amount : amount;
    auto horizontal =
        std::make_shared<InterpolatingMotionEffect>("center.x", InterpolatingMotionEffectType::tiltAlongHorizontalAxis);
    auto vertical =
        std::make_shared<InterpolatingMotionEffect>("center.y", InterpolatingMotionEffectType::tiltAlongVerticalAxis);
    for (const auto& effect : {horizontal, vertical}) {
        effect->setMinimumRelativeValue(from);
        effect->setMaximumRelativeValue(to);
    }
    auto group = std::make_shared<plat::ui::MotionEffectGroup>();
    group->setMotionEffects({horizontal, vertical});
    view->addMotionEffect(group);
}

void addBackgroundImage(const std::shared_ptr<plat::ui::View>& view) {
    if (!view) return;
    // The first subview with the tag decides. An image view is reused; any other kind ends the
    // search, and a new picture is added beside it.
    for (const auto& subview : view->subviews()) {
        if (subview->tag() != kBackgroundImageTag) continue;
        if (std::dynamic_pointer_cast<plat::ui::ImageView>(subview)) {
            view->sendSubviewToBack(subview);
            return;
        }
        break;
    }
    // A missing picture gives an empty image view, which keeps the tag and the layout in place.
    auto imageView = plat::ui::make<plat::ui::ImageView>(plat::ui::Image::named(kBackgroundImageName));
    imageView->setTag(kBackgroundImageTag);
    imageView->setTranslatesAutoresizingMaskIntoConstraints(false);
    addParallaxEffect(imageView, true, 10);
    view->addSubview(imageView);
    // The constraints tie the picture to its parent, so they are activated only after it has been
    // added. They fix the centre alone and set no width or height.
    plat::ui::LayoutConstraint::activate({imageView->centerXAnchor().equalTo(view->centerXAnchor()),
                                          imageView->centerYAnchor().equalTo(view->centerYAnchor())});
    view->sendSubviewToBack(imageView);
}

std::shared_ptr<plat::ui::Toolbar> makeKeyboardToolbar(
    const std::optional<std::vector<std::shared_ptr<plat::ui::BarButtonItem>>>& items) {
    auto toolbar = plat::ui::make<plat::ui::Toolbar>();
    toolbar->setFrame({});
    toolbar->sizeToFit();
    auto& manager = ColorSchemeManager::shared();
    toolbar->setTintColor(ColorSchemeManager::assetColorOrBlue(
        ColorSchemeManager::colorAssetName(manager.cachedColorMode(), manager.storedColorScheme(), "main")));
    // Without a list of items the toolbar gets an empty one.
    toolbar->setItems(items.value_or(plat::ui::BarButtonItems{}), false);
    return toolbar;
}

}  // namespace KITUtils
