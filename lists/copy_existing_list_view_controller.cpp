/*
 * Turns the inherited table of saved lists into a one-tap chooser: a tap is resolved to its row
 * dictionary, checked, and the row's list goes to the weakly held delegate. Choosing does not
 * dismiss the screen here; only cancelling asks for that.
 */
#include "lists/copy_existing_list_view_controller.h"

#include "foundation/localization.h"
#include "platform/runtime/invariant.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/table_view.h"

void KITCopyExistingListViewController::viewDidLoad() {
    KIT_ASSERT_MAIN_THREAD();
    KITPacklistsBaseViewController::viewDidLoad();
    navigationItem()->setTitle(localizedString("TXT_COPY_LIST"));
}

void KITCopyExistingListViewController::didSelectRow(plat::ui::TableView& table, const plat::ui::IndexPath& indexPath) {
    KIT_ASSERT_MAIN_THREAD();
    table.deselectRow(indexPath, true);
    auto row = rowDictionaryForIndexPath(indexPath);
    if (!row) return;
    const std::string* cellClass = row->string(ZRBaseTableViewKeyRowClass);
    const HolidayListPtr* list = row->get<HolidayListPtr>(ZRBaseTableViewKeyPackList);
    // A row of another cell class, or one without a list, is deselected and otherwise ignored.
    if (!cellClass || *cellClass != kRowCellClass || !list || !*list) return;
    if (auto delegate = listCopyDelegate.lock()) delegate->copyExistingListViewControllerDidChooseList(*list);
}

void KITCopyExistingListViewController::onCancel() {
    KIT_ASSERT_MAIN_THREAD();
    // The delegate interface has no dismissal, so the cast finds out whether it is a screen; if it
    // is not, or is gone, the chooser stays open.
    if (auto presenter = std::dynamic_pointer_cast<plat::ui::ViewController>(listCopyDelegate.lock()))
        presenter->dismiss(true);
}
