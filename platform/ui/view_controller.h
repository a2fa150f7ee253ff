#pragma once
// View controllers: a lazily loaded view, the appearance callbacks in the phone platform's order,
// containment, modal presentation, status-bar style and orientations. Create them with make<T>():
// init() runs after construction, so hooks a subclass calls from its own init() are overrides.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/responder.h"
#include "platform/ui/traits.h"

namespace plat::ui {

class View;
class NavigationController;
class NavigationItem;
class BarButtonItem;
class PresentationController;
class PopoverPresentationController;
class PreviewAction;
class Window;

using Completion = std::function<void()>;

enum class ModalPresentationStyle {
    automatic,
    fullScreen,
    pageSheet,
    formSheet,
    currentContext,
    overFullScreen,
    popover
};
enum class StatusBarStyle { defaultStyle = 0, lightContent = 1, darkContent = 3 };
enum class AppearState { disappeared, appearing, appeared, disappearing };

using InterfaceOrientationMask = unsigned;
namespace orientation {
constexpr InterfaceOrientationMask portrait = 1u << 1;
constexpr InterfaceOrientationMask portraitUpsideDown = 1u << 2;
constexpr InterfaceOrientationMask landscapeRight = 1u << 3;
constexpr InterfaceOrientationMask landscapeLeft = 1u << 4;
constexpr InterfaceOrientationMask landscape = landscapeLeft | landscapeRight;
constexpr InterfaceOrientationMask all = portrait | portraitUpsideDown | landscape;  // 30
constexpr InterfaceOrientationMask allButUpsideDown = portrait | landscape;          // 26
}  // namespace orientation

// Durations of the animated transitions, in seconds on the main loop's clock. Unanimated transitions
// finish at the next turn of the loop.
namespace transition_duration {
constexpr double push = 0.35;
constexpr double present = 0.3;
constexpr double sizeChange = 0.3;
}  // namespace transition_duration

// Handed to viewWillTransitionToSize(): work to animate alongside a size change.
class TransitionCoordinator {
public:
    explicit TransitionCoordinator(double duration) : duration_(duration) {}
    // `animation` runs once every controller has been told of the change; `completion` when the
    // transition has ended.
    void animateAlongside(std::function<void()> animation, std::function<void()> completion = {});

    // Driver side: runs the animations now and schedules the completions.
    void runAnimations();
    void scheduleCompletions();

private:
    double duration_;
    std::vector<std::function<void()>> animations_, completions_;
};

// Edges of a rectangle, as a set.
using RectEdges = unsigned;
namespace rect_edge {
constexpr RectEdges none = 0;
constexpr RectEdges top = 1u << 0;
constexpr RectEdges left = 1u << 1;
constexpr RectEdges bottom = 1u << 2;
constexpr RectEdges right = 1u << 3;
constexpr RectEdges all = top | left | bottom | right;
}  // namespace rect_edge

class ViewController : public Responder {
public:
    ViewController();
    ~ViewController() override;

    // --- View ---
    // Loads the view on first use: loadView(), then viewDidLoad().
    std::shared_ptr<View> view();
    std::shared_ptr<View> viewIfLoaded() const { return view_; }
    bool isViewLoaded() const { return static_cast<bool>(view_); }
    void loadViewIfNeeded() { view(); }
    void setView(const std::shared_ptr<View>& view);
    // Makes the view (default: a plain view the size of the screen). Overrides call setView().
    virtual void loadView();
    virtual void viewDidLoad() {}

    // --- Appearance; overrides call the inherited ones ---
    virtual void viewWillAppear(bool animated) {}
    virtual void viewDidAppear(bool animated) {}
    virtual void viewWillDisappear(bool animated) {}
    virtual void viewDidDisappear(bool animated) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    // The inherited one tells the children and the presented controller.
    virtual void viewWillTransitionToSize(Size size, TransitionCoordinator& coordinator);
    virtual void traitCollectionDidChange(const TraitCollection& previous) {}
    virtual void willMoveToParent(const std::shared_ptr<ViewController>& parent) {}
    virtual void didMoveToParent(const std::shared_ptr<ViewController>& parent) {}

    AppearState appearState() const { return appearState_; }
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }
    bool isMovingToParent() const { return movingToParent_; }
    bool isMovingFromParent() const { return movingFromParent_; }

    // Containers that manage their children's appearance call these; repeated calls in the same
    // direction are ignored. The children of childrenForAppearance() follow.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    // When true, a child whose view enters or leaves the window under a visible parent appears or
    // disappears by itself.
    virtual bool shouldAutomaticallyForwardAppearanceMethods() const { return true; }
    // The children that appear with this controller: by default those whose views are in its view.
    virtual std::vector<std::shared_ptr<ViewController>> childrenForAppearance() const;

    // --- Content ---
    const std::string& title() const { return title_; }
    // Also the navigation item's title.
    virtual void setTitle(std::string title);
    std::shared_ptr<NavigationItem> navigationItem();
    const std::vector<std::shared_ptr<BarButtonItem>>& toolbarItems() const { return toolbarItems_; }
    void setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    virtual Size preferredContentSize() const { return preferredContentSize_; }
    virtual void setPreferredContentSize(Size size) { preferredContentSize_ = size; }

    // The actions a controller offers while it is shown as a context menu's preview (none by default).
    virtual std::vector<std::shared_ptr<PreviewAction>> previewActionItems() { return {}; }

    virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::defaultStyle; }
    virtual bool prefersStatusBarHidden() const { return false; }
    // A child whose status-bar style counts instead of this controller's.
    virtual std::shared_ptr<ViewController> childForStatusBarStyle() const { return nullptr; }
    void setNeedsStatusBarAppearanceUpdate();
    int statusBarAppearanceUpdates() const { return statusBarUpdates_; }
    virtual bool shouldAutorotate() const { return true; }
    // Default: all but upside down on a phone, all on a pad.
    virtual InterfaceOrientationMask supportedInterfaceOrientations() const;
    virtual TraitCollection traitCollection() const;

    // --- Containment ---
    std::shared_ptr<ViewController> parent() const { return parent_.lock(); }
    const std::vector<std::shared_ptr<ViewController>>& children() const { return children_; }
    // Calls willMoveToParent(this) on the child; the caller adds its view and calls didMoveToParent.
    void addChild(const std::shared_ptr<ViewController>& child);
    // Calls didMoveToParent(none); the caller calls willMoveToParent(none) first.
    void removeFromParent();
    // The nearest navigation controller among the ancestors.
    std::shared_ptr<NavigationController> navigationController() const;
    // The topmost ancestor (this controller when it has no parent).
    std::shared_ptr<ViewController> containmentRoot() const;

    // --- Bars ---
    // The edges along which a container lets this controller's view run under its bars (all by default);
    // opaque bars count only when extendedLayoutIncludesOpaqueBars() is on.
    RectEdges edgesForExtendedLayout() const { return extendedEdges_; }
    void setEdgesForExtendedLayout(RectEdges edges);
    bool extendedLayoutIncludesOpaqueBars() const { return includesOpaqueBars_; }
    void setExtendedLayoutIncludesOpaqueBars(bool on);

    // --- Presentation ---
    virtual ModalPresentationStyle modalPresentationStyle() const { return modalStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle style);
    // A presentation the user cannot swipe or tap away; attempts reach the presentation delegate.
    bool isModalInPresentation() const { return modalInPresentation_; }
    void setModalInPresentation(bool modal) { modalInPresentation_ = modal; }
    bool definesPresentationContext() const { return definesContext_; }
    void setDefinesPresentationContext(bool on) { definesContext_ = on; }

    // Presents from the root of this controller's containment (or, for the current-context style, the
    // nearest ancestor that defines a context). Ignored, with a warning, while that controller already
    // presents something, while it is in no window, or when `controller` is already shown somewhere.
    // A popover (and an action sheet in regular width) without an anchor throws PresentationError.
    // The completion runs when the presentation has finished.
    void present(const std::shared_ptr<ViewController>& controller, bool animated, Completion completion = {});
    // Dismisses what this controller's containment presents, or else the containment itself from its
    // presenter. The presented controller stays presentedViewController until the dismissal has
    // finished; then the completion runs.
    void dismiss(bool animated, Completion completion = {});
    // What the root of this controller's containment presents.
    std::shared_ptr<ViewController> presentedViewController() const;
    // For a presented containment: the controller that presents it.
    std::shared_ptr<ViewController> presentingViewController() const;
    // Created on first use for the current presentation style.
    std::shared_ptr<PresentationController> presentationController();
    // The presentation controller when the style is popover, else none.
    std::shared_ptr<PopoverPresentationController> popoverPresentationController();

    // --- Responder ---
    std::shared_ptr<Responder> nextResponder() const override;
    std::shared_ptr<Window> responderWindow() const override;

    virtual const char* className() const { return "ViewController"; }

protected:
    // The presentation controller for `style` (a popover controller for the popover style).
    virtual std::shared_ptr<PresentationController> makePresentationController(ModalPresentationStyle style);
    std::shared_ptr<ViewController> selfController() {
        return std::static_pointer_cast<ViewController>(shared_from_this());
    }

private:
    friend class NavigationController;
    friend class Window;
    friend class View;
    friend class PresentationController;
    friend struct PresentationDriver;

    // A root view entered or left a window outside a container's own transition.
    void rootViewChangedWindow(bool inWindow);

    std::shared_ptr<View> view_;
    bool loadingView_ = false;
    std::string title_;
    std::shared_ptr<NavigationItem> navigationItem_;
    std::vector<std::shared_ptr<BarButtonItem>> toolbarItems_;
    Size preferredContentSize_;
    int statusBarUpdates_ = 0;

    AppearState appearState_ = AppearState::disappeared;
    bool appearanceAnimated_ = false;
    bool beingPresented_ = false, beingDismissed_ = false;
    bool movingToParent_ = false, movingFromParent_ = false;

    std::weak_ptr<ViewController> parent_;
    std::vector<std::shared_ptr<ViewController>> children_;

    ModalPresentationStyle modalStyle_ = ModalPresentationStyle::automatic;
    bool modalInPresentation_ = false;
    RectEdges extendedEdges_ = rect_edge::all;
    bool includesOpaqueBars_ = false;
    bool definesContext_ = false;
    std::shared_ptr<ViewController> presented_;  // held by the presenter
    std::weak_ptr<ViewController> presenting_;   // back reference of the presented controller
    std::shared_ptr<PresentationController> presentation_;
};

}  // namespace plat::ui
