#pragma once
// The item rows' configurators of the pack screen. Each derives a whole row from the row, the item,
// the screen's list and the settings at every call, and connects the row's taps, swipes and fields
// to the screen's packing and planning. They keep no state but the count-mode hint's wait; their blocks hold the screen
// and the cell weakly and capture the item, and do nothing once either is gone or the item or list was deleted. Main
// thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base_screens/row_dictionary.h"
#include "model/entry.h"
#include "platform/ui/index_path.h"

class AccessibilityHelper;
class KITEntryTableViewCell;
class KITPackViewController;
class KITPlanEntryTableViewCell;
namespace plat::ui {
class TableView;
class TableViewCell;
}  // namespace plat::ui

// The key that keeps the count-mode hint to one per installation.
inline constexpr const char* kPackCountModeHintShownKey = "KITItemPackCountUpOrDownHintShown";

// The item's name with the row's appended text in square brackets ("[(x)]" reads "[x]").
std::string entryNameWithAppendedText(const EntryPtr& entry, const KITDictionary& row);
// The lines "• text" of the lists that plan the item, from their "uuid:::text" elements; none when the
// row has none. An element is split at its first separator only, so a text may contain it.
std::optional<std::string> listsWithThisItemCaptionText(const KITDictionary& row);

class KITPackViewControllerCellConfiguratorForEntry {
public:
    std::weak_ptr<KITPackViewController> packViewController;
    std::shared_ptr<AccessibilityHelper> accessibilityHelper;

    virtual ~KITPackViewControllerCellConfiguratorForEntry() = default;
    virtual void configureCell(plat::ui::TableView& table, const std::shared_ptr<KITEntryTableViewCell>& cell,
                               const plat::ui::IndexPath& indexPath, const KITDictionary& row);
    virtual void configureItemText(KITEntryTableViewCell& cell, const EntryPtr& entry, const KITDictionary& row);
    virtual void configureImageButton(const std::shared_ptr<KITEntryTableViewCell>& cell, const EntryPtr& entry,
                                      plat::ui::TableView& table, const plat::ui::IndexPath& indexPath);
    virtual void configureWeightLabel(KITEntryTableViewCell& cell, const EntryPtr& entry);
    virtual void configureCheckmark(KITEntryTableViewCell& cell, const EntryPtr& entry);
    virtual void configureMultiSelectButton(KITEntryTableViewCell& cell, const EntryPtr& entry);
    virtual void configureSwipeButtons(const std::shared_ptr<KITEntryTableViewCell>& cell, const EntryPtr& entry,
                                       plat::ui::TableView& table, const plat::ui::IndexPath& indexPath);
    virtual void configureTapMode(const std::shared_ptr<KITEntryTableViewCell>& cell, const EntryPtr& entry,
                                  plat::ui::TableView& table, const plat::ui::IndexPath& indexPath);
    virtual void configureInlineRename(const std::shared_ptr<KITEntryTableViewCell>& cell, const EntryPtr& entry);
    virtual void showCountModeHintIfNeeded();

private:
    // The count-mode hint's wait for the keyboard to go, while a field has it.
    std::shared_ptr<void> countModeHintWait_;
};

class KITPackViewControllerCellConfiguratorForPlanEntry {
public:
    std::weak_ptr<KITPackViewController> packViewController;
    std::shared_ptr<AccessibilityHelper> accessibilityHelper;

    virtual ~KITPackViewControllerCellConfiguratorForPlanEntry() = default;
    virtual void configureCell(plat::ui::TableView& table, const std::shared_ptr<KITPlanEntryTableViewCell>& cell,
                               const plat::ui::IndexPath& indexPath, const KITDictionary& row);
    virtual void configureImageButton(const std::shared_ptr<KITPlanEntryTableViewCell>& cell, const EntryPtr& entry,
                                      plat::ui::TableView& table, const plat::ui::IndexPath& indexPath);
    virtual void configureWeightLabel(KITPlanEntryTableViewCell& cell, const EntryPtr& entry);
    virtual void configureTapMode(const std::shared_ptr<KITPlanEntryTableViewCell>& cell, const EntryPtr& entry,
                                  plat::ui::TableView& table, const plat::ui::IndexPath& indexPath);

    void configureItemText(KITPlanEntryTableViewCell& cell, const EntryPtr& entry, const KITDictionary& row);
    void configureAmount(const std::shared_ptr<KITPlanEntryTableViewCell>& cell, const EntryPtr& entry,
                         const plat::ui::IndexPath& indexPath);
    void configureSwipeButtons(const std::shared_ptr<KITPlanEntryTableViewCell>& cell, const EntryPtr& entry,
                               const plat::ui::IndexPath& indexPath);
};
