#pragma once
// The reminder screen of one packing list: the user picks the reminder's date and time directly, or a
// number of days from now, before or after the trip's start, or after its end (those always at 12:00),
// or deletes the reminder. The date is stored and scheduled as the screen goes away; the screen never
// closes itself: its delegate dismisses it. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base_screens/kit_base_table_view_controller.h"
#include "model/holiday_list.h"
#include "platform/ui/picker_view.h"

namespace plat::ui {
class BarButtonItem;
class SegmentedControl;
}  // namespace plat::ui
class KITTableViewCell;
class KITPacklistReminderViewController;

// Which entry row the screen shows; the raw values are the segments' indexes.
enum class KITPacklistReminderViewMode : int { absolute = 0, relative = 1 };

// What the relative wheel counts its days from.
enum class KITPacklistReminderRelativeDateOption : int {
    fromNow = 0,
    beforeTravelStart = 1,
    afterTravelStart = 2,
    afterTravelEnd = 3,
};

// The option of a raw value; none for a value outside 0 to 3.
std::optional<KITPacklistReminderRelativeDateOption> KITPacklistReminderRelativeDateOptionFromRawValue(int rawValue);
// The option's "GUI" key ("TXT_DAYS_FROM_NOW" ...).
const char* KITPacklistReminderRelativeDateOptionTitleKey(KITPacklistReminderRelativeDateOption option);

// Held weakly by the screen.
class KITPacklistReminderViewControllerDelegate {
public:
    virtual ~KITPacklistReminderViewControllerDelegate() = default;
    // After the screen was dismissed (by the delegate, when it is a screen).
    virtual void packlistReminderViewControllerDidClose(KITPacklistReminderViewController& controller) = 0;
};

class KITPacklistReminderViewController : public KITBaseTableViewController,
                                          public plat::ui::PickerViewDataSource,
                                          public plat::ui::PickerViewDelegate {
public:
    using Date = HolidayList::Date;
    using RelativeDateOption = KITPacklistReminderRelativeDateOption;

    static constexpr double kPreferredWidth = 320;
    static constexpr double kPreferredHeight = 330;
    static constexpr int kNumberOfDays = 1000;
    static constexpr double kDayColumnWidth = 55;
    // Between the two wheels: the option column is the picker's width less both.
    static constexpr double kColumnSpacing = 10;
    static constexpr double kRowFontSize = 20;
    static constexpr double kRowMinimumScaleFactor = 0.5;
    static constexpr double kModeSwitchReloadDelay = 0.3;
    static constexpr const char* kRelativeDateCellIdentifier = "RelativeDateTableViewCell";

    // The only way to make the screen (through plat::ui::make, which then runs init()).
    explicit KITPacklistReminderViewController(HolidayListPtr packList);
    // The base initialisation, then prepareDates().
    void init() override;

    std::weak_ptr<KITPacklistReminderViewControllerDelegate> delegate;
    const HolidayListPtr& packList() const { return packList_; }
    KITPacklistReminderViewMode currentMode = KITPacklistReminderViewMode::absolute;
    std::vector<RelativeDateOption> availableRelativeDateOptions;
    // The reminder date being edited.
    Date currentAbsoluteDate;
    // The user changed the date (in either mode); stays true.
    bool somethingChanged = false;
    // The reminder was deleted: leaving schedules nothing.
    bool doNotSave = false;

    // The toolbar's "TXT_DELETE_REMINDER" item, made on first use.
    std::shared_ptr<plat::ui::BarButtonItem> deleteButton();
    // The cell of the relative wheel and the wheel in it, made on first use and kept.
    virtual std::shared_ptr<KITTableViewCell> relativeDateCell();
    std::shared_ptr<plat::ui::PickerView> relativeDatePicker() const { return relativeDatePicker_; }
    std::shared_ptr<KITTableViewCell> relativeDateTableViewCell() const { return relativeDateTableViewCell_; }

    // Fixes the wheel's options by the list's dates and the first date: the stored reminder, else 12:00
    // the day before the start, else 12:00 tomorrow.
    virtual void prepareDates();
    // currentAbsoluteDate = 12:00 of the option's base day moved by `days` (back for beforeTravelStart);
    // marks a change. An option whose date the list lacks changes nothing.
    virtual void applyRelativeDate(int days, RelativeDateOption option);
    // Asks the delegate to dismiss the screen, then tells it the screen closed.
    virtual void onCloseButtonPressed();
    // Asks before the reminder is deleted; "TXT_DELETE" clears and unschedules it, saves and closes.
    virtual void onDeleteReminderButtonPressed();
    // Shows the other entry row 0.3 s later; the date stays as it is.
    virtual void switchMode(KITPacklistReminderViewMode mode);
    // 12:00 of the date's day `days` calendar days later (earlier when negative); the date itself when
    // the calendar cannot say.
    virtual Date noonDate(Date date, int days) const;

    plat::ui::Size preferredContentSize() const override { return {kPreferredWidth, kPreferredHeight}; }
    void setPreferredContentSize(plat::ui::Size size) override;

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
    void reloadTableData() override;
    // A merge that deleted the list closes the screen; the reminder being chosen stays otherwise.
    void syncMergeDidFinish() override;
    std::shared_ptr<plat::ui::TableViewCell> cellForRow(plat::ui::TableView& table,
                                                        const plat::ui::IndexPath& indexPath) override;
    const char* className() const override { return "KITPacklistReminderViewController"; }

    // --- Relative wheel ---
    int numberOfComponents(plat::ui::PickerView&) override { return 2; }
    using KITBaseTableViewController::numberOfRows;
    int numberOfRows(plat::ui::PickerView&, int component) override;
    std::optional<std::string> titleForRow(plat::ui::PickerView&, int row, int component) override;
    std::shared_ptr<plat::ui::View> viewForRow(plat::ui::PickerView& picker, int row, int component,
                                               std::shared_ptr<plat::ui::View> reusing) override;
    double widthForComponent(plat::ui::PickerView& picker, int component) override;
    using KITBaseTableViewController::didSelectRow;
    void didSelectRow(plat::ui::PickerView& picker, int row, int component) override;

private:
    std::shared_ptr<KITPacklistReminderViewController> self();
    void absoluteDatePicked(Date date);
    void segmentChanged(plat::ui::SegmentedControl& control);
    // Applies the wheel's current rows; false when it has none to apply.
    bool applyWheel();
    void deleteReminder();

    HolidayListPtr packList_;
    std::shared_ptr<KITTableViewCell> relativeDateTableViewCell_;
    std::shared_ptr<plat::ui::PickerView> relativeDatePicker_;
    std::shared_ptr<plat::ui::BarButtonItem> deleteButton_;
    // A wheel row was picked after the last date picked directly: the wheel decides the date on leaving.
    // Without it an untouched wheel (reset to 0 days from now) would overwrite the user's own date.
    bool wheelPickPending_ = false;
};
