// The home strip's part of the snapshot (with the app's quick actions), the search over the system's
// index, and the shell's events that answer reminders, open a search hit or choose a quick action.
#include "platform/web/home_strip.h"

#include <algorithm>
#include <any>
#include <chrono>
#include <future>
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

namespace {

using nlohmann::json;

constexpr const char* kAppIcon = "AppIcon60x60";
// What the search field lists at most.
constexpr std::size_t kMaxSearchHits = 20;
// Longer identifiers name nothing the index holds.
constexpr std::size_t kMaxIdentifierBytes = 1024;
// The only links a widget's tap may hand to the app.
constexpr const char* kWidgetLinkPrefix = "kitlistpro://openpacklist?";

// The page names a quick action by what it is (its type and the texts of its user info), never by its
// place, so a choice made while the set changed picks that very action or none.
std::string quickActionKey(const ui::ShortcutItem& item) {
    json info = json::object();
    for (const auto& [key, value] : item.userInfo)
        if (const auto* text = std::any_cast<std::string>(&value)) info[key] = *text;
    return json{{"type", item.type}, {"info", std::move(info)}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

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
            j["kind"] = "image";
            if (const NamedPicture& picture = namedPicture(e.imageName, false); !picture.id.empty()) {
                const std::string& id = picture.id;
                targets.images.emplace(id, picture.image);
                j["image"] = id;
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
            json item = {{"identifier", n.identifier}, {"title", n.title}, {"date", n.date}, {"banner", n.banner}};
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
    if (tree.empty() || tree.back() != '}') return;
    std::string home = homeJson(targets).dump(-1, ' ', false, json::error_handler_t::replace);
    home.insert(home.size() - 1, (home.size() > 2 ? ",\"actions\":" : "\"actions\":") + quickActionsText(targets));
    tree.insert(tree.size() - 1, (tree.size() > 2 ? ",\"home\":" : "\"home\":") + home);
}

bool Shell::isHomeEvent(const void* raw) {
    const json& j = *static_cast<const json*>(raw);
    if (!j.is_object()) return false;
    auto t = j.find("type");
    return t != j.end() && t->is_string() &&
           (*t == "permission" || *t == "notification" || *t == "searchHit" || *t == "quickAction" || *t == "widget");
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

// A reminder answer names its notification by identifier, so it holds whatever the screen did
// meanwhile: no revision check. An unknown or answered notification, or an unknown action, changes
// nothing.
Response Shell::serveHomeEvent(const void* raw) {
    const json& j = *static_cast<const json*>(raw);
    auto bad = [](const char* why) {
        Response r;
        r.status = 400;
        r.contentType = "application/json";
        r.body = json{{"error", why}}.dump();
        return r;
    };
    enum class Kind { permission, notification, searchHit, quickAction, widget };
    struct Answer {
        Kind kind = Kind::notification;
        bool allow = false;
        std::string identifier, action;
    } answer;
    if (j["type"] == "widget") {
        auto link = j.find("link");
        if (link == j.end() || !link->is_string() ||
            link->get_ref<const std::string&>().size() > kMaxIdentifierBytes * 4)
            return bad("\"link\" must be a string");
        answer.kind = Kind::widget;
        answer.identifier = link->get<std::string>();
    } else if (j["type"] == "searchHit" || j["type"] == "quickAction") {
        const bool hit = j["type"] == "searchHit";
        auto id = j.find(hit ? "identifier" : "key");
        if (id == j.end() || !id->is_string() || id->get_ref<const std::string&>().size() > kMaxIdentifierBytes)
            return bad(hit ? "\"identifier\" must be a string" : "\"key\" must be a string");
        answer.kind = hit ? Kind::searchHit : Kind::quickAction;
        answer.identifier = id->get<std::string>();
    } else if (j["type"] == "permission") {
        auto it = j.find("allow");
        if (it == j.end() || !it->is_boolean()) return bad("\"allow\" must be true or false");
        answer.kind = Kind::permission;
        answer.allow = it->get<bool>();
    } else {
        auto id = j.find("identifier");
        auto action = j.find("answer");
        if (id == j.end() || !id->is_string() || action == j.end() || !action->is_string())
            return bad("\"identifier\" and \"answer\" must be strings");
        answer.identifier = id->get<std::string>();
        answer.action = action->get<std::string>();
    }

    // Only an item the index holds can be tapped, as on the device; asked here, off the main thread.
    bool indexed = false;
    if (answer.kind == Kind::searchHit) {
        auto hooks = ui::searchHooks();
        indexed = hooks && hooks->contains(answer.identifier);
    }

    std::weak_ptr<int> life = life_;
    auto work = [this, life, answer, indexed]() -> std::optional<bool> {
        if (!life.lock()) return std::nullopt;
        const auto turns = rt::MainQueue::shared().turnCount();
        bool ok = false;
        switch (answer.kind) {
            case Kind::permission: ok = host_.answerNotificationPermission(answer.allow); break;
            case Kind::notification: ok = host_.respondToNotification(answer.identifier, answer.action); break;
            case Kind::searchHit:
                if (indexed) {
                    ui::UserActivity activity;
                    activity.activityType = ui::searchable_item::kActionType;
                    activity.userInfo[ui::searchable_item::kIdentifierKey] = answer.identifier;
                    ok = host_.deliverUserActivity(activity);
                }
                break;
            case Kind::widget:
                // Only the link of the tile on show, and only the widget's own kind: the app then takes
                // its ordinary route for a received link, brought to the front first.
                if (auto hooks = ui::widgetHooks()) {
                    auto tile = hooks->tile();
                    if (tile && !tile->placeholder && tile->link && *tile->link == answer.identifier &&
                        answer.identifier.rfind(kWidgetLinkPrefix, 0) == 0) {
                        if (ui::Application::shared().applicationState() != ui::ApplicationState::active)
                            host_.foreground();
                        ok = host_.deliverUrl(answer.identifier);
                    }
                }
                break;
            case Kind::quickAction:
                for (const ui::ShortcutItem& item : ui::Application::shared().shortcutItems()) {
                    if (quickActionKey(item) != answer.identifier) continue;
                    ui::ShortcutItem chosen = item;  // the set may change while the action runs
                    ok = host_.deliverQuickAction(chosen).value_or(true);
                    break;
                }
                break;
        }
        if (rt::MainQueue::shared().turnCount() == turns) refresh();
        return ok;
    };
    std::optional<bool> ok;
    if (rt::MainQueue::isMainThread()) {
        ok = work();
    } else {
        auto done = std::make_shared<std::promise<std::optional<bool>>>();
        auto result = done->get_future();
        rt::MainQueue::shared().async([done, work] {
            try {
                done->set_value(work());
            } catch (...) {
                done->set_exception(std::current_exception());
            }
        });
        if (result.wait_for(std::chrono::duration<double>(options_.eventSeconds)) == std::future_status::ready)
            ok = result.get();
    }
    Response r;
    r.contentType = "application/json";
    if (!ok) {
        r.status = 503;
        r.body = json{{"error", "the app did not answer"}}.dump();
    } else {
        r.body = json{{"ok", *ok}, {"rev", revision()}}.dump();
    }
    return r;
}

}  // namespace plat::web
