#pragma once
// The reminder manager, the bridge to the widget and the watch, the search-index and quick-action
// manager, the takeover between the editions and the file-hosting client, as the data layer, the
// foundation and start-up call them. Their implementations live
// in a higher layer, which installs them at start-up. Until one is installed, shared() reports the use
// (platform/runtime/service_check.h: an error in the log, a failure in tests) and answers an
// implementation that does nothing.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/notification_center.h"

class HolidayList;

class NotificationManager {
public:
    using Date = std::chrono::system_clock::time_point;
    using Data = std::vector<std::uint8_t>;

    // The installed manager, or (reported) the do-nothing one. Any thread.
    static std::shared_ptr<NotificationManager> shared();
    // Start-up (and tests): every later shared() answers `manager`; none takes it away again.
    static void install(std::shared_ptr<NotificationManager> manager);
    static bool installed();

    virtual ~NotificationManager() = default;

    // Asks whether reminders may be shown, requesting permission when it is undecided and
    // `requestIfNeeded` holds; `completion` gets whether they are granted. It may never be called
    // (undecided and no request allowed).
    virtual void checkUserNotificationAuthorization(bool requestIfNeeded,
                                                    std::function<void(bool granted)> completion) = 0;
    // Schedules a reminder at the minute of `fireDate`, replacing a pending one of the same
    // identifier ("PackListReminder" when none is given).
    virtual void sendLocalNotification(const std::string& title, const std::optional<std::string>& body,
                                       const std::optional<std::string>& identifier,
                                       const std::optional<Data>& attachmentData,
                                       const std::optional<plat::rt::UserInfo>& userInfo, Date fireDate) = 0;
    // Removes the pending reminders scheduled under these identifiers (a list's reminder goes by
    // the list's uuid); identifiers without a pending reminder are ignored.
    virtual void removePendingNotificationRequestsWithIdentifiers(const std::vector<std::string>& identifiers) = 0;

    // Start-up: answers the reminder centre's callbacks from now on.
    virtual void becomeUserNotificationCenterDelegate() {}
    // Start-up: registers the reminder category with its snooze actions.
    virtual void registerNotificationCategory() {}
};

// Posted on the default centre, object the list, after a list's items changed outside its screen (a
// watch request packed an item or unpacked the list); the list's own screen reloads.
inline constexpr const char* KITPacklistDataChanged = "KITPacklistDataChanged";

class KITWormholeManager {
public:
    static std::shared_ptr<KITWormholeManager> shared();
    static void install(std::shared_ptr<KITWormholeManager> manager);
    static bool installed();

    virtual ~KITWormholeManager() = default;

    // Rebuilds the summaries of all lists and passes them on.
    virtual void sendPacklistsChanged() = 0;
    // Passes on the one changed list with its own summary (a watch finds it by the list's address).
    virtual void sendPacklistChanged(const std::shared_ptr<HolidayList>& list) = 0;
    // Rebuilds the widget feed of upcoming trips and has the widget reload.
    virtual void sendMostCurrentPacklistDates() = 0;
    // sendPacklistChanged for each list, then sendMostCurrentPacklistDates; a manager may count each
    // list's status once for both.
    virtual void sendPacklistsChangedAndDates(const std::vector<std::shared_ptr<HolidayList>>& lists) {
        for (const auto& list : lists) sendPacklistChanged(list);
        sendMostCurrentPacklistDates();
    }
    // The summaries depend on the count mode: rebuilds and passes them on.
    virtual void sendPackItemCountModeChanged() = 0;
    virtual void sendGroupSortModeChanged() = 0;
    virtual void sendPackGroupModeChanged() = 0;

    // Start-up: opens the bridge's channels and starts listening.
    virtual void setupWormholes() {}
};

class KITDataManager {
public:
    static std::shared_ptr<KITDataManager> shared();
    static void install(std::shared_ptr<KITDataManager> manager);
    static bool installed();

    virtual ~KITDataManager() = default;

    // Main thread: re-indexes every list that has a uuid for search.
    virtual void updateSpotlightIndex() = 0;
    // Main thread: one home-screen quick action per list that has a uuid, in the user's list order.
    virtual void updateShortcutItems() = 0;
    // Runs updateShortcutItems on the main thread; callers start it as a task of its own.
    virtual void updateShortcutItemsOnMainActor() = 0;
};

// Posted on the default centre, without object, once the other edition's data were taken over; the
// lists overview reloads.
inline constexpr const char* KITFreeToProImportFinished = "KITFreeToProImportFinished";

// The takeover of the other edition's data. All start on the main thread.
class KITFreeToProExportManager {
public:
    static std::shared_ptr<KITFreeToProExportManager> shared();
    static void install(std::shared_ptr<KITFreeToProExportManager> manager);
    static bool installed();

    virtual ~KITFreeToProExportManager() = default;

    // Whether the takeover can start now: the free edition is installed and no import runs. The
    // settings screen offers its takeover row only then.
    virtual bool canImportFromFreeApp() const { return false; }
    // The lists overview, each time its start checks run (force false): offers the takeover when the
    // other edition is there and the user neither declined nor postponed it; it decides itself whether
    // to ask. With force (the user already asked for it) the other edition is opened at once.
    virtual void askForImportFromFreeApp(bool force) {}
    // The free edition's link arrived: takes over its data from the general pasteboard, asking first
    // unless this edition opened the free one shortly before.
    virtual void startImportFromFreeApp() {}
    // The free edition's side: offers its data to the pro edition.
    virtual void offerExportToProApp() {}
};

// The file-hosting client as start-up and the link routing see it.
class KITDropboxClient {
public:
    static std::shared_ptr<KITDropboxClient> shared();
    static void install(std::shared_ptr<KITDropboxClient> client);
    static bool installed();

    virtual ~KITDropboxClient() = default;

    // Start-up: registers the app with the file-hosting service.
    virtual void setup() {}
    // A URL that reaches the app: true when it is the service's sign-in redirect and was taken (the
    // sign-in then completes on its own); false for every other URL.
    virtual bool handleRedirectURL(const std::string& url) { return false; }
    // True while an app key is configured and the account is linked (an access token is held); the
    // menus offer the file-hosting entries only then. Main thread.
    virtual bool hasAuthorizedClient() const { return false; }
    // True while an app key is configured, so that a sign-in can be offered at all. Main thread.
    virtual bool canAuthorize() const { return false; }
    // Starts the sign-in in the browser. The completion runs once, on the main queue, with whether the
    // account is linked at its end (false when it was refused, declined, failed or timed out).
    virtual void authorize(std::function<void(bool linked)> completion) {
        if (completion) completion(false);
    }
    // Unlinks the account: hasAuthorizedClient() is false at once; the service is told afterwards.
    virtual void unlink() {}
    // Termination: aborts the requests under way; none of their completions runs any more.
    virtual void shutdown() {}
};
