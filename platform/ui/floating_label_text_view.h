#pragma once
// A text view with a placeholder that, once there is text, moves up into a small title above the text.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/text_view.h"

namespace plat::ui {

class Label;

class FloatingLabelTextView : public TextView {
public:
    FloatingLabelTextView();
    explicit FloatingLabelTextView(const Rect& frame);
    void init() override;

    const std::optional<std::string>& placeholder() const { return placeholder_; }
    // The title follows the placeholder unless set on its own.
    void setPlaceholder(std::optional<std::string> placeholder);
    // Placeholder and floating title in one call.
    void setPlaceholder(std::optional<std::string> placeholder, std::optional<std::string> floatingTitle);
    const std::optional<std::string>& floatingTitle() const { return title_; }
    // Shows the placeholder while the view is empty; callers may restyle it (attributed text).
    const std::shared_ptr<Label>& placeholderLabel() const { return placeholderLabel_; }
    const std::shared_ptr<Label>& floatingTitleLabel() const { return titleLabel_; }
    bool isFloatingTitleShown() const;

    double placeholderYOffset() const { return placeholderYOffset_; }
    void setPlaceholderYOffset(double offset);
    double floatingTitleYOffset() const { return titleYOffset_; }
    void setFloatingTitleYOffset(double offset);
    const Color& floatingTitleColor() const { return titleColor_; }
    void setFloatingTitleColor(const Color& color);

    void layoutSubviews() override;
    void tintColorDidChange() override { textDidChangeDisplay(); }
    // The text, or the placeholder while the view is empty.
    std::string visibleText() const override;
    const char* className() const override { return "FloatingLabelTextView"; }

protected:
    void textDidChangeDisplay() override;

private:
    void placeText();
    std::optional<double> baseInsetTop_;  // the text's top inset while no title shows
    std::optional<std::string> placeholder_, title_;
    std::shared_ptr<Label> placeholderLabel_, titleLabel_;
    double placeholderYOffset_ = 0, titleYOffset_ = 0;
    Color titleColor_ = Color::systemGray();
};

}  // namespace plat::ui
