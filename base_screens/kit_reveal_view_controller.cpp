/*
 * Opens and closes a side menu through two transparent bars laid over the navigation controller's
 * view, which take turns carrying one pan recogniser. addRevealBars builds the bars and makes the
 * helper the container's delegate; after that revealControllerDidMoveToPosition arms the wide bar
 * when the menu opens and gives the pan back to the edge strip when it closes. The helper reaches
 * its screen through a weak pointer and does nothing once the screen is gone.
 */
#include "base_screens/kit_reveal_view_controller.h"

#include "base_screens/screen_colors.h"
#include "foundation/localization.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/view.h"

using plat::ui::Color;
using plat::ui::Control;
using plat::ui::RevealViewController;

KITRevealViewController::KITRevealViewController(std::shared_ptr<plat::ui::ViewController> rear,
                                                 std::shared_ptr<plat::ui::ViewController> front)
    : RevealViewController(std::move(rear), std::move(front)) {}

void KITRevealViewController::viewDidLoad() {
    RevealViewController::viewDidLoad();
    view()->setBackgroundColor(screen_colors::isDarkMode() ? screen_colors::darkerAssetColor(Color::systemBlue())
                                                           : Color::systemBackground());
}

namespace {
// The container's toggle as a control's touch-up-inside action, holding the container weakly.
void addToggle(Control& control, const std::shared_ptr<RevealViewController>& reveal) {
    std::weak_ptr<RevealViewController> weak = reveal;
    // The container and the action name together identify this entry: the frontShown case passes
    // the same pair to removeTarget to take it off the wide bar. The lambda locks the container on
    // each tap, so a control that outlives it does nothing.
    control.addTarget(
        reveal, RevealViewController::kToggleActionName,
        [weak](Control& sender) {
            if (auto r = weak.lock()) r->revealToggle(sender.shared_from_this());
        },
        plat::ui::control_event::touchUpInside);
}

std::shared_ptr<Control> clearControl(const plat::ui::Rect& frame) {
    auto control = plat::ui::make<Control>(frame);
    control->setBackgroundColor(Color::clear());
    return control;
}
}  // namespace

void KITRevealViewHelper::addMenuButton() {
    auto screen = viewController.lock();
    if (!screen) return;
    std::weak_ptr<KITRevealViewHelper> weak = weak_from_this();
    auto item = plat::ui::BarButtonItem::withTitle(localizedString("TXT_MENU"), plat::ui::BarButtonItemStyle::plain,
                                                   [weak](plat::ui::BarButtonItem& sender) {
                                                       if (auto helper = weak.lock())
                                                           helper->toggle(sender.shared_from_this());
                                                   });
    item->setAccessibilityIdentifier("menu");
    screen->navigationItem()->setLeftBarButtonItem(item);
}

// Finds the container at the time of the tap, so the button works even when the screen was put
// into the container after addMenuButton ran.
void KITRevealViewHelper::toggle(const std::shared_ptr<void>& sender) {
    auto screen = viewController.lock();
    if (!screen) return;
    if (auto reveal = RevealViewController::enclosing(screen.get())) reveal->revealToggle(sender);
}

// Needs the navigation controller's view to be loaded and the screen to have its size, since both
// are measured here. Pair each call with removeRevealBars: a second call overwrites the pointers
// and leaves the earlier bars in the navigation view.
void KITRevealViewHelper::addRevealBars() {
    auto screen = viewController.lock();
    if (!screen) return;
    auto reveal = RevealViewController::enclosing(screen.get());
    auto nav = screen->navigationController();
    auto navView = nav ? nav->viewIfLoaded() : nullptr;
    if (!reveal || !navView) return;
    const double width = screen->view()->bounds().width();
    // What stays visible of the front beside the open menu, less the strip: a screen 375 wide with
    // a reveal width of 260 gives 375 - 260 - 8 = 107.
    const double barWidth = width - reveal->rearViewRevealWidth() - kEdgeStripWidth;

    revealBar = clearControl({kEdgeStripWidth, 0, barWidth, navView->bounds().height()});
    // While the front is shown this bar lies over live content, so it must let touches through;
    // menuRevealed turns interaction on.
    revealBar->setUserInteractionEnabled(false);
    revealBar->setAutoresizingMask(plat::ui::autoresizing::flexibleWidth | plat::ui::autoresizing::flexibleHeight);
    navView->addSubview(revealBar);

    revealBarTopButton = clearControl({0, kTopButtonY, barWidth, kTopButtonHeight});
    addToggle(*revealBarTopButton, reveal);
    revealBar->addSubview(revealBarTopButton);

    revealBarSmaller = clearControl({0, 0, kEdgeStripWidth, navView->bounds().height()});
    revealBarSmaller->setAutoresizingMask(plat::ui::autoresizing::flexibleHeight);
    navView->addSubview(revealBarSmaller);
    revealBarSmaller->addGestureRecognizer(reveal->panGestureRecognizer());

    // Comes last, so position callbacks find the bars in place. shared_from_this needs the helper
    // to be owned by a shared_ptr.
    reveal->setDelegate(shared_from_this());
}

void KITRevealViewHelper::removeRevealBars() {
    auto screen = viewController.lock();
    if (!screen) return;
    auto reveal = RevealViewController::enclosing(screen.get());
    if (!reveal) return;
    auto pan = reveal->panGestureRecognizer();
    // The pan may sit on either bar, depending on the last position reported, so it is taken off
    // both. The pointers stay set; the next addRevealBars replaces them.
    for (auto* bar : {&revealBar, &revealBarSmaller}) {
        if (!*bar) continue;
        (*bar)->removeGestureRecognizer(pan);
        (*bar)->removeFromSuperview();
    }
}

void KITRevealViewHelper::removePanGesture() {
    auto screen = viewController.lock();
    if (!screen) return;
    auto reveal = RevealViewController::enclosing(screen.get());
    auto nav = screen->navigationController();
    auto navView = nav ? nav->viewIfLoaded() : nullptr;
    if (!reveal || !navView) return;
    navView->removeGestureRecognizer(reveal->panGestureRecognizer());
}

void KITRevealViewHelper::revealControllerDidMoveToPosition(RevealViewController& controller,
                                                            plat::ui::FrontViewPosition position) {
    auto reveal = std::static_pointer_cast<RevealViewController>(controller.shared_from_this());
    switch (position) {
        case plat::ui::FrontViewPosition::frontShown:
            if (revealBar) {
                // Undoes what menuRevealed set up, so touches reach the content again and the next
                // opening starts without an old toggle on the bar.
                revealBar->setUserInteractionEnabled(false);
                revealBar->removeTarget(reveal.get(), RevealViewController::kToggleActionName,
                                        plat::ui::control_event::touchUpInside);
            }
            if (revealBarSmaller) revealBarSmaller->addGestureRecognizer(reveal->panGestureRecognizer());
            break;
        case plat::ui::FrontViewPosition::menuRevealed:
            if (!revealBar) break;
            revealBar->setUserInteractionEnabled(true);
            addToggle(*revealBar, reveal);
            revealBar->addGestureRecognizer(reveal->panGestureRecognizer());
            break;
    }
}
