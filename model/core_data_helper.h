#pragma once
// The store stack of the app: opens "Kitbag.sqlite" in the app-group container (moving a store of
// older versions there from the documents folder, once) and offers the contexts every data-access
// object works on. Set up and used on the main thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/sync/cloud_values.h"
#include "platform/services/sync/ensemble.h"
#include "platform/services/sync/replica.h"
#include "platform/store/context.h"

namespace plat::rt {
struct Notification;
}
namespace plat::store {
class RoomRetry;
class Stack;
}  // namespace plat::store

// Posted on the default notification centre, without object, when the store is open.
inline constexpr const char* KITCoreDataHelperStoreReadyNotification = "KITCoreDataHelperStoreReadyNotification";
// Posted, without object or user info, after every merge of other devices' changes, possibly off the
// main thread; observers move to the main thread themselves.
inline constexpr const char* KITCoreDataHelperMergeFinishedNotification = "KITCoreDataHelperMergeFinishedNotification";

class KITCoreDataHelper {
public:
    static KITCoreDataHelper& shared();

    bool ensembleReady() const { return ensembleReady_; }
    // True once the store is open; cleared at termination.
    bool storeReady() const { return storeReady_; }

    // Opens the store (after the one-time move), sets storeReady and posts
    // KITCoreDataHelperStoreReadyNotification. A second call does nothing.
    void setupCoreDataStack();
    // "Kitbag.sqlite" in the app-group container. Without a container the process stops.
    static std::filesystem::path appGroupStoreURL();
    // Why the store set up last did not open, for the person in the terminal (translated): the
    // cause (a full disk, no right to write, a damaged file, or the store's own message) and what to
    // do about it, with the file's path. Empty while the store is open.
    std::string storeOpenFailure() const;

    // The main-thread context every data-access object uses by default. Never none: before the set-up
    // and after the clean-up it is an unusable context (fetches fail, inserts give none).
    plat::store::ContextPtr defaultContext() const;
    // The context between the default context and the file; it writes the file on its own queue.
    plat::store::ContextPtr rootSavingContext() const;
    // A new child of the root saving context, for work off the main thread.
    plat::store::ContextPtr newChildContextOfRootSavingContext() const;

    // Saves the default context through the root to the file and waits; false when the write failed.
    // A failed write keeps the changes pending in the root, so the next save that succeeds writes
    // them, and the person is told (reportFailedSave).
    bool saveDefaultContextToPersistentStoreAndWait() const;
    // The same without waiting; the completion runs on the main queue after success and failure alike.
    void saveDefaultContextToPersistentStore(plat::store::SaveCompletion completion) const;
    // Tells the person that the store file refused a write: one alert (KITSyncPresenter) naming the
    // cause, a full disk, a data folder the app may not write, or another fault (`error` is the
    // store's message), and that the changes are kept until a save succeeds. A write refused for a
    // full disk is written again by the store stack by itself until the disk takes it. A run of
    // failures is told once: the next one is told again only after a save succeeded. Any thread.
    static void reportFailedSave(const std::string& error);
    // The same for an import whose save failed: the import was dropped, so the alert says that
    // nothing was imported; it is told every time.
    static void reportFailedImportSave(const std::string& error);
    // How many imports reportFailedImportSave told of since the process started.
    static std::uint64_t failedImportSaves();
    // The text naming the cause of a refused write, from the store's message (translated).
    static std::string failedSaveCause(const std::string& error);
    // The record of every change saved since the store opened (installed whatever "iCloudOn" says);
    // none while the store is not open.
    std::shared_ptr<plat::sync::Journal> syncJournal() const { return journal_; }
    // The store's work that waits for room on the disk (plat::store::Stack::roomRetry): those that
    // write beside the store add their own refused writes to it. Main thread.
    plat::store::RoomRetry& roomRetry() const;
    // The open store stack (an unopened one before the set-up): for tests that install their own
    // commit journal on it.
    const std::shared_ptr<plat::store::Stack>& stackForTesting() const { return stack_; }
    // This device's log writer for a sync folder: objects without a uuid get one, on the default
    // context, before each export. None while the store has no journal.
    std::unique_ptr<plat::sync::Replica> makeSyncReplica(const std::filesystem::path& folder) const;
    // Synchronises the store with the user's other devices through the sync folder, when "iCloudOn"
    // is set and the engine is set up (otherwise only `completion` runs). Any thread: the request
    // moves to the main queue. A store not yet attached is attached (with the progress display), and
    // merged 1.0 s later with progress; an attached one is merged. A request during this helper's
    // merge, and a merge that failed for a passing reason, are repeated later (2.0 s, 5.0 s); a repeat
    // already waiting takes the later requests along. `completion` runs on the main queue after the
    // attach and after each merge attempt, so it may run more than once. A failed attach alerts with
    // its cause (a full disk, no sync folder, no right to write there, or another); one stopped by a
    // full disk is tried again quietly with the store's writes that wait for room, until it succeeds or
    // sync is switched off.
    void syncWithICloud(bool showProgress, std::function<void()> completion = {});
    // The engine, once set up (tests and the folder watcher's users).
    std::shared_ptr<plat::sync::Ensemble> ensemble() const { return ensemble_; }
    // True from the moment this helper asks the engine to merge until that merge's end was handled.
    bool mergeStarted() const { return mergeStarted_; }

    // Whether this device reaches the user's cloud container: the check gets a completion that it
    // calls once on the main queue, with the answer.
    using ICloudAvailabilityCheck = std::function<void(std::function<void(bool available)>)>;
    // Replaces the check; none brings back the built-in one, which looks the sync folder up
    // (paths::syncFolder(): an absolute folder this process can list and write) on the global queue.
    static void setICloudAvailabilityCheck(ICloudAvailabilityCheck check);
    // Main thread: runs the check; `completion` gets the answer on the main queue.
    static void checkICloudAvailability(std::function<void(bool available)> completion);
    // The check's answer, main thread. Available: "iCloudWasOn" takes the value of "iCloudOn", and
    // with "iCloudOn" set the engine is set up once (the ensemble "Kitlist" over the sync folder,
    // "iCloudDataStored" true in the cloud key-value store) and the store synchronises. Not available:
    // when "iCloudWasOn" was set or `showAlert` is, the user is told ("TXT_INFO" with
    // "TXT_ICLOUD_OFF_WAS_ON" or "TXT_ICLOUD_NOT_AVAILABLE_CHECK_DEVICE_SETTINGS", through
    // KITSyncPresenter); then "iCloudOn" and "iCloudWasOn" are switched off.
    void handleICloudAvailability(bool available, bool showAlert);
    // Main thread. While the shipped data load, waits for KitlistSettingsInitialized
    // (observeSettingsInitializedOnce); otherwise checks the availability and handles the answer.
    void startICloudSyncWhenSettingsReady(bool showAlert);
    // Main thread: the one registration for KitlistSettingsInitialized. Registering while one is held
    // adds nothing, and the registration is dropped before its handler runs, so one posting brings one
    // check (onSettingsInitialized) however often the loader's end was waited for.
    void observeSettingsInitializedOnce();
    // Whether that registration is held (tests).
    bool observingSettingsInitialized() const { return settingsInitializedObservation_ != nullptr; }
    // KitlistSettingsInitialized (any thread): a task on the main queue runs
    // startICloudSyncWhenSettingsReady without alert.
    void onSettingsInitialized(const plat::rt::Notification& notification);
    // Main thread: the user switched the cloud off. An attached store is detached (its files stay);
    // the engine stays set up, so switching on again attaches anew.
    void detachStoreFromICloud();

    // The app goes to the background: saves the default context to the file, then, with "iCloudOn"
    // set, synchronises; `finished` runs exactly once, when that is done (the caller ends its
    // background task there).
    void saveOnEnterBackground(std::function<void()> finished);
    // Tears the stack down: pending writes finish, the file is closed.
    void cleanUp();
    // The termination step: save and wait, clean up, clear storeReady.
    void saveAndCleanUpForTermination();

    // Whether two visible categories share a display name, or two saved storage locations a name
    // (letter case and accents count; Unicode normalisation does not). Runs on the root saving
    // context's queue, after any run queued before it, and creates nothing. The completion runs
    // exactly once, on the main queue.
    void checkForDuplicates(std::function<void(bool)> completion) const;
    // Folds every group of equally named visible categories, then of storage locations, into one
    // master, moving items, list selections, packed marks and amounts; the store is saved after each
    // member. Runs on the root saving context's queue like the check. Called on the main thread, the
    // default context's pending changes go to the root first, and afterwards the default context reads
    // the merged state. The completion runs exactly once, on the main queue, after the final save.
    void removeDuplicates(std::function<void()> completion) const;

    // Forgets the stack and the flags; the next set-up works under the then current home.
    void resetForTesting();
    // Says the store is (not) open without opening or closing it, for tests of what waits for it.
    void setStoreReadyForTesting(bool ready) { storeReady_ = ready; }

private:
    class SyncDelegate;
    struct PendingRequest;
    KITCoreDataHelper();
    void setUpEnsemble();
    // Drops the engine, its observers, the flags and what waits for later (resetForTesting).
    void resetSyncForTesting();
    void repeatSyncLater(double seconds, bool showProgress, std::function<void()> completion);
    // `quiet`: a retry after a full disk (no progress display; a full disk again says nothing new).
    void attachFinished(const std::optional<plat::sync::Error>& error, std::function<void()> completion,
                        bool quiet = false);
    // Main thread: after a set-up stopped by a full disk, attaches again with the store's writes that
    // wait for room (plat::store::Stack::roomRetry), without the progress display, as long as the
    // switch is on and nothing attached meanwhile.
    void retryAttachLater();
    void mergeFinished(const std::optional<plat::sync::Error>& error, bool showProgress,
                       std::function<void()> completion, double startTime);
    // The ensemble's name: its folder under the sync folder.
    static constexpr const char* kEnsembleIdentifier = "Kitlist";
    std::shared_ptr<plat::store::Stack> stack_;
    bool ensembleReady_ = false;
    bool storeReady_ = false;
    std::shared_ptr<plat::sync::Journal> journal_;
    // The store's writes waiting for room (plat::store::Stack::roomRetry): once they went through, a
    // later refusal is told again.
    std::shared_ptr<void> roomObservation_;
    std::shared_ptr<void> settingsInitializedObservation_;
    // The sync engine (main thread).
    std::shared_ptr<plat::sync::Ensemble> ensemble_;
    std::shared_ptr<SyncDelegate> syncDelegate_;
    // Until the engine installs its own: what the other devices wrote into the sync folder's values,
    // read only, so the first start knows of their data before it decides about the shipped items.
    std::shared_ptr<plat::sync::FolderKeyValues> folderValuesBeforeSync_;
    std::shared_ptr<void> localSaveObservation_, downloadObservation_;
    bool mergeStarted_ = false;
    bool attaching_ = false;
    bool quietAttach_ = false;  // the next attach is such a retry
    std::vector<std::function<void()>> attachCompletions_;
    std::shared_ptr<PendingRequest> pendingRequest_;
};

// Whether the device is a pad. Worked out on the first call, printed once, then cached.
bool isRunningOnPad();
// The device idiom of this process: phone unless the shell says pad before the first isRunningOnPad.
void setDeviceIdiomIsPad(bool pad);
void resetRunningOnPadForTesting();
