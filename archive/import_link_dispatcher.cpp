#include "archive/import_link_dispatcher.h"

#include <filesystem>
#include <functional>
#include <memory>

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

// Reads a received file (up to 256 MB) off the main thread under the activity display of the front
// screen; `done` hears the result on the main thread once the display is hidden.
void readReceivedFileOffMainThread(const std::string& path, ReceivedFileDone done) {
    auto root = firstSceneRootViewController();
    std::shared_ptr<plat::ui::View> view = root ? root->view() : nullptr;
    if (view) plat::ui::ProgressDisplay::show(view, true, "");
    plat::rt::dispatchGlobal([path, view = std::move(view), done = std::move(done)]() mutable {
        struct Read {
            ReceivedBytes data;
            std::string error;
            KITFileRefusal why = KITFileRefusal::unreadable;
        };
        auto read = std::make_shared<Read>();
        read->data = KITImportLinkDispatcher::readReceivedFile(path, &read->error);
        if (!read->data) read->why = refusalOfUnreadFile(path);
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
    if (url.ends_with("kit") || url.ends_with("kit3")) {
        askListFile(url);
    } else if (url.ends_with("kiti") || url.ends_with("kitl")) {
        // The question comes once the file is read.
        readReceivedFileOffMainThread(
            url, [url, delegate = delegate](ReceivedBytes data, const std::string& error, KITFileRefusal why) {
                if (!data) {
                    APPLOG_ERROR("error: {}", error);
                    showFileRefusedAlert(why);
                    return;
                }
                if (url.ends_with("kiti"))
                    confirmImportListImages(*data, delegate);
                else
                    confirmImportLists(*data, delegate);
            });
    } else if (url.ends_with("csv")) {
        CsvImportManager::shared().offerImport(url);
    } else {
        logUnsupported(url);
        // A file of another kind dropped on the page reaches the app too: the person hears why nothing
        // happens.
        if (url.starts_with("/")) showFileRefusedAlert(KITFileRefusal::notListFile);
    }
}

void KITImportLinkDispatcher::askListFile(const std::string& path) {
    // The question comes once the file is read; one that cannot be read is said instead.
    auto handler = shared_from_this();
    readReceivedFileOffMainThread(path,
                                  [path, handler](ReceivedBytes data, const std::string& error, KITFileRefusal why) {
                                      if (!data) {
                                          APPLOG_DEBUG("the list file is not read: {}", error);
                                          showFileRefusedAlert(why);
                                          if (auto d = handler->delegate.lock()) d->postNewKitlistLinkReceived();
                                          return;
                                      }
                                      askListFileQuestion(path, handler);
                                  });
}

void KITImportLinkDispatcher::askListFileQuestion(const std::string& path,
                                                  const std::shared_ptr<KITImportLinkHelper>& handler) {
    const bool inventory = path.find(kInventoryListName) != std::string::npos;
    auto alert = KITAlertController::alertControllerWithTitle(
        localizedString(inventory ? "TXT_INVENTORY_LIST" : "TXT_PACKLIST_URL_IMPORT_TITLE"),
        localizedString(inventory ? "TXT_INVENTORYLIST_URL_IMPORT_TEXT" : "TXT_PACKLIST_URL_IMPORT_TEXT"),
        plat::ui::AlertStyle::alert);
    // The question keeps the handler; its delegate is looked up when the answer comes.
    alert->addAction(
        plat::ui::AlertAction::create(localizedString("TXT_YES"), plat::ui::AlertActionStyle::defaultStyle,
                                      [path, handler](plat::ui::AlertAction&) { importListFile(path, handler); }));
    alert->addAction(plat::ui::AlertAction::create(localizedString("TXT_NO"), plat::ui::AlertActionStyle::cancel,
                                                   [handler](plat::ui::AlertAction&) {
                                                       if (auto d = handler->delegate.lock())
                                                           d->postNewKitlistLinkReceived();
                                                   }));
    presentQuestion(alert);
}

void KITImportLinkDispatcher::importListFile(const std::string& path,
                                             const std::shared_ptr<KITImportLinkHelper>& handler) {
    // Reading and parsing the file run off the main thread under the activity display; the main
    // thread only reads the parsed list into the store. The display shows until the import has
    // ended either way.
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
    auto done = [path, view, handler](std::optional<KITPackListImportResult> result, KITFileRefusal why) {
        auto tellScreen = [&handler] {
            if (handler)
                if (auto d = handler->delegate.lock()) d->postNewKitlistLinkReceived();
        };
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
    KITSyncManager::readListFileOffMainThread(std::move(read), std::move(done));
}
