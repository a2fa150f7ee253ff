/*
 * Carries out first-responder changes, root controller swaps, keyboard notifications and layout
 * passes for a window. Responders look up their window and change its first responder there;
 * updateKeyboard() then posts only if the keyboard's visibility flips. Layout requests are
 * collected in the window and served by one queued pass, which alternates the constraint engine
 * with the views' own layout until the frames settle. Appearance transitions begin at once and end
 * on a later turn of the main queue.
 */
#include "platform/ui/window.h"

#include <cmath>
#include <utility>
#include <vector>

#include "platform/runtime/invariant.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/ui/application.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/text_input_internal.h"
#include "platform/ui/transition_internal.h"
#include "platform/ui/view_controller.h"

namespace plat::ui {

// --- Responder (the first responder lives in the window) ---

bool Responder::isFirstResponder() const {
    auto w = responderWindow();
    return w && w->firstResponder().get() == this;
}

// The current first responder is asked to resign only after this one has agreed, has a window and
// is not covered. If the current one refuses, it stays and the result is false.
bool Responder::becomeFirstResponder() {
    if (!canBecomeFirstResponder()) return false;
    auto w = responderWindow();
    if (!w) return false;
    auto me = shared_from_this();
    auto current = w->firstResponder();
    if (current == me) return true;
    // Under an alert or a sheet nothing takes the keyboard: the presentation hands it over when it goes.
    if (PresentationDriver::setAsideIfCovered(*w, *this)) return false;
    // While this count is above zero updateKeyboard() returns early, so the resign inside the
    // hand-over posts no hide. The call after the decrement compares end states: moving from one
    // text field to another posts nothing. Being a counter, it also holds for nested hand-overs.
    ++w->responderChange_;
    bool ok = !current || current->resignFirstResponder();
    // The one resigning may have brought an alert over this one (about what was typed there).
    if (ok && PresentationDriver::setAsideIfCovered(*w, *this))
        ok = false;
    else if (ok)
        w->firstResponder_ = me;
    --w->responderChange_;
    w->updateKeyboard();
    return ok;
}

// True when this object is not the first responder, as there is nothing to give up. A forced
// resign skips the question to canResignFirstResponder().
bool Responder::resignFirstResponder() {
    auto w = responderWindow();
    if (!w || w->firstResponder().get() != this) return true;
    if (!w->forcingResign_ && !canResignFirstResponder()) return false;
    w->firstResponder_.reset();
    w->updateKeyboard();
    return true;
}

// --- Window ---

Window::Window() = default;
// Only stores the scene: no shared pointer to the window exists during construction, so init()
// enters it in the scene's list.
Window::Window(const std::shared_ptr<WindowScene>& scene) : scene_(scene) {}

void Window::init() {
    View::init();
    auto& app = Application::shared();
    setFrame(app.screenBounds());
    setSafeAreaInsetsFromContainer(app.environment().effectiveSafeAreaInsets());
    setHidden(true);
    if (auto scene = scene_.lock()) setWindowScene(scene);
}

std::shared_ptr<Window> Window::window() const {
    return std::static_pointer_cast<Window>(std::const_pointer_cast<Responder>(shared_from_this()));
}

TraitCollection Window::traitCollection() const { return Application::shared().traitCollection(); }

// Leaves the old scene's list before joining the new one, and joins at most once. During init()
// `scene_` already equals `scene`, so nothing is removed. A null scene only detaches the window.
void Window::setWindowScene(const std::shared_ptr<WindowScene>& scene) {
    auto me = std::static_pointer_cast<Window>(self());
    if (auto old = scene_.lock(); old && old != scene)
        std::erase_if(old->windows_, [&](const std::weak_ptr<Window>& w) { return w.lock() == me; });
    scene_ = scene;
    if (!scene) return;
    for (auto& w : scene->windows_)
        if (w.lock() == me) return;
    scene->windows_.push_back(me);
}

// False without a scene. A scene holds one key window, so making another window key takes that
// state from this one.
bool Window::isKeyWindow() const {
    auto scene = scene_.lock();
    return scene && scene->keyWindow_.lock().get() == this;
}

// In a visible window the old controller starts to disappear while its view is still in place, the
// views are swapped, and the new one starts to appear; both transitions end on a later turn, the
// old one first. A null controller clears the root. In a window not yet visible only the views
// change, and makeKeyAndVisible() starts the appearance.
void Window::setRootViewController(const std::shared_ptr<ViewController>& controller) {
    if (controller == root_) return;
    // A controller has one place at a time: a child or a presented controller is refused and the
    // current root stays.
    if (controller && (controller->parent() || !controller->presenting_.expired())) {
        APPLOG_ERROR("ui: {} cannot be a window's root: it is shown elsewhere", controller->className());
        return;
    }
    auto old = root_;
    bool shown = isVisible();
    if (shown && old) old->beginAppearanceTransition(false, false);
    {
        // The braces limit this guard to the swap of views; the appearance calls are made by hand
        // before and after it.
        ManualAppearance manual;
        if (old)
            if (auto ov = old->viewIfLoaded(); ov && ov->superview().get() == this) ov->removeFromSuperview();
        root_ = controller;
        if (controller) {
            auto v = controller->view();
            v->setFrame(bounds());
            v->setAutoresizingMask(autoresizing::flexibleWidth | autoresizing::flexibleHeight);
            insertSubview(v, 0);
        }
    }
    if (shown && controller) controller->beginAppearanceTransition(true, false);
    if (shown) {
        // Weak references, so a controller released before the queued turn is skipped rather than
        // kept alive.
        std::weak_ptr<ViewController> wo = old, wn = controller;
        rt::MainQueue::shared().async([wo, wn] {
            if (auto o = wo.lock()) o->endAppearanceTransition();
            if (auto n = wn.lock()) n->endAppearanceTransition();
        });
    }
}

void Window::makeKeyAndVisible() {
    auto me = std::static_pointer_cast<Window>(self());
    if (auto scene = scene_.lock()) scene->keyWindow_ = me;
    setHidden(false);
    // A repeated call still makes the window key and unhides it, but stops here so that the root
    // is not told to appear twice.
    if (visible_) return;
    visible_ = true;
    setNeedsLayout();
    if (root_) {
        root_->beginAppearanceTransition(true, false);
        std::weak_ptr<ViewController> weak = root_;
        rt::MainQueue::shared().async([weak] {
            if (auto r = weak.lock()) r->endAppearanceTransition();
        });
    }
}

// For cases where the responder has no say, such as its view leaving the window. If it is still
// first responder after the forced call, it is dropped here directly.
void Window::forceResignFirstResponder() {
    auto fr = firstResponder();
    if (!fr) return;
    forcingResign_ = true;
    fr->resignFirstResponder();
    forcingResign_ = false;
    if (firstResponder() == fr) {
        firstResponder_.reset();
        updateKeyboard();
    }
}

void Window::subtreeLeft(const View& root) {
    // A first responder that is not a view gives null here and stays.
    auto fr = std::dynamic_pointer_cast<View>(firstResponder());
    if (fr && fr->isDescendantOf(root)) forceResignFirstResponder();
}

Rect Window::keyboardFrame() const {
    if (auto host = input_host::hostView(*this)) return host->frame();
    return systemKeyboardFrame();
}

// A strip along the bottom, as wide as the window: 398 high on a pad in either orientation,
// otherwise 336 when the window is taller than wide and 209 when not. On a phone with bounds of
// 390 by 844, y is 844 - 336 = 508.
Rect Window::systemKeyboardFrame() const {
    const auto& env = Application::shared().environment();
    Rect b = bounds();
    double h = env.idiom == DeviceIdiom::pad ? 398 : (b.height() > b.width() ? 336 : 209);
    return {0, b.height() - h, b.width(), h};
}

void Window::updateKeyboard() {
    if (responderChange_ > 0) return;
    auto fr = firstResponder();
    bool want = fr && fr->showsKeyboard();
    if (want == keyboardShown_) return;
    // Recorded before posting, so an observer that changes the first responder is measured against
    // the new state.
    keyboardShown_ = want;
    Rect shown = keyboardFrame();
    // The same frame moved down by its own height, for example from y 508 to 844.
    Rect hidden = shown.offsetBy(0, shown.height());
    rt::UserInfo info{{keyboard::kFrameBeginUserInfoKey, want ? hidden : shown},
                      {keyboard::kFrameEndUserInfoKey, want ? shown : hidden},
                      {keyboard::kAnimationDurationUserInfoKey, keyboard::kAnimationDuration}};
    rt::NotificationCenter::defaultCenter().post(
        want ? keyboard::kWillShowNotification : keyboard::kWillHideNotification, nullptr, info);
    // The values are captured now, so the "did" notification matches its "will" even if the
    // keyboard has changed again since.
    rt::MainQueue::shared().after(keyboard::kAnimationDuration, [want, info] {
        rt::NotificationCenter::defaultCenter().post(
            want ? keyboard::kDidShowNotification : keyboard::kDidHideNotification, nullptr, info);
    });
}

// Requests made while a pass is queued share that pass. One made during a pass queues another and
// counts as a repeat; 32 in a row are allowed, the next is logged and dropped. A pass that ends
// with nothing queued sets the count back to zero.
void Window::scheduleLayoutPass() {
    if (layoutScheduled_) return;
    if (!inLayoutPass_) repeatedPasses_ = 0;
    if (inLayoutPass_) {
        // Layout that keeps asking for layout would spin the loop forever; give up after a while.
        if (++repeatedPasses_ > 32) {
            if (repeatedPasses_ == 33) APPLOG_ERROR("ui: layout keeps invalidating itself; pass skipped");
            return;
        }
    }
    layoutScheduled_ = true;
    std::weak_ptr<Window> weak = std::static_pointer_cast<Window>(self());
    rt::MainQueue::shared().async([weak] {
        if (auto w = weak.lock()) w->runLayoutPass();
    });
}

// Records which view needs layout, so that the engine can look at part of the tree. Only the last
// entry is compared for duplicates, which catches a view asking repeatedly. Past the limit the
// list is given up and the flag makes the next update cover the whole tree.
void Window::layoutRequested(View& view, bool schedule, bool subtree) {
    // Also while the engine writes its frames: a view it resizes may change its subviews then.
    if (!layoutRequestsOverflowed_) {
        // Enough for the rows of a screen reloading; more is cheaper looked at as one tree.
        constexpr std::size_t kKeptRequests = 4096;
        if (layoutRequests_.size() >= kKeptRequests) {
            layoutRequestsOverflowed_ = true;
            layoutRequests_.clear();
        } else if (layoutRequests_.empty() || layoutRequests_.back().subtree != subtree ||
                   layoutRequests_.back().view.lock().get() != &view) {
            layoutRequests_.push_back({view.self(), subtree});
        }
    }
    if (schedule) scheduleLayoutPass();
}

void Window::layoutConstantChanged(const std::shared_ptr<LayoutConstraint>& constraint) {
    // Without an engine the first pass builds everything.
    if (engine_) engine_->constantChanged(constraint);
    scheduleLayoutPass();
}

#ifdef KITLIST_LAYOUT_CHECK
namespace {

void collectFrames(View& v, std::vector<std::pair<View*, Rect>>& out) {
    out.emplace_back(&v, v.frame());
    for (auto& sub : v.subviews()) collectFrames(*sub, out);
}

// Two separate solves may differ by rounding, hence the slack on each value.
bool sameRect(const Rect& a, const Rect& b) {
    constexpr double kSlack = 1e-6;
    return std::abs(a.x() - b.x()) <= kSlack && std::abs(a.y() - b.y()) <= kSlack &&
           std::abs(a.width() - b.width()) <= kSlack && std::abs(a.height() - b.height()) <= kSlack;
}

}  // namespace

// A pass that looked at part of the tree must leave the frames a fresh engine's pass over the whole
// tree sets; a view whose size changed without asking for layout shows up here as a stale frame.
void Window::checkPartialPass() {
    // The fresh engine overwrites the frames, so they are copied first. The full-pass count is put
    // back afterwards to keep this check out of it.
    std::vector<std::pair<View*, Rect>> left;
    collectFrames(*this, left);
    const auto passes = LayoutPasses::full;
    LayoutPasses::reportBroken = false;
    LayoutEngine fresh(*this);
    fresh.update({}, true);
    LayoutPasses::reportBroken = true;
    LayoutPasses::full = passes;
    std::size_t stale = 0;
    for (auto& [view, frame] : left) {
        if (sameRect(frame, view->frame())) continue;
        ++stale;
        APPLOG_ERROR("ui: a partial layout pass left {} at {},{} {}x{}; a whole pass sets {},{} {}x{}",
                     view->className(), frame.x(), frame.y(), frame.width(), frame.height(), view->frame().x(),
                     view->frame().y(), view->frame().width(), view->frame().height());
    }
    KIT_ASSERT(stale == 0, "a partial layout pass sets the frames of a whole pass");
}
#endif

void Window::runLayoutPass() {
    // Cleared first, so that a request made during this pass can queue the next one.
    layoutScheduled_ = false;
    // Holds the window for the whole pass, in case layout code releases the last other reference.
    auto keep = self();
    inLayoutPass_ = true;
    updateConstraintsIfNeeded();
    if (!engine_) engine_ = std::make_unique<LayoutEngine>(*this);
        // Solved frames can change what frame-laid views do in layoutSubviews and the other way round: go on
        // until the solution stops moving (a few rounds at most).
#ifdef KITLIST_LAYOUT_CHECK
    const auto partials = LayoutPasses::partial;
    bool settled = false;
#endif
    // Round 0 lays out the views even if the engine moved nothing; from round 1 on, an update
    // without movement ends the loop. Eight rounds are the limit.
    for (int round = 0; round < 8; ++round) {
        // The exchange empties the list before the engine works, so requests that arrive during
        // the update or the layout below go to the next round.
        bool moved =
            engine_->update(std::exchange(layoutRequests_, {}), std::exchange(layoutRequestsOverflowed_, false));
        if (round > 0 && !moved) {
#ifdef KITLIST_LAYOUT_CHECK
            settled = true;
#endif
            break;
        }
        layoutIfNeeded();
    }
#ifdef KITLIST_LAYOUT_CHECK
    // Held to a whole pass once the solution stopped moving with nothing asked since.
    if (settled && LayoutPasses::partial != partials && layoutRequests_.empty()) checkPartialPass();
#endif
    inLayoutPass_ = false;
    if (!layoutScheduled_) repeatedPasses_ = 0;
}

// Repeats the size and inset steps of init(), because the window keeps its own copies of both.
void Window::screenChanged() {
    auto& app = Application::shared();
    setFrame(app.screenBounds());
    setSafeAreaInsetsFromContainer(app.environment().effectiveSafeAreaInsets());
}

}  // namespace plat::ui
