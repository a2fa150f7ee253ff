/*
 * Gives a list typed access to its relationships and a one-line log text. The selected items,
 * packed items, amounts and selected categories live in the managed object's to-many
 * relationships; the methods here hold no copy and forward to the base class with the matching
 * relationship key. Each call touches one relationship, so a caller that wants several to agree
 * must change them all.
 */
#include "model/holiday_list.h"

#include <ctime>

#include <fmt/format.h>

#include "model/entry.h"
#include "model/entry_amount.h"
#include "model/kit_category.h"

namespace {

// A date's default text, "2024-05-01 08:30:00 +0000"; empty when absent.
std::string dateText(const std::optional<plat::store::Date>& d) {
    if (!d) return {};
    std::time_t t =
        std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::system_clock::duration>(*d));
    // Whole seconds must round down for dates before 1970 too. Half a second before the epoch can
    // convert to 0, which lies after the date, so it steps back to -1 and prints 23:59:59 of the
    // day before.
    if (*d < std::chrono::system_clock::from_time_t(t)) --t;  // round towards the past
    std::tm tm{};
    // Breaks the time down in UTC, which is what makes the fixed +0000 below correct.
    gmtime_r(&t, &tm);
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 4 print as 2024-05.
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} +0000", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace

// Returned by value, so a caller can remove items from the list while walking the result.
std::vector<std::shared_ptr<Entry>> HolidayList::selectedEntries() const { return toManyAs<Entry>(kSelectedEntries); }
bool HolidayList::selectedEntriesContains(const std::shared_ptr<Entry>& entry) const {
    return toManyContains(kSelectedEntries, entry.get());
}
void HolidayList::addSelectedEntries(const std::vector<std::shared_ptr<Entry>>& entries) {
    for (const auto& e : entries) addToMany(kSelectedEntries, e);
}
void HolidayList::addSelectedEntriesObject(const std::shared_ptr<Entry>& entry) { addToMany(kSelectedEntries, entry); }
void HolidayList::removeSelectedEntries(const std::vector<std::shared_ptr<Entry>>& entries) {
    for (const auto& e : entries) removeToMany(kSelectedEntries, e);
}
void HolidayList::removeSelectedEntriesObject(const std::shared_ptr<Entry>& entry) {
    removeToMany(kSelectedEntries, entry);
}

std::vector<std::shared_ptr<Entry>> HolidayList::packedEntries() const { return toManyAs<Entry>(kPackedEntries); }
bool HolidayList::packedEntriesContains(const std::shared_ptr<Entry>& entry) const {
    return toManyContains(kPackedEntries, entry.get());
}
void HolidayList::addPackedEntries(const std::vector<std::shared_ptr<Entry>>& entries) {
    for (const auto& e : entries) addToMany(kPackedEntries, e);
}
// Does not look at the selected items: packing an item that is not selected adds it here alone.
void HolidayList::addPackedEntriesObject(const std::shared_ptr<Entry>& entry) { addToMany(kPackedEntries, entry); }
void HolidayList::removePackedEntries(const std::vector<std::shared_ptr<Entry>>& entries) {
    for (const auto& e : entries) removeToMany(kPackedEntries, e);
}
void HolidayList::removePackedEntriesObject(const std::shared_ptr<Entry>& entry) {
    removeToMany(kPackedEntries, entry);
}

std::vector<std::shared_ptr<EntryAmount>> HolidayList::entryAmounts() const {
    return toManyAs<EntryAmount>(kEntryAmounts);
}
void HolidayList::addEntryAmounts(const std::vector<std::shared_ptr<EntryAmount>>& amounts) {
    for (const auto& a : amounts) addToMany(kEntryAmounts, a);
}
void HolidayList::addEntryAmountsObject(const std::shared_ptr<EntryAmount>& amount) {
    addToMany(kEntryAmounts, amount);
}
// Takes the amount out of the relationship; deleting the row is not requested here.
void HolidayList::removeEntryAmountsObject(const std::shared_ptr<EntryAmount>& amount) {
    removeToMany(kEntryAmounts, amount);
}

std::vector<std::shared_ptr<KITCategory>> HolidayList::selectedCategories() const {
    return toManyAs<KITCategory>(kSelectedCategories);
}
void HolidayList::addSelectedCategoriesObject(const std::shared_ptr<KITCategory>& category) {
    addToMany(kSelectedCategories, category);
}
void HolidayList::removeSelectedCategoriesObject(const std::shared_ptr<KITCategory>& category) {
    removeToMany(kSelectedCategories, category);
}

// Missing values print as empty text, 0 or NO, so the line does not tell a missing order from
// order 0. Items appear as counts, which keeps the line short for long lists.
std::string HolidayList::description() const {
    return fmt::format(
        "<HolidayList order='{}' name='{}' creationDate='{}' lastEditedDate='{}' startDate='{}', endDate='{}', "
        "selectedEntries='{}' packedEntries='{}' shouldBeSaved='{}' freeText='{}' notifDate='{}' />",
        static_cast<long>(sortOrder().value_or(0)), name().value_or(""), dateText(creationDate()),
        dateText(lastEditDate()), dateText(startDate()), dateText(endDate()), selectedEntriesCount(),
        packedEntriesCount(), shouldBeSaved().value_or(false) ? "YES" : "NO", freeText().value_or(""),
        dateText(notificationDate()));
}
