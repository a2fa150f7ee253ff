// The colours of both base-screen families and their navigation controller per colour mode, and how a
// change reaches them: while visible, while covered (caught up at will-appear), posted from a worker
// thread, and through the system's light/dark appearance.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "base_screens/screen_colors.h"
#include "foundation/ui/kit_utils.h"
#include "platform/runtime/notification_center.h"
#include "platform/ui/bars.h"
#include "platform/ui/color_catalog.h"
#include "platform/ui/image.h"
#include "platform/ui/view.h"
#include "support/base_screens/screen_test_support.h"

using namespace screentest;
using plat::ui::BarBackground;
using plat::ui::Color;
using plat::ui::make;
using plat::ui::StatusBarStyle;

namespace {

// A snapshot of one screen with its navigation controller and container, kept in comparable form.
// Colours are stored as hex strings, so equality and failure output work from the same values.
// expectedLook() fills the members by position, so their order matters, and a new member must be
// set both there and in look().
struct Look {
    std::string pattern;  // the image of the background pattern colour
    bool picture = false;
    std::string barTint;  // the stored tint, resolved
    BaseNavigationControllerBarStyle style = BaseNavigationControllerBarStyle::translucent;
    BarBackground barBackground = BarBackground::defaultBackground;
    std::string title;
    StatusBarStyle screenStatusBar = StatusBarStyle::defaultStyle;
    StatusBarStyle navStatusBar = StatusBarStyle::defaultStyle;
    std::string containerBackground;
    friend bool operator==(const Look&, const Look&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Look& l) {
        return os << "{" << l.pattern << ", picture " << l.picture << ", tint " << l.barTint << ", style "
                  << BaseNavigationControllerBarStyleRawValue(l.style) << ", bar " << static_cast<int>(l.barBackground)
                  << ", title " << l.title << ", status " << static_cast<int>(l.screenStatusBar) << "/"
                  << static_cast<int>(l.navStatusBar) << ", container " << l.containerBackground << "}";
    }
};

// An absent colour becomes "none", which differs from every hex string, so a missing colour fails
// the comparison instead of being dereferenced.
std::string hexOrNone(const std::optional<Color>& c) { return c ? c->hex() : "none"; }

// The name is looked up on each call, so the result follows the scheme current at that moment. The
// tint is the "darker" asset made darker again by 0.1, which keeps it apart from darkContainer(),
// where the same asset is used unchanged.
std::string darkTint() {
    auto name =
        ColorSchemeManager::colorAssetName(KITColorMode::dark, ColorSchemeManager::currentColorScheme(), "darker");
    // The fallback is chosen before darker(0.1) runs, so a missing asset gives a darkened blue,
    // not plain blue.
    return plat::ui::colorNamed(name).value_or(Color::blue()).darker(0.1).hex();
}

std::string darkContainer() {
    auto name =
        ColorSchemeManager::colorAssetName(KITColorMode::dark, ColorSchemeManager::currentColorScheme(), "darker");
    return plat::ui::colorNamed(name).value_or(Color::systemBlue()).hex();
}

// Everything but dark takes the second branch, so undefined would give the bright look too.
Look expectedLook(KITColorMode mode) {
    if (mode == KITColorMode::dark)
        return {"vintagebg",
                false,
                darkTint(),
                BaseNavigationControllerBarStyle::opaque,
                BarBackground::opaque,
                Color::whiteColor().hex(),
                StatusBarStyle::lightContent,
                StatusBarStyle::lightContent,
                darkContainer()};
    return {"bg",
            true,
            Color::systemBackground().hex(),
            BaseNavigationControllerBarStyle::translucent,
            BarBackground::defaultBackground,
            Color::label().hex(),
            StatusBarStyle::defaultStyle,
            StatusBarStyle::defaultStyle,
            Color::systemBackground().hex()};
}

// The container takes its background once, when loaded; later switches leave it.
Look keepingContainerOf(Look look, KITColorMode loadedIn) {
    // Example: loaded in bright and then switched to dark, the result has the "vintagebg" pattern
    // and the dark tint but still the systemBackground hex for the container.
    look.containerBackground = expectedLook(loadedIn).containerBackground;
    return look;
}

template <class Probe>
class ScreenColors : public ShellTest {
protected:
    // The mode is stored before the screen is made, so its first load already sees it. With
    // nullopt nothing is written here and the screen has to cope with whatever the storage holds.
    void start(std::optional<KITColorMode> mode) {
        if (mode) storeColorMode(*mode);
        root = make<Probe>(true);
        showShell(root);
    }

    // Reads the look back from the live objects. The screen must sit inside a
    // BaseNavigationController, because the cast result is used without a null check, and the
    // container comes from the fixture's current shell, not from the screen passed in.
    Look look(const plat::ui::ViewController& screen) const {
        auto view = const_cast<plat::ui::ViewController&>(screen).view();
        const auto& bg = view->backgroundColor();
        auto nav = std::dynamic_pointer_cast<BaseNavigationController>(screen.navigationController());
        Look l;
        // A background that is no pattern puts its hex, or "none", in this field, so a failure
        // shows which colour was there instead of an image name.
        l.pattern = bg && bg->isPattern() ? bg->patternImage()->name() : hexOrNone(bg);
        auto picture = view->viewWithTag(KITUtils::kBackgroundImageTag);
        // The tag lookup can answer with the view itself when that view carries the tag. Only a
        // separate view found under the tag counts as a picture.
        l.picture = picture && picture != view;
        l.barTint = hexOrNone(nav->barTintColor());
        l.style = nav->barStyle();
        l.barBackground = nav->navigationBar()->standardAppearance().background;
        l.title = hexOrNone(nav->navigationBar()->standardAppearance().titleTextAttributes.foregroundColor);
        l.screenStatusBar = screen.preferredStatusBarStyle();
        l.navStatusBar = nav->preferredStatusBarStyle();
        l.containerBackground = hexOrNone(reveal->view()->backgroundColor());
        return l;
    }

    std::shared_ptr<Probe> root;
};

using Families = ::testing::Types<KitbagProbe, BaseProbe>;
// Each typed test below runs once per probe type, so both screen families have to meet the same
// expectations.
TYPED_TEST_SUITE(ScreenColors, Families);

TYPED_TEST(ScreenColors, EachModeGivesItsLook) {
    struct Case {
        std::optional<KITColorMode> stored;
        KITColorMode looksLike;
    };
    const Case cases[] = {
        {KITColorMode::dark, KITColorMode::dark},
        {KITColorMode::bright, KITColorMode::bright},
        {KITColorMode::undefined, KITColorMode::bright},  // the screen's translucent bar wins
        {std::nullopt, KITColorMode::bright},
    };
    // Each round builds a new shell, because the container colour is taken only at load and would
    // otherwise still be that of the previous case.
    for (const auto& c : cases) {
        this->start(c.stored);
        // 99 stands for "nothing stored" in the failure message.
        EXPECT_EQ(this->look(*this->root), expectedLook(c.looksLike)) << (c.stored ? static_cast<int>(*c.stored) : 99);
        auto bars = {this->frontNav->navigationBar()->standardAppearance(),
                     this->frontNav->toolbar()->standardAppearance()};
        for (const auto& bar : bars) EXPECT_EQ(bar.background, expectedLook(c.looksLike).barBackground);
        // look() reads the tint stored on the navigation controller. This check reads the bar's
        // own appearance, so a tint that is stored but not passed on fails here.
        if (c.looksLike == KITColorMode::dark) {
            EXPECT_EQ(hexOrNone(this->frontNav->navigationBar()->standardAppearance().backgroundColor), darkTint())
                << "the dark tint reaches the bar";
        }
    }
}

TYPED_TEST(ScreenColors, ASwitchReachesTheVisibleScreenAtOnceAndACoveredOneWhenItReturns) {
    this->start(KITColorMode::bright);
    ColorSchemeManager::shared().setColorMode(KITColorMode::dark);
    // The mode change is delivered through the main loop, so the loop has to run before the look
    // is read.
    this->stage.host.settle();
    EXPECT_EQ(this->look(*this->root), keepingContainerOf(expectedLook(KITColorMode::dark), KITColorMode::bright));

    auto pushed = make<TypeParam>(false);
    this->frontNav->pushViewController(pushed, false);
    this->stage.host.settle();
    ColorSchemeManager::shared().setColorMode(KITColorMode::bright);
    this->stage.host.settle();
    EXPECT_EQ(this->look(*pushed), expectedLook(KITColorMode::bright));
    // Only the screen's own background is checked. The navigation controller is shared with the
    // pushed screen and has already gone bright, so a full look of the covered screen would mix
    // both modes.
    EXPECT_EQ(this->root->view()->backgroundColor()->patternImage()->name(), "vintagebg")
        << "the covered screen is not told";

    this->frontNav->popViewController(false);
    this->stage.host.settle();
    EXPECT_EQ(this->look(*this->root), expectedLook(KITColorMode::bright)) << "caught up at will-appear";
}

TYPED_TEST(ScreenColors, AChangePostedOnAWorkerIsAppliedOnTheMainThread) {
    this->start(KITColorMode::bright);
    auto counts = this->root->counts;
    // Forget the updates made while the shell was being shown, so that the thread check below
    // covers only those caused by this test.
    counts->updateThreads.clear();
    int before = counts->appearanceUpdates;
    ColorSchemeManager::shared().setColorMode(KITColorMode::dark);  // queued on the main loop
    std::thread worker([] { plat::rt::NotificationCenter::defaultCenter().post(KitlistColorSchemeDidChange); });
    // After the join the worker's post has returned, so the counter can be read without a race and
    // an update made on the worker would already show.
    worker.join();
    EXPECT_EQ(counts->appearanceUpdates, before) << "nothing ran on the worker";
    this->stage.host.settle();
    // Two updates: one from the queued mode change and one from the worker's post. They are not
    // merged.
    EXPECT_EQ(counts->appearanceUpdates, before + 2);
    for (auto id : counts->updateThreads) EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_EQ(this->look(*this->root), keepingContainerOf(expectedLook(KITColorMode::dark), KITColorMode::bright));
}

TYPED_TEST(ScreenColors, OnlyALightDarkChangeOfTheSystemAppearanceUpdates) {
    this->start(KITColorMode::bright);
    auto counts = this->root->counts;
    struct Step {
        plat::ui::UserInterfaceStyle style;
        int updates;
    };
    const Step steps[] = {
        {plat::ui::UserInterfaceStyle::dark, 1},
        {plat::ui::UserInterfaceStyle::dark, 0},
        {plat::ui::UserInterfaceStyle::light, 1},
        {plat::ui::UserInterfaceStyle::unspecified, 0},  // counts as light
    };
    // The steps build on each other: the second dark is a repeat and gives 0, and unspecified
    // follows light and gives 0 as well. There is no settle, so the update has to happen within
    // the style change itself.
    for (const auto& s : steps) {
        int before = counts->appearanceUpdates;
        this->stage.host.setUserInterfaceStyle(s.style);
        EXPECT_EQ(counts->appearanceUpdates - before, s.updates) << static_cast<int>(s.style);
    }
}

TYPED_TEST(ScreenColors, AScreenOutsideABaseNavigationControllerGetsOnlyItsBackground) {
    this->storeColorMode(KITColorMode::dark);
    auto screen = make<TypeParam>(false);
    auto plainNav = make<plat::ui::NavigationController>(screen);
    this->stage.show(plainNav);
    const auto& bg = screen->view()->backgroundColor();
    ASSERT_TRUE(bg && bg->isPattern());
    EXPECT_EQ(bg->patternImage()->name(), "vintagebg");
    // Comparing with a default-constructed appearance catches a change to any of its compared
    // fields, not just the background.
    EXPECT_EQ(plainNav->navigationBar()->standardAppearance(), plat::ui::BarAppearance{})
        << "a plain navigation controller is left alone";
}

TEST(ScreenColorsPictures, ThePatternsAreShipped) {
    for (const char* name : {"bg", "vintagebg"}) {
        // The looks above compare pattern names only. Here the image behind each name must load
        // and have a width.
        auto image = plat::ui::Image::named(name);
        ASSERT_NE(image, nullptr) << name;
        EXPECT_GT(image->size().width, 0) << name;
    }
}

TEST_F(ShellTest, TheOlderFamilysPictureFollowsItsOwnAnswer) {
    class NoPicture : public KitbagProbe {
    public:
        using KitbagProbe::KitbagProbe;
        bool showsBackgroundImageView() const override { return false; }
    };
    auto screen = make<NoPicture>(false);
    auto withPicture = make<KitbagProbe>(false);
    showShell(screen);
    auto picture = screen->view()->viewWithTag(KITUtils::kBackgroundImageTag);
    EXPECT_TRUE(!picture || picture == screen->view()) << "bright mode, yet no picture when the screen declines";
    // The second screen is shown in the same shell and mode and does get its picture, so the
    // missing one above is due to the override and not to the mode.
    frontNav->pushViewController(withPicture, false);
    stage.host.settle();
    EXPECT_NE(withPicture->view()->viewWithTag(KITUtils::kBackgroundImageTag), nullptr);
}

}  // namespace
