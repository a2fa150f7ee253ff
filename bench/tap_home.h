#pragma once
// The home a pack tap is measured on: 10,000 items in 30 categories and 10 storage locations, 300 lists
// of 50 planned items each, one list planning 5,000 items ("Big trip") and one planning 20 ("Small
// trip"), both in pack mode and sorted first in the lists overview. Every planned item has an amount
// row of 1 to 3 pieces; a third of them are packed. Written into the shared store's default context
// and saved; the shell benchmark and the browser journey's seed program build it alike.
#include <cctype>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/core_data_helper.h"
#include "model/entry.h"
#include "model/entry_amount.h"
#include "model/holiday_list.h"
#include "model/kit_category.h"
#include "model/kit_storage_location.h"
#include "pack/entry_row_configurators.h"
#include "platform/runtime/user_defaults.h"

namespace bench {

struct TapHomeSize {
    int items = 10000, categories = 30, locations = 10, otherLists = 300, plannedPerList = 50, big = 5000, small = 20;
};

struct TapHome {
    std::shared_ptr<HolidayList> big, small;
};

inline constexpr const char* kTapBigList = "Big trip";
inline constexpr const char* kTapSmallList = "Small trip";

// False when the store refused the save.
inline bool buildTapHome(const TapHomeSize& n, TapHome& out) {
    auto c = KITCoreDataHelper::shared().defaultContext();
    std::mt19937 rng(97);
    static constexpr const char* kNames[] = {
        "Socks",  "Tent",    "Sleeping bag", "Charger", "Muesli",     "Sun cream", "Towel", "Camera",
        "Jacket", "Oilskin", "Head torch",   "Knife",   "Toothbrush", "Book",      "Mug",   "Tea"};
    std::vector<std::shared_ptr<KITCategory>> categories;
    for (int i = 0; i < n.categories; ++i) {
        auto cat = c->insert<KITCategory>();
        cat->setEnglishName("Category " + std::to_string(i));
        cat->setUuid("tap-cat-" + std::to_string(i));
        cat->setIntID(i + 1);
        cat->setSortOrder(i + 1);
        cat->setShouldBeSaved(true);
        categories.push_back(cat);
    }
    std::vector<std::shared_ptr<KITStorageLocation>> locations;
    for (int i = 0; i < n.locations; ++i) {
        auto loc = c->insert<KITStorageLocation>();
        loc->setName("Place " + std::to_string(i));
        loc->setUuid("tap-loc-" + std::to_string(i));
        loc->setShouldBeSaved(true);
        locations.push_back(loc);
    }
    std::vector<std::shared_ptr<Entry>> items;
    for (int i = 0; i < n.items; ++i) {
        auto e = c->insert<Entry>();
        e->setEnglishName(std::string(kNames[rng() % std::size(kNames)]) + " " + std::to_string(i));
        e->setIntID(i + 1);
        e->setUuid("tap-item-" + std::to_string(i));
        e->setShouldBeSaved(true);
        if (rng() % 4) e->setWeight(static_cast<double>(rng() % 2000));
        e->setCategory(categories[static_cast<std::size_t>(i % n.categories)]);
        e->setStorageLocation(locations[static_cast<std::size_t>(rng() % locations.size())]);
        items.push_back(e);
    }
    auto makeList = [&](const std::string& name, const std::string& uuid, int sortOrder, int planned) {
        auto list = c->insert<HolidayList>();
        list->setName(name);
        list->setUuid(uuid);
        list->setShouldBeSaved(true);
        list->setSortOrder(sortOrder);
        list->setLastDisplayMode(0);
        std::vector<std::size_t> picks(items.size());
        for (std::size_t i = 0; i < picks.size(); ++i) picks[i] = i;
        std::shuffle(picks.begin(), picks.end(), rng);
        picks.resize(static_cast<std::size_t>(planned));
        for (std::size_t k = 0; k < picks.size(); ++k) {
            const auto& e = items[picks[k]];
            list->addSelectedEntriesObject(e);
            auto a = c->insert<EntryAmount>();
            a->setUuid(uuid + "-amount-" + std::to_string(k));
            const std::int64_t amount = 1 + static_cast<std::int64_t>(k % 3);
            a->setAmount(amount);
            a->setEntry(e);
            list->addEntryAmountsObject(a);
            if (k % 3 == 0) {
                a->setAmountPacked(amount);
                list->addPackedEntriesObject(e);
            } else {
                a->setAmountPacked(0);
            }
        }
        return list;
    };
    out.big = makeList(kTapBigList, "tap-big", 0, n.big);
    out.small = makeList(kTapSmallList, "tap-small", 1, n.small);
    for (int l = 0; l < n.otherLists; ++l)
        makeList("Trip " + std::to_string(l), "tap-list-" + std::to_string(l), l + 2, n.plannedPerList);
    return KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait();
}

// The first start's welcome pages, the count-mode question and the fully-packed hint count as seen, so
// the app opens straight onto the lists overview.
inline void markFirstStartSeen() {
    auto& defaults = plat::rt::UserDefaults::standard();
    defaults.setBool(true, "KITWelcomeScreenShown");
    defaults.setBool(true, kPackCountModeHintShownKey);
    defaults.setBool(true, "KITItemFullyPackedInfoShown");
    defaults.synchronize();
}

}  // namespace bench
