// The home strip's part of the snapshot, and the shell's events that answer reminders.
#include "platform/web/home_strip.h"

#include <chrono>
#include <future>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/runtime/main_queue.h"
#include "platform/ui/application.h"
#include "platform/ui/host.h"
#include "platform/ui/image.h"
#include "platform/ui/notification_hooks.h"
#include "platform/web/shell.h"

namespace plat::web {

namespace {

using nlohmann::json;

constexpr const char* kAppIcon = "AppIcon60x60";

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
    home["texts"] = std::move(texts);
    home["delivered"] = std::move(delivered);
    return home;
}

}  // namespace

void appendHomeStrip(std::string& tree, Targets& targets) {
    if (tree.empty() || tree.back() != '}') return;
    std::string home = homeJson(targets).dump();
    tree.insert(tree.size() - 1, (tree.size() > 2 ? ",\"home\":" : "\"home\":") + home);
}

bool Shell::isHomeEvent(const void* raw) {
    const json& j = *static_cast<const json*>(raw);
    if (!j.is_object()) return false;
    auto t = j.find("type");
    return t != j.end() && t->is_string() && (*t == "permission" || *t == "notification");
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
    struct Answer {
        bool permission = false, allow = false;
        std::string identifier, action;
    } answer;
    if (j["type"] == "permission") {
        auto it = j.find("allow");
        if (it == j.end() || !it->is_boolean()) return bad("\"allow\" must be true or false");
        answer.permission = true;
        answer.allow = it->get<bool>();
    } else {
        auto id = j.find("identifier");
        auto action = j.find("answer");
        if (id == j.end() || !id->is_string() || action == j.end() || !action->is_string())
            return bad("\"identifier\" and \"answer\" must be strings");
        answer.identifier = id->get<std::string>();
        answer.action = action->get<std::string>();
    }

    std::weak_ptr<int> life = life_;
    auto work = [this, life, answer]() -> std::optional<bool> {
        if (!life.lock()) return std::nullopt;
        const auto turns = rt::MainQueue::shared().turnCount();
        bool ok = answer.permission ? host_.answerNotificationPermission(answer.allow)
                                    : host_.respondToNotification(answer.identifier, answer.action);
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
