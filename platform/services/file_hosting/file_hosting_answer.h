#pragma once
// Internal to the file-hosting client: one answer of the service as the transfer took it, and the
// readers each route applies to it. Declared here so that they can be fed any answer on their own
// (the fuzz target); the client is the only other user.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <curl/curl.h>

#include "platform/services/file_hosting/file_hosting_client.h"

namespace plat::services::detail {

// form: the sign-in's token endpoint (a form body, no bearer token).
enum class Style { rpc, download, upload, form };

struct FileHostingAnswer {
    CURLcode code = CURLE_OK;
    long status = 0;
    FileHostingClient::Bytes body;
    std::optional<std::string> apiResult;      // the result header of the content routes
    std::optional<std::string> retryAfter;     // the header as sent
    std::optional<std::string> contentLength;  // the header as sent
    bool overCap = false;                      // the body passed its cap and the transfer was cut
    bool aborted = false;                      // shutdown() cut it
    bool connected = false;                    // the connection to the service was made
    double milliseconds = 0;
    std::int64_t sent = 0;
};

// What a request of each route makes of an answer that came (its first try): the result, or the error.
FileHostingOutcome<FileHostingListing> readListingAnswer(const FileHostingAnswer& answer);
FileHostingOutcome<FileHostingDeletion> readDeletionAnswer(const FileHostingAnswer& answer);
FileHostingOutcome<FileHostingDownload> readDownloadAnswer(const FileHostingAnswer& answer);
FileHostingOutcome<FileHostingEntry> readUploadAnswer(const FileHostingAnswer& answer);
// The token endpoint's answer (sign-in and renewal); none with `why` when it cannot be used.
std::optional<FileHostingTokens> readTokenAnswer(const FileHostingAnswer& answer,
                                                 std::chrono::system_clock::time_point now, std::string& why);
// The service's summary of a refused request ("" without one), and the wait before another try.
std::string readErrorSummary(const FileHostingAnswer& answer);
std::optional<double> readRetryWait(const FileHostingAnswer& answer, int tries);

}  // namespace plat::services::detail
