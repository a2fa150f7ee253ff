#pragma once
// A window: the root of a view tree, with the root view controller, the first responder and the
// keyboard it brings up. Presented controllers are shown in containers above the root view.
#include <memory>

#include "platform/ui/layout_engine.h"

#include "platform/ui/view.h"

namespace plat::ui {

class WindowScene;

class Window : public View {
public:
    Window();
    // Belongs to `scene` (made with make<Window>(scene)).
    explicit Window(const std::shared_ptr<WindowScene>& scene);
    void init() override;

    std::shared_ptr<ViewController> rootViewController() const { return root_; }
    // The old root disappears and the new one appears when the window is visible.
    void setRootViewController(const std::shared_ptr<ViewController>& controller);
    // Shows the window and makes it its scene's key window.
    void makeKeyAndVisible();
    bool isKeyWindow() const;
    bool isVisible() const { return visible_ && !isHidden(); }
    std::shared_ptr<WindowScene> windowScene() const { return scene_.lock(); }
    void setWindowScene(const std::shared_ptr<WindowScene>& scene);

    std::shared_ptr<Window> window() const override;
    TraitCollection traitCollection() const override;
    std::shared_ptr<Responder> nextResponder() const override { return nullptr; }

    std::shared_ptr<Responder> firstResponder() const { return firstResponder_.lock(); }
    // Ends the first responder's role even when it refuses.
    void forceResignFirstResponder();
    bool isKeyboardShown() const { return keyboardShown_; }
    // Where the keyboard is when shown, in window coordinates: the system keyboard, or the input view
    // that replaces it, with the first responder's accessory view above.
    Rect keyboardFrame() const;
    // The system keyboard alone.
    Rect systemKeyboardFrame() const;

    // Layout passes: requested by views, run once at the next turn of the main loop.
    void scheduleLayoutPass();
    // `view`, in this window, asked for layout or changed a layout input (`subtree`: was added to the tree
    // with its subviews): the next pass looks at it again (and is scheduled with `schedule`).
    void layoutRequested(View& view, bool schedule, bool subtree = false);
    void runLayoutPass();
    // An active constraint in this window has a new constant: the next pass may change only that.
    void layoutConstantChanged(const std::shared_ptr<LayoutConstraint>& constraint);

    // The window's size follows the screen (size transitions).
    void screenChanged();
    const char* className() const override { return "Window"; }

private:
    // Builds with tests: holds a partial pass's frames to a fresh engine's whole pass (window.cpp).
    void checkPartialPass();
    friend class Responder;
    friend class View;
    void updateKeyboard();
    void subtreeLeft(const View& root);

    std::shared_ptr<ViewController> root_;
    std::weak_ptr<WindowScene> scene_;
    bool visible_ = false;
    std::weak_ptr<Responder> firstResponder_;
    bool forcingResign_ = false;
    int responderChange_ = 0;
    bool keyboardShown_ = false;
    bool layoutScheduled_ = false;
    bool inLayoutPass_ = false;
    int repeatedPasses_ = 0;
    std::unique_ptr<LayoutEngine> engine_;
    // The views that asked since the last update of the engine, the last asker last; past the cap the next
    // update looks at the whole tree.
    std::vector<LayoutRequest> layoutRequests_;
    bool layoutRequestsOverflowed_ = false;
};

}  // namespace plat::ui
