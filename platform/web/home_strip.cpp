// The home strip's part of the snapshot (with the app's quick actions) and the search over the system's
// index; the strip's events are kinds of the shell's one table (shell_events.cpp).
#include "platform/web/home_strip.h"

#include <algorithm>
#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/runtime/bundle.h"
#include "platform/runtime/invariant.h"
#include "platform/runtime/main_queue.h"
#include "platform/ui/application.h"
#include "platform/ui/host.h"
#include "platform/ui/image.h"
#include "platform/ui/notification_hooks.h"
#include "platform/ui/search_hooks.h"
#include "platform/ui/widget_hooks.h"
#include "platform/web/shell.h"

namespace plat::web {

std::string quickActionKey(const ui::ShortcutItem& item) {
    using nlohmann::json;
    json info = json::object();
    for (const auto& [key, value] : item.userInfo)
        if (const auto* text = std::any_cast<std::string>(&value)) info[key] = *text;
    return json{{"type", item.type}, {"info", std::move(info)}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

namespace {

using nlohmann::json;

constexpr const char* kAppIcon = "AppIcon60x60";
// What the search field lists at most.
constexpr std::size_t kMaxSearchHits = 20;

// A picture of the bundle by name with its id, read and hashed once: the strip goes out with every
// snapshot, and reading its icons from disk each time cost more than the rest of the snapshot. Kept per
// resources folder, which tests may change.
struct NamedPicture {
    ui::ImagePtr image;
    std::string id;
};
const NamedPicture& namedPicture(const std::string& name, bool asTemplate) {
    static std::map<std::string, NamedPicture> cache;
    const std::string key = rt::bundle::resourcesDir().string() + '\n' + name + (asTemplate ? "\nT" : "");
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    NamedPicture picture;
    if (auto image = ui::Image::named(name)) {
        picture.image = asTemplate ? image->withRenderingMode(ui::ImageRenderingMode::alwaysTemplate) : image;
        if (!picture.image->data().empty()) picture.id = imageId(*picture.image);
    }
    return cache.emplace(key, std::move(picture)).first->second;
}

// What a quick action shows, as one text: the actions are written again only when one of these changed.
std::string quickActionFingerprint(const ui::ShortcutItem& item) {
    std::string f = item.type + '\x1f' + item.localizedTitle + '\x1f' + item.localizedSubtitle.value_or("\x1e") +
                    '\x1f' + item.iconSymbolName.value_or("\x1e") + '\x1f' +
                    item.iconTemplateImageName.value_or("\x1e");
    for (const auto& [key, value] : item.userInfo) {
        f += '\x1f' + key + '=';
        if (const auto* text = std::any_cast<std::string>(&value)) f += *text;
    }
    return f;
}

json quickActionsJson(Targets& targets) {
    json actions = json::array();
    for (const ui::ShortcutItem& item : ui::Application::shared().shortcutItems()) {
        json action = {{"key", quickActionKey(item)}, {"title", item.localizedTitle}};
        if (item.localizedSubtitle && !item.localizedSubtitle->empty()) action["subtitle"] = *item.localizedSubtitle;
        if (item.iconTemplateImageName) {
            const NamedPicture& icon = namedPicture(*item.iconTemplateImageName, true);
            if (!icon.id.empty()) {
                targets.images.emplace(icon.id, icon.image);
                action["icon"] = icon.id;
            }
        } else if (item.iconSymbolName) {
            action["symbol"] = *item.iconSymbolName;
        }
        actions.push_back(std::move(action));
    }
    return actions;
}

// A redacted text goes out as its length only: what the placeholder hides never reaches the page.
json widgetElementJson(const ui::WidgetElement& e, Targets& targets) {
    json j;
    switch (e.kind) {
        case ui::WidgetElement::Kind::vstack:
        case ui::WidgetElement::Kind::hstack: {
            j["kind"] = e.kind == ui::WidgetElement::Kind::vstack ? "vstack" : "hstack";
            j["alignment"] = e.alignment;
            json children = json::array();
            for (const auto& c : e.children) children.push_back(widgetElementJson(c, targets));
            j["children"] = std::move(children);
            break;
        }
        case ui::WidgetElement::Kind::image:
            // The widget's pictures are templates: drawn in the tile's text colour, as the app draws its
            // icons, so they show on a dark tile too.
            j["kind"] = "image";
            if (const NamedPicture& picture = namedPicture(e.imageName, true); !picture.id.empty()) {
                const std::string& id = picture.id;
                targets.images.emplace(id, picture.image);
                j["image"] = id;
                j["template"] = true;
            }
            break;
        case ui::WidgetElement::Kind::text:
            j["kind"] = "text";
            if (e.redacted)
                j["length"] = std::min<std::size_t>(
                    std::count_if(e.text.begin(), e.text.end(), [](char c) { return (c & 0xC0) != 0x80; }), 40);
            else
                j["text"] = e.text;
            j["font"] = e.font;
            j["bold"] = e.bold;
            if (e.lineLimit) j["lineLimit"] = *e.lineLimit;
            j["minimumScaleFactor"] = e.minimumScaleFactor;
            break;
    }
    if (e.fullWidthAlignment) j["fullWidth"] = *e.fullWidthAlignment;
    if (e.redacted) j["redacted"] = true;
    return j;
}

// The widget on the home screen: its view, its colour in the phone's appearance, and whether a tap
// opens something.
std::optional<json> widgetJson(Targets& targets) {
    auto hooks = ui::widgetHooks();
    std::optional<ui::WidgetTile> tile = hooks ? hooks->tile() : std::nullopt;
    if (!tile) return std::nullopt;
    json w = {{"view", widgetElementJson(tile->view, targets)}, {"placeholder", tile->placeholder}};
    const bool dark = ui::Application::shared().environment().userInterfaceStyle == ui::UserInterfaceStyle::dark;
    if (auto color = dark ? tile->colorDark : tile->colorLight) w["color"] = *color;
    w["dark"] = dark;
    if (tile->link && !tile->placeholder) w["link"] = *tile->link;
    return w;
}

json homeJson(Targets& targets) {
    json home;
    home["badge"] = ui::Application::shared().iconBadgeNumber();
    static const ui::ImagePtr icon = ui::Image::named(kAppIcon);
    if (icon) {
        std::string id = imageId(*icon);
        targets.images.emplace(id, icon);
        home["icon"] = id;
    }
    home["open"] = ui::notification_action::kDefault;
    home["close"] = ui::notification_action::kDismiss;
    json delivered = json::array();
    json texts = json::object();
    if (auto hooks = ui::notificationHooks()) {
        ui::NotificationScene scene = hooks->scene();
        for (auto& [key, text] : scene.texts) texts[key] = text;
        if (scene.prompt) {
            home["prompt"] = {{"title", scene.prompt->title},
                              {"message", scene.prompt->message},
                              {"allow", scene.prompt->allow},
                              {"deny", scene.prompt->deny}};
        }
        for (const auto& n : scene.delivered) {
            json item = {{"identifier", n.identifier},
                         {"title", n.title},
                         {"date", n.date},
                         {"time", n.time},
                         {"banner", n.banner}};
            if (n.body) item["body"] = *n.body;
            json actions = json::array();
            for (const auto& a : n.actions) {
                json action = {{"identifier", a.identifier}, {"title", a.title}};
                if (a.destructive) action["destructive"] = true;
                actions.push_back(std::move(action));
            }
            item["actions"] = std::move(actions);
            delivered.push_back(std::move(item));
        }
    }
    // Without hooks the page has no search field: asking is no use of them.
    if (auto search = ui::hasSearchHooks() ? ui::searchHooks() : nullptr) {
        for (auto& [key, text] : search->texts()) texts[key] = text;
        home["search"] = true;
    }
    home["texts"] = std::move(texts);
    home["delivered"] = std::move(delivered);
    if (auto widget = widgetJson(targets)) home["widget"] = std::move(*widget);
    return home;
}

// The quick actions as JSON text, kept while they stay the same: the app offers one per list, and
// writing them again for every snapshot cost a pack tap more than the rest of its snapshot.
const std::string& quickActionsText(Targets& targets) {
    struct Kept {
        std::string resources;
        std::vector<std::string> fingerprints;
        std::string text;
        std::vector<std::pair<std::string, ui::ImagePtr>> icons;
    };
    static Kept kept;
    const auto& items = ui::Application::shared().shortcutItems();
    std::vector<std::string> fingerprints;
    fingerprints.reserve(items.size());
    for (const ui::ShortcutItem& item : items) fingerprints.push_back(quickActionFingerprint(item));
    std::string resources = rt::bundle::resourcesDir().string();
    if (kept.text.empty() || fingerprints != kept.fingerprints || resources != kept.resources) {
        Targets own;
        kept.text = quickActionsJson(own).dump(-1, ' ', false, json::error_handler_t::replace);
        kept.icons.assign(own.images.begin(), own.images.end());
        kept.fingerprints = std::move(fingerprints);
        kept.resources = std::move(resources);
    }
    for (const auto& [id, image] : kept.icons) targets.images.emplace(id, image);
    return kept.text;
}

}  // namespace

void appendHomeStrip(std::string& tree, Targets& targets) {
    KIT_ASSERT_MAIN_THREAD();
    if (tree.empty() || tree.back() != '}') return;
    std::string home = homeJson(targets).dump(-1, ' ', false, json::error_handler_t::replace);
    home.insert(home.size() - 1, (home.size() > 2 ? ",\"actions\":" : "\"actions\":") + quickActionsText(targets));
    tree.insert(tree.size() - 1, (tree.size() > 2 ? ",\"home\":" : "\"home\":") + home);
}

// Off the main thread: the index answers on its own thread while the app goes on.
Response Shell::serveSearch(const Request& r) {
    Response res;
    res.contentType = "application/json";
    auto q = r.query.find("q");
    json hits = json::array();
    if (auto hooks = ui::searchHooks(); hooks && q != r.query.end()) {
        for (const ui::SearchResult& hit : hooks->search(q->second, kMaxSearchHits))
            hits.push_back({{"identifier", hit.identifier}, {"title", hit.title}, {"description", hit.description}});
    }
    // Titles and descriptions are the person's own texts: a broken byte must not fail the answer.
    res.body = json{{"hits", std::move(hits)}}.dump(-1, ' ', false, json::error_handler_t::replace);
    return res;
}

}  // namespace plat::web
