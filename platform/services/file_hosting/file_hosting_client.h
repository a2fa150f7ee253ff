#pragma once
// The file-hosting client: the "files" routes of the service's API (version 2) in the app's folder.
// Each request runs on a thread of its own with one libcurl handle; its progress and its one
// completion come back on the main queue. Failed tries are repeated on the main queue's clock.
// Only a 2xx answer with a well-formed body is a result; every other answer is a FileHostingError.
//
// The sign-in: PKCE with S256, the redirect to the browser shell's callback,
// the code exchange, renewing the access token with the refresh token, unlinking and revoking.
//
// Safety: TLS peer and host checks always on, https only (http only to a loopback base URL),
// redirects never followed (so the bearer token never reaches another host), libcurl verbose off,
// and the log carries route, status, duration and sizes only, never headers, bodies or tokens.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/file_hosting/file_hosting_authorization.h"
#include "platform/services/file_hosting/file_hosting_config.h"

namespace plat::services {

namespace detail {
struct FileHostingRequest;
struct FileHostingAnswer;
struct FileHostingTransfers;
}  // namespace detail

struct FileHostingError {
    enum class Kind {
        transport,    // no answer: the service could not be reached, or the answer was cut short
        notLinked,    // no access token, or the service refused it (401)
        route,        // the service refused the request itself (409 and other 4xx), see error_summary
        rateLimited,  // 429 that came again after the last try, or asked for too long a wait
        server,       // 5xx after the last try
        badResponse,  // an answer that is malformed, too large or not what was asked for (3xx too)
        tooLarge,     // a file larger than the client takes, or an upload larger than the service takes
    };
    Kind kind = Kind::transport;
    int status = 0;             // HTTP status; 0 when no answer came
    std::string error_summary;  // the service's own summary of a refused request; empty otherwise
    std::string message;        // one sentence for people; never a token, header or URL
    // transport: the service was reached and the connection then broke (or stalled) before the answer
    // was whole; false when it could not be reached at all.
    bool connectionLost = false;

    const std::string& localizedDescription() const { return message; }
};

const char* toString(FileHostingError::Kind kind);

// An entry of a listing, or the metadata of one file.
struct FileHostingEntry {
    enum class Tag { file, folder, deleted };
    Tag tag = Tag::file;
    std::string name;
    std::optional<std::string> path_display;
    // Files only.
    std::optional<std::chrono::system_clock::time_point> client_modified;
    std::optional<std::string> rev;
    std::optional<std::uint64_t> size;

    // One line for logs (tag, name, path, rev, size).
    std::string description() const;
};

struct FileHostingListing {
    std::vector<FileHostingEntry> entries;
    std::string cursor;
    bool has_more = false;
};

struct FileHostingDownload {
    FileHostingEntry metadata;
    std::vector<std::uint8_t> bytes;  // exactly metadata.size bytes
};

struct FileHostingDeletion {
    // None when a repeated delete found the path already gone (the earlier try did it).
    std::optional<FileHostingEntry> metadata;
};

// Exactly one of the two is set.
template <typename T>
struct FileHostingOutcome {
    std::optional<T> result;
    std::optional<FileHostingError> error;
};

// A download or upload the person may give up: cancel() aborts its try under way (within about a
// second, however stalled), ends its retries and drops its progress and completion, so nothing of it
// arrives later. Copies share the one transfer; a default one stands for none. Main thread.
class FileHostingTransfer {
public:
    FileHostingTransfer() = default;
    void cancel() const {
        if (cancelled_) *cancelled_ = true;
    }
    bool cancelled() const { return cancelled_ && *cancelled_; }

private:
    friend class FileHostingClient;
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

class FileHostingClient : public std::enable_shared_from_this<FileHostingClient> {
public:
    using Bytes = std::vector<std::uint8_t>;
    template <typename T>
    using Completion = std::function<void(FileHostingOutcome<T>)>;
    // Bytes since the last report, bytes so far, bytes expected (0 when unknown).
    using ProgressHandler =
        std::function<void(std::int64_t bytesWritten, std::int64_t totalBytesWritten, std::int64_t totalBytesExpected)>;
    // Runs one transfer off the main thread. The default starts a thread of the client's own, joined
    // by shutdown(); tests may run the transfer in place, since it reports only through the main queue.
    using TransferRunner = std::function<void(std::function<void()> transfer)>;

    static constexpr int kMaxTries = 3;
    static constexpr double kFirstRetrySeconds = 1.0;
    static constexpr double kSecondRetrySeconds = 2.0;
    static constexpr double kDefaultRetryAfterSeconds = 5.0;
    static constexpr double kMaxRetryAfterSeconds = 60.0;
    static constexpr long kConnectTimeoutSeconds = 15;
    static constexpr long kStallSeconds = 60;  // below 1 byte/s this long: the transfer is given up
    static constexpr std::size_t kMaxAnswerBytes = 8u << 20;
    static constexpr std::size_t kMaxDownloadBytes = 256u << 20;
    static constexpr std::size_t kMaxUploadBytes = 150u << 20;  // the service's limit for one upload
    static constexpr std::size_t kMaxListingEntries = 100000;
    // A sign-in answer is taken this long after the sign-in started, once.
    static constexpr double kSignInValidSeconds = 600;
    // The access token is renewed when less than this is left of it.
    static constexpr double kRefreshMarginSeconds = 300;
    // The scopes the app's work needs: listing, downloads, uploads and deletes in its folder.
    static constexpr const char* kScopes = "files.metadata.read files.content.read files.content.write";

    using AuthorizationCompletion = std::function<void(FileHostingAuthorizationResult)>;
    // The port on 127.0.0.1 the browser shell listens on; none while it does not listen.
    using RedirectListener = std::function<std::optional<int>()>;

    // Once per process, on the main thread, before any client exists (start-up).
    static void initializeTransport();

    // A client for `config`; `tokens` absent: every request ends as notLinked. Main thread.
    static std::shared_ptr<FileHostingClient> make(FileHostingConfig config, std::optional<FileHostingTokens> tokens,
                                                   TransferRunner runner = {});
    // The configuration and token files as start-up reads them; none without a usable configuration
    // with an app key.
    static std::shared_ptr<FileHostingClient> fromFiles(const std::filesystem::path& configFile,
                                                        const std::filesystem::path& tokenFile,
                                                        TransferRunner runner = {});

    ~FileHostingClient();
    FileHostingClient(const FileHostingClient&) = delete;
    FileHostingClient& operator=(const FileHostingClient&) = delete;

    const FileHostingConfig& config() const { return config_; }
    bool hasAccessToken() const { return tokens_.has_value(); }

    // Where tokens are kept (fromFiles sets it); none: they live in memory only.
    void setTokenFile(std::filesystem::path file) { tokenFile_ = std::move(file); }
    void setRedirectListener(RedirectListener listener) { redirectListener_ = std::move(listener); }

    // Starts a sign-in: a new PKCE verifier and state, the service's sign-in page handed to
    // Application::openUrl. The completion runs once, with how this sign-in ended: refused at once
    // (no app key, or the shell does not listen where the redirect comes back), replaced by a newer
    // sign-in (cancel), timed out, or the outcome of its redirect. Main thread.
    void authorize(AuthorizationCompletion completion);
    // Whether `state` is that of the sign-in under way (not timed out). Main thread.
    bool expectsSignInState(const std::string& state) const;
    // True when `url` is a sign-in answer and was taken: the configured redirect URI, or an answer
    // sent elsewhere on the same host (refused). A matching state is used up at once; with a code, the
    // code is exchanged and the tokens stored. The completion (and the sign-in's own) runs once, on the
    // main queue. False, doing nothing, for every other URL. Main thread.
    bool handleRedirectURL(const std::string& url, AuthorizationCompletion completion);
    // Forgets the tokens and deletes the token file at once, then asks the service to revoke the
    // token; its answer is only logged. The completion runs when the revoke has answered.
    void unlink(std::function<void()> completion = {});

    // Every call below: main thread; the completion runs once on the main queue, never inside the call.

    // files/list_folder of `path` ("" is the app folder's root): one page.
    void listFolder(const std::string& path, Completion<FileHostingListing> completion);
    // files/list_folder/continue: the page after `cursor`.
    void listFolderContinue(const std::string& cursor, Completion<FileHostingListing> completion);
    // Every page of `path`, one after the other, as one listing (has_more false, the last cursor).
    // A cursor met twice or more than kMaxListingEntries entries: badResponse.
    void listWholeFolder(const std::string& path, Completion<FileHostingListing> completion);
    // files/delete_v2.
    void deleteV2(const std::string& path, Completion<FileHostingDeletion> completion);
    // files/download: the file's metadata and bytes, checked against its size. `listedSize`: the
    // size the listing gave for the file; over kMaxDownloadBytes, the download is refused (tooLarge)
    // without a request.
    // Answers the transfer, which cancels it.
    FileHostingTransfer download(const std::string& path, ProgressHandler progress,
                                 Completion<FileHostingDownload> completion,
                                 std::optional<std::uint64_t> listedSize = std::nullopt);
    // files/upload in overwrite mode (autorename on, not muted, no strict conflicts). Answers the
    // transfer, which cancels it.
    FileHostingTransfer upload(const std::string& path, Bytes bytes, ProgressHandler progress,
                               Completion<FileHostingEntry> completion);

    // Aborts every request under way and drops their progress and completions, also those of retries
    // still waiting; waits for the transfer threads to end. Later calls complete nothing. Main thread.
    void shutdown();
    bool isShutDown() const { return shutDown_; }

private:
    using Request = detail::FileHostingRequest;
    using Answer = detail::FileHostingAnswer;

    FileHostingClient(FileHostingConfig config, std::optional<FileHostingTokens> tokens, TransferRunner runner);

    // Sends the request, or fails it at once when there is no access token or its argument is no text.
    void send(const std::shared_ptr<Request>& request);
    void start(const std::shared_ptr<Request>& request);
    void answered(const std::shared_ptr<Request>& request, const Answer& answer);
    void failAtOnce(const std::shared_ptr<Request>& request, FileHostingError error);
    // Sends a request that waited for a renewed token, or fails it when the tokens are gone.
    void resume(const std::shared_ptr<Request>& request);
    // A 401 for an expired or unknown token: renew once, or give the sign-in up.
    void tokenRefused(const std::shared_ptr<Request>& request, const Answer& answer);
    void startRefresh();
    void refreshEnded(std::optional<FileHostingTokens> renewed, std::optional<FileHostingError> error, bool forGood);
    // Forgets the tokens and deletes the token file; waiting requests fail as not linked.
    void dropTokens(const char* why);
    bool saveTokens();
    bool refreshDue() const;
    std::chrono::system_clock::time_point wallNow() const;
    void exchangeCode(const std::string& code, const std::string& verifier, AuthorizationCompletion done);
    void collectPage(FileHostingOutcome<FileHostingListing> page, std::shared_ptr<FileHostingListing> sofar,
                     std::shared_ptr<std::vector<std::string>> cursors, Completion<FileHostingListing> completion);

    FileHostingConfig config_;
    std::optional<FileHostingTokens> tokens_;
    TransferRunner runner_;
    std::shared_ptr<detail::FileHostingTransfers> transfers_;
    bool shutDown_ = false;

    std::filesystem::path tokenFile_;
    RedirectListener redirectListener_;
    struct PendingSignIn;
    std::shared_ptr<PendingSignIn> pending_;
    // Requests waiting for the renewed token, and whether a renewal runs.
    std::vector<std::shared_ptr<Request>> waiting_;
    bool refreshing_ = false;
    // Moves on whenever the tokens are replaced or dropped, so a late renewal changes nothing.
    unsigned tokenGeneration_ = 0;
    // The wall clock follows the main queue's clock from here (virtual in tests).
    std::chrono::system_clock::time_point wallBase_;
    double queueBase_ = 0;
};

}  // namespace plat::services
