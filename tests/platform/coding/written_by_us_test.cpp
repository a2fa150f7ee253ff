// Property lists our writer made, as Python's plistlib read them (fixtures/coding/written_by_us.py
// wrote the JSON): libplist and our archive reader must find in the same bytes what plistlib found,
// and our writer must still make exactly those bytes, or the JSON is stale and must be made again.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "coding_test_support.h"
#include "platform/coding/plist_util.h"
#include "platform/coding/property_list.h"
#include "support/platform/coding/property_list_text.h"

using namespace coding_test;
using Json = nlohmann::ordered_json;

namespace {

const std::string kFixtures = std::string(KITLIST_TEST_FIXTURES) + "/coding/";

// A file that cannot be opened gives empty bytes. The writer test then sees a difference from its
// output, which it has already found not to be empty.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Negative microseconds are allowed and count backwards, which fromLibplist needs for dates before
// 2001.
Date utcMicros(std::int64_t unixSeconds, std::int64_t micros = 0) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(unixSeconds) +
                                                           std::chrono::microseconds(micros)));
}

// A list of forty items, so that the archive holds more than 255 objects (two-byte references
// and offsets), sets of more than 15 members and texts of more than 15 characters; beside it on
// "$top" one value of every kind an archive holds.
struct ArchiveValues {
    // Both vectors get their full size at once and never grow, because the list and the amounts
    // hold pointers to their elements. A copy of this struct would still point into the vectors of
    // the original.
    std::vector<Item> items = std::vector<Item>(40);
    std::vector<Amount> amounts = std::vector<Amount>(40);
    List list;

    ArchiveValues() {
        const char* names[] = {"Zelt", "Müsli ☀", "Schlafsack 😀", "Çay"};
        for (std::size_t i = 0; i < items.size(); ++i) {
            Item& it = items[i];
            // The four names take turns and the index makes each one unique: item 5 is "Müsli ☀
            // 5". They cover plain ASCII, accents, and a character that needs a surrogate pair.
            it.name = std::string(names[i % 4]) + " " + std::to_string(i);
            // Every fourth item, starting with the first, has no weight, so missing values are
            // written too. The even ones among the others get a whole number, such as 25 for item
            // 2, that must still come back as a real.
            if (i % 4) it.weight = static_cast<double>(i) * 12.5;
            it.hidden = i % 5 == 0;
            // Item 0 takes the smallest integer there is. The others run from -2000 for item 1
            // through 0 for item 3 to 36000 for item 39.
            it.intID = i == 0 ? INT64_MIN : static_cast<std::int64_t>(i) * 1000 - 3000;
            if (i % 7 == 0) it.notes = "eine Notiz, länger als fünfzehn Zeichen";
            amounts[i].amount = 1 + static_cast<std::int64_t>(i % 3);
            amounts[i].packed = static_cast<std::int64_t>(i % 2);
            // The amount points to the very item that is also in the selected set, so the archive
            // has to store one record and several references to it.
            amounts[i].entry = &it;
            list.selected.push_back(&it);
            if (i % 2) list.packed.push_back(&it);
            list.amounts.push_back(&amounts[i]);
        }
        list.name = "Sommer in Süd-Tirol";
        list.creationDate = utcMicros(1704067200, 250000);
        list.shouldBeSaved = true;
        list.sortOrder = -3.5;
    }

    // The output is compared byte for byte with a fixture, so a change to a value or to the order
    // of these calls makes the fixture and its JSON stale. A new key also belongs in the list of
    // keys that the archive reader's test walks through.
    Bytes encode() const {
        Encoder c;
        c.encodeInt("listsCount", 1);
        c.encodeObject("list", &list);
        c.encodeInt("negative", -7);
        // 65535 is the largest value that fits in two bytes and 65536 the first that needs four,
        // while 1 << 40 needs eight. Together they cover the steps between the integer sizes of
        // the format.
        c.encodeInt("twoBytes", 65535);
        c.encodeInt("fourBytes", 65536);
        c.encodeInt("wide", std::int64_t{1} << 40);
        c.encodeInt("largest", INT64_MAX);
        c.encodeDouble("tenth", 0.1);
        c.encodeBool("on", true);
        c.encodeNumber("off", std::optional<bool>(false));
        c.encodeNumber("boxedNegative", std::optional<std::int64_t>(-40000));
        c.encodeString("ascii", "Pass nicht vergessen");
        c.encodeString("accents", "Çay für Öljacke ☀ 😀");
        c.encodeString("empty", "");
        // The reader test looks this key up with at(), which throws if it is missing. It must
        // therefore be in "$top" with a reference to null and not be left out.
        c.encodeString("absent", std::nullopt);
        c.encodeDate("epoch", utcMicros(0));
        Bytes photo;
        // The bytes run from 0 to 247 in steps of 13. Twenty of them are more than the 15 that fit
        // in the marker, so the length is stored as a number of its own.
        for (int i = 0; i < 20; ++i) photo.push_back(static_cast<std::uint8_t>(i * 13));
        c.encodeData("photo", photo);
        // Data without bytes must stay different from no data: one is read as "x:" and the other
        // as "null".
        c.encodeData("noBytes", Bytes{});
        c.encodeValue("icons",
                      ArchiveValue::dictionary({{"Camping_-_Zelt", Bytes{1, 2, 3}}, {"Kleidung_-_Socken", Bytes{}}}));
        // Holds a set, which an archive can store but a plain property list cannot, so
        // messageValue has none.
        c.encodeValue("mixed", ArchiveValue::array({"a", Number::fromInteger(1), Number::fromReal(2.5),
                                                    Number::fromBool(true), ArchiveValue::set({"x", "y"})}));
        Bytes out = c.encodedData();
        // Asked only after encodedData, so that a failure while the archive is being put together
        // is seen as well. It is an EXPECT because gtest's ASSERT macros cannot be used in a
        // function that returns a value.
        EXPECT_TRUE(c.ok()) << c.error();
        return out;
    }
};

// A message as the app and the watch pass them: every kind a plain property list holds.
ArchiveValue messageValue() {
    std::vector<ArchiveValue> many;
    // More than 15 members, so that the count does not fit in the array's marker. The values go
    // from 0, which takes one byte, to 19000, which takes two.
    for (int i = 0; i < 20; ++i) many.push_back(Number::fromInteger(i * 1000));
    // The bytes are made with round brackets on purpose: Bytes(17, 0xAB) is seventeen equal bytes,
    // while braces would give two different ones.
    return ArchiveValue::dictionary({
        {"KITWormholeMessageKey", "packlist"},
        {"date", utcMicros(1704067200, 250000)},
        {"before2001", utcMicros(946684800)},
        {"weight", Number::fromReal(2350.5)},
        {"flag", Number::fromBool(false)},
        {"negative", Number::fromInteger(-1)},
        {"bytes", Bytes(17, 0xAB)},
        {"text", "Öljacke ☀ 😀"},
        {"many", ArchiveValue::array(std::move(many))},
        {"nested", ArchiveValue::dictionary(
                       {{"emptyArray", ArchiveValue::array({})}, {"emptyDictionary", ArchiveValue::dictionary({})}})},
    });
}

std::string hex(const void* p, std::size_t n) {
    std::string out;
    char b[3];
    for (std::size_t i = 0; i < n; ++i) {
        // Reading through uint8_t keeps high bytes positive. As a signed char, 0xAB would be
        // printed as "ffffffab" and cut to "ff" by the three-byte buffer.
        std::snprintf(b, sizeof b, "%02x", static_cast<const std::uint8_t*>(p)[i]);
        out += b;
    }
    return out;
}

std::string isoDate(Date d) {
    using namespace std::chrono;
    // Rounds down and not towards zero, so that the time of day is never negative. A quarter of a
    // second before 1970 becomes day -1 at 23:59:59.750000.
    const auto micros = floor<microseconds>(d);
    const auto day = floor<days>(micros);
    const year_month_day ymd(day);
    const hh_mm_ss<microseconds> t(micros - day);
    char b[64];
    // The fraction always has six digits, so equal times give equal texts: 1704067200.25 becomes
    // 2024-01-01T00:00:00.250000. The casts give the variadic call exactly the types its format
    // names.
    std::snprintf(b, sizeof b, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%06lld", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<long long>(t.hours().count()), static_cast<long long>(t.minutes().count()),
                  static_cast<long long>(t.seconds().count()), static_cast<long long>(t.subseconds().count()));
    return b;
}

// The tree libplist reads, in the JSON form of the script.
Json fromLibplist(plist_t n) {
    // Texts and arrays stand for themselves, and every other kind is an object with one key that
    // names it. That keeps 1, 1.0 and true apart, and a dictionary that has a key "int" cannot be
    // taken for an integer.
    switch (plist_get_node_type(n)) {
        case PLIST_STRING: return std::string(plat::coding::detail::stringOf(n));
        case PLIST_ARRAY: {
            Json a = Json::array();
            for (std::uint32_t i = 0; i < plist_array_get_size(n); ++i)
                a.push_back(fromLibplist(plist_array_get_item(n, i)));
            return a;
        }
        case PLIST_DICT: {
            Json d = Json::object();
            plist_dict_iter it = nullptr;
            // libplist allocates the iterator and each key it hands out, and both are released
            // here with free. The values still belong to the tree and must not be freed.
            plist_dict_new_iter(n, &it);
            for (;;) {
                char* key = nullptr;
                plist_t v = nullptr;
                plist_dict_next_item(n, it, &key, &v);
                // A null value marks the end of the dictionary.
                if (!v) {
                    free(key);
                    break;
                }
                d[key] = fromLibplist(v);
                free(key);
            }
            free(it);
            // nlohmann reads a list of pairs that start with a text as an object, so these braces
            // give {"dict": ...}. Its ordered_json compares objects in the order of their keys, so
            // the order in the file is tested as well.
            return {{"dict", d}};
        }
        case PLIST_UINT: {
            std::uint64_t v = 0;
            plist_get_uint_val(n, &v);
            // libplist hands out negative integers through the unsigned call too: -7 arrives as
            // 2^64 - 7, and the cast turns it back.
            return {{"int", static_cast<std::int64_t>(v)}};
        }
        case PLIST_REAL: {
            double v = 0;
            plist_get_real_val(n, &v);
            return {{"real", v}};
        }
        case PLIST_BOOLEAN: {
            std::uint8_t v = 0;
            plist_get_bool_val(n, &v);
            return {{"bool", v != 0}};
        }
        case PLIST_DATA: {
            std::uint64_t length = 0;
            // The pointer leads into the node, so it is valid only as long as the tree and is not
            // freed here.
            const char* p = plist_get_data_ptr(n, &length);
            return {{"data", hex(p, static_cast<std::size_t>(length))}};
        }
        case PLIST_DATE: {
            std::int32_t sec = 0, usec = 0;
            plist_get_date_val(n, &sec, &usec);
            // libplist counts from 2001 and gives the microseconds without a sign, so they take
            // the sign of the seconds. Seconds of -2 with 250000 microseconds mean 2.25 seconds
            // before 2001.
            return {{"date", isoDate(utcMicros(kReferenceDateUnixSeconds + sec, sec < 0 ? -usec : usec))}};
        }
        case PLIST_UID: {
            std::uint64_t v = 0;
            plist_get_uid_val(n, &v);
            return {{"uid", v}};
        }
        default: return "unknown node";
    }
}

// A value our property-list reader gave, in the same form.
Json toJson(const ArchiveValue& v) {
    // Must use the same tags as fromLibplist, since the results of both are compared with JSON
    // from the same script.
    switch (v.type()) {
        case ArchiveValue::Type::String: return *v.string();
        case ArchiveValue::Type::Number: {
            const Number& n = *v.number();
            // A Boolean keeps its value in the integer field, so the kind has to be checked before
            // that field is taken for a number.
            if (n.kind == Number::Kind::Boolean) return {{"bool", n.integer != 0}};
            if (n.kind == Number::Kind::Integer) return {{"int", n.integer}};
            return {{"real", n.real}};
        }
        case ArchiveValue::Type::Date: return {{"date", isoDate(*v.date())}};
        case ArchiveValue::Type::Data: return {{"data", hex(v.data()->data(), v.data()->size())}};
        case ArchiveValue::Type::Array: {
            Json a = Json::array();
            for (const ArchiveValue& m : *v.items()) a.push_back(toJson(m));
            return a;
        }
        case ArchiveValue::Type::Dictionary: {
            Json d = Json::object();
            // A key of another kind does not stop the conversion. It gets a name that the expected
            // JSON does not have, and the comparison fails with both trees printed.
            for (const auto& [k, m] : *v.entries()) d[k.string() ? *k.string() : "not a text"] = toJson(m);
            return {{"dict", d}};
        }
        // A null or a set ends here. Neither can occur in a plain property list, so the text is
        // there to make the comparison fail.
        default: return "unexpected value";
    }
}

Json libplistJson(const Bytes& bytes) {
    plist_t root = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &root);
    // root stays null if the bytes cannot be parsed. The sentence returned then appears in the
    // failed comparison instead of a crash.
    if (!root) return "libplist cannot read it";
    Json out = fromLibplist(root);
    plist_free(root);
    return out;
}

Json plistlibJson() {
    std::ifstream in(kFixtures + "written_by_us.json");
    // With exceptions turned off, a missing or broken file gives a discarded value, so each test
    // asserts is_discarded() before it uses the result.
    return Json::parse(in, nullptr, false);
}

// A value of the plistlib JSON of the archive, its references followed, in plist_text's form.
class ArchiveJson {
public:
    // Expects the JSON of a whole archive with "$objects" and "$top", as unchecked access is used
    // on the way. Both parts are copied, so the JSON passed in need not outlive this object.
    explicit ArchiveJson(const Json& archive)
        : objects_(archive["dict"]["$objects"]), top_(archive["dict"]["$top"]["dict"]) {}

    const Json& top(const std::string& key) const { return top_.at(key); }

    // Works together with describeObject: this method handles a value where it stands and follows
    // a reference into "$objects", and describeObject unfolds the record found there and comes
    // back here for its members. Reference 0 is the archive's null. References that form a circle
    // would not end.
    std::string describe(const Json& v) const {
        if (v.is_string()) return "s:\"" + v.get<std::string>() + "\"";
        if (v.is_array()) return list("[", v);
        if (v.contains("uid")) return v["uid"] == 0 ? "null" : describeObject(objects_.at(v["uid"].get<std::size_t>()));
        if (v.contains("int")) return "i:" + std::to_string(v["int"].get<std::int64_t>());
        if (v.contains("bool")) return v["bool"].get<bool>() ? "b:true" : "b:false";
        if (v.contains("data")) return "x:" + v["data"].get<std::string>();
        if (v.contains("real")) {
            char b[40];
            // Seventeen significant digits are enough to tell any two doubles apart, so equal
            // texts mean equal values: 0.1 gives "r:0.10000000000000001".
            std::snprintf(b, sizeof b, "r:%.17g", v["real"].get<double>());
            return b;
        }
        return "unexpected " + v.dump();
    }

    // A record's values under the given keys, as the test's decoding classes read them.
    std::string record(const Json& ref, std::initializer_list<const char*> keys) const {
        if (ref["uid"] == 0) return "null";
        const Json& r = objects_.at(ref["uid"].get<std::size_t>())["dict"];
        // Gives, for example, Entry(hiddenKey=b:true notesKey=null ), with a space after each
        // value, the last one too. describeItem in the archive reader's test builds the same text
        // by hand, so both must change together. A key missing from the record reads the same as a
        // null.
        std::string out = className(r) + "(";
        for (const char* k : keys) out += std::string(k) + "=" + (r.contains(k) ? describe(r[k]) : "null") + " ";
        return out + ")";
    }

    // The members of a set record.
    std::vector<Json> members(const Json& ref) const {
        // Gives the references as they stand and in file order. The caller passes them on to
        // record or field, which look them up.
        const Json& r = objects_.at(ref["uid"].get<std::size_t>())["dict"];
        return r["NS.objects"].get<std::vector<Json>>();
    }
    const Json& field(const Json& ref, const char* key) const {
        return objects_.at(ref["uid"].get<std::size_t>())["dict"].at(key);
    }

private:
    std::string className(const Json& record) const {
        // A record names its class by a reference to a second record, which holds the name as a
        // plain text.
        return objects_.at(record["$class"]["uid"].get<std::size_t>())["dict"]["$classname"].get<std::string>();
    }

    std::string list(const char* open, const Json& members) const {
        std::string out = open;
        bool first = true;
        for (const Json& m : members) {
            out += (first ? "" : ", ") + describe(m);
            first = false;
        }
        return out + "]";
    }

    std::string describeObject(const Json& o) const {
        // Texts, numbers and data lie in "$objects" without a record around them, so they go
        // straight back to describe.
        if (!o.is_object() || !o.contains("dict")) return describe(o);
        const Json& r = o["dict"];
        const std::string cls = className(r);
        if (cls == "NSDate") {
            char b[64];
            // The seconds count from 2001, so the Unix epoch gives "d:-978307200.000000". Six
            // decimals keep the microseconds and hide the rounding of the double below them.
            std::snprintf(b, sizeof b, "d:%.6f", r["NS.time"]["real"].get<double>());
            return b;
        }
        if (cls == "NSArray") return list("[", r["NS.objects"]);
        if (cls == "NSSet") return list("set[", r["NS.objects"]);
        if (cls == "NSDictionary") {
            std::string out = "{";
            // Keys and values are two arrays of the same length, matched by position.
            for (std::size_t i = 0; i < r["NS.keys"].size(); ++i)
                out += (i ? ", " : "") + describe(r["NS.keys"][i]) + ": " + describe(r["NS.objects"][i]);
            return out + "}";
        }
        // Other classes are not unfolded here. The caller compares their fields one by one through
        // record and field.
        return "object";
    }

    Json objects_, top_;
};

// T is worked out from the optional and from the function, and both must agree exactly. That is
// why the functions below take even a bool or an integer by const reference.
template <class T>
std::string orNull(const std::optional<T>& v, std::string (*f)(const T&)) {
    return v ? f(*v) : "null";
}
std::string text(const std::string& s) { return "s:\"" + s + "\""; }
std::string integerText(const std::int64_t& v) { return "i:" + std::to_string(v); }
std::string booleanText(const bool& v) { return v ? "b:true" : "b:false"; }
// Must print as ArchiveJson::describe does, with seventeen digits, or equal weights would be
// reported as different.
std::string realText(const double& v) {
    char b[40];
    std::snprintf(b, sizeof b, "r:%.17g", v);
    return b;
}

}  // namespace

TEST(WrittenByUs, TheWriterStillMakesTheBytesThatPlistlibRead) {
    struct Row {
        const char* file;
        Bytes written;
    };
    const Row rows[] = {
        {"written_by_us.kit3", ArchiveValues().encode()},
        {"written_by_us.plist", writePropertyList(messageValue())},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        // Stops before the comparison, so an encoder that failed never leaves an empty file behind
        // to be copied over the fixture.
        ASSERT_FALSE(row.written.empty());
        if (row.written == readFile(kFixtures + row.file)) continue;
        const auto fresh = std::filesystem::absolute(row.file);
        // Leaves the new bytes in the working directory for the developer to copy. The stream is a
        // temporary, so the file is closed and complete before the message names it.
        std::ofstream(fresh, std::ios::binary)
            .write(reinterpret_cast<const char*>(row.written.data()), static_cast<std::streamsize>(row.written.size()));
        // Reports the failure without leaving the loop, so one run shows and writes both files if
        // both have changed.
        ADD_FAILURE() << "the writer's output changed: if the change is meant, copy " << fresh.string()
                      << " to tests/fixtures/coding/ and run python3 tests/fixtures/coding/written_by_us.py";
    }
}

TEST(WrittenByUs, LibplistReadsEveryValueThatPlistlibRead) {
    const Json expected = plistlibJson();
    ASSERT_FALSE(expected.is_discarded());
    // Reads the stored fixture and not fresh output, so this test says something about libplist
    // even when the writer has changed. No reference is followed: the object table must match
    // entry by entry, with the same reference numbers.
    EXPECT_EQ(libplistJson(readFile(kFixtures + "written_by_us.kit3")), expected["archive"]);
    EXPECT_EQ(libplistJson(readFile(kFixtures + "written_by_us.plist")), expected["message"]);
}

TEST(WrittenByUs, TheArchiveReaderGivesWhatPlistlibRead) {
    const Json expected = plistlibJson();
    ASSERT_FALSE(expected.is_discarded());
    const ArchiveJson archive(expected["archive"]);
    const Bytes bytes = readFile(kFixtures + "written_by_us.kit3");
    Counters n;
    Decoder d = openWithSubstitutions(bytes, n);
    ASSERT_TRUE(d.ok()) << d.error();

    // The keys that encode puts on "$top", except "list". That one is a record of our own class,
    // which describe would only call "object", so it is taken apart below.
    for (const char* key :
         {"listsCount", "negative", "twoBytes", "fourBytes", "wide", "largest", "tenth", "on", "off", "boxedNegative",
          "ascii", "accents", "empty", "absent", "epoch", "photo", "noBytes", "icons", "mixed"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(plist_text::describe(d.decodeValue(key)), archive.describe(archive.top(key)));
    }

    auto list = std::dynamic_pointer_cast<ListCodable>(d.decodeObjectOfClasses("list", {"ListCodable"}));
    ASSERT_TRUE(d.ok()) << d.error();
    ASSERT_TRUE(list && list->selected && list->packed && list->amounts);
    const Json& ref = archive.top("list");
    // Both sides turn a missing value into "null", so a field that only one of the readers finds
    // is reported as a difference.
    EXPECT_EQ(orNull(list->name, text), archive.describe(archive.field(ref, "nameKey")));
    EXPECT_EQ(list->creationDate ? plist_text::describe(*list->creationDate) : "null",
              archive.describe(archive.field(ref, "creationDateKey")));
    EXPECT_EQ(orNull(list->shouldBeSaved, booleanText), archive.describe(archive.field(ref, "shouldBeSavedKey")));
    EXPECT_EQ(orNull(list->sortOrder, realText), archive.describe(archive.field(ref, "sortOrderKey")));

    // The counterpart of ArchiveJson::record, with the keys in the same order. Item 1 gives
    // Entry(localizedNameKey=s:"Müsli ☀ 1" weightKey=r:12.5 hiddenKey=b:false intIDKey=i:-2000
    // notesKey=null ).
    auto describeItem = [](const ObjectPtr& o) {
        auto* it = dynamic_cast<const ItemCodable*>(o.get());
        if (!it) return std::string("not an item");
        return "Entry(localizedNameKey=" + orNull(it->name, text) + " weightKey=" + orNull(it->weight, realText) +
               " hiddenKey=" + orNull(it->hidden, booleanText) + " intIDKey=" + orNull(it->intID, integerText) +
               " notesKey=" + orNull(it->notes, text) + " )";
    };
    // Compares the members in the order of the file. The count is returned for the caller to
    // check, because two empty lists would also be equal.
    auto items = [&](const std::vector<ObjectPtr>& decoded, const char* key) {
        std::vector<std::string> ours, theirs;
        for (const ObjectPtr& o : decoded) ours.push_back(describeItem(o));
        for (const Json& m : archive.members(archive.field(ref, key)))
            theirs.push_back(archive.record(m, {"localizedNameKey", "weightKey", "hiddenKey", "intIDKey", "notesKey"}));
        EXPECT_EQ(ours, theirs) << key;
        return ours.size();
    };
    EXPECT_EQ(items(*list->selected, "selectedEntriesKey"), 40u);
    // Only the items with an odd index were packed, half of the forty.
    EXPECT_EQ(items(*list->packed, "packedEntriesKey"), 20u);

    std::vector<std::string> ours, theirs;
    for (const ObjectPtr& o : *list->amounts) {
        auto* a = dynamic_cast<const AmountCodable*>(o.get());
        ASSERT_NE(a, nullptr);
        // Amount 1 starts with "i:2/i:1 ", and the full text of its item follows, so an amount
        // tied to the wrong item is noticed.
        ours.push_back(orNull(a->amount, integerText) + "/" + orNull(a->packed, integerText) + " " +
                       describeItem(a->entry));
    }
    for (const Json& m : archive.members(archive.field(ref, "entryAmountsKey"))) {
        const Json item = archive.field(m, "entryKey");
        theirs.push_back(archive.describe(archive.field(m, "amountKey")) + "/" +
                         archive.describe(archive.field(m, "amountPackedKey")) + " " +
                         archive.record(item, {"localizedNameKey", "weightKey", "hiddenKey", "intIDKey", "notesKey"}));
    }
    // Without this check, two empty lists would pass the comparison that follows.
    EXPECT_EQ(ours.size(), 40u);
    EXPECT_EQ(ours, theirs);
    // The sets refer to items 40 + 20 + 40 = 100 times, so a decoder that made a new object for
    // each reference would count 100.
    EXPECT_EQ(n.items, 40);  // each item decoded once however often it is referred to
}

TEST(WrittenByUs, TheMessageReaderGivesWhatPlistlibRead) {
    const Json expected = plistlibJson();
    ASSERT_FALSE(expected.is_discarded());
    std::string error;
    std::optional<ArchiveValue> message = readPropertyList(readFile(kFixtures + "written_by_us.plist"), {}, &error);
    ASSERT_TRUE(message) << error;
    // The order of the keys counts here as well, so the reader has to give the entries in the
    // order in which the file holds them.
    EXPECT_EQ(toJson(*message), expected["message"]);
}
