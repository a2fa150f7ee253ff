/*
 * Keeps reminders in a JSON file and moves each from pending to delivered when its minute comes.
 * One main-queue timer waits for the earliest pending request; when it fires, the due ones are
 * stored as delivered and then presented, after asking the delegate if the app is active. An
 * answer takes the delivered entry out, withdraws it from the presenters and goes on to the
 * delegate. One mutex guards the lists, the status and the timer; it is released before delegates,
 * presenters and the removal of attachments run, since these may need it again.
 */
#include "platform/services/notifications/user_notification_center.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <set>
#include <system_error>
#include <typeinfo>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/runtime/invariant.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/operation_queue.h"
#include "platform/runtime/paths.h"
#include "platform/services/notifications/notification_texts.h"
#include "platform/text/date_formatter.h"
#include "platform/text/environment.h"
#include "platform/ui/application.h"

namespace plat::services {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kNotAllowed = "notifications are not allowed";

// These names are what save() writes and load() looks for, so renaming one makes existing files
// count as damaged.
const char* statusName(AuthorizationStatus s) {
    switch (s) {
        case AuthorizationStatus::notDetermined: return "notDetermined";
        case AuthorizationStatus::denied: return "denied";
        case AuthorizationStatus::authorized: return "authorized";
        case AuthorizationStatus::provisional: return "provisional";
        case AuthorizationStatus::ephemeral: return "ephemeral";
    }
    return "notDetermined";
}

// Tries statusName() on each listed status, so the two directions cannot drift apart. A new status
// has to join this list too, or a file that holds it is refused on load.
std::optional<AuthorizationStatus> statusNamed(const std::string& name) {
    for (auto s : {AuthorizationStatus::notDetermined, AuthorizationStatus::denied, AuthorizationStatus::authorized,
                   AuthorizationStatus::provisional, AuthorizationStatus::ephemeral})
        if (name == statusName(s)) return s;
    return std::nullopt;
}

// An undecided status does not allow delivery: a request may be added before the question is
// answered, but if it comes due first, onTimer() drops it.
bool allowsDelivery(AuthorizationStatus s) {
    return s == AuthorizationStatus::authorized || s == AuthorizationStatus::provisional ||
           s == AuthorizationStatus::ephemeral;
}

// A user-info value the centre keeps: text, a whole number, a real number or a Boolean.
std::optional<std::any> keptValue(const std::any& v) {
    // The types are matched exactly and brought down to four: text, bool, long long and double.
    // userInfoJson() and requestFrom() handle the same four, so a value has the same type before
    // and after a restart. A type not listed here, such as short or unsigned long, gives nullopt
    // and add() drops the entry.
    const std::type_info& t = v.type();
    if (t == typeid(std::string)) return v;
    if (t == typeid(const char*)) {
        // A null pointer must not reach the std::string constructor, so it counts as a value that
        // cannot be kept.
        const char* s = std::any_cast<const char*>(v);
        return s ? std::optional<std::any>(std::string(s)) : std::nullopt;
    }
    if (t == typeid(std::string_view)) return std::string(std::any_cast<std::string_view>(v));
    if (t == typeid(bool)) return v;
    if (t == typeid(int)) return static_cast<long long>(std::any_cast<int>(v));
    if (t == typeid(long)) return static_cast<long long>(std::any_cast<long>(v));
    if (t == typeid(long long)) return v;
    if (t == typeid(unsigned)) return static_cast<long long>(std::any_cast<unsigned>(v));
    if (t == typeid(double) || t == typeid(float)) {
        double d = t == typeid(double) ? std::any_cast<double>(v) : std::any_cast<float>(v);
        // JSON has no form for NaN or infinity. The library would write null, and requestFrom()
        // would then refuse the whole file.
        return std::isfinite(d) ? std::optional<std::any>(d) : std::nullopt;
    }
    return std::nullopt;
}

// Expects values that have been through keptValue(); a value of any other type is left out without
// a word.
json userInfoJson(const rt::UserInfo& info) {
    json out = json::object();
    for (const auto& [k, v] : info) {
        if (v.type() == typeid(std::string))
            out[k] = std::any_cast<std::string>(v);
        else if (v.type() == typeid(bool))
            out[k] = std::any_cast<bool>(v);
        else if (v.type() == typeid(long long))
            out[k] = std::any_cast<long long>(v);
        else if (v.type() == typeid(double))
            out[k] = std::any_cast<double>(v);
    }
    return out;
}

// The body and the badge are written only when set, and requestFrom() treats just these two as
// optional. The other keys must be present, so a key added here as required makes older files
// unreadable unless the reader allows for its absence.
json requestJson(const NotificationRequest& r) {
    json j;
    j["identifier"] = r.identifier;
    j["title"] = r.content.title;
    if (r.content.body) j["body"] = *r.content.body;
    j["userInfo"] = userInfoJson(r.content.userInfo);
    j["category"] = r.content.categoryIdentifier;
    json attachments = json::array();
    for (const auto& a : r.content.attachments)
        attachments.push_back({{"identifier", a.identifier}, {"path", a.url.string()}});
    j["attachments"] = std::move(attachments);
    j["sound"] = r.content.sound;
    if (r.content.badge) j["badge"] = *r.content.badge;
    const CalendarTrigger& t = r.trigger;
    j["trigger"] = {{"year", t.year}, {"month", t.month}, {"day", t.day}, {"hour", t.hour}, {"minute", t.minute}};
    return j;
}

// A field that is missing or of the wrong kind makes the whole file damaged.
struct Damaged : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The result points into `j`, so the document has to outlive it. load() keeps the parsed document
// until everything has been copied out.
const json& member(const json& j, const char* key) {
    if (!j.is_object() || !j.contains(key)) throw Damaged(std::string("no \"") + key + "\"");
    return j.at(key);
}

std::string textOf(const json& j, const char* key) {
    const json& v = member(j, key);
    if (!v.is_string()) throw Damaged(std::string("\"") + key + "\" is no text");
    return v.get<std::string>();
}

int intOf(const json& j, const char* key) {
    const json& v = member(j, key);
    // The parser tells 5 from 5.0: a number with a fraction or an exponent is a real number and is
    // refused here.
    if (!v.is_number_integer()) throw Damaged(std::string("\"") + key + "\" is no whole number");
    long long n = v.get<long long>();
    if (n < -100000 || n > 100000) throw Damaged(std::string("\"") + key + "\" is out of range");
    return static_cast<int>(n);
}

bool boolOf(const json& j, const char* key) {
    const json& v = member(j, key);
    if (!v.is_boolean()) throw Damaged(std::string("\"") + key + "\" is no Boolean");
    return v.get<bool>();
}

// The reverse of requestJson(). The first field that does not fit throws Damaged, which load()
// turns into setting the whole file aside, so no request is ever restored in part.
NotificationRequest requestFrom(const json& j) {
    NotificationRequest r;
    r.identifier = textOf(j, "identifier");
    if (r.identifier.empty()) throw Damaged("an empty identifier");
    r.content.title = textOf(j, "title");
    if (j.contains("body")) r.content.body = textOf(j, "body");
    const json& info = member(j, "userInfo");
    if (!info.is_object()) throw Damaged("\"userInfo\" is no object");
    for (auto it = info.begin(); it != info.end(); ++it) {
        const json& v = it.value();
        if (v.is_string())
            r.content.userInfo[it.key()] = v.get<std::string>();
        else if (v.is_boolean())
            r.content.userInfo[it.key()] = v.get<bool>();
        else if (v.is_number_integer())
            r.content.userInfo[it.key()] = v.get<long long>();
        else if (v.is_number_float())
            r.content.userInfo[it.key()] = v.get<double>();
        else
            throw Damaged("a user-info value is neither text, number nor Boolean");
    }
    r.content.categoryIdentifier = textOf(j, "category");
    const json& attachments = member(j, "attachments");
    if (!attachments.is_array()) throw Damaged("\"attachments\" is no list");
    for (const json& a : attachments)
        r.content.attachments.push_back({textOf(a, "identifier"), fs::path(textOf(a, "path"))});
    r.content.sound = boolOf(j, "sound");
    if (j.contains("badge")) r.content.badge = intOf(j, "badge");
    const json& t = member(j, "trigger");
    r.trigger = {intOf(t, "year"), intOf(t, "month"), intOf(t, "day"), intOf(t, "hour"), intOf(t, "minute")};
    // The same test as in add(), so the scheduler only sees triggers that passed it, wherever they
    // came from.
    if (!r.trigger.isValid()) throw Damaged("a trigger that names no minute");
    return r;
}

// "20261214-221530": when a damaged file was put aside.
std::string stamp(text::Date now) {
    // The time is written in UTC, so the name does not depend on the zone. Its 15 characters and
    // the terminator fit the buffer.
    std::time_t t = static_cast<std::time_t>(std::floor(now));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

// Compares whole path components, not characters: "/a/library/x" is not inside "/a/lib", because
// "library" differs from "lib". The folder itself does not count as inside: for "/a/lib" in
// "/a/lib" nothing is left of the inner path after the loop, so the answer is false.
bool isInside(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // a trailing separator
        if (i == inner.end() || *i != *o) return false;
    }
    return i != inner.end();
}

// Resolves links and dots as far as the path exists, so that two spellings of one place compare
// equal. When the file system reports an error, only the text of the path is tidied.
fs::path normalised(const fs::path& p) {
    std::error_code ec;
    fs::path n = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : n;
}

// Hooks of the page and the Host: forward to the centre while it lives.
class Hooks : public ui::NotificationHooks {
public:
    // Holds the centre weakly, because the user interface owns the hooks and must not keep the
    // centre alive through them. Each call locks the pointer for its own duration; once the centre
    // is gone, answers return false and the scene is empty.
    explicit Hooks(std::weak_ptr<UserNotificationCenter> center) : center_(std::move(center)) {}
    bool answerPermission(bool granted) override {
        auto c = center_.lock();
        return c && c->answerPermission(granted);
    }
    bool respond(const std::string& identifier, const std::string& action) override {
        auto c = center_.lock();
        return c && c->respond(identifier, action);
    }
    ui::NotificationScene scene() const override {
        auto c = center_.lock();
        return c ? c->scene() : ui::NotificationScene{};
    }
    // Lets resetCurrent() recognise its own hooks before it removes them.
    bool isFor(const UserNotificationCenter* c) const { return center_.lock().get() == c; }

private:
    std::weak_ptr<UserNotificationCenter> center_;
};

std::mutex g_currentMutex;
std::shared_ptr<UserNotificationCenter> g_current;

}  // namespace

std::string NotificationSettings::description() const {
    return std::string("<NotificationSettings authorizationStatus: ") + statusName(authorizationStatus) + ">";
}

// ---------- making ----------

std::shared_ptr<UserNotificationCenter> UserNotificationCenter::current() {
    // The lock is held over the whole first use, so two threads asking at once cannot both load
    // the file. Only this shared centre installs the page's hooks; one obtained from make()
    // directly leaves them alone.
    std::lock_guard lock(g_currentMutex);
    if (!g_current) {
        rt::paths::ensureCreated();
        g_current = make(rt::paths::library() / kFileName);
        g_current->installHooks();
    }
    return g_current;
}

void UserNotificationCenter::resetCurrent() {
    // The centre is moved out under the lock but released at the end of the function, after the
    // lock is gone. Its destructor waits for queued completions, and one that called current()
    // meanwhile would otherwise block for good.
    std::shared_ptr<UserNotificationCenter> old;
    {
        std::lock_guard lock(g_currentMutex);
        old = std::move(g_current);
    }
    // Hooks that belong to another centre, or to none of ours, stay installed.
    if (auto hooks = std::dynamic_pointer_cast<Hooks>(ui::notificationHooks()); hooks && old && hooks->isFor(old.get()))
        ui::setNotificationHooks(nullptr);
}

std::shared_ptr<UserNotificationCenter> UserNotificationCenter::make(fs::path file) {
    std::shared_ptr<UserNotificationCenter> center(new UserNotificationCenter(std::move(file)));
    // Loading and planning happen here and not in the constructor, because plan() needs
    // weak_from_this(), which is empty until a shared_ptr owns the object. A request that came due
    // while the app was not running gets a wait of zero and is handled as soon as the main loop
    // turns.
    center->load();
    std::lock_guard lock(center->mutex_);
    center->plan();
    return center;
}

UserNotificationCenter::UserNotificationCenter(fs::path file)
    : file_(std::move(file)), queue_(std::make_unique<rt::OperationQueue>(1)) {}

UserNotificationCenter::~UserNotificationCenter() {
    // The timer goes first so that no new work starts; then the completions already queued are
    // allowed to finish.
    if (timer_) timer_->cancel();
    queue_->waitUntilAllOperationsAreFinished();
}

void UserNotificationCenter::installHooks() { ui::setNotificationHooks(std::make_shared<Hooks>(weak_from_this())); }

void UserNotificationCenter::setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate) {
    std::lock_guard lock(mutex_);
    // The centre does not own the delegate. Whoever sets it has to keep it alive, and once it is
    // gone the centre behaves as if none were set.
    delegate_ = std::move(delegate);
}

std::shared_ptr<UserNotificationCenterDelegate> UserNotificationCenter::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void UserNotificationCenter::setNotificationCategories(std::vector<NotificationCategory> categories) {
    std::lock_guard lock(mutex_);
    categories_ = std::move(categories);
}

std::vector<NotificationCategory> UserNotificationCenter::notificationCategories() const {
    std::lock_guard lock(mutex_);
    return categories_;
}

// The caller holds the mutex, and the pointer is good only that long, since
// setNotificationCategories() replaces the whole vector. Of two categories with the same
// identifier the first wins.
const NotificationCategory* UserNotificationCenter::categoryLocked(const std::string& identifier) const {
    for (const auto& c : categories_)
        if (c.identifier == identifier) return &c;
    return nullptr;
}

// ---------- the file ----------

void UserNotificationCenter::load() {
    std::error_code ec;
    // No file is the normal first start: the lists stay empty, the status keeps its initial value
    // and nothing is logged.
    if (!fs::exists(file_, ec)) return;
    std::string bytes;
    std::string why;
    try {
        if (!rt::paths::readFile(file_, bytes)) throw Damaged("it cannot be read");
        // Exceptions are turned off for parsing, so broken text comes back as a discarded value
        // and gets our own wording in the log.
        json j = json::parse(bytes, nullptr, false);
        if (j.is_discarded()) throw Damaged("it is not JSON");
        auto status = statusNamed(textOf(j, "authorization"));
        if (!status) throw Damaged("an unknown authorisation");
        // Everything is read into locals first and moved into the members at the end, so a fault
        // in the last entry leaves none of the earlier ones behind.
        std::vector<Pending> pending;
        std::vector<Delivered> delivered;
        const json& p = member(j, "pending");
        const json& d = member(j, "delivered");
        if (!p.is_array() || !d.is_array()) throw Damaged("\"pending\" or \"delivered\" is no list");
        // The zero is a placeholder for the order number, which is given out below once the whole
        // file has proved readable.
        for (const json& e : p) pending.push_back({requestFrom(member(e, "request")), boolOf(e, "neverFires"), 0});
        for (const json& e : d) {
            const json& date = member(e, "date");
            if (!date.is_number() || !std::isfinite(date.get<double>())) throw Damaged("a delivery date is no number");
            // Banners are of the moment: after a restart the strip alone lists what is unanswered.
            delivered.push_back({{date.get<double>(), requestFrom(member(e, "request"))}, false});
        }
        // The list runs from newest to oldest, so cutting its tail drops the oldest.
        if (delivered.size() > kMaxDelivered) delivered.resize(kMaxDelivered);
        std::lock_guard lock(mutex_);
        status_ = *status;
        pending_ = std::move(pending);
        // Order numbers are not saved. Counting through the list in file order restores the
        // sequence of adding, which decides between requests due at the same moment.
        for (auto& e : pending_) e.order = nextOrder_++;
        delivered_ = std::move(delivered);
        return;
    } catch (const Damaged& d) {
        why = d.what();
    } catch (const json::exception& e) {
        why = e.what();
    }
    fs::path aside = file_;
    // The suffix is appended to the file's name, so "x.json" becomes
    // "x.json.damaged-20261214-221530" in the same folder, and the move is a plain rename.
    aside += ".damaged-" + stamp(text::Environment::now());
    fs::rename(file_, aside, ec);
    if (ec)
        APPLOG_ERROR("notifications: {} is damaged ({}) and could not be put aside: {}; starting empty without saving",
                     file_.string(), why, ec.message());
    else
        APPLOG_ERROR("notifications: {} is damaged ({}); put aside as {}, starting empty", file_.string(), why,
                     aside.string());
    // The damaged file is still in its place, and saving would overwrite the only copy. From here
    // on save() refuses for as long as this centre lives, and changes are held in memory alone.
    if (ec) saveBlocked_ = true;
}

// Writes the complete state each time; the caller holds the mutex. A failure is logged and
// returned but undoes nothing: the change in memory stands, and the next successful save includes
// it.
bool UserNotificationCenter::save() {
    if (saveBlocked_) return false;
    json j;
    j["version"] = 1;
    j["authorization"] = statusName(status_);
    json pending = json::array();
    for (const auto& p : pending_)
        pending.push_back({{"request", requestJson(p.request)}, {"neverFires", p.neverFires}});
    json delivered = json::array();
    for (const auto& d : delivered_)
        delivered.push_back({{"date", d.notification.date}, {"request", requestJson(d.notification.request)}});
    j["pending"] = std::move(pending);
    j["delivered"] = std::move(delivered);
    std::error_code ec;
    // The error is not looked at here, because without the folder the write below fails and
    // reports it.
    fs::create_directories(file_.parent_path(), ec);
    // Mode 0600 leaves the file readable and writable by its owner alone, since it holds the texts
    // of the person's reminders.
    if (!rt::paths::writeFileAtomically(file_, j.dump(1), 0600)) {
        APPLOG_ERROR("notifications: {} could not be written; the change holds only while the app runs",
                     file_.string());
        return false;
    }
    return true;
}

// ---------- the queue ----------

void UserNotificationCenter::onQueue(Completion work) {
    // Callers may pass no completion. One that is given runs from the queue without the centre's
    // mutex, so it may call the centre again.
    if (!work) return;
    queue_->addOperation([work = std::move(work)] { work(); });
}

void UserNotificationCenter::waitUntilIdle() { queue_->waitUntilAllOperationsAreFinished(); }

// ---------- permission ----------

NotificationSettings UserNotificationCenter::settings() const {
    std::lock_guard lock(mutex_);
    return {status_};
}

void UserNotificationCenter::getNotificationSettings(std::function<void(NotificationSettings)> completion) {
    // The status is read at the time of the call, not when the completion runs, so a change in
    // between is not reported.
    NotificationSettings s = settings();
    if (completion) onQueue([completion = std::move(completion), s] { completion(s); });
}

// The first caller while the status is undecided opens the question; later ones join the waiting
// list, and one answer serves them all. Once the status is decided, the completion gets the stored
// result and no question appears. The options are not used.
void UserNotificationCenter::requestAuthorization(
    unsigned, std::function<void(bool granted, std::optional<NotificationError>)> completion) {
    bool opened = false;
    {
        std::lock_guard lock(mutex_);
        if (status_ == AuthorizationStatus::notDetermined) {
            // True only for the call that raised the question, so callers who join later do not
            // wake the main loop again.
            opened = !prompt_;
            prompt_ = true;
            waiting_.push_back(std::move(completion));
        } else {
            bool granted = allowsDelivery(status_);
            if (completion)
                onQueue([completion = std::move(completion), granted] { completion(granted, std::nullopt); });
            return;
        }
    }
    // A turn of the main loop lets the page see the question, whoever asked.
    if (opened) rt::MainQueue::shared().async([] {});
}

bool UserNotificationCenter::isPermissionQuestionShown() const {
    std::lock_guard lock(mutex_);
    return prompt_;
}

// Returns false when no question is open, so a second click on the same question changes nothing.
bool UserNotificationCenter::answerPermission(bool granted) {
    KIT_ASSERT_MAIN_THREAD();
    std::vector<std::function<void(bool, std::optional<NotificationError>)>> waiting;
    {
        std::lock_guard lock(mutex_);
        if (!prompt_) return false;
        prompt_ = false;
        // Requests already pending stay in the list after a refusal; onTimer() drops each one when
        // it comes due.
        status_ = granted ? AuthorizationStatus::authorized : AuthorizationStatus::denied;
        waiting.swap(waiting_);
        save();
    }
    APPLOG_INFO("notifications: the person {} notifications", granted ? "allowed" : "did not allow");
    for (auto& w : waiting)
        if (w) onQueue([w = std::move(w), granted] { w(granted, std::nullopt); });
    // The completions have run by the time this returns, so the caller sees their effects. As the
    // main thread is blocked here, a completion must not wait for it.
    waitUntilIdle();
    return true;
}

// ---------- requests ----------

void UserNotificationCenter::add(NotificationRequest request,
                                 std::function<void(std::optional<NotificationError>)> completion) {
    // Moves the completion out, so it can answer only once; each path through the function calls
    // it a single time.
    auto answer = [this, &completion](std::optional<NotificationError> error) {
        if (completion) onQueue([completion = std::move(completion), error] { completion(error); });
    };
    if (request.identifier.empty()) {
        answer(NotificationError{NotificationError::Code::invalidRequest, "the request needs an identifier"});
        return;
    }
    if (!request.trigger.isValid()) {
        answer(NotificationError{NotificationError::Code::invalidRequest, "the trigger names no minute of a day"});
        return;
    }
    const fs::path root = normalised(file_.parent_path());
    for (auto& a : request.content.attachments) {
        std::error_code ec;
        fs::path path = normalised(a.url);
        // The attachment's folder has to lie strictly below the root, because releaseAttachments()
        // later deletes that whole folder. With the root "/data/lib", "/data/lib/a/pic.png"
        // passes. "/data/lib/pic.png" is refused: its folder is the root itself, and releasing it
        // would remove everything there.
        if (!fs::is_regular_file(path, ec) || !isInside(path.parent_path(), root)) {
            APPLOG_WARN("notifications: the attachment {} of \"{}\" is no file in a folder of its own under {}",
                        a.url.string(), request.identifier, root.string());
            answer(NotificationError{NotificationError::Code::invalidAttachment,
                                     "an attachment is no file in a folder of its own under the library folder"});
            return;
        }
        // The normalised path is what gets stored and saved. releaseAttachments() takes the parent
        // of stored paths as they stand and compares it with a normalised folder, so another
        // spelling would hide that the folder is in use.
        a.url = path;
    }
    rt::UserInfo kept;
    for (const auto& [key, value] : request.content.userInfo) {
        if (auto v = keptValue(value)) {
            kept.emplace(key, std::move(*v));
        } else {
            APPLOG_WARN(
                "notifications: dropped the user-info value under \"{}\" of \"{}\": neither text, a number "
                "nor a Boolean",
                key, request.identifier);
        }
    }
    request.content.userInfo = std::move(kept);

    std::vector<NotificationAttachment> released;
    std::optional<NotificationError> error;
    {
        std::lock_guard lock(mutex_);
        // The status is read under the same lock that covers the insertion, so an answer to the
        // question cannot fall between the two. An undecided status is accepted.
        if (status_ == AuthorizationStatus::denied) {
            error = NotificationError{NotificationError::Code::notAllowed, kNotAllowed};
            // A refused request gives up its attachments just as a removed one does.
            released = request.content.attachments;
        } else {
            // A request replaces the pending one with the same identifier. The old attachments are
            // only noted here and released after the new request is in the list, so a folder that
            // both use survives.
            auto same = std::find_if(pending_.begin(), pending_.end(),
                                     [&](const Pending& p) { return p.request.identifier == request.identifier; });
            if (same != pending_.end()) {
                released = same->request.content.attachments;
                pending_.erase(same);
            }
            auto at = request.trigger.nextTriggerDate();
            // Decided once, now, and saved with the request. A request that was still ahead when
            // added keeps false, so if its minute passes while the app is closed it is delivered
            // at the next start. A date equal to now counts as past.
            bool neverFires = !at || *at <= text::Environment::now();
            if (neverFires)
                APPLOG_INFO("notifications: \"{}\" is due at a minute already past; it stays pending and never fires",
                            request.identifier);
            pending_.push_back({std::move(request), neverFires, nextOrder_++});
            save();
            plan();
        }
    }
    releaseAttachments(released);
    answer(error);
}

void UserNotificationCenter::removePendingNotificationRequests(const std::vector<std::string>& identifiers) {
    std::vector<NotificationAttachment> released;
    {
        std::lock_guard lock(mutex_);
        // Partitioning keeps the removed requests intact behind `gone`, where their attachments
        // can still be read; std::remove_if would leave unspecified values there. The remaining
        // requests keep their order.
        auto gone = std::stable_partition(pending_.begin(), pending_.end(), [&](const Pending& p) {
            return std::find(identifiers.begin(), identifiers.end(), p.request.identifier) == identifiers.end();
        });
        // Unknown identifiers are ignored, and when none matches, the file and the timer are left
        // as they are.
        if (gone == pending_.end()) return;
        for (auto it = gone; it != pending_.end(); ++it)
            released.insert(released.end(), it->request.content.attachments.begin(),
                            it->request.content.attachments.end());
        pending_.erase(gone, pending_.end());
        save();
        plan();
    }
    releaseAttachments(released);
}

std::vector<NotificationRequest> UserNotificationCenter::pendingNotificationRequests() const {
    std::lock_guard lock(mutex_);
    std::vector<NotificationRequest> out;
    for (const auto& p : pending_) out.push_back(p.request);
    return out;
}

std::vector<Notification> UserNotificationCenter::deliveredNotifications() const {
    std::lock_guard lock(mutex_);
    std::vector<Notification> out;
    for (const auto& d : delivered_) out.push_back(d.notification);
    return out;
}

// ---------- the scheduler ----------

void UserNotificationCenter::plan() {
    // The caller holds the mutex. The old timer is always cancelled first, so at most one is armed
    // however often the list changes.
    if (timer_) timer_->cancel();
    timer_.reset();
    std::optional<text::Date> earliest;
    for (const auto& p : pending_) {
        if (p.neverFires) continue;
        auto at = p.request.trigger.nextTriggerDate();
        if (at && (!earliest || *at < *earliest)) earliest = at;
    }
    if (!earliest) return;
    // A date already past gives a wait of zero instead of a negative one. A distant date is cut to
    // kMaxWait: the timer then fires early, onTimer() finds nothing due and plans again, which
    // also picks up a clock that was changed meanwhile.
    double wait = std::clamp(*earliest - text::Environment::now(), 0.0, kMaxWait);
    // The timer must not keep the centre alive, so it holds a weak pointer.
    std::weak_ptr<UserNotificationCenter> weak = weak_from_this();
    timer_ = rt::MainQueue::shared().afterCancellable(wait, [weak] {
        if (auto self = weak.lock()) self->onTimer();
    });
}

void UserNotificationCenter::onTimer() {
    std::vector<Pending> due;
    bool allowed = false;
    {
        std::lock_guard lock(mutex_);
        const text::Date now = text::Environment::now();
        std::vector<std::pair<text::Date, Pending>> found;
        // Requests to keep move to the front and due ones to the back. Those that never fire are
        // kept, so they remain visible as pending until removed or replaced.
        auto keep = std::stable_partition(pending_.begin(), pending_.end(), [&](const Pending& p) {
            if (p.neverFires) return true;
            auto at = p.request.trigger.nextTriggerDate();
            return !(at && *at <= now);
        });
        for (auto it = keep; it != pending_.end(); ++it)
            found.emplace_back(*it->request.trigger.nextTriggerDate(), std::move(*it));
        pending_.erase(keep, pending_.end());
        // Sorted by due date, then by order of adding. With A due 9:00 as number 5, B due 9:00 as
        // number 3 and C due 8:59 as number 9, the result is C, B, A.
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first < b.first : a.second.order < b.second.order;
        });
        for (auto& f : found) due.push_back(std::move(f.second));
        allowed = allowsDelivery(status_);
        // The dropped requests are saved as gone here because deliver() is not reached for them.
        // When delivery is allowed nothing is written yet: deliver() saves once the requests are
        // in the delivered list.
        if (!due.empty() && !allowed) {
            for (const auto& p : due)
                APPLOG_INFO("notifications: \"{}\" came due, but notifications are not allowed; dropped",
                            p.request.identifier);
            save();
        }
        // Arms the timer for what is left, and also after an early wake-up that found nothing due.
        plan();
    }
    if (due.empty()) return;
    if (!allowed) {
        for (const auto& p : due) releaseAttachments(p.request.content.attachments);
        return;
    }
    deliver(std::move(due));
}

// ---------- delivery ----------

void UserNotificationCenter::deliver(std::vector<Pending> due) {
    std::vector<Delivered> dropped;
    std::vector<Notification> arrived;
    std::shared_ptr<UserNotificationCenterDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        const text::Date now = text::Environment::now();
        for (auto& p : due) {
            // The date is the moment of delivery, not the minute that was asked for, so an overdue
            // reminder shows when it actually appeared. All of one batch share it.
            Notification n{now, std::move(p.request)};
            // A newer delivery of an identifier takes the place of the older one.
            auto same = std::find_if(delivered_.begin(), delivered_.end(), [&](const Delivered& d) {
                return d.notification.request.identifier == n.request.identifier;
            });
            if (same != delivered_.end()) {
                dropped.push_back(std::move(*same));
                delivered_.erase(same);
            }
            // Putting each one in front keeps the list newest first, which the limit below and the
            // one in load() rely on.
            delivered_.insert(delivered_.begin(), Delivered{n, false});
            arrived.push_back(std::move(n));
        }
        while (delivered_.size() > kMaxDelivered) {
            dropped.push_back(std::move(delivered_.back()));
            delivered_.pop_back();
        }
        save();
        delegate = delegate_.lock();
    }
    // Has to come before presenting. withdraw() knows only the identifier, so withdrawing a
    // replaced delivery later would take down the new one that bears the same identifier.
    dropDelivered(std::move(dropped));

    const bool active = ui::Application::shared().applicationState() == ui::ApplicationState::active;
    for (const auto& n : arrived) {
        APPLOG_INFO("notifications: delivered \"{}\"", n.request.identifier);
        if (!active) {
            // While the app is not active the delegate is not asked, and the banner goes to the
            // presenters at once.
            present(n, presentation_option::kBadge | presentation_option::kSound | presentation_option::kBanner);
        } else if (!delegate) {
            // With the app active and no delegate to decide, there is no banner and no badge; the
            // reminder is simply in the list.
            present(n, 0);
        } else {
            std::weak_ptr<UserNotificationCenter> weak = weak_from_this();
            // A delegate might call the completion twice. The flag is shared by all copies of the
            // function, and only the first call gets through.
            auto once = std::make_shared<std::atomic<bool>>(false);
            delegate->willPresent(*this, n, [weak, once, n](unsigned options) {
                if (once->exchange(true)) return;
                auto apply = [weak, n, options] {
                    if (auto self = weak.lock()) self->present(n, options);
                };
                // The delegate may answer from any thread, but the badge and the presenters belong
                // to the main thread.
                if (rt::MainQueue::isMainThread())
                    apply();
                else
                    rt::MainQueue::shared().async(apply);
            });
        }
    }
}

void UserNotificationCenter::present(const Notification& n, unsigned options) {
    std::optional<long> badge;
    std::optional<NotificationCategory> category;
    {
        std::lock_guard lock(mutex_);
        // Only while this very delivery is still there (not answered, dropped or replaced).
        auto it = std::find_if(delivered_.begin(), delivered_.end(), [&](const Delivered& d) {
            // The date is compared too, because a late answer from the delegate may find a newer
            // delivery under the same identifier.
            return d.notification.request.identifier == n.request.identifier && d.notification.date == n.date;
        });
        if (it == delivered_.end()) return;
        // A request without a badge leaves the number on the icon as it is.
        if (options & presentation_option::kBadge) badge = it->notification.request.content.badge;
        if (options & presentation_option::kBanner) {
            it->banner = true;
            // Copied, because the presenters below run without the mutex, and the pointer would
            // not be protected there.
            if (auto c = categoryLocked(n.request.content.categoryIdentifier)) category = *c;
        }
    }
    if (badge) ui::Application::shared().setIconBadgeNumber(*badge);
    if (!(options & presentation_option::kBanner)) return;
    // Loops over a copy, so a presenter that adds another one during the call does not disturb the
    // loop.
    for (const auto& weak : std::vector(presenters_))
        if (auto p = weak.lock()) p->present(n, category ? &*category : nullptr);
}

// Call without the mutex and after the entries have left delivered_; otherwise their attachment
// folders would still count as in use and stay.
void UserNotificationCenter::dropDelivered(std::vector<Delivered> dropped) {
    for (const auto& d : dropped) {
        for (const auto& weak : std::vector(presenters_))
            if (auto p = weak.lock()) p->withdraw(d.notification.request.identifier);
        releaseAttachments(d.notification.request.content.attachments);
    }
}

void UserNotificationCenter::addPresenter(std::weak_ptr<NotificationPresenter> presenter) {
    // presenters_ has no lock of its own; keeping to the main thread is what protects it.
    // Presenters that have gone are cleared out here and merely skipped elsewhere.
    KIT_ASSERT_MAIN_THREAD();
    presenters_.erase(std::remove_if(presenters_.begin(), presenters_.end(), [](const auto& w) { return w.expired(); }),
                      presenters_.end());
    presenters_.push_back(std::move(presenter));
}

// ---------- answers ----------

bool UserNotificationCenter::respond(const std::string& identifier, const std::string& action) {
    KIT_ASSERT_MAIN_THREAD();
    Notification answered;
    bool report = false;
    std::shared_ptr<UserNotificationCenterDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        // The entry is found and removed under one lock, so when the page and the desktop both
        // answer, the second finds nothing and gets false.
        auto it = std::find_if(delivered_.begin(), delivered_.end(),
                               [&](const Delivered& d) { return d.notification.request.identifier == identifier; });
        if (it == delivered_.end()) {
            APPLOG_DEBUG("notifications: an answer for \"{}\", which is not delivered or already answered", identifier);
            return false;
        }
        const NotificationCategory* category = categoryLocked(it->notification.request.content.categoryIdentifier);
        // The click on the reminder itself and its dismissal are valid without a category; any
        // other action has to be listed in the one the request names.
        bool known = action == ui::notification_action::kDefault || action == ui::notification_action::kDismiss;
        if (!known && category)
            known = std::any_of(category->actions.begin(), category->actions.end(),
                                [&](const NotificationAction& a) { return a.identifier == action; });
        if (!known) {
            APPLOG_DEBUG("notifications: the answer \"{}\" is no action of \"{}\"", action, identifier);
            return false;
        }
        // A plain dismissal is reported only if the category asks for it. A click or a button is
        // always reported.
        report = action != ui::notification_action::kDismiss ||
                 (category && (category->options & category_option::kCustomDismissAction));
        answered = std::move(it->notification);
        delivered_.erase(it);
        save();
        delegate = delegate_.lock();
    }
    for (const auto& weak : std::vector(presenters_))
        if (auto p = weak.lock()) p->withdraw(identifier);

    // Copied before the notification is moved into the response, since the release may happen much
    // later.
    auto attachments = answered.request.content.attachments;
    if (!report || !delegate) {
        releaseAttachments(attachments);
        return true;
    }
    std::weak_ptr<UserNotificationCenter> weak = weak_from_this();
    auto once = std::make_shared<std::atomic<bool>>(false);
    // The delegate may still want to read the attached files, so they are released when it reports
    // that it is done, not before. The release itself takes the mutex and is not tied to the main
    // thread.
    delegate->didReceive(*this, NotificationResponse{std::move(answered), action}, [weak, once, attachments] {
        if (once->exchange(true)) return;
        if (auto self = weak.lock()) self->releaseAttachments(attachments);
    });
    return true;
}

// ---------- attachments ----------

void UserNotificationCenter::releaseAttachments(const std::vector<NotificationAttachment>& attachments) {
    if (attachments.empty()) return;
    const fs::path root = normalised(file_.parent_path());
    std::set<fs::path> inUse;
    {
        std::lock_guard lock(mutex_);
        auto note = [&](const NotificationRequest& r) {
            for (const auto& a : r.content.attachments) inUse.insert(a.url.parent_path());
        };
        for (const auto& p : pending_) note(p.request);
        for (const auto& d : delivered_) note(d.notification.request);
    }
    for (const auto& a : attachments) {
        fs::path folder = normalised(a.url).parent_path();
        // Only a folder of its own under the library folder, and only once nothing else refers to it.
        if (!isInside(folder, root) || inUse.count(folder)) continue;
        std::error_code ec;
        // Removing a folder that no longer exists is no error, so two attachments in the same
        // folder are handled without a special case.
        fs::remove_all(folder, ec);
        if (ec)
            APPLOG_WARN("notifications: the attachment folder {} could not be removed: {}", folder.string(),
                        ec.message());
    }
}

// ---------- the page ----------

// The times of the page's reminders, written as the app writes its own: in the app's zone (followed at
// each use), in the region's format when it is of the interface language, else in the interface
// language's own. A reminder of another day names its day too (and its year, when that is not this
// one), or the list would tell last Monday's from today's by the hour alone. Made again only when that
// locale changes: the strip goes out with every snapshot.
namespace {
// The first three produce text to show; day and year only produce keys for comparing dates.
struct ReminderTimes {
    text::DateFormatter time, dayAndTime, yearDayAndTime, day, year;
};

// Keeps one set between calls without a lock, which works because scene() runs on the main thread.
// A later call may rebuild the set that the reference points to.
const ReminderTimes& reminderTimes(const std::string& language) {
    static std::string kept;
    static ReminderTimes formatters;
    std::string locale = text::Environment::currentLocale();
    // With the language "de", the locale "de_AT" is kept because the part before "_" matches, so
    // the region's format applies. "en_US" does not match and is replaced by plain "de".
    if (locale.substr(0, locale.find_first_of("_-@")) != language) locale = language;
    if (locale != kept || formatters.time.dateFormat().empty()) {
        formatters = ReminderTimes{};
        formatters.time.setLocale(locale);
        formatters.time.setTimeStyle(text::DateStyle::Short);
        formatters.dayAndTime.setLocale(locale);
        // The template names the fields wanted, not their order. "j" stands for the hour in the
        // locale's own 12-hour or 24-hour form.
        formatters.dayAndTime.setLocalizedDateFormatFromTemplate("EEEdMMMjmm");
        formatters.yearDayAndTime.setLocale(locale);
        formatters.yearDayAndTime.setLocalizedDateFormatFromTemplate("yEEEdMMMjmm");
        // A fixed locale gives the keys the same digits and layout whatever the person's region
        // is.
        formatters.day.setLocale("en_US_POSIX");
        formatters.day.setDateFormat("yyyy-MM-dd");
        formatters.year.setLocale("en_US_POSIX");
        formatters.year.setDateFormat("yyyy");
        // Set last, so if building the formatters throws, the next call does not take the
        // half-made set for this locale's.
        kept = std::move(locale);
    }
    return formatters;
}
}  // namespace

ui::NotificationScene UserNotificationCenter::scene() const {
    KIT_ASSERT_MAIN_THREAD();
    const NotificationTexts& texts = notificationTexts(interfaceLanguage());
    const ReminderTimes& times = reminderTimes(texts.language);
    const text::Date now = text::Environment::now();
    const std::string today = times.day.string(now), thisYear = times.year.string(now);
    ui::NotificationScene s;
    // Taken after the texts and formatters are ready, so the lock covers only the copying. The
    // scene is a complete copy and stays unchanged when the lists change later.
    std::lock_guard lock(mutex_);
    if (prompt_) s.prompt = ui::NotificationPrompt{texts.promptTitle, texts.promptMessage, texts.allow, texts.deny};
    for (const auto& d : delivered_) {
        const NotificationRequest& r = d.notification.request;
        ui::ShownNotification n;
        n.identifier = r.identifier;
        n.title = r.content.title;
        n.body = r.content.body;
        n.date = d.notification.date;
        // The calendar day decides, not the hours gone by. On 2026-12-14 a reminder of that day
        // shows its time alone, one of 2026-12-07 its day too, and one of 2025-12-31 also its
        // year. One from 23:59 read two minutes later already names its day.
        if (times.day.string(n.date) == today)
            n.time = times.time.string(n.date);
        else if (times.year.string(n.date) == thisYear)
            n.time = times.dayAndTime.string(n.date);
        else
            n.time = times.yearDayAndTime.string(n.date);
        n.banner = d.banner;
        // Categories are looked up for each scene, so replacing them also changes the buttons of
        // reminders already delivered. Without a matching category there are no buttons.
        if (auto c = categoryLocked(r.content.categoryIdentifier))
            for (const auto& a : c->actions)
                n.actions.push_back({a.identifier, a.title, (a.options & action_option::kDestructive) != 0});
        s.delivered.push_back(std::move(n));
    }
    s.texts = {{"lang", texts.language},
               {"app", texts.app},
               {"heading", texts.heading},
               {"empty", texts.empty},
               {"close", texts.close}};
    return s;
}

}  // namespace plat::services
