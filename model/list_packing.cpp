#include "model/list_packing.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/extension_services.h"
#include "model/core_data_helper.h"
#include "model/entry.h"
#include "model/entry_amount.h"
#include "model/holiday_list.h"
#include "model/packed_counts.h"
#include "model/shared_utils.h"
#include "platform/runtime/invariant.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/text/environment.h"

namespace {

plat::store::Date packingNow() {
    using namespace std::chrono;
    return system_clock::time_point(
        duration_cast<system_clock::duration>(duration<double>(plat::text::Environment::now())));
}

bool gone(const std::shared_ptr<plat::store::ManagedObject>& object) { return !object || object->isDeleted(); }

}  // namespace

namespace {

void broadcastNow(const std::vector<std::shared_ptr<HolidayList>>& lists) {
    KITWormholeManager::shared()->sendPacklistsChangedAndDates(lists);
    KITDataManager::shared()->updateSpotlightIndex();
    plat::rt::MainQueue::shared().async([] { KITDataManager::shared()->updateShortcutItemsOnMainActor(); });
}

// The changes told later, gathered: main thread only.
struct PendingBroadcast {
    double delay = 0;
    std::vector<std::shared_ptr<HolidayList>> lists;  // in the order they first changed
    std::shared_ptr<plat::rt::DelayedTask> task;
};
PendingBroadcast& pending() {
    static PendingBroadcast p;
    return p;
}

}  // namespace

void setListChangeBroadcastDelay(double seconds) {
    KIT_ASSERT_MAIN_THREAD();
    pending().delay = seconds > 0 ? seconds : 0;
}

void flushListChangeBroadcast() {
    PendingBroadcast& p = pending();
    if (p.task) p.task->cancel();
    p.task.reset();
    if (p.lists.empty()) return;
    std::vector<std::shared_ptr<HolidayList>> lists = std::exchange(p.lists, {});
    // A list deleted meanwhile has nothing left to tell; the others' summaries still go out.
    std::erase_if(lists, [](const auto& list) { return gone(list); });
    broadcastNow(lists);
}

void broadcastPacklistChange(const std::shared_ptr<HolidayList>& list) {
    PendingBroadcast& p = pending();
    if (p.delay <= 0) {
        broadcastNow({list});
        return;
    }
    if (std::find(p.lists.begin(), p.lists.end(), list) == p.lists.end()) p.lists.push_back(list);
    if (!p.task) p.task = plat::rt::MainQueue::shared().afterCancellable(p.delay, [] { flushListChangeBroadcast(); });
}

void markListEditedAndSave(const std::shared_ptr<HolidayList>& list) {
    if (gone(list)) return;
    list->setLastEditDate(packingNow());
    list->setShouldBeSaved(true);
    // The list's own context: the default one in the app, whose save goes through the store helper.
    auto context = list->context();
    if (!context) return;
    auto& store = KITCoreDataHelper::shared();
    if (context == store.defaultContext()) {
        store.saveDefaultContextToPersistentStoreAndWait();  // a failure is logged there
        return;
    }
    std::string error;
    if (!context->saveToPersistentStoreAndWait(&error)) APPLOG_ERROR("saving the list failed: {}", error);
}

bool packEntryInList(const std::shared_ptr<Entry>& entry, const std::shared_ptr<HolidayList>& list, bool all) {
    if (gone(entry) || gone(list)) return false;
    if (!list->selectedEntriesContains(entry)) return false;

    const std::shared_ptr<EntryAmount> row = KITSharedUtils::amountRowOf(entry, list);
    const std::optional<std::int64_t> storedPacked = row ? row->amountPacked() : std::nullopt;
    const bool wasInPacked = list->packedEntriesContains(entry);
    // Taken first: the test may raise a packed 0 to 1, and the counts below are read after it.
    const bool wasFull = KITSharedUtils::isEntryFullyPacked(entry, list);

    bool result = false;
    bool nowInPacked = wasInPacked;
    bool changed = false;
    if (row) {
        const std::int64_t amount = row->amount().value_or(0);
        // Read after the test's repair. A ticked row of several pieces without a packed count has them
        // all packed, as every view reads it (packed_counts.h): a pack keeps it whole and writes the count.
        const std::optional<std::int64_t> packedCount = row->amountPacked();
        std::int64_t packed = packedCount.value_or(0);
        if (!packedCount && amount >= 2) packed = packedPiecesOf(row->amount(), packedCount, [&] { return wasFull; });
        std::int64_t newPacked = packed;
        if (all || (packed >= amount && amount >= 1)) {
            // Also a count above the amount (after a merge or a lowered amount): single packs could
            // never complete it otherwise.
            newPacked = amount;
        } else if (packed < amount) {
            newPacked = packed + 1;
        }
        result = newPacked == amount;
        nowInPacked = result;
        if (result && !wasInPacked) list->addPackedEntriesObject(entry);
        if (!result && wasInPacked) list->removePackedEntriesObject(entry);
        row->setAmountPacked(newPacked);
        changed = storedPacked != std::optional<std::int64_t>(newPacked);
    } else if (!wasInPacked) {
        list->addPackedEntriesObject(entry);
        nowInPacked = true;
        result = true;
    }
    changed = changed || nowInPacked != wasInPacked;

    // A "full" item can still change (a count missing, or above the amount): save whenever it did.
    if (!wasFull || changed) markListEditedAndSave(list);
    broadcastPacklistChange(list);
    return result;
}

std::shared_ptr<EntryAmount> findOrCreateEntryAmount(const std::shared_ptr<Entry>& entry,
                                                     const std::shared_ptr<HolidayList>& list) {
    if (gone(entry) || gone(list)) return nullptr;
    if (auto row = KITSharedUtils::amountRowOf(entry, list)) return row;
    // In the list's context (the default one in the app): a row links only objects of its own context.
    auto context = list->context();
    auto row = context ? context->insert<EntryAmount>() : nullptr;
    if (!row) {
        APPLOG_ERROR("could not create an amount row for {}", entry->description());
        return nullptr;
    }
    // Before the links: a row of neither item nor list gets a new UUID.
    row->setUuid(row->stableIdentifier());
    // Nothing of a new row is packed yet: every count and weight reads its packed pieces.
    row->setAmountPacked(0);
    row->setEntry(entry);
    row->setPackList(list);
    return row;
}

void commitListChange(const std::shared_ptr<HolidayList>& list, ListChangeFollowUp followUp) {
    if (gone(list) || followUp == ListChangeFollowUp::nothing) return;
    broadcastPacklistChange(list);
    if (followUp == ListChangeFollowUp::broadcastThenSave) markListEditedAndSave(list);
}

void takeEntryOutOfList(const std::shared_ptr<Entry>& entry, const std::shared_ptr<HolidayList>& list,
                        ListChangeFollowUp followUp) {
    if (gone(entry) || gone(list)) return;
    if (list->selectedEntriesContains(entry)) list->removeSelectedEntriesObject(entry);
    if (list->packedEntriesContains(entry)) list->removePackedEntriesObject(entry);
    if (auto row = KITSharedUtils::amountRowOf(entry, list)) {
        row->setAmountPacked(0);
        row->setAmount(1);
    }
    commitListChange(list, followUp);
}

void deleteItems(const std::vector<std::shared_ptr<Entry>>& items,
                 const std::vector<std::shared_ptr<HolidayList>>& lists) {
    std::vector<std::shared_ptr<HolidayList>> changed;
    for (const auto& list : lists)
        if (!gone(list) && std::find(changed.begin(), changed.end(), list) == changed.end()) changed.push_back(list);
    for (const auto& item : items) {
        if (gone(item)) continue;
        for (const auto& list : changed) takeEntryOutOfList(item, list, ListChangeFollowUp::nothing);
        if (auto context = item->context()) context->deleteObject(item);
    }
    if (changed.empty()) return;
    // The lists' counts changed: their edit dates say so, and the widget and the watch are told at once
    // (every list's summary: the deleted items may have been counted in any of them).
    const auto now = packingNow();
    for (const auto& list : changed) list->setLastEditDate(now);
    KITWormholeManager::shared()->sendPacklistsChanged();
    KITWormholeManager::shared()->sendMostCurrentPacklistDates();
    KITDataManager::shared()->updateSpotlightIndex();
    plat::rt::MainQueue::shared().async([] { KITDataManager::shared()->updateShortcutItemsOnMainActor(); });
}

void unpackEntryInList(const std::shared_ptr<Entry>& entry, const std::shared_ptr<HolidayList>& list,
                       ListChangeFollowUp followUp) {
    if (gone(entry) || gone(list)) return;
    if (auto row = KITSharedUtils::amountRowOf(entry, list)) row->setAmountPacked(0);
    if (list->packedEntriesContains(entry)) list->removePackedEntriesObject(entry);
    commitListChange(list, followUp);
}

void planEntryInList(const std::shared_ptr<Entry>& entry, const std::shared_ptr<HolidayList>& list,
                     ListChangeFollowUp followUp) {
    if (gone(entry) || gone(list)) return;
    if (!list->selectedEntriesContains(entry)) {
        if (auto row = findOrCreateEntryAmount(entry, list)) {
            row->setAmount(1);
            row->setAmountPacked(0);
        }
        list->addSelectedEntriesObject(entry);
    }
    commitListChange(list, followUp);
}

void planEntryWithAmount(const std::shared_ptr<Entry>& entry, const std::shared_ptr<HolidayList>& list,
                         std::int64_t amount, ListChangeFollowUp followUp) {
    if (gone(entry) || gone(list)) return;
    setPlannedAmount(entry, list, amount);
    if (!list->selectedEntriesContains(entry)) list->addSelectedEntriesObject(entry);
    commitListChange(list, followUp);
}

void setPlannedAmount(const std::shared_ptr<Entry>& entry, const std::shared_ptr<HolidayList>& list,
                      std::int64_t amount) {
    auto row = findOrCreateEntryAmount(entry, list);
    if (!row) return;
    const std::int64_t stored = amount < 1 ? 1 : amount;
    row->setAmount(stored);
    if (row->amountPacked().value_or(0) > stored) row->setAmountPacked(0);
}

void increasePlannedAmount(const std::shared_ptr<Entry>& entry, const std::shared_ptr<HolidayList>& list) {
    auto row = findOrCreateEntryAmount(entry, list);
    if (!row) return;
    const std::optional<std::int64_t> amount = row->amount();
    if (!amount)
        row->setAmount(1);
    else if (*amount < std::numeric_limits<std::int64_t>::max())
        row->setAmount(*amount + 1);
}

void repairPlannedAmount(const std::shared_ptr<Entry>& entry, const std::shared_ptr<HolidayList>& list) {
    if (gone(entry) || gone(list) || !list->selectedEntriesContains(entry)) return;
    auto row = KITSharedUtils::amountRowOf(entry, list);
    if (row && row->amount().value_or(0) < 1) row->setAmount(1);
}
