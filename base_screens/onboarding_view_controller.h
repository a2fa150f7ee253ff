#pragma once
// A self-contained paged introduction: a container that pages horizontally through content pages
// (title, icon, body, optional button) with a page indicator and an optional skip button, and
// cross-fades the pages' contents while the user swipes. It knows nothing of the app's data, colours
// or texts; the welcome pages build on it. Create both with make<T>(): their set-ups run from init().
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/color.h"
#include "platform/ui/image.h"
#include "platform/ui/page_view_controller.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text.h"
#include "platform/ui/url.h"
#include "platform/ui/view_controller.h"

namespace plat::ui {
class Button;
class ImageView;
class Label;
class PageControl;
}  // namespace plat::ui

class OnboardingContentViewController;

// What a page tells its container (held weakly by each page).
class OnboardingViewControllerDelegate {
public:
    virtual ~OnboardingViewControllerDelegate() = default;
    virtual void pageWillAppear(const std::shared_ptr<OnboardingContentViewController>& page) = 0;
    virtual void pageDidAppear(const std::shared_ptr<OnboardingContentViewController>& page) = 0;
    virtual void advanceToNextPage() = 0;
};

class OnboardingViewController : public plat::ui::ViewController,
                                 public plat::ui::PageViewControllerDataSource,
                                 public plat::ui::PageViewControllerDelegate,
                                 public plat::ui::ScrollViewDelegate,
                                 public OnboardingViewControllerDelegate {
public:
    // As decoded: no background image and no pages.
    OnboardingViewController();
    OnboardingViewController(plat::ui::ImagePtr backgroundImage,
                             std::vector<std::shared_ptr<OnboardingContentViewController>> pages);
    ~OnboardingViewController() override;
    void init() override;

    // Options are read once, when the view is built; set them between creation and presentation.
    // Only skipHandler is read again on each tap.
    plat::ui::ImagePtr backgroundImage;
    // Kept for callers that name a background movie; no player is built, so it shows nothing.
    std::optional<plat::ui::Url> videoURL;
    std::shared_ptr<plat::ui::PageViewController> pageVC;
    std::vector<std::shared_ptr<OnboardingContentViewController>> viewControllers;
    std::shared_ptr<OnboardingContentViewController> currentPage;
    std::shared_ptr<OnboardingContentViewController> upcomingPage;
    bool shouldMaskBackground = true;
    bool shouldFadeTransitions = false;
    bool fadePageControlOnLastPage = false;
    bool fadeSkipButtonOnLastPage = false;
    bool swipingEnabled = true;
    bool hidePageControl = false;
    bool allowSkipping = false;
    std::function<void()> skipHandler;
    std::shared_ptr<plat::ui::PageControl> pageControl;
    std::shared_ptr<plat::ui::Button> skipButton;

    // Puts the options, the indicator and the skip button to their initial values and registers the
    // foreground observer.
    virtual void applyDefaultOptions();
    // Builds the view: pager, background, mask, indicator, skip button, fade wiring.
    virtual void assembleViews();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void handleAppEnteredForeground() {}
    void handleSkipButtonPressed();

    // Pages are neighbours by identity in viewControllers.
    std::shared_ptr<plat::ui::ViewController> viewControllerBefore(
        plat::ui::PageViewController&, const std::shared_ptr<plat::ui::ViewController>& page) override;
    std::shared_ptr<plat::ui::ViewController> viewControllerAfter(
        plat::ui::PageViewController&, const std::shared_ptr<plat::ui::ViewController>& page) override;
    void didFinishAnimating(plat::ui::PageViewController& pager, bool finished,
                            const std::vector<std::shared_ptr<plat::ui::ViewController>>& previous,
                            bool completed) override;
    void scrollViewDidScroll(plat::ui::ScrollView& scrollView) override;

    void pageWillAppear(const std::shared_ptr<OnboardingContentViewController>& page) override;
    void pageDidAppear(const std::shared_ptr<OnboardingContentViewController>& page) override;
    void advanceToNextPage() override;

    const char* className() const override { return "OnboardingViewController"; }

private:
    // Index of `page` in viewControllers by identity; none when it is not one of them.
    std::optional<std::size_t> indexOf(const plat::ui::ViewController* page) const;
    std::shared_ptr<OnboardingViewController> selfOnboarding();
};

class OnboardingContentViewController : public plat::ui::ViewController {
public:
    // As decoded: no texts, image or action.
    OnboardingContentViewController();
    OnboardingContentViewController(std::optional<std::string> titleText, std::optional<std::string> body,
                                    plat::ui::ImagePtr image, std::optional<std::string> buttonText,
                                    std::function<void()> action);
    void init() override;

    std::optional<std::string> titleText;
    std::optional<std::string> body;
    plat::ui::ImagePtr image;
    // No action button without it.
    std::optional<std::string> buttonText;
    // Empty: the button does nothing.
    std::function<void()> actionHandler;
    bool movesToNextViewController = false;
    double iconHeight = 0, iconWidth = 0;
    std::string titleFontName;
    double titleFontSize = 0;
    std::string bodyFontName;
    double bodyFontSize = 0;
    // Replaces body in the body label; the page's font and colour then cover the whole text while
    // its paragraph attributes stay.
    std::optional<plat::ui::AttributedString> bodyAttributedText;
    plat::ui::TextAlignment bodyTextAlignment = plat::ui::TextAlignment::left;
    std::string buttonFontName;
    double buttonFontSize = 0;
    double topPadding = 0;
    double underIconPadding = 0;
    double underTitlePadding = 0;
    // Lifts the action button above its normal place.
    double bottomPadding = 0;
    plat::ui::Color titleTextColor, bodyTextColor, buttonTextColor;
    std::function<void()> viewWillAppearBlock, viewDidAppearBlock;
    std::weak_ptr<OnboardingViewControllerDelegate> delegate;
    std::shared_ptr<plat::ui::ImageView> imageView;
    std::shared_ptr<plat::ui::Label> mainTextLabel;
    std::shared_ptr<plat::ui::Label> subTextLabel;
    std::shared_ptr<plat::ui::Button> actionButton;

    // Every font, size, gap, colour and hook back to the defaults; texts, image and action stay.
    virtual void applyLayoutDefaults();
    virtual void layOutContent();
    // The same alpha for the icon, the title, the body and the button.
    virtual void setContentAlpha(double alpha);
    // Advances first when movesToNextViewController, then runs the action.
    virtual void handleButtonPressed();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    const char* className() const override { return "OnboardingContentViewController"; }

private:
    std::shared_ptr<OnboardingContentViewController> selfPage();
};

// The page's default numbers.
namespace onboarding_defaults {
inline constexpr double kIconSize = 100;
inline constexpr double kTopPadding = 60;
inline constexpr double kUnderIconPadding = 25;
inline constexpr double kUnderTitlePadding = 25;
inline constexpr double kBottomPadding = 0;
inline constexpr double kTitleFontSize = 38;
inline constexpr double kBodyFontSize = 28;
inline constexpr double kButtonFontSize = 24;
inline constexpr double kActionButtonHeight = 40;
inline constexpr double kActionButtonBottomMargin = 25;
inline constexpr const char* kFontName = "Helvetica-Light";
// The container's.
inline constexpr double kPageControlHeight = 45;
inline constexpr double kSkipButtonWidth = 100;
inline constexpr double kSkipButtonHeight = 45;
// The pages' inset from both sides of the body text.
inline constexpr double kBodySideInset = 15;
}  // namespace onboarding_defaults
