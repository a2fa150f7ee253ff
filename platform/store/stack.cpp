/*
 * Ties one store file to a tree of contexts: a root that saves to the file, the default context
 * and further children below it, all sharing one StoreCore. Opening loads the file into the core
 * under its mutex, then builds the contexts, then hooks up the retry of writes the disk had no
 * room for. Journal calls take their turn on the root's queue first and lock the core's mutex
 * second. Cleaning up lets queued work finish, closes the file, empties what the contexts hold and
 * stops the queue last.
 */
#include "platform/store/stack.h"

#include <atomic>

#include "platform/runtime/log.h"
#include "platform/store/context_impl.h"
#include "platform/store/graph.h"
#include "platform/store/journal_detail.h"
#include "platform/store/model.h"
#include "platform/store/sqlite_store.h"

namespace plat::store {

using detail::Access;
using detail::ContextImpl;

struct Stack::Impl {
    std::filesystem::path file;
    std::shared_ptr<detail::StoreCore> core;
    std::string error;
    OpenProblem problem = OpenProblem::none;
    ContextPtr root;
    ContextPtr main;
    // Weak, so the stack does not keep a finished child alive; cleanUp() empties those that still
    // exist.
    std::vector<std::weak_ptr<Context>> children;
    std::shared_ptr<RoomRetry> retry = std::make_shared<RoomRetry>();
    bool cleanedUp = false;
};

namespace {
// Has every write of the root that the disk refuses for want of room tried again until it goes
// through, and has a write that went through try whatever else waits for room at once.
void retryRefusedWrites(detail::StoreCore& core, const std::shared_ptr<RoomRetry>& retry, const ContextPtr& root) {
    // Shared by the hook and the retry attempt: the hook notes why the latest write failed, and
    // the attempt reads it after its own save.
    auto refusedForRoom = std::make_shared<std::atomic<bool>>(false);
    // The core keeps the callback, so strong pointers in it would keep the retry and the root
    // alive for as long as the core.
    std::weak_ptr<RoomRetry> weakRetry = retry;
    std::weak_ptr<Context> weakRoot = root;
    core.afterWrite = [weakRetry, weakRoot, refusedForRoom](bool written, bool forRoom) {
        refusedForRoom->store(!written && forRoom);
        auto retry = weakRetry.lock();
        if (!retry) return;
        if (written) {
            retry->nudge();
            return;
        }
        // One entry is enough, because an attempt saves whatever the root has pending by then.
        if (!forRoom || retry->holds(Stack::kStoreWrites)) return;
        APPLOG_WARN("store: the disk has no room for the changes; they are written again until it has");
        retry->add(Stack::kStoreWrites, [weakRoot, refusedForRoom] {
            auto root = weakRoot.lock();
            if (!root) return RoomRetry::Outcome::done;
            bool ok = false;
            root->performAndWaitOnCaller([&] { ok = root->save(); });
            if (ok) APPLOG_INFO("store: the changes that waited for room are written");
            // A save that fails for another reason also ends the waiting, since more room would
            // not help it. Only a failure with refusedForRoom set reports stillFull and is tried
            // again.
            return ok || !refusedForRoom->load() ? RoomRetry::Outcome::done : RoomRetry::Outcome::stillFull;
        });
    };
}

// Builds the state of one context with one slot per entity of the model in each list. Without a
// model the count is 0 and the lists stay empty.
std::unique_ptr<ContextImpl> makeImpl(const std::shared_ptr<detail::StoreCore>& core, const ContextPtr& parent,
                                      Context::Kind kind, std::string name) {
    auto impl = std::make_unique<ContextImpl>();
    impl->store = core;
    impl->parent = parent;
    impl->parentImpl = parent ? &Access::impl(*parent) : nullptr;
    impl->kind = kind;
    impl->name = std::move(name);
    std::size_t n = core->model ? core->model->entityCount() : 0;
    impl->inserted.resize(n);
    impl->registry.resize(n);
    impl->overlayCounts.resize(n);
    return impl;
}
}  // namespace

Stack::Stack() : impl_(std::make_unique<Impl>()) {}

Stack::~Stack() { cleanUp(); }

std::shared_ptr<Stack> Stack::open(const std::filesystem::path& file, std::shared_ptr<const Model> model) {
    auto stack = std::shared_ptr<Stack>(new Stack());
    Impl& d = *stack->impl_;
    d.file = file;
    d.core = std::make_shared<detail::StoreCore>();
    d.core->model = std::move(model);
    // Set before anything can fail, because storeIdentifier() dereferences it even when the store
    // did not open.
    d.core->identifier = std::make_shared<const std::string>();
    if (!d.core->model || !d.core->model->finished()) {
        d.error = "the model is missing or not finished";
        d.problem = OpenProblem::other;
    } else {
        std::lock_guard lock(d.core->mutex);
        d.core->sql = detail::SqliteStore::open(file.string(), *d.core, &d.error, &d.problem);
        d.core->open = d.core->sql != nullptr;
        // A failed open may already have loaded some objects; none of them may show through the
        // contexts.
        if (!d.core->open) d.core->tables.clear();
    }
    if (!d.error.empty()) APPLOG_ERROR("store: cannot open {}: {}", file.string(), d.error);
    // Built whether or not the file opened, so callers get contexts in either case. The root comes
    // first because the default context needs it as its parent.
    d.root = Access::makeContext(makeImpl(d.core, nullptr, Context::Kind::Private, "store.root"));
    d.main = Access::makeContext(makeImpl(d.core, d.root, Context::Kind::Main, "store.default"));
    // isOpen() locks the core's mutex itself and lets go of it before the lock below is taken. The
    // hook goes in under that mutex, as cleanUp() removes it under the same one.
    if (stack->isOpen()) {
        std::lock_guard lock(d.core->mutex);
        retryRefusedWrites(*d.core, d.retry, d.root);
    }
    return stack;
}

std::shared_ptr<Stack> Stack::unopened() {
    auto stack = std::shared_ptr<Stack>(new Stack());
    Impl& d = *stack->impl_;
    d.core = std::make_shared<detail::StoreCore>();
    d.core->identifier = std::make_shared<const std::string>();
    d.error = "the store has not been set up";
    d.problem = OpenProblem::other;
    d.root = Access::makeContext(makeImpl(d.core, nullptr, Context::Kind::Private, "store.root"));
    d.main = Access::makeContext(makeImpl(d.core, d.root, Context::Kind::Main, "store.default"));
    return stack;
}

bool Stack::isOpen() const {
    std::lock_guard lock(impl_->core->mutex);
    return impl_->core->open;
}
const std::string& Stack::openError() const { return impl_->error; }
OpenProblem Stack::openProblem() const { return isOpen() ? OpenProblem::none : impl_->problem; }
const std::filesystem::path& Stack::file() const { return impl_->file; }
RoomRetry& Stack::roomRetry() const { return *impl_->retry; }
std::string Stack::storeIdentifier() const { return *impl_->core->identifier; }
const ContextPtr& Stack::rootSavingContext() const { return impl_->root; }
const ContextPtr& Stack::defaultContext() const { return impl_->main; }

// The parent is the root whatever the kind. The child is listed so that cleanUp() can reach it.
ContextPtr Stack::newChildContext(Context::Kind kind, std::string name) {
    auto c = Access::makeContext(makeImpl(impl_->core, impl_->root, kind, std::move(name)));
    std::lock_guard lock(impl_->core->mutex);
    // Short-lived children come and go all day; forget the gone ones so the list stays as long as
    // the live ones.
    std::erase_if(impl_->children, [](const std::weak_ptr<Context>& w) { return w.expired(); });
    impl_->children.push_back(c);
    return c;
}

// Running on the root's queue keeps the change of journal from falling into the middle of other
// work queued there. Capturing by reference works because the call waits for the block.
void Stack::setJournal(std::shared_ptr<CommitJournal> journal) {
    impl_->root->performAndWait([&] {
        std::lock_guard lock(impl_->core->mutex);
        impl_->core->journal = std::move(journal);
    });
}

bool Stack::writeJournal(const JournalWork& work, std::string* error) {
    bool ok = false;
    std::string message = "the store is not open";
    impl_->root->performAndWait([&] {
        detail::StoreCore& core = *impl_->core;
        std::lock_guard lock(core.mutex);
        // Tested inside the queued block, since the store may have been closed while the call
        // waited for its turn.
        if (!core.open || !core.sql) return;
        message.clear();
        // The mutex stays locked from here to the end of the transaction, so the stored objects
        // cannot change under `work` by anyone who takes it.
        std::unique_ptr<StoredValues> values = detail::committedValues(core);
        ok = core.sql->bookkeeping([&](JournalWriter& writer, std::string* e) { return work(writer, *values, e); },
                                   &message);
    });
    if (!ok && error) *error = message;
    return ok;
}

void Stack::cleanUp() {
    Impl& d = *impl_;
    if (d.cleanedUp) return;
    d.cleanedUp = true;
    d.root->performAndWait([] {});  // writes already queued go first
    // What waited for room is given up with the store.
    d.retry->remove(kStoreWrites);
    // Declared outside the locked block, so a child whose last other owner lets go meanwhile is
    // destroyed only after the mutex is released.
    std::vector<ContextPtr> contexts{d.root, d.main};
    {
        std::lock_guard lock(d.core->mutex);
        for (auto& w : d.children)
            if (auto c = w.lock()) contexts.push_back(std::move(c));
        if (d.core->sql) d.core->sql->close();
        d.core->sql.reset();
        d.core->afterWrite = nullptr;
        d.core->open = false;
        d.core->tables.clear();
        for (auto& c : contexts) {
            ContextImpl& impl = Access::impl(*c);
            detail::clearOverlays(impl);
            for (auto& list : impl.registry) list.clear();
            for (auto& set : impl.inserted) set.clear();
        }
    }
    // Moved out under queueMutex but stopped with no mutex held here, so work still running on the
    // queue can take either one and end.
    std::unique_ptr<detail::SerialQueue> queue;
    {
        ContextImpl& root = Access::impl(*d.root);
        std::lock_guard lock(root.queueMutex);
        queue = std::move(root.queue);
    }
    if (queue) queue->stop();
}

}  // namespace plat::store
