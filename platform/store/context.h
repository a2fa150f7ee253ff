#pragma once
// A context: one view of the object graph with its own pending changes.
//
// The root context sits on the store file and writes it, on a private serial queue of its own;
// child contexts sit on the root (the main-thread default context, and private ones for
// background work). A context sees its own pending inserts, deletes and changed values and,
// for everything it has not changed itself, the current state of its parents; a sibling's
// unsaved work stays invisible. save() pushes the pending changes one level up;
// saveToPersistentStore... pushes them up the chain and writes the file in one transaction.
//
// All contexts of a store share one lock, so any call is safe from any thread; the queue rules
// (use a context on its own thread or inside perform) keep the ordering of work sensible.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/store/managed_object.h"

namespace plat::store {

struct FetchRequest;

// The objects a save moved on, as instances of the context that saved.
struct ChangeSet {
    std::vector<ObjectPtr> inserted;
    std::vector<ObjectPtr> updated;
    std::vector<ObjectPtr> deleted;
    bool empty() const { return inserted.empty() && updated.empty() && deleted.empty(); }
};

// Posted on plat::rt::NotificationCenter::defaultCenter() after every save that moved changes,
// on the saving thread, with the context as object and the ChangeSet under kChangesKey.
inline constexpr const char* kContextDidSaveNotification = "PlatStoreContextDidSave";
inline constexpr const char* kChangesKey = "changes";

using SaveCompletion = std::function<void(bool success, const std::string& error)>;

namespace detail {
struct ContextImpl;
struct Access;
}  // namespace detail

class Context : public std::enable_shared_from_this<Context> {
public:
    enum class Kind { Main, Private };

    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    Kind kind() const;
    const std::string& name() const;
    // None for the root context.
    std::shared_ptr<Context> parent() const;
    // False once the store was cleaned up (or never opened): fetches fail, inserts give none.
    bool isUsable() const;

    // Main: the main queue. Private: the context's own serial queue.
    void perform(std::function<void()> block);
    // Runs the block on the context's queue and returns when it has run (at once when already there).
    void performAndWait(const std::function<void()>& block);
    // The same for long work whose caller only waits: a private context's idle queue is lent to the
    // calling thread, which runs the block itself (its caches warm, no hand-over); a busy queue
    // keeps the order and runs it there.
    void performAndWaitOnCaller(const std::function<void()>& block);

    // A new object with the entity's default values; none when the entity is unknown or the
    // context is not usable.
    ObjectPtr insertObject(std::string_view entityName);
    template <class T>
    std::shared_ptr<T> insert() {
        return std::static_pointer_cast<T>(insertObject(T::kEntityName));
    }
    // Deletes the object (given from any context: this context's instance of it is deleted) and
    // applies the delete rules at once: relationships are nullified, cascades deleted.
    void deleteObject(const ObjectPtr& object);

    // Failures (unknown entity or key path, a value of the wrong type, an unusable context) give an
    // empty result and, when `error` is given, a message.
    std::vector<ObjectPtr> fetch(const FetchRequest& request, std::string* error = nullptr);
    template <class T>
    std::vector<std::shared_ptr<T>> fetchAs(const FetchRequest& request, std::string* error = nullptr) {
        std::vector<ObjectPtr> all = fetch(request, error);
        std::vector<std::shared_ptr<T>> out;
        out.reserve(all.size());
        for (auto& o : all) out.push_back(std::static_pointer_cast<T>(std::move(o)));
        return out;
    }
    std::size_t count(const FetchRequest& request, std::string* error = nullptr);

    // The object with that ID as this context sees it; none when it does not exist (any more).
    ObjectPtr existingObject(const ObjectID& id, std::string* error = nullptr);
    // None for text that is not an object URI of this store, or names an unknown entity.
    std::optional<ObjectID> objectIDForURI(std::string_view uri) const;
    // The object of class T (an entity class with kEntityName) that the URI names; none for a
    // malformed URI, an object of another entity, or one that no longer exists.
    template <class T>
    std::shared_ptr<T> existingObjectForURI(std::string_view uri, std::string* error = nullptr) {
        std::optional<ObjectID> id = objectIDForURI(uri);
        if (!id || id->entityName != T::kEntityName) {
            if (error) *error = "not an object URI of this store's " + std::string(T::kEntityName) + " objects";
            return nullptr;
        }
        return std::static_pointer_cast<T>(existingObject(*id, error));
    }
    // This context's instance of an object from another context of the same store.
    ObjectPtr objectInContext(const ObjectPtr& object);

    bool hasChanges() const;
    ChangeSet pendingChanges();
    // A number that grows with every change of an object of the store, in any of its contexts,
    // pending or saved: while it stays the same, every context reads what it read before. For
    // callers that keep what they worked out from the store's objects.
    std::uint64_t storeChangeCount() const;

    // Pushes the pending changes to the parent (the root context writes the file). Returns false
    // with a message when the root could not write; the changes then stay pending.
    bool save(std::string* error = nullptr);
    // Pushes the changes up to the root and has the root write them, waiting for the write.
    bool saveToPersistentStoreAndWait(std::string* error = nullptr);
    // The same without waiting: the changes leave this context now; the root writes them on its
    // queue, and the completion runs afterwards on the main queue, after success and failure alike.
    void saveToPersistentStore(SaveCompletion completion = {});
    // Drops every pending change of this context (for the root: what a failed write left pending).
    void rollback();

    // Takes in the result of another context's save: objects deleted there are deleted here too
    // (their pending changes dropped, their last values kept for reading). Everything else this
    // context has not changed itself already reads through to the shared state.
    void mergeChanges(const ChangeSet& changes);

private:
    friend struct detail::Access;
    explicit Context(std::unique_ptr<detail::ContextImpl> impl);
    std::unique_ptr<detail::ContextImpl> impl_;
};

using ContextPtr = std::shared_ptr<Context>;

}  // namespace plat::store
