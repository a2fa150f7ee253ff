#include <cstdio>

#include "platform/runtime/main_queue.h"
#include "platform/runtime/paths.h"

int main(int argc, char** argv) {
    plat::rt::MainQueue::shared().bindToCurrentThread();
    plat::rt::paths::ensureCreated();
    std::printf("Kitlist data folder: %s\n", plat::rt::paths::home().c_str());
    return 0;
}
