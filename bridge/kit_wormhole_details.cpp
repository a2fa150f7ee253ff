// The reply to the watch's get-details request.
#include "bridge/kit_wormhole_manager.h"
#include "bridge/kit_wormhole_message_set.h"
#include "model/category_dao.h"

using plat::coding::ArchiveValue;
using M = KITWormholeMessageSet;

void KITAppWormholeManager::sendPacklistDetails(const std::shared_ptr<HolidayList>& list, bool showOnlyUnpacked) {
    if (!list || !messageWormhole) return;
    // The list's summary built afresh over freshly fetched categories, outside the cache. The groups
    // of its items are not sent yet: the watch shows the summary alone.
    (void)showOnlyUnpacked;
    ArchiveValue summary = packlistSummary(list, CategoryDAO::fetchVisibleCategories(), {});
    ArchiveValue details = ArchiveValue::dictionary({
        {M::kPacklistGroupsKey, ArchiveValue::array({})},
        {M::kPacklistDetailsKey, summary},
    });
    messageWormhole->passMessageObject(details, M::kPacklistIdentifier);
}
