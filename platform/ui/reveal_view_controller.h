#pragma once
// A side-menu container: a rear controller (the menu) behind a front controller (the content). The
// front slides right by the rear reveal width to reveal the menu, by a toggle or by a pan gesture that
// the app attaches to a view of its choice. The rear is in the view tree, and appears, only while the
// menu is revealed or being revealed. A weak delegate hears of every move.
#include <memory>

#include "platform/ui/view_controller.h"

namespace plat::ui {

class GestureRecognizer;
class PanGestureRecognizer;
class RevealViewController;

enum class FrontViewPosition {
    frontShown,    // the front covers the container; the menu is hidden
    menuRevealed,  // the front is moved aside by the rear reveal width
};

// Every member is optional.
class RevealViewControllerDelegate {
public:
    virtual ~RevealViewControllerDelegate() = default;
    virtual void revealControllerWillMoveToPosition(RevealViewController&, FrontViewPosition) {}
    // After every move, once the front has arrived (also when it was already there).
    virtual void revealControllerDidMoveToPosition(RevealViewController&, FrontViewPosition) {}
    // When the move's animation starts (at once for an unanimated move).
    virtual void revealControllerAnimateToPosition(RevealViewController&, FrontViewPosition) {}
    virtual void revealControllerPanGestureBegan(RevealViewController&) {}
    virtual void revealControllerPanGestureEnded(RevealViewController&) {}
};

class RevealViewController : public ViewController {
public:
    static constexpr double kDefaultRearViewRevealWidth = 260;
    // Seconds a toggle or a replaced front takes to slide.
    static constexpr double kRevealAnimationDuration = 0.25;
    // A pan that ends faster than this (points per second) decides by its direction, else by where
    // the front was left.
    static constexpr double kQuickFlickVelocity = 250;
    // The name of the toggle action added to controls (Control::addTarget / removeTarget).
    static constexpr const char* kToggleActionName = "revealToggle:";

    RevealViewController(std::shared_ptr<ViewController> rear, std::shared_ptr<ViewController> front);
    ~RevealViewController() override;
    void init() override;

    std::shared_ptr<ViewController> rearViewController() const { return rear_; }
    std::shared_ptr<ViewController> frontViewController() const { return front_; }

    double rearViewRevealWidth() const { return revealWidth_; }
    void setRearViewRevealWidth(double width);

    FrontViewPosition frontViewPosition() const { return position_; }
    // How far the front is moved right now (between 0 and the reveal width while dragged).
    double frontViewOffset() const { return offset_; }
    void setFrontViewPosition(FrontViewPosition position, bool animated);

    // Reveals the menu when the front is shown, else shows the front.
    void revealToggleAnimated(bool animated);
    // The action form: animated; the sender is whatever sent it (a bar item, a control, none).
    void revealToggle(const std::shared_ptr<void>& sender);

    // Replaces the front with `front` (releasing the old one and everything it holds) and ends with
    // the front shown. The same front only slides back into place.
    void pushFrontViewController(const std::shared_ptr<ViewController>& front, bool animated);

    // The one pan recogniser that drags the front; the container attaches it nowhere itself.
    std::shared_ptr<PanGestureRecognizer> panGestureRecognizer();

    std::shared_ptr<RevealViewControllerDelegate> delegate() const { return delegate_.lock(); }
    // Held weakly.
    void setDelegate(const std::shared_ptr<RevealViewControllerDelegate>& delegate) { delegate_ = delegate; }

    // The nearest container among `controller` and its ancestors; none when there is none.
    static std::shared_ptr<RevealViewController> enclosing(const ViewController* controller);

    void loadView() override;
    void viewDidLayoutSubviews() override;
    std::shared_ptr<ViewController> childForStatusBarStyle() const override { return front_; }
    const char* className() const override { return "RevealViewController"; }

private:
    void moveTo(FrontViewPosition position, bool animated);
    void setOffset(double offset);
    void placeViews();
    void showRear(bool animated);
    void hideRear(bool animated);
    bool isShowing() const;
    void handlePan(GestureRecognizer& sender);

    std::shared_ptr<ViewController> rear_, front_;
    double revealWidth_ = kDefaultRearViewRevealWidth;
    FrontViewPosition position_ = FrontViewPosition::frontShown;
    double offset_ = 0;
    bool rearShown_ = false;
    unsigned moveGeneration_ = 0;
    double panStartOffset_ = 0;
    std::shared_ptr<PanGestureRecognizer> pan_;
    std::weak_ptr<RevealViewControllerDelegate> delegate_;
};

}  // namespace plat::ui
