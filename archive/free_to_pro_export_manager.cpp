/*
 * Carries lists and the inventory between the two editions, using the general pasteboard for the
 * data and custom links to switch programs. On the receiving side, askForImportFromFreeApp opens
 * the other edition, startImportFromFreeApp handles the link back, and importFromPasteboard brings
 * the lists in. Inventory bytes wait in repoData_ until the person answers a second question,
 * which leads through startInventoryImport to importInventoryFromRepo. On the sending side,
 * offerExportToProApp asks and exportToProApp fills the pasteboard before opening the link.
 * importInProgress_ spans both the delay before a read and the read itself, so one import must end
 * before another can begin.
 */
#include "archive/free_to_pro_export_manager.h"

#include <utility>

#include "base_screens/import_link_helper.h"
#include "foundation/calendar_date.h"
#include "foundation/localization.h"
#include "foundation/ui/alerts.h"
#include "foundation/ui/scene_root.h"
#include "model/archive_writer.h"
#include "model/category_dao.h"
#include "model/core_data_helper.h"
#include "model/entry.h"
#include "model/holiday_list.h"
#include "model/holiday_list_dao.h"
#include "model/kit_category.h"
#include "model/sync_services.h"
#include "platform/coding/encoder.h"
#include "platform/runtime/invariant.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/user_defaults.h"
#include "platform/services/pasteboard/pasteboard.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/application.h"
#include "platform/ui/progress_display.h"
#include "platform/ui/url.h"

using plat::services::Pasteboard;
using plat::ui::AlertAction;
using plat::ui::AlertActionStyle;

namespace {

// A link that does not parse counts as one that cannot be opened.
bool canOpen(const char* link) {
    auto url = plat::ui::Url::fromString(link);
    return url && plat::ui::Application::shared().canOpenUrl(*url);
}

void open(const char* link) {
    if (auto url = plat::ui::Url::fromString(link)) plat::ui::Application::shared().openUrl(*url);
}

// Takes localization keys, not finished texts. The alert comes back without buttons, so the caller
// adds them before presenting it; without a title key it has no title.
std::shared_ptr<KITAlertController> question(std::optional<std::string> titleKey, const char* messageKey) {
    std::optional<std::string> title;
    if (titleKey) title = localizedString(*titleKey);
    return KITAlertController::alertControllerWithTitle(std::move(title), localizedString(messageKey),
                                                        plat::ui::AlertStyle::alert);
}

void addAction(const std::shared_ptr<KITAlertController>& alert, const char* titleKey, AlertActionStyle style,
               std::function<void()> then = {}) {
    // The handler owns `then`, and with it any shared pointer captured there. The check inside is
    // needed because the default argument is an empty std::function, and calling one throws.
    alert->addAction(AlertAction::create(localizedString(titleKey), style, [then = std::move(then)](AlertAction&) {
        if (then) then();
    }));
}

// The list archive of one list, as a list file holds it; none when it cannot be made.
std::optional<KITAppFreeToProExportManager::Bytes> listArchive(const HolidayListPtr& list) {
    // The archiver writes into this encoder, so failure shows up here as empty data and the reason
    // is read from the same object.
    plat::coding::Encoder coder;
    KITEntityArchiver archiver(coder);
    archiver.encodeObject("list", list);
    auto bytes = coder.encodedData();
    if (bytes.empty()) {
        APPLOG_ERROR("the takeover archive of list {} could not be made: {}", list->uuid().value_or(""), coder.error());
        return std::nullopt;
    }
    return bytes;
}

// Items that came with a name in another language take it as their name in the content language.
void commitPendingNames(const KITPackListImportResult& result) {
    for (const auto& entry : result.entriesWithNewLocalizedNames)
        if (entry) entry->commitLocalizedNameNew();
}

// The widget, the watch, the search index and the quick actions learn of the new data.
void announceListsChanged() {
    KITWormholeManager::shared()->sendPacklistsChanged();
    KITWormholeManager::shared()->sendMostCurrentPacklistDates();
    KITDataManager::shared()->updateSpotlightIndex();
    // Queued rather than called, so this update runs in a later turn of the main queue, after the
    // importing code has returned.
    plat::rt::MainQueue::shared().async([] { KITDataManager::shared()->updateShortcutItemsOnMainActor(); });
}

// Blocks until the save has ended. A failure is only logged, and the callers carry on with their
// remaining steps.
void saveStore() {
    if (!KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait())
        APPLOG_ERROR("saving the takeover's data failed");
}

}  // namespace

// The done mark is not consulted, so a takeover already finished or declined for good can still be
// started by hand.
bool KITAppFreeToProExportManager::canImportFromFreeApp() const {
    KIT_ASSERT_MAIN_THREAD();
    return !importInProgress_ && canOpen(kExportToProLink);
}

// `force` skips the done mark and the next-ask date, but neither the check for a running import
// nor the one that the other edition's link can be opened.
void KITAppFreeToProExportManager::askForImportFromFreeApp(bool force) {
    KIT_ASSERT_MAIN_THREAD();
    if (importInProgress_) return;
    auto& defaults = plat::rt::UserDefaults::standard();
    if (!force && defaults.boolForKey(kExportDoneKey)) return;
    if (!canOpen(kExportToProLink)) return;
    if (force) {
        // The settings screen has asked already.
        openFreeEdition();
        return;
    }
    // A value that is no date asks, as no value does.
    if (auto next = defaults.dateForKey(kNextAskDateKey); next && !(Dates::today() > *next)) return;

    // The button handlers hold the manager strongly, so it stays alive as long as the question
    // does.
    auto self = shared_from_this();
    auto alert = question("TXT_INFO", "TXT_FREETOPRO_INFO");
    addAction(alert, "TXT_YES", AlertActionStyle::defaultStyle, [self] {
        auto opening = question("TXT_INFO", "TXT_FREETOPRO_APPWILLBEOPENED");
        addAction(opening, "TXT_OK", AlertActionStyle::cancel, [self] { self->openFreeEdition(); });
        presentOnFront(opening);
    });
    addAction(alert, "TXT_LATER", AlertActionStyle::defaultStyle, [] {
        auto& d = plat::rt::UserDefaults::standard();
        // The cast is needed because std::chrono::seconds takes no floating-point count: 86400.0
        // becomes 86400 whole seconds.
        d.setDate(Dates::today() + std::chrono::seconds(static_cast<long long>(kAskAgainDelay)), kNextAskDateKey);
        d.synchronize();
    });
    addAction(alert, "TXT_NEVER", AlertActionStyle::cancel, [] {
        auto& d = plat::rt::UserDefaults::standard();
        // The same key that finishImport sets, so afterwards a refusal and a completed takeover
        // look alike.
        d.setBool(true, kExportDoneKey);
        d.synchronize();
    });
    presentOnFront(alert);
}

void KITAppFreeToProExportManager::openFreeEdition() {
    // Noted before the link is opened, so the answering link finds the time already set.
    freeEditionOpenedAt_ = plat::rt::MainQueue::shared().now();
    open(kExportToProLink);
}

void KITAppFreeToProExportManager::startImportFromFreeApp() {
    KIT_ASSERT_MAIN_THREAD();
    if (importInProgress_) {
        // The same pasteboard must not be read twice.
        APPLOG_INFO("a takeover import runs already; the link is ignored");
        return;
    }
    const double now = plat::rt::MainQueue::shared().now();
    // The limit is inclusive: with the other edition opened at 1000, a link at 1600 is 600 seconds
    // old and starts the import directly, while one at 1601 brings up the question.
    const bool requested = freeEditionOpenedAt_ && now - *freeEditionOpenedAt_ <= kRequestedImportWindow;
    // One opening covers one link. A second link asks even within the window, and a late one
    // clears the old time as well.
    freeEditionOpenedAt_.reset();
    if (requested) {
        beginListsImport();
        return;
    }
    // Any web page or program can send the link: the person decides whether the pasteboard is read.
    auto self = shared_from_this();
    auto alert = question("TXT_INFO", "TXT_FREETOPRO_INFO");
    addAction(alert, "TXT_YES", AlertActionStyle::defaultStyle, [self] { self->beginListsImport(); });
    addAction(alert, "TXT_NO", AlertActionStyle::cancel);
    presentOnFront(alert);
}

void KITAppFreeToProExportManager::beginListsImport() {
    // Checked again because another import may have begun while the question was on screen.
    if (importInProgress_) return;
    auto root = firstSceneRootViewController();
    if (!root) return;
    // Set before the delay, not at the read, so that a link arriving in that half second is turned
    // away.
    importInProgress_ = true;
    plat::ui::ProgressDisplay::show(root->view(), true, localizedString("TXT_IMPORTING_LISTS"));
    auto self = shared_from_this();
    plat::rt::MainQueue::shared().after(kReadDelay, [self] { self->importFromPasteboard(); });
}

void KITAppFreeToProExportManager::importFromPasteboard() {
    KIT_ASSERT_MAIN_THREAD();
    auto root = firstSceneRootViewController();
    if (!root) {
        // Nothing read; the flag must not keep the question and the settings row away for good.
        importInProgress_ = false;
        return;
    }
    auto& board = Pasteboard::general();
    // A working copy: entries are taken out of it below, and the pasteboard itself stays unchanged
    // until setItems.
    std::vector<Pasteboard::Item> items = board.items();
    // Drops an inventory left from an earlier read, so the later question cannot offer old data.
    repoData_.reset();
    std::int64_t count = 0;
    std::size_t imported = 0;  // lists that came in
    bool took = false;
    for (auto& item : items) {
        // The header has no increment because erase already returns the next entry. `type` and
        // `bytes` point into the current entry and must not be used once it is erased.
        for (auto it = item.begin(); it != item.end();) {
            const std::string& type = it->first;
            if (type == kListsType) {
                // Counts lists found, while `imported` counts lists decoded. With three lists, one
                // of them unreadable, they end at 3 and 2: the store is saved and the message is
                // given 2. The unreadable one leaves the pasteboard too.
                ++count;
                const Bytes* bytes = Pasteboard::dataOf(it->second);
                if (auto result = bytes ? KITSyncManager::shared()->decodeListArchive(*bytes) : std::nullopt) {
                    commitPendingNames(*result);
                    ++imported;
                } else {
                    APPLOG_INFO("a list of the free edition could not be read; skipped");
                }
            } else if (type == kRepoType) {
                if (const Bytes* bytes = Pasteboard::dataOf(it->second)) repoData_ = *bytes;
            } else {
                ++it;
                continue;
            }
            // Read once: a later link must not bring the same lists in again.
            it = item.erase(it);
            took = true;
        }
    }
    // Written back only when something was taken; entries of other types stay in the items.
    if (took) board.setItems(std::move(items));

    finishImport(root);
    if (count > 0) saveStore();
    if (imported > 0) announceListsChanged();
    // Lists that could not be read must not be reported as imported.
    showImportFinishedAlert(static_cast<std::int64_t>(imported));
    plat::rt::UserDefaults::standard().synchronize();
}

void KITAppFreeToProExportManager::finishImport(const std::shared_ptr<plat::ui::ViewController>& root) {
    // Cleared before the notification, so an observer asking canImportFromFreeApp is not told that
    // an import is still running.
    importInProgress_ = false;
    if (root) plat::ui::ProgressDisplay::hide(root->view(), true);
    plat::rt::NotificationCenter::defaultCenter().post(KITFreeToProImportFinished, shared_from_this());
    // Not flushed here: both import paths call synchronize as their last step.
    plat::rt::UserDefaults::standard().setBool(true, kExportDoneKey);
}

void KITAppFreeToProExportManager::showImportFinishedAlert(std::int64_t count) {
    KIT_ASSERT_MAIN_THREAD();
    // The kept inventory decides first, whatever the count: no lists but an inventory still brings
    // the question. Without one, a count of 2 gives the finished message and 0 the one that
    // nothing was imported.
    if (!repoData_) {
        showAlert(localizedString("TXT_INFO"),
                  localizedString(count > 0 ? "TXT_FREETOPRO_IMPORTING_FINISHED"
                                            : "TXT_FREETOPRO_IMPORTING_FINISHED_NOTHING_IMPORTED"));
        return;
    }
    auto self = shared_from_this();
    auto alert = question("TXT_INFO", "TXT_FREETOPRO_IMPORTING_FINISHED_ALSO_IMPORT_INVENTORY");
    addAction(alert, "TXT_YES", AlertActionStyle::defaultStyle, [self] { self->startInventoryImport(); });
    // "No" leaves the bytes in repoData_ until the next pasteboard read resets them.
    addAction(alert, "TXT_NO", AlertActionStyle::cancel);
    presentOnRoot(alert);
}

void KITAppFreeToProExportManager::startInventoryImport() {
    KIT_ASSERT_MAIN_THREAD();
    // Both can have changed while the question was open: the bytes may be used up, or another
    // import may be running.
    if (!repoData_ || importInProgress_) return;
    auto root = firstSceneRootViewController();
    if (!root) return;
    importInProgress_ = true;
    plat::ui::ProgressDisplay::show(root->view(), true, localizedString("TXT_IMPORTING_INVENTORYLIST"));
    auto self = shared_from_this();
    // The root travels along so that the progress is hidden on the same view that showed it.
    plat::rt::MainQueue::shared().after(kReadDelay, [self, root] { self->importInventoryFromRepo(root); });
}

void KITAppFreeToProExportManager::importInventoryFromRepo(const std::shared_ptr<plat::ui::ViewController>& root) {
    KIT_ASSERT_MAIN_THREAD();
    if (!repoData_) {
        // Another read took the inventory meanwhile: the progress must not stay up.
        importInProgress_ = false;
        if (root) plat::ui::ProgressDisplay::hide(root->view(), true);
        return;
    }
    // Moves the bytes out before decoding, so the member is empty even when decoding fails and the
    // same inventory cannot come in twice.
    const Bytes data = *std::exchange(repoData_, std::nullopt);
    auto result = KITSyncManager::shared()->decodeListArchive(data);
    if (result) {
        commitPendingNames(*result);
        // The list only carried the inventory in; its categories and items stay.
        if (result->packlist) HolidayListDAO::deleteList(result->packlist);
    } else {
        APPLOG_INFO("the inventory of the free edition could not be read; nothing was imported");
    }
    finishImport(root);
    // Also writes the deletion of the carrier list; the announcement follows, so it goes out after
    // the save attempt.
    saveStore();
    if (result) announceListsChanged();
    plat::rt::UserDefaults::standard().synchronize();
}

void KITAppFreeToProExportManager::offerExportToProApp() {
    KIT_ASSERT_MAIN_THREAD();
    if (!canOpen(kImportFromFreeLink)) return;
    auto root = firstSceneRootViewController();
    if (!root) return;
    if (root->presentedViewController()) {
        auto self = shared_from_this();
        // Starts over from the top instead of only presenting later, so the link, the root and
        // whether there are lists are looked at afresh.
        plat::rt::MainQueue::shared().after(kRetryDelay, [self] { self->offerExportToProApp(); });
        return;
    }
    std::shared_ptr<KITAlertController> alert;
    // Without lists exportToProApp does not run: OK just opens the other edition and the
    // pasteboard is left alone.
    if (HolidayListDAO::fetchAllLists().empty()) {
        alert = question(std::nullopt, "TXT_FREETOPRO_NOLISTS_INFO");
        addAction(alert, "TXT_OK", AlertActionStyle::cancel, [] { open(kImportFromFreeLink); });
    } else {
        auto self = shared_from_this();
        alert = question(std::nullopt, "TXT_FREETOPRO_INFO_FREE_APP");
        addAction(alert, "TXT_YES", AlertActionStyle::defaultStyle, [self] { self->exportToProApp(); });
        addAction(alert, "TXT_NO", AlertActionStyle::cancel);
    }
    root->present(alert, true);
}

void KITAppFreeToProExportManager::exportToProApp() {
    KIT_ASSERT_MAIN_THREAD();
    std::vector<Pasteboard::Item> items;
    // Runs before the inventory list is created below, so that helper list is not sent as an
    // ordinary one. A list that cannot be archived is left out and the others still go.
    for (const HolidayListPtr& list : HolidayListDAO::fetchAllLists())
        if (auto bytes = listArchive(list)) items.push_back({{kListsType, std::move(*bytes)}});

    // A temporary list that carries the inventory, so the same archive format serves both and the
    // receiver decodes it like any other list.
    if (HolidayListPtr all = HolidayListDAO::createList()) {
        all->setName(std::string(kInventoryListName));
        all->setCreationDate(Dates::today());
        all->setLastEditDate(Dates::today());
        for (const KITCategoryPtr& category : CategoryDAO::fetchAllCategories()) {
            all->addSelectedCategoriesObject(category);
            // An item whose shouldBeSaved is unset counts as removed and stays behind. Its
            // category has been added already, so a category without items still travels.
            for (const auto& entry : category->entries())
                // A removed item must not travel: read back it would take a kept item of its name out.
                if (entry && entry->shouldBeSaved().value_or(false)) all->addSelectedEntriesObject(entry);
        }
        if (auto bytes = listArchive(all)) items.push_back({{kRepoType, std::move(*bytes)}});
        // Deleted only after archiving, which needs the filled list, and also when archiving
        // failed, so that it does not stay among the person's lists.
        HolidayListDAO::deleteList(all);
    } else {
        APPLOG_ERROR("the inventory list for the takeover could not be made");
    }
    // The pasteboard must be filled before the link opens the other edition, which reads it in
    // response.
    Pasteboard::general().setItems(std::move(items));
    open(kImportFromFreeLink);
}

void KITAppFreeToProExportManager::presentOnFront(const std::shared_ptr<plat::ui::AlertController>& alert) {
    KITImportLinkHelper::presentQuestion(alert);
}

void KITAppFreeToProExportManager::presentOnRoot(const std::shared_ptr<plat::ui::AlertController>& alert) {
    // Looked up anew on every try; if the root has gone meanwhile, the alert is dropped.
    auto root = firstSceneRootViewController();
    if (!root) return;
    // Refused while the root presents something: wait for it instead of losing the question.
    if (root->presentedViewController()) {
        // The waiting block holds the alert, which nothing else may own between two tries.
        plat::rt::MainQueue::shared().after(kRetryDelay, [alert] { presentOnRoot(alert); });
        return;
    }
    root->present(alert, true);
}
