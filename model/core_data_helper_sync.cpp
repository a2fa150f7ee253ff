// The store's synchronisation with the user's other homes through the sync folder: the folder's
// availability, the engine's set-up, attach and merge with their progress display, retries and
// the follow-ups of every merge.
#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <sstream>

#include "foundation/calendar_date.h"
#include "foundation/extension_services.h"
#include "foundation/localization.h"
#include "foundation/settings_manager.h"
#include "foundation/settings_version.h"
#include "model/core_data_helper.h"
#include "model/entry_amount.h"
#include "model/holiday_list.h"
#include "model/kitbag_model.h"
#include "model/sync_presenter.h"
#include "platform/runtime/cloud_store.h"
#include "platform/runtime/global_queue.h"
#include "platform/runtime/invariant.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/paths.h"
#include "platform/runtime/user_defaults.h"
#include "platform/services/sync/folder.h"
#include "platform/store/stack.h"
#include "platform/store/store.h"

namespace fs = std::filesystem;
using plat::sync::Error;

namespace {

constexpr const char* kICloudOnKey = "iCloudOn";
constexpr const char* kICloudWasOnKey = "iCloudWasOn";
constexpr const char* kICloudDataStoredKey = "iCloudDataStored";

constexpr double kBusyRepeatSeconds = 2.0;
constexpr double kMergeAfterAttachSeconds = 1.0;
constexpr double kRetrySeconds = 5.0;
// The set-up that a full disk stopped, among the store's writes waiting for room.
constexpr const char* kAttachRoomName = "sync set-up";
constexpr double kMinimumToastSeconds = 0.8;
constexpr double kErrorToastSeconds = 2.0;
constexpr double kToastDuration = 5.0;

bool isRetryable(const Error& e) {
    if (e.domain != plat::sync::kErrorDomain) return false;
    switch (e.code) {
        case 106:
        case 200:
        case 201:
        case 204:
        case 207:
        case 210: return true;
        default: return false;
    }
}

std::string describe(const Error& e) {
    std::ostringstream out;
    out << e.domain << ' ' << e.code << ": " << e.message;
    if (!e.device.empty()) out << " (device " << e.device << ')';
    return out.str();
}

std::mutex availabilityCheckMutex;
KITCoreDataHelper::ICloudAvailabilityCheck& installedAvailabilityCheck() {
    static KITCoreDataHelper::ICloudAvailabilityCheck check;
    return check;
}

// The completions of several requests as one.
std::function<void()> joined(std::vector<std::function<void()>> completions) {
    std::erase_if(completions, [](const auto& c) { return !c; });
    if (completions.empty()) return {};
    if (completions.size() == 1) return completions.front();
    return [completions = std::move(completions)] {
        for (const auto& c : completions) c();
    };
}

// Only a stored Boolean true switches sync on: a text or number under the key (a hand-edited or
// foreign settings file) must not start writing the store into a shared folder.
bool iCloudSwitchOn() {
    const auto value = plat::rt::UserDefaults::standard().objectForKey(kICloudOnKey);
    const bool* on = value ? value->as<bool>() : nullptr;
    return on && *on;
}

}  // namespace

// ---- the engine's callbacks ----

namespace {
struct ListChange {
    std::string uuid;
    bool updated = false;
};
}  // namespace

class KITCoreDataHelper::SyncDelegate : public plat::sync::EnsembleDelegate {
public:
    void mergedChangesSaved(plat::sync::Ensemble&, const plat::store::ChangeSet& changes) override;
    std::vector<std::string> globalIdentifiers(plat::sync::Ensemble&,
                                               const std::vector<plat::store::ObjectPtr>& objects) override;
    bool mayMergedChangesBeSaved(plat::sync::Ensemble&, const plat::store::ContextPtr& savingContext,
                                 const plat::store::ContextPtr& reparationContext) override;
    bool savingMergedChangesFailed(plat::sync::Ensemble&, const plat::store::ContextPtr& savingContext,
                                   const Error& error, const plat::store::ContextPtr& reparationContext) override;

private:
    // The merge's context is gone once its changes are saved, and its objects read nothing then:
    // what the follow-ups need is taken while it may still be saved. Merges run one at a time.
    struct Noted {
        std::vector<ListChange> lists;
        std::vector<std::string> deletedUuids;
        bool listsDeleted = false;
        std::string inserted;
    };
    std::mutex mutex_;
    Noted noted_;
};

namespace {

std::string uuidOf(const plat::store::ObjectPtr& o) {
    const plat::store::Value v = o->valueForKey("uuid");
    const std::string* t = v.text();
    return t ? *t : std::string();
}

void printInserted(const plat::store::ContextPtr& context) {
    context->performAndWait([&] {
        std::ostringstream out;
        out << "inserted objects: ";
        for (const auto& o : context->pendingChanges().inserted) out << o->entityName() << ' ' << uuidOf(o) << "; ";
        APPLOG_DEBUG("{}", out.str());
    });
}

// Two homes that each gave one item an amount row in one list leave two rows after the merge, and
// the list's screens would count the item twice. Keeps the row with the smallest uuid, with the
// larger planned and packed amounts; the others go. Runs in the merge's context, so the fold is
// this home's own change and reaches the others with its next log.
void foldDuplicateAmountRows(const plat::store::ContextPtr& context) {
    std::set<plat::store::ObjectPtr> lists;
    const plat::store::ChangeSet pending = context->pendingChanges();
    for (const auto* set : {&pending.inserted, &pending.updated})
        for (const auto& o : *set) {
            if (o->entityName() == EntryAmount::kEntityName) {
                if (auto list = o->objectForKey("packList")) lists.insert(list);
            } else if (o->entityName() == HolidayList::kEntityName && !o->isDeleted()) {
                lists.insert(o);
            }
        }
    for (const auto& list : lists) {
        std::map<plat::store::ObjectPtr, std::vector<std::shared_ptr<EntryAmount>>> byEntry;
        for (const auto& row : list->objectsForKey("entryAmounts")) {
            if (row->isDeleted()) continue;
            auto amount = std::static_pointer_cast<EntryAmount>(row);
            if (auto entry = row->objectForKey("entry")) byEntry[entry].push_back(amount);
        }
        for (auto& [entry, rows] : byEntry) {
            if (rows.size() < 2) continue;
            std::sort(rows.begin(), rows.end(),
                      [](const auto& a, const auto& b) { return a->uuid().value_or("") < b->uuid().value_or(""); });
            auto keep = rows.front();
            std::optional<std::int64_t> amount = keep->amount(), packed = keep->amountPacked();
            for (std::size_t i = 1; i < rows.size(); ++i) {
                if (auto a = rows[i]->amount(); a && (!amount || *a > *amount)) amount = a;
                if (auto p = rows[i]->amountPacked(); p && (!packed || *p > *packed)) packed = p;
                APPLOG_INFO("sync: amount row {} folded into {}", rows[i]->uuid().value_or("?"),
                            keep->uuid().value_or("?"));
                context->deleteObject(rows[i]);
            }
            if (amount != keep->amount()) keep->setAmount(amount);
            if (packed != keep->amountPacked()) keep->setAmountPacked(packed);
        }
    }
}

}  // namespace

void KITCoreDataHelper::SyncDelegate::mergedChangesSaved(plat::sync::Ensemble&, const plat::store::ChangeSet& changes) {
    APPLOG_DEBUG("ensemble didSaveMergeChangesWithNotification");
    Noted noted;
    {
        std::lock_guard lock(mutex_);
        noted = std::exchange(noted_, {});
    }
    APPLOG_DEBUG("inserted objects: {}", noted.inserted);
    const auto& lists = noted.lists;
    const auto& deletedUuids = noted.deletedUuids;
    const bool listsDeleted = noted.listsDeleted;

    auto& helper = KITCoreDataHelper::shared();
    if (auto root = helper.rootSavingContext()) root->performAndWait([&] { root->mergeChanges(changes); });
    auto& main = plat::rt::MainQueue::shared();
    // The default context belongs to the main thread, which may itself be waiting for the engine (at
    // the end of the app): its merge is queued there, ahead of the follow-ups that read it.
    main.async([changes] {
        if (auto context = KITCoreDataHelper::shared().defaultContext()) context->mergeChanges(changes);
    });

    for (const auto& change : lists) {
        main.async([change] {
            if (change.uuid.empty()) return;
            auto context = KITCoreDataHelper::shared().defaultContext();
            plat::store::FetchRequest request(HolidayList::kEntityName);
            request.predicate = plat::store::Key("uuid") == change.uuid;
            auto found = context->fetchAs<HolidayList>(request);
            if (found.empty()) return;
            const auto& list = found.front();
            const auto date = list->notificationDate();
            if (date && Dates::isDateLater(*date, Dates::today())) {
                list->scheduleReminder(*date);
            } else if (change.updated) {
                // A reminder cleared or moved into the past on the other home does not fire here either.
                NotificationManager::shared()->removePendingNotificationRequestsWithIdentifiers({change.uuid});
            }
        });
    }
    if (!deletedUuids.empty())
        main.async([deletedUuids] {
            NotificationManager::shared()->removePendingNotificationRequestsWithIdentifiers(deletedUuids);
        });
    if (listsDeleted) main.async([] { KITWormholeManager::shared()->sendMostCurrentPacklistDates(); });
    if (!lists.empty()) {
        // A list added or changed on the other home may be the next trip or the last edited one: the
        // widget's tile follows (a deletion has rebuilt it above).
        main.async([listsDeleted] {
            KITWormholeManager::shared()->sendPacklistsChanged();
            if (!listsDeleted) KITWormholeManager::shared()->sendMostCurrentPacklistDates();
            KITDataManager::shared()->updateSpotlightIndex();
        });
        main.async([] { KITDataManager::shared()->updateShortcutItemsOnMainActor(); });
    }
}

std::vector<std::string> KITCoreDataHelper::SyncDelegate::globalIdentifiers(
    plat::sync::Ensemble&, const std::vector<plat::store::ObjectPtr>& objects) {
    std::vector<std::string> ids;
    ids.reserve(objects.size());
    for (const auto& o : objects) ids.push_back(o ? uuidOf(o) : std::string());
    return ids;
}

bool KITCoreDataHelper::SyncDelegate::mayMergedChangesBeSaved(plat::sync::Ensemble&,
                                                              const plat::store::ContextPtr& savingContext,
                                                              const plat::store::ContextPtr&) {
    APPLOG_DEBUG("ensemble shouldSaveMergedChangesInManagedObjectContext");
    Noted noted;
    savingContext->performAndWait([&] {
        foldDuplicateAmountRows(savingContext);
        const plat::store::ChangeSet changes = savingContext->pendingChanges();
        std::ostringstream inserted;
        for (const auto& o : changes.inserted) {
            inserted << o->entityName() << ' ' << uuidOf(o) << "; ";
            if (o->entityName() == HolidayList::kEntityName) noted.lists.push_back({uuidOf(o), false});
        }
        noted.inserted = inserted.str();
        for (const auto& o : changes.updated)
            if (o->entityName() == HolidayList::kEntityName) noted.lists.push_back({uuidOf(o), true});
        for (const auto& o : changes.deleted)
            if (o->entityName() == HolidayList::kEntityName) {
                noted.listsDeleted = true;
                if (auto u = uuidOf(o); !u.empty()) noted.deletedUuids.push_back(u);
            }
    });
    APPLOG_DEBUG("inserted objects: {}", noted.inserted);
    std::lock_guard lock(mutex_);
    noted_ = std::move(noted);
    return true;
}

bool KITCoreDataHelper::SyncDelegate::savingMergedChangesFailed(plat::sync::Ensemble&,
                                                                const plat::store::ContextPtr& savingContext,
                                                                const Error& error, const plat::store::ContextPtr&) {
    APPLOG_ERROR("ensemble didFailToSaveMergedChangesInManagedObjectContext: {}", describe(error));
    printInserted(savingContext);
    return false;
}

// ---- availability ----

void KITCoreDataHelper::setICloudAvailabilityCheck(ICloudAvailabilityCheck check) {
    std::lock_guard lock(availabilityCheckMutex);
    installedAvailabilityCheck() = std::move(check);
}

void KITCoreDataHelper::checkICloudAvailability(std::function<void(bool)> completion) {
    KIT_ASSERT_MAIN_THREAD();
    ICloudAvailabilityCheck check;
    {
        std::lock_guard lock(availabilityCheckMutex);
        check = installedAvailabilityCheck();
    }
    if (check) {
        check([completion = std::move(completion)](bool available) {
            APPLOG_DEBUG("{}", available ? "iCloud available" : "iCloud not available");
            if (completion) completion(available);
        });
        return;
    }
    // The folder may sit on a slow or vanished mount: never looked at on the main thread.
    plat::rt::dispatchGlobal([completion = std::move(completion)] {
        const fs::path folder = plat::rt::paths::syncFolder();
        const bool available = plat::sync::FolderFileSystem::make(folder) != nullptr;
        plat::rt::MainQueue::shared().async([completion, available, folder] {
            if (available)
                APPLOG_DEBUG("iCloud available at: {}", folder.string());
            else
                APPLOG_DEBUG("iCloud not available");
            if (completion) completion(available);
        });
    });
}

void KITCoreDataHelper::handleICloudAvailability(bool available, bool showAlert) {
    KIT_ASSERT_MAIN_THREAD();
    auto& defaults = plat::rt::UserDefaults::standard();
    if (available) {
        const bool on = iCloudSwitchOn();
        defaults.setBool(on, kICloudWasOnKey);
        defaults.synchronize();
        if (!on) return;
        if (!ensembleReady_) setUpEnsemble();
        if (!ensembleReady_) return;
        syncWithICloud(false);
        return;
    }
    const bool wasOn = defaults.boolForKey(kICloudWasOnKey);
    if (wasOn || defaults.boolForKey(kICloudOnKey) || showAlert)
        APPLOG_WARN("iCloud is not available{}: synchronisation is off", wasOn ? " any more" : "");
    if (wasOn || showAlert)
        KITSyncPresenter::shared()->showAlert(
            localizedString("TXT_INFO"),
            localizedString(wasOn ? "TXT_ICLOUD_OFF_WAS_ON" : "TXT_ICLOUD_NOT_AVAILABLE_CHECK_DEVICE_SETTINGS"));
    defaults.setBool(false, kICloudOnKey);
    defaults.synchronize();
    defaults.setBool(false, kICloudWasOnKey);
    defaults.synchronize();
}

void KITCoreDataHelper::setUpEnsemble() {
    // The model is compiled in; the folder is the one thing that may be missing.
    auto fileSystem = plat::sync::FolderFileSystem::make(plat::rt::paths::syncFolder());
    if (!fileSystem) {
        APPLOG_WARN("sync: the sync folder {} cannot be used", plat::rt::paths::syncFolder().string());
        return;
    }
    auto made =
        plat::sync::Ensemble::make(kEnsembleIdentifier, appGroupStoreURL(), loadKitbagModel(), fileSystem, stack_);
    if (!made) {
        // Nothing registered: the next availability answer tries again.
        APPLOG_ERROR("sync: no ensemble for {}", appGroupStoreURL().string());
        return;
    }
    ensemble_ = std::move(made);
    if (!syncDelegate_) syncDelegate_ = std::make_shared<SyncDelegate>();
    ensemble_->setDelegate(syncDelegate_);
    auto& cloud = plat::rt::CloudKeyValueStore::shared();
    cloud.setBool(true, kICloudDataStoredKey);
    cloud.synchronize();
    // Only this store's engine: another ensemble in the process (a tool, a test's second home) must
    // not drive this store's merges.
    auto& center = plat::rt::NotificationCenter::defaultCenter();
    localSaveObservation_ = center.addObserver(
        plat::sync::kMonitoredContextDidSave,
        [](const plat::rt::Notification&) {
            plat::rt::MainQueue::shared().async([] { KITCoreDataHelper::shared().syncWithICloud(false); });
        },
        ensemble_.get());
    downloadObservation_ = center.addObserver(
        plat::sync::kCloudFilesDidDownload,
        [](const plat::rt::Notification&) {
            plat::rt::MainQueue::shared().async([] { KITCoreDataHelper::shared().syncWithICloud(true); });
        },
        ensemble_.get());
    ensembleReady_ = true;
}

// ---- sync requests ----

struct KITCoreDataHelper::PendingRequest {
    bool showProgress = false;
    std::vector<std::function<void()>> completions;
};

void KITCoreDataHelper::repeatSyncLater(double seconds, bool showProgress, std::function<void()> completion) {
    if (pendingRequest_) {
        // One repeat waits at a time; a later request goes with it.
        pendingRequest_->showProgress = pendingRequest_->showProgress || showProgress;
        pendingRequest_->completions.push_back(std::move(completion));
        return;
    }
    auto request = std::make_shared<PendingRequest>();
    request->showProgress = showProgress;
    request->completions.push_back(std::move(completion));
    pendingRequest_ = request;
    plat::rt::MainQueue::shared().after(seconds, [request] {
        auto& helper = KITCoreDataHelper::shared();
        if (helper.pendingRequest_ != request) return;  // dropped meanwhile
        helper.pendingRequest_.reset();
        helper.syncWithICloud(request->showProgress, joined(std::move(request->completions)));
    });
}

void KITCoreDataHelper::syncWithICloud(bool showProgress, std::function<void()> completion) {
    if (!plat::rt::MainQueue::isMainThread()) {
        plat::rt::MainQueue::shared().async([showProgress, completion = std::move(completion)]() mutable {
            KITCoreDataHelper::shared().syncWithICloud(showProgress, std::move(completion));
        });
        return;
    }
    auto finish = [&] {
        if (completion) completion();
    };
    // Switched off: a detached store stays detached until the switch goes on again.
    if (!ensemble_ || !ensembleReady_ || !iCloudSwitchOn()) return finish();
    if (attaching_) {
        attachCompletions_.push_back(std::move(completion));
        return;
    }
    if (ensemble_->isAttached()) {
        // A merge already running (ours, or one the attach started) may have read the folder before
        // what this request is about arrived: the request waits for it and runs after, not dropped.
        if (mergeStarted_ || ensemble_->isMerging()) {
            repeatSyncLater(kBusyRepeatSeconds, showProgress, std::move(completion));
            return;
        }
        mergeStarted_ = true;
        APPLOG_DEBUG("start merging");
        double startTime = -1;  // no toast
        auto presenter = KITSyncPresenter::shared();
        if (showProgress && presenter->isNetworkReachable()) {
            presenter->showToast(localizedString("TXT_ICLOUD_SYNC"), kToastDuration);
            startTime = plat::rt::MainQueue::shared().now();
        }
        ensemble_->merge([showProgress, completion = std::move(completion), startTime](const std::optional<Error>& e) {
            plat::rt::MainQueue::shared().async([e, showProgress, completion, startTime] {
                KITCoreDataHelper::shared().mergeFinished(e, showProgress, completion, startTime);
            });
        });
        return;
    }
    APPLOG_DEBUG("start attaching");
    attaching_ = true;
    attachCompletions_.push_back(std::move(completion));
    const bool quiet = std::exchange(quietAttach_, false);
    if (!quiet) KITSyncPresenter::shared()->showProgress(localizedString("TXT_PREPARE_ICLOUD_SYNC"));
    ensemble_->attach([quiet](const std::optional<Error>& e) {
        auto& helper = KITCoreDataHelper::shared();
        helper.attaching_ = false;
        helper.attachFinished(e, joined(std::exchange(helper.attachCompletions_, {})), quiet);
    });
}

namespace {

// What the user reads when the set-up failed: its cause and what to do, in the app's language.
std::string attachFailureText(const Error& error) {
    switch (error.cause) {
        case plat::sync::Cause::diskFull: return localizedString("TXT_SYNC_SETUP_DISK_FULL");
        case plat::sync::Cause::noPermission: return localizedString("TXT_SYNC_SETUP_NO_PERMISSION");
        case plat::sync::Cause::noFolder: return localizedString("TXT_ICLOUD_NOT_AVAILABLE_CHECK_DEVICE_SETTINGS");
        case plat::sync::Cause::other: break;
    }
    return localizedString("TXT_SYNC_SETUP_FAILED") + "\n\n(" + error.message + ")";
}

}  // namespace

void KITCoreDataHelper::retryAttachLater() {
    // Tried with the store's own writes that wait for room: every few seconds, and at once after a
    // write of the store went through. The attach's end says whether it is done (attachFinished).
    stack_->roomRetry().add(kAttachRoomName, [] {
        auto& helper = KITCoreDataHelper::shared();
        // Switched off or attached meanwhile: nothing is left to retry.
        if (!helper.ensemble_ || !helper.ensembleReady_ || !iCloudSwitchOn() || helper.ensemble_->isAttached())
            return plat::store::RoomRetry::Outcome::done;
        if (!helper.attaching_) {
            helper.quietAttach_ = true;
            helper.syncWithICloud(false);
        }
        return plat::store::RoomRetry::Outcome::stillFull;
    });
}

void KITCoreDataHelper::attachFinished(const std::optional<Error>& error, std::function<void()> completion,
                                       bool quiet) {
    APPLOG_DEBUG("attaching finished");
    if (!quiet) KITSyncPresenter::shared()->hideProgress();
    if (error) {
        APPLOG_ERROR("Error attaching: {}", describe(*error));
        // A full disk: the set-up finishes by itself once there is space again; the user heard why.
        const bool retry = error->cause == plat::sync::Cause::diskFull;
        if (!(quiet && retry))
            KITSyncPresenter::shared()->showAlert(localizedString("TXT_PREPARE_ICLOUD_SYNC"),
                                                  attachFailureText(*error));
        if (retry)
            retryAttachLater();
        else
            stack_->roomRetry().remove(kAttachRoomName);
        if (completion) completion();
        return;
    }
    stack_->roomRetry().remove(kAttachRoomName);
    if (!iCloudSwitchOn()) {
        // Switched off while the attach ran: the detach found nothing to detach then.
        detachStoreFromICloud();
    } else {
        plat::rt::MainQueue::shared().after(
            kMergeAfterAttachSeconds, [completion] { KITCoreDataHelper::shared().syncWithICloud(true, completion); });
    }
    if (completion) completion();
}

void KITCoreDataHelper::mergeFinished(const std::optional<Error>& error, bool showProgress,
                                      std::function<void()> completion, double startTime) {
    APPLOG_DEBUG("merge finished");
    auto presenter = KITSyncPresenter::shared();
    auto& main = plat::rt::MainQueue::shared();
    if (showProgress) {
        // The loop's clock may start at 0, so "no toast" is a negative start.
        const double elapsed = startTime < 0 ? 0 : main.now() - startTime;
        APPLOG_DEBUG("Merge time: {}", elapsed);
        if (startTime >= 0 && elapsed < kMinimumToastSeconds)
            main.after(kMinimumToastSeconds - elapsed, [] { KITSyncPresenter::shared()->hideAllToasts(); });
        else
            presenter->hideAllToasts();
    }
    if (error) {
        APPLOG_ERROR("Error in merge: {}", describe(*error));
        if (isRetryable(*error)) {
            repeatSyncLater(kRetrySeconds, showProgress, completion);
        } else {
            if (error->domain == plat::sync::kErrorDomain && error->code == plat::sync::kErrorMultiple) {
                std::string all;
                for (const auto& e : error->errors) all += (all.empty() ? "" : "; ") + describe(e);
                APPLOG_ERROR("Multiple errors: {}", all);
            }
            presenter->showToast(localizedString("TXT_ICLOUD_MERGE_ERROR") + " (" + std::to_string(error->code) + ")",
                                 kToastDuration);
            main.after(kErrorToastSeconds, [] { KITSyncPresenter::shared()->hideAllToasts(); });
        }
    }
    if (completion) completion();
    plat::rt::NotificationCenter::defaultCenter().post(KITCoreDataHelperMergeFinishedNotification);
    mergeStarted_ = false;
}

// ---- switching off, the background, the loader's end ----

void KITCoreDataHelper::detachStoreFromICloud() {
    KIT_ASSERT_MAIN_THREAD();
    if (!ensemble_) return;
    if (!ensemble_->isAttached()) {
        APPLOG_DEBUG("detach: the store is not attached");
        return;
    }
    ensemble_->detach([](const std::optional<Error>&) { APPLOG_DEBUG("detached the store"); });
}

void KITCoreDataHelper::saveOnEnterBackground(std::function<void()> finished) {
    // The sync's completion runs after the attach and again after each merge: the background task
    // must end only once.
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto once = [done, finished = std::move(finished)] {
        if (!done->exchange(true) && finished) finished();
    };
    saveDefaultContextToPersistentStore([this, once](auto&&...) {
        if (iCloudSwitchOn())
            syncWithICloud(false, once);
        else
            once();
    });
}

void KITCoreDataHelper::startICloudSyncWhenSettingsReady(bool showAlert) {
    KIT_ASSERT_MAIN_THREAD();
    if (SettingsManager::shared().initDataRunning) {
        observeSettingsInitializedOnce();
        return;
    }
    checkICloudAvailability(
        [showAlert](bool available) { KITCoreDataHelper::shared().handleICloudAvailability(available, showAlert); });
}

void KITCoreDataHelper::observeSettingsInitializedOnce() {
    KIT_ASSERT_MAIN_THREAD();
    // Each registration would run the check once more at every posting: one is enough.
    if (settingsInitializedObservation_) return;
    settingsInitializedObservation_ = plat::rt::NotificationCenter::defaultCenter().addObserver(
        KitlistSettingsInitialized, [](const plat::rt::Notification& n) {
            // Consumed on the main thread, where it was made: of several postings in flight only the
            // first finds it and checks.
            auto consume = [n] {
                auto& helper = KITCoreDataHelper::shared();
                if (!helper.settingsInitializedObservation_) return;
                helper.settingsInitializedObservation_.reset();
                helper.onSettingsInitialized(n);
            };
            if (plat::rt::MainQueue::isMainThread())
                consume();
            else
                plat::rt::MainQueue::shared().async(std::move(consume));
        });
}

void KITCoreDataHelper::onSettingsInitialized(const plat::rt::Notification&) {
    plat::rt::MainQueue::shared().async([] { KITCoreDataHelper::shared().startICloudSyncWhenSettingsReady(false); });
}

void KITCoreDataHelper::resetSyncForTesting() {
    localSaveObservation_.reset();
    downloadObservation_.reset();
    if (ensemble_) ensemble_->waitUntilIdle();
    ensemble_.reset();
    ensembleReady_ = false;
    mergeStarted_ = false;
    attaching_ = false;
    quietAttach_ = false;
    if (stack_) stack_->roomRetry().remove(kAttachRoomName);
    attachCompletions_.clear();
    pendingRequest_.reset();
    settingsInitializedObservation_.reset();
}
