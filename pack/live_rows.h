#pragma once
// Whether the item or list a row stands for is still there to act on: a row's action can run after a
// sync or another screen deleted it.
#include "model/entry.h"
#include "model/holiday_list.h"

inline bool alive(const EntryPtr& entry) { return entry && !entry->isDeleted(); }
inline bool alive(const HolidayListPtr& list) { return list && !list->isDeleted(); }
