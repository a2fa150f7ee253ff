// Merging other devices' logs into this store. Every device's files apply in seq order (a gap
// waits) and devices independently of each other, so a third device's missing file never holds two
// others back. All ready files go into one commit: per field the greatest stamp wins, and the
// journal keeps the winners' stamps, so every store ends equal whatever order files arrive in.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/runtime/log.h"
#include "platform/services/sync/baseline.h"
#include "platform/services/sync/log_reader.h"
#include "platform/services/sync/replica.h"
#include "platform/store/predicate.h"

namespace plat::sync {

namespace fs = std::filesystem;
using store::JournalWriter;
using store::ObjectPtr;
using store::StoredValues;
using store::Value;

namespace {

constexpr const char* kWaitingSchema =
    "CREATE TABLE IF NOT EXISTS sync_waiting (target_entity TEXT NOT NULL, target TEXT NOT NULL,"
    " holder_entity TEXT NOT NULL, holder TEXT NOT NULL, relationship TEXT NOT NULL,"
    " PRIMARY KEY (target_entity, target, holder_entity, holder, relationship)) WITHOUT ROWID";

using ObjectId = std::pair<std::string, std::string>;  // entity, uuid

// Everything the ready files say about one object, the newest per field.
struct Incoming {
    std::optional<std::pair<Stamp, bool>> existence;  // stamp, deleted
    std::map<std::string, std::pair<Stamp, Value>> attributes;
    std::map<std::string, LinkRegister> links;
    std::map<std::pair<std::string, std::string>, MemberRegister> members;
    std::map<std::string, Value> last;
};

// What the merge does to one object in the child context.
struct Action {
    bool create = false;
    bool remove = false;
    bool live = false;  // present when the merge is done
    std::vector<std::string> attributes;  // set to the plan's values
    std::map<std::string, std::optional<std::string>> links;
    std::map<std::pair<std::string, std::string>, bool> members;
    const PlannedObject* plan = nullptr;  // its entry in the merge plan
};

void fold(LogFileData&& file, std::map<ObjectId, Incoming>& into) {
    const DeviceName d(file.device);
    for (LogObject& o : file.objects) {
        Incoming& in = into[{std::move(o.entity), std::move(o.uuid)}];
        if (o.exists) {
            Stamp s{*o.exists, d};
            if (!in.existence || in.existence->first < s) {
                in.existence = {std::move(s), o.deleted};
                if (o.deleted) in.last = std::move(o.last);
            }
        }
        for (auto& [name, av] : o.attributes) {
            auto it = in.attributes.find(name);
            if (it == in.attributes.end())
                in.attributes.emplace(name, std::make_pair(Stamp{av.first, d}, std::move(av.second)));
            else if (it->second.first.clock < av.first || (it->second.first.clock == av.first && it->second.first.device < d))
                it->second = {Stamp{av.first, d}, std::move(av.second)};
        }
        for (auto& [name, link] : o.links) {
            Stamp s{link.first, d};
            auto it = in.links.find(name);
            if (it == in.links.end())
                in.links.emplace(name, LinkRegister{std::move(s), std::move(link.second)});
            else if (it->second.stamp < s)
                it->second = LinkRegister{std::move(s), std::move(link.second)};
        }
        for (auto& m : o.members) {
            Stamp s{m.stamp, d};
            auto key = std::make_pair(std::move(m.relationship), std::move(m.member));
            auto it = in.members.find(key);
            if (it == in.members.end() || it->second.stamp < s)
                in.members[key] = MemberRegister{key.first, key.second, m.in, std::move(s)};
        }
    }
}

std::uint64_t newestClock(const Incoming& in) {
    std::uint64_t n = 0;
    if (in.existence) n = std::max(n, in.existence->first.clock);
    for (const auto& [k, v] : in.attributes) n = std::max(n, v.first.clock);
    for (const auto& [k, v] : in.links) n = std::max(n, v.stamp.clock);
    for (const auto& [k, v] : in.members) n = std::max(n, v.stamp.clock);
    return n;
}

}  // namespace

namespace {

// Lets work running on the root's queue have questions answered on the thread that waits for it:
// the delegate never runs on the root's queue, and nothing else is written while it answers.
class Mailbox {
public:
    // On the root's queue: runs `call` on the waiting thread and returns once it has run.
    void ask(const std::function<void()>& call) {
        std::unique_lock lock(mutex_);
        call_ = &call;
        cv_.notify_all();
        cv_.wait(lock, [&] { return call_ == nullptr; });
    }
    void finish() {
        std::lock_guard lock(mutex_);
        finished_ = true;
        cv_.notify_all();
    }
    // On the waiting thread: answers questions until the work has finished (or was dropped).
    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            cv_.wait(lock, [&] { return call_ != nullptr || finished_; });
            if (call_) {
                const std::function<void()>* call = call_;
                lock.unlock();
                (*call)();
                lock.lock();
                call_ = nullptr;
                cv_.notify_all();
                continue;
            }
            return;
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    const std::function<void()>* call_ = nullptr;
    bool finished_ = false;
};

// Finishes the mailbox however the work ends: run, or dropped by a queue that stopped.
class FinishOnRelease {
public:
    explicit FinishOnRelease(Mailbox& box) : box_(box) {}
    ~FinishOnRelease() { box_.finish(); }
    FinishOnRelease(const FinishOnRelease&) = delete;
    FinishOnRelease& operator=(const FinishOnRelease&) = delete;

private:
    Mailbox& box_;
};

}  // namespace

Replica::MergeResult Replica::merge(const MergeHooks& hooks) {
    MergeResult result;
    if (!stack_ || !journal_ || !stack_->isOpen()) {
        result.error = "folder sync is not set up";
        return result;
    }
    const store::Model& model = journal_->model();
    const std::string& own = journal_->deviceId();
    const store::ContextPtr root = stack_->rootSavingContext();
    const bool asking = hooks.maySave || hooks.saveFailed;
    Mailbox box;
    auto onCaller = [&](const std::function<void()>& call) {
        if (asking)
            box.ask(call);
        else
            call();
    };
    // On the root's queue throughout: no other write comes between the decisions and their commit.
    auto work = [&] {
        std::string message;
        if (root->hasChanges() && !root->save(&message)) {
            result.error = "earlier changes could not be saved first: " + message;
            return;
        }
        auto folders = scanSyncFolder(folder_, own);
        const auto baselines = scanBaselines(folder_, own);
        for (const auto& [device, files] : baselines) folders[device];  // their applied seqs are read too
        std::map<std::string, std::uint64_t> applied;
        bool ok = stack_->writeJournal(
            [&](JournalWriter& w, const StoredValues&, std::string* e) {
                if (!w.execute(kWaitingSchema, {}, e)) return false;
                for (const auto& [device, files] : folders) {
                    std::optional<std::string> text;
                    if (!Journal::readMeta(w, "applied." + device, text, e)) return false;
                    std::uint64_t n = 0;
                    if (text && !text->empty() && text->size() <= 19 &&
                        std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; }))
                        n = std::stoull(*text);
                    applied[device] = n;
                }
                return true;
            },
            &message);
        if (!ok) {
            result.error = message;
            return;
        }

        // Baselines first, each standing for the logs it covers: they move the applied seqs on.
        BaselineIntake intake = takeBaselines(baselines, folders, applied, own, model);
        std::map<ObjectId, Incoming> incoming;
        std::map<std::string, std::uint64_t> lastSeq = intake.raised;
        for (LogFileData& records : intake.records) fold(std::move(records), incoming);
        result.applied = std::move(intake.files);
        result.unsupported = std::move(intake.unsupported);
        result.skippedValues = intake.skippedValues;

        // The ready files: per device from the next seq on, up to the first gap or file not ready.
        std::uint64_t newest = 0;
        for (const auto& [device, files] : folders) {
            for (std::uint64_t seq = applied[device] + 1;; ++seq) {
                auto it = files.find(seq);
                if (it == files.end()) break;  // a gap waits
                LogFileData data;
                std::string why;
                LogStatus status = readLogFile(it->second, device, seq, model, data, &why);
                if (status == LogStatus::Unsupported) {
                    APPLOG_ERROR("sync: {} is not read: {}; later files of its device wait", it->second.string(), why);
                    result.unsupported.push_back(it->second);
                    break;
                }
                if (status == LogStatus::Incomplete) {
                    APPLOG_INFO("sync: {} waits: {}", it->second.string(), why);
                    result.waiting.push_back(it->second);
                    break;
                }
                result.skippedValues += data.skippedValues;
                fold(std::move(data), incoming);
                lastSeq[device] = seq;
                result.applied.push_back(it->second);
            }
        }
        if (lastSeq.empty()) {
            result.ok = true;
            return;
        }
        for (const auto& [id, in] : incoming) newest = std::max(newest, newestClock(in));

        // Decisions against the registers.
        std::map<std::string, bool> withMembers;
        auto hasMembers = [&](const std::string& entity) {
            auto it = withMembers.find(entity);
            if (it != withMembers.end()) return it->second;
            bool any = false;
            if (const store::EntityDescription* ed = model.entity(entity))
                for (const auto& rd : ed->relationships()) any = any || (rd.toMany && rd.primary);
            return withMembers[entity] = any;
        };
        MergePlan plan;
        std::map<ObjectId, Action> actions;
        std::vector<ObjectId> created;
        ok = stack_->writeJournal(
            [&](JournalWriter& w, const StoredValues&, std::string* e) {
                // The incoming values move into the plan: nothing reads them afterwards.
                for (auto& [id, in] : incoming) {
                    std::optional<ObjectRegister> reg;
                    std::vector<MemberRegister> members;
                    if (!journal_->readRegister(w, id.first, id.second, reg, e) ||
                        (hasMembers(id.first) && !Journal::readMembers(w, id.first, id.second, members, e)))
                        return false;
                    const Stamp regExistence = reg ? reg->existence : Stamp{};
                    const bool wasDeleted = reg ? reg->deleted : true;
                    PlannedObject& p = plan.objects[id];
                    Action& act = actions[id];
                    act.plan = &p;
                    bool deleted = wasDeleted;
                    if (in.existence && regExistence < in.existence->first) {
                        p.deleted = in.existence->second;
                        p.existence = in.existence->first;
                        deleted = in.existence->second;
                    } else if (!reg) {
                        p.deleted = true;  // known only by its fields until an insert comes
                    }
                    act.live = !deleted;
                    act.create = wasDeleted && !deleted;
                    act.remove = !wasDeleted && deleted;
                    if (act.create) created.push_back(id);
                    if (deleted && in.existence && in.existence->second)
                        for (const auto& [name, v] : in.last) p.attributes.emplace(name, std::make_pair(in.existence->first, v));

                    for (auto& [name, av] : in.attributes) {
                        if (reg) {
                            auto cur = reg->attributes.find(name);
                            if (cur != reg->attributes.end() && !(cur->second < av.first)) continue;
                        }
                        p.attributes[name] = std::move(av);
                        act.attributes.push_back(name);
                    }
                    for (auto& [name, link] : in.links) {
                        if (reg) {
                            auto cur = reg->links.find(name);
                            if (cur != reg->links.end() && !(cur->second.stamp < link.stamp)) continue;
                        }
                        act.links[name] = link.target;
                        p.links[name] = std::move(link);
                    }
                    std::map<std::pair<std::string, std::string>, const MemberRegister*> held;
                    for (const auto& m : members) held[{m.relationship, m.member}] = &m;
                    // Members belong to one incarnation of their owner: a member change made before
                    // the insert that stands now is of an earlier one.
                    const bool reinserted = p.deleted == false;
                    const Stamp liveSince = reinserted ? p.existence : regExistence;
                    for (const auto& [key, m] : in.members) {
                        auto cur = held.find(key);
                        if (cur != held.end() && !(cur->second->stamp < m.stamp)) continue;
                        if (act.live && m.stamp < liveSince) continue;
                        p.members[key] = m;
                        act.members[key] = m.present;
                    }
                    if (reinserted && !act.create)
                        for (const auto& m : members)
                            if (m.present && m.stamp < p.existence && !p.members.count({m.relationship, m.member})) {
                                p.members[{m.relationship, m.member}] =
                                    MemberRegister{m.relationship, m.member, false, p.existence};
                                act.members[{m.relationship, m.member}] = false;
                            }
                    if (act.create && reg) {
                        // A revived object: what its registers kept wins where it is newer.
                        for (const auto& [name, s] : reg->attributes) {
                            if (p.attributes.count(name)) continue;
                            auto last = reg->lastValues.find(name);
                            if (last == reg->lastValues.end()) continue;
                            p.attributes[name] = {s, last->second};
                            act.attributes.push_back(name);
                        }
                        for (const auto& [name, link] : reg->links)
                            if (!p.links.count(name)) {
                                p.links[name] = link;
                                act.links[name] = link.target;
                            }
                        for (const auto& m : members)
                            if (!p.members.count({m.relationship, m.member}) && m.present &&
                                !(m.stamp < p.existence)) {
                                p.members[{m.relationship, m.member}] = m;
                                act.members[{m.relationship, m.member}] = true;
                            }
                    }
                    plan.registers.emplace(id, std::move(reg));
                }
                // Links and members that waited for an object this merge brings.
                for (const ObjectId& target : created) {
                    std::vector<std::tuple<std::string, std::string, std::string>> holders;
                    if (!w.query("SELECT holder_entity, holder, relationship FROM sync_waiting"
                                 " WHERE target_entity = ? AND target = ?",
                                 {Value(target.first), Value(target.second)},
                                 [&](const JournalWriter::Row& row) {
                                     if (row[0].text() && row[1].text() && row[2].text())
                                         holders.emplace_back(*row[0].text(), *row[1].text(), *row[2].text());
                                     return true;
                                 },
                                 e))
                        return false;
                    for (const auto& [entity, uuid, rel] : holders) {
                        ObjectId holder{entity, uuid};
                        if (incoming.count(holder)) continue;  // decided above with the rest of it
                        const store::EntityDescription* ed = model.entity(entity);
                        int r = ed ? ed->relationshipIndex(rel) : -1;
                        if (r < 0) continue;
                        std::optional<ObjectRegister> reg;
                        if (!journal_->readRegister(w, entity, uuid, reg, e)) return false;
                        if (!reg || reg->deleted) continue;
                        if (!ed->relationships()[static_cast<std::size_t>(r)].toMany) {
                            auto link = reg->links.find(rel);
                            if (link == reg->links.end() || link->second.target != target.second) continue;
                            PlannedObject& p = plan.objects[holder];
                            p.links[rel] = link->second;
                            Action& act = actions[holder];
                            act.plan = &p;
                            act.live = true;
                            act.links[rel] = target.second;
                        } else {
                            std::vector<MemberRegister> members;
                            if (!Journal::readMembers(w, entity, uuid, members, e)) return false;
                            for (const auto& m : members)
                                if (m.relationship == rel && m.member == target.second && m.present) {
                                    PlannedObject& p = plan.objects[holder];
                                    p.members[{rel, m.member}] = m;
                                    Action& act = actions[holder];
                                    act.plan = &p;
                                    act.live = true;
                                    act.members[{rel, m.member}] = true;
                                }
                        }
                    }
                }
                return true;
            },
            &message);
        if (!ok) {
            result.error = message;
            return;
        }

        incoming.clear();  // its memory serves what follows

        // Into a private child of the root, one uuid map per entity.
        store::ContextPtr child = stack_->newChildContext(store::Context::Kind::Private, "sync merge");
        std::map<std::string, std::unordered_map<std::string, ObjectPtr>> maps;
        auto mapOf = [&](const std::string& entity) -> std::unordered_map<std::string, ObjectPtr>& {
            auto it = maps.find(entity);
            if (it != maps.end()) return it->second;
            auto& m = maps[entity];
            for (ObjectPtr& o : child->fetch(store::FetchRequest(entity))) {
                Value u = o->valueForKey("uuid");
                if (const std::string* t = u.text(); t && !t->empty()) m.emplace(*t, std::move(o));
            }
            return m;
        };
        std::vector<std::tuple<std::string, std::string, std::string, std::string, std::string>> waits;
        for (auto& [id, act] : actions) {
            if (!act.create) continue;
            auto& m = mapOf(id.first);
            if (m.count(id.second)) continue;
            ObjectPtr o = child->insertObject(id.first);
            if (!o || !o->setValueForKey("uuid", Value(id.second))) continue;
            m.emplace(id.second, std::move(o));
        }
        for (auto& [id, act] : actions) {
            if (!act.live) continue;
            auto& m = mapOf(id.first);
            auto found = m.find(id.second);
            if (found == m.end()) continue;
            const ObjectPtr& o = found->second;
            const PlannedObject& p = *act.plan;
            for (const std::string& name : act.attributes) {
                const Value& v = p.attributes.at(name).second;
                if (o->valueForKey(name) != v && !o->setValueForKey(name, v))
                    APPLOG_WARN("sync: {}.{} of {} could not be set", id.first, name, id.second);
            }
            const store::EntityDescription& ed = o->entity();
            for (const auto& [name, target] : act.links) {
                int r = ed.relationshipIndex(name);
                if (r < 0) continue;
                const std::string& dest = ed.relationships()[static_cast<std::size_t>(r)].destination;
                ObjectPtr t;
                if (target) {
                    auto& tm = mapOf(dest);
                    auto tf = tm.find(*target);
                    if (tf != tm.end()) t = tf->second;
                    else waits.emplace_back(dest, *target, id.first, id.second, name);
                }
                ObjectPtr now = o->objectForKey(name);
                if ((now && t && now->isSameObject(*t)) || (!now && !t)) continue;
                o->setObjectForKey(name, t);
            }
            for (const auto& [key, in] : act.members) {
                int r = ed.relationshipIndex(key.first);
                if (r < 0) continue;
                const std::string& dest = ed.relationships()[static_cast<std::size_t>(r)].destination;
                auto& tm = mapOf(dest);
                auto tf = tm.find(key.second);
                if (tf == tm.end()) {
                    if (in) waits.emplace_back(dest, key.second, id.first, id.second, key.first);
                    continue;
                }
                if (in)
                    o->addObjectForKey(key.first, tf->second);
                else
                    o->removeObjectForKey(key.first, tf->second);
            }
        }
        store::ChangeSet gone;
        for (auto& [id, act] : actions) {
            if (!act.remove) continue;
            auto& m = mapOf(id.first);
            auto found = m.find(id.second);
            if (found == m.end() || found->second->isDeleted()) continue;
            gone.deleted.push_back(found->second);
            child->deleteObject(found->second);
        }

        std::vector<ObjectId> resolved = created;
        plan.bookkeeping = [&](JournalWriter& w, const StoredValues&, std::string* e) {
            for (const ObjectId& t : resolved)
                if (!w.execute("DELETE FROM sync_waiting WHERE target_entity = ? AND target = ?",
                               {Value(t.first), Value(t.second)}, e))
                    return false;
            for (const auto& [te, t, he, h, rel] : waits)
                if (!w.execute("INSERT OR REPLACE INTO sync_waiting"
                               " (target_entity, target, holder_entity, holder, relationship) VALUES (?, ?, ?, ?, ?)",
                               {Value(te), Value(t), Value(he), Value(h), Value(rel)}, e))
                    return false;
            for (const auto& [device, seq] : lastSeq)
                if (!Journal::writeMeta(w, "applied." + device, std::to_string(seq), e)) return false;
            return true;
        };

        if (hooks.maySave) {
            bool may = true;
            onCaller([&] { may = hooks.maySave(child); });
            if (!may) {
                // Nothing saved and nothing recorded: the same files apply next time.
                result.declined = true;
                result.applied.clear();
                result.ok = true;
                return;
            }
        }
        result.changes = child->pendingChanges();

        // Local stamps of this commit (cascades) come after everything merged.
        journal_->observe(newest);
        journal_->setMergePlan(&plan);
        ok = true;
        if (child->hasChanges()) {
            ok = child->saveToPersistentStoreAndWait(&message);
            result.committed = ok;
            if (!ok) result.saveFailed = true;
        }
        if (ok && !plan.recorded)
            ok = stack_->writeJournal(
                [&](JournalWriter& w, const StoredValues& values, std::string* e) {
                    return journal_->recordPlan(values, w, e);
                },
                &message);
        journal_->setMergePlan(nullptr);
        if (!ok) {
            // Nothing of it stays pending: the next merge applies the same files.
            root->rollback();
            result.committed = false;
            result.applied.clear();
            result.changes = {};
            result.error = message;
            APPLOG_ERROR("sync: merge failed: {}", message);
            if (result.saveFailed && hooks.saveFailed) onCaller([&] { hooks.saveFailed(child, message); });
            return;
        }
        if (!gone.deleted.empty()) stack_->defaultContext()->mergeChanges(gone);
        result.ok = true;
    };
    if (!asking) {
        root->performAndWait(work);
        return result;
    }
    {
        auto release = std::make_shared<FinishOnRelease>(box);
        root->perform([work, release] { work(); });
    }
    box.serve();
    if (!result.ok && result.error.empty()) result.error = "the store closed before the merge ran";
    return result;
}

}  // namespace plat::sync
