/*
 * Keeps this device's folder small by writing a new baseline when that pays and deleting the files
 * it makes needless. How far deletion may go comes from the other devices' device.json:
 * claimsOfOthers reads them, everyoneApplied reduces them to one seq, and removeCovered acts on
 * it. Two passes write baselines: compact goes by the count and size of the logs, fold by the
 * bytes a rewrite would save. What one pass must tell the next is kept as sync_meta values.
 * compact belongs right after an export, since its baseline stands for the logs up to its seq.
 */
#include "platform/services/sync/compaction.h"

#include <algorithm>
#include <system_error>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "platform/runtime/log.h"
#include "platform/runtime/paths.h"
#include "platform/services/sync/baseline.h"
#include "platform/services/sync/log_format.h"
#include "platform/services/sync/log_reader.h"

namespace plat::sync {

namespace fs = std::filesystem;
using nlohmann::json;

std::map<std::string, std::optional<DeviceClaims>> claimsOfOthers(const fs::path& ensembleFolder,
                                                                  const std::string& own) {
    std::map<std::string, std::optional<DeviceClaims>> out;
    std::error_code ec;
    for (const auto& d : fs::directory_iterator(ensembleFolder, ec)) {
        const std::string device = d.path().filename().string();
        if (!isDeviceFolderName(device) || device == own || d.is_symlink(ec) || !d.is_directory(ec)) continue;
        DeviceClaims claims;
        const fs::path file = d.path() / "device.json";
        // The entry itself is examined, without following a link, and its size is checked before
        // it is read. A link or an oversized file leaves j null, and the device claims nothing.
        const fs::file_status st = fs::symlink_status(file, ec);
        std::string text;
        json j;
        if (!ec && fs::is_regular_file(st) && fs::file_size(file, ec) <= kMaxDeviceFileBytes && !ec &&
            rt::paths::readFile(file, text))
            j = json::parse(text, nullptr, false);
        // The id inside must equal the folder's name, so a device.json copied in from another
        // device's folder claims nothing here. Text that does not parse gives a discarded value,
        // which is no object and ends the same way.
        if (j.is_object() && j.value("id", json()) == json(device)) {
            if (j.value("left", json()) == json(true)) {
                out[device] = std::nullopt;
                continue;
            }
            // Entries are taken one by one: a negative, fractional or quoted number, or a key that
            // is no device folder name, is dropped while its neighbours stay. A dropped entry
            // later reads as 0 or as not seen, so the device counts as lagging there.
            auto numbers = [&](const char* key, std::map<std::string, std::uint64_t>& into) {
                const json& a = j.value(key, json::object());
                if (!a.is_object()) return;
                for (auto it = a.begin(); it != a.end(); ++it)
                    if (isDeviceFolderName(it.key()) && it.value().is_number_unsigned())
                        into[it.key()] = it.value().get<std::uint64_t>();
            };
            numbers("applied", claims.applied);
            numbers("seen", claims.seen);
        }
        out[device] = std::move(claims);
    }
    return out;
}

// Reduces the claims to one number per device. With ownSeq 12, a claim of 9 stays 9, a missing
// entry gives 0, and a claim of 15 gives 0 as well, so such a device holds back the removal of
// logs by seq.
std::map<std::string, std::optional<std::uint64_t>> appliedByOthers(const fs::path& ensembleFolder,
                                                                    const std::string& own, std::uint64_t ownSeq) {
    std::map<std::string, std::optional<std::uint64_t>> out;
    for (const auto& [device, claims] : claimsOfOthers(ensembleFolder, own)) {
        if (!claims) {
            out[device] = std::nullopt;
            continue;
        }
        auto it = claims->applied.find(own);
        std::uint64_t applied = it == claims->applied.end() ? 0 : it->second;
        if (applied > ownSeq) {
            APPLOG_WARN("sync: {} claims more of this device's logs than there are; taken as lagging", device);
            applied = 0;
        }
        out[device] = applied;
    }
    return out;
}

namespace {

double modifiedAt(const fs::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return 0;
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

}  // namespace

CompactionResult compact(store::Stack& stack, Journal& journal, const fs::path& ensembleFolder, double now) {
    CompactionResult result;
    const std::string own = journal.deviceId();
    const fs::path dir = ensembleFolder / own;
    DeviceFiles files = listDeviceFiles(dir);
    // A baseline noted in sync_meta counts only if its file is still in the folder. Otherwise
    // newest is 0, so the loop below counts the logs from seq 1 on, and nothing is removed unless
    // this pass writes a baseline.
    std::uint64_t newest = readMetaNumber(stack, "baseline").value_or(0);
    if (!files.baselines.count(newest)) newest = 0;  // gone: the own-folder check writes a new one

    std::size_t count = 0;
    std::uintmax_t bytes = 0;
    std::error_code ec;
    for (auto it = files.logs.upper_bound(newest); it != files.logs.end(); ++it) {
        ++count;
        bytes += fs::file_size(it->second, ec);
    }
    // Either limit is enough, and both are strict: 64 logs of 8 MiB together are left alone, a
    // 65th log or one more byte brings a new baseline.
    if (count > kCompactAfterLogs || bytes > kCompactAfterBytes) {
        auto written = writeBaseline(stack, journal, ensembleFolder);
        if (!written.ok) {
            result.ok = false;
            result.error = written.error;
            return result;
        }
        result.baseline = written.seq;
        newest = written.seq;
        files = listDeviceFiles(dir);
    }
    if (newest == 0) return result;

    removeCovered(files, newest, everyoneApplied(stack, ensembleFolder, own), now, result);
    return result;
}

namespace {

// The sync_meta numbers under `prefix` by the rest of their key.
std::map<std::string, std::uint64_t> metaNumbers(store::Stack& stack, const std::string& prefix) {
    std::map<std::string, std::uint64_t> out;
    stack.writeJournal([&](store::JournalWriter& w, const store::StoredValues&, std::string* e) {
        // The prefix is compared with substr and not LIKE, so no character in it acts as a
        // wildcard. For the prefix "seen." the key "seen.X" comes out as "X", and a key equal to
        // the bare prefix is left out.
        return w.query(
            "SELECT key, value FROM sync_meta WHERE substr(key, 1, ?) = ?",
            {store::Value(static_cast<std::int64_t>(prefix.size())), store::Value(prefix)},
            [&](const store::JournalWriter::Row& row) {
                const std::string* k = row[0].text();
                auto n = metaNumber(row[1].text() ? std::optional<std::string>(*row[1].text()) : std::nullopt);
                if (k && n && k->size() > prefix.size()) out[k->substr(prefix.size())] = *n;
                return true;
            },
            e);
    });
    return out;
}

// Nothing stamped here waits to go out.
bool allExported(store::Stack& stack) {
    const std::uint64_t mark = readMetaNumber(stack, "mark").value_or(0);
    // True until the query is about to run, so a journal that could not be opened for it counts as
    // waiting and fold holds off.
    bool waiting = true;
    const bool read = stack.writeJournal([&](store::JournalWriter& w, const store::StoredValues&, std::string* e) {
        waiting = false;
        return w.query(
            "SELECT 1 FROM sync_objects WHERE local > ? LIMIT 1", {store::Value(static_cast<std::int64_t>(mark))},
            [&](const store::JournalWriter::Row&) {
                waiting = true;
                return false;
            },
            e);
    });
    return read && !waiting;
}

// Every device still in the ensemble has applied all of this device's logs, and has seen of every
// third device at least what this device has seen of it: each deletion this device holds is
// everywhere.
bool everyoneHasSeenAll(const std::map<std::string, std::optional<DeviceClaims>>& others, store::Stack& stack,
                        const std::string& own, std::uint64_t ownSeq) {
    const auto seen = metaNumbers(stack, "seen.");
    for (const auto& [device, claims] : others) {
        if (!claims) continue;  // left
        auto applied = claims->applied.find(own);
        if (applied == claims->applied.end() || applied->second < ownSeq) return false;
        // Say this device has seen stamp 50 of C. If B claims 40 of C, or does not name C, the
        // answer is false. B is not asked about its own changes, and this device's changes are
        // judged by applied above.
        for (const auto& [by, stamp] : seen) {
            if (by == device || by == own) continue;
            auto theirs = claims->seen.find(by);
            if (theirs == claims->seen.end() || theirs->second < stamp) return false;
        }
    }
    return true;
}

// The others' claims as one number: any progress of theirs changes it.
std::string claimsDigest(const std::map<std::string, std::optional<DeviceClaims>>& others) {
    // The maps are ordered, so equal claims give equal text. A device that applied 3 of A and has
    // seen nothing adds its id and " | A=3 |". The result joins the text's crc32 and its length,
    // short enough for one sync_meta value.
    std::string text;
    for (const auto& [device, claims] : others) {
        text += device;
        if (!claims) {
            text += " left\n";
            continue;
        }
        for (const auto* part : {&claims->applied, &claims->seen}) {
            text += " |";
            for (const auto& [d, n] : *part) text += " " + d + "=" + std::to_string(n);
        }
        text += '\n';
    }
    return std::to_string(logfmt::crc32(text)) + "-" + std::to_string(text.size());
}

}  // namespace

std::uint64_t everyoneApplied(store::Stack& stack, const fs::path& ensembleFolder, const std::string& own) {
    const std::uint64_t ownSeq = readMetaNumber(stack, "seq").value_or(0);
    // Starting from the own seq, the smallest claim wins: with seq 20 and claims of 18 and 12 the
    // result is 12. Devices that have left are passed over, and with no other device it stays 20.
    std::uint64_t everyone = ownSeq;
    for (const auto& [device, applied] : appliedByOthers(ensembleFolder, own, ownSeq))
        if (applied) everyone = std::min(everyone, *applied);
    return everyone;
}

void removeCovered(const DeviceFiles& files, std::uint64_t newest, std::uint64_t everyone, double now,
                   CompactionResult& result) {
    std::error_code ec;
    std::size_t before = result.removed.size();
    auto remove = [&](const fs::path& file) {
        // A file that is already gone makes remove return false without an error, so it is neither
        // listed nor warned about. A real failure is logged and the pass goes on.
        if (fs::remove(file, ec))
            result.removed.push_back(file);
        else if (ec)
            APPLOG_WARN("sync: {} could not be removed: {}", file.string(), ec.message());
    };
    // Logs come in ascending seq, so the first one past the baseline ends the loop. With newest 30
    // and everyone 20, logs 1 to 20 go at once, 21 to 30 go when older than 14 days, and 31 stays
    // because the baseline does not cover it.
    for (const auto& [seq, file] : files.logs) {
        if (seq > newest) break;
        if (seq <= everyone || now - modifiedAt(file) > kKeepCoveredLogsSeconds) remove(file);
    }
    for (const auto& [seq, file] : files.baselines)
        if (seq < newest) remove(file);
    if (result.removed.size() > before)
        APPLOG_INFO("sync: compaction removed {} files of this device", result.removed.size() - before);
}

CompactionResult fold(store::Stack& stack, Journal& journal, const fs::path& ensembleFolder, double now) {
    CompactionResult result;
    const std::string own = journal.deviceId();
    const fs::path dir = ensembleFolder / own;
    DeviceFiles files = listDeviceFiles(dir);
    const std::uint64_t newest = readMetaNumber(stack, "baseline").value_or(0);
    auto baseline = files.baselines.find(newest);
    if (baseline == files.baselines.end()) return result;  // the own-folder check mends that first
    std::error_code ec;
    const std::uintmax_t held = fs::file_size(baseline->second, ec);
    if (ec) return result;
    std::uintmax_t logs = 0;
    for (auto it = files.logs.upper_bound(newest); it != files.logs.end(); ++it) logs += fs::file_size(it->second, ec);
    const std::uintmax_t mine = held + logs;
    // The gain asked for is a quarter of the present bytes, but at least 64 KiB. For 1 MiB that is
    // 256 KiB, so the new baseline may take 768 KiB at most; for 100 KiB it may take 36 KiB.
    const std::uintmax_t quarter = std::max(kFoldMinGain, mine / 4);
    if (mine < quarter) return result;  // nothing a new baseline could save
    // What may have made the baseline out of date, against what it was when a fold last said no.
    const std::uintmax_t moved =
        logs + readMetaNumber(stack, "merged").value_or(0) + readMetaNumber(stack, "baseline.whole").value_or(0);
    const std::uintmax_t checked = readMetaNumber(stack, "fold.checked").value_or(0);
    // What the others had applied and seen when a fold last said no: since then, more of what this
    // device holds may be everywhere (deletions that were not yet), which no byte count shows.
    const auto claims = claimsOfOthers(ensembleFolder, own);
    const std::string progress = claimsDigest(claims);
    std::optional<std::string> claimsChecked;
    stack.writeJournal([&](store::JournalWriter& w, const store::StoredValues&, std::string* e) {
        return Journal::readMeta(w, "fold.claims", claimsChecked, e);
    });
    const bool declinedBefore = checked > 0 && claimsChecked && !claimsChecked->empty();
    // A deletion's log line is about half the live line it ends: half a quarter of it may do.
    if (moved < quarter / 2) return result;
    // After a refusal at 200 KiB with a quarter of 256 KiB, the next try waits until moved reaches
    // 328 KiB, unless the others' claims have changed since.
    if (moved < checked + quarter / 2 && !(declinedBefore && *claimsChecked != progress)) return result;
    const std::uint64_t ownSeq = readMetaNumber(stack, "seq").value_or(0);
    if (!allExported(stack) || !everyoneHasSeenAll(claims, stack, own, ownSeq)) return result;

    auto written = writeBaseline(
        stack, journal, ensembleFolder, false, [&](std::uintmax_t bytes) { return bytes + quarter <= mine; }, true);
    if (written.declined) {
        std::string error;
        // Both notes go in one journal write. progress was taken before the baseline was weighed,
        // so claims that arrive meanwhile still differ from it and allow another try. The number
        // is kept at 1 or more because declinedBefore reads 0 as no earlier refusal.
        if (!stack.writeJournal(
                [&](store::JournalWriter& w, const store::StoredValues&, std::string* e) {
                    return Journal::writeMeta(w, "fold.checked", std::to_string(std::max<std::uintmax_t>(moved, 1)),
                                              e) &&
                           Journal::writeMeta(w, "fold.claims", progress, e);
                },
                &error))
            APPLOG_WARN("sync: compaction could not note its check: {}", error);
        return result;
    }
    if (!written.ok) {
        result.ok = false;
        result.error = written.error;
        return result;
    }
    APPLOG_INFO("sync: {} bytes of this device's files summed up in {} bytes", mine, fs::file_size(written.file, ec));
    result.baseline = written.seq;
    removeCovered(listDeviceFiles(dir), written.seq, everyoneApplied(stack, ensembleFolder, own), now, result);
    return result;
}

CompactionResult compactOnProgress(store::Stack& stack, Journal& journal, const fs::path& ensembleFolder, double now) {
    CompactionResult result = fold(stack, journal, ensembleFolder, now);
    // A fold that wrote a baseline has already removed what it covers, and a failed one ends the
    // pass here. Otherwise the others' newer claims may still free logs under the existing
    // baseline.
    if (!result.ok || result.baseline) return result;
    const std::uint64_t newest = readMetaNumber(stack, "baseline").value_or(0);
    const DeviceFiles files = listDeviceFiles(ensembleFolder / journal.deviceId());
    if (newest == 0 || !files.baselines.count(newest)) return result;
    removeCovered(files, newest, everyoneApplied(stack, ensembleFolder, journal.deviceId()), now, result);
    return result;
}

}  // namespace plat::sync
