/*
 * Gives each test its own temporary directory with one SQLite file in it, opened in SetUp and
 * deleted in TearDown. Tests write through ctx with insert and save, then look objects up with
 * byUuid. Since close leaves the directory alone, reopen builds a new stack, context and journal
 * on the same file, which shows what really reached the disk.
 */
#pragma once
// A store of the small test model (every entity with a uuid) with the change journal installed,
// the main queue and the wall clock virtual.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

#include "platform/runtime/main_queue.h"
#include "platform/services/sync/journal.h"
#include "platform/store/store.h"
#include "platform/text/environment.h"
#include "platform/store/test_model.h"

namespace synctest {

using namespace plat::store;
using plat::sync::Journal;
namespace fs = std::filesystem;

// 2026-03-01 12:00:00 UTC
inline constexpr double kStart = 1772366400.0;

inline fs::path makeTempDir() {
    std::string pattern = (fs::temp_directory_path() / "kitlist-sync-XXXXXX").string();
    // mkdtemp replaces the X's inside pattern's own buffer, so the path returned below is the
    // directory just made.
    char* made = ::mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    return fs::path(pattern);
}

class SyncTest : public ::testing::Test {
public:
    void SetUp() override {
        auto& q = plat::rt::MainQueue::shared();
        q.bindToCurrentThread();
        q.setVirtualClock(true);
        q.reset();
        now = kStart;
        // The lambda reads now through this at every call, so advance takes effect without setting
        // the clock again; it must not be called once the fixture is gone.
        plat::text::Environment::setClock([this] { return now; });
        dir = makeTempDir();
        open();
    }
    void TearDown() override {
        // The store has to let go of its file before the directory is removed.
        close();
        std::error_code ec;
        fs::remove_all(dir, ec);
        plat::text::Environment::reset();
        plat::rt::MainQueue::shared().reset();
    }
    void open(bool withJournal = true) {
        model = storetest::makeModel(1, "Test", true);
        stack = Stack::open(dir / "Test.sqlite", model);
        // A failed ASSERT returns from open only: the caller goes on, with ctx and journal still
        // null.
        ASSERT_TRUE(stack->isOpen()) << stack->openError();
        ctx = stack->defaultContext();
        if (withJournal) {
            std::string error;
            journal = Journal::install(stack, model, &error);
            ASSERT_TRUE(journal) << error;
        }
    }
    void close() {
        // The check lets close run twice, or before any stack was opened.
        if (stack) stack->cleanUp();
        stack.reset();
        ctx.reset();
        journal.reset();
    }
    void reopen(bool withJournal = true) {
        close();
        open(withJournal);
    }
    ObjectPtr insert(const std::string& entity, std::initializer_list<std::pair<const char*, Value>> values = {}) {
        ObjectPtr o = ctx->insertObject(entity);
        EXPECT_TRUE(o);
        for (const auto& [k, v] : values) EXPECT_TRUE(o->setValueForKey(k, v)) << k;
        return o;
    }
    ObjectPtr byUuid(const std::string& entity, const std::string& uuid) {
        FetchRequest r(entity);
        r.predicate = Key("uuid") == uuid;
        auto found = ctx->fetch(r);
        // Two objects with the same uuid give null, just as none does.
        return found.size() == 1 ? found[0] : nullptr;
    }
    void save() {
        std::string error;
        ASSERT_TRUE(ctx->saveToPersistentStoreAndWait(&error)) << error;
    }
    // The wall clock moves on; stamps of the next commit carry it.
    void advance(double seconds) { now += seconds; }

    double now = kStart;
    fs::path dir;
    std::shared_ptr<Model> model;
    std::shared_ptr<Stack> stack;
    std::shared_ptr<Journal> journal;
    ContextPtr ctx;
};

}  // namespace synctest
