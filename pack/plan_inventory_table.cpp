// The plan-mode and inventory-list tables: every group of the grouping with its visible items.
#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "foundation/localization.h"
#include "model/category_dao.h"
#include "model/entry.h"
#include "model/entry_dao.h"
#include "model/holiday_list_dao.h"
#include "model/kit_storage_location_dao.h"
#include "model/list_item_index.h"
#include "model/list_packing.h"
#include "model/packed_counts.h"
#include "pack/pack_row_keys.h"
#include "pack/pack_table_model.h"
#include "pack/table_support.h"
#include "platform/runtime/log.h"
#include "platform/text/text.h"

using namespace pack_tables;
using plat::store::AttributeView;

namespace {

// Marks an item that has no display name. The cast wraps -1 to the largest std::size_t, and run()
// compares against it before it asks the NameCounter anything.
constexpr std::size_t kNoInventoryName = static_cast<std::size_t>(-1);

// An item of a group, as the filters and the rows read it.
struct Item {
    // In walk() this stays null until the objects are paired with the items after the pass; run()
    // skips an item whose entry is still null.
    EntryPtr entry;
    // Used to find the item in a ListItemIndex, both for the current list and for the saved lists.
    std::int64_t key = 0;
    std::size_t nameNumber = kNoInventoryName;  // in the group's NameCounter; none without a name
    // An unset weight reads as 0, so the noWeight filter treats unset and zero alike.
    double weight = 0;
};

// A list whose planned items the inventory rows name.
struct ListText {
    // Not empty: readLists() drops lists without a uuid, because the row menu finds the list again
    // by it.
    std::string uuid;
    std::string shownName;
    ListItemIndex index;
};

// Builds one table from one input and is used for a single run(). The constructor reads the
// current list into planned_; run() then picks the groups, writes the header section, reads the
// saved lists if their texts are wanted, and turns each group into a section. It keeps a reference
// to the input, which therefore has to outlive it.
class PlanBuild {
public:
    // A missing search string and one made of blanks both leave trimmed_ empty, which means no
    // search. Without a pack list planned_ stays an empty index.
    explicit PlanBuild(const PackTableInput& in)
        : in_(in), inventory_(in.displayMode == KITDisplayMode::inventoryList), own_(contentLanguageNameAttribute()) {
        if (in.searchString) trimmed_ = plat::text::trimWhitespaceAndNewlines(*in.searchString);
        if (in.packList) planned_.read(*in.packList);
    }

    // The header section comes first and is present even when there are no groups. Group sections
    // follow in the order groupsOfMode() returns.
    PlanOrInventoryTable run() {
        PlanOrInventoryTable out;
        std::vector<Group> groups = groupsOfMode();
        out.sections.push_back(headerSection(groups));
        // Has to precede the group loop. In the other modes lists_ stays empty, and that is what
        // switches off the list texts per row.
        if (inventory_ && in_.settings.inventoryPacklistInfoMode == 1) readLists();

        for (const Group& group : groups) {
            // A new counter per group: two items named "Charger" in one category are duplicates,
            // but the same name in two different categories is not.
            NameCounter names;
            std::vector<Item> items = itemsOf(group, names);
            // Runs after itemsOf() has added the names of the whole group and before the first
            // isDuplicate(). Items that passes() rejects later are already in the count, so a
            // hidden namesake still makes a shown item a duplicate; items dropped by the search
            // are not.
            names.count();
            auto section = KITMakeSection();
            section->addRow(groupHeaderRow(group));
            for (const Item& item : items) {
                if (!item.entry || !passes(item)) continue;
                std::optional<std::string> appended;
                // Duplicates are told apart by what the grouping does not show: the storage
                // location inside a category, the category name elsewhere.
                if (item.nameNumber != kNoInventoryName && names.isDuplicate(item.nameNumber))
                    appended = group.category() ? storageLocationNameOf(item.entry) : categoryNameOf(item.entry);
                if (!inventory_) repairAmountOf(item);
                auto row = entryRow(inventory_ ? kEntryCellClass : kPlanEntryCellClass, item.entry, appended);
                if (!lists_.empty()) addListTexts(*row, item.key);
                section->addRow(row);
            }
            // The group's header row is always there, so a size of 1 means no item was left, and
            // the group is omitted.
            if (section->rows()->size() > 1) out.sections.push_back(std::move(section));
        }

        if (inventory_) {
            // Fewer than two sections means just the header section, so there is nothing to sort.
            // Outside the inventory list rightButton keeps its default.
            if (in_.hasMultiSelectItems || in_.filterMode != KITFilterMode::all || out.sections.size() < 2)
                out.rightButton = KITInventoryRightButton::none;
            else
                out.rightButton = in_.tableEditing ? KITInventoryRightButton::done : KITInventoryRightButton::sort;
        }
        return out;
    }

private:
    // A planned row counts at least one piece; a row that says less is set to 1 before it is shown.
    void repairAmountOf(const Item& item) const {
        // Works from the index read in the constructor. A planned item with an amount row of 0 or
        // without a value is repaired; a planned item that has no amount row is left as it is.
        if (!in_.packList) return;
        const ListItemIndex::Item& known = planned_.find(item.key);
        if (known.planned() && known.hasRow() && known.amountValue().value_or(0) < 1)
            repairPlannedAmount(item.entry, in_.packList);
    }

    // A display mode other than inventory list or plan yields no groups, and the table then
    // consists of the header section. Without a pack list the fetches get a null context.
    std::vector<Group> groupsOfMode() const {
        std::vector<Group> out;
        auto context = in_.packList ? in_.packList->context() : nullptr;
        auto categories = [&] {
            auto found = in_.settings.categorySortingMode == 1 ? CategoryDAO::fetchVisibleCategoriesByName(context)
                                                               : CategoryDAO::fetchVisibleCategories(context);
            for (auto& c : found) out.emplace_back(c);
        };
        auto locations = [&] {
            auto found = in_.settings.storageLocationSortingMode == 1
                             ? KITStorageLocationDAO::fetchStorageLocationsByName(context)
                             : KITStorageLocationDAO::fetchStorageLocations(context);
            for (auto& l : found) out.emplace_back(l);
        };
        if (inventory_) {
            switch (in_.settings.inventoryListGroupMode) {
                case KITInventoryListGroupMode::onlyItems:
                    // Without the dummy object there is no group to hang the items on, so the
                    // result stays empty.
                    if (in_.allItemsDummy) out.emplace_back(in_.allItemsDummy);
                    break;
                case KITInventoryListGroupMode::storageLocations: locations(); break;
                case KITInventoryListGroupMode::categories: categories(); break;
            }
        } else if (in_.displayMode == KITDisplayMode::plan) {
            if (in_.settings.planGroupMode == KITPlanGroupMode::storageLocations)
                locations();
            else
                categories();
        }
        return out;
    }

    KITDictionaryRef headerSection(const std::vector<Group>& groups) const {
        auto section = KITMakeSection();
        // An empty grouping is handed over as nullopt, not as an empty vector.
        section->addRow(listHeaderRow(groups.empty() ? std::nullopt : std::optional(groups)));
        if (in_.packList) {
            const HolidayList& list = *in_.packList;
            auto name = KITDictionary::make();
            name->set(ZRBaseTableViewKeyRowClass, kPacklistNameInputCellClass);
            name->set(ZRBaseTableViewKeyRowIcon, "722-location-pin");
            section->addRow(name);

            auto icon = KITDictionary::make();
            icon->set(ZRBaseTableViewKeyRowAccessoryDisclosureIndicator, true);
            icon->set(ZRBaseTableViewKeyRowChangeIcon, true);
            icon->set(ZRBaseTableViewKeyRowTitle, localizedString("TXT_PACKLIST_ICON"));
            if (auto iconName = list.iconName()) icon->set(ZRBaseTableViewKeyRowIcon, *iconName);
            section->addRow(icon);

            auto dates = KITDictionary::make();
            dates->set(ZRBaseTableViewKeyRowAccessoryDisclosureIndicator, true);
            dates->set(ZRBaseTableViewKeyRowChangePackDate, true);
            // The start date alone decides between the date range and the placeholder title.
            dates->set(ZRBaseTableViewKeyRowTitle,
                       list.startDate() ? list.dateRangeText(in_.regularWidth) : localizedString("TXT_HOLIDAY_DATE"));
            dates->set(ZRBaseTableViewKeyRowIcon, "728-clock");
            section->addRow(dates);

            auto notes = KITDictionary::make();
            notes->set(ZRBaseTableViewKeyRowAccessoryDisclosureIndicator, true);
            // With a text the title no longer says what the row is for, so the accessibility label
            // adds it; the placeholder title needs no such label.
            if (auto text = list.freeText()) {
                notes->set(ZRBaseTableViewKeyRowTitle, *text);
                notes->set(ZRBaseTableViewKeyRowAccessibilityLabel, labelled("TXT_ADDITIONAL_INFO", *text));
            } else {
                notes->set(ZRBaseTableViewKeyRowTitle, localizedString("TXT_ADDITIONAL_INFO"));
            }
            notes->set(ZRBaseTableViewKeyRowIcon, "724-info");
            notes->set(ZRBaseTableViewKeyRowChangeAdditionalInfo, true);
            section->addRow(notes);

            auto reminder = KITDictionary::make();
            reminder->set(ZRBaseTableViewKeyRowAccessoryDisclosureIndicator, true);
            reminder->set(ZRBaseTableViewKeyRowIcon, "756-bell");
            reminder->set(ZRBaseTableViewKeyRowChangeReminder, true);
            // The title is worked out against the time in the input, not against a clock read
            // here.
            auto date = list.notificationDate();
            reminder->set(ZRBaseTableViewKeyRowTitle,
                          date ? reminderTitle(*date, in_.now) : localizedString("TXT_PACKING_NOTIFICATION"));
            section->addRow(reminder);
        }
        if (inventory_) {
            auto explanation = KITDictionary::make();
            explanation->set(ZRBaseTableViewKeyRowClass, kMultiLineLabelCellClass);
            explanation->set(ZRBaseTableViewKeyRowTitle, localizedString("TXT_INVENTORY_LIST_HEADER"));
            section->addRow(explanation);
        }
        return section;
    }

    // The group's visible items matching the search, in the group's item order.
    std::vector<Item> itemsOf(const Group& group, NameCounter& names) const {
        // Groups backed by a stored object are read by walk(), the all-items group by allItems();
        // any other group has no items. The category flag decides which end nameless items go to.
        if (auto owner = group.object()) return walk(*owner, group.category() != nullptr, names);
        if (group.kind() == Group::Kind::allItems) return allItems(names);
        return {};
    }

    // A category's or storage location's items in one pass over their stored values, in the order of
    // their sortedVisibleEntries: by the name of the content language ignoring case, items without that
    // name last in a category and first at a storage location.
    std::vector<Item> walk(const plat::store::ManagedObject& owner, bool keylessLast, NameCounter& names) const {
        const std::string needle = trimmed_.empty() ? std::string() : searchFormOf(trimmed_);
        struct Key {
            bool has = false;
            std::string text;
        };
        std::vector<Item> items;
        std::vector<Key> keys;
        // Filters and collects at once. It returns true exactly when it has pushed to both items
        // and keys, so that position i means the same item in items, keys and the selected
        // objects; an early return after a push would shift the pairing.
        auto keep = [&](const AttributeView& v) {
            if (v.whole(Entry::kHidden).value_or(0) != 0) return false;
            const int attribute = displayNameAttribute(own_, v.text(Entry::kEnglishName), v.text(Entry::kGermanName),
                                                       v.text(Entry::kTurkishName));
            // Tested before names.add(), so that an item the search rejects does not count as a
            // namesake. An item without a display name cannot match a search, but is kept when
            // there is none.
            if (!needle.empty()) {
                if (attribute < 0) return false;
                if (!containsBytes(v.lowercasedKey(attribute).value_or(std::string_view()), needle)) return false;
            }
            Item item;
            item.key = v.key();
            if (attribute >= 0) item.nameNumber = names.add(*v.text(attribute));
            if (const double* grams = v.value(Entry::kWeight).real()) item.weight = *grams;
            Key key;
            // Sorting goes by the content language alone, whereas the shown name may come from
            // another attribute. An item shown under such a name still counts as keyless here.
            if (auto k = v.caseInsensitiveKey(own_)) key = {true, std::string(*k)};
            items.push_back(std::move(item));
            keys.push_back(std::move(key));
            return true;
        };
        auto objects = owner.selectToManyAs<Entry>(0, keep);  // kEntries of both group entities
        // Pairs by position and stops at the shorter of the two; an item left without an object
        // keeps a null entry.
        for (std::size_t i = 0; i < items.size() && i < objects.size(); ++i) items[i].entry = std::move(objects[i]);

        // Positions are sorted instead of items, because the sort keys sit in a parallel vector.
        std::vector<std::size_t> order(items.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            // With the keys "b", none, "a" the order becomes 2, 0, 1 in a category and 1, 2, 0 at
            // a storage location. Two keyless items compare as equal, so the stable sort leaves
            // them in stored order.
            if (keys[a].has != keys[b].has) return keylessLast ? keys[a].has : keys[b].has;
            return keys[a].has && keys[a].text < keys[b].text;
        });
        std::vector<Item> out;
        out.reserve(items.size());
        for (std::size_t i : order) out.push_back(std::move(items[i]));
        return out;
    }

    // Every visible item of the store by name, then category name; a search compares lower case of
    // the current locale (so a Turkish "I" finds "ı").
    std::vector<Item> allItems(NameCounter& names) const {
        auto context = in_.packList ? in_.packList->context() : nullptr;
        std::vector<EntryPtr> entries = EntryDAO::fetchVisibleEntries(context);
        sortEntriesByNameThenCategory(entries);
        const std::string needle = trimmed_.empty() ? std::string() : localeSearchFormOf(trimmed_);
        std::vector<Item> out;
        out.reserve(entries.size());
        for (auto& entry : entries) {
            if (!entry) continue;
            auto name = entry->localizedName();
            // An entry without a name is dropped during a search and kept otherwise.
            if (!needle.empty() && (!name || !containsBytes(localeSearchFormOf(*name), needle))) continue;
            Item item;
            item.key = entry->objectID().key;
            if (name) item.nameNumber = names.add(*name);
            item.weight = entry->weight().value_or(0.0);
            // Moved last, since the key and the weight above are read through entry.
            item.entry = std::move(entry);
            out.push_back(std::move(item));
        }
        return out;
    }

    // Without a pack list nothing counts as planned: selected then lets no item through and
    // notSelected lets all through.
    bool passes(const Item& item) const {
        switch (in_.filterMode) {
            case KITFilterMode::selected: return in_.packList && planned_.find(item.key).planned();
            case KITFilterMode::notSelected: return !(in_.packList && planned_.find(item.key).planned());
            case KITFilterMode::noWeight: return !(item.weight > 0);
            default: return true;
        }
    }

    // The saved lists in the user's order, each read once.
    void readLists() {
        // Each index is built here and then merely searched per row. The two status words are also
        // looked up once for all rows.
        for (const auto& list : HolidayListDAO::fetchListsInUserOrder()) {
            if (!list) continue;
            auto uuid = list->uuid();
            if (!uuid || uuid->empty()) continue;
            auto name = list->name();
            ListText text{*uuid, name && !name->empty() ? *name : localizedString("TXT_UNNAMED_PACKLIST"),
                          ListItemIndex(*list)};
            lists_.push_back(std::move(text));
        }
        packedText_ = localizedString("TXT_PACKED");
        notPackedText_ = localizedString("TXT_NOT_PACKED_CATCELL");
    }

    // Adds one text per list that plans the item, in the order of lists_. The uuid comes first so
    // that the row menu can split it off at the first separator.
    void addListTexts(KITDictionary& row, std::int64_t key) const {
        std::vector<std::string> texts;
        for (const ListText& list : lists_) {
            const ListItemIndex::Item& known = list.index.find(key);
            if (!known.planned()) continue;
            // A list that plans the item without an amount row shows 0 of 0.
            std::int64_t amount = 0, packed = 0;
            if (known.hasRow()) {
                amount = known.amountValue().value_or(0);
                // This stored value survives just for amounts below 1; from 1 on packedPiecesOf()
                // replaces it.
                packed = known.amountPackedValue().value_or(0);
                // Packed pieces as the list's own row and header count them.
                if (amount >= 1)
                    packed = packedPiecesOf(known.amountValue(), known.amountPackedValue(),
                                            [&] { return known.fullyPacked(); });
            } else {
                APPLOG_DEBUG("entryamount is nil");
            }
            std::string status;
            // With an amount of 3 and 1 packed, mode 1 gives "1/3" and the packed text. Otherwise
            // the first number is what leftToPack() returns for the two.
            if (in_.settings.packItemCountMode == 1)
                status = std::to_string(packed) + "/" + std::to_string(amount) + " " + packedText_;
            else
                status =
                    std::to_string(leftToPack(amount, packed)) + "/" + std::to_string(amount) + " " + notPackedText_;
            texts.push_back(list.uuid + kListsWithThisItemSeparator + list.shownName + " (" + status + ")");
        }
        // The key stays unset when no list plans the item, which the row menu reads as no lists to
        // open.
        if (!texts.empty()) row.set(ZRBaseTableViewKeyRowListsWithThisItem, std::move(texts));
    }

    const PackTableInput& in_;
    const bool inventory_;
    const int own_;
    std::string trimmed_;
    // State of the current list at construction; amounts repaired during run() are not read back
    // into it.
    ListItemIndex planned_;
    std::vector<ListText> lists_;
    std::string packedText_, notPackedText_;
};

}  // namespace

// The builder is a temporary that ends with this statement, so its reference to input cannot
// dangle.
PlanOrInventoryTable buildPlanOrInventoryTable(const PackTableInput& input) { return PlanBuild(input).run(); }
