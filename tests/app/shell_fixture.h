#pragma once
// The real root of the app through the Host, with a store of two saved lists and test screens in the
// roles the shell reaches through its interfaces: a lists overview that records what it is asked to
// open or copy (and consumes its requests when it appears, as the real one does), pack screens of a
// list or of the inventory, a settings and a help screen, and a plain editor.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "app/menu_view_controller.h"
#include "app/shell_screens.h"
#include "base_screens/kit_base_table_view_controller.h"
#include "base_screens/kit_reveal_view_controller.h"
#include "base_screens/kitbag_view_controller.h"
#include "base_screens/shell_services.h"
#include "foundation/ui/color_scheme_manager.h"
#include "model/core_data_helper.h"
#include "model/holiday_list.h"
#include "platform/runtime/bundle.h"
#include "platform/runtime/user_defaults.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "support/platform/runtime/temp_home.h"
#include "support/platform/ui/ui_test_support.h"

namespace shelltest {

using Events = std::vector<std::string>;

// The lists overview: a table of many rows (so it can be scrolled), menu on.
class OverviewProbe : public KITBaseTableViewController, public KITListsOverviewScreen {
public:
    bool showsRevealMenu() const override { return true; }
    void reloadTableData() override {
        tableSections.clear();
        auto section = KITMakeSection();
        for (int i = 0; i < 60; ++i) {
            auto row = KITDictionary::make();
            row->set(ZRBaseTableViewKeyRowTitle, "Row " + std::to_string(i));
            section->addRow(row);
        }
        tableSections.push_back(section);
        tableView()->reloadData();
    }
    void viewDidAppear(bool animated) override {
        KITBaseTableViewController::viewDidAppear(animated);
        if (autoOpenListUuid) events->push_back("appear-open " + *std::exchange(autoOpenListUuid, std::nullopt));
        if (autoCopyListUuid) events->push_back("appear-copy " + *std::exchange(autoCopyListUuid, std::nullopt));
    }
    void openPackList(const HolidayListPtr& list) override {
        events->push_back("open " + list->uuid().value_or("?") + " requested " + autoOpenListUuid.value_or("none"));
    }
    void openCopyList() override {
        events->push_back("copy " + autoCopyListUuid.value_or("none"));
        autoCopyListUuid.reset();
    }
    const char* className() const override { return "OverviewProbe"; }

    std::shared_ptr<Events> events = std::make_shared<Events>();
};
class OverviewSubclassProbe : public OverviewProbe {};

// A pack screen; without a list it is the inventory list.
class PackProbe : public KitbagViewController, public KITPackListScreen {
public:
    HolidayListPtr list;
    bool showsRevealMenu() const override { return !list; }
    HolidayListPtr packList() const override { return list; }
};
class SettingsProbe : public KitbagViewController {
public:
    bool showsRevealMenu() const override { return true; }
};
class HelpProbe : public KitbagViewController {
public:
    bool showsRevealMenu() const override { return true; }
};
class EditorProbe : public plat::ui::ViewController {};

// Every overview made through the shell shares one event log.
inline std::shared_ptr<Events>& sharedEvents() {
    static auto events = std::make_shared<Events>();
    return events;
}
class LoggedOverview : public OverviewProbe {
public:
    LoggedOverview() { events = sharedEvents(); }
};

class ShellTest : public ::testing::Test {
protected:
    ShellTest() {
        plat::rt::UserDefaults::resetForTesting();
        ColorSchemeManager::resetSharedForTesting();
        KITShellScreens::resetForTesting();
        sharedEvents() = std::make_shared<Events>();
        ::testing::internal::CaptureStdout();
        KITCoreDataHelper::shared().resetForTesting();
        KITCoreDataHelper::shared().setupCoreDataStack();
        ::testing::internal::GetCapturedStdout();
        listA = makeList("Beach", "uuid-A");
        listB = makeList("Mountains", "uuid-B");
        EXPECT_TRUE(KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait());
        delegate = std::make_shared<KitbagAppDelegate>();
        host().app().setDelegate(delegate);
    }
    ~ShellTest() override {
        plat::rt::bundle::setResourcesOverride({});
        KITShellScreens::resetForTesting();
        KITCoreDataHelper::shared().resetForTesting();
        ColorSchemeManager::resetSharedForTesting();
        plat::rt::UserDefaults::resetForTesting();
    }

    static HolidayListPtr makeList(const std::string& name, const std::string& uuid) {
        auto list = KITCoreDataHelper::shared().defaultContext()->insert<HolidayList>();
        list->setName(name);
        list->setUuid(uuid);
        list->setShouldBeSaved(true);
        return list;
    }

    void installAll() {
        auto& screens = KITShellScreens::shared();
        screens.listsOverview = KITShellScreen::of<LoggedOverview>();
        screens.inventoryList = KITShellScreen::of<PackProbe>();
        screens.settings = KITShellScreen::of<SettingsProbe>();
        screens.help = KITShellScreen::of<HelpProbe>();
    }

    // Starts the app: its scene shows the delegate's root screen.
    // Called again, a new root replaces the window's (as the next scene connection would build it).
    void start() {
        auto made = delegate->makeRootViewController();
        if (!started_) {
            stage.show(made);
            started_ = true;
        } else {
            host().keyWindow()->setRootViewController(made);
        }
        root = std::dynamic_pointer_cast<KITRevealViewController>(host().keyWindow()->rootViewController());
        ASSERT_TRUE(root);
        stage.host.advance(1);
    }

    plat::ui::Host& host() { return stage.host; }
    std::shared_ptr<plat::ui::NavigationController> front() const {
        return std::dynamic_pointer_cast<plat::ui::NavigationController>(root->frontViewController());
    }
    std::shared_ptr<KITMenuViewController> menu() const {
        auto rear = std::dynamic_pointer_cast<plat::ui::NavigationController>(root->rearViewController());
        return rear ? std::dynamic_pointer_cast<KITMenuViewController>(rear->viewControllers().front()) : nullptr;
    }
    bool menuOpen() const { return root->frontViewPosition() == plat::ui::FrontViewPosition::menuRevealed; }
    void openMenu() {
        if (!menuOpen()) root->revealToggleAnimated(false);
        host().advance(1);
        ASSERT_TRUE(menuOpen());
    }

    // Resources like the shipped ones (texts and pictures) with an info file of the test's own; each
    // call a folder of its own, so no cached info survives.
    void useInfo(const std::string& json) {
        namespace fs = std::filesystem;
        fs::path shipped = plat::rt::bundle::resourcesDir();
        if (shippedResources_.empty()) shippedResources_ = shipped;
        fs::path dir = home.path() / ("resources-" + std::to_string(++infoFolders_));
        fs::create_directories(dir);
        fs::create_directory_symlink(shippedResources_ / "texts", dir / "texts");
        fs::create_directory_symlink(shippedResources_ / "images", dir / "images");
        std::ofstream(dir / "Info.json") << json;
        plat::rt::bundle::setResourcesOverride(dir);
    }

    TempHome home;
    uitest::Stage stage;
    HolidayListPtr listA, listB;
    std::shared_ptr<KitbagAppDelegate> delegate;
    std::shared_ptr<KITRevealViewController> root;

private:
    std::filesystem::path shippedResources_;
    int infoFolders_ = 0;
    bool started_ = false;
};

}  // namespace shelltest
