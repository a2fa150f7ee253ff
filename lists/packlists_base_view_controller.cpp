/*
 * Shows the saved lists as table rows and carries out opening, copying, sorting, dragging and
 * deleting them. reloadTableData() is the centre: it fetches the lists and rebuilds the section
 * and the bar button, and the table then gets its cells from cellForRow(), which has
 * fillListCell() fill them from the row's dictionary. packLists and tableSections describe the
 * same lists in the same order, so code that changes one between reloads changes the other too.
 * Copying and moving save the store at once; deleting needs a successful backup first. Closures
 * hold the screen weakly, except the one that finishes a deletion.
 */
#include "lists/packlists_base_view_controller.h"

#include <algorithm>
#include <any>
#include <functional>
#include <map>
#include <utility>

#include "base_screens/info_cells.h"
#include "foundation/date_utils.h"
#include "foundation/extension_services.h"
#include "foundation/first_screen.h"
#include "foundation/localization.h"
#include "foundation/settings_manager.h"
#include "foundation/ui/alerts.h"
#include "foundation/ui/color_scheme_manager.h"
#include "model/category_dao.h"
#include "model/core_data_helper.h"
#include "model/holiday_list_dao.h"
#include "model/sync_services.h"
#include "pack/pack_view_controller.h"
#include "platform/runtime/invariant.h"
#include "platform/runtime/log.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/bars.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/layout.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/presentation.h"

using plat::ui::IndexPath;
using plat::ui::TableView;
using plat::ui::TableViewCell;

namespace {

// The separator goes before each line but the first, so two lines get one break between them and
// none at the end. An empty range gives an empty text.
std::string joinLines(std::vector<std::string>::const_iterator from, std::vector<std::string>::const_iterator to) {
    std::string text;
    for (auto it = from; it != to; ++it) {
        if (it != from) text += '\n';
        text += *it;
    }
    return text;
}

// An icon by its asset name as a template image; none for an unknown name. Names are only looked up
// among the app's images, never read as paths. Loading reads and decodes the file, and every reload
// fills the shown rows again, so each icon is loaded once (images do not change).
plat::ui::ImagePtr templateImage(const std::optional<std::string>& name) {
    if (!name || name->empty() || name->find('/') != std::string::npos) return nullptr;
    // The map has no lock. fillListCell(), which calls this function, asserts the main thread, and
    // a new caller has to keep to it as well.
    static std::map<std::string, plat::ui::ImagePtr, std::less<>> icons;
    if (auto it = icons.find(*name); it != icons.end()) return it->second;
    auto image = plat::ui::Image::named(*name);
    if (!image) return nullptr;  // not kept: a later look-up tries the resources again
    // A template image supplies only its shape and is drawn in the tint colour of the view that
    // shows it.
    image = image->withRenderingMode(plat::ui::ImageRenderingMode::alwaysTemplate);
    icons.emplace(*name, image);
    return image;
}

// One key per list for the delayed scroll request. Scheduling, cancelling and the pending test all
// have to build it the same way, or a request could no longer be found.
std::string scrollKey(const HolidayListPtr& list) { return "scrollToPacklist " + list->uriRepresentation(); }

}  // namespace

// Gives closures a reference that does not keep the screen alive. The screen holds its buttons,
// rows and menus, so a strong reference in their handlers would close a circle and the screen
// would never be freed. Users lock it and do nothing when the screen is gone.
std::weak_ptr<KITPacklistsBaseViewController> KITPacklistsBaseViewController::weakSelf() {
    KIT_ASSERT_MAIN_THREAD();
    return std::static_pointer_cast<KITPacklistsBaseViewController>(selfController());
}

// --- Rows ---

std::shared_ptr<plat::ui::Menu> KITPacklistsBaseViewController::makeListMenu(const HolidayListPtr& list,
                                                                             const RowOptions& options) {
    KIT_ASSERT_MAIN_THREAD();
    // No menu rather than an empty one; makeListRow() then leaves the menu key unset.
    if (!options.copying && !options.deleting) return nullptr;
    std::vector<plat::ui::MenuElementPtr> children;
    auto weak = weakSelf();
    if (options.copying) {
        // The action keeps the list itself and no row number, so it still reaches the right list
        // after rows have moved.
        children.push_back(plat::ui::MenuAction::create(localizedString("TXT_COPY"), nullptr, kCopyActionIdentifier,
                                                        [weak, list](plat::ui::MenuAction&) {
                                                            if (auto me = weak.lock()) me->copyPackList(list);
                                                        }));
    }
    if (options.deleting) {
        children.push_back(plat::ui::MenuAction::create(
            localizedString("TXT_DELETE"), nullptr, kDeleteActionIdentifier,
            [weak, list](plat::ui::MenuAction&) {
                // Rows and their menus are reused across reloads, so a position stored here could
                // go out of date. Without one, deleteList() skips the row animation.
                if (auto me = weak.lock()) me->confirmDeleteList(list, std::nullopt);
            },
            plat::ui::menu_attribute::destructive));
    }
    // The title is fixed when the menu is made, which is why reloadTableData() compares the name
    // before it reuses a row.
    const auto name = list->name();
    const std::string title = name && !name->empty() ? *name : localizedString("TXT_UNNAMED_PACKLIST");
    return plat::ui::Menu::create(title, nullptr, {}, plat::ui::menu_option::none, std::move(children));
}

// The row carries the list under ZRBaseTableViewKeyPackList, and fillListCell(), listAt(),
// scrollToPacklist() and deleteList() find it by that key. Whatever a row freezes here must also
// be part of the reuse test in reloadTableData(), or a changed value would leave the old row in
// use.
KITDictionaryRef KITPacklistsBaseViewController::makeListRow(const HolidayListPtr& list, const RowOptions& options) {
    KIT_ASSERT_MAIN_THREAD();
    auto row = KITDictionary::make();
    row->set(ZRBaseTableViewKeyRowClass, kRowCellClass);
    row->set(ZRBaseTableViewKeyPackList, list);
    if (options.disclosureIndicator) row->set(ZRBaseTableViewKeyRowAccessoryDisclosureIndicator, true);
    auto weak = weakSelf();
    row->set(ZRBaseTableViewKeyRowSelectBlock, [weak, list](TableView&, const IndexPath&) {
        if (auto me = weak.lock()) me->openPackList(list);
    });
    if (auto menu = makeListMenu(list, options)) row->set(ZRBaseTableViewKeyRowContextualMenu, menu);
    return row;
}

void KITPacklistsBaseViewController::reloadTableData() {
    KIT_ASSERT_MAIN_THREAD();
    tableSections.clear();
    // Progress can change without any change to a row, so its texts are kept for one reload only
    // and counted again for the cells filled next.
    listToPackedTextCache.clear();
    auto section = KITMakeSection();

    packLists = HolidayListDAO::fetchListsInUserOrder();
    if (!packLists.empty()) {
        RowOptions options;
        options.disclosureIndicator = showsDisclosureIndicator();
        options.copying = allowsCopying();
        options.deleting = allowsDeleting();
        // The menus hold looked-up texts, and the table they are looked up in may change.
        std::string texts = localizedString("TXT_COPY") + '\n' + localizedString("TXT_UNNAMED_PACKLIST");
        if (texts != builtRowsTexts_) {
            builtRows_.clear();
            builtRowsTexts_ = std::move(texts);
        }
        // The next cache is collected apart and replaces the old one after the loop, so lists that
        // are no longer fetched drop out. With A, B and C kept and only A and C fetched, it holds
        // A and C.
        std::map<const HolidayList*, BuiltRow> built;
        for (const auto& list : packLists) {
            auto name = list->name();
            auto it = builtRows_.find(list.get());
            KITDictionaryRef row;
            // Renaming one list of ten makes one new row with a new menu and keeps the other nine.
            if (it != builtRows_.end() && it->second.list == list && it->second.options == options &&
                it->second.name == name)
                row = it->second.row;
            else
                row = makeListRow(list, options);
            // The row is added before the next statement moves it into the cache; the other way
            // round the section would get a moved-from reference.
            section->addRow(row);
            built.insert_or_assign(list.get(), BuiltRow{list, std::move(name), options, std::move(row)});
        }
        builtRows_ = std::move(built);
    } else {
        builtRows_.clear();
    }
    tableSections.push_back(section);
    if (!packLists.empty()) APPLOG_DEBUG("my lists: {}", packLists.size());

    auto table = tableView();
    // Exactly one of the two is visible: the table when there are lists, the label when there are
    // none.
    table->setHidden(packLists.empty());
    noResultsLabel()->setHidden(!packLists.empty());

    // The footer reads the count, a space and the TXT_LISTS text. footerText also serves as the
    // mark that a count is showing, so the other branch replaces the footer only when there is one
    // to remove.
    if (packLists.size() >= kFooterMinimumCount) {
        footerText = std::to_string(packLists.size()) + " " + localizedString("TXT_LISTS");
        updateTableFooterView(*footerText);
        if (ColorSchemeManager::shared().colorMode() == KITColorMode::dark)
            headerTextColor = plat::ui::Color::whiteColor();
    } else if (footerText) {
        // A count left from an earlier reload would be wrong now.
        footerText.reset();
        table->setTableFooterView(plat::ui::make<plat::ui::View>());
    }

    // During editing with two or more lists neither branch runs, so the Done button and the edit
    // mode outlast a reload. With one list or none there is nothing to order: the button goes and
    // editing ends. A screen without a sort button keeps the button it has, such as Cancel from
    // viewDidLoad().
    if (!table->isEditing() && showsSortButton() && packLists.size() >= 2) {
        navigationItem()->setRightBarButtonItem(sortButton());
    } else if (packLists.size() <= 1) {
        if (showsSortButton()) navigationItem()->setRightBarButtonItem(nullptr);
        table->setEditing(false, true);
    }

    // The rows' lines count each category's visible items where the store keeps them: counts need no
    // sorted copy of every category's items.
    allCategories = CategoryDAO::fetchVisibleCategories();

    // Comes after the sections, the emptied text cache and allCategories are in place, because the
    // cells filled from here on use all three.
    table->reloadData();

    // Only the step between no lists and some lists is announced here: 0 to 1 or 1 to 0 is, 3 to 2
    // is not. Copying, deleting and sorting send their own messages. The test needs the previous
    // count, so that is updated last.
    if ((oldPacklistsCount == 0 && !packLists.empty()) || (oldPacklistsCount > 0 && packLists.empty())) {
        // At the app's start the widget and the watch hear of the lists once the overview is shown:
        // their summaries read every list.
        KITFirstScreen::afterShown([] {
            KITWormholeManager::shared()->sendMostCurrentPacklistDates();
            KITWormholeManager::shared()->sendPacklistsChanged();
        });
    }
    oldPacklistsCount = packLists.size();
}

// Counts a list's progress at most once per reload: the first cell that needs the text stores it,
// and filling the same row again while scrolling reuses it. The categories are the ones
// reloadTableData() fetched last.
std::string KITPacklistsBaseViewController::packedText(const HolidayListPtr& list) {
    const std::string key = list->uriRepresentation();
    if (auto it = listToPackedTextCache.find(key); it != listToPackedTextCache.end()) return it->second;
    std::vector<plat::store::ObjectPtr> groups(allCategories.begin(), allCategories.end());
    auto text = KITSharedUtils::groupStatusText(groups, {}, list, KITDisplayMode::pack, std::nullopt, std::nullopt,
                                                false, true);
    listToPackedTextCache.emplace(key, text);
    return text;
}

// The base class supplies the cell, and the list's texts are added here. Without a row or a cell
// nothing is filled.
std::shared_ptr<TableViewCell> KITPacklistsBaseViewController::cellForRow(TableView& table,
                                                                          const IndexPath& indexPath) {
    KIT_ASSERT_MAIN_THREAD();
    auto cell = KITBaseTableViewController::cellForRow(table, indexPath);
    auto row = rowDictionaryForIndexPath(indexPath);
    if (row && cell) fillListCell(*cell, *row);
    return cell;
}

void KITPacklistsBaseViewController::fillListCell(TableViewCell& tableCell, const KITDictionary& row) {
    KIT_ASSERT_MAIN_THREAD();
    // A cell of another class is left as the base class made it.
    auto* cell = dynamic_cast<KITPacklistMultiLineTableViewCell*>(&tableCell);
    if (!cell) return;

    std::vector<std::string> lines;
    std::optional<std::string> title;
    std::optional<std::string> iconName;
    bool hasStartDate = false;
    // An empty progress text is dropped; kept as a line it would put a blank one at the end of the
    // subtitle.
    auto appendProgress = [&lines](std::string progress) {
        if (!progress.empty()) lines.push_back(std::move(progress));
    };

    // Two kinds of row share this cell: a saved list, and a JSON list known only by its summary.
    // Both are reduced to a title, lines, an icon name and a start-date flag, so the layout below
    // treats them alike. A row with neither gets no title and no lines.
    if (const auto* held = row.get<HolidayListPtr>(ZRBaseTableViewKeyPackList); held && *held) {
        const auto& list = *held;
        const auto name = list->name();
        title = name && !name->empty() ? *name : localizedString("TXT_UNNAMED_PACKLIST");
        lines = KITSharedDateUtils::packlistDateTexts(list->startDate(), list->endDate(), list->creationDate(),
                                                      list->lastEditDate(), std::nullopt, true, false, false);
        appendProgress(packedText(list));
        iconName = list->iconName();
        hasStartDate = list->startDate().has_value();
    } else if (const auto* file = row.get<KITJsonPackListPtr>(ZRBaseTableViewKeyJSONPackList); file && *file) {
        const auto& meta = **file;
        title = meta.name;
        lines = KITSharedDateUtils::packlistDateTexts(meta.startDate, meta.endDate, meta.creationDate,
                                                      meta.lastEditDate, meta.exportDate, true, false, false);
        // There is no stored list to count here, so the summary's own totals, all and
        // notYetPacked, are passed in place of the categories and the list.
        appendProgress(KITSharedUtils::groupStatusText(std::nullopt, {}, nullptr, KITDisplayMode::pack, meta.all,
                                                       meta.notYetPacked, false, true));
        iconName = meta.iconName;
        hasStartDate = meta.startDate.has_value();
    }

    auto titleLabel = cell->titleLabel();
    titleLabel->setText(title);
    titleLabel->setAccessibilityLabel(localizedString("TXT_PACKLIST") + " - " + title.value_or(""));

    auto subtitle = cell->subtitleLabel();
    auto subtitle2 = cell->subtitle2Label();
    // With a start date the first line stands alone and the others go to the second label: lines
    // a, b, c become a, and below it b and c. Without one all three go to the first label. A
    // number of lines of 0 means no limit, so the label that takes the joined lines gets it.
    if (hasStartDate) {
        subtitle->setNumberOfLines(1);
        subtitle->setText(lines.empty() ? std::string() : lines.front());
        subtitle2->setNumberOfLines(0);
        // The size test also keeps begin() + 1 inside the vector when there are no lines.
        subtitle2->setText(lines.size() > 1 ? joinLines(lines.begin() + 1, lines.end()) : std::string());
    } else {
        subtitle->setNumberOfLines(0);
        subtitle->setText(joinLines(lines.begin(), lines.end()));
        subtitle2->setNumberOfLines(1);
    }

    cell->iconImageView()->setImage(templateImage(iconName));
    // Every list's name starts at one edge, with or without an icon.
    cell->keepsIconColumn = true;

    // makeListRow() does not set this flag, and an unset flag counts as false. The two size
    // constraints are changed only where the cell has them.
    if (row.boolean(ZRBaseTableViewKeyPackListImportImagesAvailable).value_or(false)) {
        cell->accessoryIconImageView()->setImage(templateImage(std::string(kPhotosIconName)));
        if (cell->accessoryIconImageViewHeightConstraint)
            cell->accessoryIconImageViewHeightConstraint->setConstant(kPhotosIconSize);
        if (cell->accessoryIconImageViewWidthConstraint)
            cell->accessoryIconImageViewWidthConstraint->setConstant(kPhotosIconSize);
    }
    cell->setNeedsUpdateConstraints();
}

// --- Opening, copying, scrolling back ---

void KITPacklistsBaseViewController::openPackList(const HolidayListPtr& list) {
    KIT_ASSERT_MAIN_THREAD();
    if (!list) return;
    auto screen = plat::ui::make<KITPackViewController>();
    screen->setPackList(list);
    screen->restoreLastDisplayMode();
    if (auto navigation = navigationController()) navigation->pushViewController(screen, true);
    doNotReloadOnNextWillAppear = true;
    // The request is keyed by the list opened before, so it is cancelled before lastOpenedPacklist
    // is overwritten. Otherwise opening B soon after coming back from A could still scroll the
    // table to A.
    cancelScrollRequest(lastOpenedPacklist);
    lastOpenedPacklist = list;
}

void KITPacklistsBaseViewController::copyPackList(const HolidayListPtr& list) {
    KIT_ASSERT_MAIN_THREAD();
    auto copy = HolidayList::copyList(list, nullptr, true);
    // The copy is stored before the messages go out, so whoever reads the store because of them
    // finds it.
    KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait();
    KITWormholeManager::shared()->sendPacklistsChanged();
    KITWormholeManager::shared()->sendMostCurrentPacklistDates();
    KITDataManager::shared()->updateSpotlightIndex();
    plat::rt::MainQueue::shared().async([] { KITDataManager::shared()->updateShortcutItemsOnMainActor(); });
    // Reloading before opening gives the copy its row by the time the user comes back.
    // openPackList() then records the copy, not the original, as the list to scroll to.
    reloadTableData();
    openPackList(copy);
}

void KITPacklistsBaseViewController::cancelScrollRequest(const HolidayListPtr& list) {
    KIT_ASSERT_MAIN_THREAD();
    if (list) delayed_.cancel(scrollKey(list));
}

// A null list has no key and counts as not pending.
bool KITPacklistsBaseViewController::hasPendingScrollRequest(const HolidayListPtr& list) const {
    KIT_ASSERT_MAIN_THREAD();
    return list && delayed_.isPending(scrollKey(list));
}

// Finds the list's row and scrolls to it after a further short delay. Clearing lastOpenedPacklist
// first makes this a one-time return: the next appearance does not scroll again unless a list was
// opened in between. A list without a row is ignored.
void KITPacklistsBaseViewController::scrollToPacklist(const HolidayListPtr& list) {
    KIT_ASSERT_MAIN_THREAD();
    lastOpenedPacklist.reset();
    if (!list) return;
    for (std::size_t s = 0; s < tableSections.size(); ++s) {
        const KITRowArray* rows = tableSections[s] ? tableSections[s]->rows() : nullptr;
        if (!rows) continue;
        for (std::size_t r = 0; r < rows->size(); ++r) {
            // The pointer form of any_cast gives null for an entry of another type, where the
            // value form would throw; such entries are passed over.
            const auto* row = std::any_cast<KITDictionaryRef>(&(*rows)[r]);
            const HolidayListPtr* held =
                row && *row ? (*row)->get<HolidayListPtr>(ZRBaseTableViewKeyPackList) : nullptr;
            if (!held || *held != list) continue;
            const IndexPath indexPath{static_cast<int>(s), static_cast<int>(r)};
            auto weak = weakSelf();
            delayed_.schedule("scrollToRow", kScrollDelay, [weak, indexPath] {
                auto me = weak.lock();
                if (!me) return;
                auto table = me->tableView();
                // The table can shrink during the delay, for example through a deletion, and the
                // row number may then no longer exist.
                if (indexPath.row < table->numberOfRows(indexPath.section))
                    table->scrollToRow(indexPath, plat::ui::TableScrollPosition::none, false);
            });
            return;
        }
    }
}

// --- Order ---

std::shared_ptr<plat::ui::BarButtonItem> KITPacklistsBaseViewController::sortButton() {
    KIT_ASSERT_MAIN_THREAD();
    // Made once and kept, so the navigation bar and the popover of the sort sheet refer to the
    // same button.
    if (sortButton_) return sortButton_;
    auto weak = weakSelf();
    sortButton_ = plat::ui::BarButtonItem::withTitle(localizedString("TXT_SORT"), plat::ui::BarButtonItemStyle::plain,
                                                     [weak](plat::ui::BarButtonItem&) {
                                                         if (auto me = weak.lock()) me->showSortActionSheet();
                                                     });
    return sortButton_;
}

std::shared_ptr<plat::ui::BarButtonItem> KITPacklistsBaseViewController::doneButton() {
    KIT_ASSERT_MAIN_THREAD();
    if (doneButton_) return doneButton_;
    auto weak = weakSelf();
    doneButton_ =
        plat::ui::BarButtonItem::withSystemItem(plat::ui::BarButtonSystemItem::done, [weak](plat::ui::BarButtonItem&) {
            if (auto me = weak.lock()) me->exitTableEditMode();
        });
    return doneButton_;
}

// Ends dragging and gives the place of the Done button back to the sort button, or to nothing with
// fewer than two lists. Nothing is saved here, because moveList() has already stored each move.
void KITPacklistsBaseViewController::exitTableEditMode() {
    KIT_ASSERT_MAIN_THREAD();
    if (showsSortButton()) navigationItem()->setRightBarButtonItem(packLists.size() >= 2 ? sortButton() : nullptr);
    tableView()->setEditing(false, true);
}

void KITPacklistsBaseViewController::showSortActionSheet() {
    KIT_ASSERT_MAIN_THREAD();
    const int current = SettingsManager::shared().packlistsSortingMode();
    auto sheet = KITAlertController::alertControllerWithTitle(localizedString("TXT_SORT"), std::nullopt,
                                                              plat::ui::AlertStyle::actionSheet);
    // The index of a title is the mode that gets stored: 0 custom, 1 name, 2 start date, 3 last
    // edit date. Reordering the titles would change the meaning of saved settings, and a new title
    // needs a higher loop bound below.
    static constexpr const char* kTitles[] = {"TXT_CUSTOM", "TXT_SORT_BY_NAME", "TXT_SORT_BY_START_DATE",
                                              "TXT_SORT_BY_LAST_EDIT_DATE"};
    auto weak = weakSelf();
    for (int mode = 0; mode < 4; ++mode) {
        std::string title = localizedString(kTitles[mode]);
        if (mode == current) title += " \u2713";
        sheet->addAction(plat::ui::AlertAction::create(title, plat::ui::AlertActionStyle::defaultStyle,
                                                       [weak, mode](plat::ui::AlertAction&) {
                                                           auto me = weak.lock();
                                                           if (!me) return;
                                                           // The custom order also puts the table into edit
                                                           // mode for dragging; the other modes just store the
                                                           // choice and reload.
                                                           if (mode == 0)
                                                               me->enterCustomOrderMode();
                                                           else
                                                               me->applySortMode(mode);
                                                       }));
    }
    sheet->addAction(
        plat::ui::AlertAction::create(localizedString("TXT_CANCEL"), plat::ui::AlertActionStyle::cancel, nullptr));
    // On an iPad an action sheet appears as a popover and needs its anchor before it is presented.
    if (auto popover = sheet->popoverPresentationController()) popover->setBarButtonItem(sortButton());
    present(sheet, true);
}

void KITPacklistsBaseViewController::applySortMode(int mode) {
    KIT_ASSERT_MAIN_THREAD();
    // Stored before the message is sent and the lists are fetched again, so that neither works
    // with the old mode.
    SettingsManager::shared().setPacklistsSortingMode(mode);
    KITWormholeManager::shared()->sendPacklistsChanged();
    reloadTableData();
}

void KITPacklistsBaseViewController::enterCustomOrderMode() {
    KIT_ASSERT_MAIN_THREAD();
    // The custom order has to be on screen before dragging starts. moveList() derives the new sort
    // value from the neighbours shown, and in a table sorted by name their values would not be in
    // ascending order.
    applySortMode(0);
    auto table = tableView();
    if (table->isEditing() || packLists.empty()) return;
    // Takes the place of the sort button that the reload may just have set. Once editing is on,
    // reloads leave it there as long as there are two or more lists.
    navigationItem()->setRightBarButtonItem(doneButton());
    table->setEditing(true, true);
}

// In edit mode rows are there to be dragged and offer no delete control. Outside it the deletion
// style permits the swipe, provided the screen allows deleting.
plat::ui::EditingStyle KITPacklistsBaseViewController::editingStyleForRow(TableView& table, const IndexPath&) {
    KIT_ASSERT_MAIN_THREAD();
    if (table.isEditing() || !allowsDeleting()) return plat::ui::EditingStyle::none;
    return plat::ui::EditingStyle::deletion;
}

// Null for a position without a row and for a row that holds no saved list, so callers have to
// check the result.
HolidayListPtr KITPacklistsBaseViewController::listAt(const IndexPath& indexPath) const {
    KIT_ASSERT_MAIN_THREAD();
    auto row = rowDictionaryForIndexPath(indexPath);
    const HolidayListPtr* held = row ? row->get<HolidayListPtr>(ZRBaseTableViewKeyPackList) : nullptr;
    return held ? *held : nullptr;
}

// Applies a finished drag in three places: packLists, the section's rows and the stored sort
// order. Both lists are looked up by position before anything changes, and if either is not found
// the whole move is dropped.
void KITPacklistsBaseViewController::moveList(const IndexPath& from, const IndexPath& to) {
    KIT_ASSERT_MAIN_THREAD();
    auto moved = listAt(from);
    auto target = listAt(to);
    if (!moved || !target) return;
    auto movedAt = std::find(packLists.begin(), packLists.end(), moved);
    auto targetAt = std::find(packLists.begin(), packLists.end(), target);
    if (movedAt == packLists.end() || targetAt == packLists.end()) return;
    APPLOG_DEBUG("moving {} to {}", static_cast<long long>(moved->sortOrder().value_or(0)),
                 static_cast<long long>(target->sortOrder().value_or(0)));

    // Taken before the erase, the target's index is the moved list's final index in both
    // directions. In A, B, C, D, moving B onto D gives d = 3: the erase leaves A, C, D and the
    // insert makes A, C, D, B. Moving D onto B gives d = 1 and A, D, B, C.
    const auto d = static_cast<std::size_t>(targetAt - packLists.begin());
    packLists.erase(movedAt);
    packLists.insert(packLists.begin() + static_cast<std::ptrdiff_t>(d), moved);

    // The rows follow at once: the table already shows the new order, and a tap or a further drag
    // before the delayed reload must find the list that is shown there.
    if (from.section == to.section && from.section >= 0 &&
        static_cast<std::size_t>(from.section) < tableSections.size() && tableSections[from.section]) {
        if (KITRowArray* rows = tableSections[from.section]->rows()) {
            const auto f = static_cast<std::size_t>(from.row), t = static_cast<std::size_t>(to.row);
            // Both indexes are tested before the erase. As t is below the old size, it is at most
            // the size after the erase, which is still a valid place to insert.
            if (f < rows->size() && t < rows->size()) {
                std::any row = std::move((*rows)[f]);
                rows->erase(rows->begin() + static_cast<std::ptrdiff_t>(f));
                rows->insert(rows->begin() + static_cast<std::ptrdiff_t>(t), std::move(row));
            }
        }
    }

    const std::size_t n = packLists.size();
    auto valueAt = [this](std::size_t i) { return packLists[i]->sortOrder().value_or(0); };
    double value = 0;
    bool between = true;
    // Where possible only the moved list gets a new value. At the top it is one less than the next
    // list's, at the end one more than the previous one's: 2 before a 3, 8 after a 7. A neighbour
    // without a value counts as 0, which gives -1 or 1, and a lone list gets 0.
    if (d == 0) {
        value = n == 1 ? 0 : (packLists[1]->sortOrder() ? *packLists[1]->sortOrder() - 1 : -1);
    } else if (d == n - 1) {
        value = packLists[d - 1]->sortOrder() ? *packLists[d - 1]->sortOrder() + 1 : 1;
    } else {
        // The midpoint leaves the neighbours untouched: between 1 and 2 the list gets 1.5, and
        // another one dropped between 1 and 1.5 gets 1.25.
        const double previous = valueAt(d - 1), next = valueAt(d + 1);
        value = (next - previous) * 0.5 + previous;
        APPLOG_DEBUG("set new sort order {}", value);
        // Equal neighbours, or a gap halved down to nothing, leave no value strictly between them.
        between = previous < value && value < next;
    }
    // With no value free, every list is numbered by its place from 0 to n - 1; two neighbours at
    // 2, for example, give the midpoint 2, which fails the test. packLists already has the moved
    // list in its new place, so the numbers match the order shown.
    if (between) {
        moved->setSortOrder(value);
    } else {
        for (std::size_t i = 0; i < n; ++i) packLists[i]->setSortOrder(static_cast<double>(i));
    }
    // Kept at once: a move is a change the user made and must survive the app ending.
    KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait();

    auto weak = weakSelf();
    // The rows moved by hand above serve until this reload fetches the order from the store.
    delayed_.schedule("reloadAfterMove", kAfterChangeDelay, [weak] {
        if (auto me = weak.lock()) me->reloadTableData();
    });
}

// --- Deletion ---

void KITPacklistsBaseViewController::commitEditing(TableView&, plat::ui::EditingStyle style,
                                                   const IndexPath& indexPath) {
    KIT_ASSERT_MAIN_THREAD();
    // Lists sit in section 0, the one section reloadTableData() makes. The swipe only leads to the
    // question; the row stays until the user confirms.
    if (indexPath.section != 0 || !allowsDeleting() || style != plat::ui::EditingStyle::deletion) return;
    if (auto list = listAt(indexPath)) confirmDeleteList(list, indexPath);
}

// Both ways to delete meet here: the swipe with its index path and the menu without one. Cancel
// has no handler, so it changes nothing.
void KITPacklistsBaseViewController::confirmDeleteList(const HolidayListPtr& list,
                                                       std::optional<plat::ui::IndexPath> indexPath) {
    KIT_ASSERT_MAIN_THREAD();
    auto alert = KITAlertController::alertControllerWithTitle(
        localizedString("TXT_REALLY_DELETE_PACKLIST"), localizedString("TXT_REALLY_DELETE_PACKLIST_INFO_MESSAGE"),
        plat::ui::AlertStyle::alert);
    auto weak = weakSelf();
    alert->addAction(plat::ui::AlertAction::create(localizedString("TXT_DELETE"),
                                                   plat::ui::AlertActionStyle::destructive,
                                                   [weak, list, indexPath](plat::ui::AlertAction&) {
                                                       if (auto me = weak.lock()) me->deleteList(list, indexPath);
                                                   }));
    alert->addAction(
        plat::ui::AlertAction::create(localizedString("TXT_CANCEL"), plat::ui::AlertActionStyle::cancel, nullptr));
    present(alert, true);
}

void KITPacklistsBaseViewController::deleteList(const HolidayListPtr& list,
                                                std::optional<plat::ui::IndexPath> indexPath) {
    KIT_ASSERT_MAIN_THREAD();
    auto shown = std::find(packLists.begin(), packLists.end(), list);
    // A reload while the alert was open may have removed the list from packLists; then there is
    // nothing left to delete.
    if (!list || shown == packLists.end()) return;
    // The backup is what brings a list deleted by mistake back: without it nothing is deleted.
    if (!KITSyncManager::shared()->backupList(list)) {
        APPLOG_ERROR("the list {} is not deleted: its backup failed", list->uuid().value_or(""));
        showAlert(localizedString("TXT_DELETE"), localizedString("TXT_SAFETY_BACKUP_FAILED"), selfController());
        return;
    }
    HolidayListDAO::discardList(list);
    packLists.erase(shown);
    // The rows have to leave tableSections before deleteRows() is called, because a table expects
    // its data to be shorter already when it removes a row with an animation.
    for (auto& section : tableSections) {
        KITRowArray* rows = section ? section->rows() : nullptr;
        if (!rows) continue;
        rows->erase(std::remove_if(rows->begin(), rows->end(),
                                   [&list](const std::any& entry) {
                                       const auto* row = std::any_cast<KITDictionaryRef>(&entry);
                                       const HolidayListPtr* held =
                                           row && *row ? (*row)->get<HolidayListPtr>(ZRBaseTableViewKeyPackList)
                                                       : nullptr;
                                       return held && *held == list;
                                   }),
                    rows->end());
    }
    // A deletion from the menu has no index path; its row disappears with the reload in
    // finishListDeletion().
    if (indexPath) tableView()->deleteRows({*indexPath}, plat::ui::RowAnimation::fade);
    // Held strongly: the announcements must go out even when the screen is closed meanwhile.
    auto me = std::static_pointer_cast<KITPacklistsBaseViewController>(selfController());
    plat::rt::MainQueue::shared().after(kAfterChangeDelay, [me] {
        if (me) me->finishListDeletion();
    });
}

// The second half of a deletion, run after a delay. Its reload fetches the lists again and so also
// renews the footer count, the sort button and the label for an empty table.
void KITPacklistsBaseViewController::finishListDeletion() {
    KIT_ASSERT_MAIN_THREAD();
    KITWormholeManager::shared()->sendPacklistsChanged();
    KITDataManager::shared()->updateSpotlightIndex();
    plat::rt::MainQueue::shared().async([] { KITDataManager::shared()->updateShortcutItemsOnMainActor(); });
    reloadTableData();
}

// --- Screen ---

void KITPacklistsBaseViewController::viewDidLoad() {
    KIT_ASSERT_MAIN_THREAD();
    KITBaseTableViewController::viewDidLoad();
    doNotReloadOnNextWillAppear = true;
    if (auto navigation = navigationController()) navigation->navigationBar()->setAccessibilityIdentifier("navbar");
    // Cancel takes the same right-hand place that reloadTableData() gives to the sort button, so a
    // subclass should show one or the other.
    if (showsCancelButton()) {
        auto weak = weakSelf();
        auto cancel = [weak](plat::ui::BarButtonItem&) {
            if (auto me = weak.lock()) me->onCancel();
        };
        const std::string text = localizedString("TXT_CANCEL");
        // A localized text of exactly "Done" selects the system button; any other text becomes the
        // title of a plain one.
        navigationItem()->setRightBarButtonItem(
            text == "Done" ? plat::ui::BarButtonItem::withSystemItem(plat::ui::BarButtonSystemItem::done, cancel)
                           : plat::ui::BarButtonItem::withTitle(text, plat::ui::BarButtonItemStyle::plain, cancel));
    }
    auto label = noResultsLabel();
    label->setText(localizedString("TXT_NO_LISTS_AVAILABLE"));
    label->setAccessibilityIdentifier("no_lists_available");
}

void KITPacklistsBaseViewController::viewWillAppear(bool animated) {
    KIT_ASSERT_MAIN_THREAD();
    KITBaseTableViewController::viewWillAppear(animated);
    // Nothing is fetched while the initial data is being set up or before the store is ready; the
    // table keeps its content until a later reload.
    if (!SettingsManager::shared().initDataRunning && KITCoreDataHelper::shared().storeReady()) reloadTableData();
    if (auto list = lastOpenedPacklist) {
        auto weak = weakSelf();
        // The delay and the key of its own let openPackList() withdraw the request when the user
        // goes straight on to another list. lastOpenedPacklist stays set until scrollToPacklist()
        // runs.
        delayed_.schedule(scrollKey(list), kScrollRequestDelay, [weak, list] {
            if (auto me = weak.lock()) me->scrollToPacklist(list);
        });
    }
}

void KITPacklistsBaseViewController::viewWillTransitionToSize(plat::ui::Size size,
                                                              plat::ui::TransitionCoordinator& coordinator) {
    KIT_ASSERT_MAIN_THREAD();
    KITBaseTableViewController::viewWillTransitionToSize(size, coordinator);
    // This is a full reload: it fetches the lists and counts progress again, while rows whose
    // list, name and options are unchanged are reused.
    reloadTableData();
}
