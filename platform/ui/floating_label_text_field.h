#pragma once
// A text field whose placeholder, once there is text, moves up into a small title above the text.
#include <memory>
#include <optional>

#include "platform/ui/text_field.h"

namespace plat::ui {

class FloatingLabelTextField : public TextField {
public:
    FloatingLabelTextField();
    explicit FloatingLabelTextField(const Rect& frame);
    void init() override;

    // How far the placeholder sits below its plain position (negative: above).
    double placeholderYOffset() const { return placeholderYOffset_; }
    void setPlaceholderYOffset(double offset);
    // How far the floating title sits below the top edge.
    double floatingTitleYOffset() const { return titleYOffset_; }
    void setFloatingTitleYOffset(double offset);
    // The title's colour while the field is not editing (while it is: the tint).
    const Color& floatingTitleColor() const { return titleColor_; }
    void setFloatingTitleColor(const Color& color);

    // Shows the placeholder's text while the field has text.
    const std::shared_ptr<Label>& floatingTitleLabel() const { return titleLabel_; }
    bool isFloatingTitleShown() const;
    // Where the text's line begins: below the floating title while it shows, else at the top. The text
    // is centred in what lies below.
    double textTop() const;

    Rect caretRectForPosition(std::size_t index) const override;

    void layoutSubviews() override;
    void tintColorDidChange() override { textDidChangeDisplay(); }
    const char* className() const override { return "FloatingLabelTextField"; }

protected:
    void textDidChangeDisplay() override;

private:
    std::shared_ptr<Label> titleLabel_;
    double placeholderYOffset_ = 0, titleYOffset_ = 0;
    Color titleColor_ = Color::systemGray();
};

}  // namespace plat::ui
