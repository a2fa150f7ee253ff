#pragma once
// Internal to the store: running fetch requests over a context (fetch.cpp).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/store/context.h"
#include "platform/store/graph.h"

namespace plat::store::detail {

// The keys of the objects of the request's entity (set in `entity`) that match, in order.
std::vector<std::int64_t> runFetch(ContextImpl& c, const FetchRequest& r, std::size_t& entity, std::string* error);

}  // namespace plat::store::detail
