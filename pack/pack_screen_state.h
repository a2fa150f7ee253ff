#pragma once
// What the pack screen shows, without the toolkit: its mode, filter and search, the groups open and
// closed, the inventory list's selection, which rows of a built table are shown, and the counts the
// screen adds of its own (selected items per group). The screen (pack_view_controller.h) feeds it and
// asks it; the table models (pack_table_model.h) read it through the screen's tableInput(). The
// packed and left counts of the headers stay with model/shared_utils.h (one rule, packed_counts.h).
//
// Main thread only, like the screen that owns it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/display_mode.h"
#include "model/entry.h"
#include "pack/filter_mode.h"
#include "pack/pack_groups.h"

// Which sections are open: a section is open (all its rows) or closed (its header row only). With a
// filter on, or in pack mode with groups open by default, every section is open unless it is in the
// closed set; otherwise every section is closed unless it is in the open set. The list-header marker
// stands for the list header section.
struct GroupExpansion {
    KITDisplayMode displayMode = KITDisplayMode::inventoryList;
    KITFilterMode filterMode = KITFilterMode::all;
    int packGroupExpandMode = 0;  // 1: pack-mode groups start open
    const GroupSet* expandedGroups = nullptr;
    const GroupSet* collapsedGroups = nullptr;

    // Whether sections start open and only those in collapsedGroups are closed.
    bool openByDefault() const {
        return filterMode != KITFilterMode::all || (displayMode == KITDisplayMode::pack && packGroupExpandMode == 1);
    }
};

// Whether a header row's section is open by the expansion rule: `group` for a group header, or
// `listHeader` for the list header. A row with neither counts as open.
bool isHeaderOpen(const Group* group, bool listHeader, const GroupExpansion& expansion);

// One section of a built table as the state reads it: whether its first row is a group or list
// header (and which), how many rows it has, and the items of its item rows in order.
struct PackSectionOutline {
    bool headed = false;  // the first row is a header row
    std::optional<Group> group;
    bool listHeader = false;
    int rows = 0;
    std::vector<EntryPtr> items;
};

// The rows of a section the table shows by the expansion rule: all of a section that is no header
// section or is open, the header row alone of a closed one.
int shownRowCount(const PackSectionOutline& section, const GroupExpansion& expansion);

// What a section shows: its header, its shown row count, its shown items and how many of them are
// selected.
struct PackShownSection {
    std::optional<Group> group;
    bool listHeader = false;
    bool open = true;
    int rows = 0;
    std::vector<EntryPtr> items;
    std::size_t selected = 0;
};

// What the screen shows instead of rows: the no-results label, with the button that removes the filter.
struct PackNoResults {
    bool label = false;
    bool button = false;
    bool operator==(const PackNoResults&) const = default;
};

class PackScreenState {
public:
    KITDisplayMode displayMode = KITDisplayMode::inventoryList;
    KITFilterMode filterMode = KITFilterMode::all;
    KITFilterMode lastFilterModeBeforeSearch = KITFilterMode::all;
    std::optional<std::string> searchString;
    // Groups shown open (closed by default) and closed (open by default); the list-header marker
    // stands for the list header section.
    GroupSet expandedGroups;
    GroupSet collapsedGroups;
    // The inventory list's marked items, in the order they were marked.
    std::vector<EntryPtr> multiSelectItems;
    std::shared_ptr<AllItemsDummy> allItemsDummy = std::make_shared<AllItemsDummy>();
    // Set after a build that shows no results: header taps do not open or close groups.
    bool expandCollapseDisabled = false;
    // The group a header tap opened alone, until the screen has scrolled to it.
    std::optional<Group> lastClickedGroup;
    // The group that was open when a mode switch fell back to the list header, for the way back.
    std::optional<Group> lastRealGroupInExpandedGroups;

    // --- Mode ---
    // The mode a screen opens in: the inventory list without a list; pack mode for a list whose stored
    // mode is 0, plan mode for any other or none (the inventory mode would leave no way back).
    static KITDisplayMode modeForList(bool hasList, std::optional<std::int64_t> storedMode);
    // The state part of a mode switch, up to the new mode's remembered filter: groups closed by the
    // setting 0 are forgotten, a group the other mode could not show comes back while only the list
    // header is open, and a running search goes on (ending in no filter) while any other filter ends.
    // Returns whether a search goes on.
    bool switchMode(KITDisplayMode mode, int packGroupExpandMode);
    // After a mode switch found no open group to scroll to: the open group is remembered (none when
    // nothing was open) and only the list header is open.
    void fallBackToListHeader();

    // --- Sections ---
    GroupExpansion expansion(int packGroupExpandMode) const;
    bool isOpen(const Group* group, bool listHeader, int packGroupExpandMode) const;
    // A header tap. Open by default: the section toggles in the closed set. Closed by default: a group
    // opens alone (remembered in lastClickedGroup when `rememberTap`) or closes; the list header opens
    // and closes the other groups unless `keepGroupsUnderListHeader` (the inventory list grouped by
    // only items). Returns whether a group was opened alone; nothing changes while expandCollapseDisabled.
    bool tapHeader(const Group* group, bool listHeader, int packGroupExpandMode, bool rememberTap,
                   bool keepGroupsUnderListHeader);
    void collapseListHeader();
    // The group becomes the only open one, when another group is open now. Returns whether it changed.
    bool openOnlyGroup(const std::optional<Group>& group);
    // An open group, a real one before the list-header marker (so the answer does not hang on the
    // set's order); none when nothing is open.
    std::optional<Group> anyOpenGroup() const;
    // Which rows of a built table show, with their items and selected counts.
    std::vector<PackShownSection> shown(const std::vector<PackSectionOutline>& sections, int packGroupExpandMode) const;
    // After a build of `sectionCount` sections: what shows instead of rows, and whether header taps are
    // off (with a filter a table of the list header alone has no results).
    PackNoResults afterBuild(std::size_t sectionCount);

    // --- Filters and search ---
    // A stored filter a user can choose (all to no weight); none for a search or anything else, which
    // would come back without its keyboard and text.
    static std::optional<KITFilterMode> choosableFilter(std::optional<std::int64_t> stored);
    // The filter, and the list header closes.
    void setFilter(KITFilterMode mode);
    // A search starts empty; searching again keeps the filter the first search returns to.
    void startSearch();
    // A search ends: no text, the filter from before the search.
    void endSearch();
    // No filter, no search, the list header not kept open.
    void removeFilter();

    // --- Selection ---
    // Whether an item can still be acted on: there, not deleted, in a context.
    static bool isSelectable(const EntryPtr& entry);
    bool isSelected(const EntryPtr& entry) const;
    // Marks an unmarked item last, or unmarks a marked one (by identity or same stored object).
    void toggleSelected(const EntryPtr& entry);
    // Marks the items after those marked already, in their order (the caller leaves out marked ones).
    void addSelected(std::vector<EntryPtr> items);
    // The marked items still selectable, in selection order.
    std::vector<EntryPtr> liveSelection() const;
    // The marked items of the group (all of them for the all-items group, none for the list header).
    std::size_t selectedIn(const Group& group) const;
};
