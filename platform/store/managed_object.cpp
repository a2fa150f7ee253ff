/*
 * Reads and changes one stored object's attributes and relationships, by index or by name. Calls
 * on an object that need the store first lock it through lockFor, then work on the state its
 * context sees, pending changes included; if the context is gone they return an empty result or do
 * nothing. An object with a tombstone answers attribute reads from that copy and has no links. The
 * calls by name check the name and kind, then hand over to the calls by index. AttributeView reads
 * one member at a time without creating an object for it; it takes no lock itself, so it relies on
 * its caller's, as in selectToMany.
 */
#include "platform/store/managed_object.h"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "platform/runtime/log.h"
#include "platform/store/context.h"
#include "platform/store/context_impl.h"
#include "platform/store/graph.h"
#include "platform/text/text.h"

namespace plat::store {

using detail::Access;
using detail::ContextImpl;
using detail::ObjectKey;

namespace {

// The owning context, locked for the duration of one call; empty when the context or its store is gone.
struct Locked {
    std::shared_ptr<Context> context;
    ContextImpl* impl = nullptr;
    // Declared last and so destroyed first: the mutex is released before the context reference,
    // which may be the last one, goes away. The mutex is recursive, so a filter running under it
    // can call other objects of the store on the same thread.
    std::unique_lock<std::recursive_mutex> lock;
    explicit operator bool() const { return impl != nullptr; }
};

// Each failed step returns an empty Locked, so callers need a single test before they touch impl.
Locked lockFor(const ManagedObject& o, const std::weak_ptr<Context>& weak) {
    Locked l;
    auto c = weak.lock();
    if (!c) return l;
    ContextImpl& impl = Access::impl(*c);
    if (!impl.store) return l;
    std::unique_lock lock(impl.store->mutex);
    // Asked only once the mutex is held. If the answer is no, the local lock releases it on
    // return.
    if (!impl.usable()) return l;
    l.context = std::move(c);
    l.impl = &impl;
    l.lock = std::move(lock);
    return l;
}

// Comparing the shared pointers settles the common case cheaply; the texts are compared only when
// the pointers differ. An object without a store identifier belongs to no store.
bool sameStore(const ContextImpl& c, const ManagedObject& other) {
    const auto& id = Access::storeId(other);
    return id && (id == c.store->identifier || *id == *c.store->identifier);
}

}  // namespace

// The key follows a "p": key 12 of entity Note in store S gives a URI that ends in
// "://S/Note/p12".
std::string ObjectID::uriRepresentation() const {
    return fmt::format("{}://{}/{}/p{}", kObjectURIScheme, storeIdentifier, entityName, key);
}

ManagedObject::ManagedObject() = default;
ManagedObject::~ManagedObject() = default;

// Needs entity_ to be set; objectID() copes without it.
const std::string& ManagedObject::entityName() const { return entity_->name(); }

// A missing store or entity leaves its part of the identifier empty.
ObjectID ManagedObject::objectID() const {
    return ObjectID{storeId_ ? *storeId_ : std::string(), entity_ ? entity_->name() : std::string(), key_};
}

// Compares key, entity name and store identifier instead of addresses, so two instances of one
// stored object match. It takes no lock. An object without an entity or store identifier matches
// nothing, not even itself.
bool ManagedObject::isSameObject(const ManagedObject& other) const {
    return key_ == other.key_ && entity_ && other.entity_ && entity_->name() == other.entity_->name() && storeId_ &&
           other.storeId_ && *storeId_ == *other.storeId_;
}

// Without a tombstone the context decides. If the context is gone the answer is false, as nothing
// can be looked up.
bool ManagedObject::isDeleted() const {
    if (tombstone_) return true;
    Locked l = lockFor(*this, context_);
    return l && !detail::exists(*l.impl, Access::key(*this));
}

// True from the pending insert on, whatever is edited afterwards; deleting the object ends it.
bool ManagedObject::isInserted() const {
    Locked l = lockFor(*this, context_);
    if (!l) return false;
    const detail::Overlay* ov = detail::findOverlay(*l.impl, Access::key(*this));
    return ov && ov->inserted && !ov->deleted;
}

// Inserted objects are left out, so an object is never both inserted and updated.
bool ManagedObject::isUpdated() const {
    Locked l = lockFor(*this, context_);
    if (!l) return false;
    const detail::Overlay* ov = detail::findOverlay(*l.impl, Access::key(*this));
    return ov && !ov->inserted && !ov->deleted;
}

// Returns a copy because the value read belongs to the store, and the lock ends with this call.
// The index is not checked here; valueForKey() resolves names to valid ones.
Value ManagedObject::attributeValue(std::size_t index) const {
    if (tombstone_) return (*tombstone_)[index];
    Locked l = lockFor(*this, context_);
    if (!l) return {};
    return *detail::readAttr(*l.impl, Access::key(*this), index).value;
}

void ManagedObject::setAttributeValue(std::size_t index, const Value& value) {
    if (tombstone_) return;
    Locked l = lockFor(*this, context_);
    if (!l) return;
    const auto& a = entity_->attributes()[index];
    // A value of the wrong type is logged and dropped, leaving the attribute as it was.
    if (!value.fits(a.type)) {
        APPLOG_ERROR("store: {}.{} cannot hold {}", entity_->name(), a.name, value.debugText());
        return;
    }
    detail::setAttr(*l.impl, Access::key(*this), index, value);
}

// The typed readers share one pattern: nullopt stands for no value, another type or a lost context
// alike. The local Value has to stay alive until its content is copied, since text() points into
// it.
std::optional<std::string> ManagedObject::textAttribute(std::size_t index) const {
    Value v = attributeValue(index);
    if (auto t = v.text()) return *t;
    return std::nullopt;
}
std::optional<std::int64_t> ManagedObject::integerAttribute(std::size_t index) const {
    Value v = attributeValue(index);
    if (auto i = v.integer()) return *i;
    return std::nullopt;
}
std::optional<double> ManagedObject::realAttribute(std::size_t index) const {
    Value v = attributeValue(index);
    if (auto r = v.real()) return *r;
    return std::nullopt;
}
std::optional<bool> ManagedObject::booleanAttribute(std::size_t index) const {
    Value v = attributeValue(index);
    if (auto b = v.boolean()) return *b;
    return std::nullopt;
}
std::optional<Date> ManagedObject::dateAttribute(std::size_t index) const {
    Value v = attributeValue(index);
    if (auto d = v.date()) return *d;
    return std::nullopt;
}
std::optional<Data> ManagedObject::dataAttribute(std::size_t index) const {
    Value v = attributeValue(index);
    if (auto d = v.data()) return *d;
    return std::nullopt;
}

ObjectPtr ManagedObject::toOne(std::size_t relationship) const {
    if (tombstone_) return nullptr;
    Locked l = lockFor(*this, context_);
    if (!l) return nullptr;
    std::int64_t pk = detail::readToOne(*l.impl, Access::key(*this), relationship);
    // Key 0 means that nothing is linked.
    if (!pk) return nullptr;
    const auto& rd = entity_->relationships()[relationship];
    return detail::instance(*l.impl, {rd.destinationIndex, pk});
}

namespace {
// Checks the store before the entity, because an entity index says something only within one
// store's model. The link setters use it, and each refusal is logged.
bool acceptable(const ContextImpl& c, const RelationshipDescription& rd, const ManagedObject& other) {
    if (!sameStore(c, other)) {
        APPLOG_ERROR("store: {} cannot take an object of another store", rd.name);
        return false;
    }
    if (Access::key(other).entity != rd.destinationIndex) {
        APPLOG_ERROR("store: {} cannot hold a {}", rd.name, other.entityName());
        return false;
    }
    return true;
}
}  // namespace

// A null object clears the link: it skips both checks and is written as key 0.
void ManagedObject::setToOne(std::size_t relationship, const ObjectPtr& object) {
    if (tombstone_) return;
    Locked l = lockFor(*this, context_);
    if (!l) return;
    const auto& rd = entity_->relationships()[relationship];
    if (object && !acceptable(*l.impl, rd, *object)) return;
    std::int64_t target = object ? Access::key(*object).pk : 0;
    if (object && !detail::exists(*l.impl, Access::key(*object))) return;  // a deleted object cannot be linked
    detail::setToOne(*l.impl, Access::key(*this), relationship, target, 0);
}

std::vector<ObjectPtr> ManagedObject::toMany(std::size_t relationship) const {
    if (tombstone_) return {};
    Locked l = lockFor(*this, context_);
    if (!l) return {};
    const auto& rd = entity_->relationships()[relationship];
    std::vector<ObjectPtr> out;
    // Links for which no instance comes back are left out, so the result can be shorter than
    // toManyCount().
    for (const detail::Link& link : detail::readToMany(*l.impl, Access::key(*this), relationship))
        if (ObjectPtr o = detail::instance(*l.impl, {rd.destinationIndex, link.pk})) out.push_back(std::move(o));
    return out;
}

namespace {
// The members of an object's to-many relationship as the context sees them, and where to read their values.
class ToManyMembers {
public:
    // Picks the cheapest source that is still right. Pending changes of the members' entity: links
    // and values both come through the context. Changes of the owner's entity only: links through
    // the context, values from saved rows. Neither: links_ points at the saved row's own list and
    // nothing is copied. An owner without a row keeps the empty pending_ list.
    ToManyMembers(const ContextImpl& c, const ObjectKey& owner, std::size_t relationship)
        : dest_(c.store->model->entity(owner.entity).relationships()[relationship].destinationIndex),
          table_(c.store->tables[dest_]),
          // Without pending changes of the members' entity, the members' values are those of their saved
          // rows; without any of either entity, the saved links are the members, in their order.
          savedValues_(!detail::chainTouches(c, dest_)),
          view_(Access::view(c, dest_)) {
        if (!savedValues_ || detail::chainTouches(c, owner.entity)) {
            pending_ = detail::readToMany(c, owner, relationship);
        } else if (const detail::Row* row = c.store->tables[owner.entity].row(owner.pk)) {
            links_ = &row->rels[relationship].many;
        }
    }
    // links_ may point at this object's own pending_; a copy would point into the original.
    ToManyMembers(const ToManyMembers&) = delete;
    ToManyMembers& operator=(const ToManyMembers&) = delete;

    std::size_t entity() const { return dest_; }
    const std::vector<detail::Link>& links() const { return *links_; }
    // The view moved to the member.
    const AttributeView& view(const detail::Link& member) {
        // Null values tell the view to read through the context. One view serves all members, so
        // the returned reference shows this member only until the next call.
        Access::moveTo(view_, member.pk, savedValues_ ? table_.attrs(member.pk) : nullptr);
        return view_;
    }

private:
    // Initialised in this order: table_, savedValues_ and view_ are all built from dest_, so it
    // must stay first.
    std::size_t dest_;
    const detail::Table& table_;
    bool savedValues_;
    AttributeView view_;
    std::vector<detail::Link> pending_;
    const std::vector<detail::Link>* links_ = &pending_;
};
}  // namespace

// The filter runs with the store locked and sees a view; an object is made only for a member it
// keeps. Members come back in the order of the links.
std::vector<ObjectPtr> ManagedObject::selectToMany(std::size_t relationship, const MemberFilter& keep,
                                                   MemberReads reads) const {
    if (tombstone_) return {};
    Locked l = lockFor(*this, context_);
    if (!l) return {};
    ContextImpl& c = *l.impl;
    ToManyMembers members(c, Access::key(*this), relationship);
    std::vector<ObjectPtr> out;
    const std::vector<detail::Link>& links = members.links();
    // A guess at the number of hits: 5 links reserve 5 places, 10,000 links reserve 64, and the
    // vector grows if more are kept.
    out.reserve(std::min<std::size_t>(links.size(), 64));
    const detail::Table& table = c.store->tables[members.entity()];
    const bool ahead = reads == MemberReads::valuesAndLinks;
    // The two distances work together. At i = 10 the row of member 18 is requested and the slots
    // of member 14 are walked, whose row was requested at i = 6. Both tests keep the look-ahead
    // inside the list.
    for (std::size_t i = 0; i < links.size(); ++i) {
        // The saved rows of members a few places ahead, then their relationship slots, are asked of the
        // memory early: a filter that follows the members' links would otherwise wait for each in turn.
        if (ahead && i + 8 < links.size()) __builtin_prefetch(table.row(links[i + 8].pk));
        if (ahead && i + 4 < links.size())
            if (const detail::Row* row = table.row(links[i + 4].pk))
                for (const detail::RelSlot& slot : row->rels) __builtin_prefetch(&slot.many);
        if (keep(members.view(links[i]))) out.push_back(detail::instance(c, {members.entity(), links[i].pk}));
    }
    return out;
}

namespace {
// Null for an index out of range, so views can be asked about relationships their entity lacks.
// The entity index itself must be valid.
const RelationshipDescription* relationshipOf(const ContextImpl& c, std::size_t entity, std::size_t relationship) {
    const auto& all = c.store->model->entity(entity).relationships();
    return relationship < all.size() ? &all[relationship] : nullptr;
}
}  // namespace

// Stops as soon as the visitor returns false, and does nothing for a to-one relationship. The
// members get a view of their own, so this view stays on its object and visits can be nested.
void AttributeView::visitToMany(std::size_t relationship, const MemberFilter& visit) const {
    const RelationshipDescription* rd = relationshipOf(*context_, entity_, relationship);
    if (!rd || !rd->toMany) return;
    ToManyMembers members(*context_, {entity_, key_}, relationship);
    for (const detail::Link& link : members.links())
        if (!visit(members.view(link))) return;
}

bool AttributeView::isMemberOf(const ManagedObject& owner, std::size_t relationship) const {
    const ContextImpl& c = *context_;
    const ObjectKey k = Access::key(owner);
    // An owner without an entity has to be turned away before its index is used to look up the
    // model.
    if (k.entity == kNoIndex || Access::tombstone(owner) || !sameStore(c, owner)) return false;
    const RelationshipDescription* rd = relationshipOf(c, k.entity, relationship);
    return rd && rd->toMany && rd->destinationIndex == entity_ && detail::toManyHas(c, k, relationship, key_);
}

bool AttributeView::leadsTo(std::size_t relationship, const ManagedObject& object) const {
    const ContextImpl& c = *context_;
    const RelationshipDescription* rd = relationshipOf(c, entity_, relationship);
    const ObjectKey target = Access::key(object);
    // Key 0 is refused because an empty link also reads as 0; otherwise an unlinked object would
    // seem to lead to such a target.
    if (!rd || rd->toMany || target.entity != rd->destinationIndex || target.pk == 0 || !sameStore(c, object))
        return false;
    // A saved row of an entity without pending changes has its saved links; the target must still exist.
    if (values_) return table_->committedOne(key_, relationship) == target.pk && detail::exists(c, target);
    return detail::readToOne(c, {entity_, key_}, relationship) == target.pk;
}

std::int64_t AttributeView::toOneKey(std::size_t relationship) const {
    const ContextImpl& c = *context_;
    const RelationshipDescription* rd = relationshipOf(c, entity_, relationship);
    if (!rd || rd->toMany) return 0;
    if (values_) {
        const std::int64_t target = table_->committedOne(key_, relationship);
        // This entity has no pending changes, but the target's entity may. If a saved link holds
        // 12 and object 12 has been deleted since, the result is 0.
        return target && detail::exists(c, {rd->destinationIndex, target}) ? target : 0;
    }
    return detail::readToOne(c, {entity_, key_}, relationship);
}

// The reference points at the value where it is held, so nothing is copied.
const Value& AttributeView::pendingValue(std::size_t attribute) const {
    return *detail::readAttr(*context_, {entity_, key_}, attribute).value;
}

std::optional<std::int64_t> AttributeView::whole(std::size_t attribute) const {
    if (values_) {
        // A saved row: the dense column is likelier in the cache than the row.
        const detail::Table& table = *table_;
        detail::WholeColumn& column = table.wholeColumn(attribute);
        // The code tells whether this row holds a number at all; the column is read only if it
        // does.
        if (!detail::WholeColumn::isNumber(table.wholeCode(column, key_, attribute))) return std::nullopt;
        return column.number(detail::rowIndex(key_));
    }
    const Value& v = pendingValue(attribute);
    // Booleans count as whole numbers, true as 1 and false as 0. A value that is neither a Boolean
    // nor an integer gives nullopt.
    if (const bool* b = v.boolean()) return *b ? 1 : 0;
    if (const std::int64_t* i = v.integer()) return *i;
    return std::nullopt;
}

// Finds the key in one of three places: the table of a saved row, the table that readAttr names,
// or, for a pending text, a key made on the spot. Kept out of line so that the short path in its
// callers stays small.
template <class Key, class Make>
[[gnu::noinline]] std::optional<std::string_view> AttributeView::pendingKey(std::size_t attribute, Key kept,
                                                                            Make make) const {
    const std::string* found = nullptr;
    if (values_) {
        found = kept(*table_, key_, attribute);
    } else if (detail::AttrRef a = detail::readAttr(*context_, {entity_, key_}, attribute); a.table) {
        found = kept(*a.table, a.pk, attribute);
    } else if (const std::string* text = a.value->text()) {
        // Overwrites the last key made here, so a returned key of a pending text holds only until
        // this view makes another. Copy it before asking for a second one.
        scratch_ = make(*text);
        found = &scratch_;
    }
    if (!found) return std::nullopt;
    return std::string_view(*found);
}

// The keys of saved rows are mostly known already: that path makes no call.
std::optional<std::string_view> AttributeView::caseInsensitiveKey(std::size_t attribute) const {
    // Two answers are told apart: true with a null key means the row is known to have none, while
    // false means the key is not known yet and pendingKey must find it.
    if (const std::string* known = nullptr; values_ && detail::knownKey(table_->caseKeys, key_, attribute, known)) {
        if (!known) return std::nullopt;
        return std::string_view(*known);
    }
    return pendingKey(attribute, detail::caseKeyOf,
                      [](const std::string& t) { return plat::text::caseInsensitiveKey(t); });
}

std::optional<std::string_view> AttributeView::lowercasedKey(std::size_t attribute) const {
    if (const std::string* known = nullptr; values_ && detail::knownKey(table_->lowerKeys, key_, attribute, known)) {
        if (!known) return std::nullopt;
        return std::string_view(*known);
    }
    // Composed after lowercasing, so a letter and its accent end up as one character: "E" plus a
    // combining acute becomes "e" plus the acute, then "é".
    return pendingKey(attribute, detail::lowerKeyOf,
                      [](const std::string& t) { return plat::text::toNFC(plat::text::lowercased(t)); });
}

// Builds the whole member list to count it, and counts links without creating objects.
std::size_t ManagedObject::toManyCount(std::size_t relationship) const {
    if (tombstone_) return 0;
    Locked l = lockFor(*this, context_);
    if (!l) return 0;
    return detail::readToMany(*l.impl, Access::key(*this), relationship).size();
}

bool ManagedObject::toManyContains(std::size_t relationship, const ManagedObject* object) const {
    if (tombstone_ || !object) return false;
    Locked l = lockFor(*this, context_);
    if (!l) return false;
    const auto& rd = entity_->relationships()[relationship];
    // An object of another store or entity is simply not a member; unlike in the setters, nothing
    // is logged.
    if (!sameStore(*l.impl, *object) || Access::key(*object).entity != rd.destinationIndex) return false;
    return detail::toManyHas(*l.impl, Access::key(*this), relationship, Access::key(*object).pk);
}

void ManagedObject::addToMany(std::size_t relationship, const ObjectPtr& object) {
    if (tombstone_ || !object) return;
    Locked l = lockFor(*this, context_);
    if (!l) return;
    const auto& rd = entity_->relationships()[relationship];
    // From here on only the key is passed, which identifies the member because its store and
    // entity have been matched.
    if (!acceptable(*l.impl, rd, *object)) return;
    detail::addLink(*l.impl, Access::key(*this), relationship, Access::key(*object).pk, 0);
}

void ManagedObject::removeToMany(std::size_t relationship, const ObjectPtr& object) {
    if (tombstone_ || !object) return;
    Locked l = lockFor(*this, context_);
    if (!l) return;
    const auto& rd = entity_->relationships()[relationship];
    // The same match matters for removal: a bare key from another entity or store could name an
    // unrelated member.
    if (!acceptable(*l.impl, rd, *object)) return;
    detail::removeLink(*l.impl, Access::key(*this), relationship, Access::key(*object).pk);
}

Value ManagedObject::valueForKey(std::string_view attribute) const {
    std::size_t i = entity_ ? entity_->attributeIndex(attribute) : kNoIndex;
    // An unknown name gives the same empty Value as an attribute that holds nothing.
    return i == kNoIndex ? Value() : attributeValue(i);
}

bool ManagedObject::setValueForKey(std::string_view attribute, const Value& value) {
    std::size_t i = entity_ ? entity_->attributeIndex(attribute) : kNoIndex;
    // A value that does not fit is reported through the result, before setAttributeValue() would
    // log it.
    if (i == kNoIndex || !value.fits(entity_->attributes()[i].type)) return false;
    setAttributeValue(i, value);
    return true;
}

ObjectPtr ManagedObject::objectForKey(std::string_view toOneRelationship) const {
    std::size_t r = entity_ ? entity_->relationshipIndex(toOneRelationship) : kNoIndex;
    // The kind is checked here because toOne() takes the index as it is.
    if (r == kNoIndex || entity_->relationships()[r].toMany) return nullptr;
    return toOne(r);
}

bool ManagedObject::setObjectForKey(std::string_view toOneRelationship, const ObjectPtr& object) {
    std::size_t r = entity_ ? entity_->relationshipIndex(toOneRelationship) : kNoIndex;
    if (r == kNoIndex) return false;
    const auto& rd = entity_->relationships()[r];
    // Null is allowed and clears the link. The entity is compared by name here; the store is
    // compared later, in setToOne().
    if (rd.toMany || (object && object->entityName() != rd.destination)) return false;
    setToOne(r, object);
    return true;
}

std::vector<ObjectPtr> ManagedObject::objectsForKey(std::string_view toManyRelationship) const {
    std::size_t r = entity_ ? entity_->relationshipIndex(toManyRelationship) : kNoIndex;
    // A to-one name gives an empty list, just as an unknown name does.
    if (r == kNoIndex || !entity_->relationships()[r].toMany) return {};
    return toMany(r);
}

// True means that the name, the kind of relationship and the entity matched. Whether the object
// comes from the same store is decided in addToMany(), which logs a refusal.
bool ManagedObject::addObjectForKey(std::string_view toManyRelationship, const ObjectPtr& object) {
    std::size_t r = entity_ ? entity_->relationshipIndex(toManyRelationship) : kNoIndex;
    if (r == kNoIndex || !object) return false;
    const auto& rd = entity_->relationships()[r];
    if (!rd.toMany || object->entityName() != rd.destination) return false;
    addToMany(r, object);
    return true;
}

// Needs an object, as addObjectForKey() does: null has no meaning for a member list. True does not
// tell whether the object was a member before.
bool ManagedObject::removeObjectForKey(std::string_view toManyRelationship, const ObjectPtr& object) {
    std::size_t r = entity_ ? entity_->relationshipIndex(toManyRelationship) : kNoIndex;
    if (r == kNoIndex || !object) return false;
    const auto& rd = entity_->relationships()[r];
    if (!rd.toMany || object->entityName() != rd.destination) return false;
    removeToMany(r, object);
    return true;
}

}  // namespace plat::store
