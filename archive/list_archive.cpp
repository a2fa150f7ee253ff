// List archives (".kit3"): one list with its planned and packed items and their amounts, under the
// root key "list".
#include <cmath>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "archive/archive_files.h"
#include "archive/sync_manager.h"
#include "foundation/calendar_date.h"
#include "model/archive_writer.h"
#include "platform/coding/encoder.h"
#include "platform/runtime/invariant.h"
#include "platform/runtime/log.h"

namespace fs = std::filesystem;

namespace {

// Past this many names beside one path something is wrong; the write fails rather than search on.
constexpr int kMaxCopiesBeside = 1000;

}  // namespace

std::string KITArchiveSyncManager::secondsText(plat::coding::Date date) {
    KIT_ASSERT_MAIN_THREAD();
    const double seconds = plat::coding::secondsSinceReferenceDate(date);
    // fmt's shortest round-trip form writes whole numbers without a point.
    std::string text = fmt::format("{}", seconds);
    if (std::isfinite(seconds) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::optional<fs::path> KITArchiveSyncManager::freePathBeside(const fs::path& path, plat::coding::Date now) {
    KIT_ASSERT_MAIN_THREAD();
    const std::string extension = path.extension().string();
    const std::string stem = fs::path(path).replace_extension().string() + "_" + secondsText(now);
    for (int copy = 1; copy <= kMaxCopiesBeside; ++copy) {
        fs::path candidate = stem + (copy == 1 ? std::string() : "-" + std::to_string(copy)) + extension;
        if (!KITArchiveFiles::isTaken(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<KITSyncManager::Bytes> KITArchiveSyncManager::listArchiveData(const HolidayListPtr& list) {
    KIT_ASSERT_MAIN_THREAD();
    if (!list) return std::nullopt;
    plat::coding::Encoder coder;
    KITEntityArchiver archiver(coder);
    archiver.encodeObject("list", list);
    plat::coding::Bytes bytes = coder.encodedData();
    if (bytes.empty()) {
        APPLOG_ERROR("the list archive of {} could not be made: {}", list->uuid().value_or(""), coder.error());
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> KITArchiveSyncManager::writeListArchive(const HolidayListPtr& list, const std::string& path,
                                                                   bool overwrite) {
    KIT_ASSERT_MAIN_THREAD();
    if (!list || path.empty()) return std::nullopt;
    fs::path target(path);
    // A folder is never replaced: its contents may be anything of the user's.
    if (KITArchiveFiles::isTaken(target) && (!overwrite || KITArchiveFiles::isFolder(target))) {
        std::optional<fs::path> beside = freePathBeside(target, Dates::today());
        if (!beside) {
            APPLOG_ERROR("no free name for the list archive beside {}", path);
            return std::nullopt;
        }
        target = *beside;
    }

    const std::optional<Bytes> bytes = listArchiveData(list);
    if (!bytes) return std::nullopt;
    // The rename replaces a file, or a link itself, never what a link points to.
    if (!KITArchiveFiles::write(target, *bytes)) {
        APPLOG_ERROR("Error writing packlist at path: {}", target.string());
        return std::nullopt;
    }
    return target.string();
}
