#pragma once
// The storage-location editor: one name row. An existing location takes each name the user finishes
// typing (through the validated rename) and offers its deletion in the toolbar; a new one is created
// when the screen goes away. The screen never closes itself: its delegate dismisses or pops it.
#include <memory>
#include <optional>
#include <string>

#include "base_screens/kit_base_table_view_controller.h"
#include "model/kit_storage_location.h"

namespace plat::ui {
class BarButtonItem;
}  // namespace plat::ui
class KITTextInputTableViewCell;
class KITStorageViewController;

// Held weakly by the editor. Only the save is required; the others do nothing unless overridden.
class KITStorageViewControllerDelegate {
public:
    virtual ~KITStorageViewControllerDelegate() = default;
    // A new location was saved. `askUserIfPackingByStorage`: at most one location existed before and
    // the lists are grouped by category, so grouping by location may be offered.
    virtual void storageViewControllerDidSaveStorage(KITStorageViewController& controller,
                                                     const KITStorageLocationPtr& storage,
                                                     bool askUserIfPackingByStorage) = 0;
    // The user confirmed the deletion and it was carried out.
    virtual void storageViewControllerDidDeleteStorage(KITStorageViewController& controller,
                                                       const KITStorageLocationPtr& storage) {}
    virtual void storageViewControllerShouldClose(KITStorageViewController& controller) {}
};

class KITStorageViewController : public KITBaseTableViewController {
public:
    // The row key that tells the screen's rows apart.
    static constexpr const char* kCellRowKey = "KITStorageViewControllerCellRow";
    static constexpr double kPreferredWidth = 580;
    static constexpr double kPreferredHeight = 430;

    KITStorageViewController();

    // None: the screen creates a new location. Set, with the delegate and addCloseButton, before the
    // screen is shown.
    KITStorageLocationPtr storageLocation;
    std::weak_ptr<KITStorageViewControllerDelegate> delegate;
    bool addCloseButton = false;
    // The name typed for a new location.
    std::optional<std::string> newName;
    // The toolbar's trash item; only an existing location has one (from its first appearance on).
    std::shared_ptr<plat::ui::BarButtonItem> deleteButton;

    // Asks, then deletes the location; the delegate hears of it only after the user confirmed.
    void onDeleteStorage();
    // Ends editing (a pending name edit is delivered), then asks the delegate to close the screen.
    void onClose();
    // Creates the new location from newName unless another saved location carries that name (then the
    // front-most screen shows why and nothing is saved). Runs as the screen goes away.
    void saveNewStorageLocation();

    void reloadTableData() override;
    // A merge that deleted the storage location closes its editor; a rename shows.
    void syncMergeDidFinish() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    plat::ui::CellStyle cellStyleForCellClass(const std::optional<plat::ui::CellClass>&) override {
        return plat::ui::CellStyle::value1;
    }
    std::shared_ptr<plat::ui::TableViewCell> cellForRow(plat::ui::TableView& table,
                                                        const plat::ui::IndexPath& indexPath) override;
    const char* className() const override { return "KITStorageViewController"; }

private:
    void configureNameCell(KITTextInputTableViewCell& cell, const KITDictionary& row);
    void nameEditingEnded(const std::string& text);
};
