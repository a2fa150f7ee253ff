#pragma once
// Which rows of a pack-screen section the table shows: a section is open (all its rows) or closed (its
// header row only). With a filter on, or in pack mode with groups open by default, every section is
// open unless it is in the closed set; otherwise every section is closed unless it is in the open set.
// The list-header marker stands for the section whose first row carries ZRBaseTableViewKeyGroups.
#include <vector>

#include "base_screens/row_dictionary.h"
#include "foundation/display_mode.h"
#include "pack/filter_mode.h"
#include "pack/pack_groups.h"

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
// All rows of the section (0 for a section that is not there).
int baseRowCount(const std::vector<KITDictionaryRef>& sections, int section);
// The rows shown of the section by the expansion rule.
int numberOfVisibleRows(const std::vector<KITDictionaryRef>& sections, int section, const GroupExpansion& expansion);
