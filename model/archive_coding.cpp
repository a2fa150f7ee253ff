#include "model/archive_coding.h"

#include <array>
#include <cmath>
#include <iterator>
#include <map>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "model/category_dao.h"
#include "model/core_data_helper.h"
#include "model/dao_support.h"
#include "model/entry_amount_dao.h"
#include "model/entry_dao.h"
#include "model/holiday_list_dao.h"
#include "model/kit_storage_location_dao.h"
#include "platform/coding/decoder.h"
#include "platform/coding/encoder.h"
#include "platform/store/predicate.h"
#include "platform/text/text.h"

using plat::coding::ArchiveClass;
using plat::coding::Codable;
using plat::coding::Decoder;
using plat::coding::Encoder;

namespace {

// ---- writing ------------------------------------------------------------------------------------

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
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

// The store keeps a list's order as a real so that lists can move between neighbours; whole values
// go out as integers, as other writers of these records keep them.
void encodeOrder(Encoder& c, std::string_view key, std::optional<double> value) {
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
    void encodeWithCoder(Encoder&) const override {
        const plat::store::ManagedObject* o = object_.get();
        if (auto* list = dynamic_cast<const HolidayList*>(o)) return archiver_.encodeWithCoder(*list);
        if (auto* entry = dynamic_cast<const Entry*>(o)) return archiver_.encodeWithCoder(*entry);
        if (auto* amount = dynamic_cast<const EntryAmount*>(o)) return archiver_.encodeWithCoder(*amount);
        if (auto* category = dynamic_cast<const KITCategory*>(o)) return archiver_.encodeWithCoder(*category);
        if (auto* location = dynamic_cast<const KITStorageLocation*>(o)) archiver_.encodeWithCoder(*location);
    }

private:
    plat::store::ObjectPtr object_;
    const ArchiveClass& class_;
    KITEntityArchiver& archiver_;
};

}  // namespace

struct KITEntityArchiver::Impl {
    Encoder& coder;
    // By object-ID URI: the same stored object reached through two instances is still one record.
    std::unordered_map<std::string, std::unique_ptr<EntityRecord>> records;

    explicit Impl(Encoder& c) : coder(c) {}
};

KITEntityArchiver::KITEntityArchiver(Encoder& coder) : d_(std::make_unique<Impl>(coder)) {}
KITEntityArchiver::~KITEntityArchiver() = default;

const Codable* KITEntityArchiver::record(const plat::store::ObjectPtr& object) {
    if (!object) return nullptr;
    const plat::store::ManagedObject* o = object.get();
    const char* className = nullptr;
    if (dynamic_cast<const HolidayList*>(o)) className = "HolidayList";
    else if (dynamic_cast<const Entry*>(o)) className = "Entry";
    else if (dynamic_cast<const EntryAmount*>(o)) className = "EntryAmount";
    else if (dynamic_cast<const KITCategory*>(o)) className = "KITCategory";
    else if (dynamic_cast<const KITStorageLocation*>(o)) className = "KITStorageLocation";
    else return nullptr;
    std::string identity = object->uriRepresentation();
    auto it = d_->records.find(identity);
    if (it == d_->records.end())
        it = d_->records.emplace(std::move(identity), std::make_unique<EntityRecord>(object, entityClass(className), *this))
                 .first;
    return it->second.get();
}

bool KITEntityArchiver::encodeObject(std::string_view key, const plat::store::ObjectPtr& object) {
    const Codable* r = record(object);
    if (object && !r) return false;
    d_->coder.encodeObject(key, r);
    return true;
}

namespace {

template <class T>
std::vector<const Codable*> recordsOf(KITEntityArchiver& archiver, const std::vector<std::shared_ptr<T>>& objects) {
    std::vector<const Codable*> out;
    out.reserve(objects.size());
    for (const auto& o : objects)
        if (const Codable* r = archiver.record(o)) out.push_back(r);
    return out;
}

}  // namespace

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
    c.encodeSet("selectedEntriesKey", recordsOf(*this, list.selectedEntries()));
    c.encodeSet("packedEntriesKey", recordsOf(*this, list.packedEntries()));
    c.encodeSet("entryAmountsKey", recordsOf(*this, list.entryAmounts()));
}

void KITEntityArchiver::encodeWithCoder(const Entry& entry) {
    Encoder& c = d_->coder;
    c.encodeString("germanNameKey", text(entry.germanName()));
    c.encodeString("englishNameKey", text(entry.englishName()));
    c.encodeString("turkishNameKey", text(entry.turkishName()));
    c.encodeString("localizedNameKey", text(entry.localizedName()));
    c.encodeNumber("intIDKey", entry.intID());
    KITCategoryPtr category = entry.category();
    c.encodeNumber("categoryShippedKey", category ? category->shipped() : std::optional<bool>());
    c.encodeNumber("categoryIntIDKey", category ? category->intID() : std::optional<std::int64_t>());
    c.encodeString("categoryLocalizedNameKey", text(category ? category->localizedName() : std::nullopt));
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

void KITEntityArchiver::encodeWithCoder(const KITStorageLocation& location) {
    Encoder& c = d_->coder;
    c.encodeString("name", text(location.name()));
    c.encodeNumber("intID", location.intID());
    c.encodeNumber("shouldBeSaved", location.shouldBeSaved());
    c.encodeNumber("duplicated", location.duplicated());
    c.encodeNumber("sortOrder", location.sortOrder());
    c.encodeNumber("defaultStorageLocation", location.defaultStorageLocation());
}

// ---- the item index -----------------------------------------------------------------------------

// What the decoder's indexes share: they are filled from one fetch of the context a read works in
// once per archive read, and again when the content language or that context changed since.
struct DecodeIndex {
    virtual ~DecodeIndex() = default;

    void prepare(const plat::store::ContextPtr& context) {
        const std::string key = kit_dao::contentLanguageNameKey();
        if (built && key == nameKey && builtFor.lock() == context) return;
        clear();
        built = true;
        nameKey = key;
        builtFor = context;
        if (context) fill(context);
    }

    void clear() {
        built = false;
        builtFor.reset();
        clearEntries();
    }

    bool built = false;
    std::string nameKey;
    std::weak_ptr<plat::store::Context> builtFor;

private:
    virtual void fill(const plat::store::ContextPtr& context) = 0;
    virtual void clearEntries() = 0;
};

// Every item of the default context filed under the keys of the four name look-ups the item decoder
// makes, with exactly their tests (EntryDAO::findVisibleEntryByLocalizedName, findEntryByGermanName,
// findVisibleEntryByNameKey with "englishName", findVisibleEntryByLocalizedNameInAnyCategory): names
// equal ignoring case and diacritics, saved = shouldBeSaved 1, visible = also hidden 0, a category
// with that intID and, for the visible look-ups, hidden 0. Each answers with the first match in
// store order (the lowest object key), as the fetches do. The decoder files an item again whenever it
// creates it or sets its flags; a hit whose filing went stale otherwise is filed again and skipped.
struct KITCodableDecodeHelper::ItemIndex : DecodeIndex {
    enum Look { localInCategory, germanInCategory, englishInCategory, localAnywhere, kLooks };
    // The key an item is filed under per look-up; none where it fails the look-up's tests.
    using Keys = std::array<std::optional<std::string>, kLooks>;

    // Files every item.
    void fill(const plat::store::ContextPtr& context) override {
        std::string error;
        auto all = context->fetchAs<Entry>(plat::store::FetchRequest(Entry::kEntityName), &error);
        if (!error.empty()) kit_dao::printResultError(error);
        for (const EntryPtr& entry : all) file(entry);
    }

    void clearEntries() override {
        items.clear();
        for (auto& b : buckets) b.clear();
    }

    EntryPtr first(Look look, const std::string& name, std::int64_t categoryIntID) {
        return firstUnder(look, inCategory(categoryIntID, plat::text::foldForComparison(name)));
    }
    EntryPtr firstAnywhere(const std::string& name) {
        return firstUnder(localAnywhere, plat::text::foldForComparison(name));
    }

    // Files the item under what it holds now, in place of what it held when filed last.
    void file(const EntryPtr& entry) {
        if (!entry) return;
        const std::int64_t key = entry->objectID().key;
        if (auto it = items.find(key); it != items.end()) unfile(key, it->second.keys);
        Keys keys = keysOf(*entry);
        for (std::size_t look = 0; look < kLooks; ++look)
            if (keys[look]) buckets[look][*keys[look]].insert(key);
        items[key] = Filed{entry, std::move(keys)};
    }

private:
    struct Filed {
        EntryPtr entry;
        Keys keys;
    };

    // The intID first: a number ends at the colon, so no two pairs give one key.
    static std::string inCategory(std::int64_t intID, std::string_view folded) {
        return fmt::format("{}:{}", intID, folded);
    }

    std::optional<std::string> folded(const Entry& e, std::string_view attribute) const {
        plat::store::Value value = e.valueForKey(attribute);
        if (const std::string* text = value.text()) return plat::text::foldForComparison(*text);
        return std::nullopt;
    }

    Keys keysOf(const Entry& e) const {
        Keys keys;
        if (e.isDeleted()) return keys;
        const bool saved = e.shouldBeSaved() == true;
        const bool visible = saved && e.hidden() == false;
        KITCategoryPtr category = e.category();
        const std::optional<std::int64_t> number = category ? category->intID() : std::nullopt;
        const bool categoryVisible = category && category->hidden() == false;
        std::optional<std::string> german = folded(e, "germanName");
        std::optional<std::string> english = folded(e, "englishName");
        std::optional<std::string> local = nameKey == "germanName"    ? german
                                           : nameKey == "englishName" ? english
                                                                      : folded(e, nameKey);
        if (visible && local) keys[localAnywhere] = *local;
        if (number) {
            if (visible && categoryVisible && local) keys[localInCategory] = inCategory(*number, *local);
            if (saved && german) keys[germanInCategory] = inCategory(*number, *german);
            if (visible && categoryVisible && english) keys[englishInCategory] = inCategory(*number, *english);
        }
        return keys;
    }

    void unfile(std::int64_t key, const Keys& keys) {
        for (std::size_t look = 0; look < kLooks; ++look) {
            if (!keys[look]) continue;
            auto bucket = buckets[look].find(*keys[look]);
            if (bucket == buckets[look].end()) continue;
            bucket->second.erase(key);
            if (bucket->second.empty()) buckets[look].erase(bucket);
        }
    }

    EntryPtr firstUnder(Look look, const std::string& key) {
        for (;;) {
            auto bucket = buckets[look].find(key);
            if (bucket == buckets[look].end()) return nullptr;
            Filed& filed = items[*bucket->second.begin()];
            // Only changes made outside the decoder leave a filing stale; each is mended once.
            if (keysOf(*filed.entry) == filed.keys) return filed.entry;
            EntryPtr entry = filed.entry;
            file(entry);
        }
    }

    std::unordered_map<std::int64_t, Filed> items;  // by object key
    std::array<std::unordered_map<std::string, std::set<std::int64_t>>, kLooks> buckets;
};

// ---- the group index ----------------------------------------------------------------------------

namespace {

// Objects of one entity filed under the keys of some look-ups, each answering with the lowest object
// key filed under its key, as the fetches do; and by the values of intID and sortOrder, whose highest
// is then at hand as a fetch sorted by the value finds it: the largest present value, 0 without one.
// A hit or a highest value whose filing went stale is filed again and looked up again.
template <class T, std::size_t kLooks>
class Filing {
public:
    using Ptr = std::shared_ptr<T>;
    using Keys = std::array<std::optional<std::string>, kLooks>;
    using KeysOf = Keys (*)(const T&, const std::string& nameKey);
    enum Number { intID, sortOrder, kNumbers };

    explicit Filing(KeysOf keysOf) : keysOf_(keysOf) {}

    void clear() {
        objects_.clear();
        for (auto& b : buckets_) b.clear();
        for (auto& n : numbers_) n.clear();
    }

    // Files the object under what it holds now, in place of what it held when filed last.
    void file(const Ptr& object, const std::string& nameKey) {
        if (!object) return;
        const std::int64_t key = object->objectID().key;
        if (auto it = objects_.find(key); it != objects_.end()) unfile(key, it->second);
        Filed filed{object, keysOf_(*object, nameKey), numbersOf(*object)};
        for (std::size_t look = 0; look < kLooks; ++look)
            if (filed.keys[look]) buckets_[look][*filed.keys[look]].insert(key);
        for (std::size_t n = 0; n < kNumbers; ++n)
            if (filed.numbers[n]) numbers_[n][*filed.numbers[n]].insert(key);
        objects_[key] = std::move(filed);
    }

    Ptr first(std::size_t look, const std::string& key, const std::string& nameKey) {
        for (;;) {
            auto bucket = buckets_[look].find(key);
            if (bucket == buckets_[look].end()) return nullptr;
            const Filed& filed = objects_.at(*bucket->second.begin());
            if (keysOf_(*filed.object, nameKey) == filed.keys) return filed.object;
            Ptr object = filed.object;
            file(object, nameKey);
        }
    }

    std::int64_t highest(Number n, const std::string& nameKey) {
        for (;;) {
            if (numbers_[n].empty()) return 0;
            auto top = std::prev(numbers_[n].end());
            const Filed& filed = objects_.at(*top->second.begin());
            if (numbersOf(*filed.object) == filed.numbers) return top->first;
            Ptr object = filed.object;
            file(object, nameKey);
        }
    }

private:
    using Numbers = std::array<std::optional<std::int64_t>, kNumbers>;
    struct Filed {
        Ptr object;
        Keys keys;
        Numbers numbers;
    };

    static Numbers numbersOf(const T& object) {
        if (object.isDeleted()) return {};
        return {object.intID(), object.sortOrder()};
    }

    void unfile(std::int64_t key, const Filed& filed) {
        auto drop = [key](auto& buckets, const auto& value) {
            auto bucket = buckets.find(value);
            if (bucket == buckets.end()) return;
            bucket->second.erase(key);
            if (bucket->second.empty()) buckets.erase(bucket);
        };
        for (std::size_t look = 0; look < kLooks; ++look)
            if (filed.keys[look]) drop(buckets_[look], *filed.keys[look]);
        for (std::size_t n = 0; n < kNumbers; ++n)
            if (filed.numbers[n]) drop(numbers_[n], *filed.numbers[n]);
    }

    KeysOf keysOf_;
    std::unordered_map<std::int64_t, Filed> objects_;  // by object key
    std::array<std::unordered_map<std::string, std::set<std::int64_t>>, kLooks> buckets_;
    std::array<std::map<std::int64_t, std::set<std::int64_t>>, kNumbers> numbers_;
};

std::optional<std::string> foldedText(const plat::store::ManagedObject& object, std::string_view attribute) {
    plat::store::Value value = object.valueForKey(attribute);
    if (const std::string* text = value.text()) return plat::text::foldForComparison(*text);
    return std::nullopt;
}

}  // namespace

// Every category and storage location of the default context, filed under the keys of the look-ups
// the item decoder makes, with exactly their tests: CategoryDAO::findVisibleCategoryByLocalizedName
// (saved = shouldBeSaved 1, hidden 0, the content language's name equal ignoring case and
// diacritics), findShippedCategoryByIntID (shipped 1, saved, that intID) and
// KITStorageLocationDAO::findStorageLocationByName (saved, the name so equal). New groups take the
// next intID and sortOrder over every group the context sees, as createCategory and
// createStorageLocation give them, without their walks. Made once per archive read, like the items'.
struct KITCodableDecodeHelper::GroupIndex : DecodeIndex {
    enum CategoryLook { visibleByName, shippedByNumber, kCategoryLooks };
    using Categories = Filing<KITCategory, kCategoryLooks>;
    using Locations = Filing<KITStorageLocation, 1>;

    void fill(const plat::store::ContextPtr& context) override {
        std::string error;
        for (const KITCategoryPtr& c :
             context->fetchAs<KITCategory>(plat::store::FetchRequest(KITCategory::kEntityName), &error))
            categories.file(c, nameKey);
        if (!error.empty()) kit_dao::printResultError(error);
        error.clear();
        for (const KITStorageLocationPtr& l :
             context->fetchAs<KITStorageLocation>(plat::store::FetchRequest(KITStorageLocation::kEntityName), &error))
            locations.file(l, nameKey);
        if (!error.empty()) kit_dao::printResultError(error);
    }

    void clearEntries() override {
        categories.clear();
        locations.clear();
    }

    KITCategoryPtr visibleCategory(const std::string& name) {
        return categories.first(visibleByName, plat::text::foldForComparison(name), nameKey);
    }
    KITCategoryPtr shippedCategory(std::int64_t intID) {
        return categories.first(shippedByNumber, std::to_string(intID), nameKey);
    }
    KITStorageLocationPtr location(const std::string& name) {
        return locations.first(0, plat::text::foldForComparison(name), nameKey);
    }

    KITCategoryPtr createCategory(const std::string& name) {
        KITCategoryPtr category = CategoryDAO::createNumberedCategory(
            name, kit_dao::nextNumber(categories.highest(Categories::intID, nameKey)),
            kit_dao::nextNumber(categories.highest(Categories::sortOrder, nameKey)), builtFor.lock());
        file(category);
        return category;
    }
    KITStorageLocationPtr createLocation(const std::string& name) {
        KITStorageLocationPtr location = KITStorageLocationDAO::createNumberedStorageLocation(
            name, kit_dao::nextNumber(locations.highest(Locations::intID, nameKey)),
            kit_dao::nextNumber(locations.highest(Locations::sortOrder, nameKey)), builtFor.lock());
        file(location);
        return location;
    }

    // After the decoder changed a group's numbers or flags.
    void file(const KITCategoryPtr& category) { categories.file(category, nameKey); }
    void file(const KITStorageLocationPtr& location) { locations.file(location, nameKey); }

private:
    static Categories::Keys categoryKeys(const KITCategory& c, const std::string& nameKey) {
        Categories::Keys keys;
        if (c.isDeleted() || c.shouldBeSaved() != true) return keys;
        if (c.hidden() == false) keys[visibleByName] = foldedText(c, nameKey);
        if (c.shipped() == true && c.intID()) keys[shippedByNumber] = std::to_string(*c.intID());
        return keys;
    }
    static Locations::Keys locationKeys(const KITStorageLocation& l, const std::string&) {
        Locations::Keys keys;
        if (l.isDeleted() || l.shouldBeSaved() != true) return keys;
        keys[0] = foldedText(l, "name");
        return keys;
    }

    Categories categories{&categoryKeys};
    Locations locations{&locationKeys};
};

// ---- reading ------------------------------------------------------------------------------------

struct HolidayListCodable::Key {};
struct EntryCodable::Key {};
struct EntryAmountCodable::Key {};

const ArchiveClass& HolidayListCodable::codableClass() {
    static const ArchiveClass c = ArchiveClass::make("HolidayListCodable");
    return c;
}
const ArchiveClass& EntryCodable::codableClass() {
    static const ArchiveClass c = ArchiveClass::make("EntryCodable");
    return c;
}
const ArchiveClass& EntryAmountCodable::codableClass() {
    static const ArchiveClass c = ArchiveClass::make("EntryAmountCodable");
    return c;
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
// Items the read made with a pending name: the name lives on the object, not in the store, so the
// default context's instance gets it when the read is kept.
std::vector<EntryPtr> madeWithPendingName;

plat::store::ContextPtr contextOfRead() { return readContext; }

void beginRead() {
    if (readsInProgress++ > 0) return;
    KITCoreDataHelper& helper = KITCoreDataHelper::shared();
    if (helper.defaultContext()->hasChanges()) helper.saveDefaultContextToPersistentStoreAndWait();
    plat::store::ContextPtr root = helper.rootSavingContext();
    if (!readContext || !readContext->isUsable() || readContext->parent() != root || readContext->hasChanges()) {
        KITCodableDecodeHelper::shared().emptyCaches();
        readContext = helper.newChildContextOfRootSavingContext();
    }
}

// Writes what the read made when `keep`, else drops it with its context and everything remembered of it.
void endRead(bool keep) {
    if (--readsInProgress > 0) return;
    if (!readContext) return;
    std::vector<EntryPtr> named = std::move(madeWithPendingName);
    madeWithPendingName.clear();
    if (keep) {
        std::string error;
        if (readContext->hasChanges() && !readContext->saveToPersistentStoreAndWait(&error))
            fmt::print("saving the imported list failed: {}\n", error);
        plat::store::ContextPtr main = KITCoreDataHelper::shared().defaultContext();
        for (const EntryPtr& entry : named)
            if (auto mine = std::dynamic_pointer_cast<Entry>(main->objectInContext(entry)))
                mine->setLocalizedNameNew(entry->localizedNameNew());
        return;
    }
    if (readContext->hasChanges()) fmt::print("list archive refused part-way: nothing of it is kept\n");
    KITCodableDecodeHelper::shared().emptyCaches();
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

std::optional<std::string> urlOf(const std::shared_ptr<Codable>& object) {
    if (auto item = std::dynamic_pointer_cast<EntryCodable>(object)) return item->originalUrl();
    if (auto amount = std::dynamic_pointer_cast<EntryAmountCodable>(object)) return amount->originalUrl();
    return std::nullopt;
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
    groups.prepare(contextOfRead());
    location = groups.location(*name);
    if (!location) location = groups.createLocation(*name);
    if (location) cache.storageLocationIncludingDefaultLocationForName[*name] = location;
    return location;
}

}  // namespace

plat::coding::ObjectPtr HolidayListCodable::initWithCoder(Decoder& c) {
    if (listsBeingRead > 0) return std::make_shared<HolidayListCodable>(Key{}, std::nullopt);
    ListBeingRead reading;
    std::optional<std::string> url;
    {
        // A list record decoded straight from a decoder is a read of its own.
        Read read;
        url = readList(c);
        read.keep = c.ok();
    }
    if (!c.ok()) url.reset();
    return std::make_shared<HolidayListCodable>(Key{}, std::move(url));
}

std::optional<std::string> HolidayListCodable::readList(Decoder& c) {
    const plat::store::ContextPtr context = contextOfRead();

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

    auto entriesUnder = [&c, &context](std::string_view key) {
        std::vector<EntryPtr> found;
        if (auto decoded = c.decodeSetOfObjects(key, {"EntryCodable"})) {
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
    if (auto decoded = c.decodeSetOfObjects("entryAmountsKey", {"EntryAmountCodable"})) {
        for (const auto& object : *decoded) {
            std::optional<std::string> url = urlOf(object);
            if (!url) continue;
            if (auto amount = context->existingObjectForURI<EntryAmount>(*url)) amounts.push_back(amount);
        }
    }
    list->addEntryAmounts(amounts);
    // Saved when the read ends well.
    return list->uriRepresentation();
}

plat::coding::ObjectPtr EntryCodable::initWithCoder(Decoder& c) {
    auto none = [] { return std::make_shared<EntryCodable>(Key{}, std::nullopt); };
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
    index.prepare(contextOfRead());
    EntryPtr entry;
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
        entry = EntryDAO::createNumberedEntry(name, category, weight, intID, contextOfRead());
        if (entry) {
            if (shipped) entry->setShipped(shipped);
            entry->setLocalizedNameNew(localizedNameNew);
            if (localizedNameNew) madeWithPendingName.push_back(entry);
            if (categoryKey) cache.visibleEntryForNameAndCatIntId[*categoryKey] = entry;
            // Creation puts the item into the default location, made on the way when there is none:
            // the group index must know it, for the next location's numbers and for records naming it.
            if (KITStorageLocationPtr fallback = entry->storageLocation()) cache.groupIndex().file(fallback);
        }
    }

    if (entry) {
        if (location) entry->setStorageLocation(location);
        // An item keeps a flag the record does not carry, a made one the model's default: a record
        // without "hiddenKey" must not take the item out of every list (where the next read would
        // not find it either and make another one).
        if (shouldBeSaved) entry->setShouldBeSaved(shouldBeSaved);
        if (hidden) entry->setHidden(hidden);
        if (edited) entry->setEdited(edited);
        if (reported) entry->setReported(reported);
        if (weight && *weight > 0) entry->setWeight(weight);
        entry->setNotes(notes);
        index.file(entry);
    } else {
        fmt::print("No entry saved for {} with category {} storage {}\n", *name, categoryName.value_or(""),
                   locationName.value_or(""));
    }

    if (!entry) return none();
    return std::make_shared<EntryCodable>(Key{}, entry->uriRepresentation());
}

plat::coding::ObjectPtr EntryAmountCodable::initWithCoder(Decoder& c) {
    auto none = [] { return std::make_shared<EntryAmountCodable>(Key{}, std::nullopt); };
    if (listsBeingRead == 0) return none();
    std::optional<std::int64_t> amount = c.decodeInteger("amountKey");
    std::optional<std::int64_t> amountPacked = c.decodeInteger("amountPackedKey");
    auto decoded = std::dynamic_pointer_cast<EntryCodable>(c.decodeObjectOfClasses("entryKey", {"EntryCodable"}));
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
    return std::make_shared<EntryAmountCodable>(Key{}, row->uriRepresentation());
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
    groups.prepare(contextOfRead());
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
    // The objects remembered came from the context of the last read; a read starts a new one.
    if (readsInProgress == 0) readContext.reset();
}

// ---- opening archives ---------------------------------------------------------------------------

plat::coding::ClassRegistry KITArchiveCoding::decodingClasses() {
    plat::coding::ClassRegistry classes;
    classes.add("HolidayListCodable", &HolidayListCodable::initWithCoder);
    classes.add("EntryCodable", &EntryCodable::initWithCoder);
    classes.add("EntryAmountCodable", &EntryAmountCodable::initWithCoder);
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

std::shared_ptr<HolidayListCodable> KITArchiveCoding::decodeList(Decoder& decoder, std::string_view key) {
    std::shared_ptr<HolidayListCodable> list;
    {
        Read read;
        list = std::dynamic_pointer_cast<HolidayListCodable>(decoder.decodeObjectOfClasses(key, {"HolidayListCodable"}));
        read.keep = decoder.ok();
    }
    if (decoder.ok()) return list;
    fmt::print("list archive refused: {}\n", decoder.error());
    return nullptr;
}

std::optional<std::vector<std::shared_ptr<HolidayListCodable>>> KITArchiveCoding::decodeListArray(
    Decoder& decoder, std::string_view key) {
    std::optional<std::vector<plat::coding::ObjectPtr>> decoded;
    {
        Read read;
        decoded = decoder.decodeArrayOfObjects(key, {"HolidayListCodable"});
        read.keep = decoder.ok();
    }
    if (!decoder.ok()) {
        fmt::print("list archive refused: {}\n", decoder.error());
        return std::nullopt;
    }
    if (!decoded) return std::nullopt;
    std::vector<std::shared_ptr<HolidayListCodable>> lists;
    lists.reserve(decoded->size());
    for (const auto& object : *decoded)
        if (auto list = std::dynamic_pointer_cast<HolidayListCodable>(object)) lists.push_back(list);
    return lists;
}
