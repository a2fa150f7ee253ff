#include "model/shared_utils.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <limits>
#include <string>
#include <unordered_set>

#include "foundation/extension_services.h"
#include "foundation/mass_formatter.h"
#include "foundation/settings_manager.h"
#include "foundation/text_tables.h"
#include "model/core_data_helper.h"
#include "model/entry.h"
#include "model/entry_amount.h"
#include "model/holiday_list.h"
#include "model/holiday_list_dao.h"
#include "model/kit_category.h"
#include "model/kit_storage_location.h"
#include "model/list_item_index.h"
#include "model/packed_counts.h"
#include "platform/runtime/invariant.h"
#include "platform/runtime/main_queue.h"
#include "platform/text/environment.h"
#include "platform/text/text.h"

namespace {

using EntryPtr = std::shared_ptr<Entry>;
using ListPtr = std::shared_ptr<HolidayList>;
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

// Sums of amounts read from archives can be anything; they stop at the ends instead of wrapping.
std::int64_t addSaturating(std::int64_t a, std::int64_t b) {
    std::int64_t out;
    if (!__builtin_add_overflow(a, b, &out)) return out;
    return b > 0 ? kInt64Max : kInt64Min;
}

std::int64_t subtractSaturating(std::int64_t a, std::int64_t b) {
    std::int64_t out;
    if (!__builtin_sub_overflow(a, b, &out)) return out;
    return b < 0 ? kInt64Max : kInt64Min;
}

// The item's amount row in the list, with the amounts it held when it was found.
struct AmountRow {
    std::shared_ptr<EntryAmount> row;
    std::optional<std::int64_t> amount;
    std::optional<std::int64_t> amountPacked;
};

std::optional<std::int64_t> whole(const plat::store::Value& value) {
    if (const std::int64_t* n = value.integer()) return *n;
    return std::nullopt;
}

using ListIndex = ListItemIndex;

const ListIndex& listIndexOf(const ListPtr& list) {
    struct Kept {
        std::weak_ptr<HolidayList> list;
        std::uint64_t changes = 0;
        ListIndex index;
    };
    thread_local Kept kept;
    const auto context = list->context();
    const std::uint64_t changes = context ? context->storeChangeCount() : 0;
    if (context && kept.list.lock() == list && kept.changes == changes) return kept.index;
    kept.list.reset();
    kept.index.read(*list);
    if (context) {
        kept.list = list;
        kept.changes = changes;
    }
    return kept.index;
}

// The first of the list's rows whose item it is. Read from the item's side, which holds a row per list
// that plans it, rather than from the list's, which holds a row per planned item; the rows are
// matched by their list link without making objects of them.
AmountRow amountRecord(const Entry& entry, const HolidayList& list) {
    AmountRow found;
    int matches = 0;
    auto rows = entry.selectToManyAs<EntryAmount>(Entry::kEntryAmounts, [&](const plat::store::AttributeView& row) {
        if (!row.leadsTo(EntryAmount::kPackList, list) || ++matches > 1) return false;
        found.amount = whole(row.value(EntryAmount::kAmount));
        found.amountPacked = whole(row.value(EntryAmount::kAmountPacked));
        return true;
    });
    if (rows.empty()) return {};
    found.row = std::move(rows.front());
    if (matches == 1) return found;
    // Several rows of one item in one list: the list's order decides.
    for (auto& row : list.entryAmounts()) {
        auto item = row->entry();
        if (item && item->isSameObject(entry)) return {row, row->amount(), row->amountPacked()};
    }
    return found;
}

bool fullyPacked(const EntryPtr& entry, const ListPtr& list, bool repair) {
    if (!list || !entry) return false;
    if (!list->packedEntriesContains(entry)) return false;
    AmountRow record = amountRecord(*entry, *list);
    if (!record.row) return true;
    if (repair && repairsRow(record.amount, record.amountPacked)) record.row->setAmountPacked(1);
    return fullyPackedByRow(record.amount, record.amountPacked);
}

// What the counts and weights read of one item in one list: its row's values as they were before any
// repair, and whether it is fully packed, worked out at most once (the answer does not change with
// the repair it makes).
struct ItemInList {
    EntryPtr entry;                    // read through the objects, or kept from a walk for the repair
    std::shared_ptr<EntryAmount> row;  // the amount row, when the item has one and a repair may need it
    bool planned = false;
    std::optional<bool> inPacked;  // among the list's packed items; asked when first needed
    bool hasRecord = false;
    std::optional<std::int64_t> amount;
    std::optional<std::int64_t> amountPacked;
    double weight = 0;  // grams of one piece, read when the item is weighed
    std::optional<bool> fullyPacked;

    void take(AmountRow record) {
        hasRecord = record.row != nullptr;
        row = std::move(record.row);
        amount = record.amount;
        amountPacked = record.amountPacked;
    }

    bool isFullyPacked(const HolidayList& list) {
        if (!fullyPacked) {
            if (!inPacked) inPacked = list.packedEntriesContains(entry);
            fullyPacked = *inPacked && (!hasRecord || fullyPackedByRow(amount, amountPacked));
            if (*inPacked && hasRecord && repairsRow(amount, amountPacked) && row) row->setAmountPacked(1);
        }
        return *fullyPacked;
    }
};

// The item as its objects tell it; `weighed`: its weight is needed.
ItemInList readItem(const EntryPtr& entry, const ListPtr& list, bool planned, bool weighed) {
    ItemInList item;
    item.entry = entry;
    item.planned = planned;
    item.take(amountRecord(*entry, *list));
    if (weighed) item.weight = entry->weight().value_or(0.0);
    return item;
}

// Adds a planned item's weights: its pieces, and those counted as packed weighed as packed
// (packed_counts.h), so that the weights never tell another story than the counts.
void addWeights(ItemInList& item, const HolidayList& list, KITSharedUtils::WeightTotals& totals) {
    // Asked of every weighed item, as before: it also mends a packed row that shows 0 of its pieces.
    const bool fully = item.isFullyPacked(list);
    const std::int64_t pieces = piecesOf(item.amount);
    const std::int64_t packed = packedPiecesOf(item.amount, item.amountPacked, [&] { return fully; });
    totals.sum += item.weight * static_cast<double>(pieces);
    totals.packed += item.weight * static_cast<double>(packed);
}

// n items, q planned, T pieces in total, P packed.
using Counts = KITSharedUtils::StatusCounts;

// Which items of a group are read: those counted (all in plan and inventory mode, the planned ones in
// pack mode) and, for the weights, the planned ones.
struct Reading {
    bool counting;
    KITDisplayMode mode;
    bool weighing;
    bool counts(bool planned) const { return counting && (mode == KITDisplayMode::pack ? planned : true); }
    bool reads(bool planned) const { return counts(planned) || (weighing && planned); }
};

void countItem(ItemInList& item, const HolidayList& list, const Reading& reading, Counts& counts) {
    if (reading.counts(item.planned)) {
        counts.items += 1;
        counts.total = addSaturating(counts.total, piecesOf(item.amount));
        counts.packed = addSaturating(
            counts.packed, packedPiecesOf(item.amount, item.amountPacked, [&] { return item.isFullyPacked(list); }));
        if (item.planned) counts.planned += 1;
    }
    if (reading.weighing && item.planned) addWeights(item, list, counts.weights);
}

// Counts and weighs `items` as the status text does, item by item.
void countItems(const std::vector<EntryPtr>& items, const ListPtr& list, const Reading& reading, Counts& counts) {
    for (const EntryPtr& entry : items) {
        if (!entry) continue;
        if (!list) {
            if (!reading.counting || reading.mode == KITDisplayMode::pack) continue;
            counts.items += 1;
            counts.total = addSaturating(counts.total, 1);
            continue;
        }
        const bool planned = list->selectedEntriesContains(entry);
        if (!reading.reads(planned)) continue;
        ItemInList item = readItem(entry, list, planned, reading.weighing && planned);
        countItem(item, *list, reading, counts);
    }
}

// The same for a group's visible items (its `relationship` to them), read in one walk over their
// stored values; the status line of every group header runs on each reload. False, with nothing
// counted, for a list of another context: the group's walk sees the list as its own context does.
bool countGroup(const plat::store::ManagedObject& group, int relationship, const ListPtr& list, const Reading& reading,
                Counts& counts) {
    if (!list || list->context() != group.context()) return false;
    const ListIndex& index = listIndexOf(list);
    std::vector<ItemInList> kept;  // the items the walk hands on as objects, in its order
    auto read = [&](const plat::store::AttributeView& entry) {
        if (const bool* hidden = entry.value(Entry::kHidden).boolean(); hidden && *hidden) return false;
        const ListIndex::Item& known = index.find(entry.key());
        ItemInList item;
        item.planned = known.planned();
        if (!reading.reads(item.planned)) return false;
        item.hasRecord = known.rows > 0;
        item.amount = known.amountValue();
        item.amountPacked = known.amountPackedValue();
        item.inPacked = known.packed();
        if (reading.weighing && item.planned) {
            const double* grams = entry.value(Entry::kWeight).real();
            item.weight = grams ? *grams : 0.0;
        }
        // The rare items that need objects: several rows of the list (its order decides) or a repair.
        // The others are counted at once.
        if (known.rows > 1 || (*item.inPacked && item.hasRecord && repairsRow(item.amount, item.amountPacked))) {
            kept.push_back(std::move(item));
            return true;
        }
        countItem(item, *list, reading, counts);
        return false;
    };
    const auto objects = group.selectToManyAs<Entry>(relationship, read, plat::store::MemberReads::valuesAndLinks);
    for (std::size_t i = 0; i < objects.size() && i < kept.size(); ++i) {
        ItemInList& item = kept[i];
        item.entry = objects[i];
        if (item.entry) item.take(amountRecord(*item.entry, *list));
        countItem(item, *list, reading, counts);
    }
    return true;
}

KITSharedUtils::WeightTotals weighItems(const std::vector<EntryPtr>& items, const ListPtr& list) {
    Counts counts;
    countItems(items, list, Reading{false, KITDisplayMode::pack, true}, counts);
    return counts.weights;
}

// The group's visible items as sortedVisibleEntries gives them without a search text, in the store's
// order: sums need no order.
std::vector<EntryPtr> visibleItems(std::vector<EntryPtr> items) {
    items.erase(
        std::remove_if(items.begin(), items.end(), [](const EntryPtr& e) { return !e || e->hidden().value_or(false); }),
        items.end());
    return items;
}

// Counts the visible items of a category or storage location.
template <class Group>
void countVisible(const Group& group, const ListPtr& list, const Reading& reading, Counts& counts) {
    if (!countGroup(group, Group::kEntries, list, reading, counts))
        countItems(visibleItems(group.entries()), list, reading, counts);
}

std::string guiText(std::string_view key) { return foundation::TextTables::shared().lookup("GUI", key); }

std::string statusText(const Counts& counts, KITDisplayMode mode, bool forAccessibility, bool showWeight) {
    const double sum = counts.weights.sum;
    const bool weighs = showWeight && sum > 0;
    switch (mode) {
        case KITDisplayMode::pack: {
            const std::int64_t total = counts.total;
            if (total < 1) return {};
            const std::int64_t packed = std::clamp<std::int64_t>(counts.packed, 0, total);
            const double packedWeight = std::clamp(counts.weights.packed, 0.0, sum > 0 ? sum : 0.0);
            if (total - packed == 0) {
                std::string text = guiText("TXT_ALL_ITEMS_PACKED");
                if (weighs) text += "\n" + weightTextFromGrams(sum);
                return text;
            }
            std::string text;
            if (SettingsManager::shared().packItemCountMode() == 1) {
                text = std::to_string(packed) + "/" + std::to_string(total) + " " + guiText("TXT_PACKED");
                if (weighs) text += "\n" + weightTextFromGrams(packedWeight) + "/" + weightTextFromGrams(sum);
            } else {
                text = std::to_string(total - packed) + "/" + std::to_string(total) + " " +
                       guiText("TXT_NOT_PACKED_CATCELL");
                if (weighs) text += "\n" + weightTextFromGrams(sum - packedWeight) + "/" + weightTextFromGrams(sum);
            }
            return text;
        }
        case KITDisplayMode::plan: {
            if (counts.planned < 1) return {};
            std::string text = std::to_string(counts.planned) + "/" + std::to_string(counts.items) + " " +
                               plat::text::lowercased(guiText("TXT_PLANNED"));
            if (weighs) text += "\n" + weightTextFromGrams(sum);
            return text;
        }
        case KITDisplayMode::inventoryList: {
            const std::int64_t n = counts.items;
            if (n < 1) return {};
            const char* key = n == 1 ? (forAccessibility ? "TXT_ITEM" : "TXT_ITEM_SHORT")
                                     : (forAccessibility ? "TXT_ITEMS" : "TXT_ITEMS_SHORT");
            return std::to_string(n) + " " + guiText(key);
        }
    }
    return {};
}

// A trailing "(k)" of a name: k when it is a decimal integer (optional sign, digits only) that leaves
// room to count on from it.
std::optional<std::int64_t> trailingNumber(std::string_view inner) {
    if (inner.empty()) return std::nullopt;
    bool negative = false;
    if (inner.front() == '+' || inner.front() == '-') {
        negative = inner.front() == '-';
        inner.remove_prefix(1);
    }
    if (inner.empty() || !std::all_of(inner.begin(), inner.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Read the digits as a negative number, so the smallest value parses too.
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(inner.data(), inner.data() + inner.size(), magnitude);
    if (error != std::errc() || end != inner.data() + inner.size()) return std::nullopt;
    std::int64_t k;
    if (negative) {
        if (magnitude > static_cast<std::uint64_t>(kInt64Max) + 1) return std::nullopt;
        k = magnitude == static_cast<std::uint64_t>(kInt64Max) + 1 ? kInt64Min : -static_cast<std::int64_t>(magnitude);
    } else {
        if (magnitude > static_cast<std::uint64_t>(kInt64Max)) return std::nullopt;
        k = static_cast<std::int64_t>(magnitude);
    }
    // A number whose successor would not fit is no number: the name is then numbered as a whole.
    if (k >= kInt64Max - 1) return std::nullopt;
    return k;
}

std::string numbered(const std::string& base, std::int64_t n) {
    // A name without text before its "(" is numbered like an empty name, without a leading blank.
    if (base.empty()) return "(" + std::to_string(n) + ")";
    return base + " (" + std::to_string(n) + ")";
}

plat::store::Date storeNow() {
    using namespace std::chrono;
    return system_clock::time_point(
        duration_cast<system_clock::duration>(duration<double>(plat::text::Environment::now())));
}

}  // namespace

bool KITSharedUtils::isEntryFullyPacked(const std::shared_ptr<Entry>& entry, const std::shared_ptr<HolidayList>& list) {
    KIT_ASSERT_MAIN_THREAD();
    return fullyPacked(entry, list, /*repair=*/true);
}

bool KITSharedUtils::isEntryFullyPackedWithoutRepair(const std::shared_ptr<Entry>& entry,
                                                     const std::shared_ptr<HolidayList>& list) {
    KIT_ASSERT_MAIN_THREAD();
    return fullyPacked(entry, list, /*repair=*/false);
}

std::shared_ptr<EntryAmount> KITSharedUtils::amountRowOf(const std::shared_ptr<Entry>& entry,
                                                         const std::shared_ptr<HolidayList>& list) {
    KIT_ASSERT_MAIN_THREAD();
    if (!entry || !list) return nullptr;
    return amountRecord(*entry, *list).row;
}

void KITSharedUtils::unpackAllEntries(const std::shared_ptr<HolidayList>& list) {
    KIT_ASSERT_MAIN_THREAD();
    if (!list) return;
    std::vector<EntryPtr> packed = list->packedEntries();
    if (!packed.empty()) list->removePackedEntries(packed);
    for (const auto& row : list->entryAmounts()) row->setAmountPacked(0);
    list->setLastEditDate(storeNow());
    KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait();  // a failure is logged there
    KITWormholeManager::shared()->sendPacklistsChangedAndDates({list});
    KITDataManager::shared()->updateSpotlightIndex();
    plat::rt::MainQueue::shared().async([] { KITDataManager::shared()->updateShortcutItemsOnMainActor(); });
}

KITSharedUtils::WeightTotals KITSharedUtils::weightTotals(const plat::store::ObjectPtr& group,
                                                          const std::shared_ptr<HolidayList>& list,
                                                          std::optional<std::string_view> searchText) {
    KIT_ASSERT_MAIN_THREAD();
    if (auto category = std::dynamic_pointer_cast<KITCategory>(group))
        return weighItems(category->sortedVisibleEntries(searchText), list);
    if (auto location = std::dynamic_pointer_cast<KITStorageLocation>(group))
        return weighItems(location->sortedVisibleEntries(searchText), list);
    return {};
}

std::string KITSharedUtils::groupStatusText(const std::optional<std::vector<plat::store::ObjectPtr>>& groups,
                                            const ItemsByGroup& itemsByGroup, const std::shared_ptr<HolidayList>& list,
                                            KITDisplayMode mode, std::optional<std::int64_t> totalCount,
                                            std::optional<std::int64_t> notPackedCount, bool forAccessibility,
                                            bool showWeight) {
    KIT_ASSERT_MAIN_THREAD();
    return statusText(groupStatusCounts(groups, itemsByGroup, list, mode, totalCount, notPackedCount), mode,
                      forAccessibility, showWeight);
}

std::string KITSharedUtils::statusTextOf(const StatusCounts& counts, KITDisplayMode mode, bool forAccessibility,
                                         bool showWeight) {
    KIT_ASSERT_MAIN_THREAD();
    return statusText(counts, mode, forAccessibility, showWeight);
}

KITSharedUtils::StatusCounts KITSharedUtils::groupStatusCounts(
    const std::optional<std::vector<plat::store::ObjectPtr>>& groups, const ItemsByGroup& itemsByGroup,
    const std::shared_ptr<HolidayList>& list, KITDisplayMode mode, std::optional<std::int64_t> totalCount,
    std::optional<std::int64_t> notPackedCount) {
    KIT_ASSERT_MAIN_THREAD();
    Counts counts;
    const Reading countAndWeigh{true, mode, true};
    if (groups) {
        for (const auto& group : *groups) {
            if (auto category = std::dynamic_pointer_cast<KITCategory>(group)) {
                if (itemsByGroup.empty()) {
                    countVisible(*category, list, countAndWeigh, counts);
                    continue;
                }
                auto found = itemsByGroup.find(category);
                if (found == itemsByGroup.end()) continue;
                countItems(found->second, list, Reading{true, mode, false}, counts);
                Counts weighed;  // the group's weights are summed on their own, then added
                countVisible(*category, list, Reading{false, mode, true}, weighed);
                counts.weights.sum += weighed.weights.sum;
                counts.weights.packed += weighed.weights.packed;
            } else if (auto location = std::dynamic_pointer_cast<KITStorageLocation>(group)) {
                countVisible(*location, list, countAndWeigh, counts);
            }
        }
    } else {
        counts.total = totalCount.value_or(0);
        counts.packed = totalCount && notPackedCount ? subtractSaturating(*totalCount, *notPackedCount) : 0;
    }
    return counts;
}

std::optional<std::string> KITSharedUtils::uniqueListName(const std::shared_ptr<HolidayList>& list, bool excludeSelf) {
    KIT_ASSERT_MAIN_THREAD();
    if (!list) return std::nullopt;
    std::vector<HolidayListPtr> matches = HolidayListDAO::findListByName(list->name(), list->context());
    if (matches.empty()) return std::nullopt;
    if (matches.size() == 1 && excludeSelf && matches.front()->isSameObject(*list)) return std::nullopt;
    return makeUniqueListName(list, 2);
}

std::string KITSharedUtils::makeUniqueListName(const std::shared_ptr<HolidayList>& list, std::int64_t startNumber) {
    KIT_ASSERT_MAIN_THREAD();
    const std::string name = list ? list->name().value_or("") : std::string();

    // The base and the first number: the whole name from startNumber, or the text before the first "("
    // from past its trailing number.
    std::string base = name;
    std::int64_t first = startNumber;
    if (!name.empty()) {
        const std::size_t firstParen = name.find('(');
        const std::size_t lastParen = name.rfind('(');
        if (firstParen != std::string::npos) {
            std::string last = plat::text::trimWhitespaceAndNewlines(std::string_view(name).substr(lastParen + 1));
            if (!last.empty() && last.back() == ')') {
                if (auto k = trailingNumber(std::string_view(last).substr(0, last.size() - 1))) {
                    base = plat::text::trimWhitespaceAndNewlines(std::string_view(name).substr(0, firstParen));
                    first = std::max(startNumber, *k + 1);
                }
            }
        }
    }

    // One fetch of the names in use; counting up then only visits names that exist, so it ends within
    // as many steps as there are lists.
    std::unordered_set<std::string> taken;
    for (const auto& other : HolidayListDAO::fetchLists({}, list ? list->context() : nullptr))
        if (auto otherName = other->name()) taken.insert(plat::text::foldForComparison(*otherName));

    auto firstFree = [&](const std::string& stem, std::int64_t from) -> std::optional<std::string> {
        for (std::int64_t n = from;; ++n) {
            std::string candidate = numbered(stem, n);
            if (!taken.count(plat::text::foldForComparison(candidate))) return candidate;
            if (n == kInt64Max) return std::nullopt;
        }
    };
    if (auto free = firstFree(base, first)) return *free;
    // Counting from a trailing number ran out of numbers: number the whole name instead.
    if (auto free = firstFree(name, std::min<std::int64_t>(startNumber, 2))) return *free;
    return numbered(name, 2);  // not reached: fewer lists exist than numbers
}

MassFormatter& KITSharedUtils::massFormatter() {
    KIT_ASSERT_MAIN_THREAD();
    return MassFormatter::shared();
}
