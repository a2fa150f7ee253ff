#pragma once
// Internal to the toolkit: scheduled ends of transitions and the presentation driver.
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/view_controller.h"

namespace plat::ui {

class PresentationController;

// The end of a running transition; it runs once, when due or when finished early.
struct PendingTransition {
    std::function<void()> finish;
    bool done = false;
    void complete();
    // Runs `finish` after `seconds` on the main loop (at its next turn for 0).
    static std::shared_ptr<PendingTransition> schedule(double seconds, std::function<void()> finish);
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

struct PresentationDriver {
    static void present(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& controller,
                        bool animated, Completion completion);
    static void dismiss(const std::shared_ptr<ViewController>& from, bool animated, Completion completion);
    // A dismissal the user starts (swipe down, tap outside): asks modal-in-presentation and the
    // delegate first. Answers whether the dismissal started.
    static bool userDismiss(const std::shared_ptr<PresentationController>& presentation);
    // Whether `controller` or one of the controllers shown inside it is modal in presentation.
    static bool blocksDismissal(const ViewController& controller);
    // The topmost controller presented above the containment of `root`, or none.
    static std::shared_ptr<ViewController> topPresented(const std::shared_ptr<ViewController>& root);
    // `target` and every controller presented above it, bottom first.
    static std::vector<std::shared_ptr<ViewController>> chainFrom(const std::shared_ptr<ViewController>& target);
    // The controller of the containment of `root` that presents something, or none.
    static std::shared_ptr<ViewController> presenterIn(const std::shared_ptr<ViewController>& root);
};

}  // namespace plat::ui
