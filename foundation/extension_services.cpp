#include "foundation/extension_services.h"

#include <mutex>

namespace {

// The implementation installed for one service, or its do-nothing stand-in. Callers get a
// shared_ptr, so an install during a call never frees the implementation under them.
template <class Service, class Fallback>
class Slot {
public:
    std::shared_ptr<Service> get() {
        std::lock_guard lock(mutex_);
        if (!installed_) installed_ = fallback();
        return installed_;
    }
    void set(std::shared_ptr<Service> service) {
        std::lock_guard lock(mutex_);
        installed_ = service ? std::move(service) : fallback();
    }

private:
    static std::shared_ptr<Service> fallback() {
        static const auto* none = new std::shared_ptr<Service>(std::make_shared<Fallback>());
        return *none;
    }
    std::mutex mutex_;
    std::shared_ptr<Service> installed_;
};

// Not authorised and never asked: the completion is not called, so nothing gets scheduled.
class NoNotificationManager final : public NotificationManager {
public:
    void checkUserNotificationAuthorization(bool, std::function<void(bool)>) override {}
    void sendLocalNotification(const std::string&, const std::optional<std::string>&, const std::optional<std::string>&,
                               const std::optional<Data>&, const std::optional<plat::rt::UserInfo>&, Date) override {}
    void removePendingNotificationRequestsWithIdentifiers(const std::vector<std::string>&) override {}
};

class NoWormholeManager final : public KITWormholeManager {
public:
    void sendPacklistsChanged() override {}
    void sendPacklistChanged(const std::shared_ptr<HolidayList>&) override {}
    void sendMostCurrentPacklistDates() override {}
    void sendPackItemCountModeChanged() override {}
    void sendGroupSortModeChanged() override {}
    void sendPackGroupModeChanged() override {}
};

class NoDataManager final : public KITDataManager {
public:
    void updateSpotlightIndex() override {}
    void updateShortcutItems() override {}
    void updateShortcutItemsOnMainActor() override {}
};

class NoFreeToProExportManager final : public KITFreeToProExportManager {};
class NoDropboxClient final : public KITDropboxClient {};

// Leaked on purpose: services may still be asked for while static objects are torn down at exit.
auto& notificationSlot() {
    static auto* slot = new Slot<NotificationManager, NoNotificationManager>();
    return *slot;
}
auto& wormholeSlot() {
    static auto* slot = new Slot<KITWormholeManager, NoWormholeManager>();
    return *slot;
}
auto& dataSlot() {
    static auto* slot = new Slot<KITDataManager, NoDataManager>();
    return *slot;
}

auto& takeoverSlot() {
    static auto* slot = new Slot<KITFreeToProExportManager, NoFreeToProExportManager>();
    return *slot;
}
auto& dropboxSlot() {
    static auto* slot = new Slot<KITDropboxClient, NoDropboxClient>();
    return *slot;
}

}  // namespace

std::shared_ptr<NotificationManager> NotificationManager::shared() { return notificationSlot().get(); }
void NotificationManager::install(std::shared_ptr<NotificationManager> manager) {
    notificationSlot().set(std::move(manager));
}

std::shared_ptr<KITWormholeManager> KITWormholeManager::shared() { return wormholeSlot().get(); }
void KITWormholeManager::install(std::shared_ptr<KITWormholeManager> manager) {
    wormholeSlot().set(std::move(manager));
}

std::shared_ptr<KITDataManager> KITDataManager::shared() { return dataSlot().get(); }
void KITDataManager::install(std::shared_ptr<KITDataManager> manager) { dataSlot().set(std::move(manager)); }

std::shared_ptr<KITFreeToProExportManager> KITFreeToProExportManager::shared() { return takeoverSlot().get(); }
void KITFreeToProExportManager::install(std::shared_ptr<KITFreeToProExportManager> manager) {
    takeoverSlot().set(std::move(manager));
}

std::shared_ptr<KITDropboxClient> KITDropboxClient::shared() { return dropboxSlot().get(); }
void KITDropboxClient::install(std::shared_ptr<KITDropboxClient> client) { dropboxSlot().set(std::move(client)); }
