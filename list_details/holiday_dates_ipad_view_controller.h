#pragma once
// The start and end date of one packing list, on a pad: two date pickers one above the other. The
// pickers keep the end on or after the start; nothing is written while they move. When the screen is
// about to disappear (closed, or dismissed by a tap outside its popover) the dates the user chose are
// written and announced; a confirmed deletion is final. Everything else is the phone screen's.
#include <memory>

#include "list_details/holiday_dates_view_controller.h"

namespace plat::ui {
class Label;
class StackView;
}  // namespace plat::ui

class AddHolidayDatesIpadViewController : public AddHolidayDatesViewController {
public:
    static constexpr double kPreferredWidth = 320;
    static constexpr double kPreferredHeight = 550;
    static constexpr double kStackSpacing = 5;
    static constexpr double kStackTopInset = 5;

    // A picker reported a date since the screen was made.
    bool somethingChanged = false;
    // The dates were deleted: the disappearing step writes the pickers' dates back no more.
    bool doDeleteDates = false;

    // Made on first use.
    std::shared_ptr<plat::ui::Label> startDateLabel();
    std::shared_ptr<plat::ui::DatePicker> startDatePicker();
    std::shared_ptr<plat::ui::Label> endDateLabel();
    std::shared_ptr<plat::ui::DatePicker> endDatePicker();

    // Once a picker was moved: writes the start when the start picker reported a date, the end when
    // the end picker reported one or followed the start, then announces the change.
    virtual void saveDates();

    // Always 320 x 550; a size set is passed on but changes nothing that is answered.
    plat::ui::Size preferredContentSize() const override { return {kPreferredWidth, kPreferredHeight}; }
    void setPreferredContentSize(plat::ui::Size size) override {
        AddHolidayDatesViewController::setPreferredContentSize(size);
    }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // Couples the two pickers by sender; writes nothing.
    void datePickerDidChooseDate(plat::ui::DatePicker& picker, double date) override;
    const char* className() const override { return "AddHolidayDatesIpadViewController"; }

protected:
    void deleteConfirmed() override;

private:
    std::shared_ptr<plat::ui::Label> makeTitleLabel(const char* key);
    std::shared_ptr<plat::ui::DatePicker> makePicker();

    std::shared_ptr<plat::ui::Label> startDateLabel_, endDateLabel_;
    std::shared_ptr<plat::ui::DatePicker> startDatePicker_, endDatePicker_;
    // Which pickers hold a date to write: only what the user chose, or what followed a choice.
    bool startDateChosen_ = false;
    bool endDateChosen_ = false;
};
