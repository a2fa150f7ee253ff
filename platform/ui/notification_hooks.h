#pragma once
// How the toolkit, the Host and the browser shell reach the reminder centre without including it: the
// centre (platform/services) installs these hooks when it starts. Without it the hooks are none, and
// the shell shows no reminders. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat::ui {

// The answers a person gives besides the category's own actions.
namespace notification_action {
// Tapped the notification itself.
inline constexpr const char* kDefault = "PlatNotificationDefaultActionIdentifier";
// Closed it without choosing.
inline constexpr const char* kDismiss = "PlatNotificationDismissActionIdentifier";
}  // namespace notification_action

// One delivered notification as the page shows it.
struct ShownNotification {
    std::string identifier;
    std::string title;
    std::optional<std::string> body;
    double date = 0;      // when it was delivered, seconds since 1970
    std::string time;     // that moment as the app writes it (its zone and language): the time of day, and
                          // the day too when it is not today
    bool banner = false;  // shown as a banner over the phone (else only in the list beside it)
    struct Button {
        std::string identifier, title;
        bool destructive = false;
    };
    std::vector<Button> actions;  // the category's actions, in order
};

// The open permission question, in the interface language.
struct NotificationPrompt {
    std::string title, message, allow, deny;
};

// What the page shows of the reminders.
struct NotificationScene {
    std::optional<NotificationPrompt> prompt;
    std::vector<ShownNotification> delivered;  // newest first
    // The list's own texts, in the interface language: "heading", "empty", "close", "app".
    std::vector<std::pair<std::string, std::string>> texts;
};

class NotificationHooks {
public:
    virtual ~NotificationHooks() = default;
    // The person's answer to the open permission question; false when none is open.
    virtual bool answerPermission(bool granted) = 0;
    // The person's answer to a delivered notification (an action of its category, or one of
    // notification_action); false for an unknown or already answered notification or action.
    virtual bool respond(const std::string& identifier, const std::string& action) = 0;
    virtual NotificationScene scene() const = 0;
};

// None removes them.
void setNotificationHooks(std::shared_ptr<NotificationHooks> hooks);
std::shared_ptr<NotificationHooks> notificationHooks();

}  // namespace plat::ui
