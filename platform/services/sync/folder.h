#pragma once
// The sync folder as a file system: what "available" means, and watching it for other devices'
// files.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace plat::sync {

class FolderFileSystem {
public:
    // None unless `path` is absolute and an existing folder this process can list and write.
    static std::shared_ptr<FolderFileSystem> make(const std::filesystem::path& path);

    const std::filesystem::path& root() const { return root_; }
    // Checked again each time: the folder may vanish (an unplugged disk, a removed mount).
    bool isAvailable() const;

private:
    explicit FolderFileSystem(std::filesystem::path root) : root_(std::move(root)) {}
    std::filesystem::path root_;
};

// Watches <ensemble folder> and its device folders for log and baseline files of devices other than `own`
// (exact names only: temporary, dot and conflict-copy names do not count). Arrivals within 1.0 s
// make one call of `arrived`, on the main queue, 1.0 s after the first. Another device's device.json
// written anew (its progress) calls `progressed` the same way. With inotify where it can watch;
// elsewhere a look every 30 s on the main queue's clock.
class FolderWatcher {
public:
    static constexpr double kDebounceSeconds = 1.0;
    static constexpr double kPollSeconds = 30.0;

    FolderWatcher(std::filesystem::path folder, std::string own, std::function<void()> arrived,
                  std::function<void()> progressed = {});
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    void start();
    void stop();
    bool isRunning() const;
    // Whether the folder is watched by inotify (false: polled).
    bool usesInotify() const;
    // Takes in what the kernel has reported so far, without waiting (the watcher's own thread does
    // this when woken; tests call it after writing files).
    void readEvents();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace plat::sync
