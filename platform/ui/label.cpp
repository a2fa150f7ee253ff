/*
 * Holds a label's text and derives its measured size and drawn font size from it. Plain and
 * attributed text share one optional attributed string, so setting either replaces the other.
 * Changes to text, font or line count invalidate the intrinsic size, which is then measured afresh
 * through sizeThatFits.
 */
#include "platform/ui/label.h"

#include <algorithm>
#include <cmath>

namespace plat::ui {

Label::Label() { setUserInteractionEnabled(false); }
Label::Label(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

std::string Label::text() const { return text_ ? text_->string() : std::string(); }

void Label::setText(std::optional<std::string> text) {
    if (text)
        text_ = AttributedString(std::move(*text));
    else
        text_.reset();
    invalidateIntrinsicContentSize();
}

void Label::setAttributedText(std::optional<AttributedString> text) {
    text_ = std::move(text);
    invalidateIntrinsicContentSize();
}

void Label::setFont(const Font& font) {
    font_ = font;
    if (text_) text_->removeFont();
    invalidateIntrinsicContentSize();
}

// Colour does not affect measurement, so the intrinsic size is left valid.
void Label::setTextColor(const Color& color) {
    textColor_ = color;
    if (text_) text_->removeForegroundColor();
}

void Label::setNumberOfLines(int lines) {
    lines_ = lines < 0 ? 0 : lines;
    invalidateIntrinsicContentSize();
}

// A single line is measured at its full length whatever width is offered, so the result can be
// wider than size.width.
Size Label::sizeThatFits(Size size) const {
    if (!text_ || text_->empty()) return {};
    double width = size.width > 0 ? size.width : text::kUnlimited;
    if (lines_ == 1) width = text::kUnlimited;
    return text::measure(*text_, font_, width, lines_);
}

double Label::drawnFontSize() const {
    const double size = font_.pointSize();
    // A minimum scale of 0 keeps the font's size, as on the phone platform.
    if (!adjustsToFit_ || minimumScale_ <= 0 || lines_ != 1 || !text_ || text_->empty()) return size;
    const double available = bounds().width();
    const double width = text::measure(*text_, font_, text::kUnlimited, 1).width;
    // Text that already fits keeps its size, and the zero tests keep the division below
    // meaningful.
    if (width <= available || width <= 0 || available <= 0) return size;
    // Widths scale linearly with the size; a quarter point down keeps the rounding on the safe side.
    const double fitting = std::floor(size * available / width * 4) / 4;
    return std::max(size * minimumScale_, std::min(size, fitting));
}

Size Label::intrinsicContentSize() const {
    // Wrapping text is measured at the current frame width, so its height depends on the frame
    // already set; a single line passes 0, meaning unlimited.
    double width = preferredMaxWidth_ > 0 ? preferredMaxWidth_ : (lines_ != 1 ? frame().width() : 0);
    return sizeThatFits({width, 0});
}

void Label::traitCollectionDidChange(const TraitCollection& previous) {
    View::traitCollectionDidChange(previous);
    auto style = font_.textStyle();
    auto now = traitCollection().preferredContentSizeCategory;
    if (!adjustsForCategory_ || now == previous.preferredContentSizeCategory) return;
    // Going through setFont also drops attributed font runs and invalidates the size. A font with
    // neither kind of style stays as it is.
    if (auto metrics = font_.scalingTextStyle())
        setFont(FontMetrics(*metrics).scaledFont(font_, now));
    else if (style)
        setFont(Font::preferredFont(*style, now));
}

}  // namespace plat::ui
