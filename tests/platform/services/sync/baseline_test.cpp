// Baselines: a device's whole state standing for its older logs. A device merging only a baseline
// ends where one that merged every log ends, and a device takes one only where a log it needs is
// gone or broken; broken baselines are skipped.
#include <fstream>
#include <functional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/services/sync/baseline.h"
#include "platform/services/sync/log_format.h"
#include "support/platform/services/sync/sync_files.h"
#include "support/platform/services/sync/sync_harness.h"

using namespace synctest;
using nlohmann::json;
namespace ps = plat::sync;

namespace {

class BaselineTest : public SyncHarness {
public:
    ps::BaselineWritten baselineOf(Device& d) {
        auto written = ps::writeBaseline(*d.stack, *d.journal, d.folder);
        EXPECT_TRUE(written.ok) << written.error;
        return written;
    }
    std::vector<std::string> names(const std::vector<fs::path>& files) {
        std::vector<std::string> out;
        for (const auto& f : files) out.push_back(f.filename().string());
        return out;
    }
};

TEST_F(BaselineTest, AMergeOfOnlyTheBaselineEndsLikeAMergeOfEveryLog) {
    Device& a = addDevice("A");
    Device& b = addDevice("B");
    Device& c = addDevice("C");
    // Every kind of register: values of three devices, links set and cleared, members in and out,
    // a delete of another device, and an object deleted and inserted again.
    a.insert("List", "L1", {{"name", "Trip"}, {"photo", Value(Data("\x01\x02", 2))}});
    a.insert("Group", "G1", {{"name", "Camping"}});
    a.insert("Item", "I1", {{"name", "Tent"}, {"weight", 3.0}});
    a.insert("Item", "I2", {{"name", "Stove"}});
    a.insert("Item", "I3", {{"name", "Lamp"}});
    a.insert("Amount", "R1", {{"amount", 2}});
    a.save();
    a.link("Item", "I1", "group", "Group", "G1");
    a.link("Amount", "R1", "list", "List", "L1");
    a.link("Amount", "R1", "item", "Item", "I1");
    a.member("List", "L1", "items", "Item", "I1", true);
    a.member("List", "L1", "items", "Item", "I2", true);
    a.save();
    ASSERT_TRUE(syncAll());
    advance(1);
    b.set("Item", "I1", "name", Value("Zelt"));
    b.member("List", "L1", "items", "Item", "I2", false);
    b.remove("Item", "I3");
    b.save();
    c.set("Item", "I2", "weight", Value(0.5));
    c.link("Item", "I1", "group", "Group", "");
    c.insert("Group", "G2", {{"name", "Kitchen"}});
    c.save();
    ASSERT_TRUE(syncAll());
    advance(1);
    a.remove("Group", "G2");
    a.save();
    ASSERT_TRUE(syncAll());
    advance(1);
    c.insert("Group", "G2", {{"name", "Kitchen again"}});
    c.save();
    ASSERT_TRUE(syncAll());
    advance(1);
    a.set("List", "L1", "count", Value(7));
    a.save();
    ASSERT_TRUE(a.exportChanges());
    const auto written = baselineOf(a);
    ASSERT_TRUE(written.ok);
    EXPECT_EQ(written.file.filename().string(), ps::baselineFileName(a.ownLogs().size()))
        << "nothing past the last log: the baseline stands for it under its number";

    // One device merges every log, another only A's baseline.
    Device& everyLog = addDevice("every log");
    for (Device* from : {&a, &b, &c}) deliverAll(*from, everyLog);
    Device& onlyBaseline = addDevice("only the baseline");
    deliver(written.file, onlyBaseline);
    everyLog.merge();
    const auto taken = onlyBaseline.merge();
    EXPECT_EQ(names(taken.applied), std::vector<std::string>{written.file.filename().string()});
    EXPECT_EQ(everyLog.dump(), a.dump());
    EXPECT_EQ(onlyBaseline.dump(), everyLog.dump());
    deliver(written.file, everyLog);
    EXPECT_TRUE(everyLog.merge().applied.empty()) << "its logs are all there: the baseline is not read";
    EXPECT_TRUE(onlyBaseline.merge().applied.empty()) << "a second merge takes nothing";

    // The baseline moved the applied logs of B and C on: only their later logs apply.
    advance(1);
    b.set("Item", "I2", "name", Value("Kocher"));
    b.save();
    const auto later = b.exportChanges();
    ASSERT_TRUE(later);
    deliverAll(b, onlyBaseline);
    deliverAll(c, onlyBaseline);
    EXPECT_EQ(names(onlyBaseline.merge().applied), std::vector<std::string>{later->filename().string()});
    // And the stores go on converging, the newcomers' own edits included.
    advance(1);
    onlyBaseline.set("Item", "I1", "weight", Value(2.5));
    onlyBaseline.save();
    expectConverged();
}

// A has logs 1 to 3 and baselines 1 and 3; a fresh device gets some of them, whole or damaged.
TEST_F(BaselineTest, ABaselineIsTakenWhereALogIsGoneOrBrokenAndABrokenOneIsSkipped) {
    struct Case {
        const char* what;
        std::vector<int> logs;  // delivered whole
        std::function<void(Device& a, Device& x, const fs::path& b1, const fs::path& b3)> baselines;
        std::vector<std::string> applied;
        bool equal;  // ends with A's state
        std::size_t unsupported = 0;
    };
    auto name = [](int seq) { return ps::logfmt::fileName(static_cast<std::uint64_t>(seq)); };
    auto bname = [](int seq) { return ps::baselineFileName(static_cast<std::uint64_t>(seq)); };
    auto truncated = [](const fs::path& file, Device& x) {
        std::string bytes = readAll(file);
        writeFile(x.folder / file.parent_path().filename() / file.filename(), bytes.substr(0, bytes.size() - 9));
    };
    const Case cases[] = {
        {"every log and a broken baseline: the logs",
         {1, 2, 3},
         [&](Device&, Device& x, const fs::path&, const fs::path& b3) { truncated(b3, x); },
         {name(1), name(2), name(3)},
         true},
        {"every log whole: the baseline is not read",
         {1, 2, 3},
         [&](Device&, Device& x, const fs::path& b1, const fs::path& b3) {
             deliver(b1, x);
             deliver(b3, x);
         },
         {name(1), name(2), name(3)},
         true},
        {"log 2 gone: the newest baseline",
         {1, 3},
         [&](Device&, Device& x, const fs::path& b1, const fs::path& b3) {
             deliver(b1, x);
             deliver(b3, x);
         },
         {bname(3)},
         true},
        {"log 1 broken: the newest baseline",
         {2, 3},
         [&](Device& a, Device& x, const fs::path&, const fs::path& b3) {
             truncated(a.ownLogs().front(), x);
             deliver(b3, x);
         },
         {bname(3)},
         true},
        {"log 2 gone, the baseline broken: log 1 and a wait",
         {1, 3},
         [&](Device&, Device& x, const fs::path&, const fs::path& b3) { truncated(b3, x); },
         {name(1)},
         false},
        {"the newest baseline broken: the older one, then the logs after it",
         {2, 3},
         [&](Device&, Device& x, const fs::path& b1, const fs::path& b3) {
             deliver(b1, x);
             truncated(b3, x);
         },
         {bname(1), name(2), name(3)},
         true},
        {"a baseline of a newer format: reported, nothing taken",
         {},
         [&](Device&, Device& x, const fs::path&, const fs::path& b3) {
             writeFile(x.folder / b3.parent_path().filename() / b3.filename(),
                       withHeader(b3, [](json& h) { h["format"] = 2; }));
         },
         {},
         false,
         1},
        {"a baseline under another number than its own: skipped",
         {},
         [&](Device&, Device& x, const fs::path&, const fs::path& b3) {
             writeFile(x.folder / b3.parent_path().filename() / bname(5), readAll(b3));
         },
         {},
         false},
        {"a clock that does not cover the baseline's own number: skipped",
         {},
         [&](Device&, Device& x, const fs::path&, const fs::path& b3) {
             writeFile(x.folder / b3.parent_path().filename() / b3.filename(),
                       withHeader(b3, [](json& h) { h["clock"] = json::object(); }));
         },
         {},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        closeAll();
        Device& a = addDevice("A");
        a.insert("Item", "I1", {{"name", "Tent"}});
        a.save();
        a.exportChanges();
        const fs::path b1 = baselineOf(a).file;
        advance(1);
        a.insert("Item", "I2", {{"name", "Stove"}});
        a.save();
        a.exportChanges();
        advance(1);
        a.set("Item", "I1", "name", Value("Zelt"));
        a.save();
        a.exportChanges();
        const fs::path b3 = baselineOf(a).file;
        ASSERT_EQ(b1.filename().string(), bname(1)) << "nothing past log 1: the baseline takes its number";
        ASSERT_EQ(b3.filename().string(), bname(3));

        Device& x = addDevice("X");
        const auto logs = a.ownLogs();
        ASSERT_EQ(logs.size(), 3u);
        for (int seq : c.logs) deliver(logs[static_cast<std::size_t>(seq - 1)], x);
        c.baselines(a, x, b1, b3);
        const auto result = x.merge();
        EXPECT_EQ(names(result.applied), c.applied);
        EXPECT_EQ(result.unsupported.size(), c.unsupported);
        EXPECT_EQ(x.dump() == a.dump(), c.equal) << x.dump();
    }
}

}  // namespace

namespace {

TEST_F(BaselineTest, NeitherALogNorABaselineIsWrittenOverAFileAlreadyThere) {
    Device& a = addDevice("A");
    const fs::path log = a.folder / a.id() / ps::logfmt::fileName(1);
    const fs::path baseline = a.folder / a.id() / ps::baselineFileName(1);
    writeFile(log, "another copy's log\n");
    writeFile(baseline, "another copy's baseline\n");
    a.insert("Item", "I1", {{"name", "Tent"}});
    a.save();
    auto exported = a.replica->exportChanges();
    EXPECT_FALSE(exported.ok);
    auto written = ps::writeBaseline(*a.stack, *a.journal, a.folder);
    EXPECT_FALSE(written.ok);
    EXPECT_EQ(readAll(log), "another copy's log\n");
    EXPECT_EQ(readAll(baseline), "another copy's baseline\n");
    // Nothing moved on: once the place is free the same changes go out.
    fs::remove(log);
    exported = a.replica->exportChanges();
    ASSERT_TRUE(exported.ok && exported.file) << exported.error;
    EXPECT_EQ(exported.file->filename().string(), ps::logfmt::fileName(1));
}

}  // namespace

namespace {

// A baseline's object lines, each as JSON.
std::vector<json> objectLines(const fs::path& file) {
    std::istringstream in(readAll(file));
    std::vector<json> out;
    for (std::string line; std::getline(in, line);) {
        json j = json::parse(line, nullptr, false);
        if (j.is_object() && j.contains("uuid")) out.push_back(std::move(j));
    }
    return out;
}

// The lines of one object in a baseline.
std::vector<json> linesOf(const std::vector<json>& lines, const std::string& uuid) {
    std::vector<json> out;
    for (const json& j : lines)
        if (j["uuid"] == uuid) out.push_back(j);
    return out;
}

// Another device's device.json in `at`'s copy of the folder, with the greatest stamps it has seen.
void writeDeviceFile(Device& at, const std::string& device, const json& seen) {
    writeFile(at.folder / device / "device.json",
              json{{"id", device}, {"format", 1}, {"applied", json::object()}, {"seen", seen}, {"left", false}}.dump());
}

// A deletes I1 and I2, B deletes I3, all three devices apply every log. What A's baselines keep of
// the three deletions follows what B's and C's device files say they have seen: a deletion
// everyone holds keeps its tombstone's uuid and stamp, and its register in A's store the same.
TEST_F(BaselineTest, ADeletionEveryDeviceAppliedKeepsItsTombstoneAlone) {
    Device& a = addDevice("A");
    Device& b = addDevice("B");
    Device& c = addDevice("C");
    a.insert("List", "L1", {{"name", "Trip"}});
    a.insert("Group", "G1", {{"name", "Camping"}});
    for (const char* item : {"I1", "I2", "I3"}) {
        a.insert("Item", item, {{"name", Value(std::string("Tent ") + item)}, {"weight", 3.0}, {"intID", 7}});
        a.save();
        a.link("Item", item, "group", "Group", "G1");
        a.member("List", "L1", "items", "Item", item, true);
    }
    a.save();
    ASSERT_TRUE(syncAll());
    advance(1);
    a.remove("Item", "I1");
    a.remove("Item", "I2");
    a.save();
    b.remove("Item", "I3");
    b.save();
    ASSERT_TRUE(syncAll());
    const std::uint64_t aDeleted = a.journal->registerOf("Item", "I1")->existence.clock;
    const std::uint64_t all = a.journal->lastStamp();

    struct Case {
        const char* what;
        std::function<void()> deviceFiles;  // in A's copy of the folder
        std::vector<bool> bare;             // I1, I2, I3
    };
    const Case cases[] = {
        {"C's device file claims nothing, B has none",
         [&] { writeDeviceFile(a, c.id(), json::object()); },
         {false, false, false}},
        {"C has not seen A's deletions: B's alone is everywhere",
         [&] {
             writeDeviceFile(a, b.id(), {{a.id(), all}, {c.id(), all}});
             writeDeviceFile(a, c.id(), {{a.id(), aDeleted - 1}, {b.id(), all}});
         },
         {false, false, true}},
        {"C has seen them all",
         [&] {
             writeDeviceFile(a, c.id(), {{a.id(), aDeleted}, {b.id(), all}});
         },
         {true, true, true}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        k.deviceFiles();
        const auto written = baselineOf(a);
        ASSERT_TRUE(written.ok);
        const auto lines = objectLines(written.file);
        for (int i = 0; i < 3; ++i) {
            const std::string uuid = "I" + std::to_string(i + 1);
            SCOPED_TRACE(uuid);
            const auto of = linesOf(lines, uuid);
            ASSERT_FALSE(of.empty());
            const auto tombstone =
                std::find_if(of.begin(), of.end(), [](const json& j) { return j.contains("deleted"); });
            ASSERT_NE(tombstone, of.end());
            if (k.bare[static_cast<std::size_t>(i)]) {
                ASSERT_EQ(of.size(), 1u) << "nothing but the tombstone";
                EXPECT_EQ(tombstone->size(), 4u) << tombstone->dump() << ": entity, uuid, deleted and stamp";
                EXPECT_LT(tombstone->dump().size(), 100u);
                const auto reg = a.journal->registerOf("Item", uuid);
                ASSERT_TRUE(reg);
                EXPECT_TRUE(reg->deleted);
                EXPECT_EQ(reg->existence.clock, (*tombstone)["stamp"].get<std::uint64_t>());
                EXPECT_TRUE(reg->attributes.empty() && reg->links.empty() && reg->lastValues.empty());
                EXPECT_TRUE(a.journal->membersOf("Item", uuid).empty());
            } else {
                EXPECT_EQ((*tombstone)["last"]["name"], ps::logfmt::encodeValue(Value("Tent " + uuid)))
                    << "kept whole while a device may still need it";
                EXPECT_GT(of.size(), 1u) << "its stamps go along";
            }
        }
    }
    // A device joining with A's last baseline in place of A's logs ends with the others.
    Device& d = addDevice("D");
    for (Device* from : {&b, &c}) deliverAll(*from, d);
    deliver(baselineOf(a).file, d);
    d.merge();
    EXPECT_EQ(d.dump(), a.dump());
    EXPECT_FALSE(d.find("Item", "I1"));
}

// P edits I1 before A's delete reaches it; the edit's log and P's baseline from then (the full form)
// arrive only after A compacted the delete. Neither brings I1 back or grows its register again, at
// A or at a device that joins with them.
TEST_F(BaselineTest, ALateLogOrAnOlderFullBaselineBringsNoCompactedDeletionBack) {
    struct Case {
        const char* what;
        bool log;  // P's late log; otherwise P's baseline that stands for it
    };
    for (const Case k : {Case{"a late log", true}, Case{"an older baseline in the full form", false}}) {
        SCOPED_TRACE(k.what);
        closeAll();
        Device& a = addDevice("A");
        Device& p = addDevice("P");
        a.insert("Group", "G1", {{"name", "Camping"}});
        a.insert("List", "L1", {{"name", "Trip"}});
        a.insert("Item", "I1", {{"name", "Tent"}, {"weight", 3.0}});
        a.save();
        a.link("Item", "I1", "group", "Group", "G1");
        a.member("List", "L1", "items", "Item", "I1", true);
        a.save();
        ASSERT_TRUE(syncAll());
        advance(1);
        p.set("Item", "I1", "name", Value("Zelt"));
        p.member("List", "L1", "items", "Item", "I1", false);
        p.save();
        const auto late = p.exportChanges();
        ASSERT_TRUE(late);
        const fs::path older = baselineOf(p).file;
        advance(1);
        a.remove("Item", "I1");
        a.save();
        ASSERT_TRUE(a.exportChanges());
        // P applies the delete (its late log stays behind) and says so.
        deliverAll(a, p);
        p.merge();
        ASSERT_FALSE(p.find("Item", "I1"));
        writeDeviceFile(a, p.id(), {{a.id(), p.journal->lastStamp()}});
        const auto compacted = baselineOf(a);
        ASSERT_EQ(linesOf(objectLines(compacted.file), "I1").size(), 1u);

        if (k.log)
            deliver(*late, a);
        else
            deliver(older, a);
        const auto merged = a.merge();
        ASSERT_EQ(merged.applied.size(), 1u);
        EXPECT_FALSE(a.find("Item", "I1"));
        const auto reg = a.journal->registerOf("Item", "I1");
        ASSERT_TRUE(reg);
        EXPECT_TRUE(reg->deleted);
        EXPECT_TRUE(reg->attributes.empty() && reg->links.empty() && reg->lastValues.empty())
            << "nothing from before the delete";
        EXPECT_TRUE(a.journal->membersOf("Item", "I1").empty());
        EXPECT_EQ(a.find("List", "L1")->objectsForKey("items").size(), 0u);

        // A device joining with A's compacted baseline and P's older one.
        Device& n = addDevice("N");
        deliver(compacted.file, n);
        if (k.log)
            deliverAll(p, n);
        else
            deliver(older, n);
        n.merge();
        EXPECT_FALSE(n.find("Item", "I1"));
        EXPECT_EQ(n.dump(), a.dump());
    }
}

}  // namespace
