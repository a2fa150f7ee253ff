#pragma once
// The share-sheet activities that export to the file-hosting folder: the shared list, or the whole
// inventory as its pseudo list. Both check the network and the account, show a progress display on the
// root screen while listing and exporting, and tell the outcome in an alert.
#include <any>
#include <memory>
#include <string>
#include <vector>

#include "model/holiday_list.h"
#include "platform/services/file_hosting/file_hosting_client.h"
#include "platform/ui/share_sheet.h"

// What both share: the export task and the result.
class KITDropboxExportActivity : public plat::ui::Activity {
public:
    plat::ui::ImagePtr activityImage() const override;

    // The export's completion: hides the display on `root`, tells the outcome, finishes the activity
    // when it still lives.
    static void showDropboxExportResult(bool nothingToReport, std::optional<plat::services::FileHostingError> error,
                                        const std::shared_ptr<plat::ui::ViewController>& root,
                                        const std::weak_ptr<plat::ui::Activity>& activity);

protected:
    // On the main queue: the checks, then the listing and the export of `list` (made by makeList
    // after the checks for the inventory). `includeInventory`: the listing keeps the inventory's file.
    void exportToDropbox(bool includeInventory);
    // The list to export; none ends the activity without a message.
    virtual HolidayListPtr makeList() = 0;
    // A precondition of the kind's own, checked after the account; false has shown its message.
    virtual bool kindReady() { return true; }
    // The list made for this export is removed when it ends (the inventory's pseudo list).
    virtual bool removesListAfterExport() const { return false; }
};

// Exports the list being shared.
class KITDropBoxActivity : public KITDropboxExportActivity {
public:
    std::string activityType() const override { return "KITDropBoxActivity"; }
    std::string activityTitle() const override;
    // Offered when the items hold a list.
    bool canPerform(const std::vector<std::any>& items) const override;
    // The last list among the items.
    void prepare(const std::vector<std::any>& items) override;
    void perform() override;

    HolidayListPtr list;

protected:
    HolidayListPtr makeList() override { return list; }
};

// Exports the inventory: every visible item planned in a transient pseudo list, removed afterwards.
class KITInventoryToDropboxActivity : public KITDropboxExportActivity {
public:
    std::string activityType() const override { return "KITInventoryToDropboxActivity"; }
    std::string activityTitle() const override;
    bool canPerform(const std::vector<std::any>&) const override { return true; }
    void perform() override;

protected:
    HolidayListPtr makeList() override;
    bool kindReady() override;
    bool removesListAfterExport() const override { return true; }
};

// The share sheet's list activity, and the settings' inventory activity.
std::shared_ptr<plat::ui::Activity> makeDropboxListActivity();
std::shared_ptr<plat::ui::Activity> makeDropboxInventoryActivity();
