#pragma once
// What the CSV import looks up for each row, filed once per import from one fetch per entity, so that
// a row costs no walk over the inventory. Each look-up answers exactly as the data-access call it
// stands for (names equal ignoring case and diacritics, the first match in store order), and each
// object made through the index is filed at once, so later rows find it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "model/entry.h"
#include "model/kit_category.h"
#include "model/kit_storage_location.h"
#include "platform/store/context.h"

class CsvImportIndex {
public:
    // Files the objects of `context` (none: the default context) under the content language of now.
    explicit CsvImportIndex(plat::store::ContextPtr context = nullptr);

    // Makes room for the items of `rows` more rows at once, instead of growing the index by steps.
    void expectRows(std::size_t rows) { entries_.reserve(entries_.size() + rows); }

    // CategoryDAO::findVisibleCategoryByLocalizedName.
    KITCategoryPtr visibleCategory(const std::string& name) const;
    // KITStorageLocationDAO::findStorageLocationByName.
    KITStorageLocationPtr location(const std::string& name) const;
    // EntryDAO::findVisibleEntryByLocalizedName.
    EntryPtr visibleEntry(const std::string& name, std::int64_t categoryIntID) const;

    // CategoryDAO::createCategory, numbered from the highest values filed.
    KITCategoryPtr createCategory(const std::string& name);
    // KITStorageLocationDAO::createStorageLocation, numbered so.
    KITStorageLocationPtr createLocation(const std::string& name);
    // EntryDAO::createEntry without weight, numbered so.
    EntryPtr createEntry(const std::string& name, const KITCategoryPtr& category);

private:
    struct Highest {
        std::int64_t intID = 0;
        std::int64_t sortOrder = 0;
    };

    void file(const KITCategoryPtr& category);
    void file(const KITStorageLocationPtr& location);
    void file(const EntryPtr& entry);

    plat::store::ContextPtr context_;
    std::string nameKey_;
    std::unordered_map<std::string, KITCategoryPtr> categories_;        // visible, by folded name
    std::unordered_map<std::string, KITStorageLocationPtr> locations_;  // saved, by folded name
    struct EntryKeyHash {
        std::size_t operator()(const std::pair<std::int64_t, std::string>& k) const noexcept {
            return std::hash<std::string>()(k.second) ^ (std::hash<std::int64_t>()(k.first) * 0x9e3779b97f4a7c15ULL);
        }
    };
    // Visible, by category intID and name; hashed: an import files and looks up as many as it has rows.
    std::unordered_map<std::pair<std::int64_t, std::string>, EntryPtr, EntryKeyHash> entries_;
    // Found once: looking it up per item walks every object not yet saved.
    KITStorageLocationPtr defaultLocation_;
    Highest categoryNumbers_, locationNumbers_;
    std::int64_t highestEntryIntID_ = 0;
};
