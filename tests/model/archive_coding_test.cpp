// Lists written into keyed archives and read back into a store: the records, the matching of items,
// categories and locations in the reader's inventory, the caches, and archives from outside.
#include <plist/plist.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>

#include <fmt/format.h>

#include "foundation/localization.h"
#include "model/archive_coding.h"
#include "model/category_dao.h"
#include "model/entry_amount_dao.h"
#include "model/entry_dao.h"
#include "model/holiday_list_dao.h"
#include "model/kit_storage_location_dao.h"
#include "platform/coding/decoder.h"
#include "platform/coding/encoder.h"
#include "platform/coding/gzip.h"
#include "received_list_archive.h"
#include "support/model/dao_fixture.h"

namespace {

using plat::coding::Bytes;
using plat::coding::Decoder;
using plat::coding::Encoder;
using Date = plat::store::Date;

// Turns whole seconds into a store date, so 1704067200 gives 1 January 2024, 00:00 UTC. A date
// with a fraction needs the rest added, as the imported-archive test does with 500 milliseconds.
Date at(std::int64_t unixSeconds) { return Date(std::chrono::seconds(unixSeconds)); }

// The archive as a plain property list, read with libplist alone.
struct Parsed {
    // Stays null when libplist can't parse the bytes, so a test that relies on the tree should
    // assert root first; the accessors below would otherwise work on nothing.
    plist_t root = nullptr;
    explicit Parsed(const Bytes& b) {
        plist_from_bin(reinterpret_cast<const char*>(b.data()), static_cast<std::uint32_t>(b.size()), &root);
    }
    // Parsed owns the whole tree and frees it here. Every node the accessors return is borrowed
    // from that tree: none may be freed alone or used after the Parsed is gone. Copying is deleted
    // because two owners would free the same tree twice.
    ~Parsed() { plist_free(root); }
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;

    plist_t objects() const { return plist_dict_get_item(root, "$objects"); }
    // A UID in a keyed archive is an index into "$objects", so following a reference is a plain
    // array lookup. An index past the end gives null, not an error.
    plist_t object(std::uint64_t uid) const { return plist_array_get_item(objects(), static_cast<std::uint32_t>(uid)); }
    static std::uint64_t uid(plist_t n) {
        // libplist leaves v untouched when the node is not a UID, so such a node reads as 0. That
        // is also the index of the archive's null object, which is why value() reports both cases
        // as "null".
        std::uint64_t v = 0;
        plist_get_uid_val(n, &v);
        return v;
    }
    static std::string text(plist_t n) {
        // libplist hands out an allocated copy of the string, which must be freed here. For a node
        // that is not a string the pointer stays null and the result is empty text.
        char* s = nullptr;
        plist_get_string_val(n, &s);
        std::string out = s ? s : "";
        free(s);
        return out;
    }
    std::string className(plist_t record) const {
        // The class name takes two steps: the record's "$class" is a UID, and the object it leads
        // to holds "$classname". Objects that are not dictionaries, such as plain strings and
        // numbers, have no class and give an empty name, so records() passes over them.
        plist_t cls = plist_get_node_type(record) == PLIST_DICT ? plist_dict_get_item(record, "$class") : nullptr;
        return cls ? text(plist_dict_get_item(object(uid(cls)), "$classname")) : "";
    }
    // Collects the records by walking "$objects" once in index order. A record therefore counts
    // once however many references lead to it, and the size of the result shows whether a shared
    // object was written once or repeatedly.
    std::vector<plist_t> records(const std::string& cls) const {
        std::vector<plist_t> out;
        for (std::uint32_t i = 0; i < plist_array_get_size(objects()); ++i)
            if (className(object(i)) == cls) out.push_back(object(i));
        return out;
    }
    // The record's keys in archive order, without "$class".
    static std::vector<std::string> keys(plist_t record) {
        std::vector<std::string> out;
        // The iterator and each key are allocated by libplist and belong to the caller, hence the
        // two free calls. The value v is borrowed from the dictionary and must not be freed. A
        // null key marks the end of the dictionary.
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(record, &it);
        for (;;) {
            char* key = nullptr;
            plist_t v = nullptr;
            plist_dict_next_item(record, it, &key, &v);
            if (!key) break;
            if (std::string(key) != "$class") out.emplace_back(key);
            free(key);
        }
        free(it);
        return out;
    }
    // What a key of a record holds: "null", "true"/"false", "int:<n>", "real:<x>", "text:<s>" or the
    // class name of a record.
    std::string value(plist_t record, const char* key) const {
        plist_t ref = plist_dict_get_item(record, key);
        // A key that was never written and a key written with null are different results,
        // "<missing>" and "null". Tests of optional keys depend on telling them apart.
        if (!ref) return "<missing>";
        std::uint64_t u = uid(ref);
        // Index 0 of "$objects" is by convention the archive's null object, so a reference to it
        // means that the key was written without a value.
        if (u == 0) return "null";
        plist_t v = object(u);
        switch (plist_get_node_type(v)) {
            case PLIST_BOOLEAN: {
                std::uint8_t b = 0;
                plist_get_bool_val(v, &b);
                return b ? "true" : "false";
            }
            // Integers come out of libplist unsigned. The cast back to a signed type restores
            // negative numbers: a sort order of -4 arrives as 18446744073709551612 and is shown as
            // "int:-4".
            case PLIST_UINT: {
                std::uint64_t n = 0;
                plist_get_uint_val(v, &n);
                return "int:" + std::to_string(static_cast<std::int64_t>(n));
            }
            case PLIST_REAL: {
                double d = 0;
                plist_get_real_val(v, &d);
                // std::to_string prints six decimals, so a weight of 2350.5 must be expected as
                // "real:2350.500000".
                return "real:" + std::to_string(d);
            }
            case PLIST_STRING: return "text:" + text(v);
            default: return className(v);
        }
    }
    // Gives the first matching record in archive order, or null when there is none. The wanted
    // text uses the notation of value(), prefix included, for example "text:Tent".
    plist_t recordWith(const std::string& cls, const char* key, const std::string& want) const {
        for (plist_t r : records(cls))
            if (value(r, key) == want) return r;
        return nullptr;
    }
};

class ArchiveCodingTest : public DaoTest {
protected:
    void TearDown() override {
        // The decode helper is one shared instance whose caches hold pointers to store objects.
        // They are emptied before the base class takes down its part, so that no object of this
        // test is found by name in the next one.
        KITCodableDecodeHelper::shared().emptyCaches();
        DaoTest::TearDown();
    }

    // A saved inventory object, as the shipped data or the editors leave it.
    KITCategoryPtr savedCategory(const std::string& english, std::int64_t intID,
                                 std::optional<std::int64_t> sortOrder = std::nullopt) {
        auto c = category(english, intID);
        c->setSortOrder(sortOrder);
        return c;
    }
    EntryPtr savedItem(const std::string& english, const KITCategoryPtr& c, const KITStorageLocationPtr& l = nullptr) {
        auto e = item(english, c, l);
        // Gives the item the number after the highest one in the store, so items made one after
        // the other get different numbers. An archive carries this number under "intIDKey".
        e->setIntID(EntryDAO::highestIntID() + 1);
        return e;
    }
    // Adds only the amount row. It neither plans nor packs the item, so a test that wants the item
    // in those sets has to add it there itself; a row can thus say 3 of 3 packed while the packed
    // set stays empty.
    EntryAmountPtr amountRow(const HolidayListPtr& list, const EntryPtr& entry, std::int64_t amount,
                             std::int64_t packed) {
        auto row = ctx()->insert<EntryAmount>();
        row->setUuid(row->stableIdentifier());
        row->setEntry(entry);
        row->setAmount(amount);
        row->setAmountPacked(packed);
        list->addEntryAmountsObject(row);
        return row;
    }
    HolidayListPtr savedList(const std::string& name) {
        auto list = HolidayListDAO::createList();
        list->setName(name);
        list->setShouldBeSaved(true);
        return list;
    }

    // One list goes under the key "list", several go under "listsData_0", "listsData_1" and so on,
    // and the reader must ask for the same key. All lists pass through one archiver, which is what
    // lets an item planned in two lists end up as a single record.
    static Bytes archiveOf(const std::vector<HolidayListPtr>& lists) {
        Encoder coder;
        KITEntityArchiver archiver(coder);
        if (lists.size() == 1) {
            archiver.encodeObject("list", lists.front());
        } else {
            for (std::size_t i = 0; i < lists.size(); ++i)
                archiver.encodeObject("listsData_" + std::to_string(i), lists[i]);
        }
        return coder.encodedData();
    }
    static Bytes archiveOf(const HolidayListPtr& list) { return archiveOf(std::vector<HolidayListPtr>{list}); }

    // Reads the list under `key` as the list-archive reader does; none when nothing was imported.
    HolidayListPtr read(const Bytes& bytes, const std::string& key = "list") {
        HolidayListPtr list;
        // The import's messages are captured into lastOutput, replacing those of the previous
        // read. A test that looks at the messages of two reads has to copy the first text before
        // it reads again.
        lastOutput = printed([&] {
            Decoder decoder = KITArchiveCoding::openArchive(bytes);
            // decodeList returns a description of the import, not the stored list. The list itself
            // is looked up through the object URI in it, so a result without a URI counts as
            // nothing imported and gives null.
            auto decoded = KITArchiveCoding::decodeList(decoder, key);
            decoder.finishDecoding();
            if (decoded && decoded->originalUrl()) list = HolidayListDAO::findListByObjectURI(*decoded->originalUrl());
        });
        return list;
    }

    template <class T>
    std::size_t count() {
        return all<T>().size();
    }
    // Every object the store holds, per entity: an import that must change nothing leaves it equal.
    std::map<std::string, std::size_t> census() {
        // Counts objects only. An import that changed a value in an existing object would leave
        // the census equal, so tests that must rule this out also check the values or compare
        // snapshot().
        return {{"lists", count<HolidayList>()},
                {"items", count<Entry>()},
                {"amounts", count<EntryAmount>()},
                {"categories", count<KITCategory>()},
                {"locations", count<KITStorageLocation>()}};
    }
    static std::set<std::string> uris(const std::vector<EntryPtr>& entries) {
        // Items are compared by identity in the store and without regard to order, since the
        // planned and packed items are sets. Two items with the same name still count as different
        // here.
        std::set<std::string> out;
        for (const auto& e : entries) out.insert(e->uriRepresentation());
        return out;
    }
    static std::map<std::string, std::pair<std::int64_t, std::int64_t>> amountsByName(const HolidayListPtr& list) {
        std::map<std::string, std::pair<std::int64_t, std::int64_t>> out;
        for (const auto& row : list->entryAmounts()) {
            // Checks the way back from the row to its list as well, because the rows are reached
            // through the list and a missing or wrong back reference would otherwise go unnoticed.
            EXPECT_EQ(row->packList(), list);
            // The map is keyed by item name, so two rows of equally named items would collapse
            // into one entry. An unset amount shows as -1, which keeps it apart from a real 0.
            out[row->entry() ? row->entry()->localizedName().value_or("?") : "<no item>"] = {
                row->amount().value_or(-1), row->amountPacked().value_or(-1)};
        }
        return out;
    }

    std::string lastOutput;
};

// A trip with three items of two categories, two of them packed, and two amount rows.
struct Trip {
    // The tent and the stove are camping items kept in the garage. The socks belong to clothes and
    // have no location, so that one trip covers both kinds of item.
    KITCategoryPtr camping, clothes;
    KITStorageLocationPtr garage;
    EntryPtr tent, stove, socks;
    HolidayListPtr list;
};

// ---- writing ----

TEST_F(ArchiveCodingTest, RecordsCarryTheirKeysInOrderAndEachObjectOnce) {
    auto camping = savedCategory("Camping", 3, 8);
    camping->setShipped(true);
    auto garage = location("Garage");
    garage->setSortOrder(2);
    auto tent = savedItem("Tent", camping, garage);
    tent->setGermanName("Zelt");
    tent->setWeight(2350.5);
    tent->setNotes("two pegs missing");
    tent->setEdited(true);
    // The second item exists to show how missing relations are written; the tent next to it has
    // both a category and a location.
    auto loose = savedItem("Loose", nullptr);  // no category, no location
    loose->setLocalizedNameNew("Loose ends");
    auto list = savedList("Summer");
    list->setIconName("747-tag");
    list->setCreationDate(at(1704067200));
    list->setSortOrder(-4);
    list->addSelectedEntries({tent, loose});
    list->addPackedEntriesObject(tent);
    amountRow(list, tent, 2, 1);

    // Parsing with libplist instead of the project's own decoder keeps the check of the written
    // format independent: a mistake made alike in the encoder and decoder would pass a round trip
    // but not this test.
    Parsed p(archiveOf(list));
    ASSERT_NE(p.root, nullptr);
    // The planned set, the packed set and the amount row refer to one item record.
    EXPECT_EQ(p.records("HolidayList").size(), 1u);
    EXPECT_EQ(p.records("Entry").size(), 2u);
    EXPECT_EQ(p.records("EntryAmount").size(), 1u);
    // Categories and locations get no records of their own when a list is archived. Each item
    // record carries their names, numbers and sort orders inline, which is what a reader has to
    // match them by.
    EXPECT_TRUE(p.records("KITCategory").empty());
    EXPECT_TRUE(p.records("KITStorageLocation").empty());

    plist_t listRecord = p.records("HolidayList").front();
    // The vector comparison fixes the order of the keys as well as their names. Adding, renaming
    // or moving a key in the encoder fails here even if our own reader would still cope with it.
    EXPECT_EQ(
        Parsed::keys(listRecord),
        (std::vector<std::string>{"nameKey", "iconNameKey", "creationDateKey", "lastEditDateKey", "shouldBeSavedKey",
                                  "sortOrderKey", "startDateKey", "endDateKey", "freeTextKey", "notificationDateKey",
                                  "lastDisplayMode", "selectedEntriesKey", "packedEntriesKey", "entryAmountsKey"}));
    EXPECT_EQ(p.value(listRecord, "nameKey"), "text:Summer");
    EXPECT_EQ(p.value(listRecord, "creationDateKey"), "NSDate");
    EXPECT_EQ(p.value(listRecord, "shouldBeSavedKey"), "true");
    EXPECT_EQ(p.value(listRecord, "sortOrderKey"), "int:-4");
    EXPECT_EQ(p.value(listRecord, "startDateKey"), "null");
    // The test never sets the display mode, so 1 is the value a newly created list starts with.
    // The round-trip trip uses 0 to make a lost value visible.
    EXPECT_EQ(p.value(listRecord, "lastDisplayMode"), "int:1");
    EXPECT_EQ(p.value(listRecord, "selectedEntriesKey"), "NSSet");

    plist_t tentRecord = p.recordWith("Entry", "localizedNameKey", "text:Tent");
    ASSERT_NE(tentRecord, nullptr);
    EXPECT_EQ(Parsed::keys(tentRecord),
              (std::vector<std::string>{"germanNameKey", "englishNameKey", "turkishNameKey", "localizedNameKey",
                                        "intIDKey", "categoryShippedKey", "categoryIntIDKey",
                                        "categoryLocalizedNameKey", "categorySortOrder", "storageLocationName",
                                        "storageLocationSortOrder", "shippedKey", "shouldBeSavedKey", "hiddenKey",
                                        "editedKey", "reportedKey", "weightKey", "notesKey", "localizedNameNewKey"}));
    const std::map<std::string, std::string> tentValues = {{"germanNameKey", "text:Zelt"},
                                                           {"turkishNameKey", "null"},
                                                           {"categoryShippedKey", "true"},
                                                           {"categoryIntIDKey", "int:3"},
                                                           {"categoryLocalizedNameKey", "text:Camping"},
                                                           {"categorySortOrder", "int:8"},
                                                           {"storageLocationName", "text:Garage"},
                                                           {"storageLocationSortOrder", "int:2"},
                                                           {"editedKey", "true"},
                                                           {"reportedKey", "null"},
                                                           {"weightKey", "real:2350.500000"},
                                                           {"notesKey", "text:two pegs missing"},
                                                           {"localizedNameNewKey", "null"}};
    // Follows each expected key on its own and names it on failure, so that one wrong field is
    // reported as that field and not as an unequal record.
    for (const auto& [key, want] : tentValues) EXPECT_EQ(p.value(tentRecord, key.c_str()), want) << key;

    // Without category and location the optional keys are left out, the others hold null.
    plist_t looseRecord = p.recordWith("Entry", "localizedNameKey", "text:Loose");
    ASSERT_NE(looseRecord, nullptr);
    auto looseKeys = Parsed::keys(looseRecord);
    // These three keys must be absent altogether, whereas "categoryShippedKey" and
    // "categoryLocalizedNameKey" below are present with null. A reader can therefore meet both
    // forms of "no category" in one record.
    for (const char* key : {"categorySortOrder", "storageLocationName", "storageLocationSortOrder"})
        EXPECT_EQ(std::count(looseKeys.begin(), looseKeys.end(), key), 0) << key;
    EXPECT_EQ(p.value(looseRecord, "categoryShippedKey"), "null");
    EXPECT_EQ(p.value(looseRecord, "categoryLocalizedNameKey"), "null");
    EXPECT_EQ(p.value(looseRecord, "localizedNameNewKey"), "text:Loose ends");

    plist_t rowRecord = p.records("EntryAmount").front();
    EXPECT_EQ(Parsed::keys(rowRecord), (std::vector<std::string>{"amountKey", "amountPackedKey", "entryKey"}));
    // Compares references, not contents: the UID in the amount row must equal the UID of the
    // packed set's only member. Equal contents in two records would not do, because a reader could
    // then make two items of them.
    EXPECT_EQ(Parsed::uid(plist_dict_get_item(rowRecord, "entryKey")),
              Parsed::uid(plist_array_get_item(
                  plist_dict_get_item(p.object(Parsed::uid(plist_dict_get_item(listRecord, "packedEntriesKey"))),
                                      "NS.objects"),
                  0)));
}

TEST_F(ArchiveCodingTest, CategoryAndLocationRecordsUseTheirOwnKeys) {
    auto camping = savedCategory("Camping", 3, 8);
    camping->setGermanName("Zelten");
    camping->setDuplicated(true);
    auto garage = location("Garage");
    garage->setIntID(5);
    garage->setDefaultStorageLocation(false);

    Encoder coder;
    KITEntityArchiver archiver(coder);
    // Categories and locations are passed to the archiver directly here, since archiving a list
    // writes no records for them.
    EXPECT_TRUE(archiver.encodeObject("category", camping));
    EXPECT_TRUE(archiver.encodeObject("location", garage));
    // A null object is accepted and reported as success; the record counts below show that it adds
    // neither a category nor a location.
    EXPECT_TRUE(archiver.encodeObject("nothing", nullptr));
    Parsed p(coder.encodedData());

    ASSERT_EQ(p.records("KITCategory").size(), 1u);
    plist_t c = p.records("KITCategory").front();
    EXPECT_EQ(Parsed::keys(c),
              (std::vector<std::string>{"germanNameKey", "englishNameKey", "turkishNameKey", "localizedNameKey",
                                        "intIDKey", "shippedKey", "shouldBeSavedKey", "hiddenKey", "editedKey",
                                        "reportedKey", "duplicatedKey", "sortOrderKey", "localizedNameNewKey"}));
    EXPECT_EQ(p.value(c, "localizedNameKey"), "text:Camping");
    EXPECT_EQ(p.value(c, "duplicatedKey"), "true");
    EXPECT_EQ(p.value(c, "sortOrderKey"), "int:8");

    ASSERT_EQ(p.records("KITStorageLocation").size(), 1u);
    plist_t l = p.records("KITStorageLocation").front();
    // Location records use bare names such as "name" and "intID", while category records use names
    // ending in "Key", apart from the entity's own class. Code that reads both kinds can't share
    // one set of key names.
    EXPECT_EQ(Parsed::keys(l), (std::vector<std::string>{"name", "intID", "shouldBeSaved", "duplicated", "sortOrder",
                                                         "defaultStorageLocation"}));
    EXPECT_EQ(p.value(l, "intID"), "int:5");
    EXPECT_EQ(p.value(l, "defaultStorageLocation"), "false");
    // An unset flag is written as null and a flag set to false as false, as the default-location
    // flag above shows. The reader can thus tell "unknown" from "no".
    EXPECT_EQ(p.value(l, "duplicated"), "null");
}

// ---- reading our own archives ----

class ArchiveRoundTripTest : public ArchiveCodingTest {
protected:
    Trip trip() {
        Trip t;
        t.camping = savedCategory("Camping", 1, 4);
        t.clothes = savedCategory("Clothes", 2, 2);
        t.garage = location("Garage");
        t.tent = savedItem("Tent", t.camping, t.garage);
        t.tent->setWeight(2350.5);
        t.tent->setNotes("two pegs missing");
        t.stove = savedItem("Stove", t.camping, t.garage);
        t.socks = savedItem("Socks", t.clothes);
        // Several values are chosen to differ from what a fresh list would have, among them
        // display mode 0 and sort order 7. The first shows that a value travels, the second that
        // the archived order is ignored.
        t.list = savedList("Summer");
        t.list->setIconName("1188-fish-toolbar");
        t.list->setCreationDate(at(1704067200));
        t.list->setLastEditDate(at(1704153600));
        t.list->setStartDate(at(1719792000));
        t.list->setEndDate(at(1720396800));
        t.list->setFreeText("hut on the second night");
        t.list->setNotificationDate(at(1719705600));
        t.list->setLastDisplayMode(0);
        t.list->setSortOrder(7);
        t.list->addSelectedEntries({t.tent, t.stove, t.socks});
        // The socks are planned but neither packed nor given an amount row. An import that packs
        // everything, or invents rows for planned items, is caught by this one item.
        t.list->addPackedEntries({t.tent, t.stove});
        amountRow(t.list, t.tent, 2, 1);
        amountRow(t.list, t.stove, 1, 0);
        // Saves before the test goes on, so that later checks for pending changes see only what
        // the import left behind.
        EXPECT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
        return t;
    }
};

TEST_F(ArchiveRoundTripTest, AListReadBackMatchesTheReadersItemsAndIsSaved) {
    Trip t = trip();
    const std::size_t itemsBefore = count<Entry>();
    // Taken before the read, because the imported copy becomes the lowest list itself. Asking
    // afterwards would compare the copy's order with a number derived from it.
    const double lowest = HolidayListDAO::lowestSortOrder();

    HolidayListPtr copy = read(archiveOf(t.list));
    ASSERT_NE(copy, nullptr) << lastOutput;
    EXPECT_NE(copy, t.list);
    EXPECT_EQ(copy->name(), "Summer");
    EXPECT_EQ(copy->iconName(), "1188-fish-toolbar");
    EXPECT_EQ(copy->creationDate(), t.list->creationDate());
    EXPECT_EQ(copy->lastEditDate(), t.list->lastEditDate());
    EXPECT_EQ(copy->startDate(), t.list->startDate());
    EXPECT_EQ(copy->endDate(), t.list->endDate());
    EXPECT_EQ(copy->freeText(), "hut on the second night");
    EXPECT_EQ(copy->notificationDate(), t.list->notificationDate());
    EXPECT_EQ(copy->lastDisplayMode(), 0);
    EXPECT_EQ(copy->shouldBeSaved(), true);
    // A new identity and a place before every other list; the archived order is not taken.
    EXPECT_EQ(copy->sortOrder(), lowest - 1);
    ASSERT_TRUE(copy->uuid().has_value());
    EXPECT_NE(copy->uuid(), t.list->uuid());

    // The reader's own items, planned and packed, with new amount rows.
    EXPECT_EQ(count<Entry>(), itemsBefore);
    // The archive is read back into the store that wrote it, so each record must resolve to the
    // item already there. The URIs prove that the same objects are used, and the unchanged item
    // count proves that no twins were made.
    EXPECT_EQ(uris(copy->selectedEntries()), uris({t.tent, t.stove, t.socks}));
    EXPECT_EQ(uris(copy->packedEntries()), uris({t.tent, t.stove}));
    EXPECT_EQ(amountsByName(copy),
              (std::map<std::string, std::pair<std::int64_t, std::int64_t>>{{"Tent", {2, 1}}, {"Stove", {1, 0}}}));
    // Rows belong to one list, so the copy needs new ones. If an imported row reused the
    // identifier of an original row, the two lists could no longer be told apart by their rows.
    for (const auto& row : copy->entryAmounts()) {
        EXPECT_TRUE(row->uuid().has_value());
        for (const auto& old : t.list->entryAmounts()) EXPECT_NE(row->uuid(), old->uuid());
    }
    EXPECT_EQ(amountsByName(t.list).size(), 2u);  // the original keeps its rows

    // Everything is in the store already: nothing is left pending, and a restart still has it.
    EXPECT_FALSE(ctx()->hasChanges());
    // The identifier is copied out before the restart, and the list is then looked up afresh. This
    // shows that the data came from the persistent store and not from objects still in memory.
    const std::string uuid = *copy->uuid();
    restart();
    HolidayListPtr again = HolidayListDAO::findListByUuid(uuid);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->selectedEntriesCount(), 3u);
    EXPECT_EQ(again->packedEntriesCount(), 2u);
    EXPECT_EQ(again->entryAmounts().size(), 2u);
}

TEST_F(ArchiveRoundTripTest, AnEmptyInventoryGetsTheItemsWithTheirCategoriesAndLocation) {
    Trip t = trip();
    // These changes are made after trip() saved, and the archive is taken from the live objects,
    // so it carries them although they were not saved. clearStore() then removes the whole
    // inventory and the import has to make everything.
    t.socks->setLocalizedNameNew("Wool socks");
    t.socks->setHidden(false);
    t.socks->setReported(true);
    t.tent->setShipped(true);
    Bytes bytes = archiveOf(t.list);
    clearStore();

    HolidayListPtr copy = read(bytes);
    ASSERT_NE(copy, nullptr) << lastOutput;
    EXPECT_EQ(count<Entry>(), 3u);
    EXPECT_EQ(count<KITCategory>(), 2u);
    EXPECT_EQ(amountsByName(copy),
              (std::map<std::string, std::pair<std::int64_t, std::int64_t>>{{"Tent", {2, 1}}, {"Stove", {1, 0}}}));
    EXPECT_EQ(copy->packedEntriesCount(), 2u);

    EntryPtr tent = EntryDAO::findVisibleEntryByLocalizedNameInAnyCategory(std::string("Tent"));
    ASSERT_NE(tent, nullptr);
    EXPECT_TRUE(copy->selectedEntriesContains(tent));
    EXPECT_EQ(tent->weight(), 2350.5);
    EXPECT_EQ(tent->notes(), "two pegs missing");
    EXPECT_EQ(tent->intID(), t.tent->intID());
    EXPECT_EQ(tent->shipped(), true);
    ASSERT_NE(tent->category(), nullptr);
    EXPECT_EQ(tent->category()->englishName(), "Camping");
    EXPECT_EQ(tent->category()->sortOrder(), 4);
    ASSERT_NE(tent->storageLocation(), nullptr);
    EXPECT_EQ(tent->storageLocation()->name(), "Garage");

    // An item without a location name keeps the default location its creation gave it; the
    // pending name travels with it.
    EntryPtr socks = EntryDAO::findVisibleEntryByLocalizedNameInAnyCategory(std::string("Socks"));
    ASSERT_NE(socks, nullptr);
    // The socks' record names no location, so they stay in the default location that item creation
    // assigns. The tent above shows the other path, where the archived name "Garage" decides.
    ASSERT_NE(socks->storageLocation(), nullptr);
    EXPECT_EQ(socks->storageLocation()->defaultStorageLocation(), true);
    EXPECT_EQ(socks->localizedNameNew(), "Wool socks");
    EXPECT_EQ(socks->reported(), true);
    EXPECT_NE(lastOutput.find("No entry with name Tent for cat Camping -> create it"), std::string::npos);
    EXPECT_NE(lastOutput.find("entry decoder: no cat with name Clothes -> create it"), std::string::npos);

    // The same archive again: a second list with rows of its own, no second item.
    HolidayListPtr second = read(bytes);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, copy);
    EXPECT_EQ(count<Entry>(), 3u);
    EXPECT_EQ(count<KITCategory>(), 2u);
    // Each of the two lists has rows for the tent and the stove, 2 + 2 = 4. Items and categories
    // keep their earlier counts because the second read finds them in the store.
    EXPECT_EQ(count<EntryAmount>(), 4u);
    EXPECT_EQ(uris(second->selectedEntries()), uris(copy->selectedEntries()));
}

TEST_F(ArchiveRoundTripTest, AnItemSharedByTwoListsIsOneRecordAndOneItem) {
    Trip t = trip();
    auto winter = savedList("Winter");
    winter->addSelectedEntries({t.tent, t.socks});
    amountRow(winter, t.tent, 3, 3);
    Bytes bytes = archiveOf(std::vector<HolidayListPtr>{t.list, winter});
    Parsed p(bytes);
    // The tent and the socks are planned in both lists, yet the archive holds three item records:
    // tent, stove and socks.
    EXPECT_EQ(p.records("Entry").size(), 3u);
    EXPECT_EQ(p.records("HolidayList").size(), 2u);
    clearStore();

    HolidayListPtr summer, winterCopy;
    lastOutput = printed([&] {
        // Both lists are read through one decoder, as an archive of several lists is meant to be
        // used. The shared tent record is then met twice within the same read and must lead to one
        // object.
        Decoder decoder = KITArchiveCoding::openArchive(bytes);
        auto a = KITArchiveCoding::decodeList(decoder, "listsData_0");
        auto b = KITArchiveCoding::decodeList(decoder, "listsData_1");
        ASSERT_TRUE(a && a->originalUrl() && b && b->originalUrl());
        summer = HolidayListDAO::findListByObjectURI(*a->originalUrl());
        winterCopy = HolidayListDAO::findListByObjectURI(*b->originalUrl());
    });
    ASSERT_TRUE(summer && winterCopy) << lastOutput;
    EXPECT_EQ(count<Entry>(), 3u);
    auto tentIn = [](const HolidayListPtr& l) {
        for (const auto& e : l->selectedEntries())
            if (e->englishName() == "Tent") return e;
        return EntryPtr();
    };
    ASSERT_NE(tentIn(summer), nullptr);
    // The comparison is by pointer: both lists must hold the very same item object, not two items
    // that happen to share a name.
    EXPECT_EQ(tentIn(summer), tentIn(winterCopy));
    EXPECT_EQ(amountsByName(winterCopy),
              (std::map<std::string, std::pair<std::int64_t, std::int64_t>>{{"Tent", {3, 3}}}));
    // Created once for both lists.
    std::size_t creations = 0;
    // Counts how often the message occurs, searching on from one character past the last hit. Two
    // creations would mean that the second list did not recognise the item made for the first.
    for (std::size_t at = lastOutput.find("No entry with name Tent"); at != std::string::npos;
         at = lastOutput.find("No entry with name Tent", at + 1))
        ++creations;
    EXPECT_EQ(creations, 1u);
}

TEST_F(ArchiveRoundTripTest, AGermanWriterIsReadByAnEnglishReaderThroughShippedNumbersAndGermanNames) {
    // The shipped inventory in both languages; the German writer's records name them in German.
    auto hygiene = savedCategory("Toiletries", 12);
    hygiene->setGermanName("Körperpflege");
    hygiene->setShipped(true);
    auto brush = savedItem("Toothbrush", hygiene);
    brush->setGermanName("Zahnbürste");
    brush->setShipped(true);
    auto list = savedList("Reise");
    list->addSelectedEntriesObject(brush);
    amountRow(list, brush, 2, 0);
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());

    // The localized names are worked out while the archive is written, so the language has to be
    // switched before archiveOf(). It is set back to English before reading, which makes writer
    // and reader disagree on every name.
    KITLanguageManager::setSharedForTesting(KITLanguage::german);
    Bytes bytes = archiveOf(list);
    Parsed p(bytes);
    EXPECT_EQ(p.value(p.records("Entry").front(), "localizedNameKey"), "text:Zahnbürste");
    EXPECT_EQ(p.value(p.records("Entry").front(), "categoryLocalizedNameKey"), "text:Körperpflege");

    KITLanguageManager::setSharedForTesting(KITLanguage::english);
    auto before = census();
    HolidayListPtr copy = read(bytes);
    ASSERT_NE(copy, nullptr) << lastOutput;
    EXPECT_EQ(uris(copy->selectedEntries()), uris({brush}));
    EXPECT_EQ(amountsByName(copy),
              (std::map<std::string, std::pair<std::int64_t, std::int64_t>>{{"Toothbrush", {2, 0}}}));
    // The message shows which path was taken: the category was recognised as a shipped one.
    // Without that, "Körperpflege" would look like an unknown name to an English reader and could
    // end up as a second category.
    EXPECT_NE(lastOutput.find("Found shipped category "), std::string::npos);
    auto after = census();
    EXPECT_EQ(after["items"], before["items"]);
    EXPECT_EQ(after["categories"], before["categories"]);
    // Matching through the German name must not write that name into the English field of the
    // reader's own item.
    EXPECT_EQ(brush->englishName(), "Toothbrush");
}

TEST_F(ArchiveRoundTripTest, ACategoryIsCreatedOnceAndReusedByTheNextArchive) {
    auto bouldering = savedCategory("Bouldering", 1, 5);
    auto chalk = savedItem("Chalk", bouldering);
    auto brush = savedItem("Brush", bouldering);
    auto tape = savedItem("Tape", bouldering);
    auto first = savedList("Font");
    first->addSelectedEntries({chalk, brush});
    auto second = savedList("Frankenjura");
    second->addSelectedEntriesObject(tape);
    // Both archives are made before the store is cleared, since they are built from objects that
    // clearStore() removes.
    Bytes a = archiveOf(first), b = archiveOf(second);
    clearStore();

    ASSERT_NE(read(a), nullptr);
    std::string output = lastOutput;
    // Opening the second archive empties the caches, so the category made by the first read has to
    // be found in the store itself. Chalk, brush and tape then end up in one category, which
    // explains the entry count of 3.
    ASSERT_NE(read(b), nullptr);
    output += lastOutput;
    auto categories = all<KITCategory>();
    ASSERT_EQ(categories.size(), 1u);
    EXPECT_EQ(categories.front()->entriesCount(), 3u);
    EXPECT_EQ(categories.front()->sortOrder(), 5);
    std::size_t creations = 0;
    for (std::size_t at = output.find("no cat with name Bouldering"); at != std::string::npos;
         at = output.find("no cat with name Bouldering", at + 1))
        ++creations;
    EXPECT_EQ(creations, 1u) << output;
}

// The caches are emptied when an archive is opened; a reader that opens its decoder itself still
// never gets a deleted object back from them.
TEST_F(ArchiveRoundTripTest, ADeletedCategoryOrItemRememberedFromAnEarlierImportIsNotReused) {
    auto bouldering = savedCategory("Bouldering", 1);
    auto garage = location("Garage");
    auto chalk = savedItem("Chalk", bouldering, garage);
    auto list = savedList("Font");
    list->addSelectedEntriesObject(chalk);
    Bytes bytes = archiveOf(list);
    clearStore();

    // Runs the same deletion twice, once with the caches emptied on opening and once with the
    // remembered objects still in them. Only the second pass exercises the check for deleted
    // objects in the caches.
    for (bool emptiedOnOpen : {true, false}) {
        SCOPED_TRACE(emptiedOnOpen ? "opened for list reading" : "decoder opened by hand");
        ASSERT_NE(read(bytes), nullptr);
        auto& cache = KITCodableDecodeHelper::shared();
        // Makes sure that the first read really filled both caches. Without these two assertions
        // the test would pass even if nothing had been remembered.
        ASSERT_EQ(cache.visibleCatForName.count("Bouldering"), 1u);
        ASSERT_EQ(cache.storageLocationIncludingDefaultLocationForName.count("Garage"), 1u);
        KITCategoryPtr remembered = cache.visibleCatForName["Bouldering"];
        KITStorageLocationPtr rememberedLocation = cache.storageLocationIncludingDefaultLocationForName["Garage"];

        // The user deletes the category with its item, and the location with it.
        printed([&] { CategoryDAO::deleteCategory(remembered); });
        ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
        ASSERT_TRUE(remembered->isDeleted());
        ASSERT_TRUE(rememberedLocation->isDeleted());

        HolidayListPtr copy;
        if (emptiedOnOpen) {
            copy = read(bytes);
        } else {
            lastOutput = printed([&] {
                // Builds the decoder by hand to leave out the emptying of the caches. The class
                // names ending in "Codable" have to be mapped here as well, since this path goes
                // round openArchive().
                Decoder decoder(bytes, KITArchiveCoding::decodingClasses(), KITArchiveCoding::limits());
                decoder.setClass("HolidayListCodable", "HolidayList");
                decoder.setClass("EntryCodable", "Entry");
                decoder.setClass("EntryAmountCodable", "EntryAmount");
                auto decoded = KITArchiveCoding::decodeList(decoder, "list");
                if (decoded && decoded->originalUrl())
                    copy = HolidayListDAO::findListByObjectURI(*decoded->originalUrl());
            });
        }
        ASSERT_NE(copy, nullptr) << lastOutput;
        ASSERT_EQ(copy->selectedEntriesCount(), 1u);
        EntryPtr item = copy->selectedEntries().front();
        EXPECT_FALSE(item->isDeleted());
        ASSERT_NE(item->category(), nullptr);
        EXPECT_FALSE(item->category()->isDeleted());
        // The new category must be another object than the remembered one, even though the name is
        // the same and the cache may still hold the old pointer.
        EXPECT_NE(item->category(), remembered);
        ASSERT_NE(item->storageLocation(), nullptr);
        EXPECT_EQ(item->storageLocation()->name(), "Garage");
        EXPECT_FALSE(item->storageLocation()->isDeleted());
        EXPECT_EQ(CategoryDAO::fetchAllCategories().size(), 1u);
        clearStore();
    }
}

// An item of the reader's inventory takes the flags its record carries and keeps those it does not.
TEST_F(ArchiveRoundTripTest, AMatchedItemTakesOnlyTheFlagsItsRecordCarries) {
    // The archived fields are what the writer's record says, with nullopt for a value that was
    // never set. The last two fields are what the reader's item must show after the import.
    struct Row {
        const char* name;
        std::optional<bool> archivedHidden, archivedSaved, archivedEdited;
        bool visibleAfter;
        std::optional<bool> editedAfter;
    };
    // The reader's item starts visible, saved and not edited in every row. The first row must
    // leave it so, the second hides it and marks it edited, and the third carries an unset edited
    // flag, which must not disturb the reader's false.
    const Row rows[] = {
        {"record without flags", std::nullopt, std::nullopt, std::nullopt, true, false},
        {"record hides the item", true, true, true, false, true},
        {"record keeps it visible", false, true, false, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        clearStore();
        auto camping = savedCategory("Camping", 1);
        auto tent = savedItem("Tent", camping);
        tent->setNotes("mine");
        auto list = savedList("Summer");
        list->addSelectedEntriesObject(tent);
        // The writer's values, then the reader's own.
        tent->setHidden(row.archivedHidden);
        tent->setShouldBeSaved(row.archivedSaved);
        tent->setEdited(row.archivedEdited);
        tent->setNotes(std::nullopt);
        Bytes bytes = archiveOf(list);
        // Writer and reader share one item here: it is given the writer's values, archived, and
        // then set back to the reader's. What differs after the read can only have come from the
        // archive.
        tent->setHidden(false);
        tent->setShouldBeSaved(true);
        tent->setEdited(false);
        tent->setNotes("mine");
        ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());

        HolidayListPtr copy = read(bytes);
        ASSERT_NE(copy, nullptr) << lastOutput;
        EXPECT_EQ(uris(copy->selectedEntries()), uris({tent}));
        EXPECT_EQ(count<Entry>(), 1u);
        EXPECT_EQ(EntryDAO::fetchVisibleEntries().size(), row.visibleAfter ? 1u : 0u);
        EXPECT_EQ(tent->edited(), row.editedAfter);
        EXPECT_EQ(tent->shouldBeSaved(), true);
        // Notes always follow the record, also to none.
        EXPECT_EQ(tent->notes(), std::nullopt);
    }
}

TEST_F(ArchiveRoundTripTest, ArchivedSortOrdersOverwriteTheReadersOwn) {
    auto camping = savedCategory("Camping", 1, 3);
    auto garage = location("Garage");
    garage->setSortOrder(1);
    auto tent = savedItem("Tent", camping, garage);
    auto list = savedList("Summer");
    list->addSelectedEntriesObject(tent);
    Bytes bytes = archiveOf(list);  // category 3, location 1
    // The orders are changed after the archive was made, the category from 3 to 9 and the location
    // from 1 to 8. The import has to bring back 3 and 1, in the existing objects and without
    // making new ones.
    camping->setSortOrder(9);
    garage->setSortOrder(8);
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());

    ASSERT_NE(read(bytes), nullptr);
    EXPECT_EQ(camping->sortOrder(), 3);
    EXPECT_EQ(garage->sortOrder(), 1);
    EXPECT_EQ(count<KITCategory>(), 1u);
    EXPECT_EQ(count<KITStorageLocation>(), 1u);
}

// A list whose record holds a category and storage locations among its planned items: the location
// records find or create their location, and none of them becomes an item of the list.
TEST_F(ArchiveRoundTripTest, LocationRecordsFindOrCreateTheirLocationAndGiveNoObject) {
    auto camping = savedCategory("Camping", 1);
    auto tent = savedItem("Tent", camping);
    auto list = savedList("Summer");
    list->addSelectedEntriesObject(tent);
    auto garage = location("Garage");
    garage->setSortOrder(6);
    auto attic = location("Attic");
    attic->setIntID(77);
    attic->setDuplicated(true);
    auto unnamed = location("");

    struct ListWithExtras : plat::coding::Codable {
        KITEntityArchiver* archiver = nullptr;
        HolidayListPtr list;
        std::vector<plat::store::ObjectPtr> extras;
        const plat::coding::ArchiveClass& archiveClass() const override {
            static const auto c = plat::coding::ArchiveClass::make("HolidayList", {"NSManagedObject"});
            return c;
        }
        void encodeWithCoder(Encoder& coder) const override {
            // Writes the ordinary list fields first and then gives "selectedEntriesKey" again, now
            // with the tent and the extras. The members come from the same archiver, so the tent
            // is still the one record the rest of the archive refers to.
            archiver->encodeWithCoder(*list);
            std::vector<const plat::coding::Codable*> members = {archiver->record(list->selectedEntries().front())};
            for (const auto& o : extras) members.push_back(archiver->record(o));
            coder.encodeSet("selectedEntriesKey", members);
        }
    };
    Encoder coder;
    KITEntityArchiver archiver(coder);
    ListWithExtras root;
    root.archiver = &archiver;
    root.list = list;
    root.extras = {camping, garage, attic, unnamed};
    coder.encodeObject("list", &root);
    Bytes bytes = coder.encodedData();

    // The reader has the garage (in another order), but neither the attic nor the unnamed place.
    ctx()->deleteObject(attic);
    ctx()->deleteObject(unnamed);
    garage->setSortOrder(2);
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    auto before = census();

    HolidayListPtr copy = read(bytes);
    ASSERT_NE(copy, nullptr) << lastOutput;
    // Only the tent may be planned in the copy. The category and the locations in the set have
    // their effect on the inventory but must not show up as items.
    EXPECT_EQ(uris(copy->selectedEntries()), uris({tent}));
    EXPECT_EQ(garage->sortOrder(), 6);
    KITStorageLocationPtr newAttic = KITStorageLocationDAO::findStorageLocationByName(std::string("Attic"));
    ASSERT_NE(newAttic, nullptr);
    EXPECT_EQ(newAttic->intID(), 77);
    EXPECT_EQ(newAttic->duplicated(), true);
    EXPECT_NE(lastOutput.find("no storage with name Attic -> create it"), std::string::npos);
    auto after = census();
    EXPECT_EQ(after["locations"], before["locations"] + 1);  // the attic; no unnamed place
    EXPECT_EQ(after["categories"], before["categories"]);
    EXPECT_EQ(after["items"], before["items"]);
}

// ---- archives from outside ----

Bytes fixture(const char* name) {
    // A file that can't be opened yields empty bytes and no error, so the caller has to check for
    // emptiness; otherwise a missing fixture would look like a refused archive.
    std::ifstream in(std::string(KITLIST_TEST_FIXTURES) + "/model/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(ArchiveCodingTest, AnArchiveWrittenByAnotherWriterIsImported) {
    Bytes bytes = fixture("plistlib_two_items.kit3");
    ASSERT_FALSE(bytes.empty());
    clearStore();

    HolidayListPtr list = read(bytes);
    ASSERT_NE(list, nullptr) << lastOutput;
    EXPECT_EQ(list->name(), "Alpen 2025");
    EXPECT_EQ(list->iconName(), "1188-fish-toolbar");
    EXPECT_EQ(list->creationDate(), at(1735689600));
    // The half second shows that dates keep their fraction and are not cut to whole seconds on the
    // way in.
    EXPECT_EQ(list->lastEditDate(), at(1735776000) + std::chrono::milliseconds(500));
    EXPECT_EQ(list->startDate(), at(1751328000));
    EXPECT_EQ(list->endDate(), at(1751932800));
    EXPECT_EQ(list->notificationDate(), std::nullopt);
    EXPECT_EQ(list->freeText(), "Hütte über Nacht");
    EXPECT_EQ(list->lastDisplayMode(), 0);
    EXPECT_EQ(list->shouldBeSaved(), true);
    // The store was empty, so the place before every other list comes out as -1. The archived
    // order plays no part in it.
    EXPECT_EQ(list->sortOrder(), -1);

    EXPECT_EQ(amountsByName(list), (std::map<std::string, std::pair<std::int64_t, std::int64_t>>{
                                       {"Stirnlampe", {2, 2}}, {"Biwaksack", {1, 0}}}));
    ASSERT_EQ(list->selectedEntriesCount(), 2u);
    ASSERT_EQ(list->packedEntriesCount(), 1u);
    EntryPtr lamp = list->packedEntries().front();
    EXPECT_EQ(lamp->englishName(), "Stirnlampe");  // created in the reader's content language
    EXPECT_EQ(lamp->germanName(), std::nullopt);
    EXPECT_EQ(lamp->intID(), 501);
    EXPECT_EQ(lamp->weight(), 85.5);
    EXPECT_EQ(lamp->notes(), "Batterien prüfen");
    EXPECT_EQ(lamp->edited(), true);
    EXPECT_EQ(lamp->reported(), false);
    EXPECT_EQ(lamp->shipped(), false);
    ASSERT_TRUE(lamp->category() && lamp->storageLocation());
    EXPECT_EQ(lamp->category()->englishName(), "Beleuchtung");
    EXPECT_EQ(lamp->category()->sortOrder(), 7);
    EXPECT_EQ(lamp->storageLocation()->name(), "Keller");
    EXPECT_EQ(lamp->storageLocation()->sortOrder(), 4);
    // The items come from a set, so their order is not relied on. The lamp was identified as the
    // only packed item, and whatever else is planned must be the bivouac sack, sharing the lamp's
    // category and location objects.
    for (const auto& e : list->selectedEntries()) {
        if (e == lamp) continue;
        EXPECT_EQ(e->englishName(), "Biwaksack");
        EXPECT_EQ(e->localizedNameNew(), "Biwaksack leicht");
        EXPECT_EQ(e->notes(), std::nullopt);
        EXPECT_EQ(e->category(), lamp->category());
        EXPECT_EQ(e->storageLocation(), lamp->storageLocation());
    }
    EXPECT_EQ(census(), (std::map<std::string, std::size_t>{
                            {"lists", 1}, {"items", 2}, {"amounts", 2}, {"categories", 1}, {"locations", 2}}));
    // (the second location is the default one that item creation makes first)
    EXPECT_FALSE(ctx()->hasChanges());
}

// Archives that are broken or shaped unlike any list archive import nothing and crash nothing.
TEST_F(ArchiveRoundTripTest, HostileArchivesImportNothing) {
    Trip t = trip();
    const Bytes good = archiveOf(t.list);
    // Into an empty inventory, where every item record read would create objects.
    clearStore();

    // Rewrites the archive's property list.
    auto edited = [&](const std::function<void(Parsed&)>& edit) {
        // Every edit starts from a fresh parse of the good archive, so each row contains exactly
        // one fault and the rows don't influence one another. The buffer from plist_to_bin is
        // copied into Bytes and then released.
        Parsed p(good);
        edit(p);
        char* bin = nullptr;
        std::uint32_t length = 0;
        plist_to_bin(p.root, &bin, &length);
        Bytes out(reinterpret_cast<std::uint8_t*>(bin), reinterpret_cast<std::uint8_t*>(bin) + length);
        plist_to_bin_free(bin);
        return out;
    };
    auto listRecord = [](Parsed& p) { return p.records("HolidayList").front(); };
    // Replaces the entry point of the archive. The dictionary takes ownership of the node and
    // frees the one it held before, so a node that already belongs to the tree must be copied
    // before it is passed in.
    auto topList = [](Parsed& p, plist_t node) {
        plist_dict_set_item(plist_dict_get_item(p.root, "$top"), "list", node);
    };
    // Finds a record's index by comparing node pointers, because a record doesn't know its own
    // UID. If it is not found the result is 0, the null object.
    auto uidOf = [](Parsed& p, plist_t record) {
        for (std::uint32_t i = 0; i < plist_array_get_size(p.objects()); ++i)
            if (p.object(i) == record) return std::uint64_t{i};
        return std::uint64_t{0};
    };

    struct Row {
        const char* name;
        Bytes bytes;
    };
    std::vector<Row> rows;
    rows.push_back({"a UID beyond the objects",
                    edited([&](Parsed& p) { plist_dict_set_item(listRecord(p), "nameKey", plist_new_uid(100000)); })});
    // Makes the object graph circular: the list's planned set contains the list. A decoder that
    // followed references without keeping track of open records would never finish.
    rows.push_back({"the planned set holds its list", edited([&](Parsed& p) {
                        plist_t set = p.object(Parsed::uid(plist_dict_get_item(listRecord(p), "selectedEntriesKey")));
                        plist_array_append_item(plist_dict_get_item(set, "NS.objects"),
                                                plist_new_uid(uidOf(p, listRecord(p))));
                    })});
    // The shortest possible cycle, with the row standing where an item is expected. Both the loop
    // and the wrong class must be coped with.
    rows.push_back({"an amount row refers to itself", edited([&](Parsed& p) {
                        plist_t row = p.records("EntryAmount").front();
                        plist_dict_set_item(row, "entryKey", plist_new_uid(uidOf(p, row)));
                    })});
    rows.push_back({"the root is an item record",
                    edited([&](Parsed& p) { topList(p, plist_new_uid(uidOf(p, p.records("Entry").front()))); })});
    rows.push_back({"the root is an amount row",
                    edited([&](Parsed& p) { topList(p, plist_new_uid(uidOf(p, p.records("EntryAmount").front()))); })});
    rows.push_back({"the root is a set", edited([&](Parsed& p) {
                        // The set reference is copied because it still belongs to the list record;
                        // one node can't have two parents in the tree.
                        topList(p, plist_copy(plist_dict_get_item(listRecord(p), "selectedEntriesKey")));
                    })});
    rows.push_back({"the root is a text", edited([&](Parsed& p) { topList(p, plist_new_string("list")); })});
    // Changes the class record and not the item record, so the items that refer to it change their
    // class with it. The empty "$classes" leaves no ancestor that the decoder could accept
    // instead.
    rows.push_back({"a class nobody expects", edited([&](Parsed& p) {
                        plist_t cls = p.object(Parsed::uid(plist_dict_get_item(p.records("Entry").front(), "$class")));
                        plist_dict_set_item(cls, "$classname", plist_new_string("NSURL"));
                        plist_dict_set_item(cls, "$classes", plist_new_array());
                    })});
    rows.push_back({"cut in half", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2))});
    rows.push_back({"no archive at all", Bytes{'h', 'e', 'l', 'l', 'o'}});

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto before = census();
        // Three things must hold for each row: no list, unchanged counts, and nothing pending in
        // the context. The last matters because leftovers would otherwise be stored by the next
        // unrelated save.
        EXPECT_EQ(read(row.bytes), nullptr);
        EXPECT_EQ(census(), before);
        EXPECT_FALSE(ctx()->hasChanges());
    }

    // Compressed bytes that inflate to no archive import nothing either.
    auto before = census();
    // Four mebibytes of zeros shrink to a small fraction when compressed. The bytes are valid gzip
    // but no archive, so the refusal has to come after, or during, unpacking and still leave a
    // decoder that can be asked for a list.
    auto bomb = plat::coding::gzipCompress(Bytes(std::size_t{4} << 20, 0));
    ASSERT_TRUE(bomb.has_value());
    std::string output = printed([&] {
        Decoder decoder = KITArchiveCoding::openGzippedArchive(*bomb);
        EXPECT_FALSE(decoder.ok());
        EXPECT_EQ(KITArchiveCoding::decodeList(decoder, "list"), nullptr);
    });
    EXPECT_NE(output.find("list archive refused"), std::string::npos);
    EXPECT_EQ(census(), before);
}

// Inside a list record, values of the wrong type refuse the whole file: nothing of it is stored.
TEST_F(ArchiveRoundTripTest, ValuesOfTheWrongTypeRefuseTheFile) {
    // Unlike the test before, the store keeps the trip. The records would therefore match existing
    // items, and a partly applied import would show in their values.
    Trip t = trip();
    Parsed p(archiveOf(t.list));
    plist_t list = p.records("HolidayList").front();
    plist_t tentRecord = p.recordWith("Entry", "localizedNameKey", "text:Tent");
    plist_t socksRecord = p.recordWith("Entry", "localizedNameKey", "text:Socks");
    ASSERT_TRUE(list && tentRecord && socksRecord);
    // Appends a text to the object table and returns a reference to it. The index is taken after
    // appending: with 40 objects before, the text becomes number 40 and the array size is 41.
    auto uidOfValue = [&](const char* text) {
        plist_array_append_item(p.objects(), plist_new_string(text));
        return plist_new_uid(plist_array_get_size(p.objects()) - 1);
    };
    // Points the name at the number that holds the display mode, which gives a well-formed
    // reference with the wrong kind of value behind it. The socks' name is treated the same way
    // further down.
    plist_dict_set_item(list, "nameKey", plist_copy(plist_dict_get_item(list, "lastDisplayMode")));  // a number
    plist_dict_set_item(list, "creationDateKey", uidOfValue("yesterday"));
    plist_dict_set_item(list, "packedEntriesKey", uidOfValue("all of them"));
    plist_dict_set_item(tentRecord, "weightKey", uidOfValue("heavy"));
    plist_dict_set_item(socksRecord, "localizedNameKey", plist_copy(plist_dict_get_item(list, "lastDisplayMode")));
    char* bin = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(p.root, &bin, &length);
    Bytes bytes(reinterpret_cast<std::uint8_t*>(bin), reinterpret_cast<std::uint8_t*>(bin) + length);
    plist_to_bin_free(bin);

    const auto before = census();
    EXPECT_EQ(read(bytes), nullptr);
    EXPECT_NE(lastOutput.find("list archive refused"), std::string::npos) << lastOutput;
    EXPECT_EQ(census(), before);
    // The counts alone would not reveal a changed item, so one value that the file tried to
    // replace is checked as well.
    EXPECT_EQ(t.tent->weight(), 2350.5);
}

// ---- shared texts, refused reads, records without flags, groups made on the way ----

// Everything a read may change, object by object: equal snapshots are an untouched store.
std::vector<std::string> snapshot() {
    auto ctx = KITCoreDataHelper::shared().defaultContext();
    // An unset value prints as "-", so a change from unset to 0 or to false also makes two
    // snapshots differ.
    auto show = [](const auto& v) { return v ? fmt::format("{}", *v) : std::string("-"); };
    auto uri = [](const auto& o) { return o ? o->uriRepresentation() : std::string("-"); };
    // Notes by length and hash: long ones would bury a failure's message.
    auto notesOf = [](const EntryPtr& e) {
        auto n = e->notes();
        // Two notes count as equal when their length and hash agree. The hash is only compared
        // within one run, which is all a before-and-after check needs.
        return n ? fmt::format("{}:{:x}", n->size(), std::hash<std::string>{}(*n)) : std::string("-");
    };
    std::vector<std::string> out;
    for (const auto& l : ctx->fetchAs<HolidayList>(plat::store::FetchRequest(HolidayList::kEntityName)))
        out.push_back(fmt::format("list {} {} saved={} sort={} planned={} packed={} rows={}", uri(l), show(l->name()),
                                  show(l->shouldBeSaved()), show(l->sortOrder()), l->selectedEntriesCount(),
                                  l->packedEntries().size(), l->entryAmounts().size()));
    for (const auto& e : ctx->fetchAs<Entry>(plat::store::FetchRequest(Entry::kEntityName)))
        out.push_back(fmt::format("item {} {} #{} saved={} hidden={} edited={} weight={} notes={} in {} at {}", uri(e),
                                  show(e->englishName()), show(e->intID()), show(e->shouldBeSaved()), show(e->hidden()),
                                  show(e->edited()), show(e->weight()), notesOf(e), uri(e->category()),
                                  uri(e->storageLocation())));
    for (const auto& r : ctx->fetchAs<EntryAmount>(plat::store::FetchRequest(EntryAmount::kEntityName)))
        out.push_back(fmt::format("row {} {}/{} of {} in {}", uri(r), show(r->amount()), show(r->amountPacked()),
                                  uri(r->entry()), uri(r->packList())));
    for (const auto& c : ctx->fetchAs<KITCategory>(plat::store::FetchRequest(KITCategory::kEntityName)))
        out.push_back(fmt::format("category {} {} #{} sort={} hidden={}", uri(c), show(c->englishName()),
                                  show(c->intID()), show(c->sortOrder()), show(c->hidden())));
    for (const auto& l : ctx->fetchAs<KITStorageLocation>(plat::store::FetchRequest(KITStorageLocation::kEntityName)))
        out.push_back(fmt::format("location {} {} #{} sort={} default={}", uri(l), show(l->name()), show(l->intID()),
                                  show(l->sortOrder()), show(l->defaultStorageLocation())));
    // The order in which objects are fetched is not part of what is compared, so the lines are
    // sorted. Each line carries the object's URI, which also reveals an object that was deleted
    // and made anew with the same values.
    std::sort(out.begin(), out.end());
    return out;
}

class ArchiveReadingTest : public ArchiveCodingTest {
protected:
    // A saved list "Summer" of `items` items of one category and location whose notes are one text.
    HolidayListPtr summer(int items, std::size_t notesSize) {
        // All items share the category, the location and an equal note, so the archive can hold
        // the note once while many records refer to it. The items are numbered from 0 to have
        // distinct names.
        auto camping = savedCategory("Camping", 1, 1);
        auto garage = location("Garage");
        auto list = savedList("Summer");
        std::vector<EntryPtr> entries;
        for (int i = 0; i < items; ++i) {
            auto e = savedItem(fmt::format("Item {}", i), camping, garage);
            e->setNotes(std::string(notesSize, 'n'));
            entries.push_back(e);
        }
        list->addSelectedEntries(entries);
        EXPECT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
        return list;
    }

    // Reads the list under "list" through a decoder opened with `limits`, as openArchive opens one.
    HolidayListPtr readWithin(const Bytes& bytes, plat::coding::Limits limits, std::string* error) {
        HolidayListPtr list;
        lastOutput = printed([&] {
            // Opening the decoder by hand skips what openArchive does, so the caches are emptied
            // here. Otherwise objects remembered from an earlier read could influence which items
            // are matched and made.
            KITCodableDecodeHelper::shared().emptyCaches();
            Decoder decoder(bytes, KITArchiveCoding::decodingClasses(), limits);
            decoder.setClass("HolidayListCodable", KITArchiveCoding::kListClassName);
            decoder.setClass("EntryCodable", KITArchiveCoding::kEntryClassName);
            decoder.setClass("EntryAmountCodable", KITArchiveCoding::kEntryAmountClassName);
            auto decoded = KITArchiveCoding::decodeList(decoder, "list");
            *error = decoder.error();
            if (decoded && decoded->originalUrl()) list = HolidayListDAO::findListByObjectURI(*decoded->originalUrl());
        });
        return list;
    }
};

// Writers share equal texts: one long note of many items is one text in the archive, and reading it
// again is no expansion to refuse.
TEST_F(ArchiveReadingTest, OurOwnArchivesWithOneLongNoteInManyItemsReadBackWhole) {
    struct Row {
        int items;
        std::size_t notesSize;
    };
    // The notes add up to far more than the archive stores: 100 items of 2000 bytes make 200,000
    // bytes when read, and 1000 items of 700 bytes make 700,000. The limits have to allow for this
    // kind of sharing.
    for (Row row : {Row{100, 2000}, Row{20, 10 * 1024}, Row{300, 1024}, Row{1000, 700}}) {
        SCOPED_TRACE(fmt::format("{} items sharing a note of {} bytes", row.items, row.notesSize));
        clearStore();
        Bytes bytes = archiveOf(summer(row.items, row.notesSize));
        const std::string notes(row.notesSize, 'n');

        // Into the writer's own store: the items are matched, the list is a second "Summer".
        HolidayListPtr copy = read(bytes);
        ASSERT_NE(copy, nullptr) << lastOutput;
        EXPECT_EQ(copy->selectedEntriesCount(), static_cast<std::size_t>(row.items));
        EXPECT_EQ(count<Entry>(), static_cast<std::size_t>(row.items));
        // The original list and its copy. Importing into the writer's own store adds a list of the
        // same name and does not replace the first.
        EXPECT_EQ(count<HolidayList>(), 2u);

        // Into an empty store: every item is made, each with the whole note.
        clearStore();
        copy = read(bytes);
        ASSERT_NE(copy, nullptr) << lastOutput;
        ASSERT_EQ(copy->selectedEntriesCount(), static_cast<std::size_t>(row.items));
        for (const EntryPtr& e : copy->selectedEntries()) ASSERT_EQ(e->notes(), notes);
        EXPECT_EQ(count<Entry>(), static_cast<std::size_t>(row.items));
    }
}

// A read that the decoder breaks off part-way, after items were matched, changed or made, leaves
// every list, item, amount row, category and location as it was, numbers included.
TEST_F(ArchiveReadingTest, AReadRefusedPartWayLeavesTheStoreAsItWas) {
    HolidayListPtr list = summer(100, 2000);
    // The tent is the 101st item. Its own notes, its hidden flag and its amount row give the
    // archive values that differ from what the first store below holds, so a partial change would
    // be visible.
    auto tent = savedItem("Tent", list->selectedEntries().front()->category());
    tent->setNotes("archived notes");
    tent->setHidden(true);
    list->addSelectedEntriesObject(tent);
    amountRow(list, tent, 3, 1);
    const Bytes bytes = archiveOf(list);
    // Copies of the shared note beyond the archive's own size break it off after a few items.
    plat::coding::Limits tight = KITArchiveCoding::limits();
    // With the limit set to the archive's own size, the first uses of the long note still fit and
    // later ones go over it. The read therefore fails in the middle, after some records have been
    // handled, and not at the start.
    tight.maxArchiveBytes = bytes.size();

    struct Row {
        const char* name;
        std::function<void()> store;
    };
    // Each row prepares the store right before its read. The first row has to stay first: it works
    // on the tent and the items made above, which clearStore() in the later rows removes.
    const Row rows[] = {
        {"the writer's own store, whose items the read would change",
         [&] {
             for (const EntryPtr& e : all<Entry>()) e->setNotes("the reader's own");
             tent->setHidden(false);
             ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
         }},
        {"an empty store, where the read would make every object", [&] { clearStore(); }},
        {"a store without locations, one category of the archive's name, other numbers",
         [&] {
             clearStore();
             // The category name is in lower case and has another number and order than the
             // archive's. The location is made and deleted again, which leaves a store without
             // locations after a number 4 has been in use.
             auto camping = savedCategory("camping", 7, 9);
             auto other = location("Shelf");
             other->setIntID(4);
             other->setSortOrder(4);
             ctx()->deleteObject(other);
             ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.store();
        const auto before = snapshot();
        // The next free number is noted as well as the objects, because a refused read could
        // restore the objects and still leave the numbering moved on.
        const std::int64_t nextLocation = KITStorageLocationDAO::highestValue("intID") + 1;
        std::string error;
        EXPECT_EQ(readWithin(bytes, tight, &error), nullptr);
        EXPECT_NE(error.find("too many values"), std::string::npos) << error;
        EXPECT_EQ(snapshot(), before);
        EXPECT_FALSE(ctx()->hasChanges());
        EXPECT_EQ(KITStorageLocationDAO::highestValue("intID") + 1, nextLocation);

        // The same archive within the usual limits reads whole.
        HolidayListPtr copy = readWithin(bytes, KITArchiveCoding::limits(), &error);
        ASSERT_NE(copy, nullptr) << error << lastOutput;
        EXPECT_EQ(copy->selectedEntriesCount(), 101u);
        EXPECT_EQ(copy->entryAmounts().size(), 1u);
    }
}

// An item record that carries only a name and a category.
struct BareItemRecord : plat::coding::Codable {
    std::string name;
    // Each optional field that is unset leaves its key out of the record altogether. That is a
    // different case from our own writer, which always writes both flags and uses null for an
    // unset one.
    std::optional<std::string> location;
    std::optional<bool> hidden, shouldBeSaved;
    const plat::coding::ArchiveClass& archiveClass() const override {
        static const auto cls = plat::coding::ArchiveClass::make("Entry", {"NSManagedObject"});
        return cls;
    }
    void encodeWithCoder(Encoder& c) const override {
        c.encodeString("localizedNameKey", name);
        c.encodeString("categoryLocalizedNameKey", std::string_view("Camping"));
        if (location) c.encodeString("storageLocationName", *location);
        if (hidden) c.encodeNumber("hiddenKey", hidden);
        if (shouldBeSaved) c.encodeNumber("shouldBeSavedKey", shouldBeSaved);
    }
};

// A made item takes the model's defaults for the flags its record does not carry: it is visible, the
// next read finds it instead of making another one, and our writer writes both flags.
TEST_F(ArchiveReadingTest, AnItemMadeFromARecordWithoutFlagsIsVisibleAndMadeOnce) {
    struct Row {
        const char* name;
        std::optional<bool> hidden, shouldBeSaved;
    };
    const Row rows[] = {
        {"without hiddenKey", std::nullopt, true},
        {"without shouldBeSavedKey", false, std::nullopt},
        {"without either", std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        clearStore();
        BareItemRecord tent;
        tent.name = "Tent";
        tent.hidden = row.hidden;
        tent.shouldBeSaved = row.shouldBeSaved;
        const Bytes bytes = received_list::archiveOf(std::vector<BareItemRecord>{tent});
        // Three reads make three lists but must share one item. If the item made by the first read
        // were not visible, the next read would not find it and would make another.
        for (int i = 0; i < 3; ++i) ASSERT_NE(read(bytes), nullptr) << lastOutput;

        ASSERT_EQ(count<Entry>(), 1u);
        auto visible = EntryDAO::fetchVisibleEntries();
        ASSERT_EQ(visible.size(), 1u);
        EXPECT_EQ(visible.front()->hidden(), false);
        EXPECT_EQ(visible.front()->shouldBeSaved(), true);
        EXPECT_EQ(count<HolidayList>(), 3u);

        auto list = savedList("Mine");
        list->addSelectedEntriesObject(visible.front());
        // Archives the made item again to show that the defaults were really stored in it: both
        // flags now appear with definite values although the received record lacked at least one
        // of them.
        Parsed p(archiveOf(list));
        ASSERT_EQ(p.records("Entry").size(), 1u);
        EXPECT_EQ(p.value(p.records("Entry").front(), "hiddenKey"), "false");
        EXPECT_EQ(p.value(p.records("Entry").front(), "shouldBeSavedKey"), "true");
    }
}

// The locations a read makes, the default one that item creation makes on the way included, are
// numbered one after the other as the plain calls number them, and a record naming the default
// location finds it.
TEST_F(ArchiveReadingTest, LocationsMadeDuringAReadGetTheNextNumbersAndTheDefaultOneIsFound) {
    const std::string defaultName = localizedString(kDefaultStorageLocationNameKey);
    // Maps each location's name to its number and sort order. Two locations of the same name would
    // fall together in the map, which is why the last part of the test also counts the locations.
    auto numbers = [this] {
        std::map<std::string, std::pair<std::int64_t, std::int64_t>> out;
        for (const auto& l : all<KITStorageLocation>())
            out[l->name().value_or("-")] = {l->intID().value_or(-1), l->sortOrder().value_or(-1)};
        return out;
    };
    auto record = [](const char* name, std::optional<std::string> location) {
        BareItemRecord r;
        r.name = name;
        r.location = std::move(location);
        r.hidden = false;
        r.shouldBeSaved = true;
        return r;
    };

    // The plain calls into a store without locations.
    clearStore();
    // Sets the pattern to compare with: the garage gets 1, creating an item without a location
    // makes the default one with 2, and the attic gets 3. The order of these calls is what
    // produces the numbers.
    auto camping = savedCategory("Camping", 1);
    ASSERT_NE(KITStorageLocationDAO::createStorageLocation("Garage"), nullptr);
    ASSERT_NE(EntryDAO::createEntry("Tent", camping, std::nullopt), nullptr);
    ASSERT_NE(KITStorageLocationDAO::createStorageLocation("Attic"), nullptr);
    const auto plain = numbers();
    ASSERT_EQ(plain, (std::map<std::string, std::pair<std::int64_t, std::int64_t>>{
                         {"Garage", {1, 1}}, {defaultName, {2, 2}}, {"Attic", {3, 3}}}));

    // The same through a read.
    clearStore();
    // Reading repeats that order by itself: the tent's garage comes first, making the tent brings
    // in the default location, and the skis' attic follows. A read that numbered its new locations
    // only from what is already saved would give some of them the same number.
    ASSERT_NE(
        read(received_list::archiveOf(std::vector<BareItemRecord>{record("Tent", "Garage"), record("Skis", "Attic")})),
        nullptr)
        << lastOutput;
    EXPECT_EQ(numbers(), plain);

    // No location, a new one, the default one by name.
    clearStore();
    // The tent brings in the default location as number 1 and the stove's shelf becomes number 2.
    // The skis name the default location, which must be found although it was made only moments
    // earlier in the same read.
    HolidayListPtr copy = read(received_list::archiveOf(std::vector<BareItemRecord>{
        record("Tent", std::nullopt), record("Stove", "Shelf"), record("Skis", defaultName)}));
    ASSERT_NE(copy, nullptr) << lastOutput;
    EXPECT_EQ(numbers(),
              (std::map<std::string, std::pair<std::int64_t, std::int64_t>>{{defaultName, {1, 1}}, {"Shelf", {2, 2}}}));
    ASSERT_EQ(count<KITStorageLocation>(), 2u);
    KITStorageLocationPtr fallback = KITStorageLocationDAO::fetchDefaultStorageLocation();
    ASSERT_NE(fallback, nullptr);
    // The tent and the skis. The stove was also created with the default location but then moved
    // to the shelf, so it no longer counts here.
    EXPECT_EQ(fallback->entries().size(), 2u);
}

}  // namespace
