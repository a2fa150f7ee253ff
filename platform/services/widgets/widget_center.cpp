/*
 * Runs a separate program that prints a widget's timeline as JSON, and turns its answer into the
 * tile the app draws. A request goes through requestRun and beginRun; a thread per run then reads
 * the pipe and waits for the child, and finished takes the outcome back on the main queue.
 * Entries, timers and the current run are changed on the main thread, while the flags a run shares
 * with its thread sit behind the run's mutex. Queued callbacks hold life_ weakly, and stop
 * replaces it, so that late ones do nothing. A failed run leaves the stored entries alone, and one
 * timer at a time decides when to look at the clock again.
 */
#include "platform/services/widgets/widget_center.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/runtime/bundle.h"
#include "platform/runtime/invariant.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/paths.h"
#include "platform/text/environment.h"
#include "platform/text/iso8601.h"

extern char** environ;

namespace plat::services {

namespace fs = std::filesystem;
using nlohmann::json;

// ---------- the program's answer, read as untrusted ----------

namespace {

constexpr std::size_t kMaxEntries = 64;
constexpr std::size_t kMaxChildren = 16;
constexpr int kMaxDepth = 8;
// Counted in bytes, not characters, and used for links as well as texts: of a character that takes
// three bytes in UTF-8, 1365 fit.
constexpr std::size_t kMaxTextBytes = 4096;

// Thrown by the readers below and caught in finished, readTimeline and readPlaceholder. It keeps
// only the pointer, so `why` has to be a string literal or something else that outlives the throw.
struct Malformed {
    const char* why;
};

// The reference points into `j` and lasts no longer than it does. A missing key and a value of
// another type both throw, with the key itself as the reason.
const std::string& textField(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) throw Malformed{key};
    return it->get_ref<const std::string&>();
}

bool isHexColor(const json& value) {
    if (!value.is_string()) return false;
    const std::string& s = value.get_ref<const std::string&>();
    // Seven characters are '#' and six digits, nine are '#' and eight; the short three-digit form
    // is refused.
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#') return false;
    return std::all_of(s.begin() + 1, s.end(), [](unsigned char c) { return std::isxdigit(c); });
}

// Names of our own images only: letters, digits, '-', '_'.
bool isImageName(const std::string& name) {
    // With neither dot nor slash allowed, a name cannot carry a path: "747-tag" passes, "../a"
    // does not.
    return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '_';
    });
}

// Builds the element tree by recursion, one depth further for each level of children. The
// outermost view has depth 0 and depth 8 still passes, so nine levels may nest and a tenth throws.
// Any fault at any level throws, so a caller gets a whole tree or none.
ui::WidgetElement element(const json& j, int depth) {
    if (!j.is_object() || depth > kMaxDepth) throw Malformed{"element"};
    ui::WidgetElement e;
    const std::string& kind = textField(j, "kind");
    // The frame may be absent, but one that is there must hold a known alignment.
    if (auto frame = j.find("frame"); frame != j.end()) {
        if (!frame->is_object()) throw Malformed{"frame"};
        const std::string& a = textField(*frame, "alignment");
        if (a != "leading" && a != "center" && a != "trailing") throw Malformed{"frame"};
        e.fullWidthAlignment = a;
    }
    if (auto r = j.find("redacted"); r != j.end()) {
        if (!r->is_boolean()) throw Malformed{"redacted"};
        e.redacted = r->get<bool>();
    }
    if (kind == "vstack" || kind == "hstack") {
        e.kind = kind == "vstack" ? ui::WidgetElement::Kind::vstack : ui::WidgetElement::Kind::hstack;
        e.alignment = textField(j, "alignment");
        if (e.alignment != "leading" && e.alignment != "center" && e.alignment != "trailing")
            throw Malformed{"alignment"};
        auto children = j.find("children");
        if (children == j.end() || !children->is_array() || children->size() > kMaxChildren)
            throw Malformed{"children"};
        for (const json& c : *children) e.children.push_back(element(c, depth + 1));
    } else if (kind == "image") {
        e.kind = ui::WidgetElement::Kind::image;
        e.imageName = textField(j, "name");
        if (!isImageName(e.imageName)) throw Malformed{"image name"};
    } else if (kind == "text") {
        e.kind = ui::WidgetElement::Kind::text;
        e.text = textField(j, "text");
        if (e.text.size() > kMaxTextBytes) throw Malformed{"text"};
        e.font = textField(j, "font");
        if (e.font != "body" && e.font != "footnote" && e.font != "callout") throw Malformed{"font"};
        auto bold = j.find("bold");
        if (bold == j.end() || !bold->is_boolean()) throw Malformed{"bold"};
        e.bold = bold->get<bool>();
        auto lines = j.find("lineLimit");
        if (lines == j.end()) throw Malformed{"lineLimit"};
        // The key must be present; null means no limit and leaves the element's default in place.
        if (!lines->is_null()) {
            if (!lines->is_number_integer() || lines->get<long long>() < 1 || lines->get<long long>() > 20)
                throw Malformed{"lineLimit"};
            e.lineLimit = static_cast<int>(lines->get<long long>());
        }
        auto scale = j.find("minimumScaleFactor");
        if (scale == j.end() || !scale->is_number()) throw Malformed{"minimumScaleFactor"};
        e.minimumScaleFactor = scale->get<double>();
        // Zero is out and one is in. Written as a negated range, the test would also refuse a NaN,
        // which passes a plain "<= 0 or > 1" check.
        if (!(e.minimumScaleFactor > 0 && e.minimumScaleFactor <= 1)) throw Malformed{"minimumScaleFactor"};
    } else {
        throw Malformed{"kind"};
    }
    return e;
}

// One entry as the program prints it: its date, its view (with background and link) and link.
WidgetCenter::Entry entryOf(const json& j) {
    if (!j.is_object()) throw Malformed{"entry"};
    WidgetCenter::Entry entry;
    auto date = text::parseIso8601(textField(j, "date"));
    if (!date) throw Malformed{"date"};
    entry.date = *date;
    auto view = j.find("view");
    if (view == j.end()) throw Malformed{"view"};
    entry.view = element(*view, 0);
    // `view` is known to be an object here, since element would have thrown otherwise. A missing
    // background leaves the entry's colours at their defaults, but a colour object that is there
    // needs both a valid light and a valid dark value.
    if (auto bg = view->find("background"); bg != view->end() && bg->is_object()) {
        if (auto color = bg->find("color"); color != bg->end() && color->is_object()) {
            auto light = color->find("light"), dark = color->find("dark");
            if (light == color->end() || dark == color->end() || !isHexColor(*light) || !isHexColor(*dark))
                throw Malformed{"color"};
            entry.colorLight = light->get<std::string>();
            entry.colorDark = dark->get<std::string>();
        }
    }
    // Only the widget's own kind of link is kept: a tap must never open anything else.
    if (auto link = j.find("link"); link != j.end() && link->is_string()) {
        // A link that does not qualify is dropped and the entry still counts, unlike a bad colour,
        // which throws.
        const std::string& l = link->get_ref<const std::string&>();
        if (l.rfind(WidgetCenter::kLinkPrefix, 0) == 0 && l.size() <= kMaxTextBytes) entry.link = l;
    }
    return entry;
}

std::vector<WidgetCenter::Entry> timelineOf(const std::string& output) {
    // With exceptions off, text that does not parse gives a discarded value, which is not an
    // object and so fails the next check like any other wrong answer.
    json j = json::parse(output, nullptr, /*allow_exceptions=*/false);
    if (!j.is_object()) throw Malformed{"no JSON object"};
    auto entries = j.find("entries");
    // An empty list is refused, so a timeline that was accepted has a last entry; finished calls
    // back() on it without asking.
    if (entries == j.end() || !entries->is_array() || entries->empty() || entries->size() > kMaxEntries)
        throw Malformed{"entries"};
    std::vector<WidgetCenter::Entry> out;
    // One bad entry throws and so discards the whole timeline; the program's order is kept as it
    // is.
    for (const json& e : *entries) out.push_back(entryOf(e));
    return out;
}

WidgetCenter::Entry placeholderOf(const std::string& output) {
    json j = json::parse(output, nullptr, /*allow_exceptions=*/false);
    WidgetCenter::Entry entry = entryOf(j);
    entry.link.reset();  // the placeholder is not tappable
    return entry;
}

// ---------- the local calendar ----------

std::unique_ptr<icu::GregorianCalendar> calendarAt(double now) {
    // The zone is asked for anew at each call, so a change of zone shows at the next timer or
    // tile. The calendar takes over the released zone. Its time is in milliseconds, hence the
    // factor 1000, after the fraction of a second is dropped.
    std::string zoneId = text::Environment::currentTimeZone();
    std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(icu::StringPiece(zoneId.data(), zoneId.size()))));
    UErrorCode status = U_ZERO_ERROR;
    auto cal = std::make_unique<icu::GregorianCalendar>(zone.release(), status);
    if (U_FAILURE(status)) return nullptr;
    cal->setTime(std::floor(now) * 1000.0, status);
    return U_FAILURE(status) ? nullptr : std::move(cal);
}

// "2027-03-01" in the current zone.
std::string localDay(double now) {
    // The parts are not padded, so 1 March 2027 gives "2027-3-1". That is enough here, as the
    // result is only compared for equality with an earlier one; without a calendar it is empty.
    auto cal = calendarAt(now);
    if (!cal) return {};
    UErrorCode status = U_ZERO_ERROR;
    return std::to_string(cal->get(UCAL_EXTENDED_YEAR, status)) + "-" +
           std::to_string(cal->get(UCAL_MONTH, status) + 1) + "-" + std::to_string(cal->get(UCAL_DATE, status));
}

// The start of the next local day.
std::optional<double> nextMidnight(double now) {
    auto cal = calendarAt(now);
    if (!cal) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    cal->set(UCAL_HOUR_OF_DAY, 0);
    cal->set(UCAL_MINUTE, 0);
    cal->set(UCAL_SECOND, 0);
    cal->set(UCAL_MILLISECOND, 0);
    // Adds a calendar day rather than 24 hours, so that on a day of 23 or 25 hours, when the
    // clocks change, the result is still the next midnight. The time of day is cleared first;
    // otherwise this would be the same hour tomorrow.
    cal->add(UCAL_DATE, 1, status);
    UDate ms = cal->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return ms / 1000.0;
}

fs::path programBesideExecutable() {
    // The link names the running executable whatever the working folder is; when it cannot be
    // read, the bare program name remains.
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path(WidgetCenter::kProgramName) : exe.parent_path() / WidgetCenter::kProgramName;
}

const char* failureName(WidgetCenter::Failure kind) {
    switch (kind) {
        case WidgetCenter::Failure::missing: return "the program could not be started";
        case WidgetCenter::Failure::timeout: return "the program took too long and was ended";
        case WidgetCenter::Failure::exit: return "the program failed";
        case WidgetCenter::Failure::oversized: return "the program's answer was too large and it was ended";
        case WidgetCenter::Failure::malformed: return "the program's answer could not be read";
    }
    return "";
}

}  // namespace

// ---------- a run ----------

struct WidgetCenter::Run {
    pid_t pid = -1;
    // The read end of the pipe. The run's thread closes it once it has stopped reading.
    int out = -1;
    bool placeholder = false;
    // A copy of the option, so that the thread need not read options_, which belongs to the main
    // thread.
    std::size_t cap = 0;
    // Has to be joined before the Run goes away, since destroying a joinable std::thread ends the
    // process. Both finished and stop do so.
    std::thread thread;
    std::mutex mutex;
    bool exited = false;  // waited for, not yet reaped: its process group may no longer be signalled
    bool timedOut = false;
    bool done = false;
    std::condition_variable doneChanged;

    // Ends the program and whatever it started, unless it has ended already.
    void kill() {
        std::lock_guard lock(mutex);
        // A negative pid signals the whole process group; the spawn makes the child the leader of
        // its own group, so the group's id is its pid. Holding the lock keeps the thread from
        // reaping the child between the check and the signal.
        if (!exited) ::kill(-pid, SIGKILL);
    }
};

// How a run ended. Without a failure, `output` is all that a program printed before it exited with
// status 0; with one, it is empty and `detail` is for the log.
struct WidgetCenter::Outcome {
    std::optional<Failure> failure;
    std::string detail;
    std::string output;
};

WidgetCenter& WidgetCenter::shared() {
    // Kept for the life of the process: a reload may still be asked for while statics are torn down.
    static auto* center = new WidgetCenter();
    return *center;
}

WidgetCenter::WidgetCenter() = default;

// stop asserts the main thread, so a center must be destroyed there too.
WidgetCenter::~WidgetCenter() { stop(); }

// The count and the notification go out even when the center is not started. The run is asked for
// on the main queue, where started_ is looked at again because stop may have come in between.
void WidgetCenter::reloadAllTimelines() {
    reloads_.fetch_add(1);
    rt::NotificationCenter::defaultCenter().post(kReloadAllTimelinesRequested);
    if (!started_.load()) return;
    std::weak_ptr<int> life = life_;
    rt::MainQueue::shared().async([this, life] {
        if (life.lock() && started_.load()) requestRun(options_.reloadDelay);
    });
}

void WidgetCenter::start() { start(Options{}); }

void WidgetCenter::start(Options options) {
    KIT_ASSERT_MAIN_THREAD();
    // A second start is a restart: it ends the old run and drops the old entries before the new
    // options take effect.
    stop();
    options_ = std::move(options);
    if (options_.program.empty()) options_.program = programBesideExecutable();
    started_ = true;
    day_ = localDay(text::Environment::now());
    // The hooks may be held elsewhere beyond stop, so they reach the center only while this
    // start's life lasts and otherwise give no tile.
    struct Hooks : ui::WidgetHooks {
        std::weak_ptr<int> life;
        WidgetCenter* center;
        std::optional<ui::WidgetTile> tile() const override { return life.lock() ? center->tile() : std::nullopt; }
    };
    auto hooks = std::make_shared<Hooks>();
    hooks->life = life_;
    hooks->center = this;
    ui::setWidgetHooks(hooks);
    // As the widget system does: the placeholder first, then the timeline.
    placeholderWanted_ = true;
    requestRun(0);
    plan();
}

void WidgetCenter::stop() {
    KIT_ASSERT_MAIN_THREAD();
    if (!started_.exchange(false) && !run_) return;
    // Timers go first, so that none of them fires for a run that is being taken down.
    for (auto* task : {&pendingRun_, &timer_, &killer_, &retry_})
        if (*task) (*task)->cancel(), task->reset();
    retryWait_ = 0;
    if (run_) {
        run_->kill();
        // This cannot deadlock: the thread only posts to the main queue and never waits for it,
        // and the kill closes the pipe ends held by the program's group. What it posted finds its
        // life gone.
        if (run_->thread.joinable()) run_->thread.join();
        run_.reset();
    }
    running_ = again_ = placeholderWanted_ = false;
    entries_.clear();
    placeholder_.reset();
    timelineArrived_ = endPassedAsked_ = false;
    // A new life: answers and hooks of the old one do nothing.
    life_ = std::make_shared<int>(0);
    ui::setWidgetHooks(nullptr);
}

// Folds requests together. During a run they only set again_, so three reloads lead to one more
// run. Before a run, the pending request stands with its own delay; a later one with a shorter
// delay does not bring it forward.
void WidgetCenter::requestRun(double delay) {
    if (running_) {
        again_ = true;
        return;
    }
    if (pendingRun_ && pendingRun_->isPending()) return;
    std::weak_ptr<int> life = life_;
    pendingRun_ = rt::MainQueue::shared().afterCancellable(delay, [this, life] {
        if (life.lock()) beginRun();
    });
}

void WidgetCenter::beginRun() {
    pendingRun_.reset();
    if (running_) {
        again_ = true;
        return;
    }
    const bool placeholder = placeholderWanted_;
    placeholderWanted_ = false;
    // This run takes the place of the waiting retry. retryWait_ is kept, so that if this one fails
    // too, the wait goes on doubling instead of starting over.
    if (!placeholder && retry_) retry_->cancel(), retry_.reset();
    std::vector<std::string> args = {options_.program.string()};
    if (placeholder) {
        args.insert(args.end(), {"placeholder", "--format", "json"});
        again_ = true;  // the timeline follows
    } else {
        // The app's clock, so that the entries' days are the app's days.
        args.insert(args.end(),
                    {"timeline", "--now", text::iso8601String(text::Environment::now()), "--format", "json"});
    }

    // The app's environment, with its data folder, resources and zone as the app sees them now.
    const std::vector<std::pair<std::string, std::string>> set = {
        {"KITLIST_HOME", rt::paths::home().string()},
        {"KITLIST_RESOURCES", rt::bundle::resourcesDir().string()},
        {"TZ", text::Environment::currentTimeZone()}};
    std::vector<std::string> env;
    for (const auto& [name, value] : set) env.push_back(name + "=" + value);
    // Inherited variables that `set` already gives are left out, so that each of those names
    // occurs once and the app's value is the one found.
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (std::none_of(set.begin(), set.end(), [&](const auto& s) { return s.first == name; }))
            env.push_back(std::move(entry));
    }

    auto run = std::make_shared<Run>();
    run->placeholder = placeholder;
    run->cap = options_.maxOutputBytes;
    int pipeFds[2];
    // Close-on-exec keeps both ends out of the child, apart from the copy made as its standard
    // output. A stray write end in another process would keep the reader from seeing the end of
    // the output.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        fail(Failure::missing, std::string("no pipe: ") + std::strerror(errno));
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A program that reads its input gets the end of file at once instead of waiting on the app's.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A group of its own, so that ending it also ends anything it started.
    posix_spawnattr_setpgroup(&attr, 0);
    // The signal mask and ignored signals outlive an exec. The child therefore starts with nothing
    // blocked and with SIGPIPE at its default, whatever the app has set for itself.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv, envp;
    // These pointers lead into the strings of `args` and `env`, so neither vector may change
    // before the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // posix_spawn returns its error number rather than setting errno, which is why `spawned` goes
    // to strerror below.
    const int spawned = ::posix_spawn(&run->pid, args[0].c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        fail(Failure::missing, options_.program.string() + ": " + std::strerror(spawned));
        if (again_) {
            // The timeline after a missing placeholder would fail alike; try again at the next request.
            again_ = false;
        }
        return;
    }
    run->out = pipeFds[0];
    running_ = true;
    ++runs_;
    run_ = run;

    std::weak_ptr<int> life = life_;
    killer_ = rt::MainQueue::shared().afterCancellable(options_.timeoutSeconds, [run] {
        {
            // Noted before the kill, so that the thread, which sees the program die by a signal,
            // can tell a timeout from a crash.
            std::lock_guard lock(run->mutex);
            run->timedOut = true;
        }
        run->kill();
    });
    // The thread works on `run` alone; `this` is used only in the posted callback, after life has
    // been checked on the main queue.
    run->thread = std::thread([this, run, life] {
        Outcome outcome;
        bool oversized = false;
        char buffer[16384];
        for (;;) {
            ssize_t n = ::read(run->out, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            // An answer of exactly `cap` bytes passes. With a cap of 100 and 90 bytes held, 10
            // more fit and 11 end the run; the excess is never stored.
            if (outcome.output.size() + static_cast<std::size_t>(n) > run->cap) {
                oversized = true;
                run->kill();
                break;
            }
            outcome.output.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(run->out);
        siginfo_t info{};
        // WNOWAIT waits for the end but leaves the child unreaped, so its pid cannot be given to
        // another process yet. Only once `exited` is set under the lock does waitpid release it;
        // in the other order a late kill could hit a stranger's group.
        while (::waitid(P_PID, static_cast<id_t>(run->pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
        bool timedOut = false;
        {
            std::lock_guard lock(run->mutex);
            run->exited = true;
            timedOut = run->timedOut;
        }
        int status = 0;
        while (::waitpid(run->pid, &status, 0) < 0 && errno == EINTR) {
        }
        // The order matters: a timeout and an oversized answer both end in SIGKILL, and would be
        // reported as a plain failed exit if the status were looked at first.
        if (timedOut) {
            outcome.failure = Failure::timeout;
        } else if (oversized) {
            outcome.failure = Failure::oversized;
        } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            outcome.failure = Failure::exit;
            outcome.detail = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                               : "signal " + std::to_string(WTERMSIG(status));
        }
        if (outcome.failure) outcome.output.clear();
        rt::MainQueue::shared().async([this, run, life, outcome = std::move(outcome)]() mutable {
            if (life.lock()) finished(run, std::move(outcome));
        });
        std::lock_guard lock(run->mutex);
        // Set after the outcome was posted, so whoever waits for `done` knows that finished is
        // already in the main queue.
        run->done = true;
        run->doneChanged.notify_all();
    });
}

void WidgetCenter::finished(std::shared_ptr<Run> run, Outcome outcome) {
    // An outcome counts only for the run the center is still waiting for.
    if (run != run_) return;
    if (killer_) killer_->cancel(), killer_.reset();
    // The thread has posted its outcome and has only `done` left to set, so this join is short.
    if (run->thread.joinable()) run->thread.join();
    run_.reset();
    running_ = false;
    if (outcome.failure) {
        fail(*outcome.failure, outcome.detail);
        // A run that hung or failed may have met a busy moment; without another try the tile would
        // keep an old trip until the next change of the lists.
        if (!run->placeholder && (*outcome.failure == Failure::timeout || *outcome.failure == Failure::exit))
            retryLater();
    } else {
        try {
            if (run->placeholder) {
                placeholder_ = placeholderOf(outcome.output);
            } else {
                // timelineOf throws before the assignment, so a malformed answer leaves the old
                // entries, timelineArrived_ and the retry wait as they were.
                entries_ = timelineOf(outcome.output);
                timelineArrived_ = true;
                retryWait_ = 0;
                // A timeline that has ended already is not asked for again before the next midnight,
                // or the program would run without pause.
                endPassedAsked_ = entries_.back().date <= text::Environment::now();
            }
        } catch (const Malformed& m) {
            fail(Failure::malformed, m.why);
        }
    }
    // Requests made during the run are served now. After a placeholder the timeline follows at
    // once; otherwise reloadDelay gathers further changes first.
    if (again_) {
        again_ = false;
        requestRun(run->placeholder ? 0 : options_.reloadDelay);
    }
    plan();
}

void WidgetCenter::retryLater() {
    // Doubles from retryDelay up to maxWait: with 30 and 200 the waits would be 30, 60, 120, 200,
    // 200. A timeline that arrives sets it back to 0, and the next failure starts at retryDelay
    // again.
    retryWait_ = retryWait_ == 0 ? options_.retryDelay : std::min(retryWait_ * 2, options_.maxWait);
    if (retry_) retry_->cancel();
    std::weak_ptr<int> life = life_;
    retry_ = rt::MainQueue::shared().afterCancellable(retryWait_, [this, life] {
        if (life.lock() && started_.load()) requestRun(0);
    });
}

void WidgetCenter::fail(Failure kind, const std::string& detail) {
    // Each failure is counted, but only the first of its kind is logged, so a program that keeps
    // failing does not fill the log.
    if (failureCounts_[static_cast<int>(kind)]++ == 0)
        APPLOG_WARN("widget: {} ({}); the tile keeps what it showed", failureName(kind), detail);
}

// One timer: at the shown entry's date, the next local midnight, or maxWait, whichever comes first,
// so that changes of the clock and the zone are seen.
void WidgetCenter::plan() {
    if (timer_) timer_->cancel(), timer_.reset();
    if (!started_) return;
    const double now = text::Environment::now();
    double wait = options_.maxWait;
    // With 600 seconds to midnight, an entry due in 300 and a maxWait of 3600, the timer is set
    // for 300. Without a calendar, maxWait still bounds the wait.
    if (auto midnight = nextMidnight(now)) wait = std::min(wait, *midnight - now);
    for (const Entry& e : entries_)
        if (e.date > now) {
            wait = std::min(wait, e.date - now);
            break;
        }
    std::weak_ptr<int> life = life_;
    timer_ = rt::MainQueue::shared().afterCancellable(std::max(wait, 0.0), [this, life] {
        if (life.lock()) onTimer();
    });
}

void WidgetCenter::onTimer() {
    const double now = text::Environment::now();
    const std::string day = localDay(now);
    bool runNow = false;
    // Also true when the clock was set or the zone changed to one with another date, not only at
    // midnight.
    if (day != day_) {
        day_ = day;
        runNow = true;  // the entries' day counts have moved on
    }
    if (timelineArrived_ && !endPassedAsked_ && !entries_.empty() && entries_.back().date <= now) {
        // Asked once per timeline: the flag stays until a new timeline arrives, or each later
        // timer would start the program again for the same ended one.
        endPassedAsked_ = true;
        runNow = true;
    }
    if (runNow) requestRun(0);
    plan();
}

// An entry's date is the moment it stops being shown. With dates 100, 200 and 300, at 150 the
// entry of 200 is shown, at 200 that of 300, and from 300 on the last one stays. This counts on
// ascending dates. The pointer leads into entries_ and is good only until that changes.
const WidgetCenter::Entry* WidgetCenter::shownEntry(double now) const {
    if (entries_.empty()) return nullptr;
    for (const Entry& e : entries_)
        if (e.date > now) return &e;
    return &entries_.back();
}

std::optional<ui::WidgetTile> WidgetCenter::tile() const {
    KIT_ASSERT_MAIN_THREAD();
    if (!started_) return std::nullopt;
    ui::WidgetTile tile;
    const Entry* entry = shownEntry(text::Environment::now());
    // The placeholder serves only while there are no entries; once a timeline has arrived, even an
    // ended one is preferred.
    if (!entry && placeholder_) entry = &*placeholder_;
    if (!entry) {
        // Nothing from the program yet: the tag on the strip's own colour, the texts as bars.
        ui::WidgetElement tag;
        tag.kind = ui::WidgetElement::Kind::image;
        tag.imageName = "747-tag";
        ui::WidgetElement bar;
        bar.kind = ui::WidgetElement::Kind::text;
        bar.text = "\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588";
        bar.redacted = true;
        tile.view.kind = ui::WidgetElement::Kind::vstack;
        tile.view.alignment = "leading";
        tile.view.children = {tag, bar, bar};
        tile.placeholder = true;
        return tile;
    }
    tile.view = entry->view;
    tile.colorLight = entry->colorLight;
    tile.colorDark = entry->colorDark;
    tile.link = entry->link;
    // Compares addresses, not contents: the tile is a placeholder only if the entry is the stored
    // placeholder itself.
    tile.placeholder = placeholder_ && entry == &*placeholder_;
    return tile;
}

void WidgetCenter::waitForRun() {
    // The copy keeps the Run alive through the wait. On return the outcome is only queued:
    // entries_ changes when the main queue next gets to run finished.
    std::shared_ptr<Run> run = run_;
    if (!run) return;
    std::unique_lock lock(run->mutex);
    run->doneChanged.wait(lock, [&] { return run->done; });
}

// Reads an answer with the same checks as a real run but without touching the center's state.
// `why` may be null.
std::optional<std::vector<WidgetCenter::Entry>> WidgetCenter::readTimeline(const std::string& output,
                                                                           std::string* why) {
    try {
        return timelineOf(output);
    } catch (const Malformed& m) {
        if (why) *why = m.why;
        return std::nullopt;
    }
}

std::optional<WidgetCenter::Entry> WidgetCenter::readPlaceholder(const std::string& output, std::string* why) {
    try {
        return placeholderOf(output);
    } catch (const Malformed& m) {
        if (why) *why = m.why;
        return std::nullopt;
    }
}

}  // namespace plat::services
