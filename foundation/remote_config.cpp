/*
 * Keeps a table of numeric settings and runs fetches on a worker thread. The manager fills the
 * client's table with defaults when it is built, and lets a fetch start only while its shared flag
 * is clear. The client's worker hands the outcome to a completion, which clears the flag and logs
 * the result. A fetch here ends with an error status and leaves the values as they were, so
 * readers keep getting the defaults.
 */
#include "foundation/remote_config.h"

#include "platform/runtime/log.h"

namespace {

void completeFetch(std::atomic<bool>& running, RemoteConfigFetchAndActivateStatus status,
                   const std::optional<RemoteConfigError>& error) {
    // Cleared before logging, so a new fetch may be asked for while this one is still writing its
    // line; fetchAndActivate then waits for the old worker to end.
    running.store(false);
    switch (status) {
        case RemoteConfigFetchAndActivateStatus::successFetchedFromRemote:
            APPLOG_INFO("Remote configuration fetched from the remote end and activated");
            break;
        case RemoteConfigFetchAndActivateStatus::successUsingPreFetchedData:
            APPLOG_WARN("Remote configuration was fetched recently; fetch skipped, pre-fetched values in use");
            break;
        case RemoteConfigFetchAndActivateStatus::error:
            APPLOG_WARN("Remote configuration fetch failed: {}", error ? error->debugDescription() : "(no error)");
            break;
        default:
            APPLOG_WARN("Remote configuration fetch ended with status {}, which has no meaning of its own",
                        static_cast<int>(status));
    }
}

}  // namespace

std::string RemoteConfigError::debugDescription() const {
    // The error of fetchAndActivate reads: Error Domain=RemoteConfig Code=1 "no remote end is
    // configured".
    return "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + description + "\"";
}

// ---- RemoteConfigClient ----

std::shared_ptr<RemoteConfigClient> RemoteConfigClient::shared() {
    static const std::shared_ptr<RemoteConfigClient> client = std::make_shared<RemoteConfigClient>();
    return client;
}

RemoteConfigClient::RemoteConfigClient() {
    // Create the logger first, so that it is torn down after us and our worker can still log at exit.
    plat::rt::createLoggerEarly();
}

RemoteConfigClient::~RemoteConfigClient() {
    std::lock_guard lock(workerMutex_);
    // Destroying a std::thread that is still joinable ends the process, so the worker is joined,
    // or detached where it would have to join itself.
    if (worker_.joinable()) {
        if (worker_.get_id() == std::this_thread::get_id())
            worker_.detach();  // the last owner let go inside its own completion
        else
            worker_.join();
    }
}

// Replaces the whole table: keys missing from the new map are gone afterwards.
void RemoteConfigClient::setDefaults(std::map<std::string, double> defaults) {
    std::lock_guard lock(mutex_);
    values_ = std::move(defaults);
}

// Takes the lock of the values, not that of the worker, so a read does not wait while another
// thread joins a fetch. An unknown key gives none rather than 0.
std::optional<double> RemoteConfigClient::numberValue(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

// Blocks the caller until the previous worker has finished, as worker_ can hold one thread at a
// time. The completion runs on the new thread, possibly before this call returns.
void RemoteConfigClient::fetchAndActivate(RemoteConfigFetchCompletion completion) {
    std::lock_guard lock(workerMutex_);
    if (worker_.joinable()) {
        if (worker_.get_id() == std::this_thread::get_id())
            worker_.detach();  // asked again from inside the previous completion, which is ending
        else
            worker_.join();
    }
    worker_ = std::thread([completion = std::move(completion)] {
        if (!completion) return;
        completion(RemoteConfigFetchAndActivateStatus::error,
                   RemoteConfigError{"RemoteConfig", 1, "no remote end is configured"});
    });
}

// ---- RemoteConfigurationManager ----

RemoteConfigurationManager& RemoteConfigurationManager::shared() {
    // Destroyed before the shared client, which then waits for a pending completion; the completion
    // holds only the flag, never the manager.
    static RemoteConfigurationManager manager(RemoteConfigClient::shared());
    return manager;
}

RemoteConfigurationManager::RemoteConfigurationManager(std::shared_ptr<RemoteConfigClient> client)
    : remoteConfig(std::move(client)), fetchRunning_(std::make_shared<std::atomic<bool>>(false)) {
    remoteConfig->setDefaults({
        {"minimum_supported_build", 0},
        {"rating_prompt_min_launches", 10},
        {"backup_reminder_days", 7},
    });
}

bool RemoteConfigurationManager::fetchUnlessRunning() {
    bool expected = false;
    // Test and set in one step: of two threads calling at once, one gets true and the other leaves
    // without a fetch. The flag must be set before the fetch starts, or a quick completion could
    // clear it first and leave it set for good.
    if (!fetchRunning_->compare_exchange_strong(expected, true)) return false;
    remoteConfig->fetchAndActivate([running = fetchRunning_](RemoteConfigFetchAndActivateStatus status,
                                                             const std::optional<RemoteConfigError>& error) {
        completeFetch(*running, status, error);
    });
    // Says that a fetch was started, not that it succeeded; the outcome goes to the log.
    return true;
}

// Handles a given outcome just as the worker's completion does, including the release of the flag.
void RemoteConfigurationManager::fetchRemoteConfiguration(RemoteConfigFetchAndActivateStatus status,
                                                          const std::optional<RemoteConfigError>& error) {
    completeFetch(*fetchRunning_, status, error);
}
