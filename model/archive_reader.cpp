#include "model/archive_reader.h"

#include <fmt/format.h>

#include "model/archive_import_index.h"
#include "model/core_data_helper.h"
#include "model/entry_amount.h"
#include "model/entry_amount_dao.h"
#include "model/entry_dao.h"
#include "model/holiday_list.h"
#include "model/holiday_list_dao.h"

using plat::coding::ArchiveClass;
using plat::coding::Codable;
using plat::coding::Decoder;

struct KITRecordCodable::Key {};

const ArchiveClass& KITRecordCodable::codableClass(Kind kind) {
    static const ArchiveClass list = ArchiveClass::make("HolidayListCodable");
    static const ArchiveClass entry = ArchiveClass::make("EntryCodable");
    static const ArchiveClass amount = ArchiveClass::make("EntryAmountCodable");
    switch (kind) {
        case Kind::list: return list;
        case Kind::entry: return entry;
        case Kind::entryAmount: return amount;
    }
    return list;
}

namespace {

// Item, amount and location records change the store only while a list record is being read, and
// a list record only outside another one: that is the only shape list archives have, so a record
// met anywhere else (a stray item under the root key, a list inside a list) leaves the store alone.
int listsBeingRead = 0;

struct ListBeingRead {
    ListBeingRead() { ++listsBeingRead; }
    ~ListBeingRead() { --listsBeingRead; }
    ListBeingRead(const ListBeingRead&) = delete;
    ListBeingRead& operator=(const ListBeingRead&) = delete;
};

// A remembered object is handed out again only while it is alive in the default context.
template <class T>
bool stillUsable(const std::shared_ptr<T>& object) {
    return object && !object->isDeleted() && object->context() == KITCoreDataHelper::shared().defaultContext();
}

template <class Map, class K>
typename Map::mapped_type remembered(Map& cache, const K& key) {
    auto it = cache.find(key);
    if (it == cache.end()) return nullptr;
    if (stillUsable(it->second)) return it->second;
    cache.erase(it);
    return nullptr;
}

void saveDefaultContext() {
    // The stack object must exist before anything is saved through it.
    KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait();
}

// The record of that kind, or none.
std::shared_ptr<KITRecordCodable> recordOf(const std::shared_ptr<Codable>& object, KITRecordCodable::Kind kind) {
    auto record = std::dynamic_pointer_cast<KITRecordCodable>(object);
    return record && record->kind() == kind ? record : nullptr;
}

std::optional<std::string> urlOf(const std::shared_ptr<Codable>& object) {
    auto record = std::dynamic_pointer_cast<KITRecordCodable>(object);
    if (record && record->kind() != KITRecordCodable::Kind::list) return record->originalUrl();
    return std::nullopt;
}

std::shared_ptr<KITRecordCodable> record(KITRecordCodable::Kind kind, std::optional<std::string> url) {
    return std::make_shared<KITRecordCodable>(KITRecordCodable::Key{}, kind, std::move(url));
}

KITCategoryPtr categoryForRecord(const std::optional<std::string>& name, const std::optional<std::int64_t>& intID,
                                 const std::optional<bool>& shipped) {
    KITCodableDecodeHelper& cache = KITCodableDecodeHelper::shared();
    // The store's look-ups and the next free numbers walk every category; the index answers as they do.
    KITCodableDecodeHelper::GroupIndex& groups = cache.groupIndex();
    groups.prepare();
    KITCategoryPtr category;
    if (name) {
        category = remembered(cache.visibleCatForName, *name);
        if (!category) {
            category = groups.visibleCategory(*name);
            if (category) cache.visibleCatForName[*name] = category;
        }
    }
    if (!category && shipped.value_or(false) && intID) {
        category = remembered(cache.shippedCatForIntId, *intID);
        if (!category) {
            category = groups.shippedCategory(*intID);
            if (category) cache.shippedCatForIntId[*intID] = category;
        }
        if (category) fmt::print("Found shipped category {}\n", category->description());
    }
    if (!category && name) {
        fmt::print("entry decoder: no cat with name {} -> create it\n", *name);
        category = groups.createCategory(*name);
        if (category) cache.visibleCatForName[*name] = category;
    }
    return category;
}

KITStorageLocationPtr locationForRecord(const std::optional<std::string>& name) {
    if (!name || name->empty()) return nullptr;
    KITCodableDecodeHelper& cache = KITCodableDecodeHelper::shared();
    KITStorageLocationPtr location = remembered(cache.storageLocationIncludingDefaultLocationForName, *name);
    if (location) return location;
    KITCodableDecodeHelper::GroupIndex& groups = cache.groupIndex();
    groups.prepare();
    location = groups.location(*name);
    if (!location) location = groups.createLocation(*name);
    if (location) cache.storageLocationIncludingDefaultLocationForName[*name] = location;
    return location;
}

}  // namespace

plat::coding::ObjectPtr KITRecordCodable::listInitWithCoder(Decoder& c) {
    if (listsBeingRead > 0) return record(Kind::list, std::nullopt);
    ListBeingRead reading;

    std::optional<std::string> name = c.decodeString("nameKey");
    std::optional<std::string> iconName = c.decodeString("iconNameKey");
    std::optional<HolidayList::Date> creationDate = c.decodeDate("creationDateKey");
    std::optional<HolidayList::Date> lastEditDate = c.decodeDate("lastEditDateKey");
    std::optional<bool> shouldBeSaved = c.decodeBool("shouldBeSavedKey");
    std::optional<HolidayList::Date> startDate = c.decodeDate("startDateKey");
    std::optional<HolidayList::Date> endDate = c.decodeDate("endDateKey");
    std::optional<std::string> freeText = c.decodeString("freeTextKey");
    std::optional<HolidayList::Date> notificationDate = c.decodeDate("notificationDateKey");
    std::optional<std::int64_t> lastDisplayMode = c.decodeInteger("lastDisplayMode");

    HolidayListPtr list = HolidayListDAO::createList();
    if (!list) return record(Kind::list, std::nullopt);
    // The new list keeps the sort order its creation gave it.
    list->setName(name);
    list->setCreationDate(creationDate);
    list->setLastEditDate(lastEditDate);
    list->setShouldBeSaved(shouldBeSaved);
    list->setStartDate(startDate);
    list->setEndDate(endDate);
    list->setFreeText(freeText);
    list->setNotificationDate(notificationDate);
    list->setLastDisplayMode(lastDisplayMode);
    if (iconName) list->setIconName(iconName);

    auto entriesUnder = [&c](std::string_view key) {
        std::vector<EntryPtr> found;
        if (auto decoded = c.decodeSetOfObjects(key, {"EntryCodable"})) {
            for (const auto& object : *decoded) {
                std::optional<std::string> url = urlOf(object);
                if (!url) continue;
                if (EntryPtr entry = EntryDAO::findEntryByObjectURI(*url)) found.push_back(entry);
            }
        }
        return found;
    };
    list->addSelectedEntries(entriesUnder("selectedEntriesKey"));
    list->addPackedEntries(entriesUnder("packedEntriesKey"));

    std::vector<EntryAmountPtr> amounts;
    if (auto decoded = c.decodeSetOfObjects("entryAmountsKey", {"EntryAmountCodable"})) {
        for (const auto& object : *decoded) {
            std::optional<std::string> url = urlOf(object);
            if (!url) continue;
            if (EntryAmountPtr amount = EntryAmountDAO::findEntryAmountByObjectURI(*url)) amounts.push_back(amount);
        }
    }
    list->addEntryAmounts(amounts);

    saveDefaultContext();
    return record(Kind::list, list->uriRepresentation());
}

plat::coding::ObjectPtr KITRecordCodable::entryInitWithCoder(Decoder& c) {
    auto none = [] { return record(Kind::entry, std::nullopt); };
    if (listsBeingRead == 0) return none();
    std::optional<std::string> name = c.decodeString("localizedNameKey");
    if (!name) return none();

    std::optional<std::int64_t> intID = c.decodeInteger("intIDKey");
    std::optional<bool> shipped = c.decodeBool("shippedKey");
    std::optional<bool> shouldBeSaved = c.decodeBool("shouldBeSavedKey");
    std::optional<bool> hidden = c.decodeBool("hiddenKey");
    std::optional<bool> edited = c.decodeBool("editedKey");
    std::optional<bool> reported = c.decodeBool("reportedKey");
    std::optional<double> weight = c.decodeDouble("weightKey");
    std::optional<std::string> notes = c.decodeString("notesKey");
    std::optional<std::string> localizedNameNew = c.decodeString("localizedNameNewKey");
    std::optional<std::string> categoryName = c.decodeString("categoryLocalizedNameKey");
    std::optional<std::int64_t> categorySortOrder = c.decodeInteger("categorySortOrder");
    std::optional<std::int64_t> categoryIntID = c.decodeInteger("categoryIntIDKey");
    std::optional<bool> categoryShipped = c.decodeBool("categoryShippedKey");
    std::optional<std::string> locationName = c.decodeString("storageLocationName");
    std::optional<std::int64_t> locationSortOrder = c.decodeInteger("storageLocationSortOrder");

    KITCodableDecodeHelper& cache = KITCodableDecodeHelper::shared();
    KITCategoryPtr category = categoryForRecord(categoryName, categoryIntID, categoryShipped);
    if (category && categorySortOrder) {
        category->setSortOrder(categorySortOrder);
        cache.groupIndex().file(category);
    }

    KITStorageLocationPtr location = locationForRecord(locationName);
    if (location && locationSortOrder) {
        location->setSortOrder(locationSortOrder);
        cache.groupIndex().file(location);
    }

    // The store's name look-ups walk every item; the index answers them as they would.
    using Index = KITCodableDecodeHelper::ItemIndex;
    Index& index = cache.itemIndex();
    index.prepare();
    EntryPtr entry;
    bool created = false;
    std::optional<std::string> categoryKey;
    if (category && category->intID()) {
        const std::int64_t number = *category->intID();
        categoryKey = fmt::format("{}___{}", *name, number);
        entry = remembered(cache.visibleEntryForNameAndCatIntId, *categoryKey);
        if (!entry) {
            entry = index.first(Index::localInCategory, *name, number);
            if (entry) cache.visibleEntryForNameAndCatIntId[*categoryKey] = entry;
        }
        if (!entry) entry = index.first(Index::germanInCategory, *name, number);
        if (!entry) entry = index.first(Index::englishInCategory, *name, number);
    } else {
        entry = remembered(cache.visibleEntryForName, *name);
        if (!entry) {
            entry = index.firstAnywhere(*name);
            if (entry) cache.visibleEntryForName[*name] = entry;
        }
    }
    if (!entry && category) {
        fmt::print("No entry with name {} for cat {} -> create it\n", *name, category->localizedName().value_or(""));
        // Numbered by the record at once: finding the next free number would walk every item.
        entry = EntryDAO::createNumberedEntry(name, category, weight, intID);
        if (entry) {
            created = true;
            entry->setShipped(shipped);
            entry->setLocalizedNameNew(localizedNameNew);
            if (categoryKey) cache.visibleEntryForNameAndCatIntId[*categoryKey] = entry;
        }
    }

    if (entry) {
        if (location) entry->setStorageLocation(location);
        if (created) {
            entry->setShouldBeSaved(shouldBeSaved);
            entry->setHidden(hidden);
            entry->setEdited(edited);
            entry->setReported(reported);
        } else {
            // An item of the reader's own inventory keeps a flag the record does not carry: a
            // record without "hiddenKey" must not take it out of every list.
            if (shouldBeSaved) entry->setShouldBeSaved(shouldBeSaved);
            if (hidden) entry->setHidden(hidden);
            if (edited) entry->setEdited(edited);
            if (reported) entry->setReported(reported);
        }
        if (weight && *weight > 0) entry->setWeight(weight);
        entry->setNotes(notes);
        index.file(entry);
    } else {
        fmt::print("No entry saved for {} with category {} storage {}\n", *name, categoryName.value_or(""),
                   locationName.value_or(""));
    }

    saveDefaultContext();
    if (!entry) return none();
    return record(Kind::entry, entry->uriRepresentation());
}

plat::coding::ObjectPtr KITRecordCodable::entryAmountInitWithCoder(Decoder& c) {
    auto none = [] { return record(Kind::entryAmount, std::nullopt); };
    if (listsBeingRead == 0) return none();
    std::optional<std::int64_t> amount = c.decodeInteger("amountKey");
    std::optional<std::int64_t> amountPacked = c.decodeInteger("amountPackedKey");
    auto decoded = recordOf(c.decodeObjectOfClasses("entryKey", {"EntryCodable"}), Kind::entry);
    if (!decoded || !decoded->originalUrl()) return none();
    EntryPtr entry = EntryDAO::findEntryByObjectURI(*decoded->originalUrl());
    if (!entry) return none();
    auto row = KITCoreDataHelper::shared().defaultContext()->insert<EntryAmount>();
    if (!row) return none();
    // Asked before item and list are set: a new UUID.
    row->setUuid(row->stableIdentifier());
    row->setEntry(entry);
    row->setPackList(nullptr);
    row->setAmount(amount);
    row->setAmountPacked(amountPacked);
    saveDefaultContext();
    return record(Kind::entryAmount, row->uriRepresentation());
}

plat::coding::ObjectPtr KITEntityDecoding::categoryInitWithCoder(Decoder&) { return nullptr; }

plat::coding::ObjectPtr KITEntityDecoding::storageLocationInitWithCoder(Decoder& c) {
    if (listsBeingRead == 0) return nullptr;
    std::optional<std::string> name = c.decodeString("name");
    // Locations are only made with a name.
    if (!name || name->empty()) return nullptr;
    std::optional<std::int64_t> intID = c.decodeInteger("intID");
    std::optional<bool> shouldBeSaved = c.decodeBool("shouldBeSaved");
    std::optional<bool> duplicated = c.decodeBool("duplicated");
    std::optional<std::int64_t> sortOrder = c.decodeInteger("sortOrder");
    std::optional<bool> defaultStorageLocation = c.decodeBool("defaultStorageLocation");

    KITCodableDecodeHelper::GroupIndex& groups = KITCodableDecodeHelper::shared().groupIndex();
    groups.prepare();
    KITStorageLocationPtr location = groups.location(*name);
    if (!location) {
        fmt::print("no storage with name {} -> create it\n", *name);
        location = groups.createLocation(*name);
        if (location) {
            location->setIntID(intID);
            location->setDuplicated(duplicated);
            location->setShouldBeSaved(shouldBeSaved);
            location->setDefaultStorageLocation(defaultStorageLocation);
        }
    }
    if (location && sortOrder) location->setSortOrder(sortOrder);
    if (location) groups.file(location);
    return nullptr;
}

KITCodableDecodeHelper::KITCodableDecodeHelper()
    : itemIndex_(std::make_unique<ItemIndex>()), groupIndex_(std::make_unique<GroupIndex>()) {}
KITCodableDecodeHelper::~KITCodableDecodeHelper() = default;

KITCodableDecodeHelper& KITCodableDecodeHelper::shared() {
    static KITCodableDecodeHelper helper;
    return helper;
}

KITCodableDecodeHelper::ItemIndex& KITCodableDecodeHelper::itemIndex() { return *itemIndex_; }
KITCodableDecodeHelper::GroupIndex& KITCodableDecodeHelper::groupIndex() { return *groupIndex_; }

void KITCodableDecodeHelper::emptyCaches() {
    visibleCatForName.clear();
    shippedCatForIntId.clear();
    storageLocationIncludingDefaultLocationForName.clear();
    visibleEntryForNameAndCatIntId.clear();
    visibleEntryForName.clear();
    itemIndex_->clear();
    groupIndex_->clear();
}

// ---- opening archives ---------------------------------------------------------------------------

plat::coding::ClassRegistry KITArchiveCoding::decodingClasses() {
    plat::coding::ClassRegistry classes;
    classes.add("HolidayListCodable", &KITRecordCodable::listInitWithCoder);
    classes.add("EntryCodable", &KITRecordCodable::entryInitWithCoder);
    classes.add("EntryAmountCodable", &KITRecordCodable::entryAmountInitWithCoder);
    classes.add(kCategoryClassName, &KITEntityDecoding::categoryInitWithCoder);
    classes.add(kStorageLocationClassName, &KITEntityDecoding::storageLocationInitWithCoder);
    return classes;
}

plat::coding::Limits KITArchiveCoding::limits() {
    plat::coding::Limits limits;
    limits.refuseCycles = true;
    return limits;
}

namespace {

Decoder prepared(Decoder decoder) {
    decoder.setClass("HolidayListCodable", KITArchiveCoding::kListClassName);
    decoder.setClass("EntryCodable", KITArchiveCoding::kEntryClassName);
    decoder.setClass("EntryAmountCodable", KITArchiveCoding::kEntryAmountClassName);
    if (!decoder.ok()) fmt::print("list archive refused: {}\n", decoder.error());
    return decoder;
}

}  // namespace

Decoder KITArchiveCoding::openArchive(std::span<const std::uint8_t> bytes) {
    KITCodableDecodeHelper::shared().emptyCaches();
    return prepared(Decoder(bytes, decodingClasses(), limits()));
}

Decoder KITArchiveCoding::openGzippedArchive(std::span<const std::uint8_t> gzipped) {
    KITCodableDecodeHelper::shared().emptyCaches();
    return prepared(Decoder::fromGzipData(gzipped, decodingClasses(), limits()));
}

std::shared_ptr<KITRecordCodable> KITArchiveCoding::decodeList(Decoder& decoder, std::string_view key) {
    auto list = recordOf(decoder.decodeObjectOfClasses(key, {"HolidayListCodable"}), KITRecordCodable::Kind::list);
    if (!decoder.ok()) fmt::print("list archive refused: {}\n", decoder.error());
    return list;
}

std::optional<std::vector<std::shared_ptr<KITRecordCodable>>> KITArchiveCoding::decodeListArray(
    Decoder& decoder, std::string_view key) {
    auto decoded = decoder.decodeArrayOfObjects(key, {"HolidayListCodable"});
    if (!decoder.ok()) fmt::print("list archive refused: {}\n", decoder.error());
    if (!decoded) return std::nullopt;
    std::vector<std::shared_ptr<KITRecordCodable>> lists;
    lists.reserve(decoded->size());
    for (const auto& object : *decoded)
        if (auto list = recordOf(object, KITRecordCodable::Kind::list)) lists.push_back(list);
    return lists;
}
