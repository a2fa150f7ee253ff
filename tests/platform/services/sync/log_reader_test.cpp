// Reading log lines: lines in the exporter's shape are read directly, everything else through the
// JSON library; both must give the same objects, whatever spacing, escapes, key order or numbers a
// line holds.
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/services/sync/log_format.h"
#include "platform/services/sync/log_reader.h"
#include "support/platform/services/sync/sync_harness.h"

using namespace synctest;
using plat::sync::LogFileData;
using plat::sync::LogObject;
using plat::sync::LogStatus;
namespace logfmt = plat::sync::logfmt;

namespace {

// Writes small log files to disk and checks what readLogFile makes of them. readLines frames raw
// text lines with a header and a matching trailer, so the outcome depends on the lines under test;
// attrLine builds a line with one attribute for it. One test runs a table of spellings and expects
// either the value with its stamp or one skipped value in a file that is still Ready. The other
// reads a deletion, links and members, then malformed lines that must leave the file Incomplete.
const std::string kWriter = "0123456789abcdef0123456789abcdef";

// The lines go in as raw text and not through the JSON library, so odd spacing, key order and
// malformed bytes reach the reader unchanged. Header, path and the arguments of readLogFile agree
// on device and sequence number.
LogStatus readLines(const fs::path& dir, const std::vector<std::string>& lines, const Model& model, LogFileData& out) {
    std::string body = nlohmann::json{{"format", 1}, {"ensemble", "Kitlist"}, {"device", kWriter},
                                      {"seq", 1},    {"model", "Test"},       {"version", 1}}
                           .dump() +
                       "\n";
    for (const auto& l : lines) body += l + "\n";
    // The count takes in the header but not the trailer, so one test line gives 2. The checksum is
    // computed over the body before the trailer is appended, and a malformed line gets a matching
    // one too.
    body +=
        nlohmann::json{{"trailer", true}, {"lines", lines.size() + 1}, {"crc32", logfmt::crc32(body)}}.dump() + "\n";
    const fs::path file = dir / kWriter / "log-000000000001.kitsync";
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << body;
    return plat::sync::readLogFile(file, kWriter, 1, model, out);
}

// Value and stamp are pasted in as text, which lets a case use digits that no 64-bit integer could
// hold. The stamp argument sets the attribute's stamp alone; the object's own stays 7.
std::string attrLine(const std::string& name, const std::string& value, const std::string& stamp = "7") {
    return R"({"attributes":{")" + name + R"(":{"stamp":)" + stamp + R"(,"value":)" + value +
           R"(}},"entity":"List","exists":5,"stamp":7,"uuid":"L1"})";
}

}  // namespace

class LogLines : public VirtualClockTest {};

TEST_F(LogLines, EveryWayOfWritingAValueReadsTheSame) {
    struct Case {
        const char* what;
        std::string line;
        // Value() and nullopt are different outcomes here: the first is a null read as the
        // attribute's value, the second an attribute dropped and counted as skipped.
        std::optional<Value> expected;  // the value of the one attribute; none: skipped
        std::uint64_t stamp = 7;
    };
    const auto date = [](std::int64_t ns) {
        return Value(Date(std::chrono::duration_cast<Date::duration>(std::chrono::nanoseconds(ns))));
    };
    // Several rows sit at a limit. 10000000000000009 is odd and above 2^53, so a stamp that passed
    // through a double would come back changed; 18446744073709551616 is 2^64, one more than 64
    // bits hold. The surrogates d83d and de00 join to 0x10000 + (0x3d << 10) + 0x200 = 0x1f600. In
    // base64, AAH/ is 0, 0, 7, 63, whose 24 bits are the bytes 0, 1, 255, while a lone A carries 6
    // bits and makes no byte.
    const std::vector<Case> cases = {
        {"plain text", attrLine("name", R"({"text":"Hose"})"), Value("Hose")},
        {"escapes", attrLine("name", R"({"text":"Say \"hi\"\n\t\\ \/ \u00e9\u20ac"})"), Value("Say \"hi\"\n\t\\ / é€")},
        {"a surrogate pair", attrLine("name", R"({"text":"\ud83d\ude00"})"), Value("😀")},
        {"raw UTF-8", attrLine("name", R"({"text":"Zelt für zwei"})"), Value("Zelt für zwei")},
        {"raw UTF-8 and escapes past the first eight bytes",
         attrLine("name", R"({"text":"Isomatte, größer \"XL\" \u00e9"})"), Value("Isomatte, größer \"XL\" é")},
        {"a stamp of 19 digits", attrLine("name", R"({"text":"a"})", "1234567890123456789"), Value("a"),
         1234567890123456789ULL},
        {"a stamp of 17 digits", attrLine("name", R"({"text":"a"})", "10000000000000009"), Value("a"),
         10000000000000009ULL},
        {"a stamp of eight digits", attrLine("name", R"({"text":"a"})", "98765432"), Value("a"), 98765432ULL},
        {"spacing and key order",
         R"( { "uuid" : "L1" , "stamp":7, "entity" : "List", "attributes" : { "name" : { "value" : { "text" : "Spaced" } , "stamp" : 7 } } } )",
         Value("Spaced")},
        {"a key given twice: the last counts",
         R"({"attributes":{"name":{"stamp":7,"value":{"text":"first"},"value":{"text":"second"}}},"entity":"List","uuid":"L1"})",
         Value("second")},
        {"largest integer", attrLine("count", R"({"integer":9223372036854775807})"), Value(INT64_MAX)},
        {"negative integer", attrLine("count", R"({"integer":-42})"), Value(-42)},
        {"real with exponent", attrLine("sortOrder", R"({"real":-0.5e3})"), Value(-500.0)},
        {"whole real", attrLine("sortOrder", R"({"real":12})"), Value(12.0)},
        {"non-finite real", attrLine("sortOrder", R"({"real":"-inf"})"), Value(-HUGE_VAL)},
        {"date before 1970", attrLine("created", R"({"date":-1000})"), date(-1000)},
        {"bytes", attrLine("photo", R"({"bytes":"AAH/"})"), Value(Data(std::vector<std::uint8_t>{0, 1, 255}))},
        {"absent", attrLine("name", "null"), Value()},
        {"boolean", attrLine("saved", R"({"boolean":true})"), Value(true)},
        {"an integer where a real belongs", attrLine("count", R"({"real":1.5})"), std::nullopt},
        {"a value of two members", attrLine("name", R"({"text":"a","integer":1})"), std::nullopt},
        {"a stamp past 64 bits", attrLine("name", R"({"text":"a"})", "18446744073709551616"), std::nullopt},
        {"a negative stamp", attrLine("name", R"({"text":"a"})", "-1"), std::nullopt},
        {"bad base64", attrLine("photo", R"({"bytes":"A"})"), std::nullopt},
        {"an integer of 20 digits", attrLine("count", R"({"integer":123456789012345678901})"), std::nullopt},
    };
    auto model = storetest::makeModel(1, "Test", true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogFileData data;
        ASSERT_EQ(readLines(base, {c.line}, *model, data), LogStatus::Ready);
        ASSERT_EQ(data.objects.size(), 1u);
        const LogObject& o = data.objects[0];
        EXPECT_EQ(o.entity, "List");
        EXPECT_EQ(o.uuid, "L1");
        if (c.expected) {
            EXPECT_EQ(data.skippedValues, 0u);
            ASSERT_EQ(o.attributes.size(), 1u);
            // The line holds just the number of the stamp; its device half must come from the file
            // being read.
            EXPECT_EQ(o.attributes.begin()->second.first, (plat::sync::Stamp{c.stamp, kWriter})) << "the file's device";
            EXPECT_EQ(o.attributes.begin()->second.second, *c.expected)
                << o.attributes.begin()->second.second.debugText();
        } else {
            EXPECT_EQ(data.skippedValues, 1u);
            EXPECT_TRUE(o.attributes.empty());
        }
    }
}

TEST_F(LogLines, TombstonesLinksAndMembersReadWholeAndBrokenLinesKeepTheFileWaiting) {
    auto model = storetest::makeModel(1, "Test", true);
    LogFileData data;
    ASSERT_EQ(
        readLines(
            base,
            {R"({"deleted":true,"entity":"Item","last":{"name":{"text":"Old"},"gone":{"text":"x"},"weight":null},"stamp":9,"uuid":"I1"})",
             R"({"entity":"Item","links":{"group":{"stamp":8,"target":"G1"}},"stamp":8,"uuid":"I2"})",
             R"({"entity":"Amount","links":{"list":{"stamp":8,"target":null},"item":{"stamp":8}},"stamp":8,"uuid":"A1"})",
             R"({"entity":"List","members":{"items":[{"in":true,"member":"I2","stamp":6},{"in":false,"member":"I3","stamp":6}]},"stamp":6,"uuid":"L1"})"},
            *model, data),
        LogStatus::Ready);
    ASSERT_EQ(data.objects.size(), 4u);
    const LogObject& gone = data.objects[0];
    EXPECT_TRUE(gone.deleted);
    // The deletion has no exists key, so its line stamp, 9, is what must show up here.
    EXPECT_EQ(gone.exists, 9u);
    EXPECT_EQ(gone.last.size(), 2u) << "an attribute the model lacks is left out";
    EXPECT_EQ(gone.last.at("name"), Value("Old"));
    EXPECT_EQ(gone.last.at("weight"), Value());
    const LogObject& linked = data.objects[1];
    EXPECT_EQ(linked.links.at("group"), (plat::sync::LinkRegister{{8, kWriter}, std::string("G1")}));
    const LogObject& row = data.objects[2];
    EXPECT_EQ(row.links.at("list"), (plat::sync::LinkRegister{{8, kWriter}, std::nullopt}));
    EXPECT_EQ(row.links.at("item").target, std::nullopt) << "no target: none";
    const auto& members = data.objects[3].members;
    // Both entries under items become flat records that carry the relationship's name; one with in
    // set to false is kept, not left out.
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].relationship, "items");
    EXPECT_EQ(members[0].member, "I2");
    EXPECT_TRUE(members[0].in);
    EXPECT_FALSE(members[1].in);
    EXPECT_EQ(data.skippedValues, 0u);

    // The breaks are trailing text, a comma before the closing brace, a leading zero, a raw
    // control byte, a byte that is not UTF-8, and an array in place of an object. Count and
    // checksum match, so Incomplete can come from the line alone. The references taken above point
    // into data, which is reused here, so checks through them belong before this loop.
    for (const std::string broken :
         {R"({"entity":"List","uuid":"L1"} x)", R"({"entity":"List","uuid":"L1",})",
          R"({"entity":"List","uuid":"L1","stamp":01})", "{\"entity\":\"List\",\"uuid\":\"L\x01\"}",
          "{\"entity\":\"List\",\"uuid\":\"L\xff\"}", R"([1,2])"}) {
        SCOPED_TRACE(broken);
        EXPECT_EQ(readLines(base, {broken}, *model, data), LogStatus::Incomplete);
    }
}
