// Pending set changes of many members: the members joined in a context, kept flat with an index
// once there are many, against a plain map, and through a save chain to the file.
#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <unordered_map>

#include "platform/store/graph.h"
#include "store_fixture.h"

using namespace storetest;
using plat::store::detail::LinkKeys;
using plat::store::detail::MemberStamps;
using plat::store::detail::ObjectKey;
using plat::store::detail::OverlayTable;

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

// Overlays made, found, erased, made again and cleared over several chunks, with each lookup of an
// object followed by lookups of it and one other (as a link's two ends are read): every answer is
// the overlay made last for that key, never one erased or cleared before.
TEST(OverlayTableTest, FindsTheOverlayMadeLastForEachKeyThroughEraseAndClear) {
    std::mt19937_64 random(53);
    OverlayTable table;
    std::map<std::pair<std::size_t, std::int64_t>, std::int64_t> model;  // key -> the mark made with it
    std::int64_t nextMark = 1;
    auto keyOf = [&] { return ObjectKey{random() % 3, static_cast<std::int64_t>(random() % 700) + 1}; };
    // 0 for no overlay, -1 for one without a mark.
    auto markOf = [](const plat::store::detail::Overlay* o) -> std::int64_t {
        if (!o) return 0;
        const std::int64_t* mark = o->attrs.empty() ? nullptr : o->attrs.front().second.integer();
        return mark ? *mark : -1;
    };
    auto expectFound = [&](const ObjectKey& k) {
        auto it = model.find({k.entity, k.pk});
        ASSERT_EQ(markOf(table.find(k)), it == model.end() ? 0 : it->second) << k.entity << "/" << k.pk;
    };
    for (int round = 0; round < 3; ++round) {
        for (int step = 0; step < 6000; ++step) {
            const ObjectKey k = keyOf(), other = keyOf();
            if (random() % 100 < 70) {
                auto [overlay, made] = table.tryEmplace(k);
                ASSERT_EQ(made, model.count({k.entity, k.pk}) == 0);
                if (made) {
                    EXPECT_TRUE(overlay->attrs.empty()) << "a made slot starts empty";
                    overlay->attrs.push_back({0, plat::store::Value(nextMark)});
                    model[{k.entity, k.pk}] = nextMark++;
                }
            } else {
                ASSERT_EQ(table.erase(k), model.erase({k.entity, k.pk}) == 1);
            }
            expectFound(k);
            expectFound(other);
            expectFound(k);
            ASSERT_EQ(table.size(), model.size());
        }
        std::size_t seen = 0;
        table.forEach([&](const ObjectKey& k, plat::store::detail::Overlay& o) {
            ++seen;
            EXPECT_EQ(markOf(&o), model.at({k.entity, k.pk}));
        });
        EXPECT_EQ(seen, model.size());
        // Found just before the clear, gone after it, also once another object has an overlay.
        const ObjectKey k =
            model.empty() ? ObjectKey{0, 1} : ObjectKey{model.begin()->first.first, model.begin()->first.second};
        expectFound(k);
        table.clear();
        model.clear();
        EXPECT_TRUE(table.empty());
        expectFound(k);
        const ObjectKey after{k.entity, k.pk + 1000};
        table.tryEmplace(after).first->attrs.push_back({0, plat::store::Value(nextMark)});
        model[{after.entity, after.pk}] = nextMark++;
        expectFound(k);
        expectFound(after);
    }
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
