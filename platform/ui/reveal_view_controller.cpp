/*
 * Slides a front controller's view aside to uncover a rear one, keeping child containment,
 * appearance callbacks and delegate calls in step with the slide. Toggles, front replacement and
 * the end of a pan meet in moveTo(), which brings the rear in, animates the offset and settles the
 * appearance state on completion. During a drag, handlePan() sets the offset directly.
 * placeViews() derives both frames from the stored offset and width, so a layout pass can repeat
 * it at no risk to the position. Tree changes sit in ManualAppearance scopes because the begin and
 * end appearance calls are made explicitly here.
 */
#include "platform/ui/reveal_view_controller.h"

#include <algorithm>
#include <cmath>

#include "platform/runtime/log.h"
#include "platform/ui/application.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/transition_internal.h"
#include "platform/ui/view.h"

namespace plat::ui {

RevealViewController::RevealViewController(std::shared_ptr<ViewController> rear, std::shared_ptr<ViewController> front)
    : rear_(std::move(rear)), front_(std::move(front)) {}

RevealViewController::~RevealViewController() = default;

// Adoption happens here and not in the constructor because the controller needs its shared owner
// before it can hand itself out as a parent.
void RevealViewController::init() {
    ViewController::init();
    auto me = selfController();
    for (auto* child : {&rear_, &front_}) {
        if (!*child) continue;
        if ((*child)->parent() || (*child)->presentingViewController()) {
            APPLOG_ERROR("ui: {} cannot go into a reveal container: it is shown elsewhere", (*child)->className());
            // Dropping the child makes it count as absent; the code below tests both children for
            // null before using them.
            child->reset();
            continue;
        }
        addChild(*child);
        (*child)->didMoveToParent(me);
    }
}

void RevealViewController::loadView() {
    auto v = make<View>();
    v->setFrame(Application::shared().screenBounds());
    setView(v);
    if (front_) {
        ManualAppearance manual;
        auto fv = front_->view();
        fv->setAutoresizingMask(autoresizing::flexibleWidth | autoresizing::flexibleHeight);
        v->addSubview(fv);
    }
    if (position_ == FrontViewPosition::menuRevealed) showRear(false);
    placeViews();
}

void RevealViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    placeViews();
}

// Views that are not direct children of the container's view are left alone. In a container 320
// wide with the menu open at 260, the rear spans 0 to 260 and the front starts at 260 still 320
// wide, leaving 60 points of it on screen.
void RevealViewController::placeViews() {
    auto v = viewIfLoaded();
    if (!v) return;
    Rect b = v->bounds();
    if (rear_ && rearShown_)
        if (auto rv = rear_->viewIfLoaded(); rv && rv->superview() == v)
            rv->setFrame({0, 0, std::min(revealWidth_, b.width()), b.height()});
    if (front_)
        if (auto fv = front_->viewIfLoaded(); fv && fv->superview() == v) {
            fv->setFrame({offset_, 0, b.width(), b.height()});
            // The front slides aside whole: it keeps the container's safe area, so a layout while it is
            // moved (a size change with the menu open) does not squeeze it into the part left on screen.
            fv->setSafeAreaInsetsFromContainer(v->safeAreaInsets());
        }
}

void RevealViewController::setRearViewRevealWidth(double width) {
    // The width must not be negative: it is the upper bound of the clamps on the offset, and
    // std::clamp needs its bounds in order.
    revealWidth_ = std::max(0.0, width);
    if (position_ == FrontViewPosition::menuRevealed) offset_ = revealWidth_;
    placeViews();
}

bool RevealViewController::isShowing() const {
    return appearState() == AppearState::appeared || appearState() == AppearState::appearing;
}

// Repeated calls return early, so a pan may call this on each change. It only begins the rear's
// appearance; the completion in moveTo() ends it, or hideRear() turns it into a disappearance.
void RevealViewController::showRear(bool animated) {
    auto v = viewIfLoaded();
    if (rearShown_ || !rear_ || !v) return;
    rearShown_ = true;
    {
        ManualAppearance manual;
        auto rv = rear_->view();
        rv->setAutoresizingMask(autoresizing::flexibleHeight);
        // Index 0 puts the menu behind the front.
        v->insertSubview(rv, 0);
    }
    placeViews();
    if (isShowing()) rear_->beginAppearanceTransition(true, animated);
}

void RevealViewController::hideRear(bool animated) {
    if (!rearShown_ || !rear_) return;
    rearShown_ = false;
    // Read once, so that the begin before the removal and the end after it are either both sent or
    // both skipped.
    bool showing = isShowing();
    if (showing) rear_->beginAppearanceTransition(false, animated);
    {
        ManualAppearance manual;
        if (auto rv = rear_->viewIfLoaded(); rv && rv->superview() == viewIfLoaded()) rv->removeFromSuperview();
    }
    if (showing) rear_->endAppearanceTransition();
}

void RevealViewController::setOffset(double offset) {
    offset_ = std::clamp(offset, 0.0, revealWidth_);
    placeViews();
}

void RevealViewController::setFrontViewPosition(FrontViewPosition position, bool animated) {
    moveTo(position, animated);
}

// The view is loaded first because showRear() does nothing without one. position_ takes the new
// value before the slide, so frontViewPosition() reports the destination, not the place on screen.
void RevealViewController::moveTo(FrontViewPosition position, bool animated) {
    loadViewIfNeeded();
    auto keep = selfController();
    if (auto d = delegate()) d->revealControllerWillMoveToPosition(*this, position);
    position_ = position;
    if (position == FrontViewPosition::menuRevealed) showRear(animated);
    if (auto d = delegate()) d->revealControllerAnimateToPosition(*this, position);
    // Marks this move as the latest. If a toggle opens the menu as move 1 and another closes it as
    // move 2 before the first completes, the completion of move 1 sees 2 and leaves the rear and
    // the delegate alone.
    unsigned generation = ++moveGeneration_;
    double target = position == FrontViewPosition::menuRevealed ? revealWidth_ : 0;
    // Weak, so a pending completion does not keep the container alive.
    std::weak_ptr<RevealViewController> weak = std::static_pointer_cast<RevealViewController>(keep);
    View::animate(
        animated ? kRevealAnimationDuration : 0, [this, target] { setOffset(target); },
        [weak, generation, position, animated](bool) {
            auto me = weak.lock();
            // A later move took over; it reports its own arrival.
            if (!me || me->moveGeneration_ != generation) return;
            if (position == FrontViewPosition::frontShown)
                me->hideRear(animated);
            else if (me->rear_ && me->rearShown_)
                me->rear_->endAppearanceTransition();
            if (auto d = me->delegate()) d->revealControllerDidMoveToPosition(*me, position);
        });
}

void RevealViewController::revealToggleAnimated(bool animated) {
    // Decides by the destination of the last move, so a toggle in mid-slide turns it round.
    moveTo(position_ == FrontViewPosition::frontShown ? FrontViewPosition::menuRevealed : FrontViewPosition::frontShown,
           animated);
}

void RevealViewController::revealToggle(const std::shared_ptr<void>&) { revealToggleAnimated(true); }

void RevealViewController::pushFrontViewController(const std::shared_ptr<ViewController>& front, bool animated) {
    if (!front) return;
    auto me = selfController();
    if (front == front_) {
        moveTo(FrontViewPosition::frontShown, animated);
        return;
    }
    if (front->parent() || front->presentingViewController()) {
        APPLOG_ERROR("ui: {} cannot become the front: it is shown elsewhere", front->className());
        return;
    }
    // Swapped before any view work so that placeViews() positions the new front. With no view
    // loaded yet, only containment changes here, and loadView() adds the front when moveTo() loads
    // the view.
    auto old = std::exchange(front_, front);
    addChild(front);
    if (old) old->willMoveToParent(nullptr);
    auto v = viewIfLoaded();
    bool showing = v && isShowing();
    if (v) {
        ManualAppearance manual;
        auto fv = front->view();
        fv->setAutoresizingMask(autoresizing::flexibleWidth | autoresizing::flexibleHeight);
        v->addSubview(fv);
        // Puts the new front at the current offset: with the menu open at 260 it starts there, and
        // the final moveTo() slides it to 0.
        placeViews();
    }
    if (showing) {
        if (old) old->beginAppearanceTransition(false, animated);
        front->beginAppearanceTransition(true, animated);
    }
    if (old) {
        ManualAppearance manual;
        if (auto ov = old->viewIfLoaded(); ov && v && ov->superview() == v) {
            // Lifts the insets placeViews() imposed, which belong to this container and should not
            // follow the old front out of it.
            ov->setSafeAreaInsetsFromContainer(std::nullopt);
            ov->removeFromSuperview();
        }
    }
    if (showing) {
        if (old) old->endAppearanceTransition();
        front->endAppearanceTransition();
    }
    if (old) old->removeFromParent();
    front->didMoveToParent(me);
    setNeedsStatusBarAppearanceUpdate();
    moveTo(FrontViewPosition::frontShown, animated);
}

std::shared_ptr<PanGestureRecognizer> RevealViewController::panGestureRecognizer() {
    // Created on first use; later calls return the same recogniser.
    if (!pan_) {
        pan_ = std::make_shared<PanGestureRecognizer>();
        pan_->setName("reveal");
        pan_->addTarget(std::static_pointer_cast<RevealViewController>(selfController()), "handlePan",
                        &RevealViewController::handlePan);
    }
    return pan_;
}

void RevealViewController::handlePan(GestureRecognizer& sender) {
    auto& pan = static_cast<PanGestureRecognizer&>(sender);
    auto keep = selfController();
    switch (sender.state()) {
        case GestureState::began:
            // The translation counts from the start of the pan, so it is added to this offset:
            // starting at 260 and dragging 100 left gives 160. The fall-through applies the first
            // translation at once.
            panStartOffset_ = offset_;
            if (auto d = delegate()) d->revealControllerPanGestureBegan(*this);
            [[fallthrough]];
        case GestureState::changed: {
            double offset = std::clamp(panStartOffset_ + pan.translationInView(nullptr).x, 0.0, revealWidth_);
            // The rear joins only once the front has really moved. Dragging back to 0 leaves it in
            // place until the closing move completes.
            if (offset > 0) showRear(true);
            setOffset(offset);
            break;
        }
        case GestureState::ended:
        case GestureState::cancelled: {
            double velocity = pan.velocityInView(nullptr).x;
            FrontViewPosition target;
            // With a width of 260, a release at offset 20 and velocity 300 opens the menu, while
            // velocity 100 leaves it to position and closes it. Exactly half, 130, closes too. A
            // cancelled pan settles the same way.
            if (std::abs(velocity) > kQuickFlickVelocity)
                target = velocity > 0 ? FrontViewPosition::menuRevealed : FrontViewPosition::frontShown;
            else
                target = offset_ > revealWidth_ / 2 ? FrontViewPosition::menuRevealed : FrontViewPosition::frontShown;
            if (auto d = delegate()) d->revealControllerPanGestureEnded(*this);
            moveTo(target, true);
            break;
        }
        default: break;
    }
}

// The search starts at the controller itself, so a reveal container finds itself. The controller
// must already be owned by a shared_ptr, or shared_from_this() throws.
std::shared_ptr<RevealViewController> RevealViewController::enclosing(const ViewController* controller) {
    for (auto c = controller ? std::const_pointer_cast<ViewController>(
                                   std::static_pointer_cast<const ViewController>(controller->shared_from_this()))
                             : nullptr;
         c; c = c->parent())
        if (auto reveal = std::dynamic_pointer_cast<RevealViewController>(c)) return reveal;
    return nullptr;
}

}  // namespace plat::ui
