#include "platform/web/shell.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <utility>

#include "platform/image/image.h"
#include "platform/runtime/bundle.h"
#include "platform/runtime/invariant.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/paths.h"
#include "platform/support/percent.h"
#include "platform/support/utf8.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/application.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/context_menu.h"
#include "platform/ui/date_picker.h"
#include "platform/ui/document_picker.h"
#include "platform/ui/font_files.h"
#include "platform/ui/host.h"
#include "platform/ui/image_picker.h"
#include "platform/ui/index_path.h"
#include "platform/ui/mail_composer.h"
#include "platform/ui/page_view_controller.h"
#include "platform/ui/picker_view.h"
#include "platform/ui/presentation.h"
#include "platform/ui/print_interaction.h"
#include "platform/ui/segmented_control.h"
#include "platform/ui/share_sheet.h"
#include "platform/ui/switch.h"
#include "platform/ui/table_view.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/text.h"
#include "platform/ui/transitions.h"
#include "platform/ui/url.h"
#include "platform/ui/window.h"
#include "platform/web/home_strip.h"
#include "platform/web/mail_draft.h"
#include "platform/web/shell_server.h"

namespace plat::web {

namespace {

using nlohmann::json;

// The page sends the token in this header on every API call; pictures, downloads and the print frame,
// which the browser fetches by address, carry it in their query instead. No cookie: a browser sends a
// cookie of 127.0.0.1 to every port of this machine, so any other local server would receive it.
constexpr const char* kTokenHeader = "x-kitlist-token";
// Each page load names itself in its tree requests: a new poll of a page answers its older one.
constexpr const char* kPageHeader = "x-kitlist-page";

std::string randomToken() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("no random source for the shell's token");
        }
        got += static_cast<std::size_t>(n);
    }
    static const char* hex = "0123456789abcdef";
    std::string t;
    for (unsigned char b : bytes) {
        t += hex[b >> 4];
        t += hex[b & 15];
    }
    return t;
}

// Compares without stopping at the first difference, so the time taken tells nothing about the token.
bool sameSecret(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string header(const Request& r, const std::string& name) {
    auto it = r.headers.find(name);
    return it == r.headers.end() ? std::string{} : it->second;
}

// The request as the shell sees it, without its body.
Request requestOf(const httplib::Request& in) {
    Request r;
    r.method = in.method;
    r.path = in.path;
    for (auto& [k, v] : in.params) r.query.emplace(k, v);
    for (auto& [k, v] : in.headers) {
        std::string lower = k;
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        r.headers.emplace(lower, v);
    }
    return r;
}

Response plain(int status, std::string body) {
    Response r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

// An HTML document the app holds, under its own content policy; none held (or none in time): 404.
Response sandboxedHtml(std::optional<std::optional<std::string>> html, const char* policy) {
    if (!html || !*html) return plain(404, "Not found\n");
    Response res;
    res.contentType = "text/html; charset=utf-8";
    res.body = std::move(**html);
    res.headers.emplace_back("Content-Security-Policy", policy);
    return res;
}

// The API's answers. Named with their charset: the HTTP library compresses a body of the bare type
// "application/json" for a browser that accepts it, at brotli's slowest setting, which made every
// snapshot (an event's answer, a poll's) hundreds of milliseconds late; the page is on this machine,
// where sending the text as it is costs nothing.
constexpr const char* kJsonType = "application/json; charset=utf-8";

Response jsonResponse(int status, const json& body) {
    Response r;
    r.status = status;
    r.contentType = kJsonType;
    r.body = body.dump();
    return r;
}

// Answers and closes the connection, so that what is left of a refused body is never read: the server
// closes a connection whose answer it could not write in full, and this body's provider reports a
// failure once it has written every byte.
void answerAndClose(const Response& res, httplib::Response& out) {
    out.status = res.status;
    for (auto& [k, v] : res.headers) out.set_header(k, v);
    out.set_header("Connection", "close");
    auto body = std::make_shared<const std::string>(res.body.empty() ? std::string("\n") : res.body);
    out.set_content_provider(body->size(), res.contentType.c_str(),
                             [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 sink.write(body->data() + offset, length);
                                 return false;
                             });
}

const char* imageType(const std::string& bytes) {
    if (bytes.size() >= 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) return "image/png";
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xD8)
        return "image/jpeg";
    return "application/octet-stream";
}

const char* phaseName(ui::PresentationController::Phase phase) {
    switch (phase) {
        case ui::PresentationController::Phase::idle: return "idle";
        case ui::PresentationController::Phase::presenting: return "presenting";
        case ui::PresentationController::Phase::presented: return "presented";
        case ui::PresentationController::Phase::dismissing: return "dismissing";
    }
    return "?";
}

// The name a picked file is shown by. A name that would reach outside its folder (a separator, "." or
// "..") or carries control characters is refused outright rather than mended: the page sent it on
// purpose. What is left is trimmed of surrounding spaces and cut, on a character boundary but keeping
// its extension, to what a file system takes.
std::optional<std::string> uploadName(const std::string& raw, std::string& why) {
    constexpr std::size_t kMaxName = 200;
    if (!support::utf8::isValid(raw)) {
        why = "the file name is not valid UTF-8";
        return std::nullopt;
    }
    for (unsigned char c : raw)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) {
            why = "the file name may not contain separators or control characters";
            return std::nullopt;
        }
    std::size_t b = raw.find_first_not_of(' '), e = raw.find_last_not_of(' ');
    std::string name = b == std::string::npos ? std::string{} : raw.substr(b, e - b + 1);
    if (name.empty() || name == "." || name == ".." || name[0] == '.') {
        why = "the file needs a name";
        return std::nullopt;
    }
    if (name.size() > kMaxName) {
        std::string ext;
        if (auto dot = name.rfind('.'); dot != std::string::npos && name.size() - dot <= 16) ext = name.substr(dot);
        std::size_t keep = kMaxName - ext.size();
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
        name = name.substr(0, keep) + ext;
    }
    return name;
}

// The name a dropped file is stored under, in a folder of its own: its last path component, without
// NUL or control characters. A name that is then "", "." or "..", is not UTF-8 or is longer than a
// file system takes becomes a generated one with the same ending, so that the ending still decides
// what the app makes of the file. "!" and "=" stay: the inventory's marker is part of a name.
std::string droppedFileName(const std::string& raw) {
    constexpr std::size_t kMaxName = 255;
    std::string name = raw;
    if (auto slash = name.find_last_of("/\\"); slash != std::string::npos) name = name.substr(slash + 1);
    std::erase_if(name, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    if (!name.empty() && name != "." && name != ".." && name.size() <= kMaxName && support::utf8::isValid(name))
        return name;
    std::string ending;
    if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0 && name.size() - dot <= 16) {
        ending = name.substr(dot);
        const bool plain =
            std::all_of(ending.begin() + 1, ending.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
        if (!plain || ending.size() == 1) ending.clear();
    }
    return "Dropped file" + ending;
}

// The server's lane of a request target (defined with the page's files below).
std::size_t laneOf(std::string_view target);

// Runs `work` on the main thread and waits for it; at once when called there.
template <class T>
std::optional<T> onMain(std::function<T()> work, double seconds) {
    if (rt::MainQueue::isMainThread()) return work();
    auto done = std::make_shared<std::promise<T>>();
    auto result = done->get_future();
    rt::MainQueue::shared().async([done, work = std::move(work)] {
        try {
            done->set_value(work());
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    if (result.wait_for(std::chrono::duration<double>(seconds)) != std::future_status::ready) return std::nullopt;
    return result.get();
}

}  // namespace

Shell::Shell(ui::Host& host, ShellOptions options) : host_(host), options_(std::move(options)) {
    token_ = randomToken();
    loadPage();
    rt::MainQueue::shared().setTurnObserver([this] { turnEnded(); });
    // The camera is the browser's: the device has none until a page says its browser has one.
    followCameras();
}

Shell::~Shell() {
    rt::MainQueue::shared().setTurnObserver({});
    stop();
}

std::string Shell::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_; }

bool Shell::loadPage() {
    std::filesystem::path dir = options_.pageDir.empty() ? rt::bundle::resourcesDir() / "web" : options_.pageDir;
    for (const char* name :
         {"index.html", "api.js", "app.js", "app.css", "home.js", "home.css", "symbols.js", "icon.png"}) {
        std::string bytes;
        if (!rt::paths::readFile(dir / name, bytes)) {
            APPLOG_ERROR("web: the page file {} is missing", (dir / name).string());
            files_.clear();
            return false;
        }
        files_[name] = std::move(bytes);
    }
    return true;
}

bool Shell::start() {
    if (files_.empty() && !loadPage()) return false;

    int first = kDefaultPort;
    if (options_.port) {
        first = *options_.port;
    } else if (const char* env = std::getenv("KITLIST_PORT"); env && *env) {
        char* end = nullptr;
        long p = std::strtol(env, &end, 10);
        if (*end != '\0' || p < 0 || p > 65535)
            APPLOG_WARN("web: KITLIST_PORT \"{}\" is no port; using {}", env, kDefaultPort);
        else
            first = static_cast<int>(p);
    }

    using std::chrono::seconds;
    HeadRules rules{.maxBytes = kMaxHeadBytes, .maxFields = kMaxHeadFields};
    rules.hostAllowed = [this](std::string_view host) { return hostAllowed(std::string(host)); };
    rules.lane = [](const RequestHead& head) { return laneOf(head.target); };
    // One token header only: the gate and the handler must not each read a different one.
    rules.onceOnly = {kTokenHeader};
    // The page's connections, kept alive between its requests, outlast any flood of strangers'.
    rules.trusted = [this](const RequestHead& head) {
        const auto token = head.field(kTokenHeader);
        return token && sameSecret(std::string(*token), token_);
    };
    server_ =
        std::make_unique<ShellServer>(std::vector<std::size_t>{kWorkers, kFileWorkers, kPollWorkers, kFontWorkers},
                                      ConnectionLimits{.idle = seconds(kKeepAliveSeconds),
                                                       .head = seconds(kHeadSeconds),
                                                       .body = seconds(kBodySeconds),
                                                       .answer = seconds(kAnswerSeconds),
                                                       .step = seconds(kStepSeconds),
                                                       .requestsPerConnection = kKeepAliveRequests},
                                      std::move(rules));
    // Only SO_REUSEADDR: a port another process holds must look taken, so that the next one is chosen.
    server_->set_socket_options([](int sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server_->set_payload_max_length(kMaxUploadBytes);
    // Host, Origin, token and what the body may be are decided from the request line and the headers,
    // before any body byte is read; a refused request is answered and its connection closed.
    server_->set_pre_routing_handler([this](const httplib::Request& in, httplib::Response& out) {
        Request r = requestOf(in);
        std::optional<Response> refused = refusal(r);
        // A POST body of no stated length would be read until the connection ends.
        if (!refused && r.method == "POST" && !in.has_header("Content-Length") && !in.has_header("Transfer-Encoding"))
            refused = plain(411, "Length required\n");
        if (!refused) return httplib::Server::HandlerResponse::Unhandled;
        addCommonHeaders(*refused, r.path);
        answerAndClose(*refused, out);
        return httplib::Server::HandlerResponse::Handled;
    });
    auto answer = [this](const Request& r, httplib::Response& out) {
        Response res = handle(r);
        out.status = res.status;
        for (auto& [k, v] : res.headers) out.set_header(k, v);
        if (!res.heldBody) {
            out.set_content(res.body, res.contentType.c_str());
            return;
        }
        out.set_content_provider(
            res.heldBody->size(), res.contentType.c_str(),
            [held = res.heldBody](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                return sink.write(held->data() + offset, length);
            });
    };
    server_->Get(".*", [answer](const httplib::Request& in, httplib::Response& out) { answer(requestOf(in), out); });
    // Bodies are read here, chunk by chunk, up to their route's limit: past it the read stops with 413.
    server_->Post(
        ".*", [this, answer](const httplib::Request& in, httplib::Response& out, const httplib::ContentReader& reader) {
            Request r = requestOf(in);
            const std::size_t limit = bodyLimit(r.path);
            bool tooLarge = false;
            const bool read = reader([&](const char* data, std::size_t size) {
                bodyBytesRead_ += size;
                if (r.body.size() + size > limit) {
                    tooLarge = true;
                    return false;
                }
                r.body.append(data, size);
                return true;
            });
            if (!read) {
                Response res = tooLarge ? plain(413, "Too large\n") : plain(400, "The body could not be read\n");
                addCommonHeaders(res, r.path);
                answerAndClose(res, out);
                return;
            }
            answer(r, out);
        });

    bool bound = false;
    if (first == 0) {
        int p = server_->bind_to_any_port("127.0.0.1");
        bound = p > 0;
        if (bound) port_ = p;
    } else {
        for (int p = first; p < first + 100 && p <= 65535 && !bound; ++p) {
            if (server_->bind_to_port("127.0.0.1", p)) {
                bound = true;
                port_ = p;
            }
        }
        if (!bound) {
            int p = server_->bind_to_any_port("127.0.0.1");
            bound = p > 0;
            if (bound) port_ = p;
        }
    }
    if (!bound) {
        APPLOG_ERROR("web: no port on 127.0.0.1 could be bound");
        server_.reset();
        return false;
    }
    server_->deepenBacklog();
    // A stop() that comes before the thread is in its accept loop would be lost and the join would
    // hang: return only once the server runs (or its loop has already ended).
    auto loopEnded = std::make_shared<std::atomic<bool>>(false);
    serverThread_ = std::thread([this, loopEnded] {
        server_->listen_after_bind();
        *loopEnded = true;
    });
    while (!server_->is_running() && !*loopEnded) std::this_thread::yield();

    std::filesystem::path file =
        options_.addressFile.empty() ? rt::paths::tmp() / "kitlist-address" : options_.addressFile;
    if (rt::paths::writeFileAtomically(file, url() + "\n", 0600))
        writtenAddressFile_ = file;
    else
        APPLOG_WARN("web: the address file {} could not be written", file.string());
    return true;
}

void Shell::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (server_) server_->stop();
    if (serverThread_.joinable()) serverThread_.join();
    server_.reset();
    // Drafts and documents offered for download go with the shell that offered them.
    for (auto& dir : std::exchange(outboxDirs_, {})) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // An address nobody answers at any more must not lead scripts astray.
    if (!writtenAddressFile_.empty()) {
        std::error_code ec;
        std::filesystem::remove(writtenAddressFile_, ec);
        writtenAddressFile_.clear();
    }
}

std::uint64_t Shell::revision() const {
    std::lock_guard lock(mutex_);
    return revision_;
}

std::string Shell::treeJson() const {
    std::lock_guard lock(mutex_);
    return "{\"rev\":" + std::to_string(revision_) + ",\"tree\":" + (tree_.empty() ? "null" : tree_) + "}";
}

void Shell::turnEnded() {
    KIT_ASSERT_MAIN_THREAD();
    if (!inEvent_) refresh();
}

void Shell::anchorAt(const std::shared_ptr<ui::View>& touched) {
    KIT_ASSERT_MAIN_THREAD();
    anchor_.reset();
    std::shared_ptr<ui::View> v = touched;
    while (v && !std::dynamic_pointer_cast<ui::TableViewCell>(v)) v = v->superview();
    auto cell = std::dynamic_pointer_cast<ui::TableViewCell>(v);
    if (!cell) return;
    std::shared_ptr<ui::TableView> table;
    for (auto up = cell->superview(); up && !table; up = up->superview())
        table = std::dynamic_pointer_cast<ui::TableView>(up);
    if (!table) return;
    auto row = table->indexPathForCell(*cell);
    if (!row) return;
    const double offset = table->contentOffset().y;
    anchor_ = Anchor{table, *row, table->rectForRow(*row).y() - offset, offset,
                     rt::MainQueue::shared().now() + kAnchorSeconds};
}

void Shell::keepAnchor() {
    if (!anchor_) return;
    auto table = anchor_->table.lock();
    if (!table || !table->window() || rt::MainQueue::shared().now() > anchor_->until || !table->isValid(anchor_->row)) {
        anchor_.reset();
        return;
    }
    table->layoutIfNeeded();
    if (std::abs(table->contentOffset().y - anchor_->offset) >= 0.5) {
        anchor_.reset();
        return;
    }
    const double drift = table->rectForRow(anchor_->row).y() - table->contentOffset().y - anchor_->top;
    if (std::abs(drift) < 0.5) return;
    const ui::EdgeInsets inset = table->adjustedContentInset();
    const double lowest = -inset.top;
    const double highest = std::max(lowest, table->contentSize().height + inset.bottom - table->bounds().size.height);
    const double y = std::clamp(table->contentOffset().y + drift, lowest, highest);
    if (std::abs(y - table->contentOffset().y) >= 0.5) table->setContentOffset({table->contentOffset().x, y}, false);
    anchor_->offset = table->contentOffset().y;
}

std::uint64_t Shell::refresh() {
    KIT_ASSERT_MAIN_THREAD();
    keepAnchor();
    std::string tree = snapshotWindow(host_.keyWindow(), targets_);
    appendHomeStrip(tree, targets_);
    appendOpenedLink(tree);
    std::map<std::string, ui::ImagePtr> images(targets_.images.begin(), targets_.images.end());
    std::uint64_t rev;
    {
        std::lock_guard lock(mutex_);
        ++refreshes_;
        if (tree != tree_ || revision_ == 0) {
            tree_ = std::move(tree);
            ++revision_;
            if (ui::lastTransitionSerial() != transitionSerial_) {
                transitionSerial_ = ui::lastTransitionSerial();
                transitionRevision_ = revision_;
            }
            // Pictures stay served once shown: a page may still ask for one it saw a moment ago.
            for (auto& [k, v] : images) images_.emplace(k, v);
        }
        rev = revision_;
    }
    changed_.notify_all();
    return rev;
}

bool Shell::hostAllowed(const Request& r) const { return hostAllowed(header(r, "host")); }

bool Shell::hostAllowed(const std::string& host) const {
    std::string port = std::to_string(port_);
    return host == "127.0.0.1:" + port || host == "localhost:" + port;
}

bool Shell::originAllowed(const Request& r) const {
    std::string origin = header(r, "origin");
    std::string port = std::to_string(port_);
    return origin == "http://127.0.0.1:" + port || origin == "http://localhost:" + port;
}

namespace {
// The page's own files: nothing secret in them, and a reload of the page (whose address no longer
// holds the token) must find them. Everything else needs the token.
bool isPageFile(const std::string& path) {
    return path == "/" || path == "/app.js" || path == "/app.css" || path == "/home.js" || path == "/home.css" ||
           path == "/symbols.js" || path == "/api.js" || path == "/fonts.css" || path.rfind("/fonts/", 0) == 0 ||
           path == "/icon.png" || path == "/favicon.ico";
}

// The server's lane of a request target: the page's files, the tree (polls wait there), the font
// files (large: a slow reader holds its worker for long), or the API.
std::size_t laneOf(std::string_view target) {
    const std::string path(target.substr(0, target.find('?')));
    if (path.rfind("/fonts/", 0) == 0) return 3;
    if (isPageFile(path)) return 1;
    return path == "/api/tree" ? 2 : 0;
}

// What the browser loads by address (an <img>, a download link, the print frame) cannot send a header.
bool takesTokenInQuery(const std::string& method, const std::string& path) {
    return method == "GET" && (path == "/api/print" || path == "/api/mail" || path.rfind("/api/image/", 0) == 0 ||
                               path.rfind("/api/download/", 0) == 0);
}
}  // namespace

bool Shell::authorised(const Request& r) const {
    if (auto it = r.headers.find(kTokenHeader); it != r.headers.end()) return sameSecret(it->second, token_);
    if (!takesTokenInQuery(r.method, r.path)) return false;
    auto it = r.query.find("token");
    return it != r.query.end() && sameSecret(it->second, token_);
}

std::size_t Shell::bodyLimit(const std::string& path) {
    if (path == "/api/upload") return kMaxUploadBytes;
    if (path == "/api/event") return kMaxEventBytes;
    return 0;
}

std::optional<Response> Shell::refusal(const Request& r) const {
    if (!hostAllowed(r)) return plain(403, "Forbidden\n");
    if (r.method != "GET" && r.method != "HEAD" && r.method != "POST") return plain(405, "Method not allowed\n");
    const bool callback = r.method == "GET" && r.path == kSignInCallbackPath && options_.expectsSignInState;
    if (!callback && !isPageFile(r.path) && !authorised(r))
        return plain(403, "Forbidden: open the address the app printed\n");
    if (r.method == "POST" && !originAllowed(r)) return plain(403, "Forbidden\n");
    // What a body may be is known from the headers: a body no route reads, or one announced larger than
    // its route takes, is refused before a byte of it is read.
    const std::string length = header(r, "content-length");
    const bool hasBody = header(r, "transfer-encoding") != "" || (length != "" && length != "0");
    const std::size_t limit = r.method == "POST" ? bodyLimit(r.path) : 0;
    if (r.method == "POST" && limit == 0) return plain(404, "Not found\n");
    if (hasBody && limit == 0) return plain(400, "This request takes no body\n");
    if (!length.empty()) {
        char* end = nullptr;
        errno = 0;
        unsigned long long n = std::strtoull(length.c_str(), &end, 10);
        if (*end != '\0' || errno != 0 || length[0] == '-') return plain(400, "Bad Content-Length\n");
        if (n > limit) return plain(413, "Too large\n");
    }
    if (header(r, "content-type").rfind("multipart/", 0) == 0) return plain(415, "Unsupported media type\n");
    return std::nullopt;
}

void Shell::addCommonHeaders(Response& res, const std::string& path) {
    res.headers.emplace_back("X-Content-Type-Options", "nosniff");
    // Addresses that carry the token never travel on, nor stay in a cache.
    res.headers.emplace_back("Referrer-Policy", "no-referrer");
    // The one exemption: a font file served whole. These are the system's public font files, by fixed
    // names from the font catalogue, served without the token and holding nothing of the person's; a
    // browser keeping them an hour saves loading the large emoji face on every page load. Every other
    // answer, the page itself and any refusal included, is kept nowhere.
    const bool fontFile = res.status == 200 && path.rfind("/fonts/", 0) == 0 && res.contentType.starts_with("font/");
    res.headers.emplace_back("Cache-Control", fontFile ? "max-age=3600" : "no-store");
    // The document to print and the message's preview are framed by the page itself; nothing else may
    // be framed at all.
    res.headers.emplace_back("X-Frame-Options", path == "/api/print" || path == "/api/mail" ? "SAMEORIGIN" : "DENY");
}

Response Shell::handle(const Request& r) {
    Response res;
    if (auto refused = refusal(r)) {
        res = std::move(*refused);
    } else if (r.method == "GET" && r.path == kSignInCallbackPath && options_.expectsSignInState) {
        res = serveSignInCallback(r);
    } else if (r.method == "GET" && r.path == "/") {
        res = serveFile("index.html", "text/html; charset=utf-8", r);
    } else if (r.method == "GET" && r.path == "/app.js") {
        res = serveFile("app.js", "text/javascript; charset=utf-8", r);
    } else if (r.method == "GET" && r.path == "/api.js") {
        res = serveFile("api.js", "text/javascript; charset=utf-8", r);
    } else if (r.method == "GET" && r.path == "/symbols.js") {
        res = serveFile("symbols.js", "text/javascript; charset=utf-8", r);
    } else if (r.method == "GET" && r.path == "/api/print") {
        res = servePrint();
    } else if (r.method == "GET" && r.path == "/api/mail") {
        res = serveMailBody();
    } else if (r.method == "GET" && r.path == "/app.css") {
        res = serveFile("app.css", "text/css; charset=utf-8", r);
    } else if (r.method == "GET" && (r.path == "/home.js" || r.path == "/home.css")) {
        const bool script = r.path == "/home.js";
        res = serveFile(r.path.substr(1), script ? "text/javascript; charset=utf-8" : "text/css; charset=utf-8", r);
    } else if (r.method == "GET" && (r.path == "/icon.png" || r.path == "/favicon.ico")) {
        // The page names its icon; a page that names none (the sign-in answer) is asked for the usual one.
        res = serveFile("icon.png", "image/png", r);
    } else if (r.method == "GET" && r.path == "/fonts.css") {
        res.contentType = "text/css; charset=utf-8";
        res.body = ui::fonts::fontFaceCss();
    } else if (r.method == "GET" && r.path.rfind("/fonts/", 0) == 0) {
        res = serveFont(r.path.substr(7));
    } else if (r.method == "GET" && r.path == "/api/tree") {
        res = serveTree(r);
    } else if (r.method == "GET" && r.path == "/api/search") {
        res = serveSearch(r);
    } else if (r.method == "GET" && r.path.rfind("/api/image/", 0) == 0) {
        res = serveImage(r.path.substr(11));
    } else if (r.method == "POST" && r.path == "/api/event") {
        res = serveEvent(r);
    } else if (r.method == "POST" && r.path == "/api/upload") {
        res = serveUpload(r);
    } else if (r.method == "GET" && r.path.rfind("/api/download/", 0) == 0) {
        res = serveDownload(r.path.substr(14));
    } else {
        res = plain(404, "Not found\n");
    }
    addCommonHeaders(res, r.path);
    return res;
}

// The service's redirect after a sign-in. The page answered is the same whatever came, and says
// nothing of what came: the query holds the code, which no page and no log may see.
// The page the app opened last, when the browser can show it: the page offers it as a link to click,
// since a tab opened from a snapshot is no user gesture and browsers block it. Its id is the count of
// pages opened, so the page knows a new one from one it has already shown.
void Shell::appendOpenedLink(std::string& tree) {
    KIT_ASSERT_MAIN_THREAD();
    if (tree.empty() || tree.back() != '}') return;
    const auto& opened = ui::Application::shared().openedUrls();
    if (opened.empty()) return;
    const ui::Url& last = opened.back();
    const std::string scheme = last.scheme();
    const std::string& text = last.absoluteString();
    if ((scheme != "http" && scheme != "https") || text.size() > 8192 || !support::utf8::isValid(text)) return;
    json link = {{"id", opened.size()}, {"url", text}};
    tree.insert(tree.size() - 1, (tree.size() > 2 ? ",\"opened\":" : "\"opened\":") + link.dump());
}

Response Shell::serveSignInCallback(const Request& r) {
    auto page = [](int status, const char* text) {
        Response res;
        res.status = status;
        res.contentType = "text/html; charset=utf-8";
        res.body = std::string(
                       "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Kitlist</title>"
                       "</head><body><p>") +
                   text + "</p></body></html>\n";
        res.headers.emplace_back("Content-Security-Policy",
                                 "default-src 'none'; base-uri 'none'; form-action 'none'; "
                                 "frame-ancestors 'none'");
        return res;
    };
    std::size_t size = 0;
    for (const auto& [k, v] : r.query) size += k.size() + v.size() + 2;
    auto state = r.query.find("state");
    if (size > kMaxCallbackQueryBytes || state == r.query.end())
        return page(400, "Kitlist is not waiting for this sign-in. Start the sign-in again in Kitlist's settings.");
    // The URL the app is handed: this address, with the answer's fields encoded again.
    std::string url = "http://" + header(r, "host") + kSignInCallbackPath;
    char separator = '?';
    for (const auto& [k, v] : r.query) {
        auto keep = [](unsigned char c) {
            return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~';
        };
        url += separator + support::percent::encode(k, keep) + "=" + support::percent::encode(v, keep);
        separator = '&';
    }
    const std::string expected = state->second;
    std::weak_ptr<int> life = life_;
    auto taken = onMain<bool>(
        [this, life, expected, url]() {
            if (!life.lock() || !options_.expectsSignInState(expected)) return false;
            return host_.deliverUrl(url);
        },
        options_.eventSeconds);
    if (!taken || !*taken)
        return page(400, "Kitlist is not waiting for this sign-in. Start the sign-in again in Kitlist's settings.");
    return page(200, "Kitlist has the answer of the sign-in. You can close this tab and go back to Kitlist.");
}

Response Shell::serveFile(const std::string& name, const std::string& type, const Request&) {
    if (files_.find(name) == files_.end()) return plain(404, "Not found\n");
    Response res;
    res.contentType = type;
    res.body = files_[name];
    res.headers.emplace_back(
        "Content-Security-Policy",
        "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
        "connect-src 'self'; font-src 'self'; frame-src 'self'; base-uri 'none'; form-action 'none'; "
        "frame-ancestors 'none'");
    return res;
}

// Only the files of the font catalogue, by their names: the page draws with the faces text is measured in.
// Each is read once and kept: read for every request, a burst of requests for the large emoji face
// left the process with that file's size again for each request it had served at once.
Response Shell::serveFont(const std::string& name) {
    const ui::fonts::FontFile* file = ui::fonts::fileNamed(name);
    if (!file) return plain(404, "Not found\n");
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const std::string>> read;
    Response res;
    {
        std::lock_guard lock(mutex);
        auto& held = read[file->fileName];
        if (!held) {
            std::string bytes;
            if (!rt::paths::readFile(file->path, bytes)) return plain(404, "Not found\n");
            held = std::make_shared<const std::string>(std::move(bytes));
        }
        res.heldBody = held;
    }
    res.contentType = name.ends_with(".otf") ? "font/otf" : "font/ttf";
    return res;
}

Response Shell::serveTree(const Request& r) {
    std::uint64_t since = 0;
    bool waits = false;
    if (auto it = r.query.find("since"); it != r.query.end()) {
        const std::string& s = it->second;
        char* end = nullptr;
        errno = 0;
        unsigned long long v = std::strtoull(s.c_str(), &end, 10);
        if (s.empty() || *end != '\0' || errno != 0 || s[0] == '-') return plain(400, "Bad \"since\"\n");
        since = v;
        waits = true;
    }
    std::unique_lock lock(mutex_);
    if (waits && !rt::MainQueue::isMainThread() && revision_ <= since) {
        // Waiting polls hold workers: only so many wait at once, so that short requests always find
        // one. A poll past that is told to come back; a page's new poll answers its older one (a reload
        // or an abandoned request whose connection the browser keeps).
        if (waitingPolls_ >= kMaxWaitingPolls) {
            Response busy = plain(429, "Too many waiting requests\n");
            busy.headers.emplace_back("Retry-After", "1");
            return busy;
        }
        std::string page = header(r, kPageHeader);
        if (page.size() > 64) page.clear();
        const std::uint64_t ticket = ++pollTickets_;
        if (!page.empty()) pagePolls_[page] = ticket;
        ++waitingPolls_;
        changed_.notify_all();
        auto superseded = [&] {
            if (page.empty()) return false;
            auto it = pagePolls_.find(page);
            return it == pagePolls_.end() || it->second != ticket;
        };
        changed_.wait_for(lock, std::chrono::duration<double>(options_.pollSeconds),
                          [&] { return stopping_ || revision_ > since || superseded(); });
        --waitingPolls_;
        if (!page.empty() && !superseded()) pagePolls_.erase(page);
    }
    Response res;
    res.contentType = kJsonType;
    res.body = "{\"rev\":" + std::to_string(revision_) + ",\"tree\":" + (tree_.empty() ? "null" : tree_) + "}";
    if (!tree_.empty() && !std::exchange(treeServed_, true) && options_.firstTreeServed)
        rt::MainQueue::shared().async(options_.firstTreeServed);
    return res;
}

Response Shell::serveImage(const std::string& id) {
    ui::ImagePtr image;
    {
        std::lock_guard lock(mutex_);
        if (auto it = images_.find(id); it != images_.end()) image = it->second;
    }
    if (!image || image->data().empty()) return plain(404, "Not found\n");
    Response res;
    res.contentType = imageType(image->data());
    res.body = image->data();
    return res;
}

Response Shell::serveEvent(const Request& r) {
    if (r.body.size() > kMaxEventBytes) return plain(413, "Too large\n");
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return jsonResponse(503, {{"error", "the app is ending"}});
    }
    json j = json::parse(r.body, nullptr, false);
    if (j.is_discarded()) return jsonResponse(400, {{"error", "malformed JSON"}});
    if (isHomeEvent(&j)) return serveHomeEvent(&j);
    std::string error;
    // The task may outlive this request (the wait can give up) and even the shell: it holds its own
    // copy of the event and runs only while the shell lives.
    std::shared_ptr<const Event> event = parseEvent(&j, error);
    if (!event) return jsonResponse(400, {{"error", error}});
    std::weak_ptr<int> life = life_;
    // Posted to the loop, the event's snapshot is the one its turn ends with; the answer waits for it.
    const bool posted = !rt::MainQueue::isMainThread();
    struct Outcome {
        int status = 503;
        bool ok = false;
        std::uint64_t refreshes = 0;  // snapshots taken when the event was applied
    };
    auto answer = onMain<Outcome>(
        [this, event, life, posted]() -> Outcome {
            if (!life.lock()) return {};
            auto [status, ok] = applyEvent(*event, !posted);
            std::lock_guard lock(mutex_);
            return {status, ok, refreshes_};
        },
        options_.eventSeconds);
    if (!answer || answer->status == 503) return jsonResponse(503, {{"error", "the app did not answer"}});
    std::unique_lock lock(mutex_);
    if (posted)
        changed_.wait_for(lock, std::chrono::duration<double>(options_.eventSeconds),
                          [&] { return stopping_ || refreshes_ > answer->refreshes; });
    // The answer carries the snapshot when it is newer than the one the event was made on, so the page
    // shows the change without asking again (also after a refusal: the page then shows what is there).
    json head;
    if (answer->status == kMovingStatus) {
        head = {{"error", "moving"}, {"rev", revision_}};
        answer->status = 409;
    } else if (answer->status == kRefusedDateStatus) {
        head = {{"ok", false}, {"refused", "date"}, {"rev", revision_}};
        answer->status = 200;
    } else if (answer->status != 200) {
        head = {{"error", "stale"}, {"rev", revision_}};
    } else {
        head = {{"ok", answer->ok}, {"rev", revision_}};
        if (!lastOffered_.empty()) head["downloads"] = std::exchange(lastOffered_, {});
    }
    Response res = jsonResponse(answer->status, head);
    if (revision_ != revisionOf(*event) && !tree_.empty()) {
        res.body.pop_back();
        res.body += ",\"tree\":";
        res.body += tree_;
        res.body += '}';
    }
    return res;
}

std::string Shell::offerDownload(const std::filesystem::path& path, const std::string& name) {
    KIT_ASSERT_MAIN_THREAD();
    std::string id = randomToken();
    std::lock_guard lock(mutex_);
    downloads_[id] = Offered{path, name};
    return id;
}

Response Shell::serveDownload(const std::string& id) {
    Offered offered;
    {
        std::lock_guard lock(mutex_);
        auto it = downloads_.find(id);
        if (it == downloads_.end()) return plain(404, "Not found\n");
        offered = it->second;
    }
    std::string bytes;
    if (!rt::paths::readFile(offered.path, bytes)) return plain(404, "Not found\n");
    Response res;
    res.contentType = "application/octet-stream";
    res.body = std::move(bytes);
    // The name as RFC 5987 asks, so that any character survives; a plain fallback for old readers.
    std::string fallback;
    for (unsigned char c : offered.name) fallback += (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') ? '_' : char(c);
    res.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + fallback + "\"; filename*=UTF-8''" +
                                                        support::percent::encode(offered.name, [](unsigned char c) {
                                                            return std::isalnum(c) || c == '.' || c == '-' || c == '_';
                                                        }));
    return res;
}

namespace {

// Whether storing a file failed for want of room on the disk, from the errno of the folder's making
// or of the write.
bool refusedForRoom(int systemErrno) { return systemErrno == ENOSPC || systemErrno == EDQUOT; }

// Stores an uploaded or dropped file in a folder of a generated name in the inbox, which keeps files
// apart while the shown name stays the file's own. None, with the errno of the failure, when it
// cannot be stored (the folder is gone again then).
std::optional<std::filesystem::path> storeInInbox(const std::string& name, const std::string& bytes, int& failedErrno) {
    std::filesystem::path dir = rt::paths::tmp() / "Inbox" / randomToken();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    failedErrno = ec ? ec.value() : 0;
    std::filesystem::path path = dir / name;
    if (ec || !rt::paths::writeFileAtomically(path, bytes, 0600, true, &failedErrno)) {
        std::filesystem::remove_all(dir, ec);
        return std::nullopt;
    }
    return path;
}

}  // namespace

// A file dropped onto the page reaches the app as a file opened with it does: stored in a folder of
// its own in the inbox, then delivered by its path. No revision: a drop names no view. A file that
// cannot be stored for want of room says so ("diskFull", as an upload's refusal), so the page tells
// the person in the app's words.
Response Shell::serveDroppedFile(const std::string& bytes, const std::string& name) {
    auto body = std::make_shared<const std::string>(bytes);
    auto shownName = std::make_shared<const std::string>(name);
    std::weak_ptr<int> life = life_;
    struct Dropped {
        int status;
        bool delivered;
    };
    auto answer = onMain<Dropped>(
        [this, body, shownName, life]() -> Dropped {
            if (!life.lock()) return {503, false};
            const auto turns = rt::MainQueue::shared().turnCount();
            int failedErrno = 0;
            auto path = storeInInbox(*shownName, *body, failedErrno);
            if (!path) return {refusedForRoom(failedErrno) ? 507 : 500, false};
            const bool delivered = host_.deliverFile(path->string());
            std::error_code ec;
            if (!delivered) std::filesystem::remove_all(path->parent_path(), ec);
            if (rt::MainQueue::shared().turnCount() == turns) refresh();
            return {200, delivered};
        },
        options_.eventSeconds);
    if (!answer || answer->status == 503) return jsonResponse(503, {{"error", "the app did not answer"}});
    if (answer->status == 507) {
        APPLOG_INFO("shell: a dropped file was refused: the disk is full");
        return jsonResponse(507, {{"error", "the disk is full"}, {"reason", "diskFull"}});
    }
    if (answer->status != 200)
        return jsonResponse(answer->status, {{"error", "the file could not be stored"}, {"reason", "notTaken"}});
    return jsonResponse(200, {{"ok", answer->delivered}, {"rev", revision()}});
}

// A picker's refusal: a word the page turns into its own text in the app's language (snapshot.md),
// and the reason in English for the log, which may name the toolkit's classes.
namespace {
struct UploadRefusal {
    int status;
    const char* reason;
    std::string why;
};
}  // namespace

Response Shell::serveUpload(const Request& r) {
    if (r.body.size() > kMaxUploadBytes)
        return jsonResponse(413, {{"error", "the file is larger than " + std::to_string(kMaxUploadBytes >> 20) + " MB"},
                                  {"reason", "tooLarge"}});
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return jsonResponse(503, {{"error", "the app is ending"}});
    }
    auto q = [&](const char* k) -> std::optional<std::string> {
        auto it = r.query.find(k);
        return it == r.query.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    auto revText = q("rev");
    auto rawName = q("name");
    if (q("drop")) {
        if (!rawName) return jsonResponse(400, {{"error", "a dropped file needs \"name\""}});
        return serveDroppedFile(r.body, droppedFileName(*rawName));
    }
    auto refuse = [](const UploadRefusal& refusal, std::optional<std::uint64_t> rev) {
        APPLOG_INFO("shell: upload refused: {}", refusal.why);
        json body{{"reason", refusal.reason}};
        if (rev) body["rev"] = *rev;
        return jsonResponse(refusal.status, body);
    };
    if (!revText || !rawName) return refuse({400, "notTaken", "an upload needs \"rev\" and \"name\""}, {});
    char* end = nullptr;
    errno = 0;
    unsigned long long rev = std::strtoull(revText->c_str(), &end, 10);
    if (revText->empty() || *end != '\0' || errno != 0 || (*revText)[0] == '-')
        return refuse({400, "notTaken", "bad \"rev\""}, {});
    std::string why;
    auto name = uploadName(*rawName, why);
    if (!name) return refuse({400, "notTaken", why}, {});

    auto body = std::make_shared<const std::string>(r.body);
    auto shownName = std::make_shared<const std::string>(*name);
    std::weak_ptr<int> life = life_;
    auto answer = onMain<UploadRefusal>(
        [this, body, shownName, rev, life]() -> UploadRefusal {
            if (!life.lock()) return {503, "", "the app is ending"};
            if (rev != revision()) return {409, "stale", "stale"};
            auto top = topPresented();
            const auto turns = rt::MainQueue::shared().turnCount();
            UploadRefusal result{200, "", ""};
            // A picker on its way in (or out) takes nothing yet: the page may send the file again.
            if (top && top->presentationController()->phase() != ui::PresentationController::Phase::presented) {
                // Named, so a file that keeps bouncing tells what stood in its way.
                return {409, "notReady",
                        std::string("the picker is not open yet: ") + top->className() + " is " +
                            phaseName(top->presentationController()->phase())};
            }
            if (ui::Application::shared().isIgnoringInteractionEvents()) return {409, "notReady", "the app is busy"};
            if (auto picker = std::dynamic_pointer_cast<ui::DocumentPickerController>(top)) {
                if (!picker->accepts(*shownName))
                    return {415, "wrongType", "the picker does not take files of this type"};
                int failedErrno = 0;
                auto path = storeInInbox(*shownName, *body, failedErrno);
                if (!path && refusedForRoom(failedErrno)) return {507, "diskFull", "the disk is full"};
                if (!path) return {500, "notTaken", "the file could not be stored"};
                if (!host_.pickFiles({path->string()})) {
                    APPLOG_INFO("shell: the document picker did not take {}", path->filename().string());
                    std::error_code ec;
                    std::filesystem::remove_all(path->parent_path(), ec);
                    result = {422, "notTaken", "the picker did not take the file"};
                }
            } else if (std::dynamic_pointer_cast<ui::ImagePickerController>(top)) {
                if (std::string_view(imageType(*body)) == "application/octet-stream")
                    return {415, "wrongType", "the image picker takes PNG or JPEG pictures"};
                // Decoded in full once: a picture cut short would otherwise reach the screen as a photo
                // that no one can show.
                std::string error;
                auto image = ui::Image::fromData(*body);
                if (!image || !plat::image::decode(std::vector<std::uint8_t>(body->begin(), body->end()), &error))
                    return {415, "unreadable", "the picture could not be read: " + error};
                if (!host_.pickPhoto(image)) result = {422, "notTaken", "the picker did not take the picture"};
            } else {
                return {409, "notTaken", "no picker is shown"};
            }
            if (rt::MainQueue::shared().turnCount() == turns) refresh();
            return result;
        },
        options_.eventSeconds);
    if (!answer || answer->status == 503) return jsonResponse(503, {{"error", "the app did not answer"}});
    std::uint64_t now = revision();
    if (answer->status != 200) return refuse(*answer, now);
    return jsonResponse(200, {{"ok", true}, {"rev", now}});
}

std::shared_ptr<ui::ViewController> Shell::topPresented() const {
    KIT_ASSERT_MAIN_THREAD();
    auto window = host_.keyWindow();
    auto top = window ? window->rootViewController() : nullptr;
    while (top && top->presentedViewController()) top = top->presentedViewController();
    return top && top->presentingViewController() ? top : nullptr;
}

std::optional<std::filesystem::path> Shell::writeOutbox(const std::string& name, const std::string& bytes) {
    // A folder of a generated name per file keeps offers apart and the name the person sees intact.
    std::filesystem::path dir = rt::paths::tmp() / "Outbox" / randomToken();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::filesystem::path path = dir / name;
    if (ec || !rt::paths::writeFileAtomically(path, bytes, 0600)) {
        APPLOG_ERROR("web: {} could not be written for download", path.string());
        std::filesystem::remove_all(dir, ec);
        return std::nullopt;
    }
    outboxDirs_.push_back(dir);
    return path;
}

void Shell::offerForNextAnswer(const std::filesystem::path& path) {
    std::string id = offerDownload(path, path.filename().string());
    std::lock_guard lock(mutex_);
    lastOffered_.push_back(std::move(id));
}

std::pair<int, bool> Shell::answerMail(bool save) {
    KIT_ASSERT_MAIN_THREAD();
    auto composer = std::dynamic_pointer_cast<ui::MailComposeController>(topPresented());
    if (!composer || composer->result()) return {409, false};
    if (!save) return {200, host_.answerMail(ui::MailComposeResult::cancelled)};
    // The page cannot send: the message becomes a draft the person downloads and sends themselves. A
    // draft that could not be written is a failure, never reported as saved.
    MailDraft draft = draftOf(*composer);
    auto path =
        writeOutbox(draftFileName(draft.subject), emlOf(draft, std::time(nullptr), "=_kitlist_" + randomToken()));
    if (!path) return {200, host_.answerMail(ui::MailComposeResult::failed)};
    bool ok = host_.answerMail(ui::MailComposeResult::saved);
    if (ok) offerForNextAnswer(*path);
    return {200, ok};
}

std::pair<int, bool> Shell::answerPrint(const std::string& answer) {
    KIT_ASSERT_MAIN_THREAD();
    auto& printer = ui::PrintInteractionController::shared();
    if (!printer.isPresented()) return {409, false};
    if (answer == "cancel") return {200, host_.answerPrint(false)};
    if (answer == "printed") return {200, host_.answerPrint(true)};
    // Saved as an HTML file instead of printed on paper: the job is done all the same.
    std::string html = printer.printFormatter() ? printer.printFormatter()->markupText() : std::string{};
    std::string job = printer.printInfo() ? printer.printInfo()->jobName : std::string{};
    auto path = writeOutbox(downloadName(job, "Print", ".html"), html);
    if (!path) return {200, host_.answerPrint(false, std::string("The document could not be saved."))};
    bool ok = host_.answerPrint(true);
    if (ok) offerForNextAnswer(*path);
    return {200, ok};
}

Response Shell::servePrint() {
    auto html = onMain<std::optional<std::string>>(
        [life = std::weak_ptr<int>(life_)]() -> std::optional<std::string> {
            if (!life.lock()) return std::nullopt;
            auto& printer = ui::PrintInteractionController::shared();
            if (!printer.isPresented() || !printer.printFormatter()) return std::nullopt;
            return printer.printFormatter()->markupText();
        },
        options_.eventSeconds);
    // The app's document, shown only to be printed: nothing in it runs or loads from elsewhere, and the
    // document sandboxes itself even when opened outside the page's frame (same origin only so the page
    // can call its print, which the modals flag allows).
    return sandboxedHtml(std::move(html),
                         "sandbox allow-same-origin allow-modals; "
                         "default-src 'none'; style-src 'unsafe-inline'; img-src 'self' data:; "
                         "frame-ancestors 'self'; base-uri 'none'; form-action 'none'");
}

// The HTML body of the mail composer on screen, whole, for the composer's preview: drawn as the
// draft's mail program draws it, its own inline styles included, while nothing in it runs, loads from
// elsewhere or reaches the page (a sandbox of its own, an origin of none).
Response Shell::serveMailBody() {
    auto html = onMain<std::optional<std::string>>(
        [this, life = std::weak_ptr<int>(life_)]() -> std::optional<std::string> {
            if (!life.lock()) return std::nullopt;
            auto composer = std::dynamic_pointer_cast<ui::MailComposeController>(topPresented());
            if (!composer || composer->result() || !composer->isBodyHtml()) return std::nullopt;
            return composer->messageBody();
        },
        options_.eventSeconds);
    return sandboxedHtml(std::move(html),
                         "sandbox; default-src 'none'; style-src 'unsafe-inline'; img-src data:; "
                         "frame-ancestors 'self'; base-uri 'none'; form-action 'none'");
}

namespace {
int g_signalPipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int) {
    // Only what is safe in a signal handler: one byte down the pipe the watcher thread reads.
    int saved = errno;
    char byte = 1;
    if (g_signalPipe[1] >= 0) [[maybe_unused]]
        auto n = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}
}  // namespace

bool serveUntilTerminated(ui::Host& host, Shell& shell) {
    shell.refresh();
    if (!shell.start()) return false;
    if (::pipe2(g_signalPipe, O_CLOEXEC) != 0) {
        APPLOG_ERROR("web: no pipe for the termination signals");
        shell.stop();
        return false;
    }
    std::thread watcher([fd = g_signalPipe[0]] {
        char byte;
        for (;;) {
            ssize_t n = ::read(fd, &byte, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n == 1 && byte == 1) rt::MainQueue::shared().quit();
            return;  // a signal, or the pipe closed at the end
        }
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    struct sigaction oldInt {
    }, oldTerm{};
    ::sigaction(SIGINT, &action, &oldInt);
    ::sigaction(SIGTERM, &action, &oldTerm);

    std::printf("Kitlist is running at %s\n(Ctrl-C ends it)\n", shell.url().c_str());
    std::fflush(stdout);
    rt::MainQueue::shared().run();

    ::sigaction(SIGINT, &oldInt, nullptr);
    ::sigaction(SIGTERM, &oldTerm, nullptr);
    char end = 0;
    [[maybe_unused]] auto n = ::write(g_signalPipe[1], &end, 1);
    watcher.join();
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    g_signalPipe[0] = g_signalPipe[1] = -1;

    host.terminate();
    shell.stop();
    return true;
}

}  // namespace plat::web
