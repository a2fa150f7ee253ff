#pragma once
// What a list says about each item, by the item's key (ObjectID::key): whether the list plans it and
// has it packed, how many amount rows of the list it has and the values of the first one in the list's
// order (the row every screen and count reads). Made in one walk over each of the list's three sets,
// so code that asks about many items asks the store three times instead of once per item, and the
// cost does not grow with the rows the items have in other lists.
#include <cstdint>
#include <optional>
#include <vector>

#include "model/packed_counts.h"

class HolidayList;

class ListItemIndex {
public:
    struct Item {
        std::int64_t amount = 0;
        std::int64_t amountPacked = 0;
        std::uint8_t flags = 0;
        std::uint8_t rows = 0;  // 2 stands for several
        bool planned() const { return flags & kPlanned; }
        bool packed() const { return flags & kPacked; }
        bool hasRow() const { return rows > 0; }
        std::optional<std::int64_t> amountValue() const {
            return flags & kHasAmount ? std::optional(amount) : std::nullopt;
        }
        std::optional<std::int64_t> amountPackedValue() const {
            return flags & kHasAmountPacked ? std::optional(amountPacked) : std::nullopt;
        }
        // KITSharedUtils::isEntryFullyPacked by these values (without its repair).
        bool fullyPacked() const { return packed() && fullyPackedByRow(amountValue(), amountPackedValue()); }
        // Whether isEntryFullyPacked would repair the row: packed, partly, with 0 pieces packed.
        bool needsRepair() const { return packed() && hasRow() && repairsRow(amountValue(), amountPackedValue()); }
    };
    enum Flag : std::uint8_t { kPlanned = 1, kPacked = 2, kHasAmount = 4, kHasAmountPacked = 8 };

    ListItemIndex() = default;
    explicit ListItemIndex(const HolidayList& list) { read(list); }

    // Nothing known of an item the list does not name.
    const Item& find(std::int64_t key) const {
        static const Item none;
        return key > 0 && static_cast<std::size_t>(key) < byKey_.size() ? byKey_[static_cast<std::size_t>(key)] : none;
    }

    // Forgets what it knew and reads the list.
    void read(const HolidayList& list);

private:
    Item& at(std::int64_t key);
    std::vector<Item> byKey_;
};
