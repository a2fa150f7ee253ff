/*
 * Keeps a clamped progress value and a log of the calls that set it, and carries the tint and
 * border width over to the layer and the centred label.
 */
#include "platform/ui/circular_progress_view.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/label.h"

namespace plat::ui {

CircularProgressView::CircularProgressView() = default;
CircularProgressView::CircularProgressView(const Rect& frame) : View(frame) {}

void CircularProgressView::init() {
    View::init();
    valueLabel_ = make<Label>();
    valueLabel_->setTextAlignment(TextAlignment::center);
    addSubview(valueLabel_);
    layer().borderWidth = borderWidth_;
    tintColorDidChange();
}

void CircularProgressView::setProgress(double progress, bool animated) {
    calls_.push_back({progress, animated});
    // NaN is caught first because clamp would let it through; the log above keeps the raw value,
    // so 1.7 is recorded as 1.7 and held as 1.
    progress_ = std::isnan(progress) ? 0 : std::clamp(progress, 0.0, 1.0);
}

void CircularProgressView::setBorderWidth(double width) {
    borderWidth_ = width < 0 ? 0 : width;
    layer().borderWidth = borderWidth_;
}

std::string CircularProgressView::accessibilityProgressText() const {
    // Halves round away from zero: 0.125 gives "13%".
    return std::to_string(static_cast<int>(std::lround(progress_ * 100))) + "%";
}

void CircularProgressView::tintColorDidChange() {
    View::tintColorDidChange();
    Color tint = tintColor();
    layer().borderColor = tint;
    // There is no label before init() has made it.
    if (valueLabel_) valueLabel_->setTextColor(tint);
}

void CircularProgressView::layoutSubviews() {
    Rect b = bounds();
    double inset = lineWidth_ + borderWidth_;
    // With the default widths the inset is 3 + 1 = 4, so a 50-wide view leaves the label 42; below
    // 8 the size stops at 0.
    valueLabel_->setFrame({inset, inset, std::max(0.0, b.width() - 2 * inset), std::max(0.0, b.height() - 2 * inset)});
}

std::string CircularProgressView::visibleText() const { return valueLabel_ ? valueLabel_->text() : std::string(); }

}  // namespace plat::ui
