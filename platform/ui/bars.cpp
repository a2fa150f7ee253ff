#include "platform/ui/bars.h"

#include <algorithm>

#include "platform/ui/navigation_controller.h"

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
    shadowColor = Color::clear();
}

void AppearanceBar::showCustomViews(const BarButtonItems& items, const std::shared_ptr<View>& titleView) {
    std::vector<std::shared_ptr<View>> wanted;
    for (const auto& item : items)
        if (item && item->customView()) wanted.push_back(item->customView());
    if (titleView) wanted.push_back(titleView);
    for (auto& old : shownCustomViews_)
        if (std::find(wanted.begin(), wanted.end(), old) == wanted.end() && old->superview().get() == this)
            old->removeFromSuperview();
    // Lay the custom views out side by side, vertically centred.
    double x = 8;
    for (auto& v : wanted) {
        if (v->superview().get() != this) addSubview(v);
        Rect f = v->frame();
        if (v != titleView) {
            v->setFrame({x, (kHeight - f.height()) / 2, f.width(), f.height()});
            x += f.width() + 8;
        } else {
            v->setFrame({(frame().width() - f.width()) / 2, (kHeight - f.height()) / 2, f.width(), f.height()});
        }
    }
    shownCustomViews_ = std::move(wanted);
}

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

bool NavigationBar::showsBackButton() const {
    auto top = topItem();
    if (!top || !backItem() || top->hidesBackButton()) return false;
    return top->leftBarButtonItems().empty() || top->leftItemsSupplementBackButton();
}

void NavigationBar::refresh() {
    auto top = topItem();
    if (top) {
        top->setShowingBar(std::static_pointer_cast<NavigationBar>(self()));
        BarButtonItems all = top->leftBarButtonItems();
        all.insert(all.end(), top->rightBarButtonItems().begin(), top->rightBarButtonItems().end());
        showCustomViews(all, top->titleView());
    } else {
        showCustomViews({}, nullptr);
    }
}

void Toolbar::setItems(BarButtonItems items, bool) {
    std::erase(items, nullptr);
    items_ = std::move(items);
    showCustomViews(items_, nullptr);
}

}  // namespace plat::ui
