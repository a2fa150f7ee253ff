#pragma once
// The welcome pages: the app's introduction on the onboarding container, shown once at the first
// start (with "Skip" and a closing button) and from the help screen (in a portrait-only navigation
// controller, which the help screen makes). Texts come from the "GUI" table, pictures in a German or an English
// version, and every size follows the screen's height.
#include <functional>
#include <memory>

#include "base_screens/onboarding_view_controller.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/traits.h"

class KITOnboardingViewController : public OnboardingViewController {
public:
    using OnboardingViewController::OnboardingViewController;

    void viewDidLoad() override;
    bool shouldAutorotate() const override { return true; }
    plat::ui::InterfaceOrientationMask supportedInterfaceOrientations() const override {
        return plat::ui::orientation::portrait;
    }
    plat::ui::StatusBarStyle preferredStatusBarStyle() const override;
    const char* className() const override { return "KITOnboardingViewController"; }
};

class KITOnboardingNavigationController : public plat::ui::NavigationController {
public:
    using plat::ui::NavigationController::NavigationController;

    bool shouldAutorotate() const override { return true; }
    plat::ui::InterfaceOrientationMask supportedInterfaceOrientations() const override {
        return plat::ui::orientation::portrait;
    }
    const char* className() const override { return "KITOnboardingNavigationController"; }
};

// The numbers the pages add to their sizes on a screen: gaps (F), extra top distance (G), body
// sizes (H) and title sizes (T), with the bodies' paragraph spacing.
struct WelcomeLayoutSet {
    double paragraphSpacing;
    double gaps;
    double topDistance;
    double bodySize;
    double titleSize;
    friend bool operator==(const WelcomeLayoutSet&, const WelcomeLayoutSet&) = default;
};

// The set for a screen whose portrait height (its longer side) is `portraitHeight`, in the traits of
// the presenting screen.
WelcomeLayoutSet welcomeLayoutSet(double portraitHeight, const plat::ui::TraitCollection& traits);

// The configured, not yet presented pages. `firstStart`: pages 1 to 4 with fading indicator and skip
// button, not dismissible by a swipe; otherwise the help screen's pages 2 to 6. `finish`, when given,
// is the action of a button "TXT_GET_STARTED" on page 4 (the last one of the first start).
// `extraTopDistance` is added to every page's top distance.
std::shared_ptr<KITOnboardingViewController> makeWelcomeScreens(const plat::ui::TraitCollection& traits,
                                                                bool firstStart, std::function<void()> finish,
                                                                double extraTopDistance);
