#pragma once
// Compaction keeps a device's folder small however long it edits: once more than 64 logs or 8 MiB
// have gathered since its newest baseline, the device writes a new one, and after a merge it folds
// its files into a new one when that is much smaller than they are (see fold); then it removes its
// own logs that baseline covers and every device still in the ensemble has applied (as its
// device.json says), covered logs older than 14 days, and its older baselines. A device only ever
// removes its own files, and never a log some device still needs unless a baseline stands for it.
// A baseline keeps of a deletion every device has applied only the tombstone's uuid and stamp
// (see writeBaseline).
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/sync/baseline.h"
#include "platform/services/sync/journal.h"
#include "platform/store/stack.h"

namespace plat::sync {

inline constexpr std::size_t kCompactAfterLogs = 64;
inline constexpr std::uintmax_t kCompactAfterBytes = std::uintmax_t{8} << 20;
inline constexpr double kKeepCoveredLogsSeconds = 14 * 24 * 3600.0;
// A device.json is small; a larger one is not read (its device counts as lagging).
inline constexpr std::uintmax_t kMaxDeviceFileBytes = std::uintmax_t{1} << 20;

// What each other device's device.json says it has applied of `own`'s logs: device id -> seq, or
// none for a device that has left. A missing or broken file, or one claiming more than `ownSeq`
// (more than the folder can hold), counts as lagging: 0.
std::map<std::string, std::optional<std::uint64_t>> appliedByOthers(const std::filesystem::path& ensembleFolder,
                                                                    const std::string& own, std::uint64_t ownSeq);
// What each other device's device.json says: per device the seq of its logs applied ("applied")
// and the greatest person's stamp of it applied ("seen"). None for a device that has left; a
// missing, broken or oversized file claims nothing: that device lags.
struct DeviceClaims {
    std::map<std::string, std::uint64_t> applied, seen;
};
std::map<std::string, std::optional<DeviceClaims>> claimsOfOthers(const std::filesystem::path& ensembleFolder,
                                                                  const std::string& own);

struct CompactionResult {
    bool ok = true;
    std::optional<std::uint64_t> baseline;  // written by this pass
    std::vector<std::filesystem::path> removed;
    std::string error;
};
// The seq of this device's logs every device still in the ensemble has applied.
std::uint64_t everyoneApplied(store::Stack& stack, const std::filesystem::path& ensembleFolder, const std::string& own);
// Removes the own logs up to `newest` (the newest baseline) that every device has applied or that
// are older than kKeepCoveredLogsSeconds, and the baselines before `newest`.
void removeCovered(const DeviceFiles& files, std::uint64_t newest, std::uint64_t everyone, double now,
                   CompactionResult& result);
// Runs after an export; `now` is the wall clock in seconds since 1970.
CompactionResult compact(store::Stack& stack, Journal& journal, const std::filesystem::path& ensembleFolder,
                         double now);

// Folding, after a merge: the counts above leave a device that writes little of its own (deletions,
// say) with its logs, and a baseline written while the others had not caught up with the deletions
// or live rows it holds. Once every device still in the ensemble has applied this device's logs and
// seen every change this device has seen (so each deletion it holds is everywhere), and nothing
// waits to go out, a new baseline of this device's own section (writeBaseline's ownOnly: a device
// that only deletes what others made does not take on a copy of their data) stands for this device's
// files when it is smaller than they are by a quarter, and by kFoldMinGain at least: its logs go,
// and its deletions are bare tombstones.
// Building one to weigh it costs as much as writing it, so that is tried only when what came in or
// went out since the baseline, with what it holds of deletions not yet everywhere then, could make
// that quarter, and again only once as much more has.
// A fold that said no is tried again as soon as the others' device.json claim more than they did
// then (what waited for them may be everywhere now), however little came in since.
inline constexpr std::uintmax_t kFoldMinGain = std::uintmax_t{64} << 10;
CompactionResult fold(store::Stack& stack, Journal& journal, const std::filesystem::path& ensembleFolder, double now);

// When another device's progress arrives (its device.json), between merges: a fold as above, or else
// the own logs covered by the newest baseline that every device has applied now go.
CompactionResult compactOnProgress(store::Stack& stack, Journal& journal, const std::filesystem::path& ensembleFolder,
                                   double now);

}  // namespace plat::sync
