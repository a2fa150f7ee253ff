/*
 * Lets the user set, change and delete the start and end date of one packing list. The methods
 * share pickerShown: a row tap, or the first appearance of a list without dates, sets it;
 * updatePicker then copies the matching date from the list to the panel, and applyPickerDate
 * copies the panel's date back and announces it. openPicker and closePicker slide the panel and
 * test pickerShown, so callers set it after openPicker, not before. Changes stay in the model's
 * context until viewWillDisappear saves it. Closing runs through the weakly held delegate.
 */
#include "list_details/holiday_dates_view_controller.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "base_screens/kit_table_view.h"
#include "base_screens/leave_screen.h"
#include "foundation/calendar_date.h"
#include "foundation/date_utils.h"
#include "foundation/extension_services.h"
#include "foundation/localization.h"
#include "foundation/ui/alerts.h"
#include "foundation/ui/color_scheme_manager.h"
#include "model/core_data_helper.h"
#include "platform/runtime/main_queue.h"
#include "platform/text/environment.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/bars.h"
#include "platform/ui/date_picker.h"
#include "platform/ui/font.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/layout.h"
#include "platform/ui/presentation.h"
#include "platform/ui/table_view_cell.h"

using plat::ui::BarButtonItem;
using plat::ui::LayoutConstraint;

// --- Dates ---

double AddHolidayDatesViewController::pickerSeconds(plat::store::Date date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

plat::store::Date AddHolidayDatesViewController::storeDate(double seconds) {
    // The picker offers no date beyond these; one set in code stops there rather than wrap around the
    // clock's 64 bits into another century.
    seconds = std::clamp(seconds, plat::ui::kEarliestChoice, plat::ui::kLatestChoice);
    // The limits have to be applied before this cast, since converting a floating-point count that
    // does not fit the clock's integer is undefined. Fractions finer than the clock's tick are cut
    // off here.
    return plat::store::Date(
        std::chrono::duration_cast<plat::store::Date::duration>(std::chrono::duration<double>(seconds)));
}

plat::store::Date AddHolidayDatesViewController::now() { return storeDate(plat::text::Environment::now()); }

// --- Views made on first use ---

std::shared_ptr<plat::ui::View> AddHolidayDatesViewController::pickerView() {
    if (pickerView_) return pickerView_;
    // The panel is placed with setFrame and so keeps its autoresizing mask, while the toolbar and
    // the picker inside it are placed by constraints. Mixing the two on the panel itself would
    // make layout undo the slide.
    pickerView_ = plat::ui::make<plat::ui::View>();
    pickerView_->setAutoresizingMask(plat::ui::autoresizing::flexibleWidth | plat::ui::autoresizing::flexibleHeight);
    return pickerView_;
}

std::shared_ptr<plat::ui::Toolbar> AddHolidayDatesViewController::pickerViewToolbar() {
    if (pickerViewToolbar_) return pickerViewToolbar_;
    pickerViewToolbar_ = plat::ui::make<plat::ui::Toolbar>();
    pickerViewToolbar_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The two flexible spaces share the free width equally, which keeps the title centred at each
    // panel width.
    pickerViewToolbar_->setItems(
        {BarButtonItem::flexibleSpace(), pickerViewTitleItem(), BarButtonItem::flexibleSpace()});
    return pickerViewToolbar_;
}

std::shared_ptr<BarButtonItem> AddHolidayDatesViewController::pickerViewTitleItem() {
    if (pickerViewTitleItem_) return pickerViewTitleItem_;
    pickerViewTitleItem_ = BarButtonItem::withCustomView(pickerViewTitleLabel());
    return pickerViewTitleItem_;
}

std::shared_ptr<plat::ui::DatePicker> AddHolidayDatesViewController::datePicker() {
    if (datePicker_) return datePicker_;
    auto picker = plat::ui::make<plat::ui::DatePicker>();
    picker->setTranslatesAutoresizingMaskIntoConstraints(false);
    picker->setBackgroundColor(ColorSchemeManager::shared().secondaryBackgroundColor());
    picker->setTextColor(plat::ui::Color::label());
    // The template shows no time columns; the date mode says the same to whoever draws the picker.
    picker->setMode(plat::ui::DatePickerMode::date);
    picker->setDateFormatTemplate(kDateFormatTemplate);
    // Choices made on the wheels arrive in this screen's datePickerDidChooseDate, which passes
    // them on to the list.
    picker->setDelegate(me());
    datePicker_ = picker;
    return datePicker_;
}

std::shared_ptr<plat::ui::Label> AddHolidayDatesViewController::pickerViewTitleLabel() {
    if (pickerViewTitleLabel_) return pickerViewTitleLabel_;
    auto label = plat::ui::make<plat::ui::Label>();
    // The label is the custom view of the title item and has a fixed frame, so updatePicker can
    // swap its text between the two titles without sizing it again.
    label->setFrame({0, 0, kTitleLabelWidth, kTitleLabelHeight});
    label->setTextColor(ColorSchemeManager::shared().colorMode() == KITColorMode::dark ? plat::ui::Color::whiteColor()
                                                                                       : plat::ui::Color::label());
    label->setFont(plat::ui::Font::preferredFont(plat::ui::TextStyle::body));
    label->setTextAlignment(plat::ui::TextAlignment::center);
    pickerViewTitleLabel_ = label;
    return pickerViewTitleLabel_;
}

std::shared_ptr<BarButtonItem> AddHolidayDatesViewController::deleteButton() {
    if (deleteButton_) return deleteButton_;
    // The screen owns the button and the button owns this handler. A strong pointer in the handler
    // would close a cycle and keep the screen alive after its dismissal.
    std::weak_ptr<AddHolidayDatesViewController> weak = me();
    deleteButton_ = BarButtonItem::withTitle(localizedString("TXT_DELETE_DATES"), plat::ui::BarButtonItemStyle::plain,
                                             [weak](BarButtonItem&) {
                                                 if (auto self = weak.lock()) self->deleteDates();
                                             });
    return deleteButton_;
}

// --- Screen ---

void AddHolidayDatesViewController::viewDidLoad() {
    KITBaseTableViewController::viewDidLoad();
    setTitle(localizedString("TXT_HOLIDAY_DATE"));
    setEdgesForExtendedLayout(plat::ui::rect_edge::none);
    setExtendedLayoutIncludesOpaqueBars(true);

    std::weak_ptr<AddHolidayDatesViewController> weak = me();
    navigationItem()->setLeftBarButtonItem(BarButtonItem::withTitle(
        localizedString("TXT_CLOSE"), plat::ui::BarButtonItemStyle::plain, [weak](BarButtonItem&) {
            if (auto self = weak.lock()) self->onClose();
        }));
    setToolbarItems({BarButtonItem::flexibleSpace(), deleteButton(), BarButtonItem::flexibleSpace()});

    auto root = view();
    auto panel = pickerView();
    root->addSubview(panel);
    auto bar = pickerViewToolbar();
    panel->addSubview(bar);
    auto picker = datePicker();
    panel->addSubview(picker);
    // The toolbar is pinned at the top and takes its own height; the picker fills the rest down to
    // the panel's bottom edge. The panel height set in viewDidLayoutSubviews is the sum of both
    // natural heights, so neither is squeezed.
    LayoutConstraint::activate(
        {bar->topAnchor().equalTo(panel->topAnchor()), bar->leadingAnchor().equalTo(panel->leadingAnchor()),
         bar->trailingAnchor().equalTo(panel->trailingAnchor()), picker->bottomAnchor().equalTo(panel->bottomAnchor()),
         picker->leadingAnchor().equalTo(panel->leadingAnchor()),
         picker->trailingAnchor().equalTo(panel->trailingAnchor()), picker->topAnchor().equalTo(bar->bottomAnchor())});
    // The height is zero for now because the natural sizes are read in viewDidLayoutSubviews. The
    // width follows the view later through the autoresizing mask.
    panel->setFrame({0, 0, root->bounds().width(), 0});
}

void AddHolidayDatesViewController::viewWillAppear(bool animated) {
    KITBaseTableViewController::viewWillAppear(animated);
    auto panel = pickerView();
    // viewDidLoad left the panel at the top of the view. It is moved below the bottom edge before
    // the screen becomes visible, so that the first slide starts from there.
    auto f = panel->frame();
    panel->setFrame({f.x(), hiddenPanelY(), f.width(), f.height()});
}

void AddHolidayDatesViewController::viewDidAppear(bool animated) {
    KITBaseTableViewController::viewDidAppear(animated);
    // Only a screen that shows the panel opens it (the pad variant takes it away).
    if (isShownInPopover() || !holidayList || !pickerView()->superview()) return;
    // One stored date is enough to leave the panel closed; it opens unasked just for a list that
    // has neither.
    if (holidayList->startDate() || holidayList->endDate()) return;
    // While pickerShown is none this writes no date; it announces the list and reloads the table.
    // The assignment has to follow openPicker, which returns at once when a date is already being
    // edited. updatePicker then shows the current time as the proposed start, without itself
    // storing it in the list.
    applyPickerDate();
    openPicker();
    pickerShown = PickerShown::startDate;
    updatePicker();
}

void AddHolidayDatesViewController::viewWillDisappear(bool animated) {
    // The edit date is set before the save so that both reach the store together. A list that was
    // deleted meanwhile is left untouched, but the context is saved all the same.
    if (holidayList && !holidayList->isDeleted()) holidayList->setLastEditDate(now());
    KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait();
    KITBaseTableViewController::viewWillDisappear(animated);
}

void AddHolidayDatesViewController::viewDidLayoutSubviews() {
    KITBaseTableViewController::viewDidLayoutSubviews();
    auto panel = pickerView();
    auto f = panel->frame();
    // With a toolbar 44 points high and a picker of 216, the panel becomes 260 points high.
    // shownPanelY depends on this height, so layout must have run before the panel slides up.
    const double height =
        pickerViewToolbar()->intrinsicContentSize().height + datePicker()->intrinsicContentSize().height;
    // A hidden panel follows the bottom edge when the view's height changes. While a date is being
    // edited the panel keeps its place, so that a layout pass does not pull it away from where the
    // animation put it.
    const double y = pickerShown == PickerShown::none ? hiddenPanelY() : f.y();
    panel->setFrame({f.x(), y, f.width(), height});
}

void AddHolidayDatesViewController::syncMergeDidFinish() { KITLeaveScreenIfGone(*this, holidayList); }

void AddHolidayDatesViewController::reloadTableData() { tableView()->reloadData(); }

// --- Panel ---

bool AddHolidayDatesViewController::isShownInPopover() {
    // The popover belongs to the outermost container that was presented, such as a navigation
    // controller, and not to this screen, so the root is asked.
    auto root = containmentRoot();
    auto popover = root ? root->popoverPresentationController() : nullptr;
    return popover && popover->arrowDirection() != plat::ui::popover_arrow::unknown;
}

// In a view 600 points high the hidden panel's top edge lies at 644.
double AddHolidayDatesViewController::hiddenPanelY() { return view()->frame().height() + kHiddenPanelOffset; }

double AddHolidayDatesViewController::shownPanelY() {
    const auto frame = view()->frame();
    // The panel's bottom edge meets the view's. In a view of 667 by 375 with a panel 260 high this
    // gives 115, and the landscape offset moves it to 135.
    double y = frame.height() - pickerView()->frame().height();
    if (!isShownInPopover() && frame.width() > frame.height()) y += kLandscapePanelOffset;
    return y;
}

// Changes just the panel's y and keeps the rest of its frame. The completion runs whether or not
// the animation finished, and it is called without a test, so it must not be empty.
void AddHolidayDatesViewController::movePanel(double y, std::function<void()> completion) {
    auto panel = pickerView();
    plat::ui::View::animate(
        kPanelAnimationDuration, 0,
        [panel, y] {
            // The frame is read when the animation block runs, not when it is made, so a width or
            // height changed in between is kept.
            auto f = panel->frame();
            panel->setFrame({f.x(), y, f.width(), f.height()});
        },
        [completion = std::move(completion)](bool) { completion(); });
}

void AddHolidayDatesViewController::openPicker() {
    // This test makes a second call harmless while the panel is up: didSelectRow relies on it when
    // the user changes from one row to the other. The panel stays where it is and just its
    // contents change.
    if (pickerShown != PickerShown::none) return;
    std::weak_ptr<AddHolidayDatesViewController> weak = me();
    // By the time the slide ends the caller has set pickerShown, so this second update fills the
    // panel for the row being edited.
    movePanel(shownPanelY(), [weak] {
        if (auto self = weak.lock()) self->updatePicker();
    });
}

void AddHolidayDatesViewController::closePicker() {
    if (pickerShown == PickerShown::none) return;
    // Has to come before the slide, as applyPickerDate needs pickerShown to know which date to
    // write and the completion below resets it.
    applyPickerDate();
    std::weak_ptr<AddHolidayDatesViewController> weak = me();
    movePanel(hiddenPanelY(), [weak] {
        if (auto self = weak.lock()) self->pickerShown = PickerShown::none;
    });
}

void AddHolidayDatesViewController::updatePicker() {
    auto picker = datePicker();
    auto start = holidayList ? holidayList->startDate() : std::nullopt;
    auto end = holidayList ? holidayList->endDate() : std::nullopt;
    // The current time is the last resort. A missing start is shown as now; a missing end is shown
    // as the start, and as now if that is missing too.
    plat::store::Date shown = now();
    switch (pickerShown) {
        case PickerShown::startDate:
            shown = start.value_or(shown);
            pickerViewTitleLabel()->setText(localizedString("TXT_STARTDATE"));
            // Removes the bound left from editing the end. With it in place the start could not be
            // moved to an earlier day.
            picker->setMinimumDate(std::nullopt);
            break;
        case PickerShown::endDate:
            shown = end ? *end : start.value_or(shown);
            pickerViewTitleLabel()->setText(localizedString("TXT_ENDDATE"));
            // Keeps the end on or after the start.
            picker->setMinimumDate(start ? std::optional<double>(pickerSeconds(*start)) : std::nullopt);
            break;
        case PickerShown::none: break;
    }
    // Comes after the switch so that the lower bound already fits the date being shown.
    picker->setDate(pickerSeconds(shown), true);
    tableView()->reloadData();
}

void AddHolidayDatesViewController::applyPickerDate() {
    const auto date = storeDate(datePicker()->date());
    if (holidayList) {
        switch (pickerShown) {
            case PickerShown::startDate:
                holidayList->setStartDate(date);
                // Keeps the range in order. With a trip from 10 to 14 June, choosing 16 June as
                // the start sets both dates to 16 June; choosing 12 June leaves the end at the
                // 14th.
                if (Dates::isDateLater(date, holidayList->endDate())) holidayList->setEndDate(date);
                break;
            // Nothing is compared here: the picker's minimum date, set in updatePicker, is what
            // holds the end at or after the start.
            case PickerShown::endDate: holidayList->setEndDate(date); break;
            case PickerShown::none: break;
        }
    }
    // Runs for a hidden panel too, so calling this method announces the list even when no date was
    // written.
    sendListChanged();
    tableView()->reloadData();
}

void AddHolidayDatesViewController::datePickerDidChooseDate(plat::ui::DatePicker&, double) {
    // The list is written first because updatePicker reads its dates back from there. The other
    // order would turn the picker back to the old date before it was stored.
    applyPickerDate();
    updatePicker();
}

// --- Announcements, closing and deleting ---

void AddHolidayDatesViewController::sendListChanged() {
    if (!holidayList) return;
    KITWormholeManager::shared()->sendPacklistsChangedAndDates({holidayList});
    KITDataManager::shared()->updateSpotlightIndex();
    // Queued rather than called directly, so the quick actions are refreshed after the current
    // call has returned to the main queue.
    plat::rt::MainQueue::shared().async([] { KITDataManager::shared()->updateShortcutItemsOnMainActor(); });
}

void AddHolidayDatesViewController::onClose() {
    auto d = delegate.lock();
    if (!d) return;
    // The notice may run after the dismissal animation, and it must not keep the delegate alive
    // until then. Should the delegate be gone by that time, the notice does nothing.
    std::weak_ptr<AddHolidayDatesViewControllerDelegate> weak = d;
    auto notice = [weak] {
        if (auto d = weak.lock()) d->addHolidayDatesViewControllerDidClose();
    };
    if (auto presenter = std::dynamic_pointer_cast<plat::ui::ViewController>(d))
        presenter->dismiss(true, notice);
    else
        notice();
}

void AddHolidayDatesViewController::deleteDates() {
    auto sheet = KITAlertController::alertControllerWithTitle(localizedString("TXT_REALLY_DELETE_DATES"), std::nullopt,
                                                              plat::ui::AlertStyle::actionSheet);
    std::weak_ptr<AddHolidayDatesViewController> weak = me();
    sheet->addAction(plat::ui::AlertAction::create(
        localizedString("TXT_DELETE"), plat::ui::AlertActionStyle::destructive, [weak](plat::ui::AlertAction&) {
            if (auto self = weak.lock()) self->deleteConfirmed();
        }));
    sheet->addAction(plat::ui::AlertAction::create(localizedString("TXT_CANCEL"), plat::ui::AlertActionStyle::cancel));
    // An action sheet that appears as a popover needs something to point at. Where the sheet has
    // no popover controller this step is skipped.
    if (auto popover = sheet->popoverPresentationController()) popover->setBarButtonItem(deleteButton());
    present(sheet, true);
}

// Clears the dates directly and does not go through closePicker, which would write the panel's
// date back into the list. The dismissal started by onClose leads to viewWillDisappear, where the
// cleared dates are saved.
void AddHolidayDatesViewController::deleteConfirmed() {
    if (holidayList) {
        holidayList->setStartDate(std::nullopt);
        holidayList->setEndDate(std::nullopt);
    }
    sendListChanged();
    onClose();
}

// --- Table ---

std::shared_ptr<plat::ui::TableViewCell> AddHolidayDatesViewController::cellForRow(
    plat::ui::TableView& table, const plat::ui::IndexPath& indexPath) {
    auto cell = table.dequeueReusableCell(kCellReuseIdentifier);
    if (!cell) {
        cell = plat::ui::make<KITTableViewCell>(plat::ui::CellStyle::value1, kCellReuseIdentifier);
        // The body style, as a system cell's labels have it, so that the chevron below follows the
        // user's text size.
        cell->textLabel()->setFont(plat::ui::Font::preferredFont(plat::ui::TextStyle::body));
        cell->detailTextLabel()->setFont(plat::ui::Font::preferredFont(plat::ui::TextStyle::body));
    }

    // Both texts are set below even when they stay empty, because a reused cell still carries
    // those of its former row.
    std::string title, detail;
    if (indexPath.section == 0 && (indexPath.row == 0 || indexPath.row == 1)) {
        const bool start = indexPath.row == 0;
        title = localizedString(start ? "TXT_STARTDATE" : "TXT_ENDDATE");
        auto date = !holidayList ? std::nullopt : start ? holidayList->startDate() : holidayList->endDate();
        if (date) detail = KITDateUtils::string(KITDateUtils::mediumDateFormatter(), *date);
    }
    cell->textLabel()->setText(title);
    cell->detailTextLabel()->setText(detail);

    std::shared_ptr<plat::ui::ImageView> accessory;
    // The chevron is built for the label's text style to match the title in size. If the font has
    // no style or the symbol is not found, the accessory stays null, which also removes one left
    // on a reused cell.
    if (auto style = cell->textLabel()->font().textStyle()) {
        if (auto image =
                plat::ui::Image::systemNamed("chevron.right", plat::ui::SymbolConfiguration::forTextStyle(*style))) {
            accessory = plat::ui::make<plat::ui::ImageView>();
            accessory->setImage(image);
            accessory->setFrame({0, 0, image->size().width, image->size().height});
        }
    }
    cell->setAccessoryView(accessory);
    return cell;
}

void AddHolidayDatesViewController::didSelectRow(plat::ui::TableView& table, const plat::ui::IndexPath& indexPath) {
    table.deselectRow(indexPath, true);
    if (indexPath.section != 0 || (indexPath.row != 0 && indexPath.row != 1)) return;
    const PickerShown target = indexPath.row == 0 ? PickerShown::startDate : PickerShown::endDate;
    // A tap on the row already being edited closes the panel.
    if (pickerShown == target) {
        closePicker();
        return;
    }
    // Stores the date of the row being left, while pickerShown still names it. With the panel open
    // for the start, a tap on row 1 writes the start, leaves the panel up, changes pickerShown to
    // endDate and shows the end with that start as its lower bound.
    applyPickerDate();
    openPicker();
    pickerShown = target;
    updatePicker();
}
