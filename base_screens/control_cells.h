#pragma once
// Cells of the row-dictionary screens that hold one control and report its changes: an inline date
// picker, optionally preset, and a segmented control built from a list of titles. The screen sets them
// up in its cell-for-row step; reuse keeps the callback, the date and the segments. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base_screens/kit_table_view.h"
#include "platform/ui/date_picker.h"
#include "platform/ui/segmented_control.h"

class KITDatePickerTableViewCell : public KITTableViewCell {
public:
    using KITTableViewCell::KITTableViewCell;

    // Seconds since 1970; the screen may set mode, limits and style on it.
    std::shared_ptr<plat::ui::DatePicker> datePicker();
    // Called with the date the picker now shows.
    std::function<void(double date)> dateChangedBlock;
    const std::optional<double>& preselectedDate() const { return preselectedDate_; }
    // A date is shown at once, without animation; none leaves the picker as it is.
    void setPreselectedDate(std::optional<double> date);

    void onDateChanged(plat::ui::Control& sender);
    void setupCell() override;
    const char* className() const override { return "KITDatePickerTableViewCell"; }

private:
    std::shared_ptr<plat::ui::DatePicker> datePicker_;
    std::optional<double> preselectedDate_;
};

class KITSegmentedControlTableViewCell : public KITTableViewCell {
public:
    using KITTableViewCell::KITTableViewCell;

    // The screen sets the selected segment on it.
    std::shared_ptr<plat::ui::SegmentedControl> segmentedControl();
    // Called with the control, whose selected index is already the new one.
    std::function<void(plat::ui::SegmentedControl& control)> valueChangedBlock;
    const std::optional<std::vector<std::string>>& segmentTitles() const { return segmentTitles_; }
    // A list replaces every segment by one per title, in order (the selection is not set here); none
    // leaves the segments as they are.
    void setSegmentTitles(std::optional<std::vector<std::string>> titles);

    // Prints one debug line, then calls the callback.
    void onSegmentChanged(plat::ui::Control& sender);
    void setupCell() override;
    const char* className() const override { return "KITSegmentedControlTableViewCell"; }

private:
    std::shared_ptr<plat::ui::SegmentedControl> segmentedControl_;
    std::optional<std::vector<std::string>> segmentTitles_;
};

// Registers the cells above in the shared cell registry under their plain class names.
void KITRegisterControlCellClasses();
