#pragma once
// Orders of items, categories and storage locations by name or sort order, for lists built outside
// the store (the bridge's groups, a category's items). Names compare ignoring case, never by locale.
// Every order is a stable sort; elements without a key (no name, no sortOrder, not of the expected
// entity, null) go after all others and keep their input order among themselves.
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/language_manager.h"
#include "platform/store/managed_object.h"

class Entry;

// The name attribute of a content language: "englishName", "germanName" or "turkishName".
const char* nameAttributeKey(KITLanguage language);

// By the name in the content language, without fallback; an empty name is a name and comes first.
void sortEntriesByLocalizedName(std::vector<std::shared_ptr<Entry>>& entries);
// By Entry::localizedName.
void sortEntriesByDisplayName(std::vector<std::shared_ptr<Entry>>& entries);
// By KITCategory::localizedName.
void sortCategoriesByDisplayName(std::vector<plat::store::ObjectPtr>& categories);
// By KITStorageLocation::name.
void sortStorageLocationsByName(std::vector<plat::store::ObjectPtr>& locations);
// By sortOrder, for objects of the entity `expectedEntityName` (KITCategory::kEntityName or
// KITStorageLocation::kEntityName).
void sortGroupsBySortOrder(std::vector<plat::store::ObjectPtr>& groups, std::string_view expectedEntityName);
