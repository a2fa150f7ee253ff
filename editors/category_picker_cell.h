#pragma once
// A table cell holding a one-wheel picker of the visible categories; it reports the category the user
// picks. The categories are read once, when the cell is set up, in the user's category order.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base_screens/kit_table_view.h"
#include "model/kit_category.h"
#include "platform/ui/picker_view.h"

class KITCategoryPickerTableViewCell : public KITTableViewCell,
                                       public plat::ui::PickerViewDataSource,
                                       public plat::ui::PickerViewDelegate {
public:
    static constexpr const char* kCellClassName = "KITCategoryPickerTableViewCell";
    static constexpr double kPickerInset = 5;
    using KITTableViewCell::KITTableViewCell;

    // Called with the category of each row the user picks, also the row already shown.
    std::function<void(const KITCategoryPtr& category)> categoryChangedBlock;
    // Made on first use: this cell its data source and delegate, on the scheme's secondary background.
    std::shared_ptr<plat::ui::PickerView> picker();
    // The picker's rows.
    std::vector<KITCategoryPtr> categoryArray;

    // The visible categories in the order a picker of them shows: by name when the user sorts
    // categories by name, else in the user's own order.
    static std::vector<KITCategoryPtr> visibleCategoriesInPickerOrder();

    void setupCell() override;
    const char* className() const override { return kCellClassName; }

    // --- Picker ---
    int numberOfComponents(plat::ui::PickerView&) override { return 1; }
    int numberOfRows(plat::ui::PickerView&, int component) override;
    // The category's display name; none out of range.
    std::optional<std::string> titleForRow(plat::ui::PickerView&, int row, int component) override;
    void didSelectRow(plat::ui::PickerView&, int row, int component) override;

private:
    std::shared_ptr<plat::ui::PickerView> picker_;
};

// Registers the editors' cells in the shared cell registry under their class names.
void KITRegisterEditorCellClasses();
