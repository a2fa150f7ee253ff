#pragma once
// The widgets' side of the system as the app sees it: after the data a widget shows has changed, the
// app asks for every widget timeline to be built anew. Each request is counted and announced on the
// default notification centre, where whatever runs and shows the widgets picks it up.
#include <atomic>
#include <cstdint>

namespace plat::services {

class WidgetCenter {
public:
    // Posted (no object, no user info) on the thread that asked for the reload.
    static constexpr const char* kReloadAllTimelinesRequested = "PlatWidgetCenterReloadAllTimelinesRequested";

    static WidgetCenter& shared();

    // Any thread.
    void reloadAllTimelines();
    // Reloads asked for since the process started.
    std::uint64_t reloadCount() const { return reloads_.load(); }

private:
    std::atomic<std::uint64_t> reloads_{0};
};

}  // namespace plat::services
