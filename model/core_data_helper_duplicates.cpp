// Finding and folding together equally named categories and storage locations. Both operations run
// on the root saving context's serial queue, so two runs never overlap and neither runs beside the
// stack's own writes; their answers go back through the main queue.
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/category_dao.h"
#include "model/core_data_helper.h"
#include "model/dao_support.h"
#include "model/entry.h"
#include "model/entry_amount.h"
#include "model/entry_dao.h"
#include "model/holiday_list.h"
#include "model/holiday_list_dao.h"
#include "model/kit_category.h"
#include "model/kit_storage_location.h"
#include "model/kit_storage_location_dao.h"
#include "model/list_handover.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/store/predicate.h"
#include "platform/text/text.h"

namespace {

using plat::store::ChangeSet;
using plat::store::ContextPtr;

template <class T>
using Group = std::vector<std::shared_ptr<T>>;

// Objects that share a key, two or more to a group, each group in the order of `objects` and the
// groups in the order their first members came. Keys are exact texts compared in their NFC form;
// an object without a key takes part in no group.
template <class T, class KeyOf>
std::vector<Group<T>> groupsByKey(const std::vector<std::shared_ptr<T>>& objects, KeyOf keyOf) {
    std::unordered_map<std::string, std::size_t> groupOfKey;
    std::vector<Group<T>> groups;
    for (const auto& object : objects) {
        if (!object) continue;
        std::optional<std::string> key = keyOf(*object);
        if (!key) continue;
        auto [slot, isNew] = groupOfKey.emplace(plat::text::toNFC(*key), groups.size());
        if (isNew) groups.emplace_back();
        groups[slot->second].push_back(object);
    }
    std::erase_if(groups, [](const Group<T>& group) { return group.size() < 2; });
    return groups;
}

std::vector<Group<KITCategory>> categoryGroups(const ContextPtr& context) {
    return groupsByKey(CategoryDAO::fetchVisibleCategoriesByName(context),
                       [](const KITCategory& category) { return category.localizedName(); });
}

// The saved locations in the order of KITStorageLocationDAO::fetchStorageLocationsByName, without its
// default location for an empty store: looking for duplicates must not add anything.
std::vector<KITStorageLocationPtr> savedLocationsByName(const ContextPtr& context) {
    plat::store::FetchRequest request(KITStorageLocation::kEntityName);
    request.predicate = plat::store::Key("shouldBeSaved") == 1;
    request.sortDescriptors = {plat::store::SortDescriptor::caseInsensitiveBy("name")};
    std::string error;
    auto found = context->fetchAs<KITStorageLocation>(request, &error);
    if (!error.empty()) {
        kit_dao::printSomethingWentWrong();
        return {};
    }
    return found;
}

std::vector<Group<KITStorageLocation>> locationGroups(const ContextPtr& context) {
    return groupsByKey(savedLocationsByName(context),
                       [](const KITStorageLocation& location) { return location.name(); });
}

// The first member with a uuid, else the first member.
template <class T>
std::shared_ptr<T> masterOf(const Group<T>& group) {
    for (const auto& member : group)
        if (member->uuid()) return member;
    return group.front();
}

bool same(const plat::store::ObjectPtr& a, const plat::store::ObjectPtr& b) { return a && b && a->isSameObject(*b); }

// Saves the root to the file; what it wrote is kept for the default context.
void saveNow(const ContextPtr& context, ChangeSet& written) {
    ChangeSet pending = context->pendingChanges();
    std::string error;
    if (!context->save(&error)) {
        APPLOG_ERROR("duplicate merge: saving failed: {}", error);
        return;
    }
    for (auto& object : pending.deleted) written.deleted.push_back(std::move(object));
}

void mergeCategoryGroup(const Group<KITCategory>& group, const std::vector<HolidayListPtr>& lists,
                        const ContextPtr& context, ChangeSet& written) {
    KITCategoryPtr master = masterOf(group);
    APPLOG_DEBUG("duplicate categories for master cat: {}", master->description());
    for (const KITCategoryPtr& member : group) {
        if (same(member, master)) continue;
        for (const EntryPtr& entry : EntryDAO::fetchEntriesByCategory(member, context)) {
            EntryPtr twin =
                EntryDAO::findVisibleEntryByLocalizedNameInCategory(entry->localizedName(), master, context);
            if (twin) {
                handOverListPlaces(entry, twin, lists, context);  // the item itself goes with its category
            } else {
                entry->setCategory(master);
            }
        }
        CategoryDAO::deleteCategory(member, context);
        saveNow(context, written);
    }
}

void mergeLocationGroup(const Group<KITStorageLocation>& group, const ContextPtr& context, ChangeSet& written) {
    // Deleting a category deletes the locations its items leave empty, so members may be gone.
    Group<KITStorageLocation> left;
    for (const KITStorageLocationPtr& member : group)
        if (!member->isDeleted()) left.push_back(member);
    if (left.size() < 2) return;
    KITStorageLocationPtr master = masterOf(left);
    APPLOG_DEBUG("duplicate storagelocations for master storage: {}", master->description());
    for (const KITStorageLocationPtr& member : left) {
        if (same(member, master)) continue;
        for (const EntryPtr& entry : EntryDAO::fetchEntriesByStorageLocation(member, context))
            entry->setStorageLocation(master);
        KITStorageLocationDAO::deleteStorageLocation(member, context);
        saveNow(context, written);
    }
}

// Hands `task` to the main queue exactly once: when send() is called, or else when the last holder
// lets go (the work was dropped with its queue, or stopped on an exception).
class MainQueueReply {
public:
    explicit MainQueueReply(plat::rt::Task task) : task_(std::move(task)) {}
    MainQueueReply(const MainQueueReply&) = delete;
    MainQueueReply& operator=(const MainQueueReply&) = delete;
    ~MainQueueReply() {
        try {
            send();
        } catch (const std::exception& e) {
            APPLOG_ERROR("a duplicate check or merge could not report back: {}", e.what());
        }
    }
    void send() {
        if (task_) plat::rt::MainQueue::shared().postFromAnyThread(std::exchange(task_, nullptr));
    }

private:
    plat::rt::Task task_;
};

}  // namespace

void KITCoreDataHelper::checkForDuplicates(std::function<void(bool)> completion) const {
    auto answer = std::make_shared<bool>(false);
    auto reply = std::make_shared<MainQueueReply>([answer, completion = std::move(completion)] {
        if (completion) completion(*answer);
    });
    ContextPtr context = rootSavingContext();
    context->perform([context, answer, reply] {
        // Locations are only looked at when the categories have no duplicates.
        *answer = !categoryGroups(context).empty() || !locationGroups(context).empty();
        reply->send();
    });
}

void KITCoreDataHelper::removeDuplicates(std::function<void()> completion) const {
    ContextPtr context = rootSavingContext();
    ContextPtr mainContext = defaultContext();
    if (plat::rt::MainQueue::isMainThread()) {
        // Unsaved edits on the main thread would otherwise overwrite what the merge moves.
        std::string error;
        if (!mainContext->save(&error))
            APPLOG_ERROR("duplicate merge: the default context kept its changes: {}", error);
    }
    auto written = std::make_shared<ChangeSet>();
    auto reply = std::make_shared<MainQueueReply>([mainContext, written, completion = std::move(completion)] {
        APPLOG_DEBUG("removeDuplicates finished");
        mainContext->mergeChanges(*written);
        if (completion) completion();
    });
    context->perform([context, written, reply] {
        // Snapshots first: the merges below change what the fetches would see.
        auto categories = categoryGroups(context);
        auto locations = locationGroups(context);
        auto lists = HolidayListDAO::fetchAllLists(context);
        for (const auto& group : categories) mergeCategoryGroup(group, lists, context, *written);
        for (const auto& group : locations) mergeLocationGroup(group, context, *written);
        saveNow(context, *written);
        context->saveToPersistentStore([](bool, const std::string&) { APPLOG_DEBUG("bgContext save finished"); });
        reply->send();
    });
}
