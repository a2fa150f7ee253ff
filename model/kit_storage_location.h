#pragma once
// A place where items are stored.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/store/managed_object.h"

class Entry;

class KITStorageLocation : public plat::store::ManagedObject {
public:
    static constexpr const char* kEntityName = "KITStorageLocation";
    enum Attribute : int { kName, kUuid, kIntID, kSortOrder, kShouldBeSaved, kDuplicated, kDefaultStorageLocation };
    enum Relationship : int { kEntries };

    std::optional<std::string> name() const { return textAttribute(kName); }
    void setName(const std::optional<std::string>& v) { setOptional(kName, v); }
    std::optional<std::string> uuid() const { return textAttribute(kUuid); }
    void setUuid(const std::optional<std::string>& v) { setOptional(kUuid, v); }
    std::optional<std::int64_t> intID() const { return integerAttribute(kIntID); }
    void setIntID(const std::optional<std::int64_t>& v) { setOptional(kIntID, v); }
    std::optional<std::int64_t> sortOrder() const { return integerAttribute(kSortOrder); }
    void setSortOrder(const std::optional<std::int64_t>& v) { setOptional(kSortOrder, v); }
    std::optional<bool> shouldBeSaved() const { return booleanAttribute(kShouldBeSaved); }
    void setShouldBeSaved(const std::optional<bool>& v) { setOptional(kShouldBeSaved, v); }
    std::optional<bool> duplicated() const { return booleanAttribute(kDuplicated); }
    void setDuplicated(const std::optional<bool>& v) { setOptional(kDuplicated, v); }
    std::optional<bool> defaultStorageLocation() const { return booleanAttribute(kDefaultStorageLocation); }
    void setDefaultStorageLocation(const std::optional<bool>& v) { setOptional(kDefaultStorageLocation, v); }

    std::vector<std::shared_ptr<Entry>> entries() const;
    std::size_t entriesCount() const { return toManyCount(kEntries); }
    void addEntriesObject(const std::shared_ptr<Entry>& entry);
    void removeEntriesObject(const std::shared_ptr<Entry>& entry);
    // The items by their name in the content language, ignoring case: items without that name first,
    // then empty names, then the rest.
    std::vector<std::shared_ptr<Entry>> entriesSortedByName() const;

    // uuid when set; else for a named location "storage-" and the name, for the default location
    // "storage-TXT_NO_STORAGELOCATION_PARENTHESES" in every language; else, or when that text is
    // another location's uuid, a new UUID.
    std::string stableIdentifier() const;

    // As KITCategory::sortedVisibleEntries, on the base order of entriesSortedByName().
    std::vector<std::shared_ptr<Entry>> sortedVisibleEntries(
        std::optional<std::string_view> searchText = std::nullopt) const;
    // "storage_" and the decimal intID ("storage_" alone without one): the accessibility identifier
    // of the location's group header.
    std::string identifier() const;
    // One line for logs: name, uuid, intID and the default flag.
    std::string description() const;
};

using KITStorageLocationPtr = std::shared_ptr<KITStorageLocation>;
