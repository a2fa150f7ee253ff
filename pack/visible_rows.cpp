#include "pack/visible_rows.h"

#include <any>

#include "pack/pack_row_keys.h"

int baseRowCount(const std::vector<KITDictionaryRef>& sections, int section) {
    if (section < 0 || static_cast<std::size_t>(section) >= sections.size() || !sections[section]) return 0;
    const KITRowArray* rows = sections[static_cast<std::size_t>(section)]->rows();
    return rows ? static_cast<int>(rows->size()) : 0;
}

int numberOfVisibleRows(const std::vector<KITDictionaryRef>& sections, int section, const GroupExpansion& expansion) {
    const int all = baseRowCount(sections, section);
    if (all == 0) return all;
    const KITRowArray& rows = *sections[static_cast<std::size_t>(section)]->rows();
    const auto* first = std::any_cast<KITDictionaryRef>(&rows.front());
    if (!first || !*first) return all;
    const std::string* cellClass = (*first)->string(ZRBaseTableViewKeyRowClass);
    if (!cellClass || *cellClass != kCategoryHeaderCellClass) return all;

    const Group* group = (*first)->get<Group>(ZRBaseTableViewKeyGroup);
    const bool listHeader = (*first)->contains(ZRBaseTableViewKeyGroups);
    return isHeaderOpen(group, listHeader, expansion) ? all : 1;
}

bool isHeaderOpen(const Group* group, bool listHeader, const GroupExpansion& expansion) {
    static const GroupSet none;
    const GroupSet& expanded = expansion.expandedGroups ? *expansion.expandedGroups : none;
    const GroupSet& collapsed = expansion.collapsedGroups ? *expansion.collapsedGroups : none;
    const Group marker = Group::listHeaderMarker();
    if (expansion.openByDefault()) {
        if (group) return !collapsed.count(*group);
        if (listHeader) return !collapsed.count(marker);
        return true;
    }
    if (group) return expanded.count(*group) > 0;
    if (listHeader) return expanded.count(marker) > 0;
    return true;
}
