// The all-lists import in a process of its own, for the kill test.
//   lists_import_child import <home> <file.kitl>   imports the file on the real clock; prints "started"
//                                                  once the import runs, "turn" after each turn of the
//                                                  loop and "done" at its end
//   lists_import_child count <home>                prints how many saved lists the store holds
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "archive/sync_manager.h"
#include "model/core_data_helper.h"
#include "model/holiday_list_dao.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/paths.h"
#include "platform/runtime/user_defaults.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string mode = argv[1];
    plat::rt::paths::setHomeOverride(argv[2]);
    plat::rt::UserDefaults::resetForTesting();
    auto& queue = plat::rt::MainQueue::shared();
    queue.bindToCurrentThread();
    queue.setVirtualClock(false);
    // The store prints as it opens; only this program's lines reach the test.
    std::FILE* console = ::fdopen(::dup(1), "w");
    std::freopen("/dev/null", "w", stdout);
    KITCoreDataHelper::shared().setupCoreDataStack();
    if (mode == "count") {
        std::fprintf(console, "%zu\n", HolidayListDAO::fetchAllLists().size());
        return 0;
    }
    if (mode != "import" || argc < 4) return 2;
    std::ifstream in(argv[3], std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    KITSyncManager::install(std::make_shared<KITArchiveSyncManager>());
    KITSyncManager::shared()->importListsArchive(std::move(bytes), nullptr, [&queue, console] {
        std::fprintf(console, "done\n");
        std::fflush(console);
        queue.quit();
    });
    std::fprintf(console, "started\n");
    std::fflush(console);
    // One line per turn of the loop that ran work: the test kills the process after some of them.
    queue.setTurnObserver([console] {
        std::fprintf(console, "turn\n");
        std::fflush(console);
    });
    queue.run();
    return 0;
}
