#pragma once
// Queries and creation of storage locations. Every operation takes a context, the default context
// when none is given, runs on the caller's thread and never saves: the caller saves.
#include <cstdint>
#include <string>
#include <string_view>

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
    // A new default location named in the current interface language, with the uuid
    // "storage-TXT_NO_STORAGELOCATION_PARENTHESES" unless another location already carries it.
    static KITStorageLocationPtr createDefaultStorageLocation(plat::store::ContextPtr context = nullptr);
};
