/*
 * Connects an import-link helper to URL notifications and replays to it a link that was parked in
 * the user defaults. A separate helper moves a call onto the main queue when it arrives on another
 * thread.
 */
#include "base_screens/screen_events.h"

#include "base_screens/import_link_helper.h"
#include "base_screens/pending_url.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/user_defaults.h"

namespace screen_events {

void startLinkHandling(const std::shared_ptr<KITImportLinkHelper>& helper) {
    if (!helper) return;
    // Comes before the check for a parked link, so the helper listens for later links even when
    // none is waiting.
    observe(helper, KitlistURLReceived, &KITImportLinkHelper::onURLReceived);
    auto& defaults = plat::rt::UserDefaults::standard();
    auto parked = defaults.objectForKey(PendingURL::defaultsKey);
    if (!parked) return;
    if (const auto* url = parked->as<std::string>()) {
        // onURLReceived removes the key, so the link is handled once.
        helper->onURLReceived({KitlistURLReceived, nullptr, {{PendingURL::userInfoKey, *url}}});
        return;
    }
    APPLOG_WARN("ui: the parked link under {} is no text; removed", PendingURL::defaultsKey);
    defaults.removeObjectForKey(PendingURL::defaultsKey);
    defaults.synchronize();
}

void stopLinkHandling(const KITImportLinkHelper& helper) {
    plat::rt::NotificationCenter::defaultCenter().removeObserver(&helper, KitlistURLReceived);
}

bool resendOnMain(std::function<void()> again) {
    // False means nothing was queued and `again` is dropped, so the caller does the work itself.
    if (plat::rt::MainQueue::isMainThread()) return false;
    plat::rt::MainQueue::shared().async(std::move(again));
    return true;
}

}  // namespace screen_events
