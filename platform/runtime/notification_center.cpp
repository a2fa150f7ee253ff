/*
 * Keeps a flat list of registrations and delivers a post by walking it in order. A post copies the
 * matching entries under the mutex and calls their handlers with the mutex free, so a handler may
 * add, remove or post in turn. Observers added during a post wait for the next one, while removals
 * reach posts under way through a flag that the copies share with the list.
 */
#include "platform/runtime/notification_center.h"

#include <algorithm>

namespace plat::rt {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter();  // outlives every static observer
    return *center;
}

void NotificationCenter::addObserver(const std::shared_ptr<void>& observer, const std::string& name,
                                     NotificationHandler handler, const void* object) {
    if (!observer || !handler) return;
    std::lock_guard lock(mutex_);
    // The raw address is kept beside the weak reference because the latter has already expired
    // inside the observer's destructor, where removal must still find the entry.
    entries_.push_back(Entry{name, observer.get(), observer, object,
                             std::make_shared<NotificationHandler>(std::move(handler)), std::make_shared<bool>(true)});
}

std::shared_ptr<void> NotificationCenter::addObserver(const std::string& name, NotificationHandler handler,
                                                      const void* object) {
    // The value means nothing; only the token's lifetime counts, as the entry holds it weakly.
    auto token = std::make_shared<int>(0);
    addObserver(token, name, std::move(handler), object);
    return token;
}

void NotificationCenter::removeObserver(const void* observer, const std::string& name) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](Entry& e) {
        bool match = e.key == observer && e.name == name;
        if (match) *e.live = false;
        return match;
    });
}

void NotificationCenter::removeObserver(const void* observer) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](Entry& e) {
        bool match = e.key == observer;
        if (match) *e.live = false;
        return match;
    });
}

void NotificationCenter::post(const std::string& name, std::shared_ptr<void> object, UserInfo userInfo) {
    Notification note{name, std::move(object), std::move(userInfo)};
    std::vector<Entry> snapshot;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(entries_, [](const Entry& e) { return e.observer.expired(); });
        // An entry without an object filter takes any sender; one with a filter does not match a
        // post that has no object.
        for (const auto& e : entries_)
            if (e.name == name && (!e.object || e.object == note.object.get())) snapshot.push_back(e);
    }
    for (const auto& e : snapshot) {
        // Keeps the observer alive for the length of the call, even if another thread drops its
        // last reference meanwhile.
        std::shared_ptr<void> alive = e.observer.lock();
        if (!alive) continue;
        {
            // An observer removed by an earlier handler of this same post is skipped.
            std::lock_guard lock(mutex_);
            if (!*e.live) continue;
        }
        (*e.handler)(note);
    }
}

// Counts registrations, so an observer added twice under one name counts as two.
std::size_t NotificationCenter::observerCount(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return std::count_if(entries_.begin(), entries_.end(),
                         [&](const Entry& e) { return e.name == name && !e.observer.expired(); });
}

}  // namespace plat::rt
