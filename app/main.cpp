// kitlist: the app. Start-up runs in the order the app depends on: logging first, then the data
// folders, the store, the settings (migrated from the stored settings version) and, on a fresh
// install or an old one, the shipped inventory. Screens join here as they are built.
#include <cstdio>

#include "foundation/logging.h"
#include "foundation/settings_manager.h"
#include "foundation/settings_version.h"
#include "model/core_data_helper.h"
#include "model/entry_dao.h"
#include "model/settings_migration.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/paths.h"

int main(int argc, char** argv) {
    auto& loop = plat::rt::MainQueue::shared();
    loop.bindToCurrentThread();
    Logger::setupLogging();
    plat::rt::paths::ensureCreated();

    KITCoreDataHelper& store = KITCoreDataHelper::shared();
    store.setupCoreDataStack();
    loop.runUntilIdle();
    const bool opened = store.storeReady();
    std::printf("Kitlist data folder: %s\n", plat::rt::paths::home().c_str());
    std::printf("Store: %s (%s)\n", KITCoreDataHelper::appGroupStoreURL().c_str(),
                opened ? "open" : "could not be opened");
    if (!opened) return 1;

    SettingsManager* settings = &SettingsManager::shared();
    SettingsMigration::initializeSettings(*settings);
    loop.runUntilIdle();

    // The lists overview starts the shipped-data work; until it exists, start-up does.
    auto done = plat::rt::NotificationCenter::defaultCenter().addObserver(
        KitlistSettingsInitialized, [&loop](const plat::rt::Notification&) { loop.quit(); });
    if (SettingsMigration::startDataInitializationIfNeeded(*settings)) {
        std::printf("Loading the shipped inventory...\n");
        loop.run();
    }
    loop.runUntilIdle();

    std::printf("Settings version: %lld\n",
                static_cast<long long>(SettingsMigration::storedSettingsVersion(*settings)));
    std::printf("Items in the inventory: %zu\n", EntryDAO::fetchVisibleEntries().size());

    store.saveAndCleanUpForTermination();
    loop.runUntilIdle();
    return 0;
}
