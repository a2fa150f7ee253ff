#include "platform/ui/floating_label_text_field.h"

#include "platform/ui/label.h"

namespace plat::ui {

FloatingLabelTextField::FloatingLabelTextField() = default;
FloatingLabelTextField::FloatingLabelTextField(const Rect& frame) : TextField(frame) {}

void FloatingLabelTextField::init() {
    TextField::init();
    titleLabel_ = make<Label>();
    titleLabel_->setFont(Font::boldSystemFont(12));
    addSubview(titleLabel_);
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
    auto p = placeholderLabel()->frame();
    placeholderLabel()->setFrame(p.offsetBy(0, placeholderYOffset_));
    Size t = titleLabel_->sizeThatFits({});
    titleLabel_->setFrame({p.x(), titleYOffset_, std::max(t.width, 0.0), t.height});
}

}  // namespace plat::ui
