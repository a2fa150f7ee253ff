/*
 * Checks how settings are read from and written to two file-backed stores, the app's local one and
 * the suite it shares. One kind of setting is read at each call, from the suite if it holds the
 * key and otherwise from the local store, and is written to both. The other kind is read once from
 * the local store when a manager is created and written back only on a change. Tables pair each
 * setting's key with its getter, setter and expected readings, and the tests loop over them;
 * readings belong to stored forms by position. The last test uses the process-wide instances and
 * resets them around itself.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/settings_manager.h"
#include "platform/runtime/user_defaults.h"
#include "support/foundation/recording_extension_services.h"
#include "support/platform/runtime/temp_home.h"

namespace {

using plat::rt::PropertyValue;
using plat::rt::UserDefaults;
using testing_support::InstalledRecordingServices;

// ---- the settings kept in both stores ----

// Stored forms every getter is read against, as a store file spells them; the expectations below
// follow this order.
struct Spelled {
    const char* label;
    // Raw JSON that goes into the file as it stands, so a text carries its own quotes: "\"2\"" is
    // the text 2, while "2" is the number.
    const char* json;  // none: the key is absent
};
// The reads arrays below match this list by position. Adding, removing or moving a form means
// changing each of those arrays too.
const std::array<Spelled, 9> kStored = {{{"absent", nullptr},
                                         {"0", "0"},
                                         {"1", "1"},
                                         {"2", "2"},
                                         {"5", "5"},
                                         {"7", "7"},
                                         {"-1", "-1"},
                                         {"text 2", "\"2\""},
                                         {"text two", "\"two\""}}};
// Positions in kStored, not stored values: the forms 0, 1 and 2, from which a differing value for
// the other store is chosen.
constexpr std::size_t kIndexOf0 = 1, kIndexOf1 = 2, kIndexOf2 = 3;

// One row per setting. Getter and setter are wrapped to work with int, so a single loop can handle
// modes and Booleans alike.
struct SharedSetting {
    const char* key;
    std::function<int(const SettingsManager&)> get;  // a Boolean as 0/1
    std::function<void(SettingsManager&, int)> set;
    bool boolean;
    std::array<int, kStored.size()> reads;  // what the getter gives for each of kStored
    // Two settings may name the same call, as both sorting modes for groups do.
    const char* bridgeCall;                 // what the setter also sends; none: nothing
};

// The accessors are template arguments, so the lambdas capture nothing and each setting needs only
// its two member names and its expected readings.
template <int (SettingsManager::*Get)() const, void (SettingsManager::*Set)(int)>
SharedSetting mode(const char* key, std::array<int, kStored.size()> reads, const char* bridgeCall = nullptr) {
    return {key,
            [](const SettingsManager& m) { return (m.*Get)(); },
            [](SettingsManager& m, int v) { (m.*Set)(v); },
            false,
            reads,
            bridgeCall};
}

// Booleans share one row of readings, and their setters send nothing to the bridge. The adapter
// turns any int but 0 into true before it calls the setter.
template <bool (SettingsManager::*Get)() const, void (SettingsManager::*Set)(bool)>
SharedSetting flag(const char* key) {
    // The store's Boolean reading: any number but 0, or a text spelling one, is YES.
    return {key,
            [](const SettingsManager& m) { return (m.*Get)() ? 1 : 0; },
            [](SettingsManager& m, int v) { (m.*Set)(v != 0); },
            true,
            {0, 0, 1, 1, 1, 1, 1, 1, 0},
            nullptr};
}

std::vector<SharedSetting> sharedSettings() {
    using M = SettingsManager;
    //                                   absent 0  1  2  5  7  -1 "2" "two"
    const std::array<int, 9> zeroElseOne = {0, 0, 1, 1, 1, 1, 1, 1, 0};
    // Only a stored 1 counts: 2, 5, 7, -1 and the text 2 all read as 0. In the row above, by
    // contrast, any number but 0 reads as 1.
    const std::array<int, 9> oneElseZero = {0, 0, 1, 0, 0, 0, 0, 0, 0};
    // The value itself is kept while it is in range, so 2 and the text 2 both read as 2, while 5,
    // 7 and -1 fall back to 0.
    const std::array<int, 9> zeroToThree = {0, 0, 1, 2, 0, 0, 0, 2, 0};
    return {
        mode<&M::packItemCountMode, &M::setPackItemCountMode>("KITSettingsKeyPackItemCountMode", zeroElseOne,
                                                              "sendPackItemCountModeChanged"),
        mode<&M::packCellTapMode, &M::setPackCellTapMode>("KITSettingsKeyPackCellTapMode", zeroElseOne),
        mode<&M::packlistsSortingMode, &M::setPacklistsSortingMode>("KITSettingsKeyPacklistsSortingMode", zeroToThree),
        mode<&M::categorySortingMode, &M::setCategorySortingMode>("KITSettingsKeyCategorySortingMode", oneElseZero,
                                                                  "sendGroupSortModeChanged"),
        mode<&M::storageLocationSortingMode, &M::setStorageLocationSortingMode>(
            "KITSettingsKeyStorageLocationSortingMode", oneElseZero, "sendGroupSortModeChanged"),
        mode<&M::packGroupMode, &M::setPackGroupMode>("KITSettingsKeyPackGroupMode", oneElseZero,
                                                      "sendPackGroupModeChanged"),
        mode<&M::packGroupExpandMode, &M::setPackGroupExpandMode>("KITSettingsKeyPackGroupExpandMode", zeroElseOne),
        mode<&M::inventoryPacklistInfoMode, &M::setInventoryPacklistInfoMode>("KITSettingsKeyInventoryPacklistInfoMode",
                                                                              oneElseZero),
        flag<&M::exportPacklistImagesForDropbox, &M::setExportPacklistImagesForDropbox>(
            "KITSettingsKeyExportPacklistImagesForDropbox"),
        flag<&M::exportPacklistImagesForSharing, &M::setExportPacklistImagesForSharing>(
            "KITSettingsKeyExportPacklistImagesForSharing"),
        flag<&M::idleTimerDisabledWhenListIsOpen, &M::setIdleTimerDisabledWhenListIsOpen>(
            "KITSettingsKeyIdleTimerDisabledWhenListIsOpen"),
        flag<&M::keepViewOpenWhenSavingNewItem, &M::setKeepViewOpenWhenSavingNewItem>(
            "KITSettingsKeyKeepViewOpenWhenSavingNewItem"),
    };
}

// Two stores in a home of their own: the standard one and the app group's suite.
class SettingsStores : public ::testing::Test {
protected:
    // A setter tells the bridge; the tests about that install their own recorders over these.
    testing_support::FoundationTestServices foundationServices;
    // Must stay above the two stores: members are built in the order of declaration, and both
    // stores take their path from this one.
    TempHome home;
    UserDefaults local{home.path() / "local.json"};
    UserDefaults suite{home.path() / "suite.json"};

    // What the file holds now, read by a store that has cached nothing (the widget's view).
    std::optional<PropertyValue> onDisk(const UserDefaults& store, const std::string& key) {
        // Opens a second store on the same file, so a value that the first store holds only in
        // memory would not be found.
        return UserDefaults(store.filePath()).objectForKey(key);
    }
    void put(UserDefaults& store, const std::string& key, const std::optional<PropertyValue>& value) {
        // No value means that the key must be absent, so whatever an earlier round left there is
        // removed.
        if (value)
            store.setObject(*value, key);
        else
            store.removeObjectForKey(key);
    }
};

// Where a stored form is placed for a case. The numeric value also becomes part of the name of the
// case's folder.
enum class Where { shared, local, both, noSuite };

const char* describe(Where where) {
    switch (where) {
        case Where::shared: return "the suite";
        case Where::local: return "the local store";
        case Where::both: return "the suite, over a local value that reads differently";
        case Where::noSuite: return "the local store, without a suite";
    }
    return "";
}

// A store file as another process (the widget, an older release) leaves it, laid down without a
// synchronised write per key: the table below builds dozens of them.
void writeStoreFile(const std::filesystem::path& file, const std::vector<std::pair<std::string, std::string>>& json) {
    std::string text = "{";
    // The text is longer than its opening brace once a pair has been added, which decides about
    // the comma: a with 1 and b with 2 give {"a": 1,"b": 2}. No pairs give an empty object. Keys
    // and values are not escaped, so callers must pass valid JSON.
    for (const auto& [key, value] : json) text += (text.size() > 1 ? ",\"" : "\"") + key + "\": " + value;
    std::ofstream(file) << text << "}\n";
}

TEST_F(SettingsStores, GettersNormaliseWhatTheStoreThatHoldsTheKeyHolds) {
    const std::vector<SharedSetting> settings = sharedSettings();
    // Nine stored forms in four placements make 36 pairs of files, and each pair carries all the
    // settings at once.
    for (std::size_t i = 0; i < kStored.size(); ++i) {
        for (Where where : {Where::shared, Where::local, Where::both, Where::noSuite}) {
            // Where the other store holds something, it is a value that reads differently.
            std::vector<std::pair<std::string, std::string>> inSuite, inLocal;
            for (const SharedSetting& s : settings) {
                // Picks a value for the other store that would give a different reading, so that
                // reading the wrong store shows. The last match wins: for a sorting mode holding
                // 2, both 0 and 1 differ and 1 is taken; for a mode that reads 0 or 1 and holds 0,
                // the choice is 2.
                std::size_t decoy = kIndexOf0;
                for (std::size_t d : {kIndexOf0, kIndexOf1, kIndexOf2})
                    if (s.reads[d] != s.reads[i]) decoy = d;
                // If no candidate read differently, the wrong store would give the right answer
                // and the case would prove nothing.
                ASSERT_NE(s.reads[decoy], s.reads[i]) << s.key;
                const bool present = kStored[i].json != nullptr;
                // The suite gets the form under test both when it stands alone and when a local
                // value competes with it.
                if (present && where != Where::local && where != Where::noSuite)
                    inSuite.emplace_back(s.key, kStored[i].json);
                if (present && (where == Where::local || where == Where::noSuite))
                    inLocal.emplace_back(s.key, kStored[i].json);
                // For an absent key this is skipped, since a local value would then rightly be
                // used and the reading would not be the one for absent.
                if (present && where == Where::both) inLocal.emplace_back(s.key, kStored[decoy].json);
                if (where == Where::noSuite)
                    inSuite.emplace_back(s.key, kStored[decoy].json);  // a suite file nobody reads
            }
            const auto dir =
                home.path() / ("case-" + std::to_string(i) + "-" + std::to_string(static_cast<int>(where)));
            // A folder for each case keeps a store from meeting the files of an earlier one.
            std::filesystem::create_directories(dir);
            writeStoreFile(dir / "suite.json", inSuite);
            writeStoreFile(dir / "local.json", inLocal);
            UserDefaults caseLocal(dir / "local.json");
            UserDefaults caseSuite(dir / "suite.json");
            // A null pointer means that there is no suite. The suite file still exists in that
            // case, so a manager that found it some other way would read the wrong value.
            SettingsManager manager(caseLocal, where == Where::noSuite ? nullptr : &caseSuite);
            for (const SharedSetting& s : settings)
                EXPECT_EQ(s.get(manager), s.reads[i])
                    << s.key << " holds " << kStored[i].label << " in " << describe(where);
        }
    }
}

TEST_F(SettingsStores, TheSuiteWinsAsSoonAsItHoldsTheKey) {
    SettingsManager manager(local, &suite);
    // What counts is that the suite holds the key, not that its value is other than 0: this 0
    // beats the local 1.
    suite.setInteger(0, "KITSettingsKeyPackItemCountMode");
    local.setInteger(1, "KITSettingsKeyPackItemCountMode");
    EXPECT_EQ(manager.packItemCountMode(), 0);

    // 7 is out of range and reads as 0. The manager does not go on to the local 2 because the
    // suite's value is unusable; only removing the key below lets the local store speak.
    suite.setInteger(7, "KITSettingsKeyPacklistsSortingMode");
    local.setInteger(2, "KITSettingsKeyPacklistsSortingMode");
    EXPECT_EQ(manager.packlistsSortingMode(), 0);
    suite.removeObjectForKey("KITSettingsKeyPacklistsSortingMode");
    EXPECT_EQ(manager.packlistsSortingMode(), 2);  // read at every call, never cached

    // An explicit false in the suite must likewise hide the local true.
    suite.setBool(false, "KITSettingsKeyIdleTimerDisabledWhenListIsOpen");
    local.setBool(true, "KITSettingsKeyIdleTimerDisabledWhenListIsOpen");
    EXPECT_FALSE(manager.idleTimerDisabledWhenListIsOpen());
}

TEST_F(SettingsStores, SettersWriteBothStoresAndTellTheBridgeEvenWhenNothingChanges) {
    // Installed over the fixture's own recorders, so the calls checked below are the ones these
    // setters make.
    InstalledRecordingServices services;
    for (const SharedSetting& s : sharedSettings()) {
        SCOPED_TRACE(s.key);
        // The getter already reads 1 (from a text in the suite); the local store disagrees.
        suite.setObject(PropertyValue(s.boolean ? "yes" : "1"), s.key);
        // This store holds 0 while the getter reads 1 from the suite. A setter that skipped the
        // write because the reading is already right would leave the two stores different.
        local.setObject(PropertyValue(0), s.key);
        SettingsManager manager(local, &suite);
        ASSERT_EQ(s.get(manager), 1);

        // The type matters as well as the value: the text that was in the suite must be replaced
        // by a real Boolean or number.
        const PropertyValue written = s.boolean ? PropertyValue(true) : PropertyValue(1);
        // The bridge rebuilds its messages from the settings, so both files must be written first.
        std::vector<bool> writtenBeforeBridge;
        // Runs inside the setter, at the moment the bridge is called, and notes whether both files
        // hold the new value by then.
        services.log->setOnCall([&](const std::string&) {
            writtenBeforeBridge.push_back(onDisk(local, s.key) == written && onDisk(suite, s.key) == written);
        });
        // The recorder is shared by all rounds of the loop, so calls from the setting before must
        // go.
        services.log->clear();

        s.set(manager, 1);
        // The second call changes nothing, yet it must reach the bridge just like the first.
        s.set(manager, 1);

        EXPECT_EQ(onDisk(local, s.key), written);
        EXPECT_EQ(onDisk(suite, s.key), written);
        EXPECT_EQ(s.get(manager), 1);
        std::vector<std::string> expectedCalls;
        if (s.bridgeCall) expectedCalls = {s.bridgeCall, s.bridgeCall};
        EXPECT_EQ(services.calls(), expectedCalls);
        // Compares the length as well: one true for each expected call, and an empty list for a
        // setting that does not use the bridge.
        EXPECT_EQ(writtenBeforeBridge, std::vector<bool>(expectedCalls.size(), true));
        // The callback refers to variables of this round, so it has to be removed before they go
        // out of scope.
        services.log->setOnCall(nullptr);
    }
}

TEST_F(SettingsStores, WithoutASuiteSettingsLiveInTheLocalStoreAlone) {
    InstalledRecordingServices services;
    SettingsManager manager(local, nullptr);
    std::vector<std::string> expectedCalls;
    for (const SharedSetting& s : sharedSettings()) {
        SCOPED_TRACE(s.key);
        s.set(manager, 1);
        EXPECT_EQ(onDisk(local, s.key), s.boolean ? PropertyValue(true) : PropertyValue(1));
        EXPECT_EQ(s.get(manager), 1);
        s.set(manager, 0);
        EXPECT_EQ(s.get(manager), 0);
        // Two entries per setting, one for writing 1 and one for writing 0. The list grows over
        // the whole loop and is compared once, which also checks the order across settings.
        if (s.bridgeCall) expectedCalls.insert(expectedCalls.end(), {s.bridgeCall, s.bridgeCall});
    }
    // The fixture's suite object names a path but nothing is written through it, so a file there
    // would mean that the manager had reached for a suite it was not given.
    EXPECT_FALSE(std::filesystem::exists(suite.filePath()));
    EXPECT_EQ(services.calls(), expectedCalls);
}

TEST_F(SettingsStores, AValueOutOfRangeIsWrittenAsGivenAndReadNormalised) {
    SettingsManager manager(local, &suite);
    // Only the getters normalise. 7 stays 7 in the file and reads as 0; the 5 written next stays 5
    // and reads as 1.
    manager.setPacklistsSortingMode(7);
    manager.setPackItemCountMode(5);
    EXPECT_EQ(onDisk(suite, "KITSettingsKeyPacklistsSortingMode"), PropertyValue(7));
    EXPECT_EQ(manager.packlistsSortingMode(), 0);
    EXPECT_EQ(onDisk(local, "KITSettingsKeyPackItemCountMode"), PropertyValue(5));
    EXPECT_EQ(manager.packItemCountMode(), 1);
}

// ---- the cached settings (local store only) ----

struct CachedSetting {
    const char* key;
    std::function<int(const SettingsManager&)> get;
    std::function<void(SettingsManager&, int)> set;
    bool boolean;
    std::array<int, 8> reads;  // at creation, for each of kCachedStored
};
// Holds a ready value instead of JSON text, because these forms are put in through the store and
// not by writing a file. An empty optional means an absent key.
struct Stored {
    const char* label;
    std::optional<PropertyValue> value;
};
// The order fixes the meaning of the reads arrays in cachedSettings(), in the same way as kStored
// does for the shared settings.
const std::array<Stored, 8> kCachedStored = {{{"absent", std::nullopt},
                                              {"0", PropertyValue(0)},
                                              {"1", PropertyValue(1)},
                                              {"2", PropertyValue(2)},
                                              {"3", PropertyValue(3)},
                                              {"-1", PropertyValue(-1)},
                                              {"text 1", PropertyValue("1")},
                                              {"text 2", PropertyValue("2")}}};

// The casts let plain numbers pass through enum-typed accessors. The rows differ in what they
// accept: the group mode of the inventory list keeps 2, whereas the plan's group mode and the
// weight unit turn it into 0. For backups any number but 0 is on, so -1 reads as 1.
std::vector<CachedSetting> cachedSettings() {
    //                                                   absent 0  1  2  3  -1 "1" "2"
    return {
        {"KITSettingsKeyPlanGroupMode",
         [](const SettingsManager& m) { return static_cast<int>(m.planGroupMode()); },
         [](SettingsManager& m, int v) { m.setPlanGroupMode(static_cast<KITPlanGroupMode>(v)); },
         false,
         {0, 0, 1, 0, 0, 0, 1, 0}},
        {"KITSettingsKeyInventoryListGroupMode",
         [](const SettingsManager& m) { return static_cast<int>(m.inventoryListGroupMode()); },
         [](SettingsManager& m, int v) { m.setInventoryListGroupMode(static_cast<KITInventoryListGroupMode>(v)); },
         false,
         {0, 0, 1, 2, 0, 0, 1, 2}},
        {"KITSettingsKeyWeightInputUnit",
         [](const SettingsManager& m) { return static_cast<int>(m.weightInputUnit()); },
         [](SettingsManager& m, int v) { m.setWeightInputUnit(static_cast<KITWeightInputUnit>(v)); },
         false,
         {0, 0, 1, 0, 0, 0, 1, 0}},
        {"AutomaticBackupsEnabled",
         [](const SettingsManager& m) { return m.automaticBackupsEnabled() ? 1 : 0; },
         [](SettingsManager& m, int v) { m.setAutomaticBackupsEnabled(v != 0); },
         true,
         {0, 0, 1, 1, 1, 1, 1, 1}},
    };
}

TEST_F(SettingsStores, CachedSettingsAreReadFromTheLocalStoreAtCreationOnly) {
    for (const CachedSetting& c : cachedSettings()) {
        // Holds 1 throughout, so any form expected to read as 0 would fail if the suite were
        // consulted, the absent key above all.
        suite.setInteger(1, c.key);  // the suite never counts for these
        for (std::size_t i = 0; i < kCachedStored.size(); ++i) {
            SCOPED_TRACE(std::string(c.key) + " holds " + kCachedStored[i].label);
            put(local, c.key, kCachedStored[i].value);
            // These settings are read at creation, so each stored form needs a manager of its own,
            // created after the value is in place.
            SettingsManager manager(local, &suite);
            EXPECT_EQ(c.get(manager), c.reads[i]);
        }
        // Nothing reloads them.
        SettingsManager manager(local, &suite);
        const int before = c.get(manager);
        // Stores a value that reads differently from the current one: 0 if the manager has 1, and
        // 1 otherwise. A manager that reloaded would therefore be noticed.
        local.setInteger(before == 1 ? 0 : 1, c.key);
        EXPECT_EQ(c.get(manager), before) << c.key;
    }
}

TEST_F(SettingsStores, CachedSettingsAreWrittenToTheLocalStoreOnlyWhenTheyChange) {
    for (const CachedSetting& c : cachedSettings()) {
        SCOPED_TRACE(c.key);
        // A text reads as 1; assigning 1 again must leave it untouched.
        local.setObject(PropertyValue("1"), c.key);
        SettingsManager manager(local, &suite);
        // The setter compares with the cached reading and not with the stored form. Text and
        // number both read as 1, so nothing is written and the text stays.
        c.set(manager, 1);
        EXPECT_EQ(onDisk(local, c.key), PropertyValue("1"));

        c.set(manager, 0);
        EXPECT_EQ(c.get(manager), 0);
        EXPECT_EQ(onDisk(local, c.key), c.boolean ? PropertyValue(false) : PropertyValue(0));
        // The suite must not gain the key, since other tests show that these settings are not read
        // from there.
        EXPECT_EQ(onDisk(suite, c.key), std::nullopt);

        // An absent key reads as the first case; assigning that leaves the key unwritten.
        local.removeObjectForKey(c.key);
        // A new manager is needed because the old one would not notice that the key has gone.
        SettingsManager fresh(local, &suite);
        c.set(fresh, 0);
        EXPECT_EQ(onDisk(local, c.key), std::nullopt);
        c.set(fresh, 1);
        // The temporary manager reads the file-backed store anew, so this covers the way from the
        // setter through the store to the next start.
        EXPECT_EQ(c.get(SettingsManager(local, &suite)), 1) << "a new manager reads the assignment back";
    }
}

// ---- the shared instance ----

TEST(SettingsManagerShared, UsesTheStandardStoreAndTheAppGroupSuiteOfTheHome) {
    testing_support::FoundationTestServices services;
    TempHome home;
    // Drops store objects that earlier tests may have opened, so that the standard store is opened
    // again for the temporary home.
    UserDefaults::resetForTesting();
    // Has to come before the first call of shared(): this setting is read only when the manager is
    // created.
    UserDefaults::standard().setInteger(2, "KITSettingsKeyInventoryListGroupMode");
    // Makes the next call of shared() build a new manager instead of returning one that has
    // already cached its settings.
    SettingsManager::resetSharedForTesting();

    SettingsManager& manager = SettingsManager::shared();
    // Comparing addresses shows that repeated calls give the same object and not an equal one.
    EXPECT_EQ(&SettingsManager::shared(), &manager);
    EXPECT_EQ(manager.inventoryListGroupMode(), KITInventoryListGroupMode::onlyItems);
    EXPECT_EQ(manager.settingsVersionInitializedInThisSession, KITS_FRESH_INSTALL);
    EXPECT_EQ(manager.initializerOpQueue, nullptr);
    EXPECT_FALSE(manager.initDataRunning);

    manager.setPackGroupMode(1);
    UserDefaults* group = UserDefaults::suite(plat::rt::kAppGroupIdentifier);
    // The suite comes back as a pointer that may be null, and it is dereferenced below.
    ASSERT_NE(group, nullptr);
    // Read through a new store on the same file, so the value is known to be on disk and not only
    // in the shared object's memory.
    EXPECT_EQ(UserDefaults(UserDefaults::standard().filePath()).objectForKey("KITSettingsKeyPackGroupMode"),
              PropertyValue(1));
    EXPECT_EQ(UserDefaults(group->filePath()).objectForKey("KITSettingsKeyPackGroupMode"), PropertyValue(1));
    // rfind with position 0 looks only at the start, so this asks whether the path begins with the
    // temporary home. It shows that the suite's file lies under that home too.
    EXPECT_TRUE(group->filePath().string().rfind(home.path().string(), 0) == 0);

    // Leaves no shared manager or store behind that still belongs to this test's home.
    SettingsManager::resetSharedForTesting();
    UserDefaults::resetForTesting();
}

}  // namespace
