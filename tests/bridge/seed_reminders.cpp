// kitlist-seed-reminders: writes two saved packing lists, "Ski trip" and "Camping weekend", into the store
// of the data folder $KITLIST_HOME and sets the reminder of each for the same minute through the real
// reminder manager, for the browser journey of reminders in the app. The minute is the next full one at
// least 20 s ahead, so kitlist, started right after, is running when it comes; it is printed as
// "reminders due at <seconds since 1970>".
//
//   kitlist-seed-reminders [--came-due]
//
// With --came-due the reminders are set on a clock two minutes behind: their minute has passed when
// kitlist starts, and it delivers them as it starts, with their banners, instead of a minute later.
// Their texts are written in the language kitlist would use ($LANGUAGE and the like).
//
// The program stands in for the person who allowed notifications when the first reminder asked; the
// settings are migrated first, as at a first start, the shipped inventory is not loaded, and the welcome
// pages count as shown.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string_view>

#include "bridge/notification_manager.h"
#include "foundation/settings_manager.h"
#include "model/core_data_helper.h"
#include "model/entry.h"
#include "model/entry_amount.h"
#include "model/holiday_list.h"
#include "model/kit_category.h"
#include "model/settings_migration.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/user_defaults.h"
#include "platform/services/notifications/user_notification_center.h"
#include "platform/text/environment.h"
#include "support/model/model_test_services.h"

namespace {

using Clock = std::chrono::system_clock;
using plat::services::UserNotificationCenter;

constexpr double kLeadSeconds = 20;
constexpr double kGiveUpSeconds = 30;
constexpr double kBehindSeconds = 120;

double secondsNow() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

HolidayListPtr makeList(const std::string& name, const std::string& uuid, double sortOrder, const EntryPtr& item) {
    auto context = KITCoreDataHelper::shared().defaultContext();
    auto list = context->insert<HolidayList>();
    list->setName(name);
    list->setUuid(uuid);
    list->setShouldBeSaved(true);
    list->setSortOrder(sortOrder);
    list->setCreationDate(Clock::now() - std::chrono::hours(24 * 3));
    list->setLastEditDate(Clock::now() - std::chrono::hours(24));
    list->setLastDisplayMode(0);
    list->addSelectedEntriesObject(item);
    auto amount = context->insert<EntryAmount>();
    amount->setUuid("seed-amount-" + uuid);
    amount->setAmount(1);
    amount->setAmountPacked(0);
    amount->setEntry(item);
    list->addEntryAmountsObject(amount);
    return list;
}

// Runs the main loop until `done` holds or the time is up; false then.
template <class Done>
bool runUntil(Done done) {
    auto& loop = plat::rt::MainQueue::shared();
    const auto end = Clock::now() + std::chrono::duration<double>(kGiveUpSeconds);
    while (!done()) {
        if (Clock::now() > end) return false;
        UserNotificationCenter::current()->waitUntilIdle();
        loop.after(0.05, [&loop] { loop.quit(); });
        loop.run();
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool cameDue = argc > 1 && std::string_view(argv[1]) == "--came-due";
    if (argc > 2 || (argc > 1 && !cameDue)) {
        std::fprintf(stderr, "usage: kitlist-seed-reminders [--came-due]\n");
        return 2;
    }
    // The centre takes a minute already past as one that never fires: it is told an earlier time.
    if (cameDue) plat::text::Environment::setClock([] { return secondsNow() - kBehindSeconds; });
    plat::rt::MainQueue::shared().bindToCurrentThread();
    auto manager = std::make_shared<KITNotificationManager>();
    NotificationManager::install(manager);
    // The bridge, the backups and the app's other services but the reminders are not wanted here:
    // recorders stand in for them, so that the model's calls are not wiring faults.
    testing_support::ModelTestServices services;
    manager->becomeUserNotificationCenterDelegate();
    manager->registerNotificationCategory();

    auto& store = KITCoreDataHelper::shared();
    store.setupCoreDataStack();
    if (!store.storeReady()) {
        std::fprintf(stderr, "kitlist-seed-reminders: the store could not be opened\n");
        return 1;
    }
    SettingsMigration::initializeSettings(SettingsManager::shared());
    auto context = store.defaultContext();
    auto category = context->insert<KITCategory>();
    category->setEnglishName("Seed gear");
    category->setUuid("seed-category");
    category->setShouldBeSaved(true);
    category->setSortOrder(1000);
    auto boots = context->insert<Entry>();
    boots->setEnglishName("Boots");
    boots->setUuid("seed-boots");
    boots->setShouldBeSaved(true);
    boots->setCategory(category);

    auto ski = makeList("Ski trip", "seed-ski", 1, boots);
    ski->setStartDate(Clock::now() + std::chrono::hours(24 * 20));
    ski->setEndDate(Clock::now() + std::chrono::hours(24 * 27));
    auto camping = makeList("Camping weekend", "seed-camping", 2, boots);
    // Saved first, as lists are before anyone sets their reminders: the reminder names its list by the
    // list's lasting object address.
    bool saved = store.saveDefaultContextToPersistentStoreAndWait();

    const double now = plat::text::Environment::now();
    const double due = std::ceil((now + kLeadSeconds) / 60) * 60;
    const auto fireDate = Clock::time_point(std::chrono::seconds(static_cast<long long>(due)));
    for (const auto& list : {ski, camping}) {
        list->setNotificationDate(fireDate);
        list->scheduleReminder(fireDate);
    }
    saved = store.saveDefaultContextToPersistentStoreAndWait() && saved;

    auto center = UserNotificationCenter::current();
    const bool asked = runUntil([&] { return center->isPermissionQuestionShown(); });
    if (asked) center->answerPermission(true);
    const bool added = asked && runUntil([&] { return center->pendingNotificationRequests().size() == 2; });

    auto& defaults = plat::rt::UserDefaults::standard();
    defaults.setBool(true, "KITWelcomeScreenShown");
    defaults.synchronize();
    store.saveAndCleanUpForTermination();
    plat::rt::MainQueue::shared().runUntilIdle();
    center->waitUntilIdle();
    if (!saved || !added) {
        std::fprintf(stderr, "kitlist-seed-reminders: %s\n",
                     !saved   ? "the lists could not be saved"
                     : !asked ? "the first reminder asked for no permission"
                              : "the reminders were not added");
        return 1;
    }
    std::printf("reminders due at %lld\n", static_cast<long long>(due));
    return 0;
}
