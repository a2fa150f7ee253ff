// kitlist-seed-tap-home: writes the home the tap timing is measured on (bench/tap_home.h: 10,000 items,
// 300 lists of 50 planned items, "Big trip" of 5,000 and "Small trip" of 20 planned items) into the
// store of the data folder $KITLIST_HOME. As at a first start the settings are migrated; the welcome
// pages, the count-mode question and the fully-packed hint count as seen, the circles count packed
// pieces up, and the pack screen's groups start open, so a list opens straight onto its item rows.
#include <cstdio>

#include "bench/tap_home.h"
#include "foundation/settings_manager.h"
#include "model/core_data_helper.h"
#include "model/settings_migration.h"
#include "platform/runtime/main_queue.h"

int main() {
    plat::rt::MainQueue::shared().bindToCurrentThread();
    auto& store = KITCoreDataHelper::shared();
    store.setupCoreDataStack();
    if (!store.storeReady()) {
        std::fprintf(stderr, "kitlist-seed-tap-home: the store could not be opened\n");
        return 1;
    }
    SettingsMigration::initializeSettings(SettingsManager::shared());
    SettingsManager::shared().setPackGroupExpandMode(1);
    // The circles count the packed pieces up to a check mark: every tap on an item not fully packed
    // shows a change.
    SettingsManager::shared().setPackItemCountMode(1);
    bench::TapHome home;
    const bool saved = bench::buildTapHome({}, home);
    bench::markFirstStartSeen();
    store.saveAndCleanUpForTermination();
    plat::rt::MainQueue::shared().runUntilIdle();
    if (!saved) {
        std::fprintf(stderr, "kitlist-seed-tap-home: the home could not be saved\n");
        return 1;
    }
    std::printf("seeded the tap home\n");
    return 0;
}
