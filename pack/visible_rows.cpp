/*
 * Turns the row dictionaries of a section into an outline (row count, header, group, items) and
 * lets shownRowCount apply the expansion state to it. The header part is worked out on its own,
 * since counting visible rows needs no items; the full outline adds them by walking the rows once
 * more. Missing sections and rows of an unexpected type give empty or partial outlines instead of
 * errors.
 */
#include "pack/visible_rows.h"

#include <any>

#include "pack/pack_row_keys.h"

int baseRowCount(const std::vector<KITDictionaryRef>& sections, int section) {
    // The negative test comes before the cast, which would turn -1 into a huge index.
    if (section < 0 || static_cast<std::size_t>(section) >= sections.size() || !sections[section]) return 0;
    const KITRowArray* rows = sections[static_cast<std::size_t>(section)]->rows();
    return rows ? static_cast<int>(rows->size()) : 0;
}

namespace {

// The header part of the outline only: the row count path runs for every section of every reload.
PackSectionOutline headerOutline(const std::vector<KITDictionaryRef>& sections, int section) {
    PackSectionOutline out;
    out.rows = baseRowCount(sections, section);
    if (out.rows == 0) return out;
    const KITRowArray& rows = *sections[static_cast<std::size_t>(section)]->rows();
    // The pointer form of any_cast gives null for another type instead of throwing; such a section
    // keeps its row count but is not headed.
    const auto* first = std::any_cast<KITDictionaryRef>(&rows.front());
    if (!first || !*first) return out;
    const std::string* cellClass = (*first)->string(ZRBaseTableViewKeyRowClass);
    if (!cellClass || *cellClass != kCategoryHeaderCellClass) return out;
    out.headed = true;
    if (const Group* group = (*first)->get<Group>(ZRBaseTableViewKeyGroup)) out.group = *group;
    out.listHeader = (*first)->contains(ZRBaseTableViewKeyGroups);
    return out;
}

}  // namespace

PackSectionOutline sectionOutline(const std::vector<KITDictionaryRef>& sections, int section) {
    PackSectionOutline out = headerOutline(sections, section);
    // Zero rows also stands for a missing section or row array, so returning here is what allows
    // the loop to dereference both.
    if (out.rows == 0) return out;
    for (const std::any& row : *sections[static_cast<std::size_t>(section)]->rows()) {
        const auto* dictionary = std::any_cast<KITDictionaryRef>(&row);
        if (!dictionary || !*dictionary) continue;
        // Header rows carry no item key and are passed over, so items can be shorter than rows; it
        // keeps the row order.
        if (const EntryPtr* entry = (*dictionary)->get<EntryPtr>(ZRBaseTableViewKeyEntry)) out.items.push_back(*entry);
    }
    return out;
}

std::vector<PackSectionOutline> sectionOutlines(const std::vector<KITDictionaryRef>& sections) {
    std::vector<PackSectionOutline> out;
    out.reserve(sections.size());
    for (int s = 0; s < static_cast<int>(sections.size()); ++s) out.push_back(sectionOutline(sections, s));
    return out;
}

int numberOfVisibleRows(const std::vector<KITDictionaryRef>& sections, int section, const GroupExpansion& expansion) {
    return shownRowCount(headerOutline(sections, section), expansion);
}
