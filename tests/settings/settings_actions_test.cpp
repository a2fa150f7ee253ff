// The settings screen's longer actions: the cloud switch, merging duplicates behind a progress display,
// and loading the shipped inventory again with the real loader.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "foundation/settings_manager.h"
#include "model/category_dao.h"
#include "model/entry_dao.h"
#include "model/kit_category.h"
#include "model/kitlist_pro_data_initializer.h"
#include "model/settings_migration.h"
#include "platform/runtime/bundle.h"
#include "platform/runtime/operation_queue.h"
#include "platform/runtime/user_defaults.h"
#include "support/settings/settings_fixture.h"

namespace settingstest {
namespace {

namespace fs = std::filesystem;

// Works the settings screen through the stage's host, then checks the user defaults, the stored
// inventory and the alert. Screen, loader and tests meet in process-wide state: the standard
// defaults, SettingsManager::shared() with its initDataRunning flag and queue, and the
// KitlistSettingsInitialized notification. Much of what a tap starts ends in queued work, so a
// test lets it run with advance(), settle() or drain() before it looks at the result. Fixtures
// that touch the shared state put it back in their destructors.
constexpr const char* kCloudRow = "Sync between your devices";
// In the form alertText() returns, title and message joined by " / ". The comparison is exact, so
// a change of wording on the screen has to be made here too.
constexpr const char* kNotAvailable =
    "Info / Syncing between your devices is not available on this device. Create the sync folder (\"cloud\" in "
    "Kitlist's data folder, or the folder that KITLIST_SYNC_DIR names), then switch sync on again.";

// The stored setting, as opposed to the position of the switch on the screen; the tests compare
// the two separately.
bool cloudOn() { return plat::rt::UserDefaults::standard().boolForKey("iCloudOn"); }

class CloudSwitchTest : public SettingsTest {
protected:
    // The flag lives in a singleton. A test that raises it and then stops at an ASSERT would
    // otherwise leave the next one believing a load is running.
    ~CloudSwitchTest() override { SettingsManager::shared().initDataRunning = false; }
    // Puts the switch in the opposite position first, so the toggle ends at the wanted one
    // wherever the switch stood. An ASSERT in here leaves only this helper; the calling test goes
    // on.
    void flip(KITSettingsViewController& screen, bool on) {
        auto cell = switchCell(screen, kCloudRow);
        ASSERT_TRUE(cell);
        cell->cellSwitch()->setOn(!on, false);
        ASSERT_TRUE(stage.host.toggleSwitch(cell->cellSwitch()));
        ASSERT_EQ(cell->cellSwitch()->isOn(), on);
    }
};

TEST_F(CloudSwitchTest, SwitchingOnChecksTheCloudAndAMissingOneIsToldAndSwitchedOff) {
    struct Case {
        const char* what;
        bool available;
        bool wasOn;  // the cloud was there while the switch was on before
        bool onAfter;
        const char* alert;
    };
    // The last two cases have the same missing cloud and differ only in wasOn, which picks the
    // message: advice on setting up the folder, or word that sync is no longer available.
    const Case cases[] = {
        {"found", true, false, true, "<none>"},
        {"missing", false, false, false, kNotAvailable},
        {"gone since it was on", false, true, false,
         "Info / Syncing between your devices is no longer available on this device, so it has been switched off."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& defaults = plat::rt::UserDefaults::standard();
        // Both keys are set anew in each round because the defaults outlast it: the "found" round
        // ends with both true.
        defaults.setBool(false, "iCloudOn");
        defaults.setBool(c.wasOn, "iCloudWasOn");
        cloudAvailable = c.available;
        cloudChecks = 0;
        std::vector<bool> onAtCheck;
        KITCoreDataHelper::setICloudAvailabilityCheck([&](std::function<void(bool)> completion) {
            ++cloudChecks;
            onAtCheck.push_back(cloudOn());
            // Answers through the main queue and not from inside the call, so the toggle has
            // returned before the screen hears the result. Hence the advance() below, without
            // which nothing would have changed yet.
            plat::rt::MainQueue::shared().async([this, completion] { completion(cloudAvailable); });
        });
        auto screen = showSettings();
        flip(*screen, true);
        stage.host.advance(0.3);
        // One element that is true says two things: the check ran exactly once, and the switch was
        // already stored as on by then.
        EXPECT_EQ(onAtCheck, std::vector<bool>{true}) << "stored before the check";
        EXPECT_EQ(cloudOn(), c.onAfter);
        EXPECT_EQ(defaults.boolForKey("iCloudWasOn"), c.onAfter);
        EXPECT_EQ(alertText(), c.alert);
        // The cell is looked up again, since after a rebuild the one flip() used need not be the
        // one on the screen.
        EXPECT_EQ(switchCell(*screen, kCloudRow)->cellSwitch()->isOn(), c.onAfter) << "the rebuild shows the store";
        if (stage.host.visibleAlert()) {
            ASSERT_TRUE(stage.host.chooseAlertAction("OK"));
        }
        stage.host.advance(1);
    }
}

TEST_F(CloudSwitchTest, SwitchingOffStoresOffAndChecksNothing) {
    // Stored before the screen is made, so the screen opens with sync on and there is something to
    // switch off.
    plat::rt::UserDefaults::standard().setBool(true, "iCloudOn");
    auto screen = showSettings();
    flip(*screen, false);
    stage.host.advance(0.3);
    EXPECT_FALSE(cloudOn());
    EXPECT_EQ(cloudChecks, 0);
    EXPECT_EQ(alertText(), "<none>");
}

TEST_F(CloudSwitchTest, OnTwiceWhileTheInventoryLoadsChecksOnceWhenTheLoadEnds) {
    cloudAvailable = false;
    auto screen = showSettings();
    // No loader runs here. The test plays its part by raising the flag now, then lowering it and
    // posting the notification below.
    SettingsManager::shared().initDataRunning = true;
    flip(*screen, true);
    flip(*screen, false);
    // On, off, on: two requests for a check, with the switch left on at the end. If each request
    // registered its own observer, the count after the load would be 2.
    flip(*screen, true);
    stage.host.advance(0.3);
    EXPECT_EQ(cloudChecks, 0) << "nothing is checked while the loader runs";
    EXPECT_TRUE(KITCoreDataHelper::shared().observingSettingsInitialized());

    // Lowered before the posting, so whoever hears the notification finds the load already over
    // and does not put the check off again.
    SettingsManager::shared().initDataRunning = false;
    plat::rt::NotificationCenter::defaultCenter().post(KitlistSettingsInitialized);
    stage.host.settle();
    EXPECT_EQ(cloudChecks, 1);
    EXPECT_FALSE(cloudOn()) << "no cloud: switched off again";
    EXPECT_EQ(alertText(), "<none>") << "the check after the load asks nothing";
    plat::rt::NotificationCenter::defaultCenter().post(KitlistSettingsInitialized);
    stage.host.settle();
    EXPECT_EQ(cloudChecks, 1) << "a second posting checks nothing more";
    // The observer is gone once it has served, which is why the second posting left the count at
    // 1.
    EXPECT_FALSE(KITCoreDataHelper::shared().observingSettingsInitialized());
}

// ---- duplicates ----

TEST_F(SettingsTest, RemovingDuplicatesBacksUpFirstThenMergesBehindADisplayAndTheRowGoes) {
    // Two categories of the same name with one item each, so the merged one must hold both items
    // if none is lost.
    auto first = category("Clothes");
    auto second = category("Clothes");
    item("Socks", first);
    item("Shirt", second);
    save();
    auto screen = showSettings();
    const std::string row = "Merge duplicate categories and storage locations";
    // find() gives a negative section for a row that is not there, and this row shows only while
    // duplicates exist.
    ASSERT_GE(find(*screen, row).section, 0);

    std::size_t categoriesAtBackup = 0;
    std::string displayAtBackup = "<none>";
    // Runs inside the backup call, the only moment at which the state before the merge can be seen
    // with the action already under way.
    services.log->setOnCall([&](const std::string& call) {
        if (call != "backupAllLists") return;
        categoriesAtBackup = CategoryDAO::fetchAllCategories().size();
        if (auto display = plat::ui::ProgressDisplay::forView(screen->view())) displayAtBackup = display->text();
    });
    tap(*screen, row);
    // Checked before drain(): the backup belongs to the tap itself, while the merge is waited for
    // below.
    EXPECT_EQ(categoriesAtBackup, 2u) << "the backup is made before anything is merged";
    EXPECT_EQ(displayAtBackup, "") << "a progress display without text shows from the start";
    drain();
    stage.host.advance(1);
    // The hook refers to locals of this test, so it is taken off before they go out of scope.
    services.log->setOnCall(nullptr);

    EXPECT_FALSE(plat::ui::ProgressDisplay::forView(screen->view()));
    const auto categories = CategoryDAO::fetchAllCategories();
    ASSERT_EQ(categories.size(), 1u);
    EXPECT_EQ(categories[0]->entries().size(), 2u);
    EXPECT_LT(find(*screen, row).section, 0);
    EXPECT_FALSE(screen->hasDuplicates());
}

TEST_F(SettingsTest, WhenTheBackupBeforeFailsNothingIsMergedAndTheUserIsTold) {
    auto first = category("Clothes");
    auto second = category("Clothes");
    item("Socks", first);
    item("Shirt", second);
    save();
    // Set before the tap, since the backup is made during it.
    archives.manager->backupAllListsResult = false;
    auto screen = showSettings();
    const std::string row = "Merge duplicate categories and storage locations";
    tap(*screen, row);
    drain();
    stage.host.advance(1);
    EXPECT_EQ(alertText(),
              "Merge duplicate categories and storage locations / Your packing lists could not be backed up first, so "
              "nothing was changed. Please check the free space on your device and try again.");
    // The display has to go on the failing path too, or it would stay over the screen behind the
    // alert.
    EXPECT_FALSE(plat::ui::ProgressDisplay::forView(screen->view()));
    EXPECT_EQ(CategoryDAO::fetchAllCategories().size(), 2u) << "nothing merged";
    EXPECT_GE(find(*screen, row).section, 0) << "the duplicates are still there to merge";
}

// ---- the shipped inventory again ----

class InitialDatabaseTest : public SettingsTest {
protected:
    // The resources member has its initializer, so the empty folder already exists when this body
    // runs. The real folder is read before the override is set, as afterwards the bundle points at
    // the copy.
    InitialDatabaseTest() {
        // The real resources, but a shipped inventory of two items.
        const fs::path real = plat::rt::bundle::resourcesDir();
        // data.csv must not be linked: opening the link for writing below would empty the real
        // file behind it.
        for (const auto& entry : fs::directory_iterator(real))
            if (entry.path().filename() != "data.csv")
                fs::create_symlink(entry.path(), resources / entry.path().filename());
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before anyone can load it. The English names, Socks and Tent, are what itemNames()
        // should find later.
        std::ofstream(resources / "data.csv")
            << "intID;germanName;englishName;categoryGermanName;categoryEnglishName;categoryIntID;turkishName;"
               "categoryTurkishName\n"
               "1;Socken;Socks;Kleidung;Clothing;1;Çorap;Giyim\n"
               "2;Zelt;Tent;Camping;Camping;2;Çadır;Kamp\n";
        plat::rt::bundle::setResourcesOverride(resources);
    }
    // Order matters: the loader may still be reading the folder, so its queue is waited for first,
    // then the override is lifted, and only then are the files removed. The queue is null when no
    // load was started. With the error code, a failed removal does not throw out of the
    // destructor.
    ~InitialDatabaseTest() override {
        auto& settings = SettingsManager::shared();
        if (settings.initializerOpQueue) settings.initializerOpQueue->waitUntilAllOperationsAreFinished();
        stage.host.settle();
        plat::rt::bundle::setResourcesOverride({});
        std::error_code ec;
        fs::remove_all(resources, ec);
    }
    // Waits for the loader's thread, then lets its end reach the screen.
    void finishLoader() {
        // Null unless a load was started, in which case the helper stops here instead of waiting
        // on nothing.
        auto queue = SettingsManager::shared().initializerOpQueue;
        ASSERT_TRUE(queue);
        queue->waitUntilAllOperationsAreFinished();
        stage.host.settle();
    }
    // Sorted, so the expected lists do not depend on the order of the fetch.
    static std::vector<std::string> itemNames() {
        std::vector<std::string> names;
        for (const auto& e : EntryDAO::fetchVisibleEntries()) names.push_back(e->englishName().value_or(""));
        std::sort(names.begin(), names.end());
        return names;
    }

    // The process id keeps test processes running side by side apart, and remove_all() clears what
    // an earlier process with the same id may have left.
    const fs::path resources = [] {
        auto dir = fs::temp_directory_path() / ("kitlist-settings-resources-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        return dir;
    }();
};

TEST_F(InitialDatabaseTest, ConfirmedTheShippedItemsLoadBehindADisplayThatTakesEveryTouch) {
    // Starts as true, so the false found after Import shows that the import cleared it, and the
    // true at the end that the load set it again.
    plat::rt::UserDefaults::standard().setBool(true, kDataFilledKey);
    auto screen = showSettings();
    tap(*screen, "Add the items that come with Kitlist again");
    stage.host.advance(1);
    EXPECT_EQ(alertText(),
              "Add the items that come with Kitlist again / The items and categories that come with Kitlist are "
              "added to your inventory again. Your own items and packing lists stay as they are.");
    // The loader waits until the test lets it go, so the display can be looked at.
    auto queue = std::make_shared<plat::rt::OperationQueue>();
    queue->suspend();
    // Has to be in place before Import is chosen, so that the suspended queue is the one in use
    // while the display is examined.
    SettingsManager::shared().initializerOpQueue = queue;
    ASSERT_TRUE(stage.host.chooseAlertAction("Import"));
    stage.host.settle();

    EXPECT_TRUE(SettingsManager::shared().initDataRunning);
    EXPECT_FALSE(plat::rt::UserDefaults::standard().boolForKey(kDataFilledKey));
    auto display = plat::ui::ProgressDisplay::forView(screen->view());
    ASSERT_TRUE(display);
    EXPECT_EQ(display->text(), "Preparing your inventory…");
    EXPECT_TRUE(ignoringTouches());
    // Taken after Import, so only rebuilds caused by the load or its end would change the count.
    const int rebuilds = screen->rebuilds;

    // The queue is still suspended here, so the loader starts only with resume(), after the checks
    // on the display are done.
    queue->addOperation(std::make_shared<KitlistProDataInitializer>(KITS_FRESH_INSTALL));
    queue->resume();
    finishLoader();
    stage.host.advance(1);
    EXPECT_FALSE(ignoringTouches());
    EXPECT_FALSE(plat::ui::ProgressDisplay::forView(screen->view()));
    EXPECT_FALSE(SettingsManager::shared().initDataRunning);
    // Exactly the two rows of the small file, which also shows that the load read the override and
    // not the real inventory.
    EXPECT_EQ(itemNames(), (std::vector<std::string>{"Socks", "Tent"}));
    EXPECT_TRUE(plat::rt::UserDefaults::standard().boolForKey(kDataFilledKey));
    EXPECT_EQ(screen->rebuilds, rebuilds) << "the table is not rebuilt";

    // A later posting finds the screen no longer listening.
    plat::rt::NotificationCenter::defaultCenter().post(KitlistSettingsInitialized);
    stage.host.settle();
    EXPECT_FALSE(ignoringTouches());
}

TEST_F(InitialDatabaseTest, CancelLoadsNothing) {
    plat::rt::UserDefaults::standard().setBool(true, kDataFilledKey);
    auto screen = showSettings();
    tap(*screen, "Add the items that come with Kitlist again");
    stage.host.advance(1);
    ASSERT_TRUE(stage.host.chooseAlertAction("Cancel"));
    stage.host.advance(1);
    EXPECT_FALSE(SettingsManager::shared().initDataRunning);
    // No queue at all: cancelling stops before a loader is set up, not merely before it runs.
    EXPECT_FALSE(SettingsManager::shared().initializerOpQueue);
    // Import clears this key at once, so finding it still true means that path was not entered.
    EXPECT_TRUE(plat::rt::UserDefaults::standard().boolForKey(kDataFilledKey));
    EXPECT_FALSE(ignoringTouches());
    EXPECT_TRUE(itemNames().empty());
}

}  // namespace
}  // namespace settingstest
