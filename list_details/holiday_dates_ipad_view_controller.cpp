#include "list_details/holiday_dates_ipad_view_controller.h"

#include <optional>

#include "base_screens/kit_table_view.h"
#include "foundation/localization.h"
#include "foundation/ui/color_scheme_manager.h"
#include "platform/ui/label.h"
#include "platform/ui/layout.h"
#include "platform/ui/stack_view.h"

using plat::ui::LayoutConstraint;

// --- Views made on first use ---

std::shared_ptr<plat::ui::Label> AddHolidayDatesIpadViewController::makeTitleLabel(const char* key) {
    auto label = plat::ui::make<plat::ui::Label>();
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    label->setText(localizedString(key));
    label->setTextAlignment(plat::ui::TextAlignment::center);
    return label;
}

std::shared_ptr<plat::ui::DatePicker> AddHolidayDatesIpadViewController::makePicker() {
    auto picker = plat::ui::make<plat::ui::DatePicker>();
    picker->setTranslatesAutoresizingMaskIntoConstraints(false);
    picker->setBackgroundColor(ColorSchemeManager::shared().secondaryBackgroundColor());
    picker->setTextColor(plat::ui::Color::label());
    picker->setMode(plat::ui::DatePickerMode::date);
    picker->setDateFormatTemplate(kDateFormatTemplate);
    picker->setDelegate(me());
    return picker;
}

std::shared_ptr<plat::ui::Label> AddHolidayDatesIpadViewController::startDateLabel() {
    if (!startDateLabel_) startDateLabel_ = makeTitleLabel("TXT_STARTDATE");
    return startDateLabel_;
}

std::shared_ptr<plat::ui::DatePicker> AddHolidayDatesIpadViewController::startDatePicker() {
    if (!startDatePicker_) startDatePicker_ = makePicker();
    return startDatePicker_;
}

std::shared_ptr<plat::ui::Label> AddHolidayDatesIpadViewController::endDateLabel() {
    if (!endDateLabel_) endDateLabel_ = makeTitleLabel("TXT_ENDDATE");
    return endDateLabel_;
}

std::shared_ptr<plat::ui::DatePicker> AddHolidayDatesIpadViewController::endDatePicker() {
    if (!endDatePicker_) endDatePicker_ = makePicker();
    return endDatePicker_;
}

// --- Screen ---

void AddHolidayDatesIpadViewController::viewDidLoad() {
    AddHolidayDatesViewController::viewDidLoad();
    // Both pickers stay on screen: no panel, and an empty table that takes no taps.
    pickerView()->removeFromSuperview();
    tableView()->setDelegate(nullptr);
    tableView()->setDataSource(nullptr);

    auto stack = plat::ui::make<plat::ui::StackView>();
    stack->setTranslatesAutoresizingMaskIntoConstraints(false);
    stack->setAxis(plat::ui::LayoutAxis::vertical);
    stack->setDistribution(plat::ui::StackViewDistribution::fill);
    stack->setAlignment(plat::ui::StackViewAlignment::fill);
    stack->setSpacing(kStackSpacing);
    auto root = view();
    root->addSubview(stack);
    LayoutConstraint::activate({stack->topAnchor().equalTo(root->topAnchor(), kStackTopInset),
                                stack->leadingAnchor().equalTo(root->leadingAnchor()),
                                stack->trailingAnchor().equalTo(root->trailingAnchor())});
    stack->addArrangedSubview(startDateLabel());
    stack->addArrangedSubview(startDatePicker());
    stack->addArrangedSubview(endDateLabel());
    stack->addArrangedSubview(endDatePicker());
}

void AddHolidayDatesIpadViewController::viewWillAppear(bool animated) {
    AddHolidayDatesViewController::viewWillAppear(animated);
    const double t = pickerSeconds(now());
    startDatePicker()->setDate(t, false);
    endDatePicker()->setMinimumDate(t);
    endDatePicker()->setDate(t, false);
}

void AddHolidayDatesIpadViewController::viewDidAppear(bool animated) {
    AddHolidayDatesViewController::viewDidAppear(animated);
    if (!holidayList) return;
    const auto start = holidayList->startDate();
    const auto end = holidayList->endDate();
    // A list with dates shows them as they are: the end's lower bound is its start (none without
    // one), never the moment the screen appeared, which would move a past end date.
    if (start || end)
        endDatePicker()->setMinimumDate(start ? std::optional<double>(pickerSeconds(*start)) : std::nullopt);
    if (start) startDatePicker()->setDate(pickerSeconds(*start), true);
    if (end) endDatePicker()->setDate(pickerSeconds(*end), true);
}

void AddHolidayDatesIpadViewController::viewWillDisappear(bool animated) {
    if (!doDeleteDates) saveDates();
    doDeleteDates = false;
    AddHolidayDatesViewController::viewWillDisappear(animated);
}

// --- Pickers ---

void AddHolidayDatesIpadViewController::datePickerDidChooseDate(plat::ui::DatePicker& picker, double) {
    auto start = startDatePicker();
    auto end = endDatePicker();
    if (&picker == start.get()) {
        const double s = start->date();
        startDateChosen_ = true;
        // The end's lower bound is the start before this move: a start moved past it takes the end
        // along. Without a bound yet (a list with only an end date) the end follows only when the
        // new start passes it.
        const auto bound = end->minimumDate();
        if (bound ? s > *bound : s > end->date()) {
            end->setDate(s, false);
            endDateChosen_ = true;
        }
        end->setMinimumDate(s);
        end->redraw();
    } else if (&picker == end.get()) {
        const double e = end->date();
        endDateChosen_ = true;
        // Only the picker follows: a start the user never chose is not written.
        if (start->date() > e) {
            start->setDate(e, false);
            start->redraw();
        }
    }
    somethingChanged = true;
}

void AddHolidayDatesIpadViewController::saveDates() {
    if (!somethingChanged) return;
    if (holidayList) {
        if (startDateChosen_) holidayList->setStartDate(storeDate(startDatePicker()->date()));
        if (endDateChosen_) holidayList->setEndDate(storeDate(endDatePicker()->date()));
    }
    sendListChanged();
}

void AddHolidayDatesIpadViewController::deleteConfirmed() {
    doDeleteDates = true;
    AddHolidayDatesViewController::deleteConfirmed();
}
