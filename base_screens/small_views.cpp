/*
 * Enlarges the touch areas of small controls and keeps the progress circle's label colour across
 * tint changes. The hit tests share one function and differ only in the reaches they pass, given
 * in the order top, left, bottom, right.
 */
#include "base_screens/small_views.h"

#include "platform/runtime/invariant.h"
#include "platform/ui/label.h"

namespace {

// The view itself when it can take touches and `p` lies in its bounds grown by the reaches (left and
// top edges inside, right and bottom outside).
std::shared_ptr<plat::ui::View> enlargedHit(plat::ui::View& view, plat::ui::Point p, const plat::ui::EdgeInsets& reach,
                                            std::shared_ptr<plat::ui::View> self) {
    if (view.isHidden() || view.alpha() <= 0.01 || !view.isUserInteractionEnabled()) return nullptr;
    const plat::ui::Rect b = view.bounds();
    // A 22 by 22 button at origin 0,0 with reaches 10, 25, 10, 10 gets the area from -25,-10 with
    // width 22 + 25 + 10 = 57 and height 42.
    const plat::ui::Rect area{b.x() - reach.left, b.y() - reach.top, b.width() + reach.left + reach.right,
                              b.height() + reach.top + reach.bottom};
    return area.contains(p) ? self : nullptr;
}

}  // namespace

// --- KITCircularProgressView ---

void KITCircularProgressView::init() {
    KIT_ASSERT_MAIN_THREAD();
    CircularProgressView::init();
    setAccessibilityDisabled(true);
}

void KITCircularProgressView::setValueLabelTextColor(const plat::ui::Color& color) {
    KIT_ASSERT_MAIN_THREAD();
    // Without a label the colour is still stored below, and tintColorDidChange() can apply it
    // later.
    if (valueLabel()) valueLabel()->setTextColor(color);
    defaultValueLabelTextColor = color;
}

void KITCircularProgressView::tintColorDidChange() {
    KIT_ASSERT_MAIN_THREAD();
    CircularProgressView::tintColorDidChange();
    // Runs after the base class so that the stored colour is the one that stays on the label.
    if (defaultValueLabelTextColor && valueLabel()) valueLabel()->setTextColor(*defaultValueLabelTextColor);
}

std::shared_ptr<plat::ui::View> KITCircularProgressView::hitTest(plat::ui::Point p) {
    KIT_ASSERT_MAIN_THREAD();
    return enlargedHit(*this, p, {10, 5, 10, 35}, self());
}

// --- KITIncreasedHitTestButton ---

std::shared_ptr<plat::ui::View> KITIncreasedHitTestButton::hitTest(plat::ui::Point p) {
    KIT_ASSERT_MAIN_THREAD();
    return enlargedHit(*this, p, {10, 25, 10, 10}, self());
}

// --- IncreasedHitButton ---

std::shared_ptr<plat::ui::View> IncreasedHitButton::hitTest(plat::ui::Point p) {
    KIT_ASSERT_MAIN_THREAD();
    return enlargedHit(*this, p, expandEdges, self());
}
