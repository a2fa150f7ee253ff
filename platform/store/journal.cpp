// What a commit hands its journal: the changed objects and a reader of the state they leave.
#include <algorithm>
#include <exception>

#include "platform/store/journal_detail.h"

namespace plat::store::detail {

namespace {

// Handed out by reference when an entity, object or attribute is not there, so it has to outlive
// each reader.
const Value kNoValue;

// Callers check the entity index before they build its key.
ObjectKey keyOf(int entity, std::int64_t pk) { return {static_cast<std::size_t>(entity), pk}; }

// Reads through the root context, whose overlays are what the running commit writes.
class CommitValues : public StoredValues {
public:
    explicit CommitValues(const ContextImpl& root) : root_(root) {}
    bool exists(int entity, std::int64_t key) const override {
        // The range test comes first because keyOf casts: an entity of -1 would turn into a huge
        // index.
        return valid(entity) && detail::exists(root_, keyOf(entity, key));
    }
    const Value& attribute(int entity, std::int64_t key, int attribute) const override {
        // Existence is not tested here, unlike in the link readers, so a deleted object still gets
        // through to its values.
        if (!valid(entity) || attribute < 0 ||
            static_cast<std::size_t>(attribute) >= root_.store->tables[static_cast<std::size_t>(entity)].attrCount)
            return kNoValue;
        return *readAttr(root_, keyOf(entity, key), attribute).value;
    }
    std::int64_t toOne(int entity, std::int64_t key, int relationship) const override {
        // The existence test is what makes a deleted object's link read as 0.
        if (!validRel(entity, relationship) || !detail::exists(root_, keyOf(entity, key))) return 0;
        return readToOne(root_, keyOf(entity, key), relationship);
    }
    std::vector<std::int64_t> toMany(int entity, std::int64_t key, int relationship) const override {
        std::vector<std::int64_t> out;
        if (!validRel(entity, relationship) || !detail::exists(root_, keyOf(entity, key))) return out;
        for (const Link& l : readToMany(root_, keyOf(entity, key), relationship)) out.push_back(l.pk);
        return out;
    }
    // Saved rows come first, then the commit's inserts. With rows 1, 2 and 3, where 2 is deleted
    // and 5 inserted, the result is 1, 3, 5.
    std::vector<std::int64_t> keys(int entity) const override {
        std::vector<std::int64_t> out;
        if (!valid(entity)) return out;
        const Table& t = root_.store->tables[static_cast<std::size_t>(entity)];
        // A row's index is its key, and 0 stands for no object, so the walk starts at 1. Unused
        // keys leave null slots.
        for (std::size_t pk = 1; pk < t.rows.size(); ++pk)
            if (t.rows[pk] && detail::exists(root_, keyOf(entity, static_cast<std::int64_t>(pk))))
                out.push_back(static_cast<std::int64_t>(pk));
        // An inserted key that already has a row was handled by the loop above; skipping it here
        // keeps it from appearing twice.
        for (std::int64_t pk : root_.inserted[static_cast<std::size_t>(entity)])
            if (!t.row(pk) && detail::exists(root_, keyOf(entity, pk))) out.push_back(pk);
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    // The sign is tested before the cast, which would otherwise hide a negative index.
    bool valid(int entity) const {
        return entity >= 0 && static_cast<std::size_t>(entity) < root_.store->tables.size();
    }
    bool validRel(int entity, int rel) const {
        return valid(entity) && rel >= 0 &&
               static_cast<std::size_t>(rel) < root_.store->model->entity(entity).relationships().size();
    }
    // Borrowed: the reader must not outlive the context it was built on.
    const ContextImpl& root_;
};

// Reads the table rows directly and looks at no overlay, so pending changes do not show. Each
// access goes through row(), which gives null for an entity out of range.
class CommittedValues : public StoredValues {
public:
    explicit CommittedValues(const StoreCore& core) : core_(core) {}
    bool exists(int entity, std::int64_t key) const override { return row(entity, key) != nullptr; }
    const Value& attribute(int entity, std::int64_t key, int attribute) const override {
        // A row that was found also proves the entity index, so the table can be indexed below.
        if (!row(entity, key) || attribute < 0) return kNoValue;
        const Table& t = core_.tables[static_cast<std::size_t>(entity)];
        if (static_cast<std::size_t>(attribute) >= t.attrCount) return kNoValue;
        return t.attrs(key)[attribute];
    }
    std::int64_t toOne(int entity, std::int64_t key, int relationship) const override {
        const Row* r = row(entity, key);
        // The bound is the row's own number of relationship slots; the model is not asked.
        if (!r || relationship < 0 || static_cast<std::size_t>(relationship) >= r->rels.size()) return 0;
        return r->rels[static_cast<std::size_t>(relationship)].one;
    }
    std::vector<std::int64_t> toMany(int entity, std::int64_t key, int relationship) const override {
        std::vector<std::int64_t> out;
        const Row* r = row(entity, key);
        if (!r || relationship < 0 || static_cast<std::size_t>(relationship) >= r->rels.size()) return out;
        for (const Link& l : r->rels[static_cast<std::size_t>(relationship)].many) out.push_back(l.pk);
        return out;
    }
    std::vector<std::int64_t> keys(int entity) const override {
        std::vector<std::int64_t> out;
        if (entity < 0 || static_cast<std::size_t>(entity) >= core_.tables.size()) return out;
        const Table& t = core_.tables[static_cast<std::size_t>(entity)];
        // Walking the indexes yields the keys in ascending order, so no sort is needed.
        for (std::size_t pk = 1; pk < t.rows.size(); ++pk)
            if (t.rows[pk]) out.push_back(static_cast<std::int64_t>(pk));
        return out;
    }

private:
    const Row* row(int entity, std::int64_t key) const {
        if (entity < 0 || static_cast<std::size_t>(entity) >= core_.tables.size()) return nullptr;
        return core_.tables[static_cast<std::size_t>(entity)].row(key);
    }
    const StoreCore& core_;
};

}  // namespace

// Turns each pending overlay into at most one ObjectChange, keeping the order of the pending list,
// then calls the journal once with all of them. False means the commit must not go through.
bool recordCommit(CommitJournal& journal, StoreCore& core, const ContextImpl& root, const PendingOrder& order,
                  JournalWriter& writer, std::string* error) {
    const Model& model = *core.model;
    std::vector<ObjectChange> changes;
    changes.reserve(order.size());
    for (const Pending& item : order) {
        const ObjectKey& k = item.key;
        const Overlay& ov = *item.overlay;
        if (ov.inserted && ov.deleted) continue;  // never reached the file
        const EntityDescription& e = model.entity(k.entity);
        ObjectChange c;
        c.entity = k.entity;
        c.key = k.pk;
        if (ov.deleted) {
            c.kind = ChangeKind::Deleted;
            changes.push_back(std::move(c));
            continue;
        }
        c.kind = ov.inserted ? ChangeKind::Inserted : ChangeKind::Updated;
        // An insert skips these two lists but still reports its members below.
        if (!ov.inserted) {
            for (const auto& [i, v] : ov.attrs) c.attributes.push_back(i);
            for (const auto& [r, l] : ov.toOne) c.toOne.push_back(r);
            // Sorting makes the lists independent of the order in which the overlay yields its
            // entries.
            std::sort(c.attributes.begin(), c.attributes.end());
            std::sort(c.toOne.begin(), c.toOne.end());
        }
        for (const auto& [r, delta] : ov.toMany) {
            const auto& rd = e.relationships()[static_cast<std::size_t>(r)];
            // Only the primary side reports a link. An object touched just on the other side ends
            // up with empty lists and is dropped below.
            if (!rd.primary) continue;
            const int rel = static_cast<int>(r);
            // A member both removed and added counts as added only. Removed {4, 7} and added {7,
            // 9} give 4 left, 7 joined, 9 joined.
            for (std::int64_t m : delta.removed)
                if (!delta.added.count(m)) c.members.push_back({rel, m, false});
            for (const auto& [m, stamp] : delta.added) c.members.push_back({rel, m, true});
        }
        std::sort(c.members.begin(), c.members.end(), [](const MemberChange& a, const MemberChange& b) {
            return a.relationship != b.relationship ? a.relationship < b.relationship : a.member < b.member;
        });
        // An update with nothing to report is dropped, while an insert is kept even with empty
        // lists.
        if (c.kind == ChangeKind::Updated && c.attributes.empty() && c.toOne.empty() && c.members.empty()) continue;
        changes.push_back(std::move(c));
    }
    // Nothing to record counts as success, and the journal is not called.
    if (changes.empty()) return true;
    CommitValues values(root);
    std::string message;
    // Exceptions derived from std::exception become an ordinary failure; others pass through to
    // the caller.
    try {
        if (journal.record(model, changes, values, writer, &message)) return true;
    } catch (const std::exception& e) {
        // The transaction is still open: the caller rolls it back.
        message = std::string("the commit journal failed: ") + e.what();
    }
    // A journal may refuse without giving a reason; the caller still gets a text.
    if (error) *error = message.empty() ? "the commit journal refused the changes" : message;
    return false;
}

// The result keeps a reference to the core, which must outlive it.
std::unique_ptr<StoredValues> committedValues(const StoreCore& core) { return std::make_unique<CommittedValues>(core); }

}  // namespace plat::store::detail
