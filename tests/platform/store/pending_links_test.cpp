// Pending set changes of many members: the members joined in a context, kept flat with an index
// once there are many, against a plain map, and through a save chain to the file.
#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <unordered_map>

#include "platform/store/graph.h"
#include "store_fixture.h"

using namespace storetest;
using plat::store::detail::LinkKeys;
using plat::store::detail::MemberStamps;

namespace {

void expectSame(const MemberStamps& stamps, const std::unordered_map<std::int64_t, std::uint64_t>& model,
                const std::vector<std::int64_t>& keys) {
    ASSERT_EQ(stamps.size(), model.size());
    for (std::int64_t k : keys) ASSERT_EQ(stamps.count(k), model.count(k)) << k;
    std::unordered_map<std::int64_t, std::uint64_t> seen;
    for (const auto& [k, stamp] : stamps) ASSERT_TRUE(seen.emplace(k, stamp).second) << "twice: " << k;
    ASSERT_EQ(seen, model);
}

}  // namespace

// Adds, overwrites and erases in runs that grow past the index's start, shrink below it and grow
// again; keys close together and far apart (negative, huge) so that probe runs collide and wrap.
TEST(MemberStampsTest, AnswersAsAMapThroughGrowthAndErasesInsideProbeRuns) {
    std::vector<std::int64_t> keys;
    for (std::int64_t k = 1; k <= 400; ++k) keys.push_back(k);
    for (std::int64_t k : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{-1000}, INT64_MAX, INT64_MIN,
                           std::int64_t{1} << 40, (std::int64_t{1} << 40) + 64})
        keys.push_back(k);
    std::mt19937_64 random(97);
    MemberStamps stamps;
    std::unordered_map<std::int64_t, std::uint64_t> model;
    const struct {
        int steps;
        int addPercent;  // the rest erase
    } phases[] = {{12, 100}, {600, 80}, {900, 25}, {700, 90}, {2000, 50}, {1500, 0}, {300, 70}};
    for (const auto& phase : phases) {
        for (int step = 0; step < phase.steps; ++step) {
            const std::int64_t k = keys[random() % keys.size()];
            if (static_cast<int>(random() % 100) < phase.addPercent) {
                const std::uint64_t stamp = random();
                stamps[k] = stamp;
                model[k] = stamp;
            } else {
                ASSERT_EQ(stamps.erase(k), model.erase(k)) << k;
            }
            expectSame(stamps, model, keys);
        }
    }
    // Reading a member that is not there adds it with stamp 0.
    stamps[123456] += 0;
    model[123456] += 0;
    keys.push_back(123456);
    expectSame(stamps, model, keys);
}

// The committed side's key index: the same runs, keys that collide in their home slots, and growth
// from a small start; answers as a set at every step.
TEST(LinkKeysTest, AnswersAsASetThroughGrowthAndErasesInsideProbeRuns) {
    std::vector<std::int64_t> keys;
    for (std::int64_t k = 1; k <= 300; ++k) keys.push_back(k);
    for (std::int64_t k = 1; k <= 40; ++k) keys.push_back(k << 40);  // equal low bits
    for (std::int64_t k : {std::int64_t{-1}, std::int64_t{-1000}, INT64_MAX, INT64_MIN}) keys.push_back(k);
    std::mt19937_64 random(31);
    LinkKeys index(4);
    std::set<std::int64_t> model;
    const struct {
        int steps;
        int addPercent;  // the rest erase
    } phases[] = {{500, 100}, {900, 30}, {900, 85}, {2000, 50}, {1500, 0}};
    for (const auto& phase : phases) {
        for (int step = 0; step < phase.steps; ++step) {
            const std::int64_t k = keys[random() % keys.size()];
            if (static_cast<int>(random() % 100) < phase.addPercent) {
                index.insert(k);
                model.insert(k);
            } else {
                index.erase(k);
                model.erase(k);
            }
            for (std::int64_t probe : keys) ASSERT_EQ(index.contains(probe), model.count(probe) == 1) << probe;
        }
    }
    EXPECT_FALSE(index.contains(0));
}

// A group gains many new items in a child context, loses some to another group and to deletion
// there and in the parent, and every level shows the same members in joining order.
TEST_F(StoreTest, ManyPendingMembersMoveAndLeaveThroughEveryContextAndTheFile) {
    ContextPtr child = stack->newChildContext();
    ObjectPtr big = insert(child, "Group", {{"name", "big"}});
    ObjectPtr other = insert(child, "Group", {{"name", "other"}});
    std::vector<ObjectPtr> items;
    Names expected, moved;
    for (int i = 0; i < 300; ++i) {
        ObjectPtr item = insert(child, "Item", {{"name", "i" + std::to_string(i)}});
        item->setObjectForKey("group", big);
        items.push_back(item);
    }
    for (int i = 0; i < 300; ++i) {
        const std::string name = "i" + std::to_string(i);
        if (i % 7 == 3) {
            items[static_cast<std::size_t>(i)]->setObjectForKey("group", other);
            moved.push_back(name);
        } else if (i % 11 == 5) {
            child->deleteObject(items[static_cast<std::size_t>(i)]);
        } else {
            expected.push_back(name);
        }
    }
    EXPECT_EQ(names(big->objectsForKey("items")), expected);
    EXPECT_EQ(names(other->objectsForKey("items")), moved);
    std::string error;
    ASSERT_TRUE(child->save(&error)) << error;
    ObjectPtr bigHere = byName(ctx, "Group", "big");
    ASSERT_TRUE(bigHere);
    EXPECT_EQ(names(bigHere->objectsForKey("items")), expected);
    EXPECT_EQ(names(byName(ctx, "Group", "other")->objectsForKey("items")), moved);

    // In the parent: one leaves by deletion, one moves back in (and joins last).
    ctx->deleteObject(byName(ctx, "Item", expected.front()));
    byName(ctx, "Item", moved.front())->setObjectForKey("group", bigHere);
    expected.erase(expected.begin());
    expected.push_back(moved.front());
    moved.erase(moved.begin());
    EXPECT_EQ(names(bigHere->objectsForKey("items")), expected);
    saveAll();
    reopen();
    EXPECT_EQ(names(byName(ctx, "Group", "big")->objectsForKey("items")), expected);
    EXPECT_EQ(names(byName(ctx, "Group", "other")->objectsForKey("items")), moved);
}
