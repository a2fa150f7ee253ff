/*
 * Moves whole-store sync state in and out of baseline files: JSON lines holding register stamps
 * and values, grouped into sections by the device that made each stamp, closed by a trailer with a
 * line count and CRC. Writing runs in a journal transaction that reads the registers, builds the
 * bytes in memory and moves the marks in sync_meta; the file is placed after the commit, and a
 * failed placing puts the marks back in a second transaction. Reading picks, per device, the
 * newest usable baseline when its logs have gaps, then raises the caller's applied numbers by that
 * file's clock.
 */
#include "platform/services/sync/baseline.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/runtime/log.h"
#include "platform/services/sync/compaction.h"
#include "platform/services/sync/log_format.h"

namespace plat::sync {

namespace fs = std::filesystem;
using nlohmann::json;
using store::JournalWriter;
using store::StoredValues;
using store::Value;

// Accepts plain decimal digits alone, so a sign, a blank or an empty text gives no number. The
// limit of 19 digits stands in for an overflow check: 9999999999999999999 still fits in 64
// unsigned bits, while 20 digits might not.
std::optional<std::uint64_t> metaNumber(const std::optional<std::string>& text) {
    if (!text || text->empty() || text->size() > 19) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : *text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

// A rename is an entry in the folder, so flushing the file alone does not make its new name
// survive a power loss; the folder needs an fsync of its own.
bool syncDirectory(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Where the file system cannot rename without replacing, a hard link does the same.
bool placeNewFile(const fs::path& from, const fs::path& to) {
    // An existing target fails here with EEXIST and stays untouched. errno is left as it is for
    // the caller's message.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // EINVAL means the file system does not know the flag, ENOSYS that the kernel lacks the call.
    // Other errors are real failures and must not reach the fallback.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // link() also refuses an existing target, so the no-replace rule holds. For a moment both
    // names exist; a kill there leaves the temporary behind beside a complete target.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    // The target is in place by now, so a failed unlink of the old name does not turn the result
    // into a failure.
    return true;
}

// A failed transaction, an absent key and a text that is not a number all come back as no value; a
// caller cannot tell them apart.
std::optional<std::uint64_t> readMetaNumber(store::Stack& stack, const std::string& key) {
    std::optional<std::string> text;
    if (!stack.writeJournal(
            [&](JournalWriter& w, const StoredValues&, std::string* e) { return Journal::readMeta(w, key, text, e); }))
        return std::nullopt;
    return metaNumber(text);
}

// Padding to 12 digits makes names sort in number order: 42 gives "baseline-000000000042" plus the
// extension.
std::string baselineFileName(std::uint64_t seq) { return fmt::format("baseline-{:012d}{}", seq, logfmt::kExtension); }

// Sorts a device folder's files into logs and baselines, keyed by number, so the last entry of
// each map is the newest. A folder that is missing or cannot be opened gives empty maps.
DeviceFiles listDeviceFiles(const fs::path& deviceFolder) {
    DeviceFiles out;
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(deviceFolder, ec)) {
        const std::string name = f.path().filename().string();
        // The link test is needed beside the other one because is_regular_file follows links and
        // would accept a link to a regular file.
        if (f.is_symlink(ec) || !f.is_regular_file(ec)) continue;
        if (auto seq = logFileSeq(name))
            out.logs[*seq] = f.path();
        else if (auto b = baselineFileSeq(name))
            out.baselines[*b] = f.path();
    }
    return out;
}

// The other devices' baselines, by device name and number. Devices without a baseline get no
// entry.
std::map<std::string, std::map<std::uint64_t, fs::path>> scanBaselines(const fs::path& folder, const std::string& own) {
    std::map<std::string, std::map<std::uint64_t, fs::path>> out;
    std::error_code ec;
    for (const auto& d : fs::directory_iterator(folder, ec)) {
        const std::string name = d.path().filename().string();
        if (!isDeviceFolderName(name) || name == own) continue;
        if (d.is_symlink(ec) || !d.is_directory(ec)) continue;
        auto files = listDeviceFiles(d.path());
        if (!files.baselines.empty()) out[name] = std::move(files.baselines);
    }
    return out;
}

namespace {

// `bytes` into a temporary beside `target` (temporaryFor), flushed, renamed into place (over a file
// there only with `replace`), the folder flushed: readers and file-sync tools never see a file half
// written under an engine name.
std::atomic<int> writeErrorForTesting{0};

// The order matters: data flushed first, then the rename, then the folder flush. Renaming before
// the data is on disk could leave the final name on an empty or partial file after a crash.
bool writeDurably(const fs::path& target, const std::string& bytes, bool replace, std::string* error) {
    auto fail = [&](const std::string& what) {
        if (error) *error = what + ": " + std::strerror(errno);
        return false;
    };
    const fs::path temp = temporaryFor(target);
    // The simulated error returns before a temporary is created, so there is nothing to clean up.
    if (const int failing = writeErrorForTesting) {
        errno = failing;
        return fail("cannot write " + temp.string());
    }
    // O_TRUNC lets a retry reuse a temporary left by an earlier attempt, and O_NOFOLLOW refuses to
    // write through a link of that name.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail("cannot create " + temp.string());
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // write() may take fewer bytes than asked, so the loop moves on by what was really
        // written.
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            // Interrupted before a byte was written: p and left are unchanged, so the same range
            // is tried again.
            if (errno == EINTR) continue;
            ::close(fd);
            ::unlink(temp.c_str());
            return fail("cannot write " + temp.string());
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(temp.c_str());
        return fail("cannot flush " + temp.string());
    }
    // Both ways swap the name in one step. Without `replace` a file already at the target makes
    // the write fail.
    const bool placed = replace ? ::rename(temp.c_str(), target.c_str()) == 0 : placeNewFile(temp, target);
    if (!placed) {
        // unlink may overwrite errno, and fail() reads it for the message, so the reason the
        // placing failed is kept across the cleanup.
        const int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        return fail("cannot place " + target.string());
    }
    if (!syncDirectory(target.parent_path())) return fail("cannot flush " + target.parent_path().string());
    return true;
}

// The exact names the engine writes in a device folder, and those its temporaries stand for.
bool isEngineFileName(const std::string& name) {
    return logFileSeq(name) || baselineFileSeq(name) || name == "device.json" || name == "kv.json";
}

}  // namespace

// The temporary sits in the target's own folder because a rename works only within one file
// system. Its name depends on the target alone, which lets removeStaleTemporaries recover the
// target's name from it.
fs::path temporaryFor(const fs::path& target) {
    return target.parent_path() / (kTemporaryPrefix + target.filename().string() + kTemporarySuffix);
}

// Takes an errno value that later durable writes fail with, new and replacing alike; 0 turns it
// off.
void setFolderWriteErrorForTesting(int error) { writeErrorForTesting = error; }

// For files whose number must stay unique: an existing target makes it fail and is left as it was.
bool writeNewFileDurably(const fs::path& target, const std::string& bytes, std::string* error) {
    return writeDurably(target, bytes, false, error);
}

bool replaceFileDurably(const fs::path& target, const std::string& bytes, std::string* error) {
    return writeDurably(target, bytes, true, error);
}

// Removes leftovers of interrupted writes and returns how many went. A name counts only if an
// engine file name remains once its wrapping is taken off, so other programs' temporaries stay.
// File age is not looked at, so call it when no write to this folder is under way.
std::size_t removeStaleTemporaries(const fs::path& deviceFolder) {
    std::size_t removed = 0;
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(deviceFolder, ec)) {
        const std::string name = f.path().filename().string();
        bool ours = false;
        const std::size_t wrapped = std::strlen(kTemporaryPrefix) + std::strlen(kTemporarySuffix);
        // The strict comparison leaves at least one character of target name between prefix and
        // suffix.
        if (name.size() > wrapped && name.starts_with(kTemporaryPrefix) && name.ends_with(kTemporarySuffix)) {
            ours = isEngineFileName(name.substr(std::strlen(kTemporaryPrefix), name.size() - wrapped));
        } else if (name.size() > 5 && name.front() == '.' && name.ends_with(".tmp")) {
            // The build before wrote ".<name>.tmp", which unison copies.
            ours = isEngineFileName(name.substr(1, name.size() - 5));
        } else if (auto at = name.find(".tmp-"); at != std::string::npos) {
            // Earlier builds wrote device.json and kv.json through "<name>.tmp-<pid>-<n>".
            const std::string rest = name.substr(at + 5);
            // "kv.json.tmp-123-4" matches with the rest "123-4"; "kv.json.tmp-" and
            // "kv.json.tmp-12a" do not and are left alone.
            ours = (name.compare(0, at, "device.json") == 0 || name.compare(0, at, "kv.json") == 0) && !rest.empty() &&
                   std::all_of(rest.begin(), rest.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
        }
        std::error_code kind;
        // Uses its own error code so that a problem with one entry stays apart from the folder's.
        if (!ours || f.is_symlink(kind) || !f.is_regular_file(kind)) continue;
        // A file that cannot be removed is passed over without being counted.
        if (fs::remove(f.path(), kind)) {
            APPLOG_INFO("sync: removed the stale temporary {}", f.path().string());
            ++removed;
        }
    }
    return removed;
}

// ---- writing ----

namespace {

// One row of sync_objects. `state` stays encoded here; putRegisters decodes it when the row's turn
// comes.
struct RegisterRow {
    std::string entity, uuid;
    // The object's key in the store, used to look up its present values; it means nothing on
    // another device.
    std::int64_t key = 0;
    bool deleted = false;
    std::string state;
    std::uint64_t local = 0;  // the newest stamp made here
};

using MembersById = std::map<std::pair<std::string, std::string>, std::vector<MemberRegister>>;

// The other devices' logs this device has applied, as the baseline's clock.
bool readAppliedClock(JournalWriter& w, const std::string& device, json& clock, std::string* e) {
    return w.query(
        "SELECT key, value FROM sync_meta WHERE key LIKE 'applied.%'", {},
        [&](const JournalWriter::Row& row) {
            const std::string* k = row[0].text();
            // 8 is the length of "applied."; a key of just that prefix matches the LIKE pattern
            // too but names no device.
            if (!k || k->size() <= 8) return true;
            const std::string d = k->substr(8);
            auto n = metaNumber(row[1].text() ? std::optional<std::string>(*row[1].text()) : std::nullopt);
            // This device's own entry is left out because its number is not known yet;
            // writeBaselineIn adds it once it has been chosen.
            if (isDeviceFolderName(d) && d != device && n && *n > 0) clock[d] = *n;
            return true;
        },
        e);
}

// Every register, by entity and uuid; `newest` follows the greatest local stamp.
bool readRegisterRows(JournalWriter& w, std::vector<RegisterRow>& rows, std::uint64_t& newest, std::string* e) {
    // The fixed order makes the same registers give their lines in the same order. `newest` is
    // only ever raised, so the caller must seed it, here with the current mark.
    return w.query(
        "SELECT entity, uuid, pk, deleted, state, local FROM sync_objects ORDER BY entity, uuid", {},
        [&](const JournalWriter::Row& row) {
            RegisterRow r;
            if (row[0].text()) r.entity = *row[0].text();
            if (row[1].text()) r.uuid = *row[1].text();
            r.key = row[2].integer() ? *row[2].integer() : 0;
            r.deleted = row[3].integer() && *row[3].integer() != 0;
            if (row[4].text()) r.state = *row[4].text();
            // A negative number turned into unsigned would become huge and lift `newest` with it,
            // so only positive stamps count.
            if (row[5].integer() && *row[5].integer() > 0) {
                r.local = static_cast<std::uint64_t>(*row[5].integer());
                newest = std::max(newest, r.local);
            }
            rows.push_back(std::move(r));
            return true;
        },
        e);
}

// Loads the member table in one pass, grouped by object, so that putRegister needs a map lookup
// per object and not a query.
bool readAllMembers(JournalWriter& w, MembersById& members, std::string* e) {
    return w.query(
        "SELECT entity, uuid, relationship, member, present, clock, device FROM sync_members"
        " ORDER BY entity, uuid, relationship, member",
        {},
        [&](const JournalWriter::Row& row) {
            if (!row[0].text() || !row[1].text()) return true;
            MemberRegister m;
            if (row[2].text()) m.relationship = *row[2].text();
            if (row[3].text()) m.member = *row[3].text();
            m.present = row[4].integer() && *row[4].integer() != 0;
            if (row[5].integer()) m.stamp.clock = static_cast<std::uint64_t>(*row[5].integer());
            if (row[6].text()) m.stamp.device = *row[6].text();
            members[{*row[0].text(), *row[1].text()}].push_back(std::move(m));
            return true;
        },
        e);
}

// The object lines of each device's section, counted.
class Sections {
public:
    // With `only`, the lines of that device's section alone are kept.
    explicit Sections(std::optional<std::string> only = std::nullopt) : only_(std::move(only)) {}
    // Adds one object line to a device's section. Compact dumping escapes line breaks inside
    // strings, so one call is exactly one line, and bytes that are not UTF-8 are replaced where
    // dump would otherwise throw.
    void put(const std::string& device, const json& line) {
        if (only_ && device != *only_) return;
        std::string& body = sections_[device];
        const std::size_t before = body.size();
        body += line.dump(-1, ' ', false, json::error_handler_t::replace);
        body += '\n';
        ++lines_;
        // Counts the line with its line break. The header, section lines and trailer are not part
        // of this total.
        bytes_ += body.size() - before;
    }
    // The bytes of every object line so far.
    std::uintmax_t bytes() const { return bytes_; }
    // The whole file: the header, each section under its device, the trailer.
    std::string file(const json& header) {
        std::string body = header.dump(-1, ' ', false, json::error_handler_t::replace);
        body += '\n';
        // Starts with the header; each section line is added below. Two sections with 3 and 2
        // objects give 1 + 2 + 5 = 8, the trailer not counting itself.
        std::size_t lines = lines_ + 1;
        for (const auto& [d, text] : sections_) {
            // Dumps as {"section":"..."} without blanks, the very prefix readBaselineFile looks
            // for.
            body += json{{"section", d}}.dump();
            body += '\n';
            ++lines;
            body += text;
        }
        // Covers everything before the trailer, its last line break included, so it has to be
        // taken before the trailer is appended.
        const std::uint32_t crc = logfmt::crc32(body);
        body += json{{"trailer", true}, {"lines", lines}, {"crc32", crc}}.dump();
        body += '\n';
        return body;
    }

private:
    std::optional<std::string> only_;
    // Ordered by device name. A device without lines has no entry, hence no section in the file.
    std::map<std::string, std::string> sections_;  // device -> its object lines
    std::size_t lines_ = 0;
    std::uintmax_t bytes_ = 0;
};

// Which deletions every device known to the folder has applied. A device's person's stamps grow
// with the order of its files, and every device applies each device's files in that order, so a
// device whose device.json has seen a stamp of the deleting device at least as great holds the
// delete. Deletions with a shipped stamp, or whose register waits to go out, are not settled.
class Settled {
public:
    Settled(std::uint64_t mark, std::map<std::string, std::optional<DeviceClaims>> others)
        : mark_(mark), others_(std::move(others)) {}

    // The delete's stamp, and the newest stamp its register got here.
    bool operator()(const Stamp& deletion, std::uint64_t local) const {
        // A local stamp above the mark has not gone out yet: with the mark at 40, a register
        // stamped 41 here is not settled.
        if (local > mark_ || !Journal::isPersonsStamp(deletion.clock)) return false;
        const std::string& by = deletion.device.str();
        for (const auto& [device, claims] : others_) {
            if (!claims || device == by) continue;  // left, or the delete is its own
            auto it = claims->seen.find(by);
            // A delete stamped 17 by one device is held back by another that has seen only 16 from
            // it, or nothing at all; having seen 17 is enough.
            if (it == claims->seen.end() || it->second < deletion.clock) return false;
        }
        // Also reached when no other device is known: nobody is left to wait for.
        return true;
    }

private:
    std::uint64_t mark_;
    std::map<std::string, std::optional<DeviceClaims>> others_;
};

// A deleted object's tombstone, in the section of the device whose delete it was; with its last
// values until every device has applied the delete, its uuid and stamp alone afterwards.
void putTombstone(const RegisterRow& r, const ObjectRegister& reg, const store::EntityDescription& ed, Sections& out,
                  bool withLast = true) {
    // Clock 0 means there is no stamp to send. A bad device name would make a section that the
    // reader skips.
    if (reg.existence.clock == 0 || !isDeviceFolderName(reg.existence.device.str())) return;
    json line{{"entity", r.entity}, {"uuid", r.uuid}, {"deleted", true}, {"stamp", reg.existence.clock}};
    if (withLast) {
        json last = json::object();
        // Goes by the model's attributes, not by what was kept: one without a last value is
        // written as an empty value, and one no longer in the model is dropped.
        for (const auto& a : ed.attributes()) {
            auto it = reg.lastValues.find(a.name);
            last[a.name] = logfmt::encodeValue(it == reg.lastValues.end() ? Value() : it->second);
        }
        line["last"] = std::move(last);
    }
    out.put(reg.existence.device.str(), line);
}

// A deletion every device has applied: its register keeps the delete's stamp and nothing else, and
// its members go. Their stamps and last values would only ever travel again.
bool compactRegister(JournalWriter& w, const Journal& journal, const RegisterRow& r, const ObjectRegister& reg,
                     bool hasMembers, std::string* e) {
    // Only the encoded state is rewritten. The row stays, with its deleted flag and local stamp,
    // so the delete is still known here.
    ObjectRegister bare;
    bare.entity = r.entity;
    bare.uuid = r.uuid;
    bare.deleted = true;
    bare.existence = reg.existence;
    return w.execute("UPDATE sync_objects SET state = ? WHERE entity = ? AND uuid = ?",
                     {Value(journal.encodeState(bare)), Value(r.entity), Value(r.uuid)}, e) &&
           (!hasMembers ||
            w.execute("DELETE FROM sync_members WHERE entity = ? AND uuid = ?", {Value(r.entity), Value(r.uuid)}, e));
}

// One register's lines: one per device whose stamps it holds, with the values and links that
// device stamped (a deleted object's last values), and its members in or out.
void putRegister(const RegisterRow& r, const ObjectRegister& reg, const store::EntityDescription& ed,
                 const StoredValues& values, const MembersById& members, Sections& out) {
    // Splits one register by who stamped what: a title stamped by one device and a link stamped by
    // another give two lines with the same uuid, one in each device's section.
    std::map<std::string, json> byDevice;
    auto lineOf = [&](const Stamp& s) -> json* {
        // Gives null for a part without a usable stamp; the callers then leave that part out.
        if (s.clock == 0 || !isDeviceFolderName(s.device.str())) return nullptr;
        json& line = byDevice[s.device.str()];
        // A new map entry is a JSON null. It gets its two identifying fields here, so a line with
        // exactly two fields carries nothing else.
        if (line.is_null()) line = json{{"entity", r.entity}, {"uuid", r.uuid}};
        return &line;
    };
    // The tombstone goes out as a line of its own, apart from the lines for stamped attributes
    // that are gathered below.
    if (r.deleted)
        putTombstone(r, reg, ed, out);
    else if (json* line = lineOf(reg.existence))
        (*line)["exists"] = reg.existence.clock;
    for (const auto& [name, s] : reg.attributes) {
        const int a = ed.attributeIndex(name);
        // The uuid already identifies the line, and an attribute the model no longer has could not
        // be looked up.
        if (a < 0 || name == "uuid") continue;
        json* line = lineOf(s);
        if (!line) continue;
        Value v;
        if (r.deleted) {
            // A deleted object has no stored row to read, so its value comes from the register;
            // one not kept there is sent as an empty value.
            auto it = reg.lastValues.find(name);
            if (it != reg.lastValues.end()) v = it->second;
        } else {
            v = values.attribute(ed.index(), r.key, a);
        }
        (*line)["attributes"][name] = json{{"value", logfmt::encodeValue(v)}, {"stamp", s.clock}};
    }
    for (const auto& [name, link] : reg.links) {
        json* line = lineOf(link.stamp);
        if (!line || static_cast<int>(ed.relationshipIndex(name)) < 0) continue;
        (*line)["links"][name] =
            json{{"target", link.target ? json(*link.target) : json(nullptr)}, {"stamp", link.stamp.clock}};
    }
    // A member taken out is sent too, with "in" false, so that the removal travels with its stamp.
    if (auto m = members.find({r.entity, r.uuid}); m != members.end())
        for (const MemberRegister& mr : m->second) {
            json* line = lineOf(mr.stamp);
            if (!line) continue;
            (*line)["members"][mr.relationship].push_back(
                json{{"member", mr.member}, {"in", mr.present}, {"stamp", mr.stamp.clock}});
        }
    // A link the model no longer has still opens a line before it is turned down, so lines with
    // only entity and uuid can exist here and are dropped.
    for (const auto& [d, line] : byDevice)
        if (line.size() > 2) out.put(d, line);
}

// Every register's lines; those of live objects no longer stored under their key are left out, and
// settled deletions are compacted. How many were, in `compacted`.
bool putRegisters(JournalWriter& w, const Journal& journal, const std::vector<RegisterRow>& rows,
                  const StoredValues& values, const MembersById& members, const Settled& settled, Sections& out,
                  std::size_t& compacted, std::uintmax_t& whole, std::string* e) {
    // Takes each register one of three ways: settled deletions as a bare tombstone, live objects
    // checked against the store first, other deletions in full. It may change registers, so it has
    // to run inside the baseline's transaction.
    for (const RegisterRow& r : rows) {
        const store::EntityDescription* ed = journal.model().entity(r.entity);
        // An entity the model lacks is left out of the file; its row in sync_objects is not
        // touched.
        if (!ed) continue;
        ObjectRegister reg;
        reg.entity = r.entity;
        reg.uuid = r.uuid;
        // An unreadable state stops the whole baseline, as a file without that register would pass
        // for complete.
        if (!journal.decodeState(r.state, reg, e)) return false;
        if (r.deleted && settled(reg.existence, r.local)) {
            const bool hasMembers = members.count({r.entity, r.uuid}) > 0;
            putTombstone(r, reg, *ed, out, false);
            // A register that is already bare gets its tombstone line but no update, so it is not
            // rewritten or counted again at the next baseline.
            if (!reg.attributes.empty() || !reg.links.empty() || !reg.lastValues.empty() || hasMembers) {
                if (!compactRegister(w, journal, r, reg, hasMembers, e)) return false;
                ++compacted;
            }
            continue;
        }
        if (!r.deleted) {
            const int uuidAttr = ed->attributeIndex("uuid");
            const Value& held = values.attribute(ed->index(), r.key, uuidAttr);
            // Comparing the uuid, not just the key's existence, catches a key now held by another
            // object, whose values would otherwise go out under this uuid.
            if (!values.exists(ed->index(), r.key) || !held.text() || *held.text() != r.uuid) {
                APPLOG_WARN("sync: {} {} is registered but no longer stored under that key; left out", r.entity,
                            r.uuid);
                continue;
            }
        }
        const std::uintmax_t before = out.bytes();
        putRegister(r, reg, *ed, values, members, out);
        // Adds up the bytes spent on deletions still written in full; markBaseline stores the sum
        // as "baseline.whole".
        if (r.deleted) whole += out.bytes() - before;
    }
    return true;
}

// The sync_meta keys a baseline moves.
constexpr const char* kBaselineMarks[] = {"mark",   "seq",          "baseline",   "baseline.whole",
                                          "merged", "fold.checked", "fold.claims"};

// Moves the marks past the baseline, in its transaction: the store knows the number before the
// file is there. A kill between the two leaves the number without its file, which the own-folder
// check mends under the same number; a file past the store's number always means another writer.
bool markBaseline(JournalWriter& w, std::uint64_t seq, std::uint64_t newest, std::uintmax_t whole, std::string* e) {
    // "seq" and "baseline" get the same number, and the merge and fold marks start over. Each key
    // written here must also stand in kBaselineMarks, or a failed placing would not put it back.
    return Journal::writeMeta(w, "mark", std::to_string(newest), e) &&
           Journal::writeMeta(w, "seq", std::to_string(seq), e) &&
           Journal::writeMeta(w, "baseline", std::to_string(seq), e) &&
           Journal::writeMeta(w, "baseline.whole", std::to_string(whole), e) &&
           Journal::writeMeta(w, "merged", "0", e) && Journal::writeMeta(w, "fold.checked", "0", e) &&
           Journal::writeMeta(w, "fold.claims", "", e);
}

// Places the baseline in the device's folder, after its transaction.
bool placeBaseline(const fs::path& file, const std::string& body, std::string* e) {
    const fs::path dir = file.parent_path();
    std::error_code ec;
    fs::create_directories(dir, ec);
    // Sets owner-only access on a folder that was there already, too, as create_directories leaves
    // that one as it is.
    if (!ec) fs::permissions(dir, fs::perms::owner_all, ec);
    if (ec) {
        if (e) *e = "cannot create " + dir.string() + ": " + ec.message();
        return false;
    }
    // Must not replace: a file that took this number in the meantime belongs to another writer.
    return writeNewFileDurably(file, body, e);
}

// Guards the hook's exchange only. writeBaseline copies it out and runs it unlocked, so a hook may
// itself set another one.
std::mutex placingHookMutex;
std::function<void(const fs::path&)> placingHook;  // tests: runs between the commit and the file

// Inside the baseline's transaction: everything read, the file's bytes made, the marks moved.
bool writeBaselineIn(Journal& journal, const fs::path& folder, bool lowest, bool ownOnly,
                     const std::function<bool(std::uintmax_t)>& worth, JournalWriter& w, const StoredValues& values,
                     BaselineWritten& result, std::string& body,
                     std::map<std::string, std::optional<std::string>>& before, std::string* e) {
    // Comes before the reads below because it may write through the same transaction, and the rows
    // and marks read next must include that.
    if (!journal.logUnregistered(values, w, e, lowest)) return false;
    // Remembers the marks as they stand before markBaseline moves them. A key that is absent is
    // kept as no value, which the way back turns into a delete.
    for (const char* key : kBaselineMarks)
        if (!Journal::readMeta(w, key, before[key], e)) return false;
    const std::string device = journal.deviceId();
    std::optional<std::string> markText, seqText;
    if (!Journal::readMeta(w, "mark", markText, e) || !Journal::readMeta(w, "seq", seqText, e)) return false;
    // In a store without marks both numbers are 0, and the first baseline becomes number 1.
    const std::uint64_t mark = metaNumber(markText).value_or(0);
    const std::uint64_t last = metaNumber(seqText).value_or(0);
    json clock = json::object();
    std::vector<RegisterRow> rows;
    std::uint64_t newest = mark;
    MembersById members;
    if (!readAppliedClock(w, device, clock, e) || !readRegisterRows(w, rows, newest, e) ||
        !readAllMembers(w, members, e))
        return false;

    // The last log's number when the baseline holds nothing past it (devices that applied that log
    // need not read this file); otherwise a number of its own.
    const fs::path dir = folder / device;
    std::error_code ec;
    // Own files past the store's number are another writer's: the own-folder check sees to them.
    const DeviceFiles own = listDeviceFiles(dir);
    // Refuses before anything is placed: with the store at 12, a file numbered 13 in its own
    // folder stops the baseline.
    if ((!own.logs.empty() && own.logs.rbegin()->first > last) ||
        (!own.baselines.empty() && own.baselines.rbegin()->first > last)) {
        if (e) *e = dir.string() + " holds files past this store's number " + std::to_string(last);
        return false;
    }
    // With last 12, the mark at 40 and no register stamped above 40, the baseline is number 12; a
    // register stamped 41, or a baseline 12 already in the folder, makes it 13. `lowest` always
    // takes the next number.
    const bool reuse = !lowest && last > 0 && newest <= mark && !own.baselines.count(last);
    const std::uint64_t seq = reuse ? last : last + 1;
    if (ownOnly) clock = json::object();  // it stands for this device's logs alone
    // Required by the reader, which refuses a baseline whose clock does not give its own number.
    clock[device] = seq;

    Sections sections(ownOnly ? std::optional<std::string>(device) : std::nullopt);
    // Judges by the mark as it was before this baseline, so a deletion made since then still goes
    // out with its last values.
    const Settled settled(mark, claimsOfOthers(folder, device));
    std::size_t compacted = 0;
    std::uintmax_t whole = 0;
    // Compaction happens in here, ahead of the size check below; a refusal has to roll it back.
    if (!putRegisters(w, journal, rows, values, members, settled, sections, compacted, whole, e)) return false;
    if (compacted > 0)
        APPLOG_INFO("sync: {} deletions every device has applied keep their tombstones alone", compacted);
    const json header{{"format", logfmt::kFormat},
                      {"ensemble", logfmt::kEnsemble},
                      {"device", device},
                      {"seq", seq},
                      {"model", journal.model().name()},
                      {"version", journal.model().version()},
                      {"baseline", true},
                      {"clock", clock}};
    body = sections.file(header);
    // Asked with the exact size of the finished file, which is known only after the registers have
    // been put and compacted.
    if (worth && !worth(body.size())) {
        result.declined = true;
        return false;  // rolls back what the pass changed in the registers
    }
    // Comes last, when the file's bytes are settled, and shares their transaction.
    if (!markBaseline(w, seq, newest, whole, e)) return false;
    result.seq = seq;
    result.file = dir / baselineFileName(seq);
    return true;
}

}  // namespace

BaselineWritten writeBaseline(store::Stack& stack, Journal& journal, const fs::path& folder, bool lowest,
                              const std::function<bool(std::uintmax_t)>& worth, bool ownOnly) {
    BaselineWritten result;
    std::string message, body;
    std::map<std::string, std::optional<std::string>> before;
    bool ok = stack.writeJournal(
        [&](JournalWriter& w, const StoredValues& values, std::string* e) {
            return writeBaselineIn(journal, folder, lowest, ownOnly, worth, w, values, result, body, before, e);
        },
        &message);
    // Declining leaves both `ok` and `error` unset, so callers have to look at `declined` to tell
    // it from a failure.
    if (result.declined) return result;
    if (ok) {
        // Copied under the lock and called outside it.
        std::function<void(const fs::path&)> hook;
        {
            std::lock_guard lock(placingHookMutex);
            hook = placingHook;
        }
        if (hook) hook(result.file);
        // Placed after the commit: a file with a number the store does not know would look like
        // another writer's.
        ok = placeBaseline(result.file, body, &message);
        // Not placed: the store's marks go back, so that no number stands for a file that is
        // not this store's (one placed there meanwhile).
        if (!ok && !stack.writeJournal([&](JournalWriter& w, const StoredValues&, std::string* e) {
                for (const auto& [key, value] : before) {
                    // Keys that did not exist before are removed again, not left at zero or empty.
                    // Registers compacted in the first transaction stay compacted.
                    const bool done = value ? Journal::writeMeta(w, key, *value, e)
                                            : w.execute("DELETE FROM sync_meta WHERE key = ?", {Value(key)}, e);
                    if (!done) return false;
                }
                return true;
            }))
            APPLOG_ERROR("sync: the marks of the baseline that was not placed could not go back");
    }
    if (!ok) {
        // Still the reason of the first failure, since the transaction that restores the marks is
        // given no message to fill.
        result.error = message;
        APPLOG_ERROR("sync: the baseline could not be written: {}", message);
        return result;
    }
    result.ok = true;
    APPLOG_INFO("sync: wrote {}", result.file.string());
    return result;
}

// An empty function takes the hook away.
void setBaselinePlacingHookForTesting(std::function<void(const fs::path& file)> hook) {
    std::lock_guard lock(placingHookMutex);
    placingHook = std::move(hook);
}

// ---- reading ----

LogStatus readBaselineFile(const fs::path& file, const std::string& device, std::uint64_t seq,
                           const store::Model& model, BaselineData& out, std::string* why) {
    auto incomplete = [&](const std::string& what) {
        if (why) *why = what;
        return LogStatus::Incomplete;
    };
    // Clears what an earlier read left. After any status but Ready the result may be partly filled
    // and must not be used.
    out = BaselineData{};
    out.device = device;
    out.seq = seq;
    std::string bytes;
    std::vector<std::string_view> lines;
    LogStatus status = readWholeFile(file, bytes, lines, why);
    if (status != LogStatus::Ready) return status;

    // Parsing without exceptions gives a discarded value on bad input, which fails the object test
    // below.
    json header = json::parse(lines.front(), nullptr, false);
    if (!header.is_object() || !header.contains("format")) return incomplete("no header");
    const json& format = header["format"];
    // Checked ahead of the other fields, so that a newer format is reported as unsupported and not
    // as a damaged header.
    if (!format.is_number_unsigned() || format.get<std::uint64_t>() > static_cast<std::uint64_t>(logfmt::kFormat)) {
        if (why) *why = "baseline format " + format.dump() + " is newer than this build reads";
        return LogStatus::Unsupported;
    }
    // Missing fields become null through value(), so they fail the comparisons below without
    // throwing.
    const json seqJson = header.value("seq", json());
    // Catches a file that was renamed or copied into another folder: one named as number 12 whose
    // header says 11 is refused.
    if (header.value("ensemble", json()) != json(logfmt::kEnsemble) || header.value("device", json()) != json(device) ||
        !seqJson.is_number_unsigned() || seqJson.get<std::uint64_t>() != seq ||
        header.value("model", json()) != json(model.name()) || header.value("baseline", json()) != json(true))
        return incomplete("the header does not match the file's place");
    const json clock = header.value("clock", json());
    if (!clock.is_object()) return incomplete("the header has no clock");
    for (auto it = clock.begin(); it != clock.end(); ++it) {
        // One bad entry refuses the whole file, because takeBaselines raises the applied numbers
        // by this clock and logs at or below them count as covered.
        if (!isDeviceFolderName(it.key()) || !it.value().is_number_unsigned()) return incomplete("a bad clock entry");
        out.clock[it.key()] = it.value().get<std::uint64_t>();
    }
    if (out.clock[device] != seq) return incomplete("the clock does not cover the baseline's own number");

    const std::string where = file.filename().string() + " of " + device;
    LogFileData* section = nullptr;
    // Starts after the header line. Object lines belong to the section line last seen above them.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        // The cheap prefix test spares parsing each object line twice. A line with the prefix but
        // not the exact shape falls through and is read as an object line.
        if (line.rfind("{\"section\":", 0) == 0) {
            json s = json::parse(line, nullptr, false);
            if (s.is_object() && s.size() == 1 && s["section"].is_string()) {
                const std::string d = s["section"].get<std::string>();
                // Without this reset, the lines below a badly named section would land in the
                // section before it.
                section = nullptr;
                if (!isDeviceFolderName(d)) {
                    APPLOG_WARN("sync: {}: a section of a bad device name; its lines are skipped", where);
                    continue;
                }
                out.sections.emplace_back();
                // Taken anew after each emplace_back, which may move the earlier elements.
                section = &out.sections.back();
                section->device = d;
                section->seq = seq;
                continue;
            }
        }
        if (!section) continue;
        // Lines count from 1 in the message, hence i + 1. One unreadable line gives up the whole
        // baseline, not just that line.
        if (!readObjectLine(line, model, where, *section))
            return incomplete("line " + std::to_string(i + 1) + " is not a JSON object");
    }
    for (const auto& s : out.sections) out.skippedValues += s.skippedValues;
    return LogStatus::Ready;
}

// Decides per device whether its logs suffice or a baseline has to step in. `applied` is raised in
// the caller's map at once, while the records are only handed back, so both must be taken over
// together.
BaselineIntake takeBaselines(const std::map<std::string, std::map<std::uint64_t, fs::path>>& baselines,
                             const std::map<std::string, std::map<std::uint64_t, fs::path>>& logs,
                             std::map<std::string, std::uint64_t>& applied, const std::string& own,
                             const store::Model& model) {
    BaselineIntake intake;
    for (const auto& [device, files] : baselines) {
        if (device == own || files.empty()) continue;
        // A device not seen before is entered with 0, so its next log is number 1.
        const std::uint64_t next = applied[device] + 1;
        if (files.rbegin()->first < next) continue;  // none covers the next log
        const std::uint64_t newest = files.rbegin()->first;
        // Needed when a log up to the newest baseline is gone, or the next one is not whole.
        bool need = true;
        if (auto l = logs.find(device); l != logs.end()) {
            // Counts the logs from the next one through the newest baseline's number. With 4
            // applied and a baseline 9, logs 5 to 9 must be there, five in all; if 7 is missing
            // the baseline is needed.
            const auto present =
                static_cast<std::uint64_t>(std::distance(l->second.lower_bound(next), l->second.upper_bound(newest)));
            if (present == newest - next + 1) {
                LogFileData probe;
                // With no gap, at(next) is sure to find its log. Only an incomplete one calls for
                // the baseline; for other statuses the logs keep their turn.
                need = readLogFile(l->second.at(next), device, next, model, probe) == LogStatus::Incomplete;
            }
        }
        if (!need) continue;
        // Newest first, falling back to older ones when a file cannot be read, but never below the
        // next log needed, as such a file would bring nothing new.
        for (auto it = files.rbegin(); it != files.rend() && it->first >= next; ++it) {
            BaselineData data;
            std::string why;
            const LogStatus status = readBaselineFile(it->second, device, it->first, model, data, &why);
            if (status == LogStatus::Unsupported) {
                APPLOG_ERROR("sync: {} is not read: {}", it->second.string(), why);
                // Reported to the caller, and an older baseline in a readable format may still
                // serve.
                intake.unsupported.push_back(it->second);
                continue;
            }
            if (status != LogStatus::Ready) {
                APPLOG_WARN("sync: {} is skipped: {}", it->second.string(), why);
                continue;
            }
            intake.files.push_back(it->second);
            intake.skippedValues += data.skippedValues;
            for (auto& section : data.sections)
                if (section.device != own) intake.records.push_back(std::move(section));
            // The clock covers other devices as well. If this file raises a device from 3 to 20
            // and that device comes later in the loop, its own baseline 18 is passed over.
            for (const auto& [d, n] : data.clock) {
                if (d == own) continue;
                std::uint64_t& current = applied[d];
                // Numbers only go up, and `raised` holds just those that changed.
                if (n > current) {
                    current = n;
                    intake.raised[d] = n;
                }
            }
            // One baseline per device is enough; older ones are not read once one has been taken.
            break;
        }
    }
    return intake;
}

}  // namespace plat::sync
