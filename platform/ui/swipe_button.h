#pragma once
// Swipe buttons of table cells: buttons revealed beside a row by a horizontal swipe, with the way they
// slide in and the full-swipe expansion that fires one of them.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/controls.h"

namespace plat::ui {

class TableViewCell;

// Swiping from left to right reveals the left buttons; from right to left, the right buttons.
enum class SwipeDirection { leftToRight, rightToLeft };
// How the buttons come in; the values are those that stored settings and callers use (drag is 2).
enum class SwipeTransition { border = 0, fixed = 1, drag = 2, clipCenter = 3, rotate3D = 4 };
enum class SwipeState { none, showingLeftButtons, showingRightButtons };

struct SwipeSettings {
    SwipeTransition transition = SwipeTransition::border;
    // The fraction of the buttons' width a swipe must pass to leave them open.
    double threshold = 0.5;
    // Whether the buttons stay open after the swipe ends.
    bool keepButtonsSwiped = true;
};

// A swipe that goes far enough fires one button without a tap.
struct SwipeExpansionSettings {
    // The button that expands; -1: none.
    int buttonIndex = -1;
    // How far, in multiples of the buttons' width, the swipe must go.
    double threshold = 1.3;
    // The expanded button fills the row while its callback runs.
    bool fillOnTrigger = false;
};

class SwipeButton : public Button {
public:
    // Answers whether the swipe buttons hide after it ran.
    using Callback = std::function<bool(TableViewCell& cell)>;

    SwipeButton();
    // A button with a title, a background colour (none: no background) and a callback.
    static std::shared_ptr<SwipeButton> withTitle(std::string title, std::optional<Color> background,
                                                  Callback callback);

    const Callback& callback() const { return callback_; }
    void setCallback(Callback callback) { callback_ = std::move(callback); }
    // A fixed width; 0 lets the title decide.
    double buttonWidth() const { return width_; }
    void setButtonWidth(double width) { width_ = width < 0 ? 0 : width; }
    // The width the button takes beside the row.
    double effectiveWidth() const;

    // Runs the callback for `cell`; false (keep the buttons) without one.
    bool fire(TableViewCell& cell);

    bool handleTap(Point p) override;
    const char* className() const override { return "SwipeButton"; }

private:
    Callback callback_;
    double width_ = 0;
};

}  // namespace plat::ui
