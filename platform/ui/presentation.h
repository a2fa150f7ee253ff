#pragma once
// Presentation controllers: how a presented controller is shown (full screen, current context, form
// or page sheet, popover, alert, action sheet), its delegate, and the popover's anchor and arrow.
#include <memory>
#include <optional>
#include <stdexcept>

#include "platform/ui/geometry.h"
#include "platform/ui/traits.h"
#include "platform/ui/view_controller.h"

namespace plat::ui {

class BarButtonItem;
class View;
class PresentationController;

// Thrown by present() for a presentation that cannot be shown (a popover without an anchor).
class PresentationError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// How a presentation is actually shown, after adaptation to the size class.
enum class PresentationKind {
    fullScreen,
    currentContext,
    overFullScreen,
    pageSheet,
    formSheet,
    popover,
    alert,
    actionSheet
};

using PopoverArrowDirections = unsigned;
namespace popover_arrow {
constexpr PopoverArrowDirections up = 1u << 0;
constexpr PopoverArrowDirections down = 1u << 1;
constexpr PopoverArrowDirections left = 1u << 2;
constexpr PopoverArrowDirections right = 1u << 3;
constexpr PopoverArrowDirections any = up | down | left | right;
// Reported when no arrow is drawn: before the popover shows, or when it was adapted to a sheet.
constexpr PopoverArrowDirections unknown = 0xFFFFFFFFu;
}  // namespace popover_arrow

// Told about dismissals the user starts (swiping a sheet down, tapping outside a popover); a dismissal
// made in code does not reach it.
class PresentationControllerDelegate {
public:
    virtual ~PresentationControllerDelegate() = default;
    virtual bool presentationControllerShouldDismiss(PresentationController&) { return true; }
    virtual void presentationControllerWillDismiss(PresentationController&) {}
    virtual void presentationControllerDidDismiss(PresentationController&) {}
    // A dismissal was refused (modal in presentation, or should-dismiss answered false).
    virtual void presentationControllerDidAttemptToDismiss(PresentationController&) {}
    // The style to adapt to when the traits call for adaptation (a popover in compact width); none
    // takes the platform's choice (a page sheet); answering popover keeps the popover.
    virtual std::optional<ModalPresentationStyle> adaptivePresentationStyle(PresentationController&,
                                                                            const TraitCollection&) {
        return std::nullopt;
    }
};

class PopoverPresentationController;

// A popover's delegate is also told when a size transition moves the popover's anchor.
class PopoverPresentationControllerDelegate : public PresentationControllerDelegate {
public:
    // After a size transition, before the popover is placed again at its source view: the delegate may
    // change the rectangle (in `view`'s coordinates) and the view it points at. A view that is no longer
    // in the window dismisses the popover. Popovers at a bar button item follow the item instead.
    virtual void popoverPresentationControllerWillRepositionPopoverToRect(PopoverPresentationController&, Rect& rect,
                                                                          std::shared_ptr<View>& inView) {}
};

class PresentationController : public std::enable_shared_from_this<PresentationController> {
public:
    PresentationController(const std::shared_ptr<ViewController>& presented, ModalPresentationStyle style);
    virtual ~PresentationController();

    std::shared_ptr<ViewController> presentedViewController() const { return presented_.lock(); }
    std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }
    // The style asked for.
    ModalPresentationStyle presentationStyle() const { return style_; }
    // How it is shown (valid from present() on).
    PresentationKind shownAs() const { return kind_; }
    // True when the size class changed the requested style.
    bool isAdapted() const { return adapted_; }
    // Full-screen and current-context presentations cover the presenter, which disappears.
    bool hidesPresenter() const;

    std::shared_ptr<PresentationControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<PresentationControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    enum class Phase { idle, presenting, presented, dismissing };
    Phase phase() const { return phase_; }
    // The view that holds the presented view above everything under it.
    std::shared_ptr<View> containerView() const { return container_; }
    // The presented view's frame in window coordinates.
    Rect frameOfPresentedView() const { return presentedFrame_; }

protected:
    // Works out the kind for `traits`; throws PresentationError when it cannot be shown.
    virtual void resolve(const TraitCollection& traits);
    void setShownAs(PresentationKind kind, bool adapted) {
        kind_ = kind;
        adapted_ = adapted;
    }

private:
    friend struct PresentationDriver;
    std::weak_ptr<ViewController> presented_, presenting_;
    ModalPresentationStyle style_;
    PresentationKind kind_ = PresentationKind::pageSheet;
    bool adapted_ = false;
    std::weak_ptr<PresentationControllerDelegate> delegate_;
    Phase phase_ = Phase::idle;
    std::shared_ptr<View> container_;
    Rect presentedFrame_;
    // Where the covered presenter's view was, to put it back on dismissal.
    std::weak_ptr<View> coveredView_, coveredSuperview_;
    std::size_t coveredIndex_ = 0;
    std::weak_ptr<struct PendingTransition> transition_;  // the loop owns it
    // The first responder this presentation took the keyboard from (or that asked for it while covered):
    // it gets the keyboard back when the presentation has gone.
    std::weak_ptr<Responder> setAside_;
};

class PopoverPresentationController : public PresentationController {
public:
    using PresentationController::PresentationController;

    const std::shared_ptr<BarButtonItem>& barButtonItem() const { return barButtonItem_; }
    void setBarButtonItem(std::shared_ptr<BarButtonItem> item) { barButtonItem_ = std::move(item); }
    std::shared_ptr<View> sourceView() const { return sourceView_.lock(); }
    void setSourceView(const std::shared_ptr<View>& view) { sourceView_ = view; }
    Rect sourceRect() const { return sourceRect_; }
    void setSourceRect(const Rect& rect) { sourceRect_ = rect; }
    PopoverArrowDirections permittedArrowDirections() const { return permitted_; }
    void setPermittedArrowDirections(PopoverArrowDirections d) { permitted_ = d; }
    // The arrow drawn: unknown until shown, and when adapted to a sheet.
    PopoverArrowDirections arrowDirection() const { return arrow_; }
    bool hasAnchor() const { return barButtonItem_ || !sourceView_.expired(); }

protected:
    void resolve(const TraitCollection& traits) override;

private:
    friend struct PresentationDriver;
    std::shared_ptr<BarButtonItem> barButtonItem_;
    std::weak_ptr<View> sourceView_;
    Rect sourceRect_;
    PopoverArrowDirections permitted_ = popover_arrow::any;
    PopoverArrowDirections arrow_ = popover_arrow::unknown;
    PopoverArrowDirections pendingArrow_ = popover_arrow::unknown;
};

}  // namespace plat::ui
