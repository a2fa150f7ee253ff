// The object graph as a context sees it: reads walk the context chain down to the committed
// rows; writes go into the context's own overlays and keep both sides of every relationship.
#include <algorithm>
#include <bit>
#include <new>
#include <utility>

#include "platform/runtime/invariant.h"
#include "platform/store/context_impl.h"
#include "platform/store/graph.h"
#include "platform/store/sqlite_store.h"
#include "platform/text/text.h"

namespace plat::store::detail {

namespace {
// readAttr returns this object's address when an object is gone or holds nothing for an attribute,
// so it must outlive every caller. A local in its place would leave that pointer dangling.
const Value kEmptyValue;

const RelationshipDescription& relOf(const StoreCore& s, std::size_t entity, std::size_t rel) {
    return s.model->entity(entity).relationships()[rel];
}
// Goes through the destination entity's own description. The answer picks the write path: with a
// to-one inverse the link is written from the member's side, otherwise both ends are sets.
bool inverseIsToOne(const StoreCore& s, const RelationshipDescription& r) {
    return !relOf(s, r.destinationIndex, r.inverseIndex).toMany;
}
}  // namespace

// ---- rows and overlays ----

bool RelSlot::contains(std::int64_t pk) const {
    // Below 32 links a scan answers. From 32 on, the first lookup builds a key index and later
    // ones probe it. The index is kept if the set shrinks below 32 again, so insertLink and
    // eraseLink have to maintain it whatever the size.
    if (many.size() < 32) {
        for (const Link& l : many)
            if (l.pk == pk) return true;
        return false;
    }
    if (!index) {
        index = std::make_unique<LinkKeys>(many.size());
        for (const Link& l : many) index->insert(l.pk);
    }
    return index->contains(pk);
}

void RelSlot::insertLink(Link link) {
    // A member that joins again is taken out first, so it moves to the place of its new stamp and
    // is never listed twice.
    if (contains(link.pk)) eraseLink(link.pk);
    if (many.empty() || many.back().stamp <= link.stamp) {
        many.push_back(link);  // the usual case: links are made in stamp order
    } else {
        // Keeps `many` sorted by stamp. With stamps 3, 5, 9 and a new link stamped 5, the link
        // goes after the existing 5 and before the 9, so equal stamps stay in the order they
        // arrived.
        auto pos = std::upper_bound(many.begin(), many.end(), link,
                                    [](const Link& a, const Link& b) { return a.stamp < b.stamp; });
        many.insert(pos, link);
    }
    // Before the first lookup on a large set there is no index to update; contains builds it from
    // `many` then, and so picks this link up.
    if (index) index->insert(link.pk);
}

// Closes the gap by shifting the later links, since the order of `many` is the order of the
// relationship. A key that is not a member changes nothing.
void RelSlot::eraseLink(std::int64_t pk) {
    auto it = std::find_if(many.begin(), many.end(), [&](const Link& l) { return l.pk == pk; });
    if (it == many.end()) return;
    many.erase(it);
    if (index) index->erase(pk);
}

namespace {

// Empties `slots[hole]` of a linear-probing table (a power of two long, Slot{} for empty) and moves
// later entries of its run back, so every probe still reaches its entry before an empty slot.
// `home(slot)` is where the probe for that slot's entry starts.
template <class Slot, class Home>
void closeGap(std::vector<Slot>& slots, std::size_t hole, Home home) {
    // The mask does the wrap-around, which is why the length must be a power of two. The loop
    // below stops only at an empty slot, so the table must not be full.
    const std::size_t mask = slots.size() - 1;
    auto empty = [](const Slot& slot) { return slot == Slot{}; };
    for (std::size_t s = (hole + 1) & mask; !empty(slots[s]); s = (s + 1) & mask) {
        const std::size_t want = home(slots[s]);
        // Compares distances walked back from s. With 8 slots and the hole at 3, an entry at 4
        // whose home is 4 gives 0 < 1 and stays. An entry at 5 whose home is 3 gives 2 < 2, which
        // is false, so it moves to 3 and the hole becomes 5. Masking keeps this right when a run
        // wraps from slot 7 to slot 0.
        if (((s - want) & mask) < ((s - hole) & mask)) continue;  // its home lies in (hole, s]
        slots[hole] = slots[s];
        hole = s;
    }
    slots[hole] = Slot{};
}

}  // namespace

// Picks a power of two of at least 16 and at least twice the expected keys. For 40 keys that is
// 128 slots and a shift of 57, which leaves 7 bits of a 64-bit value, enough to number slots 0 to
// 127.
LinkKeys::LinkKeys(std::size_t expected) {
    std::size_t n = 16;
    while (n < expected * 2) n *= 2;
    slots_.assign(n, kEmpty);
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(n));
}

bool LinkKeys::contains(std::int64_t key) const {
    // kEmpty marks a free slot, so it cannot be a key itself. Without this test, probing for it
    // would match a free slot and report a member.
    if (key == kEmpty) return false;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = home(key);; s = (s + 1) & mask) {
        if (slots_[s] == key) return true;
        if (slots_[s] == kEmpty) return false;
    }
}

void LinkKeys::insert(std::int64_t key) {
    if (key == kEmpty) return;
    // Growing at half full guarantees that the probes here and in contains meet a free slot and
    // end. With 16 slots, 8 keys fit and the ninth insert doubles the table first. The test runs
    // before the duplicate check, so inserting a known key can grow the table too.
    if ((size_ + 1) * 2 > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = home(key);; s = (s + 1) & mask) {
        if (slots_[s] == key) return;
        if (slots_[s] == kEmpty) {
            slots_[s] = key;
            ++size_;
            return;
        }
    }
}

void LinkKeys::erase(std::int64_t key) {
    if (key == kEmpty) return;
    const std::size_t mask = slots_.size() - 1;
    std::size_t hole = home(key);
    while (slots_[hole] != key) {
        if (slots_[hole] == kEmpty) return;
        hole = (hole + 1) & mask;
    }
    // Just emptying the slot would cut the run in two, and keys stored behind it would no longer
    // be found.
    closeGap(slots_, hole, [&](std::int64_t k) { return home(k); });
    --size_;
}

void LinkKeys::grow() {
    std::vector<std::int64_t> old(slots_.size() * 2, kEmpty);
    old.swap(slots_);
    // Twice the slots need one more bit of the hash, so the shift drops by one. It must change
    // before the inserts below, which place each key by its new home.
    shift_ -= 1;
    // insert counts every key again, so the count restarts at zero. The doubled table is about a
    // quarter full here, so those inserts do not call grow again.
    size_ = 0;
    for (std::int64_t key : old)
        if (key != kEmpty) insert(key);
}

// A small collection has no slot table and is scanned. Otherwise each slot holds an item's
// position plus one, so 0 can mean free: slot value 3 stands for items_[2].
std::size_t MemberStamps::find(std::int64_t member) const {
    if (slots_.empty()) {
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (items_[i].first == member) return i;
        return kNone;
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = home(member);; s = (s + 1) & mask) {
        if (slots_[s] == 0) return kNone;
        if (items_[slots_[s] - 1].first == member) return slots_[s] - 1;
    }
}

// The item must already be placed. The loop ends only at the slot that names it and does not stop
// at a free one.
std::size_t MemberStamps::slotOf(std::size_t item) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = home(items_[item].first);
    while (slots_[s] != item + 1) s = (s + 1) & mask;
    return s;
}

// Takes the first free slot from the item's home without looking for a duplicate, so the caller
// must know that the member is new and that a slot is free.
void MemberStamps::place(std::size_t item) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = home(items_[item].first);
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = static_cast<std::uint32_t>(item + 1);
}

void MemberStamps::rebuild(std::size_t slots) {
    slots_.assign(slots, 0);
    shift_ = 64;
    // Lowers the shift once per halving: 64 slots take six steps and give 58. The result matches
    // the table only when `slots` is a power of two.
    for (std::size_t n = slots; n > 1; n >>= 1) --shift_;
    for (std::size_t i = 0; i < items_.size(); ++i) place(i);
}

// Returns the member's stamp, adding the member with stamp 0 when it is missing, so a lookup that
// must not add has to use count or find. The reference points into items_ and holds only until
// items are next added or erased.
std::uint64_t& MemberStamps::operator[](std::int64_t member) {
    // New objects join with keys above every member: no probe to learn they are not there.
    if (member > highest_)
        highest_ = member;
    else if (std::size_t i = find(member); i != kNone)
        return items_[i].second;
    // Appended before the size tests, so rebuild places the new item along with the rest and only
    // the first branch below calls place. With 64 slots, the 33rd item makes 66 > 64 and the table
    // goes to 128.
    items_.emplace_back(member, 0);
    // At most half the slots in use, so a probe ends soon.
    if (!slots_.empty() && items_.size() * 2 <= slots_.size())
        place(items_.size() - 1);
    else if (!slots_.empty() || items_.size() > kScanned)
        rebuild(std::max<std::size_t>(64, slots_.size() * 2));
    return items_.back().second;
}

// The last item fills the gap, so erasing costs no shifting but breaks the order of insertion.
// Code that needs the members in order sorts them by stamp.
std::size_t MemberStamps::erase(std::int64_t member) {
    const std::size_t i = find(member);
    if (i == kNone) return 0;
    const std::size_t last = items_.size() - 1;
    if (!slots_.empty()) {
        // Must run while items_ is still unchanged, because each slot's home is worked out from
        // the item it names.
        closeGap(slots_, slotOf(i), [&](std::uint32_t slot) { return home(items_[slot - 1].first); });
        // The last item's slot is found through its old position, so it has to be redirected
        // before the item moves. Erasing item 1 of 5 changes the slot value 5 to 2, then items_[4]
        // is copied to items_[1].
        if (i != last) slots_[slotOf(last)] = static_cast<std::uint32_t>(i + 1);
    }
    if (i != last) items_[i] = items_[last];
    items_.pop_back();
    return 1;
}

std::size_t OverlayTable::placeOf(const ObjectKey& k) const {
    // Also guards the mask below: the index may have no slots at all before the first overlay or
    // after clear, and size() - 1 would wrap around.
    if (live_ == 0) return kNone;
    // The few places looked up last are tried before hashing. They are refreshed even from this
    // const method, and erase and clear must forget them, or a dead place would be returned.
    for (const Recent& r : recent_)
        if (r.place != kNone && r.key == k) return r.place;
    const std::size_t mask = index_.size() - 1;
    const std::uint64_t h = hash(k);
    for (std::size_t s = home(h);; s = (s + 1) & mask) {
        const IndexSlot& in = index_[s];
        if (in.place == 0) return kNone;
        // The tag stored in the index rules out most other keys without touching their slots. The
        // full key still decides, since two keys can share a tag.
        if (in.tag == tag(h) && slot(in.place - 1).key == k) {
            remember(k, in.place - 1);
            return in.place - 1;
        }
    }
}

// Probes for a free slot only. The key must not be indexed yet, or it would be listed twice and
// erase would remove just one entry.
void OverlayTable::index(std::size_t place) {
    const std::size_t mask = index_.size() - 1;
    const std::uint64_t h = hash(slot(place).key);
    std::size_t s = home(h);
    while (index_[s].place != 0) s = (s + 1) & mask;
    index_[s] = {tag(h), static_cast<std::uint32_t>(place + 1)};
}

// Reads the keys back from the slots and leaves out erased places, so the rebuilt index holds just
// the live overlays. `slots` must be a power of two with room to spare.
void OverlayTable::rebuild(std::size_t slots) {
    index_.assign(slots, IndexSlot{});
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(slots));
    for (std::size_t i = 0; i < used_; ++i)
        if (slot(i).live) index(i);
}

std::pair<Overlay*, bool> OverlayTable::tryEmplace(const ObjectKey& k) {
    if (Overlay* known = find(k)) return {known, false};
    // Counts used_, not live_: an erased place is not filled again before clear, so places stay in
    // the order the overlays were made.
    const std::size_t place = used_;
    // Each chunk is twice as long as the one before. If kFirstChunk were 8, places 0 to 7 would
    // give 8 to 15 and belong to chunk 0, and places 8 to 23 would give 16 to 31 and belong to
    // chunk 1. A chunk is added when the number worked out here equals the chunks at hand.
    // Existing slots never move, so pointers to overlays survive growth.
    const std::size_t t = place + kFirstChunk;
    if (static_cast<std::size_t>(std::bit_width(t)) - std::bit_width(kFirstChunk) == chunks_.size())
        chunks_.emplace_back(static_cast<Slot*>(::operator new(sizeof(Slot) * (kFirstChunk << chunks_.size()))));
    // The chunk is raw memory, so the slot is constructed in place; clear runs the matching
    // destructor.
    Slot& s = *new (&slot(place)) Slot{k, true, Overlay()};
    // Both counts go up before the index is touched, because rebuild walks the first used_ places
    // and must include this one. The first overlay gives 2 > 0 and makes 32 slots; the 17th gives
    // 34 > 32 and makes 64.
    ++used_;
    ++live_;
    // At most half the index in use, so a probe ends soon.
    if (live_ * 2 > index_.size())
        rebuild(std::max<std::size_t>(32, index_.size() * 2));
    else
        index(place);
    remember(k, place);
    return {&s.overlay, true};
}

bool OverlayTable::erase(const ObjectKey& k) {
    const std::size_t place = placeOf(k);
    if (place == kNone) return false;
    const std::size_t mask = index_.size() - 1;
    // placeOf may have answered from the recent places, so the index entry still has to be found.
    // It is matched by place, which is unique, and no key is compared.
    std::size_t hole = home(hash(k));
    while (index_[hole].place != place + 1) hole = (hole + 1) & mask;
    closeGap(index_, hole, [&](const IndexSlot& in) { return home(hash(slot(in.place - 1).key)); });
    forgetRecent();
    Slot& gone = slot(place);
    // The slot remains constructed with an empty overlay and its place stays used up. What the old
    // overlay held is released now, without waiting for clear.
    gone.live = false;
    gone.overlay = Overlay();
    --live_;
    return true;
}

void OverlayTable::clear() {
    // Covers erased places too, since they still hold a constructed slot. It must come before
    // chunks are given up, while the slots can still be reached.
    for (std::size_t i = 0; i < used_; ++i) slot(i).~Slot();
    used_ = live_ = 0;
    forgetRecent();
    // Most contexts hold a few changes at a time: what a large save needed goes with it.
    if (chunks_.size() > kKeptChunks) chunks_.resize(kKeptChunks);
    // The limit is the index size that keeps kFirstChunk << kKeptChunks overlays at half use,
    // slightly more than the kept chunks have places for. A larger index is dropped and the next
    // tryEmplace starts again at 32 slots.
    if (index_.size() > 2 * (kFirstChunk << kKeptChunks)) {
        index_ = {};
        shift_ = 64;
    } else {
        std::fill(index_.begin(), index_.end(), IndexSlot{});
    }
}

// Makes sure the key has a cell in `rows` and a stretch of attrCount cells in `values`. With 100
// rows, index 100 grows the table to 200, while index 500 grows it to 501. Growth may move the
// values, so pointers taken from attrs before the call must not be used after it.
void Table::reserveRow(std::int64_t pk) {
    auto i = rowIndex(pk);
    if (rows.size() <= i) rows.resize(std::max(i + 1, rows.size() * 2));
    if (values.size() < rows.size() * attrCount) values.resize(rows.size() * attrCount);
}

// Marks what the caches know of this object as unknown, for one attribute or, with kNoIndex, for
// all of them and the to-one targets too. Every write to a committed value needs this call, or
// later reads answer from the old value.
void Table::dropKeys(std::int64_t pk, std::size_t attr) {
    auto i = rowIndex(pk);
    for (auto* columns : {&caseKeys, &foldKeys, &lowerKeys})
        for (std::size_t a = 0; a < columns->size(); ++a)
            if ((attr == kNoIndex || a == attr) && i < (*columns)[a].cells.size())
                (*columns)[a].cells[i].state = KeyColumn::Unknown, (*columns)[a].cells[i].rank = 0;
    if (attr == kNoIndex)
        for (std::size_t r = 0; r < oneColumns.size(); ++r) dropOne(pk, r);
    for (std::size_t a = 0; a < wholeColumns.size(); ++a)
        if ((attr == kNoIndex || a == attr) && i < wholeColumns[a].codes.size()) {
            WholeColumn& col = wholeColumns[a];
            // fillWhole counts the cell again when it is next filled, so an `Other` has to leave
            // the count here or it would be counted twice.
            if (col.codes[i] == WholeColumn::Other) --col.others;
            col.codes[i] = WholeColumn::Unknown;
            col.complete = false;
            // The changed object may have been the one holding the highest or lowest value, so the
            // extremes have to be searched for again.
            col.extremesKnown = false;
        }
}

void Table::dropOne(std::int64_t pk, std::size_t rel) {
    auto i = rowIndex(pk);
    if (rel < oneColumns.size() && i < oneColumns[rel].targets.size()) oneColumns[rel].targets[i] = OneColumn::kUnknown;
}

// Reads the link from the row and remembers it. An object without a row is remembered as 0, the
// same as no link, so a row inserted later under that key must reset the entry, which insertRow
// does through dropKeys.
std::int64_t Table::fillOne(std::int64_t pk, std::size_t rel) const {
    const Row* r = row(pk);
    const std::int64_t target = r ? r->rels[rel].one : 0;
    if (oneColumns.size() <= rel) oneColumns.resize(rel + 1);
    // Sized to every committed key at once.
    std::vector<std::int64_t>& targets = oneColumns[rel].targets;
    if (targets.size() < rows.size()) targets.resize(rows.size(), OneColumn::kUnknown);
    if (rowIndex(pk) < targets.size()) targets[rowIndex(pk)] = target;
    return target;
}

WholeColumn& Table::wholeColumn(std::size_t attr) const {
    // All columns are made at once, so a reference to one column stays good when another is asked
    // for.
    if (wholeColumns.size() < attrCount) wholeColumns.resize(attrCount);
    WholeColumn& col = wholeColumns[attr];
    // Rows added since the last call start out unknown, so the column is no longer complete and
    // its extremes may be out of date.
    if (col.codes.size() < rows.size()) {
        col.codes.resize(rows.size(), WholeColumn::Unknown);
        col.wholes.resize(rows.size());
        col.complete = false;
        col.extremesKnown = false;
    }
    return col;
}

// Classifies one value as gone, none, small, large or other and stores the code. The cell must be
// Unknown beforehand, since `others` goes up without a look at the old code, and the column must
// already reach this key, as wholeColumn ensures.
std::uint8_t Table::fillWhole(WholeColumn& column, std::int64_t pk, std::size_t attr) const {
    auto i = rowIndex(pk);
    std::optional<std::int64_t> n;
    std::uint8_t code = WholeColumn::Other;
    if (!row(pk)) {
        code = WholeColumn::Gone;
    } else if (const Value& v = attrs(pk)[attr]; const bool* b = v.boolean()) {
        n = *b ? 1 : 0;
    } else if (const std::int64_t* whole = v.integer()) {
        n = *whole;
    } else if (v.isNone()) {
        code = WholeColumn::None;
    }
    // Booleans come here as 1 and 0, so they share their codes with whole numbers. The number
    // itself is stored as well, which is the only place a `Large` one can be read from.
    if (n) {
        code = WholeColumn::isSmall(*n) ? WholeColumn::smallCode(*n) : std::uint8_t{WholeColumn::Large};
        column.wholes[i] = *n;
    }
    column.codes[i] = code;
    if (code == WholeColumn::Other) ++column.others;
    return code;
}

void Table::completeWholes(WholeColumn& column, std::size_t attr) const {
    if (column.complete) return;
    column.extremesKnown = false;
    // Starts at 1 because key 0 stands for no object. Only unknown cells are filled, so after a
    // small commit this recomputes just what dropKeys reset.
    for (std::size_t i = 1; i < column.codes.size(); ++i)
        if (column.codes[i] == WholeColumn::Unknown) fillWhole(column, static_cast<std::int64_t>(i), attr);
    column.complete = true;
}

// Fills ahead of time what the const readers would otherwise fill on first use: whole columns,
// case and lower keys of named attributes, to-one targets and the indexes of large sets. Fold keys
// and case ranks are not among them and still come on demand.
void Table::prepareCaches(const EntityDescription& entity) const {
    const auto& attributes = entity.attributes();
    for (std::size_t a = 0; a < attributes.size() && a < attrCount; ++a)
        if (attributes[a].type == AttributeType::Boolean || attributes[a].type == AttributeType::Integer)
            completeWholes(wholeColumn(a), a);
    for (std::size_t a = 0; a < attributes.size() && a < attrCount; ++a) {
        if (!attributes[a].named) continue;
        for (std::size_t pk = 1; pk < rows.size(); ++pk) {
            if (!rows[pk]) continue;
            caseKeyOf(*this, static_cast<std::int64_t>(pk), a);
            lowerKeyOf(*this, static_cast<std::int64_t>(pk), a);
        }
    }
    const auto& relationships = entity.relationships();
    for (std::size_t r = 0; r < relationships.size(); ++r) {
        if (relationships[r].toMany) {
            for (const auto& row : rows)
                if (row && r < row->rels.size()) row->rels[r].contains(0);  // builds the index of a large set
        } else {
            for (std::size_t pk = 1; pk < rows.size(); ++pk)
                if (rows[pk]) committedOne(static_cast<std::int64_t>(pk), r);
        }
    }
}

// Finds the keys holding the highest and lowest number and the first key without a value; 0 means
// there is none. For keys 1 to 5 with 5, none, 9, 5, 9 it gives highest 3, lowest 1 and none 2.
void Table::completeExtremes(WholeColumn& column, std::size_t attr) const {
    completeWholes(column, attr);
    if (column.extremesKnown) return;
    column.highestKey = column.lowestKey = column.noneKey = 0;
    std::int64_t high = 0, low = 0;
    for (std::size_t i = 1; i < column.codes.size(); ++i) {
        const std::uint8_t code = column.codes[i];
        const auto key = static_cast<std::int64_t>(i);
        if (code == WholeColumn::None) {
            if (!column.noneKey) column.noneKey = key;
        } else if (WholeColumn::isNumber(code)) {
            const std::int64_t n = column.number(i);
            // The strict comparison keeps the smallest key among equal values. Testing the key for
            // 0 first lets the first number in whatever its sign, so the starting value of `high`
            // plays no part.
            if (!column.highestKey || n > high) column.highestKey = key, high = n;
            if (!column.lowestKey || n < low) column.lowestKey = key, low = n;
        }
    }
    column.extremesKnown = true;
}

// Null means this context has no pending value and the search must go on further down. That
// differs from a pending value that is itself none, which is returned like any other.
const Value* Overlay::attr(std::size_t index) const {
    for (const auto& [i, v] : attrs)
        if (i == index) return &v;
    return nullptr;
}
void Overlay::setAttr(std::size_t index, Value v) {
    for (auto& [i, old] : attrs)
        if (i == index) {
            old = std::move(v);
            return;
        }
    attrs.emplace_back(index, std::move(v));
}
// A link whose pk is 0 is a real answer here: this context has cleared the relationship. Only null
// sends the reader on to the parent.
const Link* Overlay::one(std::size_t rel) const {
    for (const auto& [r, l] : toOne)
        if (r == rel) return &l;
    return nullptr;
}
void Overlay::setOne(std::size_t rel, Link link) {
    for (auto& [r, l] : toOne)
        if (r == rel) {
            l = link;
            return;
        }
    toOne.emplace_back(rel, link);
}
const ToManyDelta* Overlay::delta(std::size_t rel) const {
    for (const auto& [r, d] : toMany)
        if (r == rel) return &d;
    return nullptr;
}
// Makes an empty delta on first use, so only writers call it; readers use delta, which leaves the
// overlay as it is.
ToManyDelta& Overlay::deltaFor(std::size_t rel) {
    for (auto& [r, d] : toMany)
        if (r == rel) return d;
    toMany.emplace_back(rel, ToManyDelta{});
    return toMany.back().second;
}

StoreCore::StoreCore() = default;
StoreCore::~StoreCore() = default;

// ---- text keys ----

namespace {
// Shared by the three kinds of text key. The folded text is worked out once per object and
// attribute and kept until dropKeys resets it. The object must have a row. The returned pointer
// leads into the cache, so it does not outlast a growing table.
template <class Fold>
const std::string* keyOf(const Table& t, std::vector<KeyColumn>& columns, std::int64_t pk, std::size_t attr,
                         Fold fold) {
    if (columns.size() < t.attrCount) columns.resize(t.attrCount);
    KeyColumn& col = columns[attr];
    // Sized to every committed key at once, so no later call of the same fetch moves the strings.
    if (col.cells.size() < t.rows.size()) col.cells.resize(t.rows.size());
    KeyColumn::Cell& cell = col.cells[rowIndex(pk)];
    if (cell.state == KeyColumn::Unknown) {
        const std::string* text = t.attrs(pk)[attr].text();
        // A value that is not text is remembered as NoText, so it is not looked at again. Callers
        // get null for it, which keeps it apart from an empty text.
        cell.key = text ? fold(*text) : std::string();
        cell.state = text ? KeyColumn::Text : KeyColumn::NoText;
    }
    return cell.state == KeyColumn::Text ? &cell.key : nullptr;
}
}  // namespace

const std::string* caseKeyOf(const Table& t, std::int64_t pk, std::size_t attr) {
    return keyOf(t, t.caseKeys, pk, attr, [](const std::string& s) { return plat::text::caseInsensitiveKey(s); });
}

const std::string* foldKeyOf(const Table& t, std::int64_t pk, std::size_t attr) {
    return keyOf(t, t.foldKeys, pk, attr, [](const std::string& s) { return plat::text::foldForComparison(s); });
}

// 0 means no rank: the value is not text, its key was dropped, or it has not been ranked since.
// Two ranks can stand in for comparing keys only when neither is 0.
std::uint32_t caseRankOf(const Table& t, std::int64_t pk, std::size_t attr) {
    if (attr >= t.caseKeys.size()) return 0;
    const KeyColumn& col = t.caseKeys[attr];
    const auto i = rowIndex(pk);
    return i < col.cells.size() && col.cells[i].state == KeyColumn::Text ? col.cells[i].rank : 0;
}

// Gives equal keys equal ranks, starting at 1: "ann", "bob", "bob", "cy" become 1, 2, 2, 3.
// Comparing two ranks then gives the same order as comparing the keys.
void rankCaseKeys(const Table& t, std::size_t attr) {
    std::vector<std::uint32_t> order;
    for (std::size_t pk = 1; pk < t.rows.size(); ++pk)
        if (t.rows[pk] && caseKeyOf(t, static_cast<std::int64_t>(pk), attr))
            order.push_back(static_cast<std::uint32_t>(pk));
    // Taken only after the loop, because the first caseKeyOf call may resize caseKeys and would
    // leave an earlier reference dangling.
    KeyColumn& col = t.caseKeys[attr];
    auto& cells = col.cells;
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return cells[a].key < cells[b].key; });
    std::uint32_t rank = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i == 0 || cells[order[i - 1]].key != cells[order[i]].key) ++rank;
        cells[order[i]].rank = rank;
    }
    col.unranked = 0;
}

// Not a plain query: each call adds `sorted` to a running total, so call it once per sort. With
// 1000 rows, sorts of 200, 200 and 100 items answer false, false, true. rankCaseKeys sets the
// total back to zero.
bool rankingPaysOff(const Table& t, std::size_t attr, std::size_t sorted) {
    if (t.caseKeys.size() <= attr) return false;
    KeyColumn& col = t.caseKeys[attr];
    col.unranked += sorted;
    // A ranking sorts every key once: worth it when text sorts of about half as many items came first.
    return col.unranked >= t.rows.size() / 2;
}

// Normalises after lowercasing, so a letter written as one code point and the same letter written
// with a combining mark give the same key.
const std::string* lowerKeyOf(const Table& t, std::int64_t pk, std::size_t attr) {
    return keyOf(t, t.lowerKeys, pk, attr,
                 [](const std::string& s) { return plat::text::toNFC(plat::text::lowercased(s)); });
}

// ---- reads ----

// Every write of pending state goes through touchOverlay, eraseOverlay or clearOverlays, and every
// write of committed state through applyToRows: each counts the store's changes up.
Overlay& touchOverlay(ContextImpl& c, const ObjectKey& k) {
    c.store->changes.fetch_add(1, std::memory_order_release);
    auto [ov, fresh] = c.overlays.tryEmplace(k);
    // overlayCounts must agree with the table, entity by entity, because findOverlay trusts a zero
    // and skips the lookup. Only a new overlay counts; touching an existing one must not.
    if (fresh) {
        auto e = k.entity;
        if (c.overlayCounts.size() <= e) c.overlayCounts.resize(e + 1);
        ++c.overlayCounts[e];
    }
    return *ov;
}

void eraseOverlay(ContextImpl& c, const ObjectKey& k) {
    c.store->changes.fetch_add(1, std::memory_order_release);
    // Counts down only when something was erased. The key may have had no overlay, and the count
    // would then no longer match.
    if (c.overlays.erase(k)) --c.overlayCounts[k.entity];
}

void clearOverlays(ContextImpl& c) {
    if (c.store) c.store->changes.fetch_add(1, std::memory_order_release);
    c.overlays.clear();
    std::fill(c.overlayCounts.begin(), c.overlayCounts.end(), 0);
}

// True when a context in the chain holds any overlay for the entity, even a mere attribute change.
// Readers use it to learn cheaply whether the committed rows alone settle the matter.
bool chainTouches(const ContextImpl& c, std::size_t entity) {
    auto e = entity;
    for (const ContextImpl* x = &c; x; x = x->parentImpl)
        if (!x->overlays.empty() && e < x->overlayCounts.size() && x->overlayCounts[e] != 0) return true;
    return false;
}

const Overlay* findOverlay(const ContextImpl& c, const ObjectKey& k) {
    // Most reads are of entities without pending changes: skip the map for them.
    auto e = k.entity;
    if (c.overlays.empty() || e >= c.overlayCounts.size() || c.overlayCounts[e] == 0) return nullptr;
    return c.overlays.find(k);
}

// The nearest context with an opinion decides. An overlay with only edits has none, so the walk
// goes on to the parent and at last to the rows.
bool exists(const ContextImpl& c, const ObjectKey& k) {
    for (const ContextImpl* x = &c; x; x = x->parentImpl) {
        if (const Overlay* ov = findOverlay(*x, k)) {
            // Tested before `inserted`, since an object made and deleted in the same context
            // carries both flags and must count as gone.
            if (ov->deleted) return false;
            if (ov->inserted) return true;
        }
    }
    return c.store->tables[k.entity].row(k.pk) != nullptr;
}

// Returns a pointer to the value where it lies, in an overlay, in the rows or in kEmptyValue, so
// use it before the next write. Only a committed value comes with its table and key.
AttrRef readAttr(const ContextImpl& c, const ObjectKey& k, std::size_t attr) {
    for (const ContextImpl* x = &c; x; x = x->parentImpl) {
        if (const Overlay* ov = findOverlay(*x, k)) {
            // Comes before the deleted test: deleteObject stores all the last values in the
            // overlay, so they can still be read in the context that deleted the object.
            if (const Value* v = ov->attr(attr)) return {v, nullptr, 0};
            if (ov->inserted || ov->deleted) return {&kEmptyValue, nullptr, 0};
        }
    }
    const Table& t = c.store->tables[k.entity];
    if (t.row(k.pk)) return {&t.attrs(k.pk)[attr], &t, k.pk};
    return {&kEmptyValue, nullptr, 0};
}

namespace {
// The to-one link as the chain starting at `start` sees it (start null: committed state only).
Link rawToOne(const StoreCore& s, const ContextImpl* start, const ObjectKey& k, std::size_t rel) {
    for (const ContextImpl* x = start; x; x = x->parentImpl) {
        if (const Overlay* ov = findOverlay(*x, k)) {
            // A stored link counts even when its pk is 0. Going on to the parent then would bring
            // a cleared link back.
            if (const Link* l = ov->one(rel)) return *l;
            if (ov->inserted || ov->deleted) return {};
        }
    }
    if (const Row* row = s.tables[k.entity].row(k.pk)) {
        const RelSlot& slot = row->rels[rel];
        return {slot.one, slot.stamp};
    }
    return {};
}

// Membership as the chain starting at `start` sees it, without checking that the member exists.
bool rawHas(const StoreCore& s, const ContextImpl* start, const ObjectKey& k, std::size_t rel, std::int64_t member) {
    for (const ContextImpl* x = start; x; x = x->parentImpl) {
        if (const Overlay* ov = findOverlay(*x, k)) {
            if (ov->deleted) return false;
            if (const ToManyDelta* d = ov->delta(rel)) {
                // `added` has to be asked first. A member that was removed and then added again is
                // in both sets, because deltaAdd does not take it out of `removed`.
                if (d->added.count(member)) return true;
                if (d->removed.count(member)) return false;
            }
            // The object began in this context, so nothing further down can know its members.
            if (ov->inserted) return false;
        }
    }
    const Row* row = s.tables[k.entity].row(k.pk);
    return row && row->rels[rel].contains(member);
}
}  // namespace

std::int64_t readToOne(const ContextImpl& c, const ObjectKey& k, std::size_t rel) {
    Link l = rawToOne(*c.store, &c, k, rel);
    if (l.pk == 0) return 0;
    const auto& r = relOf(*c.store, k.entity, rel);
    // A pending link can name an object that has since been deleted. Such a link reads as 0 here,
    // while rawToOne still reports it for the writers.
    return exists(c, {r.destinationIndex, l.pk}) ? l.pk : 0;
}

std::vector<Link> readToMany(const ContextImpl& c, const ObjectKey& k, std::size_t rel) {
    const ContextImpl* chain[16];
    int n = 0;
    for (const ContextImpl* x = &c; x && n < 16; x = x->parentImpl) chain[n++] = x;
    std::vector<Link> out;
    if (const Row* row = c.store->tables[k.entity].row(k.pk)) out = row->rels[rel].many;
    bool changed = false;
    // Runs from the outermost context in to `c`, so each nearer one overrides the ones before. Say
    // the rows hold 1 at stamp 10 and 2 at 11, and a child removed 1 and added it again at 30: the
    // result is 2, then 1.
    for (int i = n - 1; i >= 0; --i) {
        const Overlay* ov = findOverlay(*chain[i], k);
        if (!ov) continue;
        if (ov->deleted) return {};
        if (ov->inserted) out.clear();
        if (const ToManyDelta* d = ov->delta(rel)) {
            // One pass: what left, and what joined again (it gets its new place below).
            if (!d->removed.empty() || !d->added.empty())
                out.erase(std::remove_if(out.begin(), out.end(),
                                         [&](const Link& l) { return d->removed.count(l.pk) || d->added.count(l.pk); }),
                          out.end());
            for (const auto& [pk, stamp] : d->added) out.push_back({pk, stamp});
            changed = true;
        }
    }
    if (changed) std::sort(out.begin(), out.end(), [](const Link& a, const Link& b) { return a.stamp < b.stamp; });
    // Committed links only ever point at committed rows, which the context sees unless pending changes
    // of the members' entity deleted them; a pending link may point at an object that is gone.
    if (std::size_t dest = relOf(*c.store, k.entity, rel).destinationIndex; changed || chainTouches(c, dest)) {
        out.erase(std::remove_if(out.begin(), out.end(),
                                 [&](const Link& l) {
                                     return !exists(c, {dest, l.pk});
                                 }),
                  out.end());
    }
    return out;
}

bool toManyHas(const ContextImpl& c, const ObjectKey& k, std::size_t rel, std::int64_t member) {
    // Membership first, then existence: a link may still be recorded for a member that this
    // context no longer sees.
    if (!rawHas(*c.store, &c, k, rel, member)) return false;
    return exists(c, {relOf(*c.store, k.entity, rel).destinationIndex, member});
}

namespace {
// The registry slot of the object, made when it is empty; the slot stays empty for an entity
// without a class.
const ObjectPtr& slotOf(ContextImpl& c, std::vector<ObjectPtr>& list, const ObjectKey& k) {
    auto i = rowIndex(k.pk);
    if (i >= list.size()) list.resize(std::max(i + 1, list.size() * 2));
    if (!list[i]) {
        const EntityDescription& e = c.store->model->entity(k.entity);
        ObjectPtr o = e.make();
        if (!o) return list[i];
        // The description pointer shares ownership with the whole model, so an instance keeps the
        // model alive for as long as it holds it.
        Access::bind(*o, c.self.lock(), std::shared_ptr<const EntityDescription>(c.store->model, &e), k.pk,
                     c.store->identifier);
        list[i] = std::move(o);
    }
    return list[i];
}
}  // namespace

ObjectPtr instance(ContextImpl& c, const ObjectKey& k) { return slotOf(c, c.registry[k.entity], k); }

// Takes instances that exist straight from the registry and makes the others, in the order of
// `keys`. An entity without a class yields no instance, so `out` may gain fewer entries than there
// are keys.
void appendInstances(ContextImpl& c, std::size_t entity, const std::vector<std::int64_t>& keys,
                     std::vector<ObjectPtr>& out) {
    out.reserve(out.size() + keys.size());
    std::vector<ObjectPtr>& list = c.registry[entity];
    for (std::int64_t pk : keys) {
        const auto i = rowIndex(pk);
        const ObjectPtr& o = i < list.size() && list[i] ? list[i] : slotOf(c, list, {entity, pk});
        if (o) out.push_back(o);
    }
}

// ---- writes ----

namespace {
Overlay& touch(ContextImpl& c, const ObjectKey& k) { return touchOverlay(c, k); }

// Writes one side only; the caller sees to the other. A member already in the set keeps its old
// stamp and therefore its place.
void deltaAdd(ContextImpl& c, const ObjectKey& owner, std::size_t rel, std::int64_t member, std::uint64_t stamp) {
    if (!exists(c, owner)) return;
    if (rawHas(*c.store, &c, owner, rel, member)) return;
    touch(c, owner).deltaFor(rel).added[member] = stamp;
}

void deltaRemove(ContextImpl& c, const ObjectKey& owner, std::size_t rel, std::int64_t member) {
    if (!exists(c, owner)) return;
    if (!rawHas(*c.store, &c, owner, rel, member)) return;
    ToManyDelta& d = touch(c, owner).deltaFor(rel);
    d.added.erase(member);
    const Overlay* own = findOverlay(c, owner);
    // The removal is recorded only if the parent's view still holds the member. If this context
    // added 7 and now drops it, erasing the pending entry is enough; if 7 is committed, `removed`
    // must hold it or it would show through again.
    if (!own->inserted && rawHas(*c.store, c.parentImpl, owner, rel, member)) d.removed.insert(member);
}
}  // namespace

bool setAttr(ContextImpl& c, const ObjectKey& k, std::size_t attr, const Value& v) {
    if (!exists(c, k)) return false;
    // Setting an equal value creates no overlay, so the object is not reported as changed. The
    // answer is still true; false means that the object is gone.
    if (*readAttr(c, k, attr).value == v) return true;
    touch(c, k).setAttr(attr, v);
    return true;
}

// Moves a to-one link and keeps the inverse sets of the old and the new target in step. A target
// that does not exist is treated as 0 and clears the link.
void setToOne(ContextImpl& c, const ObjectKey& k, std::size_t rel, std::int64_t target, std::uint64_t stamp) {
    if (!exists(c, k)) return;
    const auto& r = relOf(*c.store, k.entity, rel);
    if (target && !exists(c, {r.destinationIndex, target})) target = 0;
    // The raw link, not the existence-checked one: letting go of a just deleted target must be recorded.
    std::int64_t old = rawToOne(*c.store, &c, k, rel).pk;
    // Pointing at the same target again keeps the old stamp, so the object holds its place in the
    // target's set.
    if (old == target) return;
    // 0 asks for a fresh stamp. pushToParent passes the child's stamp instead, so the order made
    // in the child carries over.
    if (stamp == 0) stamp = c.store->nextStamp++;
    touch(c, k).setOne(rel, {target, stamp});
    if (old) deltaRemove(c, {r.destinationIndex, old}, r.inverseIndex, k.pk);
    if (target) deltaAdd(c, {r.destinationIndex, target}, r.inverseIndex, k.pk, stamp);
}

void addLink(ContextImpl& c, const ObjectKey& k, std::size_t rel, std::int64_t target, std::uint64_t stamp) {
    const auto& r = relOf(*c.store, k.entity, rel);
    if (!exists(c, k) || !exists(c, {r.destinationIndex, target})) return;
    // Here the set is only the mirror of the member's to-one link. Going through setToOne also
    // takes the member out of its previous owner's set, which adding to this set alone would not
    // do.
    if (inverseIsToOne(*c.store, r)) {
        setToOne(c, {r.destinationIndex, target}, r.inverseIndex, k.pk, stamp);
        return;
    }
    if (rawHas(*c.store, &c, k, rel, target)) return;
    // Drawn once, so both ends of the link carry the same stamp.
    if (stamp == 0) stamp = c.store->nextStamp++;
    deltaAdd(c, k, rel, target, stamp);
    deltaAdd(c, {r.destinationIndex, target}, r.inverseIndex, k.pk, stamp);
}

void removeLink(ContextImpl& c, const ObjectKey& k, std::size_t rel, std::int64_t target) {
    const auto& r = relOf(*c.store, k.entity, rel);
    if (inverseIsToOne(*c.store, r)) {
        // Without this check, removing an object that is not a member would cut the link it has to
        // another owner.
        if (readToOne(c, {r.destinationIndex, target}, r.inverseIndex) == k.pk)
            setToOne(c, {r.destinationIndex, target}, r.inverseIndex, 0, 0);
        return;
    }
    deltaRemove(c, k, rel, target);
    deltaRemove(c, {r.destinationIndex, target}, r.inverseIndex, k.pk);
}

ObjectKey insertNew(ContextImpl& c, std::size_t entity) {
    Table& t = c.store->tables[entity];
    // The key comes from the shared table, not from the context, so it needs no change when the
    // object moves to the parent or into the rows. An object that is never saved leaves a gap.
    ObjectKey k{entity, t.nextKey++};
    Overlay& ov = touch(c, k);
    ov.inserted = true;
    const auto& attrs = c.store->model->entity(entity).attributes();
    ov.attrs.reserve(attrs.size());
    // Every attribute gets an entry, in index order. takeChanges relies on this when it sizes a
    // tombstone by the number of entries.
    for (std::size_t i = 0; i < attrs.size(); ++i) ov.attrs.emplace_back(i, attrs[i].defaultValue);
    // A new object mostly gets its to-one links next: room for them at once.
    std::size_t toOne = 0;
    for (const auto& r : c.store->model->entity(entity).relationships()) toOne += r.toMany ? 0 : 1;
    ov.toOne.reserve(toOne);
    c.inserted[entity].insert(k.pk);
    return k;
}

// Records the last values, marks the object deleted, has linked objects let go of it and then
// follows the cascade rules. An object already gone is left alone, which also ends a cascade that
// runs in a circle.
void deleteObject(ContextImpl& c, const ObjectKey& k) {
    if (!exists(c, k)) return;
    const StoreCore& s = *c.store;
    const EntityDescription& e = s.model->entity(k.entity);
    // Values and targets are gathered before the overlay changes. Once it is marked deleted,
    // reading the object's links gives nothing and there would be no one left to notify.
    std::vector<Value> values;
    values.reserve(e.attributes().size());
    for (std::size_t i = 0; i < e.attributes().size(); ++i) values.push_back(*readAttr(c, k, i).value);
    std::vector<std::vector<std::int64_t>> targets(e.relationships().size());
    for (std::size_t r = 0; r < e.relationships().size(); ++r) {
        if (e.relationships()[r].toMany) {
            for (const Link& l : readToMany(c, k, r)) targets[r].push_back(l.pk);
        } else if (std::int64_t t = readToOne(c, k, r)) {
            targets[r].push_back(t);
        }
    }

    Overlay& ov = touch(c, k);
    ov.deleted = true;
    ov.attrs.clear();
    for (std::size_t i = 0; i < values.size(); ++i) ov.attrs.emplace_back(i, std::move(values[i]));
    ov.toOne.clear();
    ov.toMany.clear();

    // Nullify: the other side lets go of this object.
    for (std::size_t r = 0; r < targets.size(); ++r) {
        const auto& rd = e.relationships()[r];
        bool invToOne = inverseIsToOne(s, rd);
        for (std::int64_t t : targets[r]) {
            ObjectKey other{rd.destinationIndex, t};
            if (invToOne) {
                // Needs the raw link. The object is already marked deleted, so readToOne would
                // answer 0 and the other side would keep pointing at it.
                if (rawToOne(s, &c, other, rd.inverseIndex).pk == k.pk) setToOne(c, other, rd.inverseIndex, 0, 0);
            } else {
                deltaRemove(c, other, rd.inverseIndex, k.pk);
            }
        }
    }
    // A separate pass, so all links of this object are undone before another object is deleted.
    // The targets come from the list made earlier, since the links themselves are cleared.
    for (std::size_t r = 0; r < targets.size(); ++r) {
        const auto& rd = e.relationships()[r];
        if (rd.deleteRule != DeleteRule::Cascade) continue;
        for (std::int64_t t : targets[r]) deleteObject(c, {rd.destinationIndex, t});
    }
}

// ---- moving changes up ----

PendingOrder overlayOrder(ContextImpl& c) {
    // The table keeps its overlays in the order they were made.
    PendingOrder out;
    out.reserve(c.overlays.size());
    c.overlays.forEach([&](const ObjectKey& k, Overlay& ov) { out.push_back({k, &ov}); });
    return out;
}

// Replays the child's changes as writes to the parent, in phases: new objects, then values and
// to-one links, then to-many sets, then deletions. New objects must come first, because setToOne
// turns a target the parent does not know into no link.
void pushToParent(ContextImpl& c, const PendingOrder& order) {
    ContextImpl& p = *c.parentImpl;
    const StoreCore& s = *c.store;
    for (const Pending& item : order) {
        const ObjectKey& k = item.key;
        Overlay& ov = *item.overlay;
        // An object made and deleted in the child is skipped here and in the later phases, so the
        // parent never hears of it.
        if (!ov.inserted || ov.deleted) continue;
        Overlay& po = touch(p, k);
        po.inserted = true;
        // Handed over, not copied: the caller forgets the child's changes next.
        po.attrs = std::move(ov.attrs);
        po.toOne.reserve(ov.toOne.size());
        p.inserted[k.entity].insert(k.pk);
    }
    for (const Pending& item : order) {
        const ObjectKey& k = item.key;
        const Overlay& ov = *item.overlay;
        // The parent may have deleted the object in the meantime; its deletion then wins over the
        // child's edits.
        if (ov.deleted || !exists(p, k)) continue;
        if (!ov.inserted)
            for (const auto& [i, v] : ov.attrs) setAttr(p, k, i, v);
        for (const auto& [rel, link] : ov.toOne) setToOne(p, k, rel, link.pk, link.stamp);
    }
    for (const Pending& item : order) {
        const ObjectKey& k = item.key;
        const Overlay& ov = *item.overlay;
        if (ov.deleted || !exists(p, k)) continue;
        const EntityDescription& e = s.model->entity(k.entity);
        for (const auto& [rel, d] : ov.toMany) {
            const auto& rd = e.relationships()[rel];
            // The delta is kept on both ends of a many-to-many link, so it is replayed from the
            // primary end alone. Other sets follow from the to-one links set above.
            if (!rd.primary) continue;
            // Removals go first. A member that was removed and added again is in both lists, and
            // the other order would drop it.
            for (std::int64_t m : d.removed) removeLink(p, k, rel, m);
            std::vector<Link> added;
            for (const auto& [m, stamp] : d.added) added.push_back({m, stamp});
            std::sort(added.begin(), added.end(), [](const Link& a, const Link& b) { return a.stamp < b.stamp; });
            for (const Link& l : added) addLink(p, k, rel, l.pk, l.stamp);
        }
    }
    for (const Pending& item : order) {
        const ObjectKey& k = item.key;
        const Overlay& ov = *item.overlay;
        // Runs the deletion afresh in the parent, so links and cascades are settled against what
        // the parent sees and not just the child's view.
        if (ov.deleted && !ov.inserted) deleteObject(p, k);
    }
}

namespace {

// The phases of writing a commit into the committed rows, each a named step of applyToRows. Values
// are copied on this thread, not handed over: the texts were made on whatever thread filled the
// context, and one the rows keep for good pins that thread's freed memory around it (a large
// import's worker kept about 150 MB resident that way). The caller forgets the changes next.
class RowWriter {
public:
    explicit RowWriter(StoreCore& s) : s_(s) {}

    // Room for the commit's highest new key of each table at once: growing row by row would move
    // every value of the table at each doubling.
    void reserveRows(const PendingOrder& order) {
        std::vector<std::int64_t> highest(s_.tables.size(), 0);
        for (const Pending& p : order)
            if (p.key.entity < highest.size()) highest[p.key.entity] = std::max(highest[p.key.entity], p.key.pk);
        for (std::size_t e = 0; e < highest.size(); ++e)
            if (highest[e] > 0) table(e).reserveRow(highest[e]);
    }

    // A new object's row, with its values and room for its links.
    void insertRow(const ObjectKey& k, Overlay& ov) {
        const EntityDescription& e = s_.model->entity(k.entity);
        auto row = std::make_unique<Row>();
        row->rels.resize(e.relationships().size());
        Table& t = table(k.entity);
        // Must come before attrs is asked for the values, since growing the table may move them.
        // The links are left empty here; updateRow writes them once every new object has its row.
        t.reserveRow(k.pk);
        Value* values = t.attrs(k.pk);
        for (auto& [i, v] : ov.attrs) values[i] = std::as_const(v);  // copied, see above
        t.rows[rowIndex(k.pk)] = std::move(row);
        // The caches may have recorded this key as gone or without a link before the row existed.
        t.dropKeys(k.pk);
    }

    // A kept object's changed values (a new one has its own already) and its links, each linked
    // object's inverse side with them.
    void updateRow(const ObjectKey& k, Overlay& ov) {
        Row* row = table(k.entity).row(k.pk);
        if (!row) return;
        const EntityDescription& e = s_.model->entity(k.entity);
        if (!ov.inserted) writeValues(k, ov);
        writeToOneLinks(k, *row, e, ov);
        writeToManyLinks(k, *row, e, ov);
    }

    // A deleted object's row: every object linked to it lets go of it, then the row and its values go.
    void removeRow(const ObjectKey& k) {
        Table& t = table(k.entity);
        Row* row = t.row(k.pk);
        if (!row) return;
        const EntityDescription& e = s_.model->entity(k.entity);
        // Done while the row still exists, since its link lists tell which objects have to let go.
        for (std::size_t r = 0; r < e.relationships().size(); ++r) releaseLinks(k, e.relationships()[r], row->rels[r]);
        t.rows[rowIndex(k.pk)].reset();
        // The cells belong to the table, not to the row, so resetting the row does not clear them.
        // Filling them releases the old texts.
        std::fill(t.attrs(k.pk), t.attrs(k.pk) + t.attrCount, Value());
        t.dropKeys(k.pk);
    }

private:
    Table& table(std::size_t e) { return s_.tables[e]; }

    void writeValues(const ObjectKey& k, Overlay& ov) {
        for (auto& [i, v] : ov.attrs) {
            table(k.entity).attrs(k.pk)[i] = std::as_const(v);  // copied, see above
            table(k.entity).dropKeys(k.pk, i);
        }
    }

    // Each changed to-one link: the old target lets go, the new one (if it has a row) holds the object.
    void writeToOneLinks(const ObjectKey& k, Row& row, const EntityDescription& e, const Overlay& ov) {
        for (const auto& [rel, link] : ov.toOne) {
            const auto& rd = e.relationships()[rel];
            RelSlot& slot = row.rels[rel];
            if (slot.one)
                if (Row* old = table(rd.destinationIndex).row(slot.one)) old->rels[rd.inverseIndex].eraseLink(k.pk);
            Row* target = link.pk ? table(rd.destinationIndex).row(link.pk) : nullptr;
            // A target without a row, such as one deleted before it was ever saved, is stored as
            // no link.
            slot.one = target ? link.pk : 0;
            slot.stamp = target ? link.stamp : 0;
            table(k.entity).dropOne(k.pk, rel);
            if (target) target->rels[rd.inverseIndex].insertLink({k.pk, link.stamp});
        }
    }

    // Each primary to-many set: members removed, then members added in stamp order (those with a row).
    void writeToManyLinks(const ObjectKey& k, Row& row, const EntityDescription& e, const Overlay& ov) {
        for (const auto& [rel, d] : ov.toMany) {
            const auto& rd = e.relationships()[rel];
            if (!rd.primary) continue;
            RelSlot& slot = row.rels[rel];
            // Both ends are updated together, and before the additions, so a member found in both
            // lists ends up linked at its new stamp.
            for (std::int64_t m : d.removed) {
                slot.eraseLink(m);
                if (Row* other = table(rd.destinationIndex).row(m)) other->rels[rd.inverseIndex].eraseLink(k.pk);
            }
            std::vector<Link> added;
            added.reserve(d.added.size());
            for (const auto& [m, stamp] : d.added) added.push_back({m, stamp});
            std::sort(added.begin(), added.end(), [](const Link& a, const Link& b) { return a.stamp < b.stamp; });
            for (const Link& l : added) {
                Row* other = table(rd.destinationIndex).row(l.pk);
                if (!other) continue;
                slot.insertLink(l);
                other->rels[rd.inverseIndex].insertLink({k.pk, l.stamp});
            }
        }
    }

    // The objects the deleted object's relationship `rd` holds (`slot`) let go of it.
    void releaseLinks(const ObjectKey& k, const RelationshipDescription& rd, const RelSlot& slot) {
        Table& other = table(rd.destinationIndex);
        const bool invToOne = inverseIsToOne(s_, rd);
        auto letGo = [&](std::int64_t pk) {
            Row* o = other.row(pk);
            if (!o) return;
            RelSlot& back = o->rels[rd.inverseIndex];
            if (invToOne) {
                // The member may have moved to another owner in the same commit, whose link was
                // written before this. Only a link that still points at the deleted object is
                // cleared.
                if (back.one == k.pk) {
                    back.one = 0;
                    back.stamp = 0;
                    other.dropOne(pk, rd.inverseIndex);
                }
            } else {
                back.eraseLink(k.pk);
            }
        };
        if (rd.toMany)
            for (const Link& l : slot.many) letGo(l.pk);
        else if (slot.one)
            letGo(slot.one);
    }

    StoreCore& s_;
};

}  // namespace

void applyToRows(StoreCore& s, ContextImpl& root, const PendingOrder& order) {
    s.changes.fetch_add(1, std::memory_order_release);
    RowWriter rows(s);
    // 1. Room for every new row at once.
    rows.reserveRows(order);
    // 2. The new objects' rows, so that every link below finds its target.
    for (const Pending& item : order)
        if (item.overlay->inserted && !item.overlay->deleted) rows.insertRow(item.key, *item.overlay);
    // 3. The kept objects' values and links, in the order the changes were made.
    for (const Pending& item : order)
        if (!item.overlay->deleted) rows.updateRow(item.key, *item.overlay);
    // 4. The deleted objects' rows, and every link to them.
    for (const Pending& item : order)
        if (item.overlay->deleted && !item.overlay->inserted) rows.removeRow(item.key);
    checkLinksBothWays(s, order);
}

// Every link a commit leaves on the objects it changed is held from both ends: a one-sided link reads
// differently from each end, and the file keeps whichever side is saved.
void checkLinksBothWays(StoreCore& s, const PendingOrder& order) {
    for (const Pending& item : order) {
        const ObjectKey& k = item.key;
        const Overlay& ov = *item.overlay;
        if (ov.deleted) continue;
        const Row* row = s.tables[k.entity].row(k.pk);
        if (!row) continue;
        const EntityDescription& e = s.model->entity(k.entity);
        for (std::size_t r = 0; r < e.relationships().size(); ++r) {
            const auto& rd = e.relationships()[r];
            if (rd.toMany || !row->rels[r].one || inverseIsToOne(s, rd)) continue;
            const Row* target = s.tables[rd.destinationIndex].row(row->rels[r].one);
            KIT_ASSERT(target && target->rels[rd.inverseIndex].contains(k.pk),
                       "a to-one link's target holds the object in its inverse set");
        }
        for (const auto& [rel, d] : ov.toMany) {
            const auto& rd = e.relationships()[rel];
            const bool oneBack = inverseIsToOne(s, rd);
            // Lets two cases through: a primary set whose inverse is a set, and a non-primary set
            // whose inverse is to-one. A non-primary set facing another set is left to its primary
            // end.
            if (rd.primary == oneBack) continue;  // a primary set with a to-one inverse is not kept
            for (const auto& [m, stamp] : d.added) {
                const Row* other = s.tables[rd.destinationIndex].row(m);
                if (!other || !row->rels[rel].contains(m)) continue;  // gone, or let go again
                KIT_ASSERT(
                    oneBack ? other->rels[rd.inverseIndex].one == k.pk : other->rels[rd.inverseIndex].contains(k.pk),
                    "a member added to a set links back to the set's owner");
            }
        }
    }
}

// Sorts the changed objects into inserted, updated and deleted. With `clear` it also saves the
// last values of deleted objects and empties the context, after which `order` points at overlays
// that are gone; without it the pending changes stay.
ChangeSet takeChanges(ContextImpl& c, const PendingOrder& order, bool clear) {
    ChangeSet out;
    for (const Pending& item : order) {
        const ObjectKey& k = item.key;
        Overlay& ov = *item.overlay;
        if (ov.inserted && ov.deleted) {
            if (clear) {
                // Never left this context; an instance that exists keeps its last values.
                auto& list = c.registry[k.entity];
                // Looks in the registry directly, because instance would create an object merely
                // to mark it as gone.
                if (rowIndex(k.pk) < list.size() && list[rowIndex(k.pk)]) {
                    auto& tomb = Access::tombstone(*list[rowIndex(k.pk)]);
                    if (!tomb) {
                        tomb = std::make_unique<std::vector<Value>>(ov.attrs.size());
                        for (auto& [i, v] : ov.attrs) (*tomb)[i] = v;
                    }
                }
            }
            continue;
        }
        // Makes the instance if nobody had asked for it yet. Entities without a class yield none
        // and so do not appear in the result.
        ObjectPtr o = instance(c, k);
        if (!o) continue;
        if (ov.deleted) {
            if (clear) {
                auto& tomb = Access::tombstone(*o);
                if (!tomb) {
                    // Copied now, because clearOverlays below destroys the overlay holding them.
                    // Its entries cover every attribute, so their number is the right size and
                    // each index fits.
                    tomb = std::make_unique<std::vector<Value>>(ov.attrs.size());
                    for (auto& [i, v] : ov.attrs) (*tomb)[i] = v;
                }
            }
            out.deleted.push_back(std::move(o));
        } else if (ov.inserted) {
            out.inserted.push_back(std::move(o));
        } else {
            out.updated.push_back(std::move(o));
        }
    }
    if (clear) {
        clearOverlays(c);
        for (auto& set : c.inserted) set.clear();
    }
    return out;
}

}  // namespace plat::store::detail
