/*
 * Lays an overlay over a view, with a centred text box and, on request, a cancel button that
 * appears after a delay. show() reuses the display that forView() finds; hide() marks a display as
 * hiding, so a show() during its fade makes a new one. The timer, button and fade callbacks hold
 * the display weakly and do nothing once it is gone.
 */
#include "platform/ui/progress_display.h"

#include <algorithm>
#include <cmath>

#include "platform/runtime/main_queue.h"
#include "platform/ui/controls.h"
#include "platform/ui/label.h"

namespace plat::ui {

namespace {
constexpr double kCancelHeight = 44;
}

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
    // Without a text, a reused display keeps the one it had.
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
    // Searched from the last subview back, skipping displays that are already fading out.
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
    // NaN is tested first because its comparisons are false and clamp would let it through. So 1.7
    // becomes 1, while -0.2 and NaN become 0.
    if (progress) progress = std::isnan(*progress) ? 0 : std::clamp(*progress, 0.0, 1.0);
    progress_ = progress;
}

void ProgressDisplay::offerCancel(std::string title, std::function<void()> handler, double delay) {
    // Drops any earlier offer first, so that its timer cannot reveal the button early under the
    // new title.
    withdrawCancel();
    if (hiding_) return;
    if (!cancel_) {
        cancel_ = make<Button>(ButtonType::system);
        // The display owns the button and so this action; a strong capture would keep both alive
        // forever.
        std::weak_ptr<View> weak = self();
        cancel_->addAction(
            [weak](Control&) {
                auto display = std::static_pointer_cast<ProgressDisplay>(weak.lock());
                if (!display || !display->cancelHandler_) return;
                // Taken before it runs: a second tap, or the handler hiding the display, runs nothing more.
                std::function<void()> handler = std::move(display->cancelHandler_);
                // A moved-from std::function has an unspecified value, so the handler is set to
                // null here for the check above to hold on a second tap.
                display->withdrawCancel();
                handler();
            },
            control_event::touchUpInside);
        // Over the box (whose touches go nowhere), so that a tap on it reaches it.
        addSubview(cancel_);
    }
    cancel_->setTitle(std::move(title));
    cancel_->setHidden(true);
    cancelHandler_ = std::move(handler);
    std::weak_ptr<View> weak = self();
    // The button stays hidden until this fires; a negative delay counts as zero.
    cancelTimer_ = rt::MainQueue::shared().afterCancellable(std::max(0.0, delay), [weak] {
        auto display = std::static_pointer_cast<ProgressDisplay>(weak.lock());
        if (!display || !display->cancelHandler_ || display->hiding_) return;
        display->cancel_->setHidden(false);
        display->setNeedsLayout();
    });
    setNeedsLayout();
}

void ProgressDisplay::withdrawCancel() {
    if (cancelTimer_) cancelTimer_->cancel();
    cancelTimer_.reset();
    cancelHandler_ = nullptr;
    if (cancel_) cancel_->setHidden(true);
    setNeedsLayout();
}

void ProgressDisplay::hide(bool animated) {
    if (hiding_) return;
    withdrawCancel();
    // Set before the fade starts, so a second hide() returns at once and offerCancel() makes no
    // new offer meanwhile.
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
    const bool offersCancel = cancel_ && !cancel_->isHidden();
    Size c = offersCancel ? cancel_->sizeThatFits({}) : Size{};
    // A 200 by 20 label without a button gives a box 240 wide and 80 + 30 = 110 high; a narrower
    // button adds 44, making 154.
    double w = std::max({100.0, t.width + 40, c.width + 40});
    double textHeight = t.height > 0 ? t.height + 10 : 0;
    double h = 80 + textHeight + (offersCancel ? kCancelHeight : 0);
    Rect box{(b.width() - w) / 2, (b.height() - h) / 2, w, h};
    box_->setFrame(box);
    label_->setFrame({20, 70, w - 40, t.height});
    // The button is a sibling of the box, so its frame is offset by the box's origin, while the
    // label's is relative to the box.
    if (offersCancel) cancel_->setFrame({box.x() + 10, box.maxY() - kCancelHeight - 4, w - 20, kCancelHeight});
}

}  // namespace plat::ui
