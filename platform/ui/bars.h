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
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool on) { translucent_ = on; }

    static constexpr double kHeight = 44;
    Size sizeThatFits(Size size) const override { return {size.width > 0 ? size.width : frame().width(), kHeight}; }

    // Where each shown item sits, in the bar's coordinates (spaces included), in the order of the items.
    struct ItemFrame {
        std::shared_ptr<BarButtonItem> item;
        Rect frame;
    };
    virtual std::vector<ItemFrame> itemFrames() const { return {}; }
    // The rectangle of one shown item; none when the bar does not show it.
    std::optional<Rect> frameOfItem(const BarButtonItem& item) const;
    void layoutSubviews() override { placeItemViews(); }

protected:
    // How wide an item is by itself: its custom view's width, its set width, its title's width with
    // padding, or an icon's touch width; spaces take none.
    static double naturalWidth(const BarButtonItem& item);
    // The custom views of the items and the title view become subviews at their places.
    virtual void placeItemViews() {}
    void showCustomViews(const std::vector<ItemFrame>& frames, const std::shared_ptr<View>& titleView);

private:
    BarAppearance standard_;
    std::optional<BarAppearance> scrollEdge_;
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

    void setNavigationController(const std::shared_ptr<NavigationController>& nav) { nav_ = nav; }
    // The top item changed (or one of its items did).
    void refresh();
    // Left items from the left edge inwards (after the back button), right items from the right edge.
    std::vector<ItemFrame> itemFrames() const override;
    const char* className() const override { return "NavigationBar"; }

protected:
    void placeItemViews() override;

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
    // Side by side from the leading edge; flexible spaces share what is left over.
    std::vector<ItemFrame> itemFrames() const override;
    const char* className() const override { return "Toolbar"; }

protected:
    void placeItemViews() override;

private:
    BarButtonItems items_;
};

}  // namespace plat::ui
