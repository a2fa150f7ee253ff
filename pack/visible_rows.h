#pragma once
// Which rows of a pack-screen section the table shows, read from the row dictionaries: the expansion
// rule itself is the screen state's (pack_screen_state.h). A section is a header section when its
// first row is of the header class; the list header is the one whose first row carries
// ZRBaseTableViewKeyGroups.
#include <vector>

#include "base_screens/row_dictionary.h"
#include "pack/pack_screen_state.h"

// The section as the state reads it; an empty outline for a section that is not there.
PackSectionOutline sectionOutline(const std::vector<KITDictionaryRef>& sections, int section);
std::vector<PackSectionOutline> sectionOutlines(const std::vector<KITDictionaryRef>& sections);
// All rows of the section (0 for a section that is not there).
int baseRowCount(const std::vector<KITDictionaryRef>& sections, int section);
// The rows shown of the section by the expansion rule.
int numberOfVisibleRows(const std::vector<KITDictionaryRef>& sections, int section, const GroupExpansion& expansion);
