#pragma once
// The pack screen's tables as text, one line a section, for tests that compare whole tables:
//   S0 L:2 | Info:Notes
//   S1 G:Clothes | I:Shirt +[Attic] | I:Socks
// L: the list header with its number of groups ("L:-" without the groups key); G: a group header; I: an
// item (its display name, "(none)" without) with its appended text in +[...] and its lists texts in
// {...}; Info:, Name, Row:, Text: the other rows by class. dumpVisible shows only the rows the
// expansion rule lets the table show.
#include <any>
#include <string>
#include <vector>

#include "base_screens/row_dictionary.h"
#include "pack/pack_row_keys.h"
#include "pack/visible_rows.h"

namespace pack_test {

inline std::string groupName(const Group& g) {
    if (auto c = g.category()) return c->localizedName().value_or("(none)");
    if (auto l = g.storageLocation()) return l->name().value_or("(none)");
    if (g.kind() == Group::Kind::allItems) return "All";
    return "(marker)";
}

inline std::string rowText(const std::any& value) {
    const auto* ref = std::any_cast<KITDictionaryRef>(&value);
    if (!ref || !*ref) return "?";
    const KITDictionary& row = **ref;
    const std::string* cls = row.string(ZRBaseTableViewKeyRowClass);
    const std::string title = row.string(ZRBaseTableViewKeyRowTitle) ? *row.string(ZRBaseTableViewKeyRowTitle) : "";
    if (cls && *cls == kCategoryHeaderCellClass) {
        if (const auto* groups = row.get<std::vector<Group>>(ZRBaseTableViewKeyGroups))
            return "L:" + std::to_string(groups->size());
        if (const Group* g = row.get<Group>(ZRBaseTableViewKeyGroup)) return "G:" + groupName(*g);
        return "L:-";
    }
    if (cls && (*cls == kEntryCellClass || *cls == kPlanEntryCellClass)) {
        const EntryPtr* e = row.get<EntryPtr>(ZRBaseTableViewKeyEntry);
        std::string out = "I:" + (e && *e ? (*e)->localizedName().value_or("(none)") : std::string("?"));
        if (const std::string* appended = row.string(ZRBaseTableViewKeyRowAppendedTextToItemText))
            out += " +[" + *appended + "]";
        if (const auto* lists = row.get<std::vector<std::string>>(ZRBaseTableViewKeyRowListsWithThisItem)) {
            out += " {";
            for (std::size_t i = 0; i < lists->size(); ++i) out += (i ? ", " : "") + (*lists)[i];
            out += "}";
        }
        return out;
    }
    if (cls && *cls == kPacklistInfoCellClass) return "Info:" + title;
    if (cls && *cls == kPacklistNameInputCellClass) return "Name";
    if (cls && *cls == kMultiLineLabelCellClass) return "Text:" + title;
    return "Row:" + title;
}

inline std::string dumpSection(const KITDictionaryRef& section, int index, int rowsShown) {
    std::string line = "S" + std::to_string(index);
    const KITRowArray* rows = section ? section->rows() : nullptr;
    if (!rows) return line;
    for (int r = 0; r < rowsShown && r < static_cast<int>(rows->size()); ++r)
        line += (r ? " | " : " ") + rowText((*rows)[r]);
    return line;
}

inline std::string dump(const std::vector<KITDictionaryRef>& sections) {
    std::string out;
    for (std::size_t s = 0; s < sections.size(); ++s)
        out += dumpSection(sections[s], static_cast<int>(s), baseRowCount(sections, static_cast<int>(s))) + "\n";
    return out;
}

inline std::string dumpVisible(const std::vector<KITDictionaryRef>& sections, const GroupExpansion& expansion) {
    std::string out;
    for (std::size_t s = 0; s < sections.size(); ++s)
        out += dumpSection(sections[s], static_cast<int>(s),
                           numberOfVisibleRows(sections, static_cast<int>(s), expansion)) +
               "\n";
    return out;
}

}  // namespace pack_test
