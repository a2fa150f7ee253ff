#include "platform/services/sync/replica.h"

#include <map>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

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

}  // namespace

Replica::Replica(std::shared_ptr<store::Stack> stack, std::shared_ptr<Journal> journal, fs::path folder)
    : stack_(std::move(stack)), journal_(std::move(journal)), folder_(std::move(folder)) {}

Replica::ExportResult Replica::exportChanges(bool everything) {
    ExportResult result;
    if (!stack_ || !journal_) {
        result.error = "folder sync is not set up";
        return result;
    }
    if (fill_) {
        std::string message;
        if (!fill_(&message)) {
            result.error = "objects without an identity could not be given one: " + message;
            APPLOG_ERROR("sync: export stopped: {}", result.error);
            return result;
        }
    }
    const store::Model& model = journal_->model();
    const std::string& device = journal_->deviceId();
    std::optional<fs::path> written;
    std::string message;
    bool ok = stack_->writeJournal(
        [&](JournalWriter& w, const StoredValues& values, std::string* e) {
            if (!journal_->logUnregistered(values, w, e, everything)) return false;
            std::optional<std::string> markText, seqText;
            if (!Journal::readMeta(w, "mark", markText, e) || !Journal::readMeta(w, "seq", seqText, e)) return false;
            const std::uint64_t mark = everything ? 0 : metaNumber(markText).value_or(0);
            const std::uint64_t seq = metaNumber(seqText).value_or(0) + 1;
            std::vector<Pending> pending;
            if (!w.query("SELECT entity, uuid, pk, deleted, state, local FROM sync_objects WHERE local > ?"
                         " ORDER BY local, entity, uuid",
                         {Value(static_cast<std::int64_t>(mark))},
                         [&](const JournalWriter::Row& row) {
                             Pending p;
                             if (row[0].text()) p.entity = *row[0].text();
                             if (row[1].text()) p.uuid = *row[1].text();
                             p.key = row[2].integer() ? *row[2].integer() : 0;
                             p.deleted = row[3].integer() && *row[3].integer() != 0;
                             if (row[4].text()) p.state = *row[4].text();
                             p.local = row[5].integer() ? static_cast<std::uint64_t>(*row[5].integer()) : 0;
                             pending.push_back(std::move(p));
                             return true;
                         },
                         e))
                return false;
            if (pending.empty()) return true;  // nothing stamped since the mark: no file

            // A register goes out when a change of this device moved its newest local stamp; its
            // shipped fields go with it each time, as their stamps lie below any mark.
            auto mine = [&](const Stamp& s) {
                return s.device == device && (s.clock > mark || Journal::isShippedStamp(s.clock));
            };
            std::string body;
            std::size_t lines = 0;
            auto add = [&](const json& line) {
                // Text that is not UTF-8 was encoded as bytes already; anything else left is replaced
                // rather than cutting the line.
                body += line.dump(-1, ' ', false, json::error_handler_t::replace);
                body += '\n';
                ++lines;
            };
            add(json{{"format", logfmt::kFormat}, {"ensemble", logfmt::kEnsemble}, {"device", device},
                     {"seq", seq}, {"model", model.name()}, {"version", model.version()}});
            std::uint64_t newMark = mark;
            for (const Pending& p : pending) {
                newMark = std::max(newMark, p.local);
                ObjectRegister reg;
                reg.entity = p.entity;
                reg.uuid = p.uuid;
                if (!journal_->decodeState(p.state, reg, e)) return false;
                const store::EntityDescription* ed = model.entity(p.entity);
                if (!ed) {
                    APPLOG_WARN("sync: the register of {} {} names an entity this model lacks", p.entity, p.uuid);
                    continue;
                }
                json line{{"entity", p.entity}, {"uuid", p.uuid}, {"stamp", p.local}};
                if (p.deleted) {
                    // Gone by another device's delete (or never here): that device logs it.
                    if (!mine(reg.existence)) continue;
                    line["deleted"] = true;
                    line["stamp"] = reg.existence.clock;
                    json last = json::object();
                    for (const auto& a : ed->attributes()) {
                        auto it = reg.lastValues.find(a.name);
                        last[a.name] = logfmt::encodeValue(it == reg.lastValues.end() ? Value() : it->second);
                    }
                    line["last"] = std::move(last);
                    add(line);
                    continue;
                }
                const int uuidAttr = ed->attributeIndex("uuid");
                const Value& held = values.attribute(ed->index(), p.key, uuidAttr);
                if (!values.exists(ed->index(), p.key) || !held.text() || *held.text() != p.uuid) {
                    APPLOG_WARN("sync: {} {} is registered but no longer stored under that key; left out", p.entity,
                                 p.uuid);
                    continue;
                }
                if (mine(reg.existence)) line["exists"] = reg.existence.clock;
                json attrs = json::object();
                for (const auto& [name, s] : reg.attributes) {
                    if (!mine(s)) continue;
                    int a = ed->attributeIndex(name);
                    if (a < 0) continue;
                    attrs[name] = json{{"value", logfmt::encodeValue(values.attribute(ed->index(), p.key, a))},
                                       {"stamp", s.clock}};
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
                    groups[m.relationship].push_back(
                        json{{"member", m.member}, {"in", m.present}, {"stamp", m.stamp.clock}});
                }
                if (!groups.empty()) line["members"] = std::move(groups);
                add(line);
            }
            const std::uint32_t crc = logfmt::crc32(body);
            body += json{{"trailer", true}, {"lines", lines}, {"crc32", crc}}.dump();
            body += '\n';

            const fs::path dir = folder_ / device;
            std::error_code ec;
            fs::create_directories(dir, ec);
            if (!ec) fs::permissions(dir, fs::perms::owner_all, ec);
            if (ec) {
                if (e) *e = "cannot create " + dir.string() + ": " + ec.message();
                return false;
            }
            const fs::path file = dir / logfmt::fileName(seq);
            if (!writeNewFileDurably(file, body, e)) return false;  // never over another copy's file
            // The file is whole on disk; only now may the mark pass its changes.
            if (!Journal::writeMeta(w, "mark", std::to_string(newMark), e) ||
                !Journal::writeMeta(w, "seq", std::to_string(seq), e))
                return false;
            written = file;
            return true;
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
