#pragma once
// Handing one item's places in lists to another item (the twin that takes its place): the duplicate
// merge and the import that makes new items for changed names both do it, by this one rule.
#include <vector>

#include "model/entry.h"
#include "model/holiday_list.h"
#include "platform/store/context.h"

// Gives `twin` the place of `item` in each of `lists`: its selection, its packed mark and its amount
// rows. An amount row of `item` is added to the twin's row of that list (each count a sum that stops at
// the ends of the range) and deleted, or handed to the twin when the twin has none there: no list
// loses a count, and none counts one item twice. Call on `context`'s queue; saves nothing.
void handOverListPlaces(const EntryPtr& item, const EntryPtr& twin, const std::vector<HolidayListPtr>& lists,
                        const plat::store::ContextPtr& context);
