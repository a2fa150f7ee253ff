#pragma once
// The archive and backup manager as the data layer calls it. Its implementation lives in a higher
// layer, which installs it at start-up; until then shared() answers one that does nothing, so
// callers never need to ask whether it is there.
#include <memory>

class HolidayList;

class KITSyncManager {
public:
    // The installed manager, or the do-nothing one. Any thread.
    static std::shared_ptr<KITSyncManager> shared();
    // Start-up (and tests): every later shared() answers `manager`; none brings back the do-nothing one.
    static void install(std::shared_ptr<KITSyncManager> manager);

    virtual ~KITSyncManager() = default;

    // Main thread: writes every saved list into a new time-stamped backup folder in the documents,
    // never overwriting a file; errors are only logged. Off the main thread it returns at once.
    virtual void backupAllLists() = 0;
    // Main thread: writes this one list, without photos, into a new backup folder of its own whose
    // name never repeats. False when nothing was written (also while no archive is installed).
    virtual bool backupList(const std::shared_ptr<HolidayList>& list) = 0;
};
