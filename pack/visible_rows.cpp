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
    static const GroupSet none;
    const GroupSet& expanded = expansion.expandedGroups ? *expansion.expandedGroups : none;
    const GroupSet& collapsed = expansion.collapsedGroups ? *expansion.collapsedGroups : none;
    const Group marker = Group::listHeaderMarker();

    if (expansion.openByDefault()) {
        if (group && collapsed.count(*group)) return 1;
        if (listHeader && collapsed.count(marker)) return 1;
        return all;
    }
    if (group && !expanded.count(*group)) return 1;
    if (listHeader && !expanded.count(marker)) return 1;
    return all;
}
