#pragma once
// The browser shell: the live app in a web page on 127.0.0.1. It serves the key window as JSON
// snapshots to the page in resources/web/ and applies the page's taps, keystrokes and scrolls on the
// main thread through the Host. Only this machine can reach it (127.0.0.1, Host and Origin checks),
// and only with the random token printed in the address, which the page then sends in a header (no
// cookie: browsers share cookies between the ports of a host). Every check is made on the request
// line and headers before a body byte is read.
// HTTP threads never touch toolkit objects: they post to the main loop and wait for its answer.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/index_path.h"
#include "platform/web/snapshot.h"

namespace plat::ui {
class Host;
class TableView;
class ViewController;
}  // namespace plat::ui

namespace plat::web {

class ShellServer;

// One request as the shell sees it; header names are in lower case.
struct Request {
    std::string method, path;
    std::map<std::string, std::string> query, headers;
    std::string body;
};

struct Response {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    // Set instead of `body`: bytes the shell holds for good (a font file), sent without a copy.
    std::shared_ptr<const std::string> heldBody;
    std::vector<std::pair<std::string, std::string>> headers;
};

struct ShellOptions {
    // The page's files (index.html, app.js, app.css); empty: resources/web of the bundle.
    std::filesystem::path pageDir;
    // The port to try first; none: KITLIST_PORT, else kDefaultPort. 0 takes any free port.
    std::optional<int> port;
    // Where the address is written (0600); empty: tmp/kitlist-address in the data folder.
    std::filesystem::path addressFile;
    // How long a tree request waits for a change.
    double pollSeconds = 25;
    // How long an HTTP thread waits for the main loop to apply an event.
    double eventSeconds = 10;
    // Main thread: whether `state` is that of a sign-in under way. Set, it opens GET /oauth2/callback,
    // the one route served without the token: a redirect from another site carries no SameSite=Strict
    // cookie. Only an answer with such a state reaches the app, as a URL opened with it.
    std::function<bool(const std::string& state)> expectsSignInState;
    // Main thread, once: the page has its first screen (a tree request was answered with a snapshot).
    std::function<void()> firstTreeServed;
};

class Shell {
public:
    static constexpr int kDefaultPort = 8377;
    static constexpr std::size_t kMaxEventBytes = 64 * 1024;
    // The largest file the page may hand to a document or image picker, or drop onto the page.
    static constexpr std::size_t kMaxUploadBytes = 32 * 1024 * 1024;
    static constexpr const char* kSignInCallbackPath = "/oauth2/callback";
    static constexpr std::size_t kMaxCallbackQueryBytes = 8192;
    // The workers of each lane (shell_server.h): the page's API requests, the page's files, the tree
    // requests, of which at most kMaxWaitingPolls wait for a change at once, and the font files. Anyone
    // may fetch the page's files and fonts and read them as slowly as the answer's deadline lets them;
    // the page's files are small enough to leave a worker at once, the fonts are not, so slow readers
    // of a font wait for each other and never keep the page's script from its first load. A connection
    // holds no worker until its whole head is in and checked.
    static constexpr std::size_t kWorkers = 32;
    static constexpr std::size_t kFileWorkers = 16;
    static constexpr std::size_t kMaxWaitingPolls = 64;
    static constexpr std::size_t kPollWorkers = kMaxWaitingPolls + 8;
    static constexpr std::size_t kFontWorkers = 16;
    // A request head larger than this, or of more fields, is refused (431) before any check of it.
    static constexpr std::size_t kMaxHeadBytes = 32 * 1024;
    static constexpr std::size_t kMaxHeadFields = 64;
    // What one connection may hold for, whatever its client sends (shell_server.h). A browser sends a
    // request's line and headers at once: they must be in within kHeadSeconds. Only the page, with the
    // token, gets to send a body, and even the largest upload takes well under a second here:
    // kBodySeconds is for a busy machine. An answer is written within kAnswerSeconds (the page files
    // and fonts go to anyone, also to a client that reads them a byte at a time), and each read or
    // write goes on within kStepSeconds. A connection with no request is closed after kKeepAliveSeconds.
    static constexpr int kHeadSeconds = 3;
    static constexpr int kBodySeconds = 30;
    static constexpr int kAnswerSeconds = 30;
    static constexpr int kStepSeconds = 3;
    static constexpr int kKeepAliveSeconds = 2;
    static constexpr std::size_t kKeepAliveRequests = 20;

    // `host` is attached to the running app; the shell follows every turn of the main loop from now on.
    Shell(ui::Host& host, ShellOptions options = {});
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Binds 127.0.0.1 (the asked port, else the next free one), starts serving and writes the address
    // file. False, with the reason logged, when nothing could be bound or the page is missing.
    bool start();
    void stop();
    int port() const { return port_; }
    // http://127.0.0.1:<port>/?token=<token>
    std::string url() const;
    const std::string& token() const { return token_; }

    // Serves one request (the HTTP threads call it; so do the tests). On the main thread, the work that
    // belongs there runs at once; elsewhere it is posted to the main loop and waited for.
    Response handle(const Request& request);

    // Main thread: takes a new snapshot; when it differs from the last one the revision moves on and
    // waiting tree requests are answered. Answers the revision.
    std::uint64_t refresh();
    std::uint64_t revision() const;
    // The last snapshot as served: {"rev":N,"tree":{...}}.
    std::string treeJson() const;

    // Main thread: makes the file at `path` downloadable as `name`; answers its id for /api/download/.
    std::string offerDownload(const std::filesystem::path& path, const std::string& name);

    // For tests that speak to the handler without a socket: the port the Host and Origin checks expect.
    void setPortForChecks(int port) { port_ = port; }
    // The body bytes read from connections so far: a refused request adds nothing.
    std::uint64_t bodyBytesRead() const { return bodyBytesRead_; }

private:
    bool loadPage();
    Response serveFile(const std::string& name, const std::string& type, const Request& request);
    Response serveFont(const std::string& name);
    Response serveTree(const Request& request);
    Response serveImage(const std::string& id);
    Response serveEvent(const Request& request);
    // The home strip's events (kinds of the one table, shell_events.cpp): answers to the permission
    // question and to reminders, a search hit, a quick action, the widget's tile.
    static bool isHomeEvent(const void* json);
    Response serveHomeEvent(const void* json);
    // GET /api/search?q=: the system index's hits for the home strip's search field (home_strip.cpp).
    Response serveSearch(const Request& request);
    // POST /api/upload: a file for the shown document or image picker, or (with "drop") a file dropped
    // onto the page, which the app receives as a file opened with it.
    Response serveUpload(const Request& request);
    Response serveDroppedFile(const std::string& bytes, const std::string& name);
    Response serveDownload(const std::string& id);
    Response serveSignInCallback(const Request& request);
    // Main thread: adds the field "opened" (the last page the app opened) to the snapshot `tree`.
    void appendOpenedLink(std::string& tree);
    Response servePrint();
    Response serveMailBody();
    // Main thread: the mail composer and the print dialog answered as the page asked (409 when it is
    // no longer shown); what they wrote is offered with the event's answer.
    std::pair<int, bool> answerMail(bool save);
    std::pair<int, bool> answerPrint(const std::string& answer);
    std::optional<std::filesystem::path> writeOutbox(const std::string& name, const std::string& bytes);
    void offerForNextAnswer(const std::filesystem::path& path);
    bool authorised(const Request& request) const;
    // The answer for a request refused on its request line and headers alone, if it is.
    std::optional<Response> refusal(const Request& request) const;
    // The most body bytes a POST route takes; 0 where no body is taken.
    static std::size_t bodyLimit(const std::string& path);
    static void addCommonHeaders(Response& response, const std::string& path);
    bool hostAllowed(const Request& request) const;
    bool hostAllowed(const std::string& host) const;
    bool originAllowed(const Request& request) const;
    // The page's events (shell_events.cpp): one table of their kinds, each with its fields, its
    // parser and its handler.
    struct EventKinds;
    struct Event;
    // The event in `json` (a parsed nlohmann::json), or none with `error` saying what is wrong with it.
    static std::shared_ptr<const Event> parseEvent(const void* json, std::string& error);
    // The revision of the snapshot the event was made on.
    static std::uint64_t revisionOf(const Event& event);
    // Main thread: applies one parsed event; answers the HTTP status and whether the gesture took.
    // `refreshHere`: take the snapshot at once (called outside the loop); else the turn's end takes it.
    std::pair<int, bool> applyEvent(const Event& event, bool refreshHere);
    // Main thread, the loop's turn observer: the snapshot of the turn, unless an event is being
    // applied (its turn's end takes it).
    void turnEnded();
    // Main thread: the controller presented on top of the key window, if any.
    std::shared_ptr<ui::ViewController> topPresented() const;
    // Main thread: moves the app to where its open pages put it, through the Host in the platform's
    // order: active while a shown page has the focus, in the foreground but inactive while a page is
    // shown without it, in the background once no page is shown (or the last one closed). Before any
    // page has reported, the app stays where start-up put it.
    void followPages();
    // Main thread: the device has a camera while any open page's browser has one (none before a page
    // has said). Answers whether that changed.
    bool followCameras();

public:
    // The most pages the shell keeps apart (tabs of one browser); a page beyond them is not counted.
    static constexpr std::size_t kMaxPages = 64;
    // Internal status of a touch refused because screens were moving: answered as 409 "moving".
    static constexpr int kMovingStatus = 425;
    // Internal status of a date outside what its picker offers: answered as 200, not ok, "refused"
    // "date", so the page says so in the person's words and shows the picker's date again.
    static constexpr int kRefusedDateStatus = 422;

private:
    ui::Host& host_;
    ShellOptions options_;
    std::string token_;
    int port_ = 0;
    std::map<std::string, std::string> files_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t revision_ = 0;
    std::uint64_t refreshes_ = 0;  // snapshots taken, changed or not: an event's answer waits for the next
    std::string tree_;             // the last snapshot, without its revision
    // Main thread: the first revision that showed the last animated screen change, and that change.
    std::uint64_t transitionRevision_ = 0;
    std::uint64_t transitionSerial_ = 0;
    std::map<std::string, ui::ImagePtr> images_;
    struct Offered {
        std::filesystem::path path;
        std::string name;
    };
    std::map<std::string, Offered> downloads_;
    std::vector<std::string> lastOffered_;           // the ids the last event offered
    std::vector<std::filesystem::path> outboxDirs_;  // main thread until stop()
    bool stopping_ = false;
    std::size_t waitingPolls_ = 0;
    bool treeServed_ = false;  // a tree request has been answered with a snapshot
    std::uint64_t pollTickets_ = 0;
    std::map<std::string, std::uint64_t> pagePolls_;  // a page's newest waiting poll
    std::atomic<std::uint64_t> bodyBytesRead_{0};

    Targets targets_;  // main thread only
    // The names of the text edits, Returns and taps applied last, oldest first (main thread only): one
    // sent again is applied once. Enough for the events of a page that waited out its answers.
    static constexpr std::size_t kRememberedEdits = 256;
    std::deque<std::string> appliedEdits_;
    bool inEvent_ = false;  // main thread only: an event is being applied
    // The row last touched in a table and where it stood on screen (its top less the table's offset),
    // kept there while the rows above it change height, until the table is scrolled (by the person or
    // by the app: its offset is no longer the one last kept) or kAnchorSeconds have passed (main
    // thread only).
    struct Anchor {
        std::weak_ptr<ui::TableView> table;
        ui::IndexPath row;
        double top = 0;
        double offset = 0;
        double until = 0;
    };
    std::optional<Anchor> anchor_;
    static constexpr double kAnchorSeconds = 5;
    // Main thread: remembers the row under a touched view; keeps the anchored row in place.
    void anchorAt(const std::shared_ptr<ui::View>& touched);
    void keepAnchor();
    // The open pages by the id each page chose for itself (main thread only).
    struct PageState {
        bool visible = false, focused = false;
        bool camera = false;  // its browser has a camera
    };
    std::map<std::string, PageState> pages_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);  // posted events run only while it lives

    std::filesystem::path writtenAddressFile_;
    std::unique_ptr<ShellServer> server_;
    std::thread serverThread_;
};

// Serves the app until SIGINT or SIGTERM: takes the first snapshot, starts `shell`, prints its address
// on standard output, runs the main loop on the real clock, and at the signal ends the app as the
// platform does (the application delegate's will-terminate and its notification), then stops serving.
// False, with nothing run, when the shell could not start.
bool serveUntilTerminated(ui::Host& host, Shell& shell);

}  // namespace plat::web
