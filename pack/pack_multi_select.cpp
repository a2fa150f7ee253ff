// The inventory list's selected items: the more sheet, the chooser of where they move or are copied
// to, the questions for names already taken there, and their deletion.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base_screens/base_navigation_controller.h"
#include "editors/kit_utils_editing.h"
#include "foundation/extension_services.h"
#include "foundation/localization.h"
#include "foundation/ui/alerts.h"
#include "model/core_data_helper.h"
#include "model/entry_dao.h"
#include "model/inventory_edits.h"
#include "model/kit_storage_location_dao.h"
#include "pack/pack_view_controller.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/presentation.h"
#include "platform/ui/view.h"

namespace {

// The waits between two attempts to present something while the screen still presents something
// else: this one for the rename question, the next for what whenFree opens.
constexpr double kRenameQuestionRetryDelay = 0.3;
constexpr double kPresentedRetryDelay = 0.1;

bool isSelectable(const EntryPtr& entry) { return PackScreenState::isSelectable(entry); }

void save() { KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait(); }

// The visible item of `category` named as `entry` is shown (content language, else its first name).
EntryPtr namesake(const EntryPtr& entry, const KITCategoryPtr& category) {
    // No result here also covers an item without a name. A move treats that as a free name, while
    // a copy has to check for the missing name itself.
    const auto name = entry->localizedName();
    if (!name) return nullptr;
    // The result can be the item itself when it is already in the category. Moves tell this apart
    // with same(); copies do not, so copying an item into its own category counts as a taken name
    // and leads to a numbered copy.
    if (auto intID = category->intID()) return EntryDAO::findVisibleEntryByLocalizedName(name, *intID);
    return EntryDAO::findVisibleEntryByLocalizedNameInCategory(name, category);
}

// Compares the stored objects and not the pointers. A null on either side, or on both, is not the
// same.
bool same(const EntryPtr& a, const EntryPtr& b) { return a && b && a->isSameObject(*b); }

// What a copy takes from its source besides name, category and weight.
void takeOver(const EntryPtr& copy, const EntryPtr& source) {
    // Only values the source has are written; for a missing one the copy keeps what it was created
    // with.
    if (auto location = source->storageLocation()) copy->setStorageLocation(location);
    if (auto data = source->imageData()) copy->setImageData(data);
}

// Moves the items into the category, each whose name is still taken there under the first free
// "name (n)".
void moveUnderNumberedNames(const std::vector<EntryPtr>& clashes, const KITCategoryPtr& category) {
    for (const auto& entry : clashes) {
        // The question may have stood open for a while, so each item is checked again before it is
        // touched.
        if (!isSelectable(entry)) continue;
        // Must be looked up before the item changes category. Afterwards the item itself would be
        // in the category under that name and could be found in place of the other one.
        const EntryPtr found = namesake(entry, category);
        entry->setCategory(category);
        // If the name has become free since the question was asked, or the item is already there,
        // it keeps its name.
        if (!found || same(found, entry)) continue;
        // A namesake is only found for an item with a name, so localizedName() has a value at this
        // point.
        entry->setLocalizedNameNew(EntryDAO::uniqueEntryName(*entry->localizedName(), category, 1));
        entry->commitLocalizedNameNew();
    }
}

// Copies the named items into the category, under the first free "name (n)" where the name is taken.
// The last copy made, none without one.
EntryPtr copyUnderNumberedNames(const std::vector<EntryPtr>& clashes, const KITCategoryPtr& category) {
    EntryPtr last;
    for (const auto& entry : clashes) {
        if (!isSelectable(entry)) continue;
        const auto name = entry->localizedName();
        // Unnamed items reach this list because copySelectedItemsToCategory collects them among
        // the clashes; they are passed over here, since there is no name to number.
        if (!name) continue;
        // The name is checked anew: if it is free by now, the copy takes it unchanged and gets no
        // number.
        auto made = namesake(entry, category) ? EntryDAO::createEntryWithUniqueName(*name, 1, category, entry->weight())
                                              : EntryDAO::createEntry(name, category, entry->weight());
        if (!made) continue;
        takeOver(made, entry);
        last = made;
    }
    return last;
}

// The effect may be null, as for the cancel buttons; the action then does nothing of its own.
std::shared_ptr<plat::ui::AlertAction> alertAction(const char* key, plat::ui::AlertActionStyle style,
                                                   std::function<void()> effect) {
    return plat::ui::AlertAction::create(localizedString(key), style,
                                         [effect = std::move(effect)](plat::ui::AlertAction&) {
                                             if (effect) effect();
                                         });
}

// A sheet's action runs while the sheet is still leaving, and nothing can be presented over it: what
// the action opens waits until the screen presents nothing. Dropped once the screen has gone.
void whenFree(const std::weak_ptr<KITPackViewController>& weak, std::function<void(KITPackViewController&)> open) {
    // Each attempt locks the screen anew and holds it only for that attempt, so waiting does not
    // keep it alive. The window test comes before the test for something presented, which ends the
    // retries once the screen has left its window. `open` is handed on from attempt to attempt and
    // runs at most once.
    auto self = weak.lock();
    if (!self) return;
    auto view = self->viewIfLoaded();
    if (!view || !view->window()) return;
    if (self->presentedViewController()) {
        plat::rt::MainQueue::shared().after(
            kPresentedRetryDelay, [weak, open = std::move(open)]() mutable { whenFree(weak, std::move(open)); });
        return;
    }
    open(*self);
}

}  // namespace

std::vector<EntryPtr> KITPackViewController::liveSelection() const { return state_.liveSelection(); }

// --- Sheets ---

void KITPackViewController::moreMultiSelectItems() {
    auto sheet = KITAlertController::alertControllerWithTitle(localizedString("TXT_MORE"), std::nullopt,
                                                              plat::ui::AlertStyle::actionSheet);
    // The actions hold the screen weakly, so an open sheet does not prolong its life; whenFree
    // does the locking when an action is chosen.
    std::weak_ptr<KITPackViewController> weak = me();
    sheet->addAction(alertAction("TXT_MOVE", plat::ui::AlertActionStyle::defaultStyle, [weak] {
        whenFree(weak, [](KITPackViewController& self) { self.moveMultiSelectItems(); });
    }));
    sheet->addAction(alertAction("TXT_COPY", plat::ui::AlertActionStyle::defaultStyle, [weak] {
        whenFree(weak, [](KITPackViewController& self) { self.copyMultiSelectItems(); });
    }));
    sheet->addAction(alertAction("TXT_CANCEL", plat::ui::AlertActionStyle::cancel, nullptr));
    // Where the sheet has a popover presentation, it is anchored to the button that opened it.
    if (auto popover = sheet->popoverPresentationController()) popover->setBarButtonItem(moreMultiselectItem());
    present(sheet, true);
}

// Copies go to a category only; the storage location of each source is carried over by takeOver.
void KITPackViewController::copyMultiSelectItems() {
    showMoveOrCopyChooser(KITItemsMoveOrCopyMode::copy, KITItemsMoveOrCopyProperty::category);
}

void KITPackViewController::moveMultiSelectItems() {
    // With no storage location or just one there is nothing to choose between, so the category
    // chooser opens at once. From two locations on, the user is first asked which attribute to
    // change.
    if (KITStorageLocationDAO::fetchStorageLocations().size() <= 1) {
        showMoveOrCopyChooser(KITItemsMoveOrCopyMode::move, KITItemsMoveOrCopyProperty::category);
        return;
    }
    auto sheet = KITAlertController::alertControllerWithTitle(
        localizedString("TXT_PLEASE_CHOOSE_WHAT_ITEM_ATTRIBUTE_SHOULD_BE_MOVED"), std::nullopt,
        plat::ui::AlertStyle::actionSheet);
    std::weak_ptr<KITPackViewController> weak = me();
    sheet->addAction(alertAction("TXT_CATEGORY", plat::ui::AlertActionStyle::defaultStyle, [weak] {
        whenFree(weak, [](KITPackViewController& self) {
            self.showMoveOrCopyChooser(KITItemsMoveOrCopyMode::move, KITItemsMoveOrCopyProperty::category);
        });
    }));
    sheet->addAction(alertAction("TXT_STORAGELOCATION", plat::ui::AlertActionStyle::defaultStyle, [weak] {
        whenFree(weak, [](KITPackViewController& self) {
            self.showMoveOrCopyChooser(KITItemsMoveOrCopyMode::move, KITItemsMoveOrCopyProperty::storageLocation);
        });
    }));
    sheet->addAction(alertAction("TXT_CANCEL", plat::ui::AlertActionStyle::cancel, nullptr));
    if (auto popover = sheet->popoverPresentationController()) popover->setBarButtonItem(moveMultiselectItem());
    present(sheet, true);
}

// Sets up the chooser and returns at once. The choice arrives later in
// itemsMoveOrCopyViewControllerDidChooseGroup, which reads the mode back from the chooser, so the
// mode has to be set before it is shown.
void KITPackViewController::showMoveOrCopyChooser(KITItemsMoveOrCopyMode mode, KITItemsMoveOrCopyProperty property) {
    auto chooser = plat::ui::make<KITItemsMoveOrCopyViewController>();
    chooser->moveOrCopyProperty = property;
    chooser->delegate = std::static_pointer_cast<KITItemsMoveOrCopyViewControllerDelegate>(me());
    chooser->moveOrCopyMode = mode;
    const auto selection = liveSelection();
    if (!selection.empty()) {
        // Only the first selected item decides the preselected group, even when the others belong
        // elsewhere. With nothing selected no group is preselected.
        const EntryPtr& first = selection.front();
        if (property == KITItemsMoveOrCopyProperty::category)
            chooser->groupToPreselect = first->category();
        else
            chooser->groupToPreselect = first->storageLocation();
    }
    auto navigation = plat::ui::make<BaseNavigationController>(chooser);
    navigation->setModalPresentationStyle(plat::ui::ModalPresentationStyle::formSheet);
    present(navigation, true);
}

// --- The chooser's result ---

void KITPackViewController::itemsMoveOrCopyViewControllerDidChooseGroup(KITItemsMoveOrCopyViewController& controller,
                                                                        const plat::store::ObjectPtr& group) {
    // Without a group nothing is changed: the chooser stays open and the selection is kept.
    if (!group) return;
    // At most one of the two casts succeeds, and the kind of group chosen decides what a move
    // changes. The chooser's moveOrCopyProperty is not consulted here.
    const auto category = std::dynamic_pointer_cast<KITCategory>(group);
    const auto location = std::dynamic_pointer_cast<KITStorageLocation>(group);
    if (controller.moveOrCopyMode == KITItemsMoveOrCopyMode::copy) {
        APPLOG_DEBUG("copy to {}", category ? category->description() : std::string("(no category)"));
        if (category) copySelectedItemsToCategory(category);
    } else {
        APPLOG_DEBUG("move to {}", category   ? category->description()
                                   : location ? location->description()
                                              : std::string("(no group)"));
        if (category)
            moveSelectedItemsToCategory(category);
        else if (location)
            moveSelectedItemsToStorageLocation(location);
    }
    // The selection is cleared here although a rename question may still be waiting; that question
    // carries its own list of items. It can only appear after the dismissal below, because until
    // then the chooser is still presented.
    finishMultiSelectChange();
    dismiss(true);
}

// Emptied groups are deleted after the items have moved and before the table is reloaded, so that
// the reload no longer finds them.
void KITPackViewController::finishMultiSelectChange() {
    deleteEmptiedGroups();
    // The groups emptied by the move are gone for good, not only until the next save.
    save();
    // Cleared before the table and the navigation bar are refreshed, so both are updated with
    // nothing selected.
    state_.clearSelection();
    reloadTableData();
    updateNavigationItem();
}

// --- Moving ---

void KITPackViewController::moveSelectedItemsToCategory(const KITCategoryPtr& category) {
    // Each item takes one of three ways: it moves at once when its name is free, stays as it is
    // when it is already in the category, or is put aside for the question. Of five items with one
    // already there and one name taken, three move now, one is left alone and one is asked about.
    std::vector<EntryPtr> clashes;
    for (const auto& entry : liveSelection()) {
        const EntryPtr found = namesake(entry, category);
        if (!found)
            entry->setCategory(category);
        else if (!same(found, entry))
            clashes.push_back(entry);
    }
    if (!clashes.empty()) askRenameQuestion(false, std::move(clashes), category);
    // The question returns without waiting for an answer, so this saves the items moved so far.
    // The rest are saved by the question's own action.
    save();
}

void KITPackViewController::moveSelectedItemsToStorageLocation(const KITStorageLocationPtr& location) {
    // Names are not compared here, so a move to a storage location never leads to a question.
    for (const auto& entry : liveSelection()) entry->setStorageLocation(location);
    save();
}

// --- Copying ---

void KITPackViewController::copySelectedItemsToCategory(const KITCategoryPtr& category) {
    std::vector<EntryPtr> clashes;
    bool copied = false;
    for (const auto& entry : liveSelection()) {
        const auto name = entry->localizedName();
        // Three cases end up among the clashes: no name, a name already taken, and a copy that
        // could not be created. If the user confirms, copyUnderNumberedNames tries the named ones
        // again.
        if (!name || namesake(entry, category)) {
            clashes.push_back(entry);
            continue;
        }
        auto copy = EntryDAO::createEntry(name, category, entry->weight());
        if (!copy) {
            clashes.push_back(entry);
            continue;
        }
        takeOver(copy, entry);
        copied = true;
    }
    if (!clashes.empty()) askRenameQuestion(true, std::move(clashes), category);
    // Skipped when no copy was made, as nothing has changed up to here.
    if (copied) save();
}

// --- The rename questions ---

void KITPackViewController::askRenameQuestion(bool copy, std::vector<EntryPtr> clashes, KITCategoryPtr category) {
    std::weak_ptr<KITPackViewController> weak = me();
    // A screen no longer in a window cannot ask any more: the question is dropped.
    auto view = viewIfLoaded();
    if (!view || !view->window()) return;
    if (presentedViewController()) {
        // Tries again while something else is presented, such as the chooser that is just being
        // dismissed. The items and the category travel with the retry, so a selection cleared in
        // the meantime does not matter.
        plat::rt::MainQueue::shared().after(kRenameQuestionRetryDelay, [weak, copy, clashes = std::move(clashes),
                                                                        category = std::move(category)]() mutable {
            if (auto self = weak.lock()) self->askRenameQuestion(copy, std::move(clashes), std::move(category));
        });
        return;
    }
    auto alert = KITAlertController::alertControllerWithTitle(
        localizedString(copy ? "TXT_COPY" : "TXT_MOVE"),
        localizedString(copy ? "TXT_COPY_ITEMS_WITH_NAME_IN_NEW_CAT_ALREADY_AVAILABLE"
                             : "TXT_MOVE_ITEMS_WITH_NAME_IN_NEW_CAT_ALREADY_AVAILABLE"),
        plat::ui::AlertStyle::alert);
    // The action holds its own copies of the items and the category, because it runs long after
    // this method has returned.
    alert->addAction(alertAction(copy ? "TXT_COPY_AND_RENAME" : "TXT_MOVE_AND_RENAME",
                                 plat::ui::AlertActionStyle::defaultStyle, [weak, copy, clashes, category] {
                                     auto self = weak.lock();
                                     // The category can be deleted while the question is open;
                                     // then nothing is moved or copied. The items are checked one
                                     // by one in the two helpers.
                                     if (!self || !category || category->isDeleted()) return;
                                     EntryPtr last;
                                     if (copy)
                                         last = copyUnderNumberedNames(clashes, category);
                                     else
                                         moveUnderNumberedNames(clashes, category);
                                     save();
                                     self->reloadTableData();
                                     // One item asked about: its copy opens for the user to name it.
                                     if (copy && clashes.size() == 1 && last)
                                         whenFree(weak, [last](KITPackViewController& screen) {
                                             // Checked once more, since the copy may have gone
                                             // while the screen was waiting for the alert to
                                             // leave. With two or more items asked about, no
                                             // editor opens.
                                             if (isSelectable(last)) screen.showEntryEditor(last, std::nullopt);
                                         });
                                 }));
    // Cancelling leaves the items asked about as they were; the others have already been moved or
    // copied.
    alert->addAction(alertAction("TXT_CANCEL", plat::ui::AlertActionStyle::cancel, nullptr));
    present(alert, true);
}

// --- Deleting ---

void KITPackViewController::deleteMultiSelectItems() {
    // This selection only serves the question and its counts. The action reads the selection again
    // when the user confirms.
    const auto selection = liveSelection();
    if (selection.empty()) {
        onDeselectMultiSelectionItems();
        return;
    }
    // Collected when the question is asked and handed to the action, so the deletion works with
    // the same lists that the title counted.
    auto lists = KITUtils::listsContainingEntries(selection);
    const auto listCount = static_cast<long long>(lists.size());
    std::string title =
        localizedFormat("TXT_REALLY_DELETE_ITEMS_FORMATTER", {static_cast<long long>(selection.size())});
    // The second line of the title depends on the count: none for 0 lists, the singular text for
    // 1, the plural text from 2 on.
    if (listCount == 1)
        title += "\n" + localizedFormat("TXT_NUMBER_OF_AFFECTED_LISTS_FORMATTER_ONE", {listCount});
    else if (listCount >= 2)
        title += "\n" + localizedFormat("TXT_NUMBER_OF_AFFECTED_LISTS_FORMATTER_ZERO_OR_MORE", {listCount});
    auto sheet = KITAlertController::alertControllerWithTitle(title, std::nullopt, plat::ui::AlertStyle::actionSheet);
    std::weak_ptr<KITPackViewController> weak = me();
    sheet->addAction(
        alertAction("TXT_DELETE", plat::ui::AlertActionStyle::destructive, [weak, lists = std::move(lists)] {
            auto self = weak.lock();
            if (!self) return;
            // Items deleted elsewhere since the question was asked are skipped.
            deleteItemsWithEmptiedGroups(self->liveSelection(), lists);
            // As after a move, the selection is cleared before the table and the bar are
            // refreshed, so neither is updated with deleted items still selected.
            self->state_.clearSelection();
            self->reloadTableData();
            self->updateNavigationItem();
        }));
    sheet->addAction(alertAction("TXT_CANCEL", plat::ui::AlertActionStyle::cancel, nullptr));
    if (auto popover = sheet->popoverPresentationController()) popover->setBarButtonItem(deleteMultiselectItem());
    present(sheet, true);
}
