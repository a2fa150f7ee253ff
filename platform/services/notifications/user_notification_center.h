#pragma once
// The reminder centre: the app's local notifications, delivered by the app itself while it runs.
//
// Requests carry a calendar trigger, a wall-clock minute without a zone; at every check the minute is
// worked out in the current time zone (plat::text::Environment), so a reminder set for 18:00 fires at
// 18:00 wherever the device is. One delayed task on the main queue waits for the earliest due minute,
// at most 60 s ahead, so changes of the clock and the zone are seen. Due requests become delivered
// notifications, shown as banners in the page and by every registered presenter; the person's answer
// (the notification itself, one of its category's actions, or closing it) goes to the delegate.
//
// The state (permission, pending requests, delivered notifications) lives in
// library/notifications.json, written atomically at each change, so it survives restarts; a request
// that came due while the app was not running is delivered at the next start.
//
// Threads: add, removal, the settings and the permission request may be called from any thread; their
// completions run on the centre's own serial queue, never on the main thread. Everything else, the
// delegate's and the presenters' calls included, happens on the main thread.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/notification_center.h"
#include "platform/text/date.h"
#include "platform/ui/notification_hooks.h"

namespace plat::rt {
class DelayedTask;
class OperationQueue;
}  // namespace plat::rt

namespace plat::services {

enum class AuthorizationStatus { notDetermined, denied, authorized, provisional, ephemeral };

// Bits of what a permission request asks for.
namespace authorization_option {
inline constexpr unsigned kBadge = 1, kSound = 2, kAlert = 4;
}

struct NotificationSettings {
    AuthorizationStatus authorizationStatus = AuthorizationStatus::notDetermined;
    // "<NotificationSettings authorizationStatus: notDetermined>", for logs.
    std::string description() const;
};

// An error handed to a completion.
struct NotificationError {
    enum class Code { notAllowed, invalidRequest, invalidAttachment };
    Code code;
    std::string message;  // "notifications are not allowed", ...
    std::string description() const { return message; }
};

// Bits of an action's options.
namespace action_option {
inline constexpr unsigned kAuthenticationRequired = 1, kDestructive = 2, kForeground = 4;
}
// Bits of a category's options.
namespace category_option {
// Closing a notification of the category is reported to the delegate (as notification_action::kDismiss).
inline constexpr unsigned kCustomDismissAction = 1;
}  // namespace category_option

struct NotificationAction {
    std::string identifier;
    std::string title;
    unsigned options = 0;
};

struct NotificationCategory {
    std::string identifier;
    std::vector<NotificationAction> actions;  // in the order they are offered
    unsigned options = 0;
};

// A file the caller placed in a folder of its own under library/; the centre deletes that folder when
// the request is removed or replaced, or its notification answered or dropped.
struct NotificationAttachment {
    std::string identifier;
    std::filesystem::path url;
};

struct NotificationContent {
    std::string title;
    std::optional<std::string> body;
    // Text keys; text, number or Boolean values (anything else is dropped at add, with a log line).
    // Numbers come back as long long or double, texts as std::string.
    rt::UserInfo userInfo;
    std::string categoryIdentifier;
    std::vector<NotificationAttachment> attachments;
    bool sound = false;  // the default sound
    // The application's badge number once delivered; none leaves the badge alone.
    std::optional<long> badge;
};

// A wall-clock minute of the Gregorian calendar, without a zone; fires once.
struct CalendarTrigger {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0;

    // The components of `date` in the current time zone (seconds dropped).
    static CalendarTrigger matching(text::Date date);
    // Whether the components name a day that exists and a time of day.
    bool isValid() const;
    // The instant the minute begins in the current time zone; a minute that a daylight-saving gap
    // skips begins where the gap ends. None when the components are not valid.
    std::optional<text::Date> nextTriggerDate() const;
    bool operator==(const CalendarTrigger&) const = default;
};

struct NotificationRequest {
    std::string identifier;
    NotificationContent content;
    CalendarTrigger trigger;
};

struct Notification {
    text::Date date = 0;  // when it was delivered
    NotificationRequest request;
};

struct NotificationResponse {
    Notification notification;
    // An action of the category, or plat::ui::notification_action::kDefault / kDismiss.
    std::string actionIdentifier;
};

// Bits of how a notification is presented while the application is active.
namespace presentation_option {
inline constexpr unsigned kBadge = 1, kSound = 2, kBanner = 4;
}

class UserNotificationCenter;

class UserNotificationCenterDelegate {
public:
    virtual ~UserNotificationCenterDelegate() = default;
    // A notification arrived while the application is active: answer how to present it (bits of
    // presentation_option). Without a delegate nothing is presented then.
    virtual void willPresent(UserNotificationCenter&, const Notification&,
                             std::function<void(unsigned options)> completionHandler) {
        completionHandler(0);
    }
    // The person answered a notification. The centre waits for the completion before it lets go of
    // the notification's attachments.
    virtual void didReceive(UserNotificationCenter&, const NotificationResponse&,
                            std::function<void()> completionHandler) {
        completionHandler();
    }
};

// A place besides the page that shows delivered notifications (the desktop's notification service).
// It hands the person's answer back through UserNotificationCenter::respond; the first answer wins and
// the centre withdraws the notification from every place.
class NotificationPresenter {
public:
    virtual ~NotificationPresenter() = default;
    virtual void present(const Notification& notification, const NotificationCategory* category) = 0;
    virtual void withdraw(const std::string& identifier) = 0;
};

class UserNotificationCenter : public std::enable_shared_from_this<UserNotificationCenter> {
public:
    static constexpr std::size_t kMaxDelivered = 64;
    static constexpr double kMaxWait = 60;  // seconds between checks at most
    static constexpr const char* kFileName = "notifications.json";

    // The app's centre on library/notifications.json, made (and its hooks installed) on first use.
    static std::shared_ptr<UserNotificationCenter> current();
    // Tests: the next current() starts afresh from the file (hooks removed, tasks called off).
    static void resetCurrent();

    // A centre on `file`, loaded and planned at once. Tests make their own; installHooks() connects
    // one to the Host and the page.
    static std::shared_ptr<UserNotificationCenter> make(std::filesystem::path file);
    ~UserNotificationCenter();
    UserNotificationCenter(const UserNotificationCenter&) = delete;
    UserNotificationCenter& operator=(const UserNotificationCenter&) = delete;

    void installHooks();

    // Held weakly.
    void setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate);
    std::shared_ptr<UserNotificationCenterDelegate> delegate() const;

    // Replaces the whole set.
    void setNotificationCategories(std::vector<NotificationCategory> categories);
    std::vector<NotificationCategory> notificationCategories() const;

    void getNotificationSettings(std::function<void(NotificationSettings)> completion);
    // Decided: answers at once (granted when authorised). Undecided: shows the permission question
    // in the page and answers when the person does; a request while one is open joins it.
    void requestAuthorization(unsigned options,
                              std::function<void(bool granted, std::optional<NotificationError>)> completion);
    // Adds the request, replacing a pending one of the same identifier. While notifications are
    // denied it answers "notifications are not allowed" and keeps nothing. A trigger at or before now
    // stays pending and never fires.
    void add(NotificationRequest request, std::function<void(std::optional<NotificationError>)> completion = {});
    void removePendingNotificationRequests(const std::vector<std::string>& identifiers);

    std::vector<NotificationRequest> pendingNotificationRequests() const;
    // Newest first; answered ones are gone. They survive restarts, their banners do not.
    std::vector<Notification> deliveredNotifications() const;
    NotificationSettings settings() const;

    // Main thread. Held weakly.
    void addPresenter(std::weak_ptr<NotificationPresenter> presenter);
    // Main thread: the person's answer, from the page, the Host or a presenter. False (and nothing
    // happens) for an unknown or already answered notification, or an action its category lacks.
    bool respond(const std::string& identifier, const std::string& action);
    // Main thread: the person's answer to the permission question; false when none is open.
    bool answerPermission(bool granted);
    bool isPermissionQuestionShown() const;
    // Main thread: what the page shows.
    ui::NotificationScene scene() const;

    // Blocks until the completions handed to the serial queue so far have run (tests, the Host).
    void waitUntilIdle();

    const std::filesystem::path& file() const { return file_; }

private:
    struct Pending {
        NotificationRequest request;
        bool neverFires = false;  // its minute had passed when it was added
        unsigned long long order = 0;
    };
    struct Delivered {
        Notification notification;
        bool banner = false;
    };
    using Completion = std::function<void()>;

    explicit UserNotificationCenter(std::filesystem::path file);
    void load();
    bool save();  // with mutex_ held
    void plan();  // with mutex_ held
    void onTimer();
    void deliver(std::vector<Pending> due);
    void present(const Notification& notification, unsigned options);
    void dropDelivered(std::vector<Delivered> dropped);
    void releaseAttachments(const std::vector<NotificationAttachment>& attachments);
    void onQueue(Completion work);
    const NotificationCategory* categoryLocked(const std::string& identifier) const;

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    AuthorizationStatus status_ = AuthorizationStatus::notDetermined;
    std::vector<NotificationCategory> categories_;
    std::vector<Pending> pending_;
    std::vector<Delivered> delivered_;  // newest first
    unsigned long long nextOrder_ = 1;
    std::weak_ptr<UserNotificationCenterDelegate> delegate_;
    std::vector<std::weak_ptr<NotificationPresenter>> presenters_;
    bool prompt_ = false;
    bool saveBlocked_ = false;  // a damaged file could not be put aside: never write over it
    std::vector<std::function<void(bool, std::optional<NotificationError>)>> waiting_;
    std::shared_ptr<rt::DelayedTask> timer_;
    std::unique_ptr<rt::OperationQueue> queue_;
};

}  // namespace plat::services
