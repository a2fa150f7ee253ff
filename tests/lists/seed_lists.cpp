// kitlist-seed-lists: writes two saved packing lists into the store of the data folder $KITLIST_HOME,
// for the browser journey of the lists overview. "Beach holiday" has trip dates, an icon and three
// planned items (one packed); "City weekend" has neither dates nor icon. The settings are migrated
// first, as at a first start, so that kitlist later takes the lists as they are (a store without a
// settings version is migrated from the oldest format, which rebuilds every list's planned items);
// the shipped inventory is not loaded, and the welcome pages count as shown.
//
//   kitlist-seed-lists [<list file>]
//
// With a path it also writes "Beach holiday" there as a list file, as sharing the list would; a path
// ending in ".kitl" gets the all-lists archive of both lists instead, as the settings' export writes it.
// With $KITLIST_SEED_DUPLICATES set, a second category of the same name holds one more item.
// $KITLIST_SEED_MORE_LISTS=<n> adds n lists ("Trip 1" ...) after those two, each planning 20 of 40
// more items: a large all-lists file.
// With $KITLIST_SEED_NO_TRIP set, "Beach holiday" has no trip dates either: no list is a next trip.
// With $KITLIST_SEED_LOOKS set, "City weekend" also plans an item with notes of two lines and a name
// that takes more than one line in English, German and Turkish: rows that must grow with their text;
// and a third list, the next trip, whose long name the widget's tile must fit.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "archive/sync_manager.h"
#include "foundation/settings_manager.h"
#include "model/archive_writer.h"
#include "model/core_data_helper.h"
#include "model/entry.h"
#include "model/entry_amount.h"
#include "model/holiday_list.h"
#include "model/kit_category.h"
#include "model/settings_migration.h"
#include "platform/coding/encoder.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/paths.h"
#include "platform/runtime/user_defaults.h"
#include "support/model/model_test_services.h"

namespace {

using Clock = std::chrono::system_clock;

HolidayListPtr makeList(const std::string& name, const std::string& uuid, double sortOrder) {
    auto list = KITCoreDataHelper::shared().defaultContext()->insert<HolidayList>();
    list->setName(name);
    list->setUuid(uuid);
    list->setShouldBeSaved(true);
    list->setSortOrder(sortOrder);
    list->setCreationDate(Clock::now() - std::chrono::hours(24 * 7));
    list->setLastEditDate(Clock::now() - std::chrono::hours(24));
    list->setLastDisplayMode(0);
    return list;
}

void plan(const HolidayListPtr& list, const EntryPtr& entry, std::int64_t amount, std::int64_t packed) {
    list->addSelectedEntriesObject(entry);
    if (packed == amount) list->addPackedEntriesObject(entry);
    auto row = KITCoreDataHelper::shared().defaultContext()->insert<EntryAmount>();
    row->setUuid("seed-amount-" + entry->englishName().value_or("") + "-" + list->uuid().value_or(""));
    row->setAmount(amount);
    row->setAmountPacked(packed);
    row->setEntry(entry);
    list->addEntryAmountsObject(row);
}

}  // namespace

int main(int argc, char** argv) {
    plat::rt::MainQueue::shared().bindToCurrentThread();
    // The bridge, the backups and the other services the app installs are not wanted here: recorders
    // stand in for them, so that the model's calls are not wiring faults.
    testing_support::ModelTestServices services;
    auto& store = KITCoreDataHelper::shared();
    store.setupCoreDataStack();
    if (!store.storeReady()) {
        std::fprintf(stderr, "kitlist-seed-lists: the store could not be opened\n");
        return 1;
    }
    SettingsMigration::initializeSettings(SettingsManager::shared());
    auto context = store.defaultContext();
    auto category = context->insert<KITCategory>();
    category->setEnglishName("Seed gear");
    category->setUuid("seed-category");
    category->setShouldBeSaved(true);
    category->setSortOrder(1000);
    auto item = [&](const std::string& name) {
        auto entry = context->insert<Entry>();
        entry->setEnglishName(name);
        entry->setUuid("seed-" + name);
        entry->setShouldBeSaved(true);
        entry->setCategory(category);
        return entry;
    };
    auto towel = item("Beach towel");
    auto sunscreen = item("Sunscreen");
    auto hat = item("Sun hat");

    // $KITLIST_SEED_DUPLICATES: a second category of the same name, as two devices' merged data leave
    // it, with an item of its own; the settings offer to merge them.
    if (const char* duplicates = std::getenv("KITLIST_SEED_DUPLICATES"); duplicates && *duplicates) {
        auto twin = context->insert<KITCategory>();
        twin->setEnglishName("Seed gear");
        twin->setUuid("seed-category-twin");
        twin->setShouldBeSaved(true);
        twin->setSortOrder(1001);
        auto jacket = context->insert<Entry>();
        jacket->setEnglishName("Rain jacket");
        jacket->setUuid("seed-Rain jacket");
        jacket->setShouldBeSaved(true);
        jacket->setCategory(twin);
    }

    auto beach = makeList("Beach holiday", "seed-beach", 1);
    beach->setIconName("747-tag");
    if (const char* noTrip = std::getenv("KITLIST_SEED_NO_TRIP"); !noTrip || !*noTrip) {
        beach->setStartDate(Clock::now() + std::chrono::hours(24 * 10));
        beach->setEndDate(Clock::now() + std::chrono::hours(24 * 17));
    }
    plan(beach, towel, 2, 2);
    plan(beach, sunscreen, 1, 0);
    plan(beach, hat, 1, 0);

    auto city = makeList("City weekend", "seed-city", 2);
    city->setIconName(std::nullopt);
    plan(city, hat, 1, 0);

    if (const char* looks = std::getenv("KITLIST_SEED_LOOKS"); looks && *looks) {
        auto kit = item("Waterproof first-aid kit with blister plasters, bandages and tick tweezers");
        kit->setGermanName("Wasserdichtes Erste-Hilfe-Set mit Blasenpflastern, Verbandsmaterial und Zeckenzange");
        kit->setTurkishName("Su geçirmez ilk yardım çantası: kabarcık bantları, sargı bezleri ve kene cımbızı");
        kit->setNotes("Check the expiry dates before every trip.\nRefill the plasters after each hike.");
        plan(city, kit, 1, 0);
        // The next trip, so the widget's tile shows it: a name that takes several lines there.
        auto expedition = makeList("Big expedition across the Scandinavian highlands", "seed-expedition", 3);
        expedition->setStartDate(Clock::now() + std::chrono::hours(24 * 3));
        expedition->setEndDate(Clock::now() + std::chrono::hours(24 * 24));
        plan(expedition, towel, 1, 0);
        plan(expedition, hat, 2, 1);
    }

    if (const char* more = std::getenv("KITLIST_SEED_MORE_LISTS"); more && *more) {
        const int count = std::atoi(more);
        std::vector<EntryPtr> gear;
        for (int k = 1; k <= 40; ++k) gear.push_back(item("Gear " + std::to_string(k)));
        for (int i = 1; i <= count; ++i) {
            auto trip = makeList("Trip " + std::to_string(i), "seed-trip-" + std::to_string(i), 2 + i);
            for (int k = 0; k < 20; ++k)
                plan(trip, gear[static_cast<std::size_t>((i + k) % 40)], 1 + k % 2, k % 3 == 0);
        }
    }

    const bool saved = store.saveDefaultContextToPersistentStoreAndWait();
    auto& defaults = plat::rt::UserDefaults::standard();
    defaults.setBool(true, "KITWelcomeScreenShown");
    defaults.synchronize();
    if (argc > 1 && std::string_view(argv[1]).ends_with(".kitl")) {
        auto written = KITArchiveSyncManager().exportAllLists();
        std::string bytes;
        if (!written || !plat::rt::paths::readFile(*written, bytes) ||
            !plat::rt::paths::writeFileAtomically(argv[1], bytes)) {
            std::fprintf(stderr, "kitlist-seed-lists: the all-lists file could not be written\n");
            return 1;
        }
    } else if (argc > 1) {
        plat::coding::Encoder coder;
        KITEntityArchiver archiver(coder);
        archiver.encodeObject("list", beach);
        const auto bytes = coder.encodedData();
        if (!plat::rt::paths::writeFileAtomically(argv[1], std::string(bytes.begin(), bytes.end()))) {
            std::fprintf(stderr, "kitlist-seed-lists: the list file could not be written\n");
            return 1;
        }
    }
    store.saveAndCleanUpForTermination();
    plat::rt::MainQueue::shared().runUntilIdle();
    if (!saved) {
        std::fprintf(stderr, "kitlist-seed-lists: the lists could not be saved\n");
        return 1;
    }
    std::printf("seeded 2 lists\n");
    return 0;
}
