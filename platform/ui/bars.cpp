/*
 * Places the items of a navigation bar or toolbar and keeps their custom views as subviews at
 * those places. Each bar's itemFrames() works its rectangles out afresh from the current items,
 * with naturalWidth() giving the widths, and showCustomViews() then makes the subviews match. The
 * toolbar holds its own items; the navigation bar holds none and reads them from its controller's
 * screens through a weak pointer, so it turns empty when the controller goes. Layout, refresh()
 * and setItems() all end in showCustomViews().
 */
#include "platform/ui/bars.h"

#include <algorithm>

#include "platform/ui/font.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/text.h"

namespace plat::ui {

Color BarAppearance::defaultShadowColor() {
    static const Color c = Color::black().withAlpha(0.3);
    return c;
}

void BarAppearance::configureWithDefaultBackground() {
    background = BarBackground::defaultBackground;
    backgroundColor.reset();
    shadowColor = defaultShadowColor();
}

void BarAppearance::configureWithOpaqueBackground() {
    background = BarBackground::opaque;
    backgroundColor = Color::systemBackground();
    shadowColor = defaultShadowColor();
}

void BarAppearance::configureWithTransparentBackground() {
    background = BarBackground::transparent;
    backgroundColor = Color::clear();
    // A set but clear colour, not an empty optional, so this appearance does not compare equal to
    // one without a shadow colour.
    shadowColor = Color::clear();
}

namespace {
constexpr double kEdgeMargin = 8;
constexpr double kItemGap = 8;
constexpr double kIconWidth = 44;
constexpr double kTitlePadding = 16;

bool isFlexible(const BarButtonItem& item) { return item.systemItem() == BarButtonSystemItem::flexibleSpace; }

// A custom view keeps its height, centred; other items take the bar's height.
Rect itemRect(const BarButtonItem& item, double x, double width) {
    if (item.customView()) {
        double h = item.customView()->frame().height();
        // A view 30 high gets y = (44 - 30) / 2 = 7; one taller than the bar gets a negative y and
        // sticks out equally at both ends.
        return {x, (AppearanceBar::kHeight - h) / 2, width, h};
    }
    return {x, 0, width, AppearanceBar::kHeight};
}
}  // namespace

// The order of the checks decides: a custom view beats everything, a flexible space ignores a set
// width, and a fixed space without a width stays at 0 instead of falling through to the icon
// width.
double AppearanceBar::naturalWidth(const BarButtonItem& item) {
    if (item.customView()) return item.customView()->frame().width();
    if (isFlexible(item)) return 0;
    if (item.width() > 0 || item.systemItem() == BarButtonSystemItem::fixedSpace) return item.width();
    auto title = item.displayTitle();
    if (!title.empty()) return text::measure(title, Font::systemFont(17)).width + kTitlePadding;
    return kIconWidth;
}

// Items are matched by address, so a second item with the same contents is not found.
std::optional<Rect> AppearanceBar::frameOfItem(const BarButtonItem& item) const {
    for (const auto& f : itemFrames())
        if (f.item.get() == &item) return f.frame;
    return std::nullopt;
}

void AppearanceBar::showCustomViews(const std::vector<ItemFrame>& frames, const std::shared_ptr<View>& titleView) {
    std::vector<std::shared_ptr<View>> wanted;
    for (const auto& f : frames)
        if (f.item->customView()) wanted.push_back(f.item->customView());
    if (titleView) wanted.push_back(titleView);
    // A view that has meanwhile moved to another parent is left there; only children of this bar
    // are taken out.
    for (auto& old : shownCustomViews_)
        if (std::find(wanted.begin(), wanted.end(), old) == wanted.end() && old->superview().get() == this)
            old->removeFromSuperview();
    for (const auto& f : frames) {
        auto& v = f.item->customView();
        if (!v) continue;
        if (v->superview().get() != this) addSubview(v);
        if (!(v->frame() == f.frame)) v->setFrame(f.frame);
    }
    if (titleView) {
        if (titleView->superview().get() != this) addSubview(titleView);
        Rect t = titleView->frame();
        // Centred on the whole bar whatever room the items take: in a bar 320 wide, a 100 by 30
        // view goes to x 110, y 7.
        Rect centred{(frame().width() - t.width()) / 2, (kHeight - t.height()) / 2, t.width(), t.height()};
        if (!(t == centred)) titleView->setFrame(centred);
    }
    shownCustomViews_ = std::move(wanted);
}

std::vector<AppearanceBar::ItemFrame> Toolbar::itemFrames() const {
    std::vector<ItemFrame> out;
    // The size is unsigned, so the gap count below would wrap round for an empty list.
    if (items_.empty()) return out;
    double fixed = 0;
    int flexible = 0;
    for (const auto& item : items_) {
        fixed += naturalWidth(*item);
        if (isFlexible(*item)) ++flexible;
    }
    fixed += kItemGap * double(items_.size() - 1);
    // At width 320, two 44-wide icons around one flexible space use 88 + 16 = 104, which leaves
    // 320 - 16 - 104 = 200 for the space. In a bar that is too narrow the flexible spaces shrink
    // to 0 and the items keep their widths.
    double spare = std::max(0.0, frame().width() - 2 * kEdgeMargin - fixed);
    double flexWidth = flexible ? spare / flexible : 0;
    double x = kEdgeMargin;
    for (const auto& item : items_) {
        double w = isFlexible(*item) ? flexWidth : naturalWidth(*item);
        out.push_back({item, itemRect(*item, x, w)});
        x += w + kItemGap;
    }
    return out;
}

void Toolbar::placeItemViews() { showCustomViews(itemFrames(), nullptr); }

std::vector<AppearanceBar::ItemFrame> NavigationBar::itemFrames() const {
    std::vector<ItemFrame> out;
    auto top = topItem();
    if (!top) return out;
    double x = kEdgeMargin;
    if (showsBackButton()) {
        auto back = backItem();
        // A back title set to the empty string counts as set: it does not fall back to the item's
        // title and takes no title width.
        std::string title = back ? back->backButtonTitle().value_or(back->title()) : std::string();
        x += kIconWidth / 2 + (title.empty() ? 0 : text::measure(title, Font::systemFont(17)).width) + kItemGap;
    }
    for (const auto& item : top->leftBarButtonItems()) {
        double w = naturalWidth(*item);
        out.push_back({item, itemRect(*item, x, w)});
        x += w + kItemGap;
    }
    // Runs from the right edge inwards, so the first right item is the outermost: at width 320,
    // items of 44 and 60 start at 268 and 200.
    double right = frame().width() - kEdgeMargin;
    for (const auto& item : top->rightBarButtonItems()) {
        double w = naturalWidth(*item);
        out.push_back({item, itemRect(*item, right - w, w)});
        right -= w + kItemGap;
    }
    return out;
}

void NavigationBar::placeItemViews() {
    auto top = topItem();
    showCustomViews(itemFrames(), top ? top->titleView() : nullptr);
}

// A snapshot in stack order, the top screen's item last, which topItem() and backItem() rely on.
std::vector<std::shared_ptr<NavigationItem>> NavigationBar::items() const {
    std::vector<std::shared_ptr<NavigationItem>> out;
    if (auto nav = nav_.lock())
        for (auto& vc : nav->viewControllers()) out.push_back(vc->navigationItem());
    return out;
}

std::shared_ptr<NavigationItem> NavigationBar::topItem() const {
    auto all = items();
    return all.empty() ? nullptr : all.back();
}

std::shared_ptr<NavigationItem> NavigationBar::backItem() const {
    auto all = items();
    return all.size() < 2 ? nullptr : all[all.size() - 2];
}

// Left items take the back button's place unless the top item says they supplement it.
bool NavigationBar::showsBackButton() const {
    auto top = topItem();
    if (!top || !backItem() || top->hidesBackButton()) return false;
    return top->leftBarButtonItems().empty() || top->leftItemsSupplementBackButton();
}

void NavigationBar::refresh() {
    auto top = topItem();
    if (top) {
        top->setShowingBar(std::static_pointer_cast<NavigationBar>(self()));
        showCustomViews(itemFrames(), top->titleView());
    } else {
        // Empty input still matters: it takes out the custom views left from the last top item.
        showCustomViews({}, nullptr);
    }
}

void Toolbar::setItems(BarButtonItems items, bool) {
    // Nulls must go first, since itemFrames() dereferences every item.
    std::erase(items, nullptr);
    items_ = std::move(items);
    showCustomViews(itemFrames(), nullptr);
}

}  // namespace plat::ui
