/*
 * Reads and edits a category's links to items and lists through the generic store base, defined
 * here where both types are complete for the casts.
 */
#include "model/kit_category.h"

#include "model/entry.h"
#include "model/holiday_list.h"

std::vector<std::shared_ptr<Entry>> KITCategory::entries() const { return toManyAs<Entry>(kEntries); }
void KITCategory::addEntriesObject(const std::shared_ptr<Entry>& entry) { addToMany(kEntries, entry); }
void KITCategory::removeEntriesObject(const std::shared_ptr<Entry>& entry) { removeToMany(kEntries, entry); }
std::vector<std::shared_ptr<HolidayList>> KITCategory::selectedInHolidayLists() const {
    return toManyAs<HolidayList>(kSelectedInHolidayLists);
}
