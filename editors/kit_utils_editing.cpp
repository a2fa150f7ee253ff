/*
 * Renames storage locations, categories and items, and deletes them after a confirmation. A rename
 * looks the name up first and then either writes and saves it or shows an alert that it is taken.
 * A deletion goes through one shared action sheet: its Delete button runs the deletion, then
 * saveAfterDeletion, then the caller's completion. The functions offered to callers all assert the
 * main thread.
 */
#include "editors/kit_utils_editing.h"

#include <optional>
#include <string>
#include <utility>

#include "foundation/localization.h"
#include "foundation/ui/alerts.h"
#include "model/category_dao.h"
#include "model/core_data_helper.h"
#include "model/display_names.h"
#include "model/entry_amount.h"
#include "model/entry_dao.h"
#include "model/holiday_list_dao.h"
#include "model/kit_storage_location_dao.h"
#include "model/list_packing.h"
#include "platform/runtime/invariant.h"
#include "platform/runtime/log.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/presentation.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

namespace KITUtils {

namespace {

// Compares store identities, so two pointers to one stored object match; a null matches nothing,
// not even another null.
bool sameObject(const plat::store::ManagedObject* a, const plat::store::ManagedObject* b) {
    return a && b && a->objectID() == b->objectID();
}

void refuse(const char* messageKey, const Presenter& presenter) {
    showAlert(localizedString("TXT_INFO"), localizedString(messageKey), presenter);
}

bool saveStore() { return KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait(); }

// The shape every confirmation shares. `deletion` runs on "TXT_DELETE" before the completion.
void presentDeleteSheet(const std::string& title, const Presenter& presenter,
                        const std::shared_ptr<plat::ui::BarButtonItem>& barButtonItem, std::function<void()> deletion,
                        DeleteCompletion completion) {
    auto sheet = KITAlertController::alertControllerWithTitle(title, std::nullopt, plat::ui::AlertStyle::actionSheet);
    sheet->addAction(
        plat::ui::AlertAction::create(localizedString("TXT_DELETE"), plat::ui::AlertActionStyle::destructive,
                                      [deletion = std::move(deletion), completion](plat::ui::AlertAction&) {
                                          // The deletion runs first, so the completion already
                                          // sees its effect. True means that the user confirmed,
                                          // not that the save succeeded, because the deletion
                                          // callback returns nothing.
                                          deletion();
                                          if (completion) completion(true);
                                      }));
    sheet->addAction(plat::ui::AlertAction::create(localizedString("TXT_CANCEL"), plat::ui::AlertActionStyle::cancel,
                                                   [completion](plat::ui::AlertAction&) {
                                                       if (completion) completion(false);
                                                   }));
    // Without a presenter the sheet is dropped and the completion is not called.
    if (!presenter) return;
    if (auto popover = sheet->popoverPresentationController()) {
        if (barButtonItem) {
            popover->setBarButtonItem(barButtonItem);
        } else {
            // A popover needs an anchor; without an item the sheet points at the middle of the screen
            // that asks instead of failing to show.
            auto view = presenter->view();
            auto bounds = view->bounds();
            popover->setSourceView(view);
            // In a view with bounds 0, 0, 1000, 600 this is an empty rectangle at 500, 300.
            popover->setSourceRect(plat::ui::Rect(bounds.midX(), bounds.midY(), 0, 0));
        }
    }
    presenter->present(sheet, true);
}

}  // namespace

// The save after a confirmed deletion. The deletion stays in the context either way (the next save
// writes it); the store's own alert tells the user why it is not stored yet (one alert, with the cause).
bool saveAfterDeletion() {
    KIT_ASSERT_MAIN_THREAD();
    if (saveStore()) return true;
    APPLOG_ERROR("The deletion could not be saved");
    return false;
}

// No match for the name writes and saves it. A match that is this very location returns true
// without writing, and any other match is refused with an alert and leaves the name as it was.
// True does not report the outcome of the save.
bool renameStorageLocation(const std::string& name, const KITStorageLocationPtr& location, const Presenter& presenter) {
    KIT_ASSERT_MAIN_THREAD();
    if (!location || name.empty()) return false;
    auto match = KITStorageLocationDAO::findStorageLocationByName(name);
    if (!match) {
        location->setName(name);
        saveStore();
        return true;
    }
    if (sameObject(match.get(), location.get())) return true;
    refuse("TXT_STORAGE_WITH_NAME_ALREADY_AVAILABLE_RENAME", presenter);
    return false;
}

bool renameCategory(const std::string& name, const KITCategoryPtr& category, const Presenter& presenter) {
    KIT_ASSERT_MAIN_THREAD();
    if (!category || name.empty()) return false;
    // Only visible categories are searched, so a hidden one with this name does not block the
    // rename.
    auto match = CategoryDAO::findVisibleCategoryByLocalizedName(name);
    if (!match) {
        category->setLocalizedNameNew(name);
        category->commitLocalizedNameNew();
        saveStore();
        return true;
    }
    if (sameObject(match.get(), category.get())) return true;
    refuse("TXT_CAT_WITH_NAME_ALREADY_AVAILABLE_RENAME", presenter);
    return false;
}

bool renameEntry(const std::string& name, const EntryPtr& entry, const Presenter& presenter) {
    KIT_ASSERT_MAIN_THREAD();
    if (!entry || name.empty()) return false;
    // An unchanged name is settled here, before any lookup or save.
    if (entry->localizedName() == name) return true;
    auto category = entry->category();
    // The lookup takes the category's key along with the name, so the clash it looks for is within
    // that category. An item without a category, or whose category has no intID, is looked up
    // under 0.
    const std::int64_t categoryKey = category ? category->intID().value_or(0) : 0;
    auto match = EntryDAO::findVisibleEntryByLocalizedName(name, categoryKey);
    if (!match) {
        entry->setLocalizedNameNew(name);
        entry->commitLocalizedNameNew();
        saveStore();
        return true;
    }
    if (sameObject(match.get(), entry.get())) return false;
    refuse("TXT_ITEM_WITH_NAME_AND_CAT_ALREADY_AVAILABLE_RENAME", presenter);
    return false;
}

// Keeps the order of the lists passed in and skips null ones; a null entry gives an empty result.
std::vector<HolidayListPtr> listsContainingEntry(const std::vector<HolidayListPtr>& lists, const EntryPtr& entry) {
    KIT_ASSERT_MAIN_THREAD();
    std::vector<HolidayListPtr> out;
    if (!entry) return out;
    for (const auto& list : lists)
        if (list && list->selectedEntriesContains(entry)) out.push_back(list);
    return out;
}

std::vector<HolidayListPtr> listsContainingEntries(const std::vector<EntryPtr>& entries) {
    KIT_ASSERT_MAIN_THREAD();
    std::vector<HolidayListPtr> out;
    // With nothing to look for, the lists are not even fetched.
    if (entries.empty()) return out;
    const auto lists = HolidayListDAO::fetchListsInUserOrder();
    // Each list is asked once whether it plans any of the items, so it is listed once, in the user's order.
    for (const auto& list : lists) {
        if (!list) continue;
        for (const auto& entry : entries) {
            if (entry && list->selectedEntriesContains(entry)) {
                out.push_back(list);
                break;
            }
        }
    }
    return out;
}

void confirmDeleteEntry(const EntryPtr& entry, const Presenter& presenter,
                        const std::shared_ptr<plat::ui::BarButtonItem>& barButtonItem, DeleteCompletion completion) {
    KIT_ASSERT_MAIN_THREAD();
    // A missing item or presenter ends the call with no sheet and no completion, so a caller must
    // not wait for an answer in that case.
    if (!entry || !presenter) return;
    auto lists = listsContainingEntry(HolidayListDAO::fetchListsInUserOrder(), entry);
    const auto n = static_cast<long long>(lists.size());
    std::string title = localizedString("TXT_REALLY_DELETE_ITEM");
    // With no list affected the title stays the bare question. One list adds a second line with
    // the singular text, and three lists add one with the plural text and the number 3.
    if (n == 1)
        title += "\n" + localizedFormat("TXT_NUMBER_OF_AFFECTED_LISTS_FORMATTER_ONE", {n});
    else if (n >= 2)
        title += "\n" + localizedFormat("TXT_NUMBER_OF_AFFECTED_LISTS_FORMATTER_ZERO_OR_MORE", {n});
    presentDeleteSheet(
        title, presenter, barButtonItem,
        [entry, lists = std::move(lists)] {
            // These are the lists counted for the title, captured when the sheet was built, so the
            // number the user confirmed and the lists passed on agree.
            deleteItems({entry}, lists);
            saveAfterDeletion();
        },
        std::move(completion));
}

void confirmDeleteCategory(const KITCategoryPtr& category, const Presenter& presenter,
                           const std::shared_ptr<plat::ui::BarButtonItem>& barButtonItem, DeleteCompletion completion) {
    KIT_ASSERT_MAIN_THREAD();
    if (!presenter) return;
    presentDeleteSheet(
        localizedString("TXT_REALLY_DELETE_CATEGORY"), presenter, barButtonItem,
        [category] {
            // The category can be deleted while the sheet is open, for instance by a merge, so
            // this is checked at the tap and not when the sheet is built. If it is gone, only the
            // save below runs.
            if (category && !category->isDeleted()) {
                const auto lists = HolidayListDAO::fetchAllLists();
                // The items are read and taken out of the lists while the category still exists to
                // name them. Each item is paired with each list without asking whether the list
                // holds it: 3 items and 4 lists make 12 calls.
                auto entries = category->entries();
                sortEntriesByLocalizedName(entries);
                for (const auto& entry : entries)
                    for (const auto& list : lists) takeEntryOutOfList(entry, list, ListChangeFollowUp::nothing);
                CategoryDAO::deleteCategory(category);
            }
            saveAfterDeletion();
        },
        std::move(completion));
}

void confirmDeleteStorageLocation(const KITStorageLocationPtr& location, const Presenter& presenter,
                                  const std::shared_ptr<plat::ui::BarButtonItem>& barButtonItem,
                                  DeleteCompletion completion) {
    KIT_ASSERT_MAIN_THREAD();
    if (!location || !presenter) return;
    const auto n = static_cast<long long>(EntryDAO::fetchEntriesByStorageLocation(location).size());
    // The singular text is for exactly 1. An unused location takes the other one with 0, so the
    // count appears in either case.
    const char* key = n == 1 ? "TXT_REALLY_DELETE_STORAGELOCATION_FORMATTER_ONE"
                             : "TXT_REALLY_DELETE_STORAGELOCATION_FORMATTER_ZERO_OR_MORE";
    presentDeleteSheet(
        localizedFormat(key, {n}), presenter, barButtonItem,
        [location] {
            // The location is checked at the tap, as it may have been deleted since the sheet
            // opened. Unlike the category deletion, this takes no items out of any list
            // beforehand.
            if (!location->isDeleted()) KITStorageLocationDAO::deleteStorageLocation(location);
            saveAfterDeletion();
        },
        std::move(completion));
}

}  // namespace KITUtils
