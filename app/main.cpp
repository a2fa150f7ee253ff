// kitlist: the app. Start-up runs in the order the app depends on: logging first, then the
// data folders; the store, settings and screens join here as they are built.
#include <cstdio>

#include "foundation/logging.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/paths.h"

int main(int argc, char** argv) {
    plat::rt::MainQueue::shared().bindToCurrentThread();
    Logger::setupLogging();
    plat::rt::paths::ensureCreated();
    std::printf("Kitlist data folder: %s\n", plat::rt::paths::home().c_str());
    return 0;
}
