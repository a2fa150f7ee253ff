// The daily automatic backup in a process of its own, for the kill test.
//   backup_child seed <home> <n>   stores n saved lists, each planning one item
//   backup_child start <home> [hold]  triggers the daily backup as a start does and lets its wait
//                                  pass; prints "waiting" once the backup waits (with "hold" it then
//                                  waits to be killed) and "dated" once its date is stored
//   backup_child state <home>      prints "<days from the stored date to today or none> <incomplete 0/1>
//                                  <the most list files of one backup folder>"
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "app/app_delegate.h"
#include "archive/sync_manager.h"
#include "foundation/calendar_date.h"
#include "foundation/settings_manager.h"
#include "model/category_dao.h"
#include "model/core_data_helper.h"
#include "model/entry_dao.h"
#include "model/holiday_list_dao.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/paths.h"
#include "platform/runtime/user_defaults.h"

namespace fs = std::filesystem;

namespace {

std::size_t mostListFilesInABackup() {
    std::size_t most = 0;
    std::error_code ec;
    for (fs::directory_iterator it(plat::rt::paths::documents(), ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->path().filename().string().starts_with(KITArchiveSyncManager::kBackupFolderPrefix)) continue;
        std::size_t files = 0;
        std::error_code inner;
        for (fs::directory_iterator f(it->path(), inner), e; !inner && f != e; f.increment(inner))
            files += f->path().extension() == KITArchiveSyncManager::kListArchiveExtension;
        most = std::max(most, files);
    }
    return most;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string mode = argv[1];
    plat::rt::paths::setHomeOverride(argv[2]);
    plat::rt::UserDefaults::resetForTesting();
    auto& queue = plat::rt::MainQueue::shared();
    queue.bindToCurrentThread();
    queue.setVirtualClock(true);
    // The store prints as it opens; only this program's lines reach the test.
    std::FILE* console = ::fdopen(::dup(1), "w");
    std::freopen("/dev/null", "w", stdout);
    KITCoreDataHelper::shared().setupCoreDataStack();
    KITSyncManager::install(std::make_shared<KITArchiveSyncManager>());
    auto& defaults = plat::rt::UserDefaults::standard();

    if (mode == "seed" && argc > 3) {
        const int n = std::stoi(argv[3]);
        auto category = CategoryDAO::createCategory("Gear");
        for (int i = 0; i < n; ++i) {
            auto list = HolidayListDAO::createList();
            list->setName("Trip " + std::to_string(i));
            list->setShouldBeSaved(true);
            auto item = EntryDAO::createEntry("Thing " + std::to_string(i), category, std::nullopt);
            list->addSelectedEntriesObject(item);
        }
        return KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait() ? 0 : 1;
    }
    if (mode == "state") {
        const auto last = defaults.dateForKey(KITLastAutomaticBackupDateKey);
        const std::string days = last ? std::to_string(Dates::daysUntilDate(*last, Dates::today())) : "none";
        std::fprintf(console, "%s %d %zu\n", days.c_str(), defaults.boolForKey(KITLastAutomaticBackupIncompleteKey),
                     mostListFilesInABackup());
        return 0;
    }
    if (mode != "start") return 2;
    SettingsManager::shared().setAutomaticBackupsEnabled(true);
    auto delegate = std::make_shared<KitbagAppDelegate>();
    delegate->triggerAutomaticBackup();
    std::fprintf(console, "waiting\n");
    std::fflush(console);
    if (argc > 3 && std::string(argv[3]) == "hold")
        for (;;) ::pause();
    queue.advance(KitbagAppDelegate::kBackupDelaySeconds + 0.01);
    std::fprintf(console, "%s\n", defaults.dateForKey(KITLastAutomaticBackupDateKey) ? "dated" : "undated");
    std::fflush(console);
    return 0;
}
