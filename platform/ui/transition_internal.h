#pragma once
// Internal to the toolkit: scheduled ends of transitions and the presentation driver.
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/presentation.h"
#include "platform/ui/transitions.h"
#include "platform/ui/view_controller.h"

namespace plat::ui {

class PresentationController;
class Window;

// The end of a running transition; it runs once, when due or when finished early.
struct PendingTransition {
    std::function<void()> finish;
    bool done = false;
    // What `runningTransitions()` tells of it while it runs (the animated screen changes only).
    RunningTransition shown;
    void complete();
    // Runs `finish` after `seconds` on the main loop (at its next turn for 0).
    static std::shared_ptr<PendingTransition> schedule(double seconds, std::function<void()> finish);
    // The same for a screen change: an animated one is listed among the running transitions until it ends.
    static std::shared_ptr<PendingTransition> schedule(double seconds, std::function<void()> finish,
                                                       TransitionKind kind, std::shared_ptr<View> arriving,
                                                       std::shared_ptr<View> leaving);
};

// While alive, views of controllers that move in and out of windows do not make those controllers
// appear or disappear by themselves: the container that moves them calls the callbacks.
class ManualAppearance {
public:
    ManualAppearance();
    ~ManualAppearance();
    ManualAppearance(const ManualAppearance&) = delete;
    ManualAppearance& operator=(const ManualAppearance&) = delete;
    static bool active();
};

// What decides where a presented controller's view goes, all in window coordinates.
struct PresentationGeometry {
    PresentationKind kind = PresentationKind::fullScreen;
    Rect window;                // the window's bounds
    EdgeInsets safeArea;        // the window's safe-area insets
    bool regularWidth = false;  // the horizontal size class is regular
    Size preferred;             // the controller's preferred content size; unset unless both sides are > 0
    Rect context;               // current context: the presenter's view
    Rect anchor;                // popover: its bar button item or source rect
    PopoverArrowDirections permittedArrows = popover_arrow::any;
    // Alert and action sheet: the height their content takes at a width (200 without one).
    std::function<double(double width)> contentHeight;
};

struct PresentedFrame {
    Rect frame;
    PopoverArrowDirections arrow = popover_arrow::unknown;  // the side a popover's arrow points to
};

// Where the presented view goes: sheets below the safe area (centred and narrower in regular width),
// a popover on the side of its anchor with room for it (inside the window), alerts centred and action
// sheets at the bottom.
PresentedFrame presentedFrame(const PresentationGeometry& geometry);

struct PresentationDriver {
    static void present(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& controller,
                        bool animated, Completion completion);
    static void dismiss(const std::shared_ptr<ViewController>& from, bool animated, Completion completion);
    // A dismissal the user starts (swipe down, tap outside): asks modal-in-presentation and the
    // delegate first. Answers whether the dismissal started.
    static bool userDismiss(const std::shared_ptr<PresentationController>& presentation);
    // After the window took its new size: every presentation in it is placed again; a popover asks its
    // delegate where to point and is dismissed (the delegate told) when its anchor left the window.
    static void placeAfterSizeChange(const std::shared_ptr<Window>& window);
    // Whether `controller` or one of the controllers shown inside it is modal in presentation.
    static bool blocksDismissal(const ViewController& controller);
    // The topmost controller presented above the containment of `root`, or none.
    static std::shared_ptr<ViewController> topPresented(const std::shared_ptr<ViewController>& root);
    // `target` and every controller presented above it, bottom first.
    static std::vector<std::shared_ptr<ViewController>> chainFrom(const std::shared_ptr<ViewController>& target);
    // The controller of the containment of `root` that presents something, or none.
    static std::shared_ptr<ViewController> presenterIn(const std::shared_ptr<ViewController>& root);
    // When a presentation in `window` lies over `responder` (a view outside its container and below
    // it): the presentation keeps the responder to hand the keyboard to once it has gone, and this
    // answers true. Nothing under an alert or a sheet takes the keyboard or its keys.
    static bool setAsideIfCovered(const Window& window, Responder& responder);
};

}  // namespace plat::ui
