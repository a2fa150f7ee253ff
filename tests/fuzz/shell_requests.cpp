// The browser shell's requests as the page (or anything else on this machine) sends them, through
// its request handler: events (JSON bodies), uploads and drops (a file name and bytes), the sign-in
// callback's query, search queries and tree requests, on a live screen with text fields, tables,
// pickers and sheets. Each input is a series of lines, one request each:
//   E<event JSON>     POST /api/event; "@REV" becomes the current revision, "@ax:<name>" the id
//                     of the view with that accessibility identifier
//   U<name>\t<bytes>  POST /api/upload to the shown picker;  D<name>\t<bytes>  the same dropped
//   C<k=v&k=v>        GET /oauth2/callback (a sign-in with state "0123abcd" is under way)
//   S<text>           GET /api/search?q=<text>;  T  GET /api/tree
// Every answer of the API must be JSON where it says so, and the snapshot stays valid JSON.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "demo_screen.h"
#include "fuzz_support.h"
#include "gesture_screen.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/paths.h"
#include "platform/ui/host.h"
#include "platform/ui/navigation_controller.h"
#include "platform/web/shell.h"

namespace {

using nlohmann::json;
using plat::web::Request;
using plat::web::Response;

constexpr int kPort = 4321;
constexpr std::size_t kMaxRequests = 16;

void eachNode(const json& node, const std::function<void(const json&)>& f) {
    f(node);
    if (auto c = node.find("c"); c != node.end() && c->is_array())
        for (const auto& child : *c) eachNode(child, f);
}

// "@REV" and "@ax:<name>" in an event's body, filled in from the shell's current snapshot.
std::string resolve(std::string body, plat::web::Shell& shell) {
    for (std::size_t at = body.find("@REV"); at != std::string::npos; at = body.find("@REV", at))
        body.replace(at, 4, std::to_string(shell.revision()));
    std::optional<json> tree;
    for (std::size_t at = body.find("@ax:"); at != std::string::npos; at = body.find("@ax:", at)) {
        std::size_t end = at + 4;
        while (end < body.size() && (std::isalnum(static_cast<unsigned char>(body[end])) || body[end] == '-')) ++end;
        const std::string name = body.substr(at + 4, end - at - 4);
        if (!tree) tree = json::parse(shell.treeJson(), nullptr, false);
        std::string id = "0";
        if (tree->is_object() && tree->contains("tree") && (*tree)["tree"].is_object())
            for (const auto& layer : (*tree)["tree"].value("layers", json::array()))
                if (layer.is_object() && layer.contains("view"))
                    eachNode(layer["view"], [&](const json& n) {
                        if (id == "0" && n.is_object() && n.value("ax", "") == name && n.contains("id"))
                            id = n["id"].dump();
                    });
        body.replace(at, end - at, id);
    }
    return body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kitfuzz::TempDir home;
    plat::rt::paths::setHomeOverride(home.path());
    auto& queue = plat::rt::MainQueue::shared();
    queue.bindToCurrentThread();
    queue.setVirtualClock(true);

    {
        plat::ui::Host host;
        auto screen = plat::ui::make<webtest::GreetingScreen>();
        auto nav = plat::ui::make<plat::ui::NavigationController>(screen);
        std::weak_ptr<plat::ui::NavigationController> weakNav = nav;
        auto gestures = plat::ui::BarButtonItem::withTitle(
            "Gestures", plat::ui::BarButtonItemStyle::plain, [weakNav](plat::ui::BarButtonItem&) {
                if (auto n = weakNav.lock()) n->pushViewController(plat::ui::make<webtest::GestureScreen>(), false);
            });
        gestures->setAccessibilityIdentifier("gestures");
        screen->navigationItem()->setLeftBarButtonItems({gestures});
        host.app().setSceneDelegateFactory([nav] { return std::make_shared<webtest::OneWindowDelegate>(nav); });
        host.start();

        plat::web::ShellOptions options;
        options.pollSeconds = 0;
        options.expectsSignInState = [](const std::string& state) { return state == "0123abcd"; };
        plat::web::Shell shell(host, options);
        shell.setPortForChecks(kPort);
        shell.refresh();

        const std::string_view input = kitfuzz::asText(data, size);
        std::size_t start = 0, count = 0;
        while (start < input.size() && count++ < kMaxRequests) {
            std::size_t end = input.find('\n', start);
            if (end == std::string_view::npos) end = input.size();
            const std::string_view line = input.substr(start, end - start);
            start = end + 1;
            if (line.empty()) continue;
            const std::string_view rest = line.substr(1);
            Request r;
            r.method = "POST";
            r.headers["host"] = "127.0.0.1:" + std::to_string(kPort);
            r.headers["origin"] = "http://127.0.0.1:" + std::to_string(kPort);
            r.headers["cookie"] = "kitlist_token=" + shell.token();
            switch (line[0]) {
                case 'E':
                    r.path = "/api/event";
                    r.body = resolve(std::string(rest), shell);
                    break;
                case 'U':
                case 'D': {
                    r.path = "/api/upload";
                    const std::size_t tab = rest.find('\t');
                    r.query["rev"] = std::to_string(shell.revision());
                    r.query["name"] = std::string(rest.substr(0, tab));
                    if (line[0] == 'D') r.query["drop"] = "1";
                    if (tab != std::string_view::npos) r.body = std::string(rest.substr(tab + 1));
                    break;
                }
                case 'C': {
                    r.method = "GET";
                    r.path = plat::web::Shell::kSignInCallbackPath;
                    r.headers.erase("cookie");
                    std::size_t at = 0;
                    while (at <= rest.size()) {
                        std::size_t amp = rest.find('&', at);
                        if (amp == std::string_view::npos) amp = rest.size();
                        const std::string_view field = rest.substr(at, amp - at);
                        const std::size_t eq = field.find('=');
                        r.query[std::string(field.substr(0, eq))] =
                            eq == std::string_view::npos ? std::string() : std::string(field.substr(eq + 1));
                        at = amp + 1;
                    }
                    break;
                }
                case 'S':
                    r.method = "GET";
                    r.path = "/api/search";
                    r.query["q"] = std::string(rest);
                    break;
                case 'T':
                    r.method = "GET";
                    r.path = "/api/tree";
                    break;
                default: continue;
            }
            const Response answer = shell.handle(r);
            if (answer.contentType.rfind("application/json", 0) == 0 && !json::accept(answer.body)) __builtin_trap();
            host.advance(1);
            shell.refresh();
            if (!json::accept(shell.treeJson())) __builtin_trap();
        }
    }
    queue.runUntilIdle();
    queue.reset();
    std::error_code ec;
    std::filesystem::remove_all(plat::rt::paths::tmp(), ec);
    return 0;
}
