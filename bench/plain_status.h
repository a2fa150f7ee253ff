#pragma once
// The floor of a list's status line: the packed count and weights of its planned visible items
// counted on plain data (items with their hidden flag and weight, the list's planned and packed items
// as hash sets, its amount rows in a hash map by item), and the line written as the app writes it in
// the packed-count mode. The benchmarks that time status lines share it.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/mass_formatter.h"
#include "foundation/text_tables.h"
#include "model/entry.h"
#include "model/entry_amount.h"
#include "model/holiday_list.h"
#include "model/packed_counts.h"

namespace bench {

struct PlainItem {
    std::int64_t key;
    bool hidden;
    double weight;
};

struct PlainRow {
    std::optional<std::int64_t> amount, packed;
};

struct PlainList {
    std::unordered_set<std::int64_t> planned, packed;
    std::unordered_map<std::int64_t, PlainRow> rows;  // by item
};

struct Numbers {
    std::int64_t total = 0, packed = 0;
    double sum = 0, packedWeight = 0;
    bool operator==(const Numbers&) const = default;
};

// The list's planned and packed items and amount rows, read through the entity's accessors.
inline PlainList plainListOf(const HolidayList& list) {
    PlainList out;
    for (const auto& e : list.selectedEntries()) out.planned.insert(e->objectID().key);
    for (const auto& e : list.packedEntries()) out.packed.insert(e->objectID().key);
    for (const auto& row : list.entryAmounts())
        if (auto e = row->entry()) out.rows[e->objectID().key] = {row->amount(), row->amountPacked()};
    return out;
}

// The same read as the screen's walks make it: each of the list's three sets walked once over its
// stored values, no object made, the keys into plain hash sets and a map.
inline PlainList plainListWalked(const HolidayList& list) {
    PlainList out;
    auto into = [](std::unordered_set<std::int64_t>& keys) {
        return [&keys](const plat::store::AttributeView& item) {
            keys.insert(item.key());
            return false;
        };
    };
    list.selectToMany(HolidayList::kSelectedEntries, into(out.planned));
    list.selectToMany(HolidayList::kPackedEntries, into(out.packed));
    auto whole = [](const plat::store::Value& v) -> std::optional<std::int64_t> {
        if (const std::int64_t* n = v.integer()) return *n;
        return std::nullopt;
    };
    list.selectToMany(
        HolidayList::kEntryAmounts,
        [&](const plat::store::AttributeView& row) {
            // The first of an item's rows in the list's order is the one counted.
            if (const std::int64_t key = row.toOneKey(EntryAmount::kEntry); key > 0 && !out.rows.count(key))
                out.rows[key] = {whole(row.value(EntryAmount::kAmount)), whole(row.value(EntryAmount::kAmountPacked))};
            return false;
        },
        plat::store::MemberReads::valuesAndLinks);
    return out;
}

// A group's items (its to-many `relationship`) with their hidden flag and weight, walked over their
// stored values.
inline std::vector<PlainItem> plainItemsWalked(const plat::store::ManagedObject& group, std::size_t relationship) {
    std::vector<PlainItem> items;
    group.selectToMany(relationship, [&](const plat::store::AttributeView& e) {
        const bool* hidden = e.value(Entry::kHidden).boolean();
        const double* grams = e.value(Entry::kWeight).real();
        items.push_back({e.key(), hidden && *hidden, grams ? *grams : 0.0});
        return false;
    });
    return items;
}

// What the pack mode counts and weighs of the planned visible items (the amounts here are small, so
// the sums need no guard against overflow).
inline void countPlain(const std::vector<PlainItem>& items, const PlainList& list, Numbers& n) {
    for (const PlainItem& item : items) {
        if (item.hidden || !list.planned.count(item.key)) continue;
        const auto found = list.rows.find(item.key);
        const PlainRow* row = found == list.rows.end() ? nullptr : &found->second;
        const bool inPacked = list.packed.count(item.key) > 0;
        const std::optional<std::int64_t> amount = row ? row->amount : std::nullopt;
        const std::optional<std::int64_t> packedCount = row ? row->packed : std::nullopt;
        // The app's one rule of pieces and packed pieces (packed_counts.h). Packed pieces weigh as packed.
        const std::int64_t pieces = piecesOf(amount);
        const std::int64_t packed =
            packedPiecesOf(amount, packedCount, [&] { return inPacked && fullyPackedByRow(amount, packedCount); });
        n.total += pieces;
        n.packed += packed;
        n.sum += item.weight * static_cast<double>(pieces);
        n.packedWeight += item.weight * static_cast<double>(packed);
    }
}

// The same clamping as the status text.
inline Numbers clamped(Numbers n) {
    n.packed = std::clamp<std::int64_t>(n.packed, 0, n.total);
    n.packedWeight = std::clamp(n.packedWeight, 0.0, n.sum > 0 ? n.sum : 0.0);
    return n;
}

// The numbers written as the status text writes them in the packed-count mode, with or without the
// weights.
inline std::string statusTextOf(const Numbers& n, bool showWeight = true) {
    if (n.total < 1) return {};
    auto gui = [](const char* key) { return foundation::TextTables::shared().lookup("GUI", key); };
    std::string text;
    if (n.total == n.packed) {
        text = gui("TXT_ALL_ITEMS_PACKED");
        if (showWeight && n.sum > 0) text += "\n" + weightTextFromGrams(n.sum);
        return text;
    }
    text = std::to_string(n.packed) + "/" + std::to_string(n.total) + " " + gui("TXT_PACKED");
    if (showWeight && n.sum > 0) text += "\n" + weightTextFromGrams(n.packedWeight) + "/" + weightTextFromGrams(n.sum);
    return text;
}

// The same in the not-packed-count mode (the default): what is left to pack, of pieces and weight.
inline std::string notPackedStatusTextOf(const Numbers& n, bool showWeight = true) {
    if (n.total < 1 || n.total == n.packed) return statusTextOf(n, showWeight);
    auto gui = [](const char* key) { return foundation::TextTables::shared().lookup("GUI", key); };
    std::string text =
        std::to_string(n.total - n.packed) + "/" + std::to_string(n.total) + " " + gui("TXT_NOT_PACKED_CATCELL");
    if (showWeight && n.sum > 0)
        text += "\n" + weightTextFromGrams(n.sum - n.packedWeight) + "/" + weightTextFromGrams(n.sum);
    return text;
}

}  // namespace bench
