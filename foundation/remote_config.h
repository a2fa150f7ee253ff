#pragma once
// The remote-configuration client and the manager that registers its defaults and fetches once per
// entry into the foreground. Nothing in the app reads a remote value.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// What a fetch-and-activate ended with. Other values may arrive and mean nothing of their own.
enum class RemoteConfigFetchAndActivateStatus : int {
    successFetchedFromRemote = 0,
    successUsingPreFetchedData = 1,
    error = 2,
};

struct RemoteConfigError {
    std::string domain;
    long code = 0;
    std::string description;

    // e.g. Error Domain=RemoteConfig Code=1 "no remote end is configured"
    std::string debugDescription() const;
};

using RemoteConfigFetchCompletion =
    std::function<void(RemoteConfigFetchAndActivateStatus status, const std::optional<RemoteConfigError>& error)>;

// The client. This build has no remote end: the active values are the registered defaults, and every
// fetch ends with the error status, on a worker thread.
class RemoteConfigClient {
public:
    static std::shared_ptr<RemoteConfigClient> shared();

    RemoteConfigClient();
    virtual ~RemoteConfigClient();  // waits for a running completion
    RemoteConfigClient(const RemoteConfigClient&) = delete;
    RemoteConfigClient& operator=(const RemoteConfigClient&) = delete;

    virtual void setDefaults(std::map<std::string, double> defaults);
    // The active value of `key`; none when there is none.
    virtual std::optional<double> numberValue(const std::string& key) const;
    // Runs `completion` once, on a thread of the client's.
    virtual void fetchAndActivate(RemoteConfigFetchCompletion completion);

private:
    mutable std::mutex mutex_;
    std::map<std::string, double> values_;
    std::mutex workerMutex_;
    std::thread worker_;
};

class RemoteConfigurationManager {
public:
    // Created on first use (the scene's first entry into the foreground) on the shared client.
    static RemoteConfigurationManager& shared();

    // Registers the three defaults with `client`.
    explicit RemoteConfigurationManager(std::shared_ptr<RemoteConfigClient> client);

    const std::shared_ptr<RemoteConfigClient> remoteConfig;

    // A fetch has been asked for and its completion has not run yet.
    bool isRemoteConfigFetchRunning() const { return fetchRunning_->load(); }

    // On each entry into the foreground (main thread): starts a fetch-and-activate unless one is
    // still running. Returns whether it started one.
    bool fetchUnlessRunning();

    // The completion of a fetch: clears the running flag, then logs the outcome. Any thread.
    void fetchRemoteConfiguration(RemoteConfigFetchAndActivateStatus status,
                                  const std::optional<RemoteConfigError>& error);

private:
    // Shared with the pending completion, which may run after the manager is gone.
    std::shared_ptr<std::atomic<bool>> fetchRunning_;
};
