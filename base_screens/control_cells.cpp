/*
 * Puts a date picker or a segmented control into a table row and passes the user's changes on to a
 * callback. The getter makes the control on first use and wires the cell as its target; setupCell
 * and the setters go through that getter, so a date or titles may be given before or after set-up.
 * A change runs from the control to the cell's handler and on to the callback, if one is set. The
 * lazily filled members have no lock, which is why these methods insist on the main thread.
 */
#include "base_screens/control_cells.h"

#include <utility>

#include "foundation/ui/color_scheme_manager.h"
#include "platform/runtime/invariant.h"
#include "platform/runtime/log.h"
#include "platform/ui/cell_registry.h"
#include "platform/ui/layout.h"

using plat::ui::LayoutConstraint;

// --- KITDatePickerTableViewCell ---

std::shared_ptr<plat::ui::DatePicker> KITDatePickerTableViewCell::datePicker() {
    KIT_ASSERT_MAIN_THREAD();
    if (datePicker_) return datePicker_;
    auto picker = plat::ui::make<plat::ui::DatePicker>();
    picker->setTranslatesAutoresizingMaskIntoConstraints(false);
    picker->setBackgroundColor(ColorSchemeManager::shared().secondaryBackgroundColor());
    // shared_from_this() needs a cell already owned by a shared_ptr, so this getter must not be
    // reached from a constructor. The cast gives back the cell's own type, which the member
    // function pointer needs.
    picker->addTarget(std::dynamic_pointer_cast<KITDatePickerTableViewCell>(shared_from_this()),
                      "onDateChanged:", &KITDatePickerTableViewCell::onDateChanged,
                      plat::ui::control_event::valueChanged);
    datePicker_ = picker;
    return datePicker_;
}

void KITDatePickerTableViewCell::setPreselectedDate(std::optional<double> date) {
    KIT_ASSERT_MAIN_THREAD();
    // Passing none clears the stored date but not the picker, so the two can differ afterwards.
    preselectedDate_ = date;
    if (date) datePicker()->setDate(*date, false);
}

void KITDatePickerTableViewCell::onDateChanged(plat::ui::Control&) {
    KIT_ASSERT_MAIN_THREAD();
    // The block runs from a local copy, so it may replace or clear dateChangedBlock while it is
    // running.
    if (auto block = dateChangedBlock) block(datePicker()->date());
}

void KITDatePickerTableViewCell::setupCell() {
    KIT_ASSERT_MAIN_THREAD();
    KITTableViewCell::setupCell();
    setSelectionStyle(plat::ui::CellSelectionStyle::none);
    auto content = contentView();
    auto picker = datePicker();
    content->addSubview(picker);
    // Top and bottom insets of 10 let the picker set the row's height: a picker 200 high asks for
    // 220.
    LayoutConstraint::activate({picker->centerXAnchor().equalTo(content->centerXAnchor()),
                                picker->centerYAnchor().equalTo(content->centerYAnchor()),
                                picker->topAnchor().equalTo(content->topAnchor(), 10),
                                content->bottomAnchor().equalTo(picker->bottomAnchor(), 10),
                                picker->leadingAnchor().equalTo(content->leadingAnchor()),
                                content->trailingAnchor().equalTo(picker->trailingAnchor())});
}

// --- KITSegmentedControlTableViewCell ---

std::shared_ptr<plat::ui::SegmentedControl> KITSegmentedControlTableViewCell::segmentedControl() {
    KIT_ASSERT_MAIN_THREAD();
    if (segmentedControl_) return segmentedControl_;
    auto control = plat::ui::make<plat::ui::SegmentedControl>();
    control->setTranslatesAutoresizingMaskIntoConstraints(false);
    control->addTarget(std::dynamic_pointer_cast<KITSegmentedControlTableViewCell>(shared_from_this()),
                       "onSegmentChanged:", &KITSegmentedControlTableViewCell::onSegmentChanged,
                       plat::ui::control_event::valueChanged);
    segmentedControl_ = control;
    return segmentedControl_;
}

void KITSegmentedControlTableViewCell::setSegmentTitles(std::optional<std::vector<std::string>> titles) {
    KIT_ASSERT_MAIN_THREAD();
    segmentTitles_ = std::move(titles);
    if (!segmentTitles_) return;
    auto control = segmentedControl();
    // A reused cell still has its former segments; without this the new titles would be inserted
    // in front of them.
    control->removeAllSegments();
    int index = 0;
    for (const auto& title : *segmentTitles_) control->insertSegment(title, index++, false);
}

void KITSegmentedControlTableViewCell::onSegmentChanged(plat::ui::Control&) {
    KIT_ASSERT_MAIN_THREAD();
    auto control = segmentedControl();
    APPLOG_DEBUG("\"segment changed to {}\"", control->selectedSegmentIndex());
    if (auto block = valueChangedBlock) block(*control);
}

void KITSegmentedControlTableViewCell::setupCell() {
    KIT_ASSERT_MAIN_THREAD();
    KITTableViewCell::setupCell();
    setSelectionStyle(plat::ui::CellSelectionStyle::none);
    auto content = contentView();
    auto control = segmentedControl();
    content->addSubview(control);
    // With no leading or trailing pin the control keeps its own width and stays centred, unlike
    // the date picker, which spans the row.
    LayoutConstraint::activate({control->centerXAnchor().equalTo(content->centerXAnchor()),
                                control->centerYAnchor().equalTo(content->centerYAnchor()),
                                control->topAnchor().equalTo(content->topAnchor(), 10),
                                content->bottomAnchor().equalTo(control->bottomAnchor(), 10)});
}

void KITRegisterControlCellClasses() {
    auto& registry = plat::ui::CellRegistry::shared();
    // The literals equal what className() returns; change both together.
    registry.registerClass<KITDatePickerTableViewCell>("KITDatePickerTableViewCell");
    registry.registerClass<KITSegmentedControlTableViewCell>("KITSegmentedControlTableViewCell");
}
