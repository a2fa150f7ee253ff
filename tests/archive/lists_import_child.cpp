// The all-lists import in a process of its own, for the kill test.
//   lists_import_child import <home> <file.kitl>   imports the file on the real clock; prints "started"
//                                                  once the import runs, "turn" after each turn of the
//                                                  loop and "done" at its end
//   lists_import_child count <home>                prints how many saved lists the store holds
//   lists_import_child backup <home> <files>       makes six lists when the store has none, then
//                                                  backs them all up and is killed (SIGKILL) as it
//                                                  starts the list archive number <files> (0 first);
//                                                  prints "done" when the backup ended before
//   lists_import_child backups <home>              prints each listed backup's number of lists, one
//                                                  a line, then "hidden <n>": the entries of the
//                                                  documents that start with a dot
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <signal.h>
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
    if (mode == "backup" && argc >= 4) {
        // Killed as it starts the chosen list archive: a crash or a kill -9 at that moment.
        class KilledPartWay : public KITArchiveSyncManager {
        public:
            explicit KilledPartWay(int files) : files_(files) {}
            std::optional<std::string> writeListArchive(const HolidayListPtr& list, const std::string& path,
                                                        bool overwrite) override {
                if (written_++ == files_) ::kill(::getpid(), SIGKILL);
                return KITArchiveSyncManager::writeListArchive(list, path, overwrite);
            }

        private:
            int files_;
            int written_ = 0;
        };
        if (HolidayListDAO::fetchAllLists().empty()) {
            for (int i = 0; i < 6; ++i) {
                auto list = HolidayListDAO::createList(KITCoreDataHelper::shared().defaultContext());
                list->setName("Trip " + std::to_string(i));
                list->setShouldBeSaved(true);
            }
            KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait();
        }
        auto manager = std::make_shared<KilledPartWay>(std::stoi(argv[3]));
        KITSyncManager::install(manager);
        std::fprintf(console, manager->backupAllLists() ? "done\n" : "failed\n");
        return 0;
    }
    if (mode == "backups") {
        auto manager = std::make_shared<KITArchiveSyncManager>();
        for (const std::string& folder : manager->backupFolderPaths())
            std::fprintf(console, "%zu\n", manager->loadBackupLists(folder).size());
        int hidden = 0;
        for (const auto& entry : std::filesystem::directory_iterator(plat::rt::paths::documents()))
            hidden += entry.path().filename().string().starts_with(".") ? 1 : 0;
        std::fprintf(console, "hidden %d\n", hidden);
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
