/*
 * Ties an amount row to its item and its list through two to-one relationships, and renders the
 * row as text.
 */
#include "model/entry_amount.h"

#include <fmt/format.h>

#include "model/entry.h"
#include "model/holiday_list.h"

std::shared_ptr<Entry> EntryAmount::entry() const { return toOneAs<Entry>(kEntry); }
void EntryAmount::setEntry(const std::shared_ptr<Entry>& entry) { setToOne(kEntry, entry); }
std::shared_ptr<HolidayList> EntryAmount::packList() const { return toOneAs<HolidayList>(kPackList); }
void EntryAmount::setPackList(const std::shared_ptr<HolidayList>& list) { setToOne(kPackList, list); }

std::string EntryAmount::description() const {
    auto e = entry();
    auto l = packList();
    // Both a row without an item and an item without an intID print an empty entry, while missing
    // amounts print as 0.
    std::string item = e && e->intID() ? std::to_string(*e->intID()) : std::string();
    return fmt::format("<EntryAmount amount='{}' amountPacked='{}' entry='{}' packList='{}' />", amount().value_or(0),
                       amountPacked().value_or(0), item, l ? l->name().value_or("") : std::string());
}
