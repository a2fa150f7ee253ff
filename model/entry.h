#pragma once
// An item of the inventory.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/store/managed_object.h"

namespace plat::image {
struct Bitmap;
}

class EntryAmount;
class HolidayList;
class KITCategory;
class KITStorageLocation;

class Entry : public plat::store::ManagedObject {
public:
    static constexpr const char* kEntityName = "Entry";
    enum Attribute : int {
        kGermanName,
        kEnglishName,
        kTurkishName,
        kNotes,
        kWeight,
        kImageData,
        kUuid,
        kIntID,
        kSortOrder,
        kShipped,
        kShouldBeSaved,
        kHidden,
        kEdited,
        kReported
    };
    enum Relationship : int {
        kCategory,
        kStorageLocation,
        kEntryAmounts,
        kSelectedInHolidayList,
        kPackedInHolidayList
    };

    std::optional<std::string> germanName() const { return textAttribute(kGermanName); }
    void setGermanName(const std::optional<std::string>& v) { setOptional(kGermanName, v); }
    std::optional<std::string> englishName() const { return textAttribute(kEnglishName); }
    void setEnglishName(const std::optional<std::string>& v) { setOptional(kEnglishName, v); }
    std::optional<std::string> turkishName() const { return textAttribute(kTurkishName); }
    void setTurkishName(const std::optional<std::string>& v) { setOptional(kTurkishName, v); }
    std::optional<std::string> notes() const { return textAttribute(kNotes); }
    void setNotes(const std::optional<std::string>& v) { setOptional(kNotes, v); }
    // Grams of one piece; absent or 0 means no weight.
    std::optional<double> weight() const { return realAttribute(kWeight); }
    void setWeight(const std::optional<double>& v) { setOptional(kWeight, v); }
    // The photo as JPEG data; set it through setImage.
    std::optional<plat::store::Data> imageData() const { return dataAttribute(kImageData); }
    void setImageData(const std::optional<plat::store::Data>& v) { setOptional(kImageData, v); }
    std::optional<std::string> uuid() const { return textAttribute(kUuid); }
    void setUuid(const std::optional<std::string>& v) { setOptional(kUuid, v); }
    std::optional<std::int64_t> intID() const { return integerAttribute(kIntID); }
    void setIntID(const std::optional<std::int64_t>& v) { setOptional(kIntID, v); }
    std::optional<std::int64_t> sortOrder() const { return integerAttribute(kSortOrder); }
    void setSortOrder(const std::optional<std::int64_t>& v) { setOptional(kSortOrder, v); }
    std::optional<bool> shipped() const { return booleanAttribute(kShipped); }
    void setShipped(const std::optional<bool>& v) { setOptional(kShipped, v); }
    // A new item reads 1.
    std::optional<bool> shouldBeSaved() const { return booleanAttribute(kShouldBeSaved); }
    void setShouldBeSaved(const std::optional<bool>& v) { setOptional(kShouldBeSaved, v); }
    // A new item reads 0.
    std::optional<bool> hidden() const { return booleanAttribute(kHidden); }
    void setHidden(const std::optional<bool>& v) { setOptional(kHidden, v); }
    std::optional<bool> edited() const { return booleanAttribute(kEdited); }
    void setEdited(const std::optional<bool>& v) { setOptional(kEdited, v); }
    std::optional<bool> reported() const { return booleanAttribute(kReported); }
    void setReported(const std::optional<bool>& v) { setOptional(kReported, v); }

    std::shared_ptr<KITCategory> category() const;
    void setCategory(const std::shared_ptr<KITCategory>& category);
    std::shared_ptr<KITStorageLocation> storageLocation() const;
    void setStorageLocation(const std::shared_ptr<KITStorageLocation>& location);
    // Amount rows of this item in every list; deleting the item deletes them.
    std::vector<std::shared_ptr<EntryAmount>> entryAmounts() const;
    void addEntryAmountsObject(const std::shared_ptr<EntryAmount>& amount);
    void removeEntryAmountsObject(const std::shared_ptr<EntryAmount>& amount);
    // The lists that plan / have packed this item.
    std::vector<std::shared_ptr<HolidayList>> selectedInHolidayList() const;
    std::vector<std::shared_ptr<HolidayList>> packedInHolidayList() const;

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

    // uuid when set; else "item-<name>-<category part>" from the German (else fallback) name and the
    // category identifier after its "cat-"; else, or when that text is another item's uuid, a new UUID.
    std::string stableIdentifier() const;

    // The photo decoded from imageData, cached; none without data (the cache is dropped when the
    // data went away or changed underneath).
    std::shared_ptr<const plat::image::Bitmap> image() const;
    // None clears the photo. A picture wider than 1000 is redrawn 1000 wide; the stored data is its
    // JPEG encoding at quality 0.3 (absent when encoding fails). Does not save.
    void setImage(std::shared_ptr<const plat::image::Bitmap> image);

    // One line for logs.
    std::string description() const;

private:
    std::optional<std::string> localizedNameNew_;
    mutable std::shared_ptr<const plat::image::Bitmap> image_;
    mutable std::optional<plat::store::Data> imageSource_;  // the data image_ was made from or encoded to
};

using EntryPtr = std::shared_ptr<Entry>;
