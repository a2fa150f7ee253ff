/*
 * Turns the stored style, tint, title attributes and separator flag into bar appearances. A setter
 * stores its value and then changes a copy of each bar's standard appearance, which goes back in
 * for both the standard and the scroll-edge state, so settings made earlier through other setters
 * are the starting point of the next one. The style is also chosen from the colour mode: in
 * init(), in viewDidLoad() and at each colour scheme change, and that choice replaces a style set
 * by hand. Where two steps write the same property, such as the shadow colour, the later call
 * wins.
 */
#include "base_screens/base_navigation_controller.h"

#include "base_screens/screen_colors.h"
#include "base_screens/screen_events.h"
#include "foundation/ui/color_scheme_manager.h"
#include "platform/runtime/notification_center.h"
#include "platform/ui/bars.h"
#include "platform/ui/view.h"

using plat::ui::BarAppearance;
using plat::ui::Color;

// The switch names each enumerator and has no default, so a compiler can warn when a new style is
// left out.
std::string BaseNavigationControllerBarStyleRawValue(BaseNavigationControllerBarStyle style) {
    switch (style) {
        case BaseNavigationControllerBarStyle::translucent: return "translucent";
        case BaseNavigationControllerBarStyle::opaque: return "opaque";
        case BaseNavigationControllerBarStyle::transparent: return "transparent";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "translucent";
}

// Compares with the texts of the function above, so the two stay inverse without a second table. A
// new style must be added to this list as well, or its text reads back as none. "opaque" gives the
// opaque style, "Opaque" gives none.
std::optional<BaseNavigationControllerBarStyle> BaseNavigationControllerBarStyleFromRawValue(std::string_view raw) {
    for (auto style : {BaseNavigationControllerBarStyle::translucent, BaseNavigationControllerBarStyle::opaque,
                       BaseNavigationControllerBarStyle::transparent})
        if (BaseNavigationControllerBarStyleRawValue(style) == raw) return style;
    return std::nullopt;
}

namespace {
// Sets `appearance` as a bar's standard and scroll-edge appearance.
void install(plat::ui::AppearanceBar& bar, const BarAppearance& appearance) {
    // Both states get the same appearance, so the bar does not change its look when the content is
    // scrolled to its edge.
    bar.setStandardAppearance(appearance);
    bar.setScrollEdgeAppearance(appearance);
}
}  // namespace

BaseNavigationController::BaseNavigationController() = default;

// Neither constructor touches the bars. Styling waits for init(), because a virtual call made in a
// constructor would not reach a subclass's override.
BaseNavigationController::BaseNavigationController(std::shared_ptr<plat::ui::ViewController> root)
    : NavigationController(std::move(root)) {}

void BaseNavigationController::init() {
    NavigationController::init();
    setInitialBarStyle();
}

// The style holds until the next updateAppearance(): transparent set in the dark mode becomes
// opaque at the next scheme change.
void BaseNavigationController::setBarStyle(BaseNavigationControllerBarStyle style) {
    barStyle_ = style;
    applyBarStyle();
}

void BaseNavigationController::setBarTintColor(std::optional<Color> color) {
    // None is stored and written through as no background colour, unlike the title attributes,
    // where none leaves the bar alone.
    barTintColor_ = std::move(color);
    applyBarTintColor();
}

void BaseNavigationController::setTitleTextAttributes(std::optional<plat::ui::TextAttributes> attributes) {
    titleTextAttributes_ = std::move(attributes);
    // After none, titleTextAttributes() returns none while the bar still shows the attributes set
    // before.
    if (!titleTextAttributes_) return;
    auto appearance = navigationBar()->standardAppearance();
    appearance.titleTextAttributes = *titleTextAttributes_;
    install(*navigationBar(), appearance);
}

void BaseNavigationController::setHideSeparatorLine(bool hide) {
    hideSeparatorLine_ = hide;
    applyHideSeparatorLine();
}

void BaseNavigationController::setInitialBarStyle() {
    // The same choice by mode is made in updateAppearance(); change both together, or the style
    // would switch when the view loads.
    barStyle_ = ColorSchemeManager::shared().colorMode() == KITColorMode::bright
                    ? BaseNavigationControllerBarStyle::translucent
                    : BaseNavigationControllerBarStyle::opaque;
    applyBarStyle();
}

void BaseNavigationController::setTranslucentStyleIfNotYetSet() {
    // Compares with the stored style, not with what the bars show, so a repeated call installs
    // nothing.
    if (barStyle_ != BaseNavigationControllerBarStyle::translucent)
        setBarStyle(BaseNavigationControllerBarStyle::translucent);
}

void BaseNavigationController::setOpaqueStyleIfNotYetSet() {
    if (barStyle_ != BaseNavigationControllerBarStyle::opaque) setBarStyle(BaseNavigationControllerBarStyle::opaque);
}

void BaseNavigationController::updateAppearance() {
    auto mode = ColorSchemeManager::shared().colorMode();
    view()->setBackgroundColor(mode == KITColorMode::dark ? screen_colors::darkerAssetColor(Color::blue())
                                                          : Color::systemBackground());
    barStyle_ = mode == KITColorMode::bright ? BaseNavigationControllerBarStyle::translucent
                                             : BaseNavigationControllerBarStyle::opaque;
    applyBarStyle();
}

// Resets only what the bars show. The stored style, tint, title attributes and separator flag
// stay, and the apply methods can put them back.
void BaseNavigationController::resetBarAppearances() {
    install(*navigationBar(), BarAppearance{});
    install(*toolbar(), BarAppearance{});
}

void BaseNavigationController::applyBarStyle() {
    // The two bars have different types, so both are cast to their common base to share one loop.
    // The raw pointers own nothing; the controller has to keep its bars while the loop runs.
    for (plat::ui::AppearanceBar* bar : {static_cast<plat::ui::AppearanceBar*>(navigationBar().get()),
                                         static_cast<plat::ui::AppearanceBar*>(toolbar().get())}) {
        auto appearance = bar->standardAppearance();
        switch (barStyle_) {
            case BaseNavigationControllerBarStyle::translucent: appearance.configureWithDefaultBackground(); break;
            case BaseNavigationControllerBarStyle::opaque: appearance.configureWithOpaqueBackground(); break;
            case BaseNavigationControllerBarStyle::transparent:
                appearance.configureWithTransparentBackground();
                // The separator line is the appearance's shadow, so it is cleared here along with
                // the background.
                appearance.shadowColor = Color::clear();
                break;
        }
        install(*bar, appearance);
    }
}

void BaseNavigationController::applyBarTintColor() {
    for (plat::ui::AppearanceBar* bar : {static_cast<plat::ui::AppearanceBar*>(navigationBar().get()),
                                         static_cast<plat::ui::AppearanceBar*>(toolbar().get())}) {
        auto appearance = bar->standardAppearance();
        // Only the background colour of the copy changes; its shadow and title attributes are
        // carried over.
        appearance.backgroundColor = barTintColor_;
        install(*bar, appearance);
    }
}

void BaseNavigationController::applyHideSeparatorLine() {
    for (plat::ui::AppearanceBar* bar : {static_cast<plat::ui::AppearanceBar*>(navigationBar().get()),
                                         static_cast<plat::ui::AppearanceBar*>(toolbar().get())}) {
        auto appearance = bar->standardAppearance();
        // False paints a light gray line rather than leaving the shadow as it was, so calling this
        // after the transparent style brings a line back.
        appearance.shadowColor = hideSeparatorLine_ ? Color::clear() : Color::lightGray();
        install(*bar, appearance);
    }
}

void BaseNavigationController::viewDidLoad() {
    NavigationController::viewDidLoad();
    // Sets the view's background, which init() leaves alone, and chooses the style again in case
    // the mode changed since then.
    updateAppearance();
    // The stored callback holds the controller weakly, so the registration does not keep it alive;
    // lock() then keeps it alive for the length of one call.
    std::weak_ptr<BaseNavigationController> weak = std::static_pointer_cast<BaseNavigationController>(selfController());
    // Held weakly by the centre: the registration ends with the controller.
    plat::rt::NotificationCenter::defaultCenter().addObserver(selfController(), KitlistColorSchemeDidChange,
                                                              [weak](const plat::rt::Notification& n) {
                                                                  if (auto me = weak.lock())
                                                                      me->onUIAppearanceDidChange(n);
                                                              });
}

plat::ui::InterfaceOrientationMask BaseNavigationController::supportedInterfaceOrientations() const {
    return NavigationController::supportedInterfaceOrientations();
}

plat::ui::StatusBarStyle BaseNavigationController::preferredStatusBarStyle() const {
    // Bright and undefined modes both get the default style; only dark asks for light content.
    return ColorSchemeManager::shared().colorMode() == KITColorMode::dark ? plat::ui::StatusBarStyle::lightContent
                                                                          : plat::ui::StatusBarStyle::defaultStyle;
}

// A true result from resendOnMain() means the notification was passed on, so this call ends
// without touching the bars.
void BaseNavigationController::onUIAppearanceDidChange(const plat::rt::Notification& notification) {
    // Posted from another thread, the change is taken on the main thread, where the colours are read.
    if (screen_events::resendOnMain(std::static_pointer_cast<BaseNavigationController>(selfController()),
                                    &BaseNavigationController::onUIAppearanceDidChange, notification))
        return;
    updateAppearance();
    // The status bar style depends on the colour mode too, so it has to be asked for again after
    // the change.
    setNeedsStatusBarAppearanceUpdate();
}
