#pragma once
// Pieces the data-access objects share: the context to use, the fetch diagnostics, the next free
// number and the deletion of a group together with its items. Internal to model/.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/store/context.h"
#include "platform/store/managed_object.h"

namespace kit_dao {

// The given context, else the default one.
plat::store::ContextPtr contextOrDefault(plat::store::ContextPtr context);

// The name attribute of the content language in force now ("englishName", "germanName", "turkishName").
const char* contentLanguageNameKey();

// The console lines of a failing fetch.
void printSomethingWentWrong();
void printResultError(const std::string& error);   // "error fetching the result: ..."
void printResultsError(const std::string& error);  // "error fetching the results: ..."

// One more than `value`, never wrapping around (numbers read from archives may be anything).
std::int64_t nextNumber(std::int64_t value);

// The highest integer value of `key` over every object of the entity the context sees, whatever its
// flags; 0 without an object or a value, and when the fetch fails.
std::int64_t highestValue(std::string_view entityName, std::string_view key, const plat::store::ContextPtr& context);

// How many saved items have `group` as their `entryKey` ("category" or "storageLocation"); none when
// the count failed, with the reason in `error`.
std::optional<std::size_t> savedEntryCount(std::string_view entryKey, const plat::store::ObjectPtr& group,
                                           const plat::store::ContextPtr& context, std::string* error);

using GroupDeleter = void (*)(const plat::store::ObjectPtr& group, plat::store::ContextPtr context);

// Deletes `group`, its saved items, and every group of the other kind (reached through the items'
// `otherKey`) that has no saved item left afterwards, through `deleteOther`. All in `context`.
// Items that are not saved stay and merely lose the group.
void deleteGroupWithEntries(const plat::store::ObjectPtr& group, std::string_view entryKey, std::string_view otherKey,
                            GroupDeleter deleteOther, const plat::store::ContextPtr& context);

// The saved groups of the entity whose `entries` hold exactly `count` items, all of them saved, in
// the default context and in store order.
std::vector<plat::store::ObjectPtr> groupsHoldingExactly(std::string_view entityName, std::string_view entryKey,
                                                         std::int64_t count);

}  // namespace kit_dao
