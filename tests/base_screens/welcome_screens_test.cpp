/*
 * Builds the welcome pages with makeWelcomeScreens, for the first start and for help, and compares
 * layout, texts, pictures, colours and behaviour with tables of expected values. Some tests read
 * the controllers straight after they are made; others put them on a simulated screen and swipe,
 * tap or present them. Language, colour mode, user defaults and the resource folder are
 * process-wide state, which the fixture sets before each test and puts back afterwards. A test
 * that needs another language, mode or picture set must choose it before it makes the screens. The
 * last test reads the text tables directly, because the page tests only compare pages with
 * whatever the tables return.
 */
#include "base_screens/welcome_screens.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/language_manager.h"
#include "foundation/localization.h"
#include "foundation/text_tables.h"
#include "foundation/ui/color_scheme_manager.h"
#include "platform/runtime/bundle.h"
#include "platform/runtime/user_defaults.h"
#include "platform/ui/controls.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/page_control.h"
#include "support/platform/runtime/temp_home.h"
#include "support/platform/ui/ui_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace plat::ui;

// Set during static initialisation, so the variable is in place before main runs a test. The last
// argument, 1, replaces a LANGUAGE that the shell already set.
const bool kWelcomeInEnglish = [] { return setenv("LANGUAGE", "en", 1) == 0; }();

// Titles and contents for the page numbers 0, 1, 2, 3, 5 and 6 (there is no 4), then the two
// button labels: 14 keys. Only the text table test walks this list, so a new page's keys must be
// added here to be checked in each language.
const std::vector<std::string> kWelcomeKeys = {"TXT_HELP_0_TITLE", "TXT_HELP_0_CONTENT",
                                               "TXT_HELP_1_TITLE", "TXT_HELP_1_CONTENT",
                                               "TXT_HELP_2_TITLE", "TXT_HELP_2_CONTENT",
                                               "TXT_HELP_3_TITLE", "TXT_HELP_3_CONTENT",
                                               "TXT_HELP_5_TITLE", "TXT_HELP_5_CONTENT",
                                               "TXT_HELP_6_TITLE", "TXT_HELP_6_CONTENT",
                                               "TXT_GET_STARTED",  "TXT_SKIP"};

// The defaults, compact width and regular height, are those of a phone held upright; tests that
// don't care about size classes call it without arguments.
TraitCollection traits(SizeClass horizontal = SizeClass::compact, SizeClass vertical = SizeClass::regular) {
    TraitCollection t;
    t.horizontalSizeClass = horizontal;
    t.verticalSizeClass = vertical;
    return t;
}

Environment phone(double width, double height) {
    Environment env = Environment::phone();
    env.screenSize = {width, height};
    return env;
}

// A page without a title turns into "(none)", so it shows up as a readable difference in the
// comparison instead of throwing or shortening the list.
std::vector<std::string> titles(const OnboardingViewController& c) {
    std::vector<std::string> out;
    for (const auto& p : c.viewControllers) out.push_back(p->titleText.value_or("(none)"));
    return out;
}

// A home of its own (colour mode and scheme), English content, the shipped resources.
class Welcome : public ::testing::Test {
protected:
    // The member home is constructed before this body runs, so the defaults and the colour scheme
    // are reset when the temporary home already exists. The language is fixed as well, because the
    // picture names depend on it.
    Welcome() {
        plat::rt::UserDefaults::resetForTesting();
        ColorSchemeManager::resetSharedForTesting();
        KITLanguageManager::setSharedForTesting(KITLanguage::english);
    }
    // Drops the resource override first: its folder lies inside home, which is destroyed right
    // after this body. The resets then keep a language or colour mode chosen by one test from
    // reaching the next.
    ~Welcome() override {
        plat::rt::bundle::setResourcesOverride({});
        KITLanguageManager::setSharedForTesting(std::nullopt);
        ColorSchemeManager::resetSharedForTesting();
        plat::rt::UserDefaults::resetForTesting();
    }

    // Resources like the shipped ones, with their pictures as `rename` decides (the name to copy a shipped
    // picture to, or none to leave it out) and `extra` pictures drawn from the suitcase when missing.
    void useResources(const std::function<std::optional<std::string>(const std::string&)>& rename,
                      const std::vector<std::string>& extra = {}) {
        // Read before the override at the end is set, since this is the folder to copy from. Call
        // the method once per test: on a second call the links would already exist and
        // create_symlink would throw.
        fs::path shipped = plat::rt::bundle::resourcesDir();
        fs::path dir = home.path() / "resources";
        fs::create_directories(dir / "images");
        // Everything except the pictures is linked whole. The images folder has to be a real one,
        // because single pictures are left out of it or added to it.
        for (const auto& entry : fs::directory_iterator(shipped))
            if (entry.path().filename() != "images") fs::create_symlink(entry.path(), dir / entry.path().filename());
        // The callback sees the name without its extension, such as "help_1_en" for help_1_en.png,
        // and the extension is put back on the copy. If two pictures are given the same new name
        // and extension, the one visited later wins, and the directory order is unspecified.
        for (const auto& entry : fs::directory_iterator(shipped / "images"))
            if (auto name = rename(entry.path().stem().string()))
                fs::copy_file(entry.path(), dir / "images" / (*name + entry.path().extension().string()),
                              fs::copy_options::overwrite_existing);
        // A picture that was already copied is kept; only a missing one gets the suitcase under
        // its name. That is enough for tests that check a picture's name and not what it shows.
        for (const auto& name : extra)
            if (!fs::exists(dir / "images" / (name + ".png")))
                fs::copy_file(shipped / "images" / "suitcase.png", dir / "images" / (name + ".png"));
        // Switched on last, when the folder is complete. Screens have to be made after this point
        // to find their pictures here.
        plat::rt::bundle::setResourcesOverride(dir);
    }

    // Holds the resource folder of useResources too, so it has to outlive the override.
    TempHome home;
};

// --- Layout sets ---

struct LayoutCase {
    // Appended to the failure messages, as the checks run in a loop and would not otherwise tell
    // which case failed.
    const char* name;
    Environment env;
    TraitCollection traits;
    WelcomeLayoutSet set;
};

// The longer side decides first, then the size classes. 414 x 896 and 896 x 414 share a set when
// compact, while 414 x 896 with both classes regular gets the set of the 768 x 1024 pad. A regular
// width alone changes nothing at 390 x 844, and at 320 x 480 even both classes make no difference.
TEST_F(Welcome, TheScreensLongerSideAndTheSizeClassesChooseTheLayoutSet) {
    Environment pad = Environment::pad();
    pad.screenSize = {768, 1024};
    const SizeClass reg = SizeClass::regular;
    const LayoutCase cases[] = {
        {"320 x 480", phone(320, 480), traits(), {4, 0, 0, 0, 0}},
        {"320 x 480 regular", phone(320, 480), traits(reg, reg), {4, 0, 0, 0, 0}},
        {"320 x 568", phone(320, 568), traits(), {6, 5, 2, 1, 2}},
        {"375 x 667", phone(375, 667), traits(), {8, 20, 20, 4, 6}},
        {"414 x 896 compact", phone(414, 896), traits(), {10, 45, 70, 8, 11}},
        {"414 x 896 regular", phone(414, 896), traits(reg, reg), {8, 25, 10, 5, 7}},
        {"896 x 414 (landscape)", phone(896, 414), traits(), {10, 45, 70, 8, 11}},
        {"390 x 844", phone(390, 844), traits(), {9, 30, 35, 6, 8}},
        {"768 x 1024 pad", pad, traits(reg, reg), {8, 25, 10, 5, 7}},
        {"390 x 844 regular width only", phone(390, 844), traits(reg, SizeClass::compact), {9, 30, 35, 6, 8}},
    };
    for (const LayoutCase& k : cases) {
        // A new host for each case, because makeWelcomeScreens is given the traits but no size:
        // the same traits() must yield different paddings at 320 x 480 and at 414 x 896, so the
        // size has to come from the host's environment.
        Host host(k.env);
        // Checks the choice of the set by itself first, so that a failure here can be told apart
        // from a page that applies the right set wrongly.
        EXPECT_EQ(welcomeLayoutSet(std::max(k.env.screenSize.width, k.env.screenSize.height), k.traits), k.set)
            << k.name;
        const WelcomeLayoutSet& s = k.set;

        // First start, no extra top distance: page 1, then page 2 and page 3 (title 19).
        auto c = makeWelcomeScreens(k.traits, true, nullptr, 0);
        // Stops the test when the number is wrong, since the pages are reached by index below.
        ASSERT_EQ(c->viewControllers.size(), 4u) << k.name;
        auto& p1 = *c->viewControllers[0];
        // Each value is a fixed base of the page plus the set's share. Page 1 has the larger
        // bases: 60 on top, 25 for the gaps and the title, 19 for the body. Page 2 has 40, 20 and
        // 18.
        EXPECT_EQ(p1.topPadding, 60 + s.topDistance) << k.name;
        EXPECT_EQ(p1.underTitlePadding, 25 + s.gaps) << k.name;
        EXPECT_EQ(p1.underIconPadding, 25 + s.gaps) << k.name;
        EXPECT_EQ(p1.titleFontSize, 25 + s.titleSize) << k.name;
        EXPECT_EQ(p1.bodyFontSize, 19 + s.bodySize) << k.name;
        auto& p2 = *c->viewControllers[1];
        EXPECT_EQ(p2.topPadding, 40 + s.topDistance) << k.name;
        EXPECT_EQ(p2.underTitlePadding, 20 + s.gaps) << k.name;
        EXPECT_EQ(p2.underIconPadding, 20 + s.gaps) << k.name;
        EXPECT_EQ(p2.titleFontSize, 20 + s.titleSize) << k.name;
        EXPECT_EQ(p2.bodyFontSize, 18 + s.bodySize) << k.name;
        ASSERT_TRUE(p2.bodyAttributedText) << k.name;
        auto style = p2.bodyAttributedText->attributesAt(0).paragraphStyle;
        ASSERT_TRUE(style) << k.name;
        EXPECT_EQ(style->headIndent, 13) << k.name;
        EXPECT_EQ(style->paragraphSpacing, s.paragraphSpacing) << k.name;
        // Two pages differ from page 2 in one base each: the third has a title base of 19 instead
        // of 20, the fourth a body base of 17 instead of 18.
        EXPECT_EQ(c->viewControllers[2]->titleFontSize, 19 + s.titleSize) << k.name;
        EXPECT_EQ(c->viewControllers[3]->bodyFontSize, 17 + s.bodySize) << k.name;

        // From help: the extra top distance on every page.
        auto help = makeWelcomeScreens(k.traits, false, nullptr, 15);
        // The 15 passed as the last argument comes on top of the usual base of 40. No help page
        // uses the base of 60, because the page that has it is shown only at the first start.
        for (const auto& p : help->viewControllers) EXPECT_EQ(p->topPadding, 15 + 40 + s.topDistance) << k.name;
    }
}

// --- Pages ---

TEST_F(Welcome, FirstStartAndHelpShowTheirPagesAndOnlyAFinishGivesPageFourItsButton) {
    // The keys are the numbers inside the text keys, listed in page order, so a page's index and
    // its number differ: at the first start, index 2 shows the texts of TXT_HELP_3.
    struct Case {
        const char* name;
        bool firstStart;
        bool finish;
        std::vector<int> keys;
        int buttonPage;  // index of the page with the button, or -1
    };
    // The button belongs to the page with key 2, not to a fixed place: that is index 3 at the
    // first start and index 2 in help. Without a finish handler no page has it, whichever way the
    // screens are opened.
    const Case cases[] = {
        {"first start", true, true, {0, 1, 3, 2}, 3},
        {"first start without finish", true, false, {0, 1, 3, 2}, -1},
        {"help", false, false, {1, 3, 2, 5, 6}, -1},
        {"help with a finish", false, true, {1, 3, 2, 5, 6}, 2},
    };
    Host host;
    for (const Case& k : cases) {
        int finished = 0;
        // An empty std::function stands for "no finish"; its being set or not decides whether
        // there is a button. The lambda refers to this round's counter, which was declared before
        // the controller and so outlives it.
        auto c = makeWelcomeScreens(traits(), k.firstStart,
                                    k.finish ? std::function<void()>([&] { ++finished; }) : std::function<void()>(), 0);
        std::vector<std::string> expected;
        for (int key : k.keys) expected.push_back(localizedString("TXT_HELP_" + std::to_string(key) + "_TITLE"));
        EXPECT_EQ(titles(*c), expected) << k.name;
        for (std::size_t i = 0; i < c->viewControllers.size(); ++i) {
            auto& p = *c->viewControllers[i];
            std::string body = localizedString("TXT_HELP_" + std::to_string(k.keys[i]) + "_CONTENT");
            EXPECT_EQ(p.body, body) << k.name << " " << i;
            EXPECT_FALSE(p.movesToNextViewController) << k.name << " " << i;
            // Only the page with key 0 is plain: centred and without attributed text. The others
            // are left-aligned and carry the same characters a second time as attributed text, for
            // their indent and paragraph spacing.
            bool plain = k.keys[i] == 0;
            EXPECT_EQ(p.bodyTextAlignment, plain ? TextAlignment::center : TextAlignment::left) << k.name << " " << i;
            EXPECT_EQ(static_cast<bool>(p.bodyAttributedText), !plain) << k.name << " " << i;
            if (p.bodyAttributedText) {
                EXPECT_EQ(p.bodyAttributedText->string(), body);
            }
            bool button = static_cast<int>(i) == k.buttonPage;
            EXPECT_EQ(p.buttonText.has_value(), button) << k.name << " " << i;
            if (!button) continue;
            EXPECT_EQ(p.buttonText, localizedString("TXT_GET_STARTED"));
            // Pressed through the controller, without a view. A single page gets this far in each
            // case, so the count must be exactly 1.
            p.handleButtonPressed();
            EXPECT_EQ(finished, 1) << k.name;
        }
        // From here on the flags follow firstStart and not the finish handler: a first start
        // without finish can still be skipped and still can't be dismissed by a swipe.
        EXPECT_TRUE(c->shouldFadeTransitions) << k.name;
        EXPECT_FALSE(c->shouldMaskBackground) << k.name;
        EXPECT_EQ(c->allowSkipping, k.firstStart) << k.name;
        EXPECT_EQ(c->fadePageControlOnLastPage, k.firstStart) << k.name;
        EXPECT_EQ(c->fadeSkipButtonOnLastPage, k.firstStart) << k.name;
        EXPECT_EQ(c->isModalInPresentation(), k.firstStart) << k.name;
        EXPECT_EQ(c->backgroundImage, nullptr);
    }
}

// Pictures exist in German and English, and other languages take the English ones, as Turkish
// shows here. The app icon on the first page has no language suffix.
TEST_F(Welcome, PicturesFollowTheContentLanguageAndHaveThePagesIconSizes) {
    struct Case {
        KITLanguage language;
        const char* suffix;
    };
    Host host;
    for (const Case& k :
         {Case{KITLanguage::german, "_de"}, Case{KITLanguage::english, "_en"}, Case{KITLanguage::turkish, "_en"}}) {
        KITLanguageManager::setSharedForTesting(k.language);
        auto first = makeWelcomeScreens(traits(), true, nullptr, 0);
        auto icon = first->viewControllers.at(0)->image;
        ASSERT_TRUE(icon) << k.suffix;
        EXPECT_EQ(icon->name(), "appicon_rounded");
        EXPECT_EQ(icon->size(), (Size{100, 100}));

        auto help = makeWelcomeScreens(traits(), false, nullptr, 15);
        // Listed in help's page order, 1, 3, 2, 5, 6. The width is 280 throughout; only the
        // heights differ.
        const std::vector<std::pair<std::string, Size>> expected = {{"help_1", {280, 133}},
                                                                    {"help_3", {280, 125}},
                                                                    {"help_2", {280, 118}},
                                                                    {"help_5", {280, 110}},
                                                                    {"help_6", {280, 105}}};
        ASSERT_EQ(help->viewControllers.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            auto& p = *help->viewControllers[i];
            ASSERT_TRUE(p.image) << expected[i].first << k.suffix;
            EXPECT_EQ(p.image->name(), expected[i].first + k.suffix);
            // The icon frame and the picture agree, so nothing is stretched.
            EXPECT_EQ(p.image->size(), expected[i].second) << p.image->name();
            EXPECT_EQ((Size{p.iconWidth, p.iconHeight}), expected[i].second) << p.image->name();
        }
    }
}

TEST_F(Welcome, AMissingPictureLeavesTheIconEmpty) {
    // Leaves out one picture, the English one of help's first page. The name carries "_en" because
    // the fixture has set the language to English.
    useResources([](const std::string& name) -> std::optional<std::string> {
        if (name == "help_1_en") return std::nullopt;
        return name;
    });
    uitest::Stage stage;
    auto c = makeWelcomeScreens(traits(), false, nullptr, 0);
    stage.show(c);
    auto& p = *c->viewControllers.at(0);
    EXPECT_EQ(p.image, nullptr);
    ASSERT_TRUE(p.imageView);
    EXPECT_EQ(p.imageView->image(), nullptr);
    // The frame keeps the page's icon size although there is no picture, so the size can't come
    // from the image.
    EXPECT_EQ(p.imageView->frame().size, (Size{280, 133}));
    // The other pages keep theirs.
    EXPECT_TRUE(c->viewControllers.at(1)->image);
}

// --- Colours ---

TEST_F(Welcome, ColoursFollowTheColourMode) {
    // Adds "vintagebg" if the shipped pictures lack it, so the dark case finds a pattern either
    // way.
    useResources([](const std::string& name) { return std::optional<std::string>(name); }, {"vintagebg"});
    struct Case {
        KITColorMode mode;
        Color text;
        const char* mainAsset;
        Color currentDot, otherDots;
        StatusBarStyle statusBar;
    };
    const Case cases[] = {
        {KITColorMode::bright, Color::label(), "Modern/Brown/main", Color::label(), Color::tertiaryLabel(),
         StatusBarStyle::defaultStyle},
        {KITColorMode::dark, Color::whiteColor(), "Vintage/Brown/main", Color::whiteColor(), Color::gray(),
         StatusBarStyle::lightContent},
    };
    for (const Case& k : cases) {
        uitest::Stage stage;
        // The mode has to be set before the screens are made: text and button colours are checked
        // right after the call, and in dark mode the view is already built inside it.
        ColorSchemeManager::shared().setColorMode(k.mode);
        auto c = makeWelcomeScreens(
            traits(), true, [] {}, 0);
        Color main = ColorSchemeManager::assetColorOrBlue(k.mainAsset);
        for (const auto& p : c->viewControllers) {
            EXPECT_EQ(p->titleTextColor, k.text);
            EXPECT_EQ(p->bodyTextColor, k.text);
            EXPECT_EQ(p->buttonTextColor, main);
        }
        EXPECT_EQ(c->skipButton->titleColor(), main);
        EXPECT_EQ(c->pageControl->currentPageIndicatorTintColor(), k.currentDot);
        EXPECT_EQ(c->pageControl->pageIndicatorTintColor(), k.otherDots);
        EXPECT_EQ(c->preferredStatusBarStyle(), k.statusBar);
        // In dark mode the view is built at once, with its pattern.
        EXPECT_EQ(c->isViewLoaded(), k.mode == KITColorMode::dark);

        stage.show(c);
        auto background = c->view()->backgroundColor();
        ASSERT_TRUE(background);
        if (k.mode == KITColorMode::dark) {
            ASSERT_TRUE(background->isPattern());
            EXPECT_EQ(background->patternImage()->name(), "vintagebg");
        } else {
            EXPECT_EQ(*background, Color::systemBackground());
        }
        EXPECT_EQ(c->skipButton->currentTitle(), localizedString("TXT_SKIP"));
        EXPECT_EQ(c->skipButton->accessibilityIdentifier(), "onboard_skip");
        EXPECT_EQ(c->skipButton->titleLabel()->font(), Font::systemFont(15));
        // Index 3 is the page with the button, present because a finish handler was passed. It
        // isn't the page on screen, so its view is loaded first; the button and the label are read
        // only after that.
        auto page = c->viewControllers.at(3);
        page->loadViewIfNeeded();
        ASSERT_TRUE(page->actionButton);
        EXPECT_EQ(page->actionButton->titleColor(), main);
        EXPECT_EQ(page->mainTextLabel->textColor(), k.text);
    }
}

TEST_F(Welcome, WithoutThePatternPictureTheDarkBackgroundStays) {
    // The reverse of the colour test: the pattern is left out even if it is shipped, so the view
    // has to fall back to the plain dark colour.
    useResources([](const std::string& name) -> std::optional<std::string> {
        if (name == "vintagebg") return std::nullopt;
        return name;
    });
    uitest::Stage stage;
    ColorSchemeManager::shared().setColorMode(KITColorMode::dark);
    auto c = makeWelcomeScreens(traits(), false, nullptr, 15);
    auto background = c->view()->backgroundColor();
    ASSERT_TRUE(background);
    EXPECT_FALSE(background->isPattern());
    EXPECT_EQ(*background, ColorSchemeManager::assetColorOrBlue("Vintage/Brown/darker"));
}

// --- On screen ---

TEST_F(Welcome, AtTheFirstStartTheUserSwipesThroughAndGetsStarted) {
    uitest::Stage stage;
    auto root = stage.screen("root");
    stage.show(root);
    int finished = 0, skipped = 0;
    auto c = makeWelcomeScreens(
        traits(), true, [&] { ++finished; }, 0);
    c->allowSkipping = true;
    // Set on the controller afterwards, as makeWelcomeScreens takes only the finish handler.
    c->skipHandler = [&] { ++skipped; };
    c->setModalPresentationStyle(ModalPresentationStyle::formSheet);
    root->present(c, false);
    stage.host.settle();
    ASSERT_EQ(root->presentedViewController(), c);
    // The sheet is lower than the screen; the pager follows it.
    EXPECT_LT(c->view()->bounds().height(), 844);
    EXPECT_EQ(c->pageVC->view()->frame(), c->view()->bounds());

    // It cannot be swiped away.
    EXPECT_FALSE(stage.host.swipeDownSheet());
    EXPECT_EQ(root->presentedViewController(), c);

    EXPECT_TRUE(stage.host.tapIdentifier("onboard_skip"));
    EXPECT_EQ(skipped, 1);
    // Skipping only calls the handler; it neither closes the sheet nor removes the button, so the
    // swipes below can go on from page 0.
    EXPECT_FALSE(stage.host.findView("onboard_skip") == nullptr);

    // Four pages need three swipes, to the indexes 1, 2 and 3. The fourth swipe, after the loop,
    // finds no further page and reports false.
    for (int page = 1; page <= 3; ++page) {
        ASSERT_TRUE(stage.host.swipePage(c->pageVC)) << page;
        EXPECT_EQ(c->pageControl->currentPage(), page);
    }
    EXPECT_FALSE(stage.host.swipePage(c->pageVC));
    // The last page came in: indicator and skip button have faded out.
    EXPECT_EQ(c->pageControl->alpha(), 0);
    EXPECT_EQ(c->skipButton->alpha(), 0);
    // A button faded to alpha 0 takes no taps; the skip count, still 1 at the end, confirms it.
    EXPECT_FALSE(stage.host.tapIdentifier("onboard_skip"));
    // In the sheet, which is lower than the screen, the button sits above the sheet's bottom edge.
    EXPECT_TRUE(stage.host.tapText(localizedString("TXT_GET_STARTED")));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(skipped, 1);
}

TEST_F(Welcome, FromHelpThePagesSitInAPortraitOnlyNavigationController) {
    uitest::Stage stage;
    auto root = stage.screen("root");
    stage.show(root);
    auto c = makeWelcomeScreens(traits(), false, nullptr, 15);
    auto nav = make<KITOnboardingNavigationController>(c);
    root->present(nav, false);
    stage.host.settle();
    EXPECT_FALSE(c->isModalInPresentation());
    // The skip button exists as an object in help as well, but it is not part of any view.
    EXPECT_EQ(c->skipButton->superview(), nullptr);
    EXPECT_TRUE(stage.host.findViewsWithText(localizedString("TXT_GET_STARTED")).empty());
    // Both are asked, the pages and the container around them, since each gives its own answer.
    // The casts give the braced list a single element type, without which the loop would not
    // compile.
    for (const ViewController* v :
         {static_cast<const ViewController*>(c.get()), static_cast<const ViewController*>(nav.get())}) {
        EXPECT_EQ(v->supportedInterfaceOrientations(), orientation::portrait) << v->className();
        EXPECT_TRUE(v->shouldAutorotate()) << v->className();
    }
    // Help has five pages, so four swipes lead to the last one, at index 4.
    for (int page = 1; page <= 4; ++page) ASSERT_TRUE(stage.host.swipePage(c->pageVC)) << page;
    EXPECT_EQ(c->pageControl->currentPage(), 4);
    // Without fading on the last page the indicator stays.
    EXPECT_EQ(c->pageControl->alpha(), 1);
}

// --- Texts ---

TEST_F(Welcome, EveryTextIsWrittenInEachLanguage) {
    fs::path dir = plat::rt::bundle::resourcesDir() / "texts";
    // Kept for comparison: the German and Turkish texts must differ from these.
    foundation::TextTables english(dir, {"en"});
    for (const char* language : {"en", "de", "tr"}) {
        foundation::TextTables tables(dir, {language});
        // Makes sure the table really is in the language asked for; a table that fell back to
        // another one would make the checks below meaningless.
        ASSERT_EQ(tables.languageOf("GUI"), language);
        for (const auto& key : kWelcomeKeys) {
            std::string text = tables.lookup("GUI", key);
            // A text equal to its key counts as missing.
            EXPECT_NE(text, key) << language;
            EXPECT_FALSE(text.empty()) << key << " " << language;
            // Catches English left untranslated. It also means that a translation spelled exactly
            // like the English text fails here.
            if (std::string(language) != "en") {
                EXPECT_NE(text, english.lookup("GUI", key)) << key << " " << language;
            }
        }
    }
    // This process reads English: what the pages show.
    EXPECT_EQ(localizedString("TXT_SKIP"), "Skip");
    EXPECT_EQ(localizedString("TXT_GET_STARTED"), "Get started");
}

}  // namespace
