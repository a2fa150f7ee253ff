// Which category and storage location each item record of a received list is filed under: found by
// name (case and diacritics folded, in the reader's language), a shipped category by its number, or a
// new group numbered after the highest intID and sortOrder of every group, hidden and unsaved ones
// included, also after the import itself changed them.
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "model/archive_coding.h"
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

// An item record with a name of its own, so every record makes a new item, and its groups.
struct ItemRecord : Codable {
    std::optional<std::string> category;
    std::optional<std::int64_t> categoryIntID;
    std::optional<bool> categoryShipped;
    std::optional<std::int64_t> categorySortOrder;
    std::optional<std::string> location;
    std::optional<std::int64_t> locationSortOrder;
    std::string name;

    const ArchiveClass& archiveClass() const override {
        static const ArchiveClass cls = ArchiveClass::make("Entry", {"NSManagedObject"});
        return cls;
    }
    void encodeWithCoder(Encoder& c) const override {
        c.encodeString("localizedNameKey", name);
        c.encodeNumber("shouldBeSavedKey", std::optional<bool>(true));
        c.encodeNumber("hiddenKey", std::optional<bool>(false));
        if (category) c.encodeString("categoryLocalizedNameKey", *category);
        c.encodeNumber("categoryIntIDKey", categoryIntID);
        c.encodeNumber("categoryShippedKey", categoryShipped);
        if (categorySortOrder) c.encodeNumber("categorySortOrder", categorySortOrder);
        if (location) c.encodeString("storageLocationName", *location);
        if (locationSortOrder) c.encodeNumber("storageLocationSortOrder", locationSortOrder);
    }
};

class ArchiveGroupsTest : public DaoTest {
protected:
    void TearDown() override {
        KITCodableDecodeHelper::shared().emptyCaches();
        DaoTest::TearDown();
    }

    void group(const KITCategoryPtr& c, const std::string& label, std::int64_t sortOrder, bool saved, bool hidden,
               bool shipped) {
        c->setSortOrder(sortOrder);
        c->setShouldBeSaved(saved);
        c->setHidden(hidden);
        c->setShipped(shipped);
        labels[c->uriRepresentation()] = label;
    }
    void group(const KITStorageLocationPtr& l, const std::string& label, std::int64_t intID, std::int64_t sortOrder,
               bool saved) {
        l->setIntID(intID);
        l->setSortOrder(sortOrder);
        l->setShouldBeSaved(saved);
        labels[l->uriRepresentation()] = label;
    }

    // "<category>|<location>" per record: a group of the store by its label, a group record i created
    // as "new@i#<intID>.<sortOrder>" as it is after the read, "none" where the record gave no item.
    // `openedByHand`: a decoder opened without KITArchiveCoding, which leaves what the last read
    // remembered in place.
    std::vector<std::string> import(std::vector<ItemRecord> records, bool openedByHand = false) {
        for (std::size_t i = 0; i < records.size(); ++i) records[i].name = "Thing " + std::to_string(i);
        Bytes bytes = received_list::archiveOf(records);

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
        auto labelOf = [&](const auto& g, std::size_t i) -> std::string {
            if (!g) return "-";
            const std::string uri = g->uriRepresentation();
            if (auto known = labels.find(uri); known != labels.end()) return known->second;
            auto it = created.find(uri);
            if (it == created.end()) it = created.emplace(uri, fmt::format("new@{}", i)).first;
            return fmt::format("{}#{}.{}", it->second, g->intID().value_or(-1), g->sortOrder().value_or(-1));
        };
        for (std::size_t i = 0; i < records.size(); ++i) {
            auto it = byIndex.find(static_cast<std::int64_t>(i));
            if (it == byIndex.end() || !it->second) continue;
            out[i] = labelOf(it->second->category(), i) + "|" + labelOf(it->second->storageLocation(), i);
        }
        EXPECT_FALSE(ctx()->hasChanges()) << "every record is saved as it is read";
        return out;
    }

    std::map<std::string, std::string> labels;  // group URI -> label
};

TEST_F(ArchiveGroupsTest, EachRecordIsFiledUnderTheGroupsTheLookUpsPickOrNewlyNumberedOnes) {
    struct Reader {
        KITLanguage language;
        std::vector<std::string> expected;
    };
    auto rec = [](std::optional<std::string> category, std::optional<std::string> location = std::nullopt) {
        ItemRecord r;
        r.category = std::move(category);
        r.location = std::move(location);
        return r;
    };
    auto shippedRec = [](std::optional<std::string> category, std::int64_t intID) {
        ItemRecord r;
        r.category = std::move(category);
        r.categoryIntID = intID;
        r.categoryShipped = true;
        return r;
    };
    auto sortedRec = [](std::string category, std::int64_t categorySortOrder, std::string location,
                        std::int64_t locationSortOrder) {
        ItemRecord r;
        r.category = std::move(category);
        r.categorySortOrder = categorySortOrder;
        r.location = std::move(location);
        r.locationSortOrder = locationSortOrder;
        return r;
    };
    const std::vector<ItemRecord> records = {
        /* 0 */ rec("CAMPING", "shed"),                // folded names; of two equal categories the first
        /* 1 */ rec("kuche", "Garage"),                // German name only; an unsaved location is not found
        /* 2 */ shippedRec("Attic", 4),                // hidden: not by name, by its shipped number; default location
        /* 3 */ shippedRec("Lost", 6),                 // number of an unshipped category: a new one
        /* 4 */ rec("Draft", "GARAGE"),                // an unsaved category is not found; the new location is
        /* 5 */ rec("lost"),                           // the new category under another spelling
        /* 6 */ sortedRec("Fresh", 100, "Loft", 200),  // the record's order raises the highest
        /* 7 */ rec("Newer", "Basement"),
        /* 8 */ sortedRec("newer", 8, "basement", 4),  // ... and lowers it again
        /* 9 */ sortedRec("FRESH", 9, "LOFT", 5),
        /* 10 */ rec("Latest", "Porch"),
        /* 11 */ shippedRec(std::nullopt, 1),  // no name: a shipped category by number
        /* 12 */ rec(std::nullopt, "Shed"),    // no category at all: no item
        /* 13 */ rec("Tools", "Cellar"),
    };
    const std::vector<Reader> readers = {
        {KITLanguage::english,
         {"camping|shed", "new@1#10.41|new@1#13.31", "attic|default", "new@3#11.42|default", "new@4#12.43|new@1#13.31",
          "new@3#11.42|default", "new@6#13.9|new@6#14.5", "new@7#14.8|new@7#15.4", "new@7#14.8|new@7#15.4",
          "new@6#13.9|new@6#14.5", "new@10#15.44|new@10#16.32", "camping|default", "none", "tools|cellar"}},
        {KITLanguage::german,
         {"camping|shed", "kitchen|new@1#13.31", "attic|default", "new@3#10.41|default", "new@4#11.42|new@1#13.31",
          "new@3#10.41|default", "new@6#12.9|new@6#14.5", "new@7#13.8|new@7#15.4", "new@7#13.8|new@7#15.4",
          "new@6#12.9|new@6#14.5", "new@10#14.43|new@10#16.32", "camping|default", "none", "tools|cellar"}},
    };
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.language == KITLanguage::english ? "English reader" : "German reader");
        clearStore();
        labels.clear();
        KITLanguageManager::setSharedForTesting(KITLanguage::english);
        auto named = [&](const std::string& english, const std::string& german, std::int64_t intID) {
            auto c = category(english, intID);
            c->setGermanName(german);
            return c;
        };
        group(named("Camping", "Camping", 1), "camping", 1, true, false, true);
        group(named("camping", "camping", 2), "second camping", 2, true, false, false);
        group(named("Kitchen", "Küche", 3), "kitchen", 3, true, false, false);
        group(named("Attic", "Attic", 4), "attic", 40, true, true, true);    // the highest sortOrder
        group(named("Draft", "Draft", 9), "draft", 5, false, false, false);  // the highest intID
        group(named("Tools", "Tools", 6), "tools", 6, true, false, false);
        auto fallback = location("(no location)");
        fallback->setDefaultStorageLocation(true);
        group(fallback, "default", 1, 1, true);
        group(location("Shed"), "shed", 2, 2, true);
        group(location("Garage"), "garage", 12, 30, false);  // unsaved, the highest of both
        group(location("Cellar"), "cellar", 3, 3, true);
        ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());

        KITLanguageManager::setSharedForTesting(reader.language);
        EXPECT_EQ(import(records), reader.expected);
    }
}

// What the last read remembered never outlives a change made elsewhere in between: a decoder opened
// by hand files the next records under the groups as they are now, and numbers new groups after the
// highest numbers there are now.
TEST_F(ArchiveGroupsTest, GroupsChangedBetweenTwoReadsAreLookedUpAsTheyAreNow) {
    auto camping = category("Camping", 1);
    group(camping, "camping", 1, true, false, false);
    group(category("camping", 2), "second camping", 2, true, false, false);
    auto attic = category("Attic", 7);
    group(attic, "attic", 40, true, false, false);
    auto fallback = location("(no location)");
    fallback->setDefaultStorageLocation(true);
    group(fallback, "default", 1, 1, true);
    auto shed = location("Shed");
    group(shed, "shed", 2, 20, true);
    group(location("Cellar"), "cellar", 3, 3, true);
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    auto rec = [](std::string category, std::string location) {
        ItemRecord r;
        r.category = std::move(category);
        r.location = std::move(location);
        return r;
    };
    ASSERT_EQ(import({rec("Camping", "Shed"), rec("Attic", "Cellar")}),
              (std::vector<std::string>{"camping|shed", "attic|cellar"}));

    // Elsewhere in the app: the first camping category is hidden; the shed and the attic, holders of
    // the highest numbers, are deleted.
    camping->setHidden(true);
    ctx()->deleteObject(shed);
    ctx()->deleteObject(attic);
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());

    // Other spellings than the first read's, which its name caches do not hold.
    EXPECT_EQ(import({rec("CAMPING", "SHED"), rec("New", "Cellar")}, /*openedByHand=*/true),
              (std::vector<std::string>{"second camping|new@0#4.4", "new@1#3.3|cellar"}));
}

}  // namespace
