/*
 * Creates the one settings manager on demand and moves settings between it and the user defaults
 * along two paths. A shared setting is looked up on every read, through storeHolding, and turned
 * into a known value there; its setter writes both stores and, for some settings, then signals the
 * wormhole manager. A cached setting is loaded by the constructor, answered from a field
 * afterwards, and written to the standard store alone. The mutex covers creating and replacing the
 * shared instance, not the reading or writing of settings.
 */
#include "foundation/settings_manager.h"

#include <mutex>
#include <vector>

#include "foundation/extension_services.h"
#include "platform/runtime/operation_queue.h"
#include "platform/runtime/user_defaults.h"

namespace {

// Two-valued modes differ in which value survives: some keep only 0 (anything else is 1), others
// keep only 1 (anything else is 0).
int zeroOrOne(std::int64_t stored) { return stored == 0 ? 0 : 1; }
// A stored 2 shows the difference: zeroOrOne turns it into 1, this turns it into 0. A getter's
// choice between the two therefore decides what an unknown number means.
int oneOrZero(std::int64_t stored) { return stored == 1 ? 1 : 0; }

// Guards both the current instance and the retired list, so a reset cannot interleave with a
// creation.
std::mutex sharedMutex;
// The holder is allocated once and never deleted, so no static destructor tears the manager down
// at exit while other code may still use it.
std::shared_ptr<SettingsManager>& sharedInstance() {
    static auto* instance = new std::shared_ptr<SettingsManager>();
    return *instance;
}
// Holds the replaced managers for the rest of the process, since callers of shared() keep plain
// references that own nothing.
std::vector<std::shared_ptr<SettingsManager>>& retiredInstances() {
    static auto* retired = new std::vector<std::shared_ptr<SettingsManager>>();
    return *retired;
}

}  // namespace

SettingsManager& SettingsManager::shared() {
    std::lock_guard lock(sharedMutex);
    auto& instance = sharedInstance();
    if (!instance)
        instance = std::make_shared<SettingsManager>(plat::rt::UserDefaults::standard(),
                                                     plat::rt::UserDefaults::suite(plat::rt::kAppGroupIdentifier));
    // The reference outlives the lock. It stays valid because a reset moves the old manager to the
    // retired list instead of destroying it.
    return *instance;
}

void SettingsManager::resetSharedForTesting() {
    std::lock_guard lock(sharedMutex);
    auto& instance = sharedInstance();
    // Ownership moves before the slot is cleared, so the manager's count never drops to zero here.
    // With no instance yet, nothing is retired.
    if (instance) retiredInstances().push_back(std::move(instance));
    instance.reset();
}

SettingsManager::SettingsManager(plat::rt::UserDefaults& local, plat::rt::UserDefaults* suite)
    : localDefaults(local), sharedDefaults(suite) {
    // Each switch lists the raw values that differ from the default, so a missing key or an
    // unknown number, such as 7, ends as the default mode.
    switch (localDefaults.integerForKey(KITSettingsKeyPlanGroupMode)) {
        case 1: planGroupMode_ = KITPlanGroupMode::storageLocations; break;
        default: planGroupMode_ = KITPlanGroupMode::categories;
    }
    switch (localDefaults.integerForKey(KITSettingsKeyInventoryListGroupMode)) {
        case 1: inventoryListGroupMode_ = KITInventoryListGroupMode::storageLocations; break;
        case 2: inventoryListGroupMode_ = KITInventoryListGroupMode::onlyItems; break;
        default: inventoryListGroupMode_ = KITInventoryListGroupMode::categories;
    }
    switch (localDefaults.integerForKey(KITSettingsKeyWeightInputUnit)) {
        case 1: weightInputUnit_ = KITWeightInputUnit::ounces; break;
        default: weightInputUnit_ = KITWeightInputUnit::grams;
    }
    automaticBackupsEnabled_ = localDefaults.boolForKey(KITSettingsKeyAutomaticBackupsEnabled);
}

SettingsManager::~SettingsManager() = default;

// The suite wins as soon as it holds the key; the two stores are never merged.
const plat::rt::UserDefaults& SettingsManager::storeHolding(const char* key) const {
    // Presence decides, not the value: a suite holding 0 wins over a standard store holding 1.
    // Without a suite, the standard store answers.
    if (sharedDefaults && sharedDefaults->hasObjectForKey(key)) return *sharedDefaults;
    return localDefaults;
}

std::int64_t SettingsManager::storedInteger(const char* key) const { return storeHolding(key).integerForKey(key); }
bool SettingsManager::storedBool(const char* key) const { return storeHolding(key).boolForKey(key); }

// The value is stored as given, with no range check; the getters do the normalising. The suite has
// to be written too, because storeHolding prefers it and would otherwise keep returning its older
// value.
void SettingsManager::writeInteger(int value, const char* key) {
    localDefaults.setInteger(value, key);
    localDefaults.synchronize();
    if (sharedDefaults) {
        sharedDefaults->setInteger(value, key);
        sharedDefaults->synchronize();
    }
}

void SettingsManager::writeBool(bool value, const char* key) {
    localDefaults.setBool(value, key);
    localDefaults.synchronize();
    if (sharedDefaults) {
        sharedDefaults->setBool(value, key);
        sharedDefaults->synchronize();
    }
}

// ---- shared settings ----

int SettingsManager::packItemCountMode() const { return zeroOrOne(storedInteger(KITSettingsKeyPackItemCountMode)); }
void SettingsManager::setPackItemCountMode(int mode) {
    writeInteger(mode, KITSettingsKeyPackItemCountMode);
    // The list summaries the watch shows are counted in this mode.
    KITWormholeManager::shared()->sendPackItemCountModeChanged();
}

int SettingsManager::packCellTapMode() const { return zeroOrOne(storedInteger(KITSettingsKeyPackCellTapMode)); }
void SettingsManager::setPackCellTapMode(int mode) { writeInteger(mode, KITSettingsKeyPackCellTapMode); }

int SettingsManager::packlistsSortingMode() const {
    // The range is checked on the 64-bit value before narrowing, so 4294967297 reads as 0 and does
    // not wrap to 1. Likewise 3 stays 3, while 4 and -1 become 0.
    std::int64_t stored = storedInteger(KITSettingsKeyPacklistsSortingMode);
    return stored >= 0 && stored <= 3 ? static_cast<int>(stored) : 0;
}
void SettingsManager::setPacklistsSortingMode(int mode) { writeInteger(mode, KITSettingsKeyPacklistsSortingMode); }

int SettingsManager::categorySortingMode() const { return oneOrZero(storedInteger(KITSettingsKeyCategorySortingMode)); }
void SettingsManager::setCategorySortingMode(int mode) {
    writeInteger(mode, KITSettingsKeyCategorySortingMode);
    // Sent after the write, so whoever reads the setting in response finds the new value in the
    // stores.
    KITWormholeManager::shared()->sendGroupSortModeChanged();
}

int SettingsManager::storageLocationSortingMode() const {
    return oneOrZero(storedInteger(KITSettingsKeyStorageLocationSortingMode));
}
void SettingsManager::setStorageLocationSortingMode(int mode) {
    writeInteger(mode, KITSettingsKeyStorageLocationSortingMode);
    // The same signal as for category sorting, and it carries no argument, so the call does not
    // tell which of the two modes changed.
    KITWormholeManager::shared()->sendGroupSortModeChanged();
}

int SettingsManager::packGroupMode() const { return oneOrZero(storedInteger(KITSettingsKeyPackGroupMode)); }
void SettingsManager::setPackGroupMode(int mode) {
    writeInteger(mode, KITSettingsKeyPackGroupMode);
    KITWormholeManager::shared()->sendPackGroupModeChanged();
}

int SettingsManager::packGroupExpandMode() const { return zeroOrOne(storedInteger(KITSettingsKeyPackGroupExpandMode)); }
void SettingsManager::setPackGroupExpandMode(int mode) { writeInteger(mode, KITSettingsKeyPackGroupExpandMode); }
// Built on the normalised getter, so a stored 5 first reads as 1 and then gives allOpen; only a
// stored 0 gives oneAtATime.
KITPackGroupExpandMode SettingsManager::packGroupExpansion() const {
    return packGroupExpandMode() == 1 ? KITPackGroupExpandMode::allOpen : KITPackGroupExpandMode::oneAtATime;
}

int SettingsManager::inventoryPacklistInfoMode() const {
    return oneOrZero(storedInteger(KITSettingsKeyInventoryPacklistInfoMode));
}
void SettingsManager::setInventoryPacklistInfoMode(int mode) {
    writeInteger(mode, KITSettingsKeyInventoryPacklistInfoMode);
}

bool SettingsManager::exportPacklistImagesForDropbox() const {
    return storedBool(KITSettingsKeyExportPacklistImagesForDropbox);
}
void SettingsManager::setExportPacklistImagesForDropbox(bool value) {
    writeBool(value, KITSettingsKeyExportPacklistImagesForDropbox);
}

bool SettingsManager::exportPacklistImagesForSharing() const {
    return storedBool(KITSettingsKeyExportPacklistImagesForSharing);
}
void SettingsManager::setExportPacklistImagesForSharing(bool value) {
    writeBool(value, KITSettingsKeyExportPacklistImagesForSharing);
}

bool SettingsManager::idleTimerDisabledWhenListIsOpen() const {
    return storedBool(KITSettingsKeyIdleTimerDisabledWhenListIsOpen);
}
void SettingsManager::setIdleTimerDisabledWhenListIsOpen(bool value) {
    writeBool(value, KITSettingsKeyIdleTimerDisabledWhenListIsOpen);
}

bool SettingsManager::keepViewOpenWhenSavingNewItem() const {
    return storedBool(KITSettingsKeyKeepViewOpenWhenSavingNewItem);
}
void SettingsManager::setKeepViewOpenWhenSavingNewItem(bool value) {
    writeBool(value, KITSettingsKeyKeepViewOpenWhenSavingNewItem);
}

// ---- cached settings ----

void SettingsManager::setPlanGroupMode(KITPlanGroupMode mode) {
    // The comparison is with the cached field, not the store, so assigning the current mode
    // touches no defaults. The field changes before the write.
    if (mode == planGroupMode_) return;
    planGroupMode_ = mode;
    localDefaults.setInteger(static_cast<int>(mode), KITSettingsKeyPlanGroupMode);
    localDefaults.synchronize();
}

void SettingsManager::setInventoryListGroupMode(KITInventoryListGroupMode mode) {
    if (mode == inventoryListGroupMode_) return;
    inventoryListGroupMode_ = mode;
    // The number written is the enum's raw value, which the constructor's switch must map back:
    // onlyItems is stored as 2 and loaded by case 2. A new mode needs a case there as well.
    localDefaults.setInteger(static_cast<int>(mode), KITSettingsKeyInventoryListGroupMode);
    localDefaults.synchronize();
}

void SettingsManager::setWeightInputUnit(KITWeightInputUnit unit) {
    if (unit == weightInputUnit_) return;
    weightInputUnit_ = unit;
    localDefaults.setInteger(static_cast<int>(unit), KITSettingsKeyWeightInputUnit);
    localDefaults.synchronize();
}

void SettingsManager::setAutomaticBackupsEnabled(bool enabled) {
    // Stored as a bool under its own key, and like the other cached settings it never reaches the
    // suite.
    if (enabled == automaticBackupsEnabled_) return;
    automaticBackupsEnabled_ = enabled;
    localDefaults.setBool(enabled, KITSettingsKeyAutomaticBackupsEnabled);
    localDefaults.synchronize();
}
