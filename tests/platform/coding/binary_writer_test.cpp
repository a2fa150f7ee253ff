// The binary property-list writer: each kind of object byte for byte as the format lays it out,
// the widths of offsets and references as the list grows, sharing of equal values, and values it
// must refuse rather than write a list that readers would refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "coding_test_support.h"
#include "platform/coding/bplist_check.h"
#include "platform/coding/bplist_writer.h"
#include "platform/coding/property_list.h"
#include "support/platform/coding/property_list_text.h"

using namespace coding_test;
using plat::coding::detail::BinaryPlistWriter;
using plat::coding::detail::DictionaryEntries;

namespace {

// What layoutOf() reads out of a finished list. With no objects and both sizes zero, it stands for
// bytes that were too short or began with another header.
struct Layout {
    Bytes objects;  // everything between the header and the offset table
    unsigned offsetSize = 0, refSize = 0;
    std::uint64_t count = 0, top = 0;
    std::uint64_t largestOffset = 0;
};

// Each byte moves the earlier ones up by eight bits: 01 00 with n = 2 gives 1, then 256. At most 8
// bytes fit; a ninth would push the first out of the value.
std::uint64_t bigEndian(const std::uint8_t* p, unsigned n) {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// Works from the end, since the 32-byte trailer says where the offset table lies and how wide its
// entries are. Together with the 8-byte header that makes 40 bytes at least, so the empty result
// of a failed finish() gives the default Layout. Positions in the trailer are used as they stand:
// this is for the writer's output, not for damaged lists.
Layout layoutOf(const Bytes& b) {
    Layout l;
    if (b.size() < 40 || std::memcmp(b.data(), "bplist00", 8) != 0) return l;
    const std::uint8_t* t = b.data() + b.size() - 32;
    l.offsetSize = t[6];
    l.refSize = t[7];
    l.count = bigEndian(t + 8, 8);
    l.top = bigEndian(t + 16, 8);
    const std::uint64_t table = bigEndian(t + 24, 8);
    l.objects.assign(b.begin() + 8, b.begin() + static_cast<std::ptrdiff_t>(table));
    for (std::uint64_t i = 0; i < l.count; ++i)
        l.largestOffset = std::max(l.largestOffset, bigEndian(b.data() + table + i * l.offsetSize, l.offsetSize));
    return l;
}

// Takes a fresh writer for each call, so references count from 0 and no row can share a value
// written for another. If the writer refuses the value, the result is empty and matches no row
// below.
Bytes only(const std::function<BinaryPlistWriter::Ref(BinaryPlistWriter&)>& add) {
    BinaryPlistWriter w;
    BinaryPlistWriter::Ref r = add(w);
    return layoutOf(w.finish(r)).objects;
}

}  // namespace

TEST(BinaryPlistWriter, EachKindIsLaidOutAsTheFormatSays) {
    using W = BinaryPlistWriter;
    struct Row {
        const char* name;
        std::function<W::Ref(W&)> add;
        Bytes bytes;
    };
    // The marker's high four bits give the kind, the low four a size. For integers that is a power
    // of two: 0x12 means 2^2 = 4 bytes. For a UID it is the byte count less one: 0x83 means 4. For
    // text, data, arrays and dictionaries it is the count up to 14; 0xF says that an integer
    // object with the count follows, hence 0x5F 0x10 0x0F for 15 letters. UTF-16 text counts
    // 16-bit units, so one surrogate pair is 0x62.
    const std::vector<Row> rows = {
        {"zero", [](W& w) { return w.integer(0); }, {0x10, 0x00}},
        {"255 in one byte", [](W& w) { return w.integer(255); }, {0x10, 0xFF}},
        {"256 in two bytes", [](W& w) { return w.integer(256); }, {0x11, 0x01, 0x00}},
        {"65536 in four bytes", [](W& w) { return w.integer(65536); }, {0x12, 0x00, 0x01, 0x00, 0x00}},
        {"2^32 in eight bytes",
         [](W& w) { return w.integer(std::int64_t{1} << 32); },
         {0x13, 0, 0, 0, 0x01, 0, 0, 0, 0}},
        {"-1 signed in eight bytes",
         [](W& w) { return w.integer(-1); },
         {0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"largest integer",
         [](W& w) { return w.integer(INT64_MAX); },
         {0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"real", [](W& w) { return w.real(-2.5); }, {0x23, 0xC0, 0x04, 0, 0, 0, 0, 0, 0}},
        {"true", [](W& w) { return w.boolean(true); }, {0x09}},
        {"false", [](W& w) { return w.boolean(false); }, {0x08}},
        {"date", [](W& w) { return w.date(1.0); }, {0x33, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {"ASCII text", [](W& w) { return w.string("Zelt"); }, {0x54, 'Z', 'e', 'l', 't'}},
        {"empty text", [](W& w) { return w.string(""); }, {0x50}},
        {"text of 15 bytes takes its length after the marker",
         [](W& w) { return w.string("fifteen letters"); },
         {0x5F, 0x10, 0x0F, 'f', 'i', 'f', 't', 'e', 'e', 'n', ' ', 'l', 'e', 't', 't', 'e', 'r', 's'}},
        {"accented text in UTF-16", [](W& w) { return w.string("Çay"); }, {0x63, 0x00, 0xC7, 0x00, 'a', 0x00, 'y'}},
        {"a character beyond 16 bits as a surrogate pair",
         [](W& w) { return w.string("😀"); },
         {0x62, 0xD8, 0x3D, 0xDE, 0x00}},
        {"data",
         [](W& w) {
             return w.data(Bytes{1, 2, 3});
         },
         {0x43, 1, 2, 3}},
        {"no data", [](W& w) { return w.data(Bytes{}); }, {0x40}},
        {"UID in one byte", [](W& w) { return w.uid(5); }, {0x80, 0x05}},
        {"UID in two bytes", [](W& w) { return w.uid(256); }, {0x81, 0x01, 0x00}},
        {"UID in four bytes", [](W& w) { return w.uid(65536); }, {0x83, 0x00, 0x01, 0x00, 0x00}},
        {"array after its members",
         [](W& w) {
             // Braced initialisers run left to right, so 7 becomes reference 0 and "a" reference
             // 1; the array's marker 0xA2 is followed by these two references, one byte each.
             const W::Ref m[] = {w.integer(7), w.string("a")};
             return w.array(m);
         },
         {0x10, 0x07, 0x51, 'a', 0xA2, 0x00, 0x01}},
        {"dictionary with its keys first",
         [](W& w) {
             // References to keys come before those to values: after 0xD1, for one pair, 0x00 is
             // "k" and 0x01 is true.
             const W::Ref k[] = {w.string("k")};
             const W::Ref v[] = {w.boolean(true)};
             return w.dictionary(k, v);
         },
         {0x51, 'k', 0x09, 0xD1, 0x00, 0x01}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(only(row.add), row.bytes);
    }
}

// The sizes sit on both sides of each step. 14 members fit the array's marker and 15 need a
// separate count. With 255 members the largest reference is 255 and fits one byte, with 256 it
// needs two; 65535 still fits two bytes, and 65536 takes four, as no width of three is expected.
TEST(BinaryPlistWriter, OffsetsAndReferencesWidenAsTheListGrowsAndLibplistReadsEveryOne) {
    struct Row {
        int members;
        unsigned refSize, offsetSize;
    };
    // Distinct integers: the array's members plus the array itself.
    for (Row row : {Row{1, 1, 1}, Row{14, 1, 1}, Row{15, 1, 1}, Row{255, 1, 2}, Row{256, 2, 2}, Row{65535, 2, 4},
                    Row{65536, 4, 4}}) {
        SCOPED_TRACE(row.members);
        BinaryPlistWriter w;
        std::vector<BinaryPlistWriter::Ref> members;
        // Gives -1, 2, 5 and so on, no two alike: the writer shares equal values, so a repeat
        // would leave fewer objects than the counts below expect.
        for (int i = 0; i < row.members; ++i) members.push_back(w.integer(i * 3 - 1));
        const Bytes bytes = w.finish(w.array(members));
        const Layout l = layoutOf(bytes);
        EXPECT_EQ(l.count, static_cast<std::uint64_t>(row.members) + 1);
        EXPECT_EQ(l.top, static_cast<std::uint64_t>(row.members));
        EXPECT_EQ(l.refSize, row.refSize);
        // The offset table's entries are as wide as the largest offset needs.
        EXPECT_EQ(l.offsetSize, row.offsetSize);
        // Checks the width against the offsets really written. With 255 members the array starts
        // at 694, past 0xFF, so its offset needs two bytes.
        EXPECT_EQ(l.offsetSize, l.largestOffset <= 0xFF ? 1u : l.largestOffset <= 0xFFFF ? 2u : 4u);

        std::string error;
        EXPECT_TRUE(plat::coding::detail::checkBinaryPlist(bytes, {}, &error)) << error;
        plist_t tree = nullptr;
        plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &tree);
        ASSERT_NE(tree, nullptr);
        ASSERT_EQ(plist_array_get_size(tree), static_cast<std::uint32_t>(row.members));
        // Read in order: libplist finds the n-th member of a read array by walking to it.
        bool same = true;
        int i = 0;
        plist_array_iter it = nullptr;
        plist_array_new_iter(tree, &it);
        for (plist_t m = nullptr;; ++i) {
            plist_array_next_item(tree, it, &m);
            if (!m) break;
            std::uint64_t v = 0;
            plist_get_uint_val(m, &v);
            // The first member, -1, arrives in v as 2^64 - 1, and the cast brings back -1. One
            // flag gathers the results, so a bad list reports one failure and not thousands.
            same = same && static_cast<std::int64_t>(v) == i * 3 - 1;
        }
        free(it);
        EXPECT_EQ(i, row.members);
        EXPECT_TRUE(same);
        plist_free(tree);
    }
}

TEST(BinaryPlistWriter, EqualValuesAreWrittenOnceButKindsStayApart) {
    BinaryPlistWriter w;
    using Ref = BinaryPlistWriter::Ref;
    EXPECT_EQ(w.string("Zelt"), w.string(std::string("Zelt")));
    EXPECT_EQ(w.string("Müsli"), w.string("Müsli"));
    EXPECT_EQ(w.integer(-3), w.integer(-3));
    EXPECT_EQ(w.real(0.5), w.real(0.5));
    EXPECT_EQ(w.uid(9), w.uid(9));
    EXPECT_EQ(w.boolean(true), w.boolean(true));
    // One, true, 1.0, a UID of one, the date one and the text "1" are six objects.
    const Ref ones[] = {w.integer(1), w.boolean(true), w.real(1.0), w.uid(1), w.date(1.0), w.string("1")};
    for (std::size_t i = 0; i < std::size(ones); ++i)
        for (std::size_t j = i + 1; j < std::size(ones); ++j) EXPECT_NE(ones[i], ones[j]) << i << " " << j;
    // 0.0 == -0.0 holds in C++, so a lookup by that comparison would merge the two and lose the
    // sign.
    EXPECT_NE(w.real(0.0), w.real(-0.0));
    // Data is written as often as it is given.
    EXPECT_NE(w.data(Bytes{1}), w.data(Bytes{1}));
}

// set() is handed references and no texts, so it relies on the writer's sharing: the second
// w.string("k1") returns the Ref of the first, and by that the key is known to be there already.
TEST(BinaryPlistWriter, ADictionaryKeySetAgainKeepsItsPlaceAndTakesTheNewValue) {
    for (int keys : {3, 40}) {  // looked up by scanning, then by hash
        SCOPED_TRACE(keys);
        BinaryPlistWriter w;
        DictionaryEntries d;
        for (int i = 0; i < keys; ++i) d.set(w.string("k" + std::to_string(i)), w.integer(i));
        d.set(w.string("k1"), w.string("again"));
        d.set(w.string("new"), w.boolean(false));
        std::string error;
        auto v = plat::coding::readPropertyList(w.finish(w.dictionary(d.keys(), d.values())), {}, &error);
        ASSERT_TRUE(v) << error;
        ASSERT_EQ(v->entries()->size(), static_cast<std::size_t>(keys) + 1);
        EXPECT_EQ(plist_text::describe(v->entries()->at(1).first), "s:\"k1\"");
        EXPECT_EQ(plist_text::describe(v->entries()->at(1).second), "s:\"again\"");
        EXPECT_EQ(plist_text::describe(v->entries()->back().first), "s:\"new\"");
    }
}

// The adding calls hand back a Ref even for a refused value. The refusal shows in finish(), which
// returns no bytes, and in error(), so a caller can add a whole tree and check once at the end.
TEST(BinaryPlistWriter, ValuesItCannotWriteGiveAnErrorAndNoBytes) {
    using W = BinaryPlistWriter;
    struct Row {
        const char* name;
        std::function<W::Ref(W&)> add;
        const char* error;
    };
    // C3 opens a two-byte character, but 28 cannot continue one. ED A0 80 spells out U+D800, half
    // of a surrogate pair, which UTF-8 does not allow. 2^32 is the first UID too large for four
    // bytes.
    const std::vector<Row> rows = {
        {"text that is not UTF-8", [](W& w) { return w.string("\xC3\x28"); }, "a text that is not valid UTF-8"},
        {"text with an encoded surrogate", [](W& w) { return w.string("\xED\xA0\x80"); },
         "a text that is not valid UTF-8"},
        {"UID beyond 32 bits", [](W& w) { return w.uid(std::uint64_t{1} << 32); }, "a reference beyond 32 bits"},
        {"dictionary key that is a number",
         [](W& w) {
             const W::Ref k[] = {w.integer(1)};
             const W::Ref v[] = {w.string("one")};
             return w.dictionary(k, v);
         },
         "a dictionary key that is not a text"},
        {"member that was never written",
         [](W& w) {
             const W::Ref m[] = {42};
             return w.array(m);
         },
         "a member that was never written"},
        {"top that was never written", [](W&) { return W::Ref{3}; }, "no top object"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        W w;
        W::Ref top = row.add(w);
        // finish() has to come before error(): in the last row nothing was added, so only finish()
        // can find that reference 3 does not exist.
        EXPECT_TRUE(w.finish(top).empty());
        EXPECT_EQ(w.error(), row.error);
    }
}

TEST(KeyedArchiveWriter, TextsThatAreNotUtf8FailTheArchiveAndSayWhere) {
    struct Row {
        const char* name;
        std::function<void(Encoder&)> encode;
        const char* error;
    };
    // FF occurs nowhere in UTF-8, C0 AF is '/' spelled in two bytes where one would do, and E2 82
    // breaks off before the third byte of its character.
    const std::vector<Row> rows = {
        {"a text", [](Encoder& c) { c.encodeString("nameKey", "Zelt \xFF"); },
         "the text under \"nameKey\" that is not valid UTF-8"},
        {"a key", [](Encoder& c) { c.encodeInt("k\xC0\xAF", 1); }, "a key that is not valid UTF-8"},
        {"a text in a collection",
         [](Encoder& c) {
             c.encodeValue("icons", ArchiveValue::array({"ok", "\xE2\x82"}));
         },
         "a text in a collection that is not valid UTF-8"},
        {"a class name",
         [](Encoder& c) {
             struct Odd : Codable {
                 const ArchiveClass& archiveClass() const override {
                     static const ArchiveClass cls = ArchiveClass::make("Odd\xFF");
                     return cls;
                 }
                 void encodeWithCoder(Encoder&) const override {}
             };
             // Static, because the encoder gets a pointer and encodedData() is called after this
             // lambda has returned.
             static const Odd odd;
             c.encodeObject("odd", &odd);
         },
         "a class name that is not valid UTF-8"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Encoder c;
        // Good texts go in before and after the bad one: a later good call must neither clear the
        // error nor replace its message.
        c.encodeString("before", "fine");
        row.encode(c);
        c.encodeString("after", "fine");
        EXPECT_FALSE(c.ok());
        EXPECT_TRUE(c.encodedData().empty());
        EXPECT_EQ(c.error(), row.error);
    }
}

TEST(KeyedArchiveWriter, ATextEndsAtItsFirstNulAsItAlwaysHas) {
    Encoder c;
    // The length is given because a string_view made from the literal alone would stop at the NUL
    // and leave nothing to test: 4 letters, the NUL and 6 letters make 11.
    c.encodeString("nameKey", std::string_view("Zelt\0geheim", 11));
    c.encodeInt(std::string_view("count\0x", 7), 3);
    Bytes bytes = c.encodedData();
    ASSERT_TRUE(c.ok()) << c.error();
    Decoder d(bytes);
    EXPECT_EQ(d.decodeString("nameKey"), "Zelt");
    EXPECT_EQ(d.decodeInteger("count"), 3);
}

TEST(KeyedArchiveWriter, WhatTheWriterMadeReadsTheSameAfterLibplistWritesItAgain) {
    // Lists sharing their items, big enough for two-byte references: libplist's own writer, given
    // the tree libplist read from our bytes, makes bytes that our reader takes to the same values.
    std::vector<Item> items(120);
    // The vectors have their full size before the loop stores pointers into them; growing items or
    // amounts afterwards would leave those pointers dangling.
    std::vector<Amount> amounts(120);
    std::vector<List> lists(3);
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i].name = (i % 2 ? "Müsli " : "Zelt ") + std::to_string(i);
        items[i].weight = static_cast<double>(i) / 4;
        items[i].hidden = i % 3 == 0;
        items[i].intID = static_cast<std::int64_t>(i) - 60;
        amounts[i].amount = static_cast<std::int64_t>(i % 4);
        amounts[i].packed = static_cast<std::int64_t>(i % 2);
        amounts[i].entry = &items[i];
        List& l = lists[i % 3];
        l.selected.push_back(&items[i]);
        // Seven places on is an item of another list, since 7 % 3 is 1. Each item is thus selected
        // in two lists and named by one amount as well, which gives the archive plenty to share.
        l.selected.push_back(&items[(i + 7) % items.size()]);
        l.amounts.push_back(&amounts[i]);
    }
    Encoder coder;
    for (std::size_t i = 0; i < lists.size(); ++i) {
        lists[i].name = "Liste " + std::to_string(i);
        lists[i].creationDate = Date(std::chrono::milliseconds(1704067200250 + static_cast<std::int64_t>(i)));
        coder.encodeObject("listsData_" + std::to_string(i), &lists[i]);
    }
    const Bytes ours = coder.encodedData();
    ASSERT_TRUE(coder.ok()) << coder.error();
    plist_t tree = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(ours.data()), static_cast<std::uint32_t>(ours.size()), &tree);
    ASSERT_NE(tree, nullptr);
    const Bytes theirs = toBinary(tree);
    plist_free(tree);

    auto describe = [](const Bytes& bytes) {
        Counters n;
        Decoder d = openWithSubstitutions(bytes, n);
        std::string out;
        for (int i = 0; i < 3; ++i) {
            auto l = std::dynamic_pointer_cast<ListCodable>(d.decodeObject("listsData_" + std::to_string(i)));
            if (!l || !l->selected || !l->amounts) return std::string("no list");
            out += *l->name + " " + plist_text::describe(ArchiveValue(*l->creationDate)) + "\n";
            for (const ObjectPtr& o : *l->selected) {
                auto* it = dynamic_cast<const ItemCodable*>(o.get());
                out += " " + it->name.value_or("?") + " " + std::to_string(it->weight.value_or(-1)) +
                       (it->hidden.value_or(false) ? " hidden " : " ") + std::to_string(it->intID.value_or(0));
            }
            for (const ObjectPtr& o : *l->amounts) {
                auto* a = dynamic_cast<const AmountCodable*>(o.get());
                out += " " + std::to_string(a->amount.value_or(-1)) + "/" + std::to_string(a->packed.value_or(-1)) +
                       (a->entry ? *a->entry->name : "?");
            }
            out += "\n";
        }
        // The lists select 240 times and the amounts name 120 entries, but n.items stays at 120 if
        // each shared item is decoded once.
        return d.ok() ? out + "items " + std::to_string(n.items) : d.error();
    };
    const std::string expected = describe(ours);
    // Keeps two decodes that failed in the same way from passing as equal: the text "no list" has
    // no "items 120" in it.
    EXPECT_NE(expected.find("items 120"), std::string::npos) << expected;
    // Item 119 is odd, so "Müsli"; 119 / 4 is 29.75, printed with six decimals; 119 % 3 is 2, so
    // it is not hidden; 119 - 60 is 59.
    EXPECT_NE(expected.find("Müsli 119 29.750000 59"), std::string::npos);
    EXPECT_EQ(describe(theirs), expected);
}
