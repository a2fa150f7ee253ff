#pragma once
// The services the model and the layers below it call, as recorders, each one only when the test has
// not installed its own: the foundation's, the archive manager (it writes no backups) and the sync
// presenter (it shows nothing; the network is reachable).
#include <memory>

#include "support/foundation/recording_extension_services.h"
#include "support/model/recording_sync_manager.h"
#include "support/model/recording_sync_presenter.h"
#include "support/service_check.h"

namespace testing_support {

class ModelTestServices : public FoundationTestServices {
public:
    ModelTestServices() : archives_(quietArchives(log)), presenter_(std::make_shared<RecordingSyncPresenter>()) {}

private:
    static std::shared_ptr<RecordingSyncManager> quietArchives(std::shared_ptr<ServiceCallLog> log) {
        auto manager = std::make_shared<RecordingSyncManager>(std::move(log));
        manager->backupAllListsResult = false;
        manager->backupListResult = false;
        return manager;
    }
    ScopedService<KITSyncManager> archives_;
    ScopedService<KITSyncPresenter> presenter_;
};

}  // namespace testing_support
