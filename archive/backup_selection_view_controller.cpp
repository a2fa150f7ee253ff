/*
 * Lists the backup folders, deletes or opens one, and restores single lists with their photos from
 * the opened folder. The first screen builds its rows from backupPaths, and a tapped row hands its
 * path to the details screen, which reads the folder's files into backupLists when it appears.
 * There a tap leads through a question to restoreList, which can go on to offerImageRestore and
 * restoreImages. The set alreadyRestored, keyed by archive file name, ticks the rows and blocks a
 * second restore. Both screens work on the main thread, apart from reading and decoding a photos
 * file, whose result is posted back.
 */
#include "archive/backup_selection_view_controller.h"

#include <algorithm>
#include <any>
#include <chrono>
#include <filesystem>
#include <utility>

#include "archive/archive_files.h"
#include "archive/sync_manager.h"
#include "foundation/date_utils.h"
#include "foundation/extension_services.h"
#include "foundation/localization.h"
#include "foundation/ui/alerts.h"
#include "model/timestamp_date_formatter.h"
#include "platform/coding/coding.h"
#include "platform/runtime/global_queue.h"
#include "platform/runtime/invariant.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/presentation.h"
#include "platform/ui/progress_display.h"

using plat::ui::IndexPath;
using plat::ui::TableView;

namespace {

// Seconds between two attempts to show a question while another one is still closing.
constexpr double kPresentRetryDelay = 0.1;

// Empty parts are kept so that positions stay meaningful: "a__b" gives "a", "" and "b". Text
// without an underscore comes back as its own single part, so the result holds at least one entry.
std::vector<std::string> splitAtUnderscores(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('_', start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        // After a trailing underscore start equals the text's length, which substr still accepts;
        // the last part is then empty.
        start = end + 1;
    }
}

// Built at the first call and kept from then on, since a rebuild of the table parses one date per
// folder.
const plat::text::DateFormatter& selectionTimestampFormatter() {
    static const plat::text::DateFormatter formatter = makeTimestampDateFormatter();
    return formatter;
}

// The row's path, when it carries one.
const std::string* rowPath(const KITDictionaryRef& row) { return row ? row->string(ZRBaseTableViewKeyPath) : nullptr; }

}  // namespace

// --- Backup folders ---

std::optional<Dates::Date> KITBackupSelectionViewController::backupDate(const std::string& path) {
    KIT_ASSERT_MAIN_THREAD();
    // Only the last path component is split, so underscores in parent folders do not shift the
    // parts. A name like "a_b_c_d" has "c" parsed and "d" ignored; the size check below keeps
    // index 2 in range.
    const std::vector<std::string> parts = splitAtUnderscores(std::filesystem::path(path).filename().string());
    if (parts.size() < 3) return std::nullopt;
    const std::optional<plat::text::Date> seconds = selectionTimestampFormatter().date(parts[2]);
    if (!seconds) return std::nullopt;
    // The parsed value is a plain number of seconds, taken from the epoch of Dates::Date without
    // any shift, and converted to that type's own tick.
    return Dates::Date(std::chrono::duration_cast<Dates::Date::duration>(std::chrono::duration<double>(*seconds)));
}

void KITBackupSelectionViewController::viewDidLoad() {
    KIT_ASSERT_MAIN_THREAD();
    KITBaseTableViewController::viewDidLoad();
    // As in UIKit, this keeps a swipe from closing the sheet, so leaving goes through Cancel and
    // the delegate hears of it.
    setModalInPresentation(true);
    navigationItem()->setTitle(localizedString("TXT_BACKUP_SELECTION"));
    // The screen owns the navigation item, which owns the button and its handler; a strong capture
    // would close that circle and keep the screen alive.
    std::weak_ptr<KITBackupSelectionViewController> weak =
        std::static_pointer_cast<KITBackupSelectionViewController>(selfController());
    navigationItem()->setRightBarButtonItem(plat::ui::BarButtonItem::withTitle(
        localizedString("TXT_CANCEL"), plat::ui::BarButtonItemStyle::plain, [weak](plat::ui::BarButtonItem&) {
            if (auto me = weak.lock()) me->onCancel();
        }));
    // The folders are listed once here. Later reloads work from this vector, so a deletion has to
    // remove its path from it as well.
    backupPaths = KITSyncManager::shared()->backupFolderPaths();
}

void KITBackupSelectionViewController::reloadTableData() {
    KIT_ASSERT_MAIN_THREAD();
    tableSections.clear();
    auto section = KITMakeSection();
    for (const std::string& path : backupPaths) {
        const std::optional<Dates::Date> date = backupDate(path);
        if (!date) continue;
        auto row = KITDictionary::make();
        row->set(ZRBaseTableViewKeyRowTitle, localizedString("TXT_BACKUP_FROM") + " " +
                                                 KITDateUtils::string(KITDateUtils::shortDateTimeFormatter(), *date));
        // Selection and deletion go by this path and not by the row's index, because skipped
        // folders make the two differ: with the second of three folders unparsable, the third
        // folder is row 1 but index 2 in backupPaths.
        row->set(ZRBaseTableViewKeyPath, path);
        row->set(ZRBaseTableViewKeyRowAccessoryDisclosureIndicator, true);
        row->set(ZRBaseTableViewKeyRowIcon, kRowIcon);
        section->addRow(row);
    }
    tableSections.push_back(section);
    // Folders whose names do not parse have no row, so only rows count.
    const bool empty = section->rows()->empty();
    tableView()->setHidden(empty);
    noResultsLabel()->setHidden(!empty);
    tableView()->reloadData();
}

// Does not close anything itself; with no living delegate the tap has no effect.
void KITBackupSelectionViewController::onCancel() {
    KIT_ASSERT_MAIN_THREAD();
    if (auto listener = delegate.lock()) listener->backupSelectionViewControllerDidCancel();
}

void KITBackupSelectionViewController::didSelectRow(TableView& table, const IndexPath& indexPath) {
    KIT_ASSERT_MAIN_THREAD();
    KITBaseTableViewController::didSelectRow(table, indexPath);
    const std::string* path = rowPath(rowDictionaryForIndexPath(indexPath));
    if (!path) return;
    auto details = plat::ui::make<KITBackupSelectionDetailsViewController>(*path);
    if (auto navigation = navigationController()) navigation->pushViewController(details, true);
}

// Offers deletion by swipe while the table is not in editing mode, and no delete control while it
// is.
plat::ui::EditingStyle KITBackupSelectionViewController::editingStyleForRow(TableView& table, const IndexPath&) {
    KIT_ASSERT_MAIN_THREAD();
    return table.isEditing() ? plat::ui::EditingStyle::none : plat::ui::EditingStyle::deletion;
}

void KITBackupSelectionViewController::commitEditing(TableView&, plat::ui::EditingStyle style,
                                                     const IndexPath& indexPath) {
    KIT_ASSERT_MAIN_THREAD();
    // Section 0 is the one section reloadTableData builds.
    if (indexPath.section != 0 || style != plat::ui::EditingStyle::deletion) return;
    deleteBackupAt(indexPath);
}

// Works from the outside in: first the folder on disk, then backupPaths, then the row data, and
// last the visible table. A failure at the first step leaves the other three untouched.
void KITBackupSelectionViewController::deleteBackupAt(const IndexPath& indexPath) {
    KIT_ASSERT_MAIN_THREAD();
    const std::string* held = rowPath(rowDictionaryForIndexPath(indexPath));
    if (!held) return;
    // A copy, because held points into the row's dictionary, which may be freed when the row is
    // erased below while the path is still being compared.
    const std::string path = *held;
    if (!KITSyncManager::shared()->deleteBackup(path)) {
        // The row stays: taking it away would tell the user the backup is gone while it is not.
        APPLOG_ERROR("the backup {} could not be deleted", path);
        // Closes the row's open delete button, since the row remains.
        tableView()->setEditing(false, true);
        showAlert(localizedString("TXT_BACKUP_DELETE_FAILED"), std::nullopt, selfController());
        return;
    }
    // Without this the delayed reload would build the deleted folder's row again.
    std::erase(backupPaths, path);
    // The row data must shrink before deleteRows: as in UIKit, the table expects its data to match
    // the new row count already. Entries that are not row dictionaries are kept, as the pointer
    // form of any_cast yields null for them instead of throwing.
    if (KITRowArray* rows = tableSections.empty() || !tableSections[0] ? nullptr : tableSections[0]->rows()) {
        std::erase_if(*rows, [&path](const std::any& entry) {
            const auto* row = std::any_cast<KITDictionaryRef>(&entry);
            const std::string* p = row ? rowPath(*row) : nullptr;
            return p && *p == path;
        });
    }
    tableView()->deleteRows({indexPath}, plat::ui::RowAnimation::fade);
    std::weak_ptr<KITBackupSelectionViewController> weak =
        std::static_pointer_cast<KITBackupSelectionViewController>(selfController());
    // The wait lets the fade play out. The reload is also what swaps the table for the no-results
    // label once the last row is gone, which deleteRows does not do.
    delayed_.schedule("reload", kReloadDelay, [weak] {
        if (auto me = weak.lock()) me->reloadTableData();
    });
}

// --- Lists of one backup ---

KITBackupSelectionDetailsViewController::KITBackupSelectionDetailsViewController(std::string path)
    : backupPath(std::move(path)) {
    KIT_ASSERT_MAIN_THREAD();
}

// For callbacks that may run after the screen is gone; each locks the pointer before use.
std::weak_ptr<KITBackupSelectionDetailsViewController> KITBackupSelectionDetailsViewController::weakSelf() {
    return std::static_pointer_cast<KITBackupSelectionDetailsViewController>(selfController());
}

void KITBackupSelectionDetailsViewController::viewDidLoad() {
    KIT_ASSERT_MAIN_THREAD();
    KITPacklistsBaseViewController::viewDidLoad();
    navigationItem()->setTitle(localizedString("TXT_BACKUP_SELECTION"));
    // A folder without readable lists is a backup that holds nothing to restore, not a lack of lists.
    noResultsLabel()->setText(localizedString("TXT_BACKUP_HAS_NO_LISTS"));
}

void KITBackupSelectionDetailsViewController::viewWillAppear(bool animated) {
    KIT_ASSERT_MAIN_THREAD();
    KITPacklistsBaseViewController::viewWillAppear(animated);
    // Shown before the appearance because loadFolder reads on the main thread in viewDidAppear and
    // hides it again when done.
    plat::ui::ProgressDisplay::show(view(), true);
}

void KITBackupSelectionDetailsViewController::viewDidAppear(bool animated) {
    KIT_ASSERT_MAIN_THREAD();
    KITPacklistsBaseViewController::viewDidAppear(animated);
    loadFolder();
}

void KITBackupSelectionDetailsViewController::loadFolder() {
    // Only the files are read: nothing enters the store until a list is restored.
    backupLists = KITSyncManager::shared()->loadBackupLists(backupPath);
    // Must be cleared before the reload below, which would otherwise keep showing the table for an
    // empty folder.
    queryRunning = false;
    plat::ui::ProgressDisplay::hide(view(), true);
    reloadTableData();
}

void KITBackupSelectionDetailsViewController::reloadTableData() {
    KIT_ASSERT_MAIN_THREAD();
    tableSections.clear();
    auto section = KITMakeSection();

    auto info = KITDictionary::make();
    info->set(ZRBaseTableViewKeyRowClass, "KITMultiLineLabelTableViewCell");
    info->set(ZRBaseTableViewKeyRowTitle, localizedString("TXT_RESTORE_BACKUPEDLISTS_DETAILS"));
    info->set(ZRBaseTableViewKeyRowUnselectable, true);
    section->addRow(info);

    auto weak = weakSelf();
    for (const KITBackupListEntry& entry : backupLists) {
        auto row = KITDictionary::make();
        row->set(ZRBaseTableViewKeyRowClass, kRowCellClass);
        // Each row gets its own copy of the preview, so the cell's data does not depend on
        // backupLists staying as it is.
        row->set(ZRBaseTableViewKeyJSONPackList, KITJsonPackListPtr(std::make_shared<KITJsonPackList>(entry.preview)));
        if (entry.imageFileName) row->set(ZRBaseTableViewKeyPackListImportImagesAvailable, true);
        if (alreadyRestored.count(entry.originalFileName)) row->set(ZRBaseTableViewKeyRowAccessoryCheckmark, true);
        // The entry is captured by value, since the next appearance replaces backupLists and a
        // reference into it would dangle.
        row->set(ZRBaseTableViewKeyRowSelectBlock, [weak, entry](TableView& table, const IndexPath& indexPath) {
            if (auto me = weak.lock()) me->confirmRestore(entry, indexPath, table);
        });
        section->addRow(row);
    }
    tableSections.push_back(section);

    // Before the folder is read the lists are empty but queryRunning is true, so the table stays
    // and the no-lists text does not flash up. After reading an empty folder both are false and
    // the text takes over, hiding the info row too.
    const bool showTable = !backupLists.empty() || queryRunning;
    tableView()->setHidden(!showTable);
    noResultsLabel()->setHidden(showTable);
    tableView()->reloadData();
}

void KITBackupSelectionDetailsViewController::confirmRestore(const KITBackupListEntry& entry,
                                                             const IndexPath& indexPath, TableView& table) {
    KIT_ASSERT_MAIN_THREAD();
    // A restored row keeps its select block, so the tap still arrives here and is dropped.
    if (alreadyRestored.count(entry.originalFileName)) return;
    auto sheet = KITAlertController::alertControllerWithTitle(localizedString("TXT_REALLY_RESTORE_SELECTED_BACKUP"),
                                                              std::nullopt, plat::ui::AlertStyle::actionSheet);
    auto weak = weakSelf();
    sheet->addAction(plat::ui::AlertAction::create(localizedString("TXT_YES"), plat::ui::AlertActionStyle::defaultStyle,
                                                   [weak, entry](plat::ui::AlertAction&) {
                                                       if (auto me = weak.lock()) me->restoreList(entry);
                                                   }));
    sheet->addAction(
        plat::ui::AlertAction::create(localizedString("TXT_CANCEL"), plat::ui::AlertActionStyle::cancel, nullptr));
    // On a pad UIKit needs an anchor for an action sheet; elsewhere there may be no popover to set
    // up.
    if (auto popover = sheet->popoverPresentationController()) {
        if (auto cell = table.cellForRow(indexPath)) {
            const plat::ui::Rect bounds = cell->bounds();
            popover->setSourceView(cell);
            // In the cell's own coordinates: a cell of 320 by 60 gives a one-point square at 160,
            // 30.
            popover->setSourceRect(plat::ui::Rect(bounds.size.width / 2, bounds.size.height / 2, 1, 1));
        } else {
            // The row may have scrolled out of view and have no cell, so the table serves as the
            // anchor.
            popover->setSourceView(tableView());
        }
    }
    present(sheet, true);
}

void KITBackupSelectionDetailsViewController::restoreList(const KITBackupListEntry& entry) {
    KIT_ASSERT_MAIN_THREAD();
    // Tested again because the set can have changed between asking and answering.
    if (alreadyRestored.count(entry.originalFileName)) return;
    HolidayListPtr list = KITSyncManager::shared()->restoreBackupList(entry);
    if (!list) {
        APPLOG_ERROR("the list {} of the backup {} could not be restored", entry.originalFileName, backupPath);
        showFailure("TXT_RESTORE_BACKUP_LIST_FAILED");
        return;
    }
    // Recorded only after success, so a list that failed can be tapped again.
    alreadyRestored.insert(entry.originalFileName);
    // A new list: the widget, the watch, the search index and the quick actions learn of it.
    KITWormholeManager::shared()->sendPacklistsChanged();
    KITWormholeManager::shared()->sendMostCurrentPacklistDates();
    KITDataManager::shared()->updateSpotlightIndex();
    plat::rt::MainQueue::shared().async([] { KITDataManager::shared()->updateShortcutItemsOnMainActor(); });

    auto weak = weakSelf();
    // The checkmark appears with this reload, because rows look at alreadyRestored when they are
    // built.
    delayed_.schedule("reload", kReloadDelay, [weak] {
        if (auto me = weak.lock()) me->reloadTableData();
    });
    // Comes last, as the photos go to items that the restored list brings into the store.
    if (entry.imageFileName && entry.imageFileFolder) offerImageRestore(*entry.imageFileName, *entry.imageFileFolder);
}

void KITBackupSelectionDetailsViewController::offerImageRestore(const std::string& imageFileName,
                                                                const std::string& folder) {
    KIT_ASSERT_MAIN_THREAD();
    auto weak = weakSelf();
    // Tries again every 0.1 seconds until nothing is presented: if the question takes 0.25 seconds
    // to close, the fourth try at about 0.3 shows the alert. The weak pointer ends the retries
    // when the screen goes away.
    if (presentedViewController()) {
        // The restore question is still closing.
        delayed_.schedule("offerImageRestore", kPresentRetryDelay, [weak, imageFileName, folder] {
            if (auto me = weak.lock()) me->offerImageRestore(imageFileName, folder);
        });
        return;
    }
    auto alert = KITAlertController::alertControllerWithTitle(localizedString("TXT_IMPORT_PACKLIST_IMAGES"),
                                                              localizedString("TXT_RESTORE_PACKLIST_IMAGES_INFO_TEXT"),
                                                              plat::ui::AlertStyle::alert);
    alert->addAction(plat::ui::AlertAction::create(localizedString("TXT_IMPORT_IMAGES"),
                                                   plat::ui::AlertActionStyle::defaultStyle,
                                                   [weak, imageFileName, folder](plat::ui::AlertAction&) {
                                                       if (auto me = weak.lock())
                                                           me->restoreImages(imageFileName, folder);
                                                   }));
    alert->addAction(plat::ui::AlertAction::create(localizedString("TXT_NO_IMPORT_IMAGES"),
                                                   plat::ui::AlertActionStyle::cancel, nullptr));
    present(alert, true);
}

void KITBackupSelectionDetailsViewController::restoreImages(const std::string& imageFileName,
                                                            const std::string& folder) {
    namespace fs = std::filesystem;
    // A plain file of the folder, never a path that leads elsewhere.
    const fs::path name(imageFileName);
    // A name with a folder in it fails the comparison: "sub/photos" has the filename "photos". The
    // empty name, "." and ".." equal their own filename, so they need tests of their own.
    const bool plainName =
        !imageFileName.empty() && name.filename() == name && imageFileName != "." && imageFileName != "..";
    // Reading and inflating the file run off the main thread under the activity display; the main
    // thread only gives the photos to the items.
    plat::ui::ProgressDisplay::show(view(), true);
    // Shared between the two threads without a lock: the worker writes it before posting and the
    // main thread reads it afterwards. It stays empty when the name is not plain or the file
    // cannot be read.
    auto photos = std::make_shared<std::optional<plat::coding::ArchiveValue>>();
    // The worker carries the weak pointer but never locks it, so it cannot end up as the last
    // owner and destroy the screen off the main thread. The lambda is mutable so that the pointer
    // can be moved into the inner one.
    plat::rt::dispatchGlobal(
        [photos, plainName, path = fs::path(folder) / name, weak = weakSelf(), imageFileName, folder]() mutable {
            if (plainName)
                if (auto bytes = KITArchiveFiles::readRegularFile(path, KITArchiveSyncManager::kMaxBackupFileBytes))
                    *photos = KITSyncManager::readListImages(*bytes);
            plat::rt::MainQueue::shared().postFromAnyThread([photos, weak = std::move(weak), imageFileName, folder] {
                // The photos are restored even if the screen has been closed meanwhile; only the
                // activity display and the failure message need it.
                auto me = weak.lock();
                if (me) plat::ui::ProgressDisplay::hide(me->view(), true);
                // The list was just read from the same backup, so its photographed items are there: a
                // file that gives no photo at all is broken.
                const std::size_t restored = *photos ? KITSyncManager::shared()->restoreReadListImages(**photos) : 0;
                // Zero covers both a file that gave no archive and an archive from which no photo
                // was restored.
                if (restored == 0) {
                    APPLOG_ERROR("the photos {} of the backup {} could not be restored", imageFileName, folder);
                    if (me) me->showFailure("TXT_RESTORE_PACKLIST_IMAGES_FAILED");
                    return;
                }
                APPLOG_INFO("{} photos restored from {}", restored, imageFileName);
            });
        });
}

// Takes the localization key, not the finished text.
void KITBackupSelectionDetailsViewController::showFailure(const std::string& titleKey) {
    showAlert(localizedString(titleKey), std::nullopt, selfController());
}
