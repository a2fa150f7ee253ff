#pragma once
// The registers of folder sync: for every object (by entity and `uuid`) the stamps of its
// existence, of each attribute, of each to-one link (with the target's uuid) and of each member of
// its primary many-to-many sides, plus its newest local stamp. Installed on a store stack, the
// journal stamps every commit in the commit's own transaction, one stamp per commit.
//
// Tables on the store's connection: sync_meta (device id, clock, export mark and sequence),
// sync_objects (one row per object: existence, attribute and link stamps as JSON, newest local
// stamp, indexed) and sync_members (one row per member of a primary many-to-many side, in or out,
// with its stamp). Objects without a uuid are not registered; their first uuid logs them in full.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/services/sync/clock.h"
#include "platform/services/sync/flat_map.h"
#include "platform/store/journal.h"
#include "platform/store/model.h"
#include "platform/store/stack.h"
#include "platform/store/value.h"

namespace plat::sync {

struct LinkRegister {
    Stamp stamp;
    std::optional<std::string> target;  // the target's uuid; none: no target
    bool operator==(const LinkRegister&) const = default;
};

struct ObjectRegister {
    std::string entity;
    std::string uuid;
    std::int64_t key = 0;  // the local object's key
    bool deleted = false;
    Stamp existence;  // of the insert, or of the delete when deleted
    FlatMap<std::string, Stamp> attributes;
    FlatMap<std::string, LinkRegister> links;
    FlatMap<std::string, store::Value> lastValues;  // a deleted object's, by attribute
    std::uint64_t newestLocal = 0;
};

struct MemberRegister {
    std::string relationship;
    std::string member;  // the member's uuid
    bool present = false;
    Stamp stamp;
};

// Orders (entity, uuid) and (relationship, member) keys, and finds them by views without copying the texts.
struct ObjectIdLess {
    using is_transparent = void;
    using View = std::pair<std::string_view, std::string_view>;
    static View view(const std::pair<std::string, std::string>& id) { return {id.first, id.second}; }
    static const View& view(const View& id) { return id; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
        return view(a) < view(b);
    }
};

// Hashes an (entity, uuid) view by the uuid alone: uuids are random, and the few entity names tell
// nothing more apart.
struct ObjectIdHash {
    std::size_t operator()(const ObjectIdLess::View& v) const noexcept {
        return std::hash<std::string_view>()(v.second);
    }
};

// What a merge of other devices' logs sets, with the stamps the other devices gave it. The commit
// that stores it keeps those stamps for the fields whose stored values match; everything else in
// that commit (cascades, links nullified by deletes) is stamped here as a local change.
// One record per object serves the whole merge: the files' newest fields fold into it, the losers
// against its register leave it, and what stays is both what the merge sets and what the commit's
// record keeps.
struct PlannedObject {
    std::optional<bool> deleted;  // existence the merge decided: true gone, false present
    Stamp existence;
    FlatMap<std::string, std::pair<Stamp, store::Value>> attributes;
    FlatMap<std::string, LinkRegister> links;
    FlatMap<std::pair<std::string, std::string>, MemberRegister, ObjectIdLess> members;  // by (relationship, member)

    // The register the merge read while deciding (none: no register). Nothing writes it between
    // the decision and its commit, so the commit's record starts from it instead of reading it
    // again, and takes it out.
    std::optional<ObjectRegister> registered;
    bool registerRead = false;
    // The merge's own state while deciding: whether the files name the object, their newest
    // existence (stamp, deleted) with that delete's last values, the member registers read, and
    // what the merge does to the object in its context.
    bool fromFiles = false;
    std::optional<std::pair<Stamp, bool>> filed;
    FlatMap<std::string, store::Value> last;
    std::vector<MemberRegister> held;
    bool create = false, remove = false, live = false;
    // The commit's record (by its serial number) keeps its entry for the object at this place of
    // its own list.
    std::uint64_t recordedBy = 0;
    std::size_t recordEntry = 0;
};

struct MergePlan {
    using Objects = std::map<std::pair<std::string, std::string>, PlannedObject, ObjectIdLess>;
    using Object = Objects::value_type;
    // By (entity, uuid), in order (registers are read and written in that order); entries are added
    // through add() only, so that find() knows them.
    Objects objects;

    MergePlan() = default;
    MergePlan(const MergePlan&) = delete;  // the index points into this plan's own entries
    MergePlan& operator=(const MergePlan&) = delete;

    // The object's entry, made when missing.
    PlannedObject& add(std::string entity, std::string uuid) {
        if (Object* known = find(entity, uuid)) return known->second;
        auto it = objects.try_emplace({std::move(entity), std::move(uuid)}).first;
        index_.emplace(ObjectIdLess::View{it->first.first, it->first.second}, &*it);
        return it->second;
    }
    // A merge looks objects up by the ten thousand: hashed, where the ordered map would compare
    // uuids all the way down.
    Object* find(std::string_view entity, std::string_view uuid) {
        auto it = index_.find(ObjectIdLess::View{entity, uuid});
        return it == index_.end() ? nullptr : it->second;
    }

    // The merge's own bookkeeping, last in the same transaction.
    std::function<bool(store::JournalWriter&, const store::StoredValues&, std::string*)> bookkeeping;
    bool recorded = false;

private:
    std::unordered_map<ObjectIdLess::View, Object*, ObjectIdHash> index_;  // views into `objects`' keys
};

class Journal : public store::CommitJournal {
public:
    // Creates the tables and this store's device id when missing, reads the clock, and installs the
    // journal on the stack. None (with a message) when the store is not open or cannot be written.
    static std::shared_ptr<Journal> install(const std::shared_ptr<store::Stack>& stack,
                                            std::shared_ptr<const store::Model> model, std::string* error = nullptr);

    // The journal installed on the stack by install() (or this call), made once per stack.
    static std::shared_ptr<Journal> forStack(const std::shared_ptr<store::Stack>& stack,
                                             std::shared_ptr<const store::Model> model, std::string* error = nullptr);
    // The lowest stamp: what values from before the journal get when the whole state is first
    // shared. Any journaled change beats it; two of them are ordered by device.
    static constexpr std::uint64_t kLowestStamp = 1;
    // Stamps from kLowestStamp up to here are no person's edit: values from before the journal and
    // shipped data (the inventory that comes with the app). Every stamp the clock makes lies above.
    static constexpr std::uint64_t kShippedCeiling = std::uint64_t{1} << 32;
    static bool isShippedStamp(std::uint64_t clock) { return clock > kLowestStamp && clock < kShippedCeiling; }
    static bool isPersonsStamp(std::uint64_t clock) { return clock >= kShippedCeiling; }

    // Saves `context` through the root to the file as shipped data (the inventory's load, its update
    // imports, adding the items that come with the app again). Each field the commit sets that holds
    // no person's edit here gets a shipped stamp: below every person's edit from any device, so a
    // merge never lets it undo one, in either order of arrival. A field that does hold one here (a
    // shipped item deleted here and added again) gets an ordinary stamp, since the store now holds
    // the shipped value over that edit. Everything the root writes in that commit counts as shipped.
    bool saveShipped(const store::ContextPtr& context, std::string* error = nullptr);

    // 32 lower-case hex digits, made once per store (and anew for a copied or restored home).
    const std::string& deviceId() const { return device_; }
    // Inside Stack::writeJournal only, with the registers rewritten to match: from now on the
    // stamps of this store are `id`'s.
    void adoptDeviceId(const std::string& id);
    const store::Model& model() const { return *model_; }
    // The newest stamp made or observed.
    std::uint64_t lastStamp() const;
    // Moves the clock past a stamp merged from elsewhere; kept with the next commit.
    void observe(std::uint64_t stamp);

    bool record(const store::Model& model, const std::vector<store::ObjectChange>& changes,
                const store::StoredValues& values, store::JournalWriter& writer, std::string* error) override;

    // ---- inside Stack::writeJournal ----
    // Logs in full every object that has a uuid and no register yet (objects stored before the
    // journal was installed), with one new stamp.
    // With `lowest`, they get kLowestStamp instead.
    bool logUnregistered(const store::StoredValues& values, store::JournalWriter& writer, std::string* error,
                         bool lowest = false);
    // Whether the last recorded commit stamped a change made here (not only what a merge brought).
    bool lastCommitStampedHere() const;
    // Persists the clock as it is now. Commits need not: every stamp they use is some register's
    // newest local stamp, from which the clock is recovered; stamps observed from elsewhere are
    // persisted with the next commit.
    bool saveClock(store::JournalWriter& writer, std::string* error);
    bool readRegister(store::JournalWriter& writer, const std::string& entity, const std::string& uuid,
                      std::optional<ObjectRegister>& out, std::string* error) const;
    static bool readMembers(store::JournalWriter& writer, const std::string& entity, const std::string& uuid,
                            std::vector<MemberRegister>& out, std::string* error);
    static bool readMeta(store::JournalWriter& writer, const std::string& key, std::optional<std::string>& out,
                         std::string* error);
    static bool writeMeta(store::JournalWriter& writer, const std::string& key, const std::string& value,
                          std::string* error);
    // The stamps, links and last values of a register as text: each distinct stamp once (this
    // device's as its clock alone, others' with their device), the fields naming them by place.
    // Text in the earlier form (a stamp per field) still reads.
    std::string encodeState(const ObjectRegister& reg) const;
    bool decodeState(const std::string& text, ObjectRegister& reg, std::string* error) const;

    // ---- outside a transaction: each its own read ----
    std::optional<ObjectRegister> registerOf(const std::string& entity, const std::string& uuid);
    std::vector<MemberRegister> membersOf(const std::string& entity, const std::string& uuid);

    // A new stamp (one per commit or bookkeeping pass).
    std::uint64_t nextStamp();

    // ---- merges ----
    // While set, commits record the plan (once) with its stamps.
    void setMergePlan(MergePlan* plan);
    // Inside Stack::writeJournal: records the plan when no commit did (nothing stored changed).
    bool recordPlan(const store::StoredValues& values, store::JournalWriter& writer, std::string* error);

private:
    Journal() = default;
    friend class RecordPass;
    std::weak_ptr<store::Stack> stack_;
    std::shared_ptr<const store::Model> model_;
    // Guards the five fields below it: commits record on the root's queue while the engine, merges
    // and callers on other threads take stamps, observe stamps, set the plan and ask about the last
    // commit. Never held across a statement.
    mutable std::mutex mutex_;
    HybridClock clock_;
    bool observedUnsaved_ = false;
    bool lastCommitLocal_ = false;
    MergePlan* plan_ = nullptr;
    bool shippedCommit_ = false;  // while saveShipped's commit runs
    // Set by install and changed only by adoptDeviceId, inside a transaction of the store; read
    // without the mutex.
    std::string device_;
    DeviceName ownName_;  // device_, as stamps hold it
};

}  // namespace plat::sync
