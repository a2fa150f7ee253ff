// kitlist: the app. Start-up runs in the order the app depends on: logging first, then the data
// folders, the store, the settings (migrated from the stored settings version) and, on a fresh
// install or an old one, the shipped inventory. Screens join here as they are built. Then the app runs
// in the browser shell until Ctrl-C (SIGINT or SIGTERM), which ends it as the platform does.
#include <cstdio>
#include <memory>

#include "foundation/localization.h"
#include "foundation/logging.h"
#include "foundation/settings_manager.h"
#include "foundation/settings_version.h"
#include "model/core_data_helper.h"
#include "model/entry_dao.h"
#include "model/settings_migration.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/paths.h"
#include "platform/ui/application.h"
#include "platform/ui/application_delegates.h"
#include "platform/ui/color.h"
#include "platform/ui/host.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "platform/web/shell.h"

namespace {

// Until the app's own screens and delegates arrive, the window shows one empty inventory screen so the
// page has something to draw.
class StandInSceneDelegate : public plat::ui::SceneDelegate {
public:
    void willConnect(plat::ui::WindowScene& scene, const plat::ui::ConnectionOptions&) override {
        auto screen = plat::ui::make<plat::ui::ViewController>();
        screen->setTitle(localizedString("TXT_INVENTORY_LIST"));
        screen->view()->setBackgroundColor(plat::ui::Color::systemBackground());
        window_ = plat::ui::make<plat::ui::Window>(scene.shared_from_this());
        window_->setRootViewController(plat::ui::make<plat::ui::NavigationController>(screen));
        window_->makeKeyAndVisible();
    }
    std::shared_ptr<plat::ui::Window> window() const override { return window_; }

private:
    std::shared_ptr<plat::ui::Window> window_;
};

}  // namespace

int main(int argc, char** argv) {
    auto& loop = plat::rt::MainQueue::shared();
    loop.bindToCurrentThread();
    Logger::setupLogging();
    plat::rt::paths::ensureCreated();

    KITCoreDataHelper& store = KITCoreDataHelper::shared();
    store.setupCoreDataStack();
    loop.runUntilIdle();
    const bool opened = store.storeReady();
    std::printf("Kitlist data folder: %s\n", plat::rt::paths::home().c_str());
    std::printf("Store: %s (%s)\n", KITCoreDataHelper::appGroupStoreURL().c_str(),
                opened ? "open" : "could not be opened");
    if (!opened) return 1;

    SettingsManager* settings = &SettingsManager::shared();
    SettingsMigration::initializeSettings(*settings);
    loop.runUntilIdle();

    // The lists overview starts the shipped-data work; until it exists, start-up does.
    auto done = plat::rt::NotificationCenter::defaultCenter().addObserver(
        KitlistSettingsInitialized, [&loop](const plat::rt::Notification&) { loop.quit(); });
    if (SettingsMigration::startDataInitializationIfNeeded(*settings)) {
        std::printf("Loading the shipped inventory...\n");
        loop.run();
    }
    loop.runUntilIdle();

    std::printf("Settings version: %lld\n",
                static_cast<long long>(SettingsMigration::storedSettingsVersion(*settings)));
    std::printf("Items in the inventory: %zu\n", EntryDAO::fetchVisibleEntries().size());

    // From here on the loop runs until the person ends the app; the start-up wait is over.
    done.reset();

    plat::ui::Host host{plat::ui::Host::Live{}};
    host.app().setSceneDelegateFactory([] { return std::make_shared<StandInSceneDelegate>(); });
    host.start();
    plat::web::Shell shell(host);
    bool served = plat::web::serveUntilTerminated(host, shell);
    if (!served) std::fprintf(stderr, "The browser shell could not start (see the log).\n");

    store.saveAndCleanUpForTermination();
    loop.runUntilIdle();
    return served ? 0 : 1;
}
