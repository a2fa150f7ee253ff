/*
 * Shows one name row that either renames an existing storage location or collects the name of a
 * new one; whether storageLocation is set decides which. The text cell reports each finished edit
 * to nameEditingEnded, which renames at once in the first case and parks the text in newName in
 * the second. A parked name becomes a location when the screen disappears, so editing has to end
 * before that save runs. Saving, deleting and closing are reported to the weakly held delegate.
 */
#include "editors/storage_view_controller.h"

#include <utility>

#include "base_screens/leave_screen.h"
#include "base_screens/text_input_cells.h"
#include "editors/kit_utils_editing.h"
#include "foundation/localization.h"
#include "foundation/settings_manager.h"
#include "foundation/ui/alerts.h"
#include "model/core_data_helper.h"
#include "model/kit_storage_location_dao.h"
#include "platform/runtime/log.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

KITStorageViewController::KITStorageViewController() { setPreferredContentSize({kPreferredWidth, kPreferredHeight}); }

void KITStorageViewController::viewDidLoad() {
    KITBaseTableViewController::viewDidLoad();
    setTitle(localizedString(storageLocation ? "TXT_STORAGELOCATION" : "TXT_NEW_STORAGELOCATION"));
    tableView()->setSeparatorStyle(plat::ui::SeparatorStyle::none);
    if (addCloseButton) {
        // The button's handler is stored inside the screen's own navigation item, so a strong
        // pointer here would keep the screen alive through itself.
        std::weak_ptr<KITStorageViewController> weakSelf =
            std::static_pointer_cast<KITStorageViewController>(selfController());
        navigationItem()->setLeftBarButtonItem(plat::ui::BarButtonItem::withTitle(
            localizedString("TXT_CLOSE"), plat::ui::BarButtonItemStyle::plain, [weakSelf](plat::ui::BarButtonItem&) {
                if (auto self = weakSelf.lock()) self->onClose();
            }));
    }
}

void KITStorageViewController::viewWillAppear(bool animated) {
    KITBaseTableViewController::viewWillAppear(animated);
    // A new location has nothing to delete yet, so it gets no toolbar items and deleteButton stays
    // null.
    if (!storageLocation) return;
    std::weak_ptr<KITStorageViewController> weakSelf =
        std::static_pointer_cast<KITStorageViewController>(selfController());
    // Made anew on every appearance; onDeleteStorage later passes this same member as the anchor
    // of its confirmation.
    deleteButton = plat::ui::BarButtonItem::withSystemItem(plat::ui::BarButtonSystemItem::trash,
                                                           [weakSelf](plat::ui::BarButtonItem&) {
                                                               if (auto self = weakSelf.lock()) self->onDeleteStorage();
                                                           });
    setToolbarItems({plat::ui::BarButtonItem::flexibleSpace(), deleteButton});
}

void KITStorageViewController::viewWillDisappear(bool animated) {
    KITBaseTableViewController::viewWillDisappear(animated);
    // Must come before the save: ending the edit delivers the text still in the field to
    // nameEditingEnded, and without it a name typed just before leaving would not be in newName.
    tableView()->endEditing(true);
    saveNewStorageLocation();
}

void KITStorageViewController::syncMergeDidFinish() {
    // The table is rebuilt only if the screen stays, which lets a name changed by the merge appear
    // in the field.
    if (!KITLeaveScreenIfGone(*this, storageLocation)) reloadTableData();
}

void KITStorageViewController::reloadTableData() {
    // Emptied first because this runs again after a merge; otherwise each reload would add another
    // name row.
    tableSections.clear();
    auto section = KITMakeSection();
    auto row = KITDictionary::make();
    row->set(kCellRowKey, 0);
    row->set(ZRBaseTableViewKeyRowClass, "KITTextInputTableViewCell");
    row->set(ZRBaseTableViewKeyRowAccessibilityHint, localizedString("TXT_CHANGE_NAME_OF_STORAGELOCATION"));
    section->addRow(row);
    tableSections.push_back(section);
    tableView()->reloadData();
}

std::shared_ptr<plat::ui::TableViewCell> KITStorageViewController::cellForRow(plat::ui::TableView& table,
                                                                              const plat::ui::IndexPath& indexPath) {
    auto cell = KITBaseTableViewController::cellForRow(table, indexPath);
    auto row = rowDictionaryForIndexPath(indexPath);
    if (row && row->integer(kCellRowKey) == 0)
        if (auto input = std::dynamic_pointer_cast<KITTextInputTableViewCell>(cell)) configureNameCell(*input, *row);
    return cell;
}

void KITStorageViewController::configureNameCell(KITTextInputTableViewCell& cell, const KITDictionary& row) {
    cell.textLabel()->setText(std::nullopt);
    cell.imageView()->setImage(nullptr);
    auto field = cell.inputTextField();
    // For a new location the parked name is put back, so a reload does not lose what was typed.
    field->setText(storageLocation ? storageLocation->name().value_or("") : newName.value_or(""));
    cell.setInputTextFieldPlaceholder(localizedString("TXT_NAME_OF_STORAGELOCATION"));
    if (const std::string* hint = row.string(ZRBaseTableViewKeyRowAccessibilityHint))
        field->setAccessibilityHint(*hint);

    std::weak_ptr<KITStorageViewController> weakSelf =
        std::static_pointer_cast<KITStorageViewController>(selfController());
    // While the user types, the sheet cannot be swiped away; nameEditingEnded settles the state
    // again afterwards.
    cell.textFieldEditStartedBlock = [weakSelf] {
        if (auto self = weakSelf.lock()) self->setModalInPresentation(true);
    };
    cell.textFieldEditEndedBlock = [weakSelf](const std::string& text) {
        if (auto self = weakSelf.lock()) self->nameEditingEnded(text);
    };
}

// The rename's answer is not needed, as a refusal brings its own alert. For a new location an
// empty text is stored too: clearing the field after typing "Attic" leaves newName empty, which
// unlocks the sheet and makes the later save do nothing.
void KITStorageViewController::nameEditingEnded(const std::string& text) {
    if (storageLocation)
        KITUtils::renameStorageLocation(text, storageLocation, selfController());
    else
        newName = text;
    // Only a typed name that is not stored yet keeps the sheet from being swiped away.
    setModalInPresentation(!storageLocation && newName && !newName->empty());
}

void KITStorageViewController::saveNewStorageLocation() {
    if (storageLocation || !newName || newName->empty()) return;
    if (KITStorageLocationDAO::findStorageLocationByName(*newName)) {
        // This screen is going away: the front-most screen shows the refusal once it is free.
        showAlert(localizedString("TXT_INFO"), localizedString("TXT_STORAGE_WITH_NAME_ALREADY_AVAILABLE_SAVE"));
        return;
    }
    // Counted before the new location is created, so it cannot count itself. With one existing
    // location and group mode 0 the result is true; with two it is false.
    const auto existing = KITStorageLocationDAO::fetchStorageLocationsByName().size();
    const bool ask = existing <= 1 && SettingsManager::shared().packGroupMode() == 0;
    auto location = KITStorageLocationDAO::createStorageLocation(*newName);
    if (!location) return;
    APPLOG_DEBUG("saving storage {}", location->name().value_or(""));
    KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait();
    // Told after the save call has returned, with the location just created.
    if (auto d = delegate.lock()) d->storageViewControllerDidSaveStorage(*this, location, ask);
}

void KITStorageViewController::onDeleteStorage() {
    if (!storageLocation || !deleteButton) return;
    std::weak_ptr<KITStorageViewController> weakSelf =
        std::static_pointer_cast<KITStorageViewController>(selfController());
    // The completion holds its own pointer, so the delegate still receives the location whatever
    // happens to the member while the sheet is open.
    auto location = storageLocation;
    KITUtils::confirmDeleteStorageLocation(location, selfController(), deleteButton,
                                           [weakSelf, location](bool deleted) {
                                               if (!deleted) return;
                                               auto self = weakSelf.lock();
                                               if (!self) return;
                                               if (auto d = self->delegate.lock())
                                                   d->storageViewControllerDidDeleteStorage(*self, location);
                                           });
}

void KITStorageViewController::onClose() {
    // Editing ends first so the last name is renamed or parked before the delegate takes the
    // screen away, which in turn triggers the save of a new location.
    tableView()->endEditing(true);
    if (auto d = delegate.lock()) d->storageViewControllerShouldClose(*this);
}
