#include "foundation/extension_services.h"

#include "foundation/service_slot.h"

namespace {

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
template <class Service, class StandIn>
KITServiceSlot<Service>& slot(const char* name) {
    static auto* s = new KITServiceSlot<Service>(name, std::make_shared<StandIn>());
    return *s;
}
auto& notificationSlot() { return slot<NotificationManager, NoNotificationManager>("NotificationManager"); }
auto& wormholeSlot() { return slot<KITWormholeManager, NoWormholeManager>("KITWormholeManager"); }
auto& dataSlot() { return slot<KITDataManager, NoDataManager>("KITDataManager"); }
auto& takeoverSlot() { return slot<KITFreeToProExportManager, NoFreeToProExportManager>("KITFreeToProExportManager"); }
auto& dropboxSlot() { return slot<KITDropboxClient, NoDropboxClient>("KITDropboxClient"); }

}  // namespace

std::shared_ptr<NotificationManager> NotificationManager::shared() { return notificationSlot().get(); }
bool NotificationManager::installed() { return notificationSlot().installed(); }
void NotificationManager::install(std::shared_ptr<NotificationManager> manager) {
    notificationSlot().set(std::move(manager));
}

std::shared_ptr<KITWormholeManager> KITWormholeManager::shared() { return wormholeSlot().get(); }
bool KITWormholeManager::installed() { return wormholeSlot().installed(); }
void KITWormholeManager::install(std::shared_ptr<KITWormholeManager> manager) {
    wormholeSlot().set(std::move(manager));
}

std::shared_ptr<KITDataManager> KITDataManager::shared() { return dataSlot().get(); }
bool KITDataManager::installed() { return dataSlot().installed(); }
void KITDataManager::install(std::shared_ptr<KITDataManager> manager) { dataSlot().set(std::move(manager)); }

std::shared_ptr<KITFreeToProExportManager> KITFreeToProExportManager::shared() { return takeoverSlot().get(); }
bool KITFreeToProExportManager::installed() { return takeoverSlot().installed(); }
void KITFreeToProExportManager::install(std::shared_ptr<KITFreeToProExportManager> manager) {
    takeoverSlot().set(std::move(manager));
}

std::shared_ptr<KITDropboxClient> KITDropboxClient::shared() { return dropboxSlot().get(); }
bool KITDropboxClient::installed() { return dropboxSlot().installed(); }
void KITDropboxClient::install(std::shared_ptr<KITDropboxClient> client) { dropboxSlot().set(std::move(client)); }
