#pragma once
// Puts the shipped inventory ("data.csv": items and categories named in German, English and Turkish)
// into the store and brings the data of an older installation up to date, by the settings version the
// installation had before the settings migration ran.
//
// An operation: add it to an operation queue (never run it on the main thread). It works in a child
// context of the root saving context, saves through the root to the file and, as its last act, posts
// "KitlistDataInitialized" on the default notification centre from its own thread, with itself as
// object when it is owned by a shared_ptr. The notification comes once in every outcome, also when
// no context could be made or the file could not be read; register for it before adding the loader.
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/settings_version.h"
#include "platform/runtime/operation_queue.h"
#include "platform/store/context.h"

// Boolean of the local settings store: YES once a full import of the shipped inventory reached the file.
inline constexpr const char* kDataFilledKey = "datafilled";

class KitlistProDataInitializer : public plat::rt::Operation,
                                  public std::enable_shared_from_this<KitlistProDataInitializer> {
public:
    // The settings version is the current one unless the creator says otherwise; set it before the
    // operation is added to its queue.
    explicit KitlistProDataInitializer(enKitlistSettingsVersion settingsVersion = KITS_V3_6_1);
    ~KitlistProDataInitializer() override;

    // The version the installation had before the migration.
    enKitlistSettingsVersion settingsVersion;
    // The loader's own context, made when the operation runs; none before.
    plat::store::ContextPtr context;

    // Makes the context, runs the import and repair steps for settingsVersion, saves and posts.
    void initializeData();
    // Reads the resource file and creates or adopts categories and items from the rows numbered
    // `firstItemNumber` and up. In shift mode every new or adopted shipped object takes the file's
    // number and pushes the saved ones at or above it up by one. Nothing is saved here. False when there
    // was no context or the file could not be read.
    bool importShippedInventory(const std::string& fileName, bool shiftMode, std::int64_t firstItemNumber);
    // Reads the resource file again and sets the Turkish names of the shipped categories and items;
    // any mode other than 2 changes nothing.
    void updateTurkishNames(const std::string& fileName, int mode);

protected:
    void main() override;
};
