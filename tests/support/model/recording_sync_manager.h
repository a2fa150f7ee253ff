#pragma once
// A recording stand-in for the archive and backup manager. It writes its calls into a ServiceCallLog,
// so a test sees them in order with the bridge's and the search index's calls. Install it with
// InstalledRecordingSyncManager; its end puts the do-nothing manager back.
#include <memory>
#include <string>

#include "model/holiday_list.h"
#include "model/sync_services.h"
#include "platform/runtime/main_queue.h"
#include "support/foundation/recording_extension_services.h"

namespace testing_support {

class RecordingSyncManager : public KITSyncManager {
public:
    explicit RecordingSyncManager(std::shared_ptr<ServiceCallLog> log) : log_(std::move(log)) {}

    // Recorded as "backupAllLists", or "backupAllLists off main" when called on another thread (where
    // the real manager returns without a backup); answers `backupAllListsResult` on the main thread.
    bool backupAllLists() override {
        const bool main = plat::rt::MainQueue::isMainThread();
        log_->record(main ? "backupAllLists" : "backupAllLists off main");
        return main && backupAllListsResult;
    }
    bool backupAllListsResult = true;

    // Recorded as "backupList " and the list's name; answers `backupListResult`.
    bool backupList(const std::shared_ptr<HolidayList>& list) override {
        log_->record("backupList " + (list ? list->name().value_or("") : std::string("<none>")));
        return backupListResult;
    }
    bool backupListResult = true;

private:
    std::shared_ptr<ServiceCallLog> log_;
};

class InstalledRecordingSyncManager {
public:
    explicit InstalledRecordingSyncManager(std::shared_ptr<ServiceCallLog> log)
        : manager(std::make_shared<RecordingSyncManager>(std::move(log))) {
        KITSyncManager::install(manager);
    }
    ~InstalledRecordingSyncManager() { KITSyncManager::install(nullptr); }
    InstalledRecordingSyncManager(const InstalledRecordingSyncManager&) = delete;
    InstalledRecordingSyncManager& operator=(const InstalledRecordingSyncManager&) = delete;

    const std::shared_ptr<RecordingSyncManager> manager;
};

}  // namespace testing_support
