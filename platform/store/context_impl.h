#pragma once
// Internal to the store: what a context is made of, and the friend access to the private parts of
// objects and contexts (context.cpp).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/store/context.h"
#include "platform/store/graph.h"
#include "platform/store/managed_object.h"
#include "platform/store/serial_queue.h"

namespace plat::store::detail {

// Keys in ascending order, each once. New objects take rising keys, so an insert is nearly always
// an append: a tree would make a node per key and walk its height for every one.
class KeySet {
public:
    void insert(std::int64_t pk) {
        if (keys_.empty() || keys_.back() < pk) {
            keys_.push_back(pk);
            return;
        }
        auto it = std::lower_bound(keys_.begin(), keys_.end(), pk);
        if (*it != pk) keys_.insert(it, pk);
    }
    void clear() { keys_.clear(); }
    bool empty() const { return keys_.empty(); }
    std::size_t size() const { return keys_.size(); }
    std::vector<std::int64_t>::const_iterator begin() const { return keys_.begin(); }
    std::vector<std::int64_t>::const_iterator end() const { return keys_.end(); }

private:
    std::vector<std::int64_t> keys_;
};

struct ContextImpl {
    std::shared_ptr<StoreCore> store;
    std::shared_ptr<Context> parent;
    ContextImpl* parentImpl = nullptr;
    Context::Kind kind = Context::Kind::Main;
    std::string name;
    std::weak_ptr<Context> self;

    // Changed only through touchOverlay / eraseOverlay / clearOverlays, which keep overlayCounts.
    OverlayTable overlays;
    std::vector<std::size_t> overlayCounts;        // per entity: how many overlays are of it
    std::vector<KeySet> inserted;                  // per entity: pending inserts (deleted ones too)
    std::vector<std::vector<ObjectPtr>> registry;  // per entity, by key
    std::unique_ptr<SerialQueue> queue;            // Private contexts, started on first use
    std::mutex queueMutex;

    bool usable() const { return store && store->open; }
};

// Friend access to the private parts of objects and contexts.
struct Access {
    static ContextImpl& impl(Context& c) { return *c.impl_; }
    static const ContextImpl& impl(const Context& c) { return *c.impl_; }
    static std::shared_ptr<Context> makeContext(std::unique_ptr<ContextImpl> impl);
    static void bind(ManagedObject& o, const std::shared_ptr<Context>& c, std::shared_ptr<const EntityDescription> e,
                     std::int64_t pk, std::shared_ptr<const std::string> storeId) {
        o.context_ = c;
        o.storeId_ = std::move(storeId);
        o.entity_ = std::move(e);
        o.key_ = pk;
    }
    static ObjectKey key(const ManagedObject& o) { return {o.entity_ ? o.entity_->index() : kNoIndex, o.key_}; }
    static std::unique_ptr<std::vector<Value>>& tombstone(ManagedObject& o) { return o.tombstone_; }
    static const std::vector<Value>* tombstone(const ManagedObject& o) { return o.tombstone_.get(); }
    static std::weak_ptr<Context>& context(ManagedObject& o) { return o.context_; }
    static const std::shared_ptr<const std::string>& storeId(const ManagedObject& o) { return o.storeId_; }
    static AttributeView view(const ContextImpl& c, std::size_t entity) {
        AttributeView v;
        v.context_ = &c;
        v.table_ = &c.store->tables[entity];
        v.entity_ = entity;
        return v;
    }
    // `values`: the saved row's values, when the context sees no pending change of the entity.
    static void moveTo(AttributeView& v, std::int64_t pk, const Value* values) {
        v.key_ = pk;
        v.values_ = values;
    }
};

}  // namespace plat::store::detail
