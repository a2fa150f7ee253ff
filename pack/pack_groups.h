#pragma once
// The groups of the pack screen and their orders. A group is a category, a storage location or the
// screen's one all-items group; the list-header marker stands for the list header section in the
// screen's sets of open and closed groups. Groups compare by identity: the store hands out one object
// per stored object in a context, so a group found again after a reload is the same group.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "model/entry.h"
#include "model/kit_category.h"
#include "model/kit_storage_location.h"
#include "platform/store/managed_object.h"

// The one group of the inventory list grouped by only items. It has no name, uuid or sort order.
class AllItemsDummy {
public:
    AllItemsDummy() = default;
};

class Group {
public:
    enum class Kind { listHeader, category, storageLocation, allItems };

    // The list-header marker.
    Group() = default;
    static Group listHeaderMarker() { return Group(); }
    Group(KITCategoryPtr category);
    Group(KITStorageLocationPtr location);
    Group(std::shared_ptr<AllItemsDummy> allItems);
    // A category or a storage location by its entity; none for any other object or null.
    static std::optional<Group> ofObject(const plat::store::ObjectPtr& object);

    Kind kind() const { return kind_; }
    bool isListHeaderMarker() const { return kind_ == Kind::listHeader; }
    KITCategoryPtr category() const;
    KITStorageLocationPtr storageLocation() const;
    // The category or storage location; none for the marker and the all-items group.
    plat::store::ObjectPtr object() const;
    const void* identity() const { return ptr_.get(); }

    bool operator==(const Group& other) const { return kind_ == other.kind_ && ptr_ == other.ptr_; }
    bool operator!=(const Group& other) const { return !(*this == other); }
    struct Hash {
        std::size_t operator()(const Group& g) const {
            return std::hash<const void*>()(g.ptr_.get()) ^ static_cast<std::size_t>(g.kind_);
        }
    };

    // For logs: the group's name, "all items" or "list header".
    std::string description() const;

private:
    Kind kind_ = Kind::listHeader;
    std::shared_ptr<void> ptr_;
};

using GroupSet = std::unordered_set<Group, Group::Hash>;

// Whether two groups are one (identity).
bool groupsAreEqual(const Group& a, const Group& b);
// True only when both are present and the same group.
bool optionalObjectsAreEqual(const std::optional<Group>& a, const std::optional<Group>& b);

// ---- comparators ----

enum class KITComparisonResult : int { orderedAscending = -1, orderedSame = 0, orderedDescending = 1 };

// By sortOrder (a missing one counts as 0) among objects of the entity `entityName`; an object of
// another entity (or null) goes after them.
KITComparisonResult compareGroupsBySortOrder(const plat::store::ObjectPtr& a, const plat::store::ObjectPtr& b,
                                             std::string_view entityName);
// By display name (none: the empty text), ignoring case, no locale; other objects after them.
KITComparisonResult compareCategoriesByName(const plat::store::ObjectPtr& a, const plat::store::ObjectPtr& b);
// By name (none: the empty text), ignoring case, no locale; other objects after them.
KITComparisonResult compareStorageLocationsByName(const plat::store::ObjectPtr& a, const plat::store::ObjectPtr& b);
// By display name ignoring case, no locale; items without a name after the named ones and the same
// as each other; other objects after all items.
KITComparisonResult compareEntriesByName(const plat::store::ObjectPtr& a, const plat::store::ObjectPtr& b);
// By display name (none: empty), then by the display name of the category (none: empty), ignoring case.
bool entryPrecedesByNameThenCategory(const EntryPtr& a, const EntryPtr& b);

// Stable sorts by those comparators, each element's key made once.
enum class GroupOrder { bySortOrder, byName };
void sortGroups(std::vector<Group>& groups, GroupOrder order);
void sortEntriesByName(std::vector<EntryPtr>& entries);
void sortEntriesByNameThenCategory(std::vector<EntryPtr>& entries);

// The attribute (Entry::kEnglishName, kGermanName or kTurkishName; the same numbers serve categories)
// that gives an object's display name, from its three names in that order; -1 without any name.
// `own` is the attribute of the content language.
int displayNameAttribute(int own, const std::string* english, const std::string* german, const std::string* turkish);
// The name attribute of the content language.
int contentLanguageNameAttribute();
