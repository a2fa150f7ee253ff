#pragma once
// In-process notifications. Delivery is synchronous on the posting thread, in registration
// order, from a snapshot taken at post time; observers are held weakly, so a dead observer is
// skipped (and pruned) instead of being called.
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat::rt {

using UserInfo = std::map<std::string, std::any>;

struct Notification {
    std::string name;
    std::shared_ptr<void> object;  // the sender, or none
    UserInfo userInfo;

    // The object as T (the poster's own type); none when absent.
    template <class T>
    std::shared_ptr<T> objectAs() const {
        return std::static_pointer_cast<T>(object);
    }
    // A user-info value of type T, or none when absent or of another type.
    template <class T>
    const T* info(const std::string& key) const {
        auto it = userInfo.find(key);
        return it == userInfo.end() ? nullptr : std::any_cast<T>(&it->second);
    }
};

using NotificationHandler = std::function<void(const Notification&)>;

class NotificationCenter {
public:
    static NotificationCenter& defaultCenter();

    // Registers `handler` for `name` while `observer` lives. With `object` set, only posts whose
    // object is that same object are delivered. Registering twice delivers twice.
    void addObserver(const std::shared_ptr<void>& observer, const std::string& name, NotificationHandler handler,
                     const void* object = nullptr);
    // Block-style registration: delivery lasts as long as the returned token is kept.
    [[nodiscard]] std::shared_ptr<void> addObserver(const std::string& name, NotificationHandler handler,
                                                    const void* object = nullptr);

    // Removal by the observer's address (safe from the observer's destructor).
    void removeObserver(const void* observer, const std::string& name);
    void removeObserver(const void* observer);

    void post(const std::string& name, std::shared_ptr<void> object = nullptr, UserInfo userInfo = {});

    std::size_t observerCount(const std::string& name) const;

private:
    struct Entry {
        std::string name;
        const void* key;
        std::weak_ptr<void> observer;
        const void* object;
        std::shared_ptr<NotificationHandler> handler;
        std::shared_ptr<bool> live;  // cleared on removal; read under the mutex
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace plat::rt
