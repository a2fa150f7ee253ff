#pragma once
// The chooser of where the inventory list's selected items go: a category (move or copy) or a storage
// location (move), picked on a wheel that starts on the group of the first selected item. The choice
// goes to the delegate, which moves or copies the items and dismisses the chooser.
#include <memory>
#include <vector>

#include "base_screens/kit_base_table_view_controller.h"
#include "model/kit_category.h"
#include "model/kit_storage_location.h"
#include "platform/store/managed_object.h"
#include "platform/ui/picker_view.h"

enum class KITItemsMoveOrCopyMode { move = 0, copy = 1 };
enum class KITItemsMoveOrCopyProperty { category = 0, storageLocation = 1 };

class KITItemsMoveOrCopyViewController;

// A view controller (the chooser's Cancel asks it to dismiss what it presents).
class KITItemsMoveOrCopyViewControllerDelegate {
public:
    virtual ~KITItemsMoveOrCopyViewControllerDelegate() = default;
    // `group`: the chosen KITCategory or KITStorageLocation.
    virtual void itemsMoveOrCopyViewControllerDidChooseGroup(KITItemsMoveOrCopyViewController& controller,
                                                             const plat::store::ObjectPtr& group) = 0;
};

class KITItemsMoveOrCopyViewController : public KITBaseTableViewController,
                                         public plat::ui::PickerViewDataSource,
                                         public plat::ui::PickerViewDelegate {
public:
    // The row key that tells the explanation (0) from the wheel (1).
    static constexpr const char* kCellRowKey = "KITItemsMoveOrCopyViewControllerCellRow";
    static constexpr double kPreferredWidth = 580;
    static constexpr double kPreferredHeight = 360;
    static constexpr double kPickerHeight = 216;

    KITItemsMoveOrCopyViewController();

    std::weak_ptr<KITItemsMoveOrCopyViewControllerDelegate> delegate;
    KITItemsMoveOrCopyMode moveOrCopyMode = KITItemsMoveOrCopyMode::move;
    KITItemsMoveOrCopyProperty moveOrCopyProperty = KITItemsMoveOrCopyProperty::category;
    // The category or storage location to start on; anything else starts where the wheel is.
    plat::store::ObjectPtr groupToPreselect;
    // Made on first use, this screen its data source and delegate.
    std::shared_ptr<plat::ui::PickerView> picker();
    // The wheel's rows, read each time the screen is about to appear.
    std::vector<KITCategoryPtr> categoryArray;
    std::vector<KITStorageLocationPtr> storageArray;

    // Asks the delegate to dismiss the chooser; nothing is reported.
    void onCancel();
    // Reports the group on the wheel; with none to choose, it does what Cancel does.
    void onDone();
    // The categories or storage locations of the wheel, from the store.
    void readGroups();

    void reloadTableData() override;
    // A merge reads the wheel's groups again; the wheel stays on its group while that is still there.
    void syncMergeDidFinish() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    std::shared_ptr<plat::ui::TableViewCell> cellForRow(plat::ui::TableView& table,
                                                        const plat::ui::IndexPath& indexPath) override;
    const char* className() const override { return "KITItemsMoveOrCopyViewController"; }

    // --- Picker ---
    int numberOfComponents(plat::ui::PickerView&) override { return 1; }
    using KITBaseTableViewController::numberOfRows;
    int numberOfRows(plat::ui::PickerView&, int component) override;
    // The category's display name or the location's name; none out of range.
    std::optional<std::string> titleForRow(plat::ui::PickerView&, int row, int component) override;

private:
    void preselect();
    std::shared_ptr<plat::ui::PickerView> picker_;
};
