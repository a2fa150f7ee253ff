/*
 * Checks that a sync folder can be used and turns other devices' file changes in it into debounced
 * calls on the main queue. A watcher runs in one of two modes, chosen at each start: a thread that
 * waits on inotify, or a timed poll that compares the folder with its last look. Both end in the
 * same scheduling step, so the callbacks behave alike in either mode. The state sits in a shared
 * Impl: the thread owns a reference, while queued calls hold weak ones and check a generation
 * number, so work queued before a stop does nothing afterwards.
 */
#include "platform/services/sync/folder.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/services/sync/baseline.h"
#include "platform/services/sync/log_reader.h"

namespace plat::sync {

namespace fs = std::filesystem;

std::shared_ptr<FolderFileSystem> FolderFileSystem::make(const fs::path& path) {
    auto fsys = std::shared_ptr<FolderFileSystem>(new FolderFileSystem(path));
    if (!fsys->isAvailable()) return nullptr;
    return fsys;
}

bool FolderFileSystem::isAvailable() const {
    // A relative path is refused because its meaning would change with the process's working
    // directory.
    if (root_.empty() || !root_.is_absolute()) return false;
    struct stat st {};
    if (::stat(root_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // Write permission alone is not enough on a folder: X_OK is needed to reach the files inside
    // it, R_OK to list them.
    return ::access(root_.c_str(), R_OK | W_OK | X_OK) == 0;
}

// ---- watching ----

namespace {

// A log or a baseline: what another device writes for the others to read.
bool isSyncFileName(const std::string& name) { return logFileSeq(name) || baselineFileSeq(name); }

}  // namespace

struct FolderWatcher::Impl : std::enable_shared_from_this<Impl> {
    fs::path folder;
    std::string own;
    std::function<void()> arrived;
    std::function<void()> progressed;

    // Guards the fields below it. The watching thread's loop polls fd and wake without it: they are
    // set before the thread starts and closed only after it was joined.
    mutable std::mutex mutex;
    bool running = false;
    bool inotify = false;
    int fd = -1;    // inotify
    int wake = -1;  // eventfd that ends the thread
    int rootWatch = -1;
    std::map<int, std::string> deviceWatches;              // watch -> device id
    bool pending = false;                                  // an arrival call is scheduled
    bool progressPending = false;                          // a progress call is scheduled
    std::uint64_t generation = 0;                          // bumped by stop: scheduled calls of before do nothing
    std::set<std::pair<std::string, std::uint64_t>> seen;  // polling: the files of the last look
    std::map<std::string, std::int64_t> progress;          // polling: each device.json's change time then
    std::thread thread;

    // Logs and baselines number their files separately, so the suffix keeps equal numbers apart:
    // log 3 and baseline 3 of device d become (d, 3) and (d/baseline, 3).
    std::set<std::pair<std::string, std::uint64_t>> look() const {
        std::set<std::pair<std::string, std::uint64_t>> out;
        for (const auto& [device, files] : scanSyncFolder(folder, own))
            for (const auto& [seq, path] : files) out.emplace(device, seq);
        for (const auto& [device, files] : scanBaselines(folder, own))
            for (const auto& [seq, path] : files) out.emplace(device + "/baseline", seq);
        return out;
    }

    std::map<std::string, std::int64_t> lookAtProgress() const {
        std::map<std::string, std::int64_t> out;
        std::error_code ec;
        for (const auto& d : fs::directory_iterator(folder, ec)) {
            const std::string name = d.path().filename().string();
            if (!isDeviceFolderName(name) || name == own) continue;
            struct stat st {};
            // The time is kept in whole nanoseconds, so two writes within one second can still
            // differ: 12 s and 5 ns gives 12000000005. A device without the file gets no entry.
            if (::lstat((d.path() / "device.json").c_str(), &st) == 0)
                out[name] = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        }
        return out;
    }

    // With the mutex held.
    void arrival() { schedule(&Impl::pending, &Impl::arrived); }
    void progressArrival() {
        if (progressed) schedule(&Impl::progressPending, &Impl::progressed);
    }
    // Debounces one kind of call, named by its flag and callback members. The first event sets the
    // flag and starts the timer; later ones return at once until the timer fires, so a steady
    // stream of events cannot keep pushing the call back.
    void schedule(bool Impl::*flag, std::function<void()> Impl::*call) {
        if (this->*flag || !running) return;
        this->*flag = true;
        std::weak_ptr<Impl> weak = shared_from_this();
        const std::uint64_t gen = generation;
        rt::MainQueue::shared().after(kDebounceSeconds, [weak, gen, flag, call] {
            auto self = weak.lock();
            if (!self) return;
            {
                std::lock_guard lock(self->mutex);
                // Checking running alone would not do: after a stop and a quick start it is true
                // again, and a call from the earlier run would clear the new run's flag. The
                // generation tells them apart.
                if (self->generation != gen || !self->running) return;
                (*self).*flag = false;
            }
            // Runs with the mutex released, so the callback may call back into the watcher, even
            // stop it. The flag is already cleared, so an event during the callback schedules
            // another call.
            if ((*self).*call) ((*self).*call)();
        });
    }

    // With the mutex held. Watches a device folder; true when it holds a log file already (it came
    // as a whole folder).
    bool watchDevice(const std::string& name) {
        if (!isDeviceFolderName(name) || name == own) return false;
        const fs::path dir = folder / name;
        std::error_code ec;
        if (fs::is_symlink(dir, ec) || !fs::is_directory(dir, ec)) return false;
        // Close-after-write and move-in are the moments when a file's content is in place; a plain
        // create event would come while it is still empty.
        int wd = ::inotify_add_watch(fd, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_DONT_FOLLOW | IN_ONLYDIR);
        if (wd < 0) {
            APPLOG_WARN("sync: {} cannot be watched: {}", dir.string(), std::strerror(errno));
            return false;
        }
        deviceWatches[wd] = name;
        // Listed after the watch is added: a file landing in between is then seen by the listing,
        // by an event or by both, and the pending flag folds doubles into one call. The other
        // order could miss it.
        for (const auto& entry : fs::directory_iterator(dir, ec))
            if (isSyncFileName(entry.path().filename().string())) return true;
        return false;
    }

    void poll() {
        std::lock_guard lock(mutex);
        if (!running || inotify) return;
        auto now = look();
        // Just additions count here; a file that vanished since the last look causes no call.
        for (const auto& f : now)
            if (!seen.count(f)) {
                arrival();
                break;
            }
        seen = std::move(now);
        auto progressNow = lookAtProgress();
        // Unlike the file check, any difference counts, including a device.json that disappeared.
        if (progressNow != progress) progressArrival();
        progress = std::move(progressNow);
        schedulePoll();
    }

    // With the mutex held.
    void schedulePoll() {
        std::weak_ptr<Impl> weak = shared_from_this();
        const std::uint64_t gen = generation;
        rt::MainQueue::shared().after(kPollSeconds, [weak, gen] {
            auto self = weak.lock();
            if (!self) return;
            {
                std::lock_guard lock(self->mutex);
                if (self->generation != gen) return;
            }
            self->poll();
        });
    }

    // Both the watching thread and readEvents come here; the mutex keeps their reads apart. The
    // descriptor is non-blocking, so the loop ends once the queue is drained.
    void read() {
        std::lock_guard lock(mutex);
        if (!running || !inotify) return;
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;  // EAGAIN: nothing more for now
            for (char* p = buffer; p < buffer + n;) {
                auto* ev = reinterpret_cast<inotify_event*>(p);
                // Records vary in length: ev->len counts the name with its zero padding, and
                // building the string from the pointer stops at the first zero.
                p += sizeof(inotify_event) + ev->len;
                const std::string name = ev->len ? std::string(ev->name) : std::string();
                // Tested before the watch lookups, since an overflow event carries descriptor -1
                // and belongs to no watch.
                if (ev->mask & IN_Q_OVERFLOW) {
                    arrival();  // events were lost: let a merge look
                    continue;
                }
                if (ev->wd == rootWatch) {
                    // A folder can arrive already filled, and files put there before its watch
                    // existed raise no event, so their presence counts as an arrival.
                    if ((ev->mask & IN_ISDIR) && watchDevice(name)) arrival();
                    continue;
                }
                auto it = deviceWatches.find(ev->wd);
                if (it == deviceWatches.end()) continue;
                // The kernel has dropped this watch, for instance because the folder was deleted.
                // If the folder comes back, the root watch reports it and it gets a new one.
                if (ev->mask & IN_IGNORED) {
                    deviceWatches.erase(it);
                    continue;
                }
                if (isSyncFileName(name))
                    arrival();
                else if (name == "device.json")
                    progressArrival();
            }
        }
    }

    void loop() {
        for (;;) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
            // Waits without a timeout, so stop relies on the eventfd to end the thread. Its
            // descriptor is tested before events are read, so a stop wins over waiting events.
            int r = ::poll(fds, 2, -1);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 || (fds[1].revents & POLLIN)) return;
            if (fds[0].revents & POLLIN) read();
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
        }
    }
};

FolderWatcher::FolderWatcher(fs::path folder, std::string own, std::function<void()> arrived,
                             std::function<void()> progressed)
    : impl_(std::make_shared<Impl>()) {
    impl_->folder = std::move(folder);
    impl_->own = std::move(own);
    impl_->arrived = std::move(arrived);
    impl_->progressed = std::move(progressed);
}

FolderWatcher::~FolderWatcher() { stop(); }

void FolderWatcher::start() {
    Impl& d = *impl_;
    std::lock_guard lock(d.mutex);
    if (d.running) return;
    d.running = true;
    d.pending = false;
    d.progressPending = false;
    d.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (d.fd >= 0)
        d.rootWatch =
            ::inotify_add_watch(d.fd, d.folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_DONT_FOLLOW | IN_ONLYDIR);
    if (d.fd >= 0 && d.rootWatch >= 0) d.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // If any of the three steps fails, the watcher falls back to polling, and whatever was opened
    // is closed first.
    if (d.fd < 0 || d.rootWatch < 0 || d.wake < 0) {
        APPLOG_INFO("sync: {} cannot be watched ({}); it is looked at every {} s", d.folder.string(),
                    std::strerror(errno), kPollSeconds);
        if (d.fd >= 0) ::close(d.fd);
        d.fd = -1;
        d.rootWatch = -1;
        d.inotify = false;
        // The first look is the starting point, so files already present are not reported as
        // arrivals.
        d.seen = d.look();
        d.progress = d.lookAtProgress();
        d.schedulePoll();
        return;
    }
    d.inotify = true;
    std::error_code ec;
    // The result is ignored on purpose of the same rule as in polling: what is there at the start
    // raises no call.
    for (const auto& entry : fs::directory_iterator(d.folder, ec)) d.watchDevice(entry.path().filename().string());
    // The thread's own reference keeps Impl alive for as long as the loop runs.
    d.thread = std::thread([impl = impl_] { impl->loop(); });
}

void FolderWatcher::stop() {
    Impl& d = *impl_;
    std::thread thread;
    {
        std::lock_guard lock(d.mutex);
        if (!d.running) return;
        d.running = false;
        ++d.generation;
        d.pending = false;
        d.progressPending = false;
        if (d.wake >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(d.wake, &one, sizeof one);
        }
        thread = std::move(d.thread);
    }
    // Joined without the mutex: the thread may be waiting for it in read(), and joining while
    // holding it would deadlock. The descriptors are closed after this, so the loop never polls a
    // closed or reused one. In polling mode there is no thread to join.
    if (thread.joinable()) thread.join();
    std::lock_guard lock(d.mutex);
    if (d.fd >= 0) ::close(d.fd);
    if (d.wake >= 0) ::close(d.wake);
    d.fd = d.wake = d.rootWatch = -1;
    d.deviceWatches.clear();
    d.inotify = false;
}

bool FolderWatcher::isRunning() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->running;
}

bool FolderWatcher::usesInotify() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->inotify;
}

// Does nothing while polling or stopped, as read() checks both.
void FolderWatcher::readEvents() { impl_->read(); }

}  // namespace plat::sync
