#pragma once
// The rules of an item in a list that the screens share: packing one item, unpacking it, taking it out
// of a list, the planned amount a row counts, saving a list as edited and telling the rest of the
// system that a list changed. The pack screen, its rows, the item editor, the deletions and the watch
// companion's pack request all come here, so they live below every screen. Main thread, objects of the
// default context.
#include <cstdint>
#include <memory>
#include <vector>

class Entry;
class EntryAmount;
class HolidayList;

// The change broadcast, in this order: the bridge's list-changed message, the widget feed, the search
// index, then (queued on the main queue, so after the caller returns) the quick actions.
// With a delay set (setListChangeBroadcastDelay), the broadcast goes out that long after the first of
// the changes that come meanwhile, once for all of them (each changed list its own list-changed
// message, in the order they changed; the feed, the index and the quick actions once): a run of
// quick taps costs one broadcast, and none of it delays the tap's answer.
void broadcastPacklistChange(const std::shared_ptr<HolidayList>& list);

// The app's delay: shorter than the pack screen's reload after a tap (0.3 s), so the widget and the
// watch are told before the screen itself settles.
inline constexpr double kListChangeBroadcastDelay = 0.25;

// How long the change broadcast waits to gather changes; 0 (the default) tells at once. Main thread.
void setListChangeBroadcastDelay(double seconds);
// Sends what waits to be told now (at the app's end, or before a reader of the bridge needs it).
void flushListChangeBroadcast();

// Edited now, kept (shouldBeSaved), its context saved to the store. A list deleted meanwhile is left
// alone.
void markListEditedAndSave(const std::shared_ptr<HolidayList>& list);

// Packs one more piece of the item (all: every piece) and answers whether it is now fully packed.
// An item the list does not plan answers false with no write, save or broadcast; otherwise the list is
// saved when the item was not fully packed before or anything changed, and the change is broadcast
// also when nothing changed. A packed count at or above a positive amount becomes the amount: the item
// is then fully packed. A deleted item or list: false, nothing done.
bool packEntryInList(const std::shared_ptr<Entry>& entry, const std::shared_ptr<HolidayList>& list, bool all);

// The item's amount row in the list, or a new one in the list's context (a fresh uuid, linked to both,
// packed 0, its amount left to the caller). None when the store refuses to make one.
std::shared_ptr<EntryAmount> findOrCreateEntryAmount(const std::shared_ptr<Entry>& entry,
                                                     const std::shared_ptr<HolidayList>& list);

// What follows a change of a list's items. The broadcast always goes before the save: the bridge, the
// widget feed and the search index are told of the change first, then the list is marked edited and
// saved; the quick actions, queued, come after both.
enum class ListChangeFollowUp {
    nothing,            // the caller saves or tells once for many changes (deletions, group resets)
    broadcast,          // told, not saved: the next save of the default context writes it
    broadcastThenSave,  // told, then markListEditedAndSave
};

// The follow-up alone, for a caller that changed many items with `nothing`. A deleted list: nothing.
void commitListChange(const std::shared_ptr<HolidayList>& list, ListChangeFollowUp followUp);

// Takes the item out of the list: it leaves selectedEntries and packedEntries, and its amount row (the
// first in the list's order, if any) stays in the list with amount 1 and packed 0, ready for the next
// plan; other rows of the item are left alone. Then `followUp`. A deleted item or list: nothing at all.
void takeEntryOutOfList(const std::shared_ptr<Entry>& entry, const std::shared_ptr<HolidayList>& list,
                        ListChangeFollowUp followUp);

// The one way to delete items, the item editor's and the inventory selection's alike: each item not
// deleted meanwhile is taken out of each of `lists` (as takeEntryOutOfList does) and deleted; the lists
// that are left are edited now, and when any is left the widget, the watch, the search index and the
// quick actions are told at once.
// Saves nothing: the caller saves once it has done its own tidying. `lists` are those the person was
// asked about; a list deleted meanwhile is skipped.
void deleteItems(const std::vector<std::shared_ptr<Entry>>& items,
                 const std::vector<std::shared_ptr<HolidayList>>& lists);

// Nothing of the item packed any more: its amount row's packed count 0 (amount and row stay), and it
// leaves packedEntries; it stays planned. Then `followUp`. A deleted item or list: nothing at all.
void unpackEntryInList(const std::shared_ptr<Entry>& entry, const std::shared_ptr<HolidayList>& list,
                       ListChangeFollowUp followUp);

// Plans the item: one not yet planned gets its amount row (found, or made as findOrCreateEntryAmount
// does) at amount 1 and packed 0, also a row left from earlier planning, then joins selectedEntries;
// a planned item is left as it is. When no row can be made the item is planned without one. Then
// `followUp`, also for an item that was planned already. A deleted item or list: nothing at all.
void planEntryInList(const std::shared_ptr<Entry>& entry, const std::shared_ptr<HolidayList>& list,
                     ListChangeFollowUp followUp);

// Plans the item with this many pieces: its amount row as setPlannedAmount leaves it (below 1 stores
// 1, a packed count above the amount becomes 0), and it joins selectedEntries, also when no row can be
// had; packedEntries stays as it is. Then `followUp`. A deleted item or list: nothing at all.
void planEntryWithAmount(const std::shared_ptr<Entry>& entry, const std::shared_ptr<HolidayList>& list,
                         std::int64_t amount, ListChangeFollowUp followUp);

// The planned amount of the item's amount row (made when missing): below 1 stores 1, and a packed count
// above the new amount becomes 0. packedEntries stays as it is; nothing is saved or told. A deleted
// item or list, or no row to be had: nothing.
void setPlannedAmount(const std::shared_ptr<Entry>& entry, const std::shared_ptr<HolidayList>& list,
                      std::int64_t amount);

// One more planned piece on the item's amount row (made when missing); a missing amount gives 1, the
// integer maximum stays. The packed count is not touched; nothing is saved or told.
void increasePlannedAmount(const std::shared_ptr<Entry>& entry, const std::shared_ptr<HolidayList>& list);

// A planned item counts at least one piece: its amount row with no amount or one below 1 gets the
// amount 1, in the context and unsaved (the next save writes it). An unplanned item, one without an
// amount row, a deleted item or list: nothing.
void repairPlannedAmount(const std::shared_ptr<Entry>& entry, const std::shared_ptr<HolidayList>& list);
