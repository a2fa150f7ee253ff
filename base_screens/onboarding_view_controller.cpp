/*
 * Shows a row of introduction pages in a horizontal pager, with an optional background image,
 * dimming, page dots and skip button. The layout options are fields that init fills with defaults
 * and that are read as the views load, so a caller's own values go in between the two. Pages
 * report their appearances through a weak delegate; the container keeps them as upcomingPage and
 * currentPage, which the cross-fade in scrollViewDidScroll and advanceToNextPage work from. The
 * pager asks the container for each page's neighbours, and didFinishAnimating moves the dots after
 * a swipe.
 */
#include "base_screens/onboarding_view_controller.h"

#include <algorithm>
#include <cmath>

#include "platform/runtime/notification_center.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/font.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/page_control.h"
#include "platform/ui/view.h"

using namespace plat::ui;
namespace defaults = onboarding_defaults;

// --- Container ---

OnboardingViewController::OnboardingViewController() = default;

OnboardingViewController::OnboardingViewController(ImagePtr backgroundImage,
                                                   std::vector<std::shared_ptr<OnboardingContentViewController>> pages)
    : backgroundImage(std::move(backgroundImage)), viewControllers(std::move(pages)) {}

OnboardingViewController::~OnboardingViewController() {
    plat::rt::NotificationCenter::defaultCenter().removeObserver(this);
}

void OnboardingViewController::init() {
    ViewController::init();
    applyDefaultOptions();
}

std::shared_ptr<OnboardingViewController> OnboardingViewController::selfOnboarding() {
    return std::static_pointer_cast<OnboardingViewController>(selfController());
}

// For one call only: a second would replace the page control and the skip button and add another
// foreground observer. Both controls exist from here on, so they can be styled before the view
// loads; assembleViews adds them only if they are wanted.
void OnboardingViewController::applyDefaultOptions() {
    shouldMaskBackground = true;
    shouldFadeTransitions = false;
    fadePageControlOnLastPage = false;
    fadeSkipButtonOnLastPage = false;
    swipingEnabled = true;
    hidePageControl = false;
    allowSkipping = false;
    skipHandler = [] {};
    pageControl = make<PageControl>();
    skipButton = make<Button>(ButtonType::system);

    // Held weakly by the centre; the destructor removes it.
    std::weak_ptr<OnboardingViewController> weak = selfOnboarding();
    plat::rt::NotificationCenter::defaultCenter().addObserver(std::static_pointer_cast<void>(selfOnboarding()),
                                                              app_notification::kWillEnterForeground,
                                                              [weak](const plat::rt::Notification&) {
                                                                  if (auto self = weak.lock())
                                                                      self->handleAppEnteredForeground();
                                                              });
}

void OnboardingViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    assembleViews();
}

void OnboardingViewController::viewWillAppear(bool animated) { ViewController::viewWillAppear(animated); }

// Stacks the views from back to front: background image, pager with its mask, page dots, skip
// button. Pages added to viewControllers after this are missing from the dots' count and get no
// delegate here.
void OnboardingViewController::assembleViews() {
    auto self = selfOnboarding();
    auto container = view();
    Rect frame = container->frame();

    pageVC = make<PageViewController>(PageTransitionStyle::scroll, PageNavigationOrientation::horizontal);
    auto pagerView = pageVC->view();
    pagerView->setFrame(frame);
    // As a controller's view it follows its container's size (a sheet is smaller than the screen).
    pagerView->setAutoresizingMask(autoresizing::flexibleWidth | autoresizing::flexibleHeight);
    pagerView->setBackgroundColor(Color::whiteColor());
    pageVC->setDelegate(self);
    // Without a data source the user cannot swipe; only advanceToNextPage moves on.
    if (swipingEnabled) pageVC->setDataSource(self);

    if (backgroundImage) {
        auto background = make<ImageView>(backgroundImage);
        background->setFrame(container->bounds());
        background->setContentMode(ContentMode::scaleAspectFill);
        container->addSubview(background);
    }

    std::shared_ptr<View> mask;
    if (shouldMaskBackground) {
        mask = make<View>(pagerView->frame());
        mask->setBackgroundColor(Color::black().withAlpha(0.6));
        pagerView->addSubview(mask);
    }

    // Set by hand, without waiting for the page to report its appearance. With no pages it stays
    // null, and advanceToNextPage and scrollViewDidScroll then return at once.
    currentPage = viewControllers.empty() ? nullptr : viewControllers.front();
    if (currentPage) pageVC->setViewControllers({currentPage}, PageNavigationDirection::forward, true);

    // Takes the white set above away again; an opaque pager would hide the background image behind
    // it.
    pagerView->setBackgroundColor(Color::clear());
    addChild(pageVC);
    container->addSubview(pagerView);
    pageVC->didMoveToParent(self);

    // The first page is already in the pager, so the mask goes behind it and dims the background
    // but not the page's text.
    if (mask) pagerView->sendSubviewToBack(mask);
    // A background movie would go here (videoURL without a background image); no player is built.

    if (!hidePageControl) {
        pageControl->setFrame(
            {0, frame.maxY() - defaults::kPageControlHeight, frame.width(), defaults::kPageControlHeight});
        pageControl->setAutoresizingMask(autoresizing::flexibleLeftMargin | autoresizing::flexibleRightMargin |
                                         autoresizing::flexibleTopMargin);
        pageControl->setNumberOfPages(static_cast<int>(viewControllers.size()));
        // The dots only display the position; didFinishAnimating and advanceToNextPage set it. A
        // tap on them could otherwise move the dot without turning the page.
        pageControl->setUserInteractionEnabled(false);
        container->addSubview(pageControl);
    }

    if (allowSkipping) {
        skipButton->setFrame({frame.maxX() - defaults::kSkipButtonWidth, frame.maxY() - defaults::kSkipButtonHeight,
                              defaults::kSkipButtonWidth, defaults::kSkipButtonHeight});
        skipButton->setAutoresizingMask(autoresizing::flexibleLeftMargin | autoresizing::flexibleTopMargin);
        skipButton->setTitle("Skip");
        std::weak_ptr<OnboardingViewController> weak = self;
        skipButton->addTarget(
            std::static_pointer_cast<void>(self), "handleSkipButtonPressed",
            [weak](Control&) {
                if (auto me = weak.lock()) me->handleSkipButtonPressed();
            },
            control_event::touchUpInside);
        container->addSubview(skipButton);
    }

    // Looks for the pager's own scroll view among its direct subviews. This is what connects
    // scrollViewDidScroll, so fadePageControlOnLastPage and fadeSkipButtonOnLastPage have an
    // effect only when shouldFadeTransitions is set too.
    if (shouldFadeTransitions)
        for (const auto& sub : pagerView->subviews())
            if (auto scroll = std::dynamic_pointer_cast<ScrollView>(sub)) scroll->setScrollDelegate(self);

    for (const auto& page : viewControllers) page->delegate = self;
}

void OnboardingViewController::handleSkipButtonPressed() {
    // Read on each tap, so a handler set after the view was built counts.
    if (skipHandler) skipHandler();
}

std::optional<std::size_t> OnboardingViewController::indexOf(const ViewController* page) const {
    if (!page) return std::nullopt;
    for (std::size_t i = 0; i < viewControllers.size(); ++i)
        if (viewControllers[i].get() == page) return i;
    return std::nullopt;
}

std::shared_ptr<ViewController> OnboardingViewController::viewControllerBefore(
    PageViewController&, const std::shared_ptr<ViewController>& page) {
    auto i = indexOf(page.get());
    // The first page has no predecessor. The test must come before the subtraction, as 0 - 1 in an
    // unsigned index would wrap to a huge number.
    if (!i || *i < 1) return nullptr;
    return viewControllers[*i - 1];
}

std::shared_ptr<ViewController> OnboardingViewController::viewControllerAfter(
    PageViewController&, const std::shared_ptr<ViewController>& page) {
    auto i = indexOf(page.get());
    // With three pages, index 1 leads to index 2, while index 2 makes 3 >= 3 and returns null, so
    // the row ends there and does not wrap round.
    if (!i || *i + 1 >= viewControllers.size()) return nullptr;
    return viewControllers[*i + 1];
}

void OnboardingViewController::didFinishAnimating(PageViewController& pager, bool,
                                                  const std::vector<std::shared_ptr<ViewController>>&, bool completed) {
    // A swipe let go too early falls back to the old page, and the dots stay as they are.
    if (!completed) return;
    auto visible = pager.viewControllers();
    if (visible.empty()) return;
    if (auto i = indexOf(visible.back().get())) pageControl->setCurrentPage(static_cast<int>(*i));
}

// Starts from currentPage, which changes only when the next page reports pageDidAppear, so a
// second call during the animation aims at the same page. On the last page it does nothing. The
// dot is set here directly, without waiting for didFinishAnimating.
void OnboardingViewController::advanceToNextPage() {
    if (!currentPage || !pageVC) return;
    auto i = indexOf(currentPage.get());
    if (!i || *i + 1 >= viewControllers.size()) return;
    pageVC->setViewControllers({viewControllers[*i + 1]}, PageNavigationDirection::forward, true);
    pageControl->setCurrentPage(static_cast<int>(*i + 1));
}

void OnboardingViewController::pageWillAppear(const std::shared_ptr<OnboardingContentViewController>& page) {
    upcomingPage = page;
}

void OnboardingViewController::pageDidAppear(const std::shared_ptr<OnboardingContentViewController>& page) {
    currentPage = page;
}

void OnboardingViewController::scrollViewDidScroll(ScrollView& scrollView) {
    if (!upcomingPage || !currentPage || upcomingPage == currentPage) return;
    double width = view()->frame().width();
    // Before the container is laid out its width is 0: the progress would not be a number.
    if (!(width > 0)) return;
    // An offset of one page width counts as rest. At width 320, offsets 400 and 240 both give 80 /
    // 320 = 0.25, so the progress is the same in both directions: the incoming page gets alpha
    // 0.25, the outgoing one 0.75.
    double p = std::abs(scrollView.contentOffset().x - width) / width;
    // At rest, a progress of 0 would make the incoming page fully transparent, even if it has just
    // arrived.
    if (p == 0) return;

    upcomingPage->setContentAlpha(p);
    currentPage->setContentAlpha(1 - p);

    const auto& last = viewControllers.back();
    bool comingToLast = upcomingPage == last;
    // The size test guards the index: with a single page, size() - 2 would wrap. Stepping back is
    // recognised by the last but one page coming in.
    bool leavingLast = currentPage == last && viewControllers.size() > 1 &&
                       upcomingPage == viewControllers[viewControllers.size() - 2];
    // Coming to the last page at progress 0.25 gives the control 1 - 0.25 = 0.75, leaving it gives
    // 0.25. Between other pages its alpha is not touched.
    auto fade = [&](View& v) {
        if (comingToLast)
            v.setAlpha(1 - p);
        else if (leavingLast)
            v.setAlpha(p);
    };
    if (fadePageControlOnLastPage) fade(*pageControl);
    if (fadeSkipButtonOnLastPage) fade(*skipButton);
}

// --- Page ---

OnboardingContentViewController::OnboardingContentViewController() = default;

OnboardingContentViewController::OnboardingContentViewController(std::optional<std::string> titleText,
                                                                 std::optional<std::string> body, ImagePtr image,
                                                                 std::optional<std::string> buttonText,
                                                                 std::function<void()> action)
    : titleText(std::move(titleText)),
      body(std::move(body)),
      image(std::move(image)),
      buttonText(std::move(buttonText)),
      actionHandler(std::move(action)) {}

void OnboardingContentViewController::init() {
    ViewController::init();
    applyLayoutDefaults();
}

std::shared_ptr<OnboardingContentViewController> OnboardingContentViewController::selfPage() {
    return std::static_pointer_cast<OnboardingContentViewController>(selfController());
}

// layOutContent reads the sizes, fonts, paddings and colours once, when the page's view loads; a
// change after that does not move or recolour anything.
void OnboardingContentViewController::applyLayoutDefaults() {
    movesToNextViewController = false;
    iconHeight = defaults::kIconSize;
    iconWidth = defaults::kIconSize;
    titleFontName = defaults::kFontName;
    titleFontSize = defaults::kTitleFontSize;
    bodyFontName = defaults::kFontName;
    bodyFontSize = defaults::kBodyFontSize;
    buttonFontName = defaults::kFontName;
    buttonFontSize = defaults::kButtonFontSize;
    topPadding = defaults::kTopPadding;
    underIconPadding = defaults::kUnderIconPadding;
    underTitlePadding = defaults::kUnderTitlePadding;
    bottomPadding = defaults::kBottomPadding;
    titleTextColor = Color::whiteColor();
    bodyTextColor = Color::whiteColor();
    buttonTextColor = Color::whiteColor();
    viewWillAppearBlock = [] {};
    viewDidAppearBlock = [] {};
}

void OnboardingContentViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    layOutContent();
}

void OnboardingContentViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (auto d = delegate.lock()) d->pageWillAppear(selfPage());
    if (viewWillAppearBlock) viewWillAppearBlock();
}

void OnboardingContentViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // The container is told first, so a block that calls advanceToNextPage goes on from this page
    // and not from the one before it.
    if (auto d = delegate.lock()) d->pageDidAppear(selfPage());
    if (viewDidAppearBlock) viewDidAppearBlock();
}

// Works from the top down: title, image and body, the latter two placed from the bottom edge of
// the view above; the button is placed from the bottom of the page. Frames are computed from the
// page's size at load time, and the autoresizing masks and constraints follow later sizes.
void OnboardingContentViewController::layOutContent() {
    auto page = view();
    double w = page->frame().width();
    page->setBackgroundColor(Color::clear());

    // Zero height is only a start; the real one is measured once the text, font and line limit are
    // set, as they all affect it.
    mainTextLabel = make<Label>(Rect{0, topPadding, 0.95 * w, 0});
    mainTextLabel->setText(titleText);
    mainTextLabel->setTextColor(titleTextColor);
    // An unknown font name keeps the label's default font.
    if (auto font = Font::named(titleFontName, titleFontSize)) mainTextLabel->setFont(*font);
    mainTextLabel->setNumberOfLines(0);
    mainTextLabel->setTextAlignment(TextAlignment::center);
    // As wide as the page's text and as tall as the title takes there: centred in that width, a title
    // drawn a fraction wider than measured keeps its line instead of wrapping out of its frame.
    mainTextLabel->setFrame({0, topPadding, 0.95 * w, mainTextLabel->sizeThatFits({0.95 * w, 0}).height});
    // Moves the frame from the left edge to the middle: on a page 400 wide it is 380 wide and goes
    // from x 0 to x 10, which leaves the same margin on the right.
    mainTextLabel->setCenter({0.5 * w, mainTextLabel->center().y});

    imageView = make<ImageView>(image);
    imageView->setFrame(
        {0.5 * w - iconWidth / 2, mainTextLabel->frame().maxY() + underTitlePadding, iconWidth, iconHeight});
    mainTextLabel->setAutoresizingMask(autoresizing::flexibleLeftMargin | autoresizing::flexibleRightMargin);
    imageView->setAutoresizingMask(autoresizing::flexibleLeftMargin | autoresizing::flexibleRightMargin);
    page->addSubview(imageView);
    page->addSubview(mainTextLabel);

    subTextLabel = make<Label>(Rect{0, imageView->frame().maxY() + underIconPadding, 0.95 * w, 0});
    subTextLabel->setTranslatesAutoresizingMaskIntoConstraints(false);
    subTextLabel->setText(body);
    if (bodyAttributedText) subTextLabel->setAttributedText(bodyAttributedText);
    // Set after the attributed text, so they cover all of it while its paragraph style stays.
    subTextLabel->setTextColor(bodyTextColor);
    if (auto font = Font::named(bodyFontName, bodyFontSize)) subTextLabel->setFont(*font);
    subTextLabel->setNumberOfLines(0);
    subTextLabel->setTextAlignment(bodyTextAlignment);
    page->addSubview(subTextLabel);
    // Needs the label in the page already, as the two views of a constraint must share an
    // ancestor. The trailing constant is negative to move that edge inward. No height is set, so
    // the text decides how tall the label gets.
    LayoutConstraint::activate({
        subTextLabel->leadingAnchor().equalTo(page->leadingAnchor(), defaults::kBodySideInset),
        subTextLabel->trailingAnchor().equalTo(page->trailingAnchor(), -defaults::kBodySideInset),
        subTextLabel->topAnchor().equalTo(imageView->bottomAnchor(), underIconPadding),
    });

    if (buttonText) {
        Rect bounds = page->frame();
        actionButton = make<Button>(ButtonType::system);
        // 0.475 is half of 0.95, so the button is centred: on a page 400 wide starting at x 0, 200
        // - 190 = 10, with a width of 380. A larger bottomPadding lifts it.
        actionButton->setFrame(
            {0.5 * bounds.maxX() - 0.475 * w,
             bounds.maxY() - defaults::kActionButtonBottomMargin - defaults::kActionButtonHeight - bottomPadding,
             0.95 * w, defaults::kActionButtonHeight});
        if (auto font = Font::named(buttonFontName, buttonFontSize)) actionButton->titleLabel()->setFont(*font);
        actionButton->setTitle(buttonText);
        actionButton->setTitleColor(buttonTextColor);
        std::weak_ptr<OnboardingContentViewController> weak = selfPage();
        actionButton->addTarget(
            std::static_pointer_cast<void>(selfPage()), "handleButtonPressed",
            [weak](Control&) {
                if (auto me = weak.lock()) me->handleButtonPressed();
            },
            control_event::touchUpInside);
        actionButton->setAutoresizingMask(autoresizing::flexibleLeftMargin | autoresizing::flexibleRightMargin |
                                          autoresizing::flexibleTopMargin);
        page->addSubview(actionButton);
    }
}

// The tests cover a page whose view has not loaded yet and one without a button.
void OnboardingContentViewController::setContentAlpha(double alpha) {
    if (imageView) imageView->setAlpha(alpha);
    if (mainTextLabel) mainTextLabel->setAlpha(alpha);
    if (subTextLabel) subTextLabel->setAlpha(alpha);
    if (actionButton) actionButton->setAlpha(alpha);
}

void OnboardingContentViewController::handleButtonPressed() {
    // The page turn starts before the action runs, and one tap can do both. On the last page only
    // the action has an effect.
    if (movesToNextViewController)
        if (auto d = delegate.lock()) d->advanceToNextPage();
    if (actionHandler) actionHandler();
}
