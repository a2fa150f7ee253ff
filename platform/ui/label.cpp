#include "platform/ui/label.h"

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

void Label::setTextColor(const Color& color) {
    textColor_ = color;
    if (text_) text_->removeForegroundColor();
}

void Label::setNumberOfLines(int lines) {
    lines_ = lines < 0 ? 0 : lines;
    invalidateIntrinsicContentSize();
}

Size Label::sizeThatFits(Size size) const {
    if (!text_ || text_->empty()) return {};
    double width = size.width > 0 ? size.width : text::kUnlimited;
    if (lines_ == 1) width = text::kUnlimited;
    return text::measure(*text_, font_, width, lines_);
}

Size Label::intrinsicContentSize() const {
    double width = preferredMaxWidth_ > 0 ? preferredMaxWidth_ : (lines_ != 1 ? frame().width() : 0);
    return sizeThatFits({width, 0});
}

void Label::traitCollectionDidChange(const TraitCollection& previous) {
    View::traitCollectionDidChange(previous);
    auto style = font_.textStyle();
    auto now = traitCollection().preferredContentSizeCategory;
    if (!adjustsForCategory_ || now == previous.preferredContentSizeCategory) return;
    if (auto metrics = font_.scalingTextStyle())
        setFont(FontMetrics(*metrics).scaledFont(font_, now));
    else if (style)
        setFont(Font::preferredFont(*style, now));
}

}  // namespace plat::ui
