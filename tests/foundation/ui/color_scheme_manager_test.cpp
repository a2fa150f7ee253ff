/*
 * Tests how the colour mode and colour scheme are read from two preference stores, turned into
 * colours and written back. Reading prefers the app group's suite over the standard store; the
 * mode is cached once known, while the scheme is read afresh. The setters write to the stores at
 * once but leave the appearance update and the notification to the main queue, so tests must run
 * the queue before they look for a post. Role colours come from a small table of their own, so
 * that exact values and fallbacks can be checked.
 */
#include "foundation/ui/color_scheme_manager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/localization.h"
#include "platform/runtime/bundle.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/user_defaults.h"
#include "platform/ui/appearance.h"
#include "platform/ui/color_catalog.h"
#include "platform/ui/switch.h"
#include "platform/ui/table_view.h"
#include "platform/ui/table_view_cell.h"
#include "support/platform/runtime/temp_home.h"

namespace {

using plat::rt::MainQueue;
using plat::rt::PropertyValue;
using plat::rt::UserDefaults;
using plat::ui::Color;
using plat::ui::UserInterfaceStyle;

// The standard store and the app group's suite in a home of their own, a virtual main loop, and a
// recorder of "KitlistColorSchemeDidChange".
class ColorSchemeTest : public ::testing::Test {
protected:
    // The queue and the appearance are shared by the whole process, so both are cleared before the
    // observer is added; work left by an earlier test could otherwise be recorded here.
    ColorSchemeTest() {
        MainQueue::shared().bindToCurrentThread();
        MainQueue::shared().setVirtualClock(true);
        MainQueue::shared().reset();
        plat::ui::appearance::reset();
        token = plat::rt::NotificationCenter::defaultCenter().addObserver(
            KitlistColorSchemeDidChange, [this](const plat::rt::Notification& n) {
                // The switch tint is captured at the moment of the post. Looking it up after the
                // queue has run could not show whether the appearance was updated before or after
                // the notification.
                posts.push_back(
                    {n.object != nullptr, !n.userInfo.empty(), plat::ui::appearance::current().switchOnTintColor});
            });
    }
    // Drops work that is still queued and the applied styles, so that neither reaches the next
    // test.
    ~ColorSchemeTest() override {
        MainQueue::shared().reset();
        plat::ui::appearance::reset();
    }

    // What the file holds now, read by a store that has cached nothing.
    static std::optional<PropertyValue> onDisk(const UserDefaults& store, const char* key) {
        return UserDefaults(store.filePath()).objectForKey(key);
    }

    struct Post {
        bool hasObject;
        bool hasUserInfo;
        // Empty when no tint had been applied at the time of the post.
        std::optional<Color> switchTintWhenPosted;
    };

    // Declared before the stores because their initializers use its path, and members are
    // initialized in the order of declaration.
    TempHome home;
    UserDefaults standard{home.path() / "standard.json"};
    UserDefaults suite{home.path() / "suite.json"};
    std::vector<Post> posts;
    // Declared after posts and so destroyed before it; the observer writes to posts.
    std::shared_ptr<void> token;
};

// Within rounding of the 8-bit "#RRGGBB" form (darkening by 0.1 lands on half steps).
void expectNear(const Color& actual, const char* hex) {
    double r, g, b, a;
    // A failed ASSERT leaves this helper only; the calling test goes on with its next statement.
    ASSERT_TRUE(actual.getRGBA(r, g, b, a));
    unsigned er, eg, eb;
    ASSERT_EQ(std::sscanf(hex, "#%2x%2x%2x", &er, &eg, &eb), 3) << hex;
    // The tolerance is a little over half a step. For example, 0x80 is 128, and darkening by 0.1
    // takes off 25.5, which leaves 102.5: half a step away from the 0x66 (102) of the expected
    // text.
    EXPECT_NEAR(r * 255, er, 0.6) << actual.hex() << " vs " << hex;
    EXPECT_NEAR(g * 255, eg, 0.6) << actual.hex() << " vs " << hex;
    EXPECT_NEAR(b * 255, eb, 0.6) << actual.hex() << " vs " << hex;
    EXPECT_EQ(a, 1);
}

Color tableColor(const std::string& name) {
    auto c = plat::ui::colorNamed(name);
    EXPECT_TRUE(c.has_value()) << name << " is missing from the colour table";
    // A missing name has been reported as a failure by now; the default colour lets the test go on
    // without reading an empty optional.
    return c.value_or(Color());
}

// ---- reading the choices ----

TEST_F(ColorSchemeTest, NothingStoredIsBrightBrownWithTheModernBrownMainColour) {
    auto manager = ColorSchemeManager::make(standard, &suite);
    // Has to come before colorMode(), which reads the stores and fills the cache.
    EXPECT_EQ(manager->cachedColorMode(), KITColorMode::undefined);
    EXPECT_EQ(manager->colorMode(), KITColorMode::bright);
    EXPECT_EQ(manager->storedColorScheme(), KITColorScheme::brown);

    manager->applyAppearance();
    // The switch is made after applyAppearance() because the styles do not reach views that exist
    // already.
    auto tint = plat::ui::make<plat::ui::Switch>()->onTintColor();
    ASSERT_TRUE(tint.has_value());
    EXPECT_EQ(tint->hex(), tableColor("Modern/Brown/main").hex());
    // Blue is the fallback for a name missing from the colour table, so this shows that the colour
    // was really found.
    EXPECT_NE(tint->hex(), Color::blue().hex());
}

// The presence of the key in the suite decides, not its value: a 0 there wins over a 1 in the
// standard store, and so does the text "dark", which reads as 0. A number without a case, such as
// 2 or 7, becomes bright, but -1 is the raw value of undefined and is returned as such.
TEST_F(ColorSchemeTest, ModeComesFromTheSuiteWhenItHoldsTheKeyElseFromTheStandardStore) {
    struct Case {
        const char* what;
        // Empty means that the key is absent from that store, which is not the same as a stored 0.
        std::optional<PropertyValue> inSuite, inStandard;
        bool withSuite;
        KITColorMode expected;
    };
    const std::vector<Case> cases = {
        {"nothing stored", {}, {}, true, KITColorMode::bright},
        {"1 only in the standard store", {}, 1, true, KITColorMode::dark},
        {"1 in the standard store, no suite at all", {}, 1, false, KITColorMode::dark},
        {"the suite's 0 over the standard store's 1", 0, 1, true, KITColorMode::bright},
        {"the suite's 1 over the standard store's 0", 1, 0, true, KITColorMode::dark},
        {"an unknown 7", 7, {}, true, KITColorMode::bright},
        {"an unknown 2", {}, 2, true, KITColorMode::bright},
        {"-1", -1, {}, true, KITColorMode::undefined},
        {"a text that spells 1", "1", {}, true, KITColorMode::dark},
        {"a text that spells nothing", "dark", 1, true, KITColorMode::bright},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The stores live through the whole loop, so a row without a value must remove what the
        // row before it wrote.
        if (c.inSuite)
            suite.setObject(*c.inSuite, KITColorModeDefaultsKey);
        else
            suite.removeObjectForKey(KITColorModeDefaultsKey);
        if (c.inStandard)
            standard.setObject(*c.inStandard, KITColorModeDefaultsKey);
        else
            standard.removeObjectForKey(KITColorModeDefaultsKey);
        // Each row needs a new manager, since one that has read a known mode would go on returning
        // it.
        auto manager = ColorSchemeManager::make(standard, c.withSuite ? &suite : nullptr);
        EXPECT_EQ(manager->colorMode(), c.expected);
    }
}

TEST_F(ColorSchemeTest, AReadModeStaysCachedButAnUndefinedOneIsReadAgain) {
    // -1 is a stored value that reads as undefined, so the key is present and yet the cache stays
    // open.
    standard.setInteger(-1, KITColorModeDefaultsKey);
    auto manager = ColorSchemeManager::make(standard, &suite);
    EXPECT_EQ(manager->colorMode(), KITColorMode::undefined);

    standard.setInteger(1, KITColorModeDefaultsKey);
    EXPECT_EQ(manager->colorMode(), KITColorMode::dark) << "undefined is read again";

    // Both stores now say bright, so dark can only come from the cache.
    standard.setInteger(0, KITColorModeDefaultsKey);
    suite.setInteger(0, KITColorModeDefaultsKey);
    EXPECT_EQ(manager->colorMode(), KITColorMode::dark) << "a known mode stays for the process";
    EXPECT_EQ(manager->cachedColorMode(), KITColorMode::dark);
}

// Here the kind of value matters, unlike for the mode. The number 2 in the suite is passed over
// and the standard store answers with blue, whereas the unknown text "colorscheme_pink" ends the
// search and gives brown, although the standard store holds a valid blue. Upper and lower case are
// told apart.
TEST_F(ColorSchemeTest, SchemeComesFromTheSuitesTextElseFromTheStandardStore) {
    struct Case {
        std::optional<PropertyValue> inSuite, inStandard;
        bool withSuite;
        KITColorScheme expected;
    };
    const std::vector<Case> cases = {
        {"colorscheme_green", {}, true, KITColorScheme::green},
        {"colorscheme_purple", {}, true, KITColorScheme::purple},
        {"colorscheme_blue", {}, true, KITColorScheme::blue},
        {"colorscheme_red", {}, true, KITColorScheme::red},
        {"colorscheme_white", {}, true, KITColorScheme::white},
        {"colorscheme_brown", "colorscheme_red", true, KITColorScheme::brown},
        {{}, "colorscheme_red", true, KITColorScheme::red},
        {"colorscheme_green", "colorscheme_red", false, KITColorScheme::red},
        // A value that is no text counts as none, and the standard store answers.
        {2, "colorscheme_blue", true, KITColorScheme::blue},
        {"colorscheme_pink", "colorscheme_blue", true, KITColorScheme::brown},
        {"Colorscheme_Green", {}, true, KITColorScheme::brown},
        {{}, {}, true, KITColorScheme::brown},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        // These rows have no description, so the index identifies the one that failed.
        SCOPED_TRACE("case " + std::to_string(i));
        if (c.inSuite)
            suite.setObject(*c.inSuite, KITColorSchemeDefaultsKey);
        else
            suite.removeObjectForKey(KITColorSchemeDefaultsKey);
        if (c.inStandard)
            standard.setObject(*c.inStandard, KITColorSchemeDefaultsKey);
        else
            standard.removeObjectForKey(KITColorSchemeDefaultsKey);
        EXPECT_EQ(ColorSchemeManager::make(standard, c.withSuite ? &suite : nullptr)->storedColorScheme(), c.expected);
    }
}

// An asset name is made of style, folder and role. Undefined shares the Modern style with bright,
// dark takes Vintage, and without a third argument the role is "main".
TEST(ColorSchemeNames, AssetNamesFoldersAndTitles) {
    struct Case {
        KITColorScheme scheme;
        // Not always the word in the stored text: white is kept as "colorscheme_white" but takes
        // its colours from the Gray folder.
        const char* folder;
        const char* stored;
        const char* titleKey;
    };
    const std::vector<Case> cases = {
        {KITColorScheme::green, "Green", "colorscheme_green", "TXT_COLORSCHEME_GREEN"},
        {KITColorScheme::purple, "Purple", "colorscheme_purple", "TXT_COLORSCHEME_PURPLE"},
        {KITColorScheme::blue, "Blue", "colorscheme_blue", "TXT_COLORSCHEME_BLUE"},
        {KITColorScheme::red, "Red", "colorscheme_red", "TXT_COLORSCHEME_RED"},
        {KITColorScheme::white, "Gray", "colorscheme_white", "TXT_COLORSCHEME_WHITE"},
        {KITColorScheme::brown, "Brown", "colorscheme_brown", "TXT_COLORSCHEME_BROWN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(ColorSchemeManager::colorAssetName(KITColorMode::bright, c.scheme),
                  std::string("Modern/") + c.folder + "/main");
        EXPECT_EQ(ColorSchemeManager::colorAssetName(KITColorMode::undefined, c.scheme, "darker"),
                  std::string("Modern/") + c.folder + "/darker");
        EXPECT_EQ(ColorSchemeManager::colorAssetName(KITColorMode::dark, c.scheme, "mainInverted"),
                  std::string("Vintage/") + c.folder + "/mainInverted");
        EXPECT_EQ(ColorSchemeManager::storedText(c.scheme), c.stored);
        std::string title = ColorSchemeManager::colorSchemeTitle(c.scheme);
        EXPECT_EQ(title, localizedString(c.titleKey));
        // Comparing with localizedString alone would also pass if both sides gave back the bare
        // key.
        EXPECT_NE(title, c.titleKey) << "the GUI table has the title";
    }
    EXPECT_EQ(ColorSchemeManager::colorModeTitle(KITColorMode::bright), localizedString("TXT_COLORMODE_MODERN"));
    EXPECT_EQ(ColorSchemeManager::colorModeTitle(KITColorMode::dark), localizedString("TXT_COLORMODE_VINTAGE"));
    EXPECT_NE(ColorSchemeManager::colorModeTitle(KITColorMode::dark), "TXT_COLORMODE_VINTAGE");
    // Undefined is not a choice to offer by name, so it has no title.
    EXPECT_EQ(ColorSchemeManager::colorModeTitle(KITColorMode::undefined), std::nullopt);
}

TEST(ColorSchemeNames, RawValuesOutsideTheCasesMakeNone) {
    // Schemes run from 0 to 5 and modes from -1 to 1, so -1 is a valid mode but no scheme.
    for (int raw : {-1, 6, 100}) EXPECT_EQ(KITColorSchemeFromRawValue(raw), std::nullopt) << raw;
    EXPECT_EQ(KITColorSchemeFromRawValue(4), KITColorScheme::white);
    for (int raw : {-2, 2, 7}) EXPECT_EQ(KITColorModeFromRawValue(raw), std::nullopt) << raw;
    EXPECT_EQ(KITColorModeFromRawValue(-1), KITColorMode::undefined);
}

// ---- role colours, over a small table of their own ----

class RoleColourTest : public ColorSchemeTest {
protected:
    // The base class is constructed first, so the home directory exists by now. The temporary
    // stream is closed at the end of its statement, which puts the whole table on disk before the
    // override makes it the source of colours.
    RoleColourTest() {
        auto dir = home.path() / "resources";
        std::filesystem::create_directories(dir);
        // "Vintage/Red/darker" is left out: its role falls back to blue, darkened as the role darkens.
        std::ofstream(dir / "colors.json") << R"({
            "Modern/Red/main": "#C03040",
            "Modern/Red/darker": "#802030",
            "Modern/Red/brighter": "#F0D0D8",
            "Vintage/Red/main": "#A05040",
            "Vintage/Red/brighter": "#806040"
        })";
        plat::rt::bundle::setResourcesOverride(dir);
        // The suite stays empty, so this value in the standard store decides the scheme.
        standard.setString("colorscheme_red", KITColorSchemeDefaultsKey);
    }
    // Runs before the base destructor and the removal of its members, so the override is lifted
    // while the home still exists.
    ~RoleColourTest() override { plat::rt::bundle::setResourcesOverride({}); }
};

TEST_F(RoleColourTest, EachRoleTakesItsColourAndDarkeningForTheCachedMode) {
    using Role = std::function<Color(const ColorSchemeManager&)>;
    // Pointers to member functions, each called with the manager as its argument, so that one loop
    // can cover all five roles.
    const Role darker = &ColorSchemeManager::darkerColor, brighter = &ColorSchemeManager::brighterColor,
               background = &ColorSchemeManager::backgroundColor,
               secondary = &ColorSchemeManager::secondaryBackgroundColor,
               dimmed = &ColorSchemeManager::dimmedBackgroundColor;
    struct Case {
        const char* what;
        Role role;
        // One column serves both modes, because undefined has to give the same colours as bright.
        const char* undefinedOrBright;  // "#RRGGBB"
        const char* dark;
    };
    // Modern "brighter" #F0D0D8 darkened by 0.2 is #BDA4AA; Vintage "brighter" #806040 darkened by 0.1
    // is #664D33 and by 0.2 #4D3A26; blue darkened by 0.2 is #0000CC.
    const std::vector<Case> cases = {
        {"darkerColor", darker, "#F0D0D8", "#0000CC"},
        {"brighterColor", brighter, "#F0D0D8", "#664D33"},
        {"backgroundColor", background, "#F0D0D8", "#806040"},
        {"secondaryBackgroundColor", secondary, "#F0D0D8", "#806040"},
        {"dimmedBackgroundColor", dimmed, "#BDA4AA", "#4D3A26"},
    };
    // Its mode is neither set nor read, so its cached mode stays undefined throughout the loop.
    auto undefinedMode = ColorSchemeManager::make(standard, &suite);
    auto bright = ColorSchemeManager::make(standard, &suite);
    bright->setColorMode(KITColorMode::bright);
    auto dark = ColorSchemeManager::make(standard, &suite);
    // This also overwrites the mode that the bright manager stored. The two do not disturb each
    // other, because role colours go by the mode cached in each manager.
    dark->setColorMode(KITColorMode::dark);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectNear(c.role(*undefinedMode), c.undefinedOrBright);
        expectNear(c.role(*bright), c.undefinedOrBright);
        // The darkened values lower the largest channel and scale the others with it. For #806040
        // and 0.2 that is 128 - 51 = 77, a factor of 77/128, so 96 becomes 57.75 and 64 becomes
        // 38.5: #4D3A26 within rounding.
        expectNear(c.role(*dark), c.dark);
    }
}

TEST_F(RoleColourTest, RoleColoursUseTheCachedModeWithoutReadingTheStores) {
    // The stored mode is dark, yet the first colour below is the Modern one, since asking for a
    // role colour does not load the mode.
    standard.setInteger(1, KITColorModeDefaultsKey);
    auto manager = ColorSchemeManager::make(standard, &suite);
    EXPECT_EQ(manager->backgroundColor().hex(), "#F0D0D8FF") << "undefined works as Modern";
    EXPECT_EQ(manager->cachedColorMode(), KITColorMode::undefined);
    // Called for its effect on the cache: it loads the stored 1, and the next role colour is the
    // Vintage one.
    manager->colorMode();
    EXPECT_EQ(manager->backgroundColor().hex(), "#806040FF");
}

TEST_F(RoleColourTest, MainColourFollowsTheAppearanceOutsideDarkModeAndIsVintageMainInDarkMode) {
    auto manager = ColorSchemeManager::make(standard, &suite);
    manager->setColorMode(KITColorMode::bright);
    // This one object is kept and resolved again after each change below, to show that it holds no
    // fixed colour.
    Color main = manager->mainColor();
    EXPECT_TRUE(main.isDynamic());
    EXPECT_EQ(main.resolved(UserInterfaceStyle::light).hex(), "#802030FF") << "\"darker\" in light appearance";
    EXPECT_EQ(main.resolved(UserInterfaceStyle::dark).hex(), "#C03040FF") << "\"main\" in dark appearance";

    // The dynamic colour reads mode and scheme again at every resolution.
    standard.setString("colorscheme_blue", KITColorSchemeDefaultsKey);
    EXPECT_EQ(main.resolved(UserInterfaceStyle::light).hex(), "#0000FFFF") << "the table has no Blue";
    standard.setString("colorscheme_red", KITColorSchemeDefaultsKey);
    manager->setColorMode(KITColorMode::dark);
    // In dark mode the earlier dynamic colour gives the Vintage main colour as well, so views that
    // still hold it follow the change.
    EXPECT_EQ(main.resolved(UserInterfaceStyle::dark).hex(), "#A05040FF");

    // A colour requested while the mode is dark is a plain one: it no longer depends on the light
    // or dark appearance.
    Color darkMain = manager->mainColor();
    EXPECT_FALSE(darkMain.isDynamic());
    EXPECT_EQ(darkMain.hex(), "#A05040FF");
}

TEST_F(RoleColourTest, InBrightModeTheDarkerAndBrighterRolesAreTheSameBrighterColour) {
    auto manager = ColorSchemeManager::make(standard, &suite);
    manager->setColorMode(KITColorMode::bright);
    EXPECT_EQ(manager->darkerColor(), manager->brighterColor());
    // The table does have a "Modern/Red/darker", #802030, but outside dark mode darkerColor() does
    // not use it.
    EXPECT_EQ(manager->darkerColor(), tableColor("Modern/Red/brighter"));
}

// ---- changing the choices ----

TEST_F(ColorSchemeTest, SettingTheModeWritesBothStoresAndPostsOnlyAfterTheLoopRuns) {
    auto manager = ColorSchemeManager::make(standard, &suite);
    manager->setColorMode(KITColorMode::bright);  // the cached mode is still undefined: a change
    // onDisk opens the file anew, so this shows that the value was written through before the
    // setter returned. Bright is stored as 0.
    EXPECT_EQ(onDisk(standard, KITColorModeDefaultsKey), PropertyValue(0));
    EXPECT_EQ(onDisk(suite, KITColorModeDefaultsKey), PropertyValue(0));
    EXPECT_TRUE(posts.empty()) << "nothing is posted before the setter returns";

    MainQueue::shared().runUntilIdle();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_FALSE(posts[0].hasObject);
    EXPECT_FALSE(posts[0].hasUserInfo);
    ASSERT_TRUE(posts[0].switchTintWhenPosted.has_value()) << "the appearance is updated before the post";
    EXPECT_EQ(posts[0].switchTintWhenPosted->hex(), tableColor("Modern/Brown/main").hex());

    // The same mode again: no write, no post.
    standard.removeObjectForKey(KITColorModeDefaultsKey);
    // With the keys removed behind the manager's back, a repeated write would show up on disk.
    suite.removeObjectForKey(KITColorModeDefaultsKey);
    manager->setColorMode(KITColorMode::bright);
    MainQueue::shared().runUntilIdle();
    EXPECT_EQ(posts.size(), 1u);
    EXPECT_EQ(onDisk(standard, KITColorModeDefaultsKey), std::nullopt);
    EXPECT_EQ(onDisk(suite, KITColorModeDefaultsKey), std::nullopt);

    // A real change writes and posts again, and the tint moves from the Modern to the Vintage
    // table.
    manager->setColorMode(KITColorMode::dark);
    MainQueue::shared().runUntilIdle();
    EXPECT_EQ(onDisk(suite, KITColorModeDefaultsKey), PropertyValue(1));
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[1].switchTintWhenPosted->hex(), tableColor("Vintage/Brown/main").hex());
}

TEST_F(ColorSchemeTest, SettingTheStoredSchemeAgainStillWritesAndPosts) {
    auto manager = ColorSchemeManager::make(standard, &suite);
    // The second round sets the same scheme again. Unlike setColorMode, this setter does not
    // compare with the present value, so every call writes and posts.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        manager->setColorScheme(KITColorScheme::green);
        EXPECT_EQ(onDisk(standard, KITColorSchemeDefaultsKey), PropertyValue("colorscheme_green"));
        EXPECT_EQ(onDisk(suite, KITColorSchemeDefaultsKey), PropertyValue("colorscheme_green"));
        // Before the queue runs, the count is still that of the earlier rounds: 0 in the first, 1
        // in the second.
        EXPECT_EQ(posts.size(), static_cast<std::size_t>(round));
        MainQueue::shared().runUntilIdle();
        ASSERT_EQ(posts.size(), static_cast<std::size_t>(round + 1));
        EXPECT_EQ(posts.back().switchTintWhenPosted->hex(), tableColor("Modern/Green/main").hex());
        // Removes the keys so that the next round can find them only if the setter writes them
        // again.
        standard.removeObjectForKey(KITColorSchemeDefaultsKey);
        suite.removeObjectForKey(KITColorSchemeDefaultsKey);
    }
}

TEST_F(ColorSchemeTest, WithoutASuiteTheChoicesGoToTheStandardStoreOnly) {
    auto manager = ColorSchemeManager::make(standard, nullptr);
    manager->setColorScheme(KITColorScheme::white);
    manager->setColorMode(KITColorMode::dark);
    EXPECT_EQ(onDisk(standard, KITColorSchemeDefaultsKey), PropertyValue("colorscheme_white"));
    EXPECT_EQ(onDisk(standard, KITColorModeDefaultsKey), PropertyValue(1));
    // The fixture's suite exists, but this manager was not given it, so it must stay untouched.
    EXPECT_FALSE(suite.hasObjectForKey(KITColorSchemeDefaultsKey));
    MainQueue::shared().runUntilIdle();
    // One post for each of the two setters: changes waiting in the queue are not merged.
    EXPECT_EQ(posts.size(), 2u);
    EXPECT_EQ(manager->storedColorScheme(), KITColorScheme::white);
}

TEST_F(ColorSchemeTest, AQueuedChangeOfAManagerThatIsGoneDoesNothing) {
    auto manager = ColorSchemeManager::make(standard, &suite);
    manager->setColorScheme(KITColorScheme::red);
    // Releases the manager while its change is still queued. The queued work must not keep it
    // alive or post in its place.
    manager.reset();
    MainQueue::shared().runUntilIdle();
    EXPECT_TRUE(posts.empty());
}

TEST_F(ColorSchemeTest, AppliedAppearanceStylesViewsMadeAfterwardsOnly) {
    // Made before the styles are applied, these two must keep their defaults: no tint, and a
    // separator inset that is not zero.
    auto before = plat::ui::make<plat::ui::Switch>();
    auto tableBefore = plat::ui::make<plat::ui::TableView>();
    auto manager = ColorSchemeManager::make(standard, &suite);
    manager->setColorScheme(KITColorScheme::purple);
    manager->applyAppearance();

    EXPECT_EQ(before->onTintColor(), std::nullopt);
    EXPECT_NE(tableBefore->separatorInset(), plat::ui::EdgeInsets{});
    auto after = plat::ui::make<plat::ui::Switch>();
    ASSERT_TRUE(after->onTintColor().has_value());
    EXPECT_EQ(after->onTintColor()->hex(), tableColor("Modern/Purple/main").hex());
    EXPECT_EQ(plat::ui::make<plat::ui::TableView>()->separatorInset(), plat::ui::EdgeInsets{});
    // Cells carry a separator inset of their own, so it has to be zeroed along with that of the
    // table.
    EXPECT_EQ(plat::ui::make<plat::ui::TableViewCell>()->separatorInset(), plat::ui::EdgeInsets{});
}

// ---- the shared instance ----

TEST(ColorSchemeManagerShared, ReadsTheStandardStoreAndTheSuiteOfTheHome) {
    // The home comes first, so that after the two resets the stores and the shared manager are set
    // up for it and not for an earlier one.
    TempHome home;
    UserDefaults::resetForTesting();
    ColorSchemeManager::resetSharedForTesting();
    UserDefaults* group = UserDefaults::suite(plat::rt::kAppGroupIdentifier);
    ASSERT_NE(group, nullptr);
    UserDefaults::standard().setString("colorscheme_blue", KITColorSchemeDefaultsKey);
    EXPECT_EQ(ColorSchemeManager::currentColorScheme(), KITColorScheme::blue);
    group->setString("colorscheme_red", KITColorSchemeDefaultsKey);
    // The manager is the same as above, and it sees the suite's new text without a reset: the
    // scheme is not cached as the mode is.
    EXPECT_EQ(ColorSchemeManager::currentColorScheme(), KITColorScheme::red);
    EXPECT_EQ(&ColorSchemeManager::shared(), &ColorSchemeManager::shared());

    // The manager reads from these stores, so it is reset before them, and both are cleared while
    // the home still exists.
    ColorSchemeManager::resetSharedForTesting();
    UserDefaults::resetForTesting();
}

}  // namespace
