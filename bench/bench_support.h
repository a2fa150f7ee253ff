#pragma once
// What the benchmarks share: wall-clock timing and the median of runs, the words item names are made
// of, and the builders of the stores they measure.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/entry.h"
#include "model/kit_category.h"
#include "model/kit_storage_location.h"
#include "model/kitbag_model.h"
#include "platform/store/store.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The middle run (the upper one of an even count).
inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The words item names are made of, some with accents.
inline constexpr const char* kWords[] = {"Socken",     "Zelt",     "Schlafsack", "Ladegerät", "Müsli", "Sonnencreme",
                                         "towel",      "Kamera",   "jacket",     "Öljacke",   "Stirnlampe", "Messer",
                                         "Zahnbürste", "Buch",     "Tasse",      "Çay"};

inline const char* randomWord(std::mt19937& rng) { return kWords[rng() % std::size(kWords)]; }

// A new store file of the kitbag model; exits when it cannot be made.
inline std::shared_ptr<plat::store::Stack> openNewStore(const std::filesystem::path& file) {
    auto stack = plat::store::Stack::open(file, loadKitbagModel());
    if (!stack->isOpen()) {
        std::fprintf(stderr, "cannot create the store: %s\n", stack->openError().c_str());
        std::exit(2);
    }
    return stack;
}

// Saves what the default context holds and closes the store; exits when the save fails.
inline void saveAndClose(const std::shared_ptr<plat::store::Stack>& stack) {
    std::string error;
    if (!stack->defaultContext()->saveToPersistentStoreAndWait(&error)) {
        std::fprintf(stderr, "cannot save the store: %s\n", error.c_str());
        std::exit(2);
    }
    stack->cleanUp();
}

struct Inventory {
    std::vector<std::shared_ptr<KITCategory>> categories;
    std::vector<std::shared_ptr<KITStorageLocation>> locations;
    std::vector<std::shared_ptr<Entry>> items;
};

// Categories "Category i" / "Kategorie i" numbered from 1, saved locations "Place i", and items named
// by the words (a third starting lower case, English names numbered), every fourth without a weight
// and every tenth hidden, spread over the categories and locations in turn.
inline Inventory addInventory(const plat::store::ContextPtr& c, std::mt19937& rng, int items, int categories,
                              int locations) {
    Inventory out;
    for (int i = 0; i < categories; ++i) {
        auto cat = c->insert<KITCategory>();
        cat->setEnglishName("Category " + std::to_string(i));
        cat->setGermanName("Kategorie " + std::to_string(i));
        cat->setIntID(i + 1);
        cat->setSortOrder(i + 1);
        out.categories.push_back(cat);
    }
    for (int i = 0; i < locations; ++i) {
        auto loc = c->insert<KITStorageLocation>();
        loc->setName("Place " + std::to_string(i));
        loc->setShouldBeSaved(true);
        out.locations.push_back(loc);
    }
    for (int i = 0; i < items; ++i) {
        auto e = c->insert<Entry>();
        std::string word = randomWord(rng);
        if (rng() % 3 == 0) word[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(word[0])));
        e->setEnglishName(word + " " + std::to_string(rng() % 1000));
        e->setGermanName(word);
        e->setIntID(i + 1);
        e->setUuid("ITEM-" + std::to_string(i));
        if (i % 4) e->setWeight(static_cast<double>(rng() % 2000));
        e->setHidden(i % 10 == 0);
        e->setCategory(out.categories[static_cast<std::size_t>(i % categories)]);
        e->setStorageLocation(out.locations[static_cast<std::size_t>(i % locations)]);
        out.items.push_back(e);
    }
    return out;
}

}  // namespace bench
