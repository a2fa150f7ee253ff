// The header rows of the pack screen: arrow, title, status line or select-all, swipe buttons, the
// rename hook, and the group-wide actions behind them.
#include "pack/header_row_configurator.h"

#include <functional>
#include <unordered_set>
#include <utility>

#include "editors/kit_utils_editing.h"
#include "foundation/localization.h"
#include "foundation/settings_manager.h"
#include "foundation/ui/accessibility_helper.h"
#include "model/entry_dao.h"
#include "model/list_packing.h"
#include "model/shared_utils.h"
#include "pack/category_header_cell.h"
#include "pack/live_rows.h"
#include "pack/pack_row_keys.h"
#include "pack/pack_view_controller.h"
#include "pack/row_context_menus.h"
#include "pack/table_support.h"
#include "pack/visible_rows.h"
#include "platform/runtime/invariant.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/text/text.h"
#include "platform/ui/application.h"
#include "platform/ui/color_catalog.h"
#include "platform/ui/font.h"
#include "platform/ui/image.h"
#include "platform/ui/swipe_button.h"
#include "platform/ui/table_view.h"

namespace {

// Passed to the main queue in packOrPlanAllEntriesInGroup, so the table reload after a group-wide
// change runs later than the change itself instead of inside the button's action.
constexpr double kReloadDelay = 0.3;

// A swipe button running `action`; every header button hides the buttons after it ran.
std::shared_ptr<plat::ui::SwipeButton> swipeButton(const std::string& title, const char* colorName,
                                                   std::function<void()> action) {
    // The cell handed to the block is ignored: an action works on what it captured, so the same
    // function object can also serve as the cell's accessibility action. Returning true is what
    // hides the buttons.
    return plat::ui::SwipeButton::withTitle(title, plat::ui::colorNamed(colorName),
                                            [action = std::move(action)](plat::ui::TableViewCell&) {
                                                action();
                                                return true;
                                            });
}

// Index 0 refers to the first button in that side's list, so a button meant to run on a full swipe
// must be placed first. configureCell clears both expansions beforehand, which makes this the sole
// source of these values for a header.
void expandFirstButton(plat::ui::SwipeExpansionSettings& expansion) {
    expansion.buttonIndex = 0;
    expansion.threshold = 2.0;
    expansion.fillOnTrigger = true;
}

// Localizes first and capitalizes the result, because the key itself is no displayable text.
std::string capitalizedText(const char* key) { return plat::text::capitalized(localizedString(key)); }

// Whether the group counts as done for its left button: with a list and at least one item, every
// item planned (plan mode), or every planned item fully packed (pack mode; the check may repair a
// packed 0 to 1 and stops at the first item that fails).
bool groupDone(KITDisplayMode mode, const std::vector<EntryPtr>& items, const HolidayListPtr& list) {
    // An empty group is reported as not done, so its left button offers "all" rather than a reset
    // with nothing to reset.
    if (!list || items.empty()) return false;
    for (const EntryPtr& entry : items) {
        if (!entry) continue;
        if (mode == KITDisplayMode::plan) {
            // In pack mode an unplanned item is passed over. With three items, two planned and
            // both fully packed, pack mode yields true, while plan mode yields false because of
            // the third. A group with items but none planned is therefore done in pack mode.
            if (!list->selectedEntriesContains(entry)) return false;
        } else if (list->selectedEntriesContains(entry) && !KITSharedUtils::isEntryFullyPacked(entry, list)) {
            return false;
        }
    }
    return true;
}

// Builds the spoken form, such as "Category - Shoes", so that the kind of group is heard along
// with its name.
std::string dashed(const char* key, const std::string& name) { return localizedString(key) + " - " + name; }

// Collects the stored objects behind the groups for the status text, in the groups' order. A group
// without such an object is left out, so the result can be shorter than the input or empty.
std::vector<plat::store::ObjectPtr> statusObjects(const std::vector<Group>& groups) {
    std::vector<plat::store::ObjectPtr> objects;
    for (const Group& g : groups)
        if (auto object = g.object()) objects.push_back(std::move(object));
    return objects;
}

}  // namespace

// Rebuilds the whole header on a cell that may have shown another row. The sequence matters: swipe
// state is cleared before buttons are added, and the title is set before the arrow's identifier
// and the cell's traits are derived from the label.
void KITPackViewControllerCellConfiguratorForHeader::configureCell(
    plat::ui::TableView& table, const std::shared_ptr<KITCategoryHeaderTableCell>& cell,
    const plat::ui::IndexPath& indexPath, const KITDictionary& row) {
    KIT_ASSERT_MAIN_THREAD();
    auto screen = packViewController.lock();
    if (!screen || !cell) return;
    std::optional<Group> group;
    // The group is copied out of the row, since the blocks created below outlive this call and the
    // row may be replaced meanwhile.
    if (const Group* g = row.get<Group>(ZRBaseTableViewKeyGroup)) group = *g;
    // A groups value of another type counts as absent.
    const auto* groups = row.get<std::vector<Group>>(ZRBaseTableViewKeyGroups);

    // A null group stands for the list header here, and the second argument tells whether the row
    // carries a list of groups. The user's expansion setting is read again at each call, so a
    // changed setting shows at the next configuration.
    const bool collapsed = !screen->state().isOpen(group ? &*group : nullptr, groups != nullptr,
                                                   SettingsManager::shared().packGroupExpansion());
    const auto symbols = plat::ui::SymbolConfiguration::forTextStyle(plat::ui::TextStyle::body);
    cell->expandCollapseImageView()->setImage(
        plat::ui::Image::systemNamed(collapsed ? "arrow.right.circle" : "arrow.down.circle", symbols));

    // Each configuring method below adds buttons only under certain conditions, and the
    // accessibility actions are appended. Without this clearing, a reused cell would keep another
    // row's buttons and actions, still bound to that row's group.
    cell->setRightButtons({});
    cell->setLeftButtons({});
    cell->setAccessibilityCustomActions({});
    // A reused cell may carry another row's expansions.
    cell->leftExpansion() = {};
    cell->rightExpansion() = {};
    // A row with a single group takes precedence for the swipe buttons. The list-wide buttons
    // appear in pack mode alone, as the other modes have no packing state to set or clear.
    if (group)
        configureGroupSwipeButtons(cell, *group, indexPath, *screen);
    else if (groups && screen->state().displayMode() == KITDisplayMode::pack)
        configureListSwipeButtons(cell, table, indexPath, *screen);

    configureTitle(*cell, group, collapsed, *screen);
    // Derived from the label's identifier, so it has to follow configureTitle. An all-items header
    // gives "all_items_collapsed" or "all_items_expanded".
    cell->expandCollapseImageView()->setAccessibilityIdentifier(cell->categoryLabel()->accessibilityIdentifier() +
                                                                (collapsed ? "_collapsed" : "_expanded"));

    // The status covers the row's list of groups when there is one, otherwise the single group.
    // With neither, the vector stays empty. The same vector is what the select-all button works
    // on.
    std::vector<Group> statusGroups;
    if (groups)
        statusGroups = *groups;
    else if (group)
        statusGroups.push_back(*group);
    configureStatus(*cell, statusGroups, *screen);
    configureInlineRename(cell, group, *screen);

    // Adds to the label's own traits instead of replacing them: the row is announced as a header
    // and also as something that can be tapped.
    cell->setAccessibilityTraits(cell->categoryLabel()->accessibilityTraits() | plat::ui::accessibility_trait::header |
                                 plat::ui::accessibility_trait::button);
    cell->setNeedsUpdateConstraints();
    cell->updateConstraintsIfNeeded();
}

// Puts editing on the right and the all-or-none action on the left. Every action is registered
// twice, as a swipe button and as an accessibility action, so a user who can't swipe reaches the
// same block.
void KITPackViewControllerCellConfiguratorForHeader::configureGroupSwipeButtons(
    const std::shared_ptr<KITCategoryHeaderTableCell>& cell, const Group& group, const plat::ui::IndexPath& indexPath,
    KITPackViewController& screen) {
    // The cell owns the blocks and the screen's table shows the cell, so a strong capture could
    // keep the screen alive through its own rows. Each block locks the screen when it runs and
    // does nothing if it is gone.
    std::weak_ptr<KITPackViewController> weakScreen =
        std::static_pointer_cast<KITPackViewController>(screen.shared_from_this());
    const KITDisplayMode mode = screen.state().displayMode();

    // While items are selected in the inventory list, editing the group isn't offered. In plan and
    // pack mode the selection has no influence on it.
    if (mode != KITDisplayMode::inventoryList || screen.state().multiSelectItems().empty()) {
        auto edit = [weakScreen, group, indexPath] {
            if (auto s = weakScreen.lock()) showGroupEditor(group, indexPath, s);
        };
        cell->setRightButtons({swipeButton(localizedString("TXT_EDIT_SHORT"), "packGrayColor", edit)});
        if (accessibilityHelper) accessibilityHelper->addCustomAction(cell, localizedString("TXT_EDIT_GROUP"), edit);
    }
    expandFirstButton(cell->rightExpansion());
    // The inventory list has no plan or packing state, so its headers get no left button.
    if (mode == KITDisplayMode::inventoryList) return;

    const HolidayListPtr list = screen.packList();
    if (!list) return;
    // The actions work on what the row showed when it was configured; the next reload refreshes them.
    const std::vector<EntryPtr> items = visibleEntriesOfGroup(group);
    const bool plan = mode == KITDisplayMode::plan;
    std::shared_ptr<plat::ui::SwipeButton> left;
    // The same item snapshot decides which button appears and is what the button acts on, so the
    // offered action matches the rows it was computed from.
    if (groupDone(mode, items, list)) {
        auto none = [weakScreen, items, list] {
            if (auto s = weakScreen.lock()) confirmResetAllEntriesInGroup(items, s, list);
        };
        left = swipeButton(capitalizedText("TXT_NONE"), "packOrangeColor", none);
        if (accessibilityHelper)
            accessibilityHelper->addCustomAction(
                cell, localizedString(plan ? "TXT_UNPLAN_ALL_IN_GROUP" : "TXT_UNPACK_ALL_IN_GROUP"), none);
    } else {
        auto all = [weakScreen, mode, items, list] {
            if (auto s = weakScreen.lock()) packOrPlanAllEntriesInGroup(mode, items, s, list);
        };
        left = swipeButton(capitalizedText("TXT_ALL"), "packGreenColor", all);
        if (accessibilityHelper)
            accessibilityHelper->addCustomAction(
                cell, localizedString(plan ? "TXT_PLAN_ALL_IN_GROUP" : "TXT_PACK_ALL_IN_GROUP"), all);
    }
    cell->setLeftButtons({left});
    cell->leftSwipeSettings().transition = plat::ui::SwipeTransition::drag;
    expandFirstButton(cell->leftExpansion());
}

// The list header's counterpart to the group buttons. It looks at all planned items of the list,
// not at the visible rows, and both of its actions go through a confirmation first.
void KITPackViewControllerCellConfiguratorForHeader::configureListSwipeButtons(
    const std::shared_ptr<KITCategoryHeaderTableCell>& cell, plat::ui::TableView& table,
    const plat::ui::IndexPath& indexPath, KITPackViewController& screen) {
    const HolidayListPtr list = screen.packList();
    if (!list) return;
    std::weak_ptr<KITPackViewController> weakScreen =
        std::static_pointer_cast<KITPackViewController>(screen.shared_from_this());

    // A list without planned items counts as done: there is nothing left to pack.
    bool done = true;
    // One item that isn't fully packed settles the answer, so the loop ends there. Null entries
    // don't count against the list.
    for (const EntryPtr& entry : list->selectedEntries()) {
        if (entry && !KITSharedUtils::isEntryFullyPacked(entry, list)) {
            done = false;
            break;
        }
    }
    std::shared_ptr<plat::ui::SwipeButton> left;
    if (done) {
        auto clear = [weakScreen, list] {
            if (auto s = weakScreen.lock()) confirmUnpackAllEntriesInList(s, list);
        };
        left = swipeButton(capitalizedText("TXT_NONE"), "packOrangeColor", clear);
        if (accessibilityHelper)
            accessibilityHelper->addCustomAction(cell, localizedString("TXT_CLEAR_ALL_CHECKMARKS"), clear);
    } else {
        // The table is held weakly for the same reason as the screen.
        std::weak_ptr<plat::ui::TableView> weakTable =
            std::static_pointer_cast<plat::ui::TableView>(table.shared_from_this());
        auto packAll = [weakScreen, weakTable, indexPath, list] {
            auto s = weakScreen.lock();
            if (!s) return;
            auto t = weakTable.lock();
            // If the table the row was configured for is gone, the screen's present table takes
            // its place. With neither, nothing is confirmed or packed.
            if (!t) t = s->tableView();
            if (t) confirmPackAllEntriesInList(*t, s, indexPath, list);
        };
        left = swipeButton(capitalizedText("TXT_ALL"), "packGreenColor", packAll);
        if (accessibilityHelper) accessibilityHelper->addCustomAction(cell, localizedString("TXT_PACK_ALL"), packAll);
    }
    cell->setLeftButtons({left});
    cell->leftSwipeSettings().transition = plat::ui::SwipeTransition::drag;
    expandFirstButton(cell->leftExpansion());
}

// Sets text, spoken label, test identifier and font together, because a reused cell keeps
// whichever of them isn't overwritten. A missing group means the list header; a group may
// additionally get the number of its selected items.
void KITPackViewControllerCellConfiguratorForHeader::configureTitle(KITCategoryHeaderTableCell& cell,
                                                                    const std::optional<Group>& group, bool collapsed,
                                                                    KITPackViewController& screen) {
    KIT_ASSERT_MAIN_THREAD();
    auto label = cell.categoryLabel();
    if (!group) {
        // The list header: the list or the inventory, in semibold.
        std::string text, accessibility, identifier;
        switch (screen.state().displayMode()) {
            case KITDisplayMode::pack: {
                auto list = screen.packList();
                const std::string name = list ? list->name().value_or("") : "";
                // A missing list and a list with a missing or empty name both end at the
                // placeholder, so the header is never blank. The spoken label is built from the
                // text after this fallback and so says the same.
                text = name.empty() ? localizedString("TXT_UNNAMED_PACKLIST") : name;
                accessibility = dashed("TXT_PACKLIST", text);
                identifier = "packlist_pack_header";
                break;
            }
            case KITDisplayMode::plan:
                text = accessibility = localizedString("TXT_PACKLIST");
                identifier = "packlist_plan_header";
                break;
            case KITDisplayMode::inventoryList:
                text = accessibility = localizedString("TXT_INVENTORY_LIST");
                identifier = "inventorylist_header";
                break;
        }
        label->setText(text);
        label->setAccessibilityLabel(accessibility);
        label->setAccessibilityIdentifier(identifier);
        // Scaled once from the style's size at the default text size, so it follows the user's text size.
        const plat::ui::Font semibold = plat::ui::Font::systemFont(
            plat::ui::Font::baseSize(plat::ui::TextStyle::subheadline), plat::ui::FontWeight::semibold);
        label->setFont(plat::ui::FontMetrics(plat::ui::TextStyle::subheadline).scaledFont(semibold));
        cell.setAccessibilityHint(localizedString(collapsed ? "TXT_TAP_FOR_MORE_INFO" : "TXT_TAP_FOR_CLOSING_INFO"));
        return;
    }

    // A reused cell may have shown the list header: its hint and font go.
    cell.setAccessibilityHint(std::string());
    // The plain style font replaces the semibold one that the list header sets on the same label.
    label->setFont(plat::ui::Font::preferredFont(plat::ui::TextStyle::subheadline));
    const char* kindKey = nullptr;
    switch (group->kind()) {
        case Group::Kind::category: {
            auto category = group->category();
            const auto name = category->localizedName();
            label->setText(name);
            // The name is optional. The label accepts it as it is, while the spoken form needs a
            // string and uses an empty one when there is no name.
            label->setAccessibilityLabel(dashed("TXT_CATEGORY", name.value_or("")));
            // The identifier uses the fallback name rather than the localized one shown as text,
            // so it can differ from what the user reads.
            label->setAccessibilityIdentifier("cat_" + category->fallbackName().value_or(""));
            kindKey = "TXT_CATEGORY";
            break;
        }
        case Group::Kind::storageLocation: {
            auto location = group->storageLocation();
            label->setText(location->name());
            label->setAccessibilityLabel(dashed("TXT_STORAGELOCATION", location->name().value_or("")));
            label->setAccessibilityIdentifier(location->identifier());
            kindKey = "TXT_STORAGELOCATION";
            break;
        }
        case Group::Kind::allItems:
            label->setText(localizedString("TXT_ALL_ITEMS"));
            label->setAccessibilityLabel(localizedString("TXT_ALL_ITEMS"));
            label->setAccessibilityIdentifier("all_items");
            break;
        case Group::Kind::listHeader: return;
    }

    // From here on only the selection count is appended. It comes last because it extends the text
    // the switch has just set; running it on an already extended text would append a second count.
    if (screen.state().multiSelectItems().empty()) return;
    const std::size_t count = screen.state().selectedIn(*group);
    if (count == 0) return;
    // VoiceOver gets the full word, the display the short form. With three selected items in
    // "Shoes", the text becomes "Shoes (3 selected)" under VoiceOver in English.
    const bool voiceOver = plat::ui::Application::shared().isVoiceOverRunning();
    const std::string text = label->text() + " (" + std::to_string(count) + " " +
                             localizedString(voiceOver ? "TXT_SELECTED" : "TXT_SELECTED_SHORT") + ")";
    label->setText(text);
    // Repeats the kind prefix around the extended text, as in "Category - Shoes (3 selected)". The
    // identifier is left alone, so it doesn't vary with the selection.
    if (kindKey) label->setAccessibilityLabel(dashed(kindKey, text));
}

// Fills the header's right-hand information place with either the status text or the select-all
// button, never both. It first returns everything to the state with no text, no button and no tap
// block, so each early exit leaves a consistent cell.
void KITPackViewControllerCellConfiguratorForHeader::configureStatus(KITCategoryHeaderTableCell& cell,
                                                                     const std::vector<Group>& groups,
                                                                     KITPackViewController& screen) {
    KIT_ASSERT_MAIN_THREAD();
    auto info = cell.infoLabel();
    info->setText(std::string());
    info->setAccessibilityLabel(std::string());
    info->setNumberOfLines(0);
    cell.selectAllButton()->setHidden(true);
    cell.selectAllButtonTappedBlock = nullptr;
    // With a selection the inventory list shows no status: that place is the select-all button's.
    if (screen.state().displayMode() == KITDisplayMode::inventoryList && !screen.state().multiSelectItems().empty()) {
        cell.selectAllButton()->setHidden(false);
        std::weak_ptr<KITPackViewController> weakScreen =
            std::static_pointer_cast<KITPackViewController>(screen.shared_from_this());
        // The groups are copied into the block, since the vector passed in belongs to the caller
        // and ends with configureCell.
        cell.selectAllButtonTappedBlock = [weakScreen, groups] {
            if (auto s = weakScreen.lock()) selectAllEntriesInGroups(groups, s);
        };
        return;
    }
    // During a search the status stays empty, because it is computed from the groups' objects and
    // not from the rows that match. A present but empty search string counts as no search.
    if (!screen.state().searchString() || screen.state().searchString()->empty()) {
        const auto objects = statusObjects(groups);
        info->setText(KITSharedUtils::groupStatusText(objects, {}, screen.packList(), screen.state().displayMode(),
                                                      std::nullopt, std::nullopt, false, true));
        // The spoken version is a second computation with one flag changed, done only while
        // VoiceOver runs. Otherwise the label keeps the empty string set above.
        if (plat::ui::Application::shared().isVoiceOverRunning())
            info->setAccessibilityLabel(KITSharedUtils::groupStatusText(
                objects, {}, screen.packList(), screen.state().displayMode(), std::nullopt, std::nullopt, true, true));
    }
    // Applies to the inventory list alone; plan and pack mode keep the 0 set at the start.
    if (screen.state().displayMode() == KITDisplayMode::inventoryList) info->setNumberOfLines(1);
}

// Installs the hook that receives a new name, in the inventory list and without a selection. The
// label is shown and the field hidden first, because a reused cell may have been left in the
// middle of a rename.
void KITPackViewControllerCellConfiguratorForHeader::configureInlineRename(
    const std::shared_ptr<KITCategoryHeaderTableCell>& cell, const std::optional<Group>& group,
    KITPackViewController& screen) {
    KIT_ASSERT_MAIN_THREAD();
    cell->categoryLabel()->setHidden(false);
    cell->categoryTextField()->setHidden(true);
    cell->categoryNameChangedBlock = nullptr;
    // The all-items group has no name of its own to rename.
    if (screen.state().displayMode() != KITDisplayMode::inventoryList || !screen.state().multiSelectItems().empty() ||
        !group || group->kind() == Group::Kind::allItems)
        return;
    std::weak_ptr<KITPackViewController> weakScreen =
        std::static_pointer_cast<KITPackViewController>(screen.shared_from_this());
    // The cell owns this block, so capturing the cell strongly would form a cycle that keeps both
    // alive.
    std::weak_ptr<KITCategoryHeaderTableCell> weakCell = cell;
    const Group g = *group;
    cell->categoryNameChangedBlock = [weakScreen, weakCell, g](const std::string& name) {
        if (auto self = weakScreen.lock()) renameGroup(name, g, self, weakCell);
    };
}

// Passes the new name to the category or location and then brings the cell in line. The cell may
// be gone by then: the rename still takes place, and just the visual part is dropped. Groups of
// other kinds return without any effect.
void renameGroup(const std::string& name, const Group& group, const std::shared_ptr<KITPackViewController>& screen,
                 const std::weak_ptr<KITCategoryHeaderTableCell>& weakCell) {
    APPLOG_DEBUG("group name changed to {}", name);
    auto cell = weakCell.lock();
    bool accepted = false;
    if (auto category = group.category()) {
        // The block may run after the category was deleted, as it holds its own copy of the group;
        // a deleted object must not be renamed.
        if (category->isDeleted()) return;
        accepted = KITUtils::renameCategory(name, category, screen);
        if (cell) {
            // Read after the rename, so the identifier reflects whatever fallback name the
            // category has now.
            cell->categoryLabel()->setAccessibilityIdentifier("cat_" + category->fallbackName().value_or(""));
            cell->categoryLabel()->setAccessibilityLabel(dashed("TXT_CATEGORY", name));
        }
    } else if (auto location = group.storageLocation()) {
        if (location->isDeleted()) return;
        accepted = KITUtils::renameStorageLocation(name, location, screen);
        if (cell) {
            cell->categoryLabel()->setAccessibilityIdentifier(location->identifier());
            cell->categoryLabel()->setAccessibilityLabel(dashed("TXT_STORAGELOCATION", name));
        }
    } else {
        return;
    }
    // When the name is refused, the label and field keep their visibility and text, so the switch
    // back to the label happens for an accepted name only.
    if (!accepted || !cell) return;
    cell->categoryLabel()->setHidden(false);
    cell->categoryTextField()->setHidden(true);
    cell->categoryLabel()->setText(name);
}

// Applies the action to the items captured by the header's button. Entries may have been deleted
// since then, so each one is checked right before use, and the dead ones are skipped without
// stopping the rest.
void packOrPlanAllEntriesInGroup(KITDisplayMode mode, const std::vector<EntryPtr>& items,
                                 const std::shared_ptr<KITPackViewController>& screen, const HolidayListPtr& list) {
    if (!screen) return;
    if (mode == KITDisplayMode::pack) {
        for (const EntryPtr& entry : items) {
            // The screen's list as it is now: the row may have been configured for another.
            const HolidayListPtr current = screen->packList();
            if (!alive(current) || !alive(entry)) continue;
            // A true result leads to the fully-packed hint request; the screen's method is called
            // per such item and decides itself whether to show anything.
            if (packEntryInList(entry, current, true)) screen->showFullyPackedHintIfFirst();
        }
    } else if (mode == KITDisplayMode::plan) {
        for (const EntryPtr& entry : items)
            if (alive(entry)) screen->planEntry(entry);
    }
    // Sent once after the loop rather than per item, so listeners hear of a group of twenty items
    // a single time and see its final state.
    if (const HolidayListPtr current = screen->packList(); alive(current)) broadcastPacklistChange(current);
    if (alive(list)) markListEditedAndSave(list);
    // The screen stays until its reload has run.
    plat::rt::MainQueue::shared().after(kReloadDelay, [screen] { screen->reloadTableData(); });
}

// Adds the items the given groups currently show to the selection, keeping what was selected
// before. Search and the no-weight filter are applied here as well, so hidden rows aren't selected
// unnoticed.
void selectAllEntriesInGroups(const std::vector<Group>& groups, const std::shared_ptr<KITPackViewController>& screen) {
    if (!screen) return;
    std::string described;
    for (const Group& group : groups) described += (described.empty() ? "" : ", ") + group.description();
    APPLOG_DEBUG("select all items in groups [{}]", described);

    const std::optional<std::string>& search = screen->state().searchString();
    // The view points into the search string held by the screen's state, so that string must stay
    // unchanged until the loop over the groups is finished. The state is modified only afterwards.
    std::optional<std::string_view> searchText;
    if (search) searchText = *search;
    // Starts with the items already selected and grows with each addition. The pointers serve as
    // identities and are not dereferenced through the set.
    std::unordered_set<const Entry*> selected;
    for (const EntryPtr& entry : screen->state().multiSelectItems()) selected.insert(entry.get());
    std::vector<EntryPtr> added;
    for (const Group& group : groups) {
        std::vector<EntryPtr> shown;
        // Categories and locations apply the search themselves, whereas the all-items fetch takes
        // no search text and is filtered afterwards. A list-header group matches no branch and
        // contributes nothing.
        if (auto category = group.category()) {
            if (!category->isDeleted()) shown = category->sortedVisibleEntries(searchText);
        } else if (auto location = group.storageLocation()) {
            if (!location->isDeleted()) shown = location->sortedVisibleEntries(searchText);
        } else if (group.kind() == Group::Kind::allItems) {
            shown = EntryDAO::fetchVisibleEntries();
            // Trimming makes a search of blanks count as none, so "  " keeps every fetched item,
            // while " sock " filters by "sock".
            const std::string trimmed = search ? plat::text::trimWhitespaceAndNewlines(*search) : std::string();
            if (!trimmed.empty()) shown = filterEntriesByDisplayName(shown, trimmed);
        }
        for (EntryPtr& entry : shown) {
            if (!alive(entry)) continue;
            // Those rows are hidden by the no-weight filter.
            if (screen->state().filterMode() == KITFilterMode::noWeight && entry->weight().value_or(0) > 0) continue;
            // The insertion fails for an item already selected or met in an earlier group, so it
            // is added once at most. It has to precede the move below, which empties the pointer.
            if (!selected.insert(entry.get()).second) continue;
            added.push_back(std::move(entry));
        }
    }
    // The additions are handed over in one call, and the table and navigation item are refreshed
    // after it because both depend on the new selection.
    screen->addMultiSelectItems(std::move(added));
    screen->reloadTableData();
    screen->updateNavigationItem();
}

// Keeps the items whose localized name contains the text, in their given order. Null items and
// items without a name are dropped, even for an empty text.
std::vector<EntryPtr> filterEntriesByDisplayName(const std::vector<EntryPtr>& items, const std::string& text) {
    // The rows' rule, so select-all selects what the all-items group shows.
    const std::string needle = pack_tables::localeSearchFormOf(text);
    std::vector<EntryPtr> kept;
    for (const EntryPtr& entry : items) {
        if (!entry) continue;
        const std::optional<std::string> name = entry->localizedName();
        if (!name || name->empty()) continue;
        // Both sides are brought into the same search form before the byte comparison; comparing
        // the raw name with the converted needle could miss matches.
        if (pack_tables::containsBytes(pack_tables::localeSearchFormOf(*name), needle)) kept.push_back(entry);
    }
    return kept;
}
