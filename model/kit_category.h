#pragma once
// A category of items (entity "Category").
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/store/managed_object.h"

class Entry;
class HolidayList;

class KITCategory : public plat::store::ManagedObject {
public:
    static constexpr const char* kEntityName = "Category";
    enum Attribute : int {
        kGermanName,
        kEnglishName,
        kTurkishName,
        kUuid,
        kIntID,
        kSortOrder,
        kShipped,
        kShouldBeSaved,
        kHidden,
        kEdited,
        kReported,
        kDuplicated
    };
    enum Relationship : int { kEntries, kSelectedInHolidayLists };

    std::optional<std::string> germanName() const { return textAttribute(kGermanName); }
    void setGermanName(const std::optional<std::string>& v) { setOptional(kGermanName, v); }
    std::optional<std::string> englishName() const { return textAttribute(kEnglishName); }
    void setEnglishName(const std::optional<std::string>& v) { setOptional(kEnglishName, v); }
    std::optional<std::string> turkishName() const { return textAttribute(kTurkishName); }
    void setTurkishName(const std::optional<std::string>& v) { setOptional(kTurkishName, v); }
    std::optional<std::string> uuid() const { return textAttribute(kUuid); }
    void setUuid(const std::optional<std::string>& v) { setOptional(kUuid, v); }
    std::optional<std::int64_t> intID() const { return integerAttribute(kIntID); }
    void setIntID(const std::optional<std::int64_t>& v) { setOptional(kIntID, v); }
    std::optional<std::int64_t> sortOrder() const { return integerAttribute(kSortOrder); }
    void setSortOrder(const std::optional<std::int64_t>& v) { setOptional(kSortOrder, v); }
    std::optional<bool> shipped() const { return booleanAttribute(kShipped); }
    void setShipped(const std::optional<bool>& v) { setOptional(kShipped, v); }
    // A new category reads 1.
    std::optional<bool> shouldBeSaved() const { return booleanAttribute(kShouldBeSaved); }
    void setShouldBeSaved(const std::optional<bool>& v) { setOptional(kShouldBeSaved, v); }
    // A new category reads 0.
    std::optional<bool> hidden() const { return booleanAttribute(kHidden); }
    void setHidden(const std::optional<bool>& v) { setOptional(kHidden, v); }
    std::optional<bool> edited() const { return booleanAttribute(kEdited); }
    void setEdited(const std::optional<bool>& v) { setOptional(kEdited, v); }
    std::optional<bool> reported() const { return booleanAttribute(kReported); }
    void setReported(const std::optional<bool>& v) { setOptional(kReported, v); }
    std::optional<bool> duplicated() const { return booleanAttribute(kDuplicated); }
    void setDuplicated(const std::optional<bool>& v) { setOptional(kDuplicated, v); }

    // Every item of the category, whatever its flags.
    std::vector<std::shared_ptr<Entry>> entries() const;
    std::size_t entriesCount() const { return toManyCount(kEntries); }
    void addEntriesObject(const std::shared_ptr<Entry>& entry);
    void removeEntriesObject(const std::shared_ptr<Entry>& entry);
    std::vector<std::shared_ptr<HolidayList>> selectedInHolidayLists() const;

    // A pending new name in the content language, held in memory only.
    const std::optional<std::string>& localizedNameNew() const { return localizedNameNew_; }
    void setLocalizedNameNew(std::optional<std::string> name) { localizedNameNew_ = std::move(name); }

    // The display name: the name in the content language when non-empty, else fallbackName(); none when
    // every name is empty. Names are never trimmed: blanks count as a name.
    std::optional<std::string> localizedName() const;
    // The first non-empty of englishName, germanName, turkishName.
    std::optional<std::string> fallbackName() const;
    // The non-empty names, English, German, Turkish, joined by "--_--"; "" without any.
    std::string allNames() const;
    // A non-empty pending name becomes the name in the content language, with edited YES and
    // reported NO; the pending name is cleared in any case. Does not save.
    void commitLocalizedNameNew();

    // uuid when set; else "cat-" and the German (else fallback) name; else, or when that text is
    // another category's uuid, a new UUID.
    std::string stableIdentifier() const;

    // The items that are not hidden (an absent flag counts as visible; no other flag is looked at),
    // in sortEntriesByLocalizedName order. A search text is trimmed of white space and line breaks;
    // when anything is left, only items whose display name contains it are kept, ignoring letter case
    // but not accents (e does not find é). Items without any name never match a search.
    std::vector<std::shared_ptr<Entry>> sortedVisibleEntries(
        std::optional<std::string_view> searchText = std::nullopt) const;

    // One line for logs: display name, uuid, intID, item count, flags and a pending name.
    std::string description() const;

private:
    std::optional<std::string> localizedNameNew_;
};

using KITCategoryPtr = std::shared_ptr<KITCategory>;
