#pragma once
// The navigation controller of every stack: keeps the bar style, tint, title attributes and separator
// and applies each to the navigation bar and the toolbar the moment it is set (title attributes: the
// navigation bar only), follows the colour scheme for its whole life, and takes its orientations from
// the root of its stack.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/color.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/text.h"

namespace plat::rt {
struct Notification;
}

enum class BaseNavigationControllerBarStyle { translucent, opaque, transparent };

// "translucent", "opaque", "transparent".
std::string BaseNavigationControllerBarStyleRawValue(BaseNavigationControllerBarStyle style);
// None for any other text (letter case counts).
std::optional<BaseNavigationControllerBarStyle> BaseNavigationControllerBarStyleFromRawValue(std::string_view raw);

class BaseNavigationController : public plat::ui::NavigationController {
public:
    BaseNavigationController();
    explicit BaseNavigationController(std::shared_ptr<plat::ui::ViewController> root);
    void init() override;

    BaseNavigationControllerBarStyle barStyle() const { return barStyle_; }
    void setBarStyle(BaseNavigationControllerBarStyle style);
    const std::optional<plat::ui::Color>& barTintColor() const { return barTintColor_; }
    void setBarTintColor(std::optional<plat::ui::Color> color);
    const std::optional<plat::ui::TextAttributes>& titleTextAttributes() const { return titleTextAttributes_; }
    // None keeps what the bar shows.
    void setTitleTextAttributes(std::optional<plat::ui::TextAttributes> attributes);
    bool hideSeparatorLine() const { return hideSeparatorLine_; }
    void setHideSeparatorLine(bool hide);

    // Translucent in the bright mode, opaque in the undefined and dark modes.
    virtual void setInitialBarStyle();
    virtual void setTranslucentStyleIfNotYetSet();
    virtual void setOpaqueStyleIfNotYetSet();
    virtual void updateAppearance();
    virtual void resetBarAppearances();
    virtual void applyBarStyle();
    virtual void applyBarTintColor();
    virtual void applyHideSeparatorLine();

    void viewDidLoad() override;
    plat::ui::InterfaceOrientationMask supportedInterfaceOrientations() const override;
    plat::ui::StatusBarStyle preferredStatusBarStyle() const override;
    // Observer of "KitlistColorSchemeDidChange".
    void onUIAppearanceDidChange(const plat::rt::Notification& notification);

    const char* className() const override { return "BaseNavigationController"; }

private:
    BaseNavigationControllerBarStyle barStyle_ = BaseNavigationControllerBarStyle::translucent;
    std::optional<plat::ui::Color> barTintColor_;
    std::optional<plat::ui::TextAttributes> titleTextAttributes_;
    bool hideSeparatorLine_ = false;
};
