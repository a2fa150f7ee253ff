#pragma once
// A label: plain or attributed text (each replaces the other), font, colour, lines and scaling.
#include <optional>
#include <string>

#include "platform/ui/text.h"
#include "platform/ui/view.h"

namespace plat::ui {

class Label : public View {
public:
    Label();
    explicit Label(const Rect& frame);

    // The plain text (of the attributed text, when that was set); empty when there is none.
    std::string text() const;
    bool hasText() const { return text_.has_value() && !text_->empty(); }
    // None clears the text.
    void setText(std::optional<std::string> text);
    const std::optional<AttributedString>& attributedText() const { return text_; }
    void setAttributedText(std::optional<AttributedString> text);

    const Font& font() const { return font_; }
    // Applies to the whole text: font runs of attributed text give way.
    void setFont(const Font& font);
    const Color& textColor() const { return textColor_; }
    // Applies to the whole text: colour runs of attributed text give way.
    void setTextColor(const Color& color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { alignment_ = a; }
    // 0 is unlimited.
    int numberOfLines() const { return lines_; }
    void setNumberOfLines(int lines);
    bool adjustsFontSizeToFitWidth() const { return adjustsToFit_; }
    void setAdjustsFontSizeToFitWidth(bool on) { adjustsToFit_ = on; }
    double minimumScaleFactor() const { return minimumScale_; }
    void setMinimumScaleFactor(double f) { minimumScale_ = f < 0 ? 0 : f > 1 ? 1 : f; }
    // The point size the text is drawn in: the font's, or, when the label adjusts its font to fit a
    // single line, the size at which the text fits the label's width (never below minimumScaleFactor
    // of the font's, and not at all with a minimum of 0; what is still too wide is cut with an ellipsis).
    double drawnFontSize() const;
    // Text-style fonts follow the content-size category when set.
    void setAdjustsFontForContentSizeCategory(bool on) { adjustsForCategory_ = on; }
    double preferredMaxLayoutWidth() const { return preferredMaxWidth_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool on) { enabled_ = on; }

    // Measured text within `size.width` (unlimited when 0), limited to numberOfLines().
    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override;
    std::string visibleText() const override { return text(); }
    void traitCollectionDidChange(const TraitCollection& previous) override;
    const char* className() const override { return "Label"; }

protected:
    AccessibilityTraits defaultAccessibilityTraits() const override { return accessibility_trait::staticText; }
    bool defaultIsAccessibilityElement() const override { return true; }

private:
    std::optional<AttributedString> text_;
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::label();
    TextAlignment alignment_ = TextAlignment::natural;
    int lines_ = 1;
    bool adjustsToFit_ = false;
    double minimumScale_ = 0;
    bool adjustsForCategory_ = false;
    double preferredMaxWidth_ = 0;
    bool enabled_ = true;
};

}  // namespace plat::ui
