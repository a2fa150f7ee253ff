// An archive written by another implementation (Python's plistlib, see
// fixtures/coding/plistlib_list.py) read by ours: a fault that our writer and our reader share
// cannot pass unseen here.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "coding_test_support.h"

using namespace coding_test;

namespace {

// Reads the whole file as raw bytes. If it cannot be opened, the iterator is at its end from the
// start and the result is empty, which is why the caller asserts that it got something.
Bytes fixture(const char* name) {
    std::ifstream in(std::string(KITLIST_TEST_FIXTURES) + "/coding/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One archived record read into two objects: list takes the keys that ListCodable knows, the other
// fields take the keys it leaves alone. The type is only read here, so encodeWithCoder writes
// nothing.
struct Extras : Codable {
    std::optional<std::int64_t> lastDisplayMode;
    std::optional<Date> startDate;
    // Tells a key stored with a null apart from a key that is not there, since iconName is empty
    // in both cases.
    bool iconNamePresent = false;
    std::optional<std::string> iconName;
    ArchiveValue icons;
    std::optional<Bytes> photo, thumb;
    std::shared_ptr<ListCodable> list;

    const ArchiveClass& archiveClass() const override {
        static const ArchiveClass c = ArchiveClass::make("Extras");
        return c;
    }
    void encodeWithCoder(Encoder&) const override {}
};

}  // namespace

TEST(IndependentArchive, AListWrittenByPlistlibReadsWithEveryValue) {
    Bytes bytes = fixture("plistlib_list.kit3");
    ASSERT_FALSE(bytes.empty());

    Counters n;
    ClassRegistry classes = registry(n);
    // Held by value, so that the function registered for "Extras" does not depend on where the
    // registry keeps its entries. The lambda captures it by reference, so it must live until the
    // last object is decoded.
    const DecodeFunction listFunction = *classes.find("ListCodable");
    // The list's own function runs first on the same decoder, and so on the same record. The
    // remaining keys are then read from that record too.
    classes.add("Extras", [&](Decoder& d) -> ObjectPtr {
        auto e = std::make_shared<Extras>();
        e->list = std::dynamic_pointer_cast<ListCodable>(listFunction(d));
        e->lastDisplayMode = d.decodeInteger("lastDisplayMode");
        e->startDate = d.decodeDate("startDateKey");
        e->iconNamePresent = d.containsValueForKey("iconNameKey");
        e->iconName = d.decodeString("iconNameKey");
        e->icons = d.decodeValue("iconsKey");
        e->photo = d.decodeData("photoKey");
        e->thumb = d.decodeData("thumbKey");
        return e;
    });
    Decoder d(bytes, classes);
    // Ties a class name found in the archive (second) to the name registered here (first). This
    // has to happen before the first object is decoded, because the records carry the archive's
    // names.
    ASSERT_TRUE(d.setClass("Extras", "HolidayList"));
    ASSERT_TRUE(d.setClass("ItemCodable", "Entry"));
    ASSERT_TRUE(d.setClass("AmountCodable", "EntryAmount"));

    EXPECT_EQ(d.decodeInteger("listsCount"), 1);  // stored inline in "$top"
    // The cast gives null for a failed decode as well as for a wrong type, so ok() is asserted
    // first to show the decoder's reason.
    auto extras = std::dynamic_pointer_cast<Extras>(d.decodeObjectOfClasses("list", {"Extras"}));
    ASSERT_TRUE(d.ok()) << d.error();
    ASSERT_TRUE(extras && extras->list);
    const ListCodable& list = *extras->list;

    EXPECT_EQ(list.name, "Sommer in Süd-Tirol");
    // 2024-01-01 00:00:00.25 UTC and 1970-01-01 00:00:00 UTC.
    EXPECT_EQ(list.creationDate, Date(std::chrono::milliseconds(1704067200250)));
    // Archived dates count from 2001, so the Unix epoch is stored as the negative number
    // -978307200.
    EXPECT_EQ(extras->startDate, Date(std::chrono::seconds(0)));
    EXPECT_EQ(list.shouldBeSaved, true);
    EXPECT_EQ(list.sortOrder, -3.5);
    EXPECT_EQ(extras->lastDisplayMode, 2);
    // The key is in the record but refers to null: it is present and has no value.
    EXPECT_TRUE(extras->iconNamePresent);
    EXPECT_FALSE(extras->iconName.has_value());
    ASSERT_EQ(extras->icons.type(), ArchiveValue::Type::Array);
    ASSERT_EQ(extras->icons.items()->size(), 2u);
    EXPECT_EQ(*extras->icons.items()->at(0).string(), "747-tag");
    EXPECT_EQ(*extras->icons.items()->at(1).string(), "1188-fish-toolbar");
    EXPECT_EQ(extras->photo, (Bytes{0xFF, 0xD8, 0xFF, 0xE0, 'j', 'p', 'e', 'g'}));
    EXPECT_EQ(extras->thumb, (Bytes{0x89, 'P', 'N', 'G', '\r', '\n'}));

    // A mutable set and a set; the tent is one object wherever it occurs.
    ASSERT_TRUE(list.selected && list.packed && list.amounts);
    ASSERT_EQ(list.selected->size(), 3u);
    ASSERT_EQ(list.packed->size(), 1u);
    ASSERT_EQ(list.amounts->size(), 2u);
    EXPECT_EQ(n.items, 3);
    EXPECT_EQ(n.amounts, 2);
    // The members are addressed by position, so this test also relies on the reader keeping a
    // set's members in the order of the file.
    auto tent = std::dynamic_pointer_cast<ItemCodable>(list.selected->at(0));
    ASSERT_NE(tent, nullptr);
    // Compares pointers, not contents: an equal copy of the tent would fail here.
    EXPECT_EQ(list.packed->at(0), tent);
    EXPECT_EQ(tent->name, "Zelt");
    EXPECT_EQ(tent->weight, 2350.5);
    EXPECT_EQ(tent->hidden, false);
    // Beyond a signed 32-bit integer: narrowed to one, this value would become -294967295.
    EXPECT_EQ(tent->intID, 4000000001);
    EXPECT_EQ(tent->notes, "zwei Heringe fehlen");  // an NSMutableString record
    auto socks = std::dynamic_pointer_cast<ItemCodable>(list.selected->at(1));
    EXPECT_EQ(socks->name, "Socken");
    EXPECT_FALSE(socks->weight.has_value());
    EXPECT_EQ(socks->hidden, true);
    EXPECT_EQ(socks->intID, -7);
    EXPECT_FALSE(socks->notes.has_value());
    auto muesli = std::dynamic_pointer_cast<ItemCodable>(list.selected->at(2));
    // The sun is one UTF-16 unit, the smiley a surrogate pair that the reader must join into a
    // single four-byte UTF-8 character.
    EXPECT_EQ(muesli->name, "Müsli ☀ 😀");
    EXPECT_EQ(muesli->notes, "für unterwegs");
    EXPECT_EQ(muesli->weight, 0.25);
    // The amounts are told apart by the item they point to, so their order does not matter. An
    // amount that is not the tent's must be that of the socks.
    for (const auto& o : *list.amounts) {
        auto a = std::dynamic_pointer_cast<AmountCodable>(o);
        ASSERT_TRUE(a && a->entry);
        if (a->entry == tent) {
            EXPECT_EQ(a->amount, 2);
            EXPECT_EQ(a->packed, 1);
        } else {
            EXPECT_EQ(a->entry, socks);
            EXPECT_EQ(a->amount, 5);
            EXPECT_EQ(a->packed, 0);
        }
    }

    ArchiveValue images = d.decodeValue("listImages");  // an NSMutableDictionary
    ASSERT_EQ(images.type(), ArchiveValue::Type::Dictionary);
    ASSERT_EQ(images.entries()->size(), 2u);
    EXPECT_EQ(*images.find("Camping_-_Zelt")->data(), (Bytes{1, 2, 3}));
    // Data of no bytes is still a value, so data() must give an empty buffer here and not null.
    EXPECT_EQ(*images.find("Kleidung_-_Socken")->data(), Bytes{});
    EXPECT_TRUE(d.ok());
}
