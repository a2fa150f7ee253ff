#pragma once
// The root container of every window (side menu behind, content in front) and the helper each screen
// with a menu owns: the menu button, the touch bars along the front's left edge and the container's
// delegate callbacks.
#include <memory>

#include "platform/ui/controls.h"
#include "platform/ui/reveal_view_controller.h"

class KITRevealViewController : public plat::ui::RevealViewController {
public:
    KITRevealViewController(std::shared_ptr<plat::ui::ViewController> rear,
                            std::shared_ptr<plat::ui::ViewController> front);

    bool shouldAutorotate() const override { return true; }
    plat::ui::InterfaceOrientationMask supportedInterfaceOrientations() const override {
        return plat::ui::orientation::all;
    }
    // Sets the background once: the scheme's dark "darker" colour in the dark mode (the system blue
    // without it), else the system background.
    void viewDidLoad() override;
    const char* className() const override { return "KITRevealViewController"; }
};

class KITRevealViewHelper : public plat::ui::RevealViewControllerDelegate,
                            public std::enable_shared_from_this<KITRevealViewHelper> {
public:
    // The margin left of the wide bar, the width of the edge strip.
    static constexpr double kEdgeStripWidth = 8;
    static constexpr double kTopButtonY = 20;
    static constexpr double kTopButtonHeight = 44;

    std::weak_ptr<plat::ui::ViewController> viewController;
    // Over the visible part of the front while the menu is shown; taps there close it.
    std::shared_ptr<plat::ui::Control> revealBar;
    std::shared_ptr<plat::ui::Control> revealBarTopButton;
    // Along the front's left edge; carries the pan gesture while the menu is hidden.
    std::shared_ptr<plat::ui::Control> revealBarSmaller;

    virtual ~KITRevealViewHelper() = default;

    // "TXT_MENU" as the screen's left bar button (identifier "menu"); the item holds the helper weakly.
    virtual void addMenuButton();
    virtual void addRevealBars();
    virtual void removeRevealBars();
    virtual void removePanGesture();
    void toggle(const std::shared_ptr<void>& sender);

    void revealControllerDidMoveToPosition(plat::ui::RevealViewController& controller,
                                           plat::ui::FrontViewPosition position) override;
};
