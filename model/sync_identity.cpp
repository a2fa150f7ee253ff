/*
 * Makes sure that the stored objects of five entities each carry a uuid and that no two of one
 * entity share it. For each entity in turn, fillEntity fetches all objects, has separateShared
 * break up shared uuids and then fills the absent ones. A common counter of changes runs through
 * all the steps and decides at the end whether the context is saved. The first failed fetch ends
 * the run.
 */
#include "model/sync_identity.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "model/entry.h"
#include "model/entry_amount.h"
#include "model/holiday_list.h"
#include "model/kit_category.h"
#include "model/kit_storage_location.h"
#include "platform/runtime/log.h"
#include "platform/runtime/uuid.h"
#include "platform/store/predicate.h"

namespace {

bool empty(const std::optional<std::string>& s) { return !s || s->empty(); }

template <class T>
std::vector<std::shared_ptr<T>> allOf(const plat::store::ContextPtr& context, std::string* error) {
    return context->fetchAs<T>(plat::store::FetchRequest(T::kEntityName), error);
}

// Of several objects with one uuid, the one with the lowest key keeps it.
template <class T>
int separateShared(const std::vector<std::shared_ptr<T>>& objects) {
    // Objects without a uuid stay out of this map; otherwise they would be grouped as sharing one.
    std::map<std::string, std::vector<std::pair<std::int64_t, std::shared_ptr<T>>>> holders;
    for (const auto& o : objects)
        if (auto id = o->uuid(); !empty(id)) holders[*id].emplace_back(o->objectID().key, o);
    int changed = 0;
    for (auto& [id, list] : holders) {
        if (list.size() < 2) continue;
        // Sorting by key makes the keeper independent of the fetch order. Keys 9, 4 and 12 with
        // one uuid: 4 keeps it, 9 and 12 get new ones, and the count rises by 2.
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 1; i < list.size(); ++i) {
            list[i].second->setUuid(plat::rt::makeUUIDString());
            ++changed;
        }
        APPLOG_INFO("sync: {} objects of {} shared the uuid {}; all but the first got a new one", list.size(),
                    T::kEntityName, id);
    }
    return changed;
}

template <class T, class Fill>
bool fillEntity(const plat::store::ContextPtr& context, Fill fill, int& changed, std::string* error) {
    std::string fetchError;
    auto objects = allOf<T>(context, &fetchError);
    // A failed fetch must not pass for an entity without objects, which would report success with
    // identities still absent.
    if (!fetchError.empty()) {
        if (error) *error = fetchError;
        return false;
    }
    changed += separateShared(objects);
    for (const auto& o : objects)
        if (empty(o->uuid())) {
            fill(*o);
            ++changed;
        }
    return true;
}

}  // namespace

bool fillMissingSyncIdentities(const plat::store::ContextPtr& context, std::string* error) {
    if (!context) {
        if (error) *error = "no context";
        return false;
    }
    int changed = 0;
    auto byStableIdentifier = [](auto& o) { o.setUuid(o.stableIdentifier()); };
    // Evaluated left to right, stopping at the first failure. The order matters for amount rows:
    // EntryAmount::stableIdentifier reads the list's stored uuid and falls back to a new UUID
    // without it. After a failure, uuids already set stay in the context, but are not saved here.
    if (!fillEntity<KITCategory>(context, byStableIdentifier, changed, error) ||
        !fillEntity<KITStorageLocation>(context, byStableIdentifier, changed, error) ||
        !fillEntity<Entry>(context, byStableIdentifier, changed, error) ||
        !fillEntity<HolidayList>(
            context, [](HolidayList& l) { l.fillMissingUuid(); }, changed, error) ||
        !fillEntity<EntryAmount>(context, byStableIdentifier, changed, error))
        return false;
    if (changed == 0) return true;
    return context->saveToPersistentStoreAndWait(error);
}
