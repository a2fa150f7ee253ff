#pragma once
// Fonts as descriptors: a text style scaled by the content-size category, a system font of a size
// and weight, or a named font from a fixed list of families the system knows.
#include <optional>
#include <string>

#include "platform/ui/traits.h"

namespace plat::ui {

enum class TextStyle {
    largeTitle,
    title1,
    title2,
    title3,
    headline,
    subheadline,
    body,
    callout,
    footnote,
    caption1,
    caption2
};

enum class FontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

class Font {
public:
    Font() = default;  // the system font of 17 points

    static Font systemFont(double size, FontWeight weight = FontWeight::regular);
    static Font boldSystemFont(double size) { return systemFont(size, FontWeight::bold); }
    // The size of `style` for `category`.
    static Font preferredFont(TextStyle style, ContentSizeCategory category);
    // For the current content-size category.
    static Font preferredFont(TextStyle style);
    // A font the system knows by name ("Helvetica-Light", ...); none for an unknown name.
    static std::optional<Font> named(const std::string& name, double size);

    // The point size of `style` at the default category, and scaled for `category`.
    static double baseSize(TextStyle style);
    static double scaledSize(TextStyle style, ContentSizeCategory category);

    double pointSize() const { return size_; }
    FontWeight weight() const { return weight_; }
    std::optional<TextStyle> textStyle() const { return style_; }
    double lineHeight() const { return size_ * 1.2; }
    Font withSize(double size) const;
    // For a font scaled by a text style's metrics: that style, and the size it has at the default text
    // size (a label that follows the text size scales it again from there).
    std::optional<TextStyle> scalingTextStyle() const { return scalingStyle_; }
    double unscaledPointSize() const { return scalingStyle_ ? unscaledSize_ : size_; }

    friend bool operator==(const Font&, const Font&) = default;

private:
    friend class FontMetrics;
    std::optional<TextStyle> scalingStyle_;
    double unscaledSize_ = 0;
    double size_ = 17;
    FontWeight weight_ = FontWeight::regular;
    std::optional<TextStyle> style_;
    std::string name_ = "System";
};

// Scales fonts and values the way a text style grows and shrinks with the user's text size. A font
// given here is taken as it looks at the default text size.
class FontMetrics {
public:
    explicit FontMetrics(TextStyle style) : style_(style) {}
    static FontMetrics defaultMetrics() { return FontMetrics(TextStyle::body); }

    TextStyle textStyle() const { return style_; }
    // The factor of `category` against the default text size.
    double scaleFactor(ContentSizeCategory category) const;
    // For `category`, or the current one. The weight and name stay.
    Font scaledFont(const Font& font, ContentSizeCategory category) const;
    Font scaledFont(const Font& font) const;
    // Never larger than `maximumPointSize` (when it is above 0).
    Font scaledFont(const Font& font, double maximumPointSize, ContentSizeCategory category) const;
    double scaledValue(double value, ContentSizeCategory category) const { return value * scaleFactor(category); }
    double scaledValue(double value) const;

private:
    TextStyle style_;
};

}  // namespace plat::ui
