#pragma once
// The start and end date of one packing list, on a phone: a table of two rows and a date panel that
// slides up from the bottom edge for the row being edited. Each date the panel reports is written to
// the list at once and announced (bridge, widget feed, search index, quick actions); the store is
// saved whenever the screen is about to disappear. The screen never dismisses itself: its delegate,
// the presenting screen, does.
#include <functional>
#include <memory>
#include <optional>

#include "base_screens/kit_base_table_view_controller.h"
#include "model/holiday_list.h"
#include "platform/ui/date_picker.h"

namespace plat::ui {
class BarButtonItem;
class Label;
class Toolbar;
class View;
}  // namespace plat::ui

// Which date the panel edits; none: the panel is hidden.
enum class PickerShown { none, startDate, endDate };

// The presenter of a dates screen. The screen asks it to dismiss what it presents, so it must be a
// view controller as well (one that is not gets the close notice without any dismissal).
class AddHolidayDatesViewControllerDelegate {
public:
    virtual ~AddHolidayDatesViewControllerDelegate() = default;
    // After the dismissal asked for by Close or by a confirmed deletion; a tap outside a popover
    // dismisses the screen without this notice.
    virtual void addHolidayDatesViewControllerDidClose() = 0;
};

class AddHolidayDatesViewController : public KITBaseTableViewController, public plat::ui::DatePickerDelegate {
public:
    static constexpr const char* kCellReuseIdentifier = "HolidayDateCell";
    // The template of the picker's columns: year, abbreviated month, day.
    static constexpr const char* kDateFormatTemplate = "yyyyMMMdd";
    static constexpr double kPanelAnimationDuration = 0.4;
    // The hidden panel sits this far below the view's bottom edge.
    static constexpr double kHiddenPanelOffset = 44;
    // Outside a popover the landscape panel sits this much lower (under the home indicator's margin).
    static constexpr double kLandscapePanelOffset = 20;
    static constexpr double kTitleLabelWidth = 200;
    static constexpr double kTitleLabelHeight = 40;

    // Held weakly; the presenter sets it before the screen is shown.
    std::weak_ptr<AddHolidayDatesViewControllerDelegate> delegate;
    // The list whose dates are edited; the presenter sets it before the screen is shown.
    HolidayListPtr holidayList;
    PickerShown pickerShown = PickerShown::none;

    // Made on first use.
    // The panel: a plain view (flexible width and height) holding the toolbar over the picker.
    std::shared_ptr<plat::ui::View> pickerView();
    // The panel's title bar: flexible space, the title item, flexible space.
    std::shared_ptr<plat::ui::Toolbar> pickerViewToolbar();
    std::shared_ptr<plat::ui::BarButtonItem> pickerViewTitleItem();
    std::shared_ptr<plat::ui::DatePicker> datePicker();
    std::shared_ptr<plat::ui::Label> pickerViewTitleLabel();
    // "TXT_DELETE_DATES" in the screen's toolbar.
    std::shared_ptr<plat::ui::BarButtonItem> deleteButton();

    // Close button: asks the delegate to dismiss, then tells it the screen closed.
    virtual void onClose();
    // Asks, then clears both dates, announces the change and closes.
    virtual void deleteDates();
    // Stores what the panel shows, then slides it down; pickerShown becomes none once it is down.
    virtual void closePicker();
    // Slides the panel up unless it is up already; fills it once it is there.
    virtual void openPicker();
    // Writes the panel's date to the list for pickerShown (a start after the end moves the end along),
    // announces the change and reloads the table. Saves nothing.
    virtual void applyPickerDate();
    // Shows the date, title and lower bound for pickerShown on the panel; reloads the table.
    virtual void updatePicker();

    // The list-change announcement; nothing without a list.
    void sendListChanged();
    // Shown in a popover that draws its arrow (an adapted popover, shown as a sheet, does not count).
    bool isShownInPopover();
    // The panel's places for the current view size.
    double hiddenPanelY();
    double shownPanelY();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    // The table has no row dictionaries: it is read from the list again.
    void reloadTableData() override;
    // A merge that deleted the list closes the screen; the dates being chosen stay otherwise.
    void syncMergeDidFinish() override;
    const char* className() const override { return "AddHolidayDatesViewController"; }

    // --- Table ---
    int numberOfSections(plat::ui::TableView&) override { return 1; }
    int numberOfRows(plat::ui::TableView&, int section) override { return section == 0 ? 2 : 0; }
    std::shared_ptr<plat::ui::TableViewCell> cellForRow(plat::ui::TableView& table,
                                                        const plat::ui::IndexPath& indexPath) override;
    std::optional<double> heightForHeader(plat::ui::TableView&, int) override { return 1; }
    void didSelectRow(plat::ui::TableView& table, const plat::ui::IndexPath& indexPath) override;

    // --- Date picker ---
    // The date passed is ignored: the picker's own date is read.
    void datePickerDidChooseDate(plat::ui::DatePicker& picker, double date) override;

    // Conversions between the picker's seconds and the store's dates.
    static double pickerSeconds(plat::store::Date date);
    static plat::store::Date storeDate(double seconds);
    // The injected clock's current instant, as the store's date.
    static plat::store::Date now();

protected:
    // The deletion's confirmed action: clears both dates, announces the change, then closes.
    virtual void deleteConfirmed();
    std::shared_ptr<AddHolidayDatesViewController> me() {
        return std::static_pointer_cast<AddHolidayDatesViewController>(selfController());
    }

private:
    void movePanel(double y, std::function<void()> completion);
    std::shared_ptr<plat::ui::View> pickerView_;
    std::shared_ptr<plat::ui::Toolbar> pickerViewToolbar_;
    std::shared_ptr<plat::ui::BarButtonItem> pickerViewTitleItem_;
    std::shared_ptr<plat::ui::DatePicker> datePicker_;
    std::shared_ptr<plat::ui::Label> pickerViewTitleLabel_;
    std::shared_ptr<plat::ui::BarButtonItem> deleteButton_;
};
