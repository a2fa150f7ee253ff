#pragma once
// Pack semantics that every screen, the HTML rendering, the bridge and the widget feed share: when an
// item is fully packed in a list, unpacking a whole list, the planned and packed weights of a group and
// the one-line status text of a group, a list row or a watch summary; unique list names. Main thread,
// objects of the default context.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/display_mode.h"
#include "platform/store/managed_object.h"

class Entry;
class EntryAmount;
class HolidayList;
class KITCategory;
class MassFormatter;

class KITSharedUtils {
public:
    KITSharedUtils() = delete;

    // A category's items as a screen grouped them.
    using ItemsByGroup = std::map<std::shared_ptr<KITCategory>, std::vector<std::shared_ptr<Entry>>>;

    // Grams of the planned pieces and of the packed ones.
    struct WeightTotals {
        double sum = 0;
        double packed = 0;
    };

    // Whether the item is among the list's packed items and its amount row is missing, has no amount
    // or no packed amount, has the amount 1, or has a packed amount equal to its amount. Otherwise false,
    // and a packed amount of 0 becomes 1 (a packed item of an older list counts as one packed piece);
    // that change is not saved here. No list: false.
    static bool isEntryFullyPacked(const std::shared_ptr<Entry>& entry, const std::shared_ptr<HolidayList>& list);
    // The same answer without the repair, for code that only reads (renderers).
    static bool isEntryFullyPackedWithoutRepair(const std::shared_ptr<Entry>& entry,
                                                const std::shared_ptr<HolidayList>& list);
    // The item's amount row in the list (the first in the list's order when there are several), or
    // none. Reads the item's rows, one per list that plans it, matched by their list link without
    // making objects of the others: the cost does not grow with the list's other items.
    static std::shared_ptr<EntryAmount> amountRowOf(const std::shared_ptr<Entry>& entry,
                                                    const std::shared_ptr<HolidayList>& list);

    // Every item of the list unpacked: no packed items, every packed amount 0 (plans and amounts stay),
    // edited now, saved to the store; then the bridge, the search index and (queued on the main queue)
    // the quick actions are told. Posts no notification. No list: nothing happens.
    static void unpackAllEntries(const std::shared_ptr<HolidayList>& list);

    // The weights of the group's visible items (narrowed by the search text) that the list plans; a
    // group that is neither a category nor a storage location, or no list, weighs nothing.
    static WeightTotals weightTotals(const plat::store::ObjectPtr& group, const std::shared_ptr<HolidayList>& list,
                                     std::optional<std::string_view> searchText = std::nullopt);

    // The status line of group headers, list rows and watch summaries, e.g. "3/10 packed" and, with
    // `showWeight`, a second line of weights; empty when there is nothing to say.
    // `groups`: categories and storage locations (others are skipped); absent: the counts come from
    // `totalCount` and `notPackedCount` (absent counts read as unknown). A non-empty `itemsByGroup`
    // gives the counted items of each category (a category without an entry is left out); the
    // weights always cover every planned visible item of a walked group. The packed count is kept
    // within [0, total] in the text, as archives and amount rows can disagree; nothing stored changes
    // apart from the repair isEntryFullyPacked makes.
    static std::string groupStatusText(const std::optional<std::vector<plat::store::ObjectPtr>>& groups,
                                       const ItemsByGroup& itemsByGroup, const std::shared_ptr<HolidayList>& list,
                                       KITDisplayMode mode, std::optional<std::int64_t> totalCount,
                                       std::optional<std::int64_t> notPackedCount, bool forAccessibility,
                                       bool showWeight);
    // groupStatusText in two steps, for a caller that writes one count in several forms: counting
    // walks every item of the groups, writing reads only the counts.
    struct StatusCounts {
        std::int64_t items = 0;
        std::int64_t planned = 0;
        std::int64_t total = 0;
        std::int64_t packed = 0;
        WeightTotals weights;
    };
    static StatusCounts groupStatusCounts(const std::optional<std::vector<plat::store::ObjectPtr>>& groups,
                                          const ItemsByGroup& itemsByGroup, const std::shared_ptr<HolidayList>& list,
                                          KITDisplayMode mode, std::optional<std::int64_t> totalCount,
                                          std::optional<std::int64_t> notPackedCount);
    static std::string statusTextOf(const StatusCounts& counts, KITDisplayMode mode, bool forAccessibility,
                                    bool showWeight);

    // None when no saved list has the list's name (ignoring case and diacritics), or when the only one
    // that has it is the list itself and `excludeSelf` holds; otherwise makeUniqueListName from 2.
    static std::optional<std::string> uniqueListName(const std::shared_ptr<HolidayList>& list, bool excludeSelf);
    // The list's name with the first free number in parentheses, counting from `startNumber`: "Summer"
    // gives "Summer (2)"; a name ending in a number counts on from it on the text before the first "(":
    // "Summer (7)" gives "Summer (8)", "Trip (north) (2)" gives "Trip (3)". A name without text gives
    // "(2)". Free means no saved list has that name, ignoring case and diacritics.
    static std::string makeUniqueListName(const std::shared_ptr<HolidayList>& list, std::int64_t startNumber);

    // The one formatter every weight is written with.
    static MassFormatter& massFormatter();
};
