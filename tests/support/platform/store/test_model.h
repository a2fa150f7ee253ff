#pragma once
// A small model with every relationship shape the app's model has: a list with items
// (many-to-many) and amount rows (cascade), items in a group (to-one / to-many), amount rows that
// belong to an item (cascade). With `uuids`, every entity also has the text attribute "uuid".
#include <memory>
#include <string>

#include "platform/store/store.h"

namespace storetest {

using namespace plat::store;

class Obj : public ManagedObject {
public:
    using ManagedObject::selectToMany;
};

inline std::shared_ptr<Model> makeModel(int version = 1, std::string name = "Test", bool uuids = false) {
    auto m = std::make_shared<Model>(std::move(name), version);
    auto factory = [] { return std::make_shared<Obj>(); };
    auto& list = m->addEntity("List", factory);
    list.addAttribute("name", AttributeType::Text);
    list.addAttribute("sortOrder", AttributeType::Real);
    list.addAttribute("saved", AttributeType::Boolean, false);
    list.addAttribute("created", AttributeType::Date);
    list.addAttribute("photo", AttributeType::Bytes);
    list.addAttribute("count", AttributeType::Integer);
    list.addRelationship("items", "Item", true, "lists");
    list.addRelationship("amounts", "Amount", true, "list", DeleteRule::Cascade);
    auto& item = m->addEntity("Item", factory);
    item.addAttribute("name", AttributeType::Text);
    item.addAttribute("weight", AttributeType::Real);
    item.addAttribute("hidden", AttributeType::Boolean, false);
    item.addAttribute("intID", AttributeType::Integer);
    if (version >= 2) item.addAttribute("note", AttributeType::Text);
    item.addRelationship("lists", "List", true, "items");
    item.addRelationship("group", "Group", false, "items");
    item.addRelationship("amounts", "Amount", true, "item", DeleteRule::Cascade);
    auto& amount = m->addEntity("Amount", factory);
    amount.addAttribute("amount", AttributeType::Integer);
    amount.addAttribute("packed", AttributeType::Integer);
    amount.addRelationship("list", "List", false, "amounts");
    amount.addRelationship("item", "Item", false, "amounts");
    auto& group = m->addEntity("Group", factory);
    group.addAttribute("name", AttributeType::Text);
    group.addAttribute("hidden", AttributeType::Boolean, false);
    group.addRelationship("items", "Item", true, "group");
    if (uuids)
        for (auto* e : {&list, &item, &amount, &group}) e->addAttribute("uuid", AttributeType::Text);
    m->finish();
    return m;
}

}  // namespace storetest
