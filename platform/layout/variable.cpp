/*
 * Gives each new variable its own shared, immutable record, numbered from 1 by an atomic counter,
 * so threads creating variables never get equal ids.
 */
#include "platform/layout/variable.h"

#include <atomic>

namespace plat::layout {

namespace {
std::atomic<std::uint64_t> lastVariableId{0};
}

Variable::Variable(std::string name) : data_(std::make_shared<const Data>(Data{++lastVariableId, std::move(name)})) {}

std::string Variable::label() const {
    if (!data_->name.empty()) return data_->name;
    std::string out = "v";
    out += std::to_string(data_->id);
    return out;
}

}  // namespace plat::layout
