// Writing and reading keyed archives: shared objects, every kind of value, dates, class names.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "coding_test_support.h"

using namespace coding_test;
using namespace std::chrono;

namespace {

// Plays an Encoder and a Decoder against each other: a test encodes objects or values to bytes,
// then reads them back under the same keys. Parsed views the bytes as a bare property list, so the
// written layout is checked without the Decoder. Objects are rebuilt by decode functions
// registered by class name; where the reader's names differ from the archived ones, substitutions
// must be set before the first read. Counters show how many objects were decoded, which tells a
// cached object from a second decode. ok() separates a refused archive from a value that is merely
// absent.
Date utc(std::int64_t unixSeconds, std::int64_t nanos = 0) {
    return Date(duration_cast<Date::duration>(seconds(unixSeconds) + nanoseconds(nanos)));
}

// The archive as a plain property list, read with libplist alone.
struct Parsed {
    // Owns the whole tree. The nodes the accessors hand out are borrowed from it, so they are
    // valid only while this Parsed lives and must not be freed.
    plist_t root = nullptr;
    explicit Parsed(const Bytes& b) {
        plist_from_bin(reinterpret_cast<const char*>(b.data()), static_cast<std::uint32_t>(b.size()), &root);
    }
    ~Parsed() { plist_free(root); }
    plist_t objects() const { return plist_dict_get_item(root, "$objects"); }
    // References in a keyed archive are UIDs, which are indexes into "$objects". Following one
    // therefore means uid() on the referring node, then object() on the result.
    plist_t object(std::uint64_t uid) const { return plist_array_get_item(objects(), static_cast<std::uint32_t>(uid)); }
    plist_t top(const char* key) const { return plist_dict_get_item(plist_dict_get_item(root, "$top"), key); }
    static std::uint64_t uid(plist_t n) {
        // Stays 0 when the node holds no UID, and 0 is also the index of "$null". A caller that
        // must tell the two apart has to check the node type first.
        std::uint64_t v = 0;
        plist_get_uid_val(n, &v);
        return v;
    }
    static std::string text(plist_t n) {
        // libplist returns a newly allocated copy, which is freed here after being copied into the
        // result. A node that is no string leaves the pointer null and gives an empty text.
        char* s = nullptr;
        plist_get_string_val(n, &s);
        std::string out = s ? s : "";
        free(s);
        return out;
    }
    // Records per "$classname".
    std::map<std::string, int> recordsPerClass() const {
        std::map<std::string, int> out;
        for (std::uint32_t i = 0; i < plist_array_get_size(objects()); ++i) {
            plist_t o = object(i);
            // Only instances carry "$class". Class records are dictionaries too, but have
            // "$classname" and no "$class", so they are not counted, nor are plain strings such as
            // "$null".
            plist_t cls = plist_get_node_type(o) == PLIST_DICT ? plist_dict_get_item(o, "$class") : nullptr;
            if (cls) ++out[text(plist_dict_get_item(object(uid(cls)), "$classname"))];
        }
        return out;
    }
};

// A list with three items and two amounts, linked by pointers to the struct's own members. A
// copied Graph would still point into the one it was copied from, so use it in place.
struct Graph {
    Item tent, socks, stove;
    Amount tentAmount, socksAmount;
    List list;
    Graph() {
        tent.name = "Zelt";
        tent.weight = 2350.5;
        tent.hidden = false;
        // Larger than a signed 32-bit integer can hold (2147483647), so a narrowing anywhere on
        // the way would change it.
        tent.intID = 4000000001;
        tent.notes = "zwei Heringe fehlen";
        socks.name = "Socken";
        socks.intID = -7;
        socks.hidden = true;
        stove.name = "Kocher ☀";
        tentAmount.amount = 2;
        tentAmount.packed = 1;
        tentAmount.entry = &tent;
        socksAmount.amount = 1;
        socksAmount.packed = 0;
        socksAmount.entry = &socks;
        list.name = "Sommer";
        // A quarter second is exact in binary, so the date can be compared for equality after the
        // round trip.
        list.creationDate = utc(1704067200, 250'000'000);
        list.shouldBeSaved = true;
        list.sortOrder = -0.5;
        list.selected = {&tent, &socks, &stove};
        list.packed = {&tent, &socks};
        list.amounts = {&tentAmount, &socksAmount};
    }
};

// Asks for the reader's class name, not the archived "HolidayList". A missing key, a refused
// archive or an object of another type all come back as null.
std::shared_ptr<ListCodable> readList(Decoder& d, const char* key = "list") {
    return std::dynamic_pointer_cast<ListCodable>(d.decodeObjectOfClasses(key, {"ListCodable"}));
}

// Returns the first item with that name as the same shared pointer the collection holds, so
// callers can compare identity and not just content. Null members and items without a name are
// passed over.
std::shared_ptr<ItemCodable> named(const std::vector<ObjectPtr>& v, const std::string& name) {
    for (const auto& o : v) {
        auto item = std::dynamic_pointer_cast<ItemCodable>(o);
        if (item && item->name == name) return item;
    }
    return nullptr;
}

}  // namespace

TEST(KeyedArchive, SharedObjectsAreWrittenOnceAndDecodedOnce) {
    Graph g;
    Encoder coder;
    coder.encodeObject("list", &g.list);
    Bytes bytes = coder.encodedData();

    // The container as the phone platform writes it, checked with libplist alone.
    Parsed p(bytes);
    ASSERT_NE(p.root, nullptr);
    EXPECT_EQ(Parsed::text(plist_dict_get_item(p.root, "$archiver")), "NSKeyedArchiver");
    std::uint64_t version = 0;
    plist_get_uint_val(plist_dict_get_item(p.root, "$version"), &version);
    EXPECT_EQ(version, 100000u);
    EXPECT_EQ(Parsed::text(p.object(0)), "$null");
    // The lists and amounts refer to items seven times (three planned, two packed, two from
    // amounts), yet there are three Entry records. The three NSSet records are the planned, packed
    // and amount collections, and the NSDate is the creation date.
    EXPECT_EQ(p.recordsPerClass(),
              (std::map<std::string, int>{
                  {"HolidayList", 1}, {"Entry", 3}, {"EntryAmount", 2}, {"NSSet", 3}, {"NSDate", 1}}));
    plist_t listRecord = p.object(Parsed::uid(p.top("list")));
    plist_t listClass = p.object(Parsed::uid(plist_dict_get_item(listRecord, "$class")));
    // The chain runs from the class itself to its root, so index 0 is the archived class and the
    // superclasses follow.
    plist_t chain = plist_dict_get_item(listClass, "$classes");
    ASSERT_EQ(plist_array_get_size(chain), 3u);
    EXPECT_EQ(Parsed::text(plist_array_get_item(chain, 1)), "NSManagedObject");
    EXPECT_EQ(Parsed::text(plist_array_get_item(chain, 2)), "NSObject");

    Counters n;
    Decoder d = openWithSubstitutions(bytes, n);
    auto list = readList(d);
    ASSERT_TRUE(d.ok()) << d.error();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(n.lists, 1);
    EXPECT_EQ(n.items, 3);
    EXPECT_EQ(n.amounts, 2);
    EXPECT_EQ(list->name, "Sommer");
    EXPECT_EQ(list->creationDate, g.list.creationDate);
    EXPECT_EQ(list->shouldBeSaved, true);
    EXPECT_EQ(list->sortOrder, -0.5);
    ASSERT_TRUE(list->selected && list->packed && list->amounts);
    ASSERT_EQ(list->selected->size(), 3u);
    ASSERT_EQ(list->packed->size(), 2u);
    ASSERT_EQ(list->amounts->size(), 2u);

    // One decoded object per record: the planned, packed and amount references meet in it.
    auto tent = named(*list->selected, "Zelt");
    ASSERT_NE(tent, nullptr);
    // Compares pointers: an equal but separately decoded item would fail here.
    EXPECT_EQ(named(*list->packed, "Zelt"), tent);
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> rows;
    for (const auto& o : *list->amounts) {
        auto a = std::dynamic_pointer_cast<AmountCodable>(o);
        ASSERT_TRUE(a && a->entry);
        EXPECT_EQ(named(*list->selected, *a->entry->name), a->entry);
        // The -1 stands for a missing number, so that a lost value cannot pass for the real 0 in
        // the packed count of "Socken". Collecting into a map keeps the check independent of the
        // order of the set.
        rows[*a->entry->name] = {a->amount.value_or(-1), a->packed.value_or(-1)};
    }
    using Rows = std::map<std::string, std::pair<std::int64_t, std::int64_t>>;
    EXPECT_EQ(rows, (Rows{{"Zelt", {2, 1}}, {"Socken", {1, 0}}}));
    EXPECT_EQ(tent->weight, 2350.5);
    EXPECT_EQ(tent->intID, 4000000001);
    EXPECT_EQ(tent->hidden, false);
    EXPECT_EQ(tent->notes, "zwei Heringe fehlen");
    auto socks = named(*list->selected, "Socken");
    EXPECT_EQ(socks->intID, -7);
    EXPECT_EQ(socks->hidden, true);
    // A field that was never set must read as having no value, not as 0 or an empty text.
    EXPECT_FALSE(socks->weight.has_value());
    EXPECT_FALSE(socks->notes.has_value());
    EXPECT_EQ(named(*list->selected, "Kocher ☀")->name, "Kocher ☀");
}

TEST(KeyedArchive, ListsReadOneByOneShareTheirItemsAcrossTheArchive) {
    Graph g;
    List second;
    second.name = "Winter";
    second.selected = {&g.tent, &g.stove};
    Encoder coder;
    coder.encodeInt("listsCount", 2);
    coder.encodeObject("listsData_0", &g.list);
    coder.encodeObject("listsData_1", &second);
    Bytes bytes = coder.encodedData();

    Counters n;
    Decoder d = openWithSubstitutions(bytes, n);
    EXPECT_EQ(d.decodeInteger("listsCount"), 2);
    auto first = readList(d, "listsData_0");
    ASSERT_TRUE(d.setClass("ItemCodable", "Entry"));  // mapping again between reads keeps what was decoded
    auto winter = readList(d, "listsData_1");
    EXPECT_EQ(readList(d, "listsData_2"), nullptr);
    ASSERT_TRUE(first && winter && winter->selected);
    EXPECT_EQ(winter->name, "Winter");
    // "Winter" refers to "Zelt" and "Kocher ☀", both already decoded for "Sommer", so the count
    // stays at three instead of reaching five.
    EXPECT_EQ(n.items, 3);  // the second list's items were all decoded with the first
    EXPECT_EQ(named(*winter->selected, "Zelt"), named(*first->selected, "Zelt"));
    // Reading a key again gives the cached object.
    EXPECT_EQ(readList(d, "listsData_0"), first);
    EXPECT_EQ(n.lists, 2);

    // Finishing closes the reader for objects it had already decoded as well as for plain
    // integers. The pointers handed out before stay usable, since the caller shares their
    // ownership.
    d.finishDecoding();
    EXPECT_EQ(readList(d, "listsData_0"), nullptr);
    EXPECT_FALSE(d.decodeInteger("listsCount").has_value());
}

TEST(KeyedArchive, AReaderSharingTheParsedArchiveReadsOnItsOwnThreadWithItsOwnClassesAndOutlivesTheFirst) {
    Graph g;
    List second;
    second.name = "Winter";
    second.selected = {&g.tent, &g.stove};
    Encoder coder;
    coder.encodeInt("listsCount", 2);
    coder.encodeObject("listsData_0", &g.list);
    coder.encodeObject("listsData_1", &second);
    Bytes bytes = coder.encodedData();
    // The second reader's classes carry the archived names themselves: no substitutions of its own
    // (the objects they make are still of the test's decoding classes).
    auto archivedNames = [](Counters& n) {
        ClassRegistry own = registry(n);
        ClassRegistry r;
        r.add("HolidayList", *own.find("ListCodable"));
        r.add("Entry", *own.find("ItemCodable"));
        r.add("EntryAmount", *own.find("AmountCodable"));
        return r;
    };
    auto names = [](Decoder& d, const char* listClass) {
        std::vector<std::string> out;
        for (const char* key : {"listsData_0", "listsData_1"}) {
            auto list = std::dynamic_pointer_cast<ListCodable>(d.decodeObjectOfClasses(key, {listClass}));
            // Gives for example "Sommer/3", the name and the number of planned items, or "-" when
            // the list could not be read or has no name.
            out.push_back(list && list->name ? *list->name + "/" + std::to_string(list->selected->size()) : "-");
        }
        return out;
    };
    const std::vector<std::string> expected = {"Sommer/3", "Winter/2"};

    {
        // Both read at once, each decoding every record itself.
        Counters first, other;
        // Held by pointer so that the same setup can, in the next block, destroy the first reader
        // while the second is still in use. The counters are declared before the readers and so
        // outlive them.
        auto d = std::make_unique<Decoder>(openWithSubstitutions(bytes, first));
        ASSERT_EQ(d->decodeInteger("listsCount"), 2);
        Decoder sharing = Decoder::sharingArchive(*d, archivedNames(other));
        ASSERT_TRUE(sharing.ok()) << sharing.error();
        std::vector<std::string> read;
        std::thread beside([&] { read = names(sharing, "ListCodable"); });
        EXPECT_EQ(names(*d, "ListCodable"), expected);
        // The other thread writes its result and its own counters, so neither may be looked at
        // before the join.
        beside.join();
        EXPECT_EQ(read, expected);
        // Three items in each counter: the readers share the parsed archive but not the decoded
        // objects. Within one reader the second list still reuses the items of the first.
        EXPECT_EQ(first.items, 3);
        EXPECT_EQ(other.items, 3);
    }
    {
        // The first reader released and gone before the other reads anything.
        Counters first, other;
        auto d = std::make_unique<Decoder>(openWithSubstitutions(bytes, first));
        ASSERT_TRUE(d->ok());
        Decoder sharing = Decoder::sharingArchive(*d, archivedNames(other));
        d->finishDecoding();
        d.reset();
        EXPECT_EQ(names(sharing, "ListCodable"), expected);
        EXPECT_TRUE(sharing.ok()) << sharing.error();
        // Zero shows that the first reader decoded nothing, so the lists just read cannot have
        // come from objects it left behind.
        EXPECT_EQ(first.lists, 0);
    }
    {
        // Classes are checked per reader: one without them refuses the archive at its first read,
        // and the first reader reads on.
        Counters first;
        Decoder d = openWithSubstitutions(bytes, first);
        Decoder sharing = Decoder::sharingArchive(d, ClassRegistry());
        // An integer needs no class, yet even this read fails: the check covers the classes of the
        // whole archive, not just those behind the requested key.
        EXPECT_FALSE(sharing.decodeInteger("listsCount").has_value());
        EXPECT_FALSE(sharing.ok());
        EXPECT_EQ(names(d, "ListCodable"), expected);
        EXPECT_TRUE(d.ok());
    }
    {
        // A reader of a refused or released archive is refused too.
        Counters n;
        // Just the opening letters of a binary property list with nothing after them, so there is
        // no archive to parse.
        Decoder broken(Bytes{'b', 'p', 'l', 'i', 's', 't'}, registry(n));
        ASSERT_FALSE(broken.ok());
        EXPECT_FALSE(Decoder::sharingArchive(broken, registry(n)).ok());
        Decoder released = openWithSubstitutions(bytes, n);
        released.finishDecoding();
        Decoder late = Decoder::sharingArchive(released, archivedNames(n));
        EXPECT_FALSE(late.ok());
        EXPECT_FALSE(late.decodeInteger("listsCount").has_value());
    }
}

// Each row first reads its key as the right type and then tries the other typed reads on it. A
// mismatch must give an empty result and leave the reader usable, which is why ok() is still
// expected at the end.
TEST(KeyedArchive, EveryKindOfValueReadsBackOnlyAsItsOwnType) {
    // The zero bytes in the middle make sure that the length is carried along and the data does
    // not end at the first zero.
    const Bytes photo = {0xFF, 0xD8, 0x00, 0x00, 0xFF, 0xD9};
    const Date when = utc(1704067200, 500'000'000);
    Encoder coder;
    coder.encodeInt("int", -42);
    coder.encodeDouble("double", 0.1);
    coder.encodeBool("bool", true);
    coder.encodeNumber("boxedInt", std::optional<std::int64_t>(INT64_MIN));
    // The largest 64-bit integer has no exact double, so this value would come back changed if
    // whole numbers were passed through a real.
    coder.encodeNumber("boxedMax", std::optional<std::int64_t>(INT64_MAX));
    coder.encodeNumber("boxedReal", std::optional<double>(-2.75));
    coder.encodeNumber("boxedBool", std::optional<bool>(false));
    // Mixes two-byte and three-byte UTF-8 with a character beyond the 16-bit range, which takes a
    // surrogate pair in the UTF-16 that binary property lists use for such text.
    coder.encodeString("text", "Müsli ☀ 😀 \t\r\n");
    coder.encodeString("empty", "");
    coder.encodeDate("date", when);
    coder.encodeData("data", photo);
    coder.encodeData("noBytes", Bytes{});
    // Writes the key with a null reference. It is therefore present for containsValueForKey but
    // yields no value, unlike "missing" below, which was never written.
    coder.encodeString("absent", std::nullopt);
    coder.encodeValue("dict",
                      ArchiveValue::dictionary({{"Camping_-_Zelt", Bytes{1, 2, 3}}, {"Kleidung_-_Socken", Bytes{}}}));
    coder.encodeValue("mixed", ArchiveValue::array(
                                   {"a", Number::fromInteger(1), when, ArchiveValue::set({"x", "y"}), ArchiveValue()}));
    Bytes bytes = coder.encodedData();

    // No registry is passed: strings, numbers, dates, data and collections are read without any
    // registered class.
    Decoder d(bytes);
    ASSERT_TRUE(d.ok()) << d.error();

    // The one typed read that may succeed for a key. Numbers of every sort share kNumber, and
    // kNone is for the null reference and the collections, which none of the four reads may
    // return.
    enum Kind { kString, kNumber, kDate, kData, kNone };
    struct Row {
        const char* key;
        Kind kind;
        std::function<void(Decoder&)> check;
    };
    const std::vector<Row> rows = {
        {"int", kNumber, [](Decoder& d) { EXPECT_EQ(d.decodeInteger("int"), -42); }},
        {"double", kNumber, [](Decoder& d) { EXPECT_EQ(d.decodeDouble("double"), 0.1); }},
        {"bool", kNumber,
         [](Decoder& d) {
             EXPECT_EQ(d.decodeBool("bool"), true);
             EXPECT_EQ(d.decodeInteger("bool"), 1);
         }},
        {"boxedInt", kNumber, [](Decoder& d) { EXPECT_EQ(d.decodeInteger("boxedInt"), INT64_MIN); }},
        {"boxedMax", kNumber, [](Decoder& d) { EXPECT_EQ(d.decodeInteger("boxedMax"), INT64_MAX); }},
        {"boxedReal", kNumber,
         [](Decoder& d) {
             EXPECT_EQ(d.decodeDouble("boxedReal"), -2.75);
             // A real read as an integer is cut towards zero: -2.75 gives -2, where rounding down
             // would give -3.
             EXPECT_EQ(d.decodeInteger("boxedReal"), -2);
             EXPECT_EQ(d.decodeNumber("boxedReal")->kind, Number::Kind::Real);
         }},
        {"boxedBool", kNumber,
         [](Decoder& d) {
             EXPECT_EQ(d.decodeBool("boxedBool"), false);
             EXPECT_EQ(d.decodeNumber("boxedBool")->kind, Number::Kind::Boolean);
         }},
        {"text", kString, [](Decoder& d) { EXPECT_EQ(d.decodeString("text"), "Müsli ☀ 😀 \t\r\n"); }},
        {"empty", kString, [](Decoder& d) { EXPECT_EQ(d.decodeString("empty"), ""); }},
        {"date", kDate, [&](Decoder& d) { EXPECT_EQ(d.decodeDate("date"), when); }},
        {"data", kData, [&](Decoder& d) { EXPECT_EQ(d.decodeData("data"), photo); }},
        {"noBytes", kData, [](Decoder& d) { EXPECT_EQ(d.decodeData("noBytes"), Bytes{}); }},
        {"absent", kNone, [](Decoder& d) { EXPECT_TRUE(d.containsValueForKey("absent")); }},
        {"dict", kNone,
         [](Decoder& d) {
             ArchiveValue v = d.decodeValue("dict");
             ASSERT_EQ(v.type(), ArchiveValue::Type::Dictionary);
             ASSERT_EQ(v.entries()->size(), 2u);
             EXPECT_EQ(*v.find("Camping_-_Zelt")->data(), (Bytes{1, 2, 3}));
             EXPECT_EQ(*v.find("Kleidung_-_Socken")->data(), Bytes{});
         }},
        {"mixed", kNone,
         [&](Decoder& d) {
             ArchiveValue v = d.decodeValue("mixed");
             ASSERT_EQ(v.type(), ArchiveValue::Type::Array);
             const auto& items = *v.items();
             ASSERT_EQ(items.size(), 4u);  // the null member is left out
             EXPECT_EQ(*items[0].string(), "a");
             EXPECT_EQ(items[1].number()->integer, 1);
             EXPECT_EQ(*items[2].date(), when);
             ASSERT_EQ(items[3].type(), ArchiveValue::Type::Set);
             EXPECT_EQ(items[3].items()->size(), 2u);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        row.check(d);
        // "empty" and "noBytes" must have a value here although it is empty, so emptiness is not
        // mistaken for absence.
        EXPECT_EQ(d.decodeString(row.key).has_value(), row.kind == kString);
        EXPECT_EQ(d.decodeNumber(row.key).has_value(), row.kind == kNumber);
        EXPECT_EQ(d.decodeDate(row.key).has_value(), row.kind == kDate);
        EXPECT_EQ(d.decodeData(row.key).has_value(), row.kind == kData);
        EXPECT_EQ(d.decodeObject(row.key), nullptr);
        EXPECT_FALSE(d.decodeSetOfObjects(row.key, {"ListCodable"}).has_value());
    }
    EXPECT_FALSE(d.containsValueForKey("missing"));
    EXPECT_TRUE(d.decodeValue("missing").isNull());
    EXPECT_TRUE(d.ok());
}

TEST(KeyedArchive, DatesKeepTheirInstantAsSecondsSinceTwoThousandOne) {
    struct Row {
        Date date;
        double seconds;  // "NS.time" as written
        bool exact;      // the real holds the instant exactly
    };
    // The archive counts from 2001-01-01 UTC, which is 978307200 in Unix seconds. So 1704067200.25
    // is written as 1704067200.25 - 978307200 = 725760000.25, and the Unix epoch itself becomes
    // -978307200.
    const std::vector<Row> rows = {
        {utc(978307200), 0.0, true},
        {utc(0), -978307200.0, true},
        {utc(1704067200, 250'000'000), 725760000.25, true},
        {utc(-86400 * 365, 500'000'000), -978307200.0 - 86400 * 365 + 0.5, true},
        {utc(1704067200, 123'456'000), 725760000.123456, false},
        {utc(4102444800, 999'999'000), 3124137600.999999, false},  // 2100
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.seconds);
        Encoder coder;
        coder.encodeDate("d", row.date);
        Bytes bytes = coder.encodedData();
        Parsed p(bytes);
        double written = 0;
        plist_get_real_val(plist_dict_get_item(p.object(Parsed::uid(p.top("d"))), "NS.time"), &written);
        EXPECT_DOUBLE_EQ(written, row.seconds);
        // The comparison above tolerates a few units in the last place. Whole, half and quarter
        // seconds fit a double exactly, so for them no deviation is accepted.
        if (row.exact) {
            EXPECT_EQ(written, row.seconds);
        }

        Decoder d(bytes);
        auto back = d.decodeDate("d");
        ASSERT_TRUE(back.has_value());
        if (row.exact) {
            EXPECT_EQ(*back, row.date);
        }
        // The bound is one microsecond. Near 3124137600 neighbouring doubles lie 2^-21 s, about
        // 477 ns, apart, so storing the instant can shift it by up to about 238 ns.
        EXPECT_LE(std::abs(duration_cast<nanoseconds>(*back - row.date).count()), 1000);
        // Writing the read date again gives the same real: nothing drifts from copy to copy.
        Encoder again;
        again.encodeDate("d", *back);
        Bytes second = again.encodedData();
        // Compares the complete archives, so the encoder's output must also be the same from run
        // to run for equal input.
        EXPECT_EQ(second, bytes);
    }
}

TEST(KeyedArchive, ClassNamesMapToTheReadersClasses) {
    Graph g;
    Bytes bytes = Encoder::archivedData(g.list);  // under "root"

    {  // No class for "HolidayList": refused before anything is decoded.
        Counters n;
        // This registry knows the classes by the reader's names such as "ListCodable", so without
        // substitutions the archived "HolidayList" matches nothing.
        Decoder d(bytes, registry(n));
        EXPECT_EQ(d.decodeObject("root"), nullptr);
        EXPECT_FALSE(d.ok());
        EXPECT_NE(d.error().find("unexpected class"), std::string::npos) << d.error();
        EXPECT_EQ(n.items + n.lists + n.amounts, 0);
    }
    {  // A substitution wins over a class registered under the archived name itself.
        Counters n;
        ClassRegistry classes = registry(n);
        int direct = 0;
        // A decoy that returns null: if it were chosen over the substitution, the list would be
        // missing and the count would no longer be 0.
        classes.add("HolidayList", [&](Decoder&) -> ObjectPtr {
            ++direct;
            return nullptr;
        });
        Decoder d(bytes, classes);
        // Mapping to a class that is not registered is turned down by the return value alone. The
        // reader stays usable and the valid mappings below still take effect.
        EXPECT_FALSE(d.setClass("NoSuchClass", "Entry"));
        ASSERT_TRUE(d.setClass("ListCodable", "HolidayList"));
        ASSERT_TRUE(d.setClass("ItemCodable", "Entry"));
        ASSERT_TRUE(d.setClass("AmountCodable", "EntryAmount"));
        EXPECT_NE(readList(d, "root"), nullptr);
        EXPECT_EQ(direct, 0);
        // The class test uses the decoded object's class and its superclasses.
        EXPECT_NE(d.decodeObjectOfClasses("root", {"Other", "NSObject"}), nullptr);
        EXPECT_EQ(d.decodeObjectOfClasses("root", {"ItemCodable"}), nullptr);
        EXPECT_EQ(d.decodeSetOfObjects("root", {"ListCodable"}), std::nullopt);
    }
    {  // Registered under the archived name, no substitution needed; a null result reads as absent.
        ClassRegistry classes;
        int calls = 0;
        for (const char* name : {"HolidayList", "Entry", "EntryAmount"}) {
            classes.add(name, [&](Decoder& d) -> ObjectPtr {
                ++calls;
                // Only the planned items are requested, so the amounts are never decoded and add
                // nothing to the call count below.
                d.decodeSetOfObjects("selectedEntriesKey", {"Entry"});
                return nullptr;
            });
        }
        Decoder d(bytes, classes);
        EXPECT_EQ(d.decodeObject("root"), nullptr);
        // Null from a decode function is a valid answer, so unlike an unknown class it sets no
        // error.
        EXPECT_TRUE(d.ok()) << d.error();
        EXPECT_EQ(calls, 4);  // the list and its three planned items
    }
}

TEST(KeyedArchive, AnUnknownClassIsReadAsTheFirstKnownClassInItsChain) {
    // A mutable set class of the phone platform's store, known to us only by its superclasses.
    RawArchive a;
    // Builds the class record by hand, with the concrete class first and its superclasses after
    // it. libplist containers take ownership of the nodes put into them, so nothing is freed
    // separately.
    std::uint64_t faulting = a.add([] {
        plist_t c = plist_new_dict();
        plist_t chain = plist_new_array();
        for (const char* s : {"_NSFaultingMutableSet", "NSMutableSet", "NSSet", "NSObject"})
            plist_array_append_item(chain, plist_new_string(s));
        plist_dict_set_item(c, "$classes", chain);
        plist_dict_set_item(c, "$classname", plist_new_string("_NSFaultingMutableSet"));
        return c;
    }());
    std::uint64_t text = a.add(plist_new_string("Zelt"));
    plist_t set = RawArchive::record(faulting);
    plist_t members = plist_new_array();
    // Members are stored as references into the object table, not as the strings themselves.
    plist_array_append_item(members, plist_new_uid(text));
    plist_dict_set_item(set, "NS.objects", members);
    a.setTop("set", plist_new_uid(a.add(set)));
    Decoder d(a.bytes());
    ArchiveValue v = d.decodeValue("set");
    ASSERT_TRUE(d.ok()) << d.error();
    ASSERT_EQ(v.type(), ArchiveValue::Type::Set);
    EXPECT_EQ(*v.items()->at(0).string(), "Zelt");
}

TEST(KeyedArchive, ACycleIsWrittenAndTheBackReferenceReadsAsAbsent) {
    List a, b;
    a.name = "A";
    b.name = "B";
    a.back = &b;
    b.back = &a;
    List self;
    self.name = "self";
    self.back = &self;
    Encoder coder;
    coder.encodeObject("a", &a);
    coder.encodeObject("self", &self);
    Bytes bytes = coder.encodedData();
    // B is never encoded under a key of its own; it gets its record through A. The count of three
    // also shows that the loops end at records already written.
    EXPECT_EQ(Parsed(bytes).recordsPerClass()["HolidayList"], 3);

    Counters n;
    Decoder d = openWithSubstitutions(bytes, n);
    auto ra = readList(d, "a");
    ASSERT_NE(ra, nullptr);
    auto rb = std::dynamic_pointer_cast<ListCodable>(ra->back);
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(rb->name, "B");
    // The outcome depends on where reading starts: with "a" first, A holds B and B holds nothing.
    EXPECT_EQ(rb->back, nullptr);  // A was still being decoded
    auto rs = readList(d, "self");
    ASSERT_NE(rs, nullptr);
    EXPECT_EQ(rs->back, nullptr);
    EXPECT_EQ(n.lists, 3);
    EXPECT_TRUE(d.ok());
}

TEST(KeyedArchive, AbsentValuesAreNullReferencesAndNullMembersAreLeftOut) {
    Item only;
    only.name = "Zelt";
    List list;  // no name, no dates, no flags
    list.selected = {nullptr, &only, nullptr};
    Bytes bytes = Encoder::archivedData(list);
    Parsed p(bytes);
    plist_t record = p.object(Parsed::uid(p.top("root")));
    for (const char* key : {"nameKey", "creationDateKey", "shouldBeSavedKey", "sortOrderKey"}) {
        plist_t v = plist_dict_get_item(record, key);
        ASSERT_NE(v, nullptr) << key;
        // Needed before the comparison, because Parsed::uid also gives 0 for a node that is no
        // reference and the next check would then pass wrongly.
        ASSERT_EQ(plist_get_node_type(v), PLIST_UID) << key;
        EXPECT_EQ(Parsed::uid(v), 0u) << key;
    }
    plist_t set = p.object(Parsed::uid(plist_dict_get_item(record, "selectedEntriesKey")));
    // Three members go in and one is stored, so the nulls are dropped while writing and not left
    // for the reader to skip.
    EXPECT_EQ(plist_array_get_size(plist_dict_get_item(set, "NS.objects")), 1u);

    Counters n;
    Decoder d = openWithSubstitutions(bytes, n);
    auto l = readList(d, "root");
    ASSERT_NE(l, nullptr);
    EXPECT_FALSE(l->name || l->creationDate || l->shouldBeSaved || l->sortOrder);
    EXPECT_EQ(l->selected->size(), 1u);
}

TEST(KeyedArchive, AThrowingDecodeFunctionGivesAnErrorNotAnException) {
    Graph g;
    Bytes bytes = Encoder::archivedData(g.list);
    ClassRegistry classes;
    classes.add("HolidayList", [](Decoder& d) -> ObjectPtr {
        // The exception is thrown one level down, in the function for an item, while this one is
        // still running.
        d.decodeSetOfObjects("selectedEntriesKey", {"Entry"});
        return nullptr;
    });
    classes.add("Entry", [](Decoder&) -> ObjectPtr { throw std::runtime_error("no store"); });
    // Never called, since only planned items are read, but it has to be registered: an archive
    // containing a class without a match is refused as a whole.
    classes.add("EntryAmount", [](Decoder&) -> ObjectPtr { return nullptr; });
    Decoder d(bytes, classes);
    EXPECT_EQ(d.decodeObject("root"), nullptr);
    // The list function returns null even without a failure, so the error state is what shows that
    // the exception was noticed.
    EXPECT_FALSE(d.ok());
    EXPECT_NE(d.error().find("no store"), std::string::npos) << d.error();
}

TEST(KeyedArchive, FinishingFromInsideADecodeFunctionEndsAllReads) {
    Graph g;
    Bytes bytes = Encoder::archivedData(g.list);
    ClassRegistry classes;
    // Starts with a text so that an untouched variable differs from a read that found nothing;
    // only a call to the list function can clear it.
    std::optional<std::string> nameAfterFinish = "unread";
    classes.add("HolidayList", [&](Decoder& d) -> ObjectPtr {
        d.finishDecoding();
        nameAfterFinish = d.decodeString("nameKey");
        d.decodeSetOfObjects("selectedEntriesKey", {"Entry"});
        return std::make_shared<ListCodable>();
    });
    classes.add("Entry", [](Decoder&) -> ObjectPtr { return std::make_shared<ItemCodable>(); });
    classes.add("EntryAmount", [](Decoder&) -> ObjectPtr { return nullptr; });
    Decoder d(bytes, classes);
    // The decode function did return a list, but the reader was finished meanwhile, so the outer
    // read discards it.
    EXPECT_EQ(d.decodeObject("root"), nullptr);
    EXPECT_EQ(nameAfterFinish, std::nullopt);
    EXPECT_EQ(d.decodeObject("root"), nullptr);
    // Finishing early is a regular end, not an error, even though every later read comes back
    // empty.
    EXPECT_TRUE(d.ok());
}
