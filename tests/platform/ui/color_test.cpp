#include <gtest/gtest.h>

#include "platform/ui/color.h"
#include "platform/ui/image.h"

using namespace plat::ui;

namespace {
struct Hsba {
    double h, s, b, a;
};
Hsba hsbOf(const Color& c) {
    Hsba r{};
    c.getHSBA(r.h, r.s, r.b, r.a);
    return r;
}
}  // namespace

TEST(Color, DarkerLowersBrightnessOnlyWhenItIsAboveTheAmount) {
    struct Case {
        const char* name;
        Color color;
        double amount;
        bool changes;
        double brightnessAfter;
    };
    const Case cases[] = {
        {"0.8 by 0.1", Color::hsba(0.6, 0.5, 0.8, 0.7), 0.1, true, 0.7},
        {"full blue by 0.2", Color::blue(), 0.2, true, 0.8},
        {"0.05 by 0.1", Color::hsba(0.3, 0.4, 0.05), 0.1, false, 0.05},
        {"equal to the amount is not above it", Color::hsba(0.3, 0.4, 0.1), 0.1, false, 0.1},
        {"black", Color::black(), 0.1, false, 0},
        {"grey keeps hue and saturation 0", Color::white(0.5, 0.25), 0.2, true, 0.3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Color d = c.color.darker(c.amount);
        Hsba before = hsbOf(c.color), after = hsbOf(d);
        EXPECT_EQ(!(d == c.color), c.changes);
        EXPECT_NEAR(after.b, c.brightnessAfter, 1e-9);
        EXPECT_NEAR(after.h, before.h, 1e-9);
        EXPECT_NEAR(after.s, before.s, 1e-9);
        EXPECT_NEAR(after.a, before.a, 1e-9);
    }
}

TEST(Color, DarkerOfAnUnreadableColourIsTheColourItself) {
    auto image = Image::blank({4, 4});
    Color pattern = Color::pattern(image);
    double h, s, b, a;
    EXPECT_FALSE(pattern.getHSBA(h, s, b, a));
    EXPECT_EQ(b, 0);
    EXPECT_EQ(pattern.darker(0.1), pattern);
    EXPECT_EQ(pattern.darker(0.1).patternImage(), image);
}

TEST(Color, DarkerOfASystemColourUsesItsResolvedComponents) {
    setCurrentTraitCollection({});
    Color blue = Color::systemBlue().darker(0.1);
    EXPECT_FALSE(blue.isDynamic());
    EXPECT_NEAR(hsbOf(blue).b, 0.9, 1e-9);
}

TEST(Color, HsbReadBackMatchesTheComponents) {
    struct Case {
        Color c;
        Hsba want;
    };
    const Case cases[] = {
        {Color::red(), {0, 1, 1, 1}},
        {Color::rgba(0, 1, 0, 0.5), {1.0 / 3, 1, 1, 0.5}},
        {Color::rgba(0, 0, 0.5), {2.0 / 3, 1, 0.5, 1}},
        {Color::rgba(1, 0.5, 0), {1.0 / 12, 1, 1, 1}},
        {Color::rgba(1, 0, 0.5), {11.0 / 12, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        Hsba got = hsbOf(c.c);
        EXPECT_NEAR(got.h, c.want.h, 1e-9);
        EXPECT_NEAR(got.s, c.want.s, 1e-9);
        EXPECT_NEAR(got.b, c.want.b, 1e-9);
        EXPECT_NEAR(got.a, c.want.a, 1e-9);
        // And back again.
        Color again = Color::hsba(got.h, got.s, got.b, got.a);
        double r, g, b, a, r2, g2, b2, a2;
        c.c.getRGBA(r, g, b, a);
        again.getRGBA(r2, g2, b2, a2);
        EXPECT_NEAR(r, r2, 1e-9);
        EXPECT_NEAR(g, g2, 1e-9);
        EXPECT_NEAR(b, b2, 1e-9);
    }
}

TEST(Color, SystemColoursResolveAgainstLightAndDark) {
    EXPECT_EQ(Color::label().resolved(UserInterfaceStyle::light), Color::black());
    EXPECT_EQ(Color::label().resolved(UserInterfaceStyle::dark), Color::whiteColor());
    EXPECT_EQ(Color::systemBackground().resolved(UserInterfaceStyle::dark), Color::black());
    EXPECT_EQ(Color::label(), Color::label());  // the same system colour compares equal
    EXPECT_FALSE(Color::label() == Color::black());

    TraitCollection dark;
    dark.userInterfaceStyle = UserInterfaceStyle::dark;
    setCurrentTraitCollection(dark);
    EXPECT_EQ(Color::label().hex(), "#FFFFFFFF");
    setCurrentTraitCollection({});
    EXPECT_EQ(Color::label().hex(), "#000000FF");
}

TEST(Color, ProviderColoursAreAskedEachTimeTheyResolve) {
    int calls = 0;
    Color c = Color::dynamic([&](const TraitCollection& t) {
        ++calls;
        return t.userInterfaceStyle == UserInterfaceStyle::dark ? Color::red() : Color::blue();
    });
    EXPECT_EQ(c.resolved(UserInterfaceStyle::dark), Color::red());
    EXPECT_EQ(c.resolved(UserInterfaceStyle::light), Color::blue());
    EXPECT_EQ(calls, 2);
}

TEST(Color, ComponentsAreClampedToTheUnitRange) {
    Color c = Color::rgba(1.5, -0.2, 0.5, 2);
    EXPECT_EQ(c, Color::rgba(1, 0, 0.5, 1));
}
