/*
 * Builds font descriptors and works out how large they are at the user's text size. Text styles
 * have a base size, and one table of body sizes supplies the ratio that scales them. FontMetrics
 * applies the same ratio to other fonts and values, remembering the unscaled size so that scaling
 * can be repeated. The overloads without a category read it from the current trait collection at
 * the time of the call, so a Font already made keeps its size when the category changes later.
 */
#include "platform/ui/font.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace plat::ui {

namespace {
// Body text size per content-size category; other styles scale by the same ratio.
constexpr std::array<double, 12> kBodySizes = {14, 15, 16, 17, 19, 21, 23, 28, 33, 40, 47, 53};

const char* const kKnownFamilies[] = {
    "Helvetica",
    "Helvetica-Light",
    "Helvetica-Bold",
    "Helvetica-Oblique",
    "HelveticaNeue",
    "HelveticaNeue-Light",
    "HelveticaNeue-Medium",
    "HelveticaNeue-Bold",
    "HelveticaNeue-Thin",
    "Arial",
    "ArialMT",
    "Arial-BoldMT",
    "Courier",
    "Courier-Bold",
    "CourierNewPSMT",
    "Menlo-Regular",
    "Georgia",
    "Georgia-Bold",
    "TimesNewRomanPSMT",
    "Avenir-Book",
    "Avenir-Medium",
    "Avenir-Heavy",
    "AvenirNext-Regular",
    "AvenirNext-Medium",
    "AvenirNext-Bold",
    "Futura-Medium",
    "GillSans",
};

// Finds the weight by case-sensitive substring, and the first match wins. "Avenir-Heavy" gives
// heavy; a name with none of these words, such as "GillSans", gives regular.
FontWeight weightOfName(const std::string& name) {
    auto has = [&](const char* s) { return name.find(s) != std::string::npos; };
    if (has("Thin")) return FontWeight::thin;
    if (has("Light")) return FontWeight::light;
    if (has("Medium")) return FontWeight::medium;
    if (has("Heavy")) return FontWeight::heavy;
    if (has("Bold")) return FontWeight::bold;
    return FontWeight::regular;
}
}  // namespace

Font Font::systemFont(double size, FontWeight weight) {
    Font f;
    f.size_ = size > 0 ? size : 17;
    f.weight_ = weight;
    return f;
}

double Font::baseSize(TextStyle style) {
    switch (style) {
        case TextStyle::largeTitle: return 34;
        case TextStyle::title1: return 28;
        case TextStyle::title2: return 22;
        case TextStyle::title3: return 20;
        case TextStyle::headline: return 17;
        case TextStyle::subheadline: return 15;
        case TextStyle::body: return 17;
        case TextStyle::callout: return 16;
        case TextStyle::footnote: return 13;
        case TextStyle::caption1: return 12;
        case TextStyle::caption2: return 11;
    }
    return 17;
}

// Rounds to whole points. Footnote at the first category is 13 * 14 / 17 = 10.7, so 11; at the
// fourth the ratio is 17 / 17 and the base size comes back. A category beyond the table counts as
// 17 too.
double Font::scaledSize(TextStyle style, ContentSizeCategory category) {
    auto index = static_cast<std::size_t>(category);
    double body = index < kBodySizes.size() ? kBodySizes[index] : 17;
    return std::round(baseSize(style) * body / 17.0);
}

// Sets style_ but not scalingStyle_, so FontMetrics would take this already scaled size as the
// size at the default category.
Font Font::preferredFont(TextStyle style, ContentSizeCategory category) {
    Font f;
    f.size_ = scaledSize(style, category);
    f.weight_ = style == TextStyle::headline ? FontWeight::semibold : FontWeight::regular;
    f.style_ = style;
    return f;
}

Font Font::preferredFont(TextStyle style) {
    return preferredFont(style, currentTraitCollection().preferredContentSizeCategory);
}

// Only an exact match with a list entry counts, so a known family with an unlisted suffix yields
// none.
std::optional<Font> Font::named(const std::string& name, double size) {
    for (const char* known : kKnownFamilies) {
        if (name == known) {
            Font f;
            f.size_ = size > 0 ? size : 17;
            f.weight_ = weightOfName(name);
            f.name_ = name;
            return f;
        }
    }
    return std::nullopt;
}

Font Font::withSize(double size) const {
    Font f = *this;
    f.size_ = size > 0 ? size : size_;
    f.scalingStyle_.reset();  // a size set by hand no longer follows the text size
    return f;
}

// --- Font metrics ---

double FontMetrics::scaleFactor(ContentSizeCategory category) const {
    // The numerator is already rounded, so factors differ slightly between styles: where body is
    // 19, footnote gives 15 / 13 = 1.154 while body gives 19 / 17 = 1.118.
    return Font::scaledSize(style_, category) / Font::baseSize(style_);
}

Font FontMetrics::scaledFont(const Font& font, double maximumPointSize, ContentSizeCategory category) const {
    // A font that was scaled before is scaled again from its default size, never on top of its scaling.
    const double base = font.unscaledPointSize();
    // The product is not rounded: 20 points with body metrics where body is 21 becomes about 24.7.
    double size = base * scaleFactor(category);
    if (maximumPointSize > 0) size = std::min(size, maximumPointSize);
    Font f = font;
    f.size_ = size > 0 ? size : font.pointSize();
    f.scalingStyle_ = style_;
    // Keeps the size before scaling and before the cap, so a later call for a larger or smaller
    // category starts from it again.
    f.unscaledSize_ = base;
    return f;
}

Font FontMetrics::scaledFont(const Font& font, ContentSizeCategory category) const {
    return scaledFont(font, 0, category);
}

Font FontMetrics::scaledFont(const Font& font) const {
    return scaledFont(font, 0, currentTraitCollection().preferredContentSizeCategory);
}

double FontMetrics::scaledValue(double value) const {
    return scaledValue(value, currentTraitCollection().preferredContentSizeCategory);
}

}  // namespace plat::ui
