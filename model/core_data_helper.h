#pragma once
// The store stack of the app: opens "Kitbag.sqlite" in the app-group container (moving a store of
// older versions there from the documents folder, once) and offers the contexts every data-access
// object works on. Set up and used on the main thread.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/services/sync/replica.h"
#include "platform/store/context.h"

namespace plat::rt {
struct Notification;
}
namespace plat::store {
class Stack;
}

// Posted on the default notification centre, without object, when the store is open.
inline constexpr const char* KITCoreDataHelperStoreReadyNotification = "KITCoreDataHelperStoreReadyNotification";
// Posted, without object or user info, after every merge of other devices' changes, possibly off the
// main thread; observers move to the main thread themselves.
inline constexpr const char* KITCoreDataHelperMergeFinishedNotification = "KITCoreDataHelperMergeFinishedNotification";

class KITCoreDataHelper {
public:
    static KITCoreDataHelper& shared();

    bool ensembleReady() const { return ensembleReady_; }
    bool delayedStartMerging() const { return delayedStartMerging_; }
    // True once the store is open; cleared at termination.
    bool storeReady() const { return storeReady_; }

    // Opens the store (after the one-time move), sets storeReady and posts
    // KITCoreDataHelperStoreReadyNotification. A second call does nothing.
    void setupCoreDataStack();
    // "Kitbag.sqlite" in the app-group container. Without a container the process stops.
    static std::filesystem::path appGroupStoreURL();

    // The main-thread context every data-access object uses by default. Never none: before the set-up
    // and after the clean-up it is an unusable context (fetches fail, inserts give none).
    plat::store::ContextPtr defaultContext() const;
    // The context between the default context and the file; it writes the file on its own queue.
    plat::store::ContextPtr rootSavingContext() const;
    // A new child of the root saving context, for work off the main thread.
    plat::store::ContextPtr newChildContextOfRootSavingContext() const;

    // Saves the default context through the root to the file and waits; false when the write failed.
    bool saveDefaultContextToPersistentStoreAndWait() const;
    // The same without waiting; the completion runs on the main queue after success and failure alike.
    void saveDefaultContextToPersistentStore(plat::store::SaveCompletion completion) const;
    // The record of every change saved since the store opened (installed whatever "iCloudOn" says);
    // none while the store is not open.
    std::shared_ptr<plat::sync::Journal> syncJournal() const { return journal_; }
    // This device's log writer for a sync folder: objects without a uuid get one, on the default
    // context, before each export. None while the store has no journal.
    std::unique_ptr<plat::sync::Replica> makeSyncReplica(const std::filesystem::path& folder) const;
    // Synchronises the store with the user's other devices when "iCloudOn" is set. The sync engine is
    // not connected to the store yet, so for now this only calls `completion` (on the main queue).
    void syncWithICloud(bool showProgress, std::function<void()> completion = {});

    // Whether this device reaches the user's cloud container: the check gets a completion that it
    // calls once on the main queue, with the answer.
    using ICloudAvailabilityCheck = std::function<void(std::function<void(bool available)>)>;
    // Replaces the check; none brings back the built-in one, which finds no container (the cloud
    // container comes with the sync engine) and answers false.
    static void setICloudAvailabilityCheck(ICloudAvailabilityCheck check);
    // Main thread: runs the check; `completion` gets the answer on the main queue.
    static void checkICloudAvailability(std::function<void(bool available)> completion);
    // The check's answer, main thread. Available: "iCloudWasOn" takes the value of "iCloudOn", and
    // with "iCloudOn" set the store synchronises. Not available: when "iCloudWasOn" was set or
    // `showAlert` is, the user is told ("TXT_INFO" with "TXT_ICLOUD_OFF_WAS_ON" or
    // "TXT_ICLOUD_NOT_AVAILABLE_CHECK_DEVICE_SETTINGS", through the message presenter); then "iCloudOn"
    // and "iCloudWasOn" are switched off.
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
    // Main thread: the user switched the cloud off. The sync engine is not connected to the store yet,
    // so the store is never attached and this only notes that.
    void detachStoreFromICloud();

    // Shows a message to the user: the keys of its title and text in the "GUI" table. The store sits
    // below the screens, so start-up installs this; none (the default) only logs.
    using MessagePresenter = std::function<void(const std::string& titleKey, const std::string& messageKey)>;
    static void setMessagePresenter(MessagePresenter presenter);
    // The app goes to the background: saves the default context to the file, then synchronises;
    // `finished` runs once both are done (the caller ends its background task there).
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
    KITCoreDataHelper();
    std::shared_ptr<plat::store::Stack> stack_;
    bool ensembleReady_ = false;
    bool delayedStartMerging_ = false;
    bool storeReady_ = false;
    std::shared_ptr<plat::sync::Journal> journal_;
    std::shared_ptr<void> settingsInitializedObservation_;
};

// Whether the device is a pad. Worked out on the first call, printed once, then cached.
bool isRunningOnPad();
// The device idiom of this process: phone unless the shell says pad before the first isRunningOnPad.
void setDeviceIdiomIsPad(bool pad);
void resetRunningOnPadForTesting();
