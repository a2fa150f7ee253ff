// Merging other devices' logs into this store. Every device's files apply in seq order (a gap
// waits) and devices independently of each other, so a third device's missing file never holds two
// others back. All ready files go into one commit: per field the greatest stamp wins, and the
// journal keeps the winners' stamps, so every store ends equal whatever order files arrive in.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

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

// Folds `from` into `into` by name: a name both hold keeps the greater stamp.
template <class Map, class StampOf>
void foldNewest(Map& into, Map& from, StampOf stampOf) {
    if (into.empty()) {
        into.swap(from);
        return;
    }
    for (auto& [name, field] : from) {
        auto [held, added] = into.try_emplace(std::move(name), std::move(field));
        if (!added && stampOf(held->second) < stampOf(field)) held->second = std::move(field);
    }
}

// Folds one file into the plan: per field the newest stamp the files hold. `newest` follows the
// greatest stamp seen.
void fold(LogFileData&& file, MergePlan& plan, std::uint64_t& newest) {
    const DeviceName d(file.device);
    for (LogObject& o : file.objects) {
        PlannedObject& in = plan.add(std::move(o.entity), std::move(o.uuid));
        in.fromFiles = true;
        if (o.exists) {
            Stamp s{*o.exists, d};
            newest = std::max(newest, s.clock);
            if (!in.filed || in.filed->first < s) {
                in.filed = {std::move(s), o.deleted};
                if (o.deleted) in.last = std::move(o.last);
            }
        }
        for (const auto& [name, av] : o.attributes) newest = std::max(newest, av.first.clock);
        foldNewest(in.attributes, o.attributes, [](const auto& av) -> const Stamp& { return av.first; });
        for (const auto& [name, link] : o.links) newest = std::max(newest, link.stamp.clock);
        foldNewest(in.links, o.links, [](const LinkRegister& l) -> const Stamp& { return l.stamp; });
        for (auto& m : o.members) {
            newest = std::max(newest, m.stamp);
            Stamp s{m.stamp, d};
            auto key = std::make_pair(std::move(m.relationship), std::move(m.member));
            auto it = in.members.find(key);
            if (it == in.members.end()) {
                MemberRegister reg{key.first, key.second, m.in, std::move(s)};
                in.members.emplace(std::move(key), std::move(reg));
            } else if (it->second.stamp < s) {
                it->second.present = m.in;
                it->second.stamp = std::move(s);
            }
        }
    }
}

bool hasMemberSides(const store::Model& model, const std::string& entity) {
    if (const store::EntityDescription* ed = model.entity(entity))
        for (const auto& rd : ed->relationships())
            if (rd.toMany && rd.primary) return true;
    return false;
}

// Reads the register (and the member registers, where the entity has primary many-to-many sides)
// of every object the files name. An entity whose registers the merge touches in good part is read
// in one pass over its rows; a few objects of a large entity are looked up one by one.
bool readRegisters(const Journal& journal, const store::Model& model, JournalWriter& w, MergePlan& plan,
                   std::string* e) {
    for (auto first = plan.objects.begin(); first != plan.objects.end();) {
        const std::string entity = first->first.first;
        auto last = first;
        std::size_t n = 0;
        while (last != plan.objects.end() && last->first.first == entity) ++last, ++n;
        const bool members = hasMemberSides(model, entity);
        std::int64_t count = 0;
        if (!w.query("SELECT COUNT(*) FROM sync_objects WHERE entity = ?", {Value(entity)},
                     [&](const JournalWriter::Row& row) {
                         if (const std::int64_t* c = row[0].integer()) count = *c;
                         return false;
                     },
                     e))
            return false;
        // A scanned row costs a fraction of a lookup.
        const bool scan = static_cast<std::uint64_t>(count) <= 8 * static_cast<std::uint64_t>(n);
        for (auto it = first; it != last; ++it) {
            it->second.registerRead = true;
            it->second.registered.reset();
            it->second.held.clear();
        }
        auto find = [&](const Value& uuid) -> PlannedObject* {
            const std::string* u = uuid.text();
            if (!u) return nullptr;
            MergePlan::Object* o = plan.find(entity, *u);
            return o ? &o->second : nullptr;
        };
        if (scan) {
            // The uuids come from the index alone; only the registers the merge needs are read whole.
            std::vector<std::pair<std::int64_t, PlannedObject*>> needed;
            if (count > 0 &&
                !w.query("SELECT uuid, rowid FROM sync_objects WHERE entity = ?", {Value(entity)},
                         [&](const JournalWriter::Row& row) {
                             if (PlannedObject* p = find(row[0]); p && row[1].integer())
                                 needed.emplace_back(*row[1].integer(), p);
                             return true;
                         },
                         e))
                return false;
            for (const auto& [rowid, p] : needed) {
                bool decoded = true;
                if (!w.query("SELECT uuid, pk, deleted, state, local FROM sync_objects WHERE rowid = ?", {Value(rowid)},
                             [&, p = p](const JournalWriter::Row& row) {
                                 ObjectRegister reg;
                                 reg.entity = entity;
                                 if (row[0].text()) reg.uuid = *row[0].text();
                                 reg.key = row[1].integer() ? *row[1].integer() : 0;
                                 reg.deleted = row[2].integer() && *row[2].integer() != 0;
                                 reg.newestLocal =
                                     row[4].integer() ? static_cast<std::uint64_t>(*row[4].integer()) : 0;
                                 const std::string* state = row[3].text();
                                 decoded = state && journal.decodeState(*state, reg, e);
                                 if (decoded) p->registered = std::move(reg);
                                 return false;
                             },
                             e) ||
                    !decoded)
                    return false;
            }
            if (members &&
                !w.query("SELECT uuid, relationship, member, present, clock, device FROM sync_members WHERE entity = ?"
                         " ORDER BY uuid, relationship, member",
                         {Value(entity)},
                         [&](const JournalWriter::Row& row) {
                             PlannedObject* p = find(row[0]);
                             if (!p) return true;
                             MemberRegister m;
                             if (row[1].text()) m.relationship = *row[1].text();
                             if (row[2].text()) m.member = *row[2].text();
                             m.present = row[3].integer() && *row[3].integer() != 0;
                             if (row[4].integer()) m.stamp.clock = static_cast<std::uint64_t>(*row[4].integer());
                             if (row[5].text()) m.stamp.device = *row[5].text();
                             p->held.push_back(std::move(m));
                             return true;
                         },
                         e))
                return false;
        } else {
            for (auto it = first; it != last; ++it) {
                if (!journal.readRegister(w, entity, it->first.second, it->second.registered, e) ||
                    (members && !Journal::readMembers(w, entity, it->first.second, it->second.held, e)))
                    return false;
            }
        }
        first = last;
    }
    return true;
}

// Decides one object the files name against its register, in place: the fields that lose leave
// it, and what it does in the merge's context is set.
void decide(PlannedObject& p) {
    const std::optional<ObjectRegister>& reg = p.registered;
    const Stamp regExistence = reg ? reg->existence : Stamp{};
    const bool wasDeleted = reg ? reg->deleted : true;
    bool deleted = wasDeleted;
    if (p.filed && regExistence < p.filed->first) {
        p.deleted = p.filed->second;
        p.existence = p.filed->first;
        deleted = p.filed->second;
    } else if (!reg) {
        p.deleted = true;  // known only by its fields until an insert comes
    }
    p.live = !deleted;
    p.create = wasDeleted && !deleted;
    p.remove = !wasDeleted && deleted;

    if (reg) {
        erase_if(p.attributes, [&](const auto& a) {
            auto cur = reg->attributes.find(a.first);
            return cur != reg->attributes.end() && !(cur->second < a.second.first);
        });
        erase_if(p.links, [&](const auto& l) {
            auto cur = reg->links.find(l.first);
            return cur != reg->links.end() && !(cur->second.stamp < l.second.stamp);
        });
    }
    // A deleted object keeps the delete's last values where no newer value stands.
    if (deleted && p.filed && p.filed->second)
        for (auto& [name, v] : p.last) p.attributes.emplace(name, std::make_pair(p.filed->first, std::move(v)));
    p.last.clear();

    // The member registers come sorted by (relationship, member).
    auto heldOf = [&](const std::pair<std::string, std::string>& key) -> const MemberRegister* {
        auto it = std::lower_bound(p.held.begin(), p.held.end(), key, [](const MemberRegister& m, const auto& k) {
            return std::tie(m.relationship, m.member) < std::tie(k.first, k.second);
        });
        return it != p.held.end() && it->relationship == key.first && it->member == key.second ? &*it : nullptr;
    };
    // Members belong to one incarnation of their owner: a member change made before the insert that
    // stands now is of an earlier one.
    const bool reinserted = p.deleted == false;
    const Stamp liveSince = reinserted ? p.existence : regExistence;
    erase_if(p.members, [&](const auto& km) {
        const MemberRegister* cur = heldOf(km.first);
        return (cur && !(cur->stamp < km.second.stamp)) || (p.live && km.second.stamp < liveSince);
    });
    if (reinserted && !p.create)
        for (const auto& m : p.held)
            if (m.present && m.stamp < p.existence && !p.members.count({m.relationship, m.member}))
                p.members[{m.relationship, m.member}] = MemberRegister{m.relationship, m.member, false, p.existence};
    if (p.create && reg) {
        // A revived object: what its registers kept wins where it is newer.
        for (const auto& [name, s] : reg->attributes) {
            if (p.attributes.count(name)) continue;
            auto last = reg->lastValues.find(name);
            if (last == reg->lastValues.end()) continue;
            p.attributes[name] = {s, last->second};
        }
        for (const auto& [name, link] : reg->links)
            if (!p.links.count(name)) p.links[name] = link;
        for (const auto& m : p.held)
            if (!p.members.count({m.relationship, m.member}) && m.present && !(m.stamp < p.existence))
                p.members[{m.relationship, m.member}] = m;
    }
    p.held.clear();
    p.held.shrink_to_fit();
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
        MergePlan plan;
        std::uint64_t newest = 0;
        BaselineIntake intake = takeBaselines(baselines, folders, applied, own, model);
        std::map<std::string, std::uint64_t> lastSeq = intake.raised;
        for (LogFileData& records : intake.records) fold(std::move(records), plan, newest);
        result.applied = std::move(intake.files);
        result.unsupported = std::move(intake.unsupported);
        result.skippedValues = intake.skippedValues;

        // The ready files: per device from the next seq on, up to the first gap or file not ready.
        std::string fileBytes;
        for (const auto& [device, files] : folders) {
            for (std::uint64_t seq = applied[device] + 1;; ++seq) {
                auto it = files.find(seq);
                if (it == files.end()) break;  // a gap waits
                LogFileData data;
                std::string why;
                LogStatus status = readLogFile(it->second, device, seq, model, data, &why, &fileBytes);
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
                fold(std::move(data), plan, newest);
                lastSeq[device] = seq;
                result.applied.push_back(it->second);
            }
        }
        if (lastSeq.empty()) {
            result.ok = true;
            return;
        }

        // Decisions against the registers.
        std::vector<const ObjectId*> created;
        std::vector<const ObjectId*> resolved;  // created objects that links or members waited for
        ok = stack_->writeJournal(
            [&](JournalWriter& w, const StoredValues&, std::string* e) {
                if (!readRegisters(*journal_, model, w, plan, e)) return false;
                for (auto& [id, p] : plan.objects) {
                    decide(p);
                    if (p.create) created.push_back(&id);
                }
                // Links and members that waited for an object this merge brings: the waiting list
                // read whole when it is short beside what the merge creates, else per object.
                std::int64_t waiting = 0;
                if (!created.empty() &&
                    !w.query("SELECT COUNT(*) FROM sync_waiting", {},
                             [&](const JournalWriter::Row& row) {
                                 if (const std::int64_t* c = row[0].integer()) waiting = *c;
                                 return false;
                             },
                             e))
                    return false;
                std::unordered_map<const ObjectId*, std::vector<std::tuple<std::string, std::string, std::string>>>
                    waitingFor;
                auto took = [&](const ObjectId* target, const JournalWriter::Row& row, std::size_t at) {
                    if (row[at].text() && row[at + 1].text() && row[at + 2].text())
                        waitingFor[target].emplace_back(*row[at].text(), *row[at + 1].text(), *row[at + 2].text());
                };
                const bool whole = static_cast<std::uint64_t>(waiting) <= 8 * static_cast<std::uint64_t>(created.size());
                if (waiting > 0 && whole) {
                    if (!w.query("SELECT target_entity, target, holder_entity, holder, relationship FROM sync_waiting", {},
                                 [&](const JournalWriter::Row& row) {
                                     if (!row[0].text() || !row[1].text()) return true;
                                     MergePlan::Object* t = plan.find(*row[0].text(), *row[1].text());
                                     if (t && t->second.create) took(&t->first, row, 2);
                                     return true;
                                 },
                                 e))
                        return false;
                } else if (waiting > 0) {
                    for (const ObjectId* target : created)
                        if (!w.query("SELECT holder_entity, holder, relationship FROM sync_waiting"
                                     " WHERE target_entity = ? AND target = ?",
                                     {Value(target->first), Value(target->second)},
                                     [&](const JournalWriter::Row& row) {
                                         took(target, row, 0);
                                         return true;
                                     },
                                     e))
                            return false;
                }
                for (const ObjectId* target : created) {
                    auto found = waitingFor.find(target);
                    if (found == waitingFor.end()) continue;
                    resolved.push_back(target);
                    auto& holders = found->second;
                    for (auto& [entity, uuid, rel] : holders) {
                        MergePlan::Object* known = plan.find(entity, uuid);
                        if (known && known->second.fromFiles) continue;  // decided above
                        const store::EntityDescription* ed = model.entity(entity);
                        int r = ed ? ed->relationshipIndex(rel) : -1;
                        if (r < 0) continue;
                        std::optional<ObjectRegister> reg;
                        if (!journal_->readRegister(w, entity, uuid, reg, e)) return false;
                        if (!reg || reg->deleted) continue;
                        auto holder = [&, &entity = entity, &uuid = uuid]() -> PlannedObject& {
                            PlannedObject& p = plan.add(entity, uuid);
                            p.live = true;
                            return p;
                        };
                        if (!ed->relationships()[static_cast<std::size_t>(r)].toMany) {
                            auto link = reg->links.find(rel);
                            if (link == reg->links.end() || link->second.target != target->second) continue;
                            holder().links[rel] = link->second;
                        } else {
                            std::vector<MemberRegister> members;
                            if (!Journal::readMembers(w, entity, uuid, members, e)) return false;
                            for (auto& m : members)
                                if (m.relationship == rel && m.member == target->second && m.present) {
                                    std::pair<std::string, std::string> key{rel, m.member};
                                    holder().members[std::move(key)] = std::move(m);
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
        // Objects inserted here hold their entity's defaults and no links: what they get needs no
        // reading first.
        std::unordered_set<const store::ManagedObject*> fresh;
        for (auto& [id, p] : plan.objects) {
            if (!p.create) continue;
            auto& m = mapOf(id.first);
            if (m.count(id.second)) continue;
            ObjectPtr o = child->insertObject(id.first);
            if (!o || !o->setValueForKey("uuid", Value(id.second))) continue;
            fresh.insert(o.get());
            m.emplace(id.second, std::move(o));
        }
        for (auto& [id, p] : plan.objects) {
            if (!p.live) continue;
            auto& m = mapOf(id.first);
            auto found = m.find(id.second);
            if (found == m.end()) continue;
            const ObjectPtr& o = found->second;
            const store::EntityDescription& ed = o->entity();
            const bool isFresh = fresh.count(o.get()) > 0;
            for (const auto& [name, av] : p.attributes) {
                const Value& v = av.second;
                bool same;
                if (isFresh) {
                    const std::size_t a = ed.attributeIndex(name);
                    same = a < ed.attributes().size() && ed.attributes()[a].defaultValue == v;
                } else {
                    same = o->valueForKey(name) == v;
                }
                if (!same && !o->setValueForKey(name, v))
                    APPLOG_WARN("sync: {}.{} of {} could not be set", id.first, name, id.second);
            }
            for (const auto& [name, link] : p.links) {
                int r = ed.relationshipIndex(name);
                if (r < 0) continue;
                const std::string& dest = ed.relationships()[static_cast<std::size_t>(r)].destination;
                const std::optional<std::string>& target = link.target;
                ObjectPtr t;
                if (target) {
                    auto& tm = mapOf(dest);
                    auto tf = tm.find(*target);
                    if (tf != tm.end()) t = tf->second;
                    else waits.emplace_back(dest, *target, id.first, id.second, name);
                }
                // A fresh object's link is still none, unless a one-to-one was set from its other end.
                auto oneToOne = [&] {
                    const auto& rd = ed.relationships()[static_cast<std::size_t>(r)];
                    return rd.inverseIndex != store::kNoIndex &&
                           !model.entity(rd.destinationIndex).relationships()[rd.inverseIndex].toMany;
                };
                ObjectPtr now = isFresh && !oneToOne() ? nullptr : o->objectForKey(name);
                if ((now && t && now->isSameObject(*t)) || (!now && !t)) continue;
                o->setObjectForKey(name, t);
            }
            for (const auto& [key, member] : p.members) {
                const bool in = member.present;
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
        for (auto& [id, p] : plan.objects) {
            if (!p.remove) continue;
            auto& m = mapOf(id.first);
            auto found = m.find(id.second);
            if (found == m.end() || found->second->isDeleted()) continue;
            gone.deleted.push_back(found->second);
            child->deleteObject(found->second);
        }

        plan.bookkeeping = [&](JournalWriter& w, const StoredValues&, std::string* e) {
            for (const ObjectId* t : resolved)
                if (!w.execute("DELETE FROM sync_waiting WHERE target_entity = ? AND target = ?",
                               {Value(t->first), Value(t->second)}, e))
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
        root->performAndWaitOnCaller(work);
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
