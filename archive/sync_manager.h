#pragma once
// The archive and backup manager the app installs at start-up: list archives (".kit3"), the photos
// archives of lists (".kiti") and the backup folders in the documents. Main thread, like the store.
//
//   KITSyncManager::install(std::make_shared<KITArchiveSyncManager>());
//   KITSyncManager::shared()->backupAllLists();
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/holiday_list.h"
#include "model/sync_services.h"
#include "platform/coding/coding.h"
#include "platform/store/context.h"

class KITArchiveSyncManager : public KITSyncManager {
public:
    // Backup folders are named by this prefix and the time stamp of their start.
    static constexpr const char* kBackupFolderPrefix = "packlists_backup";
    // After a dot and the prefix: a folder a backup is still being written into.
    static constexpr const char* kPartialBackupMark = ".partial-";
    static constexpr const char* kListArchiveExtension = ".kit3";
    // A list's photos archive: the list archive's name without ".kit3", then this.
    static constexpr const char* kImagesArchiveSuffix = "-images.kiti";
    static constexpr const char* kAllListsArchiveExtension = ".kitl";
    // Files of a backup folder larger than this are not read.
    static constexpr std::uintmax_t kMaxBackupFileBytes = std::uintmax_t{256} << 20;

    bool backupAllLists() override;
    bool backupList(const HolidayListPtr& list) override;
    std::vector<std::string> backupFolderPaths() override;
    std::vector<KITBackupListEntry> loadBackupLists(const std::string& folderPath) override;
    HolidayListPtr restoreBackupList(const KITBackupListEntry& entry) override;
    bool deleteBackup(const std::string& path) override;

    std::optional<std::string> writeListArchive(const HolidayListPtr& list, const std::string& path,
                                                bool overwrite) override;
    std::optional<Bytes> listArchiveData(const HolidayListPtr& list) override;

    std::optional<Bytes> listImagesArchiveData(const HolidayListPtr& list) override;
    std::optional<std::string> writeListImagesArchive(const HolidayListPtr& list, const std::string& path) override;
    std::size_t restoreListImages(std::span<const std::uint8_t> bytes) override;
    std::size_t restoreReadListImages(const plat::coding::ArchiveValue& photos) override;

    std::optional<std::string> exportAllLists() override;
    void importListsArchive(Bytes data, std::shared_ptr<plat::ui::ViewController> controller,
                            std::function<void()> done) override;
    // "<the text of TXT_LISTS>_<time stamp of date>.kitl".
    static std::string allListsArchiveName(plat::coding::Date date);

    // Writes each list's archive into `folder` (overwrite as writeListArchive takes it) and, when it
    // has photos, its photos archive named after the archive written. True when every file was written.
    bool writeListsToFolder(const std::vector<HolidayListPtr>& lists, const std::filesystem::path& folder,
                            bool overwrite);

    // The photos of the list's planned, then packed items that have a category, under their image key
    // (the category's names, "_-_", the item's names); a later item replaces an earlier one of the same key.
    static std::map<std::string, Bytes> listImagesDictionary(const HolidayList& list);
    // The image key of an item and its category.
    static std::string imageKey(const Entry& entry, const KITCategory& category);
    // Gives the photos of a decoded photo dictionary (text keys, data values) to the matching items of
    // `context` (none: the default context), without saving. A photo whose bytes do not decode as a
    // PNG or JPEG picture is skipped, the item keeps its photo, and `skipped` counts it. The number
    // of items that got a photo; none when `photos` is no dictionary from texts to data.
    static std::optional<std::size_t> applyListImages(const plat::coding::ArchiveValue& photos,
                                                      plat::store::ContextPtr context = nullptr,
                                                      std::size_t* skipped = nullptr);
    // Tells the person how many photos were skipped as no pictures (none: nothing), on `presenter`
    // or the front screen.
    static void tellSkippedPhotos(std::size_t skipped, std::shared_ptr<plat::ui::ViewController> presenter = nullptr);

    // The backup time stamp of `date`, "yyyy-MM-dd-HHmmss" in the current time zone, whatever the
    // user's locale; one formatter for the life of the process.
    static std::string timestampText(plat::coding::Date date);
    // "packlists_backup_" and the time stamp of `date`.
    static std::string backupFolderName(plat::coding::Date date);
    // Where an archive goes when `path` is taken: "<path without extension>_<seconds since 2001>" and the
    // extension, then "-2", "-3", ... before the extension while that is taken too; none past 1000.
    static std::optional<std::filesystem::path> freePathBeside(const std::filesystem::path& path,
                                                               plat::coding::Date now);
    // The seconds since 2001-01-01 as the shortest text that reads back as the same number, always
    // with a point ("737000000.0", "737000000.25").
    static std::string secondsText(plat::coding::Date date);
    // Removes the hidden folders of backups a kill cut short (".packlists_backup.partial-..."); the app
    // calls it at start, when no backup is under way.
    static void clearUnfinishedBackups();

private:
    // A new, empty folder in the documents that a backup is written into: hidden, named
    // ".packlists_backup.partial-XXXXXX", so that no listing shows it before placeBackupFolder.
    // Such folders a killed backup left are removed first. None when it cannot be made.
    std::optional<std::filesystem::path> makeBackupFolder();
    // Syncs the written folder and renames it to the backup's name, for the time it was `started`
    // ("_2", "_3", ... when that name is taken; never over another folder). False when that failed.
    bool placeBackupFolder(const std::filesystem::path& written, plat::coding::Date started);
};
