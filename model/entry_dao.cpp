/*
 * Finds items by composing small predicates and running them through one shared fetch helper, and
 * creates items through one shared insert helper. The look-ups start from the saved or the visible
 * condition and add their own terms; single-item look-ups go through first(), which asks for one
 * row. Creation fills in the identifier, name, flags, number, weight, category and location in one
 * pass and returns the item unsaved. Unique names are found by probing with the same visible-name
 * look-up that callers use, so both agree on what counts as taken.
 */
#include "model/entry_dao.h"

#include <memory>

#include <fmt/format.h>

#include "foundation/language_manager.h"
#include "model/dao_support.h"
#include "model/kit_storage_location_dao.h"
#include "platform/runtime/log.h"
#include "platform/store/predicate.h"

namespace {

using plat::store::ContextPtr;
using plat::store::FetchRequest;
using plat::store::Key;
using plat::store::Predicate;

// Picks which line a failed fetch prints: the general one, or the one that carries the store's
// error text.
enum class OnFailure { somethingWentWrong, resultError };

// Failure is recognised by the error text, not by an empty result. Callers get an empty vector in
// both cases, so they cannot tell a failed fetch from one without matches. A limit of 0 stands for
// no limit.
std::vector<EntryPtr> fetchEntries(const Predicate& predicate, ContextPtr context, OnFailure onFailure,
                                   std::size_t limit = 0) {
    context = kit_dao::contextOrDefault(std::move(context));
    FetchRequest request(Entry::kEntityName);
    request.predicate = predicate;
    request.fetchLimit = limit;
    std::string error;
    auto found = context->fetchAs<Entry>(request, &error);
    if (!error.empty()) {
        if (onFailure == OnFailure::somethingWentWrong) {
            kit_dao::printSomethingWentWrong();
        } else {
            kit_dao::printResultError(error);
        }
        return {};
    }
    return found;
}

// The request names no sort order, so when several items match, the store decides which one comes
// back. Callers that need a particular one must narrow the predicate.
EntryPtr first(const Predicate& predicate, ContextPtr context) {
    auto found = fetchEntries(predicate, std::move(context), OnFailure::resultError, 1);
    return found.empty() ? nullptr : found.front();
}

Predicate savedEntries() { return Key("shouldBeSaved") == 1; }
// Tests the item's own flag; a hidden category is not considered here, so look-ups that care add
// that term themselves.
Predicate visibleEntries() { return savedEntries() && Key("hidden") == 0; }

Predicate visibleNamed(const std::string& nameKey, const std::string& name) {
    return visibleEntries() && Key(nameKey).equalsIgnoringCaseAndDiacritics(name);
}

// Both terms follow the item's category relationship, so the category's flag is tested in the same
// fetch without loading the category.
Predicate inVisibleCategoryNumbered(std::int64_t categoryIntID) {
    return Key("category.intID") == categoryIntID && Key("category.hidden") == 0;
}

bool isNameKey(const std::string& key) { return key == "englishName" || key == "germanName" || key == "turkishName"; }

// Writes one of the three names and leaves the others as they are. The attribute has to be the one
// the localized look-ups compare, or a new item could not be found by its name.
void setContentLanguageName(Entry& entry, const std::string& name) {
    switch (KITLanguageManager::shared().currentLanguage) {
        case KITLanguage::german: entry.setGermanName(name); return;
        case KITLanguage::turkish: entry.setTurkishName(name); return;
        case KITLanguage::english: break;
    }
    entry.setEnglishName(name);
}

}  // namespace

std::vector<EntryPtr> EntryDAO::fetchVisibleEntries(ContextPtr context) {
    return fetchEntries(visibleEntries(), std::move(context), OnFailure::somethingWentWrong);
}

std::vector<EntryPtr> EntryDAO::fetchSavedEntries(ContextPtr context) {
    return fetchEntries(savedEntries(), std::move(context), OnFailure::somethingWentWrong);
}

// Searches saved items, hidden ones included, whereas highestIntID also counts discarded ones. A
// number can therefore be in use although this finds nothing.
EntryPtr EntryDAO::findEntryByIntID(std::int64_t intID, ContextPtr context) {
    return first(savedEntries() && Key("intID") == intID, std::move(context));
}

std::vector<EntryPtr> EntryDAO::fetchEntriesFromIntID(std::int64_t n, ContextPtr context) {
    return fetchEntries(savedEntries() && Key("intID") >= n, std::move(context), OnFailure::resultError);
}

// Without the early return, a missing category would reach the predicate as an empty object to
// compare with.
std::vector<EntryPtr> EntryDAO::fetchEntriesByCategory(const KITCategoryPtr& category, ContextPtr context) {
    if (!category) return {};
    return fetchEntries(savedEntries() && Key("category").is(category), std::move(context), OnFailure::resultError);
}

std::vector<EntryPtr> EntryDAO::fetchEntriesByStorageLocation(const KITStorageLocationPtr& location,
                                                              ContextPtr context) {
    if (!location) return {};
    return fetchEntries(savedEntries() && Key("storageLocation").is(location), std::move(context),
                        OnFailure::resultError);
}

EntryPtr EntryDAO::findVisibleEntryByLocalizedName(const std::optional<std::string>& name, std::int64_t categoryIntID,
                                                   ContextPtr context) {
    return findVisibleEntryByNameKey(std::string(kit_dao::contentLanguageNameKey()), name, categoryIntID,
                                     std::move(context));
}

// Tests neither the item's hidden flag nor the category's, so it also finds items the visible
// look-ups pass over.
EntryPtr EntryDAO::findEntryByGermanName(const std::optional<std::string>& name, std::int64_t categoryIntID,
                                         ContextPtr context) {
    if (!name) return nullptr;
    return first(savedEntries() && Key("germanName").equalsIgnoringCaseAndDiacritics(*name) &&
                     Key("category.intID") == categoryIntID,
                 std::move(context));
}

// Compares the category object instead of its number, so a category that has no number yet, or
// shares one, is still told apart.
EntryPtr EntryDAO::findVisibleEntryByLocalizedNameInCategory(const std::optional<std::string>& name,
                                                             const KITCategoryPtr& category, ContextPtr context) {
    if (!name || !category) return nullptr;
    return first(visibleNamed(kit_dao::contentLanguageNameKey(), *name) && Key("category").is(category) &&
                     Key("category.hidden") == 0,
                 std::move(context));
}

EntryPtr EntryDAO::findVisibleEntryByNameKey(const std::optional<std::string>& nameKey,
                                             const std::optional<std::string>& name, std::int64_t categoryIntID,
                                             ContextPtr context) {
    if (!nameKey || !name) return nullptr;
    // The attribute picks a column to compare; only the three names may be picked.
    if (!isNameKey(*nameKey)) {
        APPLOG_ERROR("not a name attribute of items: \"{}\"", *nameKey);
        return nullptr;
    }
    return first(visibleNamed(*nameKey, *name) && inVisibleCategoryNumbered(categoryIntID), std::move(context));
}

// No category term at all: items in hidden categories can match here, unlike in the look-ups bound
// to a category.
EntryPtr EntryDAO::findVisibleEntryByLocalizedNameInAnyCategory(const std::optional<std::string>& name,
                                                                ContextPtr context) {
    if (!name) return nullptr;
    return first(visibleNamed(kit_dao::contentLanguageNameKey(), *name), std::move(context));
}

std::int64_t EntryDAO::highestIntID(ContextPtr context) {
    return kit_dao::highestValue(Entry::kEntityName, "intID", kit_dao::contextOrDefault(std::move(context)));
}

namespace {

// The number goes in before the item's other values, as the next free one when none is given.
// `location`: the one to use; none: the default one, found or made.
EntryPtr insertEntry(const std::optional<std::string>& name, const KITCategoryPtr& category,
                     std::optional<double> weight, const std::optional<std::optional<std::int64_t>>& intID,
                     ContextPtr context, const KITStorageLocationPtr* location = nullptr) {
    // Checked before the insert, so a call without a name leaves no half-filled item behind in the
    // context.
    if (!name) return nullptr;
    context = kit_dao::contextOrDefault(std::move(context));
    auto entry = context->insert<Entry>();
    if (!entry) return nullptr;
    // Asked before name and category are set, so the new item gets a new UUID.
    entry->setUuid(entry->stableIdentifier());
    setContentLanguageName(*entry, *name);
    entry->setShipped(false);
    entry->setShouldBeSaved(true);
    // The outer optional says whether the caller decided on a number, the inner one what it is. An
    // outer none asks for the next number; an outer value holding none stores the item without
    // number; a value holding 7 stores 7. The highest number is looked up only in the first case.
    entry->setIntID(intID ? *intID : std::optional(kit_dao::nextNumber(EntryDAO::highestIntID(context))));
    // A weight of 0 or below is treated like a missing one and leaves the attribute unset.
    if (weight && *weight > 0) entry->setWeight(*weight);
    if (category) {
        category->addEntriesObject(entry);
        entry->setCategory(category);
    }
    // A null pointer means the caller left the choice open; a pointer to an empty location means
    // the item gets none. Returning here also skips the search for the default location.
    if (location) {
        if (*location) entry->setStorageLocation(*location);
        return entry;
    }
    // Search and creation use the item's own context, so the item is linked to a location from the
    // same context.
    KITStorageLocationPtr found = KITStorageLocationDAO::fetchDefaultStorageLocation(context);
    if (!found) found = KITStorageLocationDAO::createDefaultStorageLocation(context);
    if (found) entry->setStorageLocation(found);
    return entry;
}

}  // namespace

EntryPtr EntryDAO::createEntry(const std::optional<std::string>& name, const KITCategoryPtr& category,
                               std::optional<double> weight, ContextPtr context) {
    return insertEntry(name, category, weight, std::nullopt, std::move(context));
}

// The explicit wrapping matters: an empty intID becomes a present outer value holding none, so the
// item stays without number. Passing std::nullopt, as createEntry does, would ask for the next
// number instead.
EntryPtr EntryDAO::createNumberedEntry(const std::optional<std::string>& name, const KITCategoryPtr& category,
                                       std::optional<double> weight, std::optional<std::int64_t> intID,
                                       ContextPtr context) {
    return insertEntry(name, category, weight, std::optional<std::optional<std::int64_t>>(intID), std::move(context));
}

// The address of the parameter is never null, even when the location it holds is, which is how
// insertEntry tells this overload from the others.
EntryPtr EntryDAO::createNumberedEntry(const std::optional<std::string>& name, const KITCategoryPtr& category,
                                       std::optional<double> weight, std::optional<std::int64_t> intID,
                                       const KITStorageLocationPtr& location, ContextPtr context) {
    return insertEntry(name, category, weight, std::optional<std::optional<std::int64_t>>(intID), std::move(context),
                       &location);
}

// With "Socks" and firstCounter 2, "Socks (2)" is tried first; if a visible item of the category
// carries it, "Socks (3)" is next. Each try is one fetch, and the context is resolved once so that
// every try asks the same one.
std::string EntryDAO::uniqueEntryName(const std::string& name, const KITCategoryPtr& category,
                                      std::int64_t firstCounter) {
    const std::int64_t categoryIntID = category ? category->intID().value_or(0) : 0;
    ContextPtr context = kit_dao::contextOrDefault(nullptr);
    for (std::int64_t counter = firstCounter;; ++counter) {
        std::string candidate = fmt::format("{} ({})", name, counter);
        if (!findVisibleEntryByLocalizedName(candidate, categoryIntID, context)) return candidate;
    }
}

// The name is settled before the item is inserted, so the new item cannot collide with itself.
// Both steps use the current content language, which must not change in between.
EntryPtr EntryDAO::createEntryWithUniqueName(const std::string& name, std::int64_t firstCounter,
                                             const KITCategoryPtr& category, std::optional<double> weight) {
    return createEntry(uniqueEntryName(name, category, firstCounter), category, weight, nullptr);
}

EntryPtr EntryDAO::findEntryByObjectURI(std::string_view url) {
    ContextPtr context = kit_dao::contextOrDefault(nullptr);
    if (std::optional<plat::store::ObjectID> id = context->objectIDForURI(url)) {
        std::string error;
        plat::store::ObjectPtr object = context->existingObject(*id, &error);
        // The cast is checked because the URI may name an object of another entity. That case
        // falls through to the walk below without a log line, since the error is logged only when
        // no object came back.
        if (auto entry = std::dynamic_pointer_cast<Entry>(object)) return entry;
        if (!object) APPLOG_ERROR("error: {}", error);
    }
    for (const EntryPtr& entry : fetchVisibleEntries(context)) {
        if (entry->uriRepresentation() == url) return entry;
    }
    return nullptr;
}
