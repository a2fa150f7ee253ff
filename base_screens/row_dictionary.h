#pragma once
// Row dictionaries: the tables of the older screen family are described as data. A section and a row
// are each a shared string -> value map, so a screen keeps a row and changes it in place and no
// look-up copies one. Typed reads treat a value of another type as absent.
#include <any>
#include <concepts>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/holiday_list.h"
#include "platform/ui/color.h"
#include "platform/ui/context_menu.h"
#include "platform/ui/index_path.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/text.h"
#include "platform/ui/view.h"

namespace plat::ui {
class TableView;
}

// Section keys.
inline constexpr const char* ZRBaseTableViewKeySectionRows = "ZRBaseTableViewKeySectionRows";
inline constexpr const char* ZRBaseTableViewKeySectionTitle = "ZRBaseTableViewKeySectionTitle";
// Row keys read by the table screen, in the order its cell builder reads them.
inline constexpr const char* ZRBaseTableViewKeyRowCell = "ZRBaseTableViewKeyRowCell";
inline constexpr const char* ZRBaseTableViewKeyRowClass = "ZRBaseTableViewKeyRowClass";
inline constexpr const char* ZRBaseTableViewKeyRowUnselectable = "ZRBaseTableViewKeyRowUnselectable";
inline constexpr const char* ZRBaseTableViewKeyRowSwitchOn = "ZRBaseTableViewKeyRowSwitchOn";
inline constexpr const char* ZRBaseTableViewKeyRowTitleAttributedText = "ZRBaseTableViewKeyRowTitleAttributedText";
inline constexpr const char* ZRBaseTableViewKeyRowTitle = "ZRBaseTableViewKeyRowTitle";
inline constexpr const char* ZRBaseTableViewKeyRowAccessibilityIdentifier =
    "ZRBaseTableViewKeyRowAccessibilityIdentifier";
inline constexpr const char* ZRBaseTableViewKeyRowAccessibilityLabel = "ZRBaseTableViewKeyRowAccessibilityLabel";
// Read by the screens that set it on their own controls; the base screen leaves it alone.
inline constexpr const char* ZRBaseTableViewKeyRowAccessibilityHint = "ZRBaseTableViewKeyRowAccessibilityHint";
inline constexpr const char* ZRBaseTableViewKeyRowSubTitle = "ZRBaseTableViewKeyRowSubTitle";
inline constexpr const char* ZRBaseTableViewKeyRowIcon = "ZRBaseTableViewKeyRowIcon";
inline constexpr const char* ZRBaseTableViewKeyRowNumberOfLines = "ZRBaseTableViewKeyRowNumberOfLines";
inline constexpr const char* ZRBaseTableViewKeyRowTitleColor = "ZRBaseTableViewKeyRowTitleColor";
inline constexpr const char* ZRBaseTableViewKeyRowAccessoryCheckmark = "ZRBaseTableViewKeyRowAccessoryCheckmark";
inline constexpr const char* ZRBaseTableViewKeyRowAccessoryDisclosureIndicator =
    "ZRBaseTableViewKeyRowAccessoryDisclosureIndicator";
inline constexpr const char* ZRBaseTableViewKeyRowAccessoryView = "ZRBaseTableViewKeyRowAccessoryView";
inline constexpr const char* ZRBaseTableViewKeyRowSelector = "ZRBaseTableViewKeyRowSelector";
inline constexpr const char* ZRBaseTableViewKeyRowSelectBlock = "ZRBaseTableViewKeyRowSelectBlock";
inline constexpr const char* ZRBaseTableViewKeyRowContextualMenu = "ZRBaseTableViewKeyRowContextualMenu";
inline constexpr const char* ZRBaseTableViewKeyPackList = "ZRBaseTableViewKeyPackList";
inline constexpr const char* ZRBaseTableViewKeyRowDeletable = "ZRBaseTableViewKeyRowDeletable";
inline constexpr const char* ZRBaseTableViewKeyRowMovable = "ZRBaseTableViewKeyRowMovable";

// What a row runs when it is tapped.
using KITRowSelectBlock = std::function<void(plat::ui::TableView&, const plat::ui::IndexPath&)>;

class KITDictionary;
using KITDictionaryRef = std::shared_ptr<KITDictionary>;
// The rows of a section: each element should be a KITDictionaryRef; anything else is shown as a plain
// empty cell.
using KITRowArray = std::vector<std::any>;

class KITDictionary {
public:
    using Entries = std::map<std::string, std::any>;

    KITDictionary() = default;
    // A new shared dictionary; values go through set(), so they are stored in their canonical type.
    static KITDictionaryRef make() { return std::make_shared<KITDictionary>(); }

    // Stores `value` under `key`. Text is kept as std::string, views, cells, menus and lists as
    // shared pointers to their base type, and any callable of (table, index path) as KITRowSelectBlock,
    // so that the typed reads find them. A std::any is stored as it is: it must already hold the
    // canonical type.
    template <class T>
    KITDictionary& set(const std::string& key, T&& value) {
        entries_[key] = canonical(std::forward<T>(value));
        return *this;
    }
    void remove(const std::string& key) { entries_.erase(key); }
    bool contains(const std::string& key) const { return entries_.count(key) != 0; }
    std::size_t size() const { return entries_.size(); }
    const Entries& entries() const { return entries_; }

    // The value under `key` when it has exactly type T, else none. Nothing is copied.
    template <class T>
    const T* get(const std::string& key) const {
        auto it = entries_.find(key);
        return it == entries_.end() ? nullptr : std::any_cast<T>(&it->second);
    }
    template <class T>
    T* getMutable(const std::string& key) {
        auto it = entries_.find(key);
        return it == entries_.end() ? nullptr : std::any_cast<T>(&it->second);
    }

    // Shorthands for the value types rows use; none for an absent or wrongly typed value.
    const std::string* string(const std::string& key) const { return get<std::string>(key); }
    std::optional<bool> boolean(const std::string& key) const;
    std::optional<int> integer(const std::string& key) const;
    // The rows of a section (mutable, so screens append in place).
    KITRowArray* rows() { return getMutable<KITRowArray>(ZRBaseTableViewKeySectionRows); }
    const KITRowArray* rows() const { return get<KITRowArray>(ZRBaseTableViewKeySectionRows); }
    // Appends a row to the section's rows, making the array when there is none (or it held another type).
    void addRow(const KITDictionaryRef& row);

private:
    template <class T>
    static std::any canonical(T&& value) {
        using V = std::remove_cvref_t<T>;
        if constexpr (std::is_same_v<V, std::any>) {
            return std::forward<T>(value);
        } else if constexpr (std::is_convertible_v<V, const char*>) {
            return std::string(value);
        } else if constexpr (std::is_convertible_v<V, std::shared_ptr<plat::ui::TableViewCell>> &&
                             !std::is_same_v<V, std::nullptr_t>) {
            return std::shared_ptr<plat::ui::TableViewCell>(std::forward<T>(value));
        } else if constexpr (std::is_convertible_v<V, std::shared_ptr<plat::ui::View>> &&
                             !std::is_same_v<V, std::nullptr_t>) {
            return std::shared_ptr<plat::ui::View>(std::forward<T>(value));
        } else if constexpr (std::is_convertible_v<V, std::shared_ptr<plat::ui::Menu>> &&
                             !std::is_same_v<V, std::nullptr_t>) {
            return std::shared_ptr<plat::ui::Menu>(std::forward<T>(value));
        } else if constexpr (std::is_convertible_v<V, HolidayListPtr> && !std::is_same_v<V, std::nullptr_t>) {
            return HolidayListPtr(std::forward<T>(value));
        } else if constexpr (!std::is_same_v<V, KITRowSelectBlock> &&
                             std::is_invocable_v<V&, plat::ui::TableView&, const plat::ui::IndexPath&>) {
            return KITRowSelectBlock(std::forward<T>(value));
        } else {
            return V(std::forward<T>(value));
        }
    }

    Entries entries_;
};

// A new section dictionary with an empty rows array (and the title when given).
KITDictionaryRef KITMakeSection(std::optional<std::string> title = std::nullopt);
