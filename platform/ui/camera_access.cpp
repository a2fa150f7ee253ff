#include "platform/ui/camera_access.h"

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/runtime/global_queue.h"
#include "platform/ui/system_sheets_internal.h"

namespace plat::ui {

namespace {
struct State {
    std::mutex mutex;
    std::condition_variable idle;
    CameraAuthorizationStatus status = CameraAuthorizationStatus::notDetermined;
    bool questionShown = false;
    std::vector<std::function<void(bool)>> waiting;
    int inFlight = 0;
};

State& state() {
    static State s;
    return s;
}

// Hands the answer to a background thread, as the system does.
void deliver(std::function<void(bool)> completion, bool granted) {
    if (!completion) return;
    auto& s = state();
    {
        std::lock_guard lock(s.mutex);
        ++s.inFlight;
    }
    // Counted as in flight until the task is gone: run, or dropped by a queue that shut down.
    std::shared_ptr<void> token(nullptr, [](void*) {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        --s.inFlight;
        s.idle.notify_all();
    });
    // The completion (and all it holds) goes before the token: whoever waits for the deliveries may
    // count on what the completion held being released.
    rt::GlobalQueue::shared().async([completion = std::move(completion), granted, token]() mutable {
        completion(granted);
        completion = nullptr;
    });
}
}  // namespace

namespace camera_access {

CameraAuthorizationStatus authorizationStatus() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.status;
}

void requestAccess(std::function<void(bool granted)> completion) {
    auto& s = state();
    bool granted;
    {
        std::lock_guard lock(s.mutex);
        if (s.status == CameraAuthorizationStatus::notDetermined) {
            s.questionShown = true;
            s.waiting.push_back(std::move(completion));
            return;
        }
        granted = s.status == CameraAuthorizationStatus::authorized;
    }
    deliver(std::move(completion), granted);
}

bool isQuestionShown() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.questionShown;
}

}  // namespace camera_access

namespace camera_access_driver {

void reset() {
    waitForDeliveries();
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.status = CameraAuthorizationStatus::notDetermined;
    s.questionShown = false;
    s.waiting.clear();
}

void setStatus(CameraAuthorizationStatus status) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.status = status;
}

bool answer(bool granted) {
    auto& s = state();
    std::vector<std::function<void(bool)>> waiting;
    {
        std::lock_guard lock(s.mutex);
        if (!s.questionShown) return false;
        s.questionShown = false;
        s.status = granted ? CameraAuthorizationStatus::authorized : CameraAuthorizationStatus::denied;
        waiting.swap(s.waiting);
    }
    for (auto& c : waiting) deliver(std::move(c), granted);
    return true;
}

void waitForDeliveries() {
    auto& s = state();
    std::unique_lock lock(s.mutex);
    s.idle.wait(lock, [&] { return s.inFlight == 0; });
}

}  // namespace camera_access_driver

}  // namespace plat::ui
