#pragma once
// Colours: fixed RGBA values, system colours that resolve against light or dark, colours made by a
// provider, and pattern colours made from an image (whose components cannot be read).
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/traits.h"

namespace plat::ui {

class Image;

class Color {
public:
    // Clear (all components 0).
    Color() = default;

    static Color rgba(double r, double g, double b, double a = 1);
    static Color white(double w, double a = 1);
    static Color hsba(double h, double s, double b, double a = 1);
    // Resolves to `light` or `dark` by the user-interface style.
    static Color dynamic(const Color& light, const Color& dark);
    // Asks `provider` each time it is resolved.
    static Color dynamic(std::function<Color(const TraitCollection&)> provider);
    static Color pattern(std::shared_ptr<const Image> image);

    // Fixed colours.
    static Color clear() { return {}; }
    static Color black() { return rgba(0, 0, 0); }
    static Color whiteColor() { return rgba(1, 1, 1); }
    static Color red() { return rgba(1, 0, 0); }
    static Color green() { return rgba(0, 1, 0); }
    static Color blue() { return rgba(0, 0, 1); }
    static Color orange() { return rgba(1, 0.5, 0); }
    static Color yellow() { return rgba(1, 1, 0); }
    static Color gray() { return white(0.5); }
    static Color lightGray() { return white(2.0 / 3.0); }
    static Color darkGray() { return white(1.0 / 3.0); }

    // System colours (light / dark).
    static Color systemBlue();
    static Color systemRed();
    static Color systemGreen();
    static Color systemOrange();
    static Color systemGray();
    static Color systemBackground();
    static Color secondarySystemBackground();
    static Color tertiarySystemBackground();
    static Color systemGroupedBackground();
    static Color label();
    static Color secondaryLabel();
    static Color tertiaryLabel();
    static Color placeholderText();
    static Color separator();
    static Color link();

    bool isDynamic() const { return static_cast<bool>(provider_); }
    bool isPattern() const { return static_cast<bool>(pattern_); }
    const std::shared_ptr<const Image>& patternImage() const { return pattern_; }

    // A fixed colour for the given traits (a fixed or pattern colour resolves to itself).
    Color resolved(const TraitCollection& traits) const;
    Color resolved(UserInterfaceStyle style) const;

    // Components after resolving against the current traits; false for a pattern colour, which has
    // none (the outputs are then 0).
    bool getRGBA(double& r, double& g, double& b, double& a) const;
    bool getHSBA(double& h, double& s, double& br, double& a) const;

    // Lowers the HSB brightness by `amount` when the brightness is above it (same hue, saturation and
    // alpha); otherwise, also when the components cannot be read, the colour itself.
    Color darker(double amount) const;
    Color withAlpha(double alpha) const;

    // Stored components of a fixed colour (0 for provider colours; use getRGBA to resolve).
    double redComponent() const { return r_; }
    double greenComponent() const { return g_; }
    double blueComponent() const { return b_; }
    double alphaComponent() const { return a_; }

    // "#RRGGBBAA" of the colour resolved for the current traits; "pattern" for a pattern colour.
    std::string hex() const;

    // Fixed colours compare by components; provider and pattern colours by identity.
    friend bool operator==(const Color& x, const Color& y);

private:
    struct Provider;
    double r_ = 0, g_ = 0, b_ = 0, a_ = 0;
    std::shared_ptr<const Provider> provider_;
    std::shared_ptr<const Image> pattern_;
};

}  // namespace plat::ui
