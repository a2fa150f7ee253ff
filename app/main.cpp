// kitlist: the app. Start-up runs in the order the app depends on: logging first, then the data
// folders and the store; settings and screens join here as they are built.
#include <cstdio>

#include "foundation/logging.h"
#include "model/core_data_helper.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/paths.h"

int main(int argc, char** argv) {
    plat::rt::MainQueue::shared().bindToCurrentThread();
    Logger::setupLogging();
    plat::rt::paths::ensureCreated();

    KITCoreDataHelper& store = KITCoreDataHelper::shared();
    store.setupCoreDataStack();
    plat::rt::MainQueue::shared().runUntilIdle();
    const bool opened = store.storeReady;
    std::printf("Kitlist data folder: %s\n", plat::rt::paths::home().c_str());
    std::printf("Store: %s (%s)\n", KITCoreDataHelper::appGroupStoreURL().c_str(),
                opened ? "open" : "could not be opened");

    store.saveAndCleanUpForTermination();
    plat::rt::MainQueue::shared().runUntilIdle();
    return opened ? 0 : 1;
}
