// Which inventory item each item record of a received list is read into: by the name in the reader's
// language, by the German name, by the English name, in any category, or a new item; with the rules
// on hidden items and categories, unsaved items, categories that share a number, the items the import
// itself creates and the flags it changes on the way.
#include <map>
#include <string>
#include <vector>

#include "model/archive_coding.h"
#include "model/entry_dao.h"
#include "model/holiday_list_dao.h"
#include "platform/coding/coding.h"
#include "platform/coding/decoder.h"
#include "platform/coding/encoder.h"
#include "received_list_archive.h"
#include "support/model/dao_fixture.h"

namespace {

using plat::coding::ArchiveClass;
using plat::coding::Bytes;
using plat::coding::Codable;
using plat::coding::Decoder;
using plat::coding::Encoder;

// An item record as another device writes it; only the keys the matching reads.
struct ItemRecord : Codable {
    std::string name;
    std::optional<std::string> category;
    std::optional<std::int64_t> categoryIntID;
    std::optional<bool> categoryShipped;
    std::optional<bool> hidden;

    ItemRecord(std::string n, std::optional<std::string> c, std::optional<std::int64_t> cid = std::nullopt,
               std::optional<bool> shipped = std::nullopt, std::optional<bool> h = false)
        : name(std::move(n)), category(std::move(c)), categoryIntID(cid), categoryShipped(shipped), hidden(h) {}

    const ArchiveClass& archiveClass() const override {
        static const ArchiveClass cls = ArchiveClass::make("Entry", {"NSManagedObject"});
        return cls;
    }
    void encodeWithCoder(Encoder& c) const override {
        c.encodeString("localizedNameKey", name);
        c.encodeNumber("shouldBeSavedKey", std::optional<bool>(true));
        c.encodeNumber("hiddenKey", hidden);
        if (category) c.encodeString("categoryLocalizedNameKey", *category);
        c.encodeNumber("categoryIntIDKey", categoryIntID);
        c.encodeNumber("categoryShippedKey", categoryShipped);
    }
};

using received_list::archiveOf;

class ArchiveMatchingTest : public DaoTest {
protected:
    void TearDown() override {
        KITCodableDecodeHelper::shared().emptyCaches();
        DaoTest::TearDown();
    }

    KITCategoryPtr savedCategory(const std::string& name, std::optional<std::int64_t> intID) {
        auto c = category(name, intID);
        c->setGermanName(name);
        return c;
    }
    EntryPtr savedItem(const std::string& label, const std::string& english, std::optional<std::string> german,
                       const KITCategoryPtr& c) {
        auto e = item(english, c);
        e->setGermanName(german);
        labels[e->uriRepresentation()] = label;
        return e;
    }

    // What each record was read into, by record index: an inventory item's label, "new@<i>" for the
    // item that record i created, "none" for a record that gave no item. `openedByHand`: a decoder
    // opened without KITArchiveCoding, which leaves what the last read remembered in place.
    std::vector<std::string> import(const std::vector<ItemRecord>& records, bool openedByHand = false) {
        Bytes bytes = archiveOf(records);
        HolidayListPtr list;
        printed([&] {
            Decoder decoder = openedByHand
                                  ? Decoder(bytes, KITArchiveCoding::decodingClasses(), KITArchiveCoding::limits())
                                  : KITArchiveCoding::openArchive(bytes);
            decoder.setClass("HolidayListCodable", "HolidayList");
            decoder.setClass("EntryCodable", "Entry");
            decoder.setClass("EntryAmountCodable", "EntryAmount");
            auto decoded = KITArchiveCoding::decodeList(decoder, "list");
            decoder.finishDecoding();
            if (decoded && decoded->originalUrl()) list = HolidayListDAO::findListByObjectURI(*decoded->originalUrl());
        });
        std::vector<std::string> out(records.size(), "none");
        if (!list) return out;
        std::map<std::int64_t, EntryPtr> byIndex;
        for (const auto& row : list->entryAmounts()) byIndex[row->amount().value_or(-1)] = row->entry();
        std::map<std::string, std::string> created;
        for (std::size_t i = 0; i < records.size(); ++i) {
            auto it = byIndex.find(static_cast<std::int64_t>(i));
            if (it == byIndex.end() || !it->second) continue;
            const std::string uri = it->second->uriRepresentation();
            if (auto known = labels.find(uri); known != labels.end()) {
                out[i] = known->second;
            } else {
                out[i] = created.emplace(uri, "new@" + std::to_string(i)).first->second;
            }
        }
        EXPECT_FALSE(ctx()->hasChanges()) << "every record is saved as it is read";
        return out;
    }

    std::map<std::string, std::string> labels;  // inventory item URI -> label
};

TEST_F(ArchiveMatchingTest, EachRecordIsReadIntoTheItemTheNameRulesPick) {
    struct Reader {
        KITLanguage language;
        std::vector<std::string> expected;
    };
    // One archive, read by an English and by a German reader into the same inventory.
    const std::vector<ItemRecord> records = {
        /* 0 */ {"tent", "Camping"},  // name in the reader's language, case folded
        /* 1 */ {"Zelt", "Camping"},  // German name; of two equal items the first
        /* 2 */ {"Plane", "Camping", std::nullopt, std::nullopt, std::nullopt},  // German name of a hidden item
        /* 3 */ {"Tarp", "Camping"},            // a hidden item is not found by its visible name
        /* 4 */ {"Stove", "Camping"},           // English name (German reader: the third rule)
        /* 5 */ {"cap", "Camping"},             // in another category with the same number
        /* 6 */ {"Lampe", "Storage", 3, true},  // hidden shipped category: German name only
        /* 7 */ {"Lamp", "Storage", 3, true},   // ... so the visible name makes a new item
        /* 8 */ {"Rope", "Camping"},            // an unsaved item is never found
        /* 9 */ {"Mug", "Camping"},             // nor one whose hidden flag is absent
        /* 10 */ {"Map", std::nullopt},         // no category: any category, reader's language
        /* 11 */ {"Karte", std::nullopt},
        /* 12 */ {"pin", "Loose"},                                        // a category without number: any category
        /* 13 */ {"SOCKS", "Clothes", std::nullopt, std::nullopt, true},  // found, and hidden by the record
        /* 14 */ {"socks", "Clothes"},                                    // ... so no longer found by its visible name
        /* 15 */ {"TARP", "Camping"},                                     // the visible item record 3 created
        /* 16 */ {"Hammock", "Sleeping"},                                 // a new category with a new item
        /* 17 */ {"HAMMOCK", "Sleeping"},    // ... found again by a name the cache does not hold
        /* 18 */ {"Tent", "Clothes"},        // the category counts
        /* 19 */ {"MUTZE", "Camping"},       // diacritics ignored
        /* 20 */ {"Thermos", std::nullopt},  // unknown and without category: nothing
    };
    const std::vector<Reader> readers = {
        {KITLanguage::english,
         {"tent", "tent", "tarp",  "new@3",  "stove", "cap",    "lamp",   "new@7",  "new@8", "new@9", "map",
          "none", "pin",  "socks", "new@14", "new@3", "new@16", "new@16", "new@18", "cap",   "none"}},
        {KITLanguage::german,
         {"tent", "tent",   "tarp",  "new@3",  "stove", "cap",    "lamp",   "new@7",  "new@8", "new@9", "none",
          "map",  "new@12", "socks", "new@14", "new@3", "new@16", "new@16", "new@18", "cap",   "none"}},
    };
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.language == KITLanguage::english ? "English reader" : "German reader");
        clearStore();
        labels.clear();
        KITLanguageManager::setSharedForTesting(KITLanguage::english);
        auto camping = savedCategory("Camping", 1);
        auto clothes = savedCategory("Clothes", 2);
        auto attic = savedCategory("Attic", 3);
        attic->setHidden(true);
        attic->setShipped(true);
        auto twin = savedCategory("Camping 2", 1);
        auto loose = savedCategory("Loose", std::nullopt);
        savedItem("tent", "Tent", "Zelt", camping);
        savedItem("second tent", "Tent", "Zelt", camping);
        savedItem("tarp", "Tarp", "Plane", camping)->setHidden(true);
        savedItem("stove", "Stove", std::nullopt, camping);
        savedItem("socks", "Socks", "Socken", clothes);
        savedItem("cap", "Cap", "Mütze", twin);
        savedItem("lamp", "Lamp", "Lampe", attic);
        savedItem("rope", "Rope", "Seil", camping)->setShouldBeSaved(false);
        savedItem("mug", "Mug", "Becher", camping)->setHidden(std::nullopt);
        savedItem("pin", "Pin", "Nadel", loose);
        savedItem("map", "Map", "Karte", nullptr);
        ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());

        KITLanguageManager::setSharedForTesting(reader.language);
        EXPECT_EQ(import(records), reader.expected);
    }
}

// What the last read remembered never outlives a change made elsewhere in between: a decoder opened
// by hand reads the next archive against the items as they are now.
TEST_F(ArchiveMatchingTest, ItemsChangedBetweenTwoReadsAreMatchedAsTheyAreNow) {
    auto camping = savedCategory("Camping", 1);
    auto tent = savedItem("tent", "Tent", "Zelt", camping);
    savedItem("second tent", "Tent", "Zelt", camping);
    auto stove = savedItem("stove", "Stove", std::nullopt, camping);
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    ASSERT_EQ(import({{"Tent", "Camping"}, {"Stove", "Camping"}}), (std::vector<std::string>{"tent", "stove"}));

    // Elsewhere in the app: the first tent is hidden and the stove deleted.
    tent->setHidden(true);
    ctx()->deleteObject(stove);
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());

    // Other spellings than the first read's, which its name caches do not hold.
    EXPECT_EQ(import({{"TENT", "Camping"}, {"STOVE", "Camping"}}, /*openedByHand=*/true),
              (std::vector<std::string>{"second tent", "new@1"}));
}

}  // namespace
