/*
 * Keeps a store's identity and its own folder in the synced directory consistent, so that two
 * copies of one store do not write under the same device id. Renewal is the central step: it gives
 * the store a new id, divides the recorded stamps between old and new, and leaves a retired entry
 * for the old one. A changed machine or home path triggers it, and so do files in the folder
 * numbered beyond the store's own count. Later, the retired entries are turned into "left" marks
 * in the old folders. The folder check can also write a new baseline when needed files are missing
 * or unreadable.
 */
#include "platform/services/sync/own_folder.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <mutex>
#include <tuple>
#include <vector>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "platform/runtime/log.h"
#include "platform/runtime/paths.h"
#include "platform/runtime/uuid.h"
#include "platform/services/sync/baseline.h"
#include "platform/services/sync/compaction.h"
#include "platform/services/sync/log_format.h"
#include "platform/services/sync/log_reader.h"

namespace plat::sync {

namespace fs = std::filesystem;
using store::JournalWriter;
using store::StoredValues;
using store::Value;

namespace {

std::mutex machineMutex;  // guards machineFile, which tests replace
fs::path machineFile = "/etc/machine-id";

// Drops the dashes and lowercases the rest, so a 36-character dashed UUID becomes 32 characters.
// The cast to unsigned char is needed because tolower is undefined for negative values.
std::string freshDeviceId() {
    std::string id;
    for (char c : rt::makeUUIDString())
        if (c != '-') id += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return id;
}

}  // namespace

// Returns the first line of the file without trailing whitespace, cut to 128 bytes. A file that
// can't be opened or has no line gives an empty string, not an error.
std::string machineId() {
    fs::path file;
    {
        // The path is copied under the lock and the file is read after its release, so slow I/O
        // does not hold the mutex.
        std::lock_guard lock(machineMutex);
        file = machineFile;
    }
    std::ifstream in(file);
    std::string id;
    if (!in || !std::getline(in, id)) return {};
    while (!id.empty() && std::isspace(static_cast<unsigned char>(id.back()))) id.pop_back();
    if (id.size() > 128) id.resize(128);
    return id;
}

void setMachineIdFileForTesting(const fs::path& file) {
    std::lock_guard lock(machineMutex);
    // An empty path restores the default file.
    machineFile = file.empty() ? fs::path("/etc/machine-id") : file;
}

// Moves the store to a fresh id within one writeJournal callback. The stored mark decides each
// stamp of the old id: those above it become the new id's, the others stay. With a mark of 40,
// clock 41 moves and clock 40 does not. On failure the journal object gets its old id back, and
// oldDevice is left untouched.
bool renewDeviceId(store::Stack& stack, Journal& journal, std::string* oldDevice, std::string* error) {
    const std::string old = journal.deviceId();
    const std::string fresh = freshDeviceId();
    // Records whether the journal object already carries the new id, since the callback can fail
    // before or after that switch.
    bool adopted = false;
    bool ok = stack.writeJournal(
        [&](JournalWriter& w, const StoredValues&, std::string* e) {
            std::optional<std::string> markText, seqText;
            if (!Journal::readMeta(w, "mark", markText, e) || !Journal::readMeta(w, "seq", seqText, e)) return false;
            std::uint64_t mark = 0;
            // Absent, empty or non-numeric text leaves the mark at 0. Nineteen digits always fit
            // in 64 unsigned bits, so stoull can't throw here.
            if (markText && !markText->empty() && markText->size() <= 19 &&
                std::all_of(markText->begin(), markText->end(), [](char c) { return c >= '0' && c <= '9'; }))
                mark = std::stoull(*markText);
            // Kept as text before "seq" is reset: with a seq of "12", "applied." plus the old id
            // becomes "12" and the new id starts again from "0".
            const std::string seq = seqText.value_or("0");
            // Exported stamps stay the old id's (its logs carry them); the others are the new id's.
            std::vector<ObjectRegister> regs;
            if (!w.query(
                    "SELECT entity, uuid, state FROM sync_objects", {},
                    [&](const JournalWriter::Row& row) {
                        ObjectRegister reg;
                        if (row[0].text()) reg.entity = *row[0].text();
                        if (row[1].text()) reg.uuid = *row[1].text();
                        if (!row[2].text() || !journal.decodeState(*row[2].text(), reg, e)) return false;
                        regs.push_back(std::move(reg));
                        return true;
                    },
                    e))
                return false;
            const DeviceName oldName(old), freshName(fresh);
            // What stays the old id's is what this store has seen of it, as of another device.
            std::uint64_t seenOld = 0;
            // Stamps of other devices pass through unchanged. For those that stay with the old id,
            // the highest clock accepted by isPersonsStamp is collected in seenOld.
            auto move = [&](Stamp& s) {
                if (s.device != oldName) return;
                if (s.clock > mark)
                    s.device = freshName;
                else if (Journal::isPersonsStamp(s.clock))
                    seenOld = std::max(seenOld, s.clock);
            };
            for (ObjectRegister& reg : regs) {
                move(reg.existence);
                for (auto& [name, s] : reg.attributes) move(s);
                for (auto& [name, link] : reg.links) move(link.stamp);
            }
            journal.adoptDeviceId(fresh);
            adopted = true;
            for (const ObjectRegister& reg : regs)
                if (!w.execute("UPDATE sync_objects SET state = ? WHERE entity = ? AND uuid = ?",
                               {Value(journal.encodeState(reg)), Value(reg.entity), Value(reg.uuid)}, e))
                    return false;
            // Applies the same split to the member rows. It has to run before the MAX query, which
            // then finds under the old id only the rows that stay there.
            if (!w.execute("UPDATE sync_members SET device = ? WHERE device = ? AND clock > ?",
                           {Value(fresh), Value(old), Value(static_cast<std::int64_t>(mark))}, e) ||
                !w.query(
                    "SELECT MAX(clock) FROM sync_members WHERE device = ? AND clock >= ?",
                    {Value(old), Value(static_cast<std::int64_t>(Journal::kShippedCeiling))},
                    [&](const JournalWriter::Row& row) {
                        // MAX over no rows yields NULL, so there is no integer to read and seenOld
                        // keeps its value.
                        if (row[0].integer())
                            seenOld = std::max(seenOld, static_cast<std::uint64_t>(*row[0].integer()));
                        return true;
                    },
                    e))
                return false;
            if (seenOld > 0 && !Journal::writeMeta(w, "seen." + old, std::to_string(seenOld), e)) return false;
            // This store holds the old id's logs up to its own number: those after it are merged
            // like any other device's.
            // The old id is to be marked as gone in the folder, so that the others stop waiting for it.
            return Journal::writeMeta(w, "device", fresh, e) && Journal::writeMeta(w, "applied." + old, seq, e) &&
                   Journal::writeMeta(w, "seq", "0", e) && Journal::writeMeta(w, "baseline", "0", e) &&
                   Journal::writeMeta(w, std::string(kRetiredPrefix) + old, "1", e);
        },
        error);
    if (!ok) {
        // The journal object was changed in memory, so it is switched back here to match the
        // failed write.
        if (adopted) journal.adoptDeviceId(old);
        return false;
    }
    if (oldDevice) *oldDevice = old;
    APPLOG_WARN("sync: this store now syncs as device {} (was {})", fresh, old);
    return true;
}

// Compares the current machine and home with the kept pair and returns true only when a new id was
// made. A failed read of the pair returns false without changing anything.
bool renewIfMoved(store::Stack& stack, Journal& journal, const std::string& home, std::string* oldDevice) {
    const std::string machine = machineId();
    std::optional<std::string> keptMachine, keptHome;
    if (!stack.writeJournal([&](JournalWriter& w, const StoredValues&, std::string* e) {
            return Journal::readMeta(w, "machine", keptMachine, e) && Journal::readMeta(w, "home", keptHome, e);
        }))
        return false;
    // A value that was never kept does not count as a move, so a first open only records the place
    // and keeps its id.
    const bool moved = (keptMachine && *keptMachine != machine) || (keptHome && *keptHome != home);
    bool renewed = false;
    if (moved) {
        APPLOG_WARN("sync: this store was last opened on another machine or under another home path");
        std::string error;
        renewed = renewDeviceId(stack, journal, oldDevice, &error);
        if (!renewed) {
            APPLOG_ERROR("sync: a new device id could not be made: {}", error);
            return false;  // the place is kept as it was, so the next open tries again
        }
    }
    // The place is written only after a successful renewal or when part of it was missing. An
    // unchanged place causes no write.
    if (moved || !keptMachine || !keptHome) {
        std::string error;
        if (!stack.writeJournal(
                [&](JournalWriter& w, const StoredValues&, std::string* e) {
                    return Journal::writeMeta(w, "machine", machine, e) && Journal::writeMeta(w, "home", home, e);
                },
                &error))
            APPLOG_ERROR("sync: the machine and home could not be kept: {}", error);
    }
    return renewed;
}

// Goes through the retired entries left by renewals and returns how many folders were marked in
// this call. An entry whose folder is absent or whose file can't be written stays for a later
// call.
std::size_t markRetiredDevices(store::Stack& stack, const fs::path& ensembleFolder) {
    std::vector<std::string> retired;
    stack.writeJournal([&](JournalWriter& w, const StoredValues&, std::string* e) {
        // Comparing with substr matches the prefix literally, whereas LIKE would treat an
        // underscore in it as a wildcard.
        const std::string prefix = kRetiredPrefix;
        return w.query(
            "SELECT key FROM sync_meta WHERE substr(key, 1, ?) = ?",
            {Value(static_cast<std::int64_t>(prefix.size())), Value(prefix)},
            [&](const JournalWriter::Row& row) {
                // The rest of the key becomes a folder name below, so only what isDeviceFolderName
                // accepts is taken.
                if (row[0].text() && isDeviceFolderName(row[0].text()->substr(prefix.size())))
                    retired.push_back(row[0].text()->substr(prefix.size()));
                return true;
            },
            e);
    });
    std::size_t marked = 0;
    for (const std::string& old : retired) {
        const fs::path dir = ensembleFolder / old;
        std::error_code ec;
        // Not here (yet): the file-sync tool may bring it later; the mark waits for it.
        if (fs::is_symlink(dir, ec) || !fs::is_directory(dir, ec)) continue;
        const fs::path file = dir / "device.json";
        nlohmann::json device;
        std::string text;
        // Only a regular file within the size limit is read, and a symlink is not followed. If
        // file_size fails it returns the largest possible value, which also fails the limit.
        if (fs::is_regular_file(fs::symlink_status(file, ec)) && fs::file_size(file, ec) <= kMaxDeviceFileBytes &&
            rt::paths::readFile(file, text))
            device = nlohmann::json::parse(text, nullptr, false);
        // Unparsable text gives a discarded value, which is not an object, and a missing id
        // compares as null; both lead to a minimal new document. When the id matches, the existing
        // fields are kept. The object test must come first because value() throws on other types.
        if (!device.is_object() || device.value("id", nlohmann::json()) != nlohmann::json(old))
            device = nlohmann::json{{"id", old},
                                    {"format", logfmt::kFormat},
                                    {"applied", nlohmann::json::object()},
                                    {"seen", nlohmann::json::object()}};
        // The file as a device that detached writes it: every build reads it as gone.
        device["left"] = true;
        std::string why;
        // The replace handler substitutes invalid UTF-8, where the default handler would make dump
        // throw.
        if (!replaceFileDurably(file, device.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n",
                                &why)) {
            APPLOG_WARN("sync: {} could not be marked as gone: {}", old, why);
            continue;
        }
        // Once only: a copy still writing as that id says so again with its next device.json.
        stack.writeJournal([&](JournalWriter& w, const StoredValues&, std::string* e) {
            // The entry is removed only after the file was replaced. If the removal fails, the
            // next call just writes the same mark again.
            return w.execute("DELETE FROM sync_meta WHERE key = ?", {Value(std::string(kRetiredPrefix) + old)}, e);
        });
        APPLOG_INFO("sync: the device id {} this store synced as before is marked as gone", old);
        ++marked;
    }
    return marked;
}

// Tells whether a file reads completely as a log file. A good result is remembered with size and
// modification time, so an unchanged file is not read again; failures are not remembered. lstat
// makes a symlink count as not whole.
bool OwnFolder::whole(const fs::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const auto size = static_cast<std::uintmax_t>(st.st_size);
    // Seconds and nanoseconds are joined into one number: 5 s and 7 ns give 5000000007.
    const std::int64_t modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    auto it = whole_.find(file);
    if (it != whole_.end() && it->second == std::make_pair(size, modified)) return true;
    std::string bytes, why;
    std::vector<std::string_view> lines;
    if (readWholeFile(file, bytes, lines, &why) != LogStatus::Ready) {
        APPLOG_WARN("sync: this device's {} is damaged: {}", file.string(), why);
        whole_.erase(file);
        return false;
    }
    whole_[file] = {size, modified};
    return true;
}

// Compares the device's folder with the numbers kept in the store. A renewal can happen with
// repair false too, but a baseline is written only with repair true.
OwnFolder::Outcome OwnFolder::check(bool repair) {
    Outcome out;
    const fs::path dir = folder_ / journal_->deviceId();
    const DeviceFiles files = listDeviceFiles(dir);
    const std::uint64_t seq = readMetaNumber(*stack_, "seq").value_or(0);
    const std::uint64_t baseline = readMetaNumber(*stack_, "baseline").value_or(0);
    // The maps are ordered by number, so the last key is the highest. With seq 7, a log or
    // baseline numbered 8 is past the store's count.
    const bool past = (!files.logs.empty() && files.logs.rbegin()->first > seq) ||
                      (!files.baselines.empty() && files.baselines.rbegin()->first > seq);
    bool mend = false;
    if (past) {
        APPLOG_WARN("sync: {} holds files past this store's number {}: another copy of this home writes there",
                    dir.string(), seq);
        std::string old;
        if (!renewDeviceId(*stack_, *journal_, &old, &out.error)) {
            out.ok = false;
            return out;
        }
        out.renewedFrom = old;
        // The remembered results belong to files in the old id's folder, and the new id has
        // another one.
        whole_.clear();
        mend = true;
    } else if (repair) {
        mend = seq == 0;  // attached, yet nothing of this device is in the folder
        if (!mend && baseline > 0) {
            auto it = files.baselines.find(baseline);
            mend = it == files.baselines.end() || !whole(it->second);
        }
        // The baseline covers everything up to its number, so only later logs are needed: with
        // baseline 5 and seq 8, logs 6, 7 and 8 must be whole. The loop stops at the first one
        // that isn't.
        for (std::uint64_t s = baseline + 1; !mend && s <= seq; ++s) {
            auto it = files.logs.find(s);
            mend = it == files.logs.end() || !whole(it->second);
        }
        if (mend)
            APPLOG_WARN("sync: a file of this device in {} is missing or damaged; a baseline stands for it",
                        dir.string());
    }
    if (!repair || !mend) return out;
    // After a renewal the journal already carries the new id, so this baseline is written as the
    // new device's.
    auto written = writeBaseline(*stack_, *journal_, folder_);
    if (!written.ok) {
        out.ok = false;
        out.error = written.error;
        return out;
    }
    out.baseline = written.seq;
    return out;
}

}  // namespace plat::sync
