#pragma once
// The category editor. A new category is created when the screen goes away, optionally filled with
// copies of another category's items chosen on a wheel; an existing one takes each name the user
// finishes typing (through the validated rename), can be duplicated with its items, and deleted. The
// screen never closes itself: its delegate dismisses or pops it.
#include <memory>
#include <optional>
#include <string>

#include "base_screens/kit_base_table_view_controller.h"
#include "model/kit_category.h"

namespace plat::ui {
class BarButtonItem;
}  // namespace plat::ui
class KITCategoryPickerTableViewCell;
class KITLabelWithSwitchTableViewCell;
class KITTextInputTableViewCell;
class KITCategoryViewController;

// Held weakly by the editor. Only the save is required; the others do nothing unless overridden.
class KITCategoryViewControllerDelegate {
public:
    virtual ~KITCategoryViewControllerDelegate() = default;
    // A new category was saved, or the edited one duplicated; `category` is the new one.
    virtual void categoryViewControllerDidSaveCategory(KITCategoryViewController& controller,
                                                       const KITCategoryPtr& category) = 0;
    // The user confirmed the deletion and it was carried out.
    virtual void categoryViewControllerDidDeleteCategory(KITCategoryViewController& controller,
                                                         const KITCategoryPtr& category) {}
    virtual void categoryViewControllerShouldClose(KITCategoryViewController& controller) {}
};

class KITCategoryViewController : public KITBaseTableViewController {
public:
    // The row key of the name row.
    static constexpr const char* kCellRowKey = "KITCategoryViewControllerCellRow";
    static constexpr double kPreferredWidth = 580;
    static constexpr double kPreferredHeight = 430;
    // Seconds between a change of the switch and the rows that follow it.
    static constexpr double kSwitchReloadDelay = 0.3;

    KITCategoryViewController();

    // None: the screen creates a new category. Set, with the delegate and addCloseButton, before the
    // screen is shown.
    KITCategoryPtr category;
    std::weak_ptr<KITCategoryViewControllerDelegate> delegate;
    bool addCloseButton = false;
    // The name typed for a new category.
    std::optional<std::string> newName;
    // Whether the new category gets copies of another category's items, and of which one.
    bool duplicate = false;
    KITCategoryPtr duplicateCategory;
    // The picker cell last configured; kept while its row is gone, so its wheel is read again when
    // the switch is turned on once more.
    std::shared_ptr<KITCategoryPickerTableViewCell> catPickerCell;
    std::shared_ptr<plat::ui::BarButtonItem> deleteButton;
    // Only an existing category has one (from its first appearance on).
    std::shared_ptr<plat::ui::BarButtonItem> duplicateItem;

    // Asks, then creates "<name> (<copy>)" with copies of the category's items.
    void onDuplicate();
    // Asks, then deletes the category; the delegate hears of it only after the user confirmed.
    void onDeleteCategory();
    // Ends editing (a pending name edit is delivered), then asks the delegate to close the screen.
    void onClose();
    // The duplicate switch (also a tap on its row): takes the wheel's category, then rebuilds the rows
    // after a short delay so the wheel comes or goes.
    void switchChanged(bool on);
    // Creates the new category from newName unless a visible category carries that name (then the
    // front-most screen shows why and nothing is saved). Runs as the screen goes away.
    void saveNewCategory();

    // Copies the saved, visible items of `source` into `target` in name order: the display name, the
    // weight, the storage location and the photo. Items without any name are skipped.
    static void copyEntries(const KITCategoryPtr& source, const KITCategoryPtr& target);

    void reloadTableData() override;
    // A merge that deleted the category closes its editor; a rename shows.
    void syncMergeDidFinish() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void didSelectRow(plat::ui::TableView& table, const plat::ui::IndexPath& indexPath) override;
    plat::ui::CellStyle cellStyleForCellClass(const std::optional<plat::ui::CellClass>&) override {
        return plat::ui::CellStyle::value1;
    }
    std::shared_ptr<plat::ui::TableViewCell> cellForRow(plat::ui::TableView& table,
                                                        const plat::ui::IndexPath& indexPath) override;
    const char* className() const override { return "KITCategoryViewController"; }

private:
    std::shared_ptr<KITCategoryViewController> self();
    void configureNameCell(KITTextInputTableViewCell& cell, const KITDictionary& row);
    void configureSwitchCell(KITLabelWithSwitchTableViewCell& cell);
    void configurePickerCell(const std::shared_ptr<KITCategoryPickerTableViewCell>& cell);
    void nameEditingEnded(const std::string& text);
    void duplicateCategoryNamed(const std::string& name);
};
