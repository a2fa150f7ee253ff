#pragma once
// Row keys that only the pack screen writes and reads, beside the table screen's own (row_dictionary.h).
inline constexpr const char* ZRBaseTableViewKeyEntry = "ZRBaseTableViewKeyEntry";    // EntryPtr
inline constexpr const char* ZRBaseTableViewKeyGroup = "ZRBaseTableViewKeyGroup";    // Group
inline constexpr const char* ZRBaseTableViewKeyGroups = "ZRBaseTableViewKeyGroups";  // std::vector<Group>
inline constexpr const char* ZRBaseTableViewKeyRowAppendedTextToItemText =
    "ZRBaseTableViewKeyRowAppendedTextToItemText";  // std::string
inline constexpr const char* ZRBaseTableViewKeyRowListsWithThisItem =
    "ZRBaseTableViewKeyRowListsWithThisItem";  // std::vector<std::string>, "uuid:::text" each
inline constexpr const char* ZRBaseTableViewKeyRowChangeIcon = "ZRBaseTableViewKeyRowChangeIcon";
inline constexpr const char* ZRBaseTableViewKeyRowChangePackDate = "ZRBaseTableViewKeyRowChangePackDate";
inline constexpr const char* ZRBaseTableViewKeyRowChangeAdditionalInfo = "ZRBaseTableViewKeyRowChangeAdditionalInfo";
inline constexpr const char* ZRBaseTableViewKeyRowChangeReminder = "ZRBaseTableViewKeyRowChangeReminder";

// Row classes of the pack screen's tables.
inline constexpr const char* kCategoryHeaderCellClass = "KITCategoryHeaderTableCell";
inline constexpr const char* kEntryCellClass = "KITEntryTableViewCell";
inline constexpr const char* kPlanEntryCellClass = "KITPlanEntryTableViewCell";
inline constexpr const char* kPacklistInfoCellClass = "KITPacklistInfoTableViewCell";
inline constexpr const char* kPacklistNameInputCellClass = "KITPacklistNameInputTableViewCell";
inline constexpr const char* kMultiLineLabelCellClass = "KITMultiLineLabelTableViewCell";

// The separator between a list's uuid and its shown text in ZRBaseTableViewKeyRowListsWithThisItem.
inline constexpr const char* kListsWithThisItemSeparator = ":::";
