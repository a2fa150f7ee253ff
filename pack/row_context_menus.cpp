// The pack screen's row menus, their bulk actions and confirmations, and the item photo preview.
#include "pack/row_context_menus.h"

#include <string_view>
#include <utility>

#include "base_screens/shell_services.h"
#include "editors/entry_image_picker.h"
#include "editors/entry_view_controller.h"
#include "editors/image_preview_view_controller.h"
#include "foundation/localization.h"
#include "foundation/ui/alerts.h"
#include "model/entry_amount.h"
#include "model/holiday_list_dao.h"
#include "model/list_packing.h"
#include "model/shared_utils.h"
#include "pack/category_header_cell.h"
#include "pack/entry_cells.h"
#include "pack/live_rows.h"
#include "pack/pack_row_keys.h"
#include "pack/pack_view_controller.h"
#include "platform/runtime/invariant.h"
#include "platform/runtime/main_queue.h"
#include "platform/ui/image.h"
#include "platform/ui/table_view.h"

using plat::ui::IndexPath;
using plat::ui::Menu;
using plat::ui::MenuAction;
using plat::ui::MenuElementPtr;

namespace {

constexpr double kMenuReloadDelay = 0.3;
// Used after clearing the whole list; the other reloads in these menus wait for kMenuReloadDelay.
constexpr double kClearAllReloadDelay = 0.1;
// Exclusive bound: three lists are shown inline, four go into a submenu of their own.
constexpr std::size_t kInlineListsBelow = 4;

// Holds the screen weakly while the delay runs, so a pending reload neither keeps a closed screen
// alive nor touches it.
void reloadMenuScreenLater(const std::weak_ptr<KITPackViewController>& screen, double delay) {
    plat::rt::MainQueue::shared().after(delay, [screen] {
        if (auto self = screen.lock()) self->reloadTableData();
    });
}

// Only the title goes through localization; the identifier is passed on as written and stays the
// same in each language.
std::shared_ptr<MenuAction> action(const char* titleKey, const char* identifier, MenuAction::Handler handler,
                                   plat::ui::ImagePtr image = nullptr) {
    return MenuAction::create(localizedString(titleKey), std::move(image), identifier, std::move(handler));
}

// The menu is finished before this call. The provider captures it by shared pointer, which keeps
// it alive for as long as the configuration, and ignores the suggested elements it is given.
std::shared_ptr<plat::ui::ContextMenuConfiguration> configurationFor(
    std::shared_ptr<Menu> menu, plat::ui::ContextMenuConfiguration::PreviewProvider preview = {}) {
    return plat::ui::ContextMenuConfiguration::create(std::nullopt, std::move(preview),
                                                      [menu](const std::vector<MenuElementPtr>&) { return menu; });
}

// Builds the question but does not present it. The callback hangs on the destructive button alone;
// the cancel button has no handler, so cancelling changes nothing. Since the alert holds the
// callback, callers capture the screen weakly in it.
std::shared_ptr<KITAlertController> confirmation(const char* messageKey, const char* destructiveKey,
                                                 std::function<void()> confirmed) {
    auto alert = KITAlertController::alertControllerWithTitle(std::nullopt, localizedString(messageKey),
                                                              plat::ui::AlertStyle::alert);
    alert->addAction(plat::ui::AlertAction::create(localizedString(destructiveKey),
                                                   plat::ui::AlertActionStyle::destructive,
                                                   [confirmed](plat::ui::AlertAction&) { confirmed(); }));
    alert->addAction(plat::ui::AlertAction::create(localizedString("TXT_CANCEL"), plat::ui::AlertActionStyle::cancel));
    return alert;
}

// Gives nullopt for a group that is neither a category nor a storage location, and also when a
// category has no name; the menu title then falls back to an empty text.
std::optional<std::string> groupName(const Group& group) {
    if (auto category = group.category()) return category->localizedName();
    if (auto location = group.storageLocation()) return location->name();
    return std::nullopt;
}

// Whether anything of the item counts as packed in the list: packed, or an amount row that is not a
// plain "planned, nothing packed" one.
bool somethingPacked(const EntryPtr& entry, const HolidayListPtr& list) {
    // The list is dereferenced without a check, so callers have to test it first.
    if (list->packedEntriesContains(entry)) return true;
    auto row = KITSharedUtils::amountRowOf(entry, list);
    if (!row) return false;
    const auto amount = row->amount();
    const auto packed = row->amountPacked();
    // A row with amount 2 and packed 0 is the plain case and gives false. Amount 2 with packed 1
    // gives true, and so does a row with either value missing or an amount below 1, so that such a
    // row can be unpacked as well.
    return !amount || !packed || *amount < 1 || *packed != 0;
}

// The lists that plan the item, from their "uuid:::title" elements: one action each, in order; an
// element without the separator or naming no saved list is left out.
std::vector<MenuElementPtr> openListActions(const KITDictionary& row) {
    std::vector<MenuElementPtr> actions;
    // Rows get this key only when at least one saved list plans the item, so a missing key is
    // normal and yields no actions.
    const auto* elements = row.get<std::vector<std::string>>(ZRBaseTableViewKeyRowListsWithThisItem);
    if (!elements) return actions;
    const std::string_view separator = kListsWithThisItemSeparator;
    for (const std::string& element : *elements) {
        // Uuids never contain the separator; a list's title may.
        const std::size_t at = element.find(separator);
        if (at == std::string::npos) continue;
        // The list is looked up anew by its uuid, because the row holds text and the list may have
        // been deleted since the table was built.
        auto list = HolidayListDAO::findListByUuid(element.substr(0, at));
        if (!list) continue;
        const std::optional<std::string> uuid = list->uuid();
        auto icon = plat::ui::Image::named(list->iconName().value_or(""));
        std::weak_ptr<HolidayList> weakList = list;
        // The title is all that follows the separator, including the status in brackets:
        // "u1:::Beach (1/3 packed)" becomes "Beach (1/3 packed)". The handler holds the list
        // weakly and checks it again when tapped, as the list can go away while the menu is open.
        actions.push_back(MenuAction::create(element.substr(at + separator.size()), icon,
                                             "openlist_" + uuid.value_or(""), [weakList](MenuAction&) {
                                                 auto opened = weakList.lock();
                                                 if (!alive(opened)) return;
                                                 if (auto services = KITAppDelegateServices::shared())
                                                     services->continuePacklistUserActivityForUuid(opened->uuid());
                                             }));
    }
    return actions;
}

}  // namespace

std::vector<EntryPtr> visibleEntriesOfGroup(const Group& group) {
    KIT_ASSERT_MAIN_THREAD();
    // Returns an empty vector for the all-items group, so bulk actions built on this have nothing
    // to work on there.
    if (auto category = group.category()) return category->sortedVisibleEntries();
    if (auto location = group.storageLocation()) return location->sortedVisibleEntries();
    return {};
}

// --- Header rows ---

std::shared_ptr<plat::ui::ContextMenuConfiguration> KITPackViewControllerCellConfigurator::contextMenuForGroupRow(
    plat::ui::TableView& table, const IndexPath& indexPath, const KITDictionary* row) {
    KIT_ASSERT_MAIN_THREAD();
    auto screen = packViewController.lock();
    // Returning null, here or at the end, means that the row has no menu.
    if (!row || !screen) return nullptr;
    const KITDisplayMode mode = screen->state().displayMode();
    // Copied out of the row, because the handlers run later and must not depend on the row
    // pointer.
    std::optional<Group> group;
    if (const Group* g = row->get<Group>(ZRBaseTableViewKeyGroup)) group = *g;
    // Marks the list's header row, which carries all groups instead of a single one.
    const bool withGroups = row->get<std::vector<Group>>(ZRBaseTableViewKeyGroups) != nullptr;
    const HolidayListPtr list = screen->packList();
    std::vector<EntryPtr> items;
    // Taken when the menu opens: the bulk actions work on exactly these items, even if the group
    // has changed by the time one is chosen. The inventory menu has no bulk actions, so the fetch
    // is skipped there.
    if (group && mode != KITDisplayMode::inventoryList) items = visibleEntriesOfGroup(*group);

    std::weak_ptr<KITPackViewControllerCellConfigurator> weakSelf = weak_from_this();
    // Goes from the configurator to the screen at the moment of the tap. If either is gone the
    // result is null and the action does nothing.
    auto screenOf = [weakSelf]() -> std::shared_ptr<KITPackViewController> {
        auto self = weakSelf.lock();
        return self ? self->packViewController.lock() : nullptr;
    };
    // Dereferences group when called, so it may be used only where a group is known to be set. The
    // handler gets its own copy.
    auto editGroup = [&](plat::ui::ImagePtr image) {
        return action(
            "TXT_EDIT_GROUP", "Edit group__",
            [screenOf, g = *group, indexPath](MenuAction&) {
                if (auto s = screenOf()) showGroupEditor(g, indexPath, s);
            },
            std::move(image));
    };
    // Serves both unpacking and unplanning. Which one happens is not fixed here but by the display
    // mode that confirmResetAllEntriesInGroup reads when the action is chosen.
    auto resetGroup = [&](const char* titleKey, const char* identifier) {
        return action(titleKey, identifier, [screenOf, items, list](MenuAction&) {
            if (auto s = screenOf()) confirmResetAllEntriesInGroup(items, s, list);
        });
    };

    std::vector<MenuElementPtr> entries;
    switch (mode) {
        case KITDisplayMode::pack:
            // A group row offers actions for its items; the list's header row offers the same for
            // the whole list, and only when there is a list.
            if (group) {
                entries.push_back(
                    action("TXT_PACK_ALL_IN_GROUP", "Pack all in group__", [weakSelf, items](MenuAction&) {
                        if (auto self = weakSelf.lock()) self->packAllEntriesInGroup(items);
                    }));
                if (list) entries.push_back(resetGroup("TXT_UNPACK_ALL_IN_GROUP", "Unpack all in group__"));
                entries.push_back(editGroup(nullptr));
            } else if (withGroups && list) {
                // The table is held weakly too, so an open menu does not prolong its life.
                std::weak_ptr<plat::ui::TableView> weakTable =
                    std::static_pointer_cast<plat::ui::TableView>(table.shared_from_this());
                entries.push_back(
                    action("TXT_PACK_ALL", "Pack all in list__", [screenOf, weakTable, indexPath, list](MenuAction&) {
                        auto s = screenOf();
                        auto t = weakTable.lock();
                        if (s && t) confirmPackAllEntriesInList(*t, s, indexPath, list);
                    }));
                entries.push_back(
                    action("TXT_CLEAR_ALL_CHECKMARKS", "Unpack all in list__", [screenOf, list](MenuAction&) {
                        if (auto s = screenOf()) confirmUnpackAllEntriesInList(s, list);
                    }));
            }
            break;
        case KITDisplayMode::plan:
            if (!group) break;
            entries.push_back(action("TXT_PLAN_ALL_IN_GROUP", "Plan all in group__", [weakSelf, items](MenuAction&) {
                if (auto self = weakSelf.lock()) self->planAllEntriesInGroup(items);
            }));
            if (list) entries.push_back(resetGroup("TXT_UNPLAN_ALL_IN_GROUP", "Unplan all in group__"));
            entries.push_back(editGroup(nullptr));
            break;
        case KITDisplayMode::inventoryList: {
            if (!group) break;
            // The cast gives null if there is no cell or it has another class. Renaming happens in
            // the cell's own text field, so without the cell the entry is left out.
            auto cell = std::dynamic_pointer_cast<KITCategoryHeaderTableCell>(table.cellForRow(indexPath));
            // The all-items group has no name to rename: its field would never close.
            if (screen->state().multiSelectItems().empty() && cell && group->kind() != Group::Kind::allItems) {
                std::weak_ptr<KITCategoryHeaderTableCell> weakCell = cell;
                entries.push_back(action(
                    "TXT_RENAME", "Rename__",
                    [weakCell](MenuAction&) {
                        if (auto c = weakCell.lock()) c->showCategoryNameTextField();
                    },
                    plat::ui::Image::systemNamed("pencil")));
            }
            entries.push_back(editGroup(plat::ui::Image::systemNamed("gear")));
            break;
        }
    }
    // Reached with no entries by the list's header row in plan and inventory mode, for instance;
    // an empty menu is not shown.
    if (entries.empty()) return nullptr;
    const std::string title = group ? groupName(*group).value_or("") : "";
    return configurationFor(Menu::create(title, nullptr, {}, plat::ui::menu_option::none, std::move(entries)));
}

void KITPackViewControllerCellConfigurator::packAllEntriesInGroup(const std::vector<EntryPtr>& items) {
    KIT_ASSERT_MAIN_THREAD();
    auto screen = packViewController.lock();
    if (!screen) return;
    for (const EntryPtr& entry : items) {
        // The list is asked of the screen again for every item, so if it is dropped or deleted on
        // the way, the remaining items are skipped.
        const HolidayListPtr list = screen->packList();
        if (!alive(list) || !alive(entry)) continue;
        if (packEntryInList(entry, list, true)) screen->showFullyPackedHintIfFirst();
    }
    // Follows the whole loop, so one reload covers all items.
    reloadMenuScreenLater(screen, kMenuReloadDelay);
}

void KITPackViewControllerCellConfigurator::planAllEntriesInGroup(const std::vector<EntryPtr>& items) {
    KIT_ASSERT_MAIN_THREAD();
    auto screen = packViewController.lock();
    if (!screen) return;
    // Entries deleted since the menu was opened are passed over.
    for (const EntryPtr& entry : items)
        if (alive(entry)) screen->planEntry(entry);
    // Saved and announced as the header row's plan-all does, so the plans reach the store and the
    // widget and watch at once.
    commitListChange(screen->packList(), ListChangeFollowUp::broadcastThenSave);
    reloadMenuScreenLater(screen, kMenuReloadDelay);
}

// --- Confirmations and what they run ---

void confirmPackAllEntriesInList(plat::ui::TableView& table, const std::shared_ptr<KITPackViewController>& screen,
                                 const IndexPath& indexPath, const HolidayListPtr& list) {
    KIT_ASSERT_MAIN_THREAD();
    if (!screen) return;
    // Screen and table are weak so that an open question does not keep them alive, while the list
    // is held strongly and stays the one the question was about.
    std::weak_ptr<KITPackViewController> weakScreen = screen;
    std::weak_ptr<plat::ui::TableView> weakTable =
        std::static_pointer_cast<plat::ui::TableView>(table.shared_from_this());
    screen->present(confirmation("TXT_REALLY_PACK_ALL", "TXT_PACK_ALL",
                                 [weakScreen, weakTable, indexPath, list] {
                                     auto s = weakScreen.lock();
                                     auto t = weakTable.lock();
                                     // Both must still exist when the answer comes; otherwise
                                     // nothing is packed.
                                     if (s && t) packAllEntriesInList(s, *t, indexPath, list);
                                 }),
                    true);
}

void confirmUnpackAllEntriesInList(const std::shared_ptr<KITPackViewController>& screen, const HolidayListPtr& list) {
    KIT_ASSERT_MAIN_THREAD();
    if (!screen) return;
    std::weak_ptr<KITPackViewController> weakScreen = screen;
    screen->present(confirmation("TXT_REALLY_CLEAR_ALL_CHECKMARKS", "TXT_RESET",
                                 [weakScreen, list] {
                                     // unpackAllEntriesInList would also work without a screen,
                                     // but here a closed screen means that the answer has no
                                     // effect.
                                     if (auto s = weakScreen.lock()) unpackAllEntriesInList(list, s);
                                 }),
                    true);
}

void confirmResetAllEntriesInGroup(const std::vector<EntryPtr>& items,
                                   const std::shared_ptr<KITPackViewController>& screen, const HolidayListPtr& list) {
    KIT_ASSERT_MAIN_THREAD();
    if (!screen) return;
    // The mode of the question is the mode of the answer, even if the screen switched meanwhile.
    const KITDisplayMode mode = screen->state().displayMode();
    // Any mode other than plan asks the unpack question.
    const char* message = mode == KITDisplayMode::plan ? "TXT_CONFIRMATION_SET_ALL_ITEMS_IN_CAT_AS_UNPLANNED"
                                                       : "TXT_CONFIRMATION_SET_ALL_ITEMS_IN_CAT_AS_UNPACKED";
    std::weak_ptr<KITPackViewController> weakScreen = screen;
    screen->present(confirmation(message, "TXT_RESET",
                                 [weakScreen, mode, items, list] {
                                     // Items, list and mode are the values from when the question
                                     // was put, captured by copy.
                                     if (auto s = weakScreen.lock()) resetAllEntriesInGroup(mode, items, s, list);
                                 }),
                    true);
}

void showGroupEditor(const Group& group, const IndexPath& indexPath,
                     const std::shared_ptr<KITPackViewController>& screen) {
    KIT_ASSERT_MAIN_THREAD();
    if (!screen) return;
    // The group was copied when the menu opened, so its object may have been deleted since, and a
    // deleted one opens no editor. A group with neither object, such as all items, does nothing.
    if (auto category = group.category()) {
        if (!category->isDeleted()) screen->showCategoryEditor(category, indexPath);
    } else if (auto location = group.storageLocation()) {
        if (!location->isDeleted()) screen->showStorageLocationEditor(location, indexPath);
    }
}

// The table and the index path are accepted but not used.
void packAllEntriesInList(const std::shared_ptr<KITPackViewController>& screen, plat::ui::TableView&, const IndexPath&,
                          const HolidayListPtr& list) {
    KIT_ASSERT_MAIN_THREAD();
    if (!screen) return;
    const HolidayListPtr current = screen->packList();
    // Without a live list on the screen no item is packed, but the commit and the reload below
    // still run.
    if (alive(current)) {
        for (const EntryPtr& entry : current->selectedEntries()) {
            if (!alive(entry)) continue;
            // The hint is requested per item whose packing reports true; whether it really appears
            // is left to the screen.
            if (packEntryInList(entry, current, true)) screen->showFullyPackedHintIfFirst();
        }
    }
    commitListChange(list, ListChangeFollowUp::broadcastThenSave);
    reloadMenuScreenLater(screen, kMenuReloadDelay);
}

void unpackAllEntriesInList(const HolidayListPtr& list, const std::shared_ptr<KITPackViewController>& screen) {
    KIT_ASSERT_MAIN_THREAD();
    // A missing or deleted list changes nothing and saves nothing, though the screen is still
    // reloaded.
    if (alive(list)) {
        KITSharedUtils::unpackAllEntries(list);
        // Comes after the unpacking so that the save includes it.
        markListEditedAndSave(list);
    }
    // The screen is optional: without one the list is still unpacked and saved, and merely the
    // reload is left out.
    if (screen) reloadMenuScreenLater(screen, kClearAllReloadDelay);
}

void resetAllEntriesInGroup(KITDisplayMode mode, const std::vector<EntryPtr>& items,
                            const std::shared_ptr<KITPackViewController>& screen, const HolidayListPtr& list) {
    KIT_ASSERT_MAIN_THREAD();
    if (!screen) return;
    const HolidayListPtr current = screen->packList();
    // The inventory list has neither planned nor packed state to reset, so that mode leaves the
    // items alone.
    if (alive(current) && mode != KITDisplayMode::inventoryList) {
        for (const EntryPtr& entry : items) {
            // Plan mode takes the item out of the list altogether; pack mode clears what is packed
            // and leaves it planned. Each call is told to do no follow-up, because the commit
            // after the loop covers them all.
            if (mode == KITDisplayMode::plan)
                takeEntryOutOfList(entry, current, ListChangeFollowUp::nothing);
            else
                unpackEntryInList(entry, current, ListChangeFollowUp::nothing);
        }
    }
    // Told and saved once for the group, for the list the question was asked about.
    commitListChange(list, ListChangeFollowUp::broadcastThenSave);
    reloadMenuScreenLater(screen, kMenuReloadDelay);
}

// --- Item rows ---

std::shared_ptr<plat::ui::ContextMenuConfiguration> KITPackViewControllerCellConfigurator::contextMenuForEntryRow(
    plat::ui::TableView& table, const IndexPath& indexPath, const KITDictionary* row) {
    KIT_ASSERT_MAIN_THREAD();
    auto screen = packViewController.lock();
    if (!row || !screen) return nullptr;
    const EntryPtr* found = row->get<EntryPtr>(ZRBaseTableViewKeyEntry);
    // A row without an entry, or whose entry was deleted after the table was built, gets no menu.
    if (!found || !alive(*found)) return nullptr;
    // The handlers hold the entry strongly. That keeps the object but not its stored row, so each
    // of them asks alive() again before using it.
    const EntryPtr entry = *found;
    const std::string title = entry->localizedName().value_or("");
    const HolidayListPtr list = screen->packList();

    std::weak_ptr<KITPackViewControllerCellConfigurator> weakSelf = weak_from_this();
    auto screenOf = [weakSelf]() -> std::shared_ptr<KITPackViewController> {
        auto self = weakSelf.lock();
        return self ? self->packViewController.lock() : nullptr;
    };
    std::weak_ptr<plat::ui::TableView> weakTable =
        std::static_pointer_cast<plat::ui::TableView>(table.shared_from_this());
    // Null when the row has no cell of this class; the actions that need the cell are then not
    // offered.
    auto cell = std::dynamic_pointer_cast<KITEntryTableViewCell>(table.cellForRow(indexPath));
    std::weak_ptr<KITEntryTableViewCell> weakCell = cell;
    auto editItem = [&](plat::ui::ImagePtr image) {
        return action(
            "TXT_EDIT_ITEM", "Edit item",
            [screenOf, entry, indexPath](MenuAction&) {
                // The screen is resolved first and the entry tested second; if either check fails,
                // the tap has no effect.
                if (auto s = screenOf(); s && alive(entry)) s->showEntryEditor(entry, indexPath);
            },
            std::move(image));
    };

    std::vector<MenuElementPtr> entries;
    switch (screen->state().displayMode()) {
        case KITDisplayMode::pack:
            // May write a packed 1 for an old list's packed item of several pieces.
            if (!KITSharedUtils::isEntryFullyPacked(entry, list)) {
                entries.push_back(
                    action("TXT_PACK_ITEM", "pack item", [screenOf, weakTable, entry, indexPath](MenuAction&) {
                        auto s = screenOf();
                        auto t = weakTable.lock();
                        if (!s || !t || !alive(entry)) return;
                        s->packEntryFromCell(entry, *t, indexPath, true);
                        reloadMenuScreenLater(s, kMenuReloadDelay);
                    }));
            }
            // Independent of the test above, so a partly packed item, say 1 of 3 pieces, can be
            // offered both packing and unpacking. The order also matters: this reads the amount
            // row as the fully-packed test left it. The list is tested first because
            // somethingPacked() dereferences it.
            if (list && cell && somethingPacked(entry, list)) {
                entries.push_back(action("TXT_UNPACK_ITEM", "unpack item", [screenOf, weakCell, entry](MenuAction&) {
                    auto s = screenOf();
                    if (!s || !alive(entry)) return;
                    // The cell may be gone by now, in which case unpackEntry receives null for it.
                    s->unpackEntry(entry, weakCell.lock());
                    reloadMenuScreenLater(s, kMenuReloadDelay);
                }));
            }
            if (list) {
                entries.push_back(
                    action("TXT_REMOVE_FROM_CURRENT_LIST", "re ove item", [screenOf, entry, list](MenuAction&) {
                        auto s = screenOf();
                        // The list is the one shown when the menu opened, so it is checked again
                        // along with the entry.
                        if (!s || !alive(entry) || !alive(list)) return;
                        std::weak_ptr<KITPackViewController> weakScreen = s;
                        // The reload is passed in as a callback and not scheduled here, so it
                        // follows when confirmRemoveEntryFromList calls back. It captures the
                        // screen weakly, like the other delayed work.
                        KITEntryViewController::confirmRemoveEntryFromList(entry, list, s, nullptr, [weakScreen] {
                            reloadMenuScreenLater(weakScreen, kMenuReloadDelay);
                        });
                    }));
            }
            entries.push_back(editItem(nullptr));
            break;
        case KITDisplayMode::inventoryList: {
            if (cell) {
                entries.push_back(action(
                    "TXT_RENAME", "Rename__",
                    [weakCell](MenuAction&) {
                        if (auto c = weakCell.lock()) c->showEntryNameTextField();
                    },
                    plat::ui::Image::systemNamed("pencil")));
            }
            entries.push_back(editItem(plat::ui::Image::systemNamed("gear")));
            // Filled from the texts the inventory table stored in the row. If the table was built
            // without them, or none of the lists exists any more, the submenu is left out.
            std::vector<MenuElementPtr> lists = openListActions(*row);
            if (!lists.empty()) {
                // Has to be worked out before the call below, which moves the vector away.
                const plat::ui::MenuOptions options = lists.size() < kInlineListsBelow
                                                          ? plat::ui::menu_option::displayInline
                                                          : plat::ui::menu_option::none;
                entries.push_back(Menu::create(localizedString("TXT_OPEN_IN_LIST"), plat::ui::Image::named("747-tag"),
                                               "list_submenu", options, std::move(lists)));
            }
            break;
        }
        // Item rows have no menu in plan mode; entries stays empty and the check below returns
        // null.
        case KITDisplayMode::plan: break;
    }
    if (entries.empty()) return nullptr;
    auto menu = Menu::create(title, nullptr, {}, plat::ui::menu_option::none, std::move(entries));
    // The preview is made when the provider is called, not together with the menu. The entry is
    // held weakly for that time, and one that has gone away gives no preview.
    std::weak_ptr<Entry> weakEntry = entry;
    return configurationFor(menu, [weakEntry]() -> std::shared_ptr<plat::ui::ViewController> {
        return makeEntryImagePreview(weakEntry.lock());
    });
}

// --- Preview ---

std::shared_ptr<ImagePreviewViewController> makeEntryImagePreview(const EntryPtr& entry) {
    KIT_ASSERT_MAIN_THREAD();
    // Also covers the null that an expired weak pointer yields.
    if (!alive(entry)) return nullptr;
    return makeImagePreviewForMenu(entryImageForDisplay(*entry));
}

std::shared_ptr<ImagePreviewViewController> makeImagePreviewForMenu(const plat::ui::ImagePtr& image) {
    KIT_ASSERT_MAIN_THREAD();
    // An item without a photo has no preview, and the menu then appears without one.
    if (!image) return nullptr;
    auto preview = plat::ui::make<ImagePreviewViewController>(image);
    const plat::ui::Size size = image->size();
    // Guards the division below; an image of zero width keeps the controller's own size.
    if (size.width != 0) {
        const double ratio = size.height / size.width;
        // Tall images get the narrower width so that their height stays moderate. An image of 300
        // by 400 has a ratio of 1.33 and is shown 260 wide and about 347 high; one of 400 by 300
        // has 0.75 and becomes 380 by 285. A square one, below the 1.1 limit, uses 380 as well.
        const double width = ratio > 1.1 ? 260 : 380;
        preview->setPreferredContentSize({width, width * ratio});
    }
    return preview;
}
