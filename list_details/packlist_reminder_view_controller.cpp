/*
 * Lets the user choose when to be reminded of a packing list, either as a date or as a number of
 * days from today or from a travel date. Both ways end in currentAbsoluteDate: absoluteDatePicked
 * stores the picked date, and applyWheel turns the two wheel columns into one through
 * applyRelativeDate. somethingChanged, wheelPickPending_ and doNotSave then decide what
 * viewWillDisappear does, which is where the reminder is stored and scheduled. Deleting sets
 * doNotSave before closing, so that leaving the screen does not bring the reminder back.
 */
#include "list_details/packlist_reminder_view_controller.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <utility>

#include <fmt/chrono.h>

#include "base_screens/control_cells.h"
#include "base_screens/kit_table_view.h"
#include "base_screens/leave_screen.h"
#include "foundation/calendar_date.h"
#include "foundation/extension_services.h"
#include "foundation/localization.h"
#include "foundation/ui/alerts.h"
#include "foundation/ui/color_scheme_manager.h"
#include "model/core_data_helper.h"
#include "platform/runtime/invariant.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/date_picker.h"
#include "platform/ui/font.h"
#include "platform/ui/label.h"
#include "platform/ui/layout.h"
#include "platform/ui/presentation.h"
#include "platform/ui/segmented_control.h"

using plat::ui::LayoutConstraint;

namespace {

// The wheel's columns: the number of days on the left, the reference date on the right.
constexpr int kDayComponent = 0;
constexpr int kOptionComponent = 1;

// The date picker counts seconds since 1970.
double secondsSince1970(std::chrono::system_clock::time_point date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}
std::chrono::system_clock::time_point dateFromSeconds(double seconds) {
    // Within the dates the picker offers: never wrapped around the clock's 64 bits.
    seconds = std::clamp(seconds, plat::ui::kEarliestChoice, plat::ui::kLatestChoice);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds)));
}

// Dates in the diagnostics, in UTC.
std::string logText(std::chrono::system_clock::time_point date) {
    // Whole seconds are enough for the log. The fixed +0000 in the format is correct because
    // gmtime breaks the time down in UTC.
    std::time_t t = std::chrono::system_clock::to_time_t(date);
    return fmt::format("{:%Y-%m-%d %H:%M:%S} +0000", fmt::gmtime(t));
}

}  // namespace

std::optional<KITPacklistReminderRelativeDateOption> KITPacklistReminderRelativeDateOptionFromRawValue(int rawValue) {
    KIT_ASSERT_MAIN_THREAD();
    // The cast below checks nothing, so numbers outside 0 to 3 are turned away first; 4 gives
    // nullopt.
    if (rawValue < 0 || rawValue > 3) return std::nullopt;
    return static_cast<KITPacklistReminderRelativeDateOption>(rawValue);
}

const char* KITPacklistReminderRelativeDateOptionTitleKey(KITPacklistReminderRelativeDateOption option) {
    KIT_ASSERT_MAIN_THREAD();
    switch (option) {
        case KITPacklistReminderRelativeDateOption::fromNow: return "TXT_DAYS_FROM_NOW";
        case KITPacklistReminderRelativeDateOption::beforeTravelStart: return "TXT_DAYS_BEFORE_TRAVEL_START";
        case KITPacklistReminderRelativeDateOption::afterTravelStart: return "TXT_DAYS_AFTER_TRAVEL_START";
        case KITPacklistReminderRelativeDateOption::afterTravelEnd: return "TXT_DAYS_AFTER_TRAVEL_END";
    }
    // Reached just for a value that is none of the enumerators, which a cast can produce. The
    // switch has no default, so compilers can warn when a new option lacks its title.
    return "TXT_DAYS_FROM_NOW";
}

// --- Creation ---

KITPacklistReminderViewController::KITPacklistReminderViewController(HolidayListPtr packList)
    : currentAbsoluteDate(Dates::today()), packList_(std::move(packList)) {
    KIT_ASSERT_MAIN_THREAD();
}

void KITPacklistReminderViewController::init() {
    KIT_ASSERT_MAIN_THREAD();
    KITBaseTableViewController::init();
    // The base class is named on purpose, which bypasses the override below and sets the size
    // directly.
    KITBaseTableViewController::setPreferredContentSize({kPreferredWidth, kPreferredHeight});
    prepareDates();
}

void KITPacklistReminderViewController::setPreferredContentSize(plat::ui::Size size) {
    KIT_ASSERT_MAIN_THREAD();
    // Passed on, but the screen keeps answering its own size.
    KITBaseTableViewController::setPreferredContentSize(size);
}

std::shared_ptr<KITPacklistReminderViewController> KITPacklistReminderViewController::self() {
    return std::static_pointer_cast<KITPacklistReminderViewController>(selfController());
}

// Works out which options the wheel offers and which date the screen starts with. Both follow from
// the list's dates at this moment; the options are not rebuilt when those dates change later.
void KITPacklistReminderViewController::prepareDates() {
    KIT_ASSERT_MAIN_THREAD();
    // An option's position in this list is its row on the wheel, and that need not equal its raw
    // value. A list with just an end date offers fromNow in row 0 and afterTravelEnd in row 1, so
    // a row has to be translated through the list, not cast.
    availableRelativeDateOptions = {RelativeDateOption::fromNow};
    std::optional<Date> start = packList_ ? packList_->startDate() : std::nullopt;
    std::optional<Date> end = packList_ ? packList_->endDate() : std::nullopt;
    if (start) {
        availableRelativeDateOptions.push_back(RelativeDateOption::beforeTravelStart);
        availableRelativeDateOptions.push_back(RelativeDateOption::afterTravelStart);
    }
    if (end) availableRelativeDateOptions.push_back(RelativeDateOption::afterTravelEnd);

    // A stored reminder wins over the proposals. Otherwise a trip starting on 10 July proposes 9
    // July at noon, and a list without a start date proposes noon tomorrow.
    if (auto stored = packList_ ? packList_->notificationDate() : std::nullopt)
        currentAbsoluteDate = *stored;
    else if (start)
        currentAbsoluteDate = noonDate(*start, -1);
    else
        currentAbsoluteDate = noonDate(Dates::today(), 1);
}

KITPacklistReminderViewController::Date KITPacklistReminderViewController::noonDate(Date date, int days) const {
    KIT_ASSERT_MAIN_THREAD();
    // Calendar days, then noon: a fixed 86400 s per day would land an hour off 12:00 across a
    // daylight-saving change. Both steps answer the date itself when the calendar fails.
    return Dates::atNoon(days == 0 ? date : Dates::dateByAdding(date, days));
}

void KITPacklistReminderViewController::applyRelativeDate(int days, RelativeDateOption option) {
    KIT_ASSERT_MAIN_THREAD();
    std::optional<Date> base;
    // The wheel counts upwards from 0, so just the "before" option turns the sign. With a start on
    // 10 July and 3 days chosen, "before" gives 7 July and "after" gives 13 July, both at noon.
    int offset = days;
    switch (option) {
        case RelativeDateOption::fromNow: base = Dates::today(); break;
        case RelativeDateOption::beforeTravelStart:
            base = packList_ ? packList_->startDate() : std::nullopt;
            offset = -days;
            break;
        case RelativeDateOption::afterTravelStart: base = packList_ ? packList_->startDate() : std::nullopt; break;
        case RelativeDateOption::afterTravelEnd: base = packList_ ? packList_->endDate() : std::nullopt; break;
    }
    // The travel date can be gone by now although the option was offered, for instance after a
    // merge. The reminder date and somethingChanged then stay as they were.
    if (!base) {
        APPLOG_WARN("reminder: the list has no date for option {}", static_cast<int>(option));
        return;
    }
    currentAbsoluteDate = noonDate(*base, offset);
    somethingChanged = true;
    APPLOG_DEBUG("new absolute date: {}", logText(currentAbsoluteDate));
}

// --- Screen ---

std::shared_ptr<plat::ui::BarButtonItem> KITPacklistReminderViewController::deleteButton() {
    KIT_ASSERT_MAIN_THREAD();
    if (deleteButton_) return deleteButton_;
    // Held weakly because the screen owns the button and, through it, this handler.
    std::weak_ptr<KITPacklistReminderViewController> weakSelf = self();
    deleteButton_ =
        plat::ui::BarButtonItem::withTitle(localizedString("TXT_DELETE_REMINDER"), plat::ui::BarButtonItemStyle::plain,
                                           [weakSelf](plat::ui::BarButtonItem&) {
                                               if (auto s = weakSelf.lock()) s->onDeleteReminderButtonPressed();
                                           });
    return deleteButton_;
}

void KITPacklistReminderViewController::viewDidLoad() {
    KIT_ASSERT_MAIN_THREAD();
    KITBaseTableViewController::viewDidLoad();
    setTitle(localizedString("TXT_PACKING_NOTIFICATION"));
    std::weak_ptr<KITPacklistReminderViewController> weakSelf = self();
    navigationItem()->setLeftBarButtonItem(plat::ui::BarButtonItem::withTitle(
        localizedString("TXT_CLOSE"), plat::ui::BarButtonItemStyle::plain, [weakSelf](plat::ui::BarButtonItem&) {
            if (auto s = weakSelf.lock()) s->onCloseButtonPressed();
        }));
    setToolbarItems(
        {plat::ui::BarButtonItem::flexibleSpace(), deleteButton(), plat::ui::BarButtonItem::flexibleSpace()});
    // With scrolling off, a vertical drag on a wheel or beside it cannot move the table.
    tableView()->setScrollEnabled(false);
}

void KITPacklistReminderViewController::syncMergeDidFinish() {
    KIT_ASSERT_MAIN_THREAD();
    KITLeaveScreenIfGone(*this, packList_);
}

void KITPacklistReminderViewController::reloadTableData() {
    KIT_ASSERT_MAIN_THREAD();
    // The sections are built anew for the current mode. Without clearing them first, each reload
    // would add another pair of rows.
    tableSections.clear();
    auto section = KITMakeSection();
    auto segments = KITDictionary::make();
    segments->set(ZRBaseTableViewKeyRowClass, "KITSegmentedControlTableViewCell");
    segments->set(ZRBaseTableViewKeyRowUnselectable, true);
    section->addRow(segments);
    auto entry = KITDictionary::make();
    // The date picker row is named by class and leaves its creation to the base class. The wheel
    // row hands over a finished cell that this screen keeps, so the wheel's position survives a
    // change to the other mode and back.
    if (currentMode == KITPacklistReminderViewMode::absolute)
        entry->set(ZRBaseTableViewKeyRowClass, "KITDatePickerTableViewCell");
    else
        entry->set(ZRBaseTableViewKeyRowCell, relativeDateCell());
    entry->set(ZRBaseTableViewKeyRowUnselectable, true);
    section->addRow(entry);
    tableSections.push_back(section);
    tableView()->reloadData();
}

std::shared_ptr<plat::ui::TableViewCell> KITPacklistReminderViewController::cellForRow(
    plat::ui::TableView& table, const plat::ui::IndexPath& indexPath) {
    KIT_ASSERT_MAIN_THREAD();
    // The base class supplies the cell from the row dictionaries; the casts below then recognise
    // the two kinds that need values and callbacks. The wheel's cell matches neither and is
    // returned unchanged.
    auto cell = KITBaseTableViewController::cellForRow(table, indexPath);
    std::weak_ptr<KITPacklistReminderViewController> weakSelf = self();
    if (auto dateCell = std::dynamic_pointer_cast<KITDatePickerTableViewCell>(cell)) {
        // Starts from the shared date, so a date worked out on the wheel is what the absolute
        // picker shows after a change of mode.
        dateCell->setPreselectedDate(secondsSince1970(currentAbsoluteDate));
        dateCell->dateChangedBlock = [weakSelf](double date) {
            if (auto s = weakSelf.lock()) s->absoluteDatePicked(dateFromSeconds(date));
        };
    } else if (auto segmentCell = std::dynamic_pointer_cast<KITSegmentedControlTableViewCell>(cell)) {
        // The order of these titles has to follow the raw values of the modes, because the segment
        // index is cast to a mode and back.
        segmentCell->setSegmentTitles(
            std::vector<std::string>{localizedString("TXT_ABSOLUTE_DATE"), localizedString("TXT_RELATIVE_DATE")});
        segmentCell->segmentedControl()->setSelectedSegmentIndex(static_cast<int>(currentMode));
        segmentCell->valueChangedBlock = [weakSelf](plat::ui::SegmentedControl& control) {
            if (auto s = weakSelf.lock()) s->segmentChanged(control);
        };
    }
    return cell;
}

void KITPacklistReminderViewController::absoluteDatePicked(Date date) {
    currentAbsoluteDate = date;
    somethingChanged = true;
    // Drops the wheel's claim on the date. If the user picks 3 days before the start, then chooses
    // 20 July in the absolute mode and goes back to the wheel, leaving the screen must keep 20
    // July and not work the wheel out again.
    wheelPickPending_ = false;
    APPLOG_DEBUG("new reminder date: {}", logText(date));
    // The wheel may not exist yet, as it is made when the relative mode is first shown. If it
    // does, both columns return to their first row, since they no longer describe the date.
    if (relativeDatePicker_) {
        relativeDatePicker_->selectRow(0, kDayComponent, false);
        relativeDatePicker_->selectRow(0, kOptionComponent, false);
    }
}

void KITPacklistReminderViewController::segmentChanged(plat::ui::SegmentedControl& control) {
    const int index = control.selectedSegmentIndex();
    APPLOG_DEBUG("new segment index: {}", index);
    // An index that stands for no segment, such as -1, changes nothing.
    if (index == 0 || index == 1) switchMode(static_cast<KITPacklistReminderViewMode>(index));
}

void KITPacklistReminderViewController::switchMode(KITPacklistReminderViewMode mode) {
    KIT_ASSERT_MAIN_THREAD();
    // The mode changes at once and the table follows after the delay. After two quick changes both
    // queued reloads read the mode as it is when they run, so the table ends up showing the last
    // one. The strong pointer keeps the screen alive until its reload.
    currentMode = mode;
    plat::rt::MainQueue::shared().after(kModeSwitchReloadDelay,
                                        [strongSelf = self()] { strongSelf->reloadTableData(); });
}

// --- Relative wheel ---

std::shared_ptr<KITTableViewCell> KITPacklistReminderViewController::relativeDateCell() {
    KIT_ASSERT_MAIN_THREAD();
    // The one cell is kept along with its picker. applyWheel reads the chosen rows from that
    // picker, so a new one would lose the user's choice.
    if (relativeDateTableViewCell_) return relativeDateTableViewCell_;
    auto cell = plat::ui::make<KITTableViewCell>(plat::ui::CellStyle::defaultStyle, kRelativeDateCellIdentifier);
    auto picker = plat::ui::make<plat::ui::PickerView>();
    picker->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto screen = self();
    picker->setDataSource(screen);
    picker->setDelegate(screen);
    picker->setBackgroundColor(ColorSchemeManager::shared().secondaryBackgroundColor());
    auto content = cell->contentView();
    content->addSubview(picker);
    // The 10 points above and below the picker tie the cell's height to the picker's own.
    LayoutConstraint::activate({picker->centerXAnchor().equalTo(content->centerXAnchor()),
                                picker->centerYAnchor().equalTo(content->centerYAnchor()),
                                picker->topAnchor().equalTo(content->topAnchor(), 10),
                                picker->leadingAnchor().equalTo(content->leadingAnchor(), 0),
                                content->bottomAnchor().equalTo(picker->bottomAnchor(), 10),
                                content->trailingAnchor().equalTo(picker->trailingAnchor(), 0)});
    relativeDatePicker_ = picker;
    relativeDateTableViewCell_ = cell;
    return cell;
}

int KITPacklistReminderViewController::numberOfRows(plat::ui::PickerView&, int component) {
    KIT_ASSERT_MAIN_THREAD();
    // Rows run from 0 to kNumberOfDays - 1, and the row number is itself the number of days;
    // titleForRow and applyWheel both depend on that.
    if (component == kDayComponent) return kNumberOfDays;
    if (component == kOptionComponent) return static_cast<int>(availableRelativeDateOptions.size());
    return 0;
}

std::optional<std::string> KITPacklistReminderViewController::titleForRow(plat::ui::PickerView&, int row,
                                                                          int component) {
    KIT_ASSERT_MAIN_THREAD();
    if (component == kDayComponent && row >= 0 && row < kNumberOfDays) return std::to_string(row);
    if (component == kOptionComponent && row >= 0 && row < static_cast<int>(availableRelativeDateOptions.size()))
        return localizedString(KITPacklistReminderRelativeDateOptionTitleKey(availableRelativeDateOptions[row]));
    // Also the answer for a column or row outside the wheel, which keeps the option list from
    // being read past its end.
    return std::nullopt;
}

std::shared_ptr<plat::ui::View> KITPacklistReminderViewController::viewForRow(plat::ui::PickerView& picker, int row,
                                                                              int component,
                                                                              std::shared_ptr<plat::ui::View> reusing) {
    KIT_ASSERT_MAIN_THREAD();
    auto label = std::dynamic_pointer_cast<plat::ui::Label>(reusing);
    if (!label) {
        label = plat::ui::make<plat::ui::Label>();
        label->setBackgroundColor(plat::ui::Color::clear());
        label->setFont(plat::ui::Font::systemFont(kRowFontSize));
        label->setAdjustsFontSizeToFitWidth(true);
        label->setMinimumScaleFactor(kRowMinimumScaleFactor);
    }
    // Set outside the block above because a label handed back for reuse may have served the other
    // column.
    label->setTextAlignment(component == kDayComponent ? plat::ui::TextAlignment::center
                                                       : plat::ui::TextAlignment::left);
    label->setText(titleForRow(picker, row, component));
    return label;
}

double KITPacklistReminderViewController::widthForComponent(plat::ui::PickerView& picker, int component) {
    KIT_ASSERT_MAIN_THREAD();
    if (component == kDayComponent) return kDayColumnWidth;
    // The option column gets the width left over by the day column and the gap between the two.
    return picker.frame().width() - (kDayColumnWidth + kColumnSpacing);
}

void KITPacklistReminderViewController::didSelectRow(plat::ui::PickerView& picker, int row, int component) {
    KIT_ASSERT_MAIN_THREAD();
    if (component == kDayComponent)
        APPLOG_DEBUG("day chosen: {}", row);
    else if (auto title = titleForRow(picker, row, component))
        APPLOG_DEBUG("dateoption chosen: {}", *title);
    // Moving either column recalculates the date from both. The pending mark is set just when the
    // rows could be used, and it tells viewWillDisappear that the wheel was the last to choose.
    if (applyWheel()) wheelPickPending_ = true;
}

// Reads both columns and passes them on as days and option. The result tells whether the rows were
// valid, not whether the list had a date for the option; it is false as long as no wheel has been
// made.
bool KITPacklistReminderViewController::applyWheel() {
    if (!relativeDatePicker_) return false;
    const int days = relativeDatePicker_->selectedRow(kDayComponent);
    const int optionRow = relativeDatePicker_->selectedRow(kOptionComponent);
    if (days < 0 || optionRow < 0 || optionRow >= static_cast<int>(availableRelativeDateOptions.size())) return false;
    applyRelativeDate(days, availableRelativeDateOptions[optionRow]);
    return true;
}

// --- Leaving, closing, deleting ---

void KITPacklistReminderViewController::viewWillDisappear(bool animated) {
    KIT_ASSERT_MAIN_THREAD();
    // A list another device deleted gets no reminder.
    if (!doNotSave && somethingChanged && packList_ && !packList_->isDeleted()) {
        // Works the date out once more, because what it counts from may have moved since the pick:
        // with the screen open past midnight, "2 days from now" means a day later, and a merge may
        // have brought a new travel start.
        if (currentMode == KITPacklistReminderViewMode::relative && wheelPickPending_) applyWheel();
        // A past date is just noted in the log; it is stored and handed on for scheduling like the
        // others.
        if (currentAbsoluteDate < Dates::today())
            APPLOG_INFO("reminder: {} lies in the past and will not fire", logText(currentAbsoluteDate));
        packList_->setNotificationDate(currentAbsoluteDate);
        // Without a uuid the reminder would go under the shared default identifier, replace other
        // lists' reminders and could never be removed again.
        packList_->fillMissingUuid();
        packList_->scheduleReminder(currentAbsoluteDate);
    }
    // Runs on each way out, also when no reminder was set here, and so writes the context's other
    // pending changes as well.
    KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait();
    KITBaseTableViewController::viewWillDisappear(animated);
}

void KITPacklistReminderViewController::onCloseButtonPressed() {
    KIT_ASSERT_MAIN_THREAD();
    auto d = delegate.lock();
    if (!d) return;
    std::weak_ptr<KITPacklistReminderViewControllerDelegate> weakDelegate = d;
    // The delegate is held weakly, but the screen strongly: the notice passes a reference to it
    // and may run when the dismissal is over and nothing else holds the screen.
    auto closed = [weakDelegate, strongSelf = self()] {
        if (auto dd = weakDelegate.lock()) dd->packlistReminderViewControllerDidClose(*strongSelf);
    };
    if (auto presenter = std::dynamic_pointer_cast<plat::ui::ViewController>(d))
        presenter->dismiss(true, closed);
    else
        closed();
}

void KITPacklistReminderViewController::onDeleteReminderButtonPressed() {
    KIT_ASSERT_MAIN_THREAD();
    auto sheet = KITAlertController::alertControllerWithTitle(localizedString("TXT_REALLY_DELETE_REMINDER"),
                                                              std::nullopt, plat::ui::AlertStyle::actionSheet);
    std::weak_ptr<KITPacklistReminderViewController> weakSelf = self();
    sheet->addAction(plat::ui::AlertAction::create(
        localizedString("TXT_DELETE"), plat::ui::AlertActionStyle::destructive, [weakSelf](plat::ui::AlertAction&) {
            if (auto s = weakSelf.lock()) s->deleteReminder();
        }));
    sheet->addAction(
        plat::ui::AlertAction::create(localizedString("TXT_CANCEL"), plat::ui::AlertActionStyle::cancel, nullptr));
    // Gives the sheet its anchor where it is shown as a popover.
    if (auto popover = sheet->popoverPresentationController()) popover->setBarButtonItem(deleteButton());
    present(sheet, true);
}

void KITPacklistReminderViewController::deleteReminder() {
    if (packList_) {
        packList_->setNotificationDate(std::nullopt);
        // The list's uuid is the identifier of its pending notification. A list without one has
        // nothing to look up, so just the stored date is cleared.
        if (auto uuid = packList_->uuid())
            NotificationManager::shared()->removePendingNotificationRequestsWithIdentifiers({*uuid});
    }
    KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait();
    // Must be set before closing. The dismissal leads to viewWillDisappear, which would otherwise
    // store and schedule the reminder again if the user had changed the date before deleting it.
    doNotSave = true;
    onCloseButtonPressed();
}
