#pragma once
// Baselines: a device's whole register state in one file, "baseline-<seq>.kitsync" in its folder.
// It stands for the device's own logs up to <seq> and for every other device's logs it had
// applied (its clock), so a device joining late or lagging behind reads it in place of logs that
// are gone. A fold's baseline holds the device's own section alone (its clock its own number). Written at attach in
// place of a first full log, by compaction, and when an own file went missing or was damaged.
//
//   {"format":1,"ensemble":"Kitlist","device":"<32 hex>","seq":9,"model":"Kitbag","version":3,
//    "baseline":true,"clock":{"<32 hex>":9,"<other device>":41}}
//   {"section":"<32 hex>"}     the stamps of the object lines below are that device's
//   {"entity":...}             object lines as in a log: live objects with "exists", values with
//                              their stamps, links and members in or out; tombstones as in a log
//   {"trailer":true,"lines":N,"crc32":C}
//
// One object may have a line in several sections, one per device whose stamps it holds. A deleted
// object has its tombstone with its last values and lines with its stamps until every device known
// to the folder has applied the delete (their device.json say so); from then on its tombstone alone,
// without "last" ({"entity":...,"uuid":...,"deleted":true,"stamp":S}), which still outweighs every
// older insert or value of it in a late log or an older baseline. Builds that wrote only the full
// form read this one as it is.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/sync/journal.h"
#include "platform/services/sync/log_reader.h"
#include "platform/store/model.h"
#include "platform/store/stack.h"

namespace plat::sync {

// A number kept in sync_meta ("seq", "mark", "baseline", "applied.<device>"); none when missing.
std::optional<std::uint64_t> readMetaNumber(store::Stack& stack, const std::string& key);

// "baseline-" and the sequence number in 12 digits, with the extension.
std::string baselineFileName(std::uint64_t seq);

// The exact-named logs and baselines of one device folder (links and other names left out).
struct DeviceFiles {
    std::map<std::uint64_t, std::filesystem::path> logs, baselines;
};
DeviceFiles listDeviceFiles(const std::filesystem::path& deviceFolder);
// The baselines of every device folder but `own`: device id -> seq -> path.
std::map<std::string, std::map<std::uint64_t, std::filesystem::path>> scanBaselines(const std::filesystem::path& folder,
                                                                                    const std::string& own);

// A number kept as text in `sync_meta`; none for anything but 1 to 19 decimal digits.
std::optional<std::uint64_t> metaNumber(const std::optional<std::string>& text);
// Flushes a folder's entries to disk.
bool syncDirectory(const std::filesystem::path& dir);

// Renames `from` to `to` unless `to` is there already (false then, `to` untouched).
bool placeNewFile(const std::filesystem::path& from, const std::filesystem::path& to);
// Every file the engine writes into the sync folder goes through one of these two: a temporary
// beside the target (temporaryFor), flushed, renamed into place, the folder flushed.
// Places `bytes` at `target` and never over a file already there.
bool writeNewFileDurably(const std::filesystem::path& target, const std::string& bytes, std::string* error);
// The same over the file there (a device's device.json and kv.json).
bool replaceFileDurably(const std::filesystem::path& target, const std::string& bytes, std::string* error);
// Tests: every such write fails with `error` (an errno: ENOSPC for a full disk) until set to 0.
void setFolderWriteErrorForTesting(int error);
// ".unison.<name>.kitlist.unison.tmp": unison passes over names of that shape (its own
// temporaries'), so a temporary never travels with it; other tools are told to ignore
// "*.kitlist.unison.tmp" (the README's sync section).
inline constexpr const char* kTemporaryPrefix = ".unison.";
inline constexpr const char* kTemporarySuffix = ".kitlist.unison.tmp";
std::filesystem::path temporaryFor(const std::filesystem::path& target);
// Removes the temporaries a write cut short (a kill, a crash) left in this device's own folder:
// those named for an engine file, and the ".<name>.tmp" and "<name>.tmp-<pid>-<n>" of earlier
// builds; nothing else (unison's own temporaries stay).
// Readers skip them anyway; removed, a file-sync tool no longer carries them. How many went.
std::size_t removeStaleTemporaries(const std::filesystem::path& deviceFolder);

struct BaselineWritten {
    bool ok = false;
    bool declined = false;  // `worth` said no: nothing was written or changed
    std::uint64_t seq = 0;
    std::filesystem::path file;
    std::string error;
};
// Writes this device's baseline into <folder>/<device id>/ and moves the export mark past
// everything in it. Deleted objects every device has applied the delete of are written as bare
// tombstones, and their registers in the store cut down to the same (the delete's stamp alone). Objects with a uuid not
// yet registered are logged first (with the lowest stamp when `lowest`: a first attach). It takes the current sequence
// number, standing for the last log, when nothing was stamped since that log and no baseline has that number; otherwise
// the next one.
// With `worth`, the file's size is put to it before anything is placed; false leaves everything as it
// was. sync_meta keeps what the baseline holds of deletions not yet everywhere ("baseline.whole",
// their bytes) and starts counting the bytes merged since it ("merged") anew.
// The store takes the baseline's number in the transaction that reads it, and the file is placed
// after that commit: a kill in between leaves a number whose file is missing (the own-folder check
// writes it again under that number), never a file past the store's number, which would take this
// store for a second writer of its device folder.
// With `ownOnly`, the baseline holds this device's section alone and its clock this device's number
// alone: it stands for this device's logs, as they carry only its own stamps, and every other
// device's stamps stay in that device's own files (a device removes only logs its own baseline
// covers). Builds that write the whole state read it as any baseline.
BaselineWritten writeBaseline(store::Stack& stack, Journal& journal, const std::filesystem::path& folder,
                              bool lowest = false, const std::function<bool(std::uintmax_t bytes)>& worth = {},
                              bool ownOnly = false);
// Tests: runs with the file's path after the commit, before the file is placed (a kill there).
void setBaselinePlacingHookForTesting(std::function<void(const std::filesystem::path& file)> hook);

// A baseline read whole: the object lines of each device's section, as logs of that device.
struct BaselineData {
    std::string device;
    std::uint64_t seq = 0;
    std::map<std::string, std::uint64_t> clock;
    std::vector<LogFileData> sections;
    std::size_t skippedValues = 0;
};
LogStatus readBaselineFile(const std::filesystem::path& file, const std::string& device, std::uint64_t seq,
                           const store::Model& model, BaselineData& out, std::string* why = nullptr);

// What a merge takes from baselines before the logs: for every other device whose next log is
// missing or not whole, its newest whole baseline covering that log. Its sections are folded like
// logs (this device's own left out), and every applied seq its clock passes is raised.
struct BaselineIntake {
    std::vector<LogFileData> records;
    std::map<std::string, std::uint64_t> raised;  // device -> the seq now applied
    std::vector<std::filesystem::path> files, unsupported;
    std::size_t skippedValues = 0;
};
BaselineIntake takeBaselines(const std::map<std::string, std::map<std::uint64_t, std::filesystem::path>>& baselines,
                             const std::map<std::string, std::map<std::uint64_t, std::filesystem::path>>& logs,
                             std::map<std::string, std::uint64_t>& applied, const std::string& own,
                             const store::Model& model);

}  // namespace plat::sync
