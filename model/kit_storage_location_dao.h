#pragma once
// Queries and creation of storage locations. Every operation takes a context, the default context
// when none is given, runs on the caller's thread and never saves: the caller saves.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/kit_storage_location.h"
#include "platform/store/context.h"

// The "GUI" key whose text names the default location; its uuid is "storage-" and this key.
inline constexpr const char* kDefaultStorageLocationNameKey = "TXT_NO_STORAGELOCATION_PARENTHESES";

class KITStorageLocationDAO {
public:
    // The first saved location flagged as the default one; none when there is none or the fetch
    // failed. Creates nothing.
    static KITStorageLocationPtr fetchDefaultStorageLocation(plat::store::ContextPtr context = nullptr);
    // The highest value of "intID" or "sortOrder" over every location the context sees, pending and
    // unsaved ones included; 0 without a location or a value, and when the fetch fails.
    static std::int64_t highestValue(std::string_view key, plat::store::ContextPtr context = nullptr);
    // A new saved location with a new UUID and the next intID and sortOrder. None for an empty name
    // or when the context cannot create objects.
    static KITStorageLocationPtr createStorageLocation(const std::string& name,
                                                       plat::store::ContextPtr context = nullptr);
    // createStorageLocation with the given intID and sortOrder, for callers that count them up
    // themselves; spares finding the highest ones, two walks over every location.
    static KITStorageLocationPtr createNumberedStorageLocation(const std::string& name, std::int64_t intID,
                                                               std::int64_t sortOrder,
                                                               plat::store::ContextPtr context = nullptr);
    // A new default location named in the current interface language, with the uuid
    // "storage-TXT_NO_STORAGELOCATION_PARENTHESES" unless another location already carries it.
    static KITStorageLocationPtr createDefaultStorageLocation(plat::store::ContextPtr context = nullptr);

    // The saved locations by sortOrder, then by name ignoring case. When the fetch finds none, a new
    // default location is the only element (empty when it cannot be created); a failing fetch gives
    // an empty list and creates nothing.
    static std::vector<KITStorageLocationPtr> fetchStorageLocations(plat::store::ContextPtr context = nullptr);
    // The same by name ignoring case.
    static std::vector<KITStorageLocationPtr> fetchStorageLocationsByName(plat::store::ContextPtr context = nullptr);
    // A saved location of that name, ignoring case and diacritics, the text taken literally; none
    // without a name.
    static KITStorageLocationPtr findStorageLocationByName(const std::optional<std::string>& name,
                                                           plat::store::ContextPtr context = nullptr);

    // Deletes the location, its saved items and each category those items leave without a saved
    // item; nothing further. Anything but a storage location is ignored.
    static void deleteStorageLocation(const plat::store::ObjectPtr& object, plat::store::ContextPtr context = nullptr);

    // Saved locations holding exactly `itemCount` items, all of them saved (default context).
    static std::vector<KITStorageLocationPtr> fetchUnusedStorageLocations(std::int64_t itemCount);
    // Deletes the saved locations without any item, the default one too (default context).
    static void deleteUnusedStorageLocations();
};
