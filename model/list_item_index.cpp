/*
 * Fills a vector indexed directly by item key from three walks over a list: two set the planned
 * and packed flags, the third adds amount values. Each walk gets its slot through at(), so an item
 * named by one set alone still has one.
 */
#include "model/list_item_index.h"

#include <algorithm>

#include "model/entry_amount.h"
#include "model/holiday_list.h"

namespace {

std::optional<std::int64_t> wholeNumber(const plat::store::Value& value) {
    if (const std::int64_t* n = value.integer()) return *n;
    return std::nullopt;
}

}  // namespace

void ListItemIndex::read(const HolidayList& list) {
    byKey_.clear();
    auto mark = [this](std::uint8_t flag) {
        return [this, flag](const plat::store::AttributeView& item) {
            at(item.key()).flags |= flag;
            return false;
        };
    };
    list.selectToMany(HolidayList::kSelectedEntries, mark(kPlanned));
    list.selectToMany(HolidayList::kPackedEntries, mark(kPacked));
    list.selectToMany(
        HolidayList::kEntryAmounts,
        [this](const plat::store::AttributeView& row) {
            const std::int64_t key = row.toOneKey(EntryAmount::kEntry);
            if (key <= 0) return false;
            Item& item = at(key);
            // A third row makes 3 and is put back to 2, so the byte cannot wrap to 0 however many
            // rows come.
            if (item.rows++ > 0) {
                item.rows = 2;
                return false;
            }
            if (auto amount = wholeNumber(row.value(EntryAmount::kAmount))) {
                item.amount = *amount;
                item.flags |= kHasAmount;
            }
            if (auto packed = wholeNumber(row.value(EntryAmount::kAmountPacked))) {
                item.amountPacked = *packed;
                item.flags |= kHasAmountPacked;
            }
            return false;
        },
        plat::store::MemberReads::valuesAndLinks);
}

ListItemIndex::Item& ListItemIndex::at(std::int64_t key) {
    const auto i = static_cast<std::size_t>(key);
    // Key 100 on 100 slots grows to 150, not 101, so climbing keys reallocate rarely. Growing
    // invalidates references from earlier calls.
    if (i >= byKey_.size()) byKey_.resize(std::max(i + 1, byKey_.size() * 3 / 2));
    return byKey_[i];
}
