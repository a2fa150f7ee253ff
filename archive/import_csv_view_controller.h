#pragma once
// The preview of a CSV import: one row per parsed item with a checkmark while it is to be imported;
// a tap leaves the row out or takes it back. Import adds the missing categories, storage locations
// and items in one save, worked out and written off the main thread under the activity display;
// Cancel closes and stores nothing. Existing items are never changed.
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "archive/csv_import_manager.h"
#include "base_screens/base_table_view_controller.h"
#include "platform/runtime/main_queue.h"
#include "platform/store/context.h"

class ImportCsvViewController;

class ImportCsvViewControllerDelegate {
public:
    virtual ~ImportCsvViewControllerDelegate() = default;
    virtual void importCsvViewControllerDidClose(ImportCsvViewController& controller) = 0;
};

class ImportCsvViewController : public BaseTableViewController {
public:
    static constexpr double kReloadDelay = 0.3;
    // The header's "GUI" keys: German sentences, shown as they are when the table lacks them.
    static constexpr const char* kHeaderKey =
        "Folgende Gegenstände werden importiert. Einzelne Gegenstände können abgewählt werden, wenn sie nicht "
        "importiert werden sollen.";
    static constexpr const char* kWeightHintKey = "Bitte beachte: Das Gewicht wird in Gramm angegeben!";

    explicit ImportCsvViewController(std::vector<CsvItemImport> items);
    ~ImportCsvViewController() override;

    const std::vector<CsvItemImport> importedItems;
    // The ids of the rows left out.
    std::vector<std::string> excludedUuids;
    std::weak_ptr<ImportCsvViewControllerDelegate> delegate;

    // The lines under a row's name: category, then location, weight and note where the row has them.
    static std::string subtitleFor(const CsvItemImport& item);
    bool isExcluded(const std::string& id) const;

    // Leaves the row out, or takes it back; the table shows it after kReloadDelay.
    void toggleExclusion(const std::string& id);
    void onCloseButtonTapped();
    // Starts the import under the activity display; the sheet closes once it is written.
    void onImportButtonTapped();
    // Adds the rows not left out to the inventory, saves once and closes, all before it returns.
    void importItems();
    // The import off the main thread: the rows become objects there and are written from there;
    // the main thread only hides the display and closes the sheet. A second tap meanwhile is ignored.
    void startImport();
    // Makes the missing categories, storage locations and items of the rows not in `excluded` in
    // `context`, without saving. Any thread.
    static void importRows(const std::vector<CsvItemImport>& items, const std::unordered_set<std::string>& excluded,
                           const plat::store::ContextPtr& context);
    bool isImporting() const { return importing_; }

    void viewDidLoad() override;
    void reloadTableData() override;
    const char* className() const override { return "ImportCsvViewController"; }

private:
    std::unordered_set<std::string> excludedSet() const;
    static plat::store::ContextPtr importContext();
    void endImport(bool written, const std::string& error);

    plat::rt::DelayedTaskGroup delayed_;
    bool importing_ = false;
    std::shared_ptr<plat::ui::View> cover_;  // the view the activity display covers
};
