/*
 * Runs the store queries and cascading deletes that work alike for categories and storage
 * locations, the kind being chosen by the relationship name passed in. One predicate for saved
 * items serves both the fetch that finds a group's items and the count that decides whether a
 * group is empty. The store reports failure through an error string that stays empty on success,
 * so it is tested before a result is used.
 */
#include "model/dao_support.h"

#include <limits>

#include "foundation/language_manager.h"
#include "model/core_data_helper.h"
#include "model/display_names.h"
#include "model/entry.h"
#include "platform/runtime/log.h"
#include "platform/store/predicate.h"

namespace kit_dao {

using plat::store::ContextPtr;
using plat::store::FetchRequest;
using plat::store::Key;
using plat::store::ObjectPtr;
using plat::store::SortDescriptor;

ContextPtr contextOrDefault(ContextPtr context) {
    return context ? std::move(context) : KITCoreDataHelper::shared().defaultContext();
}

const char* contentLanguageNameKey() { return nameAttributeKey(KITLanguageManager::shared().currentLanguage); }

void printSomethingWentWrong() { APPLOG_ERROR("SOMETHING WENT WRONG!"); }
void printResultError(const std::string& error) { APPLOG_ERROR("error fetching the result: {}", error); }
void printResultsError(const std::string& error) { APPLOG_ERROR("error fetching the results: {}", error); }

// A highestValue of 0, as for an entity without objects, becomes 1 here. At the maximum the value
// comes back unchanged, because signed overflow is undefined.
std::int64_t nextNumber(std::int64_t value) {
    return value == std::numeric_limits<std::int64_t>::max() ? value : value + 1;
}

std::int64_t highestValue(std::string_view entityName, std::string_view key, const ContextPtr& context) {
    FetchRequest request{std::string(entityName)};
    // Sorting downwards with a limit of one leaves finding the maximum to the store, so at most
    // one object comes back.
    request.sortDescriptors = {SortDescriptor::by(std::string(key), /*ascending=*/false)};
    request.fetchLimit = 1;
    std::string error;
    auto found = context->fetch(request, &error);
    if (!error.empty()) {
        printResultsError(error);
        return 0;
    }
    if (found.size() != 1) return 0;
    plat::store::Value value = found.front()->valueForKey(key);
    if (const std::int64_t* integer = value.integer()) return *integer;
    // A value held as a real number is cut toward zero, so 7.9 counts as 7.
    if (value.isNumber()) return static_cast<std::int64_t>(value.numberAsDouble());
    return 0;
}

namespace {

FetchRequest savedEntriesOf(std::string_view entryKey, const ObjectPtr& group) {
    FetchRequest request(Entry::kEntityName);
    request.predicate = Key("shouldBeSaved") == 1 && Key(std::string(entryKey)).is(group);
    return request;
}

}  // namespace

std::optional<std::size_t> savedEntryCount(std::string_view entryKey, const ObjectPtr& group, const ContextPtr& context,
                                           std::string* error) {
    std::string failure;
    std::size_t n = context->count(savedEntriesOf(entryKey, group), &failure);
    if (!failure.empty()) {
        if (error) *error = failure;
        // A failed count is kept apart from 0, because deleteGroupWithEntries deletes the other
        // group at 0 and must keep it when the count is unknown.
        return std::nullopt;
    }
    return n;
}

void deleteGroupWithEntries(const ObjectPtr& group, std::string_view entryKey, std::string_view otherKey,
                            GroupDeleter deleteOther, const ContextPtr& context) {
    std::string error;
    auto entries = context->fetch(savedEntriesOf(entryKey, group), &error);
    if (!error.empty()) {
        // Deleting the group without knowing its items would leave them without a group.
        printResultError(error);
        return;
    }
    for (const ObjectPtr& entry : entries) {
        // The other group is read before the item is deleted, while the relationship can still be
        // followed. With two items sharing one storage location, the first pass counts one left
        // and keeps it; the second counts none and deletes it.
        ObjectPtr other = entry->objectForKey(otherKey);
        context->deleteObject(entry);
        if (!other) continue;
        error.clear();
        std::optional<std::size_t> left = savedEntryCount(otherKey, other, context, &error);
        if (!left) {
            // Unsure whether it still holds items: keep it.
            printResultError(error);
            continue;
        }
        // Its own item fetch finds nothing now, so the nested delete removes just that group.
        if (*left == 0) deleteOther(other, context);
    }
    context->deleteObject(group);
}

std::vector<ObjectPtr> groupsHoldingExactly(std::string_view entityName, std::string_view entryKey,
                                            std::int64_t count) {
    ContextPtr context = contextOrDefault(nullptr);
    FetchRequest request{std::string(entityName)};
    // This counts entries whether saved or not, so the saved ones are counted again below. For a
    // count of 1, a group whose single item is not saved passes here, then yields 0 and is
    // dropped.
    request.predicate = Key("shouldBeSaved") == 1 && Key("entries").count() == count;
    std::string error;
    auto groups = context->fetch(request, &error);
    if (!error.empty()) return {};
    std::vector<ObjectPtr> result;
    for (const ObjectPtr& group : groups) {
        error.clear();
        std::optional<std::size_t> saved = savedEntryCount(entryKey, group, context, &error);
        if (!saved) {
            printResultError(error);
            saved = 0;
        }
        if (static_cast<std::int64_t>(*saved) == count) {
            result.push_back(group);
        } else {
            APPLOG_ERROR("something wrong...");
        }
    }
    return result;
}

}  // namespace kit_dao
