/*
 * Shows notifications on the desktop through a D-Bus service and carries the user's answers back
 * to the notification center. Public calls queue commands and raise an eventfd; one bus thread
 * polls it together with the bus socket, runs the commands and the sd-bus callbacks, and is alone
 * in using the connection and the id maps. A new connection asks for the service's capabilities,
 * then for its owner, and holds notifications until both are known. A failure drops the
 * connection, and a later present() may retry. `mutex_` guards the command queue, the state and
 * the sync tickets.
 */
#include "platform/services/notifications/desktop_notifier.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <systemd/sd-bus.h>

#include "platform/runtime/invariant.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/services/notifications/notification_texts.h"
#include "platform/ui/notification_hooks.h"

namespace plat::services {

namespace {

constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";

std::string errnoText(int negative) { return std::strerror(-negative); }

// The error of a reply, "name: message", or none for a method return.
std::optional<std::string> replyError(sd_bus_message* reply) {
    if (!sd_bus_message_is_method_error(reply, nullptr)) return std::nullopt;
    const sd_bus_error* e = sd_bus_message_get_error(reply);
    std::string out = e && e->name ? e->name : "an error";
    if (e && e->message) out += std::string(": ") + e->message;
    return out;
}

bool isNoOwner(sd_bus_message* reply) {
    return sd_bus_message_is_method_error(reply, "org.freedesktop.DBus.Error.ServiceUnknown") ||
           sd_bus_message_is_method_error(reply, "org.freedesktop.DBus.Error.NameHasNoOwner");
}

// A call that got no answer can end in an error name sent by the bus or in one sd-bus makes itself
// when its own timer runs out, so both the names and the errno are tried.
bool isTimeout(sd_bus_message* reply) {
    return sd_bus_message_is_method_error(reply, "org.freedesktop.DBus.Error.Timeout") ||
           sd_bus_message_is_method_error(reply, "org.freedesktop.DBus.Error.NoReply") ||
           sd_bus_error_get_errno(sd_bus_message_get_error(reply)) == ETIMEDOUT;
}

std::string joined(const std::set<std::string>& words) {
    std::string out;
    for (const auto& w : words) out += (out.empty() ? "" : ", ") + w;
    return out.empty() ? "none" : out;
}

}  // namespace

// sd-bus takes plain function pointers plus a user pointer, which carries the notifier here. The
// callbacks run inside sd_bus_process on the bus thread; they return 0 because failures are logged
// or handled through fail() and not reported to sd-bus.
struct DesktopNotifier::Callbacks {
    static int capabilities(sd_bus_message* m, void* self, sd_bus_error*) {
        static_cast<DesktopNotifier*>(self)->onCapabilities(m);
        return 0;
    }
    static int owner(sd_bus_message* m, void* self, sd_bus_error*) {
        static_cast<DesktopNotifier*>(self)->onOwner(m);
        return 0;
    }
    static int notified(sd_bus_message* m, void* self, sd_bus_error*) {
        static_cast<DesktopNotifier*>(self)->onNotified(m);
        return 0;
    }
    static int signal(sd_bus_message* m, void* self, sd_bus_error*) {
        static_cast<DesktopNotifier*>(self)->onSignal(m);
        return 0;
    }
    static int closed(sd_bus_message* reply, void*, sd_bus_error*) {
        if (auto e = replyError(reply)) APPLOG_WARN("desktop notifications: CloseNotification failed ({})", *e);
        return 0;
    }
};

// Goes over the text once, so the & of an entity it has just written is not escaped again: "a < b
// & c" becomes "a &lt; b &amp; c".
std::string escapeBodyMarkup(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

// ---------- the main thread ----------

std::shared_ptr<DesktopNotifier> DesktopNotifier::start(const std::shared_ptr<UserNotificationCenter>& center) {
    return start(center, Options{});
}

std::shared_ptr<DesktopNotifier> DesktopNotifier::start(const std::shared_ptr<UserNotificationCenter>& center,
                                                        Options options) {
    KIT_ASSERT_MAIN_THREAD();
    std::shared_ptr<DesktopNotifier> notifier(new DesktopNotifier(center, std::move(options)));
    if (center) center->addPresenter(notifier);
    return notifier;
}

DesktopNotifier::DesktopNotifier(std::weak_ptr<UserNotificationCenter> center, Options options)
    : center_(std::move(center)), options_(std::move(options)) {
    if (!options_.connect) options_.connect = [](sd_bus** bus) { return sd_bus_open_user(bus); };
    // Non-blocking, because run() reads the counter until nothing is left and would otherwise hang
    // on the second read.
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) {
        APPLOG_ERROR("desktop notifications: no eventfd ({}); reminders show in the page only", std::strerror(errno));
        return;
    }
    lastAttempt_ = rt::MainQueue::shared().now();
    state_ = State::connecting;
    thread_ = std::thread([this] { run(); });
    post({Command::Kind::connect, {}, 0});
}

DesktopNotifier::~DesktopNotifier() {
    // No thread exists when the eventfd could not be made. Otherwise the join comes before the
    // close, because run() polls and reads `wake_` until it ends.
    if (thread_.joinable()) {
        post({Command::Kind::stop, {}, 0});
        thread_.join();
    }
    if (wake_ >= 0) ::close(wake_);
}

void DesktopNotifier::post(Command command) {
    {
        std::lock_guard lock(mutex_);
        commands_.push_back(std::move(command));
    }
    // The command is queued before the counter is raised, so the thread that this wakes is sure to
    // find it.
    std::uint64_t one = 1;
    ssize_t written = ::write(wake_, &one, sizeof one);
    (void)written;  // a full counter wakes the thread as well
}

void DesktopNotifier::present(const Notification& notification, const NotificationCategory* category) {
    KIT_ASSERT_MAIN_THREAD();
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        // While off, a new connection is tried only once the interval has passed: with an interval
        // of 60 and an attempt at 100, a call at 130 returns and one at 160 goes on. The state
        // turns to connecting under the same lock, so the next notification queues behind this
        // attempt instead of starting another.
        if (state_ == State::off) {
            const double now = rt::MainQueue::shared().now();
            if (now - lastAttempt_ < options_.retryInterval) {
                APPLOG_DEBUG("desktop notifications: off; \"{}\" shows in the page only",
                             notification.request.identifier);
                return;
            }
            lastAttempt_ = now;
            state_ = State::connecting;
            // Pushed directly because post() would lock `mutex_` a second time; the post() at the
            // end wakes the thread. The connect stands ahead of the notify in the queue, so the
            // notify finds a connection to wait on.
            commands_.push_back({Command::Kind::connect, {}, 0});
        }
    }
    const NotificationRequest& r = notification.request;
    Item item{r.identifier, r.content.title, r.content.body.value_or(""), {}, ""};
    if (category)
        for (const auto& a : category->actions) item.actions.emplace_back(a.identifier, a.title);
    item.openTitle = notificationTexts(interfaceLanguage()).open;
    post({Command::Kind::notify, std::move(item), 0});
}

// Queued like a notify, so a withdrawal cannot overtake the present() that was posted before it.
void DesktopNotifier::withdraw(const std::string& identifier) {
    if (!thread_.joinable()) return;
    post({Command::Kind::close, Item{identifier, {}, {}, {}, {}}, 0});
}

bool DesktopNotifier::isOn() const {
    std::lock_guard lock(mutex_);
    return state_ == State::on;
}

// Waits until the bus thread has run the commands queued before this call, or until `cap` has
// passed, which gives false. Replies of the service may still be on the way when it returns true.
bool DesktopNotifier::sync(std::chrono::milliseconds cap) {
    if (!thread_.joinable()) return true;
    unsigned long long ticket;
    {
        std::lock_guard lock(mutex_);
        ticket = nextTicket_++;
    }
    post({Command::Kind::sync, {}, ticket});
    std::unique_lock lock(mutex_);
    return synced_.wait_for(lock, cap, [&] { return doneTicket_ >= ticket; });
}

// ---------- the bus thread ----------

void DesktopNotifier::run() {
    bool stopping = false;
    while (!stopping) {
        pollfd fds[2] = {{wake_, POLLIN, 0}, {-1, 0, 0}};
        int timeout = -1;
        if (bus_) {
            int fd = sd_bus_get_fd(bus_);
            int events = sd_bus_get_events(bus_);
            if (fd < 0 || events < 0) {
                fail("the connection to the bus closed");
                dropBus();
            } else {
                fds[1] = {fd, static_cast<short>(events), 0};
                std::uint64_t until = 0;
                if (sd_bus_get_timeout(bus_, &until) >= 0 && until != UINT64_MAX) {
                    timespec ts{};
                    clock_gettime(CLOCK_MONOTONIC, &ts);
                    // sd-bus gives an absolute monotonic time in microseconds, while poll wants
                    // milliseconds from now. Rounding up avoids waking too early and spinning:
                    // 1500 microseconds left become (1500 + 999) / 1000 = 2. The cap of 60000
                    // keeps the value within an int; the next round computes it anew.
                    std::uint64_t now = static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + ts.tv_nsec / 1000;
                    timeout =
                        until <= now ? 0 : static_cast<int>(std::min<std::uint64_t>((until - now + 999) / 1000, 60000));
                }
            }
        }
        if (::poll(fds, bus_ ? 2 : 1, timeout) < 0 && errno != EINTR) {
            APPLOG_ERROR("desktop notifications: poll failed: {}", std::strerror(errno));
        }
        std::uint64_t count;
        // Emptied before the queue is taken: a command posted after the swap then leaves the
        // counter raised, and the next poll returns at once.
        while (::read(wake_, &count, sizeof count) > 0) {
        }

        std::deque<Command> commands;
        {
            std::lock_guard lock(mutex_);
            commands.swap(commands_);
        }
        unsigned long long ticket = 0;
        for (auto& c : commands) {
            switch (c.kind) {
                case Command::Kind::connect: connect(); break;
                case Command::Kind::notify:
                    if (!bus_) break;  // off: the page has it
                    if (handshake_ == Handshake::done) {
                        sendNotify(c.item);
                    } else {
                        waiting_.push_back(std::move(c.item));
                        // The connection is up, but the service changed its owner since the last
                        // handshake; the item waits while the new one is asked.
                        if (handshake_ == Handshake::none) startHandshake();
                    }
                    break;
                case Command::Kind::close: close(c.item.identifier); break;
                case Command::Kind::sync: ticket = std::max(ticket, c.ticket); break;
                case Command::Kind::stop: stopping = true; break;
            }
            // A command may have called fail() and asked for the drop. Doing it now lets a
            // following notify in this batch see that there is no bus.
            if (dropBus_) dropBus();
        }
        if (bus_ && !stopping) {
            int r = 0;
            // sd_bus_process handles one piece of work per call and returns 0 when none is left. A
            // callback that failed ends the loop, so no further message is handled on a connection
            // about to go.
            while (!dropBus_ && (r = sd_bus_process(bus_, nullptr)) > 0) {
            }
            if (!dropBus_ && r < 0) fail("the connection to the bus closed: " + errnoText(r));
            if (dropBus_) dropBus();
        }
        if (ticket) {
            std::lock_guard lock(mutex_);
            doneTicket_ = std::max(doneTicket_, ticket);
            synced_.notify_all();
        }
    }
    dropBus();
    std::lock_guard lock(mutex_);
    // Above the tickets handed out so far, so a sync() still waiting is released when the thread
    // ends.
    doneTicket_ = nextTicket_;
    synced_.notify_all();
}

void DesktopNotifier::connect() {
    // A retry starts from empty state; nothing of an earlier connection may survive, since ids and
    // cookies belong to it.
    dropBus();
    sd_bus* bus = nullptr;
    int r = options_.connect(&bus);
    if (r < 0 || !bus) {
        if (bus) sd_bus_unref(bus);
        fail(r == -ENOMEDIUM ? std::string("no user bus (neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR is set)")
                             : "no user bus (" + errnoText(r < 0 ? r : -ENOTCONN) + ")");
        dropBus();
        return;
    }
    bus_ = bus;
    // The service's signals, and a change of its owner (a service started on demand may leave and come
    // back); the owner of a signal is checked when it arrives.
    std::string signals = std::string("type='signal',interface='") + kInterface + "',path='" + kObjectPath + "'";
    std::string owner = std::string("type='signal',sender='") + kBusName + "',interface='" + kBusName +
                        "',member='NameOwnerChanged',arg0='" + kServiceName + "'";
    for (const std::string& rule : {signals, owner}) {
        r = sd_bus_add_match_async(bus_, nullptr, rule.c_str(), &Callbacks::signal, nullptr, this);
        if (r < 0) {
            fail("the bus refused a match (" + errnoText(r) + ")");
            dropBus();
            return;
        }
    }
    startHandshake();
}

// The name is called before its owner is asked for: many services are started by the bus on the first
// call to their name and have no owner until then.
void DesktopNotifier::startHandshake() {
    handshake_ = Handshake::capabilities;
    sd_bus_message* m = nullptr;
    int r = sd_bus_message_new_method_call(bus_, &m, kServiceName, kObjectPath, kInterface, "GetCapabilities");
    if (r >= 0) r = sd_bus_call_async(bus_, nullptr, m, &Callbacks::capabilities, this, options_.callTimeout.count());
    sd_bus_message_unref(m);
    if (r < 0) fail("GetCapabilities could not be sent (" + errnoText(r) + ")");
}

void DesktopNotifier::onCapabilities(sd_bus_message* reply) {
    if (isNoOwner(reply)) {
        fail(std::string("no service owns ") + kServiceName);
        return;
    }
    if (auto e = replyError(reply)) {
        fail("the notification service did not answer GetCapabilities (" + *e + ")");
        return;
    }
    std::set<std::string> capabilities;
    int r = sd_bus_message_enter_container(reply, 'a', "s");
    const char* word = nullptr;
    while (r >= 0 && (r = sd_bus_message_read(reply, "s", &word)) > 0) capabilities.insert(word);
    if (r >= 0) r = sd_bus_message_exit_container(reply);
    if (r < 0) {
        fail("the notification service's capabilities are unreadable (" + errnoText(r) + ")");
        return;
    }
    capabilities_ = std::move(capabilities);
    handshake_ = Handshake::owner;
    sd_bus_message* m = nullptr;
    r = sd_bus_message_new_method_call(bus_, &m, kBusName, kBusPath, kBusName, "GetNameOwner");
    if (r >= 0) r = sd_bus_message_append(m, "s", kServiceName);
    if (r >= 0) r = sd_bus_call_async(bus_, nullptr, m, &Callbacks::owner, this, options_.callTimeout.count());
    sd_bus_message_unref(m);
    if (r < 0) fail("GetNameOwner could not be sent (" + errnoText(r) + ")");
}

void DesktopNotifier::onOwner(sd_bus_message* reply) {
    if (auto e = replyError(reply)) {
        fail(std::string("no service owns ") + kServiceName + " (" + *e + ")");
        return;
    }
    const char* owner = nullptr;
    int r = sd_bus_message_read(reply, "s", &owner);
    if (r < 0 || !owner || !*owner) {
        fail("the owner of the notification service is unreadable");
        return;
    }
    owner_ = owner;
    handshake_ = Handshake::done;
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        // A repeated handshake after an owner change finds the state still on, so the line below
        // is logged for a change from off or connecting and not for each handshake.
        first = state_ != State::on;
        state_ = State::on;
    }
    if (first)
        APPLOG_INFO("desktop notifications: on ({} owns {}; capabilities: {})", owner_, kServiceName,
                    joined(capabilities_));
    offLogged_ = false;
    std::vector<Item> waiting;
    // Sent in the order they came in, and only now that the capabilities are known, because
    // sendNotify shapes the message by them.
    waiting.swap(waiting_);
    for (const auto& item : waiting) sendNotify(item);
}

void DesktopNotifier::sendNotify(const Item& item) {
    // A newer delivery of an identifier takes the place of the older one.
    if (auto it = shown_.find(item.identifier); it != shown_.end()) {
        closeOnDesktop(it->second.id);
        byId_.erase(it->second.id);
        shown_.erase(it);
    }
    // An older call whose id is not known yet cannot be closed; the mark makes onNotified close it
    // when the id arrives. The new call enters `inFlight_` at the end and stays unmarked.
    for (auto& [cookie, call] : inFlight_)
        if (call.item.identifier == item.identifier) call.withdrawn = true;

    const bool actions = capabilities_.count("actions") > 0;
    const bool markup = capabilities_.count("body-markup") > 0;
    std::set<std::string> keys;
    sd_bus_message* m = nullptr;
    int r = sd_bus_message_new_method_call(bus_, &m, kServiceName, kObjectPath, kInterface, "Notify");
    if (r >= 0)
        r = sd_bus_message_append(m, "susss", kAppName, std::uint32_t{0}, "", item.summary.c_str(),
                                  (markup ? escapeBodyMarkup(item.body) : item.body).c_str());
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "s");
    if (r >= 0 && actions) {
        keys.insert(kDefaultKey);
        // Keys and titles alternate in one flat list: the default key with the open title, then
        // for instance "done", "Done". The keys are kept so that actionInvoked can check an answer
        // against them.
        r = sd_bus_message_append(m, "ss", kDefaultKey, item.openTitle.c_str());
        for (const auto& [key, title] : item.actions) {
            if (r < 0) break;
            keys.insert(key);
            r = sd_bus_message_append(m, "ss", key.c_str(), title.c_str());
        }
    }
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_append(m, "a{sv}", 0);
    if (r >= 0) r = sd_bus_message_append(m, "i", std::int32_t{-1});
    std::uint64_t cookie = 0;
    if (r >= 0) r = sd_bus_call_async(bus_, nullptr, m, &Callbacks::notified, this, options_.callTimeout.count());
    // The message gets its cookie when it is sent, so it is read after the call. The reply cannot
    // be handled in between, because callbacks run from sd_bus_process on this same thread.
    if (r >= 0) r = sd_bus_message_get_cookie(m, &cookie);
    sd_bus_message_unref(m);
    if (r < 0) {
        APPLOG_WARN("desktop notifications: \"{}\" could not be sent ({}); it shows in the page only", item.identifier,
                    errnoText(r));
        return;
    }
    inFlight_[cookie] = InFlight{item, std::move(keys), false};
}

void DesktopNotifier::onNotified(sd_bus_message* reply) {
    std::uint64_t cookie = 0;
    sd_bus_message_get_reply_cookie(reply, &cookie);
    auto it = inFlight_.find(cookie);
    if (it == inFlight_.end()) return;
    InFlight call = std::move(it->second);
    inFlight_.erase(it);
    if (isTimeout(reply)) {
        APPLOG_WARN(
            "desktop notifications: the service did not answer Notify for \"{}\" in time; it shows in the "
            "page only",
            call.item.identifier);
        return;
    }
    if (auto e = replyError(reply)) {
        APPLOG_WARN("desktop notifications: Notify for \"{}\" failed ({}); it shows in the page only",
                    call.item.identifier, *e);
        return;
    }
    std::uint32_t id = 0;
    if (sd_bus_message_read(reply, "u", &id) < 0 || id == 0) {
        APPLOG_WARN("desktop notifications: Notify for \"{}\" gave no id; it shows in the page only",
                    call.item.identifier);
        return;
    }
    if (call.withdrawn) {  // answered or replaced while on its way
        closeOnDesktop(id);
        return;
    }
    // An id the service hands out again belongs to the newer notification.
    if (auto old = byId_.find(id); old != byId_.end()) {
        // Example: id 7 stood for "a" and now arrives for "b". Without this, `shown_` would keep
        // "a" with id 7, and withdrawing "a" would close "b".
        shown_.erase(old->second);
        byId_.erase(old);
    }
    // The two maps mirror each other, identifier to id and id to identifier, and must change
    // together.
    shown_[call.item.identifier] = Shown{id, std::move(call.keys)};
    byId_[id] = call.item.identifier;
}

void DesktopNotifier::closeOnDesktop(std::uint32_t id) {
    sd_bus_message* m = nullptr;
    int r = sd_bus_message_new_method_call(bus_, &m, kServiceName, kObjectPath, kInterface, "CloseNotification");
    if (r >= 0) r = sd_bus_message_append(m, "u", id);
    if (r >= 0) r = sd_bus_call_async(bus_, nullptr, m, &Callbacks::closed, this, options_.callTimeout.count());
    sd_bus_message_unref(m);
    if (r < 0) APPLOG_WARN("desktop notifications: CloseNotification({}) could not be sent ({})", id, errnoText(r));
}

// An identifier can be waiting for the handshake, sent without an id so far, or shown. Each case
// is handled, so a withdrawal works at whatever stage the notification is.
void DesktopNotifier::close(const std::string& identifier) {
    waiting_.erase(
        std::remove_if(waiting_.begin(), waiting_.end(), [&](const Item& i) { return i.identifier == identifier; }),
        waiting_.end());
    for (auto& [cookie, call] : inFlight_)
        if (call.item.identifier == identifier) call.withdrawn = true;
    auto it = shown_.find(identifier);
    if (it == shown_.end() || !bus_) return;
    closeOnDesktop(it->second.id);
    byId_.erase(it->second.id);
    shown_.erase(it);
}

void DesktopNotifier::onSignal(sd_bus_message* m) {
    const char* sender = sd_bus_message_get_sender(m);
    if (sd_bus_message_is_signal(m, kBusName, "NameOwnerChanged")) {
        const char *name = nullptr, *before = nullptr, *after = nullptr;
        if (!sender || std::strcmp(sender, kBusName) != 0 ||
            sd_bus_message_read(m, "sss", &name, &before, &after) < 0 || std::strcmp(name, kServiceName) != 0)
            return;
        // Ids belong to the service that gave them; a new one asks again what it offers.
        APPLOG_INFO("desktop notifications: {} changed its owner (\"{}\" now)", kServiceName, after);
        forgetIds();
        // Empty when the service has left; the owner test below then ignores signals until a new
        // owner is known.
        owner_ = after;
        // A handshake under way is left alone, because its own first call may be what started the
        // service. A finished one is void, and the next notify starts it again.
        if (handshake_ == Handshake::done) handshake_ = Handshake::none;
        return;
    }
    // Signals carry the sender's unique name, so it is compared with the owner's unique name and
    // not with the well-known one.
    if (owner_.empty() || !sender || owner_ != sender) {
        APPLOG_DEBUG("desktop notifications: ignored a signal from \"{}\", which does not own {}", sender ? sender : "",
                     kServiceName);
        return;
    }
    if (sd_bus_message_is_signal(m, kInterface, "ActionInvoked")) {
        std::uint32_t id = 0;
        const char* key = nullptr;
        if (sd_bus_message_read(m, "us", &id, &key) < 0 || !key) return;
        actionInvoked(id, key);
    } else if (sd_bus_message_is_signal(m, kInterface, "NotificationClosed")) {
        std::uint32_t id = 0, reason = 0;
        if (sd_bus_message_read(m, "uu", &id, &reason) < 0) return;
        // Closing is no answer: the reminder stays in the page.
        if (auto it = byId_.find(id); it != byId_.end()) {
            shown_.erase(it->second);
            byId_.erase(it);
        }
    }
}

void DesktopNotifier::actionInvoked(std::uint32_t id, const std::string& key) {
    auto it = byId_.find(id);
    if (it == byId_.end()) {
        APPLOG_DEBUG("desktop notifications: an action for the unknown id {}", id);
        return;
    }
    const std::string identifier = it->second;
    Shown& shown = shown_[identifier];
    if (!shown.keys.count(key)) {
        APPLOG_DEBUG("desktop notifications: \"{}\" is no action offered with \"{}\"", key, identifier);
        return;
    }
    const std::string action = key == kDefaultKey ? std::string(ui::notification_action::kDefault) : key;
    // This copy is answered: the centre's withdrawal that follows finds nothing left to close.
    shown_.erase(identifier);
    byId_.erase(it);
    // The answer is handed to the main queue, and the center is held weakly, so one that arrives
    // after the center has gone does nothing. The identifier and action travel as copies.
    rt::MainQueue::shared().postFromAnyThread([center = center_, identifier, action] {
        if (auto c = center.lock()) c->respond(identifier, action);
    });
}

void DesktopNotifier::forgetIds() {
    shown_.clear();
    byId_.clear();
    // Answers still on the way may carry ids of the former service, so they must not be entered as
    // shown.
    for (auto& [cookie, call] : inFlight_) call.withdrawn = true;
}

// Can be called from inside an sd-bus callback, so it does not free the bus itself but asks for
// the drop; freeing it there would pull it away under sd_bus_process.
void DesktopNotifier::fail(const std::string& why) {
    // The first failure after a success is logged as information and repeats as debug, so retries
    // do not fill the log; onOwner resets the flag.
    if (offLogged_)
        APPLOG_DEBUG("desktop notifications: still off: {}", why);
    else
        APPLOG_INFO("desktop notifications: off, reminders show in the page only: {}", why);
    offLogged_ = true;
    for (const auto& item : waiting_)
        APPLOG_DEBUG("desktop notifications: \"{}\" shows in the page only", item.identifier);
    waiting_.clear();
    {
        std::lock_guard lock(mutex_);
        state_ = State::off;
    }
    dropBus_ = true;  // after the callback that failed has returned
}

// Belongs to the bus thread and must not run inside a callback. It works without a bus as well, so
// it also serves as a plain reset.
void DesktopNotifier::dropBus() {
    dropBus_ = false;
    handshake_ = Handshake::none;
    capabilities_.clear();
    owner_.clear();
    inFlight_.clear();
    shown_.clear();
    byId_.clear();
    if (bus_) bus_ = sd_bus_close_unref(bus_);
}

}  // namespace plat::services
