// Merging other devices' logs into this store. Every device's files apply in seq order (a gap
// waits) and devices independently of each other, so a third device's missing file never holds two
// others back. All ready files go into one commit: per field the greatest stamp wins, and the
// journal keeps the winners' stamps, so every store ends equal whatever order files arrive in.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "platform/runtime/invariant.h"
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
// greatest stamp seen, `seen` the greatest person's stamp of the file's device.
void fold(LogFileData&& file, MergePlan& plan, std::uint64_t& newest, std::map<std::string, std::uint64_t>& seen) {
    const DeviceName d(file.device);
    const std::uint64_t before = newest;
    newest = 0;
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
    if (Journal::isPersonsStamp(newest)) {
        std::uint64_t& most = seen[file.device];
        most = std::max(most, newest);
    }
    newest = std::max(newest, before);
}

bool hasMemberSides(const store::Model& model, const std::string& entity) {
    if (const store::EntityDescription* ed = model.entity(entity))
        for (const auto& rd : ed->relationships())
            if (rd.toMany && rd.primary) return true;
    return false;
}

bool countRegisters(JournalWriter& w, const std::string& entity, std::int64_t& count, std::string* e) {
    return w.query(
        "SELECT COUNT(*) FROM sync_objects WHERE entity = ?", {Value(entity)},
        [&count](const JournalWriter::Row& row) {
            if (const std::int64_t* c = row[0].integer()) count = *c;
            return false;
        },
        e);
}

// The planned object of a uuid the tables hold; none when the plan lacks it.
PlannedObject* plannedFor(MergePlan& plan, const std::string& entity, const Value& uuid) {
    const std::string* u = uuid.text();
    if (!u) return nullptr;
    MergePlan::Object* o = plan.find(entity, *u);
    return o ? &o->second : nullptr;
}

bool readRegisterRow(const Journal& journal, JournalWriter& w, const std::string& entity, std::int64_t rowid,
                     PlannedObject& p, std::string* e) {
    bool decoded = true;
    return w.query(
               "SELECT uuid, pk, deleted, state, local FROM sync_objects WHERE rowid = ?", {Value(rowid)},
               [&](const JournalWriter::Row& row) {
                   ObjectRegister reg;
                   reg.entity = entity;
                   if (row[0].text()) reg.uuid = *row[0].text();
                   reg.key = row[1].integer() ? *row[1].integer() : 0;
                   reg.deleted = row[2].integer() && *row[2].integer() != 0;
                   reg.newestLocal = row[4].integer() ? static_cast<std::uint64_t>(*row[4].integer()) : 0;
                   const std::string* state = row[3].text();
                   decoded = state && journal.decodeState(*state, reg, e);
                   if (decoded) p.registered = std::move(reg);
                   return false;
               },
               e) &&
           decoded;
}

// The registers of an entity's planned objects: the uuids come from the index alone, and only the
// registers the merge needs are read whole.
bool scanRegisters(const Journal& journal, JournalWriter& w, MergePlan& plan, const std::string& entity,
                   std::int64_t count, std::string* e) {
    std::vector<std::pair<std::int64_t, PlannedObject*>> needed;
    if (count > 0 && !w.query(
                         "SELECT uuid, rowid FROM sync_objects WHERE entity = ?", {Value(entity)},
                         [&](const JournalWriter::Row& row) {
                             if (PlannedObject* p = plannedFor(plan, entity, row[0]); p && row[1].integer())
                                 needed.emplace_back(*row[1].integer(), p);
                             return true;
                         },
                         e))
        return false;
    for (const auto& need : needed)
        if (!readRegisterRow(journal, w, entity, need.first, *need.second, e)) return false;
    return true;
}

// The member registers of an entity's planned objects, in one pass over the entity's rows.
bool scanMembers(JournalWriter& w, MergePlan& plan, const std::string& entity, std::string* e) {
    return w.query(
        "SELECT uuid, relationship, member, present, clock, device FROM sync_members WHERE entity = ?"
        " ORDER BY uuid, relationship, member",
        {Value(entity)},
        [&](const JournalWriter::Row& row) {
            PlannedObject* p = plannedFor(plan, entity, row[0]);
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
        e);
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
        if (!countRegisters(w, entity, count, e)) return false;
        for (auto it = first; it != last; ++it) {
            it->second.registerRead = true;
            it->second.registered.reset();
            it->second.held.clear();
        }
        // A scanned row costs a fraction of a lookup.
        if (static_cast<std::uint64_t>(count) <= 8 * static_cast<std::uint64_t>(n)) {
            if (!scanRegisters(journal, w, plan, entity, count, e) || (members && !scanMembers(w, plan, entity, e)))
                return false;
        } else {
            for (auto it = first; it != last; ++it)
                if (!journal.readRegister(w, entity, it->first.second, it->second.registered, e) ||
                    (members && !Journal::readMembers(w, entity, it->first.second, it->second.held, e)))
                    return false;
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
    // A register compaction cut down to its delete takes nothing from before the delete (a late
    // log's or an older baseline's fields of it would only grow it again).
    if (reg && reg->deleted && !p.deleted && reg->attributes.empty() && reg->links.empty()) {
        const Stamp& gone = reg->existence;
        erase_if(p.attributes, [&](const auto& a) { return !(gone < a.second.first); });
        erase_if(p.links, [&](const auto& l) { return !(gone < l.second.stamp); });
        erase_if(p.members, [&](const auto& km) { return !(gone < km.second.stamp); });
    }
    // A deleted object keeps the delete's last values where no newer value stands, when the delete
    // is news here.
    if (deleted && p.deleted == true && p.filed && p.filed->second)
        for (auto& [name, v] : p.last) p.attributes.emplace(name, std::make_pair(p.filed->first, std::move(v)));
    p.last.clear();

    // The member registers come sorted by (relationship, member): the look-up below relies on it, and
    // a member it misses would be decided against no register.
    KIT_ASSERT(std::is_sorted(p.held.begin(), p.held.end(),
                              [](const MemberRegister& a, const MemberRegister& b) {
                                  return std::tie(a.relationship, a.member) < std::tie(b.relationship, b.member);
                              }),
               "a merge reads an object's member registers in (relationship, member) order");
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
    std::mutex mutex_;  // guards call_ and finished_, which cv_ announces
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

namespace {

using ObjectMap = std::unordered_map<std::string, ObjectPtr>;      // by uuid
using Holder = std::tuple<std::string, std::string, std::string>;  // entity, uuid, relationship
using WaitingFor = std::unordered_map<const ObjectId*, std::vector<Holder>>;
using CallOnCaller = std::function<void(const std::function<void()>&)>;

// One merge, phase by phase. It runs on the root's queue throughout, so no other write comes
// between the decisions and their commit. A phase that fails sets the result's error and ends it.
bool isOneToOne(const store::Model& model, const store::RelationshipDescription& rd) {
    return rd.inverseIndex != store::kNoIndex &&
           !model.entity(rd.destinationIndex).relationships()[rd.inverseIndex].toMany;
}

class MergeRun {
public:
    MergeRun(store::Stack& stack, Journal& journal, const fs::path& folder, const Replica::MergeHooks& hooks,
             CallOnCaller onCaller, Replica::MergeResult& result)
        : stack_(stack),
          journal_(journal),
          folder_(folder),
          model_(journal.model()),
          own_(journal.deviceId()),
          hooks_(hooks),
          onCaller_(std::move(onCaller)),
          result_(result),
          root_(stack.rootSavingContext()) {}

    void run() {
        if (!saveEarlierChanges() || !readAppliedSeqs()) return;
        foldBaselines();
        foldReadyFiles();
        if (lastSeq_.empty()) {
            result_.ok = true;
            return;
        }
        if (!decideAll()) return;
        applyToContext();
        setBookkeeping();
        if (!maySave()) return;
        commit();
    }

private:
    bool saveEarlierChanges();
    bool readAppliedSeqs();
    void foldBaselines();
    void foldReadyFiles();
    bool decideAll();
    bool takeWaiting(JournalWriter& w, std::string* e);
    bool readWaiting(JournalWriter& w, std::int64_t waiting, WaitingFor& out, std::string* e);
    bool takeHolders(JournalWriter& w, const ObjectId& target, std::vector<Holder>& holders, std::string* e);
    void applyToContext();
    ObjectMap& mapOf(const std::string& entity);
    void insertCreated();
    void setFields(const ObjectId& id, const PlannedObject& p);
    void setAttributes(const ObjectId& id, const ObjectPtr& o, bool isFresh, const PlannedObject& p);
    void setLinks(const ObjectId& id, const ObjectPtr& o, bool isFresh, const PlannedObject& p);
    void setMembers(const ObjectId& id, const ObjectPtr& o, const PlannedObject& p);
    void deleteRemoved();
    void setBookkeeping();
    bool maySave();
    void commit();

    store::Stack& stack_;
    Journal& journal_;
    const fs::path& folder_;
    const store::Model& model_;
    const std::string& own_;
    const Replica::MergeHooks& hooks_;
    CallOnCaller onCaller_;
    Replica::MergeResult& result_;
    const store::ContextPtr root_;

    std::map<std::string, std::map<std::uint64_t, fs::path>> folders_;    // device -> seq -> log
    std::map<std::string, std::map<std::uint64_t, fs::path>> baselines_;  // device -> seq -> baseline
    std::map<std::string, std::uint64_t> applied_;                        // device -> seq applied before this merge
    std::map<std::string, std::uint64_t> lastSeq_;                        // device -> seq applied by this merge
    MergePlan plan_;
    std::uint64_t newest_ = 0;                   // the greatest stamp the files hold
    std::map<std::string, std::uint64_t> seen_;  // device -> the greatest person's stamp of it the files hold
    std::vector<const ObjectId*> created_;
    std::vector<const ObjectId*> resolved_;  // created objects that links or members waited for
    store::ContextPtr child_;
    std::map<std::string, ObjectMap> maps_;
    std::vector<std::tuple<std::string, std::string, std::string, std::string, std::string>> waits_;
    // Objects inserted here hold their entity's defaults and no links: what they get needs no
    // reading first.
    std::unordered_set<const store::ManagedObject*> fresh_;
    store::ChangeSet gone_;
};

bool MergeRun::saveEarlierChanges() {
    std::string message;
    if (root_->hasChanges() && !root_->save(&message)) {
        result_.error = "earlier changes could not be saved first: " + message;
        return false;
    }
    return true;
}

bool MergeRun::readAppliedSeqs() {
    folders_ = scanSyncFolder(folder_, own_);
    baselines_ = scanBaselines(folder_, own_);
    for (const auto& [device, files] : baselines_) folders_[device];  // their applied seqs are read too
    std::string message;
    const bool ok = stack_.writeJournal(
        [this](JournalWriter& w, const StoredValues&, std::string* e) {
            if (!w.execute(kWaitingSchema, {}, e)) return false;
            for (const auto& entry : folders_) {
                const std::string& device = entry.first;
                std::optional<std::string> text;
                if (!Journal::readMeta(w, "applied." + device, text, e)) return false;
                std::uint64_t n = 0;
                if (text && !text->empty() && text->size() <= 19 &&
                    std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; }))
                    n = std::stoull(*text);
                applied_[device] = n;
            }
            return true;
        },
        &message);
    if (!ok) result_.error = message;
    return ok;
}

// Baselines first, each standing for the logs it covers: they move the applied seqs on.
void MergeRun::foldBaselines() {
    BaselineIntake intake = takeBaselines(baselines_, folders_, applied_, own_, model_);
    lastSeq_ = intake.raised;
    for (LogFileData& records : intake.records) fold(std::move(records), plan_, newest_, seen_);
    result_.applied = std::move(intake.files);
    result_.unsupported = std::move(intake.unsupported);
    result_.skippedValues = intake.skippedValues;
}

// The ready files: per device from the next seq on, up to the first gap or file not ready.
void MergeRun::foldReadyFiles() {
    std::string fileBytes;
    for (const auto& [device, files] : folders_) {
        for (std::uint64_t seq = applied_[device] + 1;; ++seq) {
            auto it = files.find(seq);
            if (it == files.end()) break;  // a gap waits
            LogFileData data;
            std::string why;
            LogStatus status = readLogFile(it->second, device, seq, model_, data, &why, &fileBytes);
            if (status == LogStatus::Unsupported) {
                APPLOG_ERROR("sync: {} is not read: {}; later files of its device wait", it->second.string(), why);
                result_.unsupported.push_back(it->second);
                break;
            }
            if (status == LogStatus::Incomplete) {
                APPLOG_INFO("sync: {} waits: {}", it->second.string(), why);
                result_.waiting.push_back(it->second);
                break;
            }
            result_.skippedValues += data.skippedValues;
            fold(std::move(data), plan_, newest_, seen_);
            lastSeq_[device] = seq;
            result_.applied.push_back(it->second);
        }
    }
}

// Decisions against the registers, and the links and members that waited for what they create.
bool MergeRun::decideAll() {
    std::string message;
    const bool ok = stack_.writeJournal(
        [this](JournalWriter& w, const StoredValues&, std::string* e) {
            if (!readRegisters(journal_, model_, w, plan_, e)) return false;
            for (auto& [id, p] : plan_.objects) {
                decide(p);
                if (p.create) created_.push_back(&id);
            }
            return takeWaiting(w, e);
        },
        &message);
    if (!ok) result_.error = message;
    return ok;
}

// Links and members that waited for an object this merge brings: the waiting list read whole when
// it is short beside what the merge creates, else per object.
bool MergeRun::takeWaiting(JournalWriter& w, std::string* e) {
    if (created_.empty()) return true;
    std::int64_t waiting = 0;
    if (!w.query(
            "SELECT COUNT(*) FROM sync_waiting", {},
            [&waiting](const JournalWriter::Row& row) {
                if (const std::int64_t* c = row[0].integer()) waiting = *c;
                return false;
            },
            e))
        return false;
    WaitingFor waitingFor;
    if (waiting > 0 && !readWaiting(w, waiting, waitingFor, e)) return false;
    for (const ObjectId* target : created_) {
        auto found = waitingFor.find(target);
        if (found == waitingFor.end()) continue;
        resolved_.push_back(target);
        if (!takeHolders(w, *target, found->second, e)) return false;
    }
    return true;
}

bool MergeRun::readWaiting(JournalWriter& w, std::int64_t waiting, WaitingFor& out, std::string* e) {
    auto took = [&out](const ObjectId* target, const JournalWriter::Row& row, std::size_t at) {
        if (row[at].text() && row[at + 1].text() && row[at + 2].text())
            out[target].emplace_back(*row[at].text(), *row[at + 1].text(), *row[at + 2].text());
    };
    if (static_cast<std::uint64_t>(waiting) <= 8 * static_cast<std::uint64_t>(created_.size()))
        return w.query(
            "SELECT target_entity, target, holder_entity, holder, relationship FROM sync_waiting", {},
            [&](const JournalWriter::Row& row) {
                if (!row[0].text() || !row[1].text()) return true;
                MergePlan::Object* t = plan_.find(*row[0].text(), *row[1].text());
                if (t && t->second.create) took(&t->first, row, 2);
                return true;
            },
            e);
    for (const ObjectId* target : created_)
        if (!w.query(
                "SELECT holder_entity, holder, relationship FROM sync_waiting WHERE target_entity = ? AND target = ?",
                {Value(target->first), Value(target->second)},
                [&took, target](const JournalWriter::Row& row) {
                    took(target, row, 0);
                    return true;
                },
                e))
            return false;
    return true;
}

// The holders not in the files keep the link or membership they hold to the target: the merge
// sets it again now that the target comes.
bool MergeRun::takeHolders(JournalWriter& w, const ObjectId& target, std::vector<Holder>& holders, std::string* e) {
    for (Holder& h : holders) {
        const std::string& entity = std::get<0>(h);
        const std::string& uuid = std::get<1>(h);
        const std::string& rel = std::get<2>(h);
        MergePlan::Object* known = plan_.find(entity, uuid);
        if (known && known->second.fromFiles) continue;  // decided above
        const store::EntityDescription* ed = model_.entity(entity);
        int r = ed ? ed->relationshipIndex(rel) : -1;
        if (r < 0) continue;
        std::optional<ObjectRegister> reg;
        if (!journal_.readRegister(w, entity, uuid, reg, e)) return false;
        if (!reg || reg->deleted) continue;
        auto holder = [this, &entity, &uuid]() -> PlannedObject& {
            PlannedObject& p = plan_.add(entity, uuid);
            p.live = true;
            return p;
        };
        if (!ed->relationships()[static_cast<std::size_t>(r)].toMany) {
            auto link = reg->links.find(rel);
            if (link == reg->links.end() || link->second.target != target.second) continue;
            holder().links[rel] = link->second;
            continue;
        }
        std::vector<MemberRegister> members;
        if (!Journal::readMembers(w, entity, uuid, members, e)) return false;
        for (auto& m : members)
            if (m.relationship == rel && m.member == target.second && m.present) {
                std::pair<std::string, std::string> key{rel, m.member};
                holder().members[std::move(key)] = std::move(m);
            }
    }
    return true;
}

// Into a private child of the root, one uuid map per entity.
void MergeRun::applyToContext() {
    child_ = stack_.newChildContext(store::Context::Kind::Private, "sync merge");
    insertCreated();
    for (auto& [id, p] : plan_.objects)
        if (p.live) setFields(id, p);
    deleteRemoved();
}

ObjectMap& MergeRun::mapOf(const std::string& entity) {
    auto it = maps_.find(entity);
    if (it != maps_.end()) return it->second;
    auto& m = maps_[entity];
    for (ObjectPtr& o : child_->fetch(store::FetchRequest(entity))) {
        Value u = o->valueForKey("uuid");
        if (const std::string* t = u.text(); t && !t->empty()) m.emplace(*t, std::move(o));
    }
    return m;
}

void MergeRun::insertCreated() {
    for (auto& [id, p] : plan_.objects) {
        if (!p.create) continue;
        auto& m = mapOf(id.first);
        if (m.count(id.second)) continue;
        ObjectPtr o = child_->insertObject(id.first);
        if (!o || !o->setValueForKey("uuid", Value(id.second))) continue;
        fresh_.insert(o.get());
        m.emplace(id.second, std::move(o));
    }
}

void MergeRun::setFields(const ObjectId& id, const PlannedObject& p) {
    auto& m = mapOf(id.first);
    auto found = m.find(id.second);
    if (found == m.end()) return;
    const ObjectPtr& o = found->second;
    const bool isFresh = fresh_.count(o.get()) > 0;
    setAttributes(id, o, isFresh, p);
    setLinks(id, o, isFresh, p);
    setMembers(id, o, p);
}

void MergeRun::setAttributes(const ObjectId& id, const ObjectPtr& o, bool isFresh, const PlannedObject& p) {
    const store::EntityDescription& ed = o->entity();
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
}

void MergeRun::setLinks(const ObjectId& id, const ObjectPtr& o, bool isFresh, const PlannedObject& p) {
    const store::EntityDescription& ed = o->entity();
    for (const auto& [name, link] : p.links) {
        int r = ed.relationshipIndex(name);
        if (r < 0) continue;
        const auto& rd = ed.relationships()[static_cast<std::size_t>(r)];
        const std::optional<std::string>& target = link.target;
        ObjectPtr t;
        if (target) {
            auto& tm = mapOf(rd.destination);
            auto tf = tm.find(*target);
            if (tf != tm.end())
                t = tf->second;
            else
                waits_.emplace_back(rd.destination, *target, id.first, id.second, name);
        }
        // A fresh object's link is still none, unless a one-to-one was set from its other end.
        ObjectPtr now = isFresh && !isOneToOne(model_, rd) ? nullptr : o->objectForKey(name);
        if ((now && t && now->isSameObject(*t)) || (!now && !t)) continue;
        o->setObjectForKey(name, t);
    }
}

void MergeRun::setMembers(const ObjectId& id, const ObjectPtr& o, const PlannedObject& p) {
    const store::EntityDescription& ed = o->entity();
    for (const auto& [key, member] : p.members) {
        const bool in = member.present;
        int r = ed.relationshipIndex(key.first);
        if (r < 0) continue;
        const std::string& dest = ed.relationships()[static_cast<std::size_t>(r)].destination;
        auto& tm = mapOf(dest);
        auto tf = tm.find(key.second);
        if (tf == tm.end()) {
            if (in) waits_.emplace_back(dest, key.second, id.first, id.second, key.first);
            continue;
        }
        if (in)
            o->addObjectForKey(key.first, tf->second);
        else
            o->removeObjectForKey(key.first, tf->second);
    }
}

void MergeRun::deleteRemoved() {
    for (auto& [id, p] : plan_.objects) {
        if (!p.remove) continue;
        auto& m = mapOf(id.first);
        auto found = m.find(id.second);
        if (found == m.end() || found->second->isDeleted()) continue;
        gone_.deleted.push_back(found->second);
        child_->deleteObject(found->second);
    }
}

// The merge's own bookkeeping, written last in the commit's transaction: the waiting list and the
// seqs applied.
void MergeRun::setBookkeeping() {
    plan_.bookkeeping = [this](JournalWriter& w, const StoredValues&, std::string* e) {
        for (const ObjectId* t : resolved_)
            if (!w.execute("DELETE FROM sync_waiting WHERE target_entity = ? AND target = ?",
                           {Value(t->first), Value(t->second)}, e))
                return false;
        for (const auto& [te, t, he, h, rel] : waits_)
            if (!w.execute("INSERT OR REPLACE INTO sync_waiting"
                           " (target_entity, target, holder_entity, holder, relationship) VALUES (?, ?, ?, ?, ?)",
                           {Value(te), Value(t), Value(he), Value(h), Value(rel)}, e))
                return false;
        for (const auto& [device, seq] : lastSeq_)
            if (!Journal::writeMeta(w, "applied." + device, std::to_string(seq), e)) return false;
        // How much came in since this device's baseline: compaction weighs it (see fold).
        std::uintmax_t bytes = 0;
        std::error_code ec;
        for (const fs::path& file : result_.applied) {
            const std::uintmax_t size = fs::file_size(file, ec);
            if (!ec) bytes += size;
        }
        std::optional<std::string> merged;
        if (!Journal::readMeta(w, "merged", merged, e) ||
            !Journal::writeMeta(w, "merged", std::to_string(metaNumber(merged).value_or(0) + bytes), e))
            return false;
        // What the device file tells the others: which deletions are everywhere (see writeBaseline).
        for (const auto& [device, stamp] : seen_) {
            std::optional<std::string> held;
            if (!Journal::readMeta(w, "seen." + device, held, e)) return false;
            if (metaNumber(held).value_or(0) < stamp &&
                !Journal::writeMeta(w, "seen." + device, std::to_string(stamp), e))
                return false;
        }
        return true;
    };
}

bool MergeRun::maySave() {
    if (!hooks_.maySave) return true;
    bool may = true;
    onCaller_([&] { may = hooks_.maySave(child_); });
    if (may) return true;
    // Nothing saved and nothing recorded: the same files apply next time.
    result_.declined = true;
    result_.applied.clear();
    result_.ok = true;
    return false;
}

void MergeRun::commit() {
    result_.changes = child_->pendingChanges();
    // Local stamps of this commit (cascades) come after everything merged.
    journal_.observe(newest_);
    journal_.setMergePlan(&plan_);
    std::string message;
    bool ok = true;
    if (child_->hasChanges()) {
        ok = child_->saveToPersistentStoreAndWait(&message);
        result_.committed = ok;
        if (!ok) result_.saveFailed = true;
    }
    if (ok && !plan_.recorded)
        ok = stack_.writeJournal([this](JournalWriter& w, const StoredValues& values,
                                        std::string* e) { return journal_.recordPlan(values, w, e); },
                                 &message);
    journal_.setMergePlan(nullptr);
    if (!ok) {
        // Nothing of it stays pending: the next merge applies the same files.
        root_->rollback();
        result_.committed = false;
        result_.applied.clear();
        result_.changes = {};
        result_.error = message;
        APPLOG_ERROR("sync: merge failed: {}", message);
        if (result_.saveFailed && hooks_.saveFailed) onCaller_([&] { hooks_.saveFailed(child_, message); });
        return;
    }
    if (!gone_.deleted.empty()) stack_.defaultContext()->mergeChanges(gone_);
    result_.ok = true;
}

}  // namespace

Replica::MergeResult Replica::merge(const MergeHooks& hooks) {
    MergeResult result;
    if (!stack_ || !journal_ || !stack_->isOpen()) {
        result.error = "folder sync is not set up";
        return result;
    }
    const store::ContextPtr root = stack_->rootSavingContext();
    const bool asking = hooks.maySave || hooks.saveFailed;
    Mailbox box;
    MergeRun run(
        *stack_, *journal_, folder_, hooks,
        [&box, asking](const std::function<void()>& call) {
            if (asking)
                box.ask(call);
            else
                call();
        },
        result);
    auto work = [&run] { run.run(); };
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
