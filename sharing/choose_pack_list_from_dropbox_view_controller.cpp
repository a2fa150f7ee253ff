/*
 * Shows the pack list files found in the user's Dropbox folder, imports the one tapped into the
 * local store and hands it to the delegate. An import is a chain of callbacks: clash question,
 * download, question about changed names, save, question about images, hand-over; questions that
 * do not apply are skipped. The steps pass their state on in jsonPacklistImported and lastImport,
 * which importJsonPackList fills, so the later steps depend on it having run. The one transfer
 * handle serves both the list and the image download. Deleting a row goes to the Dropbox manager,
 * which gets this screen to report back to.
 */
#include "sharing/choose_pack_list_from_dropbox_view_controller.h"

#include <algorithm>
#include <utility>

#include "foundation/date_utils.h"
#include "foundation/localization.h"
#include "foundation/ui/alerts.h"
#include "model/category_dao.h"
#include "model/core_data_helper.h"
#include "model/entry.h"
#include "model/entry_amount.h"
#include "model/entry_dao.h"
#include "model/holiday_list_dao.h"
#include "model/kit_category.h"
#include "model/list_handover.h"
#include "model/shared_utils.h"
#include "platform/runtime/invariant.h"
#include "platform/runtime/log.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/label.h"
#include "platform/ui/progress_display.h"
#include "platform/ui/table_view.h"

using plat::ui::IndexPath;
using plat::ui::TableView;

namespace {

// The separator of the parts of a list file's base name; a name that holds it is written escaped.
constexpr std::string_view kFileBaseNameSeparator = " _ ";

// A missing date gives an empty text, so the clash message can still be formatted, with a blank in
// that place.
std::string dateText(const std::optional<KITJsonPackList::Date>& date) {
    return date ? KITDateUtils::string(KITDateUtils::mediumDateTimeFormatter(), *date) : std::string();
}

// Absent and empty count alike; callers rely on this to dereference the optional right after a
// true answer.
bool nonEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }

// Waits for the save to end. A failure is only logged and not returned, so the import goes on to
// its next step either way.
void saveStore() {
    if (!KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait())
        APPLOG_ERROR("the imported list could not be saved");
}

}  // namespace

// Gives callbacks a handle that does not keep the screen alive. The cast is unchecked, so it
// relies on selfController() being this very object.
std::weak_ptr<KITChoosePackListFromDropboxViewController> KITChoosePackListFromDropboxViewController::weakChooser() {
    return std::static_pointer_cast<KITChoosePackListFromDropboxViewController>(selfController());
}

// --- Screen ---

void KITChoosePackListFromDropboxViewController::viewDidLoad() {
    KIT_ASSERT_MAIN_THREAD();
    KITPacklistsBaseViewController::viewDidLoad();
    navigationItem()->setTitle(localizedString("TXT_DROPBOX"));
}

void KITChoosePackListFromDropboxViewController::viewWillAppear(bool animated) {
    KIT_ASSERT_MAIN_THREAD();
    KITPacklistsBaseViewController::viewWillAppear(animated);
    // Runs at each appearance and not just at the first, so the folder is listed anew whenever the
    // screen comes back.
    loadPackLists();
}

void KITChoosePackListFromDropboxViewController::showProgressHUD(std::optional<std::string> text) {
    // A display left from an earlier step is reused, so its text is set in every case.
    if (auto display = plat::ui::ProgressDisplay::show(view(), true, text)) display->setText(std::move(text));
}

void KITChoosePackListFromDropboxViewController::hideProgressHUD() {
    KIT_ASSERT_MAIN_THREAD();
    plat::ui::ProgressDisplay::hide(view(), true);
}

// The delegate is held under its listener type, so it has to be cast to a view controller before
// it can close the sheet. If it has gone or is no view controller, only the progress display is
// hidden.
void KITChoosePackListFromDropboxViewController::dismissChooser() {
    KIT_ASSERT_MAIN_THREAD();
    hideProgressHUD();
    auto presenter = std::dynamic_pointer_cast<plat::ui::ViewController>(delegate.lock());
    if (presenter) presenter->dismiss(true);
}

// Rebuilds the whole table from jsonPackLists as one section. Row n always stands for record n,
// and deleteJsonPackListAt counts on that, so sorting or filtering here would make a swipe delete
// the wrong files.
void KITChoosePackListFromDropboxViewController::reloadTableData() {
    KIT_ASSERT_MAIN_THREAD();
    tableSections.clear();
    auto section = KITMakeSection();
    auto weak = weakChooser();
    if (jsonPackLists) {
        for (const KITJsonPackList& record : *jsonPackLists) {
            auto row = KITDictionary::make();
            row->set(ZRBaseTableViewKeyRowClass, kRowCellClass);
            row->set(ZRBaseTableViewKeyJSONPackList, KITJsonPackListPtr(std::make_shared<KITJsonPackList>(record)));
            // Without an image file the key is left out rather than set to false.
            if (record.imagesFilePath) row->set(ZRBaseTableViewKeyPackListImportImagesAvailable, true);
            // The block owns a copy of the record, so a tap still has valid data after a new
            // listing has replaced jsonPackLists.
            row->set(ZRBaseTableViewKeyRowSelectBlock, [weak, record](TableView&, const IndexPath&) {
                if (auto me = weak.lock()) me->chooseJsonPackList(record);
            });
            section->addRow(row);
        }
    }
    // Added even without rows, so the table has its section 0 in every case.
    tableSections.push_back(section);
    // No listing at all and a listing without files look the same to the user: the table gives way
    // to the label.
    const bool empty = !jsonPackLists || jsonPackLists->empty();
    tableView()->setHidden(empty);
    noResultsLabel()->setHidden(!empty);
    tableView()->reloadData();
}

// --- Listing ---

void KITChoosePackListFromDropboxViewController::loadPackLists() {
    KIT_ASSERT_MAIN_THREAD();
    // The records go at once, while the table keeps its old rows until the answer arrives. A swipe
    // on such a row finds no record in deleteJsonPackListAt and does nothing.
    jsonPackLists = std::vector<KITJsonPackList>{};
    showProgressHUD(std::nullopt);
    auto weak = weakChooser();
    KITDropboxAPI2Manager::shared().listPackLists(
        false, [weak](KITDropboxAPI2Manager::Lists lists, KITDropboxAPI2Manager::Error error) {
            auto me = weak.lock();
            if (!me) return;
            // Comes before the error test, so the display goes away on both outcomes.
            me->hideProgressHUD();
            if (error) {
                // Shown once the chooser has gone: the front screen takes it.
                showAlert(localizedString("TXT_INFO"), localizedString(KITDropboxAPI2Manager::errorTextKey(error)));
                me->dismissChooser();
                return;
            }
            std::string found;
            if (lists)
                for (const KITJsonPackList& record : *lists) found += record.description() + " ";
            APPLOG_DEBUG("found lists: {}", found);
            // Moved only now, because the log text above still reads the records. An absent result
            // is stored as such, and reloadTableData treats it as empty.
            me->jsonPackLists = std::move(lists);
            me->reloadTableData();
        });
}

// --- Choosing ---

HolidayListPtr KITChoosePackListFromDropboxViewController::clashingList(const KITJsonPackList& record) {
    // A local list clashes when one of three tests holds: its name matches, the first part of its
    // file base name is the record's name, or its whole file base name is the record's file name.
    // Any one is enough, and the search stops at the first list that passes.
    KIT_ASSERT_MAIN_THREAD();
    for (const HolidayListPtr& local : HolidayListDAO::fetchAllLists()) {
        if (!local) continue;
        bool sameName = false;
        // When the record carries the name it was first imported under, that name is compared with
        // the trimmed local name, and the plain comparison of the two names is not made.
        if (nonEmpty(record.originalImportName)) {
            const std::string trimmed = local->trimmedName();
            sameName = !trimmed.empty() && trimmed == *record.originalImportName;
        } else {
            sameName = record.name == local->name();
        }
        // The part before the first separator is taken as the escaped name: a base name "Beach _
        // 7" gives "Beach". Without a separator find() returns npos and substr() keeps the whole
        // text, so "Beach" stays "Beach".
        const std::string baseName = local->listFileBaseName();
        // A name holding the separator, ":" or "/" stands escaped in its file's name.
        const std::string escapedName = baseName.substr(0, baseName.find(kFileBaseNameSeparator));
        if (sameName || (record.name && *record.name == escapedName) ||
            (record.fileNameWithoutExtension && *record.fileNameWithoutExtension == baseName))
            return local;
    }
    return nullptr;
}

// Clashes are looked up at the tap and not while listing, so local lists added or removed in the
// meantime are taken into account.
void KITChoosePackListFromDropboxViewController::chooseJsonPackList(const KITJsonPackList& record) {
    KIT_ASSERT_MAIN_THREAD();
    if (HolidayListPtr local = clashingList(record)) {
        confirmOverwriteOrDuplicate(record, local);
        return;
    }
    importJsonPackList(record);
}

void KITChoosePackListFromDropboxViewController::confirmOverwriteOrDuplicate(const KITJsonPackList& record,
                                                                             const HolidayListPtr& local) {
    KIT_ASSERT_MAIN_THREAD();
    // The order of the two dates matters to the format text: first the export date of the file,
    // then the last edit of the local list.
    const std::string message = localizedFormat("TXT_IMPORT_PACKLIST_ALREADY_AVAILABLE_LASTEDITDATE_FORMATTER",
                                                {dateText(record.exportDate), dateText(local->lastEditDate())});
    auto alert = KITAlertController::alertControllerWithTitle(localizedString("TXT_LIST_ALREADY_AVAILABLE"), message,
                                                              plat::ui::AlertStyle::alert);
    auto weak = weakChooser();
    // Only this action passes the local list on, which marks it for replacement. The block holds
    // it strongly, so it is still there when the answer comes.
    alert->addAction(plat::ui::AlertAction::create(localizedString("TXT_OVERWRITE"),
                                                   plat::ui::AlertActionStyle::defaultStyle,
                                                   [weak, record, local](plat::ui::AlertAction&) {
                                                       if (auto me = weak.lock()) me->importJsonPackList(record, local);
                                                   }));
    // Imports without a list to replace; the existing one stays, and importJsonPackList then
    // settles the name of the new one.
    alert->addAction(plat::ui::AlertAction::create(localizedString("TXT_DUPLICATE"),
                                                   plat::ui::AlertActionStyle::defaultStyle,
                                                   [weak, record](plat::ui::AlertAction&) {
                                                       if (auto me = weak.lock()) me->importJsonPackList(record);
                                                   }));
    alert->addAction(
        plat::ui::AlertAction::create(localizedString("TXT_CANCEL"), plat::ui::AlertActionStyle::cancel, nullptr));
    presentWhenFree(alert);
}

// Looks again every kPresentRetryDelay seconds until the screen is free or the chooser has gone.
// If a closing question takes 0.35 s, the looks at 0.1, 0.2 and 0.3 s still find it and the one at
// 0.4 s presents the alert. The waiting block owns the alert, since nothing else may hold it by
// then.
void KITChoosePackListFromDropboxViewController::presentWhenFree(
    const std::shared_ptr<plat::ui::ViewController>& alert) {
    auto sheet = containmentRoot();
    if (presentedViewController() || (sheet && (sheet->isBeingPresented() || sheet->isBeingDismissed()))) {
        // The previous question is still closing, or the sheet itself still slides in: a question
        // presented now would be refused.
        auto weak = weakChooser();
        delayed_.schedule("presentWhenFree", kPresentRetryDelay, [weak, alert] {
            if (auto me = weak.lock()) me->presentWhenFree(alert);
        });
        return;
    }
    present(alert, true);
}

void KITChoosePackListFromDropboxViewController::showReachError(bool onChooser,
                                                                const KITDropboxAPI2Manager::Error& error) {
    showAlert(localizedString("TXT_INFO"), localizedString(KITDropboxAPI2Manager::errorTextKey(error)),
              onChooser ? selfController() : nullptr);
}

// --- Importing ---

void KITChoosePackListFromDropboxViewController::importJsonPackList(const KITJsonPackList& record,
                                                                    const HolidayListPtr& replacing) {
    KIT_ASSERT_MAIN_THREAD();
    // Kept for finishImport, which reads the path and size of the image file from it once the
    // download is over.
    jsonPacklistImported = record;
    showProgressHUD(localizedString("TXT_LOADING"));
    auto weak = weakChooser();
    // The handle is stored so that onCancel and the destructor can stop the transfer.
    download_ = KITDropboxAPI2Manager::shared().downloadList(
        record, [weak, replacing](std::optional<KITPackListImportResult> result, KITDropboxAPI2Manager::Error error) {
            auto me = weak.lock();
            if (!me) return;
            me->hideProgressHUD();
            // A result without a list counts as a failure too. The return comes before lastImport
            // is set, so no later step sees a half-finished import.
            if (!result || !result->packlist) {
                // Nothing was read, so a list to be overwritten stays as it is. A file that came but
                // does not read is broken, not out of reach.
                if (error)
                    me->showReachError(true, error);
                else
                    showFileRefusedAlert(KITFileRefusal::damaged, me->selfController());
                return;
            }
            // The pointer test keeps the import from discarding its own list, should the download
            // have given back the very object that was to be replaced.
            if (replacing && replacing != result->packlist) {
                // Gone before the name check, so the import keeps the name it replaces.
                HolidayListDAO::discardList(replacing);
                saveStore();
            }
            // Stored before any question is asked, because the answers arrive later and read the
            // import from here. The reference below points into it, so lastImport must not be
            // reset while that is in use.
            me->lastImport = std::move(result);
            const HolidayListPtr& list = me->lastImport->packlist;
            // The name changes only if a value comes back. It is not saved here; finishImport does
            // that.
            if (std::optional<std::string> unique = KITSharedUtils::uniqueListName(list, true)) list->setName(unique);
            if (!me->lastImport->entriesWithNewLocalizedNames.empty())
                me->askAboutChangedNames();
            else
                me->finishImport();
        });
}

// The common end of the three ways through an import: no changed names, items renamed, or items
// created. It saves before asking about images, so neither answer, nor a cancelled image download,
// decides whether the list is stored.
void KITChoosePackListFromDropboxViewController::finishImport() {
    KIT_ASSERT_MAIN_THREAD();
    saveStore();
    const std::optional<std::string> imagesPath =
        jsonPacklistImported ? jsonPacklistImported->imagesFilePath : std::nullopt;
    if (!imagesPath) {
        handOver();
        return;
    }
    auto alert = KITAlertController::alertControllerWithTitle(localizedString("TXT_IMPORT_FROM_DROPBOX"),
                                                              localizedString("TXT_IMPORT_FROM_DROPBOX_IMPORT_IMAGES"),
                                                              plat::ui::AlertStyle::alert);
    auto weak = weakChooser();
    // Path and size are copied into the block while the question is built, so the answer does not
    // depend on what jsonPacklistImported holds by then. Reading the size is valid here because a
    // path can only have come from a record that is set.
    alert->addAction(plat::ui::AlertAction::create(
        localizedString("TXT_IMPORT_IMAGES"), plat::ui::AlertActionStyle::defaultStyle,
        [weak, path = *imagesPath, size = jsonPacklistImported->imagesFileSize](plat::ui::AlertAction&) {
            auto me = weak.lock();
            if (!me) return;
            me->showProgressHUD(localizedString("TXT_LOADING"));
            // Takes over the handle of the list download, which has ended by now, so Cancel
            // reaches the image transfer in the same way.
            me->download_ = KITDropboxAPI2Manager::shared().downloadListImages(
                path, size, [weak](KITDropboxAPI2Manager::Error error) {
                    auto me = weak.lock();
                    if (!me) return;
                    me->hideProgressHUD();
                    // Shown over the opened list: the chooser closes as the list is handed over.
                    if (error) me->showReachError(false, error);
                    // Runs after a failed image download as well, since the list was already
                    // imported without it.
                    me->handOver();
                });
        }));
    // Cancel style declines the images only; the import itself is completed and handed over.
    alert->addAction(plat::ui::AlertAction::create(localizedString("TXT_NO_IMPORT_IMAGES"),
                                                   plat::ui::AlertActionStyle::cancel, [weak](plat::ui::AlertAction&) {
                                                       if (auto me = weak.lock()) me->handOver();
                                                   }));
    presentWhenFree(alert);
}

// Does nothing unless there is both an imported list and a living delegate. It does not dismiss
// the chooser; that is left to the delegate.
void KITChoosePackListFromDropboxViewController::handOver() {
    auto listener = delegate.lock();
    if (!lastImport || !lastImport->packlist || !listener) return;
    listener->choosePackListFromDropboxViewControllerDidChooseList(lastImport->packlist);
}

// --- Items with new names ---

std::string KITChoosePackListFromDropboxViewController::changedNamesMessage() const {
    KIT_ASSERT_MAIN_THREAD();
    const bool any = lastImport && !lastImport->entriesWithNewLocalizedNames.empty();
    std::string message =
        localizedFormat("TXT_IMPORT_CHANGED_NAMES_FORMATTER", {any ? localizedString("TXT_ITEMS") : std::string()});
    // Without changed items the message ends after its formatted opening, which got an empty text
    // for the items.
    if (!any) return message;
    message += "\n" + localizedString("TXT_CHANGED_ITEMS") + ": ";
    // One line for each item, old name first: "Towel" with the pending name "Bath towel" adds
    // "Towel -> Bath towel". A missing name leaves its side blank.
    for (const auto& entry : lastImport->entriesWithNewLocalizedNames) {
        if (!entry) continue;
        message += "\n" + entry->localizedName().value_or("") + " -> " + entry->localizedNameNew().value_or("");
    }
    return message;
}

void KITChoosePackListFromDropboxViewController::askAboutChangedNames() {
    KIT_ASSERT_MAIN_THREAD();
    auto alert = KITAlertController::alertControllerWithTitle(localizedString("TXT_IMPORT"), changedNamesMessage(),
                                                              plat::ui::AlertStyle::alert);
    auto weak = weakChooser();
    alert->addAction(plat::ui::AlertAction::create(
        localizedString("TXT_RENAME"), plat::ui::AlertActionStyle::defaultStyle, [weak](plat::ui::AlertAction&) {
            auto me = weak.lock();
            if (!me || !me->lastImport) return;
            // Works on the existing items, whereas createItemsForChangedNames puts other items in
            // their place in the list.
            for (const auto& entry : me->lastImport->entriesWithNewLocalizedNames)
                if (entry) entry->commitLocalizedNameNew();
            saveStore();
            // The photos are offered on this way too.
            me->finishImport();
        }));
    // Despite its cancel style this does not abandon the import; it takes the new names the other
    // way.
    alert->addAction(plat::ui::AlertAction::create(localizedString("TXT_CREATE_NEW"),
                                                   plat::ui::AlertActionStyle::cancel, [weak](plat::ui::AlertAction&) {
                                                       if (auto me = weak.lock()) me->createItemsForChangedNames();
                                                   }));
    presentWhenFree(alert);
}

// Gives each pending name an item of its own instead of renaming the old one. With "Towel" pending
// as "Bath towel", a visible "Bath towel" in the category is used if there is one, otherwise it is
// created; then it takes the place of "Towel" in the imported list only. An item that cannot be
// resolved is skipped and the rest still go through.
void KITChoosePackListFromDropboxViewController::createItemsForChangedNames() {
    KIT_ASSERT_MAIN_THREAD();
    if (!lastImport || !lastImport->packlist) return;
    const HolidayListPtr& list = lastImport->packlist;
    auto context = KITCoreDataHelper::shared().defaultContext();
    for (const EntryPtr& old : lastImport->entriesWithNewLocalizedNames) {
        // An empty pending name names nothing: the item stays as it is.
        if (!old || !nonEmpty(old->localizedNameNew())) continue;
        const std::string& newName = *old->localizedNameNew();
        // A pending name of the category takes precedence: the category is then looked up by that
        // new name. If none is found the item is skipped, with no return to its old category.
        KITCategoryPtr category = old->category();
        if (category && nonEmpty(category->localizedNameNew()))
            category = CategoryDAO::findCategoryByLocalizedName(category->localizedNameNew());
        if (!category) continue;

        // Searched by the category's number where it has one, otherwise by the category object.
        EntryPtr replacement = category->intID()
                                   ? EntryDAO::findVisibleEntryByLocalizedName(newName, *category->intID())
                                   : EntryDAO::findVisibleEntryByLocalizedNameInCategory(newName, category);
        if (!replacement) {
            // The new item starts with the weight of the old one. If it cannot be created, the old
            // item keeps its place in the list.
            replacement = EntryDAO::createEntry(newName, category, old->weight());
            if (!replacement) continue;
            APPLOG_DEBUG("saving Entry {}", replacement->description());
        }
        // A new name that differs only in case finds the item itself: nothing to move.
        if (replacement == old) continue;

        // The list's place of the old item goes to the new one, by the rule the duplicate merge follows.
        handOverListPlaces(old, replacement, {list}, context);
    }
    // One save covers all items handled in the loop.
    saveStore();
    // The photos are offered on this way too.
    finishImport();
}

// --- Deleting ---

plat::ui::EditingStyle KITChoosePackListFromDropboxViewController::editingStyleForRow(TableView&, const IndexPath&) {
    KIT_ASSERT_MAIN_THREAD();
    return plat::ui::EditingStyle::deletion;
}

void KITChoosePackListFromDropboxViewController::commitEditing(TableView&, plat::ui::EditingStyle style,
                                                               const IndexPath& indexPath) {
    KIT_ASSERT_MAIN_THREAD();
    // Other styles are ignored. The row is not taken out here; the table changes only when it is
    // reloaded.
    if (style != plat::ui::EditingStyle::deletion) return;
    deleteJsonPackListAt(indexPath);
}

void KITChoosePackListFromDropboxViewController::deleteJsonPackListAt(const IndexPath& indexPath) {
    KIT_ASSERT_MAIN_THREAD();
    // With three records, rows 0 to 2 pass; row 3, a negative row or another section ends here. So
    // does a swipe while a listing is still running, as the records are empty then.
    if (indexPath.section != 0 || indexPath.row < 0 || !jsonPackLists ||
        static_cast<std::size_t>(indexPath.row) >= jsonPackLists->size())
        return;
    // A copy, because a new listing may replace jsonPackLists while the deletion is under way.
    const KITJsonPackList record = (*jsonPackLists)[static_cast<std::size_t>(indexPath.row)];
    showProgressHUD(localizedString("TXT_DELETING"));
    // The manager sees the chooser only through this interface, which lets it hide the progress
    // display and reload the rows.
    std::shared_ptr<KITDropboxListFilesScreen> screen =
        std::static_pointer_cast<KITChoosePackListFromDropboxViewController>(selfController());
    KITDropboxAPI2Manager::shared().deleteListFile(record, screen);
}

// --- Start-up ---

void KITInstallDropboxListChooser() {
    // Only registers the factory; a chooser is made each time the factory is called. Its delegate
    // is set before the caller receives it, so it is in place before the screen is presented.
    installListChooserFactory([](const std::weak_ptr<KITChoosePackListFromDropboxViewControllerDelegate>& delegate) {
        auto chooser = plat::ui::make<KITChoosePackListFromDropboxViewController>();
        chooser->delegate = delegate;
        return std::static_pointer_cast<plat::ui::ViewController>(chooser);
    });
}
