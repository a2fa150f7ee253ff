/*
 * Builds the world a store test runs in and takes it down again. SetUp prepares the shared main
 * queue first, then open() makes the model, the stack on a file in the test's directory and the
 * default context, each from the one before. The insert and fetch helpers check their own success,
 * so a test reads only results. reopen() closes the stack and opens the same file again, which
 * lets a test see what was really stored.
 */
#pragma once
// Fixture for the store tests: a fresh store file per test, with the main queue on a virtual clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/runtime/main_queue.h"
#include "platform/store/store.h"
#include "support/platform/store/test_model.h"

namespace storetest {

using namespace plat::store;
namespace fs = std::filesystem;

// mkdtemp replaces the six X in place, so after the call pattern holds the path of the directory
// it created.
inline fs::path makeTempDir() {
    std::string pattern = (fs::temp_directory_path() / "kitlist-store-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    return fs::path(pattern);
}

inline std::vector<std::string> names(const std::vector<ObjectPtr>& objects) {
    std::vector<std::string> out;
    for (const auto& o : objects) {
        Value v = o->valueForKey("name");
        out.push_back(v.text() ? *v.text() : std::string("<none>"));
    }
    return out;
}
using Names = std::vector<std::string>;

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& q = plat::rt::MainQueue::shared();
        q.bindToCurrentThread();
        q.setVirtualClock(true);
        q.reset();
        dir = makeTempDir();
        open();
    }
    void TearDown() override {
        // A failed open can leave no stack. The stack is cleaned up before the directory holding
        // its file is removed.
        if (stack) stack->cleanUp();
        stack.reset();
        ctx.reset();
        // With an error_code, remove_all reports a failure there instead of throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(dir, ec);
        plat::rt::MainQueue::shared().reset();
    }
    void open(int version = 1) {
        model = makeModel(version);
        stack = Stack::open(dir / "Test.sqlite", model);
        // ASSERT_TRUE returns from open() alone, so on failure ctx is not assigned here and the
        // caller carries on.
        ASSERT_TRUE(stack->isOpen()) << stack->openError();
        ctx = stack->defaultContext();
    }
    void reopen(int version = 1) {
        // dir stays as it is, so open() finds the existing file; another version opens that file
        // with a different model.
        stack->cleanUp();
        stack.reset();
        open(version);
    }
    ObjectPtr insert(const ContextPtr& c, const std::string& entity,
                     std::initializer_list<std::pair<const char*, Value>> values = {}) {
        ObjectPtr o = c->insertObject(entity);
        EXPECT_TRUE(o);
        for (const auto& [k, v] : values) EXPECT_TRUE(o->setValueForKey(k, v)) << k;
        return o;
    }
    ObjectPtr insert(const std::string& entity, std::initializer_list<std::pair<const char*, Value>> values = {}) {
        return insert(ctx, entity, values);
    }
    std::vector<ObjectPtr> fetch(const ContextPtr& c, const std::string& entity, Predicate p = {},
                                 std::vector<SortDescriptor> sort = {}, std::size_t limit = 0) {
        FetchRequest r(entity);
        r.predicate = std::move(p);
        r.sortDescriptors = std::move(sort);
        r.fetchLimit = limit;
        std::string error;
        auto out = c->fetch(r, &error);
        EXPECT_EQ(error, "");
        return out;
    }
    std::vector<ObjectPtr> fetch(const std::string& entity, Predicate p = {}, std::vector<SortDescriptor> sort = {},
                                 std::size_t limit = 0) {
        return fetch(ctx, entity, std::move(p), std::move(sort), limit);
    }
    ObjectPtr byName(const ContextPtr& c, const std::string& entity, const std::string& name) {
        auto found = fetch(c, entity, Key("name") == name);
        // No match and several matches both give null, so a non-null result also says the name is
        // unique.
        return found.size() == 1 ? found[0] : nullptr;
    }
    void saveAll() {
        std::string error;
        ASSERT_TRUE(ctx->saveToPersistentStoreAndWait(&error)) << error;
    }

    fs::path dir;
    std::shared_ptr<Model> model;
    std::shared_ptr<Stack> stack;
    ContextPtr ctx;
};

}  // namespace storetest
