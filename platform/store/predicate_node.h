#pragma once
// The inside of a predicate, shared by predicate.cpp and fetch.cpp.
#include <memory>
#include <string>
#include <vector>

#include "platform/store/predicate.h"

namespace plat::store {

struct Predicate::Node {
    enum class Kind { True, And, Or, Not, Compare, FoldEquals, Is, Count };
    Kind kind = Kind::True;
    std::vector<std::shared_ptr<const Node>> kids;
    std::string path;
    Comparison op = Comparison::Equal;
    Value value;       // Compare
    std::string text;  // FoldEquals: the caller's text as given
    ObjectPtr object;  // Is: none tests for no object
    std::int64_t count = 0;
};

}  // namespace plat::store
