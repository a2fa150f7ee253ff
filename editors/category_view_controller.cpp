/*
 * Runs a category screen in one of two modes, chosen by whether `category` is set. Without it, the
 * rows collect a name, a switch and a source category in newName, duplicate and duplicateCategory;
 * with it, a finished name goes to the rename, and toolbar buttons duplicate or delete.
 * reloadTableData describes the rows as dictionaries, and cellForRow turns them into cells whose
 * blocks write back into those fields. On leaving, editing must end before saveNewCategory runs,
 * because the end of editing is what fills newName. Both ways of creating a category share
 * copyEntries, save the store once and then tell the delegate.
 */
#include "editors/category_view_controller.h"

#include <utility>
#include <vector>

#include "base_screens/content_cells.h"
#include "base_screens/leave_screen.h"
#include "base_screens/text_input_cells.h"
#include "editors/category_picker_cell.h"
#include "editors/kit_utils_editing.h"
#include "foundation/localization.h"
#include "foundation/ui/alerts.h"
#include "model/category_dao.h"
#include "model/core_data_helper.h"
#include "model/display_names.h"
#include "model/entry.h"
#include "model/entry_dao.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/presentation.h"
#include "platform/ui/switch.h"

namespace {
// reloadTableData writes this into the switch row and didSelectRow compares against it, so both
// must use the same string or a tap on the row would no longer move the switch.
constexpr const char* kSwitchCellClass = "KITLabelWithSwitchTableViewCell";

}  // namespace

KITCategoryViewController::KITCategoryViewController() {
    setPreferredContentSize({kPreferredWidth, kPreferredHeight});
    KITRegisterEditorCellClasses();
}

// The cast is unchecked: it relies on selfController() handing back this very object. The blocks
// below take their weak or strong references from it.
std::shared_ptr<KITCategoryViewController> KITCategoryViewController::self() {
    return std::static_pointer_cast<KITCategoryViewController>(selfController());
}

// The delete button is made here in both modes, but it shows only once viewWillAppear puts it into
// the toolbar, which needs a category. It has to exist by then, and onDeleteCategory does nothing
// without it.
void KITCategoryViewController::viewDidLoad() {
    KITBaseTableViewController::viewDidLoad();
    setTitle(localizedString(category ? "TXT_CATEGORY" : "TXT_NEW_CATEGORY"));
    tableView()->setSeparatorStyle(plat::ui::SeparatorStyle::none);
    // The controller owns the button and the button owns its handler, so a strong capture here
    // would be a cycle that keeps the screen alive after it has closed.
    std::weak_ptr<KITCategoryViewController> weakSelf = self();
    deleteButton = plat::ui::BarButtonItem::withSystemItem(plat::ui::BarButtonSystemItem::trash,
                                                           [weakSelf](plat::ui::BarButtonItem&) {
                                                               if (auto s = weakSelf.lock()) s->onDeleteCategory();
                                                           });
    if (addCloseButton) {
        navigationItem()->setLeftBarButtonItem(plat::ui::BarButtonItem::withTitle(
            localizedString("TXT_CLOSE"), plat::ui::BarButtonItemStyle::plain, [weakSelf](plat::ui::BarButtonItem&) {
                if (auto s = weakSelf.lock()) s->onClose();
            }));
    }
}

// Runs at each appearance and makes a fresh duplicate button each time, so duplicateItem is the
// one now in the toolbar, where onDuplicate anchors its sheet. The flexible space pushes the two
// buttons to opposite ends.
void KITCategoryViewController::viewWillAppear(bool animated) {
    KITBaseTableViewController::viewWillAppear(animated);
    if (!category) return;
    std::weak_ptr<KITCategoryViewController> weakSelf = self();
    duplicateItem = plat::ui::BarButtonItem::withTitle(
        localizedString("TXT_DUPLICATE"), plat::ui::BarButtonItemStyle::plain, [weakSelf](plat::ui::BarButtonItem&) {
            if (auto s = weakSelf.lock()) s->onDuplicate();
        });
    setToolbarItems({duplicateItem, plat::ui::BarButtonItem::flexibleSpace(), deleteButton});
}

void KITCategoryViewController::viewWillDisappear(bool animated) {
    KITBaseTableViewController::viewWillDisappear(animated);
    tableView()->endEditing(true);
    saveNewCategory();
}

void KITCategoryViewController::syncMergeDidFinish() {
    if (!KITLeaveScreenIfGone(*this, category)) reloadTableData();
}

// Row count follows the state: an existing category with `duplicate` off gives the name row alone,
// a new one adds the switch, and a new one with `duplicate` on has three rows. Callers change the
// state first and then call this, since nothing is kept from the earlier rows.
void KITCategoryViewController::reloadTableData() {
    tableSections.clear();
    auto section = KITMakeSection();
    auto name = KITDictionary::make();
    name->set(kCellRowKey, 0);
    name->set(ZRBaseTableViewKeyRowClass, "KITTextInputTableViewCell");
    name->set(ZRBaseTableViewKeyRowAccessibilityHint, localizedString("TXT_CHANGE_NAME_OF_CATEGORY"));
    section->addRow(name);
    if (!category) {
        auto toggle = KITDictionary::make();
        toggle->set(ZRBaseTableViewKeyRowClass, kSwitchCellClass);
        section->addRow(toggle);
    }
    if (duplicate) {
        auto wheel = KITDictionary::make();
        wheel->set(ZRBaseTableViewKeyRowClass, KITCategoryPickerTableViewCell::kCellClassName);
        section->addRow(wheel);
    }
    tableSections.push_back(section);
    tableView()->reloadData();
}

// The base class supplies the cell and its type decides the setup, not its position, so the wheel
// row can come and go without index arithmetic. The name cell must also carry row key 0; a row
// without the key does not match.
std::shared_ptr<plat::ui::TableViewCell> KITCategoryViewController::cellForRow(plat::ui::TableView& table,
                                                                               const plat::ui::IndexPath& indexPath) {
    auto cell = KITBaseTableViewController::cellForRow(table, indexPath);
    auto row = rowDictionaryForIndexPath(indexPath);
    if (!row) return cell;
    if (auto input = std::dynamic_pointer_cast<KITTextInputTableViewCell>(cell);
        input && row->integer(kCellRowKey) == 0)
        configureNameCell(*input, *row);
    else if (auto toggle = std::dynamic_pointer_cast<KITLabelWithSwitchTableViewCell>(cell))
        configureSwitchCell(*toggle);
    else if (auto wheel = std::dynamic_pointer_cast<KITCategoryPickerTableViewCell>(cell))
        configurePickerCell(wheel);
    return cell;
}

void KITCategoryViewController::configureNameCell(KITTextInputTableViewCell& cell, const KITDictionary& row) {
    cell.textLabel()->setText(std::nullopt);
    cell.imageView()->setImage(nullptr);
    auto field = cell.inputTextField();
    // For a new category the field is refilled from newName. Without that, the rebuild after a
    // change of the switch would empty a name already typed.
    field->setText(category ? category->localizedName().value_or("") : newName.value_or(""));
    if (const std::string* hint = row.string(ZRBaseTableViewKeyRowAccessibilityHint))
        field->setAccessibilityHint(*hint);
    cell.setInputTextFieldPlaceholder(localizedString("TXT_NAME_OF_CATEGORY"));
    std::weak_ptr<KITCategoryViewController> weakSelf = self();
    // While the name is being typed the sheet cannot be swiped away, whatever the text.
    // nameEditingEnded then works the state out again.
    cell.textFieldEditStartedBlock = [weakSelf] {
        if (auto s = weakSelf.lock()) s->setModalInPresentation(true);
    };
    cell.textFieldEditEndedBlock = [weakSelf](const std::string& text) {
        if (auto s = weakSelf.lock()) s->nameEditingEnded(text);
    };
}

void KITCategoryViewController::configureSwitchCell(KITLabelWithSwitchTableViewCell& cell) {
    cell.cellLabel()->setText(localizedString("TXT_DUPLICATE_ENTRIES_FROM_OTHER_CAT"));
    cell.cellSwitch()->setOn(duplicate);
    std::weak_ptr<KITCategoryViewController> weakSelf = self();
    cell.switchChangedBlock = [weakSelf](plat::ui::Switch&, bool on) {
        if (auto s = weakSelf.lock()) s->switchChanged(on);
    };
}

// The block reports picks only. A wheel nobody turns gives none, which is why switchChanged sets
// duplicateCategory by itself.
void KITCategoryViewController::configurePickerCell(const std::shared_ptr<KITCategoryPickerTableViewCell>& cell) {
    catPickerCell = cell;
    std::weak_ptr<KITCategoryViewController> weakSelf = self();
    cell->categoryChangedBlock = [weakSelf](const KITCategoryPtr& picked) {
        if (auto s = weakSelf.lock()) s->duplicateCategory = picked;
    };
}

// For an existing category the last line lifts the swipe block whether or not the rename was
// accepted. For a new one, "Camping" keeps the block and an empty text lifts it.
void KITCategoryViewController::nameEditingEnded(const std::string& text) {
    if (category)
        KITUtils::renameCategory(text, category, selfController());
    else
        newName = text;
    // Only a typed name that is not stored yet keeps the sheet from being swiped away.
    setModalInPresentation(!category && newName && !newName->empty());
}

void KITCategoryViewController::didSelectRow(plat::ui::TableView& table, const plat::ui::IndexPath& indexPath) {
    KITBaseTableViewController::didSelectRow(table, indexPath);
    auto row = rowDictionaryForIndexPath(indexPath);
    const std::string* cls = row ? row->string(ZRBaseTableViewKeyRowClass) : nullptr;
    if (!cls || *cls != kSwitchCellClass) return;
    // The cast yields null both when the table has no cell for the row and when the cell is of
    // another type, so one test covers the two cases.
    auto cell = std::dynamic_pointer_cast<KITLabelWithSwitchTableViewCell>(table.cellForRow(indexPath));
    if (!cell) return;
    // Setting the switch in code sends no event, so the row runs the handler itself.
    const bool on = !cell->cellSwitch()->isOn();
    cell->cellSwitch()->setOn(on, true);
    switchChanged(on);
}

// Handles on and off alike. duplicateCategory is also filled when the switch goes off, which has
// no effect because saveNewCategory asks for `duplicate` as well.
void KITCategoryViewController::switchChanged(bool on) {
    duplicate = on;
    if (catPickerCell) {
        // The row is checked against the list the wheel shows. With three categories, row 2 gives
        // the third one, while -1 or 3 gives null, and the new category is then created without
        // copies.
        const int selected = catPickerCell->picker()->selectedRow(0);
        const auto& shown = catPickerCell->categoryArray;
        duplicateCategory = selected >= 0 && selected < static_cast<int>(shown.size()) ? shown[selected] : nullptr;
    } else {
        // The wheel that is about to appear starts on its first row: that is the category copied
        // unless the user picks another.
        auto categories = KITCategoryPickerTableViewCell::visibleCategoriesInPickerOrder();
        duplicateCategory = categories.empty() ? nullptr : categories.front();
    }
    // The strong reference keeps the screen alive until the rebuild has run, even if it closes
    // within the delay. Two quick changes queue two rebuilds; each reads `duplicate` as it stands
    // then, so the last state wins.
    plat::rt::MainQueue::shared().after(kSwitchReloadDelay, [strongSelf = self()] { strongSelf->reloadTableData(); });
}

// Leaves the store alone: both callers save afterwards, so the category and its copies are written
// together.
void KITCategoryViewController::copyEntries(const KITCategoryPtr& source, const KITCategoryPtr& target) {
    if (!source || !target) return;
    // Only what the category shows: items the user removed (not saved) or hid do not come back.
    std::vector<EntryPtr> entries;
    // A hidden flag that was never set counts as visible.
    for (const auto& entry : source->entries())
        if (entry && entry->shouldBeSaved() == true && !entry->hidden().value_or(false)) entries.push_back(entry);
    sortEntriesByLocalizedName(entries);
    for (const auto& entry : entries) {
        APPLOG_DEBUG("duplicate entry {}", entry->description());
        auto name = entry->localizedName();
        if (!name) continue;
        auto copy = EntryDAO::createEntry(name, target, entry->weight());
        if (!copy) continue;
        // The photo goes over as stored bytes, without the decoding and fresh JPEG that
        // Entry::setImage would bring.
        copy->setStorageLocation(entry->storageLocation());
        copy->setImageData(entry->imageData());
    }
}

// Returns at once for an existing category and for a missing or empty name, so closing an
// untouched new screen creates nothing.
void KITCategoryViewController::saveNewCategory() {
    if (category || !newName || newName->empty()) return;
    if (CategoryDAO::findVisibleCategoryByLocalizedName(*newName)) {
        // This screen is going away: what stays shows the refusal once it is free. Pushed onto another
        // screen (the item editor), that is its navigation controller; opened on its own, the screen
        // that presented it (the application's root when none is known).
        std::shared_ptr<plat::ui::ViewController> stays;
        if (auto nav = navigationController()) {
            const auto stack = nav->viewControllers();
            // If this screen is itself the bottom of the stack, the navigation controller leaves
            // together with it and cannot carry the alert. The presenting screen is taken instead.
            if (!stack.empty() && stack.front().get() != this)
                stays = nav;
            else
                stays = nav->presentingViewController();
        }
        showAlert(localizedString("TXT_INFO"), localizedString("TXT_CAT_WITH_NAME_ALREADY_AVAILABLE_SAVE"), stays);
        return;
    }
    auto created = CategoryDAO::createCategory(*newName);
    if (!created) return;
    APPLOG_DEBUG("saving category {}", created->description());
    // With the switch on but no source category, the new category is stored empty and is not
    // marked as duplicated.
    if (duplicate && duplicateCategory) {
        created->setDuplicated(true);
        copyEntries(duplicateCategory, created);
    }
    KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait();
    // Told last, so the delegate gets a category that already has its copies. If the delegate is
    // gone, the category is still there and only the message is dropped.
    if (auto d = delegate.lock()) d->categoryViewControllerDidSaveCategory(*this, created);
}

void KITCategoryViewController::onDuplicate() {
    if (!category) return;
    // With "copy" as the localized word, "Camping" becomes "Camping (copy)", and a category
    // without a name becomes "- (copy)". Duplicating "Camping" again while that copy is visible
    // ends in the refusal below, since no number is added.
    const std::string name = category->localizedName().value_or("-") + " (" + localizedString("TXT_COPY_NOUN") + ")";
    if (CategoryDAO::findVisibleCategoryByLocalizedName(name)) {
        // The screen stays, so it shows the refusal itself.
        showAlert(localizedString("TXT_INFO"), localizedString("TXT_CAT_WITH_NAME_ALREADY_AVAILABLE_SAVE"),
                  selfController());
        return;
    }
    auto sheet = KITAlertController::alertControllerWithTitle(localizedString("TXT_DUPLICATE"),
                                                              localizedString("TXT_DUPLICATE_CATEGORY_AND_ITEMS"),
                                                              plat::ui::AlertStyle::actionSheet);
    // The name is captured by value, so OK creates exactly the name that was checked above, even
    // if the category is renamed while the sheet is open.
    sheet->addAction(plat::ui::AlertAction::create(
        localizedString("TXT_OK"), plat::ui::AlertActionStyle::defaultStyle,
        [strongSelf = self(), name](plat::ui::AlertAction&) { strongSelf->duplicateCategoryNamed(name); }));
    sheet->addAction(plat::ui::AlertAction::create(localizedString("TXT_CANCEL"), plat::ui::AlertActionStyle::cancel));
    // As a popover the sheet needs something to point at. Without the toolbar button that is an
    // empty rectangle in the middle of the view: (290, 215) for a view of 580 by 430 whose bounds
    // start at 0.
    if (auto popover = sheet->popoverPresentationController()) {
        if (duplicateItem) {
            popover->setBarButtonItem(duplicateItem);
        } else {
            auto bounds = view()->bounds();
            popover->setSourceView(view());
            popover->setSourceRect(plat::ui::Rect(bounds.midX(), bounds.midY(), 0, 0));
        }
    }
    present(sheet, true);
}

// Does not check the name again; onDuplicate did that before asking. `duplicate` and
// `duplicateCategory` play no part here, since the source is the edited category itself.
void KITCategoryViewController::duplicateCategoryNamed(const std::string& name) {
    auto copy = CategoryDAO::createCategory(name);
    if (!copy) return;
    APPLOG_DEBUG("saving duplicate category {}", copy->description());
    copy->setDuplicated(true);
    copyEntries(category, copy);
    KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait();
    if (auto d = delegate.lock()) d->categoryViewControllerDidSaveCategory(*this, copy);
}

void KITCategoryViewController::onDeleteCategory() {
    if (!category || !deleteButton) return;
    std::weak_ptr<KITCategoryViewController> weakSelf = self();
    // Held by the block, so the delegate is handed the same object even if `category` changes
    // while the question is open.
    auto deleted = category;
    KITUtils::confirmDeleteCategory(deleted, selfController(), deleteButton, [weakSelf, deleted](bool ok) {
        if (!ok) return;
        auto s = weakSelf.lock();
        if (!s) return;
        if (auto d = s->delegate.lock()) d->categoryViewControllerDidDeleteCategory(*s, deleted);
    });
}

// Nothing is saved here. When the delegate takes the screen away, viewWillDisappear creates the
// new category.
void KITCategoryViewController::onClose() {
    tableView()->endEditing(true);
    if (auto d = delegate.lock()) d->categoryViewControllerShouldClose(*this);
}
