#include "platform/ui/progress_display.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/label.h"

namespace plat::ui {

std::shared_ptr<ProgressDisplay> ProgressDisplay::show(const std::shared_ptr<View>& view, bool animated,
                                                       std::optional<std::string> text) {
    if (!view) return nullptr;
    auto display = forView(view);
    if (!display) {
        display = make<ProgressDisplay>();
        display->setFrame(view->bounds());
        display->setAutoresizingMask(autoresizing::flexibleWidth | autoresizing::flexibleHeight);
        view->addSubview(display);
    } else {
        view->bringSubviewToFront(display);
    }
    if (text) display->setText(std::move(text));
    return display;
}

bool ProgressDisplay::hide(const std::shared_ptr<View>& view, bool animated) {
    auto display = forView(view);
    if (!display) return false;
    display->hide(animated);
    return true;
}

std::shared_ptr<ProgressDisplay> ProgressDisplay::forView(const std::shared_ptr<View>& view) {
    if (!view) return nullptr;
    const auto& subs = view->subviews();
    for (auto it = subs.rbegin(); it != subs.rend(); ++it)
        if (auto d = std::dynamic_pointer_cast<ProgressDisplay>(*it); d && !d->hiding_) return d;
    return nullptr;
}

ProgressDisplay::ProgressDisplay() = default;

void ProgressDisplay::init() {
    View::init();
    setBackgroundColor(Color::clear());
    box_ = make<View>();
    box_->setBackgroundColor(Color::white(0.8, 0.6));
    box_->layer().cornerRadius = 5;
    box_->setUserInteractionEnabled(false);
    label_ = make<Label>();
    label_->setTextAlignment(TextAlignment::center);
    label_->setFont(Font::boldSystemFont(16));
    label_->setNumberOfLines(0);
    box_->addSubview(label_);
    addSubview(box_);
}

std::string ProgressDisplay::text() const { return label_->text(); }

void ProgressDisplay::setText(std::optional<std::string> text) {
    label_->setText(std::move(text));
    setNeedsLayout();
}

void ProgressDisplay::setProgress(std::optional<double> progress) {
    if (progress) progress = std::isnan(*progress) ? 0 : std::clamp(*progress, 0.0, 1.0);
    progress_ = progress;
}

void ProgressDisplay::hide(bool animated) {
    if (hiding_) return;
    hiding_ = true;
    std::weak_ptr<View> weak = self();
    auto remove = [weak](bool) {
        if (auto v = weak.lock()) v->removeFromSuperview();
    };
    if (!animated) {
        remove(true);
        return;
    }
    View::animate(
        kFadeDuration,
        [weak] {
            if (auto v = weak.lock()) v->setAlpha(0);
        },
        remove);
}

void ProgressDisplay::layoutSubviews() {
    Rect b = bounds();
    Size t = label_->sizeThatFits({std::max(0.0, b.width() - 80), 0});
    double w = std::max(100.0, t.width + 40), h = 80 + (t.height > 0 ? t.height + 10 : 0);
    box_->setFrame({(b.width() - w) / 2, (b.height() - h) / 2, w, h});
    label_->setFrame({20, 70, w - 40, t.height});
}

}  // namespace plat::ui
