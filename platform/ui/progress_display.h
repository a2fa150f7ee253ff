#pragma once
// A progress display over a view: an activity indicator with an optional text, covering the view so
// that its touches go nowhere while it shows. One display per view: showing on a view that already
// shows one reuses it. An animated hide fades it out before it leaves the view. A display may offer a
// way out: a button that shows only once the work has taken a few seconds.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/view.h"

namespace plat::rt {
class DelayedTask;
}

namespace plat::ui {

class Button;
class Label;

class ProgressDisplay : public View {
public:
    static constexpr double kFadeDuration = 0.3;
    // Seconds (on the main queue's clock) before an offered cancel button shows: quick work never shows it.
    static constexpr double kCancelDelay = 3.0;

    // Shows a display on `view` (none: nothing) with `text` (none: keeps a reused display's text).
    static std::shared_ptr<ProgressDisplay> show(const std::shared_ptr<View>& view, bool animated,
                                                 std::optional<std::string> text = std::nullopt);
    // Hides the display of `view`; false when it shows none.
    static bool hide(const std::shared_ptr<View>& view, bool animated);
    // The display `view` shows (one that is fading out no longer counts).
    static std::shared_ptr<ProgressDisplay> forView(const std::shared_ptr<View>& view);

    ProgressDisplay();
    void init() override;

    const std::shared_ptr<Label>& label() const { return label_; }
    std::string text() const;
    void setText(std::optional<std::string> text);
    // A determinate progress from 0 to 1; none: the spinning indicator.
    const std::optional<double>& progress() const { return progress_; }
    void setProgress(std::optional<double> progress);
    void hide(bool animated);
    // Offers a button titled `title` that shows `delay` seconds from now; its tap takes the button away
    // and runs `handler`, once. A second offer replaces the first (and starts its delay again); the
    // display hiding withdraws it.
    void offerCancel(std::string title, std::function<void()> handler, double delay = kCancelDelay);
    void withdrawCancel();
    // The offered button (none before an offer); hidden until its delay has passed.
    const std::shared_ptr<Button>& cancelButton() const { return cancel_; }

    void layoutSubviews() override;
    // Covers the view: every tap on it ends here, but for one on its offered button.
    bool handleTap(Point) override { return true; }
    std::string visibleText() const override { return text(); }
    const char* className() const override { return "ProgressDisplay"; }

protected:
    bool defaultIsAccessibilityElement() const override { return true; }
    AccessibilityTraits defaultAccessibilityTraits() const override { return accessibility_trait::updatesFrequently; }

private:
    std::shared_ptr<View> box_;
    std::shared_ptr<Label> label_;
    std::shared_ptr<Button> cancel_;
    std::function<void()> cancelHandler_;
    std::shared_ptr<rt::DelayedTask> cancelTimer_;
    std::optional<double> progress_;
    bool hiding_ = false;
};

}  // namespace plat::ui
