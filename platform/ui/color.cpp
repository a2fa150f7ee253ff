/*
 * Builds colours and turns them into fixed components. A colour takes one of three forms:
 * components clamped to 0..1, a provider function that picks a colour for given traits, or an
 * image pattern. The readers getRGBA, getHSBA and hex go through resolved with the shared current
 * traits, so one dynamic colour can give other numbers after setCurrentTraitCollection. The system
 * colours are light and dark pairs built once and handed out as copies.
 */
#include "platform/ui/color.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace plat::ui {

namespace {
// Built on first use, so colours can be resolved even while other statics are still being
// initialised.
TraitCollection& currentTraits() {
    static TraitCollection traits;
    return traits;
}
// NaN is caught first because std::clamp would hand it back unchanged.
double clamp01(double v) { return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0); }
}  // namespace

const TraitCollection& currentTraitCollection() { return currentTraits(); }
void setCurrentTraitCollection(const TraitCollection& traits) { currentTraits() = traits; }

// Copies of a colour share one Provider, and its address is the identity that operator== compares.
struct Color::Provider {
    std::function<Color(const TraitCollection&)> fn;
};

Color Color::rgba(double r, double g, double b, double a) {
    Color c;
    c.r_ = clamp01(r);
    c.g_ = clamp01(g);
    c.b_ = clamp01(b);
    c.a_ = clamp01(a);
    return c;
}

Color Color::white(double w, double a) { return rgba(w, w, w, a); }

Color Color::hsba(double h, double s, double v, double a) {
    h = clamp01(h);
    s = clamp01(s);
    v = clamp01(v);
    // Without saturation the hue has no effect, so the result is a grey of brightness v.
    if (s == 0) return rgba(v, v, v, a);
    // Hue 1 is the same red as hue 0; wrapping it keeps the sector number i within 0 to 5. For h =
    // 0.5, s = 1, v = 1: hh = 3, i = 3, f = 0, so p = 0 and q = 1, and case 3 gives (0, 1, 1),
    // cyan.
    double hh = (h >= 1 ? 0 : h) * 6;
    int i = static_cast<int>(std::floor(hh));
    double f = hh - i;
    double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (i) {
        case 0: return rgba(v, t, p, a);
        case 1: return rgba(q, v, p, a);
        case 2: return rgba(p, v, t, a);
        case 3: return rgba(p, q, v, a);
        case 4: return rgba(t, p, v, a);
        default: return rgba(v, p, q, a);
    }
}

Color Color::dynamic(const Color& light, const Color& dark) {
    return dynamic([light, dark](const TraitCollection& t) {
        return t.userInterfaceStyle == UserInterfaceStyle::dark ? dark : light;
    });
}

Color Color::dynamic(std::function<Color(const TraitCollection&)> provider) {
    Color c;
    // An empty function leaves the clear colour; wrapped in a provider it would throw when
    // resolved.
    if (provider) c.provider_ = std::make_shared<const Provider>(Provider{std::move(provider)});
    return c;
}

Color Color::pattern(std::shared_ptr<const Image> image) {
    Color c;
    c.pattern_ = std::move(image);
    c.a_ = 1;
    return c;
}

Color Color::systemBlue() {
    // The static matters for equality: each call to dynamic makes a new provider, so a pair built
    // per call would not equal the one from the call before.
    static const Color c = dynamic(rgba(0, 122 / 255.0, 1), rgba(10 / 255.0, 132 / 255.0, 1));
    return c;
}
Color Color::systemRed() {
    static const Color c = dynamic(rgba(1, 59 / 255.0, 48 / 255.0), rgba(1, 69 / 255.0, 58 / 255.0));
    return c;
}
Color Color::systemGreen() {
    static const Color c =
        dynamic(rgba(52 / 255.0, 199 / 255.0, 89 / 255.0), rgba(48 / 255.0, 209 / 255.0, 88 / 255.0));
    return c;
}
Color Color::systemOrange() {
    static const Color c = dynamic(rgba(1, 149 / 255.0, 0), rgba(1, 159 / 255.0, 10 / 255.0));
    return c;
}
Color Color::systemGray() {
    static const Color c =
        dynamic(rgba(142 / 255.0, 142 / 255.0, 147 / 255.0), rgba(142 / 255.0, 142 / 255.0, 147 / 255.0));
    return c;
}
Color Color::systemBackground() {
    static const Color c = dynamic(rgba(1, 1, 1), rgba(0, 0, 0));
    return c;
}
Color Color::secondarySystemBackground() {
    static const Color c =
        dynamic(rgba(242 / 255.0, 242 / 255.0, 247 / 255.0), rgba(28 / 255.0, 28 / 255.0, 30 / 255.0));
    return c;
}
Color Color::tertiarySystemBackground() {
    static const Color c = dynamic(rgba(1, 1, 1), rgba(44 / 255.0, 44 / 255.0, 46 / 255.0));
    return c;
}
Color Color::systemGroupedBackground() {
    static const Color c = dynamic(rgba(242 / 255.0, 242 / 255.0, 247 / 255.0), rgba(0, 0, 0));
    return c;
}
Color Color::label() {
    static const Color c = dynamic(rgba(0, 0, 0), rgba(1, 1, 1));
    return c;
}
Color Color::secondaryLabel() {
    static const Color c =
        dynamic(rgba(60 / 255.0, 60 / 255.0, 67 / 255.0, 0.6), rgba(235 / 255.0, 235 / 255.0, 245 / 255.0, 0.6));
    return c;
}
Color Color::tertiaryLabel() {
    static const Color c =
        dynamic(rgba(60 / 255.0, 60 / 255.0, 67 / 255.0, 0.3), rgba(235 / 255.0, 235 / 255.0, 245 / 255.0, 0.3));
    return c;
}
Color Color::placeholderText() { return tertiaryLabel(); }
Color Color::separator() {
    static const Color c =
        dynamic(rgba(60 / 255.0, 60 / 255.0, 67 / 255.0, 0.29), rgba(84 / 255.0, 84 / 255.0, 88 / 255.0, 0.6));
    return c;
}
Color Color::link() {
    static const Color c = dynamic(rgba(0, 122 / 255.0, 1), rgba(9 / 255.0, 132 / 255.0, 1));
    return c;
}

Color Color::resolved(const TraitCollection& traits) const {
    // A provider may itself answer a dynamic colour; resolve until fixed (bounded against loops).
    Color c = *this;
    for (int depth = 0; c.provider_ && depth < 8; ++depth) c = c.provider_->fn(traits);
    // Still dynamic after eight provider calls, as when a provider keeps answering with another
    // dynamic colour: the result is clear, so callers never receive an unresolved colour.
    if (c.provider_) return Color();
    return c;
}

Color Color::resolved(UserInterfaceStyle style) const {
    // Only the style is replaced; a provider still sees the other current traits.
    TraitCollection t = currentTraitCollection();
    t.userInterfaceStyle = style;
    return resolved(t);
}

bool Color::getRGBA(double& r, double& g, double& b, double& a) const {
    Color c = resolved(currentTraitCollection());
    // Tested after resolving, so a provider that answers with a pattern is reported as unreadable
    // too.
    if (c.pattern_) {
        r = g = b = a = 0;
        return false;
    }
    r = c.r_;
    g = c.g_;
    b = c.b_;
    a = c.a_;
    return true;
}

bool Color::getHSBA(double& h, double& s, double& br, double& a) const {
    double r, g, b;
    if (!getRGBA(r, g, b, a)) {
        h = s = br = 0;
        return false;
    }
    double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
    br = mx;
    // Black has mx = 0 and would divide by zero.
    s = mx > 0 ? d / mx : 0;
    if (d <= 0) {
        h = 0;
    } else if (mx == r) {
        // Hues just below red come out negative and wrap round: (1, 0, 0.5) gives -0.5 / 6 =
        // -0.083, then 0.917.
        h = (g - b) / d / 6;
        if (h < 0) h += 1;
    } else if (mx == g) {
        h = ((b - r) / d + 2) / 6;
    } else {
        h = ((r - g) / d + 4) / 6;
    }
    return true;
}

// When it darkens, the result is fixed for the traits current at the call, even if this colour is
// dynamic. With amount 0.25, brightness 0.75 becomes 0.5, while 0.2 returns the colour unchanged.
Color Color::darker(double amount) const {
    double h = 0, s = 0, b = 0, a = 0;
    // Unreadable components leave the brightness at 0, which is never above a sensible amount.
    getHSBA(h, s, b, a);
    if (b > amount) return hsba(h, s, b - amount, a);
    return *this;
}

Color Color::withAlpha(double alpha) const {
    if (provider_) {
        auto base = *this;
        // Wrapping keeps the colour dynamic. The inner withAlpha gets a resolved colour without a
        // provider, so it takes the plain path below and the recursion ends there.
        return dynamic([base, alpha](const TraitCollection& t) { return base.resolved(t).withAlpha(alpha); });
    }
    Color c = *this;
    c.a_ = clamp01(alpha);
    return c;
}

std::string Color::hex() const {
    double r, g, b, a;
    if (!getRGBA(r, g, b, a)) return "pattern";
    // Rounds to the nearest byte: 0.5 * 255 = 127.5 becomes 128, so (1, 0.5, 0) prints as
    // #FF8000FF.
    auto byte = [](double v) { return static_cast<int>(std::lround(v * 255)); };
    return fmt::format("#{:02X}{:02X}{:02X}{:02X}", byte(r), byte(g), byte(b), byte(a));
}

bool operator==(const Color& x, const Color& y) {
    // A dynamic colour never equals a fixed one, even if both resolve to the same components.
    if (x.provider_ || y.provider_) return x.provider_ == y.provider_;
    // Patterns match by image pointer alone; their alpha is not compared.
    if (x.pattern_ || y.pattern_) return x.pattern_ == y.pattern_;
    return x.r_ == y.r_ && x.g_ == y.g_ && x.b_ == y.b_ && x.a_ == y.a_;
}

}  // namespace plat::ui
