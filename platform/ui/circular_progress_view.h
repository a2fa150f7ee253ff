#pragma once
// A circular progress view with a value label in its middle. Every setProgress() call is recorded
// with its animated flag; the tint colours the ring, its border and the value label.
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/view.h"

namespace plat::ui {

class Label;

class CircularProgressView : public View {
public:
    struct ProgressCall {
        double progress;
        bool animated;
        friend bool operator==(const ProgressCall&, const ProgressCall&) = default;
    };

    CircularProgressView();
    explicit CircularProgressView(const Rect& frame);
    void init() override;

    // From 0 to 1 (clamped); the value holds at once, an animated change only draws its way there.
    double progress() const { return progress_; }
    void setProgress(double progress, bool animated = false);
    // Every setProgress() call as it was made.
    const std::vector<ProgressCall>& progressCalls() const { return calls_; }

    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width) { lineWidth_ = width < 0 ? 0 : width; }
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);
    const std::shared_ptr<Label>& valueLabel() const { return valueLabel_; }

    // When set, the view adds no element of its own to the accessibility tree.
    bool isAccessibilityDisabled() const { return accessibilityDisabled_; }
    void setAccessibilityDisabled(bool disabled) { accessibilityDisabled_ = disabled; }
    // "42%", for assistive technology.
    std::string accessibilityProgressText() const;

    // Recolours the ring, the border and the value label with the new tint.
    void tintColorDidChange() override;
    void layoutSubviews() override;
    std::string visibleText() const override;
    const char* className() const override { return "CircularProgressView"; }

protected:
    bool defaultIsAccessibilityElement() const override { return !accessibilityDisabled_; }
    AccessibilityTraits defaultAccessibilityTraits() const override { return accessibility_trait::updatesFrequently; }

private:
    std::shared_ptr<Label> valueLabel_;
    double progress_ = 0;
    std::vector<ProgressCall> calls_;
    double animationDuration_ = 0.3;
    double lineWidth_ = 3, borderWidth_ = 1;
    bool accessibilityDisabled_ = false;
};

}  // namespace plat::ui
