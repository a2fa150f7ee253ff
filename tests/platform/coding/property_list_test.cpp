// Plain binary property lists: what goes in comes out with its kind, and what the writer or the
// reader cannot stand for is refused with a reason instead of being bent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "coding_test_support.h"
#include "platform/coding/property_list.h"
#include "support/platform/coding/property_list_text.h"

using namespace coding_test;

namespace {

// The entries are pairs and not a map, so a test can also build a dictionary whose key is not a
// text.
ArchiveValue dict(std::vector<std::pair<ArchiveValue, ArchiveValue>> entries) {
    return ArchiveValue::dictionary(std::move(entries));
}
ArchiveValue arr(std::vector<ArchiveValue> items) { return ArchiveValue::array(std::move(items)); }
// The kind is chosen by name at each call: integer(16) and real(16.0) are equal as numbers but
// must stay different values.
ArchiveValue integer(std::int64_t v) { return Number::fromInteger(v); }
ArchiveValue real(double v) { return Number::fromReal(v); }
ArchiveValue boolean(bool v) { return Number::fromBool(v); }

// The microseconds always count forward, also before 1970 or 2001: at(978307199, 500000) is half a
// second before 2001 began.
Date at(std::int64_t unixSeconds, std::int64_t micros = 0) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(unixSeconds) +
                                                           std::chrono::microseconds(micros)));
}

// The leaf counts as a level: nested(1) is the bare text and nested(3) is [["leaf"]], two arrays
// around it.
ArchiveValue nested(unsigned depth) {
    ArchiveValue v = "leaf";
    for (unsigned i = 1; i < depth; ++i) v = arr({v});
    return v;
}

// Gives a text in every case, so that one comparison is enough: on failure the reason stands where
// the description should be and shows up in the test's output. Empty bytes are the writer's sign
// of failure.
std::string roundTrip(const ArchiveValue& v) {
    std::string error;
    Bytes bytes = writePropertyList(v, &error);
    if (bytes.empty()) return "write failed: " + error;
    std::optional<ArchiveValue> back = readPropertyList(bytes, {}, &error);
    if (!back) return "read failed: " + error;
    return plist_text::describe(*back);
}

}  // namespace

TEST(PropertyList, EveryKindComesBackAsItWent) {
    struct Row {
        const char* name;
        ArchiveValue value;
    };
    // The date before 2001 is 946684800.5, which is 31622399.5 seconds before the reference date.
    // Its stored number is negative and has a fraction, so the sign must reach the microseconds as
    // well.
    const Row rows[] = {
        {"text", "Zelt"},
        {"empty text", ""},
        {"German text", "Zahnbürste & Sonnencreme"},
        {"Turkish text", "Diş fırçası, güneş kremi"},
        {"emoji text", "🧳 Koffer 👕"},
        {"integer", integer(42)},
        {"integer zero", integer(0)},
        {"negative integer", integer(-5)},
        {"largest integer", integer(std::numeric_limits<std::int64_t>::max())},
        {"smallest integer", integer(std::numeric_limits<std::int64_t>::min())},
        {"real", real(0.1)},
        {"real with a float's exact value", real(16.0)},
        {"negative real", real(-2.5e-300)},
        {"Boolean true", boolean(true)},
        {"Boolean false", boolean(false)},
        {"date", at(1796400000)},
        {"date with a quarter second", at(1796400000, 250000)},
        {"date before 2001", at(946684800, 500000)},
        {"data", Bytes{0x00, 0xFF, 0x10, 0x80}},
        {"empty data", Bytes{}},
        {"empty array", arr({})},
        {"empty dictionary", dict({})},
        {"array of every kind", arr({"a", integer(1), real(1.5), boolean(true), at(1796400000), Bytes{1}})},
        {"dictionary with non-ASCII keys",
         dict({{"Größe", real(16.0)}, {"🎒", "Rucksack"}, {"KITWormholePacklistSelectedItemsCountKey", integer(3)}})},
        {"nested collections",
         arr({dict({{"items", arr({dict({{"name", "Pass"}}), dict({})})}, {"flags", arr({boolean(false)})}})})},
    };
    // Descriptions are compared instead of values because they name the kind: true is "b:true" and
    // 1 is "i:1", so a value that changed its kind on the way cannot pass as equal.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(roundTrip(row.value), plist_text::describe(row.value));
    }
}

TEST(PropertyList, BooleansAndRealsKeepTheirKind) {
    // A reader that turns true into 1 or 16.0 into 16 loses what the watch must tell apart.
    auto read = [](const ArchiveValue& v) {
        std::optional<ArchiveValue> back = readPropertyList(writePropertyList(v));
        EXPECT_TRUE(back.has_value());
        // A result that is missing or not a number becomes a default Number instead of being
        // dereferenced.
        return back && back->number() ? *back->number() : Number{};
    };
    EXPECT_EQ(read(boolean(true)).kind, Number::Kind::Boolean);
    EXPECT_EQ(read(integer(1)).kind, Number::Kind::Integer);
    EXPECT_EQ(read(real(16.0)).kind, Number::Kind::Real);
    EXPECT_EQ(read(real(16.0)).real, 16.0);
    EXPECT_EQ(read(integer(16)).kind, Number::Kind::Integer);
    // On the wire too: a Boolean's own marker, not an integer one.
    EXPECT_NE(writePropertyList(boolean(true)), writePropertyList(integer(1)));
    EXPECT_NE(writePropertyList(real(16.0)), writePropertyList(integer(16)));
}

TEST(PropertyList, DatesKeepTheirMicroseconds) {
    // A date is stored as a double of seconds since 2001. Here that is about 818 million, where
    // neighbouring doubles lie about 0.12 microseconds apart. Each microsecond can be told from
    // the next, but a conversion that cuts off may land one lower, hence the tolerance of 1 below.
    for (std::int64_t micros : {1, 123456, 999999, 500000}) {
        SCOPED_TRACE(micros);
        Date d = at(1796400000, micros);
        std::optional<ArchiveValue> back = readPropertyList(writePropertyList(ArchiveValue(d)));
        ASSERT_TRUE(back && back->date());
        auto diff = std::chrono::duration_cast<std::chrono::microseconds>(*back->date() - d).count();
        EXPECT_LE(std::llabs(diff), 1);
    }
}

TEST(PropertyList, NestingUpToTheLimitPassesAndBeyondIsRefused) {
    // The limit itself must still pass, in the writer and in the reader.
    EXPECT_EQ(roundTrip(nested(kMaxPropertyListDepth)), plist_text::describe(nested(kMaxPropertyListDepth)));

    std::string error;
    // One array more than the limit allows: the writer gives no bytes at all, not a list cut
    // short.
    EXPECT_TRUE(writePropertyList(nested(kMaxPropertyListDepth + 1), &error).empty());
    EXPECT_NE(error.find("nested deeper"), std::string::npos) << error;

    // Another writer's list one level deeper is refused by the reader.
    plist_t node = plist_new_string("leaf");
    // The loop puts kMaxPropertyListDepth arrays around the leaf, one level over the limit, the
    // same shape as nested(kMaxPropertyListDepth + 1). It is built with libplist directly because
    // our writer has just refused to make it. Each array takes ownership of the node appended to
    // it.
    for (unsigned i = 1; i <= kMaxPropertyListDepth; ++i) {
        plist_t a = plist_new_array();
        plist_array_append_item(a, node);
        node = a;
    }
    // The bytes are made while the tree still exists. Freeing the outermost array then frees all
    // the arrays inside it and the leaf.
    Bytes deep = toBinary(node);
    plist_free(node);
    EXPECT_FALSE(readPropertyList(deep, {}, &error));
    EXPECT_NE(error.find("nested too deeply"), std::string::npos) << error;
}

TEST(PropertyList, TheWriterRefusesWhatAPropertyListCannotHold) {
    struct Row {
        const char* name;
        ArchiveValue value;
        const char* error;
    };
    // The text with NUL is given with its length, since a plain literal would end at the NUL. 0xC3
    // opens a two-byte character that 0x28 cannot continue, and 0xFF occurs nowhere in UTF-8. The
    // year 2100 is 3124137600 seconds after 2001, more than the 2147483647 that libplist's signed
    // 32-bit seconds can hold.
    const Row rows[] = {
        {"null", ArchiveValue(), "a null value"},
        {"null inside an array", arr({"a", ArchiveValue()}), "a null value"},
        {"null as a dictionary value", dict({{"k", ArchiveValue()}}), "a null value"},
        {"set", ArchiveValue::set({"a"}), "a set"},
        {"number key", dict({{integer(1), "one"}}), "a dictionary key that is not a text"},
        {"text with NUL", std::string("a\0b", 3), "a text that is not UTF-8 text without NUL"},
        {"text that is no UTF-8", std::string("\xC3\x28"), "a text that is not UTF-8 text without NUL"},
        {"key that is no UTF-8", dict({{std::string("\xFF"), "v"}}), "a key that is not UTF-8 text without NUL"},
        {"date in 2100", ArchiveValue(at(4102444800)),
         "a date more than 68 years away from 2001 or in the last second before it"},
        {"date half a second before 2001", ArchiveValue(at(978307199, 500000)),
         "a date more than 68 years away from 2001 or in the last second before it"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string error;
        // The whole reason is compared here, not a part of it, so a change of wording in the
        // writer has to be made in this table too.
        EXPECT_TRUE(writePropertyList(row.value, &error).empty());
        EXPECT_EQ(error, row.error);
    }
}

TEST(PropertyList, TheReaderRefusesDamagedAndForeignInput) {
    // An intact list from which the truncated row and the size limit below are derived, and which
    // is read once more at the end.
    Bytes good = writePropertyList(dict({{"KITWormholePacklistURIRepresentationKey", "x-kitlist-store://a/b/p1"}}));
    ASSERT_FALSE(good.empty());

    struct Row {
        const char* name;
        Bytes bytes;
        const char* error;  // a part of the reason
    };
    std::vector<Row> rows;
    rows.push_back({"empty", {}, "too short"});
    // The last 32 bytes of a binary list are its trailer, which says where everything else lies.
    // Without five of them the remaining numbers are read from the wrong places.
    rows.push_back({"truncated", Bytes(good.begin(), good.end() - 5), "damaged property list"});
    // The spaces bring the text to 43 bytes, more than the 8-byte header and 32-byte trailer of a
    // binary list together, so that it is refused for its format and not for its length.
    rows.push_back({"XML", Bytes{'<', '?', 'x', 'm', 'l', ' ', 'v', 'e', 'r', 's', 'i', 'o', 'n', '=', '"',
                                 '1', '.', '0', '"', '?', '>', '<', 'p', 'l', 'i', 's', 't', '>', '<', '/',
                                 'p', 'l', 'i', 's', 't', '>', ' ', ' ', ' ', ' ', ' ', ' ', ' '},
                    "not a binary property list"});
    {  // 25 arrays each holding the next one twice: 2^25 values once copied out.
        std::vector<Bytes> objects;
        // 0xA2 is an array of two members, and both are references to the following object.
        // Twenty-six small objects thus stand for 33554432 texts, so the reader has to count
        // values as it expands them, not the objects in the file.
        for (std::uint8_t i = 0; i < 25; ++i) objects.push_back({0xA2, std::uint8_t(i + 1), std::uint8_t(i + 1)});
        objects.push_back({0x51, 'x'});
        rows.push_back({"bomb of shared arrays", rawBplist(objects), "expands to too many values"});
    }
    // libplist stops the process on a key with NUL; a value with NUL is no text either.
    rows.push_back({"key with NUL", rawBplist({{0xD1, 1, 2}, {0x53, 'a', 0, 'b'}, {0x51, 'v'}}), "a text with a NUL"});
    // 0xD1 is a dictionary of one pair whose key is object 1 and whose value is object 2. 0x62 is
    // a text of two UTF-16 units, here "a" and NUL.
    rows.push_back(
        {"UTF-16 key with NUL", rawBplist({{0xD1, 1, 2}, {0x62, 0, 0x61, 0, 0}, {0x51, 'v'}}), "a text with a NUL"});
    rows.push_back({"value with NUL", rawBplist({{0xA1, 1}, {0x53, 'a', 0, 'b'}}), "a text with a NUL"});
    // 0x80 starts a one-byte reference, here to object 5. Only keyed archives use this type.
    rows.push_back({"keyed-archive reference", rawBplist({{0xA1, 1}, {0x80, 0x05}}), "keyed-archive reference"});
    // 2^64 - 1 as 16 bytes: libplist would hand out its low 64 bits, -1.
    rows.push_back({"integer of 16 bytes",
                    rawBplist({{0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}),
                    "an integer beyond 64 bits"});
    // Builds a list whose only object is a date: the marker 0x33, then the double's eight bytes
    // with the highest first. For -0.5 these are BF E0 and six zeros. Our writer refuses such
    // dates, so they have to be made by hand.
    auto date = [](double seconds) {
        std::uint64_t bits;
        std::memcpy(&bits, &seconds, sizeof bits);
        Bytes o = {0x33};
        for (int s = 56; s >= 0; s -= 8) o.push_back(static_cast<std::uint8_t>(bits >> s));
        return rawBplist({o});
    };
    // The same moment as the writer's row for 2100, counted from 2001: 4102444800 - 978307200.
    rows.push_back({"date in 2100", date(3124137600.0), "a date more than 68 years"});
    rows.push_back({"date half a second before 2001", date(-0.5), "the last second before it"});
    // A comparison with NaN is false whatever the bound, so a range check that only asks whether a
    // date is too large or too small would let this one through.
    rows.push_back({"date not a number", date(std::nan("")), "a date more than 68 years"});
    {
        Limits small;
        // One byte below the list's size, the closest limit that must refuse it. It stands outside
        // the table because the rows are all read with the default limits.
        small.maxArchiveBytes = good.size() - 1;
        std::string error;
        EXPECT_FALSE(readPropertyList(good, small, &error));
        EXPECT_NE(error.find("larger than"), std::string::npos) << error;
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string error;
        EXPECT_FALSE(readPropertyList(row.bytes, {}, &error));
        // Only a part of the reason is compared, enough to show that the input was refused for the
        // fault the row is about.
        EXPECT_NE(error.find(row.error), std::string::npos) << error;
    }
    // The undamaged list is still accepted under the default limits, so the refusals above come
    // from what was changed.
    EXPECT_TRUE(readPropertyList(good));

    // A UTF-16 text with a lone surrogate never comes out as the bytes of one.
    std::optional<ArchiveValue> lone = readPropertyList(rawBplist({{0x61, 0xD8, 0x3D}}));
    // Refusing the text and replacing the surrogate are both accepted. What must not come out is
    // 0xD83D written as if it were a character, which would be the bytes ED A0 BD.
    if (lone) {
        ASSERT_TRUE(lone->string());
        EXPECT_EQ(lone->string()->find('\xED'), std::string::npos);
    }
}
