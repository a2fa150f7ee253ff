/*
 * Drives the main screen of saved lists: it starts new lists (empty, copied, merged or imported),
 * opens lists named from outside, runs the first-start sequence and keeps the table current. The
 * ways to a new list end in openPackList, for the choosers once their form sheet is dismissed.
 * Several steps that present something look at presentedViewController first and reschedule
 * themselves on delayed_ until nothing is in the way. On appearing, control runs from the welcome
 * pages to checkFirstStart, then perhaps to a load of initial data, and on to continueStartChecks.
 * Picked files are read off the main thread, and their results come back to it through closures
 * that hold the screen weakly.
 */
#include "lists/packlists_view_controller.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <system_error>
#include <utility>
#include <vector>

#include "base_screens/base_navigation_controller.h"
#include "base_screens/import_link_helper.h"
#include "base_screens/screen_events.h"
#include "base_screens/welcome_screens.h"
#include "foundation/extension_services.h"
#include "foundation/localization.h"
#include "foundation/settings_manager.h"
#include "foundation/settings_version.h"
#include "foundation/ui/alerts.h"
#include "foundation/ui/reachability.h"
#include "foundation/ui/scene_root.h"
#include "model/core_data_helper.h"
#include "model/holiday_list_dao.h"
#include "model/settings_migration.h"
#include "model/sync_services.h"
#include "platform/runtime/cloud_store.h"
#include "platform/runtime/global_queue.h"
#include "platform/runtime/invariant.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/user_defaults.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/application.h"
#include "platform/ui/presentation.h"
#include "platform/ui/progress_display.h"
#include "platform/ui/traits.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace {
// The lists-changed broadcast: the bridge, the search index, then the quick actions as a task.
void announceListsChangedNow() {
    KITWormholeManager::shared()->sendPacklistsChanged();
    // A new list may be the next trip or the last edited one: the widget's tile follows.
    KITWormholeManager::shared()->sendMostCurrentPacklistDates();
    KITDataManager::shared()->updateSpotlightIndex();
    // Queued rather than run here, so the refresh does not hold up the caller, which often goes on
    // to open the new list.
    plat::rt::MainQueue::shared().async([] { KITDataManager::shared()->updateShortcutItemsOnMainActor(); });
}
}  // namespace

// The cast is unchecked and relies on selfController() giving this very object. The result keeps
// the screen alive while it is held, so the closures in this class capture a weak copy of it.
std::shared_ptr<KITPacklistsViewController> KITPacklistsViewController::me() {
    return std::static_pointer_cast<KITPacklistsViewController>(selfController());
}

// --- Toolbar ---

std::shared_ptr<plat::ui::BarButtonItem> KITPacklistsViewController::flexItem() {
    KIT_ASSERT_MAIN_THREAD();
    // Made once and reused, so each rebuild of the toolbar passes the same item.
    if (!flexItem_) flexItem_ = plat::ui::BarButtonItem::flexibleSpace();
    return flexItem_;
}

// Made on first use and then kept. The action holds the screen weakly: the screen owns the item,
// so a strong capture would form a cycle that keeps both alive.
std::shared_ptr<plat::ui::BarButtonItem> KITPacklistsViewController::addItem() {
    KIT_ASSERT_MAIN_THREAD();
    if (addItem_) return addItem_;
    std::weak_ptr<KITPacklistsViewController> weak = me();
    addItem_ = plat::ui::BarButtonItem::withSystemItem(plat::ui::BarButtonSystemItem::add, [weak](auto&) {
        if (auto self = weak.lock()) self->addButtonPressed();
    });
    addItem_->setAccessibilityHint(localizedString("TXT_NEW_PACKLIST"));
    addItem_->setAccessibilityIdentifier("new_packlist");
    return addItem_;
}

std::shared_ptr<plat::ui::BarButtonItem> KITPacklistsViewController::newListItem() {
    KIT_ASSERT_MAIN_THREAD();
    if (newListItem_) return newListItem_;
    std::weak_ptr<KITPacklistsViewController> weak = me();
    // The title says in words what the plus sign needs an accessibility hint for, so no hint is
    // set here.
    newListItem_ = plat::ui::BarButtonItem::withTitle(localizedString("TXT_NEW_PACKLIST"),
                                                      plat::ui::BarButtonItemStyle::plain, [weak](auto&) {
                                                          if (auto self = weak.lock()) self->addButtonPressed();
                                                      });
    // The same identifier as on the plus item, so a lookup by identifier finds the button in
    // either width.
    newListItem_->setAccessibilityIdentifier("new_packlist");
    return newListItem_;
}

// Decided anew from the present width at each call: regular gets the titled item, anything else
// the plus. The new-list sheet anchors its popover to this result, so it has to be the item that
// updateToolbarItems put in the toolbar.
std::shared_ptr<plat::ui::BarButtonItem> KITPacklistsViewController::currentNewListItem() {
    KIT_ASSERT_MAIN_THREAD();
    return traitCollection().horizontalSizeClass == plat::ui::SizeClass::regular ? newListItem() : addItem();
}

// The flexible space comes first and pushes the button to the trailing edge.
void KITPacklistsViewController::updateToolbarItems() { setToolbarItems({flexItem(), currentNewListItem()}); }

// --- New list ---

void KITPacklistsViewController::addButtonPressed() {
    KIT_ASSERT_MAIN_THREAD();
    auto sheet = KITAlertController::alertControllerWithTitle(localizedString("TXT_NEW_PACKLIST"), std::nullopt,
                                                              plat::ui::AlertStyle::actionSheet);
    std::weak_ptr<KITPacklistsViewController> weak = me();
    sheet->addAction(plat::ui::AlertAction::create(localizedString("TXT_CREATE_EMPTY_PACKLIST"),
                                                   plat::ui::AlertActionStyle::defaultStyle,
                                                   [weak](plat::ui::AlertAction&) {
                                                       if (auto self = weak.lock()) self->createEmptyList();
                                                   }));
    // What the sheet offers follows the lists shown at this moment: copying needs one, merging
    // two. With a single list, 1 is not empty but below 2, so the copy is offered and the merge is
    // not.
    if (!packLists.empty()) {
        sheet->addAction(plat::ui::AlertAction::create(localizedString("TXT_CREATE_PACKLIST_FROM_EXISTING_LIST"),
                                                       plat::ui::AlertActionStyle::defaultStyle,
                                                       [weak](plat::ui::AlertAction&) {
                                                           if (auto self = weak.lock())
                                                               self->showCopyExistingListScreen();
                                                       }));
    }
    if (packLists.size() >= 2) {
        sheet->addAction(plat::ui::AlertAction::create(localizedString("TXT_MERGE_PACKLISTS"),
                                                       plat::ui::AlertActionStyle::defaultStyle,
                                                       [weak](plat::ui::AlertAction&) {
                                                           if (auto self = weak.lock()) self->showMergeListsScreen();
                                                       }));
    }
    sheet->addAction(plat::ui::AlertAction::create(localizedString("TXT_IMPORT_FROM_FILES"),
                                                   plat::ui::AlertActionStyle::defaultStyle,
                                                   [weak](plat::ui::AlertAction&) {
                                                       if (auto self = weak.lock()) self->showDocumentPicker();
                                                   }));
    // Asked at each tap, so the entry follows a change of authorisation without any rebuild of the
    // screen.
    if (KITDropboxClient::shared()->hasAuthorizedClient()) {
        sheet->addAction(plat::ui::AlertAction::create(localizedString("TXT_IMPORT_FROM_DROPBOX"),
                                                       plat::ui::AlertActionStyle::defaultStyle,
                                                       [weak](plat::ui::AlertAction&) {
                                                           if (auto self = weak.lock()) self->showDropboxListChooser();
                                                       }));
    }
    sheet->addAction(
        plat::ui::AlertAction::create(localizedString("TXT_CANCEL"), plat::ui::AlertActionStyle::cancel, nullptr));
    // A sheet shown as a popover needs an anchor; where it is shown another way there is no
    // popover controller and the step is skipped.
    if (auto popover = sheet->popoverPresentationController()) popover->setBarButtonItem(currentNewListItem());
    present(sheet, true);
}

void KITPacklistsViewController::createEmptyList() {
    KIT_ASSERT_MAIN_THREAD();
    // Tries again after a delay until nothing is presented; the weak capture ends the chain with
    // the screen. The list is made only after the wait, so the retries leave no spare lists
    // behind.
    if (presentedViewController()) {
        std::weak_ptr<KITPacklistsViewController> weak = me();
        delayed_.schedule("createEmptyList", kPresentedRetryDelay, [weak] {
            if (auto self = weak.lock()) self->createEmptyList();
        });
        return;
    }
    // A list that stays without content does not last: cleanUpEmptyLists deletes it when this
    // screen appears with the store ready and no pack screen shows it any more.
    openPackList(HolidayListDAO::createList());
}

// The navigation controller gives the screen a bar of its own. The style matters beyond the look,
// because reloadBehindFormSheet recognises the sheet by it. Callers first make sure that nothing
// else is presented.
void KITPacklistsViewController::presentAsFormSheet(const std::shared_ptr<plat::ui::ViewController>& screen) {
    auto navigation = plat::ui::make<BaseNavigationController>(screen);
    navigation->setModalPresentationStyle(plat::ui::ModalPresentationStyle::formSheet);
    present(navigation, true);
}

void KITPacklistsViewController::showCopyExistingListScreen() {
    KIT_ASSERT_MAIN_THREAD();
    if (presentedViewController()) {
        std::weak_ptr<KITPacklistsViewController> weak = me();
        delayed_.schedule("showCopyExistingListScreen", kPresentedRetryDelay, [weak] {
            if (auto self = weak.lock()) self->showCopyExistingListScreen();
        });
        return;
    }
    auto chooser = plat::ui::make<KITCopyExistingListViewController>();
    // The answer comes back through this delegate: copyExistingListViewControllerDidChooseList
    // makes the copy, closes the sheet and opens the copy.
    chooser->listCopyDelegate = me();
    presentAsFormSheet(chooser);
}

void KITPacklistsViewController::showMergeListsScreen() {
    KIT_ASSERT_MAIN_THREAD();
    if (presentedViewController()) {
        std::weak_ptr<KITPacklistsViewController> weak = me();
        delayed_.schedule("showMergeListsScreen", kPresentedRetryDelay, [weak] {
            if (auto self = weak.lock()) self->showMergeListsScreen();
        });
        return;
    }
    auto merger = plat::ui::make<KITMergeListsViewController>();
    merger->listMergeDelegate = me();
    presentAsFormSheet(merger);
}

// In regular width a form sheet leaves part of this table visible, so a new list has to show in it
// before the sheet goes. In another width, with nothing presented or with another presentation
// style, nothing is reloaded.
void KITPacklistsViewController::reloadBehindFormSheet() {
    if (traitCollection().horizontalSizeClass != plat::ui::SizeClass::regular) return;
    auto presented = presentedViewController();
    if (!presented) return;
    auto presentation = presented->presentationController();
    if (presentation && presentation->presentationStyle() == plat::ui::ModalPresentationStyle::formSheet)
        reloadTableData();
}

// The reload comes first because it looks at the presented sheet, which is gone after the
// dismissal. The list is opened only in the completion, when the sheet no longer covers the
// navigation controller; the closure keeps the list alive until then.
void KITPacklistsViewController::dismissAndOpen(const HolidayListPtr& list) {
    reloadBehindFormSheet();
    std::weak_ptr<KITPacklistsViewController> weak = me();
    dismiss(true, [weak, list] {
        if (auto self = weak.lock()) self->openPackList(list);
    });
}

void KITPacklistsViewController::copyExistingListViewControllerDidChooseList(const HolidayListPtr& list) {
    KIT_ASSERT_MAIN_THREAD();
    APPLOG_DEBUG("list chosen: {}", list ? list->uuid().value_or("") : std::string("<none>"));
    // The chooser hands over the source, so the copy is made here. Without a copy the sheet stays
    // up, since dismissAndOpen is what closes it.
    auto copy = list ? HolidayList::copyList(list, nullptr, true) : nullptr;
    // Saved before the broadcast, so that whoever reacts to it by reading the store finds the copy
    // there.
    KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait();
    announceListsChanged();
    if (copy) dismissAndOpen(copy);
}

// Unlike the copy chooser, this screen hands over the finished list, so all that is left is to
// close the sheet and open it.
void KITPacklistsViewController::mergeListsViewControllerDidMergeLists(const HolidayListPtr& list) {
    KIT_ASSERT_MAIN_THREAD();
    APPLOG_DEBUG("list created: {}", list ? list->uuid().value_or("") : std::string("<none>"));
    dismissAndOpen(list);
}

// --- Files and the file-hosting chooser ---

void KITPacklistsViewController::showDropboxListChooser() {
    KIT_ASSERT_MAIN_THREAD();
    if (presentedViewController()) {
        std::weak_ptr<KITPacklistsViewController> weak = me();
        delayed_.schedule("showDropboxListChooser", kPresentedRetryDelay, [weak] {
            if (auto self = weak.lock()) self->showDropboxListChooser();
        });
        return;
    }
    // Status 0 is treated as no connection: the alert takes the place of the chooser. The check
    // comes after the wait above, so the alert too is shown only when nothing else is presented.
    if (VQCommonUtils::networkReachabilityStatus() == 0) {
        showAlert(localizedString("TXT_INFO"), localizedString("TXT_NO_NETWORK_CONNECTION"));
        return;
    }
    auto chooser = makeListChooser(me());
    if (!chooser) {
        APPLOG_INFO("no file-hosting list chooser is installed");
        return;
    }
    presentAsFormSheet(chooser);
}

void KITPacklistsViewController::choosePackListFromDropboxViewControllerDidChooseList(const HolidayListPtr& list) {
    KIT_ASSERT_MAIN_THREAD();
    APPLOG_DEBUG("list chosen: {}", list ? list->uuid().value_or("") : std::string("<none>"));
    // The same order as in dismissAndOpen, which is not used because the completion also has to
    // announce the list. The announcement is the free function, as that one needs no screen.
    reloadBehindFormSheet();
    std::weak_ptr<KITPacklistsViewController> weak = me();
    dismiss(true, [weak, list] {
        if (auto self = weak.lock()) self->openPackList(list);
        // The new list is announced whether or not the screen is still there.
        announceListsChangedNow();
    });
}

void KITPacklistsViewController::showDocumentPicker() {
    KIT_ASSERT_MAIN_THREAD();
    // The menu's actions run while the menu is still going away; nothing can be presented until it has.
    if (presentedViewController()) {
        std::weak_ptr<KITPacklistsViewController> weak = me();
        delayed_.schedule("showDocumentPicker", kPresentedRetryDelay, [weak] {
            if (auto self = weak.lock()) self->showDocumentPicker();
        });
        return;
    }
    std::vector<plat::ui::ContentType> types;
    for (const char* extension : {"kit3", "kiti", "kitl"})
        types.push_back(plat::ui::ContentType::forExtension(extension));
    auto picker = plat::ui::make<plat::ui::DocumentPickerController>(types, plat::ui::DocumentPickerMode::open);
    // documentPickerDidPick handles only the first URL, so a further selection would be dropped.
    picker->setAllowsMultipleSelection(false);
    picker->setDelegate(me());
    present(picker, true);
}

KITPacklistsViewController::PickedFileKind KITPacklistsViewController::pickedFileKind(const std::string& path) {
    // Narrows the general classification to the three ways this screen treats a file. Any kind but
    // the two named falls to oneList, so an unknown file goes to the list reader, and a refusal
    // there ends in an alert.
    switch (receivedFileKind(path)) {
        case KITReceivedFileKind::listImages: return PickedFileKind::listImages;
        case KITReceivedFileKind::allLists: return PickedFileKind::allLists;
        default: return PickedFileKind::oneList;
    }
}

// Gives the whole content or nothing. The size is checked before the buffer is made, so an
// oversized file costs no memory, and again after reading. An empty file is no failure here: it
// gives an empty but present buffer, and the callers' content checks decide about it.
std::optional<KITPacklistsViewController::Data> KITPacklistsViewController::readPickedFile(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        APPLOG_DEBUG("Error from documentPicker: {}", ec.message());
        return std::nullopt;
    }
    if (size > kMaxPickedFileSize) {
        APPLOG_DEBUG("Error from documentPicker: the file has {} bytes, more than the {} that are read", size,
                     kMaxPickedFileSize);
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        APPLOG_DEBUG("Error from documentPicker: {} cannot be opened", path);
        return std::nullopt;
    }
    // Read up to one byte beyond the cap, so a file that grew meanwhile is still refused.
    Data data(static_cast<std::size_t>(size) + 1);
    // Asking for one byte more than was measured normally runs into the end of the file, which
    // sets the end and fail bits. That is expected, so only the bad bit counts as an error and
    // gcount tells what arrived: a file of 100 bytes gets a buffer of 101, gcount gives 100, and
    // the buffer shrinks to 100.
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (in.bad()) {
        APPLOG_DEBUG("Error from documentPicker: {} cannot be read", path);
        return std::nullopt;
    }
    data.resize(static_cast<std::size_t>(in.gcount()));
    // For a file measured exactly at the cap the buffer is one byte longer than the cap, so a
    // count above it proves that the file grew after the measurement.
    if (data.size() > kMaxPickedFileSize) {
        APPLOG_DEBUG("Error from documentPicker: the file grew beyond {} bytes", kMaxPickedFileSize);
        return std::nullopt;
    }
    return data;
}

namespace {

// Why a picked file that readPickedFile refused was refused.
KITFileRefusal pickedFileRefusal(const std::string& path) {
    // readPickedFile returns no reason, so the size is measured once more. Only a size that can be
    // read and lies above the cap gives tooLarge; the rest, such as a file that has vanished
    // meanwhile, is unreadable.
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return !ec && size > KITPacklistsViewController::kMaxPickedFileSize ? KITFileRefusal::tooLarge
                                                                        : KITFileRefusal::unreadable;
}

}  // namespace

void KITPacklistsViewController::documentPickerDidPick(plat::ui::DocumentPickerController&,
                                                       const std::vector<plat::ui::Url>& urls) {
    if (urls.empty()) return;
    // The decoded path: a file URL escapes characters of the inventory marker.
    const std::string path = urls.front().path();
    const PickedFileKind kind = pickedFileKind(path);
    // A single list takes a path of its own, since it is parsed first and asked about only if it
    // is the inventory. The other two kinds are read and checked here and imported only after a
    // question.
    if (kind == PickedFileKind::oneList) {
        importPickedListFile(path);
        return;
    }
    // The file is read off the main thread under the activity display; its question comes once it is read.
    auto root = firstSceneRootViewController();
    // Without a scene root there is no activity display, and the work runs all the same. The view
    // is kept for the later hide, since the root may be another one by then.
    std::shared_ptr<plat::ui::View> view = root ? root->view() : nullptr;
    if (view) plat::ui::ProgressDisplay::show(view, true, "");
    struct Read {
        std::optional<Data> data;
        KITFileRefusal why = KITFileRefusal::unreadable;
    };
    std::weak_ptr<KITPacklistsViewController> weak = me();
    // The lambda is mutable because otherwise std::move on its captures would quietly copy them,
    // leaving this thread with a reference to the view.
    plat::rt::dispatchGlobal([path, kind, view = std::move(view), weak = std::move(weak)]() mutable {
        // Shared, so the main-thread block takes over the file's bytes without copying them.
        auto read = std::make_shared<Read>();
        read->data = readPickedFile(path);
        if (!read->data) read->why = pickedFileRefusal(path);
        // The question comes only for a file that holds what it would import.
        if (read->data)
            if (auto refused = kind == PickedFileKind::listImages ? KITSyncManager::listImagesRefusal(*read->data)
                                                                  : KITSyncManager::listsArchiveRefusal(*read->data)) {
                APPLOG_ERROR("the picked file {} is refused", path);
                // Dropping the bytes makes refused content look like a failed read, so the main
                // thread has a single case to test.
                read->data.reset();
                read->why = *refused;
            }
        // The captures move on: the view is let go on the main thread.
        plat::rt::MainQueue::shared().postFromAnyThread(
            [kind, view = std::move(view), weak = std::move(weak), read = std::move(read)] {
                // Hidden ahead of each return below, so neither a refusal nor a screen that has
                // gone leaves the display running.
                if (view) plat::ui::ProgressDisplay::hide(view, true);
                if (!read->data) {
                    showFileRefusedAlert(read->why);
                    return;
                }
                // Looked up only after the refusal alert, which needs no screen; the question does
                // need one, so without it the file is let go.
                auto self = weak.lock();
                if (!self) return;
                switch (kind) {
                    case PickedFileKind::listImages:
                        KITImportLinkHelper::confirmImportListImages(*read->data, self);
                        return;
                    case PickedFileKind::allLists: KITImportLinkHelper::confirmImportLists(*read->data, self); return;
                    // Not reached, as this kind left for importPickedListFile before the read; it
                    // is listed so that the switch covers each kind.
                    case PickedFileKind::oneList: return;
                }
            });
    });
}

// Hands three callbacks to KITSyncManager::readListFileOffMainThread: read fetches the bytes or a
// reason for refusal, ask may hold the import back until the user agrees, and done receives the
// parsed list or the reason. None of them owns the screen, so an import can end after it has gone.
void KITPacklistsViewController::importPickedListFile(const std::string& path) {
    // Reading and parsing the file run off the main thread under the activity display; the main
    // thread only reads the parsed list into the store, saves and opens it.
    auto root = firstSceneRootViewController();
    std::shared_ptr<plat::ui::View> view = root ? root->view() : nullptr;
    if (view) plat::ui::ProgressDisplay::show(view, true, "");
    // Captures only the path, by value: it runs off the main thread and must not hold a view or a
    // screen there. The reason is written only when the read fails.
    auto read = [path](KITFileRefusal& why) {
        auto data = readPickedFile(path);
        if (!data) why = pickedFileRefusal(path);
        return data;
    };
    std::weak_ptr<KITPacklistsViewController> weak = me();
    // The inventory is asked about whatever the file is called; any other list is read in at once.
    auto ask = [view, weak](bool inventory, std::function<void()> import) {
        if (!inventory) {
            import();
            return;
        }
        // The display goes while the question is open, and the Yes action shows it again before it
        // calls import. If the screen has gone meanwhile, import is not called and the inventory
        // is not read in.
        if (view) plat::ui::ProgressDisplay::hide(view, true);
        if (auto self = weak.lock()) self->confirmInventoryListImport(std::move(import));
    };
    auto done = [path, view, weak](std::optional<KITPackListImportResult> result, KITFileRefusal why) {
        // Covers both the display started above and the one that a Yes to the inventory question
        // starts on the same view.
        if (view) plat::ui::ProgressDisplay::hide(view, true);
        if (!result) {
            APPLOG_ERROR("the picked list file {} is refused", path);
            showFileRefusedAlert(why);
            return;
        }
        // Stored as a received file's list is: saved, whatever the file said of its flag (a list left
        // unsaved would vanish from the overview once left and stay in the store). The inventory's
        // pseudo list goes, amount rows and all; the items it brought stay, and no list changed.
        if (!KITSyncManager::keepImportedList(result->packlist)) return;
        // The list is already kept in the store, so it is announced even if the screen has gone;
        // only opening it needs the screen.
        announceListsChangedNow();
        if (auto self = weak.lock()) self->openPackList(result->packlist);
    };
    KITSyncManager::readListFileOffMainThread(std::move(read), std::move(done), std::move(ask));
}

void KITPacklistsViewController::confirmInventoryListImport(std::function<void()> import) {
    KIT_ASSERT_MAIN_THREAD();
    if (presentedViewController()) {
        std::weak_ptr<KITPacklistsViewController> weak = me();
        // Each look keeps its own file: a newer file does not replace one still waiting.
        delayed_.schedule("confirmInventoryListImport", kInventoryQuestionRetryDelay, [weak, import] {
            if (auto self = weak.lock()) self->confirmInventoryListImport(import);
        });
        return;
    }
    auto alert = KITAlertController::alertControllerWithTitle(localizedString("TXT_INVENTORY_LIST"),
                                                              localizedString("TXT_INVENTORYLIST_URL_IMPORT_TEXT"),
                                                              plat::ui::AlertStyle::alert);
    alert->addAction(plat::ui::AlertAction::create(localizedString("TXT_YES"), plat::ui::AlertActionStyle::defaultStyle,
                                                   [import](plat::ui::AlertAction&) {
                                                       // The root is looked up again, as any time may pass
                                                       // before the answer. The action holds import itself
                                                       // and not the screen, so a Yes counts even if the
                                                       // screen goes while the alert is up.
                                                       auto root = firstSceneRootViewController();
                                                       if (root)
                                                           plat::ui::ProgressDisplay::show(root->view(), true, "");
                                                       import();
                                                   }));
    // Needs no handler: declining simply means that import is not called.
    alert->addAction(
        plat::ui::AlertAction::create(localizedString("TXT_NO"), plat::ui::AlertActionStyle::cancel, nullptr));
    if (auto root = firstSceneRootViewController()) root->present(alert, true);
}

// --- Lists named by the shell ---

void KITPacklistsViewController::openAutoList() {
    KIT_ASSERT_MAIN_THREAD();
    if (auto list = HolidayListDAO::findListByUuid(autoOpenListUuid)) openPackList(list);
    // Cleared whether or not a list was found, so one request opens at most one list and a later
    // run of the start checks does not repeat it.
    autoOpenListUuid.reset();
}

// The form for callers that have a screen at hand; callbacks that may outlive it use the free
// function directly.
void KITPacklistsViewController::announceListsChanged() { announceListsChangedNow(); }

void KITPacklistsViewController::openCopyList() {
    KIT_ASSERT_MAIN_THREAD();
    auto source = HolidayListDAO::findListByUuid(autoCopyListUuid);
    if (!source) {
        // Cleared on this way out too, so a request whose source no longer exists is not tried
        // again at the next appearance.
        autoCopyListUuid.reset();
        return;
    }
    auto copy = HolidayList::copyList(source, nullptr, true);
    KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait();
    announceListsChanged();
    if (copy) openPackList(copy);
    autoCopyListUuid.reset();
}

// --- First start ---

bool KITPacklistsViewController::showWelcomeScreensIfNeeded() {
    KIT_ASSERT_MAIN_THREAD();
    if (plat::rt::UserDefaults::standard().boolForKey(KITWelcomeScreenShownKey)) return false;
    std::weak_ptr<KITPacklistsViewController> weak = me();
    // Skipping and finishing share this handler, so the start checks follow either way. The hold
    // on the screen is weak because the pages keep the closure.
    auto close = [weak] {
        if (auto self = weak.lock()) self->closeWelcomeScreens();
    };
    if (auto pages = makeWelcomeScreens(traitCollection(), true, close, 0)) {
        pages->allowSkipping = true;
        pages->skipHandler = close;
        pages->setModalPresentationStyle(plat::ui::ModalPresentationStyle::formSheet);
        presentWelcomeScreens(pages);
    }
    // Tells viewDidAppear to leave checkFirstStart alone: it runs from closeWelcomeScreens once
    // the pages are closed.
    return true;
}

void KITPacklistsViewController::presentWelcomeScreens(const std::shared_ptr<plat::ui::ViewController>& pages) {
    KIT_ASSERT_MAIN_THREAD();
    if (presentedViewController()) {
        std::weak_ptr<KITPacklistsViewController> weak = me();
        // The same pages travel through each retry, kept alive by the closure, so they are not
        // built again while waiting.
        delayed_.schedule("presentWelcomeScreens", kWelcomeRetryDelay, [weak, pages] {
            if (auto self = weak.lock()) self->presentWelcomeScreens(pages);
        });
        return;
    }
    present(pages, true);
    auto& defaults = plat::rt::UserDefaults::standard();
    // Set only after the pages are presented: if the wait ends early because the screen goes, they
    // are still due at a later appearance.
    defaults.setBool(true, KITWelcomeScreenShownKey);
    defaults.synchronize();
}

void KITPacklistsViewController::closeWelcomeScreens() {
    KIT_ASSERT_MAIN_THREAD();
    std::weak_ptr<KITPacklistsViewController> weak = me();
    // Checked in the completion because checkFirstStart may present a question of its own, which
    // has to wait until the pages have gone.
    dismiss(true, [weak] {
        if (auto self = weak.lock()) self->checkFirstStart();
    });
}

// Has three outcomes: nothing to initialise goes straight on to continueStartChecks; a flag in the
// cloud store turns the load into a question; otherwise the load begins at once. In the last two
// cases the remaining checks wait for the No or for the end of the load.
void KITPacklistsViewController::checkFirstStart() {
    KIT_ASSERT_MAIN_THREAD();
    if (!SettingsMigration::needsDataInitialization(SettingsManager::shared())) {
        continueStartChecks();
        return;
    }
    if (plat::rt::CloudKeyValueStore::shared().boolForKey(KITICloudDataStoredKey)) {
        presentCloudDataQuestion();
        return;
    }
    beginDataInitialization();
}

void KITPacklistsViewController::presentCloudDataQuestion() {
    std::weak_ptr<KITPacklistsViewController> weak = me();
    // A question refused because something else is presented would leave the inventory unloaded.
    if (presentedViewController()) {
        delayed_.schedule("presentCloudDataQuestion", kWelcomeRetryDelay, [weak] {
            if (auto self = weak.lock()) self->presentCloudDataQuestion();
        });
        return;
    }
    auto alert = KITAlertController::alertControllerWithTitle(
        localizedString(kCloudDataTitleKey), localizedString(kCloudDataMessageKey), plat::ui::AlertStyle::alert);
    alert->addAction(plat::ui::AlertAction::create(localizedString("TXT_YES"), plat::ui::AlertActionStyle::defaultStyle,
                                                   [weak](plat::ui::AlertAction&) {
                                                       if (auto self = weak.lock()) self->beginDataInitialization();
                                                   }));
    // The No has work to do: skipDataInitialization declines the load and goes on with the start
    // checks, which would otherwise wait for a load that does not come.
    alert->addAction(plat::ui::AlertAction::create(localizedString("TXT_NO"), plat::ui::AlertActionStyle::cancel,
                                                   [weak](plat::ui::AlertAction&) {
                                                       if (auto self = weak.lock()) self->skipDataInitialization();
                                                   }));
    present(alert, true);
}

void KITPacklistsViewController::beginDataInitialization() {
    KIT_ASSERT_MAIN_THREAD();
    // Already covered by a load this screen began (it appeared again meanwhile).
    if (awaitingDataInitialization_) return;
    // Observed before the start, so an end that came at once is not missed.
    screen_events::observe(me(), KitlistSettingsInitialized, &KITPacklistsViewController::onSettingsInitialized);
    if (!SettingsMigration::startDataInitializationIfNeeded(SettingsManager::shared())) {
        // No load began, so no end will be announced to this observer, and it is taken back.
        plat::rt::NotificationCenter::defaultCenter().removeObserver(this, KitlistSettingsInitialized);
        return;
    }
    // Records that this screen has switched interaction off. onSettingsInitialized switches it
    // back on only while this is set and clears it there, so each begin is matched by one end;
    // viewWillDisappear reads it to keep the observer alive.
    awaitingDataInitialization_ = true;
    plat::ui::ProgressDisplay::show(view(), true, localizedString("TXT_INIT_DATA"));
    plat::ui::Application::shared().beginIgnoringInteractionEvents();
}

void KITPacklistsViewController::skipDataInitialization() {
    KIT_ASSERT_MAIN_THREAD();
    SettingsMigration::declineDataInitialization(SettingsManager::shared());
    continueStartChecks();
}

void KITPacklistsViewController::onSettingsInitialized(const plat::rt::Notification& notification) {
    // True means the call was passed on to the main thread and comes again there; going on here
    // would touch the table and the flag from the wrong thread.
    if (screen_events::resendOnMain(me(), &KITPacklistsViewController::onSettingsInitialized, notification)) return;
    APPLOG_DEBUG("Settings initialized, fetch lists...");
    reloadTableData();
    if (awaitingDataInitialization_) {
        awaitingDataInitialization_ = false;
        plat::ui::Application::shared().endIgnoringInteractionEvents();
    }
    plat::ui::ProgressDisplay::hide(view(), true);
    // Each load registers afresh in beginDataInitialization, so the observer is taken off once its
    // load has ended.
    plat::rt::NotificationCenter::defaultCenter().removeObserver(this, KitlistSettingsInitialized);
    // A copy: handleURL clears the field it would otherwise be reading.
    if (auto url = delayedHandleUrl) handleURL(*url);
    continueStartChecks();
}

void KITPacklistsViewController::handleURL(const std::string& url) {
    KIT_ASSERT_MAIN_THREAD();
    // While the initial data loads, the URL is parked and onSettingsInitialized replays it after
    // the reload. There is one place only: a second URL arriving during the load replaces the
    // first. The replay counts on initDataRunning being false by then, or the URL would be parked
    // again.
    if (SettingsManager::shared().initDataRunning) {
        delayedHandleUrl = url;
        return;
    }
    delayedHandleUrl.reset();
    KITPacklistsBaseViewController::handleURL(url);
}

void KITPacklistsViewController::continueStartChecks() {
    KIT_ASSERT_MAIN_THREAD();
    KITCoreDataHelper::shared().startICloudSyncWhenSettingsReady(false);
    auto& center = plat::rt::NotificationCenter::defaultCenter();
    // This method runs again at later appearances, so the earlier registration goes first; two of
    // them would run the handler twice. Registering before the question below means that an import
    // ending at once is still noticed.
    center.removeObserver(this, KITFreeToProImportFinished);
    screen_events::observe(me(), KITFreeToProImportFinished, &KITPacklistsViewController::onFreeToProImportFinished);
    KITFreeToProExportManager::shared()->askForImportFromFreeApp(false);
    // The named lists come last, after any initial load or its refusal. The uuid is cleared after
    // use, or each return to this screen would open the list again.
    if (autoOpenListUuid && !autoOpenListUuid->empty()) {
        if (auto list = HolidayListDAO::findListByUuid(autoOpenListUuid)) openPackList(list);
        autoOpenListUuid.reset();
    }
    // openCopyList clears its own uuid. With both uuids set, the named list is opened first and
    // the copy after it.
    if (autoCopyListUuid && !autoCopyListUuid->empty()) openCopyList();
}

// --- Clean-up of empty lists ---

std::set<const HolidayList*> KITPacklistsViewController::listsShownInPackScreens() {
    // Collects the lists that pack screens show anywhere in the hierarchy: first up to the topmost
    // presenter, then down through children and presented screens, with a stack instead of
    // recursion.
    std::set<const HolidayList*> shown;
    // The top of the hierarchy this screen is in (its view may not be in the window yet).
    auto root = containmentRoot();
    while (auto presenter = root->presentingViewController()) root = presenter->containmentRoot();
    // A presented screen can be reported by more than one controller of a hierarchy, so it may be
    // reached twice; this set has each one visited once and makes the walk end.
    std::set<const plat::ui::ViewController*> seen;
    std::vector<std::shared_ptr<plat::ui::ViewController>> pending;
    if (root) pending.push_back(root);
    while (!pending.empty()) {
        auto controller = std::move(pending.back());
        pending.pop_back();
        if (!controller || !seen.insert(controller.get()).second) continue;
        // A screen on its way out (popped, or dismissed) shows nothing any more.
        if (controller->isMovingFromParent() || controller->isBeingDismissed()) continue;
        // A screen passed over above is left out together with its children and whatever it
        // presents.
        if (const auto* screen = dynamic_cast<const KITPackListScreen*>(controller.get()))
            if (auto list = screen->packList()) shown.insert(list.get());
        for (const auto& child : controller->children()) pending.push_back(child);
        if (auto presented = controller->presentedViewController()) pending.push_back(presented);
    }
    // The pointers serve only for comparison. cleanUpEmptyLists matches them against the lists it
    // fetches, which relies on the store giving the same object for the same list.
    return shown;
}

void KITPacklistsViewController::cleanUpEmptyLists() {
    KIT_ASSERT_MAIN_THREAD();
    // A pack screen further down may still show an untouched list; it goes once that screen is left.
    const auto shown = listsShownInPackScreens();
    bool deleted = false;
    for (const auto& list : HolidayListDAO::fetchAllLists()) {
        // Content or an open pack screen is each enough to keep a list. Of three lists, one with
        // content, one empty but open and one empty and left, only the third is deleted.
        if (list->hasUserContent() || shown.count(list.get())) continue;
        HolidayListDAO::deleteList(list);
        deleted = true;
    }
    // Without a deletion there is nothing to save or reload, so a usual appearance costs only the
    // look through the lists.
    if (!deleted) return;
    KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait();
    // The last opened list is a likely candidate for deletion, and a waiting scroll would then
    // look for a row that is gone. The request is called off after any deletion, even if that list
    // was kept.
    cancelScrollRequest(lastOpenedPacklist);
    reloadTableData();
}

// --- Notifications ---

void KITPacklistsViewController::onCoreDataStoreReady(const plat::rt::Notification&) {
    std::weak_ptr<KITPacklistsViewController> weak = me();
    // On the main thread this gives false and the reload below runs directly; elsewhere the
    // closure does it later, if the screen is still there.
    if (screen_events::resendOnMain([weak] {
            if (auto self = weak.lock()) self->reloadTableData();
        }))
        return;
    reloadTableData();
}

void KITPacklistsViewController::onPacklistDataChanged(const plat::rt::Notification& notification) {
    if (screen_events::resendOnMain(me(), &KITPacklistsViewController::onPacklistDataChanged, notification)) return;
    reloadTableData();
}

void KITPacklistsViewController::onFreeToProImportFinished(const plat::rt::Notification& notification) {
    if (screen_events::resendOnMain(me(), &KITPacklistsViewController::onFreeToProImportFinished, notification)) return;
    // Taken off after one import; continueStartChecks registers it again when it next runs.
    plat::rt::NotificationCenter::defaultCenter().removeObserver(this, KITFreeToProImportFinished);
    reloadTableData();
}

// --- Screen ---

void KITPacklistsViewController::viewDidLoad() {
    KIT_ASSERT_MAIN_THREAD();
    KITPacklistsBaseViewController::viewDidLoad();
    navigationItem()->setTitle(localizedString("TXT_LISTS"));
}

void KITPacklistsViewController::viewWillAppear(bool animated) {
    KIT_ASSERT_MAIN_THREAD();
    KITPacklistsBaseViewController::viewWillAppear(animated);
    updateToolbarItems();
    auto& center = plat::rt::NotificationCenter::defaultCenter();
    // Registered afresh at each appearance and removed at each disappearance: never twice.
    center.removeObserver(this, KITCoreDataHelperStoreReadyNotification);
    center.removeObserver(this, KITPacklistDataChanged);
    // Empty lists are looked for only when the store is ready. Otherwise the observer reloads the
    // table once it is, and the clean-up is left to a later appearance.
    if (KITCoreDataHelper::shared().storeReady()) {
        cleanUpEmptyLists();
    } else {
        screen_events::observe(me(), KITCoreDataHelperStoreReadyNotification,
                               &KITPacklistsViewController::onCoreDataStoreReady);
    }
    // Registered after the clean-up, which reloads the table itself, so changes posted during its
    // deletions do not cause further reloads here.
    screen_events::observe(me(), KITPacklistDataChanged, &KITPacklistsViewController::onPacklistDataChanged);
}

void KITPacklistsViewController::viewDidAppear(bool animated) {
    KIT_ASSERT_MAIN_THREAD();
    KITPacklistsBaseViewController::viewDidAppear(animated);
    // Runs at each appearance, also on the return from a pack screen, so all that follows from
    // here has to bear being repeated.
    if (!showWelcomeScreensIfNeeded()) checkFirstStart();
}

void KITPacklistsViewController::viewWillDisappear(bool animated) {
    KIT_ASSERT_MAIN_THREAD();
    auto& center = plat::rt::NotificationCenter::defaultCenter();
    // A load this screen began keeps its end observed: only that ends the display and the ignoring.
    if (!awaitingDataInitialization_) center.removeObserver(this, KitlistSettingsInitialized);
    // These three come back with the next appearance: the first from continueStartChecks, the
    // other two from viewWillAppear, where the store's is added only while the store is not ready.
    center.removeObserver(this, KITFreeToProImportFinished);
    center.removeObserver(this, KITCoreDataHelperStoreReadyNotification);
    center.removeObserver(this, KITPacklistDataChanged);
    KITPacklistsBaseViewController::viewWillDisappear(animated);
}

void KITPacklistsViewController::traitCollectionDidChange(const plat::ui::TraitCollection& previous) {
    KIT_ASSERT_MAIN_THREAD();
    KITPacklistsBaseViewController::traitCollectionDidChange(previous);
    // A rotation or a change of window size can switch between regular and compact width, and the
    // toolbar then has to swap the titled button and the plus.
    updateToolbarItems();
}
