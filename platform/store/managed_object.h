#pragma once
// A stored object as one context sees it. Objects are handed out as std::shared_ptr and stay safe
// to use after they were deleted or their store was closed: reads then give absent values (a
// deleted object keeps the values it had when it was deleted) and writes are ignored.
// An object belongs to one context; use it on that context's thread or inside its perform blocks.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/store/model.h"
#include "platform/store/value.h"

namespace plat::store {

class Context;
class EntityDescription;
class ManagedObject;
using ObjectPtr = std::shared_ptr<ManagedObject>;

// Permanent from insert on and never reused, also across restarts.
struct ObjectID {
    std::string storeIdentifier;
    std::string entityName;
    std::int64_t key = 0;

    // "x-kitlist-store://<store identifier>/<entity>/p<key>"
    std::string uriRepresentation() const;
    bool operator==(const ObjectID& other) const {
        return key == other.key && entityName == other.entityName && storeIdentifier == other.storeIdentifier;
    }
    bool operator!=(const ObjectID& other) const { return !(*this == other); }
};

inline constexpr const char* kObjectURIScheme = "x-kitlist-store";

namespace detail {
struct Access;
struct ContextImpl;
struct Table;
}  // namespace detail

class MemberFilter;

// Read-only access to one stored object's attribute values without making an object of it, as the
// context sees them. Given only for the duration of one call (ManagedObject::selectToMany,
// AttributeView::visitToMany), under the store's lock: a reference or text it returns stays valid until
// the view moves on, and a key until the next key asked of the view.
class AttributeView {
public:
    const Value& value(std::size_t attribute) const { return values_ ? values_[attribute] : pendingValue(attribute); }
    const std::string* text(std::size_t attribute) const { return value(attribute).text(); }
    // The member's key (ObjectID::key), the same in every context.
    std::int64_t key() const { return key_; }
    // A Boolean (as 0 or 1) or integer value; none for an absent value or one of another kind.
    std::optional<std::int64_t> whole(std::size_t attribute) const;
    // plat::text::caseInsensitiveKey of a text value; none for a value that is no text. The store
    // keeps the keys of saved values.
    std::optional<std::string_view> caseInsensitiveKey(std::size_t attribute) const;
    // plat::text::lowercased (root locale) of a text value, composed (NFC); kept like the above.
    std::optional<std::string_view> lowercasedKey(std::size_t attribute) const;
    // Relationships, as the view's context sees them (`owner` and `object` are compared as stored
    // objects, whatever context they live in):
    // whether the member's to-one `relationship` leads to `object`;
    bool leadsTo(std::size_t relationship, const ManagedObject& object) const;
    // the key (ObjectID::key) of the object the member's to-one `relationship` leads to, 0 for none;
    std::int64_t toOneKey(std::size_t relationship) const;
    // whether the member is among the members of `owner`'s to-many `relationship`;
    bool isMemberOf(const ManagedObject& owner, std::size_t relationship) const;
    // shows `visit` a view of each member of the member's to-many `relationship`, in the relationship's
    // order, until it returns false. The same rules hold for those views.
    void visitToMany(std::size_t relationship, const MemberFilter& visit) const;

private:
    friend struct detail::Access;
    AttributeView() = default;
    const Value& pendingValue(std::size_t attribute) const;
    template <class Key, class Make>
    std::optional<std::string_view> pendingKey(std::size_t attribute, Key kept, Make make) const;

    const detail::ContextImpl* context_ = nullptr;
    const detail::Table* table_ = nullptr;  // the members' saved rows
    std::size_t entity_ = kNoIndex;
    std::int64_t key_ = 0;
    const Value* values_ = nullptr;  // the saved row, when no context of the chain changed the entity
    mutable std::string scratch_;
};

// A filter of ManagedObject::selectToMany (or a visitor of AttributeView::visitToMany): refers to a
// callable bool(const AttributeView&) without owning or copying it, so it is only good for the call it
// is passed to.
class MemberFilter {
public:
    template <class F, std::enable_if_t<!std::is_same_v<std::decay_t<F>, MemberFilter>, int> = 0>
    MemberFilter(F&& filter)  // NOLINT: implicit on purpose, as for a std::function
        : object_(const_cast<void*>(static_cast<const void*>(&filter))),
          call_([](void* object, const AttributeView& member) -> bool {
              return (*static_cast<std::remove_reference_t<F>*>(object))(member);
          }) {}
    bool operator()(const AttributeView& member) const { return call_(object_, member); }

private:
    void* object_;
    bool (*call_)(void*, const AttributeView&);
};

// What a filter of ManagedObject::selectToMany reads of the members: their values only, or also their
// relationships (AttributeView::leadsTo, isMemberOf, visitToMany). For the latter the members'
// relationship slots are fetched from memory a few members ahead, which would only cost the others.
enum class MemberReads { values, valuesAndLinks };

class ManagedObject {
public:
    virtual ~ManagedObject();
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

    const EntityDescription& entity() const { return *entity_; }
    const std::string& entityName() const;
    ObjectID objectID() const;
    std::string uriRepresentation() const { return objectID().uriRepresentation(); }
    // The same stored object, whatever context the two instances live in.
    bool isSameObject(const ManagedObject& other) const;
    // The owning context; none once the store was cleaned up.
    std::shared_ptr<Context> context() const { return context_.lock(); }

    // Deleted in this context (pending), or no longer in the store this context sees.
    bool isDeleted() const;
    // Inserted into this context and not yet saved from it.
    bool isInserted() const;
    // Has pending changes in this context.
    bool isUpdated() const;

    // Access by name, for generic code. Unknown names read as absent and are not written
    // (the setters then return false, as they do for a value of the wrong type).
    Value valueForKey(std::string_view attribute) const;
    bool setValueForKey(std::string_view attribute, const Value& value);
    ObjectPtr objectForKey(std::string_view toOneRelationship) const;
    bool setObjectForKey(std::string_view toOneRelationship, const ObjectPtr& object);
    // Members of a to-many relationship, in the order they joined it.
    std::vector<ObjectPtr> objectsForKey(std::string_view toManyRelationship) const;
    bool addObjectForKey(std::string_view toManyRelationship, const ObjectPtr& object);
    bool removeObjectForKey(std::string_view toManyRelationship, const ObjectPtr& object);

    // The members of a to-many relationship (an index of the entity's relationships) that `keep`
    // accepts, in the relationship's order, read under one lock without making an object of the
    // others: `keep` sees each member's values and must not change the store. One entry per accepted
    // member (a null one only for an entity without a class). Public for code that sums over many
    // objects; it reads nothing the typed accessors don't.
    std::vector<ObjectPtr> selectToMany(std::size_t relationship, const MemberFilter& keep,
                                        MemberReads reads = MemberReads::values) const;
    template <class T>
    std::vector<std::shared_ptr<T>> selectToManyAs(std::size_t relationship, const MemberFilter& keep,
                                                   MemberReads reads = MemberReads::values) const {
        std::vector<ObjectPtr> all = selectToMany(relationship, keep, reads);
        std::vector<std::shared_ptr<T>> out;
        out.reserve(all.size());
        for (auto& o : all) out.push_back(std::static_pointer_cast<T>(std::move(o)));
        return out;
    }

protected:
    ManagedObject();

    Value attributeValue(std::size_t index) const;
    void setAttributeValue(std::size_t index, const Value& value);

    std::optional<std::string> textAttribute(std::size_t index) const;
    std::optional<std::int64_t> integerAttribute(std::size_t index) const;
    std::optional<double> realAttribute(std::size_t index) const;
    std::optional<bool> booleanAttribute(std::size_t index) const;
    std::optional<Date> dateAttribute(std::size_t index) const;
    std::optional<Data> dataAttribute(std::size_t index) const;
    template <class T>
    void setOptional(std::size_t index, const std::optional<T>& value) {
        setAttributeValue(index, value ? Value(*value) : Value());
    }

    // Setting either side of a relationship updates the inverse at once.
    ObjectPtr toOne(std::size_t relationship) const;
    void setToOne(std::size_t relationship, const ObjectPtr& object);
    std::vector<ObjectPtr> toMany(std::size_t relationship) const;
    std::size_t toManyCount(std::size_t relationship) const;
    bool toManyContains(std::size_t relationship, const ManagedObject* object) const;
    void addToMany(std::size_t relationship, const ObjectPtr& object);
    void removeToMany(std::size_t relationship, const ObjectPtr& object);

    template <class T>
    std::shared_ptr<T> toOneAs(std::size_t relationship) const {
        return std::static_pointer_cast<T>(toOne(relationship));
    }
    template <class T>
    std::vector<std::shared_ptr<T>> toManyAs(std::size_t relationship) const {
        std::vector<ObjectPtr> all = toMany(relationship);
        std::vector<std::shared_ptr<T>> out;
        out.reserve(all.size());
        for (auto& o : all) out.push_back(std::static_pointer_cast<T>(std::move(o)));
        return out;
    }

private:
    friend struct detail::Access;
    std::weak_ptr<Context> context_;
    std::shared_ptr<const EntityDescription> entity_;  // keeps the model alive
    std::int64_t key_ = 0;
    std::shared_ptr<const std::string> storeId_;
    // The values an object had when its deletion was saved; reads use them from then on.
    std::unique_ptr<std::vector<Value>> tombstone_;
};

}  // namespace plat::store
