#pragma once
// What the pack screen's table models share: search forms of texts, the list header's rows, and the
// duplicate names of a group.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base_screens/row_dictionary.h"
#include "pack/pack_groups.h"

namespace pack_tables {

// The form both sides of a search are compared in: lower case (root locale), composed. The store
// keeps this form of saved names (AttributeView::lowercasedKey).
std::string searchFormOf(std::string_view text);
// The form the all-items rows compare a search in: lower case of the current locale (so a Turkish "I"
// finds "ı"), composed.
std::string localeSearchFormOf(std::string_view text);
// Whether `text` contains `needle`, byte for byte; an empty needle is contained in every text.
bool containsBytes(std::string_view text, std::string_view needle);

// Names of one group's items, counted: which of them occur more than once (exact comparison).
class NameCounter {
public:
    // Remembers a name; returns its number for isDuplicate.
    std::size_t add(std::string_view name) {
        names_.emplace_back(name);
        return names_.size() - 1;
    }
    // Counts the names added; call once, after the last add.
    void count();
    bool isDuplicate(std::size_t number) const;

private:
    std::vector<std::string> names_;
    std::unordered_map<std::string_view, int> counts_;
};

// The first row of every table of the pack screen; `groups` absent leaves ZRBaseTableViewKeyGroups out.
KITDictionaryRef listHeaderRow(std::optional<std::vector<Group>> groups);
// A group's header row.
KITDictionaryRef groupHeaderRow(const Group& group);
// An item row of the cell class, with the appended text when there is one.
KITDictionaryRef entryRow(const char* cellClass, const EntryPtr& entry, const std::optional<std::string>& appended);

// "text: title", as the information rows' accessibility labels read.
std::string labelled(std::string_view textKey, std::string_view title);

// The storage location's name of the item (none without a location or name) and its category's display
// name (none without a category or name): the texts that tell items of one name apart.
std::optional<std::string> storageLocationNameOf(const EntryPtr& entry);
std::optional<std::string> categoryNameOf(const EntryPtr& entry);

}  // namespace pack_tables
