/*
 * Turns store objects into keyed-archive records. encodeObject asks record() for the entity's one
 * EntityRecord and hands it to the encoder; when that record is written, it calls back into the
 * archiver, which picks the overload for the object's type. The overloads write plain values
 * themselves and pass related entities through record() again, so shared objects end up as shared
 * references. The map of records in Impl is what ties these calls together, and the encoder holds
 * plain pointers into it, so the archiver has to stay alive while the encoder works.
 */
#include "model/archive_writer.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

using plat::coding::ArchiveClass;
using plat::coding::Codable;
using plat::coding::Encoder;

namespace {

// Hands out references to function-local statics, which EntityRecord keeps without copying. A name
// that matches none of the first four gets the storage-location class, so callers may pass only
// the five names that record() chooses from.
const ArchiveClass& entityClass(const char* name) {
    static const ArchiveClass list = ArchiveClass::make("HolidayList", {"NSManagedObject"});
    static const ArchiveClass entry = ArchiveClass::make("Entry", {"NSManagedObject"});
    static const ArchiveClass amount = ArchiveClass::make("EntryAmount", {"NSManagedObject"});
    static const ArchiveClass category = ArchiveClass::make("KITCategory", {"NSManagedObject"});
    static const ArchiveClass location = ArchiveClass::make("KITStorageLocation", {"NSManagedObject"});
    std::string_view n(name);
    if (n == "HolidayList") return list;
    if (n == "Entry") return entry;
    if (n == "EntryAmount") return amount;
    if (n == "KITCategory") return category;
    return location;
}

// Texts are written as they are; the encoder takes views.
std::optional<std::string_view> text(const std::optional<std::string>& s) {
    // The view points into the caller's string. A temporary passed in lives until the end of the
    // full encode statement, so call this inside that statement and don't store the result.
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

// The store keeps a list's order as a real so that lists can move between neighbours; whole values
// go out as integers, as other writers of these records keep them.
void encodeOrder(Encoder& c, std::string_view key, std::optional<double> value) {
    // The bound keeps the cast defined: 9.0e18 lies below the int64 maximum of about 9.22e18. So
    // 3.0 goes out as the integer 3, while 2.5, 1e19, NaN and an absent value take the other
    // branch.
    if (value && std::isfinite(*value) && std::trunc(*value) == *value && std::fabs(*value) < 9.0e18) {
        c.encodeNumber(key, std::optional<std::int64_t>(static_cast<std::int64_t>(*value)));
    } else {
        c.encodeNumber(key, value);
    }
}

// One entity in one archive. The encoder writes an object once per address, so the archiver keeps
// exactly one of these per stored object for the archive's lifetime.
class EntityRecord : public Codable {
public:
    EntityRecord(plat::store::ObjectPtr object, const ArchiveClass& cls, KITEntityArchiver& archiver)
        : object_(std::move(object)), class_(cls), archiver_(archiver) {}
    const ArchiveClass& archiveClass() const override { return class_; }
    // Finds the overload by testing the dynamic type, since the encoder knows only Codable. An
    // object of another type would write no fields, but record() never makes a record for one.
    void encodeWithCoder(Encoder&) const override {
        const plat::store::ManagedObject* o = object_.get();
        if (auto* list = dynamic_cast<const HolidayList*>(o)) return archiver_.encodeWithCoder(*list);
        if (auto* entry = dynamic_cast<const Entry*>(o)) return archiver_.encodeWithCoder(*entry);
        if (auto* amount = dynamic_cast<const EntryAmount*>(o)) return archiver_.encodeWithCoder(*amount);
        if (auto* category = dynamic_cast<const KITCategory*>(o)) return archiver_.encodeWithCoder(*category);
        if (auto* location = dynamic_cast<const KITStorageLocation*>(o)) archiver_.encodeWithCoder(*location);
    }

private:
    // Shares ownership, so the entity can still be read when the encoder gets to its record after
    // the caller has let go of it.
    plat::store::ObjectPtr object_;
    const ArchiveClass& class_;
    // Refers back to the archiver that owns this record; the archiver can't be copied, which keeps
    // the reference valid.
    KITEntityArchiver& archiver_;
};

}  // namespace

// Each record is held by its own unique_ptr, so its address stays the same while the map grows.
// The encoder recognises objects by address and would write a second record if one moved.
struct KITEntityArchiver::Impl {
    Encoder& coder;
    // By object-ID URI: the same stored object reached through two instances is still one record.
    std::unordered_map<std::string, std::unique_ptr<EntityRecord>> records;

    explicit Impl(Encoder& c) : coder(c) {}
};

KITEntityArchiver::KITEntityArchiver(Encoder& coder) : d_(std::make_unique<Impl>(coder)) {}
// Defined here because deleting Impl needs its full definition, which the header doesn't have.
KITEntityArchiver::~KITEntityArchiver() = default;

// Only makes or finds the record and reads no fields of the entity; those are read later, when the
// encoder writes the record. Gives null both for no object and for an object of another entity.
const Codable* KITEntityArchiver::record(const plat::store::ObjectPtr& object) {
    if (!object) return nullptr;
    const plat::store::ManagedObject* o = object.get();
    const char* className = nullptr;
    if (dynamic_cast<const HolidayList*>(o))
        className = "HolidayList";
    else if (dynamic_cast<const Entry*>(o))
        className = "Entry";
    else if (dynamic_cast<const EntryAmount*>(o))
        className = "EntryAmount";
    else if (dynamic_cast<const KITCategory*>(o))
        className = "KITCategory";
    else if (dynamic_cast<const KITStorageLocation*>(o))
        className = "KITStorageLocation";
    else
        return nullptr;
    // The URI is the key rather than the pointer, so a second instance of the same stored object
    // gets the record made for the first one.
    std::string identity = object->uriRepresentation();
    auto it = d_->records.find(identity);
    if (it == d_->records.end())
        it = d_->records
                 .emplace(std::move(identity), std::make_unique<EntityRecord>(object, entityClass(className), *this))
                 .first;
    return it->second.get();
}

bool KITEntityArchiver::encodeObject(std::string_view key, const plat::store::ObjectPtr& object) {
    const Codable* r = record(object);
    // record() gives null in two cases. Here an object of another entity is turned down, while a
    // missing object goes on and is written as the null reference.
    if (object && !r) return false;
    d_->coder.encodeObject(key, r);
    return true;
}

namespace {

// Keeps the order of the input and skips whatever record() has no record for, so a set never holds
// a null. An item that is both planned and packed yields the same pointer in both lists.
template <class T>
std::vector<const Codable*> recordsOf(KITEntityArchiver& archiver, const std::vector<std::shared_ptr<T>>& objects) {
    std::vector<const Codable*> out;
    out.reserve(objects.size());
    for (const auto& o : objects)
        if (const Codable* r = archiver.record(o)) out.push_back(r);
    return out;
}

}  // namespace

// The key strings are the archive's format: a reader looks values up by these exact spellings,
// including "lastDisplayMode", which lacks the "Key" ending of its neighbours.
void KITEntityArchiver::encodeWithCoder(const HolidayList& list) {
    Encoder& c = d_->coder;
    c.encodeString("nameKey", text(list.name()));
    c.encodeString("iconNameKey", text(list.iconName()));
    c.encodeDate("creationDateKey", list.creationDate());
    c.encodeDate("lastEditDateKey", list.lastEditDate());
    c.encodeNumber("shouldBeSavedKey", list.shouldBeSaved());
    encodeOrder(c, "sortOrderKey", list.sortOrder());
    c.encodeDate("startDateKey", list.startDate());
    c.encodeDate("endDateKey", list.endDate());
    c.encodeString("freeTextKey", text(list.freeText()));
    c.encodeDate("notificationDateKey", list.notificationDate());
    c.encodeNumber("lastDisplayMode", list.lastDisplayMode());
    // References run one way, from the list to items and amount rows and from a row to its item.
    // Items refer to no record, so no record can contain itself.
    c.encodeSet("selectedEntriesKey", recordsOf(*this, list.selectedEntries()));
    c.encodeSet("packedEntriesKey", recordsOf(*this, list.packedEntries()));
    c.encodeSet("entryAmountsKey", recordsOf(*this, list.entryAmounts()));
}

// An item carries its category and storage location as flat values instead of references.
// Archiving a list therefore makes no category or location records, and a reader has to find or
// create the groups from these values.
void KITEntityArchiver::encodeWithCoder(const Entry& entry) {
    Encoder& c = d_->coder;
    c.encodeString("germanNameKey", text(entry.germanName()));
    c.encodeString("englishNameKey", text(entry.englishName()));
    c.encodeString("turkishNameKey", text(entry.turkishName()));
    c.encodeString("localizedNameKey", text(entry.localizedName()));
    c.encodeNumber("intIDKey", entry.intID());
    KITCategoryPtr category = entry.category();
    // Without a category, these three keys are still encoded, with an empty value.
    c.encodeNumber("categoryShippedKey", category ? category->shipped() : std::optional<bool>());
    c.encodeNumber("categoryIntIDKey", category ? category->intID() : std::optional<std::int64_t>());
    c.encodeString("categoryLocalizedNameKey", text(category ? category->localizedName() : std::nullopt));
    // The category's sort order and the location's values are handled differently from the keys
    // above: when absent, their keys aren't encoded at all.
    if (category && category->sortOrder()) c.encodeNumber("categorySortOrder", category->sortOrder());
    KITStorageLocationPtr location = entry.storageLocation();
    if (location && location->name()) c.encodeString("storageLocationName", text(location->name()));
    if (location && location->sortOrder()) c.encodeNumber("storageLocationSortOrder", location->sortOrder());
    c.encodeNumber("shippedKey", entry.shipped());
    c.encodeNumber("shouldBeSavedKey", entry.shouldBeSaved());
    c.encodeNumber("hiddenKey", entry.hidden());
    c.encodeNumber("editedKey", entry.edited());
    c.encodeNumber("reportedKey", entry.reported());
    c.encodeNumber("weightKey", entry.weight());
    c.encodeString("notesKey", text(entry.notes()));
    c.encodeString("localizedNameNewKey", text(entry.localizedNameNew()));
}

void KITEntityArchiver::encodeWithCoder(const EntryAmount& amount) {
    Encoder& c = d_->coder;
    c.encodeNumber("amountKey", amount.amount());
    c.encodeNumber("amountPackedKey", amount.amountPacked());
    // Goes through record(), so the row refers to the same record as the list's planned and packed
    // sets. The row writes no reference to its list.
    c.encodeObject("entryKey", record(amount.entry()));
}

void KITEntityArchiver::encodeWithCoder(const KITCategory& category) {
    Encoder& c = d_->coder;
    c.encodeString("germanNameKey", text(category.germanName()));
    c.encodeString("englishNameKey", text(category.englishName()));
    c.encodeString("turkishNameKey", text(category.turkishName()));
    c.encodeString("localizedNameKey", text(category.localizedName()));
    c.encodeNumber("intIDKey", category.intID());
    c.encodeNumber("shippedKey", category.shipped());
    c.encodeNumber("shouldBeSavedKey", category.shouldBeSaved());
    c.encodeNumber("hiddenKey", category.hidden());
    c.encodeNumber("editedKey", category.edited());
    c.encodeNumber("reportedKey", category.reported());
    c.encodeNumber("duplicatedKey", category.duplicated());
    c.encodeNumber("sortOrderKey", category.sortOrder());
    c.encodeString("localizedNameNewKey", text(category.localizedNameNew()));
}

// These keys have no "Key" ending, unlike those of the other entities, and differ from the
// "storageLocationName" and "storageLocationSortOrder" that an item writes for its location.
void KITEntityArchiver::encodeWithCoder(const KITStorageLocation& location) {
    Encoder& c = d_->coder;
    c.encodeString("name", text(location.name()));
    c.encodeNumber("intID", location.intID());
    c.encodeNumber("shouldBeSaved", location.shouldBeSaved());
    c.encodeNumber("duplicated", location.duplicated());
    c.encodeNumber("sortOrder", location.sortOrder());
    c.encodeNumber("defaultStorageLocation", location.defaultStorageLocation());
}
