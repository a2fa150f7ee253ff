#include "platform/services/sync/replica.h"

#include <map>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/runtime/invariant.h"
#include "platform/runtime/log.h"
#include "platform/services/sync/baseline.h"
#include "platform/services/sync/log_format.h"

namespace plat::sync {

namespace fs = std::filesystem;
using nlohmann::json;
using store::JournalWriter;
using store::StoredValues;
using store::Value;

namespace {

struct Pending {
    std::string entity, uuid;
    std::int64_t key = 0;
    bool deleted = false;
    std::string state;
    std::uint64_t local = 0;
};

// The stamps a log takes: this device's since the mark. A register goes out when a change of this
// device moved its newest local stamp; its shipped fields go with it each time, as their stamps lie
// below any mark.
struct OwnStamps {
    const std::string& device;
    std::uint64_t mark;
    bool operator()(const Stamp& s) const {
        return s.device == device && (s.clock > mark || Journal::isShippedStamp(s.clock));
    }
};

// A log's lines, counted, and the trailer that closes them.
class LogBody {
public:
    void add(const json& line) {
        // Text that is not UTF-8 was encoded as bytes already; anything else left is replaced rather
        // than cutting the line.
        text_ += line.dump(-1, ' ', false, json::error_handler_t::replace);
        text_ += '\n';
        ++lines_;
    }
    std::string finish() {
        const std::uint32_t crc = logfmt::crc32(text_);
        text_ += json{{"trailer", true}, {"lines", lines_}, {"crc32", crc}}.dump();
        text_ += '\n';
        return std::move(text_);
    }

private:
    std::string text_;
    std::size_t lines_ = 0;
};

bool fillIdentities(const Replica::IdentityFill& fill, Replica::ExportResult& result) {
    if (!fill) return true;
    std::string message;
    if (fill(&message)) return true;
    result.error = "objects without an identity could not be given one: " + message;
    APPLOG_ERROR("sync: export stopped: {}", result.error);
    return false;
}

// The registers with a local stamp past the mark, oldest first.
bool readPending(JournalWriter& w, std::uint64_t mark, std::vector<Pending>& out, std::string* e) {
    return w.query(
        "SELECT entity, uuid, pk, deleted, state, local FROM sync_objects WHERE local > ?"
        " ORDER BY local, entity, uuid",
        {Value(static_cast<std::int64_t>(mark))},
        [&out](const JournalWriter::Row& row) {
            Pending p;
            if (row[0].text()) p.entity = *row[0].text();
            if (row[1].text()) p.uuid = *row[1].text();
            p.key = row[2].integer() ? *row[2].integer() : 0;
            p.deleted = row[3].integer() && *row[3].integer() != 0;
            if (row[4].text()) p.state = *row[4].text();
            p.local = row[5].integer() ? static_cast<std::uint64_t>(*row[5].integer()) : 0;
            out.push_back(std::move(p));
            return true;
        },
        e);
}

// A deleted object's tombstone with its last values; none when another device's delete took it
// (or it was never here): that device logs it.
std::optional<json> tombstoneLine(const Pending& p, const ObjectRegister& reg, const store::EntityDescription& ed,
                                  const OwnStamps& mine) {
    if (!mine(reg.existence)) return std::nullopt;
    json last = json::object();
    for (const auto& a : ed.attributes()) {
        auto it = reg.lastValues.find(a.name);
        last[a.name] = logfmt::encodeValue(it == reg.lastValues.end() ? Value() : it->second);
    }
    return json{{"entity", p.entity},
                {"uuid", p.uuid},
                {"stamp", reg.existence.clock},
                {"deleted", true},
                {"last", std::move(last)}};
}

// A live object's fields stamped here: the current values of its attributes, its links and the
// members of its primary sides.
bool addLiveFields(JournalWriter& w, const StoredValues& values, const Pending& p, const ObjectRegister& reg,
                   const store::EntityDescription& ed, const OwnStamps& mine, json& line, std::string* e) {
    if (mine(reg.existence)) line["exists"] = reg.existence.clock;
    json attrs = json::object();
    for (const auto& [name, s] : reg.attributes) {
        if (!mine(s)) continue;
        int a = ed.attributeIndex(name);
        if (a < 0) continue;
        attrs[name] = json{{"value", logfmt::encodeValue(values.attribute(ed.index(), p.key, a))}, {"stamp", s.clock}};
    }
    if (!attrs.empty()) line["attributes"] = std::move(attrs);
    json links = json::object();
    for (const auto& [name, l] : reg.links) {
        if (!mine(l.stamp)) continue;
        links[name] = json{{"target", l.target ? json(*l.target) : json(nullptr)}, {"stamp", l.stamp.clock}};
    }
    if (!links.empty()) line["links"] = std::move(links);
    std::vector<MemberRegister> members;
    if (!Journal::readMembers(w, p.entity, p.uuid, members, e)) return false;
    json groups = json::object();
    for (const auto& m : members) {
        if (!mine(m.stamp)) continue;
        groups[m.relationship].push_back(json{{"member", m.member}, {"in", m.present}, {"stamp", m.stamp.clock}});
    }
    if (!groups.empty()) line["members"] = std::move(groups);
    return true;
}

// The line of one pending register, added to the body; registers whose entity or object is gone
// are left out.
bool addObjectLine(const Journal& journal, JournalWriter& w, const StoredValues& values, const Pending& p,
                   const OwnStamps& mine, LogBody& body, std::string* e) {
    ObjectRegister reg;
    reg.entity = p.entity;
    reg.uuid = p.uuid;
    if (!journal.decodeState(p.state, reg, e)) return false;
    const store::EntityDescription* ed = journal.model().entity(p.entity);
    if (!ed) {
        APPLOG_WARN("sync: the register of {} {} names an entity this model lacks", p.entity, p.uuid);
        return true;
    }
    if (p.deleted) {
        if (auto line = tombstoneLine(p, reg, *ed, mine)) body.add(*line);
        return true;
    }
    const int uuidAttr = ed->attributeIndex("uuid");
    const Value& held = values.attribute(ed->index(), p.key, uuidAttr);
    if (!values.exists(ed->index(), p.key) || !held.text() || *held.text() != p.uuid) {
        APPLOG_WARN("sync: {} {} is registered but no longer stored under that key; left out", p.entity, p.uuid);
        return true;
    }
    json line{{"entity", p.entity}, {"uuid", p.uuid}, {"stamp", p.local}};
    if (!addLiveFields(w, values, p, reg, *ed, mine, line, e)) return false;
    body.add(line);
    return true;
}

// Places the log in the device's folder, whole or not at all, never over another copy's file.
bool placeLog(const fs::path& dir, std::uint64_t seq, const std::string& body, fs::path& file, std::string* e) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!ec) fs::permissions(dir, fs::perms::owner_all, ec);
    if (ec) {
        if (e) *e = "cannot create " + dir.string() + ": " + ec.message();
        return false;
    }
    file = dir / logfmt::fileName(seq);
    return writeNewFileDurably(file, body, e);
}

// Inside the export's transaction: the log of everything stamped here since the mark, and the mark
// moved past it once the file is whole. No file when nothing was stamped.
bool writeLog(Journal& journal, const fs::path& folder, JournalWriter& w, const StoredValues& values, bool everything,
              std::optional<fs::path>& written, std::string* e) {
    if (!journal.logUnregistered(values, w, e, everything)) return false;
    std::optional<std::string> markText, seqText;
    if (!Journal::readMeta(w, "mark", markText, e) || !Journal::readMeta(w, "seq", seqText, e)) return false;
    const std::uint64_t mark = everything ? 0 : metaNumber(markText).value_or(0);
    const std::uint64_t seq = metaNumber(seqText).value_or(0) + 1;
    std::vector<Pending> pending;
    if (!readPending(w, mark, pending, e)) return false;
    if (pending.empty()) return true;  // nothing stamped since the mark: no file

    const std::string& device = journal.deviceId();
    const store::Model& model = journal.model();
    const OwnStamps mine{device, mark};
    LogBody body;
    body.add(json{{"format", logfmt::kFormat},
                  {"ensemble", logfmt::kEnsemble},
                  {"device", device},
                  {"seq", seq},
                  {"model", model.name()},
                  {"version", model.version()}});
    std::uint64_t newMark = mark;
    for (const Pending& p : pending) {
        newMark = std::max(newMark, p.local);
        if (!addObjectLine(journal, w, values, p, mine, body, e)) return false;
    }
    // A mark past the clock would pass over the next changes made here: they would never be logged.
    KIT_ASSERT(newMark <= journal.lastStamp(), "the export mark stays at or below the journal's clock");
    fs::path file;
    if (!placeLog(folder / device, seq, body.finish(), file, e)) return false;
    // The file is whole on disk; only now may the mark pass its changes.
    if (!Journal::writeMeta(w, "mark", std::to_string(newMark), e) ||
        !Journal::writeMeta(w, "seq", std::to_string(seq), e))
        return false;
    written = file;
    return true;
}

}  // namespace

Replica::Replica(std::shared_ptr<store::Stack> stack, std::shared_ptr<Journal> journal, fs::path folder)
    : stack_(std::move(stack)), journal_(std::move(journal)), folder_(std::move(folder)) {}

Replica::ExportResult Replica::exportChanges(bool everything) {
    ExportResult result;
    if (!stack_ || !journal_) {
        result.error = "folder sync is not set up";
        return result;
    }
    if (!fillIdentities(fill_, result)) return result;
    std::optional<fs::path> written;
    std::string message;
    const bool ok = stack_->writeJournal(
        [&](JournalWriter& w, const StoredValues& values, std::string* e) {
            return writeLog(*journal_, folder_, w, values, everything, written, e);
        },
        &message);
    if (!ok) {
        result.error = message;
        APPLOG_ERROR("sync: export failed: {}", message);
        return result;
    }
    result.ok = true;
    result.file = written;
    return result;
}

}  // namespace plat::sync
