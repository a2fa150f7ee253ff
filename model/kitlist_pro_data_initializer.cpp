#include "model/kitlist_pro_data_initializer.h"

#include <charconv>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/settings_manager.h"
#include "model/category_dao.h"
#include "model/core_data_helper.h"
#include "model/entry.h"
#include "model/entry_amount.h"
#include "model/entry_amount_dao.h"
#include "model/entry_dao.h"
#include "model/holiday_list.h"
#include "model/holiday_list_dao.h"
#include "model/kit_category.h"
#include "model/kit_storage_location.h"
#include "model/kit_storage_location_dao.h"
#include "platform/runtime/bundle.h"
#include "platform/runtime/log.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/paths.h"
#include "platform/runtime/user_defaults.h"
#include "platform/services/sync/journal.h"
#include "platform/text/csv_reader.h"
#include "platform/text/text.h"

namespace {

constexpr const char* kShippedDataFile = "data.csv";

// Columns of a data row.
enum Column : std::size_t {
    kItemIntID,
    kItemGermanName,
    kItemEnglishName,
    kCategoryGermanName,
    kCategoryEnglishName,
    kCategoryIntID,
    kItemTurkishName,
    kCategoryTurkishName,
    kColumnCount
};

using Rows = std::vector<std::vector<std::string>>;

// A decimal number with an optional sign and nothing else; none for anything else, also for one
// that does not fit.
std::optional<std::int64_t> integerValue(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The data rows of a resource file; none, silently, when there is no such file or it is not UTF-8
// text, and none with a printed error when the reader rejects it.
std::optional<Rows> readShippedRows(const std::string& fileName) {
    std::optional<std::filesystem::path> path = plat::rt::bundle::pathForResource(fileName);
    if (!path) return std::nullopt;
    std::string text;
    if (!plat::rt::paths::readFile(*path, text) || !plat::text::isValidUtf8(text)) return std::nullopt;
    plat::text::CsvResult csv = plat::text::readCsv(text, {.delimiter = ';', .firstLineIsHeader = true});
    if (csv.error) {
        APPLOG_ERROR("error: {}", csv.error->description);
        return std::nullopt;
    }
    return std::move(csv.rows);
}

bool isDataRow(const std::vector<std::string>& row) { return row.size() == kColumnCount && !row[kItemIntID].empty(); }

// Makes room for a shipped number: every saved category numbered `from` or higher moves up by one.
void shiftCategoryNumbers(std::int64_t from, const plat::store::ContextPtr& context) {
    for (const KITCategoryPtr& category : CategoryDAO::fetchCategoriesFromIntID(from, context))
        if (std::optional<std::int64_t> n = category->intID()) category->setIntID(*n + 1);
}

void shiftEntryNumbers(std::int64_t from, const plat::store::ContextPtr& context) {
    for (const EntryPtr& entry : EntryDAO::fetchEntriesFromIntID(from, context))
        if (std::optional<std::int64_t> n = entry->intID()) entry->setIntID(*n + 1);
}

// The category of a row: from this run's cache, else found by German name (a user's category of that
// name is adopted as the shipped one), else created.
KITCategoryPtr categoryForRow(const std::vector<std::string>& row, std::int64_t categoryIntID, bool shiftMode,
                              const plat::store::ContextPtr& context) {
    const std::string& germanName = row[kCategoryGermanName];
    if (KITCategoryPtr found = CategoryDAO::findCategoryByGermanName(germanName, context)) {
        std::optional<bool> shipped = found->shipped();
        if (shipped && !*shipped) {
            if (shiftMode) shiftCategoryNumbers(categoryIntID, context);
            found->setIntID(categoryIntID);
            found->setShipped(true);
        }
        return found;
    }
    // Created before the numbers move, so a failed insert leaves the numbering untouched and the
    // new category, still without a number, is not moved itself.
    auto category = context->insert<KITCategory>();
    if (!category) return nullptr;
    if (shiftMode) shiftCategoryNumbers(categoryIntID, context);
    category->setGermanName(germanName);
    category->setEnglishName(row[kCategoryEnglishName]);
    category->setTurkishName(row[kCategoryTurkishName]);
    category->setIntID(categoryIntID);
    category->setShipped(true);
    category->setUuid(category->stableIdentifier());
    return category;
}

void importItemOfRow(const std::vector<std::string>& row, std::int64_t intID, const KITCategoryPtr& category,
                     bool shiftMode, const plat::store::ContextPtr& context) {
    std::optional<std::int64_t> categoryIntID = category->intID();
    if (!categoryIntID) return;
    if (EntryPtr found = EntryDAO::findEntryByGermanName(row[kItemGermanName], *categoryIntID, context)) {
        if (found->shipped().value_or(false)) return;
        if (shiftMode) shiftEntryNumbers(intID, context);
        found->setIntID(intID);
        found->setShipped(true);
        category->addEntriesObject(found);
        return;
    }
    auto entry = context->insert<Entry>();
    if (!entry) return;
    if (shiftMode) shiftEntryNumbers(intID, context);
    entry->setGermanName(row[kItemGermanName]);
    entry->setEnglishName(row[kItemEnglishName]);
    entry->setTurkishName(row[kItemTurkishName]);
    entry->setCategory(category);
    entry->setIntID(intID);
    entry->setShipped(true);
    entry->setUuid(entry->stableIdentifier());
    category->addEntriesObject(entry);
}

struct UpdateImport {
    enKitlistSettingsVersion version;
    const char* text;
    std::int64_t firstItemNumber;
};

// Releases that shipped fewer rows: an installation that had one of them gets the rows added since.
constexpr UpdateImport kUpdateImports[] = {
    {KITS_V1_1_0, "Init data for v1.1.0", 503}, {KITS_V1_2_0, "Init data for v1.2.0", 561},
    {KITS_V1_3_0, "Init data for v1.3.0", 570}, {KITS_V1_5_0, "Init data for v1.5.0", 606},
    {KITS_V1_5_5, "Init data for v1.5.5", 648}, {KITS_V1_7_0, "Init data for v1.7.0", 650},
};

void renumberCategoriesByName(const plat::store::ContextPtr& context) {
    std::int64_t position = 0;
    for (const KITCategoryPtr& category : CategoryDAO::fetchVisibleCategoriesByName(context))
        category->setSortOrder(position++);
}

void moveVisibleEntriesToDefaultLocation(const plat::store::ContextPtr& context) {
    KITStorageLocationPtr location = KITStorageLocationDAO::fetchDefaultStorageLocation(context);
    if (!location) location = KITStorageLocationDAO::createDefaultStorageLocation(context);
    // Without a default location the items keep theirs rather than losing every location.
    if (!location) return;
    for (const EntryPtr& entry : EntryDAO::fetchVisibleEntries(context)) entry->setStorageLocation(location);
}

template <class Objects>
void assignStableIdentifiers(const Objects& objects) {
    for (const auto& object : objects) object->setUuid(object->stableIdentifier());
}

void assignIdentities(const plat::store::ContextPtr& context) {
    assignStableIdentifiers(CategoryDAO::fetchAllCategories(context));
    assignStableIdentifiers(EntryDAO::fetchSavedEntries(context));
    assignStableIdentifiers(KITStorageLocationDAO::fetchStorageLocations(context));
    assignStableIdentifiers(HolidayListDAO::fetchAllLists(context));
    assignStableIdentifiers(EntryAmountDAO::fetchAllEntryAmounts(context));
}

// Saved as shipped data: a person's edit of these objects, here or in another home, never loses to
// this load in a sync merge, whichever home loaded later.
bool saveToPersistentStore(const plat::store::ContextPtr& context) {
    std::string error;
    const std::shared_ptr<plat::sync::Journal> journal = KITCoreDataHelper::shared().syncJournal();
    if (journal ? journal->saveShipped(context, &error) : context->saveToPersistentStoreAndWait(&error)) return true;
    APPLOG_ERROR("saving the shipped inventory failed: {}", error);
    return false;
}

// Everything the loader does before it announces its end; returns when there is nothing to work on.
void runSteps(KitlistProDataInitializer& loader) {
    plat::store::ContextPtr context = KITCoreDataHelper::shared().newChildContextOfRootSavingContext();
    if (!context || !context->isUsable()) {
        APPLOG_ERROR("no context for the shipped inventory: the store is not open");
        return;
    }
    loader.context = context;
    const int version = loader.settingsVersion;
    plat::rt::UserDefaults& localDefaults = SettingsManager::shared().localDefaults;

    bool fullImportRan = false;
    if (version <= KITS_V1_0_0) {
        APPLOG_DEBUG("Init data for v1.0.0");
        if (!localDefaults.boolForKey(kDataFilledKey)) {
            fullImportRan = loader.importShippedInventory(kShippedDataFile, false, 1);
        }
    }
    for (const UpdateImport& update : kUpdateImports) {
        if (version != update.version) continue;
        APPLOG_DEBUG("{}", update.text);
        loader.importShippedInventory(kShippedDataFile, true, update.firstItemNumber);
    }
    if (version <= KITS_V2_0_6) renumberCategoriesByName(context);
    if (version <= KITS_V3_0_0) moveVisibleEntriesToDefaultLocation(context);
    if (version <= KITS_V3_2_0) assignIdentities(context);
    if (version >= KITS_V1_1_0 && version <= KITS_V3_2_5) {
        APPLOG_DEBUG("update data with turkish names");
        loader.updateTurkishNames(kShippedDataFile, 2);
    }

    APPLOG_DEBUG("save to persistent store started");
    bool saved = saveToPersistentStore(context);
    APPLOG_DEBUG("save to persistent store finished");
    // The second save writes what a failed first one left pending in the root.
    bool savedAgain = saveToPersistentStore(context);
    // Only a full import of a readable file that reached the store counts: otherwise a later run
    // (the settings screen's import) must not take the inventory for loaded.
    if (fullImportRan && (saved || savedAgain)) {
        localDefaults.setBool(true, kDataFilledKey);
        localDefaults.synchronize();
    }
    APPLOG_DEBUG("init data finished");
}

}  // namespace

KitlistProDataInitializer::KitlistProDataInitializer(enKitlistSettingsVersion settingsVersion)
    : settingsVersion(settingsVersion) {}

KitlistProDataInitializer::~KitlistProDataInitializer() = default;

void KitlistProDataInitializer::main() { initializeData(); }

void KitlistProDataInitializer::initializeData() {
    try {
        runSteps(*this);
    } catch (const std::exception& e) {
        APPLOG_ERROR("initialising the shipped inventory failed: {}", e.what());
    } catch (...) {
        APPLOG_ERROR("initialising the shipped inventory failed");
    }
    // The settings store waits for this in every outcome.
    plat::rt::NotificationCenter::defaultCenter().post(KitlistDataInitialized, weak_from_this().lock());
}

bool KitlistProDataInitializer::importShippedInventory(const std::string& fileName, bool shiftMode,
                                                       std::int64_t firstItemNumber) {
    if (!context) return false;
    std::optional<Rows> rows = readShippedRows(fileName);
    if (!rows) return false;
    std::unordered_map<std::string, KITCategoryPtr> categories;  // by German name, exact text
    for (const std::vector<std::string>& row : *rows) {
        if (!isDataRow(row)) continue;
        std::optional<std::int64_t> intID = integerValue(row[kItemIntID]);
        if (!intID) {
            if (firstItemNumber > 0) continue;
            intID = 0;
        }
        if (*intID < firstItemNumber) continue;
        std::optional<std::int64_t> categoryIntID = integerValue(row[kCategoryIntID]);
        if (!categoryIntID) continue;

        KITCategoryPtr category;
        if (auto cached = categories.find(row[kCategoryGermanName]); cached != categories.end()) {
            category = cached->second;
        } else {
            category = categoryForRow(row, *categoryIntID, shiftMode, context);
            if (!category) continue;
            categories.emplace(row[kCategoryGermanName], category);
        }
        importItemOfRow(row, *intID, category, shiftMode, context);
    }
    return true;
}

void KitlistProDataInitializer::updateTurkishNames(const std::string& fileName, int mode) {
    if (!context) return;
    std::optional<Rows> rows = readShippedRows(fileName);
    if (!rows) return;
    std::unordered_map<std::int64_t, KITCategoryPtr> updatedCategories;  // by category number
    for (const std::vector<std::string>& row : *rows) {
        if (!isDataRow(row)) continue;
        std::int64_t intID = integerValue(row[kItemIntID]).value_or(0);
        std::optional<std::int64_t> categoryIntID = integerValue(row[kCategoryIntID]);
        if (!categoryIntID || mode != 2) continue;

        if (!row[kCategoryTurkishName].empty() && !updatedCategories.contains(*categoryIntID)) {
            if (KITCategoryPtr category = CategoryDAO::findShippedCategoryByIntID(*categoryIntID, context)) {
                if (category->shipped().value_or(false)) {
                    category->setTurkishName(row[kCategoryTurkishName]);
                    updatedCategories.emplace(*categoryIntID, category);
                } else {
                    APPLOG_DEBUG("category not the shipped one, better do not update");
                }
            }
        }
        if (!row[kItemTurkishName].empty()) {
            if (EntryPtr entry = EntryDAO::findEntryByIntID(intID, context)) {
                if (entry->shipped().value_or(false))
                    entry->setTurkishName(row[kItemTurkishName]);
                else
                    APPLOG_DEBUG("item not the shipped one, better do not update");
            }
        }
    }
}
