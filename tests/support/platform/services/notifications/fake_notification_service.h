/*
 * The constructor starts the server end on one socket, and connector() gives the other socket to
 * the notifier. Incoming method calls reach filter(), which records them and answers according to
 * the public switches, but only while pumpUntil() is processing the bus. Tests therefore let the
 * notifier act, pump until the expected call is counted, and then read `calls`, `notified` and
 * `closed`. In the other direction the signal methods build a message, set its sender and flush it
 * out at once.
 */
#pragma once
// The desktop's notification service, faked on a private bus: an sd-bus server on one end of a socket
// pair, the notifier's connection on the other. It plays the bus as well (GetNameOwner) and sends the
// service's signals with the sender it names. It runs only while the test pumps it, on the test's thread.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <systemd/sd-bus.h>

#include "platform/services/notifications/desktop_notifier.h"

namespace notetest {

class FakeNotificationService {
public:
    struct NotifyCall {
        std::string app;
        std::uint32_t replaces = 99;
        std::string icon, summary, body;
        std::vector<std::string> actions;
        std::int32_t timeout = 0;
    };

    std::set<std::string> capabilities{"actions", "body"};
    bool noOwner = false;     // GetCapabilities: the bus's answer when nobody owns the name
    bool silent = false;      // answers nothing at all
    bool holdNotify = false;  // answers the handshake but keeps Notify calls unanswered
    std::string owner = ":1.42";
    // Taken and raised by one for each Notify that is answered, so the first two answers carry 7
    // and 8. A held call gets its number only on release.
    std::uint32_t nextId = 7;

    std::vector<std::string> calls;  // members, in order
    std::vector<NotifyCall> notified;
    std::vector<std::uint32_t> closed;
    // Each entry owns one reference to its message, given back by releaseHeld() or, for calls
    // still held, by the destructor.
    std::vector<sd_bus_message*> held;

    FakeNotificationService() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) {
            ADD_FAILURE() << "socketpair failed";
            return;
        }
        // The descriptor and the counter are shared with the connector, which may thus outlive
        // this object; being atomic, they can also be used from another thread than the test's.
        client_ = std::make_shared<std::atomic<int>>(fds[1]);
        attempts_ = std::make_shared<std::atomic<int>>(0);
        sd_id128_t id;
        sd_id128_randomize(&id);
        EXPECT_GE(sd_bus_new(&bus_), 0);
        EXPECT_GE(sd_bus_set_fd(bus_, fds[0], fds[0]), 0);
        // A server has to present an id during authentication, so a random one is made for each
        // fake.
        EXPECT_GE(sd_bus_set_server(bus_, 1, id), 0);
        // Installed before the bus starts, so that no call can be processed without being
        // recorded.
        EXPECT_GE(sd_bus_add_filter(bus_, nullptr, &FakeNotificationService::filter, this), 0);
        EXPECT_GE(sd_bus_start(bus_), 0);
    }
    ~FakeNotificationService() {
        for (auto* m : held) sd_bus_message_unref(m);
        // If the connector has taken the descriptor, the exchange gives -1 and closing it is left
        // to the notifier's bus. Otherwise nobody else has it and it is closed here. The pointer
        // is null when the socket pair could not be made.
        int fd = client_ ? client_->exchange(-1) : -1;
        if (fd >= 0) ::close(fd);
        if (bus_) sd_bus_close_unref(bus_);
    }
    FakeNotificationService(const FakeNotificationService&) = delete;
    FakeNotificationService& operator=(const FakeNotificationService&) = delete;

    // Hands the notifier the other end of the pair, once; later tries find no bus.
    plat::services::DesktopNotifier::Connector connector() {
        return [client = client_, attempts = attempts_](sd_bus** out) {
            // Counted before the descriptor is looked at, so failed tries show in attempts() as
            // well.
            ++*attempts;
            // The exchange takes the descriptor and leaves -1 in one step, so two callers can't
            // both get it; the second is refused as if no bus were running.
            int fd = client->exchange(-1);
            if (fd < 0) return -ECONNREFUSED;
            sd_bus* bus = nullptr;
            // Errors are negative errno values, as in sd-bus itself. Each step runs only if the
            // one before succeeded, and a failure returns the first error and leaves `out`
            // untouched.
            int r = sd_bus_new(&bus);
            if (r >= 0) r = sd_bus_set_fd(bus, fd, fd);
            if (r >= 0) r = sd_bus_start(bus);
            if (r < 0) {
                sd_bus_unref(bus);
                return r;
            }
            *out = bus;
            return 0;
        };
    }
    int attempts() const { return *attempts_; }

    // Runs the fake until `done` holds; false when the cap ran out first (a failure guard only).
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds cap = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + cap;
        for (;;) {
            // One call handles at most one message, so it is repeated until nothing is left to do.
            while (sd_bus_process(bus_, nullptr) > 0) {
            }
            // Answers queued by the filter must leave before the wait below, or the notifier and
            // the fake could both sit waiting for each other.
            sd_bus_flush(bus_);
            // Checked before the deadline, so a condition that already holds succeeds even with a
            // cap of zero.
            if (done()) return true;
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            // Sleeps until this socket has something to do or the time left is used up. A
            // condition that comes true without traffic here is noticed only at the next wake-up.
            pollfd p{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0};
            ::poll(&p, 1, static_cast<int>(left.count()));
        }
    }
    bool pumpUntilCalled(const std::string& member, std::size_t times = 1) {
        // Counts from the start of the fake, not from this call: to wait for a second Notify, pass
        // 2.
        return pumpUntil([&] { return count(member) >= times; });
    }
    std::size_t count(const std::string& member) const {
        std::size_t n = 0;
        for (const auto& c : calls) n += c == member;
        return n;
    }

    // A signal of the service, from `sender` (the owner unless named).
    void actionInvoked(std::uint32_t id, const std::string& key, const std::string& sender = {}) {
        sd_bus_message* m = signal(plat::services::DesktopNotifier::kInterface, "ActionInvoked", sender);
        EXPECT_GE(sd_bus_message_append(m, "us", id, key.c_str()), 0);
        send(m);
    }
    void notificationClosed(std::uint32_t id, std::uint32_t reason = 2) {
        sd_bus_message* m = signal(plat::services::DesktopNotifier::kInterface, "NotificationClosed", {});
        EXPECT_GE(sd_bus_message_append(m, "uu", id, reason), 0);
        send(m);
    }
    // The bus tells that the service's name passed from the owner to `next`.
    void ownerChanged(const std::string& next) {
        // The bus itself announces a change of owner, so path, interface and sender are the bus's
        // and not the service's.
        sd_bus_message* m = nullptr;
        EXPECT_GE(
            sd_bus_message_new_signal(bus_, &m, "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged"),
            0);
        EXPECT_GE(sd_bus_message_set_sender(m, "org.freedesktop.DBus"), 0);
        // The arguments are the name, its old owner and its new one. An empty `next` says that the
        // service has left the bus.
        EXPECT_GE(
            sd_bus_message_append(m, "sss", plat::services::DesktopNotifier::kServiceName, owner.c_str(), next.c_str()),
            0);
        // Changed only after the message has taken the old owner. Later signals and GetNameOwner
        // answers use the new one.
        owner = next;
        send(m);
    }
    // Answers the held Notify calls now.
    void releaseHeld() {
        for (auto* m : held) {
            // Numbers are given in the order the calls arrived: with nextId at 7, two held calls
            // get 7 and 8.
            sd_bus_reply_method_return(m, "u", nextId++);
            sd_bus_message_unref(m);
        }
        held.clear();
        sd_bus_flush(bus_);
    }

private:
    sd_bus_message* signal(const char* interface, const char* member, const std::string& sender) {
        sd_bus_message* m = nullptr;
        EXPECT_GE(sd_bus_message_new_signal(bus_, &m, plat::services::DesktopNotifier::kObjectPath, interface, member),
                  0);
        // With no real bus between the two ends, nothing stamps the sender, so it is set by hand.
        // This also lets a test send a signal that claims to come from a stranger.
        EXPECT_GE(sd_bus_message_set_sender(m, (sender.empty() ? owner : sender).c_str()), 0);
        return m;
    }
    void send(sd_bus_message* m) {
        EXPECT_GE(sd_bus_send(bus_, m, nullptr), 0);
        // Sending keeps its own reference for as long as it needs the message, so the caller's is
        // dropped here, and callers must not use the message afterwards.
        sd_bus_message_unref(m);
        sd_bus_flush(bus_);
    }

    // Static because sd-bus takes a plain function pointer; the object comes back through the user
    // data given at registration. Returning 0 lets sd-bus go on with the message, while 1 marks it
    // as handled.
    static int filter(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* me = static_cast<FakeNotificationService*>(self);
        std::uint8_t type = 0;
        sd_bus_message_get_type(m, &type);
        if (type != SD_BUS_MESSAGE_METHOD_CALL) return 0;
        const char* member = sd_bus_message_get_member(m);
        std::string name = member ? member : "";
        // Recorded before any switch is looked at, so a test can wait for a call even when the
        // fake is silent and never answers it.
        me->calls.push_back(name);
        if (me->silent) return 1;
        if (name == "GetCapabilities") {
            if (me->noOwner) {
                sd_bus_reply_method_errorf(m, "org.freedesktop.DBus.Error.ServiceUnknown",
                                           "The name is not activatable");
                return 1;
            }
            sd_bus_message* reply = nullptr;
            sd_bus_message_new_method_return(m, &reply);
            sd_bus_message_open_container(reply, 'a', "s");
            for (const auto& c : me->capabilities) sd_bus_message_append(reply, "s", c.c_str());
            sd_bus_message_close_container(reply);
            // A null bus makes sd-bus use the one the message belongs to.
            sd_bus_send(nullptr, reply, nullptr);
            sd_bus_message_unref(reply);
        } else if (name == "GetNameOwner") {
            sd_bus_reply_method_return(m, "s", me->owner.c_str());
        } else if (name == "Notify") {
            NotifyCall c;
            const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
            // The arguments must be read in the order of the signature: five basic values, the
            // array of actions, the hints and the timeout. The strings point into the message, so
            // they are copied before it can go away.
            EXPECT_GE(sd_bus_message_read(m, "susss", &app, &c.replaces, &icon, &summary, &body), 0);
            c.app = app, c.icon = icon, c.summary = summary, c.body = body;
            EXPECT_GE(sd_bus_message_enter_container(m, 'a', "s"), 0);
            const char* word = nullptr;
            while (sd_bus_message_read(m, "s", &word) > 0) c.actions.push_back(word);
            EXPECT_GE(sd_bus_message_exit_container(m), 0);
            // The hints aren't recorded, but they have to be stepped over to reach the timeout
            // behind them.
            EXPECT_GE(sd_bus_message_skip(m, "a{sv}"), 0);
            EXPECT_GE(sd_bus_message_read(m, "i", &c.timeout), 0);
            // Stored before the answer is sent or held, so a held call can already be inspected in
            // `notified`.
            me->notified.push_back(std::move(c));
            if (me->holdNotify)
                me->held.push_back(sd_bus_message_ref(m));
            else
                sd_bus_reply_method_return(m, "u", me->nextId++);
        } else if (name == "CloseNotification") {
            std::uint32_t id = 0;
            EXPECT_GE(sd_bus_message_read(m, "u", &id), 0);
            me->closed.push_back(id);
            sd_bus_reply_method_return(m, "");
        } else {
            // Unknown members get an error at once, so a caller does not have to wait for its
            // timeout.
            sd_bus_reply_method_errorf(m, "org.freedesktop.DBus.Error.UnknownMethod", "no %s", name.c_str());
        }
        return 1;
    }

    sd_bus* bus_ = nullptr;
    std::shared_ptr<std::atomic<int>> client_;
    std::shared_ptr<std::atomic<int>> attempts_;
};

}  // namespace notetest
