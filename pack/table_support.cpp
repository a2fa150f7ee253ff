/*
 * Helpers the pack screen's tables are built from: texts are brought into a form that can be
 * searched byte by byte, names that occur more than once are found, and header and item rows are
 * put together as dictionaries. The dictionaries carry their meaning in which keys are set, and
 * the code that reads rows back relies on that. The last two functions format a reminder's date
 * and copy the current display settings into one struct.
 */
#include "pack/table_support.h"

#include "foundation/calendar_date.h"
#include "foundation/date_utils.h"
#include "foundation/localization.h"
#include "pack/pack_row_keys.h"
#include "pack/pack_table_model.h"
#include "platform/text/text.h"

namespace pack_tables {

// Composition comes last, so the result is composed whatever lowercasing leaves behind: "É" as one
// code point and "E" plus a combining accent both end as the same bytes.
std::string searchFormOf(std::string_view text) { return plat::text::toNFC(plat::text::lowercased(text)); }

std::string localeSearchFormOf(std::string_view text) {
    return plat::text::toNFC(plat::text::lowercasedInLocale(text));
}

// Compares without folding anything, so both arguments must already be in the same search form.
bool containsBytes(std::string_view text, std::string_view needle) {
    return needle.empty() || text.find(needle) != std::string_view::npos;
}

// The map's keys are views into names_, so a name added afterwards could move the strings and
// leave the keys dangling. With "Socks", "Hat", "Socks" the counts are 2 and 1, so numbers 0 and 2
// are duplicates and 1 is not.
void NameCounter::count() {
    counts_.clear();
    counts_.reserve(names_.size());
    for (const std::string& name : names_) ++counts_[name];
}

bool NameCounter::isDuplicate(std::size_t number) const {
    // A number that add() never returned is no duplicate, and neither is any number before count()
    // has run.
    if (number >= names_.size()) return false;
    auto it = counts_.find(names_[number]);
    return it != counts_.end() && it->second > 1;
}

KITDictionaryRef listHeaderRow(std::optional<std::vector<Group>> groups) {
    auto row = KITDictionary::make();
    row->set(ZRBaseTableViewKeyRowClass, kCategoryHeaderCellClass);
    // An empty vector still sets the key, and sectionOutline recognises the list header by the
    // key's presence alone.
    if (groups) row->set(ZRBaseTableViewKeyGroups, std::move(*groups));
    return row;
}

KITDictionaryRef groupHeaderRow(const Group& group) {
    auto row = KITDictionary::make();
    row->set(ZRBaseTableViewKeyRowClass, kCategoryHeaderCellClass);
    row->set(ZRBaseTableViewKeyGroup, group);
    return row;
}

KITDictionaryRef entryRow(const char* cellClass, const EntryPtr& entry, const std::optional<std::string>& appended) {
    auto row = KITDictionary::make();
    row->set(ZRBaseTableViewKeyRowClass, cellClass);
    row->set(ZRBaseTableViewKeyEntry, entry);
    // An empty text is still set; only an absent one leaves the key out.
    if (appended) row->set(ZRBaseTableViewKeyRowAppendedTextToItemText, *appended);
    return row;
}

std::string labelled(std::string_view textKey, std::string_view title) {
    return localizedString(textKey) + ": " + std::string(title);
}

std::optional<std::string> storageLocationNameOf(const EntryPtr& entry) {
    auto location = entry ? entry->storageLocation() : nullptr;
    return location ? location->name() : std::nullopt;
}

std::optional<std::string> categoryNameOf(const EntryPtr& entry) {
    auto category = entry ? entry->category() : nullptr;
    return category ? category->localizedName() : std::nullopt;
}

}  // namespace pack_tables

std::string reminderTitle(plat::store::Date notificationDate, plat::store::Date now) {
    std::string text = KITDateUtils::string(KITDateUtils::mediumDateTimeFormatter(), notificationDate);
    if (Dates::isDateLater(now, notificationDate)) text += " - " + localizedString("TXT_EXPIRED");
    return text;
}

// A snapshot: a setting changed later shows up only in the result of a new call.
PackTableSettings PackTableSettings::current() {
    const SettingsManager& s = SettingsManager::shared();
    PackTableSettings out;
    out.packGroupMode = s.packGroupMode();
    out.categorySortingMode = s.categorySortingMode();
    out.storageLocationSortingMode = s.storageLocationSortingMode();
    out.planGroupMode = s.planGroupMode();
    out.inventoryListGroupMode = s.inventoryListGroupMode();
    out.inventoryPacklistInfoMode = s.inventoryPacklistInfoMode();
    out.packItemCountMode = s.packItemCountMode();
    return out;
}
