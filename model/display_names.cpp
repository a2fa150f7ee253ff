/*
 * Chooses which of an object's three language names to show, and sorts items and groups by such
 * names or by number. The templates serve items and categories alike, and the member functions of
 * both classes merely forward to them. Every sort goes through stableSortByKey and differs only in
 * the function that supplies the key and in where elements without one end up. The content
 * language is shared state read from the language manager at the time of each call, so results
 * change when it does.
 */
#include "model/display_names.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "model/entry.h"
#include "model/kit_category.h"
#include "model/kit_storage_location.h"
#include "platform/text/text.h"

namespace {

constexpr const char* kNameSeparator = "--_--";

bool nonEmpty(const std::optional<std::string>& s) { return s && !s->empty(); }

KITLanguage contentLanguage() { return KITLanguageManager::shared().currentLanguage; }

// Items and categories carry the same three name attributes.
template <class T>
std::optional<std::string> nameIn(const T& object, KITLanguage language) {
    // English leaves the switch instead of returning, so the last line also answers for a value
    // outside the enumeration and every path returns.
    switch (language) {
        case KITLanguage::german: return object.germanName();
        case KITLanguage::turkish: return object.turkishName();
        case KITLanguage::english: break;
    }
    return object.englishName();
}

template <class T>
std::optional<std::string> fallbackNameOf(const T& object) {
    // The order of this list is the order of preference: with an empty English name, "Zelt" in
    // German wins over any Turkish name.
    for (auto name : {object.englishName(), object.germanName(), object.turkishName()})
        if (nonEmpty(name)) return name;
    return std::nullopt;
}

template <class T>
std::optional<std::string> localizedNameOf(const T& object) {
    std::optional<std::string> name = nameIn(object, contentLanguage());
    // An empty name counts as missing here. With German as content language, an empty germanName
    // and the englishName "Tent", the result is "Tent".
    if (nonEmpty(name)) return name;
    return fallbackNameOf(object);
}

template <class T>
std::string allNamesOf(const T& object) {
    std::string joined;
    for (const auto& name : {object.englishName(), object.germanName(), object.turkishName()}) {
        if (!nonEmpty(name)) continue;
        // The separator is added only once something precedes it, so a skipped name leaves no gap:
        // "Tent", an empty German name and "Cadir" give "Tent--_--Cadir".
        if (!joined.empty()) joined += kNameSeparator;
        joined += *name;
    }
    return joined;
}

template <class T>
void commitPendingName(T& object, std::optional<std::string>& pending) {
    // The language that counts is the one in force at this call, not the one when the pending name
    // was set. An empty pending name leaves the stored name and both flags untouched.
    if (nonEmpty(pending)) {
        switch (contentLanguage()) {
            case KITLanguage::german: object.setGermanName(pending); break;
            case KITLanguage::turkish: object.setTurkishName(pending); break;
            case KITLanguage::english: object.setEnglishName(pending); break;
        }
        object.setEdited(true);
        object.setReported(false);
    }
    pending.reset();
}

// Sorts by a key worked out once per element. Keyless elements go last (or first, when asked) and
// stay in input order; the comparison is a strict weak ordering whatever the keys.
template <class P, class Key, class KeyOf>
void stableSortByKey(std::vector<P>& elements, KeyOf keyOf, bool keylessFirst = false) {
    std::vector<std::pair<std::optional<Key>, P>> keyed;
    keyed.reserve(elements.size());
    for (auto& e : elements) {
        // The key is taken in its own statement, before the element is moved into the pair;
        // afterwards the element would be empty and keyOf could not read it.
        std::optional<Key> key = keyOf(e);
        keyed.emplace_back(std::move(key), std::move(e));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [keylessFirst](const auto& a, const auto& b) {
        // Two keyless elements compare as equal in both directions, which keeps their input order,
        // and neither missing key is dereferenced below.
        if (!a.first || !b.first) return keylessFirst ? (!a.first && b.first) : (a.first && !b.first);
        return *a.first < *b.first;
    });
    for (std::size_t i = 0; i < elements.size(); ++i) elements[i] = std::move(keyed[i].second);
}

// The case-insensitive sort key of a name; byte order of keys is the order of compareCaseInsensitive.
std::optional<std::string> nameKey(const std::optional<std::string>& name) {
    // Only a missing name gives no key. An empty one still gets a key and is sorted among the
    // named elements.
    if (!name) return std::nullopt;
    return plat::text::caseInsensitiveKey(*name);
}

}  // namespace

const char* nameAttributeKey(KITLanguage language) {
    switch (language) {
        case KITLanguage::german: return "germanName";
        case KITLanguage::turkish: return "turkishName";
        case KITLanguage::english: break;
    }
    return "englishName";
}

std::optional<std::string> Entry::localizedName() const { return localizedNameOf(*this); }
std::optional<std::string> Entry::fallbackName() const { return fallbackNameOf(*this); }
std::string Entry::allNames() const { return allNamesOf(*this); }
void Entry::commitLocalizedNameNew() { commitPendingName(*this, localizedNameNew_); }

std::optional<std::string> KITCategory::localizedName() const { return localizedNameOf(*this); }
std::optional<std::string> KITCategory::fallbackName() const { return fallbackNameOf(*this); }
std::string KITCategory::allNames() const { return allNamesOf(*this); }
void KITCategory::commitLocalizedNameNew() { commitPendingName(*this, localizedNameNew_); }

std::vector<std::shared_ptr<Entry>> KITStorageLocation::entriesSortedByName() const {
    // The sort works on a local copy, so the relationship itself is not reordered.
    std::vector<std::shared_ptr<Entry>> items = entries();
    const KITLanguage language = contentLanguage();
    // As the store sorts: items without a name first.
    stableSortByKey<std::shared_ptr<Entry>, std::string>(
        items, [language](const auto& e) { return e ? nameKey(nameIn(*e, language)) : std::nullopt; },
        /*keylessFirst=*/true);
    return items;
}

void sortEntriesByLocalizedName(std::vector<std::shared_ptr<Entry>>& entries) {
    // Read once, so one language holds for the whole sort.
    const KITLanguage language = contentLanguage();
    stableSortByKey<std::shared_ptr<Entry>, std::string>(
        entries, [language](const auto& e) { return e ? nameKey(nameIn(*e, language)) : std::nullopt; });
}

// Unlike sortEntriesByLocalizedName, this places an item by its fallback name. With English as
// content language, an item named only in German is sorted under that German name here, but goes
// to the end there.
void sortEntriesByDisplayName(std::vector<std::shared_ptr<Entry>>& entries) {
    stableSortByKey<std::shared_ptr<Entry>, std::string>(
        entries, [](const auto& e) { return e ? nameKey(e->localizedName()) : std::nullopt; });
}

void sortCategoriesByDisplayName(std::vector<plat::store::ObjectPtr>& categories) {
    stableSortByKey<plat::store::ObjectPtr, std::string>(categories, [](const plat::store::ObjectPtr& o) {
        // The cast gives null for a null pointer as well as for an object of another class, so
        // both end up keyless.
        auto* category = dynamic_cast<const KITCategory*>(o.get());
        return category ? nameKey(category->localizedName()) : std::nullopt;
    });
}

void sortStorageLocationsByName(std::vector<plat::store::ObjectPtr>& locations) {
    stableSortByKey<plat::store::ObjectPtr, std::string>(locations, [](const plat::store::ObjectPtr& o) {
        auto* location = dynamic_cast<const KITStorageLocation*>(o.get());
        return location ? nameKey(location->name()) : std::nullopt;
    });
}

// Keys are compared as numbers, so 2 comes before 10, which text keys would reverse.
void sortGroupsBySortOrder(std::vector<plat::store::ObjectPtr>& groups, std::string_view expectedEntityName) {
    stableSortByKey<plat::store::ObjectPtr, std::int64_t>(
        groups, [expectedEntityName](const plat::store::ObjectPtr& o) -> std::optional<std::int64_t> {
            // Without this check a list mixing both kinds would interleave them, since each kind
            // has a sortOrder and one of the casts below would succeed.
            if (!o || o->entityName() != expectedEntityName) return std::nullopt;
            if (auto* category = dynamic_cast<const KITCategory*>(o.get())) return category->sortOrder();
            if (auto* location = dynamic_cast<const KITStorageLocation*>(o.get())) return location->sortOrder();
            return std::nullopt;
        });
}
