#include "platform/services/file_hosting/file_hosting_client.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"

namespace plat::services {

using Json = nlohmann::json;
using Bytes = FileHostingClient::Bytes;

namespace detail {

enum class Style { rpc, download, upload };

struct FileHostingAnswer {
    CURLcode code = CURLE_OK;
    long status = 0;
    Bytes body;
    std::optional<std::string> apiResult;   // the result header of the content routes
    std::optional<std::string> retryAfter;  // the header as sent
    bool overCap = false;                   // the body passed its cap and the transfer was cut
    bool aborted = false;                   // shutdown() cut it
    double milliseconds = 0;
    std::int64_t sent = 0;
};

// One call of a route, across its tries. The transfer thread reads the fields set before it starts;
// only the main thread touches `tries` and the callbacks.
struct FileHostingRequest {
    std::string route;  // "files/list_folder": the one thing of a request the log names
    Style style = Style::rpc;
    std::string url;
    std::string argument;  // JSON: the body of an rpc route, the argument header of a content route
    std::shared_ptr<const Bytes> upload;
    std::string token;
    bool plainHttp = false;
    FileHostingClient::ProgressHandler progress;
    std::function<void(const FileHostingAnswer&, int tries)> deliver;
    std::function<void(FileHostingError)> deliverError;
    int tries = 0;
};

// The transfer threads of one client.
struct FileHostingTransfers {
    std::atomic<bool> aborted{false};
    std::mutex mutex;
    struct Worker {
        std::thread thread;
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
        if (aborted) return;
        auto done = std::make_shared<std::atomic<bool>>(false);
        workers.push_back({std::thread([transfer = std::move(transfer), done] {
                               transfer();
                               done->store(true);
                           }),
                           done});
    }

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
    auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(static_cast<unsigned char>(text.back()))) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && blank(static_cast<unsigned char>(text[start]))) ++start;
    return text.substr(start);
}

std::string lowered(std::string text) {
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
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    if (std::sscanf(text.c_str(), "%4u-%2u-%2uT%2u:%2u:%2uZ%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6)
        return std::nullopt;
    std::chrono::year_month_day date{std::chrono::year(static_cast<int>(y)), std::chrono::month(mo),
                                     std::chrono::day(d)};
    if (!date.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
    return std::chrono::sys_days(date) + std::chrono::hours(h) + std::chrono::minutes(mi) + std::chrono::seconds(s);
}

std::string formatServiceDate(std::chrono::system_clock::time_point when) {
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
    if (path != json.end()) {
        if (!path->is_string()) return std::nullopt;
        entry.path_display = path->get<std::string>();
    }
    if (entry.tag != FileHostingEntry::Tag::file) return entry;
    auto modified = json.find("client_modified");
    auto rev = json.find("rev");
    auto size = json.find("size");
    if (modified == json.end() || !modified->is_string() || rev == json.end() || !rev->is_string() ||
        size == json.end() || !size->is_number_unsigned())
        return std::nullopt;
    entry.client_modified = parseServiceDate(modified->get<std::string>());
    if (!entry.client_modified) return std::nullopt;
    entry.rev = rev->get<std::string>();
    entry.size = size->get<std::uint64_t>();
    return entry;
}

Json parseBody(const Bytes& body) { return Json::parse(body.begin(), body.end(), nullptr, false); }

// The service's summary of a refused request, when the body carries one.
std::string errorSummary(const FileHostingAnswer& answer) {
    if (answer.overCap || answer.body.size() > FileHostingClient::kMaxAnswerBytes) return {};
    Json json = parseBody(answer.body);
    if (!json.is_object()) return {};
    auto summary = json.find("error_summary");
    if (summary == json.end() || !summary->is_string()) return {};
    std::string text = summary->get<std::string>();
    if (text.size() > 1000) text.resize(1000);
    return text;
}

// The error of an answer that is not a 2xx; for a 2xx, nothing (its body is still to be checked).
std::optional<FileHostingError> errorOf(const FileHostingAnswer& answer, Style style) {
    using Kind = FileHostingError::Kind;
    const int status = static_cast<int>(answer.status);
    if (answer.overCap) {
        if (style == Style::download && status / 100 == 2)
            return makeError(Kind::tooLarge, status, "The file is larger than the app takes (256 MiB).");
        return badResponse(status, "it is too large");
    }
    if (answer.code != CURLE_OK) return makeError(Kind::transport, status, kUnreachable);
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
        return badResponse(status, "a redirect, which is not followed");
    } else {
        return badResponse(status, "an unexpected status");
    }
    error.error_summary = errorSummary(answer);
    return error;
}

// Seconds to wait before another try, or nothing when the answer is final.
std::optional<double> retryWait(const FileHostingAnswer& answer, int tries) {
    if (tries >= FileHostingClient::kMaxTries || answer.aborted || answer.overCap) return std::nullopt;
    const double backoff = tries == 1 ? FileHostingClient::kFirstRetrySeconds : FileHostingClient::kSecondRetrySeconds;
    if (answer.code != CURLE_OK) return backoff;
    if (answer.status >= 500 && answer.status <= 599) return backoff;
    if (answer.status != 429) return std::nullopt;
    double wait = FileHostingClient::kDefaultRetryAfterSeconds;
    if (answer.retryAfter) {
        const std::string& text = *answer.retryAfter;
        if (!text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos)
            wait = std::stod(text);
    }
    if (wait > FileHostingClient::kMaxRetryAfterSeconds) return std::nullopt;
    return wait;
}

// --- The transfer, on its own thread ---

struct TransferState {
    const FileHostingRequest* request;
    FileHostingTransfers* transfers;
    FileHostingAnswer* answer;
    std::size_t cap;
    std::function<void(std::int64_t, std::int64_t, std::int64_t)> report;  // posts to the main queue
    std::int64_t reported = 0;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<TransferState*>(user);
    const size_t n = size * count;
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
    std::string line(data, n);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new answer (after an interim 1xx): what came before belongs to that one.
        state->answer->apiResult.reset();
        state->answer->retryAfter.reset();
        return n;
    }
    auto colon = line.find(':');
    if (colon == std::string::npos) return n;
    const std::string name = lowered(trim(line.substr(0, colon)));
    if (name == "dropbox-api-result")
        state->answer->apiResult = trim(line.substr(colon + 1));
    else if (name == "retry-after")
        state->answer->retryAfter = trim(line.substr(colon + 1));
    return n;
}

int onProgress(void* user, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal, curl_off_t upNow) {
    auto* state = static_cast<TransferState*>(user);
    if (state->transfers->aborted) return 1;
    if (!state->report) return 0;
    const bool down = state->request->style == Style::download;
    const std::int64_t now = down ? downNow : upNow;
    const std::int64_t total = down ? downTotal : upTotal;
    if (now == state->reported) return 0;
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

FileHostingAnswer perform(const FileHostingRequest& request, FileHostingTransfers& transfers,
                          std::function<void(std::int64_t, std::int64_t, std::int64_t)> report) {
    FileHostingAnswer answer;
    const auto started = std::chrono::steady_clock::now();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        answer.code = CURLE_FAILED_INIT;
        return answer;
    }
    TransferState state{&request, &transfers, &answer,
                        request.style == Style::download ? FileHostingClient::kMaxDownloadBytes
                                                         : FileHostingClient::kMaxAnswerBytes,
                        std::move(report)};
    std::unique_ptr<curl_slist, ListDeleter> headers;
    auto add = [&headers](const std::string& line) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown) {
            (void)headers.release();
            headers.reset(grown);
        }
    };
    add("Authorization: Bearer " + request.token);
    add("Expect:");
    switch (request.style) {
        case Style::rpc:
            add("Content-Type: application/json");
            break;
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
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, request.plainHttp ? "http" : "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, FileHostingClient::kConnectTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, FileHostingClient::kStallSeconds);
    // A base URL on this machine is never handed to a proxy.
    if (request.plainHttp) curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_USERAGENT, "kitlist");
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    if (request.style == Style::rpc) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.argument.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.argument.c_str());
    } else if (request.style == Style::upload) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.upload->size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(request.upload->data()));
    } else {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &state);

    answer.code = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_off_t sent = 0;
    curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &sent);
    answer.sent = sent;
    answer.aborted = answer.code == CURLE_ABORTED_BY_CALLBACK || transfers.aborted;
    answer.milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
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
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

FileHostingClient::FileHostingClient(FileHostingConfig config, std::optional<FileHostingTokens> tokens,
                                     TransferRunner runner)
    : config_(std::move(config)),
      tokens_(std::move(tokens)),
      runner_(std::move(runner)),
      transfers_(std::make_shared<FileHostingTransfers>()) {
    if (!runner_) {
        runner_ = [transfers = transfers_](std::function<void()> transfer) { transfers->spawn(std::move(transfer)); };
    }
}

std::shared_ptr<FileHostingClient> FileHostingClient::make(FileHostingConfig config,
                                                           std::optional<FileHostingTokens> tokens,
                                                           TransferRunner runner) {
    initializeTransport();
    return std::shared_ptr<FileHostingClient>(
        new FileHostingClient(std::move(config), std::move(tokens), std::move(runner)));
}

std::shared_ptr<FileHostingClient> FileHostingClient::fromFiles(const std::filesystem::path& configFile,
                                                                const std::filesystem::path& tokenFile) {
    auto config = loadFileHostingConfig(configFile);
    if (!config) return nullptr;
    if (config->appKey.empty()) {
        APPLOG_INFO("The file-hosting configuration names no app key: the service is unavailable");
        return nullptr;
    }
    return make(std::move(*config), loadFileHostingTokens(tokenFile));
}

FileHostingClient::~FileHostingClient() {
    shutDown_ = true;
    transfers_->aborted = true;
    transfers_->joinAll();
}

void FileHostingClient::shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    transfers_->aborted = true;
    transfers_->joinAll();
    APPLOG_INFO("The file-hosting client has stopped; requests under way were dropped");
}

void FileHostingClient::send(const std::shared_ptr<Request>& request) {
    if (shutDown_) return;
    if (!tokens_) {
        failAtOnce(request,
                   makeError(FileHostingError::Kind::notLinked, 0, "The file-hosting account is not linked."));
        return;
    }
    request->token = tokens_->accessToken;
    const std::string& base = request->style == Style::rpc ? config_.apiBaseUrl : config_.contentBaseUrl;
    request->url = base + "/2/" + request->route;
    request->plainHttp = isLoopbackHttpUrl(base);
    start(request);
}

void FileHostingClient::start(const std::shared_ptr<Request>& request) {
    if (shutDown_) return;
    ++request->tries;
    std::weak_ptr<FileHostingClient> weak = weak_from_this();
    std::function<void(std::int64_t, std::int64_t, std::int64_t)> report;
    if (request->progress) {
        report = [weak, request](std::int64_t written, std::int64_t total, std::int64_t expected) {
            rt::MainQueue::shared().postFromAnyThread([weak, request, written, total, expected] {
                auto self = weak.lock();
                if (!self || self->shutDown_) return;
                request->progress(written, total, expected);
            });
        };
    }
    runner_([weak, request, transfers = transfers_, report = std::move(report)]() mutable {
        auto answer = std::make_shared<FileHostingAnswer>(perform(*request, *transfers, std::move(report)));
        rt::MainQueue::shared().postFromAnyThread([weak, request, answer] {
            auto self = weak.lock();
            if (!self || self->shutDown_ || answer->aborted) return;
            self->answered(request, *answer);
        });
    });
}

void FileHostingClient::answered(const std::shared_ptr<Request>& request, const Answer& answer) {
    if (answer.code != CURLE_OK && !answer.overCap) {
        APPLOG_WARN("file hosting {} try {}: no complete answer ({}), status {}, {:.0f} ms", request->route,
                    request->tries, curl_easy_strerror(answer.code), answer.status, answer.milliseconds);
    } else {
        APPLOG_INFO("file hosting {} try {}: status {}, {:.0f} ms, {} bytes sent, {} bytes received{}", request->route,
                    request->tries, answer.status, answer.milliseconds, answer.sent, answer.body.size(),
                    answer.overCap ? " (over the cap, cut)" : "");
    }
    if (auto wait = retryWait(answer, request->tries)) {
        APPLOG_INFO("file hosting {}: trying again in {} s", request->route, *wait);
        std::weak_ptr<FileHostingClient> weak = weak_from_this();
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
    rt::MainQueue::shared().async([weak, request, error = std::move(error)] {
        auto self = weak.lock();
        if (!self || self->shutDown_) return;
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
    if (entries->size() > FileHostingClient::kMaxListingEntries)
        return failed<FileHostingListing>(badResponse(status, "too many entries"));
    FileHostingListing listing;
    listing.entries.reserve(entries->size());
    for (const auto& item : *entries) {
        auto entry = parseEntry(item, true);
        if (!entry) return failed<FileHostingListing>(badResponse(status, "a malformed entry"));
        listing.entries.push_back(std::move(*entry));
    }
    listing.cursor = cursor->get<std::string>();
    listing.has_more = more->get<bool>();
    return Outcome{std::move(listing), std::nullopt};
}

}  // namespace

void FileHostingClient::listFolder(const std::string& path, Completion<FileHostingListing> completion) {
    auto request = makeRequest<FileHostingListing>("files/list_folder", Style::rpc, std::move(completion),
                                                   parseListing);
    try {
        request->argument = Json{{"path", path}}.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception&) {
        failAtOnce(request, makeError(FileHostingError::Kind::route, 0, "The folder's name is not valid text."));
        return;
    }
    send(request);
}

void FileHostingClient::listFolderContinue(const std::string& cursor, Completion<FileHostingListing> completion) {
    auto request = makeRequest<FileHostingListing>("files/list_folder/continue", Style::rpc, std::move(completion),
                                                   parseListing);
    try {
        request->argument = Json{{"cursor", cursor}}.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception&) {
        failAtOnce(request, badResponse(0, "a cursor that is not text"));
        return;
    }
    send(request);
}

void FileHostingClient::listWholeFolder(const std::string& path, Completion<FileHostingListing> completion) {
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
    if (page.error) {
        completion(std::move(page));
        return;
    }
    auto& entries = page.result->entries;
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
    if (std::find(cursors->begin(), cursors->end(), cursor) != cursors->end()) {
        completion(failed<FileHostingListing>(badResponse(200, "a page of the listing came twice")));
        return;
    }
    cursors->push_back(cursor);
    std::weak_ptr<FileHostingClient> weak = weak_from_this();
    listFolderContinue(cursor, [weak, sofar, cursors, completion](FileHostingOutcome<FileHostingListing> next) {
        if (auto self = weak.lock()) self->collectPage(std::move(next), sofar, cursors, completion);
    });
}

void FileHostingClient::deleteV2(const std::string& path, Completion<FileHostingDeletion> completion) {
    auto parse = [](const FileHostingAnswer& answer, int) -> FileHostingOutcome<FileHostingDeletion> {
        Json json = parseBody(answer.body);
        std::optional<FileHostingEntry> entry;
        if (json.is_object() && json.contains("metadata")) entry = parseEntry(json["metadata"], true);
        if (!entry) return failed<FileHostingDeletion>(badResponse(static_cast<int>(answer.status), "no metadata"));
        return {FileHostingDeletion{std::move(entry)}, std::nullopt};
    };
    // A delete repeated after a lost answer finds the path gone: the earlier try did the work.
    auto shared = std::make_shared<Completion<FileHostingDeletion>>(std::move(completion));
    auto request = makeRequest<FileHostingDeletion>(
        "files/delete_v2", Style::rpc,
        [shared](FileHostingOutcome<FileHostingDeletion> outcome) { (*shared)(std::move(outcome)); },
        [parse](const FileHostingAnswer& answer, int tries) { return parse(answer, tries); });
    auto plainDeliver = request->deliver;
    request->deliver = [plainDeliver, shared](const FileHostingAnswer& answer, int tries) {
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

void FileHostingClient::download(const std::string& path, ProgressHandler progress,
                                 Completion<FileHostingDownload> completion) {
    auto parse = [](const FileHostingAnswer& answer, int) -> FileHostingOutcome<FileHostingDownload> {
        const int status = static_cast<int>(answer.status);
        if (!answer.apiResult) return failed<FileHostingDownload>(badResponse(status, "no metadata"));
        Json json = Json::parse(*answer.apiResult, nullptr, false);
        auto entry = parseEntry(json, false);
        if (!entry || entry->tag != FileHostingEntry::Tag::file)
            return failed<FileHostingDownload>(badResponse(status, "malformed metadata"));
        if (*entry->size > kMaxDownloadBytes)
            return failed<FileHostingDownload>(makeError(FileHostingError::Kind::tooLarge, status,
                                                         "The file is larger than the app takes (256 MiB)."));
        if (*entry->size != answer.body.size())
            return failed<FileHostingDownload>(badResponse(status, "the file came with another size than it has"));
        return {FileHostingDownload{std::move(*entry), answer.body}, std::nullopt};
    };
    auto request = makeRequest<FileHostingDownload>("files/download", Style::download, std::move(completion), parse);
    request->progress = std::move(progress);
    try {
        request->argument = headerJson(Json{{"path", path}});
    } catch (const Json::exception&) {
        failAtOnce(request, makeError(FileHostingError::Kind::route, 0, "The file's name is not valid text."));
        return;
    }
    send(request);
}

void FileHostingClient::upload(const std::string& path, Bytes bytes, ProgressHandler progress,
                               Completion<FileHostingEntry> completion) {
    auto parse = [](const FileHostingAnswer& answer, int) -> FileHostingOutcome<FileHostingEntry> {
        auto entry = parseEntry(parseBody(answer.body), false);
        if (!entry || entry->tag != FileHostingEntry::Tag::file)
            return failed<FileHostingEntry>(badResponse(static_cast<int>(answer.status), "malformed metadata"));
        return {std::move(entry), std::nullopt};
    };
    auto request = makeRequest<FileHostingEntry>("files/upload", Style::upload, std::move(completion), parse);
    request->progress = std::move(progress);
    if (bytes.size() > kMaxUploadBytes) {
        failAtOnce(request, makeError(FileHostingError::Kind::tooLarge, 0,
                                      "The file is larger than the file-hosting service takes in one upload."));
        return;
    }
    request->upload = std::make_shared<const Bytes>(std::move(bytes));
    try {
        request->argument = headerJson(Json{{"path", path},
                                            {"mode", "overwrite"},
                                            {"autorename", true},
                                            {"mute", false},
                                            {"strict_conflict", false}});
    } catch (const Json::exception&) {
        failAtOnce(request, makeError(FileHostingError::Kind::route, 0, "The file's name is not valid text."));
        return;
    }
    send(request);
}

}  // namespace plat::services
