/*
 * Keeps one stored date inside two optional limits by passing each later date or limit change
 * through clamped(). userChoose() stores the date before it notifies, so a listener that reads
 * date() gets the new value.
 */
#include "platform/ui/date_picker.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace plat::ui {

namespace {
double wallClockNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}
}  // namespace

DatePicker::DatePicker() : date_(wallClockNow()) {}
DatePicker::DatePicker(const Rect& frame) : Control(frame), date_(wallClockNow()) {}

double DatePicker::clamped(double date) const {
    // The minimum is applied last, so it wins if the limits cross: with maximum 10 and minimum 20,
    // 15 becomes 10 and then 20.
    if (maximum_ && date > *maximum_) date = *maximum_;
    if (minimum_ && date < *minimum_) date = *minimum_;
    return date;
}

void DatePicker::setDate(double date, bool animated) {
    date_ = clamped(date);
    lastSetAnimated_ = animated;
}

void DatePicker::setMinimumDate(std::optional<double> date) {
    minimum_ = date;
    date_ = clamped(date_);
}

void DatePicker::setMaximumDate(std::optional<double> date) {
    maximum_ = date;
    date_ = clamped(date_);
}

bool DatePicker::userChoose(double date) {
    if (!isEnabled()) return false;
    const double clockEdge = std::chrono::duration<double>(std::chrono::system_clock::duration::max()).count();
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused too.
    if (!(std::fabs(date) < clockEdge)) return false;
    // A listener may drop the last outside reference; this one lasts through the delegate call.
    auto keep = shared_from_this();
    date_ = clamped(date);
    sendActions(control_event::valueChanged);
    if (auto d = delegate()) d->datePickerDidChooseDate(*this, date_);
    return true;
}

Size DatePicker::sizeThatFits(Size size) const {
    double width = size.width > 0 ? size.width : 320;
    return {width, style_ == DatePickerStyle::compact ? 34.0 : 216.0};
}

}  // namespace plat::ui
