#pragma once
// Reminders on the desktop: every notification the centre presents also goes to the desktop's
// notification service ("org.freedesktop.Notifications") on the user's D-Bus bus, so it reaches the
// person while the app runs without a page open. A click or a button there answers it in the centre as
// the page would; an answer elsewhere closes the desktop copy.
//
// Threads: the connection lives on a thread of its own. present() and withdraw() only hand work to it
// (a queue and an eventfd); its answers reach the main thread through the main queue, so the main thread
// never waits on the bus. Every call has a timeout. Without a user bus, or without a service that owns
// the name, desktop delivery is off (one info line) and the page delivers as before; while off, a
// delivery tries again at most once a minute (the main queue's clock).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/services/notifications/user_notification_center.h"

struct sd_bus;
struct sd_bus_message;

namespace plat::services {

class DesktopNotifier : public NotificationPresenter {
public:
    static constexpr const char* kServiceName = "org.freedesktop.Notifications";
    static constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
    static constexpr const char* kInterface = "org.freedesktop.Notifications";
    static constexpr const char* kAppName = "Kitlist";
    // The action key the desktop reports for a click on the notification itself.
    static constexpr const char* kDefaultKey = "default";

    // Opens a started connection on the bus thread; a negative errno when there is none.
    using Connector = std::function<int(sd_bus** bus)>;

    struct Options {
        Connector connect;          // none: the user's bus
        double retryInterval = 60;  // seconds between tries while off
        std::chrono::microseconds callTimeout = std::chrono::seconds(5);
    };

    // Starts the bus thread with its first connection and becomes a presenter of `center`. Main thread.
    static std::shared_ptr<DesktopNotifier> start(const std::shared_ptr<UserNotificationCenter>& center,
                                                  Options options);
    static std::shared_ptr<DesktopNotifier> start(const std::shared_ptr<UserNotificationCenter>& center);
    // Stops the thread and closes the connection; what it showed stays on the desktop, but its ids are
    // never matched again.
    ~DesktopNotifier() override;
    DesktopNotifier(const DesktopNotifier&) = delete;
    DesktopNotifier& operator=(const DesktopNotifier&) = delete;

    // Main thread.
    void present(const Notification& notification, const NotificationCategory* category) override;
    void withdraw(const std::string& identifier) override;

    // Whether the service answered on the current connection.
    bool isOn() const;
    // Tests: waits until the bus thread has handled the work handed to it so far and the input that has
    // arrived; false when `cap` ran out first.
    bool sync(std::chrono::milliseconds cap = std::chrono::seconds(10));

private:
    struct Item {  // one delivery on its way
        std::string identifier, summary, body;
        std::vector<std::pair<std::string, std::string>> actions;  // identifier, title
        std::string openTitle;
    };
    struct Command {
        enum class Kind { connect, notify, close, sync, stop } kind;
        Item item;                      // notify; close uses item.identifier
        unsigned long long ticket = 0;  // sync
    };
    struct Shown {
        std::uint32_t id = 0;
        std::set<std::string> keys;  // the action keys it offered
    };
    struct InFlight {
        Item item;
        std::set<std::string> keys;
        bool withdrawn = false;
    };
    enum class State { off, connecting, on };
    enum class Handshake { none, capabilities, owner, done };

    DesktopNotifier(std::weak_ptr<UserNotificationCenter> center, Options options);
    void post(Command command);

    // The bus thread.
    void run();
    void connect();
    void startHandshake();
    void sendNotify(const Item& item);
    void closeOnDesktop(std::uint32_t id);
    void close(const std::string& identifier);
    void fail(const std::string& why);
    void dropBus();
    void forgetIds();
    void onCapabilities(sd_bus_message* reply);
    void onOwner(sd_bus_message* reply);
    void onNotified(sd_bus_message* reply);
    void onSignal(sd_bus_message* message);
    struct Callbacks;  // sd-bus's handlers, which call the four above
    friend struct Callbacks;
    void actionInvoked(std::uint32_t id, const std::string& key);

    std::weak_ptr<UserNotificationCenter> center_;
    Options options_;
    int wake_ = -1;  // eventfd

    // Shared with the main thread.
    mutable std::mutex mutex_;
    std::condition_variable synced_;
    std::deque<Command> commands_;
    State state_ = State::off;
    double lastAttempt_ = 0;
    unsigned long long nextTicket_ = 1, doneTicket_ = 0;

    // The bus thread's own.
    sd_bus* bus_ = nullptr;
    bool dropBus_ = false;
    bool offLogged_ = false;
    Handshake handshake_ = Handshake::none;
    std::set<std::string> capabilities_;
    std::string owner_;
    std::vector<Item> waiting_;                   // until the handshake is done
    std::map<std::uint64_t, InFlight> inFlight_;  // by the call's cookie
    std::map<std::string, Shown> shown_;          // by the centre's identifier
    std::map<std::uint32_t, std::string> byId_;

    std::thread thread_;
};

// Escapes what the body markup would read as markup: "&", "<" and ">".
std::string escapeBodyMarkup(const std::string& text);

}  // namespace plat::services
