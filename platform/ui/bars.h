#pragma once
// The navigation bar and the toolbar, with the appearance values that style them.
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/bar_items.h"
#include "platform/ui/text.h"
#include "platform/ui/view.h"

namespace plat::ui {

class NavigationController;

enum class BarBackground { defaultBackground, opaque, transparent };

// How a bar is drawn. A new appearance has the default (translucent) background.
struct BarAppearance {
    BarBackground background = BarBackground::defaultBackground;
    // None: the background kind's own colour.
    std::optional<Color> backgroundColor;
    // The separator line under (or over) the bar.
    std::optional<Color> shadowColor = defaultShadowColor();
    TextAttributes titleTextAttributes;

    // Each resets the background and the shadow; the title attributes stay.
    void configureWithDefaultBackground();
    void configureWithOpaqueBackground();
    void configureWithTransparentBackground();
    static Color defaultShadowColor();

    friend bool operator==(const BarAppearance&, const BarAppearance&) = default;
};

class AppearanceBar : public View {
public:
    const BarAppearance& standardAppearance() const { return standard_; }
    void setStandardAppearance(const BarAppearance& appearance) { standard_ = appearance; }
    // None: the standard appearance is used at the scroll edge too.
    const std::optional<BarAppearance>& scrollEdgeAppearance() const { return scrollEdge_; }
    void setScrollEdgeAppearance(std::optional<BarAppearance> appearance) { scrollEdge_ = std::move(appearance); }
    const std::optional<BarAppearance>& compactAppearance() const { return compact_; }
    void setCompactAppearance(std::optional<BarAppearance> appearance) { compact_ = std::move(appearance); }
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool on) { translucent_ = on; }

    static constexpr double kHeight = 44;
    Size sizeThatFits(Size size) const override { return {size.width > 0 ? size.width : frame().width(), kHeight}; }

protected:
    // Shows the custom views of `items` as subviews, in order.
    void showCustomViews(const BarButtonItems& items, const std::shared_ptr<View>& titleView);

private:
    BarAppearance standard_;
    std::optional<BarAppearance> scrollEdge_, compact_;
    bool translucent_ = true;
    std::vector<std::shared_ptr<View>> shownCustomViews_;
};

class NavigationBar : public AppearanceBar {
public:
    // The top screen's item and the one below it (whose title the back button shows).
    std::shared_ptr<NavigationItem> topItem() const;
    std::shared_ptr<NavigationItem> backItem() const;
    std::vector<std::shared_ptr<NavigationItem>> items() const;
    // Whether the back button shows for the top item.
    bool showsBackButton() const;
    bool prefersLargeTitles() const { return largeTitles_; }
    void setPrefersLargeTitles(bool on) { largeTitles_ = on; }

    void setNavigationController(const std::shared_ptr<NavigationController>& nav) { nav_ = nav; }
    // The top item changed (or one of its items did).
    void refresh();
    const char* className() const override { return "NavigationBar"; }

private:
    std::weak_ptr<NavigationController> nav_;
    bool largeTitles_ = false;
};

class Toolbar : public AppearanceBar {
public:
    const BarButtonItems& items() const { return items_; }
    void setItems(BarButtonItems items, bool animated = false);
    // As tall as a bar; as wide as whatever places it.
    Size intrinsicContentSize() const override { return {-1, kHeight}; }
    const char* className() const override { return "Toolbar"; }

private:
    BarButtonItems items_;
};

}  // namespace plat::ui
