#pragma once
// Every file operation of the app in the user's file-hosting folder goes through this one object:
// listing the list files, downloading and importing a list or its photos, importing the inventory,
// deleting one list's files, and logging how the sign-in ended. It keeps nothing between calls.
//
// The folder's names and paths come from outside: they are only ever sent back to the service as
// route arguments and read as names; nothing here writes a file under them.
//
// Main thread only. Every completion runs exactly once: at once when there is nothing to ask the
// service (no linked account, no path), otherwise on the main queue when the answer has come.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/holiday_list.h"
#include "model/list_file_metadata.h"
#include "model/sync_services.h"
#include "platform/services/file_hosting/file_hosting_authorization.h"
#include "platform/services/file_hosting/file_hosting_client.h"

// The screen that lists the folder's files, as a delete tells it that it ended.
class KITDropboxListFilesScreen {
public:
    virtual ~KITDropboxListFilesScreen() = default;
    virtual void hideProgressHUD() = 0;
    virtual void reloadTableData() = 0;
    // Loads the listing again.
    virtual void loadPackLists() = 0;
};

// The transfers of one piece of work the person may give up as a whole (an export's uploads): cancel()
// cancels those under way, a transfer kept after it is cancelled at once, and the work starts no further
// step and reports nothing. Main thread.
class KITDropboxTransfers {
public:
    void cancel();
    bool cancelled() const { return cancelled_; }
    // `onCancel` runs (once) when the work is cancelled: a cancelled transfer delivers nothing, so what
    // the work did before it is ended there. It runs also for a transfer that has answered already.
    void keep(plat::services::FileHostingTransfer transfer, std::function<void()> onCancel = {});

private:
    struct Kept {
        plat::services::FileHostingTransfer transfer;
        std::function<void()> onCancel;
    };
    bool cancelled_ = false;
    std::vector<Kept> kept_;
};

class KITDropboxAPI2Manager {
public:
    using Client = plat::services::FileHostingClient;
    using Error = std::optional<plat::services::FileHostingError>;
    using Lists = std::optional<std::vector<KITJsonPackList>>;
    using ListsCompletion = std::function<void(Lists lists, Error error)>;
    using ImportCompletion = std::function<void(std::optional<KITPackListImportResult> result, Error error)>;
    using ErrorCompletion = std::function<void(Error error)>;
    // What the transfers of an export or an import are kept in; none: they cannot be cancelled.
    using Transfers = std::shared_ptr<KITDropboxTransfers>;
    // The client the app holds, or none; asked afresh by each operation.
    using ClientProvider = std::function<std::shared_ptr<Client>()>;

    // The list name of the inventory in the folder.
    static constexpr const char* kInventoryListName = "-=-!InventoryList!-=-";
    // Seconds between two looks whether the front screen has closed what it presents.
    static constexpr double kPresentRetryDelay = 0.5;

    static KITDropboxAPI2Manager& shared();
    // The text key that tells the user why a request failed, as the export names it: a refused file
    // (409), a file over the size the app takes, too many requests (429), the service unavailable
    // (5xx), a connection lost on the way and an answer that cannot be read each have their own;
    // anything else (no connection made, no account) counts as not reached.
    static const char* errorTextKey(const Error& error);
    // Start-up (and tests): where the client comes from; none: no account is ever linked.
    static void setClientProvider(ClientProvider provider);
    static bool hasClientProvider();
    // The client, when there is one with an access token that has not been shut down. Asked while no
    // provider is installed: none, and the use reported (platform/runtime/service_check.h).
    static std::shared_ptr<Client> authorizedClient();

    // The list files of the folder, every page of it, newest export first, undated last, each with its
    // photos file when the folder holds one. Without an authorised client: no lists and no error, at
    // once. Every failure of the service reaches the completion as an error, without lists.
    void listPackLists(bool includeInventory, ListsCompletion completion);
    // The listing's answer turned into records (the completion of listPackLists).
    void parseListFolderResult(plat::services::FileHostingOutcome<plat::services::FileHostingListing> response,
                               bool includeInventory, const std::shared_ptr<Client>& client,
                               ListsCompletion completion);

    // Downloads the record's list file and reads it into the store. No client or no path: no result and
    // no error, without a request. Bytes that are no list archive: no result, no error, nothing stored.
    // Answers the download: cancelled, nothing of it is read into the store and the completion never runs.
    plat::services::FileHostingTransfer downloadList(const KITJsonPackList& record, ImportCompletion completion);
    // Downloads a photos file and gives its photos to the inventory's items. `listedSize`: the size the
    // listing gave for it (imagesFileSize). Answers the download, as downloadList does.
    plat::services::FileHostingTransfer downloadListImages(const std::string& path,
                                                           std::optional<std::uint64_t> listedSize,
                                                           ErrorCompletion completion);
    // With what listPackLists(true) delivered: imports the newest inventory file, then asks on the front
    // screen whether its photos come too. Every error it hands on has been shown in an alert. Once
    // `transfers` is cancelled: a list not downloaded yet is never imported and the completion never
    // runs; photos not downloaded yet stay out, and the completion gets the list that came in.
    void importInventoryList(Lists lists, Error error, ImportCompletion completion, Transfers transfers = nullptr);
    // ---- export ----
    // true: nothing to report (cancelled, or no account when an upload was to start); an error: failed.
    using ExportCompletion = std::function<void(bool nothingToReport, Error error)>;
    using Bytes = std::vector<std::uint8_t>;

    // Looks in the listing (newest first) for a file of the same list; on a clash asks whether to
    // overwrite it, upload a duplicate under a new name, or cancel; otherwise uploads at once. Once
    // `transfers` is cancelled, the export starts nothing more and its completion never runs.
    void exportList(Lists lists, HolidayListPtr list, ExportCompletion completion, Transfers transfers = nullptr);
    // Whether the record is a file of the list (the first record that is, is the clash).
    static bool recordMatchesList(const KITJsonPackList& record, const HolidayList& list);
    // The list file, then its photos file when wanted. With `rename` the list goes up under a new
    // unique name, which it keeps (saved) only once its file has arrived.
    void uploadList(HolidayListPtr list, bool rename, ExportCompletion completion, Transfers transfers = nullptr);
    // Uploads the list, and only once everything arrived deletes the record's files that the upload
    // did not replace: a failed upload never leaves the list nowhere.
    void overwriteListFile(const KITJsonPackList& record, HolidayListPtr list, ExportCompletion completion,
                           Transfers transfers = nullptr);
    // After the list file: the photos file follows when the list has photos and no error came.
    void finishListUpload(bool nothingToReport, Error error, HolidayListPtr list, ExportCompletion completion);
    // The photos file, when photos go along with exports and the list has any.
    void uploadListImages(HolidayListPtr list, ExportCompletion completion);
    // One upload to "/" + fileName in overwrite mode. Without an authorised client: (true, none).
    void uploadFile(Bytes bytes, const std::string& fileName, ExportCompletion completion,
                    Transfers transfers = nullptr);

    // Deletes the record's list file, then its photos file, whatever each answer says; then a screen
    // that still lives hides its progress, reloads its table and loads the listing again.
    void deleteListFile(const KITJsonPackList& record, std::weak_ptr<KITDropboxListFilesScreen> chooser);

    // Logs how the sign-in ended.
    static void authorizationCompletion(const std::optional<plat::services::FileHostingAuthorizationResult>& result);

private:
    KITDropboxAPI2Manager() = default;

    void askForInventoryPhotos(KITPackListImportResult result, std::string imagesPath,
                               std::optional<std::uint64_t> imagesSize, ImportCompletion completion,
                               Transfers transfers);

    // The lower-cased paths the uploads of one export wrote, for the overwrite's clean-up.
    using UploadedPaths = std::shared_ptr<std::vector<std::string>>;
    void showClashDialog(const KITJsonPackList& record, HolidayListPtr list, ExportCompletion completion,
                         Transfers transfers);
    void uploadListCollecting(HolidayListPtr list, bool rename, UploadedPaths uploaded, ExportCompletion completion,
                              Transfers transfers);
    void finishListUploadCollecting(bool nothingToReport, Error error, HolidayListPtr list, UploadedPaths uploaded,
                                    ExportCompletion completion, Transfers transfers);
    void uploadListImagesCollecting(HolidayListPtr list, UploadedPaths uploaded, ExportCompletion completion,
                                    Transfers transfers);
    void uploadFileCollecting(Bytes bytes, const std::string& fileName, UploadedPaths uploaded,
                              ExportCompletion completion, Transfers transfers);
};
