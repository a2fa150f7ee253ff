#pragma once
// A date picker. Dates are seconds since 1970-01-01 00:00 UTC. The shown date always lies within the
// minimum and maximum: setting it or the limits in code moves it there silently; a user's choice (the
// host's pickDate) is moved there too, then value-changed is sent and the delegate hears of it. A
// choice the app's clock cannot hold is refused.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/controls.h"

namespace plat::ui {

class DatePicker;
class Host;

enum class DatePickerMode { time, date, dateAndTime, countDownTimer };
enum class DatePickerStyle { automatic, wheels, compact, inlineStyle };

// The dates a person may choose, as the wall clock they read: the whole years the app's clock
// (nanoseconds since 1970 in 64 bits, about 1677-09-21 to 2262-04-11) holds, months inside its edges,
// so the instant of that wall clock in any zone stays inside too. 1678-01-01 00:00 to 2261-12-31
// 23:59:59, as seconds since 1970 read in UTC.
inline constexpr double kEarliestChoice = -9214560000.0;
inline constexpr double kLatestChoice = 9214646399.0;

class DatePickerDelegate {
public:
    virtual ~DatePickerDelegate() = default;
    // The user chose a date (already within the limits).
    virtual void datePickerDidChooseDate(DatePicker&, double date) {}
};

class DatePicker : public Control {
public:
    // Starts on the current time.
    DatePicker();
    explicit DatePicker(const Rect& frame);

    double date() const { return date_; }
    void setDate(double date, bool animated = false);
    // Whether the last setDate() asked for animation.
    bool wasLastSetAnimated() const { return lastSetAnimated_; }
    DatePickerMode mode() const { return mode_; }
    void setMode(DatePickerMode mode) { mode_ = mode; }
    DatePickerStyle preferredStyle() const { return style_; }
    // None: no limit on that side.
    const std::optional<double>& minimumDate() const { return minimum_; }
    void setMinimumDate(std::optional<double> date);
    const std::optional<double>& maximumDate() const { return maximum_; }
    void setMaximumDate(std::optional<double> date);
    // Minutes between the times offered (1 to 30).
    int minuteInterval() const { return minuteInterval_; }
    // The columns shown, as a date-format template ("yyyyMMMdd"); none: by the mode.
    const std::optional<std::string>& dateFormatTemplate() const { return template_; }
    void setDateFormatTemplate(std::optional<std::string> t) { template_ = std::move(t); }
    const std::optional<Color>& textColor() const { return textColor_; }
    void setTextColor(std::optional<Color> color) { textColor_ = std::move(color); }
    // Draws the columns again (after a change of locale or colours).
    void redraw() { setNeedsLayout(); }

    std::shared_ptr<DatePickerDelegate> delegate() const { return delegate_.lock(); }
    // Held weakly.
    void setDelegate(const std::shared_ptr<DatePickerDelegate>& delegate) { delegate_ = delegate; }

    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override { return sizeThatFits({}); }
    // The picker is a set of wheels, not a button: taps alone change nothing.
    bool handleTap(Point) override { return isEnabled(); }
    const char* className() const override { return "DatePicker"; }

private:
    friend class Host;
    // The user's choice. False while disabled, and for a date the app's clock cannot hold (it would
    // wrap into another century there).
    bool userChoose(double date);
    double clamped(double date) const;

    double date_;
    bool lastSetAnimated_ = false;
    DatePickerMode mode_ = DatePickerMode::dateAndTime;
    DatePickerStyle style_ = DatePickerStyle::automatic;
    std::optional<double> minimum_, maximum_;
    int minuteInterval_ = 1;
    std::optional<std::string> template_;
    std::optional<Color> textColor_;
    std::weak_ptr<DatePickerDelegate> delegate_;
};

}  // namespace plat::ui
