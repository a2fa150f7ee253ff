/*
 * Brings stored settings and lists up to the current version, then runs the shipped-data load when
 * the version found at the start calls for it. initializeSettings waits for the store, migrates
 * and keeps the old version for the session; startDataInitializationIfNeeded reads that version,
 * so it has to come later. A load leaves a mark in the local defaults before it starts and loses
 * it when it ends, which is how the next process notices one cut short. Finished and declined
 * loads meet in endDataInitialization, which announces that the settings are ready.
 */
#include "model/settings_migration.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/extension_services.h"
#include "foundation/mass_formatter.h"
#include "foundation/settings_manager.h"
#include "model/core_data_helper.h"
#include "model/entry.h"
#include "model/holiday_list.h"
#include "model/holiday_list_dao.h"
#include "model/kit_category.h"
#include "model/kitlist_pro_data_initializer.h"
#include "model/shared_utils.h"
#include "model/sync_services.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/operation_queue.h"
#include "platform/runtime/user_defaults.h"

namespace {

using plat::rt::MainQueue;
using plat::rt::NotificationCenter;

// These names are the keys under which values already lie in the local defaults; a changed name no
// longer finds them.
constexpr const char* kColorSchemeKey = "colorscheme";
constexpr const char* kColorModeKey = "colormode";
constexpr const char* kPreselectSearchbarShownKey = "EntriesPreselectVCSearchbarAlreadyShown";
constexpr const char* kSelectionSearchbarShownKey = "EntriesSelectionVCSearchbarAlreadyShown";
// The same name as KITListIcons::kDefaultIconName, without a ".png" ending.
constexpr const char* kDefaultListIcon = "747-tag";
// The quick actions and the search index are rebuilt once the first screen is up.
constexpr double kServiceRefreshDelay = 2.0;

void debugPrint(const char* text) { APPLOG_DEBUG("{}", text); }

// The stored number itself; none when the key is absent.
std::optional<std::int64_t> storedVersionNumber(const SettingsManager& settings) {
    // Asked first so that an absent key stays distinct from a stored number: storedSettingsVersion
    // takes absence as a fresh install.
    if (!settings.localDefaults.hasObjectForKey(KITSettingsVersionNumberKey)) return std::nullopt;
    return settings.localDefaults.integerForKey(KITSettingsVersionNumberKey);
}

// Null when no shared_ptr owns the settings. observe then registers nothing and answers false, and
// its callers give up the load.
std::shared_ptr<SettingsManager> owned(SettingsManager& settings) {
    auto self = settings.weak_from_this().lock();
    if (!self) APPLOG_ERROR("the settings store is not owned by a shared_ptr: it can neither observe nor be posted");
    return self;
}

// Registers the settings store for `name` once: a second registration would deliver twice.
bool observe(SettingsManager& settings, const char* name,
             void (*handler)(SettingsManager&, const plat::rt::Notification&)) {
    auto self = owned(settings);
    if (!self) return false;
    auto& center = NotificationCenter::defaultCenter();
    center.removeObserver(self.get(), name);
    // The callback holds the store weakly, so it does not keep it alive by itself; the lock keeps
    // it alive while the handler runs.
    std::weak_ptr<SettingsManager> weak = self;
    center.addObserver(self, name, [weak, handler](const plat::rt::Notification& note) {
        if (auto s = weak.lock()) handler(*s, note);
    });
    return true;
}

// Has to be called before the loader is started, or a quick load could end with nobody listening.
bool observeDataInitializerEnd(SettingsManager& settings) {
    return observe(settings, KitlistDataInitialized, [](SettingsManager& s, const plat::rt::Notification&) {
        SettingsMigration::onKitlistDataInitializerDone(s);
    });
}

// The version a load of an earlier process was started with when that process ended before the
// load did; none when no load is pending.
std::optional<enKitlistSettingsVersion> cutShortLoadVersion(const SettingsManager& settings) {
    // Presence is what counts here: a mark holding KITS_FRESH_INSTALL is still a pending load, so
    // the answer is an optional and not a bare version.
    if (!settings.localDefaults.hasObjectForKey(KITSettingsDataInitializationStartedKey)) return std::nullopt;
    const std::int64_t number = settings.localDefaults.integerForKey(KITSettingsDataInitializationStartedKey);
    // Read as the stored settings version is: unknown numbers do everything, newer ones nothing more.
    if (number > KITS_V3_6_1) return KITS_V3_6_1;
    return enKitlistSettingsVersionFromRawValue(number).value_or(KITS_FRESH_INSTALL);
}

// The end of the start-up data work, with or without the loader.
void endDataInitialization(SettingsManager& settings) {
    // The member is emptied first, then the caller blocks until the loader has stopped. Only after
    // that does the mark go, so a loader that is still changing data always has its mark on file.
    if (auto queue = std::exchange(settings.initializerOpQueue, nullptr)) {
        queue->cancelAllOperations();
        queue->waitUntilAllOperationsAreFinished();
    }
    settings.localDefaults.removeObjectForKey(KITSettingsDataInitializationStartedKey);
    settings.localDefaults.synchronize();
    settings.initDataRunning = false;
    // From here needsDataInitialization answers false for this session. Set before the post, so an
    // observer that asks finds the work finished.
    settings.settingsVersionInitializedInThisSession = KITS_V3_6_1;
    NotificationCenter::defaultCenter().post(KitlistSettingsInitialized, owned(settings));
}

bool isCategoryOf(const std::vector<std::shared_ptr<KITCategory>>& categories, const KITCategory& category) {
    // Compared by object ID, not by pointer, so two objects standing for the same record match.
    const auto id = category.objectID();
    for (const auto& c : categories)
        if (c && c->objectID() == id) return true;
    return false;
}

// The items among `entries` whose category is set and not among the list's selected categories.
std::vector<std::shared_ptr<Entry>> entriesOutsideCategories(
    const std::vector<std::shared_ptr<Entry>>& entries, const std::vector<std::shared_ptr<KITCategory>>& categories) {
    std::vector<std::shared_ptr<Entry>> outside;
    for (const auto& entry : entries) {
        if (!entry) continue;
        auto category = entry->category();
        // An item without a category is kept: there is nothing to hold against the list's
        // selection.
        if (category && !isCategoryOf(categories, *category)) outside.push_back(entry);
    }
    return outside;
}

std::string withoutEveryPng(std::string icon) {
    static constexpr std::string_view png = ".png";
    // Each search resumes where the last match was cut out, as the rest of the name has moved
    // there. "747-tag.png.png" matches at 7, becomes "747-tag.png", matches at 7 again and ends as
    // "747-tag".
    for (auto at = icon.find(png); at != std::string::npos; at = icon.find(png, at)) icon.erase(at, png.size());
    return icon;
}

}  // namespace

void SettingsMigration::initializeSettings(SettingsManager& settings) {
    // The steps read and change lists, so nothing is migrated without the store. Until the
    // notification brings the call back here, the session's version is left as it was.
    if (!KITCoreDataHelper::shared().storeReady()) {
        observe(settings, KITCoreDataHelperStoreReadyNotification, &SettingsMigration::onCoreDataStoreReady);
        return;
    }
    if (auto number = storedVersionNumber(settings); number && *number > KITS_V3_6_1)
        APPLOG_WARN("settings version {} is newer than this release's {}: taken as current", *number,
                    static_cast<int>(KITS_V3_6_1));
    // Read before migrateSettings, which overwrites the stored number when it succeeds.
    const enKitlistSettingsVersion stored = storedSettingsVersion(settings);
    if (stored < KITS_V3_6_1) {
        migrateSettings(settings, static_cast<enKitlistSettingsVersion>(stored + 1));
        // The session keeps the version found, not the one reached, because the loader decision
        // depends on it. Coming from KITS_V3_0_0, the defaults now say KITS_V3_6_1 while the
        // session says KITS_V3_0_0, which is below KITS_V3_3_0, so the load is still due.
        settings.settingsVersionInitializedInThisSession = stored;
        settings.localDefaults.synchronize();
    } else {
        settings.settingsVersionInitializedInThisSession = stored;
    }
}

void SettingsMigration::onCoreDataStoreReady(SettingsManager& settings, const plat::rt::Notification& notification) {
    // The rest belongs on the main thread. The hop holds the settings weakly, and the call is
    // dropped if they are gone by then.
    if (!MainQueue::isMainThread()) {
        std::weak_ptr<SettingsManager> weak = settings.weak_from_this();
        MainQueue::shared().async([weak, notification] {
            if (auto s = weak.lock()) onCoreDataStoreReady(*s, notification);
        });
        return;
    }
    // Removed before the retry: initializeSettings registers again if the store is still not
    // ready, and removing afterwards would drop that new registration.
    NotificationCenter::defaultCenter().removeObserver(&settings, KITCoreDataHelperStoreReadyNotification);
    initializeSettings(settings);
}

enKitlistSettingsVersion SettingsMigration::storedSettingsVersion(const SettingsManager& settings) {
    auto number = storedVersionNumber(settings);
    if (!number) return KITS_FRESH_INSTALL;
    // Checked before the conversion: a newer number that names no known version would otherwise
    // fall through to KITS_FRESH_INSTALL and run every step on current data.
    if (*number > KITS_V3_6_1) return KITS_V3_6_1;
    return enKitlistSettingsVersionFromRawValue(*number).value_or(KITS_FRESH_INSTALL);
}

// `v` is the first version whose steps are still due, one above the stored one. Each test is "v at
// or below X", so the steps from there on run in ascending order in one call: with KITS_V1_4_0
// stored, the sort orders are left alone and the icon steps run. False means the save failed; the
// steps must then bear being run again.
bool SettingsMigration::migrateSettings(SettingsManager& settings, enKitlistSettingsVersion v) {
    auto& local = settings.localDefaults;

    if (v <= KITS_V1_0_0) debugPrint("Init settings for v1.0.0");
    if (v <= KITS_V1_1_0) debugPrint("Init settings for v1.1.0");
    if (v <= KITS_V1_2_0) debugPrint("Init settings for v1.2.0");
    if (v <= KITS_V1_3_0) debugPrint("Init settings for v1.3.0");
    if (v <= KITS_V1_3_5) debugPrint("Init settings for v1.3.5");
    if (v <= KITS_V1_4_0) {
        double position = 0;
        // Numbers the lists 0, 1, 2 and so on in the order the fetch returns them.
        for (const auto& list : HolidayListDAO::fetchAllLists()) list->setSortOrder(position++);
        local.setString("colorscheme_brown", kColorSchemeKey);
    }
    if (v <= KITS_V1_5_5) debugPrint("Init settings for v1.5.5");
    // The only step with a lower bound: a fresh install starts at or below KITS_V1_0_0 and is left
    // out, so the two flags are set for upgrades alone.
    if (v >= KITS_V1_1_0 && v <= KITS_V1_5_6) {
        local.setBool(true, kPreselectSearchbarShownKey);
        local.setBool(true, kSelectionSearchbarShownKey);
    }
    if (v <= KITS_V2_0_0) {
        for (const auto& list : HolidayListDAO::fetchAllLists()) list->setIconName(std::string(kDefaultListIcon));
    }
    if (v <= KITS_V2_0_9) {
        for (const auto& list : HolidayListDAO::fetchAllLists()) {
            auto icon = list->iconName();
            // Only a name that ends in ".png" is touched, but then every ".png" in it goes. Lists
            // that passed the step above carry the default icon and are unaffected.
            if (icon && icon->ends_with(".png")) list->setIconName(withoutEveryPng(*icon));
        }
    }
    if (v <= KITS_V3_0_0) {
        // Older releases let a list plan items of categories it no longer selected.
        for (const auto& list : HolidayListDAO::fetchAllLists()) {
            // One reading of the categories serves both sets. They are cleaned separately, since
            // taking an item out of the selected ones does not by itself show that it left the
            // packed ones.
            const auto categories = list->selectedCategories();
            auto selected = entriesOutsideCategories(list->selectedEntries(), categories);
            if (!selected.empty()) list->removeSelectedEntries(selected);
            auto packed = entriesOutsideCategories(list->packedEntries(), categories);
            if (!packed.empty()) list->removePackedEntries(packed);
        }
        // An upgrade keeps counting up as before; a fresh install counts down.
        settings.setPackItemCountMode(v > KITS_V1_0_0 ? 1 : 0);
        settings.setPackCellTapMode(0);
        settings.setPacklistsSortingMode(0);
        settings.setCategorySortingMode(0);
        settings.setPackGroupMode(0);
        settings.setPlanGroupMode(KITPlanGroupMode::categories);
        MassFormatterUnit unit = MassFormatterUnit::gram;
        // A probe of the formatter's own choice: 0.001 kg is one gram, and the unit picked for it
        // comes back in `unit`. Ounces give ounces, anything else grams, also when `unit` is left
        // at its preset.
        KITSharedUtils::massFormatter().unitStringFromKilograms(0.001, &unit);
        settings.setWeightInputUnit(unit == MassFormatterUnit::ounce ? KITWeightInputUnit::ounces
                                                                     : KITWeightInputUnit::grams);
    }
    if (v <= KITS_V3_3_0) {
        // Called after the steps above, so the lists already have their new icons and no items
        // outside their categories.
        KITSyncManager::shared()->backupAllLists();
        MainQueue::shared().after(kServiceRefreshDelay, [] {
            KITDataManager::shared()->updateShortcutItems();
            KITDataManager::shared()->updateSpotlightIndex();
        });
    }
    if (v <= KITS_V3_3_5) {
        settings.setPackGroupExpandMode(0);
        local.setInteger(0, kColorModeKey);
    }
    if (v <= KITS_V3_5_0) {
        settings.setExportPacklistImagesForDropbox(true);
        settings.setExportPacklistImagesForSharing(false);
    }
    // Under no version test, so each migration turns this on, whatever was chosen before.
    settings.setIdleTimerDisabledWhenListIsOpen(true);

    // Recording the version before the lists are on disk would skip these steps for good.
    if (!KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait()) {
        APPLOG_ERROR(
            "settings migration not saved: the settings version stays as it was, the steps run again "
            "at the next start");
        return false;
    }
    // One write covers all the steps: from now on storedSettingsVersion answers the current
    // version and initializeSettings skips the migration.
    local.setInteger(KITS_V3_6_1, KITSettingsVersionNumberKey);
    local.synchronize();
    return true;
}

// True for a session that began below KITS_V3_3_0 or for a mark left on file. The mark is tested
// for being there, not for its number.
bool SettingsMigration::needsDataInitialization(const SettingsManager& settings) {
    // The version is stored before the loader runs, so only the mark tells of a load cut short.
    return settings.settingsVersionInitializedInThisSession < KITS_V3_3_0 || cutShortLoadVersion(settings);
}

// True means a load is under way, whether begun by this call or already running; false leaves
// initDataRunning off when the observer could not be set.
bool SettingsMigration::startDataInitializationIfNeeded(SettingsManager& settings) {
    if (!needsDataInitialization(settings)) return false;
    // Before the store is ready the migration has not run and the version found is not known.
    if (!KITCoreDataHelper::shared().storeReady()) return false;
    settings.initDataRunning = true;
    if (!observeDataInitializerEnd(settings)) {
        settings.initDataRunning = false;
        return false;
    }
    enKitlistSettingsVersion version = settings.settingsVersionInitializedInThisSession;
    // While this process has a queue, the mark is that of its own running load, not of one cut
    // short.
    if (auto cutShort = cutShortLoadVersion(settings); cutShort && !settings.initializerOpQueue) {
        APPLOG_WARN("the shipped-data load of an earlier start did not end: it runs again (version {})",
                    static_cast<int>(*cutShort));
        // The older version wins, so the repeated load covers as much as the first. A start from
        // KITS_V3_0_0 that was cut short finds KITS_V3_6_1 stored next time, but its mark still
        // says KITS_V3_0_0, and that is what the loader gets.
        version = std::min(version, *cutShort);
    }
    startDataInitializer(settings, version);
    return true;
}

void SettingsMigration::startDataInitializer(SettingsManager& settings, enKitlistSettingsVersion version) {
    // One load at a time: while a queue is held, a second call changes neither the mark nor the
    // running loader.
    if (settings.initializerOpQueue) return;
    // On file before the loader changes anything, so a process that ends meanwhile leaves it behind.
    settings.localDefaults.setInteger(version, KITSettingsDataInitializationStartedKey);
    settings.localDefaults.synchronize();
    auto queue = std::make_shared<plat::rt::OperationQueue>();
    settings.initializerOpQueue = queue;
    // Nothing runs before resume(), by which time the mark is written and the settings hold the
    // queue that endDataInitialization has to stop.
    queue->suspend();
    queue->addOperation(std::make_shared<KitlistProDataInitializer>(version));
    queue->resume();
}

void SettingsMigration::onKitlistDataInitializerDone(SettingsManager& settings) {
    // endDataInitialization waits for the queue. If the notification comes from the loader's own
    // thread, waiting there would be waiting for itself, so the work moves to the main thread.
    if (!MainQueue::isMainThread()) {
        std::weak_ptr<SettingsManager> weak = settings.weak_from_this();
        MainQueue::shared().async([weak] {
            if (auto s = weak.lock()) onKitlistDataInitializerDone(*s);
        });
        return;
    }
    debugPrint("data init done");
    NotificationCenter::defaultCenter().removeObserver(&settings, KitlistDataInitialized);
    // A loader's end that was already on its way when the work was declined ends nothing more.
    if (!settings.initDataRunning && !settings.initializerOpQueue) return;
    endDataInitialization(settings);
}

void SettingsMigration::declineDataInitialization(SettingsManager& settings) {
    // Unregistered first, so that stopping the loader does not come back as a finished load. The
    // shared ending also clears the mark, so the declined load is not taken for a cut-short one at
    // the next start.
    NotificationCenter::defaultCenter().removeObserver(&settings, KitlistDataInitialized);
    endDataInitialization(settings);
}

// Runs the full load on request, without asking needsDataInitialization or looking at the stored
// version.
void SettingsMigration::importInitialDatabase(SettingsManager& settings) {
    settings.initDataRunning = true;
    settings.localDefaults.setBool(false, kDataFilledKey);
    settings.localDefaults.synchronize();
    if (!observeDataInitializerEnd(settings)) {
        settings.initDataRunning = false;
        return;
    }
    // The mark then says KITS_FRESH_INSTALL too, so an import cut short is repeated in full at the
    // next start that runs the load.
    startDataInitializer(settings, KITS_FRESH_INSTALL);
}
