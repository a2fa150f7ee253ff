/*
 * Turns a constant table of pages into a configured onboarding container. The table says when a
 * page is shown and how big its parts are at least; a layout set chosen from the screen's height
 * is added to most of those sizes. makeWelcomeScreens filters the rows, makes one page per
 * remaining row, hands the pages to the container and then colours them. The colour mode and
 * scheme come from the shared ColorSchemeManager, which viewDidLoad reads again for the background
 * when the view is built.
 */
#include "base_screens/welcome_screens.h"

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/language_manager.h"
#include "foundation/localization.h"
#include "foundation/ui/color_scheme_manager.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/font.h"
#include "platform/ui/label.h"
#include "platform/ui/page_control.h"
#include "platform/ui/view.h"

using namespace plat::ui;

namespace {

bool darkMode() { return ColorSchemeManager::shared().colorMode() == KITColorMode::dark; }

// "main" of the current mode and scheme; blue when the table lacks it.
Color mainAssetColor() {
    auto& manager = ColorSchemeManager::shared();
    return ColorSchemeManager::assetColorOrBlue(
        ColorSchemeManager::colorAssetName(manager.colorMode(), manager.storedColorScheme(), "main"));
}

// The first start leaves out the help rows and any other opening leaves out the firstStart row, so
// the table below gives four pages at the first start and five from the help screen.
enum class Shown { firstStart, always, help };

// One row of the page table; sizes are the base the layout set adds to.
struct PageSpec {
    Shown shown;
    const char* titleKey;
    const char* contentKey;
    const char* picture;    // with "_de" or "_en" appended, except for the app icon
    bool localisedPicture;  // whether the picture comes in a German and an English version
    // Used as they stand: the layout set has no part in the picture's size.
    double iconWidth, iconHeight;
    // The gap serves twice, under the title and under the picture.
    double topDistance, gap, titleSize, bodySize;
    bool plainCentredBody;
    bool finishButton;
};

// Row order is page order. The row with the finish button has to stay the last one before the help
// rows, or the first start would no longer end on it.
constexpr PageSpec kPages[] = {
    {Shown::firstStart, "TXT_HELP_0_TITLE", "TXT_HELP_0_CONTENT", "appicon_rounded", false, 100, 100, 60, 25, 25, 19,
     true, false},
    {Shown::always, "TXT_HELP_1_TITLE", "TXT_HELP_1_CONTENT", "help_1", true, 280, 133, 40, 20, 20, 18, false, false},
    {Shown::always, "TXT_HELP_3_TITLE", "TXT_HELP_3_CONTENT", "help_3", true, 280, 125, 40, 20, 19, 18, false, false},
    {Shown::always, "TXT_HELP_2_TITLE", "TXT_HELP_2_CONTENT", "help_2", true, 280, 118, 40, 20, 20, 17, false, true},
    {Shown::help, "TXT_HELP_5_TITLE", "TXT_HELP_5_CONTENT", "help_5", true, 280, 110, 40, 20, 20, 17, false, false},
    {Shown::help, "TXT_HELP_6_TITLE", "TXT_HELP_6_CONTENT", "help_6", true, 280, 105, 40, 20, 20, 17, false, false},
};

// Any language other than German gets the English picture: "help_1" becomes "help_1_de" or
// "help_1_en".
std::string pictureName(const PageSpec& spec) {
    if (!spec.localisedPicture) return spec.picture;
    bool german = KITLanguageManager::shared().currentLanguage == KITLanguage::german;
    return std::string(spec.picture) + (german ? "_de" : "_en");
}

}  // namespace

// Heights are compared exactly, so a height between the listed ones, such as 812, falls through to
// the last set. The order matters too: the three small heights win over the size classes, while a
// screen regular in both directions gets its own set even at 896.
WelcomeLayoutSet welcomeLayoutSet(double portraitHeight, const TraitCollection& traits) {
    if (portraitHeight == 480) return {4, 0, 0, 0, 0};
    if (portraitHeight == 568) return {6, 5, 2, 1, 2};
    if (portraitHeight == 667) return {8, 20, 20, 4, 6};
    if (traits.horizontalSizeClass == SizeClass::regular && traits.verticalSizeClass == SizeClass::regular)
        return {8, 25, 10, 5, 7};
    if (portraitHeight == 896) return {10, 45, 70, 8, 11};
    return {9, 30, 35, 6, 8};
}

std::shared_ptr<KITOnboardingViewController> makeWelcomeScreens(const TraitCollection& traits, bool firstStart,
                                                                std::function<void()> finish, double extraTopDistance) {
    Rect screen = Application::shared().screenBounds();
    // Taking the longer side gives the same set in landscape: 667 by 375 still counts as 667.
    double portraitHeight = std::max(screen.width(), screen.height());
    WelcomeLayoutSet set = welcomeLayoutSet(portraitHeight, traits);

    ParagraphStyle paragraph;
    paragraph.headIndent = 13;
    paragraph.paragraphSpacing = set.paragraphSpacing;

    std::vector<std::shared_ptr<OnboardingContentViewController>> pages;
    for (const PageSpec& spec : kPages) {
        if (spec.shown == Shown::firstStart && !firstStart) continue;
        if (spec.shown == Shown::help && firstStart) continue;
        std::string body = localizedString(spec.contentKey);
        // Without a `finish` the row's button is left out, title and action together. The test
        // does not look at `firstStart`, so a `finish` passed for the help screen puts the button
        // on the third of its five pages.
        bool withButton = spec.finishButton && finish;
        auto page = make<OnboardingContentViewController>(
            localizedString(spec.titleKey), body, Image::named(pictureName(spec)),
            withButton ? std::optional<std::string>(localizedString("TXT_GET_STARTED")) : std::nullopt,
            withButton ? finish : std::function<void()>{});
        page->iconWidth = spec.iconWidth;
        page->iconHeight = spec.iconHeight;
        // On a 667 high screen with no extra distance, the app icon page gets 20 + 60 = 80 here,
        // 20 + 25 = 45 for both paddings, a title of 6 + 25 = 31 and a body of 4 + 19 = 23.
        page->topPadding = extraTopDistance + spec.topDistance + set.topDistance;
        page->underTitlePadding = set.gaps + spec.gap;
        page->underIconPadding = set.gaps + spec.gap;
        page->titleFontSize = set.titleSize + spec.titleSize;
        page->bodyFontSize = set.bodySize + spec.bodySize;
        if (spec.plainCentredBody) {
            page->bodyTextAlignment = TextAlignment::center;
        } else {
            TextAttributes attributes;
            attributes.paragraphStyle = paragraph;
            page->bodyAttributedText = AttributedString(body, attributes);
        }
        pages.push_back(std::move(page));
    }

    // `pages` is moved from here on, so the colouring below goes through the container's own list.
    auto container = make<KITOnboardingViewController>(nullptr, std::move(pages));
    container->shouldFadeTransitions = true;
    if (firstStart) {
        container->fadePageControlOnLastPage = true;
        container->fadeSkipButtonOnLastPage = true;
        container->allowSkipping = true;
        container->setModalInPresentation(true);
    }
    container->shouldMaskBackground = false;

    bool dark = darkMode();
    Color textColor = dark ? Color::whiteColor() : Color::label();
    Color buttonColor = mainAssetColor();
    for (const auto& page : container->viewControllers) {
        page->titleTextColor = textColor;
        page->bodyTextColor = textColor;
        page->buttonTextColor = buttonColor;
    }
    container->skipButton->setTitleColor(buttonColor);

    // The pattern can only go on after view(), because viewDidLoad sets a background itself and
    // would replace it. The light branch does not ask for the view, as the background from
    // viewDidLoad is the one it keeps.
    if (dark) {
        // Builds the view, with the options set above.
        auto v = container->view();
        // Without the pattern picture the scheme's dark background set when the view was built stays.
        if (auto pattern = Image::named("vintagebg")) v->setBackgroundColor(Color::pattern(pattern));
        container->pageControl->setCurrentPageIndicatorTintColor(Color::whiteColor());
        container->pageControl->setPageIndicatorTintColor(Color::gray());
    } else {
        container->pageControl->setCurrentPageIndicatorTintColor(Color::label());
        container->pageControl->setPageIndicatorTintColor(Color::tertiaryLabel());
    }
    return container;
}

// The base class runs first, so the title, font and background set here win over its own. The skip
// button's title colour is left to makeWelcomeScreens.
void KITOnboardingViewController::viewDidLoad() {
    OnboardingViewController::viewDidLoad();
    skipButton->setTitle(localizedString("TXT_SKIP"));
    skipButton->setAccessibilityIdentifier("onboard_skip");
    skipButton->titleLabel()->setFont(Font::systemFont(15));
    if (darkMode())
        view()->setBackgroundColor(ColorSchemeManager::assetColorOrBlue(ColorSchemeManager::colorAssetName(
            KITColorMode::dark, ColorSchemeManager::shared().storedColorScheme(), "darker")));
    else
        view()->setBackgroundColor(Color::systemBackground());
}

// Reads the mode at each call, whereas the page colours are fixed when makeWelcomeScreens runs.
StatusBarStyle KITOnboardingViewController::preferredStatusBarStyle() const {
    return darkMode() ? StatusBarStyle::lightContent : StatusBarStyle::defaultStyle;
}
