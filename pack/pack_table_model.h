#pragma once
// The table models of the pack screen: one packing list in pack mode, in plan mode, or the whole
// inventory as a list. Each build is a function of the store and a snapshot of the screen's state and
// settings, and returns the row dictionaries the screen shows (table_screen: tableSections). Which of
// a section's rows the table shows is decided later by the expansion rule (visible_rows.h).
//
// A build runs on the main thread on the list's context (the default one). It writes nothing to the
// store but two repairs, in memory and unsaved, made here so that no cell writes while it is drawn: in
// pack mode a packed item whose amount row shows 0 of more than one packed counts one packed piece (as
// KITSharedUtils::isEntryFullyPacked does; the packed and unpacked filters); in pack and plan mode a
// shown planned item whose amount row says less than one piece gets the amount 1 (repairPlannedAmount).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base_screens/row_dictionary.h"
#include "foundation/display_mode.h"
#include "foundation/settings_manager.h"
#include "model/holiday_list.h"
#include "pack/filter_mode.h"
#include "pack/pack_groups.h"

// The settings a build reads.
struct PackTableSettings {
    int packGroupMode = 0;               // 0 categories, 1 storage locations
    int categorySortingMode = 0;         // 0 own order, 1 name
    int storageLocationSortingMode = 0;  // 0 own order, 1 name
    KITPlanGroupMode planGroupMode = KITPlanGroupMode::categories;
    KITInventoryListGroupMode inventoryListGroupMode = KITInventoryListGroupMode::categories;
    int inventoryPacklistInfoMode = 0;  // 1 inventory rows name the lists that plan the item
    int packItemCountMode = 0;          // 0 count down, 1 count up

    // The settings store's values now.
    static PackTableSettings current();
};

// The screen's state that a build reads.
struct PackTableInput {
    KITDisplayMode displayMode = KITDisplayMode::inventoryList;
    HolidayListPtr packList;
    KITFilterMode filterMode = KITFilterMode::all;
    std::optional<std::string> searchString;
    bool hasMultiSelectItems = false;
    std::shared_ptr<AllItemsDummy> allItemsDummy;
    PackTableSettings settings;
    bool regularWidth = false;  // the screen's horizontal size class
    bool tableEditing = false;  // the table view is in editing mode
    plat::store::Date now{};    // the current moment, for expired reminders
};

// What the inventory list shows as its right bar button.
enum class KITInventoryRightButton { none, sort, done };

struct PlanOrInventoryTable {
    std::vector<KITDictionaryRef> sections;
    // Inventory list only: the button to show (none: remove it).
    std::optional<KITInventoryRightButton> rightButton;
};

// Pack mode: the list's planned items that pass the filter and search, grouped by category or storage
// location, with the list header section in front. None without a list: the screen keeps its sections.
std::optional<std::vector<KITDictionaryRef>> buildPackModeTable(const PackTableInput& input);

// Plan mode (with a list) and the inventory list (without): every group of the grouping with its
// visible items matching the search that pass the filter; groups left empty are dropped.
PlanOrInventoryTable buildPlanOrInventoryTable(const PackTableInput& input);

// A reminder row's title: the date and time, with the expired text once `now` is later.
std::string reminderTitle(plat::store::Date notificationDate, plat::store::Date now);
