#pragma once
// Internal to the store: the SQLite file behind a store (sqlite_store.cpp).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/store/graph.h"
#include "platform/store/stack.h"

namespace plat::store::detail {

class SqliteStore {
public:
    ~SqliteStore();
    // Opens or creates the file, brings its schema up to the model and loads every object. On failure
    // `problem` (when given) says why in terms the person can act on.
    static std::unique_ptr<SqliteStore> open(const std::string& path, StoreCore& core, std::string* error,
                                             OpenProblem* problem = nullptr);
    // Writes the root context's pending changes in one transaction; false (and nothing written)
    // on failure.
    bool commit(StoreCore& core, const ContextImpl& root, const PendingOrder& order, std::string* error);
    // Whether the last commit that failed was refused for want of room on the disk.
    bool lastCommitRefusedForRoom() const;
    // Runs `work` in a transaction of its own that changes no object; false rolls it back.
    bool bookkeeping(const std::function<bool(JournalWriter&, std::string*)>& work, std::string* error);
    void close();

    struct Impl;

private:
    static bool openInto(Impl& d, const std::string& path, StoreCore& core, std::string* error);
    std::unique_ptr<Impl> impl_;
};

}  // namespace plat::store::detail
