/*
 * Lists, deletes, downloads and uploads files at the file-hosting service, and manages the sign-in
 * and its tokens. A route method builds a request and gives it to send(), which adds the URL and
 * the token; start() runs perform() through the runner, by default on a worker thread, and posts
 * the answer to the main queue. There answered() retries, has the token renewed, or passes the
 * answer to the route's parser and completion. Tokens, waiting requests and the pending sign-in
 * belong to the main thread; abort and cancel flags are atomic because transfer threads read them.
 */
#include "platform/services/file_hosting/file_hosting_client.h"
#include "platform/runtime/invariant.h"
#include "platform/services/file_hosting/file_hosting_answer.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/paths.h"
#include "platform/support/base64.h"
#include "platform/support/percent.h"
#include "platform/ui/application.h"
#include "platform/ui/url.h"

namespace plat::services {

using Json = nlohmann::json;
using Bytes = FileHostingClient::Bytes;

namespace detail {

// One call of a route, across its tries. The transfer thread reads the fields set before it starts;
// only the main thread touches `tries` and the callbacks.
struct FileHostingRequest {
    std::string route;  // "files/list_folder": the one thing of a request the log names
    Style style = Style::rpc;
    std::string url;
    std::string argument;  // JSON: the body of an rpc route, the argument header of a content route
    // Shared and const, so each try sends the same buffer without copying it.
    std::shared_ptr<const Bytes> upload;
    std::string token;
    bool bearer = true;       // false: the token endpoint, which the client identifies itself to
    bool fixedToken = false;  // the revoke: sent with the token it was given, never renewed
    bool renewed = false;     // sent again after the token was renewed; a further 401 ends the sign-in
    // Set by send() when the base URL is plain http on this machine. perform() then allows http
    // alone; otherwise it allows https alone.
    bool plainHttp = false;
    FileHostingClient::ProgressHandler progress;
    // deliver takes the last answer of the service, whether good or bad. deliverError takes a
    // failure that has no answer to read, such as a missing token. At most one of the two runs for
    // a request, and neither does after a cancel.
    std::function<void(const FileHostingAnswer&, int tries)> deliver;
    std::function<void(FileHostingError)> deliverError;
    // Raised by start() before each attempt, so the first try is number 1. resume() sets it back
    // to 0, which gives a request its full number of tries again under the renewed token.
    int tries = 0;
    // Set by the person's cancel: the try under way is cut and nothing of the request is delivered.
    std::shared_ptr<std::atomic<bool>> cancelled;
    // A request without a flag cannot be cancelled; only downloads and uploads are given one.
    bool isCancelled() const { return cancelled && *cancelled; }
};

// The transfer threads of one client.
struct FileHostingTransfers {
    // Must be set before joinAll() is called. onProgress() reads it to cut running transfers and
    // spawn() reads it to refuse new ones, so that the join does not have to wait for a whole
    // file.
    std::atomic<bool> aborted{false};
    std::mutex mutex;
    struct Worker {
        std::thread thread;
        // Set as the worker's last act, so joining a thread whose flag is up returns almost at
        // once and spawn() can do it on the caller's thread.
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Worker> workers;

    void spawn(std::function<void()> transfer) {
        std::lock_guard lock(mutex);
        // Threads that have ended are joined here, so they never pile up.
        for (auto it = workers.begin(); it != workers.end();) {
            if (it->done->load()) {
                it->thread.join();
                it = workers.erase(it);
            } else {
                ++it;
            }
        }
        // Tested under the mutex that joinAll() takes too. With the flag set first, a worker is
        // either already in the list when joinAll() takes it, or is never started.
        if (aborted) return;
        auto done = std::make_shared<std::atomic<bool>>(false);
        workers.push_back({std::thread([transfer = std::move(transfer), done] {
                               transfer();
                               done->store(true);
                           }),
                           done});
    }

    // The list is swapped out so that the mutex is free during the joins. A second call finds an
    // empty list, which lets the destructor run after shutdown().
    void joinAll() {
        std::vector<Worker> all;
        {
            std::lock_guard lock(mutex);
            all.swap(workers);
        }
        for (auto& worker : all) worker.thread.join();
    }
};

}  // namespace detail

using detail::FileHostingAnswer;
using detail::FileHostingRequest;
using detail::FileHostingTransfers;
using detail::Style;

namespace {

constexpr std::int64_t kProgressStep = 64 * 1024;

const char* const kUnreachable = "The file-hosting service could not be reached.";

FileHostingError makeError(FileHostingError::Kind kind, int status, std::string message) {
    FileHostingError error;
    error.kind = kind;
    error.status = status;
    error.message = std::move(message);
    return error;
}

FileHostingError badResponse(int status, const char* what) {
    return makeError(FileHostingError::Kind::badResponse, status,
                     std::string("The file-hosting service sent an answer the app cannot use (") + what + ").");
}

// The argument as JSON text fit for a header: every character outside ASCII, and DEL, as \uXXXX.
// Throws on text that is not UTF-8.
std::string headerJson(const Json& argument) {
    // A line break in a path comes out as a backslash and "n", so the argument stays on one header
    // line. The strict handler throws on broken UTF-8, and the route methods turn that into an
    // error for the caller.
    std::string text = argument.dump(-1, ' ', true, Json::error_handler_t::strict);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\x7f')
            out += "\\u007f";
        else
            out += c;
    }
    return out;
}

std::string trim(std::string text) {
    // Covers CR and LF because libcurl hands over header lines with their line ending.
    auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(static_cast<unsigned char>(text.back()))) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && blank(static_cast<unsigned char>(text[start]))) ++start;
    return text.substr(start);
}

std::string lowered(std::string text) {
    // tolower is undefined for negative values, which a plain char above 127 can be, hence the
    // cast.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// "2015-05-12T15:50:38Z", the service's one date form.
std::optional<std::chrono::system_clock::time_point> parseServiceDate(const std::string& text) {
    unsigned y, mo, d, h, mi, s;
    char tail = 0;
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    // sscanf's "%2u" would also accept " 5" or "+5", so each digit position is checked first. The
    // indexes left out are those of the separators tested above.
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    if (std::sscanf(text.c_str(), "%4u-%2u-%2uT%2u:%2u:%2uZ%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6)
        return std::nullopt;
    std::chrono::year_month_day date{std::chrono::year(static_cast<int>(y)), std::chrono::month(mo),
                                     std::chrono::day(d)};
    // ok() refuses days that do not exist, such as 30 February. Second 60 is let through for leap
    // seconds and rolls over in the sum: 23:59:60 becomes 00:00:00 of the next day.
    if (!date.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
    const std::chrono::sys_seconds when =
        std::chrono::sys_days(date) + std::chrono::hours(h) + std::chrono::minutes(mi) + std::chrono::seconds(s);
    // The clock's own range (about 1678 to 2262): a date outside it is refused rather than overflowing.
    using Clock = std::chrono::system_clock;
    if (when < std::chrono::ceil<std::chrono::seconds>(Clock::time_point::min()) ||
        when > std::chrono::floor<std::chrono::seconds>(Clock::time_point::max()))
        return std::nullopt;
    return Clock::time_point(when);
}

std::string formatServiceDate(std::chrono::system_clock::time_point when) {
    // floor rounds towards the past, so times before 1970 come out right too: one second before
    // the epoch gives the day 1969-12-31 and the time 23:59:59, not a negative time of day.
    auto days = std::chrono::floor<std::chrono::days>(when);
    std::chrono::year_month_day date(days);
    std::chrono::hh_mm_ss time(std::chrono::floor<std::chrono::seconds>(when - days));
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

// An entry of a listing or a file's metadata; nothing when a field is missing or of the wrong type.
std::optional<FileHostingEntry> parseEntry(const Json& json, bool tagRequired) {
    if (!json.is_object()) return std::nullopt;
    FileHostingEntry entry;
    auto tag = json.find(".tag");
    // A missing tag is an error in listings and deletions. Download and upload metadata may come
    // without one; the entry then keeps the default of its type, and those parsers still check
    // that it is a file.
    if (tag == json.end()) {
        if (tagRequired) return std::nullopt;
    } else {
        if (!tag->is_string()) return std::nullopt;
        const auto& name = tag->get_ref<const std::string&>();
        if (name == "file")
            entry.tag = FileHostingEntry::Tag::file;
        else if (name == "folder")
            entry.tag = FileHostingEntry::Tag::folder;
        else if (name == "deleted")
            entry.tag = FileHostingEntry::Tag::deleted;
        else
            return std::nullopt;
    }
    auto name = json.find("name");
    if (name == json.end() || !name->is_string()) return std::nullopt;
    entry.name = name->get<std::string>();
    auto path = json.find("path_display");
    // The display path may be absent, but one of the wrong type makes the whole entry unusable.
    if (path != json.end()) {
        if (!path->is_string()) return std::nullopt;
        entry.path_display = path->get<std::string>();
    }
    // Folders and deleted entries end here, with date, revision and size left empty. A file entry
    // that is returned has all three, and parseDownload() relies on that when it dereferences the
    // size.
    if (entry.tag != FileHostingEntry::Tag::file) return entry;
    auto modified = json.find("client_modified");
    auto rev = json.find("rev");
    auto size = json.find("size");
    // is_number_unsigned refuses negative and fractional sizes, so the conversion below cannot
    // change the value.
    if (modified == json.end() || !modified->is_string() || rev == json.end() || !rev->is_string() ||
        size == json.end() || !size->is_number_unsigned())
        return std::nullopt;
    entry.client_modified = parseServiceDate(modified->get<std::string>());
    if (!entry.client_modified) return std::nullopt;
    entry.rev = rev->get<std::string>();
    entry.size = size->get<std::uint64_t>();
    return entry;
}

// The last argument turns a syntax error into a discarded value instead of an exception. Such a
// value is not an object, so the callers' is_object() test catches broken text as well as JSON of
// the wrong shape.
Json parseBody(const Bytes& body) { return Json::parse(body.begin(), body.end(), nullptr, false); }

// The service's summary of a refused request, when the body carries one.
std::string errorSummary(const FileHostingAnswer& answer) {
    // A download's body may grow up to the larger download cap even when it carries an error, so
    // its size is checked again before it is parsed as JSON.
    if (answer.overCap || answer.body.size() > FileHostingClient::kMaxAnswerBytes) return {};
    Json json = parseBody(answer.body);
    if (!json.is_object()) return {};
    auto summary = json.find("error_summary");
    if (summary == json.end() || !summary->is_string()) return {};
    std::string text = summary->get<std::string>();
    // Bounds the text that is passed on in the error. The prefixes that answered() and deleteV2()
    // compare stand at the start and survive the cut.
    if (text.size() > 1000) text.resize(1000);
    return text;
}

// The error of an answer that is not a 2xx; for a 2xx, nothing (its body is still to be checked).
std::optional<FileHostingError> errorOf(const FileHostingAnswer& answer, Style style) {
    using Kind = FileHostingError::Kind;
    const int status = static_cast<int>(answer.status);
    // Must come before the test of the transfer code: onBody() cuts an answer over the cap by
    // returning 0, which libcurl reports as a write error, and that would otherwise read as a lost
    // connection.
    if (answer.overCap) {
        if (style == Style::download && status / 100 == 2)
            return makeError(Kind::tooLarge, status, "The file is larger than the app takes (256 MiB).");
        return badResponse(status, "it is too large");
    }
    if (answer.code != CURLE_OK) {
        // Only a failure to find or connect to the service is "not reached"; anything after that is a
        // connection lost on the way.
        const bool unreached = answer.code == CURLE_COULDNT_RESOLVE_HOST ||
                               answer.code == CURLE_COULDNT_RESOLVE_PROXY || answer.code == CURLE_COULDNT_CONNECT ||
                               answer.code == CURLE_SSL_CONNECT_ERROR ||
                               (answer.code == CURLE_OPERATION_TIMEDOUT && !answer.connected);
        if (unreached) return makeError(Kind::transport, status, kUnreachable);
        FileHostingError lost =
            makeError(Kind::transport, status, "The connection to the file-hosting service was lost.");
        lost.connectionLost = true;
        return lost;
    }
    // The division covers 200 to 299. Nothing is returned for these, and the route's parser judges
    // the body.
    if (status / 100 == 2) return std::nullopt;
    FileHostingError error;
    if (status == 401) {
        error = makeError(Kind::notLinked, status, "The file-hosting account is not linked, or its sign-in has ended.");
    } else if (status == 429) {
        error = makeError(Kind::rateLimited, status, "The file-hosting service asks the app to wait; try again later.");
    } else if (status >= 500 && status <= 599) {
        error = makeError(Kind::server, status, "The file-hosting service has a problem; try again later.");
    } else if (status >= 400 && status <= 499) {
        error = makeError(Kind::route, status, "The file-hosting service refused the request.");
    } else if (status >= 300 && status <= 399) {
        // Redirects are answers here because perform() turns off following them. This and the
        // unexpected status return at once, without looking for a summary in the body.
        return badResponse(status, "a redirect, which is not followed");
    } else {
        return badResponse(status, "an unexpected status");
    }
    error.error_summary = errorSummary(answer);
    return error;
}

// Seconds to wait before another try, or nothing when the answer is final.
std::optional<double> retryWait(const FileHostingAnswer& answer, int tries) {
    // tries is the number of the attempt that has just ended, so a request is sent at most
    // kMaxTries times under one token. Transfers that were aborted or cut at the cap would end the
    // same way again and are final.
    if (tries >= FileHostingClient::kMaxTries || answer.aborted || answer.overCap) return std::nullopt;
    const double backoff = tries == 1 ? FileHostingClient::kFirstRetrySeconds : FileHostingClient::kSecondRetrySeconds;
    // A transfer that failed has no status to rely on, so it is repeated for any curl error,
    // whether or not the service was reached.
    if (answer.code != CURLE_OK) return backoff;
    if (answer.status >= 500 && answer.status <= 599) return backoff;
    if (answer.status != 429) return std::nullopt;
    double wait = FileHostingClient::kDefaultRetryAfterSeconds;
    if (answer.retryAfter) {
        // Only the form in plain seconds is taken, for example "30". A date, an empty value or
        // more than nine digits leaves the default wait in place, and the length limit keeps stod
        // within range.
        const std::string& text = *answer.retryAfter;
        if (!text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos)
            wait = std::stod(text);
    }
    // A wait longer than the app accepts is not shortened: the 429 becomes final and reaches the
    // caller as rateLimited.
    if (wait > FileHostingClient::kMaxRetryAfterSeconds) return std::nullopt;
    return wait;
}

// --- The transfer, on its own thread ---

struct TransferState {
    // Borrowed, like the two pointers below: perform() keeps all of them alive until
    // curl_easy_perform has returned, and the callbacks run only within that call.
    const FileHostingRequest* request;
    FileHostingTransfers* transfers;
    FileHostingAnswer* answer;
    std::size_t cap;
    std::function<void(std::int64_t, std::int64_t, std::int64_t)> report;  // posts to the main queue
    // Bytes already told to the caller. Each try has its own state, so progress starts from zero
    // again on a retry.
    std::int64_t reported = 0;
    bool bodyStarted = false;
};

// The size a download's answer announces before its body: the result header's "size", else the
// Content-Length. None when neither says.
std::optional<std::uint64_t> announcedSize(const FileHostingAnswer& answer) {
    // The result header comes first because it carries the size of the file itself; a header that
    // is not JSON or has no usable size falls through to Content-Length.
    if (answer.apiResult) {
        Json json = Json::parse(*answer.apiResult, nullptr, false);
        if (json.is_object()) {
            auto size = json.find("size");
            if (size != json.end() && size->is_number_unsigned()) return size->get<std::uint64_t>();
        }
    }
    if (answer.contentLength) {
        const std::string& text = *answer.contentLength;
        // Nineteen digits are at most 9999999999999999999, which fits an unsigned 64-bit number,
        // so stoull cannot overflow.
        if (!text.empty() && text.size() <= 19 && text.find_first_not_of("0123456789") == std::string::npos)
            return std::stoull(text);
    }
    return std::nullopt;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<TransferState*>(user);
    const size_t n = size * count;
    // A file announced over the cap is refused at its first bytes, before the body is read.
    if (!state->bodyStarted) {
        // The headers have been read by the time body bytes arrive, so one test at the first bytes
        // is enough.
        state->bodyStarted = true;
        if (state->request->style == Style::download)
            if (auto announced = announcedSize(*state->answer); announced && *announced > state->cap) {
                state->answer->overCap = true;
                return 0;
            }
    }
    // Tested before the bytes are added, so the stored body never exceeds the cap. With a cap of
    // 100, 90 bytes held and 20 arriving, nothing of the 20 is kept and the transfer ends.
    if (state->answer->body.size() + n > state->cap) {
        state->answer->overCap = true;
        return 0;  // libcurl ends the transfer
    }
    state->answer->body.insert(state->answer->body.end(), data, data + n);
    return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<TransferState*>(user);
    const size_t n = size * count;
    // libcurl passes one header line at a time, with its length and without a terminating NUL.
    std::string line(data, n);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new answer (after an interim 1xx): what came before belongs to that one.
        state->answer->apiResult.reset();
        state->answer->retryAfter.reset();
        state->answer->contentLength.reset();
        return n;
    }
    auto colon = line.find(':');
    // The blank line that closes the headers has no colon and is accepted like this. Returning
    // anything but n would make libcurl end the transfer.
    if (colon == std::string::npos) return n;
    // Header names are case-insensitive, so the name is lowered before it is compared; the value
    // keeps its case.
    const std::string name = lowered(trim(line.substr(0, colon)));
    if (name == "dropbox-api-result")
        state->answer->apiResult = trim(line.substr(colon + 1));
    else if (name == "retry-after")
        state->answer->retryAfter = trim(line.substr(colon + 1));
    else if (name == "content-length")
        state->answer->contentLength = trim(line.substr(colon + 1));
    return n;
}

int onProgress(void* user, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal, curl_off_t upNow) {
    auto* state = static_cast<TransferState*>(user);
    // libcurl calls this regularly during a transfer, even while no bytes move. That makes it the
    // place where shutdown and cancel take effect; a return other than 0 ends the transfer as
    // aborted by callback.
    if (state->transfers->aborted || state->request->isCancelled()) return 1;
    if (!state->report) return 0;
    const bool down = state->request->style == Style::download;
    const std::int64_t now = down ? downNow : upNow;
    const std::int64_t total = down ? downTotal : upTotal;
    if (now == state->reported) return 0;
    // Reports at least kProgressStep (65536) new bytes at once, or the end. For 120000 bytes seen
    // at 40000, 70000, 100000 and 120000, the reports come at 70000 and at 120000: 40000 and the
    // 30000 after 70000 are below the step, and the last 50000 count because the total is reached.
    if (now - state->reported >= kProgressStep || (total > 0 && now == total)) {
        state->report(now - state->reported, now, total);
        state->reported = now;
    }
    return 0;
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Runs one try from start to end and blocks its thread meanwhile. It reads the request but does
// not change it, and what it learns goes into the returned answer, including failures; judging
// them is left to errorOf() and retryWait() on the main thread.
FileHostingAnswer perform(const FileHostingRequest& request, FileHostingTransfers& transfers,
                          std::function<void(std::int64_t, std::int64_t, std::int64_t)> report) {
    FileHostingAnswer answer;
    const auto started = std::chrono::steady_clock::now();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        answer.code = CURLE_FAILED_INIT;
        return answer;
    }
    TransferState state{
        &request, &transfers, &answer,
        request.style == Style::download ? FileHostingClient::kMaxDownloadBytes : FileHostingClient::kMaxAnswerBytes,
        std::move(report)};
    std::unique_ptr<curl_slist, ListDeleter> headers;
    auto add = [&headers](const std::string& line) {
        // libcurl returns the head of the grown list, which is normally the very list passed in.
        // The old pointer is therefore released before the reset; otherwise the reset would free
        // the list that is still in use.
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown) {
            (void)headers.release();
            headers.reset(grown);
        }
    };
    if (request.bearer) add("Authorization: Bearer " + request.token);
    // A name with nothing after the colon removes a header that libcurl would add itself. Without
    // this line it could send "Expect: 100-continue" with larger bodies and wait for the service's
    // go-ahead.
    add("Expect:");
    switch (request.style) {
        case Style::rpc: add("Content-Type: application/json"); break;
        case Style::form: add("Content-Type: application/x-www-form-urlencoded"); break;
        case Style::download:
            add("Content-Type:");  // no body, so no form type either
            add("Dropbox-API-Arg: " + request.argument);
            break;
        case Style::upload:
            add("Content-Type: application/octet-stream");
            add("Dropbox-API-Arg: " + request.argument);
            break;
    }

    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    // Limits the handle to one scheme, so a bearer token goes over plain http only when send()
    // found the base URL to be on this machine.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, request.plainHttp ? "http" : "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
    // Keeps libcurl from using signals for its timeouts, which would not work reliably with
    // several transfers in different threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, FileHostingClient::kConnectTimeoutSeconds);
    // Together with the next line this ends a transfer that stays below one byte per second for
    // kStallSeconds. There is no limit on the total time, so a large file on a slow line can
    // finish.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, FileHostingClient::kStallSeconds);
    // A base URL on this machine is never handed to a proxy.
    if (request.plainHttp) curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_USERAGENT, "kitlist");
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    if (request.style == Style::rpc || request.style == Style::form) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.argument.size()));
        // libcurl keeps this pointer and does not copy the text. The request is held by the
        // caller's closure, so the argument, and in the same way the upload buffer, lives through
        // the transfer.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.argument.c_str());
    } else if (request.style == Style::upload) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.upload->size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(request.upload->data()));
    } else {
        // A download is a POST without a body, so the length is set to 0 and the fields to an
        // empty string. Without fields libcurl would ask its read callback for data.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &state);
    // libcurl calls the progress function only when this is 0, so without it neither cancel nor
    // shutdown could cut a transfer.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &state);

    answer.code = curl_easy_perform(h);
    // Read even after a failure: a connection lost in the body still has the status, and the log
    // and the error show it.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_off_t sent = 0;
    curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &sent);
    answer.sent = sent;
    curl_off_t connected = 0;
    curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connected);
    // Any one sign is enough: a measured connect time, a status or bytes sent. errorOf() uses this
    // to tell a timeout while connecting from one on an open connection.
    answer.connected = connected > 0 || answer.status != 0 || sent > 0;
    // The flags are read again as well, since a cancel can arrive after the last progress call.
    // The posted closure in start() then drops the answer even if it is complete.
    answer.aborted = answer.code == CURLE_ABORTED_BY_CALLBACK || transfers.aborted || request.isCancelled();
    answer.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    return answer;
}

}  // namespace

const char* toString(FileHostingError::Kind kind) {
    switch (kind) {
        case FileHostingError::Kind::transport: return "transport";
        case FileHostingError::Kind::notLinked: return "notLinked";
        case FileHostingError::Kind::route: return "route";
        case FileHostingError::Kind::rateLimited: return "rateLimited";
        case FileHostingError::Kind::server: return "server";
        case FileHostingError::Kind::badResponse: return "badResponse";
        case FileHostingError::Kind::tooLarge: return "tooLarge";
    }
    return "?";
}

std::string FileHostingEntry::description() const {
    std::ostringstream out;
    // Optional parts appear only when they are set: a file reads like file "a.txt" at "/a.txt"
    // modified 2015-05-12T15:50:38Z rev 1f, 5 bytes, while a folder may end after its name.
    out << (tag == Tag::file ? "file" : tag == Tag::folder ? "folder" : "deleted") << " \"" << name << '"';
    if (path_display) out << " at \"" << *path_display << '"';
    if (client_modified) out << " modified " << formatServiceDate(*client_modified);
    if (rev) out << " rev " << *rev;
    if (size) out << ", " << *size << " bytes";
    return out.str();
}

// --- The client ---

void FileHostingClient::initializeTransport() {
    static std::once_flag once;
    // The global set-up of libcurl must be done before handles are made in several threads;
    // call_once lets every client ask for it and does it a single time.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Pairs one reading of the wall clock with one of the queue's clock. wallNow() later adds the
// queue time that has passed, so token lifetimes and the queue's timers run on the same clock.
FileHostingClient::FileHostingClient(FileHostingConfig config, std::optional<FileHostingTokens> tokens,
                                     TransferRunner runner)
    : config_(std::move(config)),
      tokens_(std::move(tokens)),
      runner_(std::move(runner)),
      transfers_(std::make_shared<FileHostingTransfers>()),
      wallBase_(std::chrono::system_clock::now()),
      queueBase_(rt::MainQueue::shared().now()) {
    if (!runner_) {
        // Captures the transfers and not the client, so the runner that the client owns does not
        // keep the client itself alive.
        runner_ = [transfers = transfers_](std::function<void()> transfer) { transfers->spawn(std::move(transfer)); };
    }
}

std::shared_ptr<FileHostingClient> FileHostingClient::make(FileHostingConfig config,
                                                           std::optional<FileHostingTokens> tokens,
                                                           TransferRunner runner) {
    KIT_ASSERT_MAIN_THREAD();
    initializeTransport();
    return std::shared_ptr<FileHostingClient>(
        new FileHostingClient(std::move(config), std::move(tokens), std::move(runner)));
}

// Gives null when the configuration cannot be loaded or names no app key. Tokens are optional:
// without them the client exists but is not linked, and authorize() can obtain some.
std::shared_ptr<FileHostingClient> FileHostingClient::fromFiles(const std::filesystem::path& configFile,
                                                                const std::filesystem::path& tokenFile,
                                                                TransferRunner runner) {
    auto config = loadFileHostingConfig(configFile);
    if (!config) return nullptr;
    if (config->appKey.empty()) {
        APPLOG_INFO("The file-hosting configuration names no app key: the service is unavailable");
        return nullptr;
    }
    auto client = make(std::move(*config), loadFileHostingTokens(tokenFile), std::move(runner));
    client->setTokenFile(tokenFile);
    return client;
}

// The flag goes up before the join, so running transfers are cut at their next progress call.
// Answers already posted hold only a weak pointer and find the client gone.
FileHostingClient::~FileHostingClient() {
    shutDown_ = true;
    transfers_->aborted = true;
    transfers_->joinAll();
}

// Blocks until the worker threads have ended. Completions of requests under way are not called
// afterwards, because the posted closures test shutDown_ first. A second call does nothing.
void FileHostingClient::shutdown() {
    KIT_ASSERT_MAIN_THREAD();
    if (shutDown_) return;
    shutDown_ = true;
    transfers_->aborted = true;
    transfers_->joinAll();
    APPLOG_INFO("The file-hosting client has stopped; requests under way were dropped");
}

// First stop of a request that is complete but for its URL and token. Sign-in, renewal and revoke
// go straight to start(); the rest need a linked account and a token that is not about to run out.
// After shutdown a request is dropped in silence.
void FileHostingClient::send(const std::shared_ptr<Request>& request) {
    if (shutDown_) return;
    const bool content = request->style == Style::download || request->style == Style::upload;
    const std::string& base = content ? config_.contentBaseUrl : config_.apiBaseUrl;
    // "files/download" becomes the content base plus "/2/files/download", while the token endpoint
    // "oauth2/token" has no version and becomes the API base plus "/oauth2/token".
    request->url = base + (request->style == Style::form ? "/" : "/2/") + request->route;
    request->plainHttp = isLoopbackHttpUrl(base);
    if (!request->bearer || request->fixedToken) {
        start(request);
        return;
    }
    if (!tokens_) {
        failAtOnce(request, makeError(FileHostingError::Kind::notLinked, 0, "The file-hosting account is not linked."));
        return;
    }
    // A token about to run out is renewed first; the request waits for it.
    if (refreshing_ || refreshDue()) {
        // Queued before the renewal is started, because startRefresh() may end at once and deal
        // with the waiting list on the spot. With a renewal already under way it just returns, and
        // the request goes out when that one ends.
        waiting_.push_back(request);
        startRefresh();
        return;
    }
    request->token = tokens_->accessToken;
    start(request);
}

// Runs one attempt. It is used for the first try, for retries and after a renewal, and takes URL
// and token as they stand in the request. The transfer thread gets the request and a weak pointer
// to the client, never an owning one.
void FileHostingClient::start(const std::shared_ptr<Request>& request) {
    if (shutDown_ || request->isCancelled()) return;
    ++request->tries;
    std::weak_ptr<FileHostingClient> weak = weak_from_this();
    std::function<void(std::int64_t, std::int64_t, std::int64_t)> report;
    if (request->progress) {
        report = [weak, request](std::int64_t written, std::int64_t total, std::int64_t expected) {
            // onProgress() runs on the transfer thread, but the caller's handler belongs on the
            // main one. The tests are made again there because a cancel or shutdown can happen
            // while the call is queued.
            rt::MainQueue::shared().postFromAnyThread([weak, request, written, total, expected] {
                auto self = weak.lock();
                if (!self || self->shutDown_ || request->isCancelled()) return;
                request->progress(written, total, expected);
            });
        };
    }
    runner_([weak, request, transfers = transfers_, report = std::move(report)]() mutable {
        // Given up before its thread started: not sent at all.
        if (request->isCancelled()) return;
        // Kept behind a shared pointer so that the posted closure does not copy the body, which
        // may be a whole file.
        auto answer = std::make_shared<FileHostingAnswer>(perform(*request, *transfers, std::move(report)));
        rt::MainQueue::shared().postFromAnyThread([weak, request, answer] {
            auto self = weak.lock();
            if (!self || self->shutDown_ || answer->aborted || request->isCancelled()) return;
            self->answered(request, *answer);
        });
    });
}

// Decides on the main thread what becomes of an answer, in a fixed order: first a refused token,
// then a retry, and last the delivery. Exactly one of the three follows.
void FileHostingClient::answered(const std::shared_ptr<Request>& request, const Answer& answer) {
    if (request->isCancelled()) return;
    if (answer.code != CURLE_OK && !answer.overCap) {
        APPLOG_WARN("file hosting {} try {}: no complete answer ({}), status {}, {:.0f} ms", request->route,
                    request->tries, curl_easy_strerror(answer.code), answer.status, answer.milliseconds);
    } else {
        APPLOG_INFO("file hosting {} try {}: status {}, {:.0f} ms, {} bytes sent, {} bytes received{}", request->route,
                    request->tries, answer.status, answer.milliseconds, answer.sent, answer.body.size(),
                    answer.overCap ? " (over the cap, cut)" : "");
    }
    if (request->bearer && !request->fixedToken && answer.code == CURLE_OK && !answer.overCap && answer.status == 401) {
        const std::string summary = errorSummary(answer);
        // Only these two summaries mean that a renewal could help. Another 401 goes on to
        // delivery, since retryWait() treats it as final, and becomes notLinked without the tokens
        // being dropped.
        if (summary.rfind("expired_access_token", 0) == 0 || summary.rfind("invalid_access_token", 0) == 0) {
            tokenRefused(request, answer);
            return;
        }
    }
    if (auto wait = retryWait(answer, request->tries)) {
        APPLOG_INFO("file hosting {}: trying again in {} s", request->route, *wait);
        std::weak_ptr<FileHostingClient> weak = weak_from_this();
        // Goes to start() and not to send(), so the same URL and token are used again; if the
        // token has expired meanwhile, the 401 path handles it. start() itself tests for cancel
        // and shutdown after the wait.
        rt::MainQueue::shared().after(*wait, [weak, request] {
            if (auto self = weak.lock()) self->start(request);
        });
        return;
    }
    request->deliver(answer, request->tries);
}

void FileHostingClient::failAtOnce(const std::shared_ptr<Request>& request, FileHostingError error) {
    APPLOG_INFO("file hosting {}: not sent ({})", request->route, toString(error.kind));
    std::weak_ptr<FileHostingClient> weak = weak_from_this();
    // Delivered through the queue, so the caller's completion does not run inside the very call
    // that made the request.
    rt::MainQueue::shared().async([weak, request, error = std::move(error)] {
        auto self = weak.lock();
        if (!self || self->shutDown_ || request->isCancelled()) return;
        request->deliverError(error);
    });
}

// --- Routes ---

namespace {

template <typename T>
using Parse = std::function<FileHostingOutcome<T>(const FileHostingAnswer&, int tries)>;

// Wires a request's two ends to one completion: the answer goes through `parse` when it is a 2xx,
// otherwise it becomes its error.
template <typename T>
std::shared_ptr<FileHostingRequest> makeRequest(std::string route, Style style,
                                                FileHostingClient::Completion<T> completion, Parse<T> parse) {
    auto request = std::make_shared<FileHostingRequest>();
    request->route = std::move(route);
    request->style = style;
    // Both closures need the one completion, so it is moved into shared storage. An empty
    // completion is allowed and skipped.
    auto shared = std::make_shared<FileHostingClient::Completion<T>>(std::move(completion));
    request->deliverError = [shared](FileHostingError error) {
        if (*shared) (*shared)(FileHostingOutcome<T>{std::nullopt, std::move(error)});
    };
    request->deliver = [shared, parse = std::move(parse), style](const FileHostingAnswer& answer, int tries) {
        FileHostingOutcome<T> outcome;
        if (auto error = errorOf(answer, style))
            outcome.error = std::move(error);
        else
            outcome = parse(answer, tries);
        // Errors found by errorOf() and by the parser pass here alike; the log gets the kind and
        // the status, not the message or the body.
        if (outcome.error)
            APPLOG_WARN("file hosting: the request failed ({}, status {})", toString(outcome.error->kind),
                        outcome.error->status);
        if (*shared) (*shared)(std::move(outcome));
    };
    return request;
}

template <typename T>
FileHostingOutcome<T> failed(FileHostingError error) {
    return FileHostingOutcome<T>{std::nullopt, std::move(error)};
}

FileHostingOutcome<FileHostingListing> parseListing(const FileHostingAnswer& answer, int) {
    using Outcome = FileHostingOutcome<FileHostingListing>;
    const int status = static_cast<int>(answer.status);
    Json json = parseBody(answer.body);
    if (!json.is_object()) return failed<FileHostingListing>(badResponse(status, "not a JSON object"));
    auto entries = json.find("entries");
    auto cursor = json.find("cursor");
    auto more = json.find("has_more");
    if (entries == json.end() || !entries->is_array() || cursor == json.end() || !cursor->is_string() ||
        more == json.end() || !more->is_boolean())
        return failed<FileHostingListing>(badResponse(status, "a listing without its fields"));
    // Bounds a single page; collectPage() applies the same limit to the sum of all pages.
    if (entries->size() > FileHostingClient::kMaxListingEntries)
        return failed<FileHostingListing>(badResponse(status, "too many entries"));
    FileHostingListing listing;
    listing.entries.reserve(entries->size());
    for (const auto& item : *entries) {
        auto entry = parseEntry(item, true);
        // One bad entry spoils the whole page. Leaving it out would make the file look absent to a
        // caller that compares the listing with its own files.
        if (!entry) return failed<FileHostingListing>(badResponse(status, "a malformed entry"));
        listing.entries.push_back(std::move(*entry));
    }
    listing.cursor = cursor->get<std::string>();
    listing.has_more = more->get<bool>();
    return Outcome{std::move(listing), std::nullopt};
}

FileHostingOutcome<FileHostingDeletion> parseDeletion(const FileHostingAnswer& answer, int) {
    Json json = parseBody(answer.body);
    std::optional<FileHostingEntry> entry;
    // The test for an object comes first because contains and the index are only meaningful on
    // one. A missing entry and a malformed one end in the same error.
    if (json.is_object() && json.contains("metadata")) entry = parseEntry(json["metadata"], true);
    if (!entry) return failed<FileHostingDeletion>(badResponse(static_cast<int>(answer.status), "no metadata"));
    return {FileHostingDeletion{std::move(entry)}, std::nullopt};
}

FileHostingOutcome<FileHostingDownload> parseDownload(const FileHostingAnswer& answer, int) {
    const int status = static_cast<int>(answer.status);
    // The body of a download is the file itself, so its metadata has to come in the result header;
    // without it neither the revision nor the expected size is known.
    if (!answer.apiResult) return failed<FileHostingDownload>(badResponse(status, "no metadata"));
    Json json = Json::parse(*answer.apiResult, nullptr, false);
    auto entry = parseEntry(json, false);
    if (!entry || entry->tag != FileHostingEntry::Tag::file)
        return failed<FileHostingDownload>(badResponse(status, "malformed metadata"));
    if (*entry->size > FileHostingClient::kMaxDownloadBytes)
        return failed<FileHostingDownload>(
            makeError(FileHostingError::Kind::tooLarge, status, "The file is larger than the app takes (256 MiB)."));
    // Catches a body that is shorter or longer than the file: an entry of 1000 bytes with 990
    // received is refused instead of being handed on as complete.
    if (*entry->size != answer.body.size())
        return failed<FileHostingDownload>(badResponse(status, "the file came with another size than it has"));
    return {FileHostingDownload{std::move(*entry), answer.body}, std::nullopt};
}

FileHostingOutcome<FileHostingEntry> parseUploaded(const FileHostingAnswer& answer, int) {
    auto entry = parseEntry(parseBody(answer.body), false);
    if (!entry || entry->tag != FileHostingEntry::Tag::file)
        return failed<FileHostingEntry>(badResponse(static_cast<int>(answer.status), "malformed metadata"));
    return {std::move(entry), std::nullopt};
}

// An answer through the route's reading, as a request delivers it.
template <typename T>
FileHostingOutcome<T> readAnswer(const FileHostingAnswer& answer, Style style,
                                 FileHostingOutcome<T> (*parse)(const FileHostingAnswer&, int)) {
    if (auto error = errorOf(answer, style)) return failed<T>(std::move(*error));
    // Counts as the first try. No retry or token renewal takes place here; the answer is read as
    // it is.
    return parse(answer, 1);
}

}  // namespace

namespace detail {

FileHostingOutcome<FileHostingListing> readListingAnswer(const FileHostingAnswer& answer) {
    return readAnswer(answer, Style::rpc, parseListing);
}
FileHostingOutcome<FileHostingDeletion> readDeletionAnswer(const FileHostingAnswer& answer) {
    return readAnswer(answer, Style::rpc, parseDeletion);
}
FileHostingOutcome<FileHostingDownload> readDownloadAnswer(const FileHostingAnswer& answer) {
    return readAnswer(answer, Style::download, parseDownload);
}
FileHostingOutcome<FileHostingEntry> readUploadAnswer(const FileHostingAnswer& answer) {
    return readAnswer(answer, Style::upload, parseUploaded);
}
std::string readErrorSummary(const FileHostingAnswer& answer) { return errorSummary(answer); }
std::optional<double> readRetryWait(const FileHostingAnswer& answer, int tries) { return retryWait(answer, tries); }

}  // namespace detail

void FileHostingClient::listFolder(const std::string& path, Completion<FileHostingListing> completion) {
    auto request =
        makeRequest<FileHostingListing>("files/list_folder", Style::rpc, std::move(completion), parseListing);
    try {
        // rpc arguments travel in the body, so characters outside ASCII can stay as UTF-8. Broken
        // UTF-8 throws here, before anything is sent.
        request->argument = Json{{"path", path}}.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception&) {
        failAtOnce(request, makeError(FileHostingError::Kind::route, 0, "The folder's name is not valid text."));
        return;
    }
    send(request);
}

void FileHostingClient::listFolderContinue(const std::string& cursor, Completion<FileHostingListing> completion) {
    auto request =
        makeRequest<FileHostingListing>("files/list_folder/continue", Style::rpc, std::move(completion), parseListing);
    try {
        request->argument = Json{{"cursor", cursor}}.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception&) {
        failAtOnce(request, badResponse(0, "a cursor that is not text"));
        return;
    }
    send(request);
}

void FileHostingClient::listWholeFolder(const std::string& path, Completion<FileHostingListing> completion) {
    // Entries and the cursors seen so far are shared by the chain of page completions, which keeps
    // them alive until the last page has been handled.
    auto sofar = std::make_shared<FileHostingListing>();
    auto cursors = std::make_shared<std::vector<std::string>>();
    std::weak_ptr<FileHostingClient> weak = weak_from_this();
    listFolder(path, [weak, sofar, cursors, completion](FileHostingOutcome<FileHostingListing> page) {
        if (auto self = weak.lock()) self->collectPage(std::move(page), sofar, cursors, completion);
    });
}

void FileHostingClient::collectPage(FileHostingOutcome<FileHostingListing> page,
                                    std::shared_ptr<FileHostingListing> sofar,
                                    std::shared_ptr<std::vector<std::string>> cursors,
                                    Completion<FileHostingListing> completion) {
    // An error on any page ends the whole listing; the pages gathered so far are not delivered.
    if (page.error) {
        completion(std::move(page));
        return;
    }
    auto& entries = page.result->entries;
    // Tested before the entries are moved over, so the sum over all pages stays within the limit.
    // The status 200 in this error and the one below says that the service did answer.
    if (sofar->entries.size() + entries.size() > kMaxListingEntries) {
        completion(failed<FileHostingListing>(badResponse(200, "too many entries")));
        return;
    }
    std::move(entries.begin(), entries.end(), std::back_inserter(sofar->entries));
    sofar->cursor = page.result->cursor;
    if (!page.result->has_more) {
        sofar->has_more = false;
        completion(FileHostingOutcome<FileHostingListing>{std::move(*sofar), std::nullopt});
        return;
    }
    const std::string& cursor = page.result->cursor;
    // Stops a listing that would go round for ever. With cursors A, B and again A, all with
    // has_more set, the first two are noted and asked for, and the third ends with an error. A
    // last page is not checked, since it has already been delivered above.
    if (std::find(cursors->begin(), cursors->end(), cursor) != cursors->end()) {
        completion(failed<FileHostingListing>(badResponse(200, "a page of the listing came twice")));
        return;
    }
    cursors->push_back(cursor);
    std::weak_ptr<FileHostingClient> weak = weak_from_this();
    // Each page asks for the next from its completion, so only one request of a listing is under
    // way at a time.
    listFolderContinue(cursor, [weak, sofar, cursors, completion](FileHostingOutcome<FileHostingListing> next) {
        if (auto self = weak.lock()) self->collectPage(std::move(next), sofar, cursors, completion);
    });
}

void FileHostingClient::deleteV2(const std::string& path, Completion<FileHostingDeletion> completion) {
    const Parse<FileHostingDeletion> parse = parseDeletion;
    // A delete repeated after a lost answer finds the path gone: the earlier try did the work.
    auto shared = std::make_shared<Completion<FileHostingDeletion>>(std::move(completion));
    // The completion is shared because two paths can reach it: the ordinary delivery, and the one
    // below that turns "not found" into success.
    auto request = makeRequest<FileHostingDeletion>(
        "files/delete_v2", Style::rpc,
        [shared](FileHostingOutcome<FileHostingDeletion> outcome) { (*shared)(std::move(outcome)); },
        [parse](const FileHostingAnswer& answer, int tries) { return parse(answer, tries); });
    auto plainDeliver = request->deliver;
    request->deliver = [plainDeliver, shared](const FileHostingAnswer& answer, int tries) {
        // Example: try 1 deletes the file but the connection breaks, and try 2 gets 409 with
        // "path_lookup/not_found". That counts as done, with no entry in the result. On a first
        // try the same answer stays an error, as nothing suggests that the file was ever there.
        if (tries > 1 && answer.code == CURLE_OK && answer.status == 409 &&
            errorSummary(answer).rfind("path_lookup/not_found", 0) == 0) {
            APPLOG_INFO("file hosting files/delete_v2: already gone after an earlier try; counted as done");
            (*shared)(FileHostingOutcome<FileHostingDeletion>{FileHostingDeletion{}, std::nullopt});
            return;
        }
        plainDeliver(answer, tries);
    };
    try {
        request->argument = Json{{"path", path}}.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception&) {
        failAtOnce(request, makeError(FileHostingError::Kind::route, 0, "The file's name is not valid text."));
        return;
    }
    send(request);
}

FileHostingTransfer FileHostingClient::download(const std::string& path, ProgressHandler progress,
                                                Completion<FileHostingDownload> completion,
                                                std::optional<std::uint64_t> listedSize) {
    auto request =
        makeRequest<FileHostingDownload>("files/download", Style::download, std::move(completion), parseDownload);
    request->progress = std::move(progress);
    FileHostingTransfer transfer;
    // The caller's handle and the request share one flag. It is set up before the early returns,
    // so an error that is still queued can be cancelled too.
    transfer.cancelled_ = request->cancelled = std::make_shared<std::atomic<bool>>(false);
    // A size known from a listing saves the request. Without one, or with a wrong one, the cap is
    // still enforced by onBody() and parseDownload().
    if (listedSize && *listedSize > kMaxDownloadBytes) {
        failAtOnce(request,
                   makeError(FileHostingError::Kind::tooLarge, 0, "The file is larger than the app takes (256 MiB)."));
        return transfer;
    }
    try {
        // The argument of a content route goes into a header, which is why it is escaped to plain
        // ASCII here and not in the rpc routes.
        request->argument = headerJson(Json{{"path", path}});
    } catch (const Json::exception&) {
        failAtOnce(request, makeError(FileHostingError::Kind::route, 0, "The file's name is not valid text."));
        return transfer;
    }
    send(request);
    return transfer;
}

FileHostingTransfer FileHostingClient::upload(const std::string& path, Bytes bytes, ProgressHandler progress,
                                              Completion<FileHostingEntry> completion) {
    auto request = makeRequest<FileHostingEntry>("files/upload", Style::upload, std::move(completion), parseUploaded);
    request->progress = std::move(progress);
    FileHostingTransfer transfer;
    transfer.cancelled_ = request->cancelled = std::make_shared<std::atomic<bool>>(false);
    if (bytes.size() > kMaxUploadBytes) {
        failAtOnce(request, makeError(FileHostingError::Kind::tooLarge, 0,
                                      "The file is larger than the file-hosting service takes in one upload."));
        return transfer;
    }
    // The bytes are moved and then shared, so retries and a resend after a token renewal need no
    // second copy.
    request->upload = std::make_shared<const Bytes>(std::move(bytes));
    try {
        request->argument = headerJson(Json{
            {"path", path}, {"mode", "overwrite"}, {"autorename", true}, {"mute", false}, {"strict_conflict", false}});
    } catch (const Json::exception&) {
        failAtOnce(request, makeError(FileHostingError::Kind::route, 0, "The file's name is not valid text."));
        return transfer;
    }
    send(request);
    return transfer;
}

// --- Sign-in, renewal and unlinking ---

struct FileHostingClient::PendingSignIn {
    // Stays in the app until the code is exchanged; the sign-in page gets only its hash. The
    // service can thus tell that the exchange comes from whoever started the sign-in.
    std::string verifier;
    // Random text that the redirect has to bring back. It ties an answer to this sign-in and is
    // good for one answer.
    std::string state;
    double started = 0;  // on the main queue's clock
    AuthorizationCompletion completion;
    // Cancelled when an answer arrives or a new sign-in takes over.
    std::shared_ptr<rt::DelayedTask> timeout;
};

namespace {

using AuthResult = FileHostingAuthorizationResult;

AuthResult authResult(AuthResult::Kind kind, std::string description = {}) {
    AuthResult result;
    result.kind = kind;
    result.description = std::move(description);
    return result;
}

// Bytes from the system's random source; throws when it has none.
std::string randomBytes(std::size_t n) {
    std::string bytes(n, '\0');
    // getrandom may return fewer bytes than asked, so the loop fills the rest. Unlike for
    // identifiers there is no weaker fallback: without random bytes the sign-in does not start.
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = ::getrandom(bytes.data() + got, n - got, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("no random source");
        }
        got += static_cast<std::size_t>(r);
    }
    return bytes;
}

// 64 characters of the verifier's alphabet (letters, digits, "-._~"), each from one random byte
// below 198 (three times the alphabet's 66), so every character is equally likely.
std::string makeVerifier() {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    std::string verifier;
    while (verifier.size() < 64) {
        // About three bytes in four pass the limit, so 96 bytes give some 74 characters and one
        // round is usually enough. Byte 70 gives 70 % 66 = 4, an "E"; byte 200 is skipped, because
        // keeping it would favour the first characters of the alphabet.
        for (unsigned char b : randomBytes(96)) {
            if (b >= 198) continue;
            verifier += kAlphabet[b % 66];
            if (verifier.size() == 64) break;
        }
    }
    return verifier;
}

std::string hexOf(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The high half comes first, so the byte 0x3F gives "3f" and the 16 bytes of a state give 32
    // characters.
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string base64Url(const std::string& bytes) {
    // The form of Base64 that needs no escaping in a URL. A SHA-256 digest of 32 bytes encodes to
    // 44 characters, of which the closing "=" goes, leaving 43.
    std::string text = support::base64::encode(bytes);
    while (!text.empty() && text.back() == '=') text.pop_back();
    for (char& c : text) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return text;
}

std::string sha256(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return std::string(reinterpret_cast<const char*>(digest), length);
}

bool sameSecret(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // Goes through all characters instead of stopping at the first difference, so the time taken
    // does not tell how much of a guess was right.
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string formEncode(const std::string& text) {
    // Everything outside these characters is escaped, "+" and "&" included, so a value cannot end
    // its field or begin another.
    return support::percent::encode(
        text, [](unsigned char c) { return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~'; });
}

std::string formOf(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    for (const auto& [key, value] : fields) {
        if (!out.empty()) out += '&';
        out += formEncode(key) + "=" + formEncode(value);
    }
    return out;
}

struct UrlDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

// The parts a redirect is matched by, and its query's fields (first of each name, decoded).
struct RedirectParts {
    bool ok = false;
    std::string scheme, host, port, path;
    std::map<std::string, std::string> query;
};

std::string partOf(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* value = nullptr;
    // A part that is absent gives the same empty text as a failure. The string belongs to libcurl
    // and is copied before curl_free.
    if (curl_url_get(url, part, &value, flags) != CURLUE_OK || value == nullptr) return {};
    std::string text(value);
    curl_free(value);
    return text;
}

// ok stays false for text that is too long or that libcurl does not accept as a URL, and the
// caller then ignores the other parts.
RedirectParts splitUrl(const std::string& text) {
    RedirectParts parts;
    if (text.size() > 8192) return parts;
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return parts;
    parts.scheme = lowered(partOf(url.get(), CURLUPART_SCHEME));
    parts.host = lowered(partOf(url.get(), CURLUPART_HOST));
    // The flag fills in the scheme's usual port, so an http URL without a port gives "80" and
    // equals one that spells it out. The empty path becomes "/" for the same reason.
    parts.port = partOf(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    parts.path = partOf(url.get(), CURLUPART_PATH);
    if (parts.path.empty()) parts.path = "/";
    const std::string query = partOf(url.get(), CURLUPART_QUERY);
    std::size_t at = 0;
    // With "code=x&state=y" (14 characters) the first field ends at 6 and the second at 14; at
    // then becomes 15 and the loop ends. An empty query is skipped, and an empty field drops out
    // through its empty key.
    while (at <= query.size() && !query.empty()) {
        std::size_t end = query.find('&', at);
        if (end == std::string::npos) end = query.size();
        std::string field = query.substr(at, end - at);
        std::size_t eq = field.find('=');
        std::string key = field.substr(0, eq);
        std::string value = eq == std::string::npos ? std::string{} : field.substr(eq + 1);
        // Must come before the percent decoding: "a+b%2Bc" means "a b+c", and the other order
        // would turn the escaped plus into a space as well.
        std::replace(value.begin(), value.end(), '+', ' ');
        auto decodedKey = support::percent::decode(key);
        auto decodedValue = support::percent::decode(value);
        // emplace keeps the first value of a name, so a repeated "state" or "code" cannot replace
        // the one before it. Fields that do not decode are left out.
        if (decodedKey && decodedValue && !decodedKey->empty()) parts.query.emplace(*decodedKey, *decodedValue);
        at = end + 1;
    }
    parts.ok = true;
    return parts;
}

// An error code of the service as it may be logged: a short word of letters and "_".
std::string errorWord(const std::string& text) {
    // The text comes from the redirect's query, which anyone who opens the address can write, so
    // only a short lower-case word reaches the message and the log.
    if (text.empty() || text.size() > 40) return "unknown";
    for (unsigned char c : text)
        if (!std::islower(c) && c != '_') return "unknown";
    return text;
}

// The token endpoint's answer: an access token, maybe a refresh token and a lifetime.
std::optional<FileHostingTokens> parseTokenAnswer(const FileHostingAnswer& answer,
                                                  std::chrono::system_clock::time_point now, std::string& why) {
    Json json = parseBody(answer.body);
    if (!json.is_object()) {
        why = "the answer is not JSON";
        return std::nullopt;
    }
    // The answer is rebuilt in the shape of the token file, so that one parser checks both. Fields
    // that are not named here are left behind.
    Json stored = Json::object();
    auto access = json.find("access_token");
    if (access == json.end() || !access->is_string()) {
        why = "the answer holds no access token";
        return std::nullopt;
    }
    stored["access_token"] = *access;
    if (auto type = json.find("token_type"); type != json.end() && (!type->is_string() || lowered(*type) != "bearer")) {
        why = "the token is not a bearer token";
        return std::nullopt;
    }
    // Copied without a check of its type, which is left to the parser at the end.
    if (auto refresh = json.find("refresh_token"); refresh != json.end()) stored["refresh_token"] = *refresh;
    if (auto expires = json.find("expires_in"); expires != json.end()) {
        // Zero, negative and fractional lifetimes are refused, and so is anything above 366 days,
        // which also keeps the sum below far from overflowing.
        if (!expires->is_number_integer() || expires->get<std::int64_t>() <= 0 ||
            expires->get<std::int64_t>() > 366LL * 24 * 3600) {
            why = "the token's lifetime is not usable";
            return std::nullopt;
        }
        // A lifetime only has meaning at the moment it arrives, so it is stored as a point in
        // time: at 1000000 seconds since the epoch, 14400 gives 1014400.
        stored["expires_at"] = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count() +
                               expires->get<std::int64_t>();
    }
    // The same checks as a token file gets when it is read back.
    return parseFileHostingTokens(stored.dump(), why);
}

}  // namespace

std::optional<FileHostingTokens> detail::readTokenAnswer(const FileHostingAnswer& answer,
                                                         std::chrono::system_clock::time_point now, std::string& why) {
    return parseTokenAnswer(answer, now, why);
}

// Uses the clock readings taken in the constructor, so a later change of the system's clock does
// not shift the expiry of tokens in a running app.
std::chrono::system_clock::time_point FileHostingClient::wallNow() const {
    const double elapsed = rt::MainQueue::shared().now() - queueBase_;
    return wallBase_ +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(elapsed));
}

// True from kRefreshMarginSeconds before the expiry on, and also after it. Without a refresh token
// or a known expiry it is false: the token is then used until the service refuses it.
bool FileHostingClient::refreshDue() const {
    if (!tokens_ || !tokens_->refreshToken || !tokens_->expiresAt) return false;
    return wallNow() + std::chrono::seconds(static_cast<long>(kRefreshMarginSeconds)) >= *tokens_->expiresAt;
}

// True means written or nothing to write. On failure the tokens stay in memory and the client goes
// on with them.
bool FileHostingClient::saveTokens() {
    if (tokenFile_.empty() || !tokens_) return true;
    // The folder is the owner's alone: created so, and tightened when it was not.
    const std::filesystem::path folder = tokenFile_.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder.parent_path(), ec);
    // mkdir sets the mode as it creates the folder, so it is never open to others, not even for a
    // moment. A folder that already exists is fine here and is checked next.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        APPLOG_ERROR("The file-hosting folder {} cannot be made; the sign-in holds for this run only", folder.string());
        return false;
    }
    struct stat info {};
    // lstat does not follow links, so a link in place of the folder is refused, as is a folder of
    // another user; the tokens are not written through either.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        APPLOG_ERROR("{} is not a folder of this user; the sign-in holds for this run only", folder.string());
        return false;
    }
    if ((info.st_mode & 077) != 0) ::chmod(folder.c_str(), 0700);
    Json json = {{"access_token", tokens_->accessToken}};
    if (tokens_->refreshToken) json["refresh_token"] = *tokens_->refreshToken;
    if (tokens_->expiresAt)
        json["expires_at"] =
            std::chrono::duration_cast<std::chrono::seconds>(tokens_->expiresAt->time_since_epoch()).count();
    // The temporary file is created with mode 0600 from the start, and the rename means that a
    // crash leaves the old or the new tokens, not half of them.
    if (!rt::paths::writeFileAtomically(tokenFile_, json.dump(), 0600)) {
        APPLOG_ERROR("The file-hosting tokens cannot be written to {}; the sign-in holds for this run only",
                     tokenFile_.string());
        return false;
    }
    return true;
}

// Forgets the sign-in in memory and on disk and fails the requests that wait for a renewal. A
// request whose own answer led here is not in that list; its caller delivers the answer.
void FileHostingClient::dropTokens(const char* why) {
    const bool had = tokens_.has_value();
    tokens_.reset();
    // Tells a renewal under way that its answer no longer counts. refreshing_ stays set until that
    // answer arrives and clears it.
    ++tokenGeneration_;
    if (!tokenFile_.empty()) {
        std::error_code ec;
        std::filesystem::remove(tokenFile_, ec);
        if (ec) APPLOG_WARN("The file-hosting token file {} cannot be deleted", tokenFile_.string());
    }
    if (had) APPLOG_WARN("The file-hosting account is unlinked: {}", why);
    // The list is emptied before the loop, so requests that start to wait from now on are not
    // mixed with those being failed.
    for (auto& request : std::exchange(waiting_, {}))
        failAtOnce(request,
                   makeError(FileHostingError::Kind::notLinked, 401, "The file-hosting account is not linked."));
}

// Sends a request again with the token the client holds now. Marking it as renewed limits this to
// one further refusal: the next refused token ends the sign-in in tokenRefused() instead of
// starting another renewal.
void FileHostingClient::resume(const std::shared_ptr<Request>& request) {
    request->renewed = true;
    request->tries = 0;
    if (!tokens_) {
        failAtOnce(request,
                   makeError(FileHostingError::Kind::notLinked, 401, "The file-hosting account is not linked."));
        return;
    }
    request->token = tokens_->accessToken;
    start(request);
}

// Handles a 401 that says the access token is no good. In turn it asks whether there is a sign-in
// left, whether this request already had a fresh token, whether the client has a newer token by
// now, and whether the token can be renewed at all.
void FileHostingClient::tokenRefused(const std::shared_ptr<Request>& request, const Answer& answer) {
    if (!tokens_) {
        request->deliver(answer, request->tries);
        return;
    }
    if (request->renewed) {
        // A fresh token refused as well: the sign-in is of no use any more.
        dropTokens("the service refused a freshly renewed token");
        request->deliver(answer, request->tries);
        return;
    }
    // Example: A and B are sent with token T1. A is refused first and T2 is obtained; when B's
    // refusal arrives, its T1 differs from T2, so B is just sent again and no second renewal is
    // made.
    if (request->token != tokens_->accessToken) {
        // Another request renewed the token meanwhile.
        APPLOG_INFO("file hosting {}: sent again with the renewed token", request->route);
        resume(request);
        return;
    }
    if (!tokens_->refreshToken) {
        dropTokens("its token was refused and there is no way to renew it");
        request->deliver(answer, request->tries);
        return;
    }
    APPLOG_INFO("file hosting {}: the access token was refused; renewing it", request->route);
    // Should a renewal already run, startRefresh() does nothing and the request joins those
    // waiting for it.
    waiting_.push_back(request);
    startRefresh();
}

// At most one renewal runs at a time; refreshing_ guards that. Requests that need its outcome must
// be in waiting_, as every way a renewal ends empties that list.
void FileHostingClient::startRefresh() {
    if (refreshing_ || shutDown_) return;
    if (!tokens_ || !tokens_->refreshToken) {
        dropTokens("there is no way to renew its token");
        return;
    }
    refreshing_ = true;
    // Compared when the answer comes. If a renewal starts at generation 3 and the person unlinks
    // meanwhile, the count is 4, and the late answer cannot bring the dropped sign-in back.
    const unsigned generation = tokenGeneration_;
    const std::string refreshToken = *tokens_->refreshToken;
    auto request = std::make_shared<FileHostingRequest>();
    request->route = "oauth2/token";
    request->style = Style::form;
    // Lets send() pass the request straight to start(). With a bearer token it would find the
    // renewal under way and wait for itself.
    request->bearer = false;
    request->argument =
        formOf({{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}, {"client_id", config_.appKey}});
    std::weak_ptr<FileHostingClient> weak = weak_from_this();
    // Tokens replaced or dropped while the renewal ran: its answer no longer counts; the waiting
    // requests go on with what the client holds now.
    auto superseded = [](FileHostingClient& self) {
        self.refreshing_ = false;
        for (auto& waiting : std::exchange(self.waiting_, {})) self.resume(waiting);
    };
    request->deliverError = [weak, generation, superseded](FileHostingError error) {
        auto self = weak.lock();
        if (!self) return;
        if (self->tokenGeneration_ != generation) return superseded(*self);
        self->refreshEnded(std::nullopt, std::move(error), false);
    };
    request->deliver = [weak, generation, refreshToken, superseded](const FileHostingAnswer& answer, int) {
        auto self = weak.lock();
        if (!self) return;
        if (self->tokenGeneration_ != generation) return superseded(*self);
        if (auto error = errorOf(answer, Style::form)) {
            // 400 and 401 from the token endpoint: the refresh token itself is refused.
            const bool forGood = answer.code == CURLE_OK && (answer.status == 400 || answer.status == 401);
            // Only a refusal of the refresh token ends the sign-in. Server errors, a rate limit or
            // a lost connection, left over once the retries are used up, keep it for a later
            // attempt.
            self->refreshEnded(std::nullopt, std::move(error), forGood);
            return;
        }
        std::string why;
        auto renewed = parseTokenAnswer(answer, self->wallNow(), why);
        if (!renewed) {
            APPLOG_WARN("file hosting: the renewed token is not usable ({})", why);
            self->refreshEnded(std::nullopt, badResponse(static_cast<int>(answer.status), "an unusable token"), false);
            return;
        }
        // The service keeps the refresh token unless it names a new one.
        if (!renewed->refreshToken) renewed->refreshToken = refreshToken;
        self->refreshEnded(std::move(renewed), std::nullopt, false);
    };
    send(request);
}

// Ends a renewal in one of three ways: with new tokens, with a final refusal, or with an error
// that may pass. Without new tokens the error must be set, since the last case reads it.
void FileHostingClient::refreshEnded(std::optional<FileHostingTokens> renewed, std::optional<FileHostingError> error,
                                     bool forGood) {
    // Cleared first, so that a request sent from here on can start a renewal of its own.
    refreshing_ = false;
    if (renewed) {
        tokens_ = std::move(renewed);
        // Counts as a change like a sign-in or an unlinking does, so the number grows whenever the
        // tokens are replaced or dropped.
        ++tokenGeneration_;
        saveTokens();
        APPLOG_INFO("file hosting: the access token was renewed; {} waiting request(s) go on", waiting_.size());
        for (auto& request : std::exchange(waiting_, {})) resume(request);
        return;
    }
    if (forGood) {
        dropTokens("the service refused to renew the sign-in");
        return;
    }
    // Out of reach for now: the waiting requests fail, the sign-in stays for the next try.
    APPLOG_WARN("file hosting: the access token could not be renewed ({})", toString(error->kind));
    for (auto& request : std::exchange(waiting_, {})) failAtOnce(request, *error);
}

// Starts a sign-in: checks that the redirect can come back to this machine, creates the secrets,
// replaces an earlier sign-in, arms the timeout and opens the page. The result arrives later
// through handleRedirectURL(), the timeout or a newer sign-in.
void FileHostingClient::authorize(AuthorizationCompletion completion) {
    KIT_ASSERT_MAIN_THREAD();
    // Moves the completion away, so each use is followed by a return. The refusal is delivered
    // through the queue, not inside the call.
    auto refuse = [&completion](std::string why) {
        APPLOG_WARN("The file-hosting sign-in cannot start: {}", why);
        rt::MainQueue::shared().async([completion = std::move(completion), why = std::move(why)] {
            if (completion) completion(authResult(AuthResult::Kind::error, why));
        });
    };
    if (shutDown_) return refuse("the app is ending");
    if (config_.appKey.empty()) return refuse("no app key is configured");
    const RedirectParts redirect = splitUrl(config_.redirectUri);
    // Without a listener set, or with one that is not listening, there is no port, and the sign-in
    // is refused before a page opens whose answer could not arrive.
    const std::optional<int> listening = redirectListener_ ? redirectListener_() : std::nullopt;
    if (!redirect.ok || !isLoopbackHttpUrl(config_.redirectUri) || !listening ||
        std::to_string(*listening) != redirect.port) {
        return refuse("the sign-in returns to " + config_.redirectUri + ", but the browser shell " +
                      (listening ? "listens on port " + std::to_string(*listening) : std::string("does not listen")) +
                      "; free that port or name the shell's address as \"redirect_uri\" in file-hosting.json");
    }

    auto pending = std::make_shared<PendingSignIn>();
    std::string challenge;
    try {
        // Created before an earlier sign-in is touched, so a failure here leaves that one running.
        pending->verifier = makeVerifier();
        pending->state = hexOf(randomBytes(16));
        challenge = base64Url(sha256(pending->verifier));
    } catch (const std::exception&) {
        return refuse("the system has no random source");
    }
    pending->started = rt::MainQueue::shared().now();
    pending->completion = std::move(completion);

    // There is one sign-in at a time. The earlier caller hears "cancel", and an answer to its page
    // no longer matches, because the state is a new one.
    if (auto earlier = std::exchange(pending_, nullptr)) {
        if (earlier->timeout) earlier->timeout->cancel();
        APPLOG_INFO("The file-hosting sign-in under way gives way to a new one");
        rt::MainQueue::shared().async([done = std::move(earlier->completion)] {
            if (done) done(authResult(AuthResult::Kind::cancel));
        });
    }
    std::weak_ptr<FileHostingClient> weak = weak_from_this();
    // The task is stored in the sign-in it watches. An owning pointer in its closure would make
    // the two keep each other alive.
    std::weak_ptr<PendingSignIn> weakPending = pending;
    pending->timeout = rt::MainQueue::shared().afterCancellable(kSignInValidSeconds, [weak, weakPending] {
        auto self = weak.lock();
        auto timedOut = weakPending.lock();
        // Acts only if the same sign-in is still the pending one; an answered or replaced sign-in
        // has had its result already.
        if (!self || !timedOut || self->pending_ != timedOut) return;
        self->pending_.reset();
        APPLOG_WARN("The file-hosting sign-in timed out after {} minutes", kSignInValidSeconds / 60);
        if (timedOut->completion)
            timedOut->completion(authResult(AuthResult::Kind::error, "The sign-in took too long; start it again."));
    });
    // Set before the page opens, so the state is in place when the redirect arrives.
    pending_ = pending;

    // The challenge is the Base64 form of the verifier's SHA-256, as "S256" announces. The
    // redirect URI sent here has to be the same as in exchangeCode().
    const std::string url = config_.authorizationBaseUrl + "/oauth2/authorize?" +
                            formOf({{"client_id", config_.appKey},
                                    {"response_type", "code"},
                                    {"code_challenge", challenge},
                                    {"code_challenge_method", "S256"},
                                    {"redirect_uri", config_.redirectUri},
                                    {"state", pending->state},
                                    {"token_access_type", "offline"},
                                    {"scope", kScopes}});
    APPLOG_INFO("The file-hosting sign-in starts: the service's sign-in page is opened");
    if (auto opened = ui::Url::fromString(url)) ui::Application::shared().openUrl(*opened);
}

// Only asks and does not use the state up. An empty state never matches, and the age is tested
// here as well, so an expired sign-in is refused even when its timeout has not run yet.
bool FileHostingClient::expectsSignInState(const std::string& state) const {
    KIT_ASSERT_MAIN_THREAD();
    return pending_ && !state.empty() && rt::MainQueue::shared().now() - pending_->started <= kSignInValidSeconds &&
           sameSecret(state, pending_->state);
}

// False means that the URL is not for this client and may be handled elsewhere. True means that it
// was taken, even when the outcome is an error; the result then goes to the completions later.
bool FileHostingClient::handleRedirectURL(const std::string& url, AuthorizationCompletion completion) {
    KIT_ASSERT_MAIN_THREAD();
    const RedirectParts answer = splitUrl(url);
    const RedirectParts redirect = splitUrl(config_.redirectUri);
    if (!answer.ok || !redirect.ok) return false;
    const bool sameHost = answer.scheme == redirect.scheme && answer.host == redirect.host;
    // Same scheme and host but another port or path still counts as a misdirected answer if it
    // carries a sign-in field. It is reported as an error, and the pending sign-in stays
    // untouched.
    const bool exact = sameHost && answer.port == redirect.port && answer.path == redirect.path;
    const bool looksLikeAnswer =
        answer.query.count("state") || answer.query.count("code") || answer.query.count("error");
    if (!exact && !(sameHost && looksLikeAnswer)) return false;

    std::weak_ptr<FileHostingClient> weak = weak_from_this();
    auto finish = [completion](AuthorizationCompletion own, AuthResult result) {
        switch (result.kind) {
            case AuthResult::Kind::success: APPLOG_INFO("The file-hosting sign-in succeeded"); break;
            case AuthResult::Kind::cancel: APPLOG_INFO("The file-hosting sign-in was declined"); break;
            case AuthResult::Kind::error: APPLOG_WARN("The file-hosting sign-in failed: {}", result.description); break;
        }
        // The one who started the sign-in hears first, then the one who passed the redirect in.
        // Both get the same result, and either may be empty.
        if (own) own(result);
        if (completion) completion(result);
    };
    auto later = [finish](AuthorizationCompletion own, AuthResult result) {
        rt::MainQueue::shared().async(
            [finish, own = std::move(own), result = std::move(result)] { finish(own, result); });
    };

    if (!exact) {
        later({}, authResult(AuthResult::Kind::error, "The sign-in answer came to another address than the app's."));
        return true;
    }
    auto state = answer.query.find("state");
    // The state is tested before "error" and "code" are looked at, so a URL with a wrong state can
    // neither end the sign-in under way nor bring in a code.
    if (state == answer.query.end() || !expectsSignInState(state->second)) {
        // Unknown, timed out or used: nothing changes, the sign-in under way (if any) goes on.
        later({}, authResult(AuthResult::Kind::error, "The sign-in answer belongs to no sign-in under way."));
        return true;
    }
    // The state is used up here, whatever follows.
    auto pending = std::exchange(pending_, nullptr);
    // Stopped here because the exchange may take longer than what is left of the time limit.
    if (pending->timeout) pending->timeout->cancel();
    if (auto error = answer.query.find("error"); error != answer.query.end()) {
        // The service's word for a sign-in the person declined; it is reported as a cancel and not
        // as a failure.
        if (error->second == "access_denied")
            later(pending->completion, authResult(AuthResult::Kind::cancel));
        else
            later(pending->completion, authResult(AuthResult::Kind::error,
                                                  "The file-hosting service refused the "
                                                  "sign-in (" +
                                                      errorWord(error->second) + ")."));
        return true;
    }
    auto code = answer.query.find("code");
    if (code == answer.query.end() || code->second.empty()) {
        later(pending->completion, authResult(AuthResult::Kind::error, "The sign-in answer carries no code."));
        return true;
    }
    // Here the result does not go through later(): the exchange is itself asynchronous, and
    // finish() runs when its answer arrives.
    exchangeCode(code->second, pending->verifier,
                 [finish, own = pending->completion](AuthResult result) { finish(own, std::move(result)); });
    return true;
}

// Trades the one-time code for tokens. As a form request it needs no bearer token, so it works
// while the account is not linked, and it gets the same retries as other requests.
void FileHostingClient::exchangeCode(const std::string& code, const std::string& verifier,
                                     AuthorizationCompletion done) {
    auto request = std::make_shared<FileHostingRequest>();
    request->route = "oauth2/token";
    request->style = Style::form;
    request->bearer = false;
    request->argument = formOf({{"code", code},
                                {"grant_type", "authorization_code"},
                                {"client_id", config_.appKey},
                                {"code_verifier", verifier},
                                {"redirect_uri", config_.redirectUri}});
    std::weak_ptr<FileHostingClient> weak = weak_from_this();
    auto shared = std::make_shared<AuthorizationCompletion>(std::move(done));
    request->deliverError = [shared](FileHostingError error) {
        (*shared)(authResult(AuthResult::Kind::error, error.message));
    };
    request->deliver = [weak, shared](const FileHostingAnswer& answer, int) {
        auto self = weak.lock();
        if (!self) return;
        // A 400 is what the endpoint sends for a code or verifier it rejects, so it gets its own
        // sentence; other failures keep the general message.
        if (auto error = errorOf(answer, Style::form)) {
            (*shared)(authResult(AuthResult::Kind::error, answer.status == 400
                                                              ? "The file-hosting service did not accept the sign-in."
                                                              : error->message));
            return;
        }
        std::string why;
        auto tokens = parseTokenAnswer(answer, self->wallNow(), why);
        if (!tokens) {
            (*shared)(
                authResult(AuthResult::Kind::error, "The file-hosting service's answer cannot be used (" + why + ")."));
            return;
        }
        // Replaces any earlier sign-in. The raised generation makes a renewal of the old tokens
        // void, and requests waiting for it go on with the new ones.
        self->tokens_ = std::move(tokens);
        ++self->tokenGeneration_;
        // The sign-in counts as a success even if this write fails; it then lasts until the app
        // ends.
        self->saveTokens();
        (*shared)(authResult(AuthResult::Kind::success));
    };
    send(request);
}

// Forgets the tokens at once and only then asks the service to revoke them, so the account is
// unlinked here even when the service cannot be reached. The completion tells that the attempt is
// over, not that it succeeded.
void FileHostingClient::unlink(std::function<void()> completion) {
    // Copied first, because dropTokens() clears them and the revoke still needs the access token.
    std::optional<FileHostingTokens> tokens = tokens_;
    dropTokens("the person unlinked it");
    if (!tokens || shutDown_) {
        if (completion) rt::MainQueue::shared().async(std::move(completion));
        return;
    }
    auto request = std::make_shared<FileHostingRequest>();
    request->route = "auth/token/revoke";
    request->style = Style::rpc;
    // Lets send() pass the request although the client holds no tokens any more, and keeps a 401
    // from starting a renewal.
    request->fixedToken = true;
    request->token = tokens->accessToken;
    // The route takes no argument, so the JSON body is the literal null.
    request->argument = "null";
    auto done = std::make_shared<std::function<void()>>(std::move(completion));
    // Both ends call the completion, so the caller hears back whether or not the service answered.
    request->deliverError = [done](FileHostingError) {
        if (*done) (*done)();
    };
    request->deliver = [done](const FileHostingAnswer& answer, int) {
        if (errorOf(answer, Style::rpc))
            APPLOG_WARN(
                "file hosting: the service did not confirm the revoke (status {}); the app has forgotten the "
                "token all the same",
                answer.status);
        else
            APPLOG_INFO("file hosting: the token is revoked");
        if (*done) (*done)();
    };
    send(request);
}

}  // namespace plat::services
