/*
 * Moves a window over larger content by changing the bounds origin, then notifies subclasses
 * through contentWindowDidChange() and the delegate through its callbacks. Inset changes,
 * scrollRectToVisible() and drags all move it through setContentOffset(). That method accepts any
 * offset; the latter two clamp theirs to the reachable range first.
 */
#include "platform/ui/scroll_view.h"

#include <algorithm>

#include "platform/runtime/main_queue.h"

namespace plat::ui {

ScrollView::ScrollView() = default;
ScrollView::ScrollView(const Rect& frame) : View(frame) {}

void ScrollView::setFrame(const Rect& frame) {
    Size old = this->frame().size;
    View::setFrame(frame);
    if (!(old == frame.size)) contentWindowDidChange();
}

void ScrollView::setContentOffset(Point offset, bool animated) {
    Rect b = bounds();
    if (!(b.origin == offset)) {
        setBounds({offset, b.size});
        // The subclass hook runs before the delegate, which therefore sees the subclass already
        // updated.
        contentWindowDidChange();
        if (auto d = scrollDelegate()) d->scrollViewDidScroll(*this);
    }
    // An animated call reports its end even when the offset was already right, so a caller waiting
    // for it is not left hanging.
    if (!animated) return;
    std::weak_ptr<ScrollView> weak = std::static_pointer_cast<ScrollView>(self());
    rt::MainQueue::shared().async([weak] {
        auto me = weak.lock();
        if (!me) return;
        if (auto d = me->scrollDelegate()) d->scrollViewDidEndScrollingAnimation(*me);
    });
}

void ScrollView::setContentSize(Size size) {
    if (contentSize_ == size) return;
    contentSize_ = size;
    contentWindowDidChange();
}

void ScrollView::setContentInset(const EdgeInsets& inset) {
    if (contentInset_ == inset) return;
    contentInset_ = inset;
    adoptAdjustedInset();
    contentWindowDidChange();
}

EdgeInsets ScrollView::adjustedContentInset() const {
    EdgeInsets in = contentInset_;
    if (insetAdjustment_ == ContentInsetAdjustmentBehavior::automatic) {
        EdgeInsets safe = safeAreaInsets();
        in.top += safe.top;
        in.bottom += safe.bottom;
    }
    return in;
}

void ScrollView::setContentInsetAdjustmentBehavior(ContentInsetAdjustmentBehavior behavior) {
    if (insetAdjustment_ == behavior) return;
    insetAdjustment_ = behavior;
    adoptAdjustedInset();
    contentWindowDidChange();
}

// With no inset and offset 0, a new top inset of 44 moves the offset to -44, while content
// scrolled to 100 stays there. The new inset is stored before the move, so a nested call from a
// scroll callback finds nothing to do.
void ScrollView::adoptAdjustedInset() {
    EdgeInsets now = adjustedContentInset();
    if (now == adoptedInset_) return;
    Point o = contentOffset();
    bool atTop = o.y == -adoptedInset_.top;
    bool atLeft = o.x == -adoptedInset_.left;
    adoptedInset_ = now;
    if (atTop) o.y = -now.top;
    if (atLeft) o.x = -now.left;
    setContentOffset(o, false);
}

void ScrollView::layoutSubviews() {
    View::layoutSubviews();
    // The safe area can change without passing through a setter here, so layout checks it again.
    adoptAdjustedInset();
}

void ScrollView::setScrollIndicatorInsets(const EdgeInsets& insets) {
    verticalIndicatorInsets_ = insets;
    horizontalIndicatorInsets_ = insets;
}

Point ScrollView::minimumContentOffset() const {
    EdgeInsets in = adjustedContentInset();
    return {-in.left, -in.top};
}

Point ScrollView::maximumContentOffset() const {
    Point min = minimumContentOffset();
    EdgeInsets in = adjustedContentInset();
    Size s = bounds().size;
    // Content 1000 high with a bottom inset of 34 in a 600 high view ends at 434. Short content
    // would end before the minimum, so the minimum is used, which also keeps the clamp bounds in
    // order.
    return {std::max(min.x, contentSize_.width + in.right - s.width),
            std::max(min.y, contentSize_.height + in.bottom - s.height)};
}

Point ScrollView::clampedOffset(Point p) const {
    Point min = minimumContentOffset(), max = maximumContentOffset();
    return {std::clamp(p.x, min.x, max.x), std::clamp(p.y, min.y, max.y)};
}

void ScrollView::scrollRectToVisible(const Rect& rect, bool animated) {
    Rect b = bounds();
    Point o = b.origin;
    // Leading edges win when the rectangle is larger than the window.
    if (rect.maxY() > b.maxY()) o.y = rect.maxY() - b.height();
    // Compares with the offset already adjusted: for a window at 0 to 600, a rectangle from 100 to
    // 900 first gives 300, then 100.
    if (rect.minY() < o.y) o.y = rect.minY();
    if (rect.maxX() > b.maxX()) o.x = rect.maxX() - b.width();
    if (rect.minX() < o.x) o.x = rect.minX();
    setContentOffset(clampedOffset(o), animated);
}

bool ScrollView::dragTo(Point offset) {
    if (!scrollEnabled_) return false;
    if (keyboardDismissMode_ == KeyboardDismissMode::onDrag) endEditing(true);
    // Keeps the view alive should a delegate callback release it.
    auto keep = self();
    if (auto d = scrollDelegate()) d->scrollViewWillBeginDragging(*this);
    setContentOffset(clampedOffset(offset), false);
    if (auto d = scrollDelegate()) d->scrollViewDidEndDragging(*this, false);
    return true;
}

}  // namespace plat::ui
