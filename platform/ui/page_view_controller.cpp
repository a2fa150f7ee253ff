/*
 * Shows one child controller at a time in the middle of a scroll view three pages long, and
 * recentres it after each change. Both ways of changing the page first complete a pending
 * transition, then attach the new page, make the appearance calls by hand and detach the old page.
 * A change made in code ends in a scheduled closure, while a swipe runs from start to end within
 * one call. In both, current_ moves to the new page before the old one is detached.
 */
#include "platform/ui/page_view_controller.h"

#include "platform/runtime/log.h"
#include "platform/ui/application.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/transition_internal.h"
#include "platform/ui/view.h"

namespace plat::ui {

namespace {
constexpr double kPageTransitionDuration = 0.3;

// Appearing counts as well, so a page set while the pager is still on its way in gets its own
// begin and end calls.
bool pageIsShowing(const ViewController& c) {
    return c.appearState() == AppearState::appeared || c.appearState() == AppearState::appearing;
}
}  // namespace

PageViewController::PageViewController(PageTransitionStyle style, PageNavigationOrientation orientation)
    : style_(style), orientation_(orientation) {}

PageViewController::~PageViewController() = default;

std::vector<std::shared_ptr<ViewController>> PageViewController::viewControllers() const {
    if (current_) return {current_};
    return {};
}

std::shared_ptr<ScrollView> PageViewController::scrollView() {
    loadViewIfNeeded();
    return scrollView_;
}

void PageViewController::loadView() {
    auto v = make<View>();
    v->setFrame(Application::shared().screenBounds());
    setView(v);
    scrollView_ = make<ScrollView>();
    scrollView_->setPagingEnabled(true);
    // Pages lay themselves out within the safe area; the pager only moves sideways.
    scrollView_->setContentInsetAdjustmentBehavior(ContentInsetAdjustmentBehavior::never);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    scrollView_->setScrollEnabled(style_ == PageTransitionStyle::scroll);
    scrollView_->setAutoresizingMask(autoresizing::flexibleWidth | autoresizing::flexibleHeight);
    v->addSubview(scrollView_);
    placePages();
}

void PageViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    placePages();
}

std::vector<std::shared_ptr<ViewController>> PageViewController::childrenForAppearance() const {
    return viewControllers();
}

// The shown page sits in the middle of three page slots, so that a swipe either way has room.
void PageViewController::placePages() {
    auto v = viewIfLoaded();
    if (!v || !scrollView_) return;
    Rect b = v->bounds();
    bool horizontal = orientation_ == PageNavigationOrientation::horizontal;
    scrollView_->setFrame({0, 0, b.width(), b.height()});
    // For a horizontal pager of 400 by 800 the content is 1200 by 800 and the resting offset is
    // 400, which leaves one empty slot on each side.
    scrollView_->setContentSize(horizontal ? Size{3 * b.width(), b.height()} : Size{b.width(), 3 * b.height()});
    Point middle = horizontal ? Point{b.width(), 0} : Point{0, b.height()};
    scrollView_->setContentOffset(middle, false);
    if (current_)
        if (auto cv = current_->viewIfLoaded(); cv && cv->superview() == scrollView_) cv->setFrame({middle, b.size});
}

void PageViewController::finishPending() {
    // The reference is weak, so with no live transition there is nothing to complete.
    if (auto t = pending_.lock()) t->complete();
}

void PageViewController::setViewControllers(std::vector<std::shared_ptr<ViewController>> pages, PageNavigationDirection,
                                            bool animated, std::function<void(bool)> completion) {
    finishPending();
    loadViewIfNeeded();
    auto me = std::static_pointer_cast<PageViewController>(selfController());
    auto next = pages.empty() ? nullptr : pages.front();
    auto old = current_;
    // This also holds when both are null. The completion is scheduled with no delay instead of
    // being called here, so the caller gets it in the same way as after a real change.
    if (next == old) {
        if (completion) pending_ = PendingTransition::schedule(0, [completion] { completion(true); });
        return;
    }
    // A page that belongs to another container is refused: the current page stays and the
    // completion is not called.
    if (next && next->parent() && next->parent() != me) {
        APPLOG_ERROR("ui: {} cannot be a page: it has another parent", next->className());
        return;
    }
    bool visible = pageIsShowing(*this);
    if (next && next->parent() != me) addChild(next);
    if (old) old->willMoveToParent(nullptr);
    {
        ManualAppearance manual;
        if (next) scrollView_->addSubview(next->view());
    }
    current_ = next;
    placePages();
    if (visible) {
        if (old) old->beginAppearanceTransition(false, animated);
        if (next) next->beginAppearanceTransition(true, animated);
    }
    // Held weakly, so a scheduled change does not keep the pager alive. The two pages are held
    // strongly, because their appearance calls must be ended even when the pager has gone.
    std::weak_ptr<PageViewController> weak = me;
    auto finish = [weak, old, next, visible, completion = std::move(completion)] {
        auto pager = weak.lock();
        if (old) {
            ManualAppearance manual;
            if (auto ov = old->viewIfLoaded(); ov && (!pager || old != pager->current_) && ov->superview() && pager &&
                                               ov->superview() == pager->scrollView_)
                ov->removeFromSuperview();
            // The comparison with current_ keeps the old page attached if it has become the shown
            // page again by the time this runs.
            if (!pager || old != pager->current_) old->removeFromParent();
        }
        if (visible) {
            if (old) old->endAppearanceTransition();
            if (next) next->endAppearanceTransition();
        }
        if (next && pager) next->didMoveToParent(pager);
        if (completion) completion(true);
    };
    pending_ = PendingTransition::schedule(animated ? kPageTransitionDuration : 0, std::move(finish));
}

bool PageViewController::userSwipe(bool forward) {
    // Completing a pending change can run a caller's completion that sets another page, so
    // current_ is read only after this.
    finishPending();
    auto source = dataSource();
    if (!source || !current_ || !scrollView_ || style_ != PageTransitionStyle::scroll) return false;
    auto me = std::static_pointer_cast<PageViewController>(selfController());
    auto old = current_;
    auto next = forward ? source->viewControllerAfter(*this, old) : source->viewControllerBefore(*this, old);
    // A neighbour that is missing, is the page already shown or belongs to another container ends
    // the swipe before the delegate hears of it.
    if (!next || next == old || (next->parent() && next->parent() != me)) return false;
    if (auto d = delegate()) d->willTransitionTo(*this, {next});

    Rect b = view()->bounds();
    bool horizontal = orientation_ == PageNavigationOrientation::horizontal;
    double step = forward ? 1 : -1;
    // With a width of 400 the shown page rests at x 400. Forward gives step 1 and a side slot at
    // 800, back gives step -1 and a slot at 0.
    Rect side = horizontal ? Rect{b.width() * (1 + step), 0, b.width(), b.height()}
                           : Rect{0, b.height() * (1 + step), b.width(), b.height()};
    if (next->parent() != me) addChild(next);
    {
        ManualAppearance manual;
        auto nv = next->view();
        nv->setFrame(side);
        scrollView_->addSubview(nv);
    }
    bool visible = pageIsShowing(*this);
    if (visible) {
        old->beginAppearanceTransition(false, true);
        next->beginAppearanceTransition(true, true);
    }
    old->willMoveToParent(nullptr);
    // The finger drags half way, the page glides the rest.
    Point half = horizontal ? Point{b.width() * (1 + step / 2), 0} : Point{0, b.height() * (1 + step / 2)};
    // With the same width of 400 the drag ends at offset 600 going forward and at 200 going back.
    scrollView_->dragTo(half);
    scrollView_->setContentOffset(side.origin, false);

    current_ = next;
    {
        ManualAppearance manual;
        if (auto ov = old->viewIfLoaded(); ov && ov->superview() == scrollView_) ov->removeFromSuperview();
    }
    old->removeFromParent();
    // The new page's view still lies in the side slot. This moves it to the middle slot and sets
    // the offset back to match, so it needs current_ to be the new page already.
    placePages();
    if (visible) {
        old->endAppearanceTransition();
        next->endAppearanceTransition();
    }
    next->didMoveToParent(me);
    if (auto d = delegate()) d->didFinishAnimating(*this, true, {old}, true);
    return true;
}

}  // namespace plat::ui
