// The pack-mode table: the list's planned items, filtered, grouped and ordered, behind the list header.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/localization.h"
#include "model/category_dao.h"
#include "model/entry.h"
#include "model/kit_storage_location_dao.h"
#include "model/list_item_index.h"
#include "model/list_packing.h"
#include "model/shared_utils.h"
#include "pack/pack_row_keys.h"
#include "pack/pack_table_model.h"
#include "pack/table_support.h"
#include "platform/runtime/log.h"
#include "platform/text/text.h"

using namespace pack_tables;
using plat::store::AttributeView;

namespace {

// Sits outside the range of real name numbers, so 0 can stay a valid number; a candidate that
// keeps this value is never looked up in the NameCounter.
constexpr std::size_t kNoName = static_cast<std::size_t>(-1);

// A planned item met on the way, with what the filters and the order read of it.
struct Candidate {
    // Stays null when the walk got no object for the accepted row; filter() drops such a candidate
    // before anything reads the entry.
    EntryPtr entry;
    std::int64_t key = 0;
    std::size_t group = 0;             // index into the groups met; kNoGroup for none
    std::size_t nameNumber = kNoName;  // in the group's NameCounter, when it counts for duplicates
    bool duplicate = false;
    bool hidden = false;
    bool named = false;
    bool matchesSearch = true;  // the untrimmed search
    double weight = 0;
    std::string sortKey;     // caseInsensitiveKey of the display name
    std::string hiddenName;  // the display name, for the log line of a hidden item
};
// Candidate::group starts at 0, which is a real index, and not at this value. Code that makes a
// candidate must therefore set the group itself: walk() gives the walked group, walkTheRest()
// gives kNoGroup, and filter() later replaces kNoGroup.
constexpr std::size_t kNoGroup = static_cast<std::size_t>(-1);

// Being in groups_ does not mean being shown: walk() enters a group even when it has no planned
// item. Only the indexes in met_ become sections.
struct GroupMet {
    Group group;
    bool hasUuid = false;
    std::vector<std::size_t> items;  // candidates
};

// Builds the table in one run: the visible categories or the storage locations are walked in query
// order and their planned items become candidates, then planned items found in none of them are
// added. The filters decide which candidates stay and which groups are met, and the sections are
// made from those. Candidates and groups refer to each other by index, so neither vector may be
// reordered or shortened during the run. An object serves one run, since its collections are
// filled and never cleared.
class PackModeBuild {
public:
    // Dereferences packList, so the caller must have checked it. The input is kept by reference
    // and must outlive the build. index_ is made from list_, so list_ has to stay declared before
    // it.
    explicit PackModeBuild(const PackTableInput& in)
        : in_(in),
          list_(*in.packList),
          byLocation_(in.settings.packGroupMode == 1),
          own_(contentLanguageNameAttribute()),
          index_(list_) {
        // The untrimmed text decides which items are shown, the trimmed one which names count as
        // duplicates. With the search "sock " an item "Socks" still counts for duplicates, because
        // it contains "sock", but it is not shown, because it lacks the trailing space.
        if (in.searchString && !in.searchString->empty()) {
            untrimmedNeedle_ = searchFormOf(*in.searchString);
            trimmedNeedle_ = searchFormOf(plat::text::trimWhitespaceAndNewlines(*in.searchString));
        }
    }

    std::vector<KITDictionaryRef> run() {
        auto context = list_.context();
        std::vector<Group> grouping;
        if (byLocation_) {
            for (auto& l : KITStorageLocationDAO::fetchStorageLocations(context)) grouping.emplace_back(l);
        } else {
            for (auto& c : CategoryDAO::fetchVisibleCategories(context)) grouping.emplace_back(c);
        }
        for (const Group& g : grouping) walk(g);
        // The second query is made only when the walk saw fewer items than the list has: with 12
        // selected and 10 seen it runs, with 12 seen it is spared.
        if (list_.selectedEntriesCount() > seenCount_) walkTheRest();
        filter();
        return sections(std::move(grouping));
    }

private:
    std::size_t groupIndex(const Group& g) {
        // The number handed out is the size before the push, so it is the position the new group
        // takes: with three groups known, a fourth gets 3. The push below has to follow every
        // successful insertion, or numbers and positions drift apart.
        auto [it, added] = groupNumbers_.try_emplace(g, groups_.size());
        if (added) {
            GroupMet met{g, false, {}};
            if (auto c = g.category())
                met.hasUuid = c->uuid().has_value();
            else if (auto l = g.storageLocation())
                met.hasUuid = l->uuid().has_value();
            groups_.push_back(std::move(met));
        }
        return it->second;
    }

    void markSeen(std::int64_t key) {
        // Keys serve directly as positions in seen_, so zero and negative ones cannot be recorded.
        if (key <= 0) return;
        const auto i = static_cast<std::size_t>(key);
        // Grows by at least half, so rising keys do not cause a resize each time: with size 800,
        // key 1000 gives max(1001, 1200) = 1200. A far higher key sets the size itself.
        if (i >= seen_.size()) seen_.resize(std::max(i + 1, seen_.size() * 3 / 2), 0);
        seen_[i] = 1;
        ++seenCount_;
    }
    bool wasSeen(std::int64_t key) const {
        return key > 0 && static_cast<std::size_t>(key) < seen_.size() && seen_[static_cast<std::size_t>(key)];
    }

    // One pass over a group of the grouping: its catalogue's names for the duplicates, and its planned
    // items as candidates.
    void walk(const Group& group) {
        auto owner = group.object();
        if (!owner) return;
        NameCounter names;
        const std::size_t first = candidates_.size();
        // Runs for each item of the group and answers whether its object is wanted. A candidate is
        // pushed exactly when the answer is true, and the pairing with the returned objects below
        // relies on that.
        auto keep = [&](const AttributeView& v) {
            const int attribute = displayNameAttribute(own_, v.text(Entry::kEnglishName), v.text(Entry::kGermanName),
                                                       v.text(Entry::kTurkishName));
            const bool hidden = v.whole(Entry::kHidden).value_or(0) != 0;
            std::string_view lowered;
            // The lowercase key is only fetched when there is a search to compare it with and a
            // name to take it from.
            if (attribute >= 0 && (!trimmedNeedle_.empty() || !untrimmedNeedle_.empty()))
                lowered = v.lowercasedKey(attribute).value_or(std::string_view());
            std::size_t nameNumber = kNoName;
            // Comes before the planned test on purpose: a planned item also counts as a duplicate
            // when its namesake in the group is not planned. Hidden and unnamed items do not
            // count.
            if (!hidden && attribute >= 0 && containsBytes(lowered, trimmedNeedle_))
                nameNumber = names.add(*v.text(attribute));
            if (!index_.find(v.key()).planned()) return false;
            Candidate c;
            c.key = v.key();
            c.nameNumber = nameNumber;
            c.hidden = hidden;
            c.named = attribute >= 0;
            // An item without any name passes every search.
            c.matchesSearch = attribute < 0 || containsBytes(lowered, untrimmedNeedle_);
            if (const double* grams = v.value(Entry::kWeight).real()) c.weight = *grams;
            if (c.named) {
                c.sortKey = std::string(v.caseInsensitiveKey(attribute).value_or(std::string_view()));
                if (hidden) c.hiddenName = *v.text(attribute);
            }
            candidates_.push_back(std::move(c));
            return true;
        };
        auto objects = owner->selectToManyAs<Entry>(0, keep);  // kEntries of both group entities
        // Has to stand between the last add() and the first isDuplicate(), since a name can only
        // be judged once the whole group has been read.
        names.count();
        const std::size_t g = groupIndex(group);
        // Pairs candidates and objects by position, starting at the first candidate of this group:
        // if 7 existed before, candidate 7 takes object 0, candidate 8 object 1.
        for (std::size_t i = first, o = 0; i < candidates_.size(); ++i, ++o) {
            Candidate& c = candidates_[i];
            c.entry = o < objects.size() ? std::move(objects[o]) : nullptr;
            c.group = g;
            c.duplicate = c.nameNumber != kNoName && names.isDuplicate(c.nameNumber);
            markSeen(c.key);
        }
    }

    // Planned items outside every walked group (a hidden category, an unsaved location, none at all).
    void walkTheRest() {
        auto rest = list_.selectToManyAs<Entry>(HolidayList::kSelectedEntries,
                                                [&](const AttributeView& v) { return !wasSeen(v.key()); });
        for (auto& entry : rest) {
            if (!entry) continue;
            // nameNumber and duplicate keep their defaults here, so these items never get an
            // appended name, whatever group they end up in.
            Candidate c;
            c.entry = entry;
            c.key = entry->objectID().key;
            c.hidden = entry->hidden().value_or(false);
            c.weight = entry->weight().value_or(0.0);
            c.group = kNoGroup;
            if (auto name = entry->localizedName()) {
                c.named = true;
                c.sortKey = plat::text::caseInsensitiveKey(*name);
                c.matchesSearch = containsBytes(searchFormOf(*name), untrimmedNeedle_);
                if (c.hidden) c.hiddenName = *name;
            }
            candidates_.push_back(std::move(c));
        }
    }

    // Hidden items are only logged, not turned away. The packed state is read from the index made
    // at construction; the value returned by isEntryFullyPacked is not used.
    bool passes(Candidate& c) {
        if (c.hidden) APPLOG_DEBUG("entry is hidden: {}", c.named ? c.hiddenName : std::string("nil"));
        const ListItemIndex::Item& known = index_.find(c.key);
        switch (in_.filterMode) {
            case KITFilterMode::packed:
                if (known.needsRepair()) KITSharedUtils::isEntryFullyPacked(c.entry, in_.packList);
                if (!known.fullyPacked()) return false;
                break;
            case KITFilterMode::unPacked:
                if (known.needsRepair()) KITSharedUtils::isEntryFullyPacked(c.entry, in_.packList);
                if (known.fullyPacked()) return false;
                break;
            case KITFilterMode::noWeight:
                // A missing weight was stored as 0, so items without a weight and items weighing 0
                // both stay.
                if (c.weight > 0) return false;
                break;
            default: break;
        }
        return c.matchesSearch;
    }

    // The filters, then the grouping of what is left.
    void filter() {
        for (std::size_t i = 0; i < candidates_.size(); ++i) {
            Candidate& c = candidates_[i];
            if (!c.entry || !passes(c)) continue;
            // The group of an item from outside the walk is looked up only after it has passed the
            // filters. It may be a group not yet known, which then gets a number behind the walked
            // ones. An item with no group at all is left out of the table.
            if (c.group == kNoGroup) {
                std::optional<Group> group;
                if (byLocation_) {
                    if (auto l = c.entry->storageLocation())
                        group = Group(l);
                    else
                        APPLOG_DEBUG("storage location is nil for item {}", c.entry->description());
                } else if (auto cat = c.entry->category()) {
                    group = Group(cat);
                }
                if (!group) continue;
                c.group = groupIndex(*group);
            }
            // The group is marked as met before the uuid is looked at, so a group without a uuid
            // gets its header row but no item rows.
            met_.insert(c.group);
            if (groups_[c.group].hasUuid) groups_[c.group].items.push_back(i);
        }
    }

    std::vector<KITDictionaryRef> sections(std::vector<Group> grouping) {
        std::vector<KITDictionaryRef> out;
        // The header row receives every fetched group, including those without a planned item,
        // while the sections below cover only the groups met.
        out.push_back(headerSection(std::move(grouping)));

        // Groups met, in the order they were met (the queries' order), then by the setting.
        std::vector<std::size_t> metOrder(met_.begin(), met_.end());
        std::sort(metOrder.begin(), metOrder.end());
        std::vector<Group> ordered;
        ordered.reserve(metOrder.size());
        for (std::size_t g : metOrder) ordered.push_back(groups_[g].group);
        const int sorting = byLocation_ ? in_.settings.storageLocationSortingMode : in_.settings.categorySortingMode;
        // The sort is stable, so groups with equal sort order or equal name keep the order in
        // which they were met.
        sortGroups(ordered, sorting == 1 ? GroupOrder::byName : GroupOrder::bySortOrder);

        for (const Group& group : ordered) {
            auto section = KITMakeSection();
            section->addRow(groupHeaderRow(group));
            std::vector<std::size_t>& items = groups_[groupNumbers_.at(group)].items;
            std::stable_sort(items.begin(), items.end(), [&](std::size_t a, std::size_t b) {
                const Candidate& x = candidates_[a];
                const Candidate& y = candidates_[b];
                // Named items come first, by key; unnamed ones follow and count as equal, so the
                // stable sort leaves them in the order they were read. An unnamed, "tent", "boots"
                // become "boots", "tent", unnamed.
                if (x.named != y.named) return x.named;
                return x.named && x.sortKey < y.sortKey;
            });
            for (std::size_t i : items) {
                const Candidate& c = candidates_[i];
                repairAmountOf(c);
                std::optional<std::string> appended;
                // A duplicate is told apart by the attribute the table is not grouped by: the
                // category name when grouped by location, the location name when grouped by
                // category.
                if (c.duplicate) appended = byLocation_ ? categoryNameOf(c.entry) : storageLocationNameOf(c.entry);
                section->addRow(entryRow(kEntryCellClass, c.entry, appended));
            }
            out.push_back(std::move(section));
        }
        return out;
    }

    // A planned row counts at least one piece; a row that says less is set to 1 before it is shown.
    void repairAmountOf(const Candidate& c) const {
        const ListItemIndex::Item& known = index_.find(c.key);
        // A missing amount counts as 0, so it is repaired as well; an item without a row is left
        // alone. This changes the model while the table is built, but only for items that passed
        // the filters.
        if (known.hasRow() && known.amountValue().value_or(0) < 1) repairPlannedAmount(c.entry, in_.packList);
    }

    KITDictionaryRef headerSection(std::vector<Group> grouping) {
        auto section = KITMakeSection();
        section->addRow(listHeaderRow(std::move(grouping)));
        // The info rows keep a fixed order of dates, notes and reminder, and each is left out when
        // the list has no such value.
        if (list_.startDate()) {
            const std::string title = list_.dateRangeText(in_.regularWidth);
            auto row = KITDictionary::make();
            row->set(ZRBaseTableViewKeyRowClass, kPacklistInfoCellClass);
            row->set(ZRBaseTableViewKeyRowTitle, title);
            row->set(ZRBaseTableViewKeyRowAccessibilityLabel, labelled("TXT_HOLIDAY_DATE", title));
            row->set(ZRBaseTableViewKeyRowIcon, "728-clock");
            section->addRow(row);
        }
        if (auto notes = list_.freeText()) {
            auto row = KITDictionary::make();
            row->set(ZRBaseTableViewKeyRowClass, kPacklistInfoCellClass);
            row->set(ZRBaseTableViewKeyRowTitle, *notes);
            row->set(ZRBaseTableViewKeyRowAccessibilityLabel, labelled("TXT_ADDITIONAL_INFO", *notes));
            row->set(ZRBaseTableViewKeyRowIcon, "724-info");
            section->addRow(row);
        }
        if (auto reminder = list_.notificationDate()) {
            const std::string title = reminderTitle(*reminder, in_.now);
            auto row = KITDictionary::make();
            row->set(ZRBaseTableViewKeyRowClass, kPacklistInfoCellClass);
            row->set(ZRBaseTableViewKeyRowTitle, title);
            row->set(ZRBaseTableViewKeyRowAccessibilityLabel, labelled("TXT_PACKING_NOTIFICATION", title));
            row->set(ZRBaseTableViewKeyRowIcon, "756-bell");
            section->addRow(row);
        }
        return section;
    }

    const PackTableInput& in_;
    const HolidayList& list_;
    const bool byLocation_;
    const int own_;
    const ListItemIndex index_;
    std::string untrimmedNeedle_, trimmedNeedle_;

    std::vector<Candidate> candidates_;
    std::vector<GroupMet> groups_;
    std::unordered_map<Group, std::size_t, Group::Hash> groupNumbers_;
    std::set<std::size_t> met_;
    std::vector<char> seen_;
    std::size_t seenCount_ = 0;
};

}  // namespace

// No value means there is no list. A list with nothing planned still yields the header section, so
// the vector is not empty.
std::optional<std::vector<KITDictionaryRef>> buildPackModeTable(const PackTableInput& input) {
    if (!input.packList) return std::nullopt;
    return PackModeBuild(input).run();
}
