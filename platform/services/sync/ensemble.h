#pragma once
// The ensemble: this store's membership in a sync folder. Attaching shares the whole state as this
// device's first baseline; merging exports what changed here, compacts this device's files and
// applies the other devices' logs; detaching stops both and keeps every file. Another device's
// progress arriving (its device.json) tries compaction again between merges. One serial engine
// queue runs them all.
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/sync/cloud_values.h"
#include "platform/services/sync/folder.h"
#include "platform/services/sync/journal.h"
#include "platform/services/sync/own_folder.h"
#include "platform/services/sync/replica.h"
#include "platform/store/model.h"
#include "platform/store/stack.h"

namespace plat::rt {
class OperationQueue;
}

namespace plat::sync {

inline constexpr const char* kErrorDomain = "KitlistSyncErrorDomain";
enum ErrorCode : int {
    kErrorNotAttached = 101,  // merge asked of a store that is not attached
    kErrorMultiple = 102,     // several errors; each in `errors`
    kErrorBusy = 106,         // another merge runs (retry)
    kErrorFolder = 200,       // the folder could not be read or written (retry)
    kErrorSaveFailed = 204,   // the merged changes could not be saved (retry)
    kErrorNewerFormat = 300,  // a device's file needs a newer Kitlist; `device` names it
};

// What stopped an attach, where it is known: the user can mend these.
enum class Cause {
    other,
    noFolder,      // the sync folder is not there
    noPermission,  // this process may not write there
    diskFull,      // no space left (the folder's disk or the store's)
};

struct Error {
    std::string domain = kErrorDomain;
    int code = 0;
    std::string message;
    Cause cause = Cause::other;  // attach errors
    std::string device;          // kErrorNewerFormat
    std::vector<Error> errors;   // kErrorMultiple
};

// Posted on the default notification centre, object the ensemble, on any thread.
inline constexpr const char* kMonitoredContextDidSave = "KitlistSyncMonitoredContextDidSave";
inline constexpr const char* kCloudFilesDidDownload = "KitlistSyncCloudFilesDidDownload";

class Ensemble;

// Called on the engine queue, never on the root context's. While may-save and saving-failed run,
// the merge holds the root context's queue: they use the context they are given, not the root.
class EnsembleDelegate {
public:
    virtual ~EnsembleDelegate() = default;
    // After merged changes were saved: the merge context's inserted, updated and deleted objects.
    virtual void mergedChangesSaved(Ensemble& ensemble, const store::ChangeSet& changes) = 0;
    // The global identifier of each object, in order (empty: the object has none yet).
    virtual std::vector<std::string> globalIdentifiers(Ensemble& ensemble,
                                                       const std::vector<store::ObjectPtr>& objects) = 0;
    // Before the merged changes are saved; false saves nothing. Changes made in the context are
    // this device's own and go out with its next log.
    virtual bool mayMergedChangesBeSaved(Ensemble& ensemble, const store::ContextPtr& savingContext,
                                         const store::ContextPtr& reparationContext) = 0;
    virtual bool savingMergedChangesFailed(Ensemble& ensemble, const store::ContextPtr& savingContext,
                                           const Error& error, const store::ContextPtr& reparationContext) = 0;
};

class Ensemble : public std::enable_shared_from_this<Ensemble> {
public:
    using Completion = std::function<void(const std::optional<Error>& error)>;

    // None when the stack is not open at `storeURL`, or the store cannot be journaled.
    static std::shared_ptr<Ensemble> make(const std::string& identifier, const std::filesystem::path& storeURL,
                                          std::shared_ptr<const store::Model> model,
                                          std::shared_ptr<FolderFileSystem> fileSystem,
                                          std::shared_ptr<store::Stack> stack);
    ~Ensemble();
    Ensemble(const Ensemble&) = delete;
    Ensemble& operator=(const Ensemble&) = delete;

    void setDelegate(std::weak_ptr<EnsembleDelegate> delegate);
    const std::string& identifier() const { return identifier_; }
    const std::string& deviceId() const { return journal_->deviceId(); }
    // Kept in the store: true from a successful attach to the next detach, across restarts.
    bool isAttached() const;
    bool isMerging() const { return merging_; }

    // Completion on the main queue. An error says its cause where it is one of Cause's.
    void attach(Completion completion);
    // Completion on the engine queue; a merge asked while one is waiting or running ends with
    // kErrorBusy.
    void merge(Completion completion);
    // Completion on the engine queue.
    void detach(Completion completion);

    // Waits until everything handed to the engine queue so far has run.
    void waitUntilIdle();
    // The folder watcher takes in what the kernel reported so far (its thread does so by itself).
    void checkFolderNow();
    bool isWatching() const;

private:
    Ensemble() = default;
    std::filesystem::path ensembleFolder() const { return fileSystem_->root() / identifier_; }
    std::optional<Error> runAttach();
    std::optional<Error> runMerge();
    void runDetach();
    bool fillIdentities(std::string* error);
    bool writeDeviceFile(bool left, std::string* error);
    bool setAttached(bool attached, std::string* error);
    void startWatching();
    void stopWatching();
    // Checks this store's claim on its device folder; a new device id moves the watcher and the
    // cloud values to it, and an id given up is marked as gone in the folder.
    std::optional<Error> checkOwnFolder(bool repair);
    // Another device's device.json arrived: its progress may let this device's files be summed up
    // now, with no merge to run (compactOnProgress, on the engine queue).
    void progressArrived();
    void runCompactionOnProgress();

    std::string identifier_;
    std::shared_ptr<const store::Model> model_;
    std::shared_ptr<FolderFileSystem> fileSystem_;
    std::shared_ptr<store::Stack> stack_;
    std::shared_ptr<Journal> journal_;
    std::unique_ptr<Replica> replica_;
    std::unique_ptr<OwnFolder> ownFolder_;
    std::unique_ptr<rt::OperationQueue> engine_;
    std::unique_ptr<FolderWatcher> watcher_;  // under mutex_
    std::shared_ptr<void> saveObserver_;
    std::shared_ptr<FolderKeyValues> cloudValues_;  // backs the cloud key-value store while this lives
    // Guards delegate_ and watcher_: set from the caller's thread, used on the engine queue and by
    // checkFolderNow and isWatching from any thread. The engine's own state needs none: one
    // serial queue runs attach, merge and detach.
    mutable std::mutex mutex_;
    std::weak_ptr<EnsembleDelegate> delegate_;
    std::atomic<bool> merging_{false};
    std::atomic<bool> compactionQueued_{false};
};

}  // namespace plat::sync
