#pragma once
// The settings screen: one table of seven sections (application, lists, grouping, inventory list,
// items, import/export/sharing, backup and restore), rebuilt from the current settings whenever
// something may have changed. Rows flip a setting between its two values, switches store theirs, the
// colour rows change the look; the cloud and file-hosting switches, the duplicate removal, the reload
// of the shipped inventory, the free edition's takeover, the backups, the two exports and the
// inventory's import from the file-hosting service start longer work. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/backup_selection_view_controller.h"
#include "base_screens/kit_base_table_view_controller.h"
#include "base_screens/select_color_scheme_view_controller.h"
#include "model/holiday_list.h"
#include "model/sync_services.h"
#include "platform/runtime/main_queue.h"
#include "platform/services/file_hosting/file_hosting_client.h"
#include "platform/ui/share_sheet.h"

class KITLabelWithSwitchTableViewCell;
class SettingsManager;

// Row key: what a switch row's switch shows and changes (a KITSettingsRowKind stored as unsigned).
inline constexpr const char* KITSettingsViewControllerCellRow = "KITSettingsViewControllerCellRow";

// Raw values 0 to 10; any other means none. Only switch rows read it: 2 to 5 mark rows that have no
// switch and change nothing.
enum class KITSettingsRowKind : unsigned {
    iCloud = 0,
    dropbox = 1,
    countingFlip = 2,
    settingFlip = 3,
    unusedFour = 4,
    unusedFive = 5,
    exportImagesForSharing = 6,
    exportImagesForDropbox = 7,
    idleTimerDisabled = 8,
    inventoryPacklistInfo = 9,
    keepCreateItemScreenOpen = 10,
};
inline constexpr unsigned KITSettingsRowKindMaxRaw = 10;

class KITSettingsViewController : public KITBaseTableViewController,
                                  public SelectColorSchemeViewControllerDelegate,
                                  public KITBackupSelectionViewControllerDelegate {
public:
    // Seconds between a change and the rebuild that shows it.
    static constexpr double kRebuildDelay = 0.3;
    // User-defaults key of the cloud switch (standard store).
    static constexpr const char* kICloudOnKey = "iCloudOn";

    bool hasDuplicates() const { return hasDuplicates_; }
    void setHasDuplicates(bool value) { hasDuplicates_ = value; }

    // Empties the sections, runs the seven builders in table order, reloads the table.
    virtual void rebuildSections();
    void reloadTableData() override { rebuildSections(); }

    // "KITDropboxHandledUrl" (any thread): rebuilds on the main thread.
    void onDropboxHandledLink(const plat::rt::Notification& notification);
    // The chooser's pick: stores the scheme, re-tints the window, back to this screen.
    void didSelectColorScheme(KITColorScheme scheme) override;
    // Sets the switch of kinds 0, 1 and 6 to 10 from its source and gives it the kind's action;
    // leaves other kinds alone.
    void configureSwitchCell(KITLabelWithSwitchTableViewCell& cell, unsigned kind);

    // --- Row actions ---
    void toggleColorMode();
    void showColorSchemeSelection();
    // Writes the other value (lowest bit inverted) of a 0/1 setting.
    void toggleSetting(int (SettingsManager::*getter)() const, void (SettingsManager::*setter)(int));
    void togglePlanGroupMode();
    void boolSwitchChanged(void (SettingsManager::*setter)(bool), bool on);
    void inventoryInfoSwitchChanged(bool on);
    void iCloudSwitchChanged(bool on);
    void removeDuplicates();
    void duplicatesRemoved();
    void askImportInitialDatabase();
    void importInitialDatabase();
    // "KitlistSettingsInitialized" (any thread) while the shipped inventory loads again.
    void onSettingsInitialized(const plat::rt::Notification& notification);

    // File hosting: links (sign-in) or unlinks the account; without a network only says so.
    void dropboxSwitchChanged(bool on);
    void askImportInventoryFromDropbox();
    // Under a progress display whose Cancel (after a few seconds) gives the import up.
    void importInventoryFromDropbox();
    // `cancelled`: given up while the photos came; the pseudo list goes and nothing is told.
    void finishInventoryImportFromDropbox(std::optional<KITPackListImportResult> result,
                                          std::optional<plat::services::FileHostingError> error,
                                          bool cancelled = false);

    // Free edition, backups.
    void askImportFromFreeApp();
    void createBackup();
    void showBackupSelection();
    void showAutomaticBackups();
    void backupSelectionViewControllerDidCancel() override;

    // Exports through the share sheet, anchored at the tapped row.
    void exportInventoryList(const plat::ui::IndexPath& indexPath);
    void exportAllLists(const plat::ui::IndexPath& indexPath);

    // --- Screen ---
    bool showsRevealMenu() const override { return true; }
    plat::ui::CellStyle cellStyleForCellClass(const std::optional<plat::ui::CellClass>&) override {
        return plat::ui::CellStyle::value1;
    }
    std::shared_ptr<plat::ui::TableViewCell> cellForRow(plat::ui::TableView& table,
                                                        const plat::ui::IndexPath& indexPath) override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // Another device's changes may bring duplicates or take them away: the check runs again.
    void syncMergeDidFinish() override { startDuplicateCheck(); }
    const char* className() const override { return "KITSettingsViewController"; }

protected:
    // The app's own activities offered with the exported inventory.
    virtual std::vector<std::shared_ptr<plat::ui::Activity>> makeInventoryActivities();

private:
    std::shared_ptr<KITSettingsViewController> me();
    void presentExportSheet(std::vector<plat::ui::ActivityItem> items,
                            std::vector<std::shared_ptr<plat::ui::Activity>> activities,
                            const plat::ui::IndexPath& indexPath, std::function<void(bool completed)> finished);
    void scheduleRebuild();
    void startDuplicateCheck();

    void buildApplicationSection();
    void buildListsSection();
    void buildGroupingSection();
    void buildInventorySection();
    void buildItemsSection();
    void buildImportExportSection();
    void buildBackupSection();

    bool hasDuplicates_ = false;
    // Set from the start of the shipped inventory's reload until its end arrives.
    bool awaitingInitialData_ = false;
    plat::rt::DelayedTaskGroup delayed_;
};
