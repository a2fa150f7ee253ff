#include "model/inventory_edits.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "foundation/extension_services.h"
#include "model/category_dao.h"
#include "model/core_data_helper.h"
#include "model/kit_storage_location_dao.h"
#include "model/list_packing.h"
#include "platform/runtime/invariant.h"
#include "platform/runtime/log.h"

namespace {

// Gives the objects of `ordered` the sort orders 0, 1, 2, ... with `source` moved to where `destination`
// stood (taken before the removal: a group moved down lands after it, one moved up before it). False,
// with nothing changed, when either is not among them.
template <class T>
bool renumber(std::vector<std::shared_ptr<T>> ordered, const std::shared_ptr<T>& source,
              const std::shared_ptr<T>& destination) {
    auto to = std::find(ordered.begin(), ordered.end(), destination);
    auto from = std::find(ordered.begin(), ordered.end(), source);
    if (to == ordered.end() || from == ordered.end()) return false;
    const auto index = static_cast<std::size_t>(to - ordered.begin());
    ordered.erase(from);
    ordered.insert(ordered.begin() + static_cast<std::ptrdiff_t>(std::min(index, ordered.size())), source);
    for (std::size_t i = 0; i < ordered.size(); ++i) ordered[i]->setSortOrder(static_cast<std::int64_t>(i));
    return true;
}

// The new order is stored at once: the widget and the watch read it from the store.
bool savedAndTold(bool moved) {
    if (!moved) return false;
    KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait();
    KITWormholeManager::shared()->sendGroupSortModeChanged();
    return true;
}

}  // namespace

void deleteEmptiedGroups() {
    KIT_ASSERT_MAIN_THREAD();
    CategoryDAO::deleteUnusedCategories();
    KITStorageLocationDAO::deleteUnusedStorageLocations();
}

bool deleteItemsWithEmptiedGroups(const std::vector<EntryPtr>& items, const std::vector<HolidayListPtr>& lists) {
    KIT_ASSERT_MAIN_THREAD();
    deleteItems(items, lists);
    deleteEmptiedGroups();
    if (KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait()) return true;
    APPLOG_ERROR("The deletion could not be saved");
    return false;
}

bool moveCategoryInUserOrder(const KITCategoryPtr& source, const KITCategoryPtr& destination,
                             const plat::store::ContextPtr& context) {
    KIT_ASSERT_MAIN_THREAD();
    return savedAndTold(renumber(CategoryDAO::fetchVisibleCategories(context), source, destination));
}

bool moveStorageLocationInUserOrder(const KITStorageLocationPtr& source, const KITStorageLocationPtr& destination,
                                    const plat::store::ContextPtr& context) {
    KIT_ASSERT_MAIN_THREAD();
    return savedAndTold(renumber(KITStorageLocationDAO::fetchStorageLocations(context), source, destination));
}
