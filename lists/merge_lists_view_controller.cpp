/*
 * Collects tapped lists in markedLists and merges them into a new one. A tap goes from
 * didSelectRow to toggleMarkedList, which rebuilds the toolbar button, blocks the dismissing swipe
 * while a list is marked, and schedules the table reload in which cellForRow draws the checkmarks.
 * The order of tapping matters: the first marked list is the one copied, and the others only add
 * their selected entries. The result is saved before the delegate receives it, and the screen
 * leaves closing to the delegate.
 */
#include "lists/merge_lists_view_controller.h"

#include <algorithm>

#include "foundation/extension_services.h"
#include "foundation/localization.h"
#include "model/core_data_helper.h"
#include "platform/runtime/invariant.h"
#include "platform/runtime/main_queue.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/font.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/layout.h"
#include "platform/ui/table_view.h"

// For closures that outlive the call: the screen holds mergeItem, so a strong capture in the
// button's action would form a cycle and keep the screen alive.
std::weak_ptr<KITMergeListsViewController> KITMergeListsViewController::weakMe() {
    return std::static_pointer_cast<KITMergeListsViewController>(selfController());
}

void KITMergeListsViewController::viewDidLoad() {
    KIT_ASSERT_MAIN_THREAD();
    KITPacklistsBaseViewController::viewDidLoad();
    navigationItem()->setTitle(localizedString("TXT_MERGE_LIST"));
    // Makes the spacers before viewWillAppear calls updateMergeItem, which places them around the
    // button.
    setupToolbarItems();
    headerText = localizedString("TXT_TAP_ON_LISTS_WHICH_SHOULD_BE_MERGED_INFO");
    updateTableHeaderView(*headerText);
}

void KITMergeListsViewController::viewWillAppear(bool animated) {
    KIT_ASSERT_MAIN_THREAD();
    KITPacklistsBaseViewController::viewWillAppear(animated);
    updateMergeItem();
    // Derived again from the marks, which persist while the screen is covered and reappears.
    setModalInPresentation(!markedLists.empty());
}

void KITMergeListsViewController::setupToolbarItems() {
    KIT_ASSERT_MAIN_THREAD();
    flexItemLeft = plat::ui::BarButtonItem::flexibleSpace();
    flexItemRight = plat::ui::BarButtonItem::flexibleSpace();
}

void KITMergeListsViewController::updateMergeItem() {
    KIT_ASSERT_MAIN_THREAD();
    auto weak = weakMe();
    // The title carries the count, so a new button is made after each change: with one list marked
    // it counts 1 and is disabled, with three it counts 3 and can be tapped.
    mergeItem = plat::ui::BarButtonItem::withTitle(
        localizedFormat("TXT_MERGE_%d_LISTS", {static_cast<long long>(markedLists.size())}),
        plat::ui::BarButtonItemStyle::plain, [weak](plat::ui::BarButtonItem&) {
            if (auto me = weak.lock()) me->mergeMarkedLists();
        });
    mergeItem->setEnabled(markedLists.size() >= 2);
    std::vector<std::shared_ptr<plat::ui::BarButtonItem>> items;
    // Skipping null items lets this run before viewDidLoad has made the spacers; the toolbar then
    // holds just the button.
    for (const auto& item : {flexItemLeft, mergeItem, flexItemRight})
        if (item) items.push_back(item);
    setToolbarItems(items);
}

void KITMergeListsViewController::mergeMarkedLists() {
    KIT_ASSERT_MAIN_THREAD();
    // Holds the button's own condition again for direct calls; front() on an empty vector would be
    // undefined.
    if (markedLists.size() < 2) return;
    auto merged = HolidayList::copyList(markedLists.front(), nullptr, false);
    if (!merged) return;
    // Starts at the second list because the first is already the copy's source: with A, B and C
    // marked, A is copied, then the selected entries of B and C are added.
    for (auto it = markedLists.begin() + 1; it != markedLists.end(); ++it) {
        for (const auto& entry : (*it)->selectedEntries()) merged->addSelectedEntriesObject(entry);
    }
    merged->setName(localizedString("TXT_MERGED_LIST"));
    // The save comes before the notifications, the index update and the delegate call, so these
    // follow a merged list that has already been submitted to the store.
    KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait();
    KITWormholeManager::shared()->sendPacklistsChanged();
    KITWormholeManager::shared()->sendMostCurrentPacklistDates();
    KITDataManager::shared()->updateSpotlightIndex();
    // Queued although this is already the main thread, so the shortcut update runs after this
    // method, including the delegate call, has returned.
    plat::rt::MainQueue::shared().async([] { KITDataManager::shared()->updateShortcutItemsOnMainActor(); });
    if (auto delegate = listMergeDelegate.lock()) delegate->mergeListsViewControllerDidMergeLists(merged);
}

void KITMergeListsViewController::configureMarkAccessory(KITPacklistMultiLineTableViewCell& cell,
                                                         const HolidayListPtr& list) {
    KIT_ASSERT_MAIN_THREAD();
    auto icon = cell.accessoryIconImageView();
    if (std::find(markedLists.begin(), markedLists.end(), list) == markedLists.end()) {
        // Table cells are reused, so an unmarked row must clear the icon or it could show the
        // checkmark of the list it displayed before.
        icon->setImage(nullptr);
        return;
    }
    auto image = plat::ui::Image::systemNamed("checkmark",
                                              plat::ui::SymbolConfiguration::forTextStyle(plat::ui::TextStyle::body));
    if (image) {
        // The constraints take the symbol's own size, which follows the body text style, so the
        // icon's space grows with the user's text size.
        if (cell.accessoryIconImageViewWidthConstraint)
            cell.accessoryIconImageViewWidthConstraint->setConstant(image->size().width);
        if (cell.accessoryIconImageViewHeightConstraint)
            cell.accessoryIconImageViewHeightConstraint->setConstant(image->size().height);
    }
    icon->setContentMode(plat::ui::ContentMode::center);
    icon->setImage(image);
    cell.setNeedsUpdateConstraints();
}

std::shared_ptr<plat::ui::TableViewCell> KITMergeListsViewController::cellForRow(plat::ui::TableView& table,
                                                                                 const plat::ui::IndexPath& indexPath) {
    KIT_ASSERT_MAIN_THREAD();
    auto cell = KITPacklistsBaseViewController::cellForRow(table, indexPath);
    auto* listCell = dynamic_cast<KITPacklistMultiLineTableViewCell*>(cell.get());
    auto row = rowDictionaryForIndexPath(indexPath);
    const HolidayListPtr* list = row ? row->get<HolidayListPtr>(ZRBaseTableViewKeyPackList) : nullptr;
    // Rows without a list keep the cell just as the base class made it.
    if (listCell && list && *list) configureMarkAccessory(*listCell, *list);
    return cell;
}

void KITMergeListsViewController::didSelectRow(plat::ui::TableView& table, const plat::ui::IndexPath& indexPath) {
    KIT_ASSERT_MAIN_THREAD();
    table.deselectRow(indexPath, true);
    auto row = rowDictionaryForIndexPath(indexPath);
    if (!row) return;
    const std::string* cellClass = row->string(ZRBaseTableViewKeyRowClass);
    const HolidayListPtr* list = row->get<HolidayListPtr>(ZRBaseTableViewKeyPackList);
    if (!cellClass || *cellClass != kRowCellClass || !list || !*list) return;
    toggleMarkedList(*list);
}

void KITMergeListsViewController::toggleMarkedList(const HolidayListPtr& list) {
    KIT_ASSERT_MAIN_THREAD();
    auto marked = std::find(markedLists.begin(), markedLists.end(), list);
    // A second tap unmarks, and a later tap puts the list at the end: tapping A, B, A leaves only
    // B, which then becomes the list to copy; tapping A again gives B, A.
    if (marked != markedLists.end())
        markedLists.erase(std::remove(markedLists.begin(), markedLists.end(), list), markedLists.end());
    else
        markedLists.push_back(list);
    updateMergeItem();
    setModalInPresentation(!markedLists.empty());
    auto weak = weakMe();
    // Waits because an immediate reload would cut short the deselection animation begun in
    // didSelectRow; the screen may be gone by then, hence the weak capture.
    delayed_.schedule("reloadMarks", kMarkReloadDelay, [weak] {
        if (auto me = weak.lock()) me->tableView()->reloadData();
    });
}

void KITMergeListsViewController::syncMergeDidFinish() {
    KIT_ASSERT_MAIN_THREAD();
    // Drops deleted lists so that a later merge cannot read them. If one of two marked lists was
    // deleted, the rebuilt button counts 1 and is disabled.
    std::erase_if(markedLists, [](const HolidayListPtr& list) { return !list || list->isDeleted(); });
    updateMergeItem();
    setModalInPresentation(!markedLists.empty());
    KITPacklistsBaseViewController::syncMergeDidFinish();
}

void KITMergeListsViewController::onCancel() {
    KIT_ASSERT_MAIN_THREAD();
    // Works while lists are marked too, since the modal setting blocks the user's swipe but not a
    // dismissal made in code.
    if (auto presenter = std::dynamic_pointer_cast<plat::ui::ViewController>(listMergeDelegate.lock()))
        presenter->dismiss(true);
}
