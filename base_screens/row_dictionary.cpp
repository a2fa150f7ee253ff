/*
 * Typed reads never convert, so an int stored under a key reads as no value through boolean().
 */
#include "base_screens/row_dictionary.h"

std::optional<bool> KITDictionary::boolean(const std::string& key) const {
    if (const bool* b = get<bool>(key)) return *b;
    return std::nullopt;
}

std::optional<int> KITDictionary::integer(const std::string& key) const {
    if (const int* i = get<int>(key)) return *i;
    return std::nullopt;
}

void KITDictionary::addRow(const KITDictionaryRef& row) {
    KITRowArray* array = rows();
    if (!array) {
        // Reached also when the key holds another type, whose value is then replaced; the null
        // pointer must be fetched again before the append.
        entries_[ZRBaseTableViewKeySectionRows] = KITRowArray{};
        array = rows();
    }
    array->push_back(row);
}

KITDictionaryRef KITMakeSection(std::optional<std::string> title) {
    auto section = KITDictionary::make();
    section->set(ZRBaseTableViewKeySectionRows, KITRowArray{});
    if (title) section->set(ZRBaseTableViewKeySectionTitle, std::move(*title));
    return section;
}
