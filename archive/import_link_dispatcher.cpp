#include "archive/import_link_dispatcher.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <span>

#include "archive/archive_files.h"
#include "foundation/extension_services.h"
#include "foundation/localization.h"
#include "foundation/ui/alerts.h"
#include "foundation/ui/scene_root.h"
#include "model/core_data_helper.h"
#include "model/holiday_list.h"
#include "model/holiday_list_dao.h"
#include "model/sync_services.h"
#include "platform/runtime/global_queue.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/ui/progress_display.h"
#include "platform/ui/view_controller.h"

namespace {

constexpr std::string_view kScheme = "kitlistpro";
constexpr std::string_view kSchemeSeparator = "://";
constexpr std::string_view kPacklistCommand = "packlist?";
constexpr std::string_view kOpenPacklistCommand = "openpacklist?";

void logUnsupported(const std::string& text) { APPLOG_INFO("unsupported file from url: {}", text); }

// A received file that could not be read: too large when it is a regular file over the cap.
KITFileRefusal refusalOfUnreadFile(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path, ec);
    if (!ec && std::filesystem::is_regular_file(status) &&
        std::filesystem::file_size(path, ec) > KITImportLinkDispatcher::kMaxReceivedFileBytes && !ec)
        return KITFileRefusal::tooLarge;
    return KITFileRefusal::unreadable;
}

using ReceivedBytes = std::optional<std::vector<std::uint8_t>>;
// Main thread: the bytes of a received file, or none with the reason and why in the user's words.
using ReceivedFileDone = std::function<void(ReceivedBytes data, const std::string& error, KITFileRefusal why)>;
// Any thread: why the bytes read hold nothing the file's question would import; none when they do.
using ReceivedFileCheck = std::optional<KITFileRefusal> (*)(std::span<const std::uint8_t> bytes);

// Reads a received file (up to 256 MB) off the main thread under the activity display of the front
// screen and checks what it holds there; `done` hears the result on the main thread once the display
// is hidden: a file the check refuses comes as none, with why.
void readReceivedFileOffMainThread(const std::string& path, ReceivedFileCheck check, ReceivedFileDone done) {
    auto root = firstSceneRootViewController();
    std::shared_ptr<plat::ui::View> view = root ? root->view() : nullptr;
    if (view) plat::ui::ProgressDisplay::show(view, true, "");
    plat::rt::dispatchGlobal([path, check, view = std::move(view), done = std::move(done)]() mutable {
        struct Read {
            ReceivedBytes data;
            std::string error;
            KITFileRefusal why = KITFileRefusal::unreadable;
        };
        auto read = std::make_shared<Read>();
        read->data = KITImportLinkDispatcher::readReceivedFile(path, &read->error);
        if (!read->data) read->why = refusalOfUnreadFile(path);
        if (read->data)
            if (auto refused = check(*read->data)) {
                read->data.reset();
                read->error = path + " holds nothing to import";
                read->why = *refused;
            }
        // The captures move on: the view and the caller's objects are let go on the main thread.
        plat::rt::MainQueue::shared().postFromAnyThread(
            [view = std::move(view), done = std::move(done), read = std::move(read)] {
                if (view) plat::ui::ProgressDisplay::hide(view, true);
                done(std::move(read->data), read->error, read->why);
            });
    });
}

}  // namespace

std::optional<std::vector<std::uint8_t>> KITImportLinkDispatcher::readReceivedFile(const std::string& path,
                                                                                   std::string* error) {
    auto fail = [error](std::string why) -> std::optional<std::vector<std::uint8_t>> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    if (path.empty() || !std::filesystem::path(path).is_absolute()) return fail(path + " is no absolute path");
    auto bytes = KITArchiveFiles::readRegularFile(path, kMaxReceivedFileBytes);
    if (!bytes) return fail(path + " is no readable file of at most 256 MB");
    return bytes;
}

void KITImportLinkDispatcher::handleURL(const std::string& url) {
    APPLOG_DEBUG("handle url {}", url);
    const bool hasScheme = url.find(kSchemeSeparator) != std::string::npos;
    std::string_view link = url;
    if (hasScheme && link.starts_with(kScheme))
        link = link.substr(link.find(kSchemeSeparator) + kSchemeSeparator.size());
    if (link.starts_with(kPacklistCommand)) return;
    if (link.starts_with(kOpenPacklistCommand)) {
        if (auto d = delegate.lock()) d->openPacklistNamed(std::string(link.substr(kOpenPacklistCommand.size())));
        return;
    }
    // Links and files share one text: whatever still reads as a link is never opened as a file.
    if (hasScheme) {
        logUnsupported(url);
        return;
    }
    // Endings count without regard to case, as in the picker: "A.KIT3" is a list file.
    const KITReceivedFileKind kind = receivedFileKind(url);
    if (kind == KITReceivedFileKind::listFile) {
        askListFile(url);
    } else if (kind == KITReceivedFileKind::listImages || kind == KITReceivedFileKind::allLists) {
        // The question comes once the file is read and found to hold what it would import.
        const ReceivedFileCheck check = kind == KITReceivedFileKind::listImages ? &KITSyncManager::listImagesRefusal
                                                                                : &KITSyncManager::listsArchiveRefusal;
        readReceivedFileOffMainThread(
            url, check, [kind, delegate = delegate](ReceivedBytes data, const std::string& error, KITFileRefusal why) {
                if (!data) {
                    APPLOG_ERROR("error: {}", error);
                    showFileRefusedAlert(why);
                    return;
                }
                if (kind == KITReceivedFileKind::listImages)
                    confirmImportListImages(*data, delegate);
                else
                    confirmImportLists(*data, delegate);
            });
    } else if (kind == KITReceivedFileKind::itemTable) {
        CsvImportManager::shared().offerImport(url);
    } else {
        logUnsupported(url);
        // A file of another kind dropped on the page reaches the app too: the person hears why nothing
        // happens.
        if (url.starts_with("/")) showFileRefusedAlert(KITFileRefusal::notListFile);
    }
}

void KITImportLinkDispatcher::askListFile(const std::string& path) {
    // The file is read and opened off the main thread under the activity display first: its question
    // comes once the list inside is known (the inventory's asks as such, whatever the file is called),
    // and one that cannot be read or holds no list is said instead. Yes reads the list that was asked
    // about into the store.
    auto handler = shared_from_this();
    auto root = firstSceneRootViewController();
    std::shared_ptr<plat::ui::View> view = root ? root->view() : nullptr;
    if (view) plat::ui::ProgressDisplay::show(view, true, "");
    auto read = [path](KITFileRefusal& why) {
        std::string error;
        auto data = readReceivedFile(path, &error);
        if (!data) {
            APPLOG_DEBUG("the list file is not read: {}", error);
            why = refusalOfUnreadFile(path);
        }
        return data;
    };
    auto tellScreen = [handler] {
        if (auto d = handler->delegate.lock()) d->postNewKitlistLinkReceived();
    };
    auto ask = [view, tellScreen](bool inventory, std::function<void()> import) {
        if (view) plat::ui::ProgressDisplay::hide(view, true);
        askListFileQuestion(inventory, std::move(import), tellScreen);
    };
    auto done = [path, view, tellScreen](std::optional<KITPackListImportResult> result, KITFileRefusal why) {
        if (!result) {
            if (view) plat::ui::ProgressDisplay::hide(view, true);
            APPLOG_ERROR("the list file {} is refused", path);
            showFileRefusedAlert(why);
            tellScreen();
            return;
        }
        // Nobody ever sees the inventory's pseudo list: it goes, amount rows and all; its items stay.
        KITSyncManager::keepImportedList(result->packlist);
        if (view) plat::ui::ProgressDisplay::hide(view, true);
        KITWormholeManager::shared()->sendPacklistsChanged();
        // The imported list may be the next trip or the last edited one: the widget's tile follows.
        KITWormholeManager::shared()->sendMostCurrentPacklistDates();
        KITDataManager::shared()->updateSpotlightIndex();
        plat::rt::MainQueue::shared().async([] { KITDataManager::shared()->updateShortcutItemsOnMainActor(); });
        tellScreen();
    };
    KITSyncManager::readListFileOffMainThread(std::move(read), std::move(done), std::move(ask));
}

void KITImportLinkDispatcher::askListFileQuestion(bool inventory, std::function<void()> import,
                                                  std::function<void()> declined) {
    auto alert = KITAlertController::alertControllerWithTitle(
        localizedString(inventory ? "TXT_INVENTORY_LIST" : "TXT_PACKLIST_URL_IMPORT_TITLE"),
        localizedString(inventory ? "TXT_INVENTORYLIST_URL_IMPORT_TEXT" : "TXT_PACKLIST_URL_IMPORT_TEXT"),
        plat::ui::AlertStyle::alert);
    // The question keeps what was read; the handler's delegate is looked up when the answer comes.
    alert->addAction(plat::ui::AlertAction::create(localizedString("TXT_YES"), plat::ui::AlertActionStyle::defaultStyle,
                                                   [import](plat::ui::AlertAction&) {
                                                       auto root = firstSceneRootViewController();
                                                       if (root)
                                                           plat::ui::ProgressDisplay::show(root->view(), true, "");
                                                       import();
                                                   }));
    alert->addAction(plat::ui::AlertAction::create(localizedString("TXT_NO"), plat::ui::AlertActionStyle::cancel,
                                                   [declined](plat::ui::AlertAction&) { declined(); }));
    presentQuestion(alert);
}
