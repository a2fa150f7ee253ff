// The pack screen's group editors and its answers to the editors and choosers it opens: an edited or
// new item opens its group, a chosen icon is stored, the rest dismiss and rebuild.
#include "foundation/extension_services.h"
#include "foundation/settings_manager.h"
#include "model/list_packing.h"
#include "pack/pack_view_controller.h"
#include "platform/runtime/main_queue.h"
#include "platform/ui/table_view.h"

using plat::ui::IndexPath;

namespace {

// The edited item's group is scrolled to once the reload has laid the rows out.
constexpr double kScrollAfterEditDelay = 0.2;

}  // namespace

// --- Group editors ---

void KITPackViewController::showCategoryEditor(const KITCategoryPtr& category, const IndexPath& indexPath) {
    auto editor = plat::ui::make<KITCategoryViewController>();
    editor->category = category;
    // The screen is the editor's delegate, so saving, deleting and closing come back to the
    // categoryViewController methods below. It is set before presenting, so no answer can be
    // missed.
    editor->delegate = std::static_pointer_cast<KITCategoryViewControllerDelegate>(me());
    editor->addCloseButton = true;
    presentAsPopover(editor, nullptr, rightEndOfRow(indexPath));
}

void KITPackViewController::showStorageLocationEditor(const KITStorageLocationPtr& location,
                                                      const IndexPath& indexPath) {
    // Works like the category editor, but its answers arrive at the storageViewController methods,
    // where a save changes nothing on this screen.
    auto editor = plat::ui::make<KITStorageViewController>();
    editor->storageLocation = location;
    editor->delegate = std::static_pointer_cast<KITStorageViewControllerDelegate>(me());
    editor->addCloseButton = true;
    presentAsPopover(editor, nullptr, rightEndOfRow(indexPath));
}

// --- Item results ---

std::optional<Group> KITPackViewController::groupOfEntry(const EntryPtr& entry) const {
    // Finds the group an item stands under in the current display mode. The result is empty for a
    // missing or deleted item, for an inventory list without groups, and for an item that has no
    // category or location of the kind in use.
    if (!entry || entry->isDeleted()) return std::nullopt;
    auto& settings = SettingsManager::shared();
    // Each display mode has its own grouping setting, and only one of them is read. An item in
    // category "Clothes" and location "Suitcase" gives "Suitcase" in plan mode grouped by
    // location, and "Clothes" otherwise in that mode.
    bool byLocation = false;
    switch (state_.displayMode()) {
        case KITDisplayMode::pack: byLocation = settings.packGroupMode() == 1; break;
        case KITDisplayMode::plan: byLocation = settings.planGroupMode() == KITPlanGroupMode::storageLocations; break;
        case KITDisplayMode::inventoryList:
            if (settings.inventoryListGroupMode() == KITInventoryListGroupMode::onlyItems) return std::nullopt;
            byLocation = settings.inventoryListGroupMode() == KITInventoryListGroupMode::storageLocations;
            break;
    }
    return byLocation ? Group::ofObject(entry->storageLocation()) : Group::ofObject(entry->category());
}

// Both callers below scroll only when this returns true.
bool KITPackViewController::openOnlyGroupOf(const EntryPtr& entry) { return state_.openOnlyGroup(groupOfEntry(entry)); }

void KITPackViewController::entryViewControllerDidFinishEditingEntry(KITEntryViewController&, const EntryPtr& entry) {
    // When groups are open by default there is no single group to open, so the method ends here,
    // before the reload and the flag.
    if (state_.groupsOpenByDefault(SettingsManager::shared().packGroupExpansion())) return;
    reloadTableData();
    doNotReloadOnNextWillAppear = true;
    if (!openOnlyGroupOf(entry)) return;
    // The new expansion shows at the next reload; only the scroll is scheduled here.
    std::weak_ptr<KITPackViewController> weak = me();
    // The group is worked out now and captured by value, so the delayed scroll still aims at it if
    // the display mode or the item changes in the meantime.
    std::optional<Group> group = groupOfEntry(entry);
    plat::rt::MainQueue::shared().after(kScrollAfterEditDelay, [weak, group] {
        if (auto self = weak.lock()) self->scrollToGroup(group);
    });
}

// Handles a newly saved item: plan it, tell and save the list, rebuild the table, then open and
// show the item's group. The editor stays up if the setting asks for it, and the rest runs either
// way.
void KITPackViewController::entryViewControllerDidSaveEntry(KITEntryViewController&, const EntryPtr& entry) {
    if (!SettingsManager::shared().keepViewOpenWhenSavingNewItem()) dismiss(true);
    const bool planned = planEntry(entry);
    // An item that was not planned shows up only in the inventory list, so in pack and plan mode
    // there is nothing to rebuild.
    if (!planned && state_.displayMode() != KITDisplayMode::inventoryList) return;
    // The planning is the list's change: told, then saved with its edit date.
    if (hasLiveList())
        commitListChange(packList_, planned ? ListChangeFollowUp::broadcastThenSave : ListChangeFollowUp::broadcast);
    reloadTableData();
    if (state_.groupsOpenByDefault(SettingsManager::shared().packGroupExpansion())) return;
    if (openOnlyGroupOf(entry)) scrollToGroup(groupOfEntry(entry));
}

// The common ending for editors that close or delete. The table is rebuilt each time, because the
// item or group behind a row may be gone or changed.
void KITPackViewController::dismissAndReload() {
    dismiss(true);
    reloadTableData();
}

void KITPackViewController::entryViewControllerClose(KITEntryViewController&) { dismissAndReload(); }

void KITPackViewController::entryViewControllerDidDeleteEntry(KITEntryViewController&, const EntryPtr&) {
    dismissAndReload();
}

void KITPackViewController::entryViewControllerDidRemoveEntryFromPacklist(KITEntryViewController&, const EntryPtr&,
                                                                          const HolidayListPtr&) {
    dismissAndReload();
}

// --- Group editor results ---

void KITPackViewController::categoryViewControllerDidSaveCategory(KITCategoryViewController&,
                                                                  const KITCategoryPtr& category) {
    // The reload comes before the scroll because a new name can move the group, and the scroll has
    // to look for it among the new rows.
    dismissAndReload();
    scrollToGroup(Group::ofObject(category));
}

void KITPackViewController::categoryViewControllerDidDeleteCategory(KITCategoryViewController&, const KITCategoryPtr&) {
    dismissAndReload();
}

void KITPackViewController::categoryViewControllerShouldClose(KITCategoryViewController&) { dismissAndReload(); }

void KITPackViewController::storageViewControllerDidSaveStorage(KITStorageViewController&, const KITStorageLocationPtr&,
                                                                bool) {
    // The group editor edits an existing location: nothing new to show.
}

void KITPackViewController::storageViewControllerDidDeleteStorage(KITStorageViewController&,
                                                                  const KITStorageLocationPtr&) {
    dismissAndReload();
}

void KITPackViewController::storageViewControllerShouldClose(KITStorageViewController&) { dismissAndReload(); }

// --- List detail results ---

void KITPackViewController::packlistIconSelected(const std::string& iconName) {
    // Checked once and used twice, so the broadcast goes out exactly when the icon was stored. The
    // broadcast follows the save and the message to the overview.
    const bool withList = hasLiveList();
    if (withList) {
        packList_->setIconName(iconName);
        markListEditedAndSave(packList_);
    }
    // The overview shows the icon too, so it hears of it also without a list.
    KITWormholeManager::shared()->sendPacklistsChanged();
    if (withList) broadcastPacklistChange(packList_);
    reloadTableData();
    dismiss(true);
}

// The closing answers from here on only rebuild the table; they store nothing and dismiss nothing
// themselves.
void KITPackViewController::packlistImageSelectViewControllerDidClose() { reloadTableData(); }

void KITPackViewController::additionalInfoViewControllerDidClose() { reloadTableData(); }

void KITPackViewController::addHolidayDatesViewControllerDidClose() { reloadTableData(); }

void KITPackViewController::packlistReminderViewControllerDidClose(KITPacklistReminderViewController&) {
    reloadTableData();
}
