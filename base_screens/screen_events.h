#pragma once
// Registrations the base screens share: the import-link helper's for received links, a link parked
// while no screen listened, and the screen's own observers.
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "platform/runtime/notification_center.h"

class KITImportLinkHelper;

namespace screen_events {

// Registers the helper (not the screen) for KitlistURLReceived, then hands it a link parked under
// "Kitlist-URL" as if it had just been announced; a parked value that is no text is only removed.
void startLinkHandling(const std::shared_ptr<KITImportLinkHelper>& helper);
void stopLinkHandling(const KITImportLinkHelper& helper);

// Registers `observer` for `name` (the centre holds it weakly); `handler` runs with the observer alive.
template <class T>
void observe(const std::shared_ptr<T>& observer, const std::string& name,
             void (T::*handler)(const plat::rt::Notification&)) {
    std::weak_ptr<T> weak = observer;
    plat::rt::NotificationCenter::defaultCenter().addObserver(observer, name,
                                                              [weak, handler](const plat::rt::Notification& n) {
                                                                  if (auto o = weak.lock()) ((*o).*handler)(n);
                                                              });
}

// Off the main thread: queues `again` on the main queue and answers true. The caller returns then.
bool resendOnMain(std::function<void()> again);

// The same for a notification handler: queues `handler` of `observer`, held weakly, with `notification`.
template <class T, class C>
bool resendOnMain(const std::shared_ptr<T>& observer, void (C::*handler)(const plat::rt::Notification&),
                  const plat::rt::Notification& notification) {
    static_assert(std::is_base_of_v<C, T>);
    std::weak_ptr<T> weak = observer;
    return resendOnMain([weak, handler, notification] {
        if (auto o = weak.lock()) ((*o).*handler)(notification);
    });
}

}  // namespace screen_events
