/*
 * Keeps the view tree and what follows from a view's place in it: coordinates, tint, safe area,
 * hit testing, constraints and layout requests. A parent holds its children in back-to-front
 * order, and window, inherited tint and traits are looked up along the superview chain when asked,
 * not stored. Attaching and detaching therefore read the old values first, announce the move, drop
 * constraints that cross the cut, relink, and then compare and notify. Geometry setters mark views
 * as needing layout and tell the window; layoutSubtree() later works off those marks from the top
 * down.
 */
#include "platform/ui/view.h"

#include <algorithm>
#include <atomic>

#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/ui/application.h"
#include "platform/ui/layout_engine.h"
#include "platform/ui/serial.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace plat::ui {

namespace {
// Incremented before it is returned, so the first serial is 1 and 0 is never handed out at the
// start.
std::atomic<std::uint64_t> g_serial{0};
bool g_animationsEnabled = true;

// Point in `v`'s coordinates -> its superview's.
Point toSuper(const View& v, Point p) {
    // The bounds origin acts as a scroll offset: with a frame at x 10 and bounds starting at x
    // 100, the point x 105 lies 5 into the view and so at x 15 in the superview.
    Rect b = v.bounds();
    return {p.x - b.x() + v.frame().x(), p.y - b.y() + v.frame().y()};
}
Point fromSuper(const View& v, Point p) {
    Rect b = v.bounds();
    return {p.x - v.frame().x() + b.x(), p.y - v.frame().y() + b.y()};
}
Point toRoot(const View* v, Point p) {
    for (; v; v = v->superview().get()) {
        // Stops before applying the root's own frame, so the result is in the root's coordinates,
        // not in those of whatever the root is placed in.
        if (!v->superview()) break;
        p = toSuper(*v, p);
    }
    return p;
}
Point fromRoot(const View* v, Point p) {
    // The chain is gathered from the view upwards but must be applied from the top down, since
    // each step expects a point in the superview's coordinates. The root is left out, matching
    // toRoot().
    std::vector<const View*> chain;
    for (const View* c = v; c && c->superview(); c = c->superview().get()) chain.push_back(c);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = fromSuper(**it, p);
    return p;
}

// Distributes `delta` over the flexible parts of one axis in proportion to their sizes.
void flex(double delta, bool flexLead, bool flexSize, bool flexTrail, double lead, double size, double trail,
          double& outLead, double& outSize) {
    // Works on one axis. With lead 20, size 60 and trail 20 growing by 40, and lead and size
    // flexible, the total is 80: lead gains 10 and size gains 30, giving 30 and 90. The trailing
    // part isn't returned, as it is whatever remains.
    outLead = lead;
    outSize = size;
    int count = int(flexLead) + int(flexSize) + int(flexTrail);
    if (count == 0 || delta == 0) return;
    double total = (flexLead ? lead : 0) + (flexSize ? size : 0) + (flexTrail ? trail : 0);
    auto share = [&](bool on, double part) {
        if (!on) return 0.0;
        // When the flexible parts add up to nothing there are no proportions to go by, and
        // dividing by the total would fail, so each flexible part takes an equal share.
        return total > 0 ? delta * part / total : delta / count;
    };
    outLead = lead + share(flexLead, lead);
    outSize = std::max(0.0, size + share(flexSize, size));
}
}  // namespace

std::uint64_t nextSerial() { return ++g_serial; }

View::View() : serial_(nextSerial()) {}
View::View(const Rect& frame) : frame_(frame), serial_(nextSerial()) {}
View::~View() = default;

// --- Tree ---

std::shared_ptr<Window> View::window() const {
    // Climbs to the root and asks it through the virtual call. A root that is a plain view ends up
    // in this same function with itself as the root and answers none, which also stops the
    // recursion.
    const View* v = this;
    while (auto s = v->superview()) v = s.get();
    if (v == this) return nullptr;  // a window overrides this
    return v->window();
}

// A view counts as its own descendant; attach() relies on this to refuse adding a view to itself.
bool View::isDescendantOf(const View& ancestor) const {
    for (const View* v = this; v; v = v->superview().get())
        if (v == &ancestor) return true;
    return false;
}

void View::addSubview(const std::shared_ptr<View>& view) { attach(view, subviews_.size()); }

void View::insertSubview(const std::shared_ptr<View>& view, std::size_t index) { attach(view, index); }

// Without the sibling among the subviews, the view goes to the front. attach() takes a view that
// is already here out of the list before inserting it, which shifts later places down by one,
// hence the correction. In [A, B, C], putting A below C starts with index 2, becomes 1 and gives
// [B, A, C].
void View::insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    std::size_t index = it == subviews_.end() ? subviews_.size() : std::size_t(it - subviews_.begin());
    if (view && view->superview().get() == this) {
        auto own = std::find(subviews_.begin(), subviews_.end(), view);
        if (own < it) --index;
    }
    attach(view, index);
}

// Same correction as in insertSubviewBelow(), counted from the place after the sibling: in [A, B,
// C], putting A above B starts with index 2, becomes 1 and gives [B, A, C].
void View::insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    std::size_t index = it == subviews_.end() ? subviews_.size() : std::size_t(it - subviews_.begin()) + 1;
    if (view && view->superview().get() == this) {
        auto own = std::find(subviews_.begin(), subviews_.end(), view);
        if (own < it) --index;
    }
    attach(view, index);
}

void View::attach(const std::shared_ptr<View>& view, std::size_t index) {
    if (!view) return;
    // A view placed inside its own subtree would close a loop, and the walks up the superview
    // chain would never end.
    if (isDescendantOf(*view)) {
        APPLOG_ERROR("ui: refused to add {} into its own subtree", view->layoutName());
        return;
    }
    auto me = self();
    if (view->superview().get() == this) {
        // Only the order changes.
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        subviews_.erase(it);
        subviews_.insert(subviews_.begin() + std::min(index, subviews_.size()), view);
        return;
    }
    // Window and tint depend on the superview chain, so the old values have to be read before the
    // relinking below; afterwards they can't be recovered.
    auto oldWindow = view->window();
    auto newWindow = window();
    Color oldTint = view->tintColor();

    view->willMoveToSuperview(me);
    if (oldWindow != newWindow) {
        std::vector<View*> stack{view.get()};
        while (!stack.empty()) {
            View* v = stack.back();
            stack.pop_back();
            v->willMoveToWindow(newWindow);
            for (auto& s : v->subviews_) stack.push_back(s.get());
        }
    }
    // Told while the view is still linked to its old superview. A move within one window skips
    // this, as the subtree hasn't left it.
    if (oldWindow && oldWindow != newWindow) oldWindow->subtreeLeft(*view);
    if (auto old = view->superview()) {
        old->willRemoveSubview(view);
        // Has to come before superview_ changes: it climbs from the old superview to find the
        // constraints that reach into the moving subtree.
        view->dropConstraintsReferencing(*view);
        std::erase(old->subviews_, view);
        old->setNeedsLayout();
    }
    // An index beyond the end is taken as the end, so the view lands in front.
    subviews_.insert(subviews_.begin() + std::min(index, subviews_.size()), view);
    view->superview_ = me;
    setNeedsLayout();
    // Changed while outside this window, the subtree asked none.
    if (auto w = window()) w->layoutRequested(*view, /*schedule=*/false, /*subtree=*/true);
    // The did-callbacks run once both links are in place, so a view that asks for its window or
    // superview there gets the new one.
    if (oldWindow != newWindow) view->notifyMovedToWindow(oldWindow, newWindow);
    view->didMoveToSuperview();
    didAddSubview(view);
    // A view with a tint of its own shields its subtree from the inherited one, so the move is no
    // news to it. Otherwise the subtree hears of the change only if the resulting colour differs.
    if (!view->tint_ && !(oldTint == view->tintColor())) view->notifyTintChangedIfInherited();
}

void View::removeFromSuperview() { detachFromSuperview(true); }

void View::detachFromSuperview(bool notify) {
    auto old = superview();
    if (!old) return;
    // The old superview's list may hold the last reference to this view; this one keeps it alive
    // through the erase and the callbacks after it.
    auto me = self();
    auto oldWindow = window();
    Color oldTint = tintColor();
    old->willRemoveSubview(me);
    willMoveToSuperview(nullptr);
    if (oldWindow) {
        std::vector<View*> stack{this};
        while (!stack.empty()) {
            View* v = stack.back();
            stack.pop_back();
            v->willMoveToWindow(nullptr);
            for (auto& s : v->subviews_) stack.push_back(s.get());
        }
    }
    if (oldWindow) oldWindow->subtreeLeft(*this);
    // Needs the superview link, so it runs before superview_ is reset. Constraints held within the
    // subtree stay with it.
    dropConstraintsReferencing(*this);
    std::erase(old->subviews_, me);
    superview_.reset();
    old->setNeedsLayout();
    if (oldWindow) notifyMovedToWindow(oldWindow, nullptr);
    didMoveToSuperview();
    // With `notify` false just the tint callback is left out; the window and superview callbacks
    // above still run.
    if (notify && !tint_ && !(oldTint == tintColor())) notifyTintChangedIfInherited();
}

void View::notifyMovedToWindow(const std::shared_ptr<Window>& oldWindow, const std::shared_ptr<Window>& newWindow) {
    // Holds shared pointers, so views waiting on the stack stay alive even if a didMoveToWindow()
    // callback takes them out of the tree.
    std::vector<std::shared_ptr<View>> stack{self()};
    std::vector<std::shared_ptr<ViewController>> controllers;
    while (!stack.empty()) {
        auto v = stack.back();
        stack.pop_back();
        v->didMoveToWindow();
        if (auto c = v->owningController()) controllers.push_back(c);
        for (auto& s : v->subviews_) stack.push_back(s);
    }
    if (newWindow) {
        setNeedsLayout();
        setNeedsUpdateConstraints();
    }
    // Controllers are told in a second round, after the walk has reached the views of the subtree,
    // so none of them reacts to a half-notified tree. They learn whether there is a window now,
    // not which one.
    for (auto& c : controllers) c->rootViewChangedWindow(newWindow != nullptr);
}

void View::bringSubviewToFront(const std::shared_ptr<View>& view) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it == subviews_.end()) return;
    auto moved = *it;  // `view` may be a reference into subviews_ itself
    subviews_.erase(it);
    subviews_.push_back(std::move(moved));
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it == subviews_.end()) return;
    auto moved = *it;  // `view` may be a reference into subviews_ itself
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), std::move(moved));
}

// Searches depth first, starting with this view and going through subviews from back to front;
// with duplicate tags the first one met wins.
std::shared_ptr<View> View::viewWithTag(long tag) {
    if (tag_ == tag) return self();
    for (auto& s : subviews_)
        if (auto found = s->viewWithTag(tag)) return found;
    return nullptr;
}

// --- Geometry ---

namespace {
// A new size asks for layout; one the layout engine gave is no news to it: the view lays out its
// subviews again, and the engine looks only at what that changes.
void resizedInPlace(View& view, bool& needsLayout) {
    if (LayoutChanges::quiet == 0) return view.setNeedsLayout();
    // Sets the flag directly instead of calling setNeedsLayout(), which would report the view to
    // the window through layoutRequested(). Just a pass is scheduled, so that the flag gets worked
    // off.
    needsLayout = true;
    if (auto w = view.window()) w->scheduleLayoutPass();
}
}  // namespace

void View::setFrame(const Rect& frame) {
    Size old = frame_.size;
    if (!(frame_ == frame)) LayoutChanges::moved();
    frame_ = frame;
    // A move without a change of size leaves the subviews where they are in this view's
    // coordinates, so neither layout nor autoresizing is needed.
    if (!(old == frame.size)) {
        resizedInPlace(*this, needsLayout_);
        resizeSubviews(old);
    }
}

void View::setBounds(const Rect& bounds) {
    if (!(bounds == this->bounds())) LayoutChanges::moved();
    // Changing the origin alone scrolls the content: the frame stays put and no layout is asked
    // for here.
    boundsOrigin_ = bounds.origin;
    if (!(bounds.size == frame_.size)) {
        Size old = frame_.size;
        // The frame grows or shrinks around its centre.
        Point c = center();
        // A frame at (10, 10) sized 100 by 50 has its centre at (60, 35); bounds of 60 by 50 turn
        // it into (30, 10) with the new size. The centre is read first because it follows from the
        // frame being replaced.
        frame_ = {c.x - bounds.width() / 2, c.y - bounds.height() / 2, bounds.width(), bounds.height()};
        resizedInPlace(*this, needsLayout_);
        resizeSubviews(old);
    }
}

void View::setCenter(Point c) {
    Point origin{c.x - frame_.width() / 2, c.y - frame_.height() / 2};
    if (!(origin == frame_.origin)) LayoutChanges::moved();
    frame_.origin = origin;
}

// Expects frame_ to hold the new size already and takes the old one as argument, to work out the
// trailing margins as they were. A superview going from 100 to 150 wide with a child at x 10, 80
// wide and flexible in width alone, makes the child 130 wide. Setting the child's frame carries
// the change on to its own subviews.
void View::resizeSubviews(Size oldSize) {
    double dw = frame_.width() - oldSize.width, dh = frame_.height() - oldSize.height;
    for (auto& s : subviews_) {
        AutoresizingMask m = s->autoresizingMask_;
        if (m == autoresizing::none) continue;
        Rect f = s->frame_;
        double x, w, y, h;
        flex(dw, m & autoresizing::flexibleLeftMargin, m & autoresizing::flexibleWidth,
             m & autoresizing::flexibleRightMargin, f.x(), f.width(), oldSize.width - f.maxX(), x, w);
        flex(dh, m & autoresizing::flexibleTopMargin, m & autoresizing::flexibleHeight,
             m & autoresizing::flexibleBottomMargin, f.y(), f.height(), oldSize.height - f.maxY(), y, h);
        s->setFrame({x, y, w, h});
    }
}

// Goes by way of the root, so the two views need a common one for the result to mean anything.
// Without `to`, the point stays in root coordinates.
Point View::convertPointTo(Point p, const View* to) const {
    Point root = toRoot(this, p);
    return to ? fromRoot(to, root) : root;
}

Point View::convertPointFrom(Point p, const View* from) const {
    Point root = from ? toRoot(from, p) : p;
    return fromRoot(this, root);
}

// Views are offset against each other but not scaled, so converting the origin is enough and the
// size carries over.
Rect View::convertRectTo(const Rect& r, const View* to) const { return {convertPointTo(r.origin, to), r.size}; }

Rect View::convertRectFrom(const Rect& r, const View* from) const { return {convertPointFrom(r.origin, from), r.size}; }

// --- Appearance ---

void View::setHidden(bool hidden) {
    if (hidden_ == hidden) return;
    hidden_ = hidden;
    // The superview is the one to lay out again, since hiding a view can change how its siblings
    // are placed.
    if (auto s = superview()) s->setNeedsLayout();
}

void View::setAlpha(double alpha) { alpha_ = std::clamp(alpha, 0.0, 1.0); }

Color View::tintColor() const {
    // Dimming wins over any tint set on the view or above it.
    if (tintAdjustmentMode() == TintAdjustmentMode::dimmed) return Color::systemGray();
    for (const View* v = this; v; v = v->superview().get())
        if (v->tint_) return *v->tint_;
    return Color::systemBlue();
}

TintAdjustmentMode View::tintAdjustmentMode() const {
    for (const View* v = this; v; v = v->superview().get())
        if (v->tintAdjustment_ != TintAdjustmentMode::automatic) return v->tintAdjustment_;
    return TintAdjustmentMode::normal;
}

void View::setTintAdjustmentMode(TintAdjustmentMode mode) {
    // Compares the mode in effect, not the stored one: switching from automatic to the mode
    // already inherited changes nothing visible and notifies nobody.
    auto before = tintAdjustmentMode();
    tintAdjustment_ = mode;
    if (before == tintAdjustmentMode()) return;
    // Every view below that follows this one hears of it; a view with a mode of its own stops the walk.
    std::vector<View*> stack{this};
    while (!stack.empty()) {
        View* v = stack.back();
        stack.pop_back();
        v->tintColorDidChange();
        for (auto& sub : v->subviews_)
            if (sub->tintAdjustment_ == TintAdjustmentMode::automatic) stack.push_back(sub.get());
    }
}

void View::setTintColor(std::optional<Color> tint) {
    // Compares the colour in effect. While the view is dimmed, both readings are the same grey, so
    // a new tint is stored without a callback. Clearing the tint falls back to the nearest
    // ancestor's.
    Color before = tintColor();
    tint_ = std::move(tint);
    if (!(before == tintColor())) {
        tintColorDidChange();
        for (auto& s : subviews_)
            if (!s->tint_) s->notifyTintChangedIfInherited();
    }
}

void View::notifyTintChangedIfInherited() {
    // Called on a view without its own tint whose inherited tint changed: it and every descendant
    // that also inherits hear of it.
    tintColorDidChange();
    for (auto& s : subviews_)
        if (!s->tint_) s->notifyTintChangedIfInherited();
}

// --- Hit testing ---

std::shared_ptr<View> View::hitTest(Point p) {
    // A view that fails here takes its whole subtree out of the search, so a subview reaching
    // beyond its parent's bounds can't be hit out there. Nearly transparent views, with alpha up
    // to 0.01, count as hidden.
    if (hidden_ || alpha_ <= 0.01 || !userInteraction_ || !pointInside(p)) return nullptr;
    // Later subviews lie in front, so the search runs backwards and the frontmost hit wins. The
    // view itself answers when no subview does.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        auto sub = *it;  // a tap handler may change the tree later; keep the view alive here
        if (auto hit = sub->hitTest(fromSuper(*sub, p))) return hit;
    }
    return self();
}

bool View::pointInside(Point p) const { return bounds().contains(p); }

// Looks at the window, hidden flags and alpha along the chain. Position isn't considered: a view
// scrolled out of sight still counts as visible.
bool View::isVisibleOnScreen() const {
    if (!window()) return false;
    for (const View* v = this; v; v = v->superview().get())
        if (v->hidden_ || v->alpha_ <= 0.01) return false;
    return true;
}

std::shared_ptr<View> View::firstResponderInSubtree() {
    auto w = window();
    if (!w) return nullptr;
    auto fr = std::dynamic_pointer_cast<View>(w->firstResponder());
    if (fr && fr->isDescendantOf(*this)) return fr;
    return nullptr;
}

// Answers whether editing has ended, which is also true when nothing in this subtree held the
// keyboard. Unless forced, the responder may refuse and the answer is false.
bool View::endEditing(bool force) {
    auto fr = firstResponderInSubtree();
    if (!fr) return true;
    if (force) {
        window()->forceResignFirstResponder();
        return true;
    }
    return fr->resignFirstResponder();
}

// --- Layout ---

void View::setNeedsLayout() {
    // The flag is kept even without a window; attach() reports the subtree once it joins one.
    needsLayout_ = true;
    if (auto w = window()) w->layoutRequested(*this, /*schedule=*/true);
}

void View::layoutIfNeeded() { layoutSubtree(); }

void View::layoutSubtree() {
    if (needsLayout_) {
        // Cleared before the layout code runs, so a request made during layoutSubviews() sets it
        // again and isn't lost.
        needsLayout_ = false;
        auto controller = owningController();
        if (controller) controller->viewWillLayoutSubviews();
        layoutSubviews();
        if (controller) controller->viewDidLayoutSubviews();
    }
    auto subs = subviews_;  // layout code may change the tree
    // Goes down even when this view needed no layout, because a descendant may be marked while its
    // ancestors aren't. Parents come first, as their layout can resize the children and mark them.
    for (auto& s : subs) s->layoutSubtree();
}

void View::setNeedsUpdateConstraints() {
    needsUpdateConstraints_ = true;
    if (auto w = window()) w->scheduleLayoutPass();
}

// Subviews come first, the reverse of layoutSubtree(), so a view updates its constraints after
// those below it have settled theirs.
void View::updateConstraintsIfNeeded() {
    auto subs = subviews_;
    for (auto& s : subs) s->updateConstraintsIfNeeded();
    if (needsUpdateConstraints_) updateConstraints();
}

// Clears the flag itself, so an override has to call this one; otherwise the view is updated again
// on every pass.
void View::updateConstraints() { needsUpdateConstraints_ = false; }

void View::sizeToFit() { setFrame({frame_.origin, sizeThatFits(frame_.size)}); }

namespace {
float clampPriority(float p) { return std::clamp(p, 1.0f, float(layout_priority::required)); }

// A layout input changed without asking for layout: the window's next pass looks at the view again.
void layoutInputChanged(View& view) {
    if (auto w = view.window()) w->layoutRequested(view, /*schedule=*/false);
}
}  // namespace

float View::contentHuggingPriority(LayoutAxis axis) const { return hugging_[int(axis)]; }
void View::setContentHuggingPriority(float p, LayoutAxis axis) {
    hugging_[int(axis)] = clampPriority(p);
    layoutInputChanged(*this);
}
float View::compressionResistancePriority(LayoutAxis axis) const { return compression_[int(axis)]; }
void View::setCompressionResistancePriority(float p, LayoutAxis axis) {
    compression_[int(axis)] = clampPriority(p);
    layoutInputChanged(*this);
}

void View::setTranslatesAutoresizingMaskIntoConstraints(bool on) {
    if (translatesMask_ == on) return;
    translatesMask_ = on;
    layoutInputChanged(*this);
}

void View::setLayoutMargins(const EdgeInsets& margins) {
    layoutMargins_ = margins;
    setNeedsLayout();
}

// Insets given by a container win. Otherwise each side is the superview's inset less the distance
// this view already keeps from that edge: with a top inset of 50, a view at y 20 gets 30 and one
// at y 60 gets 0.
EdgeInsets View::safeAreaInsets() const {
    if (containerSafeArea_) return *containerSafeArea_;
    auto s = superview();
    if (!s) return {};
    EdgeInsets in = s->safeAreaInsets();
    Rect sb = s->bounds();
    Rect f = frame_;
    return {std::max(0.0, in.top - (f.minY() - sb.minY())), std::max(0.0, in.left - (f.minX() - sb.minX())),
            std::max(0.0, in.bottom - (sb.maxY() - f.maxY())), std::max(0.0, in.right - (sb.maxX() - f.maxX()))};
}

void View::setSafeAreaInsetsFromContainer(std::optional<EdgeInsets> insets) {
    if (containerSafeArea_ == insets) return;
    containerSafeArea_ = insets;
    setNeedsLayout();
    safeAreaInsetsDidChange();
    // Descendants' safe areas follow this one: scroll views below adjust their insets in layout.
    std::vector<View*> pending;
    for (auto& s : subviews_) pending.push_back(s.get());
    while (!pending.empty()) {
        View* v = pending.back();
        pending.pop_back();
        // Just the flag is set here, since setNeedsLayout() above has already told the window.
        // safeAreaInsetsDidChange() is called for this view alone, not for the ones marked here.
        v->needsLayout_ = true;
        for (auto& s : v->subviews_) pending.push_back(s.get());
    }
}

void View::addConstraint(const ConstraintPtr& c) {
    if (!c) return;
    // A constraint is installed on one view at a time. Adding it again, even to the same view,
    // takes it out first and gives it a new place in the activation order.
    if (auto old = c->installedOn()) old->removeConstraint(c);
    constraints_.push_back(c);
    // One count shared by all views, so activation orders can be compared across the whole tree.
    static std::uint64_t activations = 0;
    c->activationOrder_ = ++activations;
    c->installedOn_ = self();
    setNeedsLayout();
}

void View::removeConstraint(const ConstraintPtr& c) {
    if (!c) return;
    auto it = std::find(constraints_.begin(), constraints_.end(), c);
    if (it == constraints_.end()) return;
    constraints_.erase(it);
    c->installedOn_.reset();
    setNeedsLayout();
}

// A constraint on this view may be installed on the view itself or on any ancestor, so the whole
// chain is searched. Those tied to its safe area or margins guide count too; a guide not created
// yet can't be in any.
std::vector<ConstraintPtr> View::constraintsInvolvingThis() const {
    std::vector<ConstraintPtr> out;
    for (const View* v = this; v; v = v->superview().get())
        for (auto& c : v->constraints_) {
            bool mine = c->involves(this) || (safeAreaGuide_ && c->involves(safeAreaGuide_.get())) ||
                        (marginsGuide_ && c->involves(marginsGuide_.get()));
            if (mine) out.push_back(c);
        }
    return out;
}

void View::dropConstraintsReferencing(const View& root) {
    // Constraints installed above `root` that refer into its subtree cannot outlive the move.
    for (auto v = root.superview(); v; v = v->superview()) {
        // Collected first and removed afterwards, because removeConstraint() erases from the very
        // list being walked. The break keeps a constraint whose two items both lie in the subtree
        // from being listed twice.
        std::vector<ConstraintPtr> gone;
        for (auto& c : v->constraints_) {
            for (auto item : {c->firstItem(), c->secondItem()}) {
                if (!item) continue;
                auto owner = item->layoutOwnerView();
                if (owner && owner->isDescendantOf(root)) {
                    gone.push_back(c);
                    break;
                }
            }
        }
        for (auto& c : gone) v->removeConstraint(c);
    }
}

Size View::systemLayoutSizeFitting(Size target, float horizontalFittingPriority, float verticalFittingPriority) {
    // Views settle their constraint constants in updateConstraints(); a size measured before that
    // would disagree with the layout that follows.
    updateConstraintsIfNeeded();
    return LayoutEngine::fittingSize(*this, target, horizontalFittingPriority, verticalFittingPriority);
}

std::vector<ConstraintPtr> View::pinEdges(const EdgeInsets& in, bool safeArea) {
    auto s = superview();
    if (!s) {
        APPLOG_ERROR("ui: {} has no superview to pin its edges to", layoutName());
        return {};
    }
    // Left on, the constraints derived from the frame would compete with the four added here.
    setTranslatesAutoresizingMaskIntoConstraints(false);
    std::vector<ConstraintPtr> out;
    if (safeArea) {
        auto g = s->safeAreaLayoutGuide();
        // Offsets run downwards and towards the trailing side, so insets at the bottom and
        // trailing edges are negated: a bottom inset of 10 puts the edge at -10, inside the
        // superview. The left inset goes to the leading edge and the right one to the trailing
        // edge.
        out = {topAnchor().equalTo(g->topAnchor(), in.top), leadingAnchor().equalTo(g->leadingAnchor(), in.left),
               bottomAnchor().equalTo(g->bottomAnchor(), -in.bottom),
               trailingAnchor().equalTo(g->trailingAnchor(), -in.right)};
    } else {
        out = {topAnchor().equalTo(s->topAnchor(), in.top), leadingAnchor().equalTo(s->leadingAnchor(), in.left),
               bottomAnchor().equalTo(s->bottomAnchor(), -in.bottom),
               trailingAnchor().equalTo(s->trailingAnchor(), -in.right)};
    }
    LayoutConstraint::activate(out);
    return out;
}

std::vector<ConstraintPtr> View::pinEdgesToSuperview(const EdgeInsets& insets) { return pinEdges(insets, false); }
std::vector<ConstraintPtr> View::pinEdgesToSuperviewSafeArea(const EdgeInsets& insets) {
    return pinEdges(insets, true);
}

std::shared_ptr<LayoutGuide> View::safeAreaLayoutGuide() {
    // Created on first use and then kept, so constraints and constraintsInvolvingThis() refer to
    // one and the same object.
    if (!safeAreaGuide_) safeAreaGuide_ = std::make_shared<LayoutGuide>("safeArea", self());
    return safeAreaGuide_;
}

std::shared_ptr<LayoutGuide> View::layoutMarginsGuide() {
    if (!marginsGuide_) marginsGuide_ = std::make_shared<LayoutGuide>("layoutMargins", self());
    return marginsGuide_;
}

std::weak_ptr<LayoutItem> View::weakItem() {
    std::shared_ptr<View> me = self();
    return std::static_pointer_cast<LayoutItem>(me);
}

std::shared_ptr<View> View::layoutOwnerView() const {
    // Needs a shared_ptr that already owns the view, so it can't be called from a constructor. The
    // const cast is there because a const view hands out a pointer to const.
    return std::static_pointer_cast<View>(std::const_pointer_cast<Responder>(shared_from_this()));
}

std::string View::layoutName() const {
    std::string name = std::string(className()) + "#" + std::to_string(serial_);
    if (!accessibilityIdentifier_.empty()) name += "(" + accessibilityIdentifier_ + ")";
    return name;
}

// --- Traits ---

TraitCollection View::traitCollection() const {
    if (auto w = window()) return w->traitCollection();
    return Application::shared().traitCollection();
}

// --- Accessibility ---

std::string View::accessibilityLabel() const {
    // A label that was set wins even when it is empty; the visible text stands in only when none
    // was set.
    if (accessibilityLabel_) return *accessibilityLabel_;
    return visibleText();
}

bool View::performAccessibilityCustomAction(const std::string& name) {
    // The first action with the name decides, and one without a handler counts as not performed.
    for (const auto& a : customActions_)
        if (a.name == name) return a.handler ? a.handler() : false;
    return false;
}

// --- Responder ---

std::shared_ptr<Responder> View::nextResponder() const {
    // A controller's view passes events to its controller before they go further up; other views
    // pass them straight to the superview.
    if (auto c = owningController()) return c;
    return superview();
}

// --- Animation ---

void View::animate(double duration, const std::function<void()>& animations, std::function<void(bool)> completion) {
    animate(duration, 0, animations, std::move(completion));
}

void View::animate(double duration, double delay, const std::function<void()>& animations,
                   std::function<void(bool)> completion) {
    // The changes apply at once and in full, even with a delay. Time matters for the completion
    // alone: 0.3 seconds after a delay of 0.1 calls it after 0.4, and with animations disabled the
    // wait is 0. It goes through the main queue and is always given true.
    if (animations) animations();
    if (!completion) return;
    double total = g_animationsEnabled ? std::max(0.0, duration) + std::max(0.0, delay) : 0;
    rt::MainQueue::shared().after(total, [completion = std::move(completion)] { completion(true); });
}

void View::performWithoutAnimation(const std::function<void()>& actions) {
    // Restores the earlier value instead of setting true, so that a nested call doesn't switch
    // animations back on for the rest of the outer one.
    bool was = g_animationsEnabled;
    g_animationsEnabled = false;
    if (actions) actions();
    g_animationsEnabled = was;
}

bool View::areAnimationsEnabled() { return g_animationsEnabled; }

}  // namespace plat::ui
