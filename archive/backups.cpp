// Backup folders in the documents: "packlists_backup_" and the time stamp of the backup's start, with
// the list archives of the lists and the photos archives of those that have photos.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "archive/archive_files.h"
#include "archive/sync_manager.h"
#include "foundation/calendar_date.h"
#include "foundation/date_utils.h"
#include "model/archive_reader.h"
#include "model/core_data_helper.h"
#include "model/holiday_list_dao.h"
#include "model/timestamp_date_formatter.h"
#include "platform/runtime/invariant.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/paths.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;

namespace {

// Two backups in one second get "_2", "_3", ...: the restore screen reads the time stamp as the third
// "_" part of the name, which these leave as it is.
constexpr int kMaxFoldersPerSecond = 1000;

const plat::text::DateFormatter& timestampFormatter() {
    static const plat::text::DateFormatter formatter = makeTimestampDateFormatter();
    return formatter;
}

bool endsWith(const std::string& text, std::string_view ending) {
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

std::string withoutEnding(const std::string& text, std::string_view ending) {
    return text.substr(0, text.size() - ending.size());
}

// A name the folder may hold as one of its own entries: no separator, not "." or "..".
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Writes the folder's entries to disk.
bool syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

std::string KITArchiveSyncManager::timestampText(plat::coding::Date date) {
    KIT_ASSERT_MAIN_THREAD();
    return KITDateUtils::string(timestampFormatter(), date);
}

std::string KITArchiveSyncManager::backupFolderName(plat::coding::Date date) {
    KIT_ASSERT_MAIN_THREAD();
    return std::string(kBackupFolderPrefix) + "_" + timestampText(date);
}

void KITArchiveSyncManager::clearUnfinishedBackups() {
    KIT_ASSERT_MAIN_THREAD();
    const fs::path documents = plat::rt::paths::documents();
    const std::string partial = std::string(".") + kBackupFolderPrefix + kPartialBackupMark;
    std::error_code ec;
    for (fs::directory_iterator it(documents, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(partial)) continue;
        std::error_code removeError;
        fs::remove_all(it->path(), removeError);
        if (removeError) APPLOG_ERROR("the unfinished backup {} could not be removed: {}", name, removeError.message());
    }
}

std::optional<fs::path> KITArchiveSyncManager::makeBackupFolder() {
    const fs::path documents = plat::rt::paths::documents();
    std::error_code ec;
    fs::create_directories(documents, ec);
    // What a backup killed part-way left; backups run on the main thread only, so none is under way.
    clearUnfinishedBackups();
    const std::string partial = std::string(".") + kBackupFolderPrefix + kPartialBackupMark;
    std::string pattern = (documents / (partial + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
        APPLOG_ERROR("the backup folder could not be made in {}: {}", documents.string(),
                     std::generic_category().message(errno));
        return std::nullopt;
    }
    return fs::path(pattern);
}

bool KITArchiveSyncManager::placeBackupFolder(const fs::path& written, plat::coding::Date started) {
    const fs::path documents = written.parent_path();
    std::error_code ec;
    if (!syncFolder(written)) {
        APPLOG_ERROR("the backup {} could not be synced to disk", written.string());
        fs::remove_all(written, ec);
        return false;
    }
    const std::string name = backupFolderName(started);
    for (int copy = 1; copy <= kMaxFoldersPerSecond; ++copy) {
        const fs::path folder = documents / (copy == 1 ? name : name + "_" + std::to_string(copy));
        // Never over another backup, not even an empty folder of that name.
        if (::renameat2(AT_FDCWD, written.c_str(), AT_FDCWD, folder.c_str(), RENAME_NOREPLACE) == 0) {
            if (syncFolder(documents)) return true;
            APPLOG_ERROR("the backup {} could not be synced to disk", folder.string());
            return false;
        }
        if (errno != EEXIST) {
            APPLOG_ERROR("the backup folder {} could not be placed: {}", folder.string(),
                         std::generic_category().message(errno));
            break;
        }
    }
    APPLOG_ERROR("no free name for the backup folder {}", name);
    fs::remove_all(written, ec);
    return false;
}

bool KITArchiveSyncManager::writeListsToFolder(const std::vector<HolidayListPtr>& lists, const fs::path& folder,
                                               bool overwrite) {
    KIT_ASSERT_MAIN_THREAD();
    bool whole = true;
    for (const HolidayListPtr& list : lists) {
        if (!list) continue;
        const std::string base = list->listFileBaseName();
        std::optional<std::string> written =
            writeListArchive(list, (folder / (base + kListArchiveExtension)).string(), overwrite);
        if (!written) {
            whole = false;
            continue;
        }
        std::optional<Bytes> photos = listImagesArchiveData(list);
        if (!photos) continue;
        // Named after the archive written, not the base name: two lists of one base name each keep
        // their own photos, and each archive finds its photos by its own name.
        const std::string archiveName = fs::path(*written).filename().string();
        const fs::path imagesPath = fs::path(*written).parent_path() /
                                    (withoutEnding(archiveName, kListArchiveExtension) + kImagesArchiveSuffix);
        if (!KITArchiveFiles::write(imagesPath, *photos)) {
            APPLOG_ERROR("Error writing packlist images at path: {}", imagesPath.string());
            whole = false;
        }
    }
    return whole;
}

bool KITArchiveSyncManager::backupAllLists() {
    if (!plat::rt::MainQueue::isMainThread()) return false;
    const std::vector<HolidayListPtr> lists = HolidayListDAO::fetchAllLists();
    if (lists.empty()) return true;
    const plat::coding::Date started = Dates::today();
    std::optional<fs::path> folder = makeBackupFolder();
    if (!folder) return false;
    bool whole = writeListsToFolder(lists, *folder, false);
    if (!whole) APPLOG_ERROR("the backup {} is incomplete", folder->string());
    // A backup that wrote nothing leaves no folder; one that missed some lists is placed, as the
    // person is told it is incomplete. The files were synced one by one; their names live in the
    // folder, and the folder's in the documents: a backup counts once those are on disk too.
    std::error_code ec;
    if (fs::is_empty(*folder, ec) && !ec) {
        fs::remove(*folder, ec);
        return false;
    }
    return placeBackupFolder(*folder, started) && whole;
}

bool KITArchiveSyncManager::backupList(const HolidayListPtr& list) {
    if (!plat::rt::MainQueue::isMainThread() || !list) return false;
    const plat::coding::Date started = Dates::today();
    std::optional<fs::path> folder = makeBackupFolder();
    if (!folder) return false;
    if (writeListArchive(list, (*folder / (list->listFileBaseName() + kListArchiveExtension)).string(), false))
        return placeBackupFolder(*folder, started);
    std::error_code ec;
    fs::remove_all(*folder, ec);
    return false;
}

std::vector<std::string> KITArchiveSyncManager::backupFolderPaths() {
    KIT_ASSERT_MAIN_THREAD();
    const fs::path documents = plat::rt::paths::documents();
    std::vector<std::string> paths;
    std::error_code ec;
    for (fs::directory_iterator it(documents, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Files named so count as well: the restore screen shows what parses and skips the rest.
        if (name.starts_with(kBackupFolderPrefix)) paths.push_back((documents / name).string());
    }
    if (ec) return {};
    // Newest first: the names carry the time stamp.
    std::sort(paths.begin(), paths.end(),
              [](const std::string& a, const std::string& b) { return plat::text::compareCaseInsensitive(a, b) > 0; });
    return paths;
}

std::vector<KITBackupListEntry> KITArchiveSyncManager::loadBackupLists(const std::string& folderPath) {
    KIT_ASSERT_MAIN_THREAD();
    const fs::path folder(folderPath);
    // A folder of the documents, never a link to somewhere else.
    if (!KITArchiveFiles::isFolder(folder)) return {};
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    if (ec) return {};
    std::sort(names.begin(), names.end());

    std::vector<KITBackupListEntry> entries;
    std::vector<std::string> photoArchives;
    for (const std::string& name : names) {
        const fs::path path = folder / name;
        const bool plainFile = fs::is_regular_file(fs::symlink_status(path, ec));
        if (endsWith(name, kListArchiveExtension) && plainFile) {
            std::optional<Bytes> bytes = KITArchiveFiles::readRegularFile(path, kMaxBackupFileBytes);
            std::optional<KITJsonPackList> preview = bytes ? KITArchiveCoding::previewList(*bytes) : std::nullopt;
            if (!preview) {
                APPLOG_DEBUG("Unreadable list archive {}", name);
                continue;
            }
            entries.push_back(
                KITBackupListEntry{std::move(*preview), folder.string(), name, std::nullopt, std::nullopt});
            continue;
        }
        APPLOG_DEBUG("Unhandled file {}", name);
        if (endsWith(name, ".kiti") && plainFile) photoArchives.push_back(name);
    }

    // Pairing: the photos archive named exactly after the list archive; else, for archives named
    // otherwise (by older backups), the list archive whose name without extension is the longest
    // start of the photos archive's name, so "X _ 0-1" never takes the photos of "X _ 0-10".
    auto stem = [](const std::string& name) { return fs::path(name).replace_extension().string(); };
    std::vector<bool> paired(entries.size(), false);
    std::vector<bool> used(photoArchives.size(), false);
    for (std::size_t e = 0; e < entries.size(); ++e) {
        const std::string exact = stem(entries[e].originalFileName) + kImagesArchiveSuffix;
        auto found = std::find(photoArchives.begin(), photoArchives.end(), exact);
        if (found == photoArchives.end()) continue;
        entries[e].imageFileName = exact;
        entries[e].imageFileFolder = folder.string();
        paired[e] = true;
        used[static_cast<std::size_t>(found - photoArchives.begin())] = true;
    }
    for (std::size_t p = 0; p < photoArchives.size(); ++p) {
        if (used[p]) continue;
        const std::string photoStem = stem(photoArchives[p]);
        std::optional<std::size_t> best;
        for (std::size_t e = 0; e < entries.size(); ++e) {
            const std::string listStem = stem(entries[e].originalFileName);
            if (paired[e] || !photoStem.starts_with(listStem)) continue;
            if (!best || listStem.size() > stem(entries[*best].originalFileName).size()) best = e;
        }
        if (!best) continue;
        // As before: a later archive of the same list replaces an earlier one.
        entries[*best].imageFileName = photoArchives[p];
        entries[*best].imageFileFolder = folder.string();
    }
    return entries;
}

HolidayListPtr KITArchiveSyncManager::restoreBackupList(const KITBackupListEntry& entry) {
    KIT_ASSERT_MAIN_THREAD();
    if (!isPlainName(entry.originalFileName) || entry.folderPath.empty()) return nullptr;
    std::optional<Bytes> bytes =
        KITArchiveFiles::readRegularFile(fs::path(entry.folderPath) / entry.originalFileName, kMaxBackupFileBytes);
    if (!bytes) {
        APPLOG_ERROR("the backup list {} cannot be read", entry.originalFileName);
        return nullptr;
    }
    std::optional<KITPackListImportResult> result = decodeListArchive(*bytes);
    if (!result || !result->packlist) {
        APPLOG_ERROR("the backup list {} does not read", entry.originalFileName);
        return nullptr;
    }
    result->packlist->setShouldBeSaved(true);
    if (!KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait())
        APPLOG_ERROR("saving the restored list {} failed", entry.originalFileName);
    return result->packlist;
}

bool KITArchiveSyncManager::deleteBackup(const std::string& path) {
    KIT_ASSERT_MAIN_THREAD();
    fs::path target = fs::path(path).lexically_normal();
    if (!target.has_filename()) target = target.parent_path();
    const std::string name = target.filename().string();
    // Only a backup of the documents folder itself, whatever the path says.
    if (target.parent_path() != plat::rt::paths::documents().lexically_normal() || !isPlainName(name) ||
        !name.starts_with(kBackupFolderPrefix))
        return false;
    std::error_code ec;
    // A link goes as a link: what it points to stays.
    const auto removed = fs::remove_all(target, ec);
    return !ec && removed > 0 && removed != static_cast<std::uintmax_t>(-1);
}
