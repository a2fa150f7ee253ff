/*
 * Wraps what a table section stands for in a Group and puts groups and items in order. A Group
 * holds a category, a storage location or the all-items placeholder, and becomes the list header
 * when it is given null. Ordering works through keys: an object is turned into a rank and a value,
 * or a pair of texts, and the keys are compared. The single comparisons and the vector sorts use
 * the same key functions, so they agree. The last two functions choose which language attribute
 * supplies a name.
 */
#include "pack/pack_groups.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <tuple>
#include <utility>

#include "foundation/language_manager.h"
#include "platform/text/text.h"

using plat::store::ObjectPtr;

Group::Group(KITCategoryPtr category) : kind_(Kind::category), ptr_(std::move(category)) {
    // A null pointer turns the group into a list header, so any other kind has an object behind
    // it. description() relies on this when it dereferences without a check. The test reads ptr_
    // because the parameter has been moved from.
    if (!ptr_) kind_ = Kind::listHeader;
}

Group::Group(KITStorageLocationPtr location) : kind_(Kind::storageLocation), ptr_(std::move(location)) {
    if (!ptr_) kind_ = Kind::listHeader;
}

Group::Group(std::shared_ptr<AllItemsDummy> allItems) : kind_(Kind::allItems), ptr_(std::move(allItems)) {
    if (!ptr_) kind_ = Kind::listHeader;
}

// The entity name serves as the type tag and makes the static cast valid. Null and objects of
// other entities give an empty result, not a list header.
std::optional<Group> Group::ofObject(const ObjectPtr& object) {
    if (!object) return std::nullopt;
    if (object->entityName() == KITCategory::kEntityName) return Group(std::static_pointer_cast<KITCategory>(object));
    if (object->entityName() == KITStorageLocation::kEntityName)
        return Group(std::static_pointer_cast<KITStorageLocation>(object));
    return std::nullopt;
}

KITCategoryPtr Group::category() const {
    // ptr_ alone does not tell what it points to; kind_ does. The cast may only be made after this
    // check.
    return kind_ == Kind::category ? std::static_pointer_cast<KITCategory>(ptr_) : nullptr;
}

KITStorageLocationPtr Group::storageLocation() const {
    return kind_ == Kind::storageLocation ? std::static_pointer_cast<KITStorageLocation>(ptr_) : nullptr;
}

ObjectPtr Group::object() const {
    if (auto c = category()) return c;
    if (auto l = storageLocation()) return l;
    // The all-items group and the list header have no stored object. sortGroups depends on the
    // null: it skips such groups when looking for the entity and puts them last.
    return nullptr;
}

std::string Group::description() const {
    switch (kind_) {
        case Kind::category: return category()->description();
        case Kind::storageLocation: return storageLocation()->description();
        case Kind::allItems: return "all items";
        case Kind::listHeader: break;
    }
    return "list header";
}

bool groupsAreEqual(const Group& a, const Group& b) { return a == b; }

bool optionalObjectsAreEqual(const std::optional<Group>& a, const std::optional<Group>& b) {
    // Two empty values count as different here, unlike with the == of std::optional, so "no group"
    // never matches "no group".
    return a && b && *a == *b;
}

// ---- comparators ----

namespace {

KITComparisonResult resultOf(int c) {
    return c < 0 ? KITComparisonResult::orderedAscending
                 : (c > 0 ? KITComparisonResult::orderedDescending : KITComparisonResult::orderedSame);
}

bool isOf(const ObjectPtr& o, std::string_view entity) { return o && o->entityName() == entity; }

// A key: the rank first (objects of another type last; for items, nameless ones before those), then
// the value. Two objects of the same rank without a value compare the same, so every order here is a
// strict weak ordering.
struct NumberKey {
    int rank = 0;
    double value = 0;
    bool operator<(const NumberKey& o) const { return std::tie(rank, value) < std::tie(o.rank, o.value); }
};

struct TextKey {
    int rank = 0;
    std::string value;
    bool operator<(const TextKey& o) const {
        // The value counts only within one rank: an object of rank 0 named "zebra" still comes
        // before one of rank 1 with an empty value.
        if (rank != o.rank) return rank < o.rank;
        return value < o.value;  // caseInsensitiveKey: byte order is the order
    }
};

NumberKey sortOrderKey(const ObjectPtr& o, std::string_view entity) {
    if (!isOf(o, entity)) return {1, 0};
    std::optional<std::int64_t> n;
    if (entity == KITCategory::kEntityName)
        n = std::static_pointer_cast<KITCategory>(o)->sortOrder();
    else if (entity == KITStorageLocation::kEntityName)
        n = std::static_pointer_cast<KITStorageLocation>(o)->sortOrder();
    // A missing sort order counts as 0, so such a group ties with those whose order is 0 and comes
    // before one with order 1.
    return {0, static_cast<double>(n.value_or(0))};
}

TextKey categoryNameKey(const ObjectPtr& o) {
    if (!isOf(o, KITCategory::kEntityName)) return {1, {}};
    // A category without a name gets an empty text at rank 0 and so comes first among the
    // categories. Items differ: entryNameKey puts the nameless ones after the named.
    return {0, plat::text::caseInsensitiveKey(std::static_pointer_cast<KITCategory>(o)->localizedName().value_or(""))};
}

TextKey locationNameKey(const ObjectPtr& o) {
    if (!isOf(o, KITStorageLocation::kEntityName)) return {1, {}};
    return {0, plat::text::caseInsensitiveKey(std::static_pointer_cast<KITStorageLocation>(o)->name().value_or(""))};
}

TextKey entryNameKey(const ObjectPtr& o) {
    if (!isOf(o, Entry::kEntityName)) return {2, {}};
    auto name = std::static_pointer_cast<Entry>(o)->localizedName();
    if (!name) return {1, {}};
    return {0, plat::text::caseInsensitiveKey(*name)};
}

template <class Key>
int compareKeys(const Key& a, const Key& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The name decides, and the category only breaks ties: "Socks" in "Baby" comes before "Socks" in
// "Clothes". There are no ranks here, so a null or nameless item has an empty name and comes
// first.
std::pair<std::string, std::string> nameThenCategoryKey(const EntryPtr& e) {
    if (!e) return {};
    std::string name = plat::text::caseInsensitiveKey(e->localizedName().value_or(""));
    auto category = e->category();
    std::string categoryName =
        category ? plat::text::caseInsensitiveKey(category->localizedName().value_or("")) : std::string();
    return {std::move(name), std::move(categoryName)};
}

// Sorts `v` stably by the keys `keyOf` gives, each made once.
template <class T, class KeyOf>
void stableSortByKey(std::vector<T>& v, KeyOf keyOf) {
    using Key = decltype(keyOf(v.front()));
    if (v.size() < 2) return;
    std::vector<Key> keys;
    keys.reserve(v.size());
    for (const T& x : v) keys.push_back(keyOf(x));
    // Positions are sorted instead of the elements, so the keys stay matched to them. Keys c, a, b
    // turn the order 0, 1, 2 into 1, 2, 0, and the elements are then moved out in that order, each
    // exactly once.
    std::vector<std::size_t> order(v.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<T> sorted;
    sorted.reserve(v.size());
    for (std::size_t i : order) sorted.push_back(std::move(v[i]));
    v = std::move(sorted);
}

}  // namespace

KITComparisonResult compareGroupsBySortOrder(const ObjectPtr& a, const ObjectPtr& b, std::string_view entityName) {
    return resultOf(compareKeys(sortOrderKey(a, entityName), sortOrderKey(b, entityName)));
}

KITComparisonResult compareCategoriesByName(const ObjectPtr& a, const ObjectPtr& b) {
    return resultOf(compareKeys(categoryNameKey(a), categoryNameKey(b)));
}

KITComparisonResult compareStorageLocationsByName(const ObjectPtr& a, const ObjectPtr& b) {
    return resultOf(compareKeys(locationNameKey(a), locationNameKey(b)));
}

KITComparisonResult compareEntriesByName(const ObjectPtr& a, const ObjectPtr& b) {
    return resultOf(compareKeys(entryNameKey(a), entryNameKey(b)));
}

// Makes both keys anew on each call, which costs more than the sort below, where each item's key
// is made once.
bool entryPrecedesByNameThenCategory(const EntryPtr& a, const EntryPtr& b) {
    return nameThenCategoryKey(a) < nameThenCategoryKey(b);
}

void sortGroups(std::vector<Group>& groups, GroupOrder order) {
    if (groups.empty()) return;
    // One comparator per entity: the groups of one table are of one kind; others go last.
    const Group* first = nullptr;
    for (const Group& g : groups)
        if (g.object()) {
            first = &g;
            break;
        }
    // No group has a stored object, so there is nothing to compare and the order stays as it came.
    if (!first) return;
    // Copied before sorting, because first points into the vector whose elements are about to be
    // moved.
    const std::string entity = first->object()->entityName();
    if (order == GroupOrder::bySortOrder) {
        stableSortByKey(groups, [&](const Group& g) { return sortOrderKey(g.object(), entity); });
    } else if (entity == KITCategory::kEntityName) {
        stableSortByKey(groups, [](const Group& g) { return categoryNameKey(g.object()); });
    } else {
        stableSortByKey(groups, [](const Group& g) { return locationNameKey(g.object()); });
    }
}

void sortEntriesByName(std::vector<EntryPtr>& entries) {
    stableSortByKey(entries, [](const EntryPtr& e) { return entryNameKey(e); });
}

void sortEntriesByNameThenCategory(std::vector<EntryPtr>& entries) {
    stableSortByKey(entries, [](const EntryPtr& e) { return nameThenCategoryKey(e); });
}

int displayNameAttribute(int own, const std::string* english, const std::string* german, const std::string* turkish) {
    auto nonEmpty = [](const std::string* s) { return s && !s->empty(); };
    const std::string* byAttribute[3] = {german, english, turkish};  // Entry::kGermanName, kEnglishName, kTurkishName
    // The item's own attribute wins if it is in range and has text; the array order has to match
    // the Entry constants used as indexes. Otherwise English, German and Turkish are tried in
    // turn. With own 2, an empty Turkish name, no English one and the German "Socken", the result
    // is kGermanName.
    if (own >= 0 && own < 3 && nonEmpty(byAttribute[own])) return own;
    if (nonEmpty(english)) return Entry::kEnglishName;
    if (nonEmpty(german)) return Entry::kGermanName;
    if (nonEmpty(turkish)) return Entry::kTurkishName;
    // No language has a non-empty name, so callers have to check for -1 before using the result as
    // an attribute.
    return -1;
}

int contentLanguageNameAttribute() {
    switch (KITLanguageManager::shared().currentLanguage) {
        case KITLanguage::german: return Entry::kGermanName;
        case KITLanguage::turkish: return Entry::kTurkishName;
        case KITLanguage::english: break;
    }
    // English is also the result for a language value that none of the cases names.
    return Entry::kEnglishName;
}
