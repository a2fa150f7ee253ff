#pragma once
// Renames that refuse a name another object of the kind already carries, and the confirmations that
// delete an item, a category or a storage location. Shared by the editors, the pack screen's rows and
// its multi-delete. Main thread only; nothing here keeps state between calls.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/entry.h"
#include "model/holiday_list.h"
#include "model/kit_category.h"
#include "model/kit_storage_location.h"

namespace plat::ui {
class BarButtonItem;
class ViewController;
}  // namespace plat::ui

namespace KITUtils {

using Presenter = std::shared_ptr<plat::ui::ViewController>;
using DeleteCompletion = std::function<void(bool deleted)>;

// Each rename takes the name as typed (never trimmed) and compares it with the others ignoring case and
// diacritics. An empty name or no object: false, silently. A name another object carries: the alert
// "TXT_INFO" with the kind's message on `presenter` (the front-most screen when none), false. A rename
// that goes through is saved before true is returned.
//
// A location or category renamed to its own name in other capitals answers true and keeps the stored
// capitals.
bool renameStorageLocation(const std::string& name, const KITStorageLocationPtr& location, const Presenter& presenter);
// Writes only the name of the content language.
bool renameCategory(const std::string& name, const KITCategoryPtr& category, const Presenter& presenter);
// Exactly the item's display name: true, nothing written. Only items of the same category clash; the
// item's own name in other capitals is not applied (false, no alert).
bool renameEntry(const std::string& name, const EntryPtr& entry, const Presenter& presenter);

// The lists among `lists` that plan the item, in their given order.
std::vector<HolidayListPtr> listsContainingEntry(const std::vector<HolidayListPtr>& lists, const EntryPtr& entry);
// The lists that plan any of the items, each once, in the user's list order.
std::vector<HolidayListPtr> listsContainingEntries(const std::vector<EntryPtr>& entries);

// The save after a confirmed deletion: false, logged and shown to the user, when it failed (the deletion
// stays in the context and the next save writes it).
bool saveAfterDeletion();

// The confirmations: an action sheet ("TXT_DELETE", "TXT_CANCEL") on `presenter`, anchored at
// `barButtonItem` where it shows as a popover. Confirming deletes, saves and calls the completion with
// true (a failed save is logged and shown to the user; the deletion stays pending in the context);
// cancelling calls it with false and changes nothing. Without a presenter nothing is shown and the
// completion is never called.
//
// Counts the lists that plan the item now; confirming takes the item out of exactly those lists
// (its first amount row there back to 1 planned, 0 packed) and deletes it. No item: nothing.
void confirmDeleteEntry(const EntryPtr& entry, const Presenter& presenter,
                        const std::shared_ptr<plat::ui::BarButtonItem>& barButtonItem, DeleteCompletion completion);
// Confirming takes each of the category's items out of every saved list as above, then deletes the
// category with its items and the locations they leave empty. Without a category the sheet still
// shows and confirming only saves.
void confirmDeleteCategory(const KITCategoryPtr& category, const Presenter& presenter,
                           const std::shared_ptr<plat::ui::BarButtonItem>& barButtonItem, DeleteCompletion completion);
// Counts the location's saved items; confirming deletes them, the categories they leave empty and the
// location. No location: nothing.
void confirmDeleteStorageLocation(const KITStorageLocationPtr& location, const Presenter& presenter,
                                  const std::shared_ptr<plat::ui::BarButtonItem>& barButtonItem,
                                  DeleteCompletion completion);

}  // namespace KITUtils
