#pragma once
// A scroll view: content larger than the view, shown through a movable window. The content offset is
// the bounds origin, so subviews live in content coordinates. Tables and collections build on it.
#include <memory>

#include "platform/ui/view.h"

namespace plat::ui {

class ScrollView;

// Told about scrolling; every member is optional.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool willDecelerate) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
};

enum class KeyboardDismissMode { none, onDrag, interactive };

// Whether the safe area (the bars and the home strip a scroll view extends under) adds to the content
// inset. Automatic by default, so content that starts under a bar comes to rest below it.
enum class ContentInsetAdjustmentBehavior { automatic, never };

class ScrollView : public View {
public:
    ScrollView();
    explicit ScrollView(const Rect& frame);

    std::shared_ptr<ScrollViewDelegate> scrollDelegate() const { return scrollDelegate_.lock(); }
    // Held weakly.
    void setScrollDelegate(const std::shared_ptr<ScrollViewDelegate>& delegate) { scrollDelegate_ = delegate; }

    Point contentOffset() const { return bounds().origin; }
    // Moves the window at once; an animated move also reports the end of its animation at the next turn
    // of the main loop. Code may place the window anywhere; users stay within the content.
    void setContentOffset(Point offset, bool animated = false);
    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size);

    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(const EdgeInsets& inset);
    // The insets the content is laid out with: the content inset plus, when adjusting automatically,
    // the top and bottom of the scroll view's safe area.
    EdgeInsets adjustedContentInset() const;
    void setContentInsetAdjustmentBehavior(ContentInsetAdjustmentBehavior behavior);
    // Both indicator insets at once, as the older single property did.
    EdgeInsets scrollIndicatorInsets() const { return verticalIndicatorInsets_; }
    void setScrollIndicatorInsets(const EdgeInsets& insets);

    // The offsets a user can reach: from -inset to the end of the content plus the inset.
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;
    // The smallest move that brings `rect` (content coordinates) into view; none when it is visible.
    void scrollRectToVisible(const Rect& rect, bool animated);
    // The visible part of the content.
    Rect visibleContentRect() const { return bounds(); }

    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool on) { scrollEnabled_ = on; }
    void setPagingEnabled(bool on) { pagingEnabled_ = on; }
    void setShowsVerticalScrollIndicator(bool on) { showsVertical_ = on; }
    void setShowsHorizontalScrollIndicator(bool on) { showsHorizontal_ = on; }

    // A user drag that ends at `offset` (kept within the content): will-begin-dragging, the scroll,
    // did-end-dragging. Dismisses the keyboard first in the on-drag mode. False while scrolling is off.
    bool dragTo(Point offset);

    void setFrame(const Rect& frame) override;
    void layoutSubviews() override;
    const char* className() const override { return "ScrollView"; }

protected:
    // Runs after every change of the content offset or the size (tables update their visible rows).
    virtual void contentWindowDidChange() {}
    Point clampedOffset(Point offset) const;
    // Follows a change of the adjusted inset: content resting at the top stays at the (new) top.
    void adoptAdjustedInset();

private:
    std::weak_ptr<ScrollViewDelegate> scrollDelegate_;
    Size contentSize_;
    EdgeInsets contentInset_, verticalIndicatorInsets_, horizontalIndicatorInsets_;
    EdgeInsets adoptedInset_;  // the adjusted inset the offset was last placed against
    ContentInsetAdjustmentBehavior insetAdjustment_ = ContentInsetAdjustmentBehavior::automatic;
    bool scrollEnabled_ = true, pagingEnabled_ = false;
    bool showsVertical_ = true, showsHorizontal_ = true;
    KeyboardDismissMode keyboardDismissMode_ = KeyboardDismissMode::none;
};

}  // namespace plat::ui
