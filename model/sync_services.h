#pragma once
// The archive and backup manager as the data layer calls it. Its implementation lives in a higher
// layer, which installs it at start-up; until then shared() reports the use
// (platform/runtime/service_check.h) and answers one that does nothing. Reading one list archive needs
// nothing from above and works with every manager.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/file_refusal.h"
#include "model/list_file_metadata.h"

class Entry;
class HolidayList;
namespace plat::coding {
class ArchiveValue;
class Decoder;
}  // namespace plat::coding
namespace plat::ui {
class ViewController;
}

// What reading one list archive gives: the list it created, and those of the list's planned items
// that carry a pending new name (it changes no item until a caller adopts it).
struct KITPackListImportResult {
    std::shared_ptr<HolidayList> packlist;
    std::vector<std::shared_ptr<Entry>> entriesWithNewLocalizedNames;
};

// One list of a backup folder as its file describes it, read without touching the store. Restoring
// it (KITSyncManager::restoreBackupList) reads the file again into the store.
struct KITBackupListEntry {
    KITJsonPackList preview;
    // The backup folder, and the list archive's name in it.
    std::string folderPath;
    std::string originalFileName;
    // The photos archive that belongs to the list, when the folder holds one.
    std::optional<std::string> imageFileName;
    std::optional<std::string> imageFileFolder;
};

class KITSyncManager {
public:
    using Bytes = std::vector<std::uint8_t>;

    // The installed manager, or (reported) the do-nothing one. Any thread.
    static std::shared_ptr<KITSyncManager> shared();
    // Start-up (and tests): every later shared() answers `manager`; none takes it away again.
    static void install(std::shared_ptr<KITSyncManager> manager);
    static bool installed();

    virtual ~KITSyncManager() = default;

    // ---- backups ----
    // Main thread: writes every saved list, with its photos, into a new time-stamped backup folder in
    // the documents, never overwriting a file. True when that folder was written whole, or when no
    // list needed one; false when something could not be written (the reason is logged), off the main
    // thread and while no archive is installed.
    virtual bool backupAllLists() = 0;
    // Main thread: writes this one list, without photos, into a new backup folder of its own whose
    // name never repeats. False when nothing was written (also while no archive is installed).
    virtual bool backupList(const std::shared_ptr<HolidayList>& list) = 0;
    // The backup folders (and files named like them) in the documents, full paths, newest first.
    virtual std::vector<std::string> backupFolderPaths();
    // Main thread: the lists of one backup folder, each paired with its photos archive when the folder
    // holds one. Touches no store: nothing is decoded into it and no reminder is scheduled.
    virtual std::vector<KITBackupListEntry> loadBackupLists(const std::string& folderPath);
    // Main thread: reads the entry's list archive into the store as a saved list (its future reminder
    // scheduled once the current main-queue work is done) and saves; none when the file is gone or no
    // longer reads.
    virtual std::shared_ptr<HolidayList> restoreBackupList(const KITBackupListEntry& entry);
    // Removes a backup folder with what it holds. Only entries of the documents folder whose name
    // begins with "packlists_backup" are removed; false for any other path and when removal fails.
    virtual bool deleteBackup(const std::string& path);

    // ---- list archives (".kit3") ----
    // Main thread: writes the list's archive to `path` (a full path ending in ".kit3"), creating
    // missing folders. When something is at the path, `overwrite` replaces a file (a link: the link
    // itself); otherwise, and always for a folder, the archive goes beside it under a new name. The
    // path written; none when nothing was written.
    virtual std::optional<std::string> writeListArchive(const std::shared_ptr<HolidayList>& list,
                                                        const std::string& path, bool overwrite);
    // Main thread: reads a list archive into the store, as a new list with whatever items,
    // categories, storage locations and amounts it needs, saved when it returns. The list keeps the
    // archive's shouldBeSaved. A future reminder of the list is scheduled once the current main-queue
    // work is done. None, with nothing of it kept, when the bytes are no readable list archive.
    virtual std::optional<KITPackListImportResult> decodeListArchive(std::span<const std::uint8_t> bytes);
    // decodeListArchive in two halves, so that a large file is parsed off the main thread. Any
    // thread: the bytes opened as a list archive (parsed, the class of every record checked), none
    // of the store touched; none when they do not open.
    virtual std::shared_ptr<plat::coding::Decoder> openListArchive(std::span<const std::uint8_t> bytes) const;
    // Main thread: reads an archive openListArchive opened into the store as decodeListArchive does.
    std::optional<KITPackListImportResult> decodeOpenedListArchive(plat::coding::Decoder& decoder);
    // Any thread: the bytes of a list file, or none with why the file could not be read in `why`.
    using ListFileRead = std::function<std::optional<Bytes>(KITFileRefusal& why)>;
    // Main thread: the list read into the store (not saved yet), or none and why the file was refused.
    using ListFileDone = std::function<void(std::optional<KITPackListImportResult> result, KITFileRefusal why)>;
    // Main thread: what a list file holds, heard once it is read and opened and before anything of it
    // reaches the store: whether its list is the inventory's pseudo list (by the list's name inside,
    // whatever the file is called). `import` reads it into the store (as a task of the main queue of
    // its own, then `done`); a question declined never calls it, and the store stays as it was.
    using ListFileAsk = std::function<void(bool inventory, std::function<void()> import)>;
    // Main thread: reads a list file into the store without holding the main thread up. `read` runs
    // off the main thread, and the bytes are opened there (openListArchive of the installed manager);
    // the main thread only reads the opened archive into the store (decodeOpenedListArchive), then
    // hears `done`. Why bytes that hold no list were refused is worked out off the main thread, too.
    // With `ask`, a file that opened is told to it first, once every field of its list was checked
    // as the read into the store checks it (a file the read would refuse is refused before any
    // question), and read in only when it imports. Returns at once.
    static void readListFileOffMainThread(ListFileRead read, ListFileDone done, ListFileAsk ask = nullptr);
    // Main thread: a list a person imported from a list file (picked or received) joins the saved
    // lists, whatever the file said of its saved flag; the inventory's pseudo list goes instead (the
    // items it brought stay). Saves; true when a list is left to show. Both routes store it this way.
    static bool keepImportedList(const std::shared_ptr<HolidayList>& list);
    // Why the bytes of a list, photos or all-lists file that a read refused were refused, in the
    // user's words: too large (compressed or inflated beyond the archive caps), damaged (gzip or a
    // keyed archive, but broken) or not a file of this app. Any thread; no memory beyond the caps.
    static KITFileRefusal refusalOf(std::span<const std::uint8_t> bytes);
    // Why the bytes are no photos archive (gzip of a keyed archive whose "listImages" is a dictionary
    // from texts to data); none when they are one. Any thread.
    static std::optional<KITFileRefusal> listImagesRefusal(std::span<const std::uint8_t> bytes);
    // Why the bytes are no all-lists archive the import reads (gzip of a keyed archive of list
    // records, every field as the import takes it, checked without the store); none when they are
    // one. Any thread, memory bounded by the archive caps.
    static std::optional<KITFileRefusal> listsArchiveRefusal(std::span<const std::uint8_t> bytes);
    // Main thread: the bytes writeListArchive would write for the list; none when the archive cannot
    // be made (and always while no archive is installed).
    virtual std::optional<Bytes> listArchiveData(const std::shared_ptr<HolidayList>& list);

    // ---- photos of a list (".kiti") ----
    // The gzipped archive of the photos of the list's items; none when no item has a photo and a
    // category, or when the archive cannot be made.
    virtual std::optional<Bytes> listImagesArchiveData(const std::shared_ptr<HolidayList>& list);
    // Main thread: replaces whatever file is at `path` by the list's photos archive; without photos
    // the path is left empty. The path written; none when nothing was written.
    virtual std::optional<std::string> writeListImagesArchive(const std::shared_ptr<HolidayList>& list,
                                                              const std::string& path);
    // Main thread: gives the photos of a photos archive to the inventory's items of the same names in
    // categories of the same names, and saves once. The number of items that got a photo; 0 for
    // bytes that are no photos archive, which change nothing.
    virtual std::size_t restoreListImages(std::span<const std::uint8_t> bytes);
    // restoreListImages in two halves, so that inflating runs off the main thread. Any thread: the
    // photo dictionary (texts to data) of a photos archive; none for bytes that are no photos archive
    // (listImagesRefusal says why).
    static std::optional<plat::coding::ArchiveValue> readListImages(std::span<const std::uint8_t> bytes);
    // Main thread: gives photos readListImages read to the items and saves, as restoreListImages does.
    virtual std::size_t restoreReadListImages(const plat::coding::ArchiveValue& photos);

    // ---- all lists (".kitl") ----
    // Main thread: writes every saved list, with their photos when photos go along with shared lists,
    // into a new all-lists archive in tmp/. Its path; none when nothing was written.
    virtual std::optional<std::string> exportAllLists();
    // Main thread: reads every list of an all-lists archive into the store, with a progress display on
    // `controller`'s view (none: without). The file is inflated and checked whole off the main
    // thread; then the lists are read one by one, counted on the display, pausing briefly between
    // them so that it draws and touches are served; then the photos, and one save of it all (none
    // of it when a record is refused or the process ends before). Then future reminders, the bridge,
    // the search index and the quick actions. A refused file, or fewer lists than the file
    // announces, is said in an alert on `controller` (or the front screen). `done` runs once on the
    // main queue when it has ended, also when the data held nothing to import.
    virtual void importListsArchive(Bytes data, std::shared_ptr<plat::ui::ViewController> controller,
                                    std::function<void()> done);
};
