#pragma once
// The store stack: one store file, its root saving context (private queue, writes the file) and
// the main-thread default context, a child of the root. Further children of the root are made on
// demand (background work).
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/store/context.h"
#include "platform/store/journal.h"
#include "platform/store/room_retry.h"

namespace plat::store {

class Model;

// Why a store file did not open, as the person can act on it: the disk is full, the user may not
// write the file or its folder, the file is no sound store, a folder stands in the file's place, or
// something else (openError() says).
enum class OpenProblem { none, diskFull, noPermission, damaged, folderInPlace, other };
// SQLite's extended result code and the system's errno of a failed open, told as the problem: a full
// disk shows as SQLITE_FULL or as an I/O error whose errno is ENOSPC (growing the shared memory of
// the write-ahead log), no permission as SQLITE_READONLY, SQLITE_PERM, SQLITE_CANTOPEN or
// EACCES/EPERM/EROFS, a damaged file as SQLITE_CORRUPT or SQLITE_NOTADB, a folder as EISDIR.
OpenProblem openProblemOf(int sqliteCode, int systemErrno);

class Stack {
public:
    // Opens the file (created when missing, its schema brought up to the model). A file that SQLite's
    // own check finds damaged anywhere, or whose rows the tables cannot hold, is refused before
    // anything is written to it. On failure the stack still exists: its contexts are unusable (fetches fail, inserts
    // give none) and openError() says why. The model must be finished.
    static std::shared_ptr<Stack> open(const std::filesystem::path& file, std::shared_ptr<const Model> model);
    // A stack that was never opened: what callers get before the store is set up, so they find
    // unusable contexts instead of none.
    static std::shared_ptr<Stack> unopened();
    ~Stack();
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;

    bool isOpen() const;
    const std::string& openError() const;
    // none while open; otherwise why it did not open.
    OpenProblem openProblem() const;
    const std::filesystem::path& file() const;
    // Part of every object URI of this store; kept in the file.
    std::string storeIdentifier() const;

    const ContextPtr& rootSavingContext() const;
    const ContextPtr& defaultContext() const;
    // A new child of the root saving context.
    ContextPtr newChildContext(Context::Kind kind = Context::Kind::Private, std::string name = "child");

    // Every later commit of the file is recorded by `journal` in the same transaction (none: no
    // record). Takes its turn on the root's queue, after the writes queued before it.
    void setJournal(std::shared_ptr<CommitJournal> journal);
    // A transaction of bookkeeping only, on the root's queue: `work` writes the journal's own tables
    // and reads the stored objects; false from it rolls the transaction back. Waits for the result;
    // false with a message when the store is not open or the transaction failed.
    using JournalWork = std::function<bool(JournalWriter& writer, const StoredValues& values, std::string* error)>;
    bool writeJournal(const JournalWork& work, std::string* error = nullptr);

    // Work that waits for room on the disk. A write of the root's pending changes that the disk
    // refused for want of room keeps the changes pending and waits here under kStoreWrites: the
    // stack writes them again by itself, every RoomRetry::kIntervalSeconds and at once after any
    // write that went through, until the disk takes them. Others that write beside the store add
    // their own attempts, or observe whether anything waits.
    static constexpr const char* kStoreWrites = "store writes";
    RoomRetry& roomRetry() const;

    // Lets pending writes finish, closes the file and makes every context unusable. Objects stay
    // safe to touch; they read as absent from then on. A second call does nothing.
    void cleanUp();

private:
    Stack();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace plat::store
