#pragma once
// What the header rows of the pack screen show and offer: the open/closed arrow, the name of the group
// or list with its accessibility texts, the status line or the select-all button, the swipe buttons
// with their accessibility actions (a group's "All", "None" and "Edit"; pack mode's whole-list "All"
// or "None"), and the rename hook of the inventory list's group rows; and the group-wide actions behind
// them. It keeps no state; its blocks hold the screen and the cell weakly. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base_screens/row_dictionary.h"
#include "foundation/display_mode.h"
#include "model/entry.h"
#include "model/holiday_list.h"
#include "pack/pack_groups.h"
#include "platform/ui/index_path.h"

class AccessibilityHelper;
class KITCategoryHeaderTableCell;
class KITPackViewController;
namespace plat::ui {
class TableView;
}

class KITPackViewControllerCellConfiguratorForHeader {
public:
    std::weak_ptr<KITPackViewController> packViewController;
    std::shared_ptr<AccessibilityHelper> accessibilityHelper;

    virtual ~KITPackViewControllerCellConfiguratorForHeader() = default;
    // Nothing at all once the screen is gone.
    virtual void configureCell(plat::ui::TableView& table, const std::shared_ptr<KITCategoryHeaderTableCell>& cell,
                               const plat::ui::IndexPath& indexPath, const KITDictionary& row);

    void configureTitle(KITCategoryHeaderTableCell& cell, const std::optional<Group>& group, bool collapsed,
                        KITPackViewController& screen);
    void configureStatus(KITCategoryHeaderTableCell& cell, const std::vector<Group>& groups,
                         KITPackViewController& screen);
    void configureInlineRename(const std::shared_ptr<KITCategoryHeaderTableCell>& cell,
                               const std::optional<Group>& group, KITPackViewController& screen);

private:
    // A group row: "Edit" on the right (not while the inventory list has a selection); in pack and plan
    // mode with a list, "All" or "None" on the left, decided from the group's items fetched now.
    void configureGroupSwipeButtons(const std::shared_ptr<KITCategoryHeaderTableCell>& cell, const Group& group,
                                    const plat::ui::IndexPath& indexPath, KITPackViewController& screen);
    // Pack mode's list header: "All" packs every planned item after asking, "None" clears every check
    // mark after asking; done when every planned item is fully packed (also when none is planned).
    void configureListSwipeButtons(const std::shared_ptr<KITCategoryHeaderTableCell>& cell, plat::ui::TableView& table,
                                   const plat::ui::IndexPath& indexPath, KITPackViewController& screen);
};

// The "All" of a group row, asking nothing. Pack mode packs every planned one of the items completely
// (the one-time hint at the first that becomes fully packed); plan mode plans them (a same-name
// question may come instead, queued). Then, with a list on the screen, the change broadcast of that
// list; the captured list marked edited and saved; the table reloaded 0.3 s later. Items or a list
// deleted meanwhile are skipped.
void packOrPlanAllEntriesInGroup(KITDisplayMode mode, const std::vector<EntryPtr>& items,
                                 const std::shared_ptr<KITPackViewController>& screen, const HolidayListPtr& list);

// The select-all button of the inventory list: every item the groups show for the screen's search is
// added to the selection (never twice; items with a weight left out under the no-weight filter), then
// the table and the title follow. It only adds.
void selectAllEntriesInGroups(const std::vector<Group>& groups, const std::shared_ptr<KITPackViewController>& screen);

// The items, in order, whose display name contains the text, compared as the all-items rows compare
// a search (lower case of the current locale, composed). Items without a name are dropped.
std::vector<EntryPtr> filterEntriesByDisplayName(const std::vector<EntryPtr>& items, const std::string& text);

// The typed name of a group header's rename field: the validated rename of its category or location.
// The label's accessibility texts take the typed name either way; an accepted name closes the field.
// The all-items group is not renamed. Neither reloads nor broadcasts.
void renameGroup(const std::string& name, const Group& group, const std::shared_ptr<KITPackViewController>& screen,
                 const std::weak_ptr<KITCategoryHeaderTableCell>& cell);
