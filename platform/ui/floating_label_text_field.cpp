/*
 * Adds a small title label to a text field and shows it only while there is both text and a
 * placeholder. textDidChangeDisplay() sets the title's text, visibility and colour, and
 * layoutSubviews() places it. The caret depends on that visibility through textTop(), so a text
 * change has to reach textDidChangeDisplay() before the caret is asked for.
 */
#include "platform/ui/floating_label_text_field.h"

#include <algorithm>

#include "platform/ui/label.h"

namespace plat::ui {

FloatingLabelTextField::FloatingLabelTextField() = default;
FloatingLabelTextField::FloatingLabelTextField(const Rect& frame) : TextField(frame) {}

void FloatingLabelTextField::init() {
    TextField::init();
    titleLabel_ = make<Label>();
    titleLabel_->setFont(Font::boldSystemFont(12));
    addSubview(titleLabel_);
    // Earlier calls returned without effect for want of the label, so its first state is set here.
    textDidChangeDisplay();
}

void FloatingLabelTextField::setPlaceholderYOffset(double offset) {
    placeholderYOffset_ = offset;
    setNeedsLayout();
}

void FloatingLabelTextField::setFloatingTitleYOffset(double offset) {
    titleYOffset_ = offset;
    setNeedsLayout();
}

void FloatingLabelTextField::setFloatingTitleColor(const Color& color) {
    titleColor_ = color;
    textDidChangeDisplay();
}

bool FloatingLabelTextField::isFloatingTitleShown() const { return titleLabel_ && !titleLabel_->isHidden(); }

double FloatingLabelTextField::textTop() const {
    return isFloatingTitleShown() ? titleYOffset_ + titleLabel_->font().lineHeight() : 0;
}

Rect FloatingLabelTextField::caretRectForPosition(std::size_t index) const {
    Rect caret = TextField::caretRectForPosition(index);
    const double top = textTop();
    if (top <= 0) return caret;
    // With height 50, top 20 and a caret 18 high, y is 20 + (50 - 20 - 18) / 2 = 26. If the room
    // is too small, the caret stays at top.
    return {caret.x(), top + std::max(0.0, bounds().height() - top - caret.height()) / 2, caret.width(),
            caret.height()};
}

void FloatingLabelTextField::textDidChangeDisplay() {
    if (!titleLabel_) return;  // the base's init() runs before this class's
    auto title = placeholder();
    titleLabel_->setText(title);
    titleLabel_->setHidden(!title || title->empty() || !hasText());
    titleLabel_->setTextColor(isEditing() ? tintColor() : titleColor_);
    setNeedsLayout();
}

void FloatingLabelTextField::layoutSubviews() {
    TextField::layoutSubviews();
    // The offset is added to the frame the base layout leaves, so the base must run first.
    auto p = placeholderLabel()->frame();
    placeholderLabel()->setFrame(p.offsetBy(0, placeholderYOffset_));
    Size t = titleLabel_->sizeThatFits({});
    titleLabel_->setFrame({p.x(), titleYOffset_, std::max(t.width, 0.0), t.height});
}

}  // namespace plat::ui
