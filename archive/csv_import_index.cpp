/*
 * Loads the categories, storage locations and entries of one context into hash maps, then answers
 * name look-ups and numbers new objects from memory. Each fetched object goes through an overload
 * of file(), which first raises the highest numbers and only then decides whether the object can
 * be found by name. The create methods take the next number from those highest values and send the
 * new object through file() too, so numbers and look-ups stay in step. Keys are fixed at filing:
 * an object renamed, hidden or deleted later keeps its old place in the maps.
 */
#include "archive/csv_import_index.h"

#include <algorithm>
#include <limits>

#include "foundation/language_manager.h"
#include "model/category_dao.h"
#include "model/core_data_helper.h"
#include "model/display_names.h"
#include "model/entry_dao.h"
#include "model/kit_storage_location_dao.h"
#include "platform/runtime/log.h"
#include "platform/store/predicate.h"
#include "platform/text/text.h"

namespace {

// Keys and look-ups must fold names with the same function, or equal names would miss each other.
// An attribute that holds no text gives nothing, and the object is then not found by name.
std::optional<std::string> foldedText(const plat::store::ManagedObject& object, std::string_view attribute) {
    plat::store::Value value = object.valueForKey(attribute);
    if (const std::string* text = value.text()) return plat::text::foldForComparison(*text);
    return std::nullopt;
}

// The value as the data-access objects read a highest number: an integer, else a number cut to one.
std::optional<std::int64_t> numberOf(const plat::store::ManagedObject& object, std::string_view key) {
    plat::store::Value value = object.valueForKey(key);
    if (const std::int64_t* integer = value.integer()) return *integer;
    // Reached only by numbers not held as integers: 7.9 gives 7.
    if (value.isNumber()) return static_cast<std::int64_t>(value.numberAsDouble());
    return std::nullopt;
}

// One more, never wrapping around (numbers read from archives may be anything).
std::int64_t nextNumber(std::int64_t value) {
    // Adding one to the maximum would be signed overflow, which is undefined, so the maximum comes
    // back unchanged. 41 gives 42, and the 0 of an empty store gives 1.
    return value == std::numeric_limits<std::int64_t>::max() ? value : value + 1;
}

template <class T>
std::vector<std::shared_ptr<T>> fetchAll(const plat::store::ContextPtr& context) {
    // An error is logged and not passed on: the caller files whatever the fetch returned.
    std::string error;
    auto found = context->fetchAs<T>(plat::store::FetchRequest(T::kEntityName), &error);
    if (!error.empty()) APPLOG_ERROR("error fetching the results: {}", error);
    return found;
}

// Only ever moves `highest` up. A deleted object or a missing number leaves it alone, so the
// number of a deleted object does not hold back the count.
void raise(std::int64_t& highest, const plat::store::ManagedObject& object, std::string_view key) {
    if (object.isDeleted()) return;
    if (auto n = numberOf(object, key)) highest = std::max(highest, *n);
}

}  // namespace

// nameKey_ has to be set before the body runs, as file() reads names through it. It is not set
// again, so an import under another language needs a new index.
CsvImportIndex::CsvImportIndex(plat::store::ContextPtr context)
    : context_(context ? std::move(context) : KITCoreDataHelper::shared().defaultContext()),
      nameKey_(nameAttributeKey(KITLanguageManager::shared().currentLanguage)) {
    // The three loops may run in any order: an entry takes its category number from its own
    // category, not from categories_.
    for (const KITCategoryPtr& c : fetchAll<KITCategory>(context_)) file(c);
    for (const KITStorageLocationPtr& l : fetchAll<KITStorageLocation>(context_)) file(l);
    for (const EntryPtr& e : fetchAll<Entry>(context_)) file(e);
}

KITCategoryPtr CsvImportIndex::visibleCategory(const std::string& name) const {
    auto it = categories_.find(plat::text::foldForComparison(name));
    return it == categories_.end() ? nullptr : it->second;
}

KITStorageLocationPtr CsvImportIndex::location(const std::string& name) const {
    auto it = locations_.find(plat::text::foldForComparison(name));
    return it == locations_.end() ? nullptr : it->second;
}

// The category number is part of the key, so (3, "socks") and (4, "socks") are two different
// items.
EntryPtr CsvImportIndex::visibleEntry(const std::string& name, std::int64_t categoryIntID) const {
    auto it = entries_.find({categoryIntID, plat::text::foldForComparison(name)});
    return it == entries_.end() ? nullptr : it->second;
}

// With 12 and 30 as the highest intID and sortOrder, the new category is given 13 and 31. Filing
// it raises both, so the next one is given 14 and 32.
KITCategoryPtr CsvImportIndex::createCategory(const std::string& name) {
    KITCategoryPtr category = CategoryDAO::createNumberedCategory(name, nextNumber(categoryNumbers_.intID),
                                                                  nextNumber(categoryNumbers_.sortOrder), context_);
    file(category);
    return category;
}

KITStorageLocationPtr CsvImportIndex::createLocation(const std::string& name) {
    KITStorageLocationPtr location = KITStorageLocationDAO::createNumberedStorageLocation(
        name, nextNumber(locationNumbers_.intID), nextNumber(locationNumbers_.sortOrder), context_);
    file(location);
    return location;
}

EntryPtr CsvImportIndex::createEntry(const std::string& name, const KITCategoryPtr& category) {
    // Fetched again for each item only until a default location is known.
    if (!defaultLocation_) defaultLocation_ = KITStorageLocationDAO::fetchDefaultStorageLocation(context_);
    // Without a default location the first item makes it, as every item would.
    EntryPtr entry =
        defaultLocation_
            ? EntryDAO::createNumberedEntry(name, category, std::nullopt, nextNumber(highestEntryIntID_),
                                            defaultLocation_, context_)
            : EntryDAO::createNumberedEntry(name, category, std::nullopt, nextNumber(highestEntryIntID_), context_);
    file(entry);
    // The location that came with the first item is taken over and filed here. Otherwise
    // createLocation could hand out its number a second time, and location() would not find it by
    // name.
    if (entry && !defaultLocation_ && entry->storageLocation()) {
        defaultLocation_ = entry->storageLocation();
        file(defaultLocation_);
    }
    return entry;
}

// Filed under the tests of the look-ups: first one in store order wins, as a fetch of one finds it.
void CsvImportIndex::file(const KITCategoryPtr& c) {
    // The numbers are raised before the visibility test, so that a new category does not get the
    // number of a hidden or unsaved one.
    if (!c) return;
    raise(categoryNumbers_.intID, *c, "intID");
    raise(categoryNumbers_.sortOrder, *c, "sortOrder");
    if (c->isDeleted() || c->shouldBeSaved() != true || c->hidden() != false) return;
    // emplace leaves a key that is already there untouched, which is what lets the first category
    // win.
    if (auto folded = foldedText(*c, nameKey_)) categories_.emplace(std::move(*folded), c);
}

void CsvImportIndex::file(const KITStorageLocationPtr& l) {
    if (!l) return;
    raise(locationNumbers_.intID, *l, "intID");
    raise(locationNumbers_.sortOrder, *l, "sortOrder");
    if (l->isDeleted() || l->shouldBeSaved() != true) return;
    // Locations have one name for all languages, so the key comes from "name" and not from
    // nameKey_.
    if (auto folded = foldedText(*l, "name")) locations_.emplace(std::move(*folded), l);
}

void CsvImportIndex::file(const EntryPtr& e) {
    if (!e) return;
    raise(highestEntryIntID_, *e, "intID");
    if (e->isDeleted() || e->shouldBeSaved() != true || e->hidden() != false) return;
    KITCategoryPtr category = e->category();
    // An entry is found only through a visible, numbered category. Its own number has been counted
    // above all the same.
    if (!category || category->hidden() != false || !category->intID()) return;
    if (auto folded = foldedText(*e, nameKey_)) entries_.emplace(std::make_pair(*category->intID(), *folded), e);
}
