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
#include "foundation/settings_manager.h"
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
    KITPackGroupExpandMode packGroupExpandMode = KITPackGroupExpandMode::oneAtATime;
    const GroupSet* expandedGroups = nullptr;
    const GroupSet* collapsedGroups = nullptr;

    // Whether sections start open and only those in collapsedGroups are closed.
    bool openByDefault() const {
        return filterMode != KITFilterMode::all ||
               (displayMode == KITDisplayMode::pack && packGroupExpandMode == KITPackGroupExpandMode::allOpen);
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

// What a header tap hit: a group's header, the list header, or a header of neither (nothing changes).
enum class PackHeaderKind { group, listHeader, other };
// A group a tap opened alone is scrolled to (remembered in lastClickedGroup), or not (the screen reader
// reads the row out where it is).
enum class PackTapScroll { toOpenedGroup, none };
// A tap opening the list header in closed-by-default: the groups close, or stay open under it (the
// inventory list grouped by only items).
enum class PackListHeaderTap { closesGroups, keepsGroups };

class PackScreenState {
public:
    // --- Mode ---
    // The mode a screen opens in: the inventory list without a list; pack mode for a list whose stored
    // mode is 0, plan mode for any other or none (the inventory mode would leave no way back).
    static KITDisplayMode modeForList(bool hasList, std::optional<std::int64_t> storedMode);
    // The screen takes its list (or none): its mode by modeForList.
    void takeList(bool hasList, std::optional<std::int64_t> storedMode);
    KITDisplayMode displayMode() const { return displayMode_; }
    // The mode switch's state part, up to the new mode's remembered filter: the mode, groups closed by
    // the setting oneAtATime are forgotten, a group the other mode could not show comes back while only
    // the list header is open, and a running search goes on (ending in no filter) while any other
    // filter ends. Returns whether a search goes on.
    bool switchMode(KITDisplayMode mode, KITPackGroupExpandMode expandMode);
    // After a mode switch found no open group to scroll to: the open group is remembered (none when
    // nothing was open) and only the list header is open.
    void fallBackToListHeader();

    // --- Sections ---
    // The screen is shown the first time: the list header open, no group closed, and with the inventory
    // grouped by only items the all-items group open too. The filter stays.
    void showFirstTime(KITInventoryListGroupMode grouping);
    // The sort sheet chose the inventory list's grouping: by categories or locations every group is
    // closed, by only items the all-items group is open alone.
    void regroupInventory(KITInventoryListGroupMode grouping);
    GroupExpansion expansion(KITPackGroupExpandMode expandMode) const;
    // Whether sections start open (a filter, or pack mode with the setting allOpen).
    bool groupsOpenByDefault(KITPackGroupExpandMode expandMode) const;
    bool isOpen(const Group* group, bool listHeader, KITPackGroupExpandMode expandMode) const;
    // What a header row is: a group header when it has a group, else the list header when it says so.
    static PackHeaderKind headerKind(const Group* group, bool listHeader);
    // A header tap (`group` is read for PackHeaderKind::group only). Open by default: the section toggles
    // in the closed set. Closed by default: a group opens alone (remembered in lastClickedGroup with
    // PackTapScroll::toOpenedGroup) or closes; the list header opens (closing the other groups or not,
    // by `listHeaderTap`) and closes. Returns whether a group was opened alone; nothing changes while
    // expandCollapseDisabled.
    bool tapHeader(PackHeaderKind kind, const Group* group, KITPackGroupExpandMode expandMode, PackTapScroll scroll,
                   PackListHeaderTap listHeaderTap);
    // The list header closes and stays closed under a filter.
    void collapseListHeader();
    // The group becomes the only open one, when another group is open now. Returns whether it changed.
    bool openOnlyGroup(const std::optional<Group>& group);
    // The group becomes the only open one, also when nothing is open. Returns whether that changed.
    bool openGroupAlone(const Group& group);
    // An open group, a real one before the list-header marker (so the answer does not hang on the
    // set's order); none when nothing is open.
    std::optional<Group> anyOpenGroup() const;
    const GroupSet& expandedGroups() const { return expandedGroups_; }
    const GroupSet& collapsedGroups() const { return collapsedGroups_; }
    // The group a header tap opened alone, until the screen has scrolled to it.
    const std::optional<Group>& lastClickedGroup() const { return lastClickedGroup_; }
    // Takes the group a tap opened alone for the one scroll to it; none when there is none.
    std::optional<Group> takeLastClickedGroup();
    // Which rows of a built table show, with their items and selected counts.
    std::vector<PackShownSection> shown(const std::vector<PackSectionOutline>& sections,
                                        KITPackGroupExpandMode expandMode) const;
    // After a build of `sectionCount` sections: what shows instead of rows, and whether header taps are
    // off (with a filter a table of the list header alone has no results).
    PackNoResults afterBuild(std::size_t sectionCount);
    // Set after a build that shows no results: header taps do not open or close groups.
    bool expandCollapseDisabled() const { return expandCollapseDisabled_; }

    // --- Filters and search ---
    // A stored filter a user can choose (all to no weight); none for a search or anything else, which
    // would come back without its keyboard and text.
    static std::optional<KITFilterMode> choosableFilter(std::optional<std::int64_t> stored);
    KITFilterMode filterMode() const { return filterMode_; }
    const std::optional<std::string>& searchString() const { return searchString_; }
    // The filter, no search text (a filter replaces a search, its text too), and the list header closes.
    void setFilter(KITFilterMode mode);
    // A search starts empty; searching again keeps the filter the first search returns to.
    void startSearch();
    // Each keystroke of the search.
    void setSearchText(std::string text);
    // A search ends: no text, the filter from before the search, the list header closed.
    void endSearch();
    // No filter, no search, the list header not kept open.
    void removeFilter();

    // --- Selection ---
    // Whether an item can still be acted on: there, not deleted, in a context.
    static bool isSelectable(const EntryPtr& entry);
    // The inventory list's marked items, in the order they were marked.
    const std::vector<EntryPtr>& multiSelectItems() const { return multiSelectItems_; }
    bool isSelected(const EntryPtr& entry) const;
    // Marks an unmarked item last, or unmarks a marked one (by identity or same stored object).
    void toggleSelected(const EntryPtr& entry);
    // Marks the items after those marked already, in their order (the caller leaves out marked ones).
    void addSelected(std::vector<EntryPtr> items);
    // No item marked.
    void clearSelection();
    // The marked items deleted meanwhile (a merge, another window) are unmarked; the others keep order.
    void dropDeletedFromSelection();
    // The marked items still selectable, in selection order.
    std::vector<EntryPtr> liveSelection() const;
    // The marked items of the group (all of them for the all-items group, none for the list header).
    std::size_t selectedIn(const Group& group) const;
    // The one all-items group's object, for the inventory list grouped by only items.
    const std::shared_ptr<AllItemsDummy>& allItemsDummy() const { return allItemsDummy_; }

private:
    friend struct PackScreenStateTesting;

    KITDisplayMode displayMode_ = KITDisplayMode::inventoryList;
    KITFilterMode filterMode_ = KITFilterMode::all;
    KITFilterMode lastFilterModeBeforeSearch_ = KITFilterMode::all;
    std::optional<std::string> searchString_;
    // Groups shown open (closed by default) and closed (open by default); the list-header marker
    // stands for the list header section.
    GroupSet expandedGroups_;
    GroupSet collapsedGroups_;
    std::vector<EntryPtr> multiSelectItems_;
    std::shared_ptr<AllItemsDummy> allItemsDummy_ = std::make_shared<AllItemsDummy>();
    bool expandCollapseDisabled_ = false;
    std::optional<Group> lastClickedGroup_;
    // The group that was open when a mode switch fell back to the list header, for the way back.
    std::optional<Group> lastRealGroupInExpandedGroups_;
};
