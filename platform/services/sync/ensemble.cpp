/*
 * Ties one open store to a sync folder: attach puts the store's state there as a baseline, merge
 * exchanges changes with the other devices, and detach marks this device as gone. These run as
 * operations on engine_, while mutex_ guards the delegate and the watcher, which callers reach
 * from outside it. A merge checks the own folder, exports, compacts, takes in the others' changes,
 * writes device.json and folds, in that order. Whether the store is attached is kept in the
 * journal's meta values, so merge is refused until an attach has succeeded and a later make
 * resumes watching.
 */
#include "platform/services/sync/ensemble.h"

#include <cerrno>
#include <cstring>
#include <future>
#include <system_error>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/operation_queue.h"
#include "platform/runtime/paths.h"
#include "platform/services/sync/baseline.h"
#include "platform/services/sync/compaction.h"
#include "platform/services/sync/log_format.h"
#include "platform/store/predicate.h"
#include "platform/text/environment.h"

namespace plat::sync {

namespace fs = std::filesystem;
using nlohmann::json;
using store::JournalWriter;
using store::StoredValues;
using store::Value;

namespace {

// Holds "1" or "0" in the journal's meta values, so being attached lasts beyond this process.
constexpr const char* kAttachedKey = "attached";

Error makeError(int code, std::string message) {
    Error e;
    e.code = code;
    e.message = std::move(message);
    return e;
}

// The cause in an error's text: the system's own words for it (this process's strerror), or
// SQLite's.
Cause causeIn(const std::string& message) {
    // The match works because the message was built with the same strerror texts in this process.
    // Text from elsewhere, or in another language, falls through to Cause::other.
    auto says = [&](const char* words) { return message.find(words) != std::string::npos; };
    if (says(std::strerror(ENOSPC)) || says(std::strerror(EDQUOT)) || says("database or disk is full"))
        return Cause::diskFull;
    if (says(std::strerror(EACCES)) || says(std::strerror(EPERM)) || says(std::strerror(EROFS)) ||
        says("attempt to write a readonly database"))
        return Cause::noPermission;
    return Cause::other;
}

std::string hostName() {
    // The buffer is zeroed and its last byte is kept out of the call, so a name cut to 255
    // characters still ends properly.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

// A folder that already exists is no error to create_directories, and its permissions are then set
// to the owner's alone again, whatever they were before.
bool makePrivateFolder(const fs::path& dir, std::string* error) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!ec) fs::permissions(dir, fs::perms::owner_all, ec);
    if (ec && error) *error = "cannot make " + dir.string() + ": " + ec.message();
    return !ec;
}

}  // namespace

std::shared_ptr<Ensemble> Ensemble::make(const std::string& identifier, const fs::path& storeURL,
                                         std::shared_ptr<const store::Model> model,
                                         std::shared_ptr<FolderFileSystem> fileSystem,
                                         std::shared_ptr<store::Stack> stack) {
    if (identifier.empty() || !model || !fileSystem || !stack || !stack->isOpen()) return nullptr;
    std::error_code ec;
    // Compares the files themselves and not the spelling of the paths, so a link to the store
    // passes. A path that does not exist compares as different and is refused.
    if (!fs::equivalent(stack->file(), storeURL, ec)) {
        APPLOG_ERROR("sync: the open store is not {}", storeURL.string());
        return nullptr;
    }
    std::string error;
    auto journal = Journal::forStack(stack, model, &error);
    if (!journal) {
        APPLOG_ERROR("sync: no change journal: {}", error);
        return nullptr;
    }
    auto e = std::shared_ptr<Ensemble>(new Ensemble());
    e->identifier_ = identifier;
    e->model_ = std::move(model);
    e->fileSystem_ = std::move(fileSystem);
    e->stack_ = std::move(stack);
    e->journal_ = std::move(journal);
    // A store copied to another machine or home path is another device from now on.
    std::string old;
    // Has to come before the code below asks for the device id: the stale files are looked for in
    // that device's folder, and FolderKeyValues is handed the id as a string.
    if (renewIfMoved(*e->stack_, *e->journal_, rt::paths::home().string(), &old))
        APPLOG_WARN("sync: a copied home: {} syncs as {} now", old, e->journal_->deviceId());
    e->replica_ = std::make_unique<Replica>(e->stack_, e->journal_, e->ensembleFolder());
    // What a write cut short by a kill left in this device's folder would travel to every device.
    removeStaleTemporaries(e->replica_->deviceFolder());
    e->ownFolder_ = std::make_unique<OwnFolder>(e->stack_, e->journal_, e->ensembleFolder());
    // A plain pointer is enough because the replica holding this callback belongs to the ensemble.
    // A shared_ptr here would make the two keep each other alive.
    e->replica_->setIdentityFill([raw = e.get()](std::string* message) { return raw->fillIdentities(message); });
    e->engine_ = std::make_unique<rt::OperationQueue>(1);
    // A commit that stamped a change made here: the other devices want it.
    std::weak_ptr<Ensemble> weak = e;
    // Passed as the sender to listen to, so saves of other contexts do not reach the observer. The
    // observer holds the ensemble weakly and so does not prolong its life.
    const void* root = e->stack_->rootSavingContext().get();
    e->saveObserver_ = rt::NotificationCenter::defaultCenter().addObserver(
        store::kContextDidSaveNotification,
        [weak](const rt::Notification&) {
            auto self = weak.lock();
            if (!self || !self->journal_->lastCommitStampedHere()) return;
            rt::NotificationCenter::defaultCenter().post(kMonitoredContextDidSave, self);
        },
        root);
    // The cloud key-value store's values travel in the same folder.
    e->cloudValues_ = std::make_shared<FolderKeyValues>(e->ensembleFolder(), e->journal_->deviceId());
    rt::CloudKeyValueStore::setBacking(e->cloudValues_);
    // Watching can start only now that a shared_ptr owns the ensemble, since startWatching relies
    // on weak_from_this.
    if (e->isAttached()) e->startWatching();
    return e;
}

Ensemble::~Ensemble() {
    if (cloudValues_) rt::CloudKeyValueStore::clearBacking(cloudValues_.get());
    stopWatching();
    // An operation still queued can no longer lock its weak pointer: a waiting attach or merge
    // then reports that the ensemble is gone. Waiting here lets those answers out before the
    // members are destroyed.
    if (engine_) engine_->waitUntilAllOperationsAreFinished();
}

void Ensemble::setDelegate(std::weak_ptr<EnsembleDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

// A missing value and a failed read both count as not attached, so the callers then leave the
// folder alone.
bool Ensemble::isAttached() const {
    std::optional<std::string> value;
    stack_->writeJournal([&](JournalWriter& w, const StoredValues&, std::string* e) {
        return Journal::readMeta(w, kAttachedKey, value, e);
    });
    return value == "1";
}

bool Ensemble::setAttached(bool attached, std::string* error) {
    return stack_->writeJournal(
        [&](JournalWriter& w, const StoredValues&, std::string* e) {
            return Journal::writeMeta(w, kAttachedKey, attached ? "1" : "0", e);
        },
        error);
}

void Ensemble::waitUntilIdle() { engine_->waitUntilAllOperationsAreFinished(); }

void Ensemble::checkFolderNow() {
    std::lock_guard lock(mutex_);
    if (watcher_) watcher_->readEvents();
}

bool Ensemble::isWatching() const {
    std::lock_guard lock(mutex_);
    return watcher_ && watcher_->isRunning();
}

// Does nothing while a watcher runs; one that has stopped is replaced. Other devices' new files
// become a notification, on which someone else may ask for a merge, while mere progress goes
// straight to progressArrived. The watcher keeps the device id it is built with, so a renewed id
// needs a new one.
void Ensemble::startWatching() {
    std::lock_guard lock(mutex_);
    if (watcher_ && watcher_->isRunning()) return;
    std::weak_ptr<Ensemble> weak = weak_from_this();
    watcher_ = std::make_unique<FolderWatcher>(
        ensembleFolder(), journal_->deviceId(),
        [weak] {
            if (auto self = weak.lock()) rt::NotificationCenter::defaultCenter().post(kCloudFilesDidDownload, self);
        },
        [weak] {
            if (auto self = weak.lock()) self->progressArrived();
        });
    watcher_->start();
}

void Ensemble::stopWatching() {
    // The watcher is taken out under the lock but stopped after the lock is released, so a
    // callback that wants mutex_ cannot hold up stop().
    std::unique_ptr<FolderWatcher> w;
    {
        std::lock_guard lock(mutex_);
        w = std::move(watcher_);
    }
    if (w) w->stop();
}

// ---- the operations ----

void Ensemble::attach(Completion completion) {
    std::weak_ptr<Ensemble> weak = weak_from_this();
    engine_->addOperation([weak, completion = std::move(completion)] {
        auto self = weak.lock();
        std::optional<Error> error = self ? self->runAttach() : makeError(kErrorFolder, "the ensemble is gone");
        // A cause that runAttach set itself, such as noFolder, is kept; the message is searched
        // only when the cause is still open.
        if (error && error->cause == Cause::other) error->cause = causeIn(error->message);
        // The answer to an attach is delivered on the main queue. Those of merge and detach are
        // called directly from the engine's operation.
        rt::MainQueue::shared().async([completion, error] {
            if (completion) completion(error);
        });
    });
}

void Ensemble::merge(Completion completion) {
    // The flag is set when a merge is asked for, not when it starts, so a second request is turned
    // away even while the first still waits in the queue. Its busy answer goes through the queue
    // too, so the completion is not called from inside merge().
    if (merging_.exchange(true)) {
        engine_->addOperation([completion = std::move(completion)] {
            if (completion) completion(makeError(kErrorBusy, "a merge is already running"));
        });
        return;
    }
    std::weak_ptr<Ensemble> weak = weak_from_this();
    engine_->addOperation([weak, completion = std::move(completion)] {
        auto self = weak.lock();
        std::optional<Error> error = self ? self->runMerge() : makeError(kErrorFolder, "the ensemble is gone");
        // Cleared before the completion is called, so a completion that asks for the next merge is
        // not told that one is running.
        if (self) self->merging_ = false;
        if (completion) completion(error);
    });
}

void Ensemble::detach(Completion completion) {
    std::weak_ptr<Ensemble> weak = weak_from_this();
    engine_->addOperation([weak, completion = std::move(completion)] {
        // Failures while detaching are logged by runDetach and not passed on: the completion gets
        // no error in either case.
        if (auto self = weak.lock()) self->runDetach();
        if (completion) completion(std::nullopt);
    });
}

void Ensemble::progressArrived() {
    // Several arrivals before the operation starts share one pass.
    if (compactionQueued_.exchange(true)) return;
    std::weak_ptr<Ensemble> weak = weak_from_this();
    engine_->addOperation([weak] {
        auto self = weak.lock();
        if (!self) return;
        // Cleared before the work and not after it, so progress that arrives during the pass
        // queues another and is not lost.
        self->compactionQueued_ = false;
        self->runCompactionOnProgress();
    });
}

void Ensemble::runCompactionOnProgress() {
    // A merge asked meanwhile folds after it anyway; a detached or absent folder is left alone.
    if (merging_ || !isAttached() || !fileSystem_->isAvailable()) return;
    markRetiredDevices(*stack_, ensembleFolder());
    auto compacted = compactOnProgress(*stack_, *journal_, ensembleFolder(), text::Environment::now());
    if (!compacted.ok) APPLOG_WARN("sync: compaction failed: {}", compacted.error);
}

std::optional<Error> Ensemble::checkOwnFolder(bool repair) {
    auto outcome = ownFolder_->check(repair);
    // The key-value store and the watcher each took a copy of the old id, so both are told or
    // rebuilt. This comes before the look at outcome.ok, so a renewal takes effect even if the
    // check then failed.
    if (outcome.renewedFrom) {
        if (cloudValues_) cloudValues_->setDevice(journal_->deviceId());
        if (isWatching()) {
            stopWatching();
            startWatching();
        }
    }
    if (!outcome.ok) return makeError(kErrorFolder, outcome.error);
    markRetiredDevices(*stack_, ensembleFolder());
    return std::nullopt;
}

std::optional<Error> Ensemble::runAttach() {
    if (!fileSystem_->isAvailable()) {
        Error e = makeError(kErrorFolder, "the sync folder is not available");
        std::error_code ec;
        // A root that is there as a folder but cannot be used points to permissions; otherwise the
        // folder itself is missing.
        e.cause = fs::is_directory(fileSystem_->root(), ec) ? Cause::noPermission : Cause::noFolder;
        return e;
    }
    if (auto error = checkOwnFolder(false)) return error;
    std::string message;
    if (!makePrivateFolder(ensembleFolder(), &message) || !makePrivateFolder(replica_->deviceFolder(), &message))
        return makeError(kErrorFolder, message);
    // The whole state goes in as a baseline: a device joining later reads it at once.
    if (!fillIdentities(&message))
        return makeError(kErrorFolder, "objects without an identity could not be given one: " + message);
    auto baseline = writeBaseline(*stack_, *journal_, ensembleFolder(), true);
    if (!baseline.ok) return makeError(kErrorFolder, baseline.error);
    if (!writeDeviceFile(false, &message)) return makeError(kErrorFolder, message);
    // The attached flag is set after the baseline and device.json are written. If an earlier step
    // fails, the flag is unchanged and attach can simply be asked for again.
    if (!setAttached(true, &message)) return makeError(kErrorSaveFailed, message);
    startWatching();
    APPLOG_INFO("sync: attached to {}", ensembleFolder().string());
    return std::nullopt;
}

std::optional<Error> Ensemble::runMerge() {
    if (!isAttached()) return makeError(kErrorNotAttached, "the store is not attached");
    if (!fileSystem_->isAvailable()) return makeError(kErrorFolder, "the sync folder is not available");
    if (auto error = checkOwnFolder(true)) return error;
    std::string message;
    if (!makePrivateFolder(replica_->deviceFolder(), &message)) return makeError(kErrorFolder, message);
    auto exported = replica_->exportChanges();
    if (!exported.ok) return makeError(kErrorFolder, exported.error);
    // Right after the export nothing waits to go out, so a baseline may stand for the last log.
    auto compacted = compact(*stack_, *journal_, ensembleFolder(), text::Environment::now());
    if (!compacted.ok) APPLOG_WARN("sync: compaction failed: {}", compacted.error);

    // A strong reference is taken under the lock and kept for the whole merge. The lock is
    // released before the delegate is called, so the delegate may itself call setDelegate.
    std::shared_ptr<EnsembleDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        delegate = delegate_.lock();
    }
    Replica::MergeHooks hooks;
    std::optional<Error> saveError;
    bool vanished = false;
    hooks.maySave = [&](const store::ContextPtr& c) {
        // Without a delegate the changes may be saved. The delegate is asked before the folder is
        // looked at, so a folder that goes away while it decides is noticed too.
        const bool may = !delegate || delegate->mayMergedChangesBeSaved(*this, c, c);
        // A folder that went away while the files were read: nothing of them is saved; the next
        // merge reads them again.
        if (!fileSystem_->isAvailable()) vanished = true;
        return may && !vanished;
    };
    if (delegate)
        hooks.saveFailed = [&](const store::ContextPtr& c, const std::string& why) {
            saveError = makeError(kErrorSaveFailed, why);
            delegate->savingMergedChangesFailed(*this, c, *saveError, c);
        };
    auto result = replica_->merge(hooks);
    // Looked at before result, because a save refused for this reason should be reported as a
    // folder error and not as whatever the merge made of the refusal.
    if (vanished || !fileSystem_->isAvailable())
        return makeError(kErrorFolder, "the sync folder went away during the merge");
    if (!result.ok) {
        // saveError is filled by the hook, which is set only when there is a delegate; without one
        // the error is built from the merge's own text.
        if (result.saveFailed) return saveError ? *saveError : makeError(kErrorSaveFailed, result.error);
        return makeError(kErrorFolder, result.error);
    }
    if (result.committed && delegate) delegate->mergedChangesSaved(*this, result.changes);
    // Written after the merge so that it carries the new applied and seen numbers. Other devices
    // read them to decide which of their logs may go.
    if (!writeDeviceFile(false, &message)) return makeError(kErrorFolder, message);
    // With the others' changes in, this device's files may be summed up smaller.
    auto folded = fold(*stack_, *journal_, ensembleFolder(), text::Environment::now());
    if (!folded.ok) APPLOG_WARN("sync: compaction failed: {}", folded.error);

    std::vector<Error> newer;
    // Files in a newer format do not stop the merge: they are reported once the rest is saved. The
    // device is the name of the folder the file lies in. One such file is returned as its own
    // error, while three come as one error with the text "3 errors" and the three inside.
    for (const auto& file : result.unsupported) {
        Error e = makeError(kErrorNewerFormat, file.string() + " needs a newer Kitlist");
        e.device = file.parent_path().filename().string();
        newer.push_back(std::move(e));
    }
    if (newer.size() == 1) return newer.front();
    if (newer.size() > 1) {
        Error e = makeError(kErrorMultiple, std::to_string(newer.size()) + " errors");
        e.errors = std::move(newer);
        return e;
    }
    return std::nullopt;
}

void Ensemble::runDetach() {
    stopWatching();
    std::string message;
    if (!setAttached(false, &message)) APPLOG_ERROR("sync: detaching failed: {}", message);
    // writeDeviceFile would create the folder, so it is called only if the folder exists;
    // detaching thus leaves no new folder behind. With left set, the other devices stop waiting
    // for this one in their compaction.
    if (fileSystem_->isAvailable() && fs::exists(replica_->deviceFolder()) && !writeDeviceFile(true, &message))
        APPLOG_WARN("sync: the device file could not say it left: {}", message);
    APPLOG_INFO("sync: detached from {}", ensembleFolder().string());
}

bool Ensemble::fillIdentities(std::string* error) {
    std::shared_ptr<EnsembleDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        delegate = delegate_.lock();
    }
    // Without a delegate nobody can name the objects. That is no failure, and they stay as they
    // are.
    if (!delegate) return true;
    store::ContextPtr c = stack_->newChildContext(store::Context::Kind::Private, "sync identities");
    bool ok = true;
    c->performAndWait([&] {
        for (std::size_t ei = 0; ei < model_->entityCount(); ++ei) {
            const store::EntityDescription& ed = model_->entity(ei);
            if (ed.attributeIndex("uuid") == store::kNoIndex) continue;
            std::vector<store::ObjectPtr> missing;
            for (store::ObjectPtr& o : c->fetch(store::FetchRequest(ed.name()))) {
                Value u = o->valueForKey("uuid");
                if (!u.text() || u.text()->empty()) missing.push_back(std::move(o));
            }
            if (missing.empty()) continue;
            std::vector<std::string> ids = delegate->globalIdentifiers(*this, missing);
            // Identifiers are matched to objects by position. For three objects and the answer
            // "a", "" the first gets "a", and the other two stay without one and are offered again
            // next time.
            for (std::size_t i = 0; i < missing.size() && i < ids.size(); ++i)
                if (!ids[i].empty()) missing[i]->setValueForKey("uuid", Value(ids[i]));
        }
        if (c->hasChanges()) ok = c->saveToPersistentStoreAndWait(error);
    });
    return ok;
}

bool Ensemble::writeDeviceFile(bool left, std::string* error) {
    // The seqs of each device's logs applied, and the greatest person's stamp of each device
    // applied (which tells the others what deletions this device holds).
    json applied = json::object(), seen = json::object();
    bool ok = stack_->writeJournal(
        [&](JournalWriter& w, const StoredValues&, std::string* e) {
            return w.query(
                "SELECT key, value FROM sync_meta WHERE key LIKE 'applied.%' OR key LIKE 'seen.%'", {},
                [&](const JournalWriter::Row& row) {
                    const std::string* k = row[0].text();
                    const std::string* v = row[1].text();
                    if (k && v) {
                        const bool isApplied = k->rfind("applied.", 0) == 0;
                        // The lengths of "applied." and "seen.". The key "applied.X" with the
                        // value "42" becomes applied["X"] = 42; a value with trailing characters,
                        // such as "42x", is left out. The number is stored unsigned, as
                        // claimsOfOthers accepts no other kind.
                        const std::size_t at = isApplied ? 8 : 5;
                        char* end = nullptr;
                        unsigned long long n = std::strtoull(v->c_str(), &end, 10);
                        if (k->size() > at && end && *end == '\0') (isApplied ? applied : seen)[k->substr(at)] = n;
                    }
                    return true;
                },
                e);
        },
        error);
    if (!ok) return false;
    // claimsOfOthers takes the file only if id equals the folder's name, so the id and the folder
    // must come from the same device id.
    json device{{"id", journal_->deviceId()},    {"host", hostName()},      {"format", logfmt::kFormat},
                {"applied", std::move(applied)}, {"seen", std::move(seen)}, {"left", left}};
    const fs::path file = replica_->deviceFolder() / "device.json";
    std::error_code ec;
    // Its error is not looked at here: if the folder could not be made, the write below fails and
    // reports why.
    fs::create_directories(file.parent_path(), ec);
    std::string why;
    // The replace handler matters for the host name: bytes that are not valid UTF-8 would
    // otherwise make dump throw.
    if (!replaceFileDurably(file, device.dump(2, ' ', false, json::error_handler_t::replace) + "\n", &why)) {
        if (error) *error = "cannot write " + file.string() + ": " + why;
        return false;
    }
    return true;
}

}  // namespace plat::sync
