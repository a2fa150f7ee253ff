// The sync folder is outside input: files under other names or behind links are not read, files that
// are not whole wait, and bad values are skipped while the rest of their file applies. None of it
// changes the store beyond the good lines.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "platform/services/sync/clock.h"
#include "platform/services/sync/log_format.h"
#include "support/platform/services/sync/sync_harness.h"

using namespace synctest;
using nlohmann::json;
namespace logfmt = plat::sync::logfmt;
using plat::sync::HybridClock;

namespace {

// Runs a table of hostile folder contents against a device that already has a list, an item and a
// group. Each case's place function writes files into the sync folder, mostly through logOf, which
// frames JSON lines with a header and a matching trailer; the loop then merges and compares the
// counts with the case. Nearly all cases carry kGood, a valid renaming of group G1, so the group's
// name shows whether the file was applied. The store is dumped before the files are placed and
// must look the same after the merge, apart from that name.
const std::string kPeer = "0123456789abcdef0123456789abcdef";
// Set 100 past kStart so that incoming values are newer than what the device wrote itself. With an
// older stamp, kGood would have no claim to replace the name Camping.
const std::uint64_t S = HybridClock::make(static_cast<std::uint64_t>((kStart + 100) * 1000), 0);

const json kGood = {{"entity", "Group"},
                    {"uuid", "G1"},
                    {"stamp", S},
                    {"attributes", {{"name", {{"value", {{"text", "Good"}}}, {"stamp", S}}}}}};

// Value and stamp are taken as json, not as C++ types, so that a case can pass a wrong kind of
// value or a stamp of -1.
json attr(const char* entity, const char* uuid, const char* name, json value, json stamp = S) {
    return {{"entity", entity},
            {"uuid", uuid},
            {"stamp", S},
            {"attributes", {{name, {{"value", std::move(value)}, {"stamp", std::move(stamp)}}}}}};
}

std::string header(const std::string& device, std::uint64_t seq, int format = 1) {
    return json{{"format", format}, {"ensemble", "Kitlist"}, {"device", device},
                {"seq", seq},       {"model", "Test"},       {"version", 1}}
               .dump() +
           "\n";
}

// A whole log: header, the lines, a trailer that matches them.
std::string logOf(const std::vector<json>& lines, const std::string& device = kPeer, std::uint64_t seq = 1) {
    std::string body = header(device, seq);
    for (const auto& l : lines) body += l.dump() + "\n";
    // The count includes the header but not the trailer: a log of kGood alone says 2. The checksum
    // covers the bytes before the trailer.
    return body + json{{"trailer", true}, {"lines", lines.size() + 1}, {"crc32", logfmt::crc32(body)}}.dump() + "\n";
}

// For bodies that logOf cannot build, because their lines are not valid JSON. The caller counts
// the lines, header included.
std::string withTrailer(const std::string& body, std::size_t lines) {
    return body + json{{"trailer", true}, {"lines", lines}, {"crc32", logfmt::crc32(body)}}.dump() + "\n";
}

void put(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

fs::path logPath(const fs::path& folder, const std::string& device = kPeer,
                 const char* name = "log-000000000001.kitsync") {
    return folder / device / name;
}

struct Case {
    const char* name;
    std::function<void(Device& c)> place;
    std::size_t applied, waiting;
    bool goodApplies;
    std::size_t skipped = 0;
};

class HostileFolder : public SyncHarness {};

TEST_F(HostileFolder, FilesAndValuesFromOutsideAreCheckedBeforeUse) {
    const std::string bigText(std::size_t{33} << 20, 'x');
    // The expected numbers fall into three groups. Ignored files add to neither applied nor
    // waiting (0, 0); files that are not whole are reported as waiting (0, 1); files with one bad
    // entry are applied, with one skipped value, and kGood takes effect (1, 0, true, 1).
    const std::vector<Case> cases = {
        // Names and places that do not count.
        {"device folder in upper case",
         [](Device& c) { put(logPath(c.folder, "0123456789ABCDEF0123456789ABCDEF"), logOf({kGood})); }, 0, 0, false},
        {"device folder of 31 digits", [](Device& c) { put(logPath(c.folder, kPeer.substr(1)), logOf({kGood})); }, 0, 0,
         false},
        {"log number of one digit", [](Device& c) { put(logPath(c.folder, kPeer, "log-1.kitsync"), logOf({kGood})); },
         0, 0, false},
        {"dot file", [](Device& c) { put(logPath(c.folder, kPeer, ".log-000000000001.kitsync"), logOf({kGood})); }, 0,
         0, false},
        {"temp file", [](Device& c) { put(logPath(c.folder, kPeer, "log-000000000001.kitsync.tmp"), logOf({kGood})); },
         0, 0, false},
        {"conflict copy",
         [](Device& c) { put(logPath(c.folder, kPeer, "log-000000000001 (1).kitsync"), logOf({kGood})); }, 0, 0, false},
        {"baseline", [](Device& c) { put(logPath(c.folder, kPeer, "baseline-000000000001.kitsync"), logOf({kGood})); },
         0, 0, false},
        {"in this device's own folder", [](Device& c) { put(logPath(c.folder, c.id()), logOf({kGood}, c.id())); }, 0, 0,
         false},
        {"device folder behind a link",
         [](Device& c) {
             // The log behind the link has a valid name and valid content, so the link is the one
             // thing that can keep it out.
             put(logPath(c.root / "elsewhere"), logOf({kGood}));
             fs::create_directory_symlink(c.root / "elsewhere" / kPeer, c.folder / kPeer);
         },
         0, 0, false},
        {"log file behind a link",
         [](Device& c) {
             put(c.root / "outside.kitsync", logOf({kGood}));
             // The device folder is a real directory here, unlike in the case above, so that the
             // log file itself is the link.
             fs::create_directories(c.folder / kPeer);
             fs::create_symlink(c.root / "outside.kitsync", logPath(c.folder));
         },
         0, 0, false},
        // Files that are not whole: they wait.
        {"over 256 MiB",
         [](Device& c) {
             put(logPath(c.folder), logOf({kGood}));
             // Growing a file with truncate fills it with zero bytes, here to 268435457, one past
             // the limit, without writing them out. A failed ASSERT leaves this lambda and not the
             // test, so the checks in the loop still run.
             ASSERT_EQ(::truncate(logPath(c.folder).c_str(), (off_t{256} << 20) + 1), 0);
         },
         0, 1, false},
        {"a trailer whose CRC does not match",
         [](Device& c) {
             std::string bytes = logOf({kGood});
             // Good becomes Hood after the checksum was computed. Length, line count and JSON stay
             // valid, which leaves the CRC as the sole mismatch.
             bytes[bytes.find("Good")] = 'H';
             put(logPath(c.folder), bytes);
         },
         0, 1, false},
        {"no trailer", [](Device& c) { put(logPath(c.folder), header(kPeer, 1) + kGood.dump() + "\n"); }, 0, 1, false},
        {"broken JSON under a matching trailer",
         [](Device& c) {
             // The count of 3 is right: header, kGood and the broken line. Though kGood comes
             // first and is valid, it must not be applied from a file that fails later.
             put(logPath(c.folder), withTrailer(header(kPeer, 1) + kGood.dump() + "\n{\"entity\":\n", 3));
         },
         0, 1, false},
        {"a header naming another device",
         [](Device& c) { put(logPath(c.folder), logOf({kGood}, "fedcba9876543210fedcba9876543210")); }, 0, 1, false},
        // Bad values: skipped, the rest of the file applies.
        {"an unknown entity",
         [](Device& c) {
             put(logPath(c.folder),
                 logOf({{{"entity", "Spaceship"}, {"uuid", "X1"}, {"stamp", S}, {"exists", S}}, kGood}));
         },
         1, 0, true, 1},
        {"an unknown attribute",
         [](Device& c) {
             // I1 exists in the store, as it does for the cases below that use it, so a bad value
             // that got through would change the dump.
             put(logPath(c.folder), logOf({attr("Item", "I1", "colour", {{"text", "red"}}), kGood}));
         },
         1, 0, true, 1},
        {"a value of the wrong type",
         [](Device& c) {
             put(logPath(c.folder), logOf({attr("Item", "I1", "name", {{"integer", 5}}), kGood}));
         },
         1, 0, true, 1},
        {"a value of an unknown kind",
         [](Device& c) {
             put(logPath(c.folder), logOf({attr("Item", "I1", "name", {{"pointer", 5}}), kGood}));
         },
         1, 0, true, 1},
        {"a uuid over 200 bytes",
         [](Device& c) {
             // One byte over the limit of 200, as in the member case further down.
             put(logPath(c.folder),
                 logOf({{{"entity", "Group"}, {"uuid", std::string(201, 'u')}, {"stamp", S}, {"exists", S}}, kGood}));
         },
         1, 0, true, 1},
        {"a uuid that is not text",
         [](Device& c) {
             put(logPath(c.folder), logOf({{{"entity", "Group"}, {"uuid", 7}, {"stamp", S}, {"exists", S}}, kGood}));
         },
         1, 0, true, 1},
        {"text over 32 MiB",
         [&bigText](Device& c) {
             put(logPath(c.folder), logOf({attr("Item", "I1", "name", {{"text", bigText}}), kGood}));
         },
         1, 0, true, 1},
        {"a stamp beyond 64 bits",
         [](Device& c) {
             // The JSON library has no integer type for 2^64 and parses it to a floating-point
             // number, so the log holds the stamp in exponent form, about 1.8446744073709552e+19.
             // The reader's own test covers the plain digits.
             put(logPath(c.folder),
                 logOf({attr("Item", "I1", "name", {{"text", "Late"}}, json::parse("18446744073709551616")), kGood}));
         },
         1, 0, true, 1},
        {"a negative stamp",
         [](Device& c) {
             put(logPath(c.folder), logOf({attr("Item", "I1", "name", {{"text", "Neg"}}, -1), kGood}));
         },
         1, 0, true, 1},
        {"a link target that is not a uuid",
         [](Device& c) {
             put(logPath(c.folder), logOf({{{"entity", "Item"},
                                            {"uuid", "I1"},
                                            {"stamp", S},
                                            {"links", {{"group", {{"target", 5}, {"stamp", S}}}}}},
                                           kGood}));
         },
         1, 0, true, 1},
        {"a member over 200 bytes",
         [](Device& c) {
             // The array is built by name below because a lone json value in braces may be taken
             // as a copy of that value and not as a list of one.
             json m = {{"member", std::string(201, 'm')}, {"in", true}, {"stamp", S}};
             put(logPath(c.folder),
                 logOf({{{"entity", "List"}, {"uuid", "L1"}, {"stamp", S}, {"members", {{"items", json::array({m})}}}},
                        kGood}));
         },
         1, 0, true, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        closeAll();
        Device& c = addDevice("C");
        c.insert("List", "L1", {{"name", "Trip"}});
        c.insert("Item", "I1", {{"name", "Tent"}});
        c.insert("Group", "G1", {{"name", "Camping"}});
        c.save();
        // The device's own inserts are exported before the merge. Left pending, they would make
        // the last check of the loop see changes that the merge did not cause.
        ASSERT_TRUE(c.exportChanges());
        const std::string before = c.dump();
        k.place(c);
        auto r = c.replica->merge();
        // Waiting files and skipped values are normal results, so the merge must report success in
        // every case.
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.applied.size(), k.applied);
        EXPECT_EQ(r.waiting.size(), k.waiting);
        EXPECT_EQ(r.skippedValues, k.skipped);
        ObjectPtr g = c.find("Group", "G1");
        ASSERT_TRUE(g);
        EXPECT_EQ(g->valueForKey("name"), Value(k.goodApplies ? "Good" : "Camping"));
        if (k.goodApplies) g->setValueForKey("name", Value("Camping"));  // for the comparison only
        EXPECT_EQ(c.dump(), before) << "only the good line changes the store";
        // Drops the unsaved Camping set for the comparison, so that it cannot count as an edit of
        // this device in the export check.
        c.ctx->rollback();
        EXPECT_FALSE(c.exportChanges()) << "nothing merged is logged as this device's change";
    }
}

}  // namespace
