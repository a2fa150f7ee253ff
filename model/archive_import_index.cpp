/*
 * Answers which stored item, category or storage location matches a name or number, from maps
 * filled by one fetch per entity. prepare() has to run before the look-ups: it settles the context
 * and the language of the names, and fill() then files what the fetches return. A look-up goes
 * from a text key to a set of object keys and takes the lowest, then compares that object's
 * present state with the keys it was filed under and refiles it if they differ. Only hits are
 * rechecked this way, so an object that gains a key or a higher number has to be passed to file()
 * to be found by it.
 */
#include "model/archive_import_index.h"

#include <iterator>

#include <fmt/format.h>

#include "model/category_dao.h"
#include "model/dao_support.h"
#include "model/kit_storage_location_dao.h"
#include "platform/store/predicate.h"
#include "platform/text/text.h"

// ---- what both indexes share --------------------------------------------------------------------

void DecodeIndex::prepare(const plat::store::ContextPtr& context) {
    const std::string key = kit_dao::contentLanguageNameKey();
    if (built && key == nameKey && builtFor.lock() == context) return;
    // The order matters: the old entries go first, and nameKey has to be set before fill(), which
    // computes the local-name keys from it.
    clear();
    // Set before the fetch, so a fetch that fails is reported once and not repeated by the next
    // prepare() for the same context and language.
    built = true;
    nameKey = key;
    builtFor = context;
    if (context) fill(context);
}

void DecodeIndex::clear() {
    built = false;
    builtFor.reset();
    clearEntries();
}

namespace {

// An attribute without text gives no key at all, so the object is not filed for that look-up. An
// empty text does give a key.
std::optional<std::string> foldedText(const plat::store::ManagedObject& object, std::string_view attribute) {
    plat::store::Value value = object.valueForKey(attribute);
    if (const std::string* text = value.text()) return plat::text::foldForComparison(*text);
    return std::nullopt;
}

}  // namespace

// ---- the item index -----------------------------------------------------------------------------

using ItemIndex = KITCodableDecodeHelper::ItemIndex;

void ItemIndex::fill(const plat::store::ContextPtr& context) {
    std::string error;
    auto all = context->fetchAs<Entry>(plat::store::FetchRequest(Entry::kEntityName), &error);
    if (!error.empty()) kit_dao::printResultError(error);
    for (const EntryPtr& entry : all) file(entry);
}

void ItemIndex::clearEntries() {
    items.clear();
    for (auto& b : buckets) b.clear();
}

// The name is folded just as keysOf() folds the stored ones, then joined to the category number: a
// name folded to "tent" in category 7 is sought as "7:tent".
EntryPtr ItemIndex::first(Look look, const std::string& name, std::int64_t categoryIntID) {
    return firstUnder(look, inCategory(categoryIntID, plat::text::foldForComparison(name)));
}

EntryPtr ItemIndex::firstAnywhere(const std::string& name) {
    return firstUnder(localAnywhere, plat::text::foldForComparison(name));
}

void ItemIndex::file(const EntryPtr& entry) {
    if (!entry) return;
    const std::int64_t key = entry->objectID().key;
    // The old filing is removed by the keys stored with it, since the item may have changed and
    // its present keys need not lead to the old buckets.
    if (auto it = items.find(key); it != items.end()) unfile(key, it->second.keys);
    Keys keys = keysOf(*entry);
    for (std::size_t look = 0; look < kLooks; ++look)
        if (keys[look]) buckets[look][*keys[look]].insert(key);
    // An item that passes no look-up's tests, such as a deleted one, stays here with empty keys
    // and sits in no bucket.
    items[key] = Filed{entry, std::move(keys)};
}

std::string ItemIndex::inCategory(std::int64_t intID, std::string_view folded) {
    return fmt::format("{}:{}", intID, folded);
}

ItemIndex::Keys ItemIndex::keysOf(const Entry& e) const {
    Keys keys;
    if (e.isDeleted()) return keys;
    const bool saved = e.shouldBeSaved() == true;
    const bool visible = saved && e.hidden() == false;
    KITCategoryPtr category = e.category();
    const std::optional<std::int64_t> number = category ? category->intID() : std::nullopt;
    const bool categoryVisible = category && category->hidden() == false;
    std::optional<std::string> german = foldedText(e, "germanName");
    std::optional<std::string> english = foldedText(e, "englishName");
    // The German and English names are folded already, so a third attribute is read only for
    // another content language.
    std::optional<std::string> local = nameKey == "germanName"    ? german
                                       : nameKey == "englishName" ? english
                                                                  : foldedText(e, nameKey);
    // This look-up asks nothing of the category, so an item with none, or with a hidden one, is
    // still filed here.
    if (visible && local) keys[localAnywhere] = *local;
    if (number) {
        if (visible && categoryVisible && local) keys[localInCategory] = inCategory(*number, *local);
        // Unlike its neighbours, the German look-up ignores both hidden flags: a hidden item, or
        // one in a hidden category, can still be matched.
        if (saved && german) keys[germanInCategory] = inCategory(*number, *german);
        if (visible && categoryVisible && english) keys[englishInCategory] = inCategory(*number, *english);
    }
    return keys;
}

// Emptied buckets are erased as well, because firstUnder() takes the first element of any bucket
// it finds without testing for an empty one.
void ItemIndex::unfile(std::int64_t key, const Keys& keys) {
    for (std::size_t look = 0; look < kLooks; ++look) {
        if (!keys[look]) continue;
        auto bucket = buckets[look].find(*keys[look]);
        if (bucket == buckets[look].end()) continue;
        bucket->second.erase(key);
        if (bucket->second.empty()) buckets[look].erase(bucket);
    }
}

// Say items 4 and 9 are both filed under "7:tent" and item 4 was renamed since. Item 4 is hit
// first, its keys differ, it is refiled under its new name, and the next round returns item 9. The
// loop ends because refiling makes an item's keys current.
EntryPtr ItemIndex::firstUnder(Look look, const std::string& key) {
    for (;;) {
        auto bucket = buckets[look].find(key);
        if (bucket == buckets[look].end()) return nullptr;
        Filed& filed = items[*bucket->second.begin()];
        // Only changes made outside the decoder leave a filing stale; each is mended once.
        if (keysOf(*filed.entry) == filed.keys) return filed.entry;
        // Copied out first, because file() overwrites the record that filed refers to.
        EntryPtr entry = filed.entry;
        file(entry);
    }
}

// ---- the group index ----------------------------------------------------------------------------

using GroupIndex = KITCodableDecodeHelper::GroupIndex;

template <class T, std::size_t kLooks>
void GroupIndex::Filing<T, kLooks>::clear() {
    objects_.clear();
    for (auto& b : buckets_) b.clear();
    for (auto& n : numbers_) n.clear();
}

// Files an object twice over: by its text keys for first() and by its numbers for highest(). Both
// filings are replaced together, so neither keeps a trace of the old state.
template <class T, std::size_t kLooks>
void GroupIndex::Filing<T, kLooks>::file(const Ptr& object, const std::string& nameKey) {
    if (!object) return;
    const std::int64_t key = object->objectID().key;
    if (auto it = objects_.find(key); it != objects_.end()) unfile(key, it->second);
    Filed filed{object, keysOf_(*object, nameKey), numbersOf(*object)};
    for (std::size_t look = 0; look < kLooks; ++look)
        if (filed.keys[look]) buckets_[look][*filed.keys[look]].insert(key);
    for (std::size_t n = 0; n < kNumbers; ++n)
        if (filed.numbers[n]) numbers_[n][*filed.numbers[n]].insert(key);
    objects_[key] = std::move(filed);
}

// nameKey should be the language the objects were filed under, as the recheck computes their keys
// with it again. prepare() keeps this so by refilling when the language changes.
template <class T, std::size_t kLooks>
auto GroupIndex::Filing<T, kLooks>::first(std::size_t look, const std::string& key, const std::string& nameKey) -> Ptr {
    for (;;) {
        auto bucket = buckets_[look].find(key);
        if (bucket == buckets_[look].end()) return nullptr;
        const Filed& filed = objects_.at(*bucket->second.begin());
        if (keysOf_(*filed.object, nameKey) == filed.keys) return filed.object;
        Ptr object = filed.object;
        file(object, nameKey);
    }
}

// The map is ordered, so its last entry holds the largest number. Numbers of 3, 8 and 5 give 8; a
// lone -2 gives -2, as 0 is returned only when no number is filed. An entry whose object has since
// changed its numbers or been deleted is refiled and the search repeated.
template <class T, std::size_t kLooks>
std::int64_t GroupIndex::Filing<T, kLooks>::highest(Number n, const std::string& nameKey) {
    for (;;) {
        if (numbers_[n].empty()) return 0;
        auto top = std::prev(numbers_[n].end());
        const Filed& filed = objects_.at(*top->second.begin());
        if (numbersOf(*filed.object) == filed.numbers) return top->first;
        Ptr object = filed.object;
        file(object, nameKey);
    }
}

// Hidden and unsaved groups count too, so a new group's number is taken above theirs as well; only
// deleted ones drop out.
template <class T, std::size_t kLooks>
auto GroupIndex::Filing<T, kLooks>::numbersOf(const T& object) -> Numbers {
    if (object.isDeleted()) return {};
    return {object.intID(), object.sortOrder()};
}

template <class T, std::size_t kLooks>
void GroupIndex::Filing<T, kLooks>::unfile(std::int64_t key, const Filed& filed) {
    // Generic because the text buckets and the numbers are different map types. Erasing an emptied
    // bucket also keeps highest() from stopping at a number no object holds any more.
    auto drop = [key](auto& buckets, const auto& value) {
        auto bucket = buckets.find(value);
        if (bucket == buckets.end()) return;
        bucket->second.erase(key);
        if (bucket->second.empty()) buckets.erase(bucket);
    };
    for (std::size_t look = 0; look < kLooks; ++look)
        if (filed.keys[look]) drop(buckets_[look], *filed.keys[look]);
    for (std::size_t n = 0; n < kNumbers; ++n)
        if (filed.numbers[n]) drop(numbers_[n], *filed.numbers[n]);
}

void GroupIndex::fill(const plat::store::ContextPtr& context) {
    std::string error;
    for (const KITCategoryPtr& c :
         context->fetchAs<KITCategory>(plat::store::FetchRequest(KITCategory::kEntityName), &error))
        categories.file(c, nameKey);
    if (!error.empty()) kit_dao::printResultError(error);
    // Emptied so that the second check reports only a failure of the location fetch.
    error.clear();
    for (const KITStorageLocationPtr& l :
         context->fetchAs<KITStorageLocation>(plat::store::FetchRequest(KITStorageLocation::kEntityName), &error))
        locations.file(l, nameKey);
    if (!error.empty()) kit_dao::printResultError(error);
}

void GroupIndex::clearEntries() {
    categories.clear();
    locations.clear();
}

KITCategoryPtr GroupIndex::visibleCategory(const std::string& name) {
    return categories.first(visibleByName, plat::text::foldForComparison(name), nameKey);
}

KITCategoryPtr GroupIndex::shippedCategory(std::int64_t intID) {
    return categories.first(shippedByNumber, std::to_string(intID), nameKey);
}

KITStorageLocationPtr GroupIndex::location(const std::string& name) {
    return locations.first(0, plat::text::foldForComparison(name), nameKey);
}

// Relies on prepare() having run, since the context comes from builtFor and the numbers from the
// filed categories.
KITCategoryPtr GroupIndex::createCategory(const std::string& name) {
    KITCategoryPtr category = CategoryDAO::createNumberedCategory(
        name, kit_dao::nextNumber(categories.highest(Categories::intID, nameKey)),
        kit_dao::nextNumber(categories.highest(Categories::sortOrder, nameKey)), builtFor.lock());
    // Filed at once, so the next creation counts these numbers and a later look-up of the name can
    // find this category instead of making another.
    file(category);
    return category;
}

KITStorageLocationPtr GroupIndex::createLocation(const std::string& name) {
    KITStorageLocationPtr location = KITStorageLocationDAO::createNumberedStorageLocation(
        name, kit_dao::nextNumber(locations.highest(Locations::intID, nameKey)),
        kit_dao::nextNumber(locations.highest(Locations::sortOrder, nameKey)), builtFor.lock());
    file(location);
    return location;
}

void GroupIndex::file(const KITCategoryPtr& category) { categories.file(category, nameKey); }
void GroupIndex::file(const KITStorageLocationPtr& location) { locations.file(location, nameKey); }

GroupIndex::Categories::Keys GroupIndex::categoryKeys(const KITCategory& c, const std::string& nameKey) {
    Categories::Keys keys;
    if (c.isDeleted() || c.shouldBeSaved() != true) return keys;
    if (c.hidden() == false) keys[visibleByName] = foldedText(c, nameKey);
    // The hidden flag is not asked here, so a shipped category the user has hidden is still found
    // by its number, though not by its name.
    if (c.shipped() == true && c.intID()) keys[shippedByNumber] = std::to_string(*c.intID());
    return keys;
}

// Locations are filed by the one attribute "name" whatever the content language, which is why the
// language parameter goes unused.
GroupIndex::Locations::Keys GroupIndex::locationKeys(const KITStorageLocation& l, const std::string&) {
    Locations::Keys keys;
    if (l.isDeleted() || l.shouldBeSaved() != true) return keys;
    keys[0] = foldedText(l, "name");
    return keys;
}
