/*
 * Moves an item's places to its twin list by list, treating selection, packed mark and amount rows
 * separately. Items are matched with isSameObject through sameItem, not by pointer. The work is
 * done on the objects in memory, and `context` is used only to delete merged rows.
 */
#include "model/list_handover.h"

#include <cstdint>
#include <limits>
#include <optional>

#include "model/entry_amount.h"
#include "platform/runtime/invariant.h"

namespace {

bool sameItem(const EntryPtr& a, const EntryPtr& b) { return a && b && a->isSameObject(*b); }

// Amounts read from archives may be anything; a sum stops at the ends of the range.
std::int64_t countSum(const std::optional<std::int64_t>& a, const std::optional<std::int64_t>& b) {
    std::int64_t x = a.value_or(0);
    std::int64_t y = b.value_or(0);
    std::int64_t out = 0;
    // A sum overflows only when both numbers have the same sign, so the sign of `x` alone tells
    // which end was passed.
    if (__builtin_add_overflow(x, y, &out))
        out = x > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return out;
}

EntryAmountPtr amountRowIn(const HolidayListPtr& list, const EntryPtr& item) {
    for (const EntryAmountPtr& row : list->entryAmounts())
        if (row && sameItem(row->entry(), item)) return row;
    return nullptr;
}

}  // namespace

void handOverListPlaces(const EntryPtr& item, const EntryPtr& twin, const std::vector<HolidayListPtr>& lists,
                        const plat::store::ContextPtr& context) {
    // Handed to itself, an item's rows would be added to themselves and then deleted: where a broken
    // invariant only logs, nothing is handed over either.
    const bool another = item && twin && !sameItem(item, twin);
    KIT_ASSERT(another, "an item hands its places to another item");
    if (!another) return;
    for (const HolidayListPtr& list : lists) {
        if (!list) continue;
        if (list->selectedEntriesContains(item)) {
            list->removeSelectedEntriesObject(item);
            // The twin may already be selected in its own right; it is then not added a second
            // time.
            if (!list->selectedEntriesContains(twin)) list->addSelectedEntriesObject(twin);
        }
        if (list->packedEntriesContains(item)) {
            list->removePackedEntriesObject(item);
            if (!list->packedEntriesContains(twin)) list->addPackedEntriesObject(twin);
        }
        for (const EntryAmountPtr& row : list->entryAmounts()) {
            if (!row || !sameItem(row->entry(), item)) continue;
            // Looked up afresh for each row: if the item has rows of 2 and 3 and the twin has
            // none, the first is handed over and the second is then added to it, giving 5.
            if (EntryAmountPtr twinRow = amountRowIn(list, twin)) {
                twinRow->setAmount(countSum(row->amount(), twinRow->amount()));
                twinRow->setAmountPacked(countSum(row->amountPacked(), twinRow->amountPacked()));
                // Deleted only after both counts were read from it.
                context->deleteObject(row);
            } else {
                row->setEntry(twin);
            }
        }
    }
}
