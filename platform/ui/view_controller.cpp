/*
 * Runs a screen controller's life: its view is made on first use, appearance changes go through a
 * begin call and a matching end call, and both pass from parent to children. The same state lets a
 * view entering or leaving a window start its controller's appearance change without repeating one
 * already begun. Timed screen changes are kept alive by their main-queue timer and listed weakly
 * for inspection. Presentation is handed to PresentationDriver, while the lookups here climb
 * parent links to find what is presented and by whom.
 */
#include "platform/ui/view_controller.h"

#include <algorithm>

#include "platform/runtime/invariant.h"
#include "platform/runtime/main_queue.h"
#include "platform/ui/application.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/presentation.h"
#include "platform/ui/transition_internal.h"
#include "platform/ui/view.h"

namespace plat::ui {

// --- Transition helpers ---

namespace {
// The animated screen changes under way, in the order they started.
std::vector<std::weak_ptr<PendingTransition>>& listedTransitions() {
    // Weak entries, so the list never keeps a transition alive; finished or expired ones stay
    // until runningTransitions() sweeps them out.
    static std::vector<std::weak_ptr<PendingTransition>> list;
    return list;
}
// Raised only when a transition is listed, so the first listed one gets 1 and those without a
// duration use up no number.
std::uint64_t g_transitionSerial = 0;
}  // namespace

const char* transitionKindName(TransitionKind kind) {
    switch (kind) {
        case TransitionKind::push: return "push";
        case TransitionKind::pop: return "pop";
        case TransitionKind::present: return "present";
        case TransitionKind::dismiss: return "dismiss";
    }
    return "push";
}

std::vector<RunningTransition> runningTransitions() {
    KIT_ASSERT_MAIN_THREAD();
    auto& list = listedTransitions();
    // The sweep must come before the copy below, which dereferences w.lock() unchecked: every
    // entry left is alive and not done.
    std::erase_if(list, [](const std::weak_ptr<PendingTransition>& w) {
        auto t = w.lock();
        return !t || t->done;
    });
    std::vector<RunningTransition> out;
    out.reserve(list.size());
    for (auto& w : list) out.push_back(w.lock()->shown);
    return out;
}

std::uint64_t lastTransitionSerial() {
    KIT_ASSERT_MAIN_THREAD();
    return g_transitionSerial;
}

// Runs `finish` at most once. `done` is set and `finish` moved out before the call, so a nested
// complete() returns at once, and so does the timer's call after an early completion.
void PendingTransition::complete() {
    if (done) return;
    done = true;
    // Its views go with it: a finished transition keeps no screen alive.
    shown.arriving.reset();
    shown.leaving.reset();
    auto f = std::move(finish);
    if (f) f();
}

std::shared_ptr<PendingTransition> PendingTransition::schedule(double seconds, std::function<void()> finish) {
    auto t = std::make_shared<PendingTransition>();
    t->finish = std::move(finish);
    // The queued closure owns the transition, so it lasts until the timer fires even when the
    // caller drops the returned pointer.
    rt::MainQueue::shared().after(seconds, [t] { t->complete(); });
    return t;
}

std::shared_ptr<PendingTransition> PendingTransition::schedule(double seconds, std::function<void()> finish,
                                                               TransitionKind kind, std::shared_ptr<View> arriving,
                                                               std::shared_ptr<View> leaving) {
    auto t = schedule(seconds, std::move(finish));
    // Only a transition that takes time and is still pending is listed; otherwise `shown` stays
    // unfilled and does not hold the two views.
    if (seconds > 0 && !t->done) {
        t->shown = RunningTransition{++g_transitionSerial, kind, seconds, std::move(arriving), std::move(leaving)};
        listedTransitions().push_back(t);
    }
    return t;
}

namespace {
// A count rather than a flag, so scopes can nest: with two alive it is 2, and after the inner one
// ends it is 1 and still active.
int g_manualAppearance = 0;
}  // namespace

ManualAppearance::ManualAppearance() { ++g_manualAppearance; }
ManualAppearance::~ManualAppearance() { --g_manualAppearance; }
bool ManualAppearance::active() { return g_manualAppearance > 0; }

void TransitionCoordinator::animateAlongside(std::function<void()> animation, std::function<void()> completion) {
    if (animation) animations_.push_back(std::move(animation));
    if (completion) completions_.push_back(std::move(completion));
}

void TransitionCoordinator::runAnimations() {
    // Taken out before running: an animation that registers another one appends to the emptied
    // member, not to the vector being walked. The new one waits for the next runAnimations().
    auto run = std::move(animations_);
    animations_.clear();
    for (auto& a : run) a();
}

void TransitionCoordinator::scheduleCompletions() {
    auto run = std::move(completions_);
    completions_.clear();
    if (run.empty()) return;
    // The closure owns the completions and does not refer to the coordinator, which may be gone by
    // the time they run.
    rt::MainQueue::shared().after(duration_, [run = std::move(run)] {
        for (auto& c : run) c();
    });
}

// --- ViewController ---

ViewController::ViewController() = default;
ViewController::~ViewController() {
    if (view_) view_->setOwningController(nullptr);
}

// Loads on first use. While loadView() runs, `loadingView_` makes a nested view() return the
// current pointer, possibly null, instead of recursing. If loadView() sets nothing, a plain
// screen-sized view is used. viewDidLoad() comes after the flag is cleared and the view is in
// place, so it can call view() freely.
std::shared_ptr<View> ViewController::view() {
    if (!view_ && !loadingView_) {
        auto keep = selfController();
        loadingView_ = true;
        loadView();
        if (!view_) setView(make<View>(Application::shared().screenBounds()));
        loadingView_ = false;
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(const std::shared_ptr<View>& view) {
    if (view_ == view) return;
    if (view_) view_->setOwningController(nullptr);
    view_ = view;
    if (view_) view_->setOwningController(selfController());
}

void ViewController::loadView() { setView(make<View>(Application::shared().screenBounds())); }

void ViewController::viewWillTransitionToSize(Size size, TransitionCoordinator& coordinator) {
    // A copy, since an override may add or remove children during the walk.
    auto kids = children_;
    for (auto& c : kids) c->viewWillTransitionToSize(size, coordinator);
    if (presented_) presented_->viewWillTransitionToSize(size, coordinator);
}

// Starts a change unless the controller is already in or heading for that state. A change may
// reverse midway: from appearing, a call with false goes straight to viewWillDisappear() and
// viewDidAppear() is never sent. The state is set before the hooks, so a repeated call from inside
// one does nothing.
void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    auto keep = selfController();
    if (appearing) {
        if (appearState_ == AppearState::appeared || appearState_ == AppearState::appearing) return;
        appearState_ = AppearState::appearing;
        appearanceAnimated_ = animated;
        // Loading first puts viewDidLoad() ahead of viewWillAppear().
        loadViewIfNeeded();
        viewWillAppear(animated);
    } else {
        if (appearState_ == AppearState::disappeared || appearState_ == AppearState::disappearing) return;
        appearState_ = AppearState::disappearing;
        appearanceAnimated_ = animated;
        viewWillDisappear(animated);
    }
    // Gathered after the hook, so children it added are included; those already started by their
    // view entering the window ignore the repeat.
    for (auto& c : childrenForAppearance()) c->beginAppearanceTransition(appearing, animated);
}

// Settles the change under way, reporting the `animated` value given at its start. With none under
// way it returns without telling the children.
void ViewController::endAppearanceTransition() {
    auto keep = selfController();
    if (appearState_ == AppearState::appearing) {
        appearState_ = AppearState::appeared;
        viewDidAppear(appearanceAnimated_);
    } else if (appearState_ == AppearState::disappearing) {
        appearState_ = AppearState::disappeared;
        viewDidDisappear(appearanceAnimated_);
    } else {
        return;
    }
    for (auto& c : childrenForAppearance()) c->endAppearanceTransition();
}

std::vector<std::shared_ptr<ViewController>> ViewController::childrenForAppearance() const {
    std::vector<std::shared_ptr<ViewController>> out;
    if (!view_) return out;
    // Reads `view_` directly so that asking does not load a child's view. Children whose view is
    // unloaded or outside this view's tree are left out.
    for (auto& c : children_)
        if (c->view_ && c->view_->isDescendantOf(*view_)) out.push_back(c);
    return out;
}

void ViewController::rootViewChangedWindow(bool inWindow) {
    if (ManualAppearance::active()) return;
    auto p = parent();
    if (!p || !p->shouldAutomaticallyForwardAppearanceMethods()) return;
    // Weak, so the queued call does not prolong the controller's life.
    std::weak_ptr<ViewController> weak = selfController();
    auto finishLater = [weak] {
        rt::MainQueue::shared().async([weak] {
            if (auto c = weak.lock()) c->endAppearanceTransition();
        });
    };
    bool parentShown = p->appearState_ == AppearState::appeared || p->appearState_ == AppearState::appearing;
    if (inWindow) {
        if (!parentShown) return;
        if (appearState_ == AppearState::appeared || appearState_ == AppearState::appearing) return;
        beginAppearanceTransition(true, false);
        // When the parent is itself still appearing, its own endAppearanceTransition() reaches
        // this child and finishes the change. A parent that has already appeared sends no such
        // call, so the child ends on a later turn of the main queue.
        if (p->appearState_ == AppearState::appeared) finishLater();
    } else {
        if (appearState_ == AppearState::disappeared || appearState_ == AppearState::disappearing) return;
        beginAppearanceTransition(false, false);
        finishLater();
    }
}

void ViewController::setTitle(std::string title) {
    title_ = std::move(title);
    navigationItem()->setTitle(title_);
}

std::shared_ptr<NavigationItem> ViewController::navigationItem() {
    if (!navigationItem_) {
        navigationItem_ = std::make_shared<NavigationItem>();
        navigationItem_->setTitle(title_);
    }
    return navigationItem_;
}

void ViewController::setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    // Null items are dropped before storing; the animation flag is ignored.
    std::erase(items, nullptr);
    toolbarItems_ = std::move(items);
    if (auto nav = navigationController()) nav->toolbarItemsChanged(*this);
}

void ViewController::setNeedsStatusBarAppearanceUpdate() { ++statusBarUpdates_; }

InterfaceOrientationMask ViewController::supportedInterfaceOrientations() const {
    return traitCollection().userInterfaceIdiom == DeviceIdiom::pad ? orientation::all : orientation::allButUpsideDown;
}

TraitCollection ViewController::traitCollection() const { return Application::shared().traitCollection(); }

// --- Containment ---

void ViewController::addChild(const std::shared_ptr<ViewController>& child) {
    // Null, itself and an existing child are ignored. A child of another parent is unlinked there
    // first, so willMoveToParent() runs while it has no parent. didMoveToParent() is not called
    // here, though removeFromParent() does call it.
    if (!child || child.get() == this || child->parent().get() == this) return;
    if (auto old = child->parent()) {
        std::erase(old->children_, child);
        child->parent_.reset();
    }
    auto me = selfController();
    child->willMoveToParent(me);
    children_.push_back(child);
    child->parent_ = me;
}

void ViewController::removeFromParent() {
    auto p = parent();
    if (!p) return;
    // The parent's list may hold the last owning reference; without this one the erase could
    // destroy the controller before its hook runs.
    auto keep = selfController();
    std::erase(p->children_, keep);
    parent_.reset();
    didMoveToParent(nullptr);
}

// Finds the nearest navigation controller above this one; the controller itself is not considered.
std::shared_ptr<NavigationController> ViewController::navigationController() const {
    for (auto p = parent(); p; p = p->parent())
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(p)) return nav;
    return nullptr;
}

std::shared_ptr<ViewController> ViewController::containmentRoot() const {
    auto c = std::static_pointer_cast<ViewController>(std::const_pointer_cast<Responder>(shared_from_this()));
    while (auto p = c->parent()) c = p;
    return c;
}

// --- Presentation ---

void ViewController::setModalPresentationStyle(ModalPresentationStyle style) { modalStyle_ = style; }

void ViewController::setEdgesForExtendedLayout(RectEdges edges) {
    // Bits outside the known edges are masked off.
    extendedEdges_ = edges & rect_edge::all;
    // The container places the view.
    if (view_)
        if (auto s = view_->superview()) s->setNeedsLayout();
}

void ViewController::setExtendedLayoutIncludesOpaqueBars(bool on) {
    includesOpaqueBars_ = on;
    if (view_)
        if (auto s = view_->superview()) s->setNeedsLayout();
}

void ViewController::present(const std::shared_ptr<ViewController>& controller, bool animated, Completion completion) {
    PresentationDriver::present(selfController(), controller, animated, std::move(completion));
}

void ViewController::dismiss(bool animated, Completion completion) {
    PresentationDriver::dismiss(selfController(), animated, std::move(completion));
}

// Climbs from this controller through its parents, so a child also reports what its container
// presents.
std::shared_ptr<ViewController> ViewController::presentedViewController() const {
    auto c = std::static_pointer_cast<const ViewController>(shared_from_this());
    for (; c; c = c->parent())
        if (c->presented_) return c->presented_;
    return nullptr;
}

std::shared_ptr<ViewController> ViewController::presentingViewController() const {
    // The presenter is read from the top of the containment chain, so every child gives the same
    // answer as its root.
    return containmentRoot()->presenting_.lock();
}

std::shared_ptr<PresentationController> ViewController::makePresentationController(ModalPresentationStyle style) {
    if (style == ModalPresentationStyle::popover)
        return std::make_shared<PopoverPresentationController>(selfController(), style);
    return std::make_shared<PresentationController>(selfController(), style);
}

std::shared_ptr<PresentationController> ViewController::presentationController() {
    auto style = modalPresentationStyle();
    // A cached presentation controller is replaced only when idle and of another style; one in use
    // is kept even if the style has since changed. The delegate carries over to the replacement.
    bool stale = presentation_ && presentation_->phase() == PresentationController::Phase::idle &&
                 presentation_->presentationStyle() != style;
    if (!presentation_ || stale) {
        auto delegate = presentation_ ? presentation_->delegate() : nullptr;
        presentation_ = makePresentationController(style);
        if (delegate) presentation_->setDelegate(delegate);
    }
    return presentation_;
}

std::shared_ptr<PopoverPresentationController> ViewController::popoverPresentationController() {
    if (modalPresentationStyle() != ModalPresentationStyle::popover) return nullptr;
    // The cast gives null when the cached controller is still in use from a style other than
    // popover.
    return std::dynamic_pointer_cast<PopoverPresentationController>(presentationController());
}

// --- Responder ---

std::shared_ptr<Responder> ViewController::nextResponder() const {
    // Events go to the view's superview first, then to the parent, then to the presenter. An
    // unloaded view is skipped, not loaded.
    if (view_)
        if (auto s = view_->superview()) return s;
    if (auto p = parent()) return p;
    return presenting_.lock();
}

std::shared_ptr<Window> ViewController::responderWindow() const { return view_ ? view_->window() : nullptr; }

}  // namespace plat::ui
