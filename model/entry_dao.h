#pragma once
// Queries and creation of items. Every operation runs one fetch on the caller's thread, in the given
// context or the default one, and never saves: the caller saves. A failing fetch prints one line and
// gives an empty result. Saved items have shouldBeSaved 1; visible ones also hidden 0.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/entry.h"
#include "model/kit_category.h"
#include "model/kit_storage_location.h"
#include "platform/store/context.h"

class EntryDAO {
public:
    using ContextPtr = plat::store::ContextPtr;

    static std::vector<EntryPtr> fetchVisibleEntries(ContextPtr context = nullptr);
    // Hidden items included.
    static std::vector<EntryPtr> fetchSavedEntries(ContextPtr context = nullptr);
    static EntryPtr findEntryByIntID(std::int64_t intID, ContextPtr context = nullptr);
    static std::vector<EntryPtr> fetchEntriesFromIntID(std::int64_t n, ContextPtr context = nullptr);
    // The saved items of the group, hidden ones included; empty without a group.
    static std::vector<EntryPtr> fetchEntriesByCategory(const KITCategoryPtr& category, ContextPtr context = nullptr);
    static std::vector<EntryPtr> fetchEntriesByStorageLocation(const KITStorageLocationPtr& location,
                                                               ContextPtr context = nullptr);

    // Name look-ups compare ignoring case and diacritics and take the text literally. The ones bound to
    // a category (by its intID or by the object) skip items of hidden categories.
    //
    // A visible item named `name` in the content language, in the visible category numbered
    // `categoryIntID`; none without a name.
    static EntryPtr findVisibleEntryByLocalizedName(const std::optional<std::string>& name, std::int64_t categoryIntID,
                                                    ContextPtr context = nullptr);
    // A saved item, hidden or not, with that German name in the category numbered `categoryIntID`.
    static EntryPtr findEntryByGermanName(const std::optional<std::string>& name, std::int64_t categoryIntID,
                                          ContextPtr context = nullptr);
    // As findVisibleEntryByLocalizedName, with the category given as an object.
    static EntryPtr findVisibleEntryByLocalizedNameInCategory(const std::optional<std::string>& name,
                                                              const KITCategoryPtr& category,
                                                              ContextPtr context = nullptr);
    // As findVisibleEntryByLocalizedName, with the name attribute given: "englishName", "germanName" or
    // "turkishName"; any other attribute finds nothing.
    static EntryPtr findVisibleEntryByNameKey(const std::optional<std::string>& nameKey,
                                              const std::optional<std::string>& name, std::int64_t categoryIntID,
                                              ContextPtr context = nullptr);
    // A visible item named `name` in the content language, whatever its category.
    static EntryPtr findVisibleEntryByLocalizedNameInAnyCategory(const std::optional<std::string>& name,
                                                                 ContextPtr context = nullptr);

    // The highest intID of every item the context sees (hidden, discarded and pending ones too); 0 without.
    static std::int64_t highestIntID(ContextPtr context = nullptr);

    // A new saved, unshipped item named in the content language only, with a new UUID, the next intID,
    // the weight when it is above 0, in `category` and in the default location (created when there is
    // none). None without a name or when the context cannot create objects.
    static EntryPtr createEntry(const std::optional<std::string>& name, const KITCategoryPtr& category,
                                std::optional<double> weight, ContextPtr context = nullptr);
    // createEntry numbered `intID` (none: without number) instead of the next free number, for callers
    // that number the item themselves; spares finding the highest number, a walk over every item.
    static EntryPtr createNumberedEntry(const std::optional<std::string>& name, const KITCategoryPtr& category,
                                        std::optional<double> weight, std::optional<std::int64_t> intID,
                                        ContextPtr context = nullptr);
    // createNumberedEntry at `location` instead of the default location, for callers that make many
    // items and look the default location up once: finding it walks the objects not yet saved. None
    // leaves the item without location.
    static EntryPtr createNumberedEntry(const std::optional<std::string>& name, const KITCategoryPtr& category,
                                        std::optional<double> weight, std::optional<std::int64_t> intID,
                                        const KITStorageLocationPtr& location, ContextPtr context);
    // "<name> (<n>)" for the first n from `firstCounter` on that no visible item of the category carries
    // (default context). The plain name is never tried.
    static std::string uniqueEntryName(const std::string& name, const KITCategoryPtr& category,
                                       std::int64_t firstCounter);
    // createEntry with uniqueEntryName, in the default context.
    static EntryPtr createEntryWithUniqueName(const std::string& name, std::int64_t firstCounter,
                                              const KITCategoryPtr& category, std::optional<double> weight);

    // The item an object URI names (hidden or discarded too), else the visible item of the default
    // context whose URI is that text; none otherwise.
    static EntryPtr findEntryByObjectURI(std::string_view url);
};
