/*
 * Reports the use of a service that was not installed, either to a handler or to the log. The
 * handler and the set of names already logged share one mutex.
 */
#include "platform/runtime/service_check.h"

#include <mutex>
#include <set>

#include "platform/runtime/log.h"

namespace plat::rt {

namespace {

struct State {
    std::mutex mutex;
    MissingServiceHandler handler;
    std::set<std::string, std::less<>> logged;
};

// Leaked on purpose: a service may be used while static objects are torn down at exit.
State& state() {
    static auto* s = new State();
    return *s;
}

}  // namespace

void reportMissingService(std::string_view service) {
    auto& s = state();
    MissingServiceHandler handler;
    {
        std::lock_guard lock(s.mutex);
        // The handler is copied under the lock and called after its release, so it may itself
        // report or set a handler without a deadlock.
        handler = s.handler;
        if (!handler) {
            if (!s.logged.emplace(service).second) return;
        }
    }
    if (handler) {
        handler(std::string(service));
        return;
    }
    APPLOG_ERROR("{} was used before it was installed: the call does nothing", service);
}

MissingServiceHandler setMissingServiceHandler(MissingServiceHandler handler) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    std::swap(s.handler, handler);
    return handler;
}

}  // namespace plat::rt
