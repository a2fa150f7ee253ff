#pragma once
// The lists overview's first start and its imports through the Host: recording stand-ins for the
// takeover, the cloud check, the link helper, the list-archive manager and the file-hosting client,
// and control over when the shipped-data loader runs.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base_screens/import_link_helper.h"
#include "base_screens/pending_url.h"
#include "foundation/extension_services.h"
#include "foundation/settings_version.h"
#include "foundation/ui/reachability.h"
#include "lists/dropbox_list_chooser.h"
#include "model/kitlist_pro_data_initializer.h"
#include "model/settings_migration.h"
#include "model/sync_services.h"
#include "platform/runtime/cloud_store.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/operation_queue.h"
#include "support/lists/lists_fixture.h"

namespace liststest {

class RecordingTakeover : public KITFreeToProExportManager {
public:
    explicit RecordingTakeover(std::function<void(const std::string&)> record) : record_(std::move(record)) {}
    void askForImportFromFreeApp(bool force) override {
        record_(std::string("askForImportFromFreeApp(") + (force ? "YES" : "NO") + ")");
    }

private:
    std::function<void(const std::string&)> record_;
};

// Records what reaches the link helper of every screen made meanwhile.
struct LinkHelperLog {
    std::vector<std::string> urls;
};

class RecordingLinkHelper : public KITImportLinkHelper {
public:
    explicit RecordingLinkHelper(std::shared_ptr<LinkHelperLog> log) : log_(std::move(log)) {}
    void handleURL(const std::string& url) override { log_->urls.push_back(url); }

private:
    std::shared_ptr<LinkHelperLog> log_;
};

// The archive manager of the start-up, reading list archives as every manager does; counts the reads
// (those off the main thread open the bytes there) and notes whether one was on the main thread.
class CountingSyncManager : public KITSyncManager {
public:
    bool backupAllLists() override { return true; }
    bool backupList(const std::shared_ptr<HolidayList>&) override { return false; }
    std::optional<KITPackListImportResult> decodeListArchive(std::span<const std::uint8_t> bytes) override {
        ++reads;
        return KITSyncManager::decodeListArchive(bytes);
    }
    std::shared_ptr<plat::coding::Decoder> openListArchive(std::span<const std::uint8_t> bytes) const override {
        ++reads;
        if (plat::rt::MainQueue::isMainThread()) openedOnMainThread = true;
        return KITSyncManager::openListArchive(bytes);
    }
    mutable std::atomic<int> reads = 0;
    mutable std::atomic<bool> openedOnMainThread = false;
};

class LinkedFileHosting : public KITDropboxClient {
public:
    bool linked = false;
    bool hasAuthorizedClient() const override { return linked; }
};

class StartTest : public ListsScreenTest {
protected:
    StartTest() {
        auto log = services.log;
        KITFreeToProExportManager::install(
            std::make_shared<RecordingTakeover>([log](const std::string& call) { log->record(call); }));
        KITCoreDataHelper::setICloudAvailabilityCheck([log](std::function<void(bool)> completion) {
            log->record("checkICloudAvailability");
            plat::rt::MainQueue::shared().async([completion] { completion(false); });
        });
        KITImportLinkHelper::setFactory([links = links] { return std::make_shared<RecordingLinkHelper>(links); });
        KITSyncManager::install(archives);
        KITDropboxClient::install(fileHosting);
        VQCommonUtils::setReachabilityFlagsProvider(
            [this]() -> std::optional<ReachabilityFlags> { return online ? reachability_flag::reachable : 0u; });
        plat::rt::CloudKeyValueStore::resetForTesting();
    }
    ~StartTest() override {
        // A load still held ends here, so that nothing of it reaches the next test.
        auto& settings = SettingsManager::shared();
        if (settings.initDataRunning || settings.initializerOpQueue) {
            if (settings.initializerOpQueue) settings.initializerOpQueue->resume();
            SettingsMigration::declineDataInitialization(settings);
        }
        stage.host.settle();
        KITFreeToProExportManager::install(nullptr);
        KITCoreDataHelper::setICloudAvailabilityCheck(nullptr);
        KITImportLinkHelper::setFactory(nullptr);
        KITSyncManager::install(nullptr);
        KITDropboxClient::install(nullptr);
        installListChooserFactory(nullptr);
        VQCommonUtils::setReachabilityFlagsProvider({});
    }

    // A fresh installation: no welcome pages yet, the shipped inventory never loaded.
    void freshInstallation() {
        plat::rt::UserDefaults::standard().removeObjectForKey(KITWelcomeScreenShownKey);
        SettingsManager::shared().settingsVersionInitializedInThisSession = KITS_FRESH_INSTALL;
    }
    // The loader the overview starts waits until finishLoader(): its queue is there already, held.
    void holdLoader() {
        auto queue = std::make_shared<plat::rt::OperationQueue>();
        queue->suspend();
        SettingsManager::shared().initializerOpQueue = queue;
    }
    // The held loader fills the inventory from the shipped file and ends; its end reaches the screen.
    void finishLoader() {
        auto queue = SettingsManager::shared().initializerOpQueue;
        ASSERT_TRUE(queue);
        queue->addOperation(std::make_shared<KitlistProDataInitializer>(KITS_FRESH_INSTALL));
        queue->resume();
        queue->waitUntilAllOperationsAreFinished();
        stage.host.settle();
    }
    void postLink(const std::string& url) {
        plat::rt::NotificationCenter::defaultCenter().post(KitlistURLReceived, nullptr,
                                                           {{PendingURL::userInfoKey, url}});
        stage.host.settle();
    }
    bool ignoringTouches() { return stage.host.app().isIgnoringInteractionEvents(); }

    std::shared_ptr<LinkHelperLog> links = std::make_shared<LinkHelperLog>();
    std::shared_ptr<CountingSyncManager> archives = std::make_shared<CountingSyncManager>();
    std::shared_ptr<LinkedFileHosting> fileHosting = std::make_shared<LinkedFileHosting>();
    bool online = true;
};

}  // namespace liststest
