// Compaction and the own-folder rules, with ensembles on one shared folder: a folder stays small
// however long a device edits, devices joining late or lagging catch up from baselines, and two
// copies of one home never overwrite each other's files.
#include <fstream>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "ensemble_harness.h"
#include "platform/runtime/cloud_store.h"
#include "platform/services/sync/baseline.h"
#include "platform/services/sync/compaction.h"
#include "platform/services/sync/log_format.h"
#include "platform/services/sync/own_folder.h"
#include "support/platform/services/sync/sync_files.h"

using namespace synctest;
namespace ps = plat::sync;

namespace {

// Sets a file's modification time to `seconds` since 1970.
void setModified(const fs::path& file, double seconds) {
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

class Compaction : public EnsembleTest {
public:
    fs::path deviceFolder(Node& n) { return shared / "Kitlist" / n.ensemble->deviceId(); }
    std::vector<std::uint64_t> logSeqs(Node& n) { return keys(ps::listDeviceFiles(deviceFolder(n)).logs); }
    std::vector<std::uint64_t> baselineSeqs(Node& n) { return keys(ps::listDeviceFiles(deviceFolder(n)).baselines); }
    static std::vector<std::uint64_t> keys(const std::map<std::uint64_t, fs::path>& files) {
        std::vector<std::uint64_t> out;
        for (const auto& [seq, path] : files) out.push_back(seq);
        return out;
    }
    // A weighs the item and exports it as its log 3.
    fs::path editAndExport(Node& a) {
        advance(1);
        a.device->set("Item", "I1", "weight", Value(1.5));
        a.device->save();
        EXPECT_EQ(merge(a), std::nullopt);
        return deviceFolder(a) / ps::logfmt::fileName(3);
    }
    // Merges every device until a round applies nothing; then all dumps must be equal.
    void convergeAll() {
        for (int round = 0; round < 4; ++round)
            for (auto& n : nodes) ASSERT_EQ(merge(n), std::nullopt) << n.device->name;
        const std::string first = nodes.front().device->dump();
        for (auto& n : nodes) EXPECT_EQ(n.device->dump(), first) << n.device->name;
    }
    // Every log and baseline in the shared folder with its bytes.
    std::map<fs::path, std::string> syncFiles() {
        std::map<fs::path, std::string> out;
        std::error_code ec;
        for (const auto& f : fs::recursive_directory_iterator(shared / "Kitlist", ec)) {
            const std::string name = f.path().filename().string();
            if (ps::logFileSeq(name) || ps::baselineFileSeq(name)) out[f.path()] = readAll(f.path());
        }
        return out;
    }
};

TEST_F(Compaction, ManyExportsGiveABaselineAndRemoveOnlyLogsEveryDeviceAppliedOrOlderThanTwoWeeks) {
    Node& na = add("A");
    Node& nb = add("B");
    Node& nc = add("C");
    for (Node* n : {&na, &nb, &nc}) ASSERT_EQ(attach(*n), std::nullopt);
    for (Node* n : {&na, &nb, &nc}) ASSERT_EQ(merge(*n), std::nullopt);
    Device& a = *na.device;
    a.insert("Item", "I1", {{"name", "Tent"}, {"weight", 0.0}});
    a.save();
    // 65 exports of one edit each after the attach's baseline 1; B merges after each, C lags.
    for (int i = 1; i <= 65; ++i) {
        advance(1);
        a.set("Item", "I1", "weight", Value(static_cast<double>(i)));
        a.save();
        ASSERT_EQ(merge(na), std::nullopt);
        if (i < 65) {
            ASSERT_EQ(baselineSeqs(na), std::vector<std::uint64_t>{1}) << "64 logs are not yet too many";
        }
        ASSERT_EQ(merge(nb), std::nullopt);
    }
    // Logs 2 to 66: a baseline under the last log's number, the older baseline gone; C has applied
    // none of the logs, so they all stay.
    EXPECT_EQ(baselineSeqs(na), std::vector<std::uint64_t>{66});
    ASSERT_EQ(logSeqs(na).size(), 65u);
    EXPECT_EQ(logSeqs(na).front(), 2u);
    ASSERT_EQ(merge(na), std::nullopt);
    EXPECT_EQ(logSeqs(na).size(), 65u) << "still needed by C";

    // Covered logs older than two weeks go even so.
    const auto files = ps::listDeviceFiles(deviceFolder(na)).logs;
    for (std::uint64_t seq = 2; seq <= 30; ++seq) setModified(files.at(seq), now - 15 * 24 * 3600.0);
    ASSERT_EQ(merge(na), std::nullopt);
    EXPECT_EQ(logSeqs(na).front(), 31u);

    // C's next log is gone: it takes the baseline and ends where A is.
    Device& c = *nc.device;
    ASSERT_EQ(merge(nc), std::nullopt);
    ASSERT_TRUE(c.find("Item", "I1"));
    EXPECT_EQ(c.find("Item", "I1")->valueForKey("weight"), Value(65.0));
    EXPECT_EQ(c.dump(), a.dump());
    // Now every device has applied everything: A keeps only its baseline.
    ASSERT_EQ(merge(na), std::nullopt);
    EXPECT_TRUE(logSeqs(na).empty());
    EXPECT_EQ(baselineSeqs(na), std::vector<std::uint64_t>{66});

    // A fourth device joining now reads the baselines and converges, its own edit included.
    Node& nd = add("D");
    ASSERT_EQ(attach(nd), std::nullopt);
    ASSERT_EQ(merge(nd), std::nullopt);
    EXPECT_EQ(nd.device->dump(), a.dump());
    advance(1);
    nd.device->set("Item", "I1", "name", Value("Zelt"));
    nd.device->save();
    convergeAll();
    EXPECT_EQ(a.find("Item", "I1")->valueForKey("name"), Value("Zelt"));
}

// Three computers; A imports items and deletes them again. A baseline keeps the deletions whole
// while C has not taken them in, and their tombstones alone once every computer's device file says
// it has; a computer joining then reads the short form and ends like the others.
TEST_F(Compaction, ABaselineKeepsDeletionsWholeUntilEveryComputerHasThemThenTheirTombstonesAlone) {
    constexpr int kItems = 50;
    Node& na = add("A");
    Node& nb = add("B");
    Node& nc = add("C");
    for (Node* n : {&na, &nb, &nc}) ASSERT_EQ(attach(*n), std::nullopt);
    Device& a = *na.device;
    auto uuid = [](int i) { return "imported-" + std::to_string(i); };
    for (int i = 0; i < kItems; ++i)
        a.insert("Item", uuid(i), {{"name", Value("Item " + std::to_string(i))}, {"weight", 0.5}, {"intID", i}});
    a.save();
    for (Node* n : {&na, &nb, &nc, &na}) ASSERT_EQ(merge(*n), std::nullopt);
    const std::uintmax_t before = fs::file_size(ps::writeBaseline(*a.stack, *a.journal, shared / "Kitlist").file);
    advance(1);
    for (int i = 0; i < kItems; ++i) a.remove("Item", uuid(i));
    a.save();
    for (Node* n : {&na, &nb, &na}) ASSERT_EQ(merge(*n), std::nullopt);
    auto baseline = [&] {
        auto written = ps::writeBaseline(*a.stack, *a.journal, shared / "Kitlist");
        EXPECT_TRUE(written.ok) << written.error;
        return written.file;
    };
    const fs::path whole = baseline();
    EXPECT_NE(readAll(whole).find("\"last\""), std::string::npos) << "C has not taken the deletions in";
    ASSERT_EQ(merge(nc), std::nullopt);
    ASSERT_EQ(merge(na), std::nullopt);
    const fs::path bare = baseline();
    const std::string text = readAll(bare);
    EXPECT_EQ(text.find("\"last\""), std::string::npos) << text;
    EXPECT_EQ(text.find("Item 1"), std::string::npos) << "no value of a deleted item";
    // Fifty short tombstones take less room than half the fifty items did.
    EXPECT_LT(fs::file_size(bare), before / 2) << "whole: " << fs::file_size(whole) << " before: " << before;

    Node& nd = add("D");
    ASSERT_EQ(attach(nd), std::nullopt);
    ASSERT_EQ(merge(nd), std::nullopt);
    EXPECT_EQ(nd.device->dump(), a.dump());
    convergeAll();
}

// A imports items, B deletes them; neither writes enough logs for the counts above. Once C has
// taken the deletions in too, the next merge of each sums its files up: A's import log and B's
// deletion log go; B's baseline holds the deletions as bare tombstones, and A's, of its own stamps
// alone, nothing of the deleted items. Until then both keep their files as they are.
TEST_F(Compaction, ImportsOnOneComputerAndDeletionsOnAnotherAreFoldedOnceEveryComputerHasThem) {
    constexpr int kItems = 200;
    Node& na = add("A");
    Node& nb = add("B");
    Node& nc = add("C");
    for (Node* n : {&na, &nb, &nc}) ASSERT_EQ(attach(*n), std::nullopt);
    Device& a = *na.device;
    Device& b = *nb.device;
    a.insert("Item", "kept", {{"name", "Tent"}});
    auto uuid = [](int i) { return "imported-" + std::to_string(i); };
    const std::string longName(600, 'x');
    for (int i = 0; i < kItems; ++i) a.insert("Item", uuid(i), {{"name", Value(longName + std::to_string(i))}});
    a.save();
    for (Node* n : {&na, &nb, &nc, &na, &nb}) ASSERT_EQ(merge(*n), std::nullopt);
    advance(1);
    for (int i = 0; i < kItems; ++i) b.remove("Item", uuid(i));
    b.save();
    for (Node* n : {&nb, &na, &nb, &na}) ASSERT_EQ(merge(*n), std::nullopt);
    auto bytesOf = [&](Node& n) {
        std::uintmax_t total = 0;
        for (const auto& f : fs::directory_iterator(deviceFolder(n))) total += f.file_size();
        return total;
    };
    // C has not taken the deletions in: the import and deletion logs stay, no baseline is written.
    EXPECT_EQ(baselineSeqs(na), std::vector<std::uint64_t>{1});
    EXPECT_EQ(baselineSeqs(nb), std::vector<std::uint64_t>{1});
    EXPECT_FALSE(logSeqs(nb).empty());
    const std::uintmax_t beforeA = bytesOf(na), beforeB = bytesOf(nb);

    ASSERT_EQ(merge(nc), std::nullopt);
    for (Node* n : {&na, &nb}) {
        SCOPED_TRACE(n->device->name);
        ASSERT_EQ(merge(*n), std::nullopt);
        EXPECT_TRUE(logSeqs(*n).empty()) << "every computer has read them";
        ASSERT_EQ(baselineSeqs(*n).size(), 1u);
        const std::string text = readAll(ps::listDeviceFiles(deviceFolder(*n)).baselines.begin()->second);
        EXPECT_EQ(text.find("\"last\""), std::string::npos) << "bare tombstones";
        EXPECT_EQ(text.find(longName), std::string::npos) << "no value of a deleted item";
        if (n == &nb) {
            EXPECT_NE(text.find("\"imported-7\""), std::string::npos) << "its tombstone, where it was deleted";
        } else {
            EXPECT_EQ(text.find("\"imported-7\""), std::string::npos) << "B's files hold its tombstone";
        }
    }
    EXPECT_LT(bytesOf(na), beforeA / 4);
    EXPECT_LT(bytesOf(nb), beforeB / 4);
    // Nothing more to sum up: another round of merges writes nothing.
    const auto files = syncFiles();
    for (Node* n : {&na, &nb, &nc}) ASSERT_EQ(merge(*n), std::nullopt);
    EXPECT_EQ(syncFiles(), files);

    // A computer joining now, and every other, holds the kept item alone.
    Node& nd = add("D");
    ASSERT_EQ(attach(nd), std::nullopt);
    ASSERT_EQ(merge(nd), std::nullopt);
    EXPECT_TRUE(nd.device->find("Item", "kept"));
    EXPECT_FALSE(nd.device->find("Item", uuid(7)));
    convergeAll();
    for (auto& n : nodes) EXPECT_FALSE(n.device->find("Item", uuid(0))) << n.device->name;
}

TEST_F(Compaction, OverEightMebibytesSinceTheBaselineAlsoGivesOne) {
    Node& na = add("A");
    ASSERT_EQ(attach(na), std::nullopt);
    na.device->insert("List", "L1", {{"photo", Value(Data(std::vector<std::uint8_t>(9u << 20, 0x5a)))}});
    na.device->save();
    ASSERT_EQ(merge(na), std::nullopt);
    // Alone in the folder: no other device needs the log.
    EXPECT_EQ(baselineSeqs(na), std::vector<std::uint64_t>{2});
    EXPECT_TRUE(logSeqs(na).empty());
}

TEST_F(Compaction, WhatOtherDevicesHaveAppliedComesFromTheirDeviceFiles) {
    const fs::path folder = base / "ensemble";
    const std::string own(32, 'a');
    struct Case {
        const char* what;
        std::string device;
        std::optional<std::string> file;  // none: no device.json
        std::optional<std::uint64_t> expected;
    };
    auto file = [](const std::string& id, const nlohmann::json& applied, bool left) {
        return nlohmann::json{{"id", id}, {"applied", applied}, {"left", left}}.dump();
    };
    const std::string b(32, 'b'), c(32, 'c'), d(32, 'd'), e(32, 'e'), f(32, 'f'), g(32, '1');
    const Case cases[] = {
        {"applied some", b, file(b, {{own, 7}}, false), 7},
        {"left: does not count", c, file(c, {{own, 2}}, true), std::nullopt},
        {"no device file: lagging", d, std::nullopt, 0},
        {"broken: lagging", e, std::string("{\"id\":"), 0},
        {"claims more than there is: lagging", f, file(f, {{own, 11}}, false), 0},
        {"another device's file: lagging", g, file(b, {{own, 7}}, false), 0},
    };
    for (const auto& k : cases) {
        fs::create_directories(folder / k.device);
        if (k.file) writeFile(folder / k.device / "device.json", *k.file);
    }
    fs::create_directories(folder / own);
    writeFile(folder / own / "device.json", file(own, {{own, 10}}, false));
    const auto found = ps::appliedByOthers(folder, own, 10);
    EXPECT_EQ(found.size(), std::size(cases)) << "own folder left out";
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_TRUE(found.count(k.device));
        EXPECT_EQ(found.at(k.device), k.expected);
    }
}

// The own-folder table: A and B attached, A's item on both; then something happens to A's
// folder or home; A merges; afterwards no log or baseline was overwritten and all converge.
TEST_F(Compaction, OwnFolderDamagedOrWrittenByAnotherCopyOfTheHome) {
    const fs::path machine = base / "machine-id";
    ps::setMachineIdFileForTesting(machine);
    auto copyStore = [](const fs::path& from, const fs::path& to) {
        std::error_code ec;
        for (const auto& f : fs::directory_iterator(to, ec))
            if (f.path().filename().string().rfind("Store.sqlite", 0) == 0) fs::remove(f.path());
        for (const auto& f : fs::directory_iterator(from, ec))
            if (f.path().filename().string().rfind("Store.sqlite", 0) == 0)
                fs::copy_file(f.path(), to / f.path().filename(), fs::copy_options::overwrite_existing);
    };
    struct Row {
        const char* what;
        bool newId;
        std::uint64_t baseline;  // A's newest baseline afterwards
        // Returns A's node afterwards (a reopened home has a new one).
        std::function<Node*(Compaction& t, Node& a, Node& b)> play;
    };
    const Row rows[] = {
        {"own log truncated before B read it", false, 3,
         [](Compaction& t, Node& a, Node& b) {
             const fs::path log = t.editAndExport(a);
             std::string bytes = readAll(log);
             writeFile(log, bytes.substr(0, bytes.size() / 2));
             EXPECT_EQ(t.merge(b), std::nullopt);
             EXPECT_EQ(b.device->find("Item", "I1")->valueForKey("weight"), Value()) << "B waits at the broken log";
             return &a;
         }},
        {"own log removed by someone before B read it", false, 3,
         [](Compaction& t, Node& a, Node&) {
             fs::remove(t.editAndExport(a));
             return &a;
         }},
        {"own folder removed by someone", false, 2,
         [](Compaction& t, Node& a, Node&) {
             fs::remove_all(t.deviceFolder(a));
             return &a;
         }},
        {"killed between a baseline's number and its file", false, 2,
         [](Compaction& t, Node& a, Node&) {
             struct Killed {};
             ps::setBaselinePlacingHookForTesting([](const fs::path&) { throw Killed{}; });
             a.ensemble->waitUntilIdle();
             EXPECT_THROW(ps::writeBaseline(*a.device->stack, *a.device->journal, t.shared / "Kitlist"), Killed);
             ps::setBaselinePlacingHookForTesting({});
             EXPECT_EQ(ps::readMetaNumber(*a.device->stack, "baseline"), 2u) << "the number is the store's";
             EXPECT_EQ(t.baselineSeqs(a), std::vector<std::uint64_t>{1}) << "its file is not there";
             return &t.reopen(a, [](Device&) {});
         }},
        {"home restored from an older copy: files past the mark", true, 1,
         [&](Compaction& t, Node& a, Node& b) {
             const fs::path backup = t.base / "backup";
             fs::create_directories(backup);
             Node* n = &t.reopen(a, [&](Device& d) { copyStore(d.root, backup); });
             t.advance(1);
             n->device->set("Item", "I1", "name", Value("Zelt"));
             n->device->save();
             EXPECT_EQ(t.merge(*n), std::nullopt);
             EXPECT_EQ(t.merge(b), std::nullopt);
             n = &t.reopen(*n, [&](Device& d) { copyStore(backup, d.root); });
             EXPECT_EQ(n->device->find("Item", "I1")->valueForKey("name"), Value("Tent")) << "the older copy";
             return n;
         }},
        {"the same home under another machine id", true, 1,
         [&](Compaction& t, Node& a, Node&) {
             return &t.reopen(a, [&](Device&) { writeFile(machine, "machine-two\n"); });
         }},
        {"one home copied to a second machine, both in use", false, 1,
         [&](Compaction& t, Node& a, Node&) {
             Device& copy = t.addDevice("A on machine two");
             copy.replica.reset();
             copy.closeStore();
             Node* n = &t.reopen(a, [&](Device& d) { copyStore(d.root, copy.root); });
             writeFile(machine, "machine-two\n");
             copy.openStore(copy.root / "Store.sqlite", copy.model);
             copy.replica = std::make_unique<Replica>(copy.stack, copy.journal, copy.folder);
             Node& second = t.ensembleFor(copy);
             EXPECT_NE(second.ensemble->deviceId(), n->ensemble->deviceId()) << "the copy is another device";
             t.advance(1);
             copy.set("Item", "I1", "weight", Value(4.0));
             copy.save();
             return n;
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        nodes.clear();
        closeAll();
        fs::remove_all(shared / "Kitlist");
        writeFile(machine, "machine-one\n");
        Node& na = add("A");
        Node& nb = add("B");
        ASSERT_EQ(attach(na), std::nullopt);
        ASSERT_EQ(attach(nb), std::nullopt);
        na.device->insert("Item", "I1", {{"name", "Tent"}});
        na.device->save();
        for (Node* n : {&na, &nb, &na}) ASSERT_EQ(merge(*n), std::nullopt);
        ASSERT_TRUE(nb.device->find("Item", "I1"));
        const std::string before = na.ensemble->deviceId();

        Node* a = row.play(*this, na, nb);
        const auto files = syncFiles();
        ASSERT_EQ(merge(*a), std::nullopt);
        EXPECT_EQ(a->ensemble->deviceId() != before, row.newId);
        // A new baseline where a file went missing, the first one under a new id.
        EXPECT_EQ(baselineSeqs(*a), std::vector<std::uint64_t>{row.baseline});
        if (row.newId) {
            EXPECT_TRUE(fs::exists(shared / "Kitlist" / before)) << "the old id's files stay";
            // The others wait no longer for the old id: its device file says it left, as a detach's.
            const nlohmann::json device =
                nlohmann::json::parse(readAll(shared / "Kitlist" / before / "device.json"), nullptr, false);
            EXPECT_EQ(device.value("left", nlohmann::json()), nlohmann::json(true)) << device.dump();
            EXPECT_EQ(device.value("id", nlohmann::json()), nlohmann::json(before));
        }

        advance(1);
        a->device->set("Item", "I1", "intID", Value(9));
        a->device->save();
        convergeAll();
        EXPECT_EQ(nb.device->find("Item", "I1")->valueForKey("intID"), Value(9));
        if (row.baseline == 3) {
            EXPECT_EQ(nb.device->find("Item", "I1")->valueForKey("weight"), Value(1.5))
                << "B read it from the baseline";
        }
        if (std::string(row.what).rfind("home restored", 0) == 0) {
            EXPECT_EQ(a->device->find("Item", "I1")->valueForKey("name"), Value("Zelt"))
                << "the edit the older copy lacked comes back from the old id's log";
        }
        for (const auto& [path, bytes] : files) {
            if (fs::exists(path)) {
                EXPECT_EQ(readAll(path), bytes) << path << " was overwritten";
            }
        }
    }
    ps::setMachineIdFileForTesting({});
}

}  // namespace

namespace {

TEST_F(Compaction, ABaselineArrivingIsNoticedLikeALog) {
    Node& na = add("A");
    ASSERT_EQ(attach(na), std::nullopt);
    ASSERT_TRUE(na.ensemble->isWatching());
    auto& q = plat::rt::MainQueue::shared();
    na.ensemble->checkFolderNow();
    q.advance(2);
    const int start = downloaded;
    // A device that joins writes only its baseline.
    Node& nb = add("B");
    ASSERT_EQ(attach(nb), std::nullopt);
    na.ensemble->checkFolderNow();
    q.advance(1.0);
    EXPECT_EQ(downloaded, start + 1);
    ASSERT_EQ(merge(na), std::nullopt);
    EXPECT_EQ(na.device->dump(), nb.device->dump());
}

}  // namespace
