/*
 * Gives a text view a placeholder for when it is empty and a small title for when it has text.
 * textDidChangeDisplay() updates both labels, then calls placeText(), which adjusts the top inset
 * to make room for the title. layoutSubviews() positions the labels from the resulting insets.
 */
#include "platform/ui/floating_label_text_view.h"

#include <algorithm>

#include "platform/ui/label.h"

namespace plat::ui {

FloatingLabelTextView::FloatingLabelTextView() = default;
FloatingLabelTextView::FloatingLabelTextView(const Rect& frame) : TextView(frame) {}

void FloatingLabelTextView::init() {
    TextView::init();
    placeholderLabel_ = make<Label>();
    placeholderLabel_->setTextColor(Color::placeholderText());
    placeholderLabel_->setNumberOfLines(0);
    titleLabel_ = make<Label>();
    titleLabel_->setFont(Font::boldSystemFont(12));
    addSubview(placeholderLabel_);
    addSubview(titleLabel_);
    textDidChangeDisplay();
}

void FloatingLabelTextView::setPlaceholder(std::optional<std::string> placeholder) {
    placeholder_ = std::move(placeholder);
    // Call this only after init(), which makes the label.
    placeholderLabel_->setText(placeholder_);
    textDidChangeDisplay();
}

void FloatingLabelTextView::setPlaceholder(std::optional<std::string> placeholder,
                                           std::optional<std::string> floatingTitle) {
    // Stored first, because the one-argument form refreshes the display and reads title_ there.
    // That form alone leaves an earlier title in place.
    title_ = std::move(floatingTitle);
    setPlaceholder(std::move(placeholder));
}

bool FloatingLabelTextView::isFloatingTitleShown() const { return titleLabel_ && !titleLabel_->isHidden(); }

void FloatingLabelTextView::setPlaceholderYOffset(double offset) {
    placeholderYOffset_ = offset;
    setNeedsLayout();
}

void FloatingLabelTextView::setFloatingTitleYOffset(double offset) {
    titleYOffset_ = offset;
    // Before init() the offset is only stored; init() applies it through textDidChangeDisplay().
    if (titleLabel_) placeText();
    setNeedsLayout();
}

void FloatingLabelTextView::setFloatingTitleColor(const Color& color) {
    titleColor_ = color;
    textDidChangeDisplay();
}

void FloatingLabelTextView::textDidChangeDisplay() {
    if (!titleLabel_) return;  // the base's init() runs before this class's
    // A title that is set but empty does not fall back to the placeholder; it keeps the title
    // hidden.
    auto title = title_ ? title_ : placeholder_;
    titleLabel_->setText(title);
    titleLabel_->setHidden(!title || title->empty() || !hasText());
    titleLabel_->setTextColor(isEditing() ? tintColor() : titleColor_);
    placeholderLabel_->setHidden(hasText());
    placeholderLabel_->setFont(font());
    // Must follow setHidden() and setText() on the title, since placeText() reads whether the
    // title shows.
    placeText();
    setNeedsLayout();
}

// While the title shows, the text starts below it, so the two never overlap.
void FloatingLabelTextView::placeText() {
    EdgeInsets in = textContainerInset();
    // The first top inset seen is kept as the resting value; otherwise a raised inset would pass
    // for it and the text could not move back. With a resting 8, offset 2 and line height 15, the
    // top is 17 while the title shows and 8 again after.
    if (!baseInsetTop_) baseInsetTop_ = in.top;
    const double top = isFloatingTitleShown()
                           ? std::max(*baseInsetTop_, titleYOffset_ + titleLabel_->font().lineHeight())
                           : *baseInsetTop_;
    if (in.top == top) return;
    in.top = top;
    setTextContainerInset(in);
}

void FloatingLabelTextView::layoutSubviews() {
    TextView::layoutSubviews();
    Rect b = bounds();
    EdgeInsets in = textContainerInset();
    // The 10 is the labels' 5 on the left plus the same on the right: width 320 with insets of 8
    // leaves 294.
    double width = std::max(0.0, b.width() - in.left - in.right - 10);
    Size p = placeholderLabel_->sizeThatFits({width, 0});
    placeholderLabel_->setFrame({in.left + 5, in.top + placeholderYOffset_, width, p.height});
    Size t = titleLabel_->sizeThatFits({});
    // Measured from the top edge, not from in.top, which already includes the title's room while
    // it shows.
    titleLabel_->setFrame({in.left + 5, titleYOffset_, t.width, t.height});
}

std::string FloatingLabelTextView::visibleText() const {
    if (hasText()) return text();
    return placeholder_.value_or(std::string());
}

}  // namespace plat::ui
