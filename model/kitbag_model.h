#pragma once
// The object model "Kitbag": the five stored entities with their attributes, relationships,
// defaults and delete rules.
#include <memory>

namespace plat::store {
class Model;
}

// Built on first use and shared for the life of the process.
std::shared_ptr<const plat::store::Model> loadKitbagModel();
