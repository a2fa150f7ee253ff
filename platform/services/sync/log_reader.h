#pragma once
// Reading other devices' log files out of the sync folder. The folder is outside input: only exact
// names count, links are not followed, a file is checked whole before any line of it is used, and
// a bad value is skipped (and logged) while the rest of its file applies.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/services/sync/clock.h"
#include "platform/services/sync/journal.h"
#include "platform/store/model.h"
#include "platform/store/value.h"

namespace plat::sync {

inline constexpr std::uintmax_t kMaxLogBytes = std::uintmax_t{256} << 20;
inline constexpr std::size_t kMaxValueBytes = std::size_t{32} << 20;
inline constexpr std::size_t kMaxUuidBytes = 200;

// One object line of a log, its stamps those of the file's device. Attributes and links come in
// the merge plan's own shape, so the first file that names an object hands them over whole.
struct LogObject {
    std::string entity, uuid;
    bool deleted = false;
    std::optional<std::uint64_t> exists;  // an insert (live lines), or the delete (tombstones)
    std::map<std::string, std::pair<Stamp, store::Value>> attributes;
    std::map<std::string, LinkRegister> links;
    struct Member {
        std::string relationship, member;
        bool in = false;
        std::uint64_t stamp = 0;
    };
    std::vector<Member> members;
    std::map<std::string, store::Value> last;  // a tombstone's last values
};

struct LogFileData {
    std::string device;
    std::uint64_t seq = 0;
    std::vector<LogObject> objects;
    std::size_t skippedValues = 0;  // bad values left out (each logged)
};

enum class LogStatus {
    Ready,        // checked whole; its objects are in `out`
    Incomplete,   // missing, too large, cut short, broken: waits for a later merge
    Unsupported,  // a format this build cannot read: waits, reported
};

// The files of every other device's folder: device id -> seq -> path. Exact names only
// ("<32 hex>/log-<12 digits>.kitsync"); dot files, conflict copies, other names and links are left
// out. `own` is never listed.
std::map<std::string, std::map<std::uint64_t, std::filesystem::path>> scanSyncFolder(
    const std::filesystem::path& folder, const std::string& own);

// A device folder's name (32 lower-case hex digits); a log file's sequence number from its exact name.
bool isDeviceFolderName(const std::string& name);
std::optional<std::uint64_t> logFileSeq(const std::string& name);

// Reads and checks one log file of `device` numbered `seq`; `why` says what kept it back. With
// `buffer`, the file's bytes are read into it, so a run of files reuses one allocation.
LogStatus readLogFile(const std::filesystem::path& file, const std::string& device, std::uint64_t seq,
                      const store::Model& model, LogFileData& out, std::string* why = nullptr,
                      std::string* buffer = nullptr);

// A baseline file's sequence number from its exact name ("baseline-<12 digits>.kitsync").
std::optional<std::uint64_t> baselineFileSeq(const std::string& name);

// Checks a file of the sync folder whole (a regular file reached without a link, at most 256 MiB,
// ending in a trailer whose line count and CRC match) and gives its lines before the trailer, the
// header first; the views point into `bytes`.
LogStatus readWholeFile(const std::filesystem::path& file, std::string& bytes, std::vector<std::string_view>& lines,
                        std::string* why = nullptr);
// One object line as the merge takes it from a log, added to `out.objects` (a bad value is skipped,
// counted and logged, naming `where`); false when the line is not a JSON object.
bool readObjectLine(std::string_view line, const store::Model& model, const std::string& where, LogFileData& out);

}  // namespace plat::sync
