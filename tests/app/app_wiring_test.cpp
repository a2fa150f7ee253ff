// The app's wiring: every seam that start-up fills is filled, and each step runs after the steps it
// needs.
#include "app/app_wiring.h"

#include <gtest/gtest.h>

#include <set>

#include "app/file_hosting_service.h"
#include "app/shell_screens.h"
#include "base_screens/import_link_helper.h"
#include "base_screens/kit_base_table_view_controller.h"
#include "foundation/extension_services.h"
#include "lists/dropbox_list_chooser.h"
#include "model/sync_presenter.h"
#include "model/sync_services.h"
#include "pack/share_services.h"
#include "platform/ui/search_hooks.h"
#include "platform/ui/system_words.h"
#include "sharing/dropbox_api2_manager.h"
#include "support/service_check.h"

namespace {

// Takes every seam back to empty, so that what the wiring installs is seen.
void uninstallEverything() {
    NotificationManager::install(nullptr);
    KITWormholeManager::install(nullptr);
    KITDataManager::install(nullptr);
    KITFreeToProExportManager::install(nullptr);
    KITDropboxClient::install(nullptr);
    KITSyncManager::install(nullptr);
    KITSyncPresenter::install(nullptr);
    KITShareSheetServices::install(nullptr);
    KITImportLinkHelper::setFactory(nullptr);
    KITBaseTableViewController::setListPreviewMaker(nullptr);
    installListChooserFactory(nullptr);
    KITDropboxAPI2Manager::setClientProvider(nullptr);
    KITShellScreens::resetForTesting();
    plat::ui::setSearchHooks(nullptr);
    plat::ui::setSystemWords(nullptr);
}

// The seams are static and outlive a test. They are emptied beforehand so that a filled seam can
// be credited to the wiring, and afterwards so that later tests in the same process don't inherit
// the app's services.
class AppWiringTest : public ::testing::Test {
protected:
    void SetUp() override { uninstallEverything(); }
    void TearDown() override { uninstallEverything(); }
};

TEST_F(AppWiringTest, StartUpFillsEverySeam) {
    // These steps serve as probes here: their installed() answers are read before and after, while
    // the installing is left to KITInstallAppServices, which returns its own service.
    auto steps = KITAppWiringSteps(std::make_shared<KITFileHostingService>());
    // Without this check a seam left over from elsewhere would make the later check pass even if
    // the wiring skipped it.
    for (const auto& step : steps) EXPECT_FALSE(step.installed()) << step.name << " is filled before the wiring";

    auto fileHosting = KITInstallAppServices();
    ASSERT_NE(fileHosting, nullptr);
    for (const auto& step : steps) EXPECT_TRUE(step.installed()) << step.name << " is not filled by the wiring";

    // The services the layers below call, one by one, and the shell's screens.
    EXPECT_TRUE(NotificationManager::installed());
    // The loop above sees just the seams that have a step. Naming them directly also catches one
    // whose step was dropped from the list.
    EXPECT_TRUE(KITWormholeManager::installed());
    EXPECT_TRUE(KITDataManager::installed());
    EXPECT_TRUE(KITFreeToProExportManager::installed());
    EXPECT_TRUE(KITDropboxClient::installed());
    // Compares the object itself: the service handed back to the caller has to be the one the
    // lower layers reach, not a second instance.
    EXPECT_EQ(KITDropboxClient::shared(), fileHosting);
    EXPECT_TRUE(KITSyncManager::installed());
    EXPECT_TRUE(KITSyncPresenter::installed());
    EXPECT_TRUE(KITShareSheetServices::installed());
    EXPECT_TRUE(KITImportLinkHelper::hasFactory());
    EXPECT_TRUE(KITBaseTableViewController::hasListPreviewMaker());
    EXPECT_TRUE(hasListChooserFactory());
    EXPECT_TRUE(KITDropboxAPI2Manager::hasClientProvider());
    EXPECT_NE(plat::ui::searchHooks(), nullptr);
    const auto& screens = KITShellScreens::shared();
    EXPECT_TRUE(screens.listsOverview.installed());
    EXPECT_TRUE(screens.inventoryList.installed());
    EXPECT_TRUE(screens.settings.installed());
}

// The makers and hooks answer none before their install, as on a partial start-up, and each use says
// which install is missing; once wired, none is reported.
TEST_F(AppWiringTest, AMakerOrHookUsedBeforeItsInstallIsReported) {
    auto& screens = KITShellScreens::shared();
    {
        // The inner scope ends this recorder before the wiring runs, so the one created further
        // down starts separately.
        testing_support::ExpectMissingServices missing;
        EXPECT_EQ(makeListChooser(nullptr), nullptr);
        EXPECT_EQ(KITDropboxAPI2Manager::authorizedClient(), nullptr);
        EXPECT_EQ(screens.listsOverview.create(), nullptr);
        EXPECT_EQ(screens.settings.create(), nullptr);
        EXPECT_EQ(plat::ui::searchHooks(), nullptr);
        // The comparison is ordered, so the names must follow the order of the five calls above.
        // The inventory screen is not asked for and therefore has no entry.
        EXPECT_EQ(missing.reports(),
                  (std::vector<std::string>{"installListChooserFactory", "KITDropboxAPI2Manager::setClientProvider",
                                            "KITShellScreens::listsOverview", "KITShellScreens::settings",
                                            "plat::ui::setSearchHooks"}));
    }
    KITInstallAppServices();
    // Created after the wiring, so it covers the uses below and not the installation itself.
    testing_support::ExpectMissingServices missing;
    EXPECT_NE(plat::ui::searchHooks(), nullptr);
    KITDropboxAPI2Manager::authorizedClient();  // none without a signed-in account, but asked of the client
    EXPECT_TRUE(missing.reports().empty());
}

// Walks the list in order without running a step. done holds the names seen so far, so with B
// needing A the order A, B passes and B, A fails.
TEST_F(AppWiringTest, EveryStepComesAfterTheStepsItNeeds) {
    std::set<std::string> done;
    for (const auto& step : KITAppWiringSteps(std::make_shared<KITFileHostingService>())) {
        for (const auto& need : step.needs)
            EXPECT_TRUE(done.count(need)) << step.name << " runs before " << need << ", which it needs";
        // The name is added after its needs were checked, so a step that lists itself as a need
        // fails. insert reports false for a name already present, which would make a need
        // ambiguous.
        EXPECT_TRUE(done.insert(step.name).second) << step.name << " is named twice";
    }
}

}  // namespace
