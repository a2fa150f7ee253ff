#pragma once
// Folder-sync tests on the virtual clocks: a store of the small test model (every entity with a
// uuid) with the change journal, and several such devices in one process, each with its own copy
// of the sync folder. Files move between the copies only when a test delivers them, whole or
// damaged, so every arrival order can be played.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/runtime/main_queue.h"
#include "platform/services/sync/journal.h"
#include "platform/services/sync/replica.h"
#include "platform/store/store.h"
#include "platform/text/environment.h"
#include "support/platform/store/test_model.h"

namespace synctest {

using namespace plat::store;
using plat::sync::Journal;
using plat::sync::Replica;
namespace fs = std::filesystem;

// 2026-03-01 12:00:00 UTC
inline constexpr double kStart = 1772366400.0;

inline fs::path makeTempDir() {
    std::string pattern = (fs::temp_directory_path() / "kitlist-sync-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    return fs::path(pattern);
}

// One store with the change journal, and what tests do to its objects by uuid.
struct Store {
    std::string name = "store";
    std::shared_ptr<const Model> model;
    std::shared_ptr<Stack> stack;
    std::shared_ptr<Journal> journal;
    ContextPtr ctx;

    void openStore(const fs::path& file, std::shared_ptr<const Model> m, bool withJournal = true) {
        model = std::move(m);
        stack = Stack::open(file, model);
        ASSERT_TRUE(stack->isOpen()) << stack->openError();
        ctx = stack->defaultContext();
        if (withJournal) {
            std::string error;
            journal = Journal::install(stack, model, &error);
            ASSERT_TRUE(journal) << error;
        }
    }
    void closeStore() {
        if (stack) stack->cleanUp();
        stack.reset();
        ctx.reset();
        journal.reset();
    }

    ObjectPtr find(const std::string& entity, const std::string& uuid) {
        FetchRequest r(entity);
        r.predicate = Key("uuid") == uuid;
        auto found = ctx->fetch(r);
        return found.size() == 1 ? found[0] : nullptr;
    }
    ObjectPtr insert(const std::string& entity, std::initializer_list<std::pair<const char*, Value>> values = {}) {
        ObjectPtr o = ctx->insertObject(entity);
        EXPECT_TRUE(o);
        for (const auto& [k, v] : values) EXPECT_TRUE(o->setValueForKey(k, v)) << k;
        return o;
    }
    ObjectPtr insert(const std::string& entity, const std::string& uuid,
                     std::initializer_list<std::pair<const char*, Value>> values = {}) {
        ObjectPtr o = ctx->insertObject(entity);
        EXPECT_TRUE(o);
        EXPECT_TRUE(o->setValueForKey("uuid", Value(uuid)));
        for (const auto& [k, v] : values) EXPECT_TRUE(o->setValueForKey(k, v)) << k;
        return o;
    }
    void set(const std::string& entity, const std::string& uuid, const char* key, const Value& v) {
        ObjectPtr o = find(entity, uuid);
        ASSERT_TRUE(o) << name << ": no " << entity << " " << uuid;
        ASSERT_TRUE(o->setValueForKey(key, v));
    }
    void link(const std::string& entity, const std::string& uuid, const char* rel, const std::string& targetEntity,
              const std::string& target) {
        ObjectPtr o = find(entity, uuid);
        ASSERT_TRUE(o) << name << ": no " << entity << " " << uuid;
        ASSERT_TRUE(o->setObjectForKey(rel, target.empty() ? nullptr : find(targetEntity, target)));
    }
    void member(const std::string& entity, const std::string& uuid, const char* rel, const std::string& targetEntity,
                const std::string& target, bool in) {
        ObjectPtr o = find(entity, uuid);
        ObjectPtr t = find(targetEntity, target);
        ASSERT_TRUE(o && t) << name;
        ASSERT_TRUE(in ? o->addObjectForKey(rel, t) : o->removeObjectForKey(rel, t));
    }
    void remove(const std::string& entity, const std::string& uuid) {
        ObjectPtr o = find(entity, uuid);
        ASSERT_TRUE(o) << name << ": no " << entity << " " << uuid;
        ctx->deleteObject(o);
    }
    void save() {
        std::string error;
        ASSERT_TRUE(ctx->saveToPersistentStoreAndWait(&error)) << name << ": " << error;
    }

    // The store as a canonical text by uuid: values, to-one targets and member sets of primary sides.
    std::string dump() {
        std::ostringstream out;
        for (int ei = 0; ei < static_cast<int>(model->entityCount()); ++ei) {
            const EntityDescription& ed = model->entity(ei);
            std::map<std::string, std::string> rows;
            for (const ObjectPtr& o : ctx->fetch(FetchRequest(ed.name()))) {
                std::ostringstream row;
                for (const auto& a : ed.attributes()) row << ' ' << a.name << '=' << o->valueForKey(a.name).debugText();
                for (const auto& r : ed.relationships()) {
                    if (!r.toMany) {
                        ObjectPtr t = o->objectForKey(r.name);
                        row << ' ' << r.name << "->" << (t ? t->valueForKey("uuid").debugText() : "none");
                    } else if (r.primary) {
                        std::set<std::string> members;
                        for (const ObjectPtr& m : o->objectsForKey(r.name))
                            members.insert(m->valueForKey("uuid").debugText());
                        row << ' ' << r.name << "={";
                        for (const auto& m : members) row << m << ',';
                        row << '}';
                    }
                }
                rows[o->valueForKey("uuid").debugText()] = row.str();
            }
            for (const auto& [uuid, row] : rows) out << ed.name() << ' ' << uuid << ':' << row << '\n';
        }
        return out.str();
    }
};

// A device: a store and its own copy of the sync folder.
struct Device : Store {
    fs::path root;    // holds the store file and the folder copy
    fs::path folder;  // this device's copy of the sync folder
    std::unique_ptr<Replica> replica;

    const std::string& id() const { return journal->deviceId(); }

    // Writes this device's next log into its own folder copy; none when nothing changed.
    std::optional<fs::path> exportChanges() {
        auto r = replica->exportChanges();
        EXPECT_TRUE(r.ok) << name << ": " << r.error;
        return r.file;
    }
    Replica::MergeResult merge() {
        auto r = replica->merge();
        EXPECT_TRUE(r.ok) << name << ": " << r.error;
        return r;
    }
    // This device's own log files, in seq order.
    std::vector<fs::path> ownLogs() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& f : fs::directory_iterator(folder / journal->deviceId(), ec))
            if (f.path().filename().string().rfind("log-", 0) == 0) out.push_back(f.path());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// The main queue and the wall clock virtual, and a temporary folder removed afterwards.
class VirtualClockTest : public ::testing::Test {
public:
    void SetUp() override {
        auto& q = plat::rt::MainQueue::shared();
        q.bindToCurrentThread();
        q.setVirtualClock(true);
        q.reset();
        now = kStart;
        plat::text::Environment::setClock([this] { return now; });
        base = makeTempDir();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(base, ec);
        plat::text::Environment::reset();
        plat::rt::MainQueue::shared().reset();
    }
    // The wall clock moves on; stamps of the next commit carry it.
    void advance(double seconds) { now += seconds; }

    double now = kStart;
    fs::path base;
};

// One store in the temporary folder.
class SyncTest : public VirtualClockTest, public Store {
public:
    void SetUp() override {
        VirtualClockTest::SetUp();
        dir = base;
        open();
    }
    void TearDown() override {
        close();
        VirtualClockTest::TearDown();
    }
    void open(bool withJournal = true) {
        openStore(dir / "Test.sqlite", storetest::makeModel(1, "Test", true), withJournal);
    }
    void close() { closeStore(); }
    void reopen(bool withJournal = true) {
        close();
        open(withJournal);
    }
    ObjectPtr byUuid(const std::string& entity, const std::string& uuid) { return find(entity, uuid); }

    fs::path dir;
};

enum class How { Whole, Truncated, Twice, ConflictCopy };

class SyncHarness : public VirtualClockTest {
public:
    void TearDown() override {
        devices.clear();
        VirtualClockTest::TearDown();
    }
    void closeAll() {
        for (auto& d : devices) {
            d->replica.reset();
            if (d->stack) d->stack->cleanUp();
        }
        devices.clear();
    }

    Device& addDevice(const std::string& name) {
        auto d = std::make_unique<Device>();
        d->name = name;
        d->root = base / (name + "-" + std::to_string(made++));
        d->folder = d->root / "folder";
        fs::create_directories(d->folder);
        d->openStore(d->root / "Store.sqlite", modelFactory ? modelFactory() : storetest::makeModel(1, "Test", true));
        d->replica = std::make_unique<Replica>(d->stack, d->journal, d->folder);
        devices.push_back(std::move(d));
        return *devices.back();
    }

    // Copies a log file of one device's folder copy into another's, at the same place.
    static void deliver(const fs::path& file, Device& to, How how = How::Whole) {
        const fs::path dir = to.folder / file.parent_path().filename();
        fs::create_directories(dir);
        std::ifstream in(file, std::ios::binary);
        ASSERT_TRUE(in) << file;
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fs::path target = dir / file.filename();
        if (how == How::Truncated) bytes.resize(bytes.size() / 2);
        if (how == How::ConflictCopy)
            target = dir / (file.stem().string() + " (conflicted copy)" + file.extension().string());
        for (int n = 0; n < (how == How::Twice ? 2 : 1); ++n) {
            std::ofstream out(target, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
    }
    void deliverAll(Device& from, Device& to) {
        for (const auto& f : from.ownLogs()) deliver(f, to);
    }

    // Every device exports, every log reaches every device whole, every device merges; again until
    // a round exports nothing. False when that does not settle.
    bool syncAll(int rounds = 8) {
        for (int round = 0; round < rounds; ++round) {
            bool exported = false;
            for (auto& d : devices) exported = d->exportChanges().has_value() || exported;
            for (auto& from : devices)
                for (auto& to : devices)
                    if (from != to) deliverAll(*from, *to);
            bool applied = false;
            for (auto& d : devices) applied = !d->merge().applied.empty() || applied;
            if (!exported && !applied) return true;
        }
        return false;
    }
    void expectConverged() {
        ASSERT_TRUE(syncAll()) << "the devices kept exporting";
        const std::string first = devices.front()->dump();
        for (auto& d : devices) EXPECT_EQ(d->dump(), first) << d->name << " differs from " << devices.front()->name;
    }
    // The store's model of every device added later; none: the small test model.
    std::function<std::shared_ptr<const Model>()> modelFactory;
    int made = 0;
    std::vector<std::unique_ptr<Device>> devices;
};

}  // namespace synctest
