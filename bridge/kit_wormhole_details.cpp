// The reply to the watch's get-details request: the list's shown items in the groups of the current
// grouping, each with a label that tells same-named items apart and a circle text.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bridge/kit_wormhole_manager.h"
#include "bridge/kit_wormhole_message_set.h"
#include "foundation/settings_manager.h"
#include "model/category_dao.h"
#include "model/display_names.h"
#include "model/entry.h"
#include "model/entry_amount.h"
#include "model/item_label.h"
#include "model/kit_storage_location.h"
#include "model/kit_storage_location_dao.h"
#include "model/packed_counts.h"

using plat::coding::ArchiveValue;
using plat::coding::Number;
using plat::store::ObjectPtr;
using M = KITWormholeMessageSet;

namespace {

// "✓" and the sizes of the circle texts.
constexpr const char* kCheckMark = "\u2713";
constexpr double kCheckMarkSize = 16;
constexpr double kCountSize = 11;

// The group of the current grouping an item belongs to.
ObjectPtr groupOf(const EntryPtr& item, bool byLocation) {
    if (byLocation) return item->storageLocation();
    return item->category();
}

std::vector<EntryPtr> visibleItemsOf(const ObjectPtr& group) {
    if (auto category = std::dynamic_pointer_cast<KITCategory>(group)) return category->sortedVisibleEntries();
    if (auto location = std::dynamic_pointer_cast<KITStorageLocation>(group)) return location->sortedVisibleEntries();
    return {};
}

// Every visible item whose display name another visible item of its group shares; items without
// any name are not counted.
std::set<const Entry*> sameNamedItems(const std::vector<ObjectPtr>& groups) {
    std::set<const Entry*> out;
    for (const ObjectPtr& group : groups) {
        std::map<std::string, std::vector<const Entry*>> byName;
        for (const EntryPtr& item : visibleItemsOf(group)) {
            std::optional<std::string> name = item->localizedName();
            if (name && !name->empty()) byName[*name].push_back(item.get());
        }
        for (const auto& [name, items] : byName)
            if (items.size() > 1) out.insert(items.begin(), items.end());
    }
    return out;
}

}  // namespace

void KITAppWormholeManager::sendPacklistDetails(const std::shared_ptr<HolidayList>& list, bool showOnlyUnpacked) {
    if (!list) return;
    const SettingsManager& settings = SettingsManager::shared();
    const bool byLocation = settings.packGroupMode() == 1;
    const bool countPacked = settings.packItemCountMode() == 1;

    // The groups of the current grouping in the store's order, and the same-named items among
    // their visible items: the whole inventory counts, not only the list's items.
    std::vector<ObjectPtr> storeGroups;
    if (byLocation) {
        for (auto& location : KITStorageLocationDAO::fetchStorageLocations()) storeGroups.push_back(location);
    } else {
        for (auto& category : CategoryDAO::fetchVisibleCategories()) storeGroups.push_back(category);
    }
    const std::set<const Entry*> sameNamed = sameNamedItems(storeGroups);

    // The shown items, filed by their group itself (not by its number: two groups may share one
    // or have none).
    std::map<const plat::store::ManagedObject*, std::vector<EntryPtr>> itemsByGroup;
    std::vector<ObjectPtr> shownGroups;
    for (const EntryPtr& item : list->selectedEntries()) {
        if (!item) continue;
        // A packed item stays only while it is partly packed (which also counts a packed 0 as one).
        if (showOnlyUnpacked && list->packedEntriesContains(item) && KITSharedUtils::isEntryFullyPacked(item, list))
            continue;
        ObjectPtr group = groupOf(item, byLocation);
        if (!group) continue;
        auto [it, added] = itemsByGroup.try_emplace(group.get());
        if (added) shownGroups.push_back(group);
        it->second.push_back(item);
    }

    // Equal keys keep the store's order; groups the store's list lacks (hidden ones) follow it.
    std::stable_sort(shownGroups.begin(), shownGroups.end(), [&](const ObjectPtr& a, const ObjectPtr& b) {
        auto rank = [&](const ObjectPtr& g) {
            return std::find(storeGroups.begin(), storeGroups.end(), g) - storeGroups.begin();
        };
        return rank(a) < rank(b);
    });
    if (byLocation) {
        if (settings.storageLocationSortingMode() == 1)
            sortStorageLocationsByName(shownGroups);
        else
            sortGroupsBySortOrder(shownGroups, KITStorageLocation::kEntityName);
    } else {
        if (settings.categorySortingMode() == 1)
            sortCategoriesByDisplayName(shownGroups);
        else
            sortGroupsBySortOrder(shownGroups, KITCategory::kEntityName);
    }

    std::vector<ArchiveValue> groups;
    groups.reserve(shownGroups.size());
    for (const ObjectPtr& group : shownGroups) {
        std::vector<EntryPtr> items = itemsByGroup[group.get()];
        // Same-named items follow each other by their places.
        std::map<const Entry*, std::string> labels;
        for (const EntryPtr& item : items)
            labels[item.get()] = itemLabel(item, sameNamed.count(item.get()) > 0, byLocation);
        std::sort(items.begin(), items.end(),
                  [&](const EntryPtr& a, const EntryPtr& b) { return labels[a.get()] < labels[b.get()]; });
        sortEntriesByDisplayName(items);
        std::vector<ArchiveValue> itemValues;
        itemValues.reserve(items.size());
        for (const EntryPtr& item : items)
            itemValues.push_back(packlistItem(item, list, labels[item.get()], countPacked));

        std::vector<std::pair<ArchiveValue, ArchiveValue>> value;
        std::optional<std::string> name;
        if (auto category = std::dynamic_pointer_cast<KITCategory>(group))
            name = category->localizedName();
        else if (auto location = std::dynamic_pointer_cast<KITStorageLocation>(group))
            name = location->name();
        if (name) value.emplace_back(M::kPacklistGroupNameKey, *name);
        value.emplace_back(M::kPacklistGroupURIRepresentationKey, group->uriRepresentation());
        value.emplace_back(M::kPacklistItemTextColorKey, M::colorValue(mainThemeColor()));
        value.emplace_back(M::kPacklistTintColorKey, M::colorValue(mainThemeColor()));
        value.emplace_back(M::kPacklistItemsKey, ArchiveValue::array(std::move(itemValues)));
        groups.push_back(ArchiveValue::dictionary(std::move(value)));
    }

    // The summary over freshly fetched categories, neither read from nor put into the cache.
    ArchiveValue details = ArchiveValue::dictionary({
        {M::kPacklistGroupsKey, ArchiveValue::array(std::move(groups))},
        {M::kPacklistDetailsKey, packlistSummary(list, CategoryDAO::fetchVisibleCategories(), {})},
    });
    if (messageWormhole) messageWormhole->passMessageObject(details, M::kPacklistIdentifier);
}

std::string KITAppWormholeManager::itemLabel(const EntryPtr& item, bool sameNamed, bool byLocation) {
    std::string label = item->localizedName().value_or("");
    if (!sameNamed) return label;
    std::string place;
    if (byLocation) {
        if (auto category = item->category()) place = category->localizedName().value_or("");
    } else if (auto location = item->storageLocation()) {
        place = location->name().value_or("");
    }
    return itemLabelWithPlace(label, place);
}

ArchiveValue KITAppWormholeManager::packlistItem(const EntryPtr& item, const std::shared_ptr<HolidayList>& list,
                                                 std::string label, bool countPacked) {
    const std::shared_ptr<EntryAmount> record = KITSharedUtils::amountRowOf(item, list);
    if (record && record->amount().value_or(0) > 1) label = std::to_string(*record->amount()) + "\u00D7 " + label;

    // The first matching rule gives the circle. The full-pack check also counts a partly packed
    // item's packed 0 as one, in memory, as every other view of the list does.
    std::string circle;
    double size = kCountSize;
    if (list->packedEntriesContains(item) && KITSharedUtils::isEntryFullyPacked(item, list)) {
        circle = kCheckMark;
        size = kCheckMarkSize;
    } else if (record && record->amountPacked().value_or(0) >= 1) {
        const std::int64_t packed = *record->amountPacked();
        const std::int64_t planned = record->amount().value_or(1);
        circle = countPacked ? std::to_string(packedWithinPlan(planned, packed))
                             : std::to_string(leftToPack(planned, packed));
    } else if (record) {
        circle = countPacked ? std::string() : std::to_string(record->amount().value_or(1));
    } else {
        circle = countPacked ? std::string() : std::string("1");
    }

    return ArchiveValue::dictionary({
        {M::kPacklistItemURIRepresentationKey, item->uriRepresentation()},
        {M::kPacklistItemNameKey, label},
        {M::kPacklistCircleTextKey, circle},
        {M::kPacklistCircleFontSizeKey, Number::fromReal(size)},
    });
}
