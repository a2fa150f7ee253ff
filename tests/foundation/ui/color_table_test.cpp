// The shipped colour table: every name the app asks for is there, and text stays readable on the
// colours that carry it (WCAG contrast ratios).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/ui/color_hex.h"
#include "foundation/ui/color_scheme_manager.h"
#include "platform/ui/color_catalog.h"

namespace {

using plat::ui::Color;
using plat::ui::UserInterfaceStyle;

// Turns one stored colour component (0 to 1) into linear light, which the luminance weights need.
// Values up to 0.04045 take the straight segment, larger ones the power curve: 0.5 becomes about
// 0.214.
double channel(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// The weights sum to 1, so white gives 1 and black 0. It reads the components directly, so callers
// pass colours already resolved for one appearance; alpha is not considered.
double luminance(const Color& fixed) {
    return 0.2126 * channel(fixed.redComponent()) + 0.7152 * channel(fixed.greenComponent()) +
           0.0722 * channel(fixed.blueComponent());
}

// The order of the arguments does not matter, since the lighter luminance always goes on top.
// Adding 0.05 keeps the divisor above zero: black and white give 1.05 / 0.05 = 21, two equal
// colours give 1.
double contrast(const Color& a, const Color& b) {
    double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. A missing
// name is recorded as a failure and the caller goes on with a default colour.
Color named(const std::string& name) {
    auto c = plat::ui::colorNamed(name);
    EXPECT_TRUE(c.has_value()) << name;
    return c.value_or(Color());
}

const std::vector<KITColorScheme> kSchemes = {KITColorScheme::green, KITColorScheme::purple, KITColorScheme::blue,
                                              KITColorScheme::red,   KITColorScheme::white,  KITColorScheme::brown};
const Color kWhite = Color::whiteColor(), kBlack = Color::black();
const UserInterfaceStyle kLight = UserInterfaceStyle::light, kDark = UserInterfaceStyle::dark;

TEST(ColorTable, HoldsEveryNameTheAppAsksFor) {
    std::vector<std::string> names = {"packGrayColor", "packOrangeColor", "packGreenColor", "WidgetBackground"};
    for (auto mode : {KITColorMode::bright, KITColorMode::dark})
        for (auto scheme : kSchemes)
            for (const char* colour : {"main", "brighter", "darker", "mainInverted"})
                names.push_back(ColorSchemeManager::colorAssetName(mode, scheme, colour));
    // Four fixed names plus 2 modes × 6 schemes × 4 colours make 52. A scheme added to kSchemes
    // changes this number by 8.
    ASSERT_EQ(names.size(), 52u);
    for (const auto& name : names) EXPECT_TRUE(plat::ui::colorNamed(name).has_value()) << name;
    EXPECT_FALSE(plat::ui::colorNamed("Modern/Green").has_value());
    EXPECT_FALSE(plat::ui::colorNamed("modern/green/main").has_value()) << "names are exact";
}

// One readability demand. Both colours must be fixed ones, because contrast() works on their
// components.
struct Need {
    std::string what;
    Color text, background;
    double atLeast;
};

// Goes on after a failing pair, so one run reports each unreadable combination with its hex
// values.
void expectAll(const std::vector<Need>& needs) {
    for (const auto& n : needs)
        EXPECT_GE(contrast(n.text, n.background), n.atLeast)
            << n.what << ": " << n.text.hex() << " on " << n.background.hex();
}

TEST(ColorTable, SchemeColoursKeepTextReadable) {
    std::vector<Need> needs;
    for (auto mode : {KITColorMode::bright, KITColorMode::dark}) {
        for (auto scheme : kSchemes) {
            auto name = [&](const char* colour) { return ColorSchemeManager::colorAssetName(mode, scheme, colour); };
            Color main = named(name("main")), darker = named(name("darker")), brighter = named(name("brighter"));
            for (auto style : {kLight, kDark}) {
                const std::string where = name("") + (style == kDark ? " (dark appearance)" : " (light appearance)");
                // Mode and style are separate: the mode is part of the asset name, while the style
                // picks the appearance inside that asset. Each asset is therefore measured twice.
                Color m = main.resolved(style), d = darker.resolved(style), b = brighter.resolved(style);
                Color label = style == kDark ? kWhite : kBlack;
                // White titles sit on "main" and "darker"; "main" tints controls on white and on black.
                needs.push_back({where + " white on main", kWhite, m, 4.5});
                needs.push_back({where + " white on darker", kWhite, d, 4.5});
                // Together with "white on main" this leaves a narrow band. White at 4.5 needs a
                // luminance of at most 1.05 / 4.5 - 0.05 = 0.183, and black at 4.5 needs at least
                // 4.5 × 0.05 - 0.05 = 0.175.
                needs.push_back({where + " main on black", m, kBlack, 4.5});
                // Label-coloured text sits on "brighter" (headers, toasts) and its darkened forms.
                needs.push_back({where + " label on brighter", label, b, 7});
                // Darkening the background brings it closer to black text, so the light appearance
                // is the one at risk here; against white text it only widens the contrast.
                if (style == kLight)
                    needs.push_back({where + " label on brighter darkened 0.2", label, b.darker(0.2), 4.5});
                if (mode == KITColorMode::dark)
                    needs.push_back({where + " label on brighter darkened 0.1", label, b.darker(0.1), 4.5});
                // Outside dark mode the main colour in light appearance is "darker", drawn on "brighter".
                if (mode == KITColorMode::bright && style == kLight)
                    needs.push_back({where + " darker on brighter", d, b, 4.5});
            }
        }
    }
    expectAll(needs);
}

TEST(ColorTable, WidgetAndSwipeColoursKeepTextReadable) {
    std::vector<Need> needs;
    // The widget draws label-coloured text on its background.
    std::vector<std::string> widgetBackgrounds = {"WidgetBackground"};
    for (auto scheme : kSchemes)
        widgetBackgrounds.push_back(ColorSchemeManager::colorAssetName(KITColorMode::bright, scheme, "mainInverted"));
    // Both demands fall on the same name: black text at 7 needs a luminance of at least 0.30,
    // white text at 7 at most 0.10. No single fixed colour meets both, so each asset must differ
    // between appearances.
    for (const auto& name : widgetBackgrounds) {
        Color c = named(name);
        needs.push_back({name + " light", kBlack, c.resolved(kLight), 7});
        needs.push_back({name + " dark", kWhite, c.resolved(kDark), 7});
    }
    // Swipe buttons carry white titles.
    for (const char* name : {"packGrayColor", "packOrangeColor", "packGreenColor"})
        needs.push_back({name, kWhite, named(name).resolved(kLight), 4.5});
    expectAll(needs);
}

TEST(ColorFromHex, ReadsThreePairsAndReadsBadPairsAsZero) {
    struct Case {
        const char* hex;
        int r, g, b;
    };
    // The string is read as pairs at positions 0, 2 and 4, and a bad pair becomes 0 without
    // affecting the others. "#FF800" splits into "#F", "F8" and "00", giving 0, 248, 0. In "12
    // 456" the middle pair is " 4", and the space is not skipped to read a 4.
    const std::vector<Case> cases = {
        {"FF8000", 255, 128, 0},        {"0a1B2c", 10, 27, 44}, {"000000", 0, 0, 0},
        {"12345678", 0x12, 0x34, 0x56},  // characters after the sixth are ignored
        {"12345", 0x12, 0x34, 0},        // a pair cut short
        {"1234", 0x12, 0x34, 0},        {"", 0, 0, 0},          {"GG8000", 0, 0x80, 0},  // not hexadecimal
        {"1G8000", 0, 0x80, 0},                                                          // half a pair is no pair
        {"#FF800", 0, 0xF8, 0},  // no leading "#": its pair is bad and the rest shifts
        {"12 456", 0x12, 0, 0x56},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        Color color = colorWithHex(c.hex);
        EXPECT_FLOAT_EQ(color.redComponent(), c.r / 255.0f);
        EXPECT_FLOAT_EQ(color.greenComponent(), c.g / 255.0f);
        EXPECT_FLOAT_EQ(color.blueComponent(), c.b / 255.0f);
        // Bad input still gives an opaque colour, never a transparent one.
        EXPECT_EQ(color.alphaComponent(), 1);
    }
}

}  // namespace
