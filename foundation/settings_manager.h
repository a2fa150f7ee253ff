#pragma once
// The app's one settings store. Each shared setting lives in the standard user defaults and in the
// app group's suite, which the widget reads too; a few cached modes live in the standard store only.
#include <array>
#include <cstdint>
#include <memory>

#include "foundation/settings_version.h"

namespace plat::rt {
class OperationQueue;
class UserDefaults;
}  // namespace plat::rt

enum class KITPlanGroupMode : int { categories = 0, storageLocations = 1 };
enum class KITInventoryListGroupMode : int { categories = 0, storageLocations = 1, onlyItems = 2 };
enum class KITWeightInputUnit : int { grams = 0, ounces = 1 };
// How pack mode opens its groups; the raw values are what the setting stores.
enum class KITPackGroupExpandMode : int {
    oneAtATime = 0,  // closed, and a group tapped open closes the others
    allOpen = 1,     // open, and each closes on its own
};

inline constexpr std::array<KITPlanGroupMode, 2> KITPlanGroupModeAllCases = {KITPlanGroupMode::categories,
                                                                             KITPlanGroupMode::storageLocations};
inline constexpr std::array<KITInventoryListGroupMode, 3> KITInventoryListGroupModeAllCases = {
    KITInventoryListGroupMode::categories, KITInventoryListGroupMode::storageLocations,
    KITInventoryListGroupMode::onlyItems};
inline constexpr std::array<KITWeightInputUnit, 2> KITWeightInputUnitAllCases = {KITWeightInputUnit::grams,
                                                                                 KITWeightInputUnit::ounces};

// Keys of the settings kept in both stores.
inline constexpr const char* KITSettingsKeyPackItemCountMode = "KITSettingsKeyPackItemCountMode";
inline constexpr const char* KITSettingsKeyPackCellTapMode = "KITSettingsKeyPackCellTapMode";
inline constexpr const char* KITSettingsKeyPacklistsSortingMode = "KITSettingsKeyPacklistsSortingMode";
inline constexpr const char* KITSettingsKeyCategorySortingMode = "KITSettingsKeyCategorySortingMode";
inline constexpr const char* KITSettingsKeyStorageLocationSortingMode = "KITSettingsKeyStorageLocationSortingMode";
inline constexpr const char* KITSettingsKeyPackGroupMode = "KITSettingsKeyPackGroupMode";
inline constexpr const char* KITSettingsKeyPackGroupExpandMode = "KITSettingsKeyPackGroupExpandMode";
inline constexpr const char* KITSettingsKeyInventoryPacklistInfoMode = "KITSettingsKeyInventoryPacklistInfoMode";
inline constexpr const char* KITSettingsKeyExportPacklistImagesForDropbox =
    "KITSettingsKeyExportPacklistImagesForDropbox";
inline constexpr const char* KITSettingsKeyExportPacklistImagesForSharing =
    "KITSettingsKeyExportPacklistImagesForSharing";
inline constexpr const char* KITSettingsKeyIdleTimerDisabledWhenListIsOpen =
    "KITSettingsKeyIdleTimerDisabledWhenListIsOpen";
inline constexpr const char* KITSettingsKeyKeepViewOpenWhenSavingNewItem =
    "KITSettingsKeyKeepViewOpenWhenSavingNewItem";
// Keys of the cached settings (standard store only).
inline constexpr const char* KITSettingsKeyPlanGroupMode = "KITSettingsKeyPlanGroupMode";
inline constexpr const char* KITSettingsKeyInventoryListGroupMode = "KITSettingsKeyInventoryListGroupMode";
inline constexpr const char* KITSettingsKeyWeightInputUnit = "KITSettingsKeyWeightInputUnit";
inline constexpr const char* KITSettingsKeyAutomaticBackupsEnabled = "AutomaticBackupsEnabled";
// Standard user-defaults key: when the last automatic backup was written (a date).
inline constexpr const char* KITLastAutomaticBackupDateKey = "LastAutomaticBackupDate";
// Standard user-defaults key: whether that backup left out lists or photos it should have written.
inline constexpr const char* KITLastAutomaticBackupIncompleteKey = "LastAutomaticBackupIncomplete";

// The shared instance is owned by a shared_ptr, so it can observe and post notifications as itself.
class SettingsManager : public std::enable_shared_from_this<SettingsManager> {
public:
    // Created on first use over the standard store and the app group's suite. Any thread.
    static SettingsManager& shared();
    // Tests only: the next shared() creates a new manager, reading the stores of the then current
    // home. Earlier managers stay alive, so references handed out before remain valid.
    static void resetSharedForTesting();

    // A manager over the given stores (`sharedDefaults` may be none); reads the cached settings
    // from `localDefaults` at once. Both stores must outlive it.
    SettingsManager(plat::rt::UserDefaults& localDefaults, plat::rt::UserDefaults* sharedDefaults);
    ~SettingsManager();
    SettingsManager(const SettingsManager&) = delete;
    SettingsManager& operator=(const SettingsManager&) = delete;

    plat::rt::UserDefaults& localDefaults;
    plat::rt::UserDefaults* const sharedDefaults;  // none when the suite could not be created
    // The shipped-data loader's queue while it runs; the loader's state is the migration's business.
    std::shared_ptr<plat::rt::OperationQueue> initializerOpQueue;
    enKitlistSettingsVersion settingsVersionInitializedInThisSession = KITS_FRESH_INSTALL;
    bool initDataRunning = false;

    // Shared settings. Getters read the suite when it holds the key, else the standard store, and
    // normalise what they find; setters write both stores even when nothing changes, then tell the
    // bridge where the widget or the watch depends on the setting.
    int packItemCountMode() const;  // 0 count down, 1 count up
    void setPackItemCountMode(int mode);
    int packCellTapMode() const;  // 0 checkmark only, 1 whole row
    void setPackCellTapMode(int mode);
    int packlistsSortingMode() const;  // 0 own order, 1 name, 2 start date, 3 last edit
    void setPacklistsSortingMode(int mode);
    int categorySortingMode() const;  // 0 own order, 1 name
    void setCategorySortingMode(int mode);
    int storageLocationSortingMode() const;  // 0 own order, 1 name
    void setStorageLocationSortingMode(int mode);
    int packGroupMode() const;  // 0 by category, 1 by storage location
    void setPackGroupMode(int mode);
    int packGroupExpandMode() const;  // the stored value of packGroupExpansion(), for the settings screen's flip
    void setPackGroupExpandMode(int mode);
    KITPackGroupExpandMode packGroupExpansion() const;
    int inventoryPacklistInfoMode() const;  // 1 the inventory shows the lists planning an item
    void setInventoryPacklistInfoMode(int mode);
    bool exportPacklistImagesForDropbox() const;
    void setExportPacklistImagesForDropbox(bool value);
    bool exportPacklistImagesForSharing() const;
    void setExportPacklistImagesForSharing(bool value);
    bool idleTimerDisabledWhenListIsOpen() const;
    void setIdleTimerDisabledWhenListIsOpen(bool value);
    bool keepViewOpenWhenSavingNewItem() const;
    void setKeepViewOpenWhenSavingNewItem(bool value);

    // Cached settings (main thread): read once at creation, written to the standard store only
    // when an assignment changes them.
    KITPlanGroupMode planGroupMode() const { return planGroupMode_; }
    void setPlanGroupMode(KITPlanGroupMode mode);
    KITInventoryListGroupMode inventoryListGroupMode() const { return inventoryListGroupMode_; }
    void setInventoryListGroupMode(KITInventoryListGroupMode mode);
    KITWeightInputUnit weightInputUnit() const { return weightInputUnit_; }
    void setWeightInputUnit(KITWeightInputUnit unit);
    bool automaticBackupsEnabled() const { return automaticBackupsEnabled_; }
    void setAutomaticBackupsEnabled(bool enabled);

private:
    const plat::rt::UserDefaults& storeHolding(const char* key) const;
    std::int64_t storedInteger(const char* key) const;
    bool storedBool(const char* key) const;
    void writeInteger(int value, const char* key);
    void writeBool(bool value, const char* key);

    KITPlanGroupMode planGroupMode_;
    KITInventoryListGroupMode inventoryListGroupMode_;
    KITWeightInputUnit weightInputUnit_;
    bool automaticBackupsEnabled_;
};
