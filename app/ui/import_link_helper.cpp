/*
 * Makes link helpers through a replaceable factory and passes a received URL from a notification
 * to the helper's delegate. After that it clears the pending URL stored in the user defaults. The
 * handling methods here only log.
 */
#include "app/ui/import_link_helper.h"

#include <fmt/format.h>

#include <mutex>

#include "app/ui/pending_url.h"
#include "platform/runtime/log.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/user_defaults.h"

namespace {
std::mutex factoryMutex;
KITImportLinkHelper::Factory& installedFactory() {
    static KITImportLinkHelper::Factory factory;
    return factory;
}
}  // namespace

std::shared_ptr<KITImportLinkHelper> KITImportLinkHelper::make() {
    Factory factory;
    {
        // The factory is copied under the lock and called after its release, so it may itself call
        // make or setFactory without blocking on the mutex. An unset factory, or one that returns
        // null, leads to the plain helper below.
        std::lock_guard lock(factoryMutex);
        factory = installedFactory();
    }
    if (factory)
        if (auto helper = factory()) return helper;
    return std::make_shared<KITImportLinkHelper>();
}

void KITImportLinkHelper::setFactory(Factory factory) {
    std::lock_guard lock(factoryMutex);
    installedFactory() = std::move(factory);
}

std::string KITImportLinkHelper::description() const {
    return fmt::format("<KITImportLinkHelper: {}>", static_cast<const void*>(this));
}

void KITImportLinkHelper::onURLReceived(const plat::rt::Notification& notification) {
    // Holds the helper until the method ends, even if the delegate drops its last other reference
    // inside handleURL. The helper must already be owned by a shared_ptr.
    auto keep = shared_from_this();
    const auto* url = notification.info<std::string>(PendingURL::userInfoKey);
    APPLOG_DEBUG("{} gets url notification. Link is {}", description(), url ? *url : std::string("(none)"));
    if (url)
        if (auto d = delegate.lock()) d->handleURL(*url);
    auto& defaults = plat::rt::UserDefaults::standard();
    // Runs even when the notification held no URL or the delegate is gone, so the stored entry
    // goes in those cases too.
    if (defaults.hasObjectForKey(PendingURL::defaultsKey)) {
        defaults.removeObjectForKey(PendingURL::defaultsKey);
        defaults.synchronize();
    }
}

void KITImportLinkHelper::handleURL(const std::string& url) { APPLOG_DEBUG("handle url {}", url); }

void KITImportLinkHelper::confirmImportListImages(const std::vector<std::uint8_t>& data,
                                                  const std::weak_ptr<KITImportLinkHelperDelegate>&) {
    APPLOG_INFO("list photos of {} bytes received; their import is not available", data.size());
}

void KITImportLinkHelper::confirmImportLists(const std::vector<std::uint8_t>& data,
                                             const std::weak_ptr<KITImportLinkHelperDelegate>&) {
    APPLOG_INFO("an all-lists file of {} bytes received; its import is not available", data.size());
}
