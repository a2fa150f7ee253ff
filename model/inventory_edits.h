#pragma once
// Edits of the inventory that span its groups, below every screen: deleting chosen items with the
// groups they leave empty, and moving a category or storage location in the user's order. The
// inventory list's selection and its group moves come here. Main thread, objects of the default
// context.
#include <memory>
#include <vector>

#include "model/entry.h"
#include "model/holiday_list.h"
#include "model/kit_category.h"
#include "model/kit_storage_location.h"
#include "platform/store/context.h"

// The categories and storage locations no item uses any more are deleted. Saves nothing.
void deleteEmptiedGroups();

// The selection's delete: the items as deleteItems (list_packing.h) deletes them from `lists`, then the
// groups they leave empty, then one save. False when the save failed: logged, and the deletion stays in
// the context for the next save (the store's own alert tells the person why).
bool deleteItemsWithEmptiedGroups(const std::vector<EntryPtr>& items, const std::vector<HolidayListPtr>& lists);

// Moves `source` to where `destination` stands in the user's order of the visible categories (or of
// the storage locations) of `context` (none: the default one): all of them get the sort orders 0, 1,
// 2, ..., a group moved down landing after the destination and one moved up before it. Then saved,
// and the widget and the watch told that the order changed. False, with nothing changed, saved or
// told, when either is not among them (deleted or hidden meanwhile).
bool moveCategoryInUserOrder(const KITCategoryPtr& source, const KITCategoryPtr& destination,
                             const plat::store::ContextPtr& context = nullptr);
bool moveStorageLocationInUserOrder(const KITStorageLocationPtr& source, const KITStorageLocationPtr& destination,
                                    const plat::store::ContextPtr& context = nullptr);
