// BaseNavigationController: its bar style's raw values, the initial style per colour mode, each
// appearance setting reaching the bars it concerns, orientations from the root of the stack.
#include <gtest/gtest.h>

#include <functional>

#include "base_screens/screen_colors.h"

#include "platform/ui/bars.h"
#include "support/base_screens/screen_test_support.h"

using namespace screentest;
using plat::ui::BarBackground;
using plat::ui::Color;
using plat::ui::make;

namespace {

// Matching is exact: another case or a trailing space gives no style instead of a near match.
// Texts that do give a style must also come back unchanged from the reverse function, so a stored
// value survives a round trip.
TEST(BaseNavigationControllerBarStyleRaw, OnlyTheExactTextsGiveAStyle) {
    struct Case {
        const char* raw;
        std::optional<BaseNavigationControllerBarStyle> style;
    };
    const Case cases[] = {
        {"translucent", BaseNavigationControllerBarStyle::translucent},
        {"opaque", BaseNavigationControllerBarStyle::opaque},
        {"transparent", BaseNavigationControllerBarStyle::transparent},
        {"Opaque", std::nullopt},
        {"TRANSLUCENT", std::nullopt},
        {"opaque ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BaseNavigationControllerBarStyleFromRawValue(c.raw), c.style) << c.raw;
        if (c.style) {
            EXPECT_EQ(BaseNavigationControllerBarStyleRawValue(*c.style), c.raw);
        }
    }
}

class NavigationControllerTest : public ShellTest {
protected:
    // Copies of the standard appearances, navigation bar first and toolbar second, so a test can
    // check both bars in one loop.
    std::vector<plat::ui::BarAppearance> bars(const BaseNavigationController& nav) {
        return {nav.navigationBar()->standardAppearance(), nav.toolbar()->standardAppearance()};
    }
    // Standard and scroll-edge appearances stay the same on both bars.
    void expectEdgesFollow(const BaseNavigationController& nav) {
        // The two bars have different types, so both are cast to their common base to fit into one
        // list.
        for (const plat::ui::AppearanceBar* bar :
             {static_cast<const plat::ui::AppearanceBar*>(nav.navigationBar().get()),
              static_cast<const plat::ui::AppearanceBar*>(nav.toolbar().get())}) {
            // Must hold before the value is dereferenced in the next line.
            ASSERT_TRUE(bar->scrollEdgeAppearance().has_value());
            EXPECT_EQ(*bar->scrollEdgeAppearance(), bar->standardAppearance());
        }
    }
};

// An undefined mode goes with dark for the bars, which become opaque, but with bright for the
// status bar, which keeps its default style.
TEST_F(NavigationControllerTest, TheInitialStyleFollowsTheColourMode) {
    struct Case {
        KITColorMode mode;
        BaseNavigationControllerBarStyle style;
        BarBackground background;
    };
    const Case cases[] = {
        {KITColorMode::bright, BaseNavigationControllerBarStyle::translucent, BarBackground::defaultBackground},
        {KITColorMode::dark, BaseNavigationControllerBarStyle::opaque, BarBackground::opaque},
        {KITColorMode::undefined, BaseNavigationControllerBarStyle::opaque, BarBackground::opaque},
    };
    for (const auto& c : cases) {
        // Stored before the controller is made, because the style is read without any further call
        // after construction.
        storeColorMode(c.mode);
        auto nav = make<BaseNavigationController>(make<plat::ui::ViewController>());
        EXPECT_EQ(nav->barStyle(), c.style) << static_cast<int>(c.mode);
        for (const auto& bar : bars(*nav)) EXPECT_EQ(bar.background, c.background) << static_cast<int>(c.mode);
        expectEdgesFollow(*nav);
        EXPECT_EQ(nav->preferredStatusBarStyle(), c.mode == KITColorMode::dark
                                                      ? plat::ui::StatusBarStyle::lightContent
                                                      : plat::ui::StatusBarStyle::defaultStyle);
    }
}

// The steps run in order on one controller, so each also checks that it replaces what the one
// before left behind.
TEST_F(NavigationControllerTest, StyleAndSeparatorReachBothBars) {
    auto nav = make<BaseNavigationController>(make<plat::ui::ViewController>());
    struct Step {
        const char* what;
        std::function<void()> act;
        BarBackground background;
        Color shadow;
    };
    // The shadow colour depends on the route taken. Choosing the opaque or translucent style gives
    // the platform's default shadow, while showing the separator again after hiding it gives light
    // gray. The last step shows that a new style replaces that gray as well.
    const std::vector<Step> steps = {
        {"transparent", [&] { nav->setBarStyle(BaseNavigationControllerBarStyle::transparent); },
         BarBackground::transparent, Color::clear()},
        {"opaque", [&] { nav->setOpaqueStyleIfNotYetSet(); }, BarBackground::opaque,
         plat::ui::BarAppearance::defaultShadowColor()},
        {"separator hidden", [&] { nav->setHideSeparatorLine(true); }, BarBackground::opaque, Color::clear()},
        {"separator shown", [&] { nav->setHideSeparatorLine(false); }, BarBackground::opaque, Color::lightGray()},
        {"translucent", [&] { nav->setTranslucentStyleIfNotYetSet(); }, BarBackground::defaultBackground,
         plat::ui::BarAppearance::defaultShadowColor()},
    };
    for (const auto& s : steps) {
        s.act();
        for (const auto& bar : bars(*nav)) {
            EXPECT_EQ(bar.background, s.background) << s.what;
            EXPECT_EQ(bar.shadowColor, s.shadow) << s.what;
        }
        expectEdgesFollow(*nav);
    }
}

// Setting none means different things for the two settings. For the tint it removes the background
// colour from both bars; for the title attributes it empties the controller's own value but leaves
// the navigation bar as it was.
TEST_F(NavigationControllerTest, TintReachesBothBarsAndTitleAttributesOnlyTheNavigationBar) {
    auto nav = make<BaseNavigationController>(make<plat::ui::ViewController>());
    nav->setBarTintColor(Color::red());
    for (const auto& bar : bars(*nav)) EXPECT_EQ(bar.backgroundColor, Color::red());
    nav->setBarTintColor(std::nullopt);
    for (const auto& bar : bars(*nav)) EXPECT_EQ(bar.backgroundColor, std::nullopt);

    plat::ui::TextAttributes title;
    title.foregroundColor = Color::orange();
    nav->setTitleTextAttributes(title);
    EXPECT_EQ(nav->navigationBar()->standardAppearance().titleTextAttributes.foregroundColor, Color::orange());
    EXPECT_TRUE(nav->toolbar()->standardAppearance().titleTextAttributes.empty());
    nav->setTitleTextAttributes(std::nullopt);
    EXPECT_EQ(nav->titleTextAttributes(), std::nullopt);
    EXPECT_EQ(nav->navigationBar()->standardAppearance().titleTextAttributes.foregroundColor, Color::orange())
        << "none leaves the bar as it was";
    expectEdgesFollow(*nav);

    // Drops the title colour still left on the navigation bar too, so both appearances equal a
    // newly constructed one.
    nav->resetBarAppearances();
    for (const auto& bar : bars(*nav)) EXPECT_EQ(bar, plat::ui::BarAppearance{});
}

// The controller answers with the orientations of the stack's root, not of the screen on top. The
// pushed screen allows all of them, yet the stack stays portrait.
TEST_F(NavigationControllerTest, ThePortraitOnlyRootKeepsTheStackPortrait) {
    auto root = make<KitbagProbe>(false);
    root->orientations = plat::ui::orientation::portrait;
    auto top = make<BaseProbe>(false);
    frontNav = make<BaseNavigationController>(root);
    EXPECT_EQ(frontNav->supportedInterfaceOrientations(), plat::ui::orientation::portrait);
    stage.show(frontNav);
    frontNav->pushViewController(top, false);
    stage.host.settle();
    EXPECT_EQ(stage.host.topController(), top);
    EXPECT_EQ(top->supportedInterfaceOrientations(), plat::ui::orientation::all);
    EXPECT_EQ(frontNav->supportedInterfaceOrientations(), plat::ui::orientation::portrait);
    EXPECT_EQ(make<BaseNavigationController>()->supportedInterfaceOrientations(),
              make<plat::ui::NavigationController>()->supportedInterfaceOrientations())
        << "an empty stack gives the platform's answer";
}

TEST_F(NavigationControllerTest, ItFollowsTheSchemeForItsWholeLife) {
    storeColorMode(KITColorMode::bright);
    auto nav = make<BaseNavigationController>(make<plat::ui::ViewController>());
    // The view has to be loaded before its background can be checked, and this does so without
    // putting the controller on screen.
    nav->loadViewIfNeeded();
    EXPECT_EQ(nav->view()->backgroundColor(), Color::systemBackground());
    ColorSchemeManager::shared().setColorMode(KITColorMode::dark);
    // Lets the scheme change reach the controller before its style and background are read.
    stage.host.settle();
    EXPECT_EQ(nav->barStyle(), BaseNavigationControllerBarStyle::opaque) << "heard without being on screen";
    ASSERT_TRUE(nav->view()->backgroundColor().has_value());
    EXPECT_EQ(nav->view()->backgroundColor()->hex(), screen_colors::darkerAssetColor(Color::blue()).hex());
    // One scheme change asks for exactly one status bar update.
    EXPECT_EQ(nav->statusBarAppearanceUpdates(), 1);

    // A weak pointer doesn't keep the controller alive, so it shows whether resetting the only
    // strong pointer in this test really destroys it.
    std::weak_ptr<BaseNavigationController> weak = nav;
    nav.reset();
    EXPECT_TRUE(weak.expired()) << "the registration does not keep it alive";
    // Changes the mode once more after the controller is gone, so a registration that outlived it
    // would be called here.
    ColorSchemeManager::shared().setColorMode(KITColorMode::bright);
    stage.host.settle();
}

}  // namespace
