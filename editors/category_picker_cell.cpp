/*
 * Fills a table cell with a one-wheel picker of categories and passes the chosen one on. Setup
 * places the picker, reads the categories once and reloads; from then on the picker asks the cell
 * for its rows and reports picks to it. A row number is an index into categoryArray, so whoever
 * changes that array must reload the picker.
 */
#include "editors/category_picker_cell.h"

#include "foundation/settings_manager.h"
#include "foundation/ui/color_scheme_manager.h"
#include "model/category_dao.h"
#include "platform/ui/cell_registry.h"
#include "platform/ui/layout.h"

using plat::ui::LayoutConstraint;

// Only mode 1 selects the order by name; any other value falls to the second fetch.
std::vector<KITCategoryPtr> KITCategoryPickerTableViewCell::visibleCategoriesInPickerOrder() {
    return SettingsManager::shared().categorySortingMode() == 1 ? CategoryDAO::fetchVisibleCategoriesByName()
                                                                : CategoryDAO::fetchVisibleCategories();
}

std::shared_ptr<plat::ui::PickerView> KITCategoryPickerTableViewCell::picker() {
    if (picker_) return picker_;
    auto picker = plat::ui::make<plat::ui::PickerView>();
    picker->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Needs a cell already owned by a shared_ptr, so picker() cannot be called from a constructor.
    auto self = std::dynamic_pointer_cast<KITCategoryPickerTableViewCell>(shared_from_this());
    picker->setDataSource(self);
    picker->setDelegate(self);
    picker->setBackgroundColor(ColorSchemeManager::shared().secondaryBackgroundColor());
    picker_ = picker;
    return picker_;
}

void KITCategoryPickerTableViewCell::setupCell() {
    KITTableViewCell::setupCell();
    setSelectionStyle(plat::ui::CellSelectionStyle::none);
    auto content = contentView();
    auto wheel = picker();
    content->addSubview(wheel);
    // Trailing and bottom take a negative inset because offsets run right and down: content 300
    // wide leaves a wheel of 290.
    LayoutConstraint::activate({wheel->centerXAnchor().equalTo(content->centerXAnchor()),
                                wheel->centerYAnchor().equalTo(content->centerYAnchor()),
                                wheel->topAnchor().equalTo(content->topAnchor(), kPickerInset),
                                wheel->leadingAnchor().equalTo(content->leadingAnchor(), kPickerInset),
                                wheel->trailingAnchor().equalTo(content->trailingAnchor(), -kPickerInset),
                                wheel->bottomAnchor().equalTo(content->bottomAnchor(), -kPickerInset)});
    // The picker was connected while the array was still empty, so the reload has to follow this
    // line.
    categoryArray = visibleCategoriesInPickerOrder();
    wheel->reloadAllComponents();
}

int KITCategoryPickerTableViewCell::numberOfRows(plat::ui::PickerView&, int) {
    return static_cast<int>(categoryArray.size());
}

std::optional<std::string> KITCategoryPickerTableViewCell::titleForRow(plat::ui::PickerView&, int row, int) {
    if (row < 0 || row >= static_cast<int>(categoryArray.size()) || !categoryArray[row]) return std::nullopt;
    return categoryArray[row]->localizedName();
}

// A row outside the array, as with an empty wheel, is ignored.
void KITCategoryPickerTableViewCell::didSelectRow(plat::ui::PickerView&, int row, int) {
    if (row < 0 || row >= static_cast<int>(categoryArray.size())) return;
    if (categoryChangedBlock) categoryChangedBlock(categoryArray[row]);
}

// Has to run before a table asks the registry for this cell by its class name.
void KITRegisterEditorCellClasses() {
    plat::ui::CellRegistry::shared().registerClass<KITCategoryPickerTableViewCell>(
        KITCategoryPickerTableViewCell::kCellClassName);
}
