// Row taps of the pack screen: group and list headers open and close groups, item rows pack, plan,
// select or open their item by the cell-tap mode, and plan mode's detail rows open their screens.
#include <utility>

#include "base_screens/base_navigation_controller.h"
#include "foundation/localization.h"
#include "foundation/settings_manager.h"
#include "foundation/ui/alerts.h"
#include "list_details/holiday_dates_ipad_view_controller.h"
#include "pack/entry_cells.h"
#include "pack/live_rows.h"
#include "pack/pack_row_keys.h"
#include "pack/pack_view_controller.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/user_defaults.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/application.h"
#include "platform/ui/table_view.h"

using plat::ui::IndexPath;

namespace {

constexpr const char* kCellTappedKey = "KITItemPackPlanCellTapped";
// A header tap made while the list name is typed reloads once the field let go of the keyboard; the
// item tap's reload lets the tapped row answer first.
constexpr double kHeaderReloadDelay = 0.1;
constexpr double kItemReloadDelay = 0.3;
constexpr double kPopoverAnchorWidth = 60;

void reloadAfter(const std::weak_ptr<KITPackViewController>& weak, double seconds) {
    // Never cancelled: quick taps each get their own reload.
    plat::rt::MainQueue::shared().after(seconds, [weak] {
        if (auto self = weak.lock()) self->reloadTableData();
    });
}

}  // namespace

void KITPackViewController::didSelectRow(plat::ui::TableView& table, const IndexPath& indexPath) {
    KITBaseTableViewController::didSelectRow(table, indexPath);
    // The base class's block may have rebuilt the table: read the row afresh.
    if (auto row = rowDictionaryForIndexPath(indexPath)) handleRowSelection(indexPath, *row);
}

void KITPackViewController::handleRowSelection(const IndexPath& indexPath, const KITDictionary& row) {
    const std::string* rowClass = row.string(ZRBaseTableViewKeyRowClass);
    if (rowClass && *rowClass == kCategoryHeaderCellClass) {
        groupHeaderTapped(row, indexPath);
    } else if (rowClass && (*rowClass == kEntryCellClass || *rowClass == kPlanEntryCellClass)) {
        itemRowTapped(row, indexPath);
    } else if (row.boolean(ZRBaseTableViewKeyRowChangePackDate).value_or(false)) {
        showPackDates(indexPath);
    } else if (row.boolean(ZRBaseTableViewKeyRowChangeIcon).value_or(false)) {
        showIconChooser(indexPath);
    } else if (row.boolean(ZRBaseTableViewKeyRowChangeAdditionalInfo).value_or(false)) {
        showNotes(indexPath);
    } else if (row.boolean(ZRBaseTableViewKeyRowChangeReminder).value_or(false)) {
        showReminder(indexPath);
    }
}

// --- Headers ---

void KITPackViewController::groupHeaderTapped(const KITDictionary& row, const IndexPath& indexPath) {
    if (state_.expandCollapseDisabled()) return;
    const Group* group = row.get<Group>(ZRBaseTableViewKeyGroup);
    const PackHeaderKind kind = PackScreenState::headerKind(group, row.contains(ZRBaseTableViewKeyGroups));
    auto& settings = SettingsManager::shared();
    // The screen scrolls to a group tapped open, except while the screen reader reads it out.
    const PackTapScroll scroll =
        plat::ui::Application::shared().isVoiceOverRunning() ? PackTapScroll::none : PackTapScroll::toOpenedGroup;
    // Grouped by only items, the all-items group stays open under the list header.
    const PackListHeaderTap listHeaderTap = settings.inventoryListGroupMode() == KITInventoryListGroupMode::onlyItems
                                                ? PackListHeaderTap::keepsGroups
                                                : PackListHeaderTap::closesGroups;
    if (state_.tapHeader(kind, group, settings.packGroupExpansion(), scroll, listHeaderTap) &&
        scroll == PackTapScroll::toOpenedGroup)
        state_.indexPathOfLastClickedGroup = indexPath;

    auto table = isViewLoaded() ? tableView() : nullptr;
    if (state_.displayMode() == KITDisplayMode::inventoryList && table && table->isEditing()) {
        // The group moves stay available: the rows are rebuilt outside editing mode and shown in it.
        table->setEditing(false, false);
        reloadTableData();
        table->setEditing(true, false);
        reloadTableData();
        return;
    }
    // The group opens or closes in the tap's own turn, so the tap's answer shows it; only a list name
    // being typed gets its time to let go of the keyboard first.
    auto field = state_.packlistNameTextField.lock();
    if (field && field->isFirstResponder()) {
        field->resignFirstResponder();
        reloadAfter(me(), kHeaderReloadDelay);
        return;
    }
    reloadTableData();
}

// --- Item rows ---

void KITPackViewController::itemRowTapped(const KITDictionary& row, const IndexPath& indexPath) {
    const EntryPtr* found = row.get<EntryPtr>(ZRBaseTableViewKeyEntry);
    if (!found || !alive(*found)) return;
    const EntryPtr entry = *found;
    if (SettingsManager::shared().packCellTapMode() == 0) {
        askCellTapMode(entry, indexPath);
        return;
    }
    auto table = tableView();
    if (!table) return;
    const std::string* rowClass = row.string(ZRBaseTableViewKeyRowClass);
    if (*rowClass == kEntryCellClass) {
        if (packList_) {
            packEntryFromCell(entry, *table, indexPath, false);
            std::weak_ptr<KITPackViewController> weak = me();
            plat::rt::MainQueue::shared().after(kItemReloadDelay, [weak, entry] {
                if (auto self = weak.lock()) self->reloadRowsOfPackedItem(entry);
            });
            return;
        }
        toggleMultiSelectItem(entry);
    } else {
        // An amount being typed keeps the row as it is.
        auto cell = std::dynamic_pointer_cast<KITPlanEntryTableViewCell>(table->cellForRow(indexPath));
        if (cell && cell->amountEditTextField()->isFirstResponder()) return;
        planEntryOrIncreaseAmount(entry, *table, indexPath);
    }
    reloadAfter(me(), kItemReloadDelay);
}

void KITPackViewController::askCellTapMode(const EntryPtr& entry, const IndexPath& indexPath) {
    auto& defaults = plat::rt::UserDefaults::standard();
    if (defaults.boolForKey(kCellTappedKey) || state_.displayMode() == KITDisplayMode::inventoryList) {
        showEntryEditor(entry, indexPath);
        return;
    }
    defaults.setBool(true, kCellTappedKey);
    defaults.synchronize();
    auto alert = KITAlertController::alertControllerWithTitle(localizedString("TXT_HINT"),
                                                              localizedString("TXT_CELLTAPMODE_ONLYCHECKMARK_INFO"),
                                                              plat::ui::AlertStyle::alert);
    std::weak_ptr<KITPackViewController> weak = me();
    alert->addAction(plat::ui::AlertAction::create(localizedString("TXT_CELLTAPMODE_ONLYCHECKMARK_WHOLECELL"),
                                                   plat::ui::AlertActionStyle::defaultStyle,
                                                   [weak](plat::ui::AlertAction&) {
                                                       SettingsManager::shared().setPackCellTapMode(1);
                                                       if (auto self = weak.lock()) self->reloadTableData();
                                                   }));
    alert->addAction(plat::ui::AlertAction::create(localizedString("TXT_CELLTAPMODE_ONLYCHECKMARK_ONLYCHECKMARK"),
                                                   plat::ui::AlertActionStyle::cancel, [](plat::ui::AlertAction&) {}));
    present(alert, true);
}

// --- Detail rows of plan mode ---

plat::ui::Rect KITPackViewController::rightEndOfRow(const IndexPath& indexPath) {
    const plat::ui::Rect row = tableView()->rectForRow(indexPath);
    return {row.width() - kPopoverAnchorWidth, row.y(), kPopoverAnchorWidth, row.height()};
}

void KITPackViewController::showPackDates(const IndexPath& indexPath) {
    const auto traits = traitCollection();
    std::shared_ptr<AddHolidayDatesViewController> dates;
    if (traits.horizontalSizeClass == plat::ui::SizeClass::regular &&
        traits.verticalSizeClass == plat::ui::SizeClass::regular) {
        dates = plat::ui::make<AddHolidayDatesIpadViewController>();
    } else {
        dates = plat::ui::make<AddHolidayDatesViewController>();
    }
    dates->delegate = std::static_pointer_cast<AddHolidayDatesViewControllerDelegate>(me());
    dates->holidayList = packList_;
    presentAsPopover(dates, nullptr, rightEndOfRow(indexPath));
}

void KITPackViewController::showIconChooser(const IndexPath& indexPath) {
    auto chooser = plat::ui::make<KITPacklistImageSelectViewController>();
    chooser->delegate = std::static_pointer_cast<KITPacklistImageSelectViewControllerDelegate>(me());
    chooser->preselectedIconName = packList_ ? packList_->iconName() : std::nullopt;
    presentAsPopover(chooser, nullptr, rightEndOfRow(indexPath));
}

void KITPackViewController::showNotes(const IndexPath& indexPath) {
    auto notes = plat::ui::make<AdditionalInfoViewController>();
    notes->delegate = std::static_pointer_cast<AdditionalInfoViewControllerDelegate>(me());
    notes->packList = packList_;
    presentAsPopover(notes, nullptr, rightEndOfRow(indexPath));
}

void KITPackViewController::showReminder(const IndexPath& indexPath) {
    if (!packList_) return;
    auto reminder = plat::ui::make<KITPacklistReminderViewController>(packList_);
    reminder->delegate = std::static_pointer_cast<KITPacklistReminderViewControllerDelegate>(me());
    presentAsPopover(reminder, nullptr, rightEndOfRow(indexPath));
}

// --- Item editor and popovers ---

void KITPackViewController::showEntryEditor(const EntryPtr& entry, const std::optional<IndexPath>& indexPath) {
    auto editor = plat::ui::make<KITEntryViewController>();
    editor->delegate = std::static_pointer_cast<KITEntryViewControllerDelegate>(me());
    editor->entry = entry;
    editor->packList = packList_;
    if (indexPath) {
        presentAsPopover(editor, nullptr, rightEndOfRow(*indexPath));
        return;
    }
    if (isViewLoaded()) tableView()->endEditing(true);
    auto navigation = plat::ui::make<BaseNavigationController>(editor);
    navigation->setModalPresentationStyle(plat::ui::ModalPresentationStyle::formSheet);
    if (auto presentation = navigation->presentationController())
        presentation->setDelegate(std::static_pointer_cast<plat::ui::PresentationControllerDelegate>(editor));
    present(navigation, true);
}

void KITPackViewController::addButtonPressed() { showEntryEditor(nullptr, std::nullopt); }

void KITPackViewController::popoverPresentationControllerWillRepositionPopoverToRect(
    plat::ui::PopoverPresentationController&, plat::ui::Rect& rect, std::shared_ptr<plat::ui::View>&) {
    // The anchor follows the right edge after a rotation; a zero rectangle points at nothing to move.
    if (rect.origin == plat::ui::Point{} && rect.size == plat::ui::Size{}) return;
    rect = {view()->frame().width() - kPopoverAnchorWidth, rect.y(), rect.width(), rect.height()};
}

void KITPackViewController::presentationControllerDidDismiss(plat::ui::PresentationController&) { reloadTableData(); }
