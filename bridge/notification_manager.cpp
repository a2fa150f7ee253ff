/*
 * Posts the list reminders through the notification centre and acts on the person's answer to
 * them. A send first passes the permission check, which moves to the main thread, reads the
 * centre's settings and asks if needed; the request is then built whatever the answer was. The
 * request's identifier ties the steps together: a reminder is withdrawn by the list's uuid, and an
 * answer looks its list up by the same text. The snooze table feeds both the category's buttons
 * and the answer handler, so the two cannot disagree. Overlapping checks share requesting_, which
 * is touched on the main thread only.
 */
#include "bridge/notification_manager.h"

#include <chrono>
#include <fstream>
#include <system_error>

#include "base_screens/shell_services.h"
#include "bridge/app_identifiers.h"
#include "foundation/localization.h"
#include "model/core_data_helper.h"
#include "model/holiday_list.h"
#include "model/holiday_list_dao.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/paths.h"
#include "platform/runtime/uuid.h"
#include "platform/text/environment.h"
#include "platform/ui/application.h"
#include "platform/ui/notification_hooks.h"

using namespace plat::services;

namespace {

// Keeps the fraction of a second. No epoch shift is applied here or in dateOf, so both clocks must
// count from the same epoch.
plat::text::Date secondsOf(NotificationManager::Date date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

// The explicit cast turns a fractional count of seconds into the Date's own tick; a remainder
// finer than a whole-numbered tick is dropped.
NotificationManager::Date dateOf(plat::text::Date seconds) {
    return NotificationManager::Date(
        std::chrono::duration_cast<NotificationManager::Date::duration>(std::chrono::duration<double>(seconds)));
}

}  // namespace

// The same text names the registered category and marks each request in addRequest; that match
// gives a reminder its snooze buttons.
std::string KITReminderCategoryIdentifier() {
    return std::string(kKitlistIdentifierPrefix) + ".packnotificationcategory";
}

// Built once, on the first call, so the reference stays valid for the rest of the run. The seconds
// are added to the moment of the answer: 900 is 15 minutes, and 86400 is a fixed 24 hours, not the
// same clock time on the next day.
const std::vector<KITReminderSnooze>& KITReminderSnoozes() {
    static const std::vector<KITReminderSnooze> snoozes = {
        {KITReminderCategoryIdentifier() + ".snooze15minutes", "TXT_PLUS_15_MINUTES", 900},
        {KITReminderCategoryIdentifier() + ".snooze1hour", "TXT_PLUS_1_HOUR", 3600},
        {KITReminderCategoryIdentifier() + ".snooze1day", "TXT_PLUS_1_DAY", 86400},
    };
    return snoozes;
}

KITNotificationManager::KITNotificationManager(std::shared_ptr<UserNotificationCenter> center)
    : center_(std::move(center)) {}

std::shared_ptr<UserNotificationCenter> KITNotificationManager::center() const {
    return center_ ? center_ : UserNotificationCenter::current();
}

// The centre gets a weak reference, so the owner must keep the manager alive for as long as
// answers should arrive.
void KITNotificationManager::becomeUserNotificationCenterDelegate() { center()->setDelegate(weak_from_this()); }

void KITNotificationManager::registerNotificationCategory() {
    NotificationCategory category;
    category.identifier = KITReminderCategoryIdentifier();
    // Titles are looked up at registration, so a later change of language shows on the buttons
    // only after registering again.
    for (const KITReminderSnooze& snooze : KITReminderSnoozes())
        category.actions.push_back(
            {snooze.identifier, localizedString(snooze.titleKey), action_option::kAuthenticationRequired});
    // Without the custom-dismiss option a closed reminder is never reported.
    category.options = 0;
    center()->setNotificationCategories({std::move(category)});
}

void KITNotificationManager::checkUserNotificationAuthorization(bool requestIfNeeded,
                                                                std::function<void(bool granted)> completion) {
    // On the main thread the check starts at once; from elsewhere it is queued, and if the manager
    // is gone by then the completion is dropped uncalled.
    if (!plat::rt::MainQueue::isMainThread()) {
        std::weak_ptr<KITNotificationManager> weak = weak_from_this();
        plat::rt::dispatchMain([weak, requestIfNeeded, completion = std::move(completion)]() mutable {
            if (auto self = weak.lock()) self->checkOnMain(requestIfNeeded, std::move(completion));
        });
        return;
    }
    checkOnMain(requestIfNeeded, std::move(completion));
}

void KITNotificationManager::checkOnMain(bool requestIfNeeded, std::function<void(bool)> completion) {
    std::weak_ptr<KITNotificationManager> weak = weak_from_this();
    center()->getNotificationSettings(
        [weak, requestIfNeeded, completion = std::move(completion)](NotificationSettings settings) mutable {
            // Back to the main queue whichever thread the centre answers on, because
            // answerSettings reads and sets requesting_ without a lock.
            plat::rt::dispatchMain([weak, settings, requestIfNeeded, completion = std::move(completion)]() mutable {
                if (auto self = weak.lock()) self->answerSettings(settings, requestIfNeeded, std::move(completion));
            });
        });
}

// A settled status answers straight away, with provisional and ephemeral counting as granted. Only
// notDetermined goes on past the switch, to wait for an open question or to ask one.
void KITNotificationManager::answerSettings(const NotificationSettings& settings, bool requestIfNeeded,
                                            std::function<void(bool)> completion) {
    APPLOG_DEBUG("settings: {}", settings.description());
    switch (settings.authorizationStatus) {
        case AuthorizationStatus::authorized:
        case AuthorizationStatus::provisional:
        case AuthorizationStatus::ephemeral:
            if (completion) completion(true);
            return;
        case AuthorizationStatus::notDetermined: break;
        default:
            if (completion) completion(false);
            return;
    }
    std::weak_ptr<KITNotificationManager> weak = weak_from_this();
    // Tested before requestIfNeeded, so a check that may not ask still waits for a question
    // already open. It goes back through checkOnMain to read fresh settings: if the person answers
    // after 1.2 seconds, looks at about 0.5 and 1.0 find the question open and the one at about
    // 1.5 reports the result.
    if (requesting_) {
        // Someone else's question is open: look again until the person has answered it.
        plat::rt::MainQueue::shared().after(kAuthorizationRecheckDelay,
                                            [weak, requestIfNeeded, completion = std::move(completion)]() mutable {
                                                if (auto self = weak.lock())
                                                    self->checkOnMain(requestIfNeeded, std::move(completion));
                                            });
        return;
    }
    // Undetermined, and not allowed to ask: the completion is not called at all, so a caller
    // passing false must not depend on hearing back.
    if (!requestIfNeeded) return;
    // Set before the question goes out, so a check arriving in the meantime waits in the branch
    // above and does not ask a second time.
    requesting_ = true;
    center()->requestAuthorization(
        authorization_option::kAlert | authorization_option::kBadge | authorization_option::kSound,
        [weak, completion = std::move(completion)](bool granted, std::optional<NotificationError>) mutable {
            plat::rt::dispatchMain([weak, granted, completion = std::move(completion)] {
                auto self = weak.lock();
                if (!self) return;
                // Cleared before the completion runs, so a new check started from inside it does
                // not take this question for one still open.
                self->requesting_ = false;
                if (completion) completion(granted);
            });
        });
}

void KITNotificationManager::sendLocalNotification(const std::string& title, const std::optional<std::string>& body,
                                                   const std::optional<std::string>& identifier,
                                                   const std::optional<Data>& attachmentData,
                                                   const std::optional<plat::rt::UserInfo>& userInfo, Date fireDate) {
    // The arguments are captured by value, since the request may be built long after the caller's
    // strings are gone, for instance once the person has answered the question.
    std::weak_ptr<KITNotificationManager> weak = weak_from_this();
    // Handed over whatever the answer: a centre that is not allowed says so, and that is only logged.
    checkUserNotificationAuthorization(
        /*requestIfNeeded=*/true, [weak, title, body, identifier, attachmentData, userInfo, fireDate](bool) {
            if (auto self = weak.lock()) self->addRequest(title, body, identifier, attachmentData, userInfo, fireDate);
        });
}

void KITNotificationManager::addRequest(const std::string& title, const std::optional<std::string>& body,
                                        const std::optional<std::string>& identifier,
                                        const std::optional<Data>& attachmentData,
                                        const std::optional<plat::rt::UserInfo>& userInfo, Date fireDate) {
    NotificationRequest request;
    // For a list's reminder this must be the list's uuid, as didReceive and removeListReminder use
    // it. Requests sent without one share the default and cannot be told apart later.
    request.identifier = identifier ? *identifier : kDefaultIdentifier;
    request.content.title = title;
    request.content.body = body;
    // An "id" text in here is the list's object URI, which didReceive falls back on when the
    // identifier finds no list.
    if (userInfo) request.content.userInfo = *userInfo;
    request.content.categoryIdentifier = KITReminderCategoryIdentifier();
    if (attachmentData)
        if (auto attachment = createAttachment(kAttachmentName, *attachmentData))
            request.content.attachments = {std::move(*attachment)};
    request.content.sound = true;
    // Read now, after the asynchronous check: a snooze has just set the badge to 0.
    request.content.badge = plat::ui::Application::shared().iconBadgeNumber() + 1;
    request.trigger = CalendarTrigger::matching(secondsOf(fireDate));
    center()->add(std::move(request), [](std::optional<NotificationError> error) {
        APPLOG_INFO("added notification with error {}", error ? error->description() : std::string("nil"));
    });
}

void KITNotificationManager::removePendingNotificationRequestsWithIdentifiers(
    const std::vector<std::string>& identifiers) {
    center()->removePendingNotificationRequests(identifiers);
}

// Reaches only a reminder that was sent with the list's uuid as its identifier.
void KITNotificationManager::removeListReminder(const HolidayList& list) {
    std::optional<std::string> uuid = list.uuid();
    if (!uuid) return;
    removePendingNotificationRequestsWithIdentifiers({*uuid});
}

// Each call makes its own folder, so pictures with the same file name do not overwrite each other
// while several reminders are pending.
std::optional<NotificationAttachment> KITNotificationManager::createAttachment(const std::string& imageFileIdentifier,
                                                                               const Data& data) {
    // Under library/, never tmp/: start-up empties tmp/ while the request still waits for its minute.
    std::filesystem::path folder = plat::rt::paths::library() / "notification-attachments" / plat::rt::makeUUIDString();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        APPLOG_ERROR("error {}", ec.message());
        return std::nullopt;
    }
    std::filesystem::path file = folder / imageFileIdentifier;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // Closed before the test because closing flushes the buffer: a full disk may show only now. A
    // failed open is caught by the same test, as the stream stays in its failed state.
    out.close();
    if (!out) {
        APPLOG_ERROR("error could not write {}", file.string());
        return std::nullopt;
    }
    return NotificationAttachment{imageFileIdentifier, file};
}

void KITNotificationManager::willPresent(UserNotificationCenter&, const Notification&,
                                         std::function<void(unsigned options)> completionHandler) {
    completionHandler(presentation_option::kBadge | presentation_option::kSound | presentation_option::kBanner);
}

void KITNotificationManager::didReceive(UserNotificationCenter&, const NotificationResponse& response,
                                        std::function<void()> completionHandler) {
    // Copied out now, as the response is only a reference and the work below runs later on the
    // main queue.
    std::string action = response.actionIdentifier;
    const NotificationRequest& request = response.notification.request;
    std::string uuid = request.identifier;
    std::optional<std::string> objectId;
    // The pointer form of any_cast gives null for a value that is no std::string, so a foreign
    // "id" is ignored and nothing is thrown.
    auto found = request.content.userInfo.find("id");
    if (found != request.content.userInfo.end())
        if (const auto* text = std::any_cast<std::string>(&found->second)) objectId = *text;
    APPLOG_INFO(
        "userNotificationCenter did receive response action {} for notification {} with uuid {} / "
        "packlistObjectID {}",
        action, request.content.title, uuid, objectId ? *objectId : std::string("nil"));

    // The centre waits for the completion; it comes once, after the work, whatever the answer was.
    plat::rt::dispatchMain([action, uuid, objectId, completionHandler = std::move(completionHandler)] {
        // The uuid wins; the object URI is tried only when it finds nothing. An answer whose list
        // is gone does nothing but complete.
        HolidayListPtr list = HolidayListDAO::findListByUuid(uuid);
        if (!list && objectId && !objectId->empty()) list = HolidayListDAO::findListByObjectURI(*objectId);
        if (list) {
            if (action == plat::ui::notification_action::kDefault) {
                // The list's own uuid: a list found through "id" alone may sit under another identifier.
                if (auto services = KITAppDelegateServices::shared())
                    services->continuePacklistUserActivityForUuid(list->uuid());
            } else {
                // An action that is neither the default nor in the table, such as a dismissal,
                // matches nothing and changes nothing.
                for (const KITReminderSnooze& snooze : KITReminderSnoozes()) {
                    if (action != snooze.identifier) continue;
                    // Counted from the answer, not from the time the reminder was due: one due at
                    // 9:00 and snoozed by 15 minutes at 9:40 comes back at 9:55.
                    Date date = dateOf(plat::text::Environment::now() + snooze.seconds);
                    list->setNotificationDate(date);
                    list->scheduleReminder(date);
                    plat::ui::Application::shared().setIconBadgeNumber(0);
                    // Waits for the save, so the new date is stored before the completion tells
                    // the centre that the work is done.
                    KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait();
                    break;
                }
            }
        }
        completionHandler();
    });
}
