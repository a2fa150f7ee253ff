#pragma once
// The widgets' side of the system. After the data a widget shows has changed, the app asks for every
// widget timeline to be built anew: each request is counted and announced on the default notification
// centre. Once started, the centre also runs the widget program (kitlist-widget beside the app) and
// shows the timeline's current entry as a tile in the page's home strip (platform/ui/widget_hooks.h).
//
// Runs: a moment after each reload request, at start, when the last entry's date has passed and at
// each local midnight (an entry's "In 18 days" is worked out when the timeline is built). One run at a
// time; reloads during a run make one more run. A run is ended after a time limit or when its output
// grows past a cap; such a run, a failed one or unreadable output leaves the last good timeline on show.
// The program runs without a shell, with a fixed argument list, on the app's data folder, zone and
// clock; its output is read on a thread of its own and handed to the main queue.
//
// At time t the tile shows the first entry whose date lies after t (each entry until the midnight after
// its day), else the last one; until the first answer, the widget's placeholder, redacted.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/widget_hooks.h"

namespace plat::rt {
class DelayedTask;
}

namespace plat::services {

class WidgetCenter {
public:
    // Posted (no object, no user info) on the thread that asked for the reload.
    static constexpr const char* kReloadAllTimelinesRequested = "PlatWidgetCenterReloadAllTimelinesRequested";
    static constexpr const char* kProgramName = "kitlist-widget";
    // Links a tap may open: the widget's own.
    static constexpr const char* kLinkPrefix = "kitlistpro://openpacklist?";

    struct Options {
        // Empty: kProgramName beside this process's executable.
        std::filesystem::path program;
        double timeoutSeconds = 5;  // on the main queue's clock
        std::size_t maxOutputBytes = 256 * 1024;
        double reloadDelay = 0.5;  // a burst of reloads makes one run
        double maxWait = 60;       // between checks of the clock and the zone at most
        double retryDelay = 5;     // after a run that hung or failed; doubles up to maxWait
    };

    // What went wrong with a run; each kind is logged once.
    enum class Failure { missing, timeout, exit, oversized, malformed };

    static WidgetCenter& shared();

    WidgetCenter();
    ~WidgetCenter();
    WidgetCenter(const WidgetCenter&) = delete;
    WidgetCenter& operator=(const WidgetCenter&) = delete;

    // Any thread.
    void reloadAllTimelines();
    // Reloads asked for since the process started.
    std::uint64_t reloadCount() const { return reloads_.load(); }

    // Main thread: starts running the program and installs the strip's hooks. Again: new options.
    void start();
    void start(Options options);
    // Main thread: ends a run in progress, calls off what is planned and removes the hooks.
    void stop();

    // Main thread: the tile on show now; none before start.
    std::optional<ui::WidgetTile> tile() const;
    // Runs started so far, and whether one is in progress.
    unsigned runCount() const { return runs_; }
    bool isRunning() const { return running_; }
    // How often each kind of failure happened.
    unsigned failures(Failure kind) const { return failureCounts_[static_cast<int>(kind)]; }
    // Blocks until the run in progress, if any, has finished reading (its answer then waits on the
    // main queue). Tests; never on a run that only the main queue's timer can end.
    void waitForRun();

    struct Entry {
        double date = 0;  // shown until then
        ui::WidgetElement view;
        std::optional<std::string> colorLight, colorDark, link;
    };

    // The program's output as a run reads it: a timeline ("timeline") or the placeholder entry
    // ("placeholder"); none, with what was wrong in `why`, for output that is not of that form.
    static std::optional<std::vector<Entry>> readTimeline(const std::string& output, std::string* why = nullptr);
    static std::optional<Entry> readPlaceholder(const std::string& output, std::string* why = nullptr);

private:
    struct Run;
    struct Outcome;
    void requestRun(double delay);
    void beginRun();
    void finished(std::shared_ptr<Run> run, Outcome outcome);
    void retryLater();
    void fail(Failure kind, const std::string& detail);
    void plan();
    void onTimer();
    const Entry* shownEntry(double now) const;

    std::atomic<std::uint64_t> reloads_{0};
    std::atomic<bool> started_{false};

    // Main thread.
    Options options_;
    std::vector<Entry> entries_;
    std::optional<Entry> placeholder_;
    bool timelineArrived_ = false;
    bool endPassedAsked_ = false;  // the atEnd run of this timeline has been asked for
    bool running_ = false;
    bool again_ = false;
    bool placeholderWanted_ = false;
    unsigned runs_ = 0;
    unsigned failureCounts_[5] = {};
    std::string day_;       // the local day at the last check
    double retryWait_ = 0;  // the pause before the next try, 0 after a good run
    std::shared_ptr<rt::DelayedTask> pendingRun_, timer_, killer_, retry_;
    std::shared_ptr<Run> run_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace plat::services
