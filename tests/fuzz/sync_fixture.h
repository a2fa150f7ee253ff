#pragma once
// The store a sync folder's files are merged into by the sync_folder target, and the seeds it starts
// from (make_seeds): the small test model, a device that made some objects, and a peer that has
// merged them. The same objects on both sides, so seed logs change objects the store holds.
#include <cstdint>
#include <string>

#include "platform/services/sync/log_format.h"
#include "platform/store/context.h"
#include "platform/store/managed_object.h"
#include "platform/store/predicate.h"

namespace kitfuzz {

// The peer's device folder in the sync folder; seeds carry this id.
inline constexpr const char* kPeerDevice = "0123456789abcdef0123456789abcdef";
// 2026-03-01 12:00:00 UTC, the wall clock of every merge.
inline constexpr double kSyncNow = 1772366400.0;

inline plat::store::ObjectPtr insertWithUuid(const plat::store::ContextPtr& ctx, const std::string& entity,
                                             const std::string& uuid) {
    plat::store::ObjectPtr o = ctx->insertObject(entity);
    if (o) o->setValueForKey("uuid", plat::store::Value(uuid));
    return o;
}

// The objects of the store before any merge: a list with two items in a group, amounts, and a second
// group and list.
inline bool fillSyncStore(const plat::store::ContextPtr& ctx) {
    using plat::store::Value;
    auto l1 = insertWithUuid(ctx, "List", "L1");
    auto l2 = insertWithUuid(ctx, "List", "L2");
    auto i1 = insertWithUuid(ctx, "Item", "I1");
    auto i2 = insertWithUuid(ctx, "Item", "I2");
    auto i3 = insertWithUuid(ctx, "Item", "I3");
    auto g1 = insertWithUuid(ctx, "Group", "G1");
    auto g2 = insertWithUuid(ctx, "Group", "G2");
    auto r1 = insertWithUuid(ctx, "Amount", "R1");
    auto r2 = insertWithUuid(ctx, "Amount", "R2");
    if (!l1 || !l2 || !i1 || !i2 || !i3 || !g1 || !g2 || !r1 || !r2) return false;
    l1->setValueForKey("name", Value("Trip"));
    l1->setValueForKey("count", Value(3));
    l1->setValueForKey("saved", Value(true));
    l2->setValueForKey("name", Value("Beach"));
    i1->setValueForKey("name", Value("Tent"));
    i1->setValueForKey("weight", Value(2.5));
    i2->setValueForKey("name", Value("Stove"));
    i3->setValueForKey("name", Value("Towel"));
    g1->setValueForKey("name", Value("Camping"));
    g2->setValueForKey("name", Value("Bath"));
    i1->setObjectForKey("group", g1);
    i2->setObjectForKey("group", g1);
    i3->setObjectForKey("group", g2);
    l1->addObjectForKey("items", i1);
    l1->addObjectForKey("items", i2);
    l2->addObjectForKey("items", i3);
    r1->setValueForKey("amount", Value(1));
    r1->setObjectForKey("list", l1);
    r1->setObjectForKey("item", i1);
    r2->setValueForKey("amount", Value(2));
    r2->setObjectForKey("list", l2);
    r2->setObjectForKey("item", i3);
    return ctx->saveToPersistentStoreAndWait();
}

// A file's lines with the trailer that makes it whole.
inline std::string withTrailer(const std::string& body) {
    std::size_t lines = 0;
    for (char c : body) lines += c == '\n';
    return body + "{\"trailer\":true,\"lines\":" + std::to_string(lines) +
           ",\"crc32\":" + std::to_string(plat::sync::logfmt::crc32(body)) + "}\n";
}

}  // namespace kitfuzz
