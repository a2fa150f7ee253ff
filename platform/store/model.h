#pragma once
// The object model, declared in code: entities with typed optional attributes and relationships
// that name their inverse. A model is built once, finished (which resolves and checks every
// inverse) and then shared read-only by the stores that use it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/store/value.h"

namespace plat::store {

class ManagedObject;

enum class DeleteRule { Nullify, Cascade };

struct AttributeDescription {
    std::string name;
    AttributeType type = AttributeType::Text;
    Value defaultValue;  // what a newly inserted object reads; absent unless given
};

struct RelationshipDescription {
    std::string name;
    std::string destination;  // entity name
    bool toMany = false;
    std::string inverse;      // name of the inverse relationship on the destination
    DeleteRule deleteRule = DeleteRule::Nullify;

    // Filled in by Model::finish().
    int destinationIndex = -1;
    int inverseIndex = -1;
    // For a many-to-many pair, exactly one side is primary: its links are written, the other
    // side follows.
    bool primary = false;
};

class EntityDescription {
public:
    using Factory = std::function<std::shared_ptr<ManagedObject>()>;

    EntityDescription(std::string name, Factory factory);

    // Declaration order is the index order the typed accessors use; each call returns the index.
    int addAttribute(std::string name, AttributeType type, Value defaultValue = {});
    int addRelationship(std::string name, std::string destination, bool toMany, std::string inverse,
                        DeleteRule rule = DeleteRule::Nullify);

    const std::string& name() const { return name_; }
    int index() const { return index_; }
    const std::vector<AttributeDescription>& attributes() const { return attributes_; }
    const std::vector<RelationshipDescription>& relationships() const { return relationships_; }
    // -1 when there is no such attribute / relationship.
    int attributeIndex(std::string_view name) const;
    int relationshipIndex(std::string_view name) const;

    std::shared_ptr<ManagedObject> make() const;

private:
    friend class Model;
    std::string name_;
    Factory factory_;
    int index_ = -1;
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
    int entityCount() const { return static_cast<int>(entities_.size()); }
    const EntityDescription* entity(std::string_view name) const;
    const EntityDescription& entity(int index) const { return *entities_[static_cast<std::size_t>(index)]; }

private:
    std::string name_;
    int version_;
    bool finished_ = false;
    std::vector<std::unique_ptr<EntityDescription>> entities_;
};

}  // namespace plat::store
