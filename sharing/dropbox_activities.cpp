/*
 * Exports one pack list, or the whole inventory, to Dropbox as an activity. Both kinds defer to
 * the shared exportToDropbox, which checks network and account, obtains the list from makeList,
 * lists the files on the service and then uploads. The kinds differ in kindReady, makeList and
 * removesListAfterExport. Whichever way an export ends, a list made just for it has to be removed
 * and the activity told through activityDidFinish. One transfers object links the Cancel button
 * with the listing and the upload.
 */
#include "sharing/dropbox_activities.h"

#include <utility>

#include "foundation/localization.h"
#include "foundation/ui/alerts.h"
#include "foundation/ui/reachability.h"
#include "foundation/ui/scene_root.h"
#include "model/core_data_helper.h"
#include "model/entry_dao.h"
#include "model/holiday_list_dao.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/ui/progress_display.h"
#include "sharing/dropbox_api2_manager.h"

namespace {

void showExportAlert(const std::string& message) { showAlert(localizedString("TXT_EXPORT_TO_DROPBOX"), message); }

// The pseudo list is made for one export only; it must not linger in the store.
void removeList(const HolidayListPtr& list) {
    // Saved at once, so the removal does not wait for some later save; a failure is only logged.
    HolidayListDAO::deleteList(list);
    if (!KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait())
        APPLOG_ERROR("the removal of the exported pseudo list could not be saved");
}

}  // namespace

plat::ui::ImagePtr KITDropboxExportActivity::activityImage() const {
    return plat::ui::Image::named("GSDropboxActivityIcon");
}

// The tests come before makeList, so their early returns have nothing to clean up. From makeList
// on, each way out must also remove the list when removeAfter is set.
void KITDropboxExportActivity::exportToDropbox(bool includeInventory) {
    if (VQCommonUtils::networkReachabilityStatus() == 0) {
        showExportAlert(localizedString("TXT_NO_NETWORK_CONNECTION"));
        activityDidFinish(false);
        return;
    }
    if (!KITDropboxAPI2Manager::authorizedClient()) {
        showExportAlert(localizedString("TXT_DROPBOX_NOT_LINKED"));
        activityDidFinish(false);
        return;
    }
    // The inventory kind shows its own alert in there, so none is added here.
    if (!kindReady()) {
        activityDidFinish(false);
        return;
    }
    HolidayListPtr list = makeList();
    if (!list) {
        activityDidFinish(false);
        return;
    }
    // Asked now and copied into the callbacks, because they may run after the activity has gone.
    const bool removeAfter = removesListAfterExport();
    // Its view carries the progress display. Without a root the export does not start, and a list
    // made for it is removed again.
    std::shared_ptr<plat::ui::ViewController> root = firstSceneRootViewController();
    if (!root) {
        if (removeAfter) removeList(list);
        activityDidFinish(false);
        return;
    }
    // The callbacks own the list, which must last until it is removed, but hold the activity
    // weakly: one that has gone is simply not told.
    std::weak_ptr<plat::ui::Activity> weakSelf = weak_from_this();
    // Shared by the Cancel block, the listing answer and the upload, so that a single cancel()
    // reaches whichever is under way.
    auto transfers = std::make_shared<KITDropboxTransfers>();
    if (auto display = plat::ui::ProgressDisplay::show(root->view(), true, localizedString("TXT_EXPORTING"))) {
        display->setText(localizedString("TXT_EXPORTING"));
        // A stalled upload must not hold the screen: after a few seconds the person may give it up.
        // Nothing of it is told later; the pseudo list goes as after any export.
        std::weak_ptr<plat::ui::ViewController> weakRoot = root;  // the display lives in the root's view
        display->offerCancel(localizedString("TXT_CANCEL"), [list, weakRoot, weakSelf, removeAfter, transfers] {
            // Must come first: a listing answer that arrives later sees the cancelled state and
            // does not start uploading a list that is being removed.
            transfers->cancel();
            if (auto shown = weakRoot.lock()) plat::ui::ProgressDisplay::hide(shown->view(), true);
            if (removeAfter) removeList(list);
            if (std::shared_ptr<plat::ui::Activity> alive = weakSelf.lock()) alive->activityDidFinish(false);
        });
    }
    // The account is asked for again now that the list and the display exist, so this way out has
    // to take both back, unlike the first test.
    if (!KITDropboxAPI2Manager::authorizedClient()) {
        plat::ui::ProgressDisplay::hide(root->view(), true);
        if (removeAfter) removeList(list);
        activityDidFinish(true);
        return;
    }
    KITDropboxAPI2Manager::shared().listPackLists(
        includeInventory, [list, root, weakSelf, removeAfter, transfers](KITDropboxAPI2Manager::Lists lists,
                                                                         KITDropboxAPI2Manager::Error listingError) {
            // The Cancel block has already hidden the display, removed the list and finished the
            // activity; going on would do all that a second time.
            if (transfers->cancelled()) return;
            // A failed listing only means no clash test; the upload reports its own outcome.
            if (listingError) APPLOG_INFO("listing before the export failed; exporting without a clash test");
            // After a failed listing the lists may be absent and are passed on as they are.
            // Passing transfers lets Cancel stop the upload too.
            KITDropboxAPI2Manager::shared().exportList(
                std::move(lists), list,
                [list, root, weakSelf, removeAfter](bool nothingToReport, KITDropboxAPI2Manager::Error error) {
                    // Done for success and failure alike, before the outcome is shown.
                    if (removeAfter) removeList(list);
                    showDropboxExportResult(nothingToReport, std::move(error), root, weakSelf);
                },
                transfers);
        });
}

// An error is tested first, so it is shown even if nothingToReport is set. Without an error,
// nothingToReport suppresses the success message. The activity is finished with true in all these
// cases, an error included.
void KITDropboxExportActivity::showDropboxExportResult(bool nothingToReport,
                                                       std::optional<plat::services::FileHostingError> error,
                                                       const std::shared_ptr<plat::ui::ViewController>& root,
                                                       const std::weak_ptr<plat::ui::Activity>& activity) {
    if (root) plat::ui::ProgressDisplay::hide(root->view(), true);
    if (error) {
        std::string message = localizedString("TXT_DROPBOX_EXPORT_NOT_SUCCESSFUL");
        // Skipped when the description is empty, as the message would otherwise end in blank
        // lines.
        if (!error->localizedDescription().empty()) message += "\n\n" + error->localizedDescription();
        showExportAlert(message);
    } else if (!nothingToReport) {
        showExportAlert(localizedString("TXT_DROPBOX_EXPORT_SUCCESSFUL"));
    }
    if (std::shared_ptr<plat::ui::Activity> alive = activity.lock()) alive->activityDidFinish(true);
}

std::string KITDropBoxActivity::activityTitle() const { return localizedString("TXT_EXPORT_TO_DROPBOX"); }

// One list that is not null is enough. The pointer form of any_cast gives null for items of
// another type instead of throwing, so mixed items are simply passed over.
bool KITDropBoxActivity::canPerform(const std::vector<std::any>& items) const {
    for (const std::any& item : items)
        if (const auto* l = std::any_cast<HolidayListPtr>(&item); l && *l) return true;
    return false;
}

// Goes through all items, so the last list wins: of lists A and B, B is exported. Null pointers do
// not overwrite one found earlier.
void KITDropBoxActivity::prepare(const std::vector<std::any>& items) {
    for (const std::any& item : items)
        if (const auto* l = std::any_cast<HolidayListPtr>(&item); l && *l) list = *l;
}

void KITDropBoxActivity::perform() {
    // Still null when prepare met no list among the items.
    if (!list) {
        activityDidFinish(false);
        return;
    }
    // The queued block owns the activity, which therefore lives at least until exportToDropbox
    // returns; perform itself returns before the export starts.
    auto self = std::static_pointer_cast<KITDropBoxActivity>(shared_from_this());
    plat::rt::MainQueue::shared().async([self] { self->exportToDropbox(false); });
}

std::string KITInventoryToDropboxActivity::activityTitle() const {
    return localizedString("TXT_EXPORT_INVENTORY_TO_DROPBOX");
}

// Needs no prepared items, because makeList creates the list when the export runs.
void KITInventoryToDropboxActivity::perform() {
    auto self = std::static_pointer_cast<KITInventoryToDropboxActivity>(shared_from_this());
    plat::rt::MainQueue::shared().async([self] { self->exportToDropbox(true); });
}

bool KITInventoryToDropboxActivity::kindReady() {
    // Only visible items count, so an inventory that has none of them is treated as empty and no
    // list is created.
    if (!EntryDAO::fetchVisibleEntries().empty()) return true;
    showExportAlert(localizedString("TXT_NO_ITEMS_IN_INVENTORY_LIST_FOUND"));
    return false;
}

// Called after kindReady, so there was at least one visible item to put in; each export gets a
// newly created list.
HolidayListPtr KITInventoryToDropboxActivity::makeList() { return HolidayListDAO::createInventoryList(); }

std::shared_ptr<plat::ui::Activity> makeDropboxListActivity() { return std::make_shared<KITDropBoxActivity>(); }

std::shared_ptr<plat::ui::Activity> makeDropboxInventoryActivity() {
    return std::make_shared<KITInventoryToDropboxActivity>();
}
