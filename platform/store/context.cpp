/*
 * Gives contexts their edits, fetches and saves over one shared store, with the store's mutex held
 * around work on objects and pending changes. A save in a context with a parent moves its pending
 * changes one level up; only a save of the root, the context without a parent, writes them to the
 * store file. The two saveToPersistentStore calls push everything up to the root first and then
 * save the root, on its queue or, when waiting, possibly on the caller's thread. Did-save
 * notifications and the store's afterWrite callback go out after the mutex is released, so their
 * receivers can use the store again.
 */
#include "platform/store/context.h"

#include <charconv>
#include <future>

#include <fmt/format.h>

#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/store/context_impl.h"
#include "platform/store/fetch.h"
#include "platform/store/graph.h"
#include "platform/store/predicate.h"
#include "platform/store/sqlite_store.h"

namespace plat::store {

using detail::Access;
using detail::ContextImpl;
using detail::ObjectKey;

namespace {

// A save that changed nothing posts nothing. The null check also covers a context from
// pushUpToRoot whose weak self could no longer be locked.
void postDidSave(const ContextPtr& context, ChangeSet changes) {
    if (!context || changes.empty()) return;
    rt::NotificationCenter::defaultCenter().post(kContextDidSaveNotification, context,
                                                 {{kChangesKey, std::any(std::move(changes))}});
}

void setError(std::string* error, std::string message) {
    if (error) *error = std::move(message);
}

const char* kClosed = "the store is not open";

// What became of a write of the root's pending changes, for StoreCore::afterWrite.
struct WriteAttempt {
    // Stays false when nothing was pending or no store file was open; save then skips afterWrite.
    bool tried = false;
    bool refusedForRoom = false;
};

// Writes the root's pending changes; the store mutex is held.
bool commitRoot(ContextImpl& root, std::string* error, ChangeSet& changes, WriteAttempt& attempt) {
    // An empty order counts as success, with the file untouched and `changes` left empty.
    auto order = detail::overlayOrder(root);
    if (order.empty()) return true;
    attempt.tried = root.store->sql != nullptr;
    std::string message;
    // A missing file and a refused commit share this branch, so `sql` is tested again below before
    // it is asked about room.
    if (!root.store->sql || !root.store->sql->commit(*root.store, root, order, &message)) {
        if (message.empty()) message = kClosed;
        APPLOG_ERROR("store: saving to the store file failed: {}", message);
        attempt.refusedForRoom = root.store->sql && root.store->sql->lastCommitRefusedForRoom();
        setError(error, message);
        return false;
    }
    // Rows take the changes only after the file has accepted them. A failed commit returns before
    // this step, so the changes stay pending in the root and a later save can try them again.
    detail::applyToRows(*root.store, root, order);
    changes = detail::takeChanges(root, order, true);
    return true;
}

// Moves the pending changes of `c` and of every parent below the root up to the root; the store
// mutex is held. Returns what each level handed on, for the notifications.
std::vector<std::pair<ContextPtr, ChangeSet>> pushUpToRoot(ContextImpl& c) {
    // Works from the bottom up, so each level's order already includes what its child has just
    // handed on. With c below p below the root, c's changes go to p, then p's and c's together go
    // to the root, giving two notes. The root gets none here; its own save announces its changes.
    std::vector<std::pair<ContextPtr, ChangeSet>> notes;
    for (ContextImpl* x = &c; x->parentImpl; x = x->parentImpl) {
        auto order = detail::overlayOrder(*x);
        if (order.empty()) continue;
        detail::pushToParent(*x, order);
        notes.emplace_back(x->self.lock(), detail::takeChanges(*x, order, true));
    }
    return notes;
}

ContextPtr rootOf(const ContextPtr& c) {
    ContextPtr x = c;
    while (x->parent()) x = x->parent();
    return x;
}

// Creates the queue on first use. The lock keeps two threads that ask at once from each making
// one.
detail::SerialQueue& queueOf(ContextImpl& c) {
    std::lock_guard lock(c.queueMutex);
    if (!c.queue) c.queue = std::make_unique<detail::SerialQueue>(c.name);
    return *c.queue;
}

}  // namespace

std::shared_ptr<Context> detail::Access::makeContext(std::unique_ptr<ContextImpl> impl) {
    auto c = std::shared_ptr<Context>(new Context(std::move(impl)));
    // Can only be set once the shared_ptr exists, hence not in the constructor. pushUpToRoot needs
    // it to get from an impl back to its context.
    c->impl_->self = c;
    return c;
}

Context::Context(std::unique_ptr<ContextImpl> impl) : impl_(std::move(impl)) {}

Context::~Context() {
    std::unique_ptr<detail::SerialQueue> queue;
    {
        std::lock_guard lock(impl_->queueMutex);
        // Taken out under the lock but stopped after it is released, so a block on the queue that
        // needs queueMutex is not held up by this destructor.
        queue = std::move(impl_->queue);
    }
    if (queue) queue->stop();
}

Context::Kind Context::kind() const { return impl_->kind; }
const std::string& Context::name() const { return impl_->name; }
std::shared_ptr<Context> Context::parent() const { return impl_->parent; }

// Takes the store mutex, so it can wait for as long as another thread's save is writing.
bool Context::isUsable() const {
    if (!impl_->store) return false;
    std::lock_guard lock(impl_->store->mutex);
    return impl_->usable();
}

void Context::perform(std::function<void()> block) {
    if (impl_->kind == Kind::Main) {
        rt::MainQueue::shared().async(std::move(block));
        return;
    }
    queueOf(*impl_).async(std::move(block));
}

// For a private context the block may run on the calling thread instead of the queue's own. A main
// context gets no such shortcut and goes through performAndWait.
void Context::performAndWaitOnCaller(const std::function<void()>& block) {
    if (impl_->kind == Kind::Private) {
        queueOf(*impl_).syncOnCaller(block);
        return;
    }
    performAndWait(block);
}

void Context::performAndWait(const std::function<void()>& block) {
    if (impl_->kind == Kind::Private) {
        queueOf(*impl_).sync(block);
        return;
    }
    // Runs the block directly on the main thread; queueing it there and waiting would block the
    // very thread that has to run it.
    if (rt::MainQueue::isMainThread()) {
        block();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    // Capturing by reference works because this frame stays blocked in get() until the block has
    // run. An exception from the block is carried over and rethrown to the caller. The main thread
    // must not be waiting for the calling thread meanwhile, or neither goes on.
    rt::MainQueue::shared().async([&] {
        try {
            block();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

ObjectPtr Context::insertObject(std::string_view entityName) {
    ContextImpl& c = *impl_;
    if (!c.store) return nullptr;
    std::lock_guard lock(c.store->mutex);
    if (!c.usable()) return nullptr;
    const EntityDescription* e = c.store->model->entity(entityName);
    if (!e) {
        APPLOG_ERROR("store: cannot insert an object of the unknown entity '{}'", entityName);
        return nullptr;
    }
    return detail::instance(c, detail::insertNew(c, e->index()));
}

void Context::deleteObject(const ObjectPtr& object) {
    ContextImpl& c = *impl_;
    if (!object || !c.store) return;
    std::lock_guard lock(c.store->mutex);
    if (!c.usable()) return;
    // Objects of another store are ignored without an error, since their keys would point at
    // unrelated rows here. An object from another context of the same store is accepted, because
    // only its key is used.
    const auto& id = Access::storeId(*object);
    if (!id || *id != *c.store->identifier) return;
    detail::deleteObject(c, Access::key(*object));
}

std::vector<ObjectPtr> Context::fetch(const FetchRequest& request, std::string* error) {
    ContextImpl& c = *impl_;
    if (!c.store) {
        setError(error, kClosed);
        return {};
    }
    std::lock_guard lock(c.store->mutex);
    if (!c.usable()) {
        setError(error, kClosed);
        return {};
    }
    std::string message;
    std::size_t entity = kNoIndex;
    // Failure shows in the message, not in the result: an empty vector with `error` left as it was
    // means that nothing matched. `error` is not cleared on success.
    auto keys = detail::runFetch(c, request, entity, &message);
    if (!message.empty()) {
        setError(error, message);
        return {};
    }
    std::vector<ObjectPtr> out;
    detail::appendInstances(c, entity, keys, out);
    return out;
}

std::size_t Context::count(const FetchRequest& request, std::string* error) {
    ContextImpl& c = *impl_;
    if (!c.store) {
        setError(error, kClosed);
        return 0;
    }
    std::lock_guard lock(c.store->mutex);
    if (!c.usable()) {
        setError(error, kClosed);
        return 0;
    }
    std::string message;
    std::size_t entity = kNoIndex;
    // Runs the same fetch as fetch() but makes no objects for the keys found.
    auto keys = detail::runFetch(c, request, entity, &message);
    if (!message.empty()) {
        setError(error, message);
        return 0;
    }
    return keys.size();
}

ObjectPtr Context::existingObject(const ObjectID& id, std::string* error) {
    ContextImpl& c = *impl_;
    if (!c.store) {
        setError(error, kClosed);
        return nullptr;
    }
    std::lock_guard lock(c.store->mutex);
    if (!c.usable()) {
        setError(error, kClosed);
        return nullptr;
    }
    if (id.storeIdentifier != *c.store->identifier) {
        setError(error, fmt::format("the object ID belongs to another store ({})", id.storeIdentifier));
        return nullptr;
    }
    const EntityDescription* e = c.store->model->entity(id.entityName);
    if (!e) {
        setError(error, fmt::format("unknown entity '{}'", id.entityName));
        return nullptr;
    }
    ObjectKey k{e->index(), id.key};
    // Keys start at 1, so zero and negative ones are refused before the lookup.
    if (id.key <= 0 || !detail::exists(c, k)) {
        setError(error, fmt::format("no {} with key {}", id.entityName, id.key));
        return nullptr;
    }
    return detail::instance(c, k);
}

std::optional<ObjectID> Context::objectIDForURI(std::string_view uri) const {
    const ContextImpl& c = *impl_;
    if (!c.store || !c.store->identifier) return std::nullopt;
    std::string_view prefix = kObjectURIScheme;
    if (uri.substr(0, prefix.size()) != prefix || uri.substr(prefix.size(), 3) != "://") return std::nullopt;
    uri.remove_prefix(prefix.size() + 3);
    auto slash1 = uri.find('/');
    if (slash1 == std::string_view::npos) return std::nullopt;
    std::string_view store = uri.substr(0, slash1);
    uri.remove_prefix(slash1 + 1);
    auto slash2 = uri.find('/');
    if (slash2 == std::string_view::npos) return std::nullopt;
    std::string_view entity = uri.substr(0, slash2);
    std::string_view key = uri.substr(slash2 + 1);
    if (store != *c.store->identifier || !c.store->model->entity(entity)) return std::nullopt;
    // At most 18 digits can follow the p, which always fits in 64 bits. Refusing a leading zero
    // leaves each key a single spelling.
    if (key.size() < 2 || key.size() > 19 || key[0] != 'p' || key[1] == '0') return std::nullopt;
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(key.data() + 1, key.data() + key.size(), n);
    // The end check refuses trailing text such as p12x or p12/a; p-5 parses as -5 and falls to the
    // sign check.
    if (ec != std::errc() || end != key.data() + key.size() || n <= 0) return std::nullopt;
    return ObjectID{std::string(store), std::string(entity), n};
}

ObjectPtr Context::objectInContext(const ObjectPtr& object) {
    ContextImpl& c = *impl_;
    if (!object || !c.store) return nullptr;
    std::lock_guard lock(c.store->mutex);
    if (!c.usable()) return nullptr;
    const auto& id = Access::storeId(*object);
    if (!id || *id != *c.store->identifier) return nullptr;
    ObjectKey k = Access::key(*object);
    // Returns this context's own instance for the same key, or null if the object does not exist
    // as seen from here.
    return detail::exists(c, k) ? detail::instance(c, k) : nullptr;
}

// Looks at this context alone; changes already handed to a parent no longer count, even if they
// are not yet in the file.
bool Context::hasChanges() const {
    const ContextImpl& c = *impl_;
    if (!c.store) return false;
    std::lock_guard lock(c.store->mutex);
    return !c.overlays.empty();
}

std::uint64_t Context::storeChangeCount() const {
    const ContextImpl& c = *impl_;
    // Read without the mutex, so polling it never waits for a save in progress.
    return c.store ? c.store->changes.load(std::memory_order_acquire) : 0;
}

ChangeSet Context::pendingChanges() {
    ContextImpl& c = *impl_;
    if (!c.store) return {};
    std::lock_guard lock(c.store->mutex);
    if (!c.usable()) return {};
    return detail::takeChanges(c, detail::overlayOrder(c), false);
}

bool Context::save(std::string* error) {
    ContextImpl& c = *impl_;
    if (!c.store) {
        setError(error, kClosed);
        return false;
    }
    ChangeSet changes;
    WriteAttempt attempt;
    std::function<void(bool, bool)> afterWrite;
    bool written = true;
    {
        std::lock_guard lock(c.store->mutex);
        if (!c.usable()) {
            setError(error, kClosed);
            return false;
        }
        if (c.parentImpl) {
            auto order = detail::overlayOrder(c);
            if (order.empty()) return true;
            detail::pushToParent(c, order);
            changes = detail::takeChanges(c, order, true);
        } else {
            written = commitRoot(c, error, changes, attempt);
            // Copied under the mutex and called below without it, after failed writes as well as
            // good ones.
            if (attempt.tried) afterWrite = c.store->afterWrite;
        }
    }
    if (afterWrite) afterWrite(written, attempt.refusedForRoom);
    if (!written) return false;
    postDidSave(shared_from_this(), std::move(changes));
    return true;
}

bool Context::saveToPersistentStoreAndWait(std::string* error) {
    ContextImpl& c = *impl_;
    if (!c.store) {
        setError(error, kClosed);
        return false;
    }
    std::vector<std::pair<ContextPtr, ChangeSet>> notes;
    {
        std::lock_guard lock(c.store->mutex);
        if (!c.usable()) {
            setError(error, kClosed);
            return false;
        }
        // All levels move up under one hold of the mutex, so no other thread sees the changes
        // halfway. If the root's save then fails, they remain pending in the root, not in this
        // context.
        notes = pushUpToRoot(c);
    }
    for (auto& [context, changes] : notes) postDidSave(context, std::move(changes));
    ContextPtr root = rootOf(shared_from_this());
    // The root is saved even when nothing was pushed up, as it may have pending changes of its
    // own.
    bool ok = false;
    // The caller waits anyway: an idle root queue lets it write on its own thread.
    auto write = [&] { ok = root->save(error); };
    if (root->kind() == Kind::Private)
        queueOf(Access::impl(*root)).syncOnCaller(write);
    else
        root->performAndWait(write);
    return ok;
}

void Context::saveToPersistentStore(SaveCompletion completion) {
    ContextImpl& c = *impl_;
    // The completion is always queued on the main queue, for failures too, so it never runs inside
    // this call or under the store mutex. An empty completion is skipped.
    auto finish = [completion](bool ok, std::string message) {
        if (completion)
            rt::MainQueue::shared().async([completion, ok, message = std::move(message)] { completion(ok, message); });
    };
    if (!c.store) return finish(false, kClosed);
    std::vector<std::pair<ContextPtr, ChangeSet>> notes;
    {
        std::lock_guard lock(c.store->mutex);
        if (!c.usable()) return finish(false, kClosed);
        notes = pushUpToRoot(c);
    }
    for (auto& [context, changes] : notes) postDidSave(context, std::move(changes));
    ContextPtr root = rootOf(shared_from_this());
    // The changes have left this context by now, so edits made after the call returns are not part
    // of this save. The block holds the root, keeping it alive until the write is done.
    bool queued = queueOf(Access::impl(*root)).enqueue([root, finish] {
        std::string message;
        bool ok = root->save(&message);
        finish(ok, message);
    });
    // A queue that refuses the block still gets the caller an answer.
    if (!queued) finish(false, kClosed);
}

// Drops only what is pending here; changes already pushed to a parent stay there.
void Context::rollback() {
    ContextImpl& c = *impl_;
    if (!c.store) return;
    std::lock_guard lock(c.store->mutex);
    detail::clearOverlays(c);
    for (auto& set : c.inserted) set.clear();
}

// Acts on the deletions alone; inserted and updated objects in the set are not looked at.
void Context::mergeChanges(const ChangeSet& changes) {
    ContextImpl& c = *impl_;
    if (!c.store) return;
    std::lock_guard lock(c.store->mutex);
    if (!c.usable()) return;
    for (const ObjectPtr& o : changes.deleted) {
        if (!o) continue;
        const auto& id = Access::storeId(*o);
        if (!id || *id != *c.store->identifier) continue;
        ObjectKey k = Access::key(*o);
        if (detail::exists(c, k)) {
            detail::deleteObject(c, k);
            continue;
        }
        // The object is already gone from this context's view, so leftover pending edits to it are
        // dropped.
        detail::eraseOverlay(c, k);
        auto& list = c.registry[k.entity];
        if (detail::rowIndex(k.pk) < list.size() && list[detail::rowIndex(k.pk)]) {
            // An instance still registered here gets its own copy of the deleted object's last
            // values, unless it already has a tombstone, which is kept.
            auto& mine = Access::tombstone(*list[detail::rowIndex(k.pk)]);
            if (!mine)
                if (const auto* theirs = Access::tombstone(static_cast<const ManagedObject&>(*o)))
                    mine = std::make_unique<std::vector<Value>>(*theirs);
        }
    }
}

}  // namespace plat::store
