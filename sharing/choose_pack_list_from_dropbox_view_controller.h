#pragma once
// The chooser of list files in the user's file-hosting folder: the files newest first (a photo mark
// where the list's photos lie beside it), a tap imports one (asking on a name clash, on items whose
// names changed and about the photos) and hands the list to the delegate, a swipe deletes the list's
// files on the service. The lists overview presents it as a sheet through makeListChooser, installed
// at start-up by KITInstallDropboxListChooser. Main thread only.
//
// Every answer of the service holds the chooser weakly: once it has gone, the answer changes no screen.
// Cancel, or the chooser going, cancels a download under way: nothing of it reaches the store later.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lists/dropbox_list_chooser.h"
#include "lists/packlists_base_view_controller.h"
#include "model/sync_services.h"
#include "sharing/dropbox_api2_manager.h"

class KITChoosePackListFromDropboxViewController : public KITPacklistsBaseViewController,
                                                   public KITDropboxListFilesScreen {
public:
    // Seconds between two looks whether the previous question has closed.
    static constexpr double kPresentRetryDelay = 0.1;

    // The presenting screen; it also closes the chooser (it is a view controller).
    std::weak_ptr<KITChoosePackListFromDropboxViewControllerDelegate> delegate;
    // The records of the last listing in its order; none before the first answer or without an account.
    std::optional<std::vector<KITJsonPackList>> jsonPackLists;
    // The record whose import started last, and what its download gave.
    std::optional<KITJsonPackList> jsonPacklistImported;
    std::optional<KITPackListImportResult> lastImport;

    // Empties the records and lists the folder (without the inventory) behind the progress display. A
    // failing listing is shown and closes the chooser.
    void loadPackLists() override;
    // The local list the record clashes with: the first of the saved lists whose name or file base
    // name is the record's. None: no clash.
    static HolidayListPtr clashingList(const KITJsonPackList& record);
    // A tap on a record: the clash question, or the import at once.
    void chooseJsonPackList(const KITJsonPackList& record);
    // "Overwrite" (the local list goes once the download has given a list), "Duplicate", "Cancel".
    void confirmOverwriteOrDuplicate(const KITJsonPackList& record, const HolidayListPtr& local);
    // Downloads and reads the record's list; `replacing`, when given, is discarded only once that worked.
    void importJsonPackList(const KITJsonPackList& record, const HolidayListPtr& replacing = nullptr);
    // Saves, asks about the photos when the record has a photo file, and hands the list over.
    void finishImport();
    // The imported list's items with pending new names: rename them, or make items of the new names.
    void askAboutChangedNames();
    // The message of that question, line by line.
    std::string changedNamesMessage() const;
    void createItemsForChangedNames();
    // Deletes the files of the record at the row; the listing loads again afterwards.
    void deleteJsonPackListAt(const plat::ui::IndexPath& indexPath);
    // Hides the progress display; the delegate closes the chooser.
    void dismissChooser();

    // KITDropboxListFilesScreen
    void hideProgressHUD() override;
    void reloadTableData() override;

    ~KITChoosePackListFromDropboxViewController() override { download_.cancel(); }
    bool showsCancelButton() const override { return true; }
    void onCancel() override {
        download_.cancel();
        dismissChooser();
    }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    plat::ui::EditingStyle editingStyleForRow(plat::ui::TableView& table, const plat::ui::IndexPath&) override;
    void commitEditing(plat::ui::TableView&, plat::ui::EditingStyle style,
                       const plat::ui::IndexPath& indexPath) override;
    bool canMoveRow(plat::ui::TableView&, const plat::ui::IndexPath&) override { return false; }
    std::shared_ptr<plat::ui::ContextMenuConfiguration> contextMenuConfiguration(plat::ui::TableView&,
                                                                                 const plat::ui::IndexPath&,
                                                                                 plat::ui::Point) override {
        return nullptr;
    }
    const char* className() const override { return "KITChoosePackListFromDropboxViewController"; }

private:
    // The download under way (a list or its photos), which Cancel gives up.
    plat::services::FileHostingTransfer download_;
    std::weak_ptr<KITChoosePackListFromDropboxViewController> weakChooser();
    void showProgressHUD(std::optional<std::string> text);
    // The import's list goes to the delegate.
    void handOver();
    // The reason of `error` (none: not reached) as an alert on the chooser or the front screen.
    void showReachError(bool onChooser, const KITDropboxAPI2Manager::Error& error = std::nullopt);
    // Presents the question once nothing else is presented here.
    void presentWhenFree(const std::shared_ptr<plat::ui::ViewController>& alert);
};

// Start-up: the lists overview's file-hosting entry makes this chooser.
void KITInstallDropboxListChooser();
