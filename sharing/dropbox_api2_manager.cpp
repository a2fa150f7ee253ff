/*
 * Works with the Dropbox folder: lists it into records, imports or deletes the files a record
 * points to, and uploads lists with their photos. An export runs from exportList, perhaps through
 * the clash dialog, to uploadListCollecting and uploadFileCollecting, and then through
 * finishListUploadCollecting to a second upload for the photos. Steps that need the service call
 * authorizedClient afresh, so setClientProvider has to come first. A KITDropboxTransfers object,
 * when given, ties the steps of one import or export together so that it can be given up between
 * or during them. The provider and the kept transfers have no lock and rely on the main thread.
 */
#include "sharing/dropbox_api2_manager.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "foundation/date_utils.h"
#include "foundation/localization.h"
#include "foundation/settings_manager.h"
#include "foundation/ui/alerts.h"
#include "foundation/ui/scene_root.h"
#include "model/core_data_helper.h"
#include "model/shared_utils.h"
#include "platform/runtime/invariant.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/service_check.h"
#include "platform/support/utf8.h"
#include "platform/text/text.h"

namespace {

using plat::services::FileHostingDeletion;
using plat::services::FileHostingDownload;
using plat::services::FileHostingEntry;
using plat::services::FileHostingError;
using plat::services::FileHostingListing;
using plat::services::FileHostingOutcome;

// A legacy list file's name: "packlist", one further character, the JSON text, ".kit".
constexpr std::string_view kLegacyNamePrefix = "packlist";
// Counted rather than matched as text, because the extension is compared lower-cased and ".KIT"
// must be cut off as well.
constexpr std::size_t kLegacyTailLength = 4;
constexpr std::string_view kEscapedColon = "0x3A";
constexpr std::string_view kPhotoFileEnding = ".kiti";
constexpr std::string_view kListFileEnding = ".kit3";
// In a list file's base name the first occurrence ends the escaped list name; recordMatchesList
// cuts there.
constexpr std::string_view kBaseNameSeparator = " _ ";

// A static inside the function is constructed on first use, so a provider may be set even during
// static initialisation. It is handed out by reference so that setClientProvider can replace it.
KITDropboxAPI2Manager::ClientProvider& clientProvider() {
    static KITDropboxAPI2Manager::ClientProvider provider;
    return provider;
}

// The extension of the path's last component, lower-cased; empty when it has none.
std::string lowerExtension(std::string_view path) {
    std::size_t slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = last.rfind('.');
    // A leading dot is part of the name, not the start of an extension: "/.kit3" yields an empty
    // string, "/a.b.KIT3" yields "kit3".
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string ext(last.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// Replaces each occurrence from left to right and steps over the text just inserted, so a
// replacement is not searched again: "a0x3Ab0x3A" becomes "a:b:". `what` must not be empty, since
// an empty text is found at each position and the loop would not end.
void replaceInPlace(std::string& text, std::string_view what, std::string_view with) {
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
        text.replace(at, what.size(), with);
}

std::string errorDescription(const KITDropboxAPI2Manager::Error& error) {
    if (!error) return "no error";
    // Gives "kind (summary)" with the message on a second line; the brackets are left out when the
    // summary is empty.
    return std::string(plat::services::toString(error->kind)) +
           (error->error_summary.empty() ? "" : " (" + error->error_summary + ")") + "\n" + error->message;
}

std::string describe(const std::vector<KITJsonPackList>& records) {
    std::string text = "(";
    for (std::size_t i = 0; i < records.size(); ++i) text += (i ? ", " : "") + records[i].description();
    return text + ")";
}

void logProgress(std::int64_t written, std::int64_t totalWritten, std::int64_t expected) {
    APPLOG_DEBUG("{}\n{}\n{}", written, totalWritten, expected);
}

// Called without an error it shows the general text, the fallback of errorTextKey.
void showReachError(const KITDropboxAPI2Manager::Error& error = std::nullopt) {
    showAlert(localizedString("TXT_DROPBOX"), localizedString(KITDropboxAPI2Manager::errorTextKey(error)));
}

// The record of a legacy ".kit" entry; none when the entry is to be skipped.
std::optional<KITJsonPackList> legacyRecord(const FileHostingEntry& entry) {
    const std::string& fileName = entry.name;
    // Starts as discarded so that a name too short to parse takes the same path below as broken
    // JSON.
    nlohmann::json parsed = nlohmann::json::value_t::discarded;
    // A name too short to hold the head and ".kit" reads like broken JSON.
    // The character after "packlist" may take more than one byte.
    std::size_t head = kLegacyNamePrefix.size();
    // Moves `head` past one whole character, one to four bytes in UTF-8. A fixed step of one byte
    // could leave the rest of that character in front of the JSON and make it unreadable.
    if (head < fileName.size()) plat::support::utf8::decode(fileName, head);
    if (fileName.size() >= head + kLegacyTailLength) {
        // For packlist-{"name"0x3A"Sea"}.kit `head` is 9, the colon is put back, and the last four
        // bytes go, which leaves {"name":"Sea"} for the parser.
        std::string text = fileName.substr(head);
        replaceInPlace(text, kEscapedColon, ":");
        text.resize(text.size() - kLegacyTailLength);
        // The last argument turns exceptions off; a syntax error comes back as a discarded value,
        // which is tested next.
        parsed = nlohmann::json::parse(text, nullptr, false);
    }
    // Only an object or an array is JSON text in its own right; a bare value counts as unreadable.
    if (parsed.is_discarded() || !(parsed.is_object() || parsed.is_array())) {
        // An unreadable file still gets a record, named after the whole file name, so it appears
        // in the listing and can be deleted there.
        KITJsonPackList record;
        record.name = fileName;
        return record;
    }
    // An array is valid JSON but holds no list's dictionary, so the entry is left out instead of
    // being shown under its file name.
    if (!parsed.is_object()) return std::nullopt;
    APPLOG_DEBUG("parsed JSON response:\n {}", parsed.dump());
    KITJsonPackList record = KITJsonPackList::fromDictionary(parsed, entry.client_modified);
    // A legacy inventory is left out whatever the caller asked for; includeInventory only affects
    // ".kit3" files.
    if (record.name == KITDropboxAPI2Manager::kInventoryListName) return std::nullopt;
    return record;
}

}  // namespace

// Picks the alert text from the error's kind. Only a route error with status 409 counts as a
// conflict, and only a transport error flagged connectionLost as a lost connection. Other cases,
// including no error at all, end at the general text.
const char* KITDropboxAPI2Manager::errorTextKey(const Error& error) {
    KIT_ASSERT_MAIN_THREAD();
    using Kind = plat::services::FileHostingError::Kind;
    if (error && error->kind == Kind::tooLarge) return "TXT_DROPBOX_FILE_TOO_LARGE";
    if (error && error->kind == Kind::route && error->status == 409) return "TXT_DROPBOX_FILE_CONFLICT";
    if (error && error->kind == Kind::rateLimited) return "TXT_DROPBOX_RATE_LIMITED";
    if (error && error->kind == Kind::server) return "TXT_DROPBOX_UNAVAILABLE";
    if (error && error->kind == Kind::badResponse) return "TXT_DROPBOX_DAMAGED_ANSWER";
    if (error && error->kind == Kind::transport && error->connectionLost) return "TXT_DROPBOX_CONNECTION_LOST";
    return "TXT_ERROR_WHILE_TRY_TO_REACH_DROPBOX";
}

// Callbacks in this code reach the manager through here instead of capturing `this`, so they hold
// no pointer to it.
KITDropboxAPI2Manager& KITDropboxAPI2Manager::shared() {
    KIT_ASSERT_MAIN_THREAD();
    static KITDropboxAPI2Manager manager;
    return manager;
}

// An empty function is accepted and counts as no provider, both for hasClientProvider and for
// authorizedClient.
void KITDropboxAPI2Manager::setClientProvider(ClientProvider provider) {
    KIT_ASSERT_MAIN_THREAD();
    clientProvider() = std::move(provider);
}
bool KITDropboxAPI2Manager::hasClientProvider() {
    KIT_ASSERT_MAIN_THREAD();
    return static_cast<bool>(clientProvider());
}

// Returns a client that can be used right now, or null. A missing provider is also reported as a
// missing service; a null client, one that is shut down or one without a token gives null quietly.
// Callers ask again before each request, so a logout between two steps is noticed.
std::shared_ptr<KITDropboxAPI2Manager::Client> KITDropboxAPI2Manager::authorizedClient() {
    KIT_ASSERT_MAIN_THREAD();
    if (!clientProvider()) {
        plat::rt::reportMissingService("KITDropboxAPI2Manager::setClientProvider");
        return nullptr;
    }
    // The first call fetches the stored function, the second one runs it.
    std::shared_ptr<Client> client = clientProvider()();
    if (!client || client->isShutDown() || !client->hasAccessToken()) return nullptr;
    return client;
}

// Without a client the completion runs at once with neither lists nor an error, so callers must
// tell three outcomes apart: lists, an error, or neither.
void KITDropboxAPI2Manager::listPackLists(bool includeInventory, ListsCompletion completion) {
    KIT_ASSERT_MAIN_THREAD();
    std::shared_ptr<Client> client = authorizedClient();
    if (!client) {
        completion(std::nullopt, std::nullopt);
        return;
    }
    // Every page before any record: a folder larger than a page loses no list, and one failing page
    // fails the listing.
    client->listWholeFolder("", [includeInventory, client, completion = std::move(completion)](
                                    FileHostingOutcome<FileHostingListing> response) mutable {
        // The callback holds its own reference to the client, which keeps the client alive until
        // the listing has answered. It moves the completion out and so can run only once.
        KITDropboxAPI2Manager::shared().parseListFolderResult(std::move(response), includeInventory, client,
                                                              std::move(completion));
    });
}

// Turns the folder's entries into records in three steps: build a record for each list file, sort
// the records by date, then attach the photo files by name. Photo files are collected on the way
// because an entry may come before or after the list it belongs to.
void KITDropboxAPI2Manager::parseListFolderResult(FileHostingOutcome<FileHostingListing> response,
                                                  bool includeInventory, const std::shared_ptr<Client>&,
                                                  ListsCompletion completion) {
    KIT_ASSERT_MAIN_THREAD();
    if (!response.result) {
        APPLOG_ERROR("{}", errorDescription(response.error));
        // Whatever went wrong, the caller learns of it: a failed listing never looks like an empty folder.
        completion(std::nullopt, response.error ? response.error : Error(FileHostingError{}));
        return;
    }
    const std::vector<FileHostingEntry>& entries = response.result->entries;
    for (const FileHostingEntry& entry : entries) {
        switch (entry.tag) {
            case FileHostingEntry::Tag::file: APPLOG_DEBUG("File data: {}", entry.description()); break;
            case FileHostingEntry::Tag::folder: APPLOG_DEBUG("Folder data: {}", entry.description()); break;
            case FileHostingEntry::Tag::deleted: APPLOG_DEBUG("Deleted data: {}", entry.description()); break;
        }
    }

    std::vector<KITJsonPackList> records;
    // The pointers refer to entries inside `response`, which this method owns until it returns,
    // and the entries are not changed in between.
    std::vector<const FileHostingEntry*> photoFiles;
    for (const FileHostingEntry& entry : entries) {
        // Only files with a display path can be used: the path gives the extension here and is
        // what a later download or deletion is addressed to.
        if (entry.tag != FileHostingEntry::Tag::file || !entry.path_display) continue;
        std::string extension = lowerExtension(*entry.path_display);
        std::optional<KITJsonPackList> record;
        if (extension == "kit") {
            if (!entry.name.starts_with(kLegacyNamePrefix)) continue;
            record = legacyRecord(entry);
        } else if (extension == "kit3") {
            record = KITJsonPackList::fromFileName(entry.name, entry.client_modified);
            if (!includeInventory && record->name == kInventoryListName) continue;
        } else if (extension == "kiti") {
            photoFiles.push_back(&entry);
            continue;
        } else {
            continue;
        }
        if (!record) continue;
        // Path, revision and size come from the folder entry, not from the file's name or JSON, so
        // both formats are filled in the same way.
        record->packlistPath = entry.path_display;
        record->rev = entry.rev;
        record->packlistSize = entry.size;
        records.push_back(std::move(*record));
    }
    APPLOG_DEBUG("found lists: {}", describe(records));

    // Newest export first, records without a date last, equal ones in folder order: dates none, 5,
    // 9 become 9, 5, none. Testing `a` first makes two undated records compare as equal, which the
    // sort needs for a consistent order. importInventoryList relies on the newest coming first.
    std::stable_sort(records.begin(), records.end(), [](const KITJsonPackList& a, const KITJsonPackList& b) {
        if (!a.exportDate) return false;
        return !b.exportDate || *a.exportDate > *b.exportDate;
    });
    APPLOG_DEBUG("sorted lists: {}", describe(records));
    APPLOG_DEBUG("List folder complete.");

    for (KITJsonPackList& record : records) {
        // Photos are matched by file name alone, so a record that has no such name keeps empty
        // photo fields.
        if (!record.fileNameWithoutExtension) continue;
        for (const FileHostingEntry* photo : photoFiles) {
            std::string name = photo->name;
            if (name.ends_with(kPhotoFileEnding)) replaceInPlace(name, kPhotoFileEnding, "");
            // With the ending removed, "Sea _ 1.kiti" belongs to the list file "Sea _ 1.kit3". The
            // first match wins and the search for this record stops.
            if (name == *record.fileNameWithoutExtension) {
                record.imagesFilePath = photo->path_display;
                record.imagesFileSize = photo->size;
                break;
            }
        }
    }
    completion(std::move(records), std::nullopt);
}

// Returns the handle by which the caller can cancel the download. With no client or no path there
// is nothing to start: the completion runs before this method returns, with neither a result nor
// an error, and the handle is empty.
plat::services::FileHostingTransfer KITDropboxAPI2Manager::downloadList(const KITJsonPackList& record,
                                                                        ImportCompletion completion) {
    KIT_ASSERT_MAIN_THREAD();
    std::shared_ptr<Client> client = authorizedClient();
    if (!client || !record.packlistPath) {
        completion(std::nullopt, std::nullopt);
        return {};
    }
    return client->download(
        *record.packlistPath, logProgress,
        [completion = std::move(completion)](FileHostingOutcome<FileHostingDownload> response) {
            if (!response.result) {
                APPLOG_ERROR("{}", errorDescription(response.error));
                completion(std::nullopt, response.error);
                return;
            }
            APPLOG_DEBUG("{}", response.result->metadata.description());
            // The decoder's answer is passed on without an error, so the caller has to test the
            // result itself as well as the error.
            completion(KITSyncManager::shared()->decodeListArchive(response.result->bytes), std::nullopt);
        },
        record.packlistSize);
}

// The completion carries only an error. Without a client it gets none and the handle returned is
// empty, so an inventory import then ends with the list alone.
plat::services::FileHostingTransfer KITDropboxAPI2Manager::downloadListImages(const std::string& path,
                                                                              std::optional<std::uint64_t> listedSize,
                                                                              ErrorCompletion completion) {
    KIT_ASSERT_MAIN_THREAD();
    std::shared_ptr<Client> client = authorizedClient();
    if (!client) {
        completion(std::nullopt);
        return {};
    }
    return client->download(
        path, logProgress,
        [completion = std::move(completion)](FileHostingOutcome<FileHostingDownload> response) {
            if (!response.result) {
                APPLOG_ERROR("{}", errorDescription(response.error));
                completion(response.error);
                return;
            }
            APPLOG_DEBUG("{}", response.result->metadata.description());
            KITSyncManager::shared()->restoreListImages(response.result->bytes);
            completion(std::nullopt);
        },
        listedSize);
}

// Finds the inventory among listed records, downloads it and, if it has a photo file, goes on to
// ask about the photos. Errors are shown here and also passed on, so the caller must not show them
// again. No inventory in the folder ends with neither a result nor an error.
void KITDropboxAPI2Manager::importInventoryList(Lists lists, Error error, ImportCompletion completion,
                                                Transfers transfers) {
    KIT_ASSERT_MAIN_THREAD();
    // When already given up, the completion is not called at all.
    if (transfers && transfers->cancelled()) return;
    if (error) {
        showReachError(error);
        completion(std::nullopt, std::move(error));
        return;
    }
    APPLOG_DEBUG("found lists: {}", lists ? describe(*lists) : std::string("(null)"));
    const KITJsonPackList* inventory = nullptr;
    if (lists) {
        // The listing is sorted newest first, so with two inventory files the later export is
        // taken.
        for (const KITJsonPackList& record : *lists) {
            if (record.name == kInventoryListName) {
                inventory = &record;
                break;
            }
        }
    }
    if (!inventory) {
        completion(std::nullopt, std::nullopt);
        return;
    }
    // `inventory` points into `lists`, which is gone once this method returns; the callback
    // therefore takes copies of the photo path and size.
    plat::services::FileHostingTransfer transfer =
        downloadList(*inventory, [imagesPath = inventory->imagesFilePath, imagesSize = inventory->imagesFileSize,
                                  transfers, completion = std::move(completion)](
                                     std::optional<KITPackListImportResult> result, Error downloadError) mutable {
            if (downloadError) {
                // The caller shows nothing of its own for an error: a failed download is told here.
                showReachError(downloadError);
                completion(std::nullopt, std::move(downloadError));
                return;
            }
            if (result && imagesPath) {
                KITDropboxAPI2Manager::shared().askForInventoryPhotos(std::move(*result), std::move(*imagesPath),
                                                                      imagesSize, std::move(completion), transfers);
                return;
            }
            completion(std::move(result), std::nullopt);
        });
    // If the import has been given up by now, keep() cancels the transfer on the spot.
    if (transfers) transfers->keep(std::move(transfer));
}

// Asks whether to fetch the photos of an inventory that is already decoded. From here on `result`
// is handed to the completion on each path, whether the photos are refused, fail, are given up or
// arrive.
void KITDropboxAPI2Manager::askForInventoryPhotos(KITPackListImportResult result, std::string imagesPath,
                                                  std::optional<std::uint64_t> imagesSize, ImportCompletion completion,
                                                  Transfers transfers) {
    // Given up once the list came in: it stays, without its photos.
    if (transfers && transfers->cancelled()) {
        completion(std::move(result), std::nullopt);
        return;
    }
    std::shared_ptr<plat::ui::ViewController> root = firstSceneRootViewController();
    if (!root) {
        // Nobody to ask: the inventory stays imported without its photos, and the caller still ends.
        APPLOG_INFO("No screen to ask whether the inventory's photos are imported; they are left out");
        completion(std::move(result), std::nullopt);
        return;
    }
    // While something else is on screen the method calls itself again after the delay with the
    // same arguments. Each round checks the cancellation and the root again, so waiting stops when
    // either changes.
    if (root->presentedViewController()) {
        APPLOG_DEBUG("We have to wait until presentedViewController is being closed");
        plat::rt::MainQueue::shared().after(
            kPresentRetryDelay, [result = std::move(result), imagesPath = std::move(imagesPath), imagesSize,
                                 completion = std::move(completion), transfers]() mutable {
                KITDropboxAPI2Manager::shared().askForInventoryPhotos(std::move(result), std::move(imagesPath),
                                                                      imagesSize, std::move(completion), transfers);
            });
        return;
    }
    auto alert = KITAlertController::alertControllerWithTitle(localizedString("TXT_IMPORT_FROM_DROPBOX"),
                                                              localizedString("TXT_IMPORT_FROM_DROPBOX_IMPORT_IMAGES"),
                                                              plat::ui::AlertStyle::alert);
    alert->addAction(plat::ui::AlertAction::create(
        localizedString("TXT_IMPORT_IMAGES"), plat::ui::AlertActionStyle::defaultStyle,
        [result, imagesPath, imagesSize, completion, transfers](plat::ui::AlertAction&) {
            // Whichever comes first, the photos' answer or the cancel, ends the import.
            auto ended = std::make_shared<bool>(false);
            // The completion may run inside this call, when there is no client. `ended` is then
            // already true and the cancel handler kept below does nothing.
            plat::services::FileHostingTransfer photos = KITDropboxAPI2Manager::shared().downloadListImages(
                imagesPath, imagesSize, [result, completion, ended](Error error) {
                    if (std::exchange(*ended, true)) return;
                    if (error) showReachError(error);
                    completion(result, std::move(error));
                });
            // If the import was given up while the question was on screen, keep() cancels this
            // download at once and runs the handler, so the import still ends with the list.
            if (transfers)
                transfers->keep(std::move(photos), [result, completion, ended] {
                    if (!std::exchange(*ended, true)) completion(result, std::nullopt);
                });
        }));
    alert->addAction(plat::ui::AlertAction::create(
        localizedString("TXT_NO_IMPORT_IMAGES"), plat::ui::AlertActionStyle::cancel,
        [result, completion](plat::ui::AlertAction&) { completion(result, std::nullopt); }));
    root->present(alert, true);
}

// Deletes the list file, then its photos, then refreshes the chooser, each step started by the
// answer to the one before. The answers are not examined: a failed or skipped deletion does not
// stop the chain, and the refresh runs at the end of each path.
void KITDropboxAPI2Manager::deleteListFile(const KITJsonPackList& record,
                                           std::weak_ptr<KITDropboxListFilesScreen> chooser) {
    KIT_ASSERT_MAIN_THREAD();
    // Holds the screen weakly, so a chooser closed in the meantime is not kept alive and the
    // refresh does nothing.
    auto refresh = [chooser = std::move(chooser)] {
        if (std::shared_ptr<KITDropboxListFilesScreen> screen = chooser.lock()) {
            screen->hideProgressHUD();
            screen->reloadTableData();
            screen->loadPackLists();
        }
    };
    // The photo path is copied because `record` is only a reference and may be gone when the first
    // deletion answers.
    auto deletePhotos = [imagesPath = record.imagesFilePath, refresh] {
        std::shared_ptr<Client> client = imagesPath ? authorizedClient() : nullptr;
        if (!client) {
            refresh();
            return;
        }
        client->deleteV2(*imagesPath, [refresh](FileHostingOutcome<FileHostingDeletion>) { refresh(); });
    };
    // A record without a list path skips straight to the photos, without asking for a client for
    // nothing.
    std::shared_ptr<Client> client = record.packlistPath ? authorizedClient() : nullptr;
    if (!client) {
        deletePhotos();
        return;
    }
    client->deleteV2(*record.packlistPath, [deletePhotos](FileHostingOutcome<FileHostingDeletion>) { deletePhotos(); });
}

// Only logs how the login ended. No result at all is ignored.
void KITDropboxAPI2Manager::authorizationCompletion(
    const std::optional<plat::services::FileHostingAuthorizationResult>& result) {
    KIT_ASSERT_MAIN_THREAD();
    if (!result) return;
    using Kind = plat::services::FileHostingAuthorizationResult::Kind;
    switch (result->kind) {
        case Kind::success: APPLOG_DEBUG("Success! User is logged into Dropbox."); break;
        case Kind::cancel: APPLOG_DEBUG("Authorization flow was manually canceled by user!"); break;
        case Kind::error: APPLOG_DEBUG("Error: {}", result->description); break;
    }
}

// ---- export ----

namespace {

// A missing date gives an empty string, which fills its place in the clash message.
std::string exportDateText(const std::optional<KITJsonPackList::Date>& date) {
    return date ? KITDateUtils::string(KITDateUtils::mediumDateTimeFormatter(), *date) : std::string();
}

// Deletes the paths one after the other, whatever each answers, then reports the export as done.
void deleteEach(std::vector<std::string> paths, std::size_t at, KITDropboxAPI2Manager::ExportCompletion completion) {
    // The end of the paths and a missing client lead to the same exit. For two paths the calls run
    // with `at` 0, 1 and 2, and the last one finds nothing left and completes. An empty vector
    // completes at once.
    std::shared_ptr<KITDropboxAPI2Manager::Client> client =
        at < paths.size() ? KITDropboxAPI2Manager::authorizedClient() : nullptr;
    if (!client) {
        completion(false, std::nullopt);
        return;
    }
    // A copy, because `paths` is moved into the callback in the same call and a reference into it
    // could be read after the move.
    const std::string path = paths[at];
    client->deleteV2(path, [paths = std::move(paths), at, completion = std::move(completion)](
                               FileHostingOutcome<FileHostingDeletion> answer) mutable {
        // The export itself is done; an old file left behind is only logged.
        if (answer.error) APPLOG_ERROR("old file {} not deleted: {}", paths[at], errorDescription(answer.error));
        deleteEach(std::move(paths), at + 1, std::move(completion));
    });
}

}  // namespace

// Decides whether a file in the folder is an earlier export of `list`. A non-empty original import
// name decides alone: if it differs, the record does not match even when the displayed names are
// equal.
bool KITDropboxAPI2Manager::recordMatchesList(const KITJsonPackList& record, const HolidayList& list) {
    KIT_ASSERT_MAIN_THREAD();
    const std::string localName = list.name().value_or("");
    if (record.originalImportName && !record.originalImportName->empty())
        return plat::text::canonicallyEqual(*record.originalImportName, list.trimmedName());
    // Missing names count as empty, so a record without a name matches a list without one.
    const std::string recordName = record.name.value_or("");
    if (plat::text::canonicallyEqual(recordName, localName)) return true;
    // The file name carries the name escaped (" _ ", ":" and "/" replaced), and so does the record
    // read back from it: compare with the list's name as the file name writes it.
    if (localName.empty()) return false;
    // From a base name such as "Sea-side _ 7" this keeps "Sea-side". Without a separator find
    // gives npos and the whole base name is kept.
    const std::string baseName = list.listFileBaseName();
    const std::string escaped = baseName.substr(0, baseName.find(kBaseNameSeparator));
    // If escaping changed nothing, the comparison above has already given the answer.
    return escaped != localName && plat::text::canonicallyEqual(recordName, escaped);
}

// Stops the kept transfers and tells their owners, once; a second call does nothing.
void KITDropboxTransfers::cancel() {
    KIT_ASSERT_MAIN_THREAD();
    if (cancelled_) return;
    // Set before any handler runs, so that work a handler starts is refused by keep() instead of
    // being stored.
    cancelled_ = true;
    // The entries are moved out first, so the loop runs over a vector that no handler can reach. A
    // moved-from vector has no guaranteed content, hence the clear.
    std::vector<Kept> kept = std::move(kept_);
    kept_.clear();
    for (Kept& each : kept) {
        each.transfer.cancel();
        if (each.onCancel) each.onCancel();
    }
}

// Takes charge of a transfer that has just started. When the work was given up before that, the
// transfer is cancelled right away and its handler run, so callers need no check of their own.
void KITDropboxTransfers::keep(plat::services::FileHostingTransfer transfer, std::function<void()> onCancel) {
    KIT_ASSERT_MAIN_THREAD();
    if (cancelled_) {
        transfer.cancel();
        if (onCancel) onCancel();
        return;
    }
    // A piece of work keeps a few transfers (a list's file and its photos); cancelling an ended one does nothing.
    kept_.push_back({std::move(transfer), std::move(onCancel)});
}

// Exports `list`, asking first when one of `lists` already holds it. The completion's arguments
// mean: (true, none) there is nothing to tell, as after a cancel; (false, none) the export is
// done; (false, error) it failed. Without `lists` no clash can be found and the upload starts
// directly.
void KITDropboxAPI2Manager::exportList(Lists lists, HolidayListPtr list, ExportCompletion completion,
                                       Transfers transfers) {
    KIT_ASSERT_MAIN_THREAD();
    if (transfers) {
        // Whatever step is under way when the export is given up (an upload, the overwrite's deletes),
        // its end is not told.
        completion = [transfers, completion = std::move(completion)](bool nothingToReport, Error error) {
            if (!transfers->cancelled()) completion(nothingToReport, std::move(error));
        };
        if (transfers->cancelled()) return;
    }
    if (!list) {
        completion(false, Error(FileHostingError{FileHostingError::Kind::badResponse, 0, {}, "No list to export"}));
        return;
    }
    if (lists) {
        // Only the first match is asked about. With the listing's order that is the most recent
        // export.
        for (const KITJsonPackList& record : *lists) {
            if (!recordMatchesList(record, *list)) continue;
            APPLOG_DEBUG("list already available");
            showClashDialog(record, std::move(list), std::move(completion), std::move(transfers));
            return;
        }
    }
    uploadList(std::move(list), false, std::move(completion), std::move(transfers));
}

// Offers overwrite, duplicate or cancel for an ordinary list, but only export or cancel for the
// inventory. The inventory is recognised by its name alone, so a renamed duplicate would not be
// found by importInventoryList.
void KITDropboxAPI2Manager::showClashDialog(const KITJsonPackList& record, HolidayListPtr list,
                                            ExportCompletion completion, Transfers transfers) {
    std::shared_ptr<plat::ui::ViewController> root = firstSceneRootViewController();
    if (!root) {
        // Nobody to ask: nothing is done, as when the user cancels.
        APPLOG_INFO("No screen to ask how an existing list file is treated; the export is left");
        completion(true, std::nullopt);
        return;
    }
    const std::string exportText = exportDateText(record.exportDate);
    const std::string editText = exportDateText(list->lastEditDate());
    const bool inventory = list->name() == kInventoryListName;
    std::string message =
        inventory
            ? localizedFormat("TXT_EXPORT_INVENTORYLIST_ALREADY_AVAILABLE_LASTEDITDATE_FORMATTER", {exportText})
            : localizedFormat("TXT_EXPORT_PACKLIST_ALREADY_AVAILABLE_LASTEDITDATE_FORMATTER", {editText, exportText});
    auto alert = KITAlertController::alertControllerWithTitle(localizedString("TXT_LIST_ALREADY_AVAILABLE"),
                                                              std::move(message), plat::ui::AlertStyle::alert);
    // The record is copied, since the reference points into the caller's lists, which are gone
    // before a button is pressed. The shared handler serves both button titles.
    auto overwrite = [record, list, completion, transfers](plat::ui::AlertAction&) {
        KITDropboxAPI2Manager::shared().overwriteListFile(record, list, completion, transfers);
    };
    if (inventory) {
        alert->addAction(plat::ui::AlertAction::create(localizedString("TXT_EXPORT"),
                                                       plat::ui::AlertActionStyle::defaultStyle, overwrite));
    } else {
        alert->addAction(plat::ui::AlertAction::create(localizedString("TXT_OVERWRITE"),
                                                       plat::ui::AlertActionStyle::defaultStyle, overwrite));
        alert->addAction(plat::ui::AlertAction::create(
            localizedString("TXT_DUPLICATE"), plat::ui::AlertActionStyle::defaultStyle,
            [list, completion, transfers](plat::ui::AlertAction&) {
                KITDropboxAPI2Manager::shared().uploadList(list, true, completion, transfers);
            }));
    }
    alert->addAction(
        plat::ui::AlertAction::create(localizedString("TXT_CANCEL"), plat::ui::AlertActionStyle::cancel,
                                      [completion](plat::ui::AlertAction&) { completion(true, std::nullopt); }));
    // Something already on screen, such as a progress display, becomes the presenter, whereas
    // askForInventoryPhotos waits until it has closed.
    std::shared_ptr<plat::ui::ViewController> presenter = root->presentedViewController();
    (presenter ? presenter : root)->present(alert, true);
}

// Uploads the new copy first and deletes the old files only after that succeeded, so a failure at
// any upload leaves the earlier export in place.
void KITDropboxAPI2Manager::overwriteListFile(const KITJsonPackList& record, HolidayListPtr list,
                                              ExportCompletion completion, Transfers transfers) {
    KIT_ASSERT_MAIN_THREAD();
    // Shared between the uploads, which add the lower-cased path of each file written, and the
    // callback below, which reads it.
    auto uploaded = std::make_shared<std::vector<std::string>>();
    std::vector<std::string> oldPaths;
    if (record.packlistPath) oldPaths.push_back(*record.packlistPath);
    if (record.imagesFilePath) oldPaths.push_back(*record.imagesFilePath);
    uploadListCollecting(
        std::move(list), false, uploaded,
        [uploaded, oldPaths = std::move(oldPaths), completion, transfers](bool nothingToReport, Error error) mutable {
            // Given up: the old files stay, as after a failure.
            if (transfers && transfers->cancelled()) return;
            if (nothingToReport || error) {
                // The old files stay until a complete new copy is there.
                completion(nothingToReport, std::move(error));
                return;
            }
            // The service compares paths without case; a file the upload replaced is not deleted.
            std::vector<std::string> stale;
            // If the old files are "/Sea.kit3" and "/Sea.kiti" and the upload wrote only
            // "/sea.kit3", the photo file alone is stale. Deleting without this comparison would
            // remove the copy just uploaded.
            for (const std::string& path : oldPaths) {
                std::string lower = plat::text::lowercased(path);
                if (std::find(uploaded->begin(), uploaded->end(), lower) == uploaded->end()) stale.push_back(path);
            }
            deleteEach(std::move(stale), 0, std::move(completion));
        },
        transfers);
}

// Passes no path collector, because nothing is deleted after a plain upload or a duplicate.
void KITDropboxAPI2Manager::uploadList(HolidayListPtr list, bool rename, ExportCompletion completion,
                                       Transfers transfers) {
    KIT_ASSERT_MAIN_THREAD();
    uploadListCollecting(std::move(list), rename, nullptr, std::move(completion), std::move(transfers));
}

// Builds the list's archive, uploads it and leaves the rest to finishListUploadCollecting. With
// `rename` the list goes up under a new unique name, which it takes over only once the upload has
// succeeded.
void KITDropboxAPI2Manager::uploadListCollecting(HolidayListPtr list, bool rename, UploadedPaths uploaded,
                                                 ExportCompletion completion, Transfers transfers) {
    std::optional<std::string> newName;
    if (rename) newName = KITSharedUtils::uniqueListName(list, false);
    // The new name is only lent for building the file: a save while the upload runs, or a failed
    // upload, must leave the list as it was.
    const std::optional<std::string> oldName = list->name();
    // From here until the old name is put back there must be no early return, or the list would
    // keep the lent name.
    if (newName) list->setName(newName);
    std::optional<Bytes> bytes = KITSyncManager::shared()->listArchiveData(list);
    // Must be read while the new name is set, so that the file name agrees with the name inside
    // the archive.
    const std::string fileName = list->listFileBaseName() + std::string(kListFileEnding);
    if (newName) list->setName(oldName);
    if (!bytes) {
        completion(false, Error(FileHostingError{
                              FileHostingError::Kind::badResponse, 0, {}, "The list file could not be made"}));
        return;
    }
    uploadFileCollecting(
        std::move(*bytes), fileName, uploaded,
        [list, newName, uploaded, transfers, completion = std::move(completion)](bool nothingToReport,
                                                                                 Error error) mutable {
            // The rename comes before the photos are uploaded, because their file name is built
            // from the list's name at that moment. In the other order the photos would carry the
            // old name and the listing would not pair them with the duplicate.
            if (newName && !nothingToReport && !error) {
                list->setName(newName);
                if (!KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait())
                    APPLOG_ERROR("the duplicate's new name {} could not be saved", *newName);
            }
            KITDropboxAPI2Manager::shared().finishListUploadCollecting(nothingToReport, std::move(error), list,
                                                                       uploaded, std::move(completion), transfers);
        },
        transfers);
}

// The same step without a path collector or cancellation.
void KITDropboxAPI2Manager::finishListUpload(bool nothingToReport, Error error, HolidayListPtr list,
                                             ExportCompletion completion) {
    KIT_ASSERT_MAIN_THREAD();
    finishListUploadCollecting(nothingToReport, std::move(error), std::move(list), nullptr, std::move(completion),
                               nullptr);
}

// Decides what follows the list file's upload: a failure or nothing to report is passed on
// unchanged, a list without images is done, and otherwise the photos go up and their upload calls
// the completion.
void KITDropboxAPI2Manager::finishListUploadCollecting(bool nothingToReport, Error error, HolidayListPtr list,
                                                       UploadedPaths uploaded, ExportCompletion completion,
                                                       Transfers transfers) {
    if (nothingToReport) {
        completion(true, std::move(error));
        return;
    }
    if (error) {
        completion(false, std::move(error));
        return;
    }
    if (!list->hasImages()) {
        completion(false, std::nullopt);
        return;
    }
    uploadListImagesCollecting(std::move(list), std::move(uploaded), std::move(completion), std::move(transfers));
}

void KITDropboxAPI2Manager::uploadListImages(HolidayListPtr list, ExportCompletion completion) {
    KIT_ASSERT_MAIN_THREAD();
    uploadListImagesCollecting(std::move(list), nullptr, std::move(completion), nullptr);
}

// The list file is already in the folder here. With the setting turned off, or without a photo
// archive, the export is therefore reported as done with the list file alone.
void KITDropboxAPI2Manager::uploadListImagesCollecting(HolidayListPtr list, UploadedPaths uploaded,
                                                       ExportCompletion completion, Transfers transfers) {
    if (!SettingsManager::shared().exportPacklistImagesForDropbox()) {
        completion(false, std::nullopt);
        return;
    }
    std::optional<Bytes> bytes = KITSyncManager::shared()->listImagesArchiveData(list);
    if (!bytes) {
        completion(false, std::nullopt);
        return;
    }
    // Uses the same base name as the list file and changes only the ending; parseListFolderResult
    // pairs the two by exactly that.
    uploadFileCollecting(std::move(*bytes), list->listFileBaseName() + std::string(kPhotoFileEnding),
                         std::move(uploaded), std::move(completion), std::move(transfers));
}

void KITDropboxAPI2Manager::uploadFile(Bytes bytes, const std::string& fileName, ExportCompletion completion,
                                       Transfers transfers) {
    KIT_ASSERT_MAIN_THREAD();
    uploadFileCollecting(std::move(bytes), fileName, nullptr, std::move(completion), std::move(transfers));
}

// The one place where a file is sent; list files and photos both pass through here. The upload
// goes to the top of the folder, and its handle is kept so that it can be cancelled.
void KITDropboxAPI2Manager::uploadFileCollecting(Bytes bytes, const std::string& fileName, UploadedPaths uploaded,
                                                 ExportCompletion completion, Transfers transfers) {
    // Given up before this step: nothing more goes up.
    if (transfers && transfers->cancelled()) return;
    std::shared_ptr<Client> client = authorizedClient();
    // Without a client the answer is (true, none). For an overwrite this also means that the old
    // files are not deleted.
    if (!client) {
        completion(true, std::nullopt);
        return;
    }
    plat::services::FileHostingTransfer transfer = client->upload(
        "/" + fileName, std::move(bytes), logProgress,
        [uploaded, completion = std::move(completion)](FileHostingOutcome<plat::services::FileHostingEntry> response) {
            if (response.result) {
                APPLOG_DEBUG("{}", response.result->description());
                // Records the path the service answered with, not the one requested, and
                // lower-cased, as overwriteListFile compares it.
                if (uploaded && response.result->path_display)
                    uploaded->push_back(plat::text::lowercased(*response.result->path_display));
            } else {
                APPLOG_ERROR("{}", errorDescription(response.error));
            }
            // The client never answers without one of the two; keep it that way here.
            completion(false,
                       response.result ? std::nullopt : (response.error ? response.error : Error(FileHostingError{})));
        });
    if (transfers) transfers->keep(std::move(transfer));
}
