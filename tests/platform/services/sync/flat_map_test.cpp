// The sorted-vector map the registers and merge plans keep their fields in: it must behave as the
// ordered map it stands for, whatever order keys arrive in.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "platform/services/sync/flat_map.h"
#include "platform/services/sync/journal.h"

using plat::sync::FlatMap;

// Applies random steps to a FlatMap and a std::map together, with the standard map as the measure
// of what is right. Sizes are compared after each step, and a final walk compares order and
// values. The second test uses fixed keys for look-ups by view, missing keys and building from an
// unsorted list.
TEST(FlatMap, AgreesWithAnOrderedMapUnderRandomInsertsLookupsAndErases) {
    // The fixed seed gives the same steps on each run, so a failure can be repeated.
    std::mt19937 rng(3);
    FlatMap<std::string, int> flat;
    std::map<std::string, int> ordered;
    for (int step = 0; step < 3000; ++step) {
        // Only 60 keys over 3000 steps, so keys keep meeting entries already there. They sort as
        // text: `k10` comes before `k2`.
        const std::string key = "k" + std::to_string(rng() % 60);
        switch (rng() % 5) {
            case 0: flat[key] = step, ordered[key] = step; break;
            case 1: {
                const bool added = flat.emplace(key, step).second;
                EXPECT_EQ(added, ordered.emplace(key, step).second) << key;
                break;
            }
            case 2: {
                const bool added = flat.insert_or_assign(key, step).second;
                EXPECT_EQ(added, ordered.insert_or_assign(key, step).second) << key;
                break;
            }
            case 3: {
                // Values are step numbers, so this removes entries last written before step `cut`.
                // At step 100 a cut of 100 or more, 29 draws in 30, empties both maps.
                const int cut = static_cast<int>(rng() % 3000);
                std::erase_if(ordered, [&](const auto& e) { return e.second < cut; });
                erase_if(flat, [&](const auto& e) { return e.second < cut; });
                break;
            }
            default: {
                auto f = flat.find(std::string_view(key));
                auto o = ordered.find(key);
                // Stops the test on a mismatch, so `f` is never read at the end.
                ASSERT_EQ(f == flat.end(), o == ordered.end()) << key;
                if (o != ordered.end()) {
                    EXPECT_EQ(f->second, o->second);
                }
                EXPECT_EQ(flat.count(key), ordered.count(key));
            }
        }
        ASSERT_EQ(flat.size(), ordered.size());
    }
    // The sizes matched after the last step, so `o` cannot run past its end.
    auto o = ordered.begin();
    for (const auto& [key, value] : flat) {
        EXPECT_EQ(key, o->first);
        EXPECT_EQ(value, o->second);
        ++o;
    }
}

TEST(FlatMap, PairKeysFoundByViewsAndMissingKeysReported) {
    FlatMap<std::pair<std::string, std::string>, int, plat::sync::ObjectIdLess> members;
    members[{"items", "B"}] = 2;
    // Keys arrive out of order; `groups` still has to come first.
    members[{"items", "A"}] = 1;
    members[{"groups", "Z"}] = 3;
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members.begin()->first, (std::pair<std::string, std::string>{"groups", "Z"}));
    auto it = members.find(plat::sync::ObjectIdLess::View{"items", "A"});
    ASSERT_NE(it, members.end());
    EXPECT_EQ(it->second, 1);
    EXPECT_EQ(members.find(plat::sync::ObjectIdLess::View{"items", "C"}), members.end());
    EXPECT_THROW(members.at({"items", "C"}), std::out_of_range);
    const FlatMap<std::string, int> a{{"b", 2}, {"a", 1}}, b{{"a", 1}, {"b", 2}};
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.begin()->first, "a");
}
