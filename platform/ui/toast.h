#pragma once
// Toasts: short messages shown over a view for a while. A view shows one toast at a time; later ones
// wait in its queue and follow in order. Each disappears after its duration on the main loop's clock.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/text.h"
#include "platform/ui/view.h"

namespace plat::ui {

class Label;

enum class ToastPosition { top, center, bottom };

struct ToastStyle {
    Color backgroundColor = Color::black().withAlpha(0.8);
    Color titleColor = Color::whiteColor();
    Color messageColor = Color::whiteColor();
    Font titleFont = Font::boldSystemFont(16);
    Font messageFont = Font::systemFont(16);
    TextAlignment titleAlignment = TextAlignment::left;
    TextAlignment messageAlignment = TextAlignment::left;
    double horizontalPadding = 10;
    double verticalPadding = 10;
    double cornerRadius = 10;
    // The toast's largest size as a share of the view's.
    double maxWidthPercentage = 0.8;
    double maxHeightPercentage = 0.8;
};

class ToastView : public View {
public:
    ToastView();
    void init() override;

    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<Label>& messageLabel() const { return messageLabel_; }
    ToastPosition position() const { return position_; }
    double duration() const { return duration_; }
    std::string visibleText() const override;
    const char* className() const override { return "Toast"; }

protected:
    bool defaultIsAccessibilityElement() const override { return true; }

private:
    friend struct ToastQueue;
    std::shared_ptr<Label> titleLabel_, messageLabel_;
    ToastPosition position_ = ToastPosition::bottom;
    double duration_ = 3;
    std::function<void()> completion_;
};

namespace toast {

constexpr double kDefaultDuration = 3;

// Shows a toast on `view` for `duration` seconds, or queues it while another shows there. Nothing
// happens without a view or without any text. `completion` runs when the toast has gone (also when
// hideAll() took it away, not when a queued toast is dropped).
void show(const std::shared_ptr<View>& view, std::optional<std::string> message, std::optional<std::string> title = {},
          ToastPosition position = ToastPosition::bottom, double duration = kDefaultDuration,
          const ToastStyle& style = {}, std::function<void()> completion = {});
// Hides the toast `view` shows and, when asked, drops the waiting ones.
void hideAll(const std::shared_ptr<View>& view, bool clearQueue = true);
// The toast on screen on `view`, or none.
std::shared_ptr<ToastView> current(const std::shared_ptr<View>& view);
// How many toasts wait for `view`.
std::size_t queuedCount(const std::shared_ptr<View>& view);

}  // namespace toast

}  // namespace plat::ui
