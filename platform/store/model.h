#pragma once
// The object model, declared in code: entities with typed optional attributes and relationships
// that name their inverse. A model is built once, finished (which resolves and checks every
// inverse) and then shared read-only by the stores that use it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/store/value.h"

namespace plat::store {

class ManagedObject;

// Entities, and the attributes and relationships of each, are numbered from 0 in the order they
// are declared; kNoIndex stands for none.
inline constexpr std::size_t kNoIndex = static_cast<std::size_t>(-1);

enum class DeleteRule { Nullify, Cascade };

struct AttributeDescription {
    std::string name;
    AttributeType type = AttributeType::Text;
    Value defaultValue;  // what a newly inserted object reads; absent unless given
    // A name that lists sort and search by: the store works out the sort and search forms of its
    // saved values when it opens, so the first list after opening costs what later ones do.
    bool named = false;
};

struct RelationshipDescription {
    std::string name;
    std::string destination;  // entity name
    bool toMany = false;
    std::string inverse;  // name of the inverse relationship on the destination
    DeleteRule deleteRule = DeleteRule::Nullify;

    // Filled in by Model::finish().
    std::size_t destinationIndex = kNoIndex;
    std::size_t inverseIndex = kNoIndex;
    // For a many-to-many pair, exactly one side is primary: its links are written, the other
    // side follows.
    bool primary = false;
};

class EntityDescription {
public:
    using Factory = std::function<std::shared_ptr<ManagedObject>()>;

    EntityDescription(std::string name, Factory factory);

    // Declaration order is the index order the typed accessors use; each call returns the index.
    std::size_t addAttribute(std::string name, AttributeType type, Value defaultValue = {});
    std::size_t addRelationship(std::string name, std::string destination, bool toMany, std::string inverse,
                                DeleteRule rule = DeleteRule::Nullify);
    // Marks a text attribute as a name (AttributeDescription::named).
    void markNamed(std::size_t attribute);

    const std::string& name() const { return name_; }
    std::size_t index() const { return index_; }
    const std::vector<AttributeDescription>& attributes() const { return attributes_; }
    const std::vector<RelationshipDescription>& relationships() const { return relationships_; }
    // kNoIndex when there is no such attribute / relationship.
    std::size_t attributeIndex(std::string_view name) const;
    std::size_t relationshipIndex(std::string_view name) const;

    std::shared_ptr<ManagedObject> make() const;

private:
    friend class Model;
    std::string name_;
    Factory factory_;
    std::size_t index_ = kNoIndex;
    std::vector<AttributeDescription> attributes_;
    std::vector<RelationshipDescription> relationships_;
};

class Model {
public:
    // `version` is the schema version recorded in the store; raise it when attributes are added.
    Model(std::string name, int version);

    EntityDescription& addEntity(std::string name, EntityDescription::Factory factory = {});

    // Resolves destinations and inverses. Returns false with a message when the model is
    // inconsistent (unknown entity, missing or mismatched inverse, one-to-one pair).
    bool finish(std::string* error = nullptr);
    bool finished() const { return finished_; }

    const std::string& name() const { return name_; }
    int version() const { return version_; }
    std::size_t entityCount() const { return entities_.size(); }
    const EntityDescription* entity(std::string_view name) const;
    const EntityDescription& entity(std::size_t index) const { return *entities_[index]; }

private:
    std::string name_;
    int version_;
    bool finished_ = false;
    std::vector<std::unique_ptr<EntityDescription>> entities_;
};

}  // namespace plat::store
