/*
 * Keeps a stack of screens and shows the last one together with a navigation bar and a toolbar.
 * Push, pop and set-stack take the same path: finish the running transition, change stack_ and
 * announce the parent changes, then hand over to transitionTo. That swaps the views, sends the
 * appearance callbacks and finally runs the caller's closure, which settles parents and clears the
 * moving flags. Until then a popped screen is out of stack_ but still a child. The bars are made
 * in init, which must run before the other methods use them.
 */
#include "platform/ui/navigation_controller.h"

#include <algorithm>

#include "platform/runtime/log.h"
#include "platform/ui/application.h"
#include "platform/ui/bars.h"
#include "platform/ui/transition_internal.h"
#include "platform/ui/view.h"

namespace plat::ui {

namespace {
// The navigation controller's own view: lays out the bars and the top screen's view.
class NavigationContainerView : public View {
public:
    // Held weakly because the controller holds this view; a strong pointer back would keep both
    // alive for good.
    explicit NavigationContainerView(const std::shared_ptr<NavigationController>& nav) : nav_(nav) {}
    void layoutSubviews() override {
        if (auto nav = nav_.lock()) relayout(*nav);
    }
    void safeAreaInsetsDidChange() override { setNeedsLayout(); }
    static void relayout(NavigationController& nav);
    const char* className() const override { return "NavigationView"; }

private:
    std::weak_ptr<NavigationController> nav_;
};
}  // namespace

NavigationController::NavigationController() = default;
// The root is only parked here; init adopts it, where selfController can supply the parent to
// report.
NavigationController::NavigationController(std::shared_ptr<ViewController> root) : pendingRoot_(std::move(root)) {}
NavigationController::~NavigationController() = default;

void NavigationController::init() {
    ViewController::init();
    auto me = std::static_pointer_cast<NavigationController>(selfController());
    navigationBar_ = make<NavigationBar>();
    navigationBar_->setNavigationController(me);
    toolbar_ = make<Toolbar>();
    toolbar_->setHidden(true);
    if (auto root = std::move(pendingRoot_)) {
        pendingRoot_.reset();
        // A refused root is logged and leaves the stack empty; the controller itself stays usable.
        if (root->parent() || !root->presenting_.expired()) {
            APPLOG_ERROR("ui: {} cannot be the root of a navigation controller: it is shown elsewhere",
                         root->className());
        } else {
            addChild(root);
            stack_.push_back(root);
            root->didMoveToParent(me);
            toolbar_->setItems(root->toolbarItems());
        }
    }
    navigationBar_->refresh();
}

void NavigationController::loadView() {
    auto me = std::static_pointer_cast<NavigationController>(selfController());
    auto v = make<NavigationContainerView>(me);
    v->setFrame(Application::shared().screenBounds());
    setView(v);
    // The bars go in first, because showTopView inserts the screen's view just below
    // navigationBar_ and needs it to be a subview already.
    v->addSubview(navigationBar_);
    v->addSubview(toolbar_);
    showTopView();
}

void NavigationContainerView::relayout(NavigationController& nav) {
    auto v = nav.viewIfLoaded();
    if (!v) return;
    Rect b = v->bounds();
    EdgeInsets safe = v->safeAreaInsets();
    const double h = AppearanceBar::kHeight;
    auto bar = nav.navigationBar();
    auto tb = nav.toolbar();
    // Both bars get a frame even when hidden; only a visible one adds its height to the inner
    // insets below.
    bar->setFrame({0, safe.top, b.width(), h});
    tb->setFrame({0, b.height() - safe.bottom - h, b.width(), h});
    EdgeInsets inner = safe;
    if (!bar->isHidden()) inner.top += h;
    if (!tb->isHidden()) inner.bottom += h;
    if (auto top = nav.topViewController()) {
        // A top view not yet placed in the container is left alone; showTopView inserts it and
        // then lays out again.
        if (auto tv = top->viewIfLoaded(); tv && tv->superview() == v) {
            // A view runs under a bar only along the edges it extends to, and under an opaque bar only
            // when it asks to; otherwise it starts where the bar ends.
            auto under = [&](const AppearanceBar& b, RectEdges edge) {
                // Inside this lambda b is the bar passed in, not the bounds of the same name
                // outside.
                return (top->edgesForExtendedLayout() & edge) &&
                       (b.isTranslucent() || top->extendedLayoutIncludesOpaqueBars());
            };
            Rect f = b;
            EdgeInsets insets = inner;
            // Room taken by the bar is given either as frame or as inset, never both. With a safe
            // top of 20, a visible bar 44 high and bounds 800 high, a screen under the bar keeps y
            // 0 and gets a top inset of 64; otherwise it starts at y 64, is 736 high and has a top
            // inset of 0. With the bar hidden nothing is cut and the inset stays 20.
            if (!under(*bar, rect_edge::top)) {
                double cut = bar->isHidden() ? 0 : safe.top + h;
                f = {f.x(), f.y() + cut, f.width(), std::max(0.0, f.height() - cut)};
                insets.top = bar->isHidden() ? inner.top : 0;
            }
            // A hidden toolbar cuts nothing, so the bottom inset stays the container's own safe
            // area.
            if (!tb->isHidden() && !under(*tb, rect_edge::bottom)) {
                double cut = safe.bottom + h;
                f = {f.x(), f.y(), f.width(), std::max(0.0, f.height() - cut)};
                insets.bottom = 0;
            }
            tv->setFrame(f);
            tv->setSafeAreaInsetsFromContainer(insets);
        }
    }
}

void NavigationController::layoutContent() { NavigationContainerView::relayout(*this); }

void NavigationController::showTopView() {
    auto v = viewIfLoaded();
    // Before the view is loaded there is nothing to show; loadView calls this again once the
    // container exists.
    if (!v) return;
    auto top = topViewController();
    if (top) {
        ManualAppearance manual;
        auto tv = top->view();
        // The arriving screen lies above the one leaving from the first moment, under the bars: a
        // touch during the change must never reach the screen that is going.
        if (tv->superview() != v) {
            tv->setAutoresizingMask(autoresizing::flexibleWidth | autoresizing::flexibleHeight);
            v->insertSubviewBelow(tv, navigationBar_);
        }
    }
    layoutContent();
    navigationBar_->refresh();
    // An empty stack clears the toolbar, so no items of the last screen linger.
    toolbar_->setItems(top ? top->toolbarItems() : BarButtonItems{});
}

void NavigationController::toolbarItemsChanged(const ViewController& controller) {
    // Changes on a covered screen are ignored; showTopView reads its items when it becomes the
    // top.
    if (topViewController().get() == &controller) toolbar_->setItems(controller.toolbarItems());
}

std::vector<std::shared_ptr<ViewController>> NavigationController::childrenForAppearance() const {
    if (auto top = topViewController()) return {top};
    return {};
}

void NavigationController::finishTransition() {
    // The pointer is weak, so a transition that has ended and been released leaves nothing to do
    // here.
    if (auto t = transition_.lock()) t->complete();
}

void NavigationController::transitionTo(const std::shared_ptr<ViewController>& from,
                                        const std::shared_ptr<ViewController>& to, bool animated,
                                        std::function<void()> done) {
    // A push when the screen that was on top stays in the stack, else a pop.
    const bool forward = from && std::find(stack_.begin(), stack_.end(), from) != stack_.end();
    bool visible = appearState() == AppearState::appeared || appearState() == AppearState::appearing;
    auto me = std::static_pointer_cast<NavigationController>(selfController());
    // The closure holds the controller strongly, so it outlives a transition that is still
    // pending.
    auto removeHidden = [me] {
        auto v = me->viewIfLoaded();
        if (!v) return;
        ManualAppearance manual;
        auto top = me->topViewController();
        for (auto& c : me->children()) {
            if (c == top) continue;
            if (auto cv = c->viewIfLoaded(); cv && cv->superview() == v) cv->removeFromSuperview();
        }
        // Controllers that left the stack may still be children until their transition ends.
        for (auto& s : std::vector<std::shared_ptr<View>>(v->subviews())) {
            // The loop runs over a copy because removal changes the subview list; views with no
            // owning controller are kept.
            auto owner = s->owningController();
            if (owner && owner != top) s->removeFromSuperview();
        }
    };
    // With the controller off screen or the top unchanged, no appearance callbacks are sent and
    // done runs before this returns. Going from [A, B] to [C, B] takes this path: C is added, yet
    // B stays on top.
    if (!visible || from == to) {
        showTopView();
        removeHidden();
        if (done) done();
        return;
    }
    // Loaded before the callbacks start, so the new screen has its view by the time it is told it
    // will appear.
    if (to) to->loadViewIfNeeded();
    if (from) from->beginAppearanceTransition(false, animated);
    if (to) to->beginAppearanceTransition(true, animated);
    showTopView();
    transition_ = PendingTransition::schedule(
        animated ? transition_duration::push : 0,
        [removeHidden, from, to, done = std::move(done)] {
            // Old views leave first, then both screens get their closing callbacks, and done comes
            // last. A popped screen therefore still has its parent and its moving flag during its
            // did-disappear.
            removeHidden();
            if (from) from->endAppearanceTransition();
            if (to) to->endAppearanceTransition();
            if (done) done();
        },
        forward ? TransitionKind::push : TransitionKind::pop, to ? to->viewIfLoaded() : nullptr,
        from ? from->viewIfLoaded() : nullptr);
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& controller, bool animated) {
    if (!controller) return;
    // Checked before finishTransition, so a refused push leaves a running transition alone. A
    // screen whose pop is still running has its parent until the end and is refused as well.
    if (std::find(stack_.begin(), stack_.end(), controller) != stack_.end() || controller->parent() ||
        !controller->presenting_.expired() || controller.get() == this) {
        APPLOG_ERROR("ui: cannot push {}: it is already shown elsewhere", controller->className());
        return;
    }
    // Settles the previous change first, so its closure cannot alter parents or flags in the
    // middle of this one.
    finishTransition();
    auto me = std::static_pointer_cast<NavigationController>(selfController());
    auto from = topViewController();
    // Raised before addChild and cleared only in the closure, so it spans all the appearance
    // callbacks of the push.
    controller->movingToParent_ = true;
    addChild(controller);
    stack_.push_back(controller);
    transitionTo(from, controller, animated, [me, controller] {
        controller->movingToParent_ = false;
        controller->didMoveToParent(me);
    });
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    if (stack_.size() < 2) return nullptr;
    // For [A, B, C] the target is B, the popped list is {C} and C is returned.
    auto to = stack_[stack_.size() - 2];
    auto popped = popToViewController(to, animated);
    return popped.empty() ? nullptr : popped.back();
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated) {
    if (stack_.empty()) return {};
    return popToViewController(stack_.front(), animated);
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const std::shared_ptr<ViewController>& controller, bool animated) {
    finishTransition();
    auto it = std::find(stack_.begin(), stack_.end(), controller);
    // Nothing happens when the target is not in the stack or is already the top.
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    // Listed from the bottom up: popping [A, B, C, D] to B gives {C, D}, and the transition runs
    // from D to B.
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack_.end());
    auto from = stack_.back();
    stack_.erase(it + 1, stack_.end());
    for (auto& c : popped) {
        c->movingFromParent_ = true;
        c->willMoveToParent(nullptr);
    }
    // The closure's copy of the list keeps the popped screens alive until they have left their
    // parent.
    transitionTo(from, controller, animated, [popped] {
        for (auto& c : popped) {
            c->removeFromParent();
            c->movingFromParent_ = false;
        }
    });
    return popped;
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated) {
    finishTransition();
    std::erase(controllers, nullptr);
    // Refuse duplicates and controllers shown elsewhere.
    std::vector<std::shared_ptr<ViewController>> wanted;
    for (auto& c : controllers) {
        bool mine = c->parent().get() == this;
        // The first of two duplicates wins, so [A, B, A] becomes [A, B]. Screens that are already
        // children here may stay or be reordered.
        if (std::find(wanted.begin(), wanted.end(), c) != wanted.end() || (!mine && c->parent()) ||
            !c->presenting_.expired() || c.get() == this) {
            APPLOG_ERROR("ui: {} cannot join the navigation stack: it is shown elsewhere", c->className());
            continue;
        }
        wanted.push_back(c);
    }
    auto me = std::static_pointer_cast<NavigationController>(selfController());
    auto from = topViewController();
    // Screens in both stacks get no parent calls. Replacing [A, B, C] with [A, D] removes {B, C}
    // and adds {D}; the transition runs from C to D and counts as a pop, since C has left the
    // stack.
    std::vector<std::shared_ptr<ViewController>> removed, added;
    for (auto& c : stack_)
        if (std::find(wanted.begin(), wanted.end(), c) == wanted.end()) removed.push_back(c);
    for (auto& c : wanted)
        if (std::find(stack_.begin(), stack_.end(), c) == stack_.end()) added.push_back(c);
    for (auto& c : removed) {
        c->movingFromParent_ = true;
        c->willMoveToParent(nullptr);
    }
    for (auto& c : added) {
        c->movingToParent_ = true;
        addChild(c);
    }
    // Must come before transitionTo, which reads the new stack for the direction and the top; an
    // empty one gives a null target.
    stack_ = wanted;
    transitionTo(from, topViewController(), animated, [me, removed, added] {
        for (auto& c : removed) {
            c->removeFromParent();
            c->movingFromParent_ = false;
        }
        for (auto& c : added) {
            c->movingToParent_ = false;
            c->didMoveToParent(me);
        }
    });
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    auto top = topViewController();
    if (top)
        if (auto p = top->presentedViewController()) return p;
    if (auto p = presentedViewController()) return p;
    return top;
}

bool NavigationController::isNavigationBarHidden() const { return navigationBar_->isHidden(); }

// The animation flag is ignored: the bar changes and the screen is laid out at once.
void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    navigationBar_->setHidden(hidden);
    layoutContent();
}

bool NavigationController::isToolbarHidden() const { return toolbar_->isHidden(); }

void NavigationController::setToolbarHidden(bool hidden, bool) {
    toolbar_->setHidden(hidden);
    layoutContent();
}

InterfaceOrientationMask NavigationController::supportedInterfaceOrientations() const {
    if (!stack_.empty()) return stack_.front()->supportedInterfaceOrientations();
    return ViewController::supportedInterfaceOrientations();
}

bool NavigationController::shouldAutorotate() const {
    if (!stack_.empty()) return stack_.front()->shouldAutorotate();
    return ViewController::shouldAutorotate();
}

Size NavigationController::preferredContentSize() const {
    Size own = ViewController::preferredContentSize();
    // One positive side is enough to count as set: 320 by 0 is returned as it is, without asking
    // the top screen.
    if (own.width > 0 || own.height > 0) return own;
    if (auto top = topViewController()) return top->preferredContentSize();
    return own;
}

}  // namespace plat::ui
