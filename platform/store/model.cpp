/*
 * Builds the description of a data model in two stages. First entities, attributes and
 * relationships are appended, each identified from then on by its position, while a relationship
 * holds its destination and inverse as plain names. Then Model::finish checks the whole model and
 * turns those names into indexes, so entities may refer to each other whatever order they were
 * added in. The indexes and the primary flag of a relationship mean nothing until finish has
 * returned true.
 */
#include "platform/store/model.h"

#include <set>

#include <fmt/format.h>

#include "platform/store/managed_object.h"

namespace plat::store {

EntityDescription::EntityDescription(std::string name, Factory factory)
    : name_(std::move(name)), factory_(std::move(factory)) {}

// Checks nothing: a duplicate name or a default that does not fit the type is accepted here and
// refused by Model::finish.
std::size_t EntityDescription::addAttribute(std::string name, AttributeType type, Value defaultValue) {
    attributes_.push_back({std::move(name), type, std::move(defaultValue)});
    return attributes_.size() - 1;
}

// An index out of range or an attribute that is not text is ignored silently.
void EntityDescription::markNamed(std::size_t attribute) {
    if (attribute < attributes_.size() && attributes_[attribute].type == AttributeType::Text)
        attributes_[attribute].named = true;
}

std::size_t EntityDescription::addRelationship(std::string name, std::string destination, bool toMany,
                                               std::string inverse, DeleteRule rule) {
    RelationshipDescription r;
    r.name = std::move(name);
    r.destination = std::move(destination);
    r.toMany = toMany;
    r.inverse = std::move(inverse);
    r.deleteRule = rule;
    relationships_.push_back(std::move(r));
    return relationships_.size() - 1;
}

std::size_t EntityDescription::attributeIndex(std::string_view name) const {
    for (std::size_t i = 0; i < attributes_.size(); ++i)
        if (attributes_[i].name == name) return i;
    return kNoIndex;
}

std::size_t EntityDescription::relationshipIndex(std::string_view name) const {
    for (std::size_t i = 0; i < relationships_.size(); ++i)
        if (relationships_[i].name == name) return i;
    return kNoIndex;
}

// Null without a factory, which finish refuses, so in a finished model a null can come only from
// the factory itself.
std::shared_ptr<ManagedObject> EntityDescription::make() const { return factory_ ? factory_() : nullptr; }

Model::Model(std::string name, int version) : name_(std::move(name)), version_(version) {}

EntityDescription& Model::addEntity(std::string name, EntityDescription::Factory factory) {
    // Held by pointer, so the reference returned below stays valid when later entities make the
    // vector grow.
    entities_.push_back(std::make_unique<EntityDescription>(std::move(name), std::move(factory)));
    entities_.back()->index_ = entities_.size() - 1;
    return *entities_.back();
}

const EntityDescription* Model::entity(std::string_view name) const {
    for (const auto& e : entities_)
        if (e->name() == name) return e.get();
    return nullptr;
}

// Stops at the first problem and writes `error`, which may be null, only then. A failure in the
// second pass can leave earlier relationships already resolved.
bool Model::finish(std::string* error) {
    auto fail = [&](std::string message) {
        if (error) *error = std::move(message);
        return false;
    };
    std::set<std::string> entityNames;
    for (auto& e : entities_) {
        if (e->name_.empty() || !entityNames.insert(e->name_).second)
            return fail(fmt::format("duplicate or empty entity name '{}'", e->name_));
        if (!e->factory_) return fail(fmt::format("entity {} has no factory", e->name_));
        // Column names must be unique within the entity's table.
        std::set<std::string> columns{"pk"};
        for (auto& a : e->attributes_)
            if (a.name.empty() || !columns.insert(a.name).second)
                return fail(fmt::format("{}: duplicate or reserved attribute name '{}'", e->name_, a.name));
        for (auto& r : e->relationships_) {
            // A relationship claims two names: "list" also takes "list_ord", so an attribute
            // called "list_ord" makes it fail.
            if (r.name.empty() || !columns.insert(r.name).second || !columns.insert(r.name + "_ord").second)
                return fail(fmt::format("{}: duplicate or reserved relationship name '{}'", e->name_, r.name));
        }
        for (auto& a : e->attributes_)
            if (!a.defaultValue.fits(a.type))
                return fail(fmt::format("{}.{}: default value of the wrong type", e->name_, a.name));
    }
    // A separate pass, because a destination may be declared later and the lookup by name relies
    // on names being unique.
    for (auto& e : entities_) {
        for (auto& r : e->relationships_) {
            const EntityDescription* dest = entity(r.destination);
            if (!dest) return fail(fmt::format("{}.{}: unknown destination {}", e->name_, r.name, r.destination));
            std::size_t inv = dest->relationshipIndex(r.inverse);
            if (inv == kNoIndex)
                return fail(fmt::format("{}.{}: no inverse {} on {}", e->name_, r.name, r.inverse, dest->name_));
            const RelationshipDescription& back = dest->relationships_[inv];
            // Both sides must name each other; otherwise updating one side could not find its
            // counterpart.
            if (back.destination != e->name_ || back.inverse != r.name)
                return fail(
                    fmt::format("{}.{}: inverse {}.{} does not point back", e->name_, r.name, dest->name_, back.name));
            if (!r.toMany && !back.toMany)
                return fail(fmt::format("{}.{}: one-to-one relationships are not supported", e->name_, r.name));
            r.destinationIndex = dest->index_;
            r.inverseIndex = inv;
        }
    }
    // The primary side of a many-to-many pair: the one met first in declaration order.
    for (auto& e : entities_) {
        for (std::size_t i = 0; i < e->relationships_.size(); ++i) {
            auto& r = e->relationships_[i];
            if (!r.toMany) continue;
            const auto& back = entities_[r.destinationIndex]->relationships_[r.inverseIndex];
            if (!back.toMany) continue;
            // Exactly one side of a pair of two different relationships wins: between entities 0
            // and 2 it is the one in 0, and within one entity, relationship 1 wins over 3.
            r.primary = e->index_ < r.destinationIndex || (e->index_ == r.destinationIndex && i < r.inverseIndex);
        }
    }
    finished_ = true;
    return true;
}

}  // namespace plat::store
