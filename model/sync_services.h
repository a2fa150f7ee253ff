#pragma once
// The archive and backup manager as the data layer calls it. Its implementation lives in a higher
// layer, which installs it at start-up; until then shared() answers one that does nothing, so
// callers never need to ask whether it is there. Reading one list archive needs nothing from above
// and works with every manager.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class Entry;
class HolidayList;

// What reading one list archive gives: the list it created, and those of the list's planned items
// that carry a pending new name (it changes no item until a caller adopts it).
struct KITPackListImportResult {
    std::shared_ptr<HolidayList> packlist;
    std::vector<std::shared_ptr<Entry>> entriesWithNewLocalizedNames;
};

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

    // Main thread: reads a list archive (".kit3") into the store, as a new list with whatever items,
    // categories, storage locations and amounts it needs, saved when it returns. The list keeps the
    // archive's shouldBeSaved. A future reminder of the list is scheduled once the current main-queue
    // work is done. None, with nothing of it kept, when the bytes are no readable list archive.
    virtual std::optional<KITPackListImportResult> decodeListArchive(std::span<const std::uint8_t> bytes);
};
