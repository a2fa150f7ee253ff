#pragma once
// The screens that bring lists back from the backup folders: the folders, newest first (a swipe
// deletes one), and the lists of one folder, each restored on its own after asking, with the photos of
// its items when the folder holds them. Looking at a folder reads its files only: nothing enters the
// store until a list is restored. Main thread only.
//
//   auto selection = plat::ui::make<KITBackupSelectionViewController>();
//   selection->delegate = settingsScreen;
//   auto sheet = plat::ui::make<BaseNavigationController>(selection);
//   sheet->setModalPresentationStyle(plat::ui::ModalPresentationStyle::formSheet);
//   settingsScreen->present(sheet, true);
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base_screens/kit_base_table_view_controller.h"
#include "foundation/calendar_date.h"
#include "lists/packlists_base_view_controller.h"
#include "model/sync_services.h"
#include "platform/runtime/main_queue.h"

class KITBackupSelectionViewControllerDelegate {
public:
    virtual ~KITBackupSelectionViewControllerDelegate() = default;
    // Cancel was tapped; the delegate closes the sheet.
    virtual void backupSelectionViewControllerDidCancel() = 0;
};

// Row key of a backup folder's row: the folder's full path.
inline constexpr const char* ZRBaseTableViewKeyPath = "ZRBaseTableViewKeyPath";

class KITBackupSelectionViewController : public KITBaseTableViewController {
public:
    static constexpr const char* kRowIcon = "747-tag";
    // Seconds from a deletion to the reload that shows the table settled.
    static constexpr double kReloadDelay = 0.3;

    std::weak_ptr<KITBackupSelectionViewControllerDelegate> delegate;
    // The backup folders as the manager listed them in viewDidLoad, newest first, less those deleted
    // here since.
    std::vector<std::string> backupPaths;

    // The time of a backup folder's name: its third "_" part read as a backup time stamp; none for
    // names of another form.
    static std::optional<Dates::Date> backupDate(const std::string& path);

    void onCancel();
    // Deletes the backup the row carries; a folder that cannot be removed keeps its row.
    void deleteBackupAt(const plat::ui::IndexPath& indexPath);

    void reloadTableData() override;
    void viewDidLoad() override;
    void didSelectRow(plat::ui::TableView& table, const plat::ui::IndexPath& indexPath) override;
    plat::ui::EditingStyle editingStyleForRow(plat::ui::TableView& table, const plat::ui::IndexPath&) override;
    bool canMoveRow(plat::ui::TableView&, const plat::ui::IndexPath&) override { return false; }
    void commitEditing(plat::ui::TableView&, plat::ui::EditingStyle style,
                       const plat::ui::IndexPath& indexPath) override;
    const char* className() const override { return "KITBackupSelectionViewController"; }

private:
    plat::rt::DelayedTaskGroup delayed_;
};

class KITBackupSelectionDetailsViewController : public KITPacklistsBaseViewController {
public:
    // Shows the lists of a backup folder, not of the store: a merge changes nothing here.
    void syncMergeDidFinish() override {}
    static constexpr double kReloadDelay = 0.3;

    explicit KITBackupSelectionDetailsViewController(std::string backupPath);

    const std::string backupPath;
    // The lists of the folder as its files describe them; read at each appearance.
    std::vector<KITBackupListEntry> backupLists;
    // True until the folder has been read.
    bool queryRunning = true;
    // The list archives restored on this screen, by file name: their rows show a checkmark and take
    // no more taps. A new screen for the same folder starts empty.
    std::set<std::string> alreadyRestored;

    // Asks whether to restore the entry's list (nothing for a list restored here already); on a pad the
    // question points at the centre of the tapped row.
    void confirmRestore(const KITBackupListEntry& entry, const plat::ui::IndexPath& indexPath,
                        plat::ui::TableView& table);
    // Reads the list into the store as a saved list and announces it; then, when the folder holds its
    // photos, offers them. A list that no longer reads is reported and nothing is stored.
    void restoreList(const KITBackupListEntry& entry);
    // Asks whether to give the list's photos to the inventory's items.
    void offerImageRestore(const std::string& imageFileName, const std::string& folder);
    // Reads the photos archive off the main thread under the activity display and restores its
    // photos; one that does not read is reported.
    void restoreImages(const std::string& imageFileName, const std::string& folder);

    void reloadTableData() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    std::shared_ptr<plat::ui::ContextMenuConfiguration> contextMenuConfiguration(plat::ui::TableView&,
                                                                                 const plat::ui::IndexPath&,
                                                                                 plat::ui::Point) override {
        return nullptr;
    }
    bool canMoveRow(plat::ui::TableView&, const plat::ui::IndexPath&) override { return false; }
    const char* className() const override { return "KITBackupSelectionDetailsViewController"; }

private:
    std::weak_ptr<KITBackupSelectionDetailsViewController> weakSelf();
    void loadFolder();
    void showFailure(const std::string& titleKey);
};
