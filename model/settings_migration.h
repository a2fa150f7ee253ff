#pragma once
// The start-up data work of the settings store: reading the settings version an installation was
// last brought up to, migrating older settings and lists to the current version, and running the
// shipped-data loader once when the version found at start-up is below 20 (KITS_V3_3_0).
//
// Start-up order:
//   1. KITCoreDataHelper::shared().setupCoreDataStack();
//   2. SettingsMigration::initializeSettings(SettingsManager::shared());   // migrates at once, or
//      when KITCoreDataHelperStoreReadyNotification arrives
//   3. once the lists overview has appeared and its welcome pages have closed, it does:
//      observe "KitlistSettingsInitialized", then
//      SettingsMigration::startDataInitializationIfNeeded(SettingsManager::shared());
//      true means the loader was started and "KitlistSettingsInitialized" follows exactly once on the
//      main queue; false means there is nothing to wait for.
//
// Every operation runs on the main thread and is given the settings store, which must be owned by a
// shared_ptr (SettingsManager::shared() is): it observes notifications as itself and is their object.
#include "foundation/settings_version.h"

class SettingsManager;
namespace plat::rt {
struct Notification;
}

// The key of the local store under which the settings version is kept.
inline constexpr const char* KITSettingsVersionNumberKey = "KITSettingsVersionNumber";
// Key of the local store: present from the start of the shipped-data loader until its end, holding
// the settings version it was started with. Still present at a start, it tells of a load that the
// end of its process cut short.
inline constexpr const char* KITSettingsDataInitializationStartedKey = "KITSettingsDataInitializationStarted";

class SettingsMigration {
public:
    SettingsMigration() = delete;

    // Once at start-up, after the store was opened. Before the store is ready it waits for
    // KITCoreDataHelperStoreReadyNotification and returns. Otherwise, for a stored version below
    // the current one, runs migrateSettings from the next version; either way the version found is
    // kept in settingsVersionInitializedInThisSession.
    static void initializeSettings(SettingsManager& settings);
    // The store-ready observer: stops observing and runs initializeSettings on the main thread
    // (posted there when called on another thread).
    static void onCoreDataStoreReady(SettingsManager& settings, const plat::rt::Notification& notification);

    // The version stored under "KITSettingsVersionNumber": absent, negative or unreadable is a fresh
    // install; a number above the current version (a newer release wrote it) counts as current.
    static enKitlistSettingsVersion storedSettingsVersion(const SettingsManager& settings);

    // Runs every migration step whose condition holds for `version` (the first version to migrate to,
    // one above the stored one), saves the default context and waits, and only when that save
    // succeeded records the current version. A failed save is logged and leaves the stored version,
    // so the steps run again at the next start. Returns whether the current version was recorded.
    static bool migrateSettings(SettingsManager& settings, enKitlistSettingsVersion version);

    // Whether the loader has not ended in this process and either the version found at start-up is
    // below 20 or a load of an earlier process was cut short (it left its start mark behind).
    static bool needsDataInitialization(const SettingsManager& settings);
    // When needed, marks the loader running, observes its end and starts it with the version found at
    // start-up, or the older version a cut-short load was started with; true then. False, doing nothing, when not
    // needed or before the store is ready (the version is not known yet). Called again while the loader runs it starts
    // nothing new and still answers true; "KitlistSettingsInitialized" comes once.
    static bool startDataInitializationIfNeeded(SettingsManager& settings);
    // Starts the shipped-data loader with `version` on its own operation queue, unless a queue is
    // present; first records under KITSettingsDataInitializationStartedKey that it started. The caller
    // observes the loader's end first (startDataInitializationIfNeeded and importInitialDatabase do).
    static void startDataInitializer(SettingsManager& settings, enKitlistSettingsVersion version);
    // The loader's end ("KitlistDataInitialized"; any thread): on the main thread stops observing,
    // drops the queue, clears initDataRunning and the start mark (whatever the load achieved: a failed
    // one is not retried at each start), takes the current version as the session's and posts
    // "KitlistSettingsInitialized" with the settings store as object.
    static void onKitlistDataInitializerDone(SettingsManager& settings);

    // The user declined the shipped inventory: ends the data work without the loader, as its end would,
    // and posts "KitlistSettingsInitialized". A load cut short earlier is not run again either.
    static void declineDataInitialization(SettingsManager& settings);
    // The settings screen's import of the shipped inventory after the user confirmed it: forgets that
    // the inventory was loaded, observes the loader's end, then starts the loader as for a fresh install.
    static void importInitialDatabase(SettingsManager& settings);
};
