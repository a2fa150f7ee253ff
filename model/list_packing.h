#pragma once
// Packing one item in any list, saving a list as edited, and telling the rest of the system that a
// list changed. The pack screen, its rows and the watch companion's pack request all come here, so
// they live below every screen. Main thread, objects of the default context.
#include <memory>

class Entry;
class EntryAmount;
class HolidayList;

// The change broadcast, in this order: the bridge's list-changed message, the widget feed, the search
// index, then (queued on the main queue, so after the caller returns) the quick actions.
void broadcastPacklistChange(const std::shared_ptr<HolidayList>& list);

// Edited now, kept (shouldBeSaved), its context saved to the store. A list deleted meanwhile is left
// alone.
void markListEditedAndSave(const std::shared_ptr<HolidayList>& list);

// Packs one more piece of the item (all: every piece) and answers whether it is now fully packed.
// An item the list does not plan answers false with no write, save or broadcast; otherwise the list is
// saved when the item was not fully packed before or anything changed, and the change is broadcast
// also when nothing changed. A packed count at or above a positive amount becomes the amount: the item
// is then fully packed. A deleted item or list: false, nothing done.
bool packEntryInList(const std::shared_ptr<Entry>& entry, const std::shared_ptr<HolidayList>& list, bool all);

// The item's amount row in the list, or a new one in the list's context (a fresh uuid, linked to both;
// amounts untouched). None when the store refuses to make one.
std::shared_ptr<EntryAmount> findOrCreateEntryAmount(const std::shared_ptr<Entry>& entry,
                                                     const std::shared_ptr<HolidayList>& list);
