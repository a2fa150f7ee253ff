// kitlist-sync-peer: the other home of the browser journey's sync block, on the data folder
// $KITLIST_HOME and the sync folder $KITLIST_SYNC_DIR.
//
//   kitlist-sync-peer on        switches sync on in the home's settings (before kitlist starts there)
//   kitlist-sync-peer add-item  attaches the home, takes in what the other homes wrote, plans the new
//                               item "Sync socks" in the list "seed-city" and writes it out
//   kitlist-sync-peer delete-list  the same start, then deletes the list "seed-city" and writes that out
//
// Exit status 0 when done; 1 with a message otherwise.
#include <cstdio>
#include <string_view>

#include "model/core_data_helper.h"
#include "model/entry.h"
#include "model/entry_amount.h"
#include "model/holiday_list.h"
#include "model/holiday_list_dao.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/paths.h"
#include "platform/runtime/user_defaults.h"
#include "platform/store/store.h"
#include "support/model/model_test_services.h"

namespace {

int failed(const char* why) {
    std::fprintf(stderr, "kitlist-sync-peer: %s\n", why);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    plat::rt::paths::ensureCreated();
    auto& defaults = plat::rt::UserDefaults::standard();
    if (mode == "on") {
        defaults.setBool(true, "iCloudOn");
        defaults.synchronize();
        return 0;
    }
    if (mode != "add-item" && mode != "delete-list") return failed("usage: kitlist-sync-peer on|add-item|delete-list");

    auto& queue = plat::rt::MainQueue::shared();
    queue.bindToCurrentThread();
    queue.setVirtualClock(true);
    // The bridge, the backups and the other services the app installs are not wanted here: recorders
    // stand in for them, so that the model's calls are not wiring faults.
    testing_support::ModelTestServices services;

    auto& store = KITCoreDataHelper::shared();
    store.setupCoreDataStack();
    if (!store.storeReady()) return failed("the store could not be opened");
    int merges = 0;
    auto observation = plat::rt::NotificationCenter::defaultCenter().addObserver(
        KITCoreDataHelperMergeFinishedNotification, [&merges](const plat::rt::Notification&) { ++merges; });
    // Runs the engine and the (virtual) clock until `wanted` merges have ended.
    auto runUntil = [&](int wanted) {
        for (int i = 0; i < 100 && merges < wanted; ++i) {
            if (auto e = store.ensemble()) e->waitUntilIdle();
            queue.runUntilIdle();
            queue.advance(0.5);
        }
        return merges >= wanted;
    };

    defaults.setBool(true, "iCloudOn");
    defaults.synchronize();
    store.handleICloudAvailability(true, false);
    if (!store.ensembleReady()) return failed("the sync folder cannot be used");
    if (!runUntil(1)) return failed("the first merge did not end");

    auto list = HolidayListDAO::findListByUuid(std::string("seed-city"));
    if (!list) return failed("the list seed-city did not arrive");
    auto context = store.defaultContext();
    if (mode == "delete-list") {
        context->deleteObject(list);
        if (!store.saveDefaultContextToPersistentStoreAndWait()) return failed("the deletion could not be saved");
        store.syncWithICloud(false);
        if (!runUntil(2)) return failed("the deletion was not written out");
        if (auto e = store.ensemble()) e->waitUntilIdle();
        std::puts("seed-city deleted");
        return 0;
    }
    auto socks = context->insert<Entry>();
    socks->setEnglishName(std::string("Sync socks"));
    socks->setUuid(std::string("sync-socks"));
    socks->setShouldBeSaved(true);
    for (const auto& planned : list->selectedEntries()) {
        if (planned->category()) {
            socks->setCategory(planned->category());
            break;
        }
    }
    list->addSelectedEntriesObject(socks);
    auto row = context->insert<EntryAmount>();
    row->setUuid(std::string("sync-amount-socks"));
    row->setAmount(1);
    row->setAmountPacked(0);
    row->setEntry(socks);
    list->addEntryAmountsObject(row);
    if (!store.saveDefaultContextToPersistentStoreAndWait()) return failed("the item could not be saved");
    store.syncWithICloud(false);
    if (!runUntil(2)) return failed("the item was not written out");
    if (auto e = store.ensemble()) e->waitUntilIdle();
    std::puts("Sync socks written");
    return 0;
}
