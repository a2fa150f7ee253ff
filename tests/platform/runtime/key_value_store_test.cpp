/*
 * Covers a key-value store that keeps typed values in memory and in a JSON file, and the shared
 * stores built on it for defaults, suites and cloud values. Most tests write through one store and
 * then open a second one on the same path, which shows that a value reached the disk and was not
 * merely remembered. Others plant a file by hand to check the format, damaged content or a blocked
 * path. The shared stores follow the current home folder, so tests that change the home reset them
 * before using them again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/cloud_store.h"
#include "platform/runtime/paths.h"
#include "platform/runtime/user_defaults.h"
#include "support/platform/runtime/temp_home.h"

namespace fs = std::filesystem;
using plat::rt::CloudKeyValueStore;
using plat::rt::KeyValueStore;
using plat::rt::PropertyValue;
using plat::rt::UserDefaults;

namespace {
using Date = PropertyValue::Date;
using Data = PropertyValue::Data;
using Array = PropertyValue::Array;
using Dictionary = PropertyValue::Dictionary;

// The cast cuts the time to whole clock ticks. Expected and stored dates both pass through here,
// so they are cut in the same way.
Date dateAt(double seconds) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
}

std::string slurp(const fs::path& p) {
    std::string s;
    plat::rt::paths::readFile(p, s);
    return s;
}

void spill(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// One stored value with the answer expected from each converting read. The name also serves as the
// key, so it has to be unique, and an empty stored means that the key is never written.
struct TypedCase {
    const char* name;
    std::optional<PropertyValue> stored;
    bool asBool;
    std::int64_t asInteger;
    double asDouble;
};

// Reals are cut toward zero and held within the integer range: 3.9 reads as 3 and 1e30 as kMax.
// The bool follows the real itself, so 0.25 is true although its integer is 0. Text must be a
// number as a whole, apart from blanks around it. Integer text such as "17" answers all three
// reads, but "3.5" only the double, leaving integer 0 and bool false. Words such as "YES" answer
// only the bool. Dates, data, arrays and dictionaries convert to nothing.
const std::vector<TypedCase> kTypedCases = {
    {"absent", std::nullopt, false, 0, 0},
    {"true", PropertyValue(true), true, 1, 1},
    {"false", PropertyValue(false), false, 0, 0},
    {"integer", PropertyValue(42), true, 42, 42},
    {"zero", PropertyValue(0), false, 0, 0},
    {"negative integer", PropertyValue(-7), true, -7, -7},
    {"largest integer", PropertyValue(kMax), true, kMax, 9223372036854775807.0},
    {"real truncates", PropertyValue(3.9), true, 3, 3.9},
    {"negative real truncates toward zero", PropertyValue(-3.9), true, -3, -3.9},
    {"small real", PropertyValue(0.25), true, 0, 0.25},
    {"real zero", PropertyValue(0.0), false, 0, 0},
    {"huge real saturates", PropertyValue(1e30), true, kMax, 1e30},
    {"huge negative real saturates", PropertyValue(-1e30), true, kMin, -1e30},
    {"not a number", PropertyValue(kNaN), false, 0, kNaN},
    {"infinity", PropertyValue(std::numeric_limits<double>::infinity()), true, kMax,
     std::numeric_limits<double>::infinity()},
    {"integer text", PropertyValue("17"), true, 17, 17},
    {"integer text with blanks and sign", PropertyValue(" \t-17 \n"), true, -17, -17},
    {"plus sign", PropertyValue("+5"), true, 5, 5},
    {"zero text", PropertyValue("0"), false, 0, 0},
    {"overlong integer text saturates", PropertyValue("99999999999999999999"), true, kMax, 1e20},
    {"overlong negative text saturates", PropertyValue("-99999999999999999999"), true, kMin, -1e20},
    {"most negative integer text", PropertyValue("-9223372036854775808"), true, kMin, -9223372036854775808.0},
    {"decimal text", PropertyValue("3.5"), false, 0, 3.5},
    {"exponent text", PropertyValue(" 2e3 "), false, 0, 2000},
    {"trailing garbage", PropertyValue("12abc"), false, 0, 0},
    {"inner blank", PropertyValue("1 2"), false, 0, 0},
    {"sign alone", PropertyValue("-"), false, 0, 0},
    {"empty text", PropertyValue(""), false, 0, 0},
    {"yes text", PropertyValue("YES"), true, 0, 0},
    {"true text", PropertyValue("True"), true, 0, 0},
    {"no text", PropertyValue("no"), false, 0, 0},
    {"inf text is no number", PropertyValue("inf"), false, 0, 0},
    {"hex text is no number", PropertyValue("0x10"), false, 0, 0},
    {"date", PropertyValue(dateAt(1700000000)), false, 0, 0},
    {"data", PropertyValue(Data{1, 2, 3}), false, 0, 0},
    {"array", PropertyValue(Array{PropertyValue(1)}), false, 0, 0},
    {"dictionary", PropertyValue(Dictionary{{"a", PropertyValue(1)}}), false, 0, 0},
};

// The dash keeps thread 1, item 11 apart from thread 11, item 1.
std::string keyFor(int thread, int i) {
    std::string k = std::to_string(thread);
    k += '-';
    k += std::to_string(i);
    return k;
}

// Each test gets its own temporary home, and the store file does not exist until a test writes it.
// home has to stay above file, which is built from its path.
class KeyValueStoreTest : public ::testing::Test {
protected:
    TempHome home;
    fs::path file = home.path() / "store.json";
};
}  // namespace

TEST_F(KeyValueStoreTest, TypedReadsConvertLikeTheAppExpects) {
    KeyValueStore writer(file);
    for (const auto& c : kTypedCases)
        if (c.stored) writer.setObject(*c.stored, c.name);
    // Opened only after the writes, and without a call to synchronize, so each set must already
    // have reached the file.
    KeyValueStore reopened(file);
    // The same answers from the writing store's memory and from the file.
    for (const KeyValueStore* s : {&writer, &reopened}) {
        for (const auto& c : kTypedCases) {
            SCOPED_TRACE(std::string(c.name) + (s == &reopened ? " (reopened)" : ""));
            EXPECT_EQ(s->hasObjectForKey(c.name), c.stored.has_value());
            EXPECT_EQ(s->boolForKey(c.name), c.asBool);
            EXPECT_EQ(s->integerForKey(c.name), c.asInteger);
            double d = s->doubleForKey(c.name);
            // NaN is unequal even to itself, so this row needs its own check.
            if (std::isnan(c.asDouble)) {
                EXPECT_TRUE(std::isnan(d));
            } else {
                EXPECT_EQ(d, c.asDouble);
            }
            // The kind-specific reads give a value only for their own kind.
            const PropertyValue* v = c.stored ? &*c.stored : nullptr;
            // Unlike the converting reads above, these never translate: the integer 42 yields no
            // string, and the text "17" does.
            EXPECT_EQ(s->stringForKey(c.name).has_value(), v && v->as<std::string>());
            EXPECT_EQ(s->dateForKey(c.name).has_value(), v && v->as<Date>());
            EXPECT_EQ(s->dataForKey(c.name).has_value(), v && v->as<Data>());
            EXPECT_EQ(s->arrayForKey(c.name).has_value(), v && v->as<Array>());
            EXPECT_EQ(s->dictionaryForKey(c.name).has_value(), v && v->as<Dictionary>());
            // The NaN row is left out, since comparing NaN with itself fails even when it was
            // stored correctly.
            if (v && !std::isnan(c.asDouble)) {
                EXPECT_EQ(s->objectForKey(c.name), *v);
            }
        }
    }
}

TEST_F(KeyValueStoreTest, EveryKindOfValueSurvivesReopening) {
    // The fraction would be lost if dates were kept only as whole seconds.
    const Date when = dateAt(1712345678.123456);
    const Dictionary nested = {
        {"list",
         PropertyValue(Array{PropertyValue(1), PropertyValue("two"), PropertyValue(when), PropertyValue(Data{})})},
        // A dictionary that looks like a tagged value must still come back as a dictionary.
        {"looksTagged", PropertyValue(Dictionary{{"$date", PropertyValue(5)}})},
        {"looksTaggedData", PropertyValue(Dictionary{{"$data", PropertyValue("AAAA")}})},
        {"empty", PropertyValue(Dictionary{})},
    };
    // Picks values that JSON cannot hold directly or that are easy to damage. JSON has no
    // infinity, no date and no bytes. One and two bytes need two and one padding characters in
    // base64, so both endings are covered. The date before 1970 is negative with a fraction, and
    // the last entry has an empty key.
    const std::vector<std::pair<std::string, PropertyValue>> values = {
        {"bool", PropertyValue(true)},
        {"int", PropertyValue(std::int64_t{-1234567890123})},
        {"real", PropertyValue(0.1)},
        {"whole real", PropertyValue(3.0)},
        {"minus infinity", PropertyValue(-std::numeric_limits<double>::infinity())},
        {"text", PropertyValue("Zahnbürste ✓ \"quoted\"\n")},
        {"date", PropertyValue(when)},
        {"date before 1970", PropertyValue(dateAt(-86400.5))},
        {"bytes", PropertyValue(Data{0x00, 0xFF, 0x10, 0x80, 0x7F})},
        {"one byte", PropertyValue(Data{0xAB})},
        {"two bytes", PropertyValue(Data{0xAB, 0xCD})},
        {"array", PropertyValue(Array{})},
        {"nested", PropertyValue(nested)},
        {"", PropertyValue("empty key")},
    };
    {
        KeyValueStore s(file);
        for (const auto& [k, v] : values) s.setObject(v, k);
        // The value comes first and the key second, so this stores "gone" under the key "removed",
        // which the next line deletes again.
        s.setString("gone", "removed");
        s.removeObjectForKey("removed");
        for (const auto& [k, v] : values) EXPECT_EQ(s.objectForKey(k), v) << "in memory: " << k;
    }
    // The first store has been destroyed by now, so these answers can come only from the file.
    KeyValueStore reopened(file);
    for (const auto& [k, v] : values) EXPECT_EQ(reopened.objectForKey(k), v) << "reopened: " << k;
    EXPECT_FALSE(reopened.hasObjectForKey("removed"));
}

TEST_F(KeyValueStoreTest, ReadsTheTaggedFileFormat) {
    // Dates are seconds since 1970 under "$date", bytes base64 under "$data".
    spill(file, R"({"d": {"$date": 1700000000.5}, "b": {"$data": "AQID"}, "n": 7, "r": 2.5, "s": "x",
                   "bad": {"$data": "%%%%"}, "nothing": null, "dict": {"$dict": {"$date": "not a date"}}})");
    KeyValueStore s(file);
    EXPECT_EQ(s.dateForKey("d"), dateAt(1700000000.5));
    // "AQID" stands for the six-bit values 0, 16, 8 and 3, which join into the bytes 1, 2 and 3.
    EXPECT_EQ(s.dataForKey("b"), (Data{1, 2, 3}));
    EXPECT_EQ(s.integerForKey("n"), 7);
    EXPECT_EQ(s.doubleForKey("r"), 2.5);
    EXPECT_EQ(s.stringForKey("s"), "x");
    // A tagged value that cannot be decoded counts as absent instead of as empty data, and so does
    // a null. The other entries of the file stay readable.
    EXPECT_FALSE(s.hasObjectForKey("bad"));
    EXPECT_FALSE(s.hasObjectForKey("nothing"));
    // The "$dict" wrapper marks its content as a plain dictionary, so the "$date" inside is an
    // ordinary key and its text is kept.
    EXPECT_EQ(s.dictionaryForKey("dict"), (Dictionary{{"$date", PropertyValue("not a date")}}));

    s.setDate(dateAt(86400), "written");
    // The two parts are searched for separately, so the test does not depend on the line break or
    // indentation between them.
    EXPECT_NE(slurp(file).find(R"("written": {)"), std::string::npos);
    EXPECT_NE(slurp(file).find(R"("$date": 86400.0)"), std::string::npos);
}

TEST_F(KeyValueStoreTest, CorruptFileReadsAsEmptyAndIsKeptAside) {
    // Covers an empty file, one cut short, two valid JSON texts whose top level is no object, and
    // bytes that are not valid UTF-8.
    for (const std::string bad : {"", "{\"cut\": ", "[1, 2]", "\"text\"", "\xff\xfe garbage"}) {
        SCOPED_TRACE(bad);
        // Removes the copy left by the previous round, so the check below can only find the one
        // made in this round.
        fs::remove(fs::path(file.string() + ".corrupt"));
        spill(file, bad);
        KeyValueStore s(file);
        EXPECT_FALSE(s.hasObjectForKey("cut"));
        EXPECT_EQ(s.integerForKey("anything"), 0);
        // Checked before anything is written: the damaged content must already be set aside when
        // the first write replaces the file.
        EXPECT_EQ(slurp(file.string() + ".corrupt"), bad);

        s.setBool(true, "fresh");
        KeyValueStore reopened(file);
        EXPECT_TRUE(reopened.boolForKey("fresh"));
        // Neither the write nor opening the healthy file again may disturb the copy that was set
        // aside.
        EXPECT_EQ(slurp(file.string() + ".corrupt"), bad);
    }
}

TEST_F(KeyValueStoreTest, FailedWriteKeepsTheValueAndSynchronizeRetries) {
    fs::path blocked = home.path() / "blocked" / "store.json";
    // A regular file sits where the store needs a folder, so the folder cannot be created and each
    // write fails.
    spill(home.path() / "blocked", "a file where the folder should be");
    KeyValueStore s(blocked);
    s.setInteger(5, "kept");
    EXPECT_EQ(s.integerForKey("kept"), 5);
    EXPECT_FALSE(s.synchronize());

    // With the obstacle gone, synchronize alone has to write the value. Nothing is set again, so
    // the store must have remembered that its last write failed.
    fs::remove(home.path() / "blocked");
    EXPECT_TRUE(s.synchronize());
    EXPECT_EQ(KeyValueStore(blocked).integerForKey("kept"), 5);
}

TEST_F(KeyValueStoreTest, WritesFromManyThreadsAllReachTheFile) {
    KeyValueStore s(file);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&s, t] {
            // The value encodes its origin: thread 3, item 7 stores 307 under "3-7", so a lost or
            // swapped write shows up.
            for (int i = 0; i < 10; ++i) s.setInteger(t * 100 + i, keyFor(t, i));
        });
    for (auto& t : threads) t.join();
    // Visible to this thread at once, and on disk once the writers are done.
    KeyValueStore reopened(file);
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 10; ++i) {
            std::string k = keyFor(t, i);
            EXPECT_EQ(s.integerForKey(k), t * 100 + i);
            EXPECT_EQ(reopened.integerForKey(k), t * 100 + i);
        }
}

TEST_F(KeyValueStoreTest, TextsThatAreNotUtf8ReadBackAsWrittenToTheFile) {
    KeyValueStore s(file);
    // The literal is split because b is a hex digit: written in one piece, the escape would take
    // it in and no longer mean the single byte 0xff.
    s.setString(
        "a\xff"
        "b",
        "k\xfe");
    // The test does not fix what the invalid bytes turn into. It asks only that memory and file
    // give the same text, and that the same key finds it in both.
    auto inMemory = s.stringForKey("k\xfe");
    ASSERT_TRUE(inMemory.has_value());
    EXPECT_EQ(KeyValueStore(file).stringForKey("k\xfe"), inMemory);
}

TEST(UserDefaults, StandardAndSuiteLiveInTheirFoldersAndFollowTheHome) {
    TempHome first;
    // The shared stores may still hold values from an earlier home, so they are reset after each
    // change of home.
    UserDefaults::resetForTesting();
    UserDefaults::standard().setInteger(3, "colormode");
    UserDefaults* group = UserDefaults::suite(plat::rt::kAppGroupIdentifier);
    ASSERT_NE(group, nullptr);
    // Asking again for the same name must give the same object, not a second store on the same
    // file.
    EXPECT_EQ(group, UserDefaults::suite("group.kitlist"));
    group->setString("colorscheme_green", "colorscheme");

    EXPECT_TRUE(fs::exists(first.path() / "library" / "defaults.json"));
    EXPECT_TRUE(fs::exists(first.path() / "group" / "group.kitlist.json"));
    EXPECT_FALSE(UserDefaults::standard().hasObjectForKey("colorscheme"));
    EXPECT_FALSE(group->hasObjectForKey("colormode"));
    EXPECT_EQ(UserDefaults(first.path() / "library" / "defaults.json").integerForKey("colormode"), 3);

    {
        TempHome second;
        UserDefaults::resetForTesting();
        EXPECT_FALSE(UserDefaults::standard().hasObjectForKey("colormode"));
        // Uses the pointer obtained before the reset, so resetting may empty a suite but must not
        // destroy it.
        EXPECT_FALSE(group->hasObjectForKey("colorscheme"));
    }
    // The first folder still exists because first is alive. Pointing the home back at it must
    // bring the old values back from its files.
    plat::rt::paths::setHomeOverride(first.path());
    UserDefaults::resetForTesting();
    EXPECT_EQ(UserDefaults::standard().integerForKey("colormode"), 3);
    EXPECT_EQ(group->stringForKey("colorscheme"), "colorscheme_green");
    UserDefaults::resetForTesting();
}

TEST(UserDefaults, SuiteIsAbsentForUnsafeNamesOrWithoutAGroupFolder) {
    TempHome home;
    UserDefaults::resetForTesting();
    // These names would lead out of the group folder or into a subfolder: "../library/defaults"
    // would land on the file of the standard store.
    for (const char* name : {"", ".", "..", "../library/defaults", "a/b"})
        EXPECT_EQ(UserDefaults::suite(name), nullptr) << name;
    // A regular file in place of the group folder leaves nowhere to keep a suite, so even a good
    // name gets none.
    spill(home.path() / "group", "a file where the group folder should be");
    EXPECT_EQ(UserDefaults::suite(plat::rt::kAppGroupIdentifier), nullptr);
    UserDefaults::resetForTesting();
}

TEST(CloudKeyValueStore, KeepsItsValuesInItsOwnFile) {
    TempHome home;
    CloudKeyValueStore::resetForTesting();
    auto& cloud = CloudKeyValueStore::shared();
    EXPECT_FALSE(cloud.boolForKey("iCloudDataStored"));
    cloud.setBool(true, "iCloudDataStored");
    EXPECT_TRUE(cloud.synchronize());
    // A separate store opened on the expected path shows which file the value went to, and the
    // next check shows that the standard defaults were left alone.
    EXPECT_TRUE(KeyValueStore(home.path() / "library" / "cloud-kv.json").boolForKey("iCloudDataStored"));
    EXPECT_FALSE(fs::exists(home.path() / "library" / "defaults.json"));
    CloudKeyValueStore::resetForTesting();
}
