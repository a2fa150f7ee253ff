#include "model/archive_reader.h"

#include <fmt/format.h>

#include "model/archive_fields.h"
#include "model/archive_import_index.h"
#include "model/core_data_helper.h"
#include "model/entry_amount.h"
#include "model/entry_dao.h"
#include "model/holiday_list.h"
#include "model/holiday_list_dao.h"
#include "platform/runtime/global_queue.h"
#include "platform/runtime/invariant.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"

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

// A read works in a context of its own, a child of the root saving context: nothing it makes or
// changes reaches the store or the default context until the read ends well, and a read the decoder
// refuses part-way is dropped with that context, so a broken archive imports nothing. The context
// lives on between reads of one archive (the caches hold its objects); it reads through to the saved
// state, which the default context's pending changes join before every read.
plat::store::ContextPtr readContext;
int readsInProgress = 0;
// The amount rows made while list records are read, until the outermost list took its own.
std::vector<EntryAmountPtr> amountRowsMade;
// Items the read made with a pending name: the name lives on the object, not in the store, so the
// default context's instance gets it when the read is kept.
std::vector<EntryPtr> madeWithPendingName;

plat::store::ContextPtr contextOfRead() { return readContext; }

void beginRead() {
    KIT_ASSERT_MAIN_THREAD();
    if (readsInProgress++ > 0) return;
    KITCoreDataHelper& helper = KITCoreDataHelper::shared();
    if (helper.defaultContext()->hasChanges()) helper.saveDefaultContextToPersistentStoreAndWait();
    plat::store::ContextPtr root = helper.rootSavingContext();
    if (!readContext || !readContext->isUsable() || readContext->parent() != root || readContext->hasChanges()) {
        KITCodableDecodeHelper::shared().emptyCaches();
        readContext = helper.newChildContextOfRootSavingContext();
    }
}

// Writes what the read made when `keep`, else drops it with its context and everything remembered of
// it. False when the write failed.
bool endRead(bool keep) {
    KIT_ASSERT(readsInProgress > 0, "a list read ends only after it began");
    if (--readsInProgress > 0) return true;
    if (!readContext) return true;
    std::vector<EntryPtr> named = std::move(madeWithPendingName);
    madeWithPendingName.clear();
    amountRowsMade.clear();
    if (keep) {
        std::string error;
        if (readContext->hasChanges() && !readContext->saveToPersistentStoreAndWait(&error)) {
            APPLOG_ERROR("saving the imported list failed: {}", error);
            // What could not be written must not be written later with something else.
            KITCoreDataHelper::shared().rootSavingContext()->rollback();
            KITCoreDataHelper::reportFailedImportSave(error);
            KITCodableDecodeHelper::shared().emptyCaches();
            return false;
        }
        plat::store::ContextPtr main = KITCoreDataHelper::shared().defaultContext();
        for (const EntryPtr& entry : named)
            if (auto mine = std::dynamic_pointer_cast<Entry>(main->objectInContext(entry)))
                mine->setLocalizedNameNew(entry->localizedNameNew());
        return true;
    }
    if (readContext->hasChanges()) APPLOG_WARN("list archive refused part-way: nothing of it is kept");
    KITCodableDecodeHelper::shared().emptyCaches();
    return true;
}

// One read from begin to end; a read left by an exception keeps nothing.
struct Read {
    bool keep = false;
    Read() { beginRead(); }
    ~Read() { endRead(keep); }
    Read(const Read&) = delete;
    Read& operator=(const Read&) = delete;
};

// A remembered object is handed out again only while it is alive in the context of the read.
template <class T>
bool stillUsable(const std::shared_ptr<T>& object) {
    return object && !object->isDeleted() && readContext && object->context() == readContext;
}

template <class Map, class K>
typename Map::mapped_type remembered(Map& cache, const K& key) {
    auto it = cache.find(key);
    if (it == cache.end()) return nullptr;
    if (stillUsable(it->second)) return it->second;
    cache.erase(it);
    return nullptr;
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
    groups.prepare(contextOfRead());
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
        if (category) APPLOG_DEBUG("Found shipped category {}", category->description());
    }
    if (!category && name) {
        APPLOG_DEBUG("entry decoder: no cat with name {} -> create it", *name);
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
    groups.prepare(contextOfRead());
    location = groups.location(*name);
    if (!location) location = groups.createLocation(*name);
    if (location) cache.storageLocationIncludingDefaultLocationForName[*name] = location;
    return location;
}

// --- The phases of reading an item record (KITRecordCodable::entryInitWithCoder) ---

// What an item record holds.
struct ItemRecord {
    std::string name;
    std::optional<std::int64_t> intID;
    std::optional<bool> shipped, shouldBeSaved, hidden, edited, reported;
    std::optional<double> weight;
    std::optional<std::string> notes, localizedNameNew;
    std::optional<std::string> categoryName;
    std::optional<std::int64_t> categorySortOrder, categoryIntID;
    std::optional<bool> categoryShipped;
    std::optional<std::string> locationName;
    std::optional<std::int64_t> locationSortOrder;
};

// The record's fields; none for a record without a name or one the decoder refused (a refused record
// makes nothing: the read is dropped anyway).
std::optional<ItemRecord> readItemRecord(Decoder& c) {
    using F = KITArchiveFields;
    std::optional<std::string> name = F::name(c, "localizedNameKey");
    if (!name) return std::nullopt;
    ItemRecord r;
    r.name = std::move(*name);
    r.intID = F::number(c, "intIDKey");
    r.shipped = F::flag(c, "shippedKey");
    r.shouldBeSaved = F::flag(c, "shouldBeSavedKey");
    r.hidden = F::flag(c, "hiddenKey");
    r.edited = F::flag(c, "editedKey");
    r.reported = F::flag(c, "reportedKey");
    r.weight = F::grams(c, "weightKey");
    r.notes = F::note(c, "notesKey");
    r.localizedNameNew = F::name(c, "localizedNameNewKey");
    r.categoryName = F::name(c, "categoryLocalizedNameKey");
    r.categorySortOrder = F::number(c, "categorySortOrder");
    r.categoryIntID = F::number(c, "categoryIntIDKey");
    r.categoryShipped = F::flag(c, "categoryShippedKey");
    r.locationName = F::name(c, "storageLocationName");
    r.locationSortOrder = F::number(c, "storageLocationSortOrder");
    if (!c.ok()) return std::nullopt;
    return r;
}

// The record's category, found or made, with the sort order the record gives it.
KITCategoryPtr categoryOfItemRecord(const ItemRecord& r) {
    KITCategoryPtr category = categoryForRecord(r.categoryName, r.categoryIntID, r.categoryShipped);
    if (category && r.categorySortOrder) {
        category->setSortOrder(r.categorySortOrder);
        KITCodableDecodeHelper::shared().groupIndex().file(category);
    }
    return category;
}

// The record's storage location, found or made, with the sort order the record gives it.
KITStorageLocationPtr locationOfItemRecord(const ItemRecord& r) {
    KITStorageLocationPtr location = locationForRecord(r.locationName);
    if (location && r.locationSortOrder) {
        location->setSortOrder(r.locationSortOrder);
        KITCodableDecodeHelper::shared().groupIndex().file(location);
    }
    return location;
}

// The reader's item of the record's name: in the category (by its local, German or English name)
// when the category has a number, else anywhere. `categoryKey` is the cache's key for the item in
// that category. The store's name look-ups walk every item; the index answers them as they would.
EntryPtr existingItem(const ItemRecord& r, const KITCategoryPtr& category, KITCodableDecodeHelper::ItemIndex& index,
                      std::optional<std::string>& categoryKey) {
    using Index = KITCodableDecodeHelper::ItemIndex;
    KITCodableDecodeHelper& cache = KITCodableDecodeHelper::shared();
    EntryPtr entry;
    if (category && category->intID()) {
        const std::int64_t number = *category->intID();
        categoryKey = fmt::format("{}___{}", r.name, number);
        entry = remembered(cache.visibleEntryForNameAndCatIntId, *categoryKey);
        if (!entry) {
            entry = index.first(Index::localInCategory, r.name, number);
            if (entry) cache.visibleEntryForNameAndCatIntId[*categoryKey] = entry;
        }
        if (!entry) entry = index.first(Index::germanInCategory, r.name, number);
        if (!entry) entry = index.first(Index::englishInCategory, r.name, number);
    } else {
        entry = remembered(cache.visibleEntryForName, r.name);
        if (!entry) {
            entry = index.firstAnywhere(r.name);
            if (entry) cache.visibleEntryForName[r.name] = entry;
        }
    }
    return entry;
}

// A new item for the record in `category`, numbered by the record at once (finding the next free
// number would walk every item).
EntryPtr createItem(const ItemRecord& r, const KITCategoryPtr& category,
                    const std::optional<std::string>& categoryKey) {
    APPLOG_DEBUG("No entry with name {} for cat {} -> create it", r.name, category->localizedName().value_or(""));
    EntryPtr entry = EntryDAO::createNumberedEntry(r.name, category, r.weight, r.intID, contextOfRead());
    if (!entry) return nullptr;
    KITCodableDecodeHelper& cache = KITCodableDecodeHelper::shared();
    if (r.shipped) entry->setShipped(r.shipped);
    entry->setLocalizedNameNew(r.localizedNameNew);
    if (r.localizedNameNew) madeWithPendingName.push_back(entry);
    if (categoryKey) cache.visibleEntryForNameAndCatIntId[*categoryKey] = entry;
    // Creation puts the item into the default location, made on the way when there is none: the
    // group index must know it, for the next location's numbers and for records naming it.
    if (KITStorageLocationPtr fallback = entry->storageLocation()) cache.groupIndex().file(fallback);
    return entry;
}

// The record's location, flags, weight and notes on the item. An item keeps a flag the record does
// not carry, a made one the model's default: a record without "hiddenKey" must not take the item out
// of every list (where the next read would not find it either and make another one).
void takeItemRecord(Entry& entry, const ItemRecord& r, const KITStorageLocationPtr& location) {
    if (location) entry.setStorageLocation(location);
    if (r.shouldBeSaved) entry.setShouldBeSaved(r.shouldBeSaved);
    if (r.hidden) entry.setHidden(r.hidden);
    if (r.edited) entry.setEdited(r.edited);
    if (r.reported) entry.setReported(r.reported);
    if (r.weight && *r.weight > 0) entry.setWeight(r.weight);
    entry.setNotes(r.notes);
}

}  // namespace

plat::coding::ObjectPtr KITRecordCodable::listInitWithCoder(Decoder& c) {
    if (listsBeingRead > 0) return record(Kind::list, std::nullopt);
    ListBeingRead reading;
    std::optional<std::string> url;
    {
        // A list record decoded straight from a decoder is a read of its own.
        Read read;
        url = readList(c);
        read.keep = c.ok();
    }
    if (!c.ok()) url.reset();
    return record(Kind::list, std::move(url));
}

std::optional<std::string> KITRecordCodable::readList(Decoder& c) {
    const plat::store::ContextPtr context = contextOfRead();

    const std::size_t rowsBefore = amountRowsMade.size();
    using F = KITArchiveFields;
    std::optional<std::string> name = F::name(c, "nameKey");
    std::optional<std::string> iconName = F::name(c, "iconNameKey");
    std::optional<HolidayList::Date> creationDate = F::date(c, "creationDateKey");
    std::optional<HolidayList::Date> lastEditDate = F::date(c, "lastEditDateKey");
    std::optional<bool> shouldBeSaved = F::flag(c, "shouldBeSavedKey");
    std::optional<HolidayList::Date> startDate = F::date(c, "startDateKey");
    std::optional<HolidayList::Date> endDate = F::date(c, "endDateKey");
    std::optional<std::string> freeText = F::note(c, "freeTextKey");
    std::optional<HolidayList::Date> notificationDate = F::date(c, "notificationDateKey");
    std::optional<std::int64_t> lastDisplayMode = F::number(c, "lastDisplayMode");
    if (!c.ok()) return std::nullopt;

    HolidayListPtr list = HolidayListDAO::createList(context);
    if (!list) return std::nullopt;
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

    // A set that holds something else than its records refuses the file, as a field of another type.
    auto setUnder = [&c](std::string_view key, std::string_view className) {
        auto decoded = c.decodeSetOfObjects(key, {className});
        if (!decoded && c.ok() && c.containsNonNullValueForKey(key))
            KITArchiveFields::refuse(c, key, "holds no set of records");
        return decoded;
    };
    auto entriesUnder = [&setUnder, &context](std::string_view key) {
        std::vector<EntryPtr> found;
        if (auto decoded = setUnder(key, "EntryCodable")) {
            for (const auto& object : *decoded) {
                std::optional<std::string> url = urlOf(object);
                if (!url) continue;
                if (EntryPtr entry = context->existingObjectForURI<Entry>(*url)) found.push_back(entry);
            }
        }
        return found;
    };
    list->addSelectedEntries(entriesUnder("selectedEntriesKey"));
    list->addPackedEntries(entriesUnder("packedEntriesKey"));

    std::vector<EntryAmountPtr> amounts;
    if (auto decoded = setUnder("entryAmountsKey", "EntryAmountCodable")) {
        for (const auto& object : *decoded) {
            std::optional<std::string> url = urlOf(object);
            if (!url) continue;
            if (auto amount = context->existingObjectForURI<EntryAmount>(*url)) amounts.push_back(amount);
        }
    }
    list->addEntryAmounts(amounts);
    // An amount record met anywhere but in this list's amounts (under an item's key, in another
    // field) made a row of no list: it goes, as the store never holds such rows.
    for (std::size_t i = rowsBefore; i < amountRowsMade.size(); ++i)
        if (const EntryAmountPtr& row = amountRowsMade[i]; row && !row->isDeleted() && !row->packList())
            context->deleteObject(row);
    amountRowsMade.resize(rowsBefore);
    // Saved when the read ends well.
    return list->uriRepresentation();
}

plat::coding::ObjectPtr KITRecordCodable::entryInitWithCoder(Decoder& c) {
    auto none = [] { return record(Kind::entry, std::nullopt); };
    if (listsBeingRead == 0) return none();
    // 1. The record's fields.
    std::optional<ItemRecord> r = readItemRecord(c);
    if (!r) return none();
    // 2. Its category and storage location, found or made.
    KITCategoryPtr category = categoryOfItemRecord(*r);
    KITStorageLocationPtr location = locationOfItemRecord(*r);
    // 3. The item: the reader's own of that name, else a new one in the category.
    KITCodableDecodeHelper::ItemIndex& index = KITCodableDecodeHelper::shared().itemIndex();
    index.prepare(contextOfRead());
    std::optional<std::string> categoryKey;
    EntryPtr entry = existingItem(*r, category, index, categoryKey);
    if (!entry && category) entry = createItem(*r, category, categoryKey);
    if (!entry) {
        APPLOG_DEBUG("No entry saved for {} with category {} storage {}", r->name, r->categoryName.value_or(""),
                     r->locationName.value_or(""));
        return none();
    }
    // 4. What the record says of the item.
    takeItemRecord(*entry, *r, location);
    index.file(entry);
    return record(Kind::entry, entry->uriRepresentation());
}

plat::coding::ObjectPtr KITRecordCodable::entryAmountInitWithCoder(Decoder& c) {
    auto none = [] { return record(Kind::entryAmount, std::nullopt); };
    if (listsBeingRead == 0) return none();
    std::optional<std::int64_t> amount = KITArchiveFields::pieces(c, "amountKey");
    std::optional<std::int64_t> amountPacked = KITArchiveFields::pieces(c, "amountPackedKey");
    if (!c.ok()) return none();
    auto decoded = recordOf(c.decodeObjectOfClasses("entryKey", {"EntryCodable"}), Kind::entry);
    if (!decoded || !decoded->originalUrl()) return none();
    const plat::store::ContextPtr context = contextOfRead();
    EntryPtr entry = context->existingObjectForURI<Entry>(*decoded->originalUrl());
    if (!entry) return none();
    auto row = context->insert<EntryAmount>();
    if (!row) return none();
    // Asked before item and list are set: a new UUID.
    row->setUuid(row->stableIdentifier());
    row->setEntry(entry);
    row->setPackList(nullptr);
    row->setAmount(amount);
    row->setAmountPacked(amountPacked);
    amountRowsMade.push_back(row);
    return record(Kind::entryAmount, row->uriRepresentation());
}

plat::coding::ObjectPtr KITEntityDecoding::categoryInitWithCoder(Decoder&) { return nullptr; }

plat::coding::ObjectPtr KITEntityDecoding::storageLocationInitWithCoder(Decoder& c) {
    if (listsBeingRead == 0) return nullptr;
    using F = KITArchiveFields;
    std::optional<std::string> name = F::name(c, "name");
    // Locations are only made with a name.
    if (!name || name->empty()) return nullptr;
    std::optional<std::int64_t> intID = F::number(c, "intID");
    std::optional<bool> shouldBeSaved = F::flag(c, "shouldBeSaved");
    std::optional<bool> duplicated = F::flag(c, "duplicated");
    std::optional<std::int64_t> sortOrder = F::number(c, "sortOrder");
    std::optional<bool> defaultStorageLocation = F::flag(c, "defaultStorageLocation");
    if (!c.ok()) return nullptr;

    KITCodableDecodeHelper::GroupIndex& groups = KITCodableDecodeHelper::shared().groupIndex();
    groups.prepare(contextOfRead());
    KITStorageLocationPtr location = groups.location(*name);
    if (!location) {
        APPLOG_DEBUG("no storage with name {} -> create it", *name);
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
    // The objects remembered came from the context of the last read; a read starts a new one.
    if (readsInProgress == 0) readContext.reset();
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
    if (!decoder.ok()) APPLOG_WARN("list archive refused: {}", decoder.error());
    return decoder;
}

}  // namespace

Decoder KITArchiveCoding::openArchive(std::span<const std::uint8_t> bytes) {
    KITCodableDecodeHelper::shared().emptyCaches();
    return prepared(Decoder(bytes, decodingClasses(), limits()));
}

Decoder KITArchiveCoding::openArchiveKeepingCaches(std::span<const std::uint8_t> bytes) {
    return prepared(Decoder(bytes, decodingClasses(), limits()));
}

Decoder KITArchiveCoding::openGzippedArchive(std::span<const std::uint8_t> gzipped) {
    KITCodableDecodeHelper::shared().emptyCaches();
    return prepared(Decoder::fromGzipData(gzipped, decodingClasses(), limits()));
}

std::shared_ptr<KITRecordCodable> KITArchiveCoding::decodeList(Decoder& decoder, std::string_view key) {
    std::shared_ptr<KITRecordCodable> list;
    {
        Read read;
        list = recordOf(decoder.decodeObjectOfClasses(key, {"HolidayListCodable"}), KITRecordCodable::Kind::list);
        read.keep = decoder.ok();
    }
    if (decoder.ok()) return list;
    APPLOG_WARN("list archive refused: {}", decoder.error());
    return nullptr;
}

std::optional<std::vector<std::shared_ptr<KITRecordCodable>>> KITArchiveCoding::decodeListArray(Decoder& decoder,
                                                                                                std::string_view key) {
    std::optional<std::vector<plat::coding::ObjectPtr>> decoded;
    {
        Read read;
        decoded = decoder.decodeArrayOfObjects(key, {"HolidayListCodable"});
        read.keep = decoder.ok();
    }
    if (!decoder.ok()) {
        APPLOG_WARN("list archive refused: {}", decoder.error());
        return std::nullopt;
    }
    if (!decoded) return std::nullopt;
    std::vector<std::shared_ptr<KITRecordCodable>> lists;
    lists.reserve(decoded->size());
    for (const auto& object : *decoded)
        if (auto list = recordOf(object, KITRecordCodable::Kind::list)) lists.push_back(list);
    return lists;
}

// ---- batches of reads ---------------------------------------------------------------------------

KITArchiveReadBatch::KITArchiveReadBatch() { beginRead(); }

KITArchiveReadBatch::~KITArchiveReadBatch() { drop(); }

plat::store::ContextPtr KITArchiveReadBatch::context() const { return open_ ? readContext : nullptr; }

void KITArchiveReadBatch::orderListsAsRead(const std::vector<std::shared_ptr<KITRecordCodable>>& records) {
    if (!open_ || !readContext) return;
    std::vector<HolidayListPtr> lists;
    for (const auto& record : records)
        if (record && record->originalUrl())
            if (auto list = readContext->existingObjectForURI<HolidayList>(*record->originalUrl()))
                lists.push_back(list);
    // Each new list went on top of the others, so the last one read is first: hand the orders back
    // reversed, and the first list of the file shows first, as it did where it was exported.
    std::vector<std::optional<double>> orders;
    for (const auto& list : lists) orders.push_back(list->sortOrder());
    for (std::size_t i = 0; i < lists.size(); ++i) lists[i]->setSortOrder(orders[lists.size() - 1 - i]);
}

void KITArchiveReadBatch::commit(std::function<void(bool written)> done) {
    auto finish = [&done](bool written) {
        plat::rt::MainQueue::shared().async([done = std::move(done), written] { done(written); });
    };
    if (!open_) return finish(false);
    open_ = false;
    KIT_ASSERT(readsInProgress > 0, "an open batch holds a list read");
    if (--readsInProgress > 0 || !readContext || !readContext->hasChanges()) return finish(true);
    std::vector<EntryPtr> named = std::move(madeWithPendingName);
    madeWithPendingName.clear();
    amountRowsMade.clear();
    // Handing the changes up to the root takes long for thousands of objects: that, too, runs off
    // the main thread (every context of the store is safe from any thread); the root writes them on
    // its queue, and the completion comes back on the main queue.
    auto completion = [named = std::move(named), done = std::move(done)](bool written, const std::string& error) {
        if (!written) {
            APPLOG_ERROR("saving the imported lists failed: {}", error);
            // What could not be written must not be written later with something else.
            KITCoreDataHelper::shared().rootSavingContext()->rollback();
            KITCoreDataHelper::reportFailedImportSave(error);
            if (readsInProgress == 0) KITCodableDecodeHelper::shared().emptyCaches();
        } else {
            plat::store::ContextPtr main = KITCoreDataHelper::shared().defaultContext();
            for (const EntryPtr& entry : named)
                if (auto mine = std::dynamic_pointer_cast<Entry>(main->objectInContext(entry)))
                    mine->setLocalizedNameNew(entry->localizedNameNew());
        }
        done(written);
        // The written read's objects are let go in a task of their own once nothing reads on, rather
        // than at the start of the next read, where freeing thousands of them held up its first list.
        if (written)
            plat::rt::MainQueue::shared().async([] {
                if (readsInProgress == 0) KITCodableDecodeHelper::shared().emptyCaches();
            });
    };
    plat::rt::dispatchGlobal([context = readContext, completion = std::move(completion)]() mutable {
        context->saveToPersistentStore(std::move(completion));
    });
}

void KITArchiveReadBatch::drop() {
    if (!open_) return;
    open_ = false;
    endRead(false);
}
