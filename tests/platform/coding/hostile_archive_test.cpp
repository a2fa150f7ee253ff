// Archives from outside: every broken one gives an error and no decode function runs; none crashes.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "coding_test_support.h"
#include "platform/coding/bplist_check.h"
#include "platform/coding/gzip.h"

using namespace coding_test;

namespace {

// A small list with one item, as raw nodes, for damaging one thing at a time.
struct ListParts {
    RawArchive a;
    // These are UIDs, that is, indexes into the archive's object array. They stay valid while
    // objects are appended, so a test can add records and still damage the ones built here.
    std::uint64_t listClass, entryClass, setClass, name, item, set, list;

    // Objects are added before the records that refer to them, because a reference needs the UID
    // that add returns. The list record starts without any keys: the set and its item are in the
    // archive but cannot be reached from the list until a test links them with setInList.
    ListParts() {
        listClass = a.addClass("HolidayList");
        entryClass = a.addClass("Entry");
        setClass = a.addClass("NSSet");
        name = a.add(plist_new_string("Zelt"));
        plist_t itemRecord = RawArchive::record(entryClass);
        plist_dict_set_item(itemRecord, "localizedNameKey", plist_new_uid(name));
        item = a.add(itemRecord);
        plist_t setRecord = RawArchive::record(setClass);
        plist_t members = plist_new_array();
        plist_array_append_item(members, plist_new_uid(item));
        plist_dict_set_item(setRecord, "NS.objects", members);
        set = a.add(setRecord);
        list = a.add(RawArchive::record(listClass));
        a.setTop("list", plist_new_uid(list));
    }
    // Returns a borrowed pointer into the object array, so changes made through it edit the
    // archive in place and the caller must not free it. The uid has to name an existing object.
    plist_t node(std::uint64_t uid) { return plist_array_get_item(a.objects(), static_cast<std::uint32_t>(uid)); }
    // The dictionary takes ownership of value and replaces an earlier value under the same key.
    // Call it before bytes(), so that the damage is part of the written archive.
    void setInList(const char* key, plist_t value) { plist_dict_set_item(node(list), key, value); }
};

Bytes validArchive() {
    Item tent;
    tent.name = "Zelt";
    tent.weight = 1.5;
    Amount row;
    row.amount = 2;
    // The same tent is referred to by the row, the selected items and the packed items, so the
    // valid archive contains a shared object as well as plain ones.
    row.entry = &tent;
    List list;
    list.name = "Sommer";
    list.creationDate = Date(std::chrono::seconds(1700000000));
    list.selected = {&tent};
    list.packed = {&tent};
    list.amounts = {&row};
    Encoder coder;
    coder.encodeObject("list", &list);
    return coder.encodedData();
}

// Decodes everything reachable; a broken decoder must say why and give nothing.
void readAll(Decoder& d) {
    // The status is read after this call and not before, because an archive can pass the opening
    // checks and still break the decoder while it is being read. Once broken, the decoder must
    // also refuse the later calls below, even for a key that is in the archive.
    auto list = d.decodeObjectOfClasses("list", {"ListCodable"});
    if (!d.ok()) {
        EXPECT_FALSE(d.error().empty());
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(d.decodeObject("list"), nullptr);
        EXPECT_FALSE(d.containsValueForKey("list"));
    }
}

}  // namespace

TEST(HostileArchive, BrokenKeyedArchivesAreRefusedBeforeAnythingIsDecoded) {
    struct Row {
        const char* name;
        // A function instead of finished bytes, so each archive is built inside the loop, under
        // the trace that names its row.
        std::function<Bytes()> make;
        const char* error;
        Limits limits = {};
    };
    std::vector<Row> rows = {
        {"UID beyond the objects, in a record",
         [] {
             ListParts p;
             p.setInList("nameKey", plist_new_uid(999));
             return p.a.bytes();
         },
         "UID 999 out of range"},
        {"UID beyond the objects, in a set",
         [] {
             ListParts p;
             // The largest 32-bit UID, 4294967295, checks the range test at its far end. The set
             // is also linked to the list, so the bad reference lies on a path that decoding would
             // follow.
             plist_array_append_item(plist_dict_get_item(p.node(p.set), "NS.objects"), plist_new_uid(0xFFFFFFFF));
             p.setInList("selectedEntriesKey", plist_new_uid(p.set));
             return p.a.bytes();
         },
         "out of range"},
        {"UID beyond the objects, in $top",
         [] {
             ListParts p;
             p.a.setTop("list", plist_new_uid(40));
             return p.a.bytes();
         },
         "UID 40 out of range"},
        {"another archiver", [] { return ListParts().a.bytes("NSArchiver"); }, "\"$archiver\" is \"NSArchiver\""},
        {"a later version", [] { return ListParts().a.bytes("NSKeyedArchiver", 200000); }, "version"},
        {"no $top",
         [] {
             // Built by hand because a RawArchive is not used without its "$top" here. toBinary
             // leaves root with the caller, hence the plist_free after it; the nodes put into root
             // are freed along with it.
             plist_t root = plist_new_dict();
             plist_dict_set_item(root, "$archiver", plist_new_string("NSKeyedArchiver"));
             plist_dict_set_item(root, "$version", plist_new_uint(100000));
             plist_t objects = plist_new_array();
             plist_array_append_item(objects, plist_new_string("$null"));
             plist_dict_set_item(root, "$objects", objects);
             Bytes b = toBinary(root);
             plist_free(root);
             return b;
         },
         "without \"$top\""},
        {"first object is no $null",
         [] {
             ListParts p;
             // Index 0 is the place of the "$null" entry. Replacing that entry keeps the UIDs of
             // the other objects unchanged, so this is the one thing wrong with the archive.
             plist_array_set_item(p.a.objects(), plist_new_string("null"), 0);
             return p.a.bytes();
         },
         "\"$null\""},
        {"an unexpected class",
         [] {
             ListParts p;
             std::uint64_t url = p.a.addClass("NSURL");
             plist_t r = RawArchive::record(url);
             plist_dict_set_item(r, "NS.relative", plist_new_uid(p.name));
             // The inner add runs first and yields the UID of the URL record, which then becomes
             // the list's name. The UID is in range and the record is well formed, so its class
             // alone is at fault.
             p.setInList("nameKey", plist_new_uid(p.a.add(r)));
             return p.a.bytes();
         },
         "unexpected class \"NSURL\""},
        {"an unexpected class nobody refers to",
         [] {
             ListParts p;
             // No reference leads to this record. The refusal therefore shows that classes are
             // checked over the whole object array, not just along the references from "$top".
             p.a.add(RawArchive::record(p.a.addClass("Evil")));
             return p.a.bytes();
         },
         "unexpected class \"Evil\""},
        {"$class naming a string",
         [] {
             ListParts p;
             // The UID is in range, but it leads to the text "Zelt" instead of a class record. A
             // range check alone would let this pass.
             plist_dict_set_item(p.node(p.item), "$class", plist_new_uid(p.name));
             return p.a.bytes();
         },
         "bad \"$class\""},
        {"$class that is no UID",
         [] {
             ListParts p;
             plist_dict_set_item(p.node(p.item), "$class", plist_new_string("Entry"));
             return p.a.bytes();
         },
         "bad \"$class\""},
        {"$classes that are no texts",
         [] {
             ListParts p;
             plist_t chain = plist_new_array();
             plist_array_append_item(chain, plist_new_uint(1));
             plist_dict_set_item(p.node(p.entryClass), "$classes", chain);
             return p.a.bytes();
         },
         "bad \"$classes\""},
        {"a bare array among the objects",
         [] {
             ListParts p;
             p.a.add(plist_new_array());
             return p.a.bytes();
         },
         "bare array"},
        {"a bare UID among the objects, referring to itself",
         [] {
             ListParts p;
             // The size before the append is the index that the next object will get. With eight
             // objects present, for example, self is 8 and the added UID node lands at index 8,
             // pointing to itself. Adding anything between these two lines would break that.
             std::uint64_t self = plist_array_get_size(p.a.objects());
             p.a.add(plist_new_uid(self));
             p.setInList("nameKey", plist_new_uid(self));
             return p.a.bytes();
         },
         "bare UID"},
        {"records nested deeper than the limit",
         [] {
             // The list sits at the bottom of 40 nested arrays.
             ListParts p;
             std::uint64_t arrayClass = p.a.addClass("NSArray");
             std::uint64_t inner = p.list;
             // Builds from the inside out: every round wraps the previous record in a new array,
             // and inner ends as the outermost one. "$top" has to be set after the loop to point
             // there, which puts 40 arrays above the list, beyond the limit of 32.
             for (int i = 0; i < 40; ++i) {
                 plist_t r = RawArchive::record(arrayClass);
                 plist_t members = plist_new_array();
                 plist_array_append_item(members, plist_new_uid(inner));
                 plist_dict_set_item(r, "NS.objects", members);
                 inner = p.a.add(r);
             }
             p.a.setTop("list", plist_new_uid(inner));
             return p.a.bytes();
         },
         "nested deeper than 32"},
        {"more objects than allowed", [] { return ListParts().a.bytes(); }, "more than 5 objects",
         Limits{.maxObjects = 5}},
        {"larger than allowed", [] { return ListParts().a.bytes(); }, "larger than 100 bytes",
         Limits{.maxArchiveBytes = 100}},
        {"a property list of another kind",
         [] {
             // A valid binary property list whose root is an array, so the refusal comes from the
             // missing dictionary at the root and not from the encoding.
             plist_t array = plist_new_array();
             Bytes b = toBinary(array);
             plist_free(array);
             return b;
         },
         "not a keyed archive"},
        {"XML instead of binary",
         [] {
             std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>";
             return Bytes(xml.begin(), xml.end());
         },
         "not a binary property list"},
        {"nothing at all", [] { return Bytes{}; }, "too short"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Fresh counters for each row, so a decode function that ran for one archive cannot be
        // hidden by, or blamed on, another.
        Counters n;
        Bytes bytes = row.make();
        Decoder d = openWithSubstitutions(bytes, n, row.limits);
        readAll(d);
        EXPECT_FALSE(d.ok());
        EXPECT_NE(d.error().find(row.error), std::string::npos) << d.error();
        // The counters are raised by the registered decode functions. A sum of zero shows that the
        // fault was found before any of them was called, even for rows where the damage is far
        // from the list.
        EXPECT_EQ(n.lists + n.items + n.amounts, 0);
    }
}

TEST(HostileArchive, ValuesOfTheWrongTypeReadAsAbsent) {
    ListParts p;
    std::uint64_t dateClass = p.a.addClass("NSDate");
    std::uint64_t dictClass = p.a.addClass("NSDictionary");
    std::uint64_t arrayClass = p.a.addClass("NSArray");
    // Adds a date record with the given time and returns a new UID node for it. A null time leaves
    // "NS.time" out altogether. The returned node must be handed to setInList or setTop, which
    // take ownership of it.
    auto date = [&](plist_t time) {
        plist_t r = RawArchive::record(dateClass);
        if (time) plist_dict_set_item(r, "NS.time", time);
        return plist_new_uid(p.a.add(r));
    };
    // The references from here on are in range and lead to permitted records, so the archive as a
    // whole is accepted. What is wrong is the kind of value found under a key, which shows when
    // that key is read.
    p.setInList("nameKey", plist_new_uid(p.a.add(plist_new_uint(7))));  // a number for a text
    p.setInList("creationDateKey", plist_new_uid(p.name));              // a text for a date
    p.setInList("shouldBeSavedKey", plist_new_uid(p.name));             // a text for a number
    p.setInList("sortOrderKey", date(plist_new_real(1.0)));             // a date for a number
    p.setInList("selectedEntriesKey", plist_new_uid(p.item));           // an item for a set
    {                                                                   // an array for a set
        plist_t r = RawArchive::record(arrayClass);
        plist_t members = plist_new_array();
        plist_array_append_item(members, plist_new_uid(p.item));
        plist_dict_set_item(r, "NS.objects", members);
        p.setInList("packedEntriesKey", plist_new_uid(p.a.add(r)));
    }
    {  // a set holding a text among the items
        // One wrong member makes the whole set read as absent, as the check on amounts below
        // expects. The valid item beside it is still decoded on the way, which is why the item
        // counter ends at 1.
        plist_array_append_item(plist_dict_get_item(p.node(p.set), "NS.objects"), plist_new_uid(p.name));
        p.setInList("entryAmountsKey", plist_new_uid(p.set));
    }
    p.setInList("backKey", plist_new_uid(p.name));
    p.a.setTop("dateAsText", date(plist_new_string("2024")));
    p.a.setTop("dateWithoutTime", date(nullptr));
    // NaN and 1e300 are proper reals, so a type check passes them. Converting either to a clock's
    // integer ticks would be undefined behaviour, so the range has to be tested before the
    // conversion.
    p.a.setTop("dateNotANumber", date(plist_new_real(NAN)));
    p.a.setTop("dateBeyondTheClock", date(plist_new_real(1e300)));
    p.a.setTop("inlineArray", plist_new_array());
    {
        // One key and no objects: pairing them by the number of keys would read past the end of
        // the objects.
        plist_t r = RawArchive::record(dictClass);  // keys and objects of different lengths
        plist_t keys = plist_new_array();
        plist_array_append_item(keys, plist_new_uid(p.name));
        plist_dict_set_item(r, "NS.keys", keys);
        plist_dict_set_item(r, "NS.objects", plist_new_array());
        p.a.setTop("unevenDictionary", plist_new_uid(p.a.add(r)));
    }
    {
        plist_t r = RawArchive::record(p.setClass);  // members given inline instead of by UID
        plist_t members = plist_new_array();
        plist_array_append_item(members, plist_new_string("Zelt"));
        plist_dict_set_item(r, "NS.objects", members);
        p.a.setTop("inlineMembers", plist_new_uid(p.a.add(r)));
    }
    Counters n;
    Bytes bytes = p.a.bytes();
    Decoder d = openWithSubstitutions(bytes, n);
    auto list = std::dynamic_pointer_cast<ListCodable>(d.decodeObjectOfClasses("list", {"ListCodable"}));
    // Wrong values must leave the decoder usable. This is asserted before the fields are looked
    // at, since a broken decoder would make them absent for another reason.
    ASSERT_TRUE(d.ok()) << d.error();
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->name.has_value());
    EXPECT_FALSE(list->creationDate.has_value());
    EXPECT_FALSE(list->shouldBeSaved.has_value());
    EXPECT_FALSE(list->sortOrder.has_value());
    EXPECT_FALSE(list->selected.has_value());
    EXPECT_FALSE(list->packed.has_value());
    EXPECT_FALSE(list->amounts.has_value());
    EXPECT_EQ(list->back, nullptr);
    // The item also appears directly under "selectedEntriesKey" and in the array under
    // "packedEntriesKey". Both are the wrong container for a set, so neither adds a second decode.
    EXPECT_EQ(n.items, 1);  // the item of the mixed set still decoded, once
    for (const char* key : {"dateAsText", "dateWithoutTime", "dateNotANumber", "dateBeyondTheClock"}) {
        EXPECT_FALSE(d.decodeDate(key).has_value()) << key;
    }
    EXPECT_TRUE(d.decodeValue("inlineArray").isNull());
    EXPECT_TRUE(d.decodeValue("unevenDictionary").isNull());
    EXPECT_TRUE(d.decodeValue("inlineMembers").isNull());
    // Checked again because the reads since the first check, of dates and value trees, could have
    // broken the decoder too.
    EXPECT_TRUE(d.ok());
}

TEST(HostileArchive, ARecordInsideItselfReadsAsAbsent) {
    ListParts p;
    // The list's planned set holds the item and the list itself.
    plist_array_append_item(plist_dict_get_item(p.node(p.set), "NS.objects"), plist_new_uid(p.list));
    // While the list is being decoded, its set leads back to the list. That member is left out and
    // the item stays, giving a size of 1. A member of the wrong type is treated differently: it
    // makes the whole set absent.
    p.setInList("selectedEntriesKey", plist_new_uid(p.set));
    p.setInList("backKey", plist_new_uid(p.list));
    Counters n;
    Bytes bytes = p.a.bytes();
    Decoder d = openWithSubstitutions(bytes, n);
    auto list = std::dynamic_pointer_cast<ListCodable>(d.decodeObject("list"));
    ASSERT_TRUE(d.ok()) << d.error();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->selected.has_value());
    EXPECT_EQ(list->selected->size(), 1u);
    EXPECT_EQ(list->back, nullptr);
    // A count of one shows that the inner references did not start a second decode of the list,
    // which would otherwise recurse without end.
    EXPECT_EQ(n.lists, 1);
}

TEST(HostileArchive, ReadersThatRefuseCyclesRefuseTheWholeArchive) {
    // A loop through the set (list -> set -> list), a loop through an unread key (item -> list),
    // and a record holding itself: each refuses the archive before any decode function runs.
    struct Row {
        const char* name;
        std::function<void(ListParts&)> damage;
    };
    const Row rows[] = {
        {"through the set",
         [](ListParts& p) {
             plist_array_append_item(plist_dict_get_item(p.node(p.set), "NS.objects"), plist_new_uid(p.list));
             p.setInList("selectedEntriesKey", plist_new_uid(p.set));
         }},
        {"through a key nobody reads",
         [](ListParts& p) {
             p.setInList("selectedEntriesKey", plist_new_uid(p.set));
             // The list reaches the item through the set, and the item points back to the list.
             // Since the item's decode function does not ask for "backKey", this loop can be found
             // by following the raw references but not by decoding.
             plist_dict_set_item(p.node(p.item), "backKey", plist_new_uid(p.list));
         }},
        {"a record in itself", [](ListParts& p) { p.setInList("backKey", plist_new_uid(p.list)); }},
    };
    for (const Row& row : rows) {
        ListParts p;
        row.damage(p);
        Bytes bytes = p.a.bytes();
        // Starts from the default limits and changes a single flag, so the two decoders in this
        // loop differ in nothing but their treatment of cycles.
        Limits refusing;
        refusing.refuseCycles = true;
        Counters n;
        Decoder d = openWithSubstitutions(bytes, n, refusing);
        EXPECT_EQ(d.decodeObject("list"), nullptr) << row.name;
        EXPECT_FALSE(d.ok()) << row.name;
        EXPECT_NE(d.error().find("cycle"), std::string::npos) << row.name << ": " << d.error();
        EXPECT_EQ(n.lists + n.items + n.amounts, 0) << row.name;

        // The same archive under the default limits still reads.
        Counters m;
        Decoder lenient = openWithSubstitutions(bytes, m);
        EXPECT_NE(lenient.decodeObject("list"), nullptr) << row.name;
        EXPECT_TRUE(lenient.ok()) << row.name << ": " << lenient.error();
    }

    // Shared records are no cycle: one item planned and packed reads under refusing limits.
    ListParts p;
    // Two keys lead to the same set, so the references form a diamond. A search that took any
    // record met twice for a cycle would refuse this archive; it has to ask whether the record is
    // still open on the current path.
    p.setInList("selectedEntriesKey", plist_new_uid(p.set));
    p.setInList("packedEntriesKey", plist_new_uid(p.set));
    Bytes bytes = p.a.bytes();
    Limits refusing;
    refusing.refuseCycles = true;
    Counters n;
    Decoder d = openWithSubstitutions(bytes, n, refusing);
    auto list = std::dynamic_pointer_cast<ListCodable>(d.decodeObject("list"));
    ASSERT_TRUE(d.ok()) << d.error();
    ASSERT_TRUE(list && list->selected && list->packed);
    // Both sets give the same item, and the counter shows it was decoded once and then reused.
    EXPECT_EQ(list->selected->front(), list->packed->front());
    EXPECT_EQ(n.items, 1);
}

TEST(HostileArchive, DamagedPropertyListsNeverReachLibplist) {
    struct Row {
        const char* name;
        Bytes bytes;
        const char* error;
    };
    std::vector<Row> rows;
    {  // 25 arrays each holding the next one twice: 2^25 values once copied out.
        // Every inner vector is one encoded object, and its index in objects is the number that
        // references use. Array i names i + 1 twice, so the values double at each level, while the
        // file grows by just a few bytes.
        std::vector<Bytes> objects;
        for (std::uint8_t i = 0; i < 25; ++i) {
            std::uint8_t next = static_cast<std::uint8_t>(i + 1);
            objects.push_back({0xA2, next, next});
        }
        objects.push_back({0x51, 'x'});
        rows.push_back({"a bomb of shared arrays", rawBplist(objects), "expands to too many values"});
    }
    {  // 20 such arrays: 2^21 values, under the value cap but from some hundred bytes.
        // Counting arrays and strings together gives 2^21 - 1 values. A fixed cap on the count
        // would let this through, so the count must also be judged against the size of the input.
        std::vector<Bytes> objects;
        for (std::uint8_t i = 0; i < 20; ++i) {
            std::uint8_t next = static_cast<std::uint8_t>(i + 1);
            objects.push_back({0xA2, next, next});
        }
        objects.push_back({0x51, 'x'});
        rows.push_back({"a small bomb of shared arrays", rawBplist(objects), "expands to too many values"});
    }
    {
        std::vector<Bytes> objects;
        // Object i holds object i + 1, and object 100 is a plain value that ends the chain.
        // Nothing is shared or repeated, so depth is the sole reason to refuse.
        for (std::uint8_t i = 0; i < 100; ++i) objects.push_back({0xA1, static_cast<std::uint8_t>(i + 1)});
        objects.push_back({0x08});
        rows.push_back({"arrays nested a hundred deep", rawBplist(objects), "nested too deeply"});
    }
    {  // A chain of 21 met first near the top, then again below another chain of 20.
        // The root leads to object 1 and to object 22. Objects 1 to 20 form a chain ending at 21,
        // and objects 22 to 41 form a second chain ending at 1. The first way down passes 21
        // arrays, the second 41. A check that skips objects it has already seen would miss the
        // longer path, so the depth below a shared object has to count again at each place it is
        // reached.
        std::vector<Bytes> objects = {{0xA2, 1, 22}};
        for (std::uint8_t i = 1; i <= 20; ++i) objects.push_back({0xA1, static_cast<std::uint8_t>(i + 1)});
        objects.push_back({0x08});
        for (std::uint8_t i = 22; i <= 40; ++i) objects.push_back({0xA1, static_cast<std::uint8_t>(i + 1)});
        objects.push_back({0xA1, 1});
        rows.push_back({"a shared chain reached again from deep down", rawBplist(objects), "nested too deeply"});
    }
    // Object 0 refers to object 0, the shortest possible cycle. Without a cycle test, a walk over
    // it would not end.
    rows.push_back({"an array holding itself", rawBplist({{0xA1, 0}}), "reference cycle"});
    rows.push_back({"a dictionary key that is a number", rawBplist({{0xD1, 1, 2}, {0x10, 5}, {0x08}}),
                    "key that is not a string"});
    rows.push_back({"an unknown marker", rawBplist({{0xA1, 1}, {0x70}}), "unknown marker"});
    rows.push_back({"a set", rawBplist({{0xC1, 1}, {0x08}}), "unknown marker"});
    rows.push_back({"a null", rawBplist({{0xA1, 1}, {0x00}}), "unknown marker"});
    // The width is refused although the value is just 1; UIDs are held as small numbers, as the
    // 32-bit ones in the tests above.
    rows.push_back({"a UID of eight bytes", rawBplist({{0x87, 0, 0, 0, 0, 0, 0, 0, 1}}), "bad UID"});
    rows.push_back({"an integer of 32 bytes", rawBplist({{0x15, 0, 0}}), "bad integer"});
    rows.push_back({"a real of 2 bytes", rawBplist({{0x21, 0, 0}}), "bad real"});
    rows.push_back({"a reference beyond the objects", rawBplist({{0xA1, 9}}), "out of range"});
    // The length is 2^63 - 1. Adding it to a position could overflow and appear to be in range, so
    // it has to be compared with the bytes that remain.
    rows.push_back({"a string longer than the data",
                    rawBplist({{0x5F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}}),
                    "outside the data"});
    // The length itself would be 1, but it is written in 16 bytes, more than a 64-bit integer can
    // take. The width must be refused before the value is read.
    rows.push_back({"a length of 16 bytes", rawBplist({{0x4F, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}),
                    "bad length marker"});
    rows.push_back({"an ASCII string with a high byte", rawBplist({{0x52, 'a', 0xE9}}), "non-ASCII"});
    // Declares 255 references and supplies one byte, so the space has to be checked for the whole
    // array before its members are read.
    rows.push_back({"an array longer than the data", rawBplist({{0xAF, 0x10, 0xFF, 0}}), "outside the data"});
    {
        Bytes b = rawBplist({{0x08}});
        // The trailer is the last 32 bytes and ends with the big-endian position of the offset
        // table. Its lowest byte becomes 240, while the whole file is just 42 bytes long.
        b[b.size() - 1] = 0xF0;  // offset table beyond the end
        rows.push_back({"an offset table beyond the end", b, "offset table outside the data"});
    }
    {
        Bytes b = rawBplist({{0x08}});
        // The first byte of the eight-byte object count. Multiplying a count of this size by the
        // offset size could overflow, so the count needs its own bound.
        b[b.size() - 24] = 0x01;  // 2^56 + 1 objects
        rows.push_back({"a huge object count", b, "too many objects"});
    }
    {
        Bytes b = rawBplist({{0x08}, {0x09}});
        // The offset table sits directly before the trailer and has one byte per object here, so
        // this is the entry of the last object.
        b[b.size() - 32 - 1] = 0xFF;  // second object's offset beyond the objects
        b[b.size() - 9] = 1;          // and it is the top
        rows.push_back({"an object offset beyond the objects", b, "object offset outside the data"});
    }
    {
        Bytes b = rawBplist({{0x08}});
        b[b.size() - 26] = 0;  // offset size 0
        rows.push_back({"a zero offset size", b, "bad offset or reference size"});
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Opening alone must find the fault: no class is registered and no key is read before the
        // status is checked.
        Decoder d(row.bytes);
        EXPECT_FALSE(d.ok());
        EXPECT_NE(d.error().find(row.error), std::string::npos) << d.error();
    }
}

TEST(HostileArchive, SharedTextsAreNoBomb) {
    // Writers share equal texts and numbers: an array of 200 references to one text is well formed.
    Bytes array = {0xAF, 0x10, 200};
    array.insert(array.end(), 200, 1);
    std::string error;
    // Calls the check directly because this list is no keyed archive, and a Decoder would refuse
    // it for that reason.
    EXPECT_TRUE(plat::coding::detail::checkBinaryPlist(rawBplist({array, {0x51, 'x'}}), Limits{}, &error)) << error;
}

// Items under "items" whose notes are one shared text of `notesSize` bytes.
Bytes itemsSharingNotes(int items, std::size_t notesSize) {
    RawArchive a;
    const std::uint64_t entry = a.addClass("Entry"), array = a.addClass("NSArray");
    // The text is stored once, and each item holds a UID to it. The archive's size thus grows with
    // items plus notesSize, while reading every note as its own copy costs items times notesSize.
    const std::uint64_t notes = a.add(plist_new_string(std::string(notesSize, 'n').c_str()));
    plist_t members = plist_new_array();
    for (int i = 0; i < items; ++i) {
        plist_t r = RawArchive::record(entry);
        plist_dict_set_item(r, "notesKey", plist_new_uid(notes));
        plist_array_append_item(members, plist_new_uid(a.add(r)));
    }
    plist_t list = RawArchive::record(array);
    plist_dict_set_item(list, "NS.objects", members);
    a.setTop("items", plist_new_uid(a.add(list)));
    return a.bytes();
}

TEST(HostileArchive, SharedRecordsCopiedOutTooOftenBreakTheArchive) {
    {  // Thirty arrays, each holding the next one twice: 2^30 values in a value tree.
        RawArchive a;
        const std::uint64_t array = a.addClass("NSArray");
        std::uint64_t next = a.add(plist_new_string("x"));
        // Works from the inside out, with next naming the array made in the previous round. Thirty
        // levels stay below the nesting limit of 32, so it is the number of values that breaks
        // this archive and not its depth.
        for (int i = 0; i < 30; ++i) {
            plist_t r = RawArchive::record(array);
            plist_t members = plist_new_array();
            plist_array_append_item(members, plist_new_uid(next));
            plist_array_append_item(members, plist_new_uid(next));
            plist_dict_set_item(r, "NS.objects", members);
            next = a.add(r);
        }
        a.setTop("value", plist_new_uid(next));
        Bytes bytes = a.bytes();
        Decoder d(bytes);
        // The error arises during the read, so the result is null and the decoder is broken from
        // then on. In the test of wrong types, a null result leaves the decoder usable.
        EXPECT_TRUE(d.decodeValue("value").isNull());
        EXPECT_FALSE(d.ok());
        EXPECT_NE(d.error().find("too many values"), std::string::npos) << d.error();
    }
    {  // A text of 64 KiB read as the notes of 4000 items: 256 MiB of copies from some 100 KiB,
       // beyond what an archive may hold written out (1 MiB here).
        Bytes bytes = itemsSharingNotes(4000, 64 * 1024);
        Counters n;
        Decoder d = openWithSubstitutions(bytes, n, Limits{.maxArchiveBytes = std::size_t{1} << 20});
        EXPECT_EQ(d.decodeArrayOfObjects("items", {"ItemCodable"}), std::nullopt);
        EXPECT_FALSE(d.ok());
        EXPECT_NE(d.error().find("too many values"), std::string::npos) << d.error();
        // Sixteen notes of 64 KiB already make 1 MiB, so decoding has to stop partway. If all 4000
        // items had been decoded, the limit would have been applied after the work was done.
        EXPECT_LT(n.items, 4000);
    }
    {  // Shared as writers share: a short text in 500 items reads in full.
        Bytes bytes = itemsSharingNotes(500, 40);
        Counters n;
        Decoder d = openWithSubstitutions(bytes, n);
        auto items = d.decodeArrayOfObjects("items", {"ItemCodable"});
        ASSERT_TRUE(d.ok()) << d.error();
        ASSERT_TRUE(items.has_value());
        ASSERT_EQ(items->size(), 500u);
        EXPECT_EQ(std::dynamic_pointer_cast<ItemCodable>(items->back())->notes, std::string(40, 'n'));
    }
}

TEST(HostileArchive, SharedTextsAndDataReadAgainAreHandedOutNotPaidFor) {
    // Honest archives: writers share equal texts, so one long note of many items is one text.
    struct Row {
        int items;
        std::size_t notesSize;
    };
    // Written out in full, the notes come to 200000, 204800, 307200 and 700000 bytes, many times
    // the size of the archives that hold them. These must still read under the default limits, so
    // reuse of a text cannot be charged like a fresh copy.
    for (Row row : {Row{100, 2000}, Row{20, 10 * 1024}, Row{300, 1024}, Row{1000, 700}}) {
        SCOPED_TRACE(std::to_string(row.items) + " items sharing " + std::to_string(row.notesSize) + " bytes");
        Bytes bytes = itemsSharingNotes(row.items, row.notesSize);
        Counters n;
        Decoder d = openWithSubstitutions(bytes, n);
        auto items = d.decodeArrayOfObjects("items", {"ItemCodable"});
        ASSERT_TRUE(d.ok()) << d.error();
        ASSERT_TRUE(items.has_value());
        ASSERT_EQ(items->size(), static_cast<std::size_t>(row.items));
        for (const auto& item : *items)
            ASSERT_EQ(std::dynamic_pointer_cast<ItemCodable>(item)->notes, std::string(row.notesSize, 'n'));
    }

    // A value tree holding one text, one data value and one text record 2000 times each: every
    // member is the one shared value, not a copy of it.
    RawArchive a;
    const std::uint64_t array = a.addClass("NSArray"), string = a.addClass("NSString");
    const std::uint64_t text = a.add(plist_new_string(std::string(3000, 't').c_str()));
    const Bytes blob(3000, 0xB1);
    const std::uint64_t data = a.add(plist_new_data(reinterpret_cast<const char*>(blob.data()), blob.size()));
    plist_t stringRecord = RawArchive::record(string);
    plist_dict_set_item(stringRecord, "NS.string", plist_new_uid(text));
    const std::uint64_t textRecord = a.add(stringRecord);
    plist_t members = plist_new_array();
    // Adds the three UIDs in turn, giving 6000 members in which index i modulo 3 tells the kind: 0
    // is the text, 1 the data and 2 the text record. The checks below rely on this order.
    for (int i = 0; i < 2000; ++i)
        for (std::uint64_t uid : {text, data, textRecord}) plist_array_append_item(members, plist_new_uid(uid));
    plist_t list = RawArchive::record(array);
    plist_dict_set_item(list, "NS.objects", members);
    a.setTop("value", plist_new_uid(a.add(list)));
    // Names the same data object under a second key, so it is read once more after the whole tree
    // has been decoded.
    a.setTop("again", plist_new_uid(data));
    Bytes bytes = a.bytes();
    Decoder d(bytes);
    ArchiveValue value = d.decodeValue("value");
    ASSERT_TRUE(d.ok()) << d.error();
    ASSERT_NE(value.items(), nullptr);
    const auto& items = *value.items();
    ASSERT_EQ(items.size(), 6000u);
    ASSERT_NE(items[0].string(), nullptr);
    ASSERT_NE(items[1].data(), nullptr);
    EXPECT_EQ(*items[0].string(), std::string(3000, 't'));
    EXPECT_EQ(*items[1].data(), blob);
    // Starts at the second triple and compares it and the later ones with the first. string() and
    // data() return pointers, so equality here means the same storage; copies with equal contents
    // would fail.
    for (std::size_t i = 3; i < items.size(); i += 3) {
        ASSERT_EQ(items[i].string(), items[0].string()) << i;
        ASSERT_EQ(items[i + 1].data(), items[1].data()) << i;
        ASSERT_EQ(items[i + 2].string(), items[2].string()) << i;
    }
    EXPECT_EQ(d.decodeData("again"), blob);
    EXPECT_TRUE(d.ok()) << d.error();
}

TEST(HostileArchive, EveryTruncationIsRefused) {
    Bytes bytes = validArchive();
    // One set of counters serves all the rounds, so the single check after the loop covers every
    // length.
    Counters n;
    // Runs from no bytes to one byte short of the full archive. The trailer is at the very end, so
    // even the longest cut has lost a part of it.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        Decoder d = openWithSubstitutions(cut, n);
        readAll(d);
        EXPECT_FALSE(d.ok()) << size;
    }
    EXPECT_EQ(n.lists + n.items + n.amounts, 0);
}

TEST(HostileArchive, RandomDamageNeverCrashesAndAlwaysExplainsItself) {
    const Bytes bytes = validArchive();
    // The fixed seed makes all 3000 rounds repeatable, so a failing round can be reproduced.
    std::mt19937 rng(20240601);
    int refused = 0;
    for (int round = 0; round < 3000; ++round) {
        Bytes damaged = bytes;
        int flips = 1 + static_cast<int>(rng() % 4);
        // Writes one to four random bytes. A byte may get the value it already had, or the same
        // place may be hit twice, so a round can leave the archive valid. For that reason no
        // single round is required to fail.
        for (int i = 0; i < flips; ++i) damaged[rng() % damaged.size()] = static_cast<std::uint8_t>(rng());
        Counters n;
        Decoder d = openWithSubstitutions(damaged, n);
        // For a refused archive this checks that there is an error text and that no object is
        // handed out. An archive that still opens is decoded, which would bring out a crash in the
        // decode functions.
        readAll(d);
        if (!d.ok()) ++refused;
    }
    // Guards the test itself: if no round were refused, the damage would not have reached the
    // checks.
    EXPECT_GT(refused, 0);
}

TEST(HostileArchive, AGzipBombStopsAtTheCap) {
    Bytes zeros(std::size_t{16} << 20, 0);
    auto bomb = gzipCompress(zeros);
    ASSERT_TRUE(bomb.has_value());
    ASSERT_LT(bomb->size(), std::size_t{64} << 10);

    Counters n;
    // The limit on archive bytes applies to the inflated data, and 1 MiB is the 1048576 named in
    // the error. The zeros are no property list either, so this message shows that inflating
    // stopped before any parsing began.
    Decoder d = Decoder::fromGzipData(*bomb, registry(n), Limits{.maxArchiveBytes = std::size_t{1} << 20});
    readAll(d);
    EXPECT_FALSE(d.ok());
    EXPECT_NE(d.error().find("inflates beyond 1048576 bytes"), std::string::npos) << d.error();

    // Here the compressed size is tested. The packed zeros take more than 1000 bytes, so they are
    // refused by that limit, whose message differs from the one for inflated data.
    Decoder big = Decoder::fromGzipData(*bomb, {}, Limits{.maxCompressedBytes = 1000});
    EXPECT_NE(big.error().find("compressed archive larger than 1000 bytes"), std::string::npos) << big.error();

    Bytes plain = validArchive();
    Decoder notGzip = Decoder::fromGzipData(plain);
    EXPECT_NE(notGzip.error().find("gzip magic"), std::string::npos) << notGzip.error();

    // A compressed archive within the caps opens as usual.
    auto packed = gzipCompress(plain);
    Counters m;
    Decoder fine = Decoder::fromGzipData(*packed, registry(m));
    // The names have to be paired before the first decode call, since that call looks up the
    // classes found in the archive.
    fine.setClass("ListCodable", "HolidayList");
    fine.setClass("ItemCodable", "Entry");
    fine.setClass("AmountCodable", "EntryAmount");
    EXPECT_NE(fine.decodeObject("list"), nullptr);
    EXPECT_TRUE(fine.ok()) << fine.error();
}
