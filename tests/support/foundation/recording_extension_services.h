/*
 * Turns calls on three app services into strings in one ordered log, which a test reads back or
 * watches through a callback. Each override appends its method's name, in two cases with an
 * argument in brackets. Arguments that a string can't carry, the notification contents and the
 * changed lists, go into the recorder's own vector first, so a callback run by the log already
 * finds them there. The log and those two recorders each guard their state with their own mutex
 * and hand out copies.
 */
#pragma once
// Recording stand-ins for the reminder manager, the bridge and the search/quick-action manager.
// One log is shared by the three, so a test sees the order of calls across services. Install them
// with InstalledRecordingServices; its end puts the do-nothing services back.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/extension_services.h"

namespace testing_support {

// One mutex guards both the calls and the callback, so calls from several threads get one definite
// order.
class ServiceCallLog {
public:
    // Runs after a call is recorded, on the calling thread (e.g. to look at the settings then).
    void setOnCall(std::function<void(const std::string&)> onCall) {
        std::lock_guard lock(mutex_);
        onCall_ = std::move(onCall);
    }
    void record(const std::string& call) {
        // The callback is copied under the lock and run after it is released. It may therefore
        // call calls(), clear() or record() itself; with the lock held, that would deadlock, as
        // std::mutex is not recursive. A callback that records must stop at some point, or it
        // recurses without end.
        std::function<void(const std::string&)> onCall;
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(call);
            onCall = onCall_;
        }
        if (onCall) onCall(call);
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        // Keeps the callback, and leaves the recorders' own vectors as they are.
        calls_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::function<void(const std::string&)> onCall_;
};

class RecordingNotificationManager : public NotificationManager {
public:
    // The arguments of one sendLocalNotification call, since the log holds only the method's name.
    struct Sent {
        std::string title;
        std::optional<std::string> body;
        std::optional<std::string> identifier;
        std::optional<Data> attachmentData;
        std::optional<plat::rt::UserInfo> userInfo;
        Date fireDate;
    };

    explicit RecordingNotificationManager(std::shared_ptr<ServiceCallLog> log) : log_(std::move(log)) {}

    // What the authorisation check answers, at once; none leaves the completion uncalled.
    std::optional<bool> authorization = true;

    void checkUserNotificationAuthorization(bool requestIfNeeded, std::function<void(bool)> completion) override {
        // Recorded before the completion runs, so calls made by the completion come later in the
        // log.
        log_->record(std::string("checkUserNotificationAuthorization(") + (requestIfNeeded ? "YES" : "NO") + ")");
        if (authorization && completion) completion(*authorization);
    }
    void sendLocalNotification(const std::string& title, const std::optional<std::string>& body,
                               const std::optional<std::string>& identifier, const std::optional<Data>& attachmentData,
                               const std::optional<plat::rt::UserInfo>& userInfo, Date fireDate) override {
        {
            // This lock ends before the log is called, so the callback can use sent().
            std::lock_guard lock(mutex_);
            sent_.push_back(Sent{title, body, identifier, attachmentData, userInfo, fireDate});
        }
        log_->record("sendLocalNotification");
    }
    // Recorded with the identifiers, e.g. "removePendingNotificationRequestsWithIdentifiers(U-1,U-2)".
    void removePendingNotificationRequestsWithIdentifiers(const std::vector<std::string>& identifiers) override {
        std::string joined;
        // The comma depends on the text so far: U-1 and U-2 give "U-1,U-2", no identifiers give
        // empty brackets, and a leading empty identifier leaves no trace.
        for (const auto& identifier : identifiers) joined += (joined.empty() ? "" : ",") + identifier;
        log_->record("removePendingNotificationRequestsWithIdentifiers(" + joined + ")");
    }
    void becomeUserNotificationCenterDelegate() override { log_->record("becomeUserNotificationCenterDelegate"); }
    void registerNotificationCategory() override { log_->record("registerNotificationCategory"); }

    std::vector<Sent> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }

private:
    std::shared_ptr<ServiceCallLog> log_;
    mutable std::mutex mutex_;
    std::vector<Sent> sent_;
};

class RecordingWormholeManager : public KITWormholeManager {
public:
    explicit RecordingWormholeManager(std::shared_ptr<ServiceCallLog> log) : log_(std::move(log)) {}

    void sendPacklistsChanged() override { log_->record("sendPacklistsChanged"); }
    void sendPacklistChanged(const std::shared_ptr<HolidayList>& list) override {
        {
            std::lock_guard lock(mutex_);
            // Stores the shared pointer, not a snapshot: the list stays alive, and a test sees
            // changes made to it after the call.
            changedLists_.push_back(list);
        }
        log_->record("sendPacklistChanged");
    }
    void sendMostCurrentPacklistDates() override { log_->record("sendMostCurrentPacklistDates"); }
    void sendPackItemCountModeChanged() override { log_->record("sendPackItemCountModeChanged"); }
    void sendGroupSortModeChanged() override { log_->record("sendGroupSortModeChanged"); }
    void sendPackGroupModeChanged() override { log_->record("sendPackGroupModeChanged"); }
    void setupWormholes() override { log_->record("setupWormholes"); }

    // The lists passed to sendPacklistChanged, in order.
    std::vector<std::shared_ptr<HolidayList>> changedLists() const {
        std::lock_guard lock(mutex_);
        return changedLists_;
    }

private:
    std::shared_ptr<ServiceCallLog> log_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<HolidayList>> changedLists_;
};

class RecordingDataManager : public KITDataManager {
public:
    explicit RecordingDataManager(std::shared_ptr<ServiceCallLog> log) : log_(std::move(log)) {}

    void updateSpotlightIndex() override { log_->record("updateSpotlightIndex"); }
    void updateShortcutItems() override { log_->record("updateShortcutItems"); }
    void updateShortcutItemsOnMainActor() override { log_->record("updateShortcutItemsOnMainActor"); }

private:
    std::shared_ptr<ServiceCallLog> log_;
};

// Installs the three recorders for its lifetime.
class InstalledRecordingServices {
public:
    // The recorders are built before the first install, and all three receive the same log.
    InstalledRecordingServices()
        : log(std::make_shared<ServiceCallLog>()),
          notifications(std::make_shared<RecordingNotificationManager>(log)),
          wormhole(std::make_shared<RecordingWormholeManager>(log)),
          data(std::make_shared<RecordingDataManager>(log)) {
        NotificationManager::install(notifications);
        KITWormholeManager::install(wormhole);
        KITDataManager::install(data);
    }
    ~InstalledRecordingServices() {
        // Passes null rather than an earlier service, so with nested instances the end of the
        // inner one also uninstalls the outer one's recorders.
        NotificationManager::install(nullptr);
        KITWormholeManager::install(nullptr);
        KITDataManager::install(nullptr);
    }
    // A copy's destructor would uninstall the recorders while the first instance is still in use.
    InstalledRecordingServices(const InstalledRecordingServices&) = delete;
    InstalledRecordingServices& operator=(const InstalledRecordingServices&) = delete;

    std::vector<std::string> calls() const { return log->calls(); }

    // Must stay declared before the recorders: members are initialised in declaration order, and
    // each recorder's constructor takes this pointer.
    const std::shared_ptr<ServiceCallLog> log;
    const std::shared_ptr<RecordingNotificationManager> notifications;
    const std::shared_ptr<RecordingWormholeManager> wormhole;
    const std::shared_ptr<RecordingDataManager> data;
};

}  // namespace testing_support
