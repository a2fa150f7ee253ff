#pragma once
// The reminder manager: the reminder category with its three snoozes, the permission question, one
// pending request per list (identified by the list's uuid), banners while the app is in front, and the
// person's answer (open the list, or snooze it from the moment of the answer).
//
// Everything runs on the main thread; the permission check moves itself there. Deferred steps hold the
// manager weakly, so make it with std::make_shared.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/extension_services.h"
#include "platform/runtime/invariant.h"
#include "platform/services/notifications/user_notification_center.h"

class HolidayList;

// "<prefix>.packnotificationcategory" and its actions, offered in this order.
std::string KITReminderCategoryIdentifier();
struct KITReminderSnooze {
    std::string identifier;  // the category identifier + ".snooze15minutes" ...
    const char* titleKey;
    double seconds;
};
const std::vector<KITReminderSnooze>& KITReminderSnoozes();

class KITNotificationManager : public NotificationManager,
                               public plat::services::UserNotificationCenterDelegate,
                               public std::enable_shared_from_this<KITNotificationManager> {
public:
    static constexpr const char* kDefaultIdentifier = "PackListReminder";
    static constexpr const char* kAttachmentName = "packimage.png";
    static constexpr double kAuthorizationRecheckDelay = 0.5;

    // `center` none: the app's current centre, asked anew at each use.
    explicit KITNotificationManager(std::shared_ptr<plat::services::UserNotificationCenter> center = nullptr);

    void checkUserNotificationAuthorization(bool requestIfNeeded,
                                            std::function<void(bool granted)> completion) override;
    void sendLocalNotification(const std::string& title, const std::optional<std::string>& body,
                               const std::optional<std::string>& identifier, const std::optional<Data>& attachmentData,
                               const std::optional<plat::rt::UserInfo>& userInfo, Date fireDate) override;
    void removePendingNotificationRequestsWithIdentifiers(const std::vector<std::string>& identifiers) override;
    // Withdraws the list's pending reminder; a list without uuid has none of its own.
    void removeListReminder(const HolidayList& list);

    void becomeUserNotificationCenterDelegate() override;
    void registerNotificationCategory() override;

    void willPresent(plat::services::UserNotificationCenter&, const plat::services::Notification&,
                     std::function<void(unsigned options)> completionHandler) override;
    void didReceive(plat::services::UserNotificationCenter&, const plat::services::NotificationResponse& response,
                    std::function<void()> completionHandler) override;

    // Writes `data` to a new folder under library/notification-attachments/ (the centre removes the
    // folder with its notification); none, with a log line, when that fails.
    static std::optional<plat::services::NotificationAttachment> createAttachment(
        const std::string& imageFileIdentifier, const Data& data);

    // Main thread only: true while the person is being asked for permission.
    bool isRequestingUserNotificationAuthorization() const {
        KIT_ASSERT_MAIN_THREAD();
        return requesting_;
    }

private:
    std::shared_ptr<plat::services::UserNotificationCenter> center() const;
    void checkOnMain(bool requestIfNeeded, std::function<void(bool)> completion);
    void answerSettings(const plat::services::NotificationSettings& settings, bool requestIfNeeded,
                        std::function<void(bool)> completion);
    void addRequest(const std::string& title, const std::optional<std::string>& body,
                    const std::optional<std::string>& identifier, const std::optional<Data>& attachmentData,
                    const std::optional<plat::rt::UserInfo>& userInfo, Date fireDate);

    std::shared_ptr<plat::services::UserNotificationCenter> center_;
    bool requesting_ = false;
};
