#pragma once
// Internal to the store: the committed rows, the pending overlays of contexts and the reads, writes
// and saving steps over both (graph.cpp).
//
// Shape: the StoreCore holds the committed state of every object (loaded from SQLite when the
// store opens) under one recursive mutex that all contexts of the store share. A context holds
// only its pending changes, as one overlay per changed object; reading an object walks from the
// context up through its parents to the committed state and takes the first overlay that has the
// value. To-many relationships are kept as links with a stamp taken from one store-wide counter
// when the link is made, so every set iterates in the order its members joined it, in every
// context and after a restart.
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/store/context.h"
#include "platform/store/journal.h"
#include "platform/store/managed_object.h"
#include "platform/store/model.h"
#include "platform/store/value.h"

namespace plat::store::detail {

// Object keys are positive and number the rows of their entity's table from 1, so a key is also the
// row's place in every per-row vector.
inline std::size_t rowIndex(std::int64_t pk) { return static_cast<std::size_t>(pk); }

struct ObjectKey {
    std::size_t entity = kNoIndex;
    std::int64_t pk = 0;
    bool operator==(const ObjectKey& o) const { return pk == o.pk && entity == o.entity; }
    bool operator!=(const ObjectKey& o) const { return !(*this == o); }
};
struct ObjectKeyHash {
    std::size_t operator()(const ObjectKey& k) const noexcept {
        return std::hash<std::int64_t>()(k.pk * 64 + k.entity);
    }
};

struct Link {
    std::int64_t pk = 0;
    std::uint64_t stamp = 0;
};

// The keys of a large set, open-addressed in one array: a hash node per member made linking a
// hundred thousand items to a few categories cost an allocation and a cache miss each.
class LinkKeys {
public:
    explicit LinkKeys(std::size_t expected);
    bool contains(std::int64_t key) const;
    void insert(std::int64_t key);
    void erase(std::int64_t key);

private:
    static constexpr std::int64_t kEmpty = 0;  // keys start at 1
    std::size_t home(std::int64_t key) const {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(key) * 0x9e3779b97f4a7c15ULL) >> shift_);
    }
    void grow();

    std::vector<std::int64_t> slots_;  // a power of two long, at most half full
    std::size_t size_ = 0;
    unsigned shift_ = 64;
};

// One relationship of a committed row.
struct RelSlot {
    std::int64_t one = 0;                     // to-one: the target's key, 0 for none
    std::uint64_t stamp = 0;                  // to-one: stamp of the link (its place in the inverse set)
    std::vector<Link> many;                   // to-many: ordered by stamp
    mutable std::unique_ptr<LinkKeys> index;  // built for large sets on demand

    bool contains(std::int64_t pk) const;
    void insertLink(Link link);
    void eraseLink(std::int64_t pk);
};

struct Row {
    std::vector<RelSlot> rels;
};

// Folded forms of one text attribute's committed values, computed when first needed and kept by key,
// each with its state, so one look-up touches one place.
struct KeyColumn {
    enum State : std::uint8_t { Unknown, Text, NoText };
    struct Cell {
        std::string key;
        State state = Unknown;
        // The key's place among the column's keys when they were last ranked (equal keys share one),
        // 0 when not ranked since the value was read: sorts by name compare these numbers.
        std::uint32_t rank = 0;
    };
    std::vector<Cell> cells;
    std::size_t unranked = 0;  // items sorted by their texts since the last ranking
};

// The committed values of one attribute as whole numbers (Booleans and integers), for the tests of
// list queries: one byte per row, which holds the small numbers (flags, most counts) itself, so a
// scan of many rows touches little memory. Worked out when a fetch needs it, and forgotten with the
// folded forms.
struct WholeColumn {
    enum Code : std::uint8_t {
        Unknown,  // not worked out yet
        Gone,     // no committed row
        None,     // absent
        Other,    // not a whole number
        Large,    // a whole number outside the small range, in `wholes`
        SmallZero = 128,
    };
    // Small numbers are coded SmallZero + n.
    static constexpr std::int64_t kMinSmall = Large + 1 - SmallZero;
    static constexpr std::int64_t kMaxSmall = 255 - SmallZero;
    static bool isSmall(std::int64_t n) { return n >= kMinSmall && n <= kMaxSmall; }
    static std::uint8_t smallCode(std::int64_t n) { return static_cast<std::uint8_t>(SmallZero + n); }
    static bool isNumber(std::uint8_t code) { return code >= Large; }

    std::vector<std::uint8_t> codes;
    std::vector<std::int64_t> wholes;  // by key, for Large codes only
    bool complete = false;             // no Unknown code in `codes`
    std::size_t others = 0;            // how many Other codes: an equality is then more than a byte
    // The keys of the first row with the highest and the lowest number and with no value (0 for
    // none), kept while the column stays complete, so the first by number is found without a sort.
    bool extremesKnown = false;
    std::int64_t highestKey = 0, lowestKey = 0, noneKey = 0;

    std::int64_t number(std::size_t i) const {
        return codes[i] == Large ? wholes[i] : static_cast<std::int64_t>(codes[i]) - SmallZero;
    }
};

// The committed targets of one to-one relationship side by side by key, so a test of many links
// touches little memory. Worked out when first asked for; forgotten for a row whose links change.
struct OneColumn {
    static constexpr std::int64_t kUnknown = -1;
    std::vector<std::int64_t> targets;  // the target's key, 0 for none (or no committed row)
};

struct Table {
    std::vector<std::unique_ptr<Row>> rows;  // indexed by key; holes where objects were deleted
    // Attribute values, one run of attrCount per key, so an object's values sit together.
    std::vector<Value> values;
    std::size_t attrCount = 0;
    std::int64_t nextKey = 1;
    std::int64_t persistedNextKey = 1;
    mutable std::vector<KeyColumn> caseKeys;        // by attribute
    mutable std::vector<KeyColumn> foldKeys;        // by attribute
    mutable std::vector<KeyColumn> lowerKeys;       // by attribute
    mutable std::vector<WholeColumn> wholeColumns;  // by attribute
    mutable std::vector<OneColumn> oneColumns;      // by relationship, for to-one relationships
    Row* row(std::int64_t pk) const {
        return pk > 0 && rowIndex(pk) < rows.size() ? rows[rowIndex(pk)].get() : nullptr;
    }
    // Forgets the folded forms and whole numbers of one value (kNoIndex: of every value of the row,
    // and its to-one targets).
    void dropKeys(std::int64_t pk, std::size_t attr = kNoIndex);
    // The committed target of the row's to-one relationship `rel` (0 for none or no row).
    std::int64_t committedOne(std::int64_t pk, std::size_t rel) const {
        auto i = rowIndex(pk);
        if (rel < oneColumns.size() && i < oneColumns[rel].targets.size()) {
            const std::int64_t known = oneColumns[rel].targets[i];
            if (known != OneColumn::kUnknown) return known;
        }
        return fillOne(pk, rel);
    }
    // Forgets the kept target of the row's to-one relationship `rel` (after the link changed).
    void dropOne(std::int64_t pk, std::size_t rel);
    // The whole-number column of `attr`, sized to every committed key.
    WholeColumn& wholeColumn(std::size_t attr) const;
    // The code of the row's value, working it out when it is not known yet.
    std::uint8_t wholeCode(WholeColumn& column, std::int64_t pk, std::size_t attr) const {
        std::uint8_t code = column.codes[rowIndex(pk)];
        return code != WholeColumn::Unknown ? code : fillWhole(column, pk, attr);
    }
    // Works out every code of the column not known yet.
    void completeWholes(WholeColumn& column, std::size_t attr) const;
    // The same, and the column's extremes.
    void completeExtremes(WholeColumn& column, std::size_t attr) const;
    // Works out, for every committed row, what reads and fetches would otherwise work out on first
    // use: the whole-number columns of Boolean and integer attributes, the sort and search forms of
    // names, the to-one targets side by side, and the member indexes of large sets. `entity`
    // describes the table.
    void prepareCaches(const EntityDescription& entity) const;
    Value* attrs(std::int64_t pk) { return values.data() + rowIndex(pk) * attrCount; }
    const Value* attrs(std::int64_t pk) const { return values.data() + rowIndex(pk) * attrCount; }
    // Makes room for the row `pk` (rows and values); keeps existing rows.
    void reserveRow(std::int64_t pk);

private:
    std::uint8_t fillWhole(WholeColumn& column, std::int64_t pk, std::size_t attr) const;
    std::int64_t fillOne(std::int64_t pk, std::size_t rel) const;
};

class SqliteStore;

struct StoreCore {
    std::recursive_mutex mutex;
    std::shared_ptr<const Model> model;
    std::vector<Table> tables;  // by entity index
    std::uint64_t nextStamp = 1;
    std::uint64_t persistedNextStamp = 1;
    // Every change of pending or committed state counts one up (Context::storeChangeCount).
    std::atomic<std::uint64_t> changes{0};
    std::shared_ptr<const std::string> identifier;  // shared with every object, which keeps it
    std::unique_ptr<SqliteStore> sql;
    bool open = false;
    std::shared_ptr<CommitJournal> journal;  // records every commit when set
    // Hears each write of the root's pending changes to the file, on the writing thread, without
    // the mutex: whether it went through, and when not, whether the disk refused it for want of
    // room (the changes then stay pending in the root).
    std::function<void(bool written, bool refusedForRoom)> afterWrite;

    StoreCore();
    ~StoreCore();
};

// Members and their stamps, side by side in one array (in no particular order), found by a scan
// while few and by an open-addressed index once many: a context that links a hundred thousand
// new items to one category holds that many here, and a node per member made most of the cost.
class MemberStamps {
public:
    using value_type = std::pair<std::int64_t, std::uint64_t>;
    using const_iterator = std::vector<value_type>::const_iterator;

    std::size_t count(std::int64_t member) const { return find(member) != kNone ? 1 : 0; }
    // The member's stamp, added as 0 when it is not there.
    std::uint64_t& operator[](std::int64_t member);
    std::size_t erase(std::int64_t member);
    bool empty() const { return items_.empty(); }
    std::size_t size() const { return items_.size(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    static constexpr std::size_t kScanned = 16;  // up to this many without an index
    std::size_t home(std::int64_t member) const {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(member) * 0x9e3779b97f4a7c15ULL) >> shift_);
    }
    std::size_t find(std::int64_t member) const;
    // The index slot that holds the item at `item`.
    std::size_t slotOf(std::size_t item) const;
    void place(std::size_t item);
    void rebuild(std::size_t slots);

    std::vector<value_type> items_;
    std::vector<std::uint32_t> slots_;  // item place + 1, 0 for empty; a power of two long
    unsigned shift_ = 64;
    std::int64_t highest_ = std::numeric_limits<std::int64_t>::min();  // no member is above it
};

struct ToManyDelta {
    MemberStamps added;                        // member -> stamp
    std::unordered_set<std::int64_t> removed;  // taken out of the parent's set
};

// The pending changes of one object in one context. An inserted or deleted object's overlay holds
// every attribute (so a deleted object stays readable).
struct Overlay {
    bool inserted = false;
    bool deleted = false;
    std::vector<std::pair<std::size_t, Value>> attrs;
    std::vector<std::pair<std::size_t, Link>> toOne;
    std::vector<std::pair<std::size_t, ToManyDelta>> toMany;

    const Value* attr(std::size_t index) const;
    void setAttr(std::size_t index, Value v);
    const Link* one(std::size_t rel) const;
    void setOne(std::size_t rel, Link link);
    const ToManyDelta* delta(std::size_t rel) const;
    ToManyDelta& deltaFor(std::size_t rel);
};

// The pending overlays of one context, kept in the order they were first made (the save order) and
// found through an open-addressed index of their places: a save walks them in that order a dozen
// times, and a hash node per overlay scattered those walks of a large import over memory.
// Overlays stay where they are until clear(): a reference to one outlives making others.
class OverlayTable {
public:
    OverlayTable() = default;
    ~OverlayTable() { clear(); }
    OverlayTable(const OverlayTable&) = delete;
    OverlayTable& operator=(const OverlayTable&) = delete;

    Overlay* find(const ObjectKey& k) {
        const std::size_t place = placeOf(k);
        return place == kNone ? nullptr : &slot(place).overlay;
    }
    const Overlay* find(const ObjectKey& k) const { return const_cast<OverlayTable*>(this)->find(k); }
    // The overlay, made at the end when missing; whether it was made.
    std::pair<Overlay*, bool> tryEmplace(const ObjectKey& k);
    bool erase(const ObjectKey& k);
    void clear();
    bool empty() const { return live_ == 0; }
    std::size_t size() const { return live_; }
    // Each overlay with its key, in the order made.
    template <class F>
    void forEach(F&& f) {
        for (std::size_t i = 0; i < used_; ++i)
            if (Slot& s = slot(i); s.live) f(s.key, s.overlay);
    }

private:
    struct Slot {
        ObjectKey key;
        bool live = false;
        Overlay overlay;
    };
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    static constexpr std::size_t kFirstChunk = 16;  // chunk i holds kFirstChunk << i slots
    static constexpr std::size_t kKeptChunks = 9;   // 8,176 slots kept over a clear(); larger chunks go
    // A slot's place; only those below used_ hold a Slot.
    Slot& slot(std::size_t place) {
        const std::size_t t = place + kFirstChunk;
        const std::size_t chunk = static_cast<std::size_t>(std::bit_width(t)) - std::bit_width(kFirstChunk);
        return chunks_[chunk].get()[t - (kFirstChunk << chunk)];
    }
    const Slot& slot(std::size_t place) const { return const_cast<OverlayTable*>(this)->slot(place); }
    static std::uint64_t hash(const ObjectKey& k) {
        return (static_cast<std::uint64_t>(k.pk) * 64 + k.entity) * 0x9e3779b97f4a7c15ULL;
    }
    // The high bits place a key, the low ones tell keys apart without a visit to their slots.
    std::size_t home(std::uint64_t h) const { return static_cast<std::size_t>(h >> shift_); }
    static std::uint32_t tag(std::uint64_t h) { return static_cast<std::uint32_t>(h); }
    std::size_t placeOf(const ObjectKey& k) const;
    void index(std::size_t place);
    void rebuild(std::size_t slots);

    // Raw room: a slot is made when handed out, so the untouched rest of a large chunk takes no
    // memory from the system.
    struct FreeChunk {
        void operator()(Slot* chunk) const { ::operator delete(static_cast<void*>(chunk)); }
    };
    std::vector<std::unique_ptr<Slot, FreeChunk>> chunks_;
    std::size_t used_ = 0;  // slots handed out, erased ones included
    std::size_t live_ = 0;
    struct IndexSlot {
        std::uint32_t tag = 0;
        std::uint32_t place = 0;  // + 1, 0 for empty
        bool operator==(const IndexSlot&) const = default;
    };
    std::vector<IndexSlot> index_;  // a power of two long, at most half full
    unsigned shift_ = 64;
    // The places last found: most work on an object asks for its overlay several times running,
    // and for one other object's in between (a link's target), and a probe of a large index misses
    // the caches.
    struct Recent {
        ObjectKey key;
        std::size_t place = kNone;
    };
    mutable std::array<Recent, 2> recent_{};
    void remember(const ObjectKey& k, std::size_t place) const {
        if (recent_[0].place != place) recent_[1] = recent_[0];
        recent_[0] = {k, place};
    }
    void forgetRecent() { recent_ = {}; }
};

struct ContextImpl;

// ---- overlays (store mutex held) ----
// The object's overlay in `c`, made on first use.
Overlay& touchOverlay(ContextImpl& c, const ObjectKey& k);
void eraseOverlay(ContextImpl& c, const ObjectKey& k);
void clearOverlays(ContextImpl& c);
// Whether `c` or one of its parents holds pending changes of an object of the entity. When none
// does, the committed rows are what the context sees of that entity.
bool chainTouches(const ContextImpl& c, std::size_t entity);

// ---- graph reads (store mutex held) ----
const Overlay* findOverlay(const ContextImpl& c, const ObjectKey& k);
bool exists(const ContextImpl& c, const ObjectKey& k);
// The committed row the value came from, when it came from one (for the folded-text caches).
struct AttrRef {
    const Value* value;
    const Table* table;  // set when the value is a committed one
    std::int64_t pk;
};
AttrRef readAttr(const ContextImpl& c, const ObjectKey& k, std::size_t attr);
std::int64_t readToOne(const ContextImpl& c, const ObjectKey& k, std::size_t rel);
std::vector<Link> readToMany(const ContextImpl& c, const ObjectKey& k, std::size_t rel);
bool toManyHas(const ContextImpl& c, const ObjectKey& k, std::size_t rel, std::int64_t member);
ObjectPtr instance(ContextImpl& c, const ObjectKey& k);
// Appends the instances of the entity's objects with those keys (none for an entity without a class).
void appendInstances(ContextImpl& c, std::size_t entity, const std::vector<std::int64_t>& keys,
                     std::vector<ObjectPtr>& out);

// The folded forms of a committed value (caseInsensitiveKey / foldForComparison / lowercased); none for a
// value that is no text. A pointer stays valid until the table's rows change.
const std::string* caseKeyOf(const Table& table, std::int64_t pk, std::size_t attr);
const std::string* foldKeyOf(const Table& table, std::int64_t pk, std::size_t attr);
// The rank of a committed value's case-insensitive key (0: not ranked), and the ranking of every
// committed value of the attribute.
std::uint32_t caseRankOf(const Table& table, std::int64_t pk, std::size_t attr);
void rankCaseKeys(const Table& table, std::size_t attr);
// How many items sorted by their texts make a ranking of the attribute's keys worth its cost.
bool rankingPaysOff(const Table& table, std::size_t attr, std::size_t sorted);
// plat::text::lowercased, composed (NFC).
const std::string* lowerKeyOf(const Table& table, std::int64_t pk, std::size_t attr);
// Whether the folded form in `columns` of a committed value was worked out already; `key` is then the
// form, or none for a value that is no text.
inline bool knownKey(const std::vector<KeyColumn>& columns, std::int64_t pk, std::size_t attr,
                     const std::string*& key) {
    auto i = rowIndex(pk);
    if (attr >= columns.size() || i >= columns[attr].cells.size()) return false;
    const KeyColumn::Cell& cell = columns[attr].cells[i];
    switch (cell.state) {
        case KeyColumn::Text: key = &cell.key; return true;
        case KeyColumn::NoText: key = nullptr; return true;
        default: return false;
    }
}

// ---- graph writes (store mutex held) ----
// Each keeps both sides of a relationship; stamp 0 takes a new one.
bool setAttr(ContextImpl& c, const ObjectKey& k, std::size_t attr, const Value& v);
void setToOne(ContextImpl& c, const ObjectKey& k, std::size_t rel, std::int64_t target, std::uint64_t stamp);
void addLink(ContextImpl& c, const ObjectKey& k, std::size_t rel, std::int64_t target, std::uint64_t stamp);
void removeLink(ContextImpl& c, const ObjectKey& k, std::size_t rel, std::int64_t target);
ObjectKey insertNew(ContextImpl& c, std::size_t entity);
// Applies the delete rules at once (nullify, cascade).
void deleteObject(ContextImpl& c, const ObjectKey& k);

// ---- saving ----
// One changed object of a save and its overlay, which stays where it is until the context's
// changes are forgotten: the saving steps walk these instead of looking each overlay up again.
struct Pending {
    ObjectKey key;
    Overlay* overlay = nullptr;
};
using PendingOrder = std::vector<Pending>;
// The changed objects in the order they were first changed.
PendingOrder overlayOrder(ContextImpl& c);
// Replays a child's pending changes in its parent; the attribute values of the child's new objects
// move over, so the caller forgets the child's changes right after (takeChanges with `clear`).
void pushToParent(ContextImpl& c, const PendingOrder& order);
// Applies the root's pending changes to the committed rows (after the file has them); the values
// of new and changed objects move over, so the caller forgets the root's changes right after
// (takeChanges with `clear`).
void applyToRows(StoreCore& s, ContextImpl& root, const PendingOrder& order);
// Asserts that the links applyToRows left on the changed objects are held from both ends.
void checkLinksBothWays(StoreCore& s, const PendingOrder& order);
// The objects of the pending changes; with `clear`, also forgets them (deleted objects keep their
// last values for reading).
ChangeSet takeChanges(ContextImpl& c, const PendingOrder& order, bool clear);

}  // namespace plat::store::detail
