#pragma once
// The shell the base-screen tests drive through the Host: a root screen (menu on) in a
// BaseNavigationController in front of a KITRevealViewController whose rear is a menu screen in a
// navigation controller of its own; probes of both screen families; and an import-link helper that
// records what reaches it, installed through the helper's factory.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base_screens/base_navigation_controller.h"
#include "base_screens/base_view_controller.h"
#include "base_screens/import_link_helper.h"
#include "base_screens/kit_reveal_view_controller.h"
#include "base_screens/kitbag_view_controller.h"
#include "base_screens/pending_url.h"
#include "foundation/ui/color_scheme_manager.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/user_defaults.h"
#include "platform/ui/window.h"
#include "support/platform/runtime/temp_home.h"
#include "support/platform/ui/ui_test_support.h"

namespace screentest {

struct LinkRecord {
    const KITImportLinkHelper* helper;
    std::string url;
    friend bool operator==(const LinkRecord&, const LinkRecord&) = default;
};

// Stands in for the archive's dispatcher: records each link, then answers the delegate as the real
// one does for an open-list link, a list file and an images file.
class RecordingLinkHelper : public KITImportLinkHelper {
public:
    explicit RecordingLinkHelper(std::shared_ptr<std::vector<LinkRecord>> log) : log_(std::move(log)) {}
    void handleURL(const std::string& url) override {
        log_->push_back({this, url});
        auto d = delegate.lock();
        if (!d) return;
        if (url.starts_with("openpacklist?"))
            d->openPacklistNamed(url.substr(13));
        else if (url.ends_with(".kit3"))
            d->postNewKitlistLinkReceived();
        else if (url.ends_with(".kiti"))
            d->postNewKitlistPacklistImagesReceived();
    }

private:
    std::shared_ptr<std::vector<LinkRecord>> log_;
};

// What both probes count.
struct Counts {
    int firstAppearances = 0;
    int merges = 0;
    int listImports = 0;
    int imageImports = 0;
    int appearanceUpdates = 0;
    std::vector<std::thread::id> updateThreads;
};

class KitbagProbe : public KitbagViewController {
public:
    explicit KitbagProbe(bool menu = false) : menu_(menu) {}
    bool showsRevealMenu() const override { return menu_; }
    void viewDidAppearForFirstTime(bool) override { ++counts->firstAppearances; }
    void syncMergeDidFinish() override { ++counts->merges; }
    void postNewKitlistLinkReceived() override { ++counts->listImports; }
    void postNewKitlistPacklistImagesReceived() override { ++counts->imageImports; }
    void updateAppearance() override {
        ++counts->appearanceUpdates;
        counts->updateThreads.push_back(std::this_thread::get_id());
        KitbagViewController::updateAppearance();
    }
    plat::ui::InterfaceOrientationMask supportedInterfaceOrientations() const override { return orientations; }

    std::shared_ptr<Counts> counts = std::make_shared<Counts>();
    plat::ui::InterfaceOrientationMask orientations = plat::ui::orientation::all;

private:
    bool menu_;
};

class BaseProbe : public BaseViewController {
public:
    explicit BaseProbe(bool menu = false) : menu_(menu) {}
    bool showsRevealMenu() const override { return menu_; }
    void viewDidAppear(bool animated) override {
        bool first = !viewHasAppeared;
        BaseViewController::viewDidAppear(animated);
        if (first) ++counts->firstAppearances;
    }
    void onSyncMergeFinished(const plat::rt::Notification& n) override {
        if (plat::rt::MainQueue::isMainThread()) ++counts->merges;
        BaseViewController::onSyncMergeFinished(n);
    }
    void updateAppearance() override {
        ++counts->appearanceUpdates;
        counts->updateThreads.push_back(std::this_thread::get_id());
        BaseViewController::updateAppearance();
    }
    plat::ui::InterfaceOrientationMask supportedInterfaceOrientations() const override { return orientations; }

    std::shared_ptr<Counts> counts = std::make_shared<Counts>();
    plat::ui::InterfaceOrientationMask orientations = plat::ui::orientation::all;

private:
    bool menu_;
};

// A fresh home (standard defaults, colour mode), a recording link helper factory and a Host. The
// colour mode is written before the shell is shown; none leaves the store empty (bright).
class ShellTest : public ::testing::Test {
protected:
    ShellTest() {
        plat::rt::UserDefaults::resetForTesting();
        ColorSchemeManager::resetSharedForTesting();
        KITImportLinkHelper::setFactory([links = links] { return std::make_shared<RecordingLinkHelper>(links); });
    }
    ~ShellTest() override {
        KITImportLinkHelper::setFactory(nullptr);
        ColorSchemeManager::resetSharedForTesting();
        plat::rt::UserDefaults::resetForTesting();
    }

    static void storeColorMode(KITColorMode mode) {
        plat::rt::UserDefaults::standard().setInteger(static_cast<int>(mode), KITColorModeDefaultsKey);
        ColorSchemeManager::resetSharedForTesting();
    }
    static plat::rt::UserDefaults& defaults() { return plat::rt::UserDefaults::standard(); }

    // Builds the shell around `root` and lets it appear.
    void showShell(const std::shared_ptr<plat::ui::ViewController>& root) {
        menu = plat::ui::make<BaseProbe>(false);
        menuNav = plat::ui::make<BaseNavigationController>(menu);
        frontNav = plat::ui::make<BaseNavigationController>(root);
        reveal = plat::ui::make<KITRevealViewController>(menuNav, frontNav);
        if (started_) {
            // A new shell in the running app: the old one leaves the window and is released.
            stage.host.keyWindow()->setRootViewController(reveal);
            stage.host.settle();
        } else {
            stage.show(reveal);
            started_ = true;
        }
    }

    void postLink(const std::string& url) {
        plat::rt::NotificationCenter::defaultCenter().post(KitlistURLReceived, nullptr,
                                                           {{PendingURL::userInfoKey, url}});
        stage.host.settle();
    }

    TempHome home;
    std::shared_ptr<std::vector<LinkRecord>> links = std::make_shared<std::vector<LinkRecord>>();
    uitest::Stage stage;
    std::shared_ptr<BaseProbe> menu;
    std::shared_ptr<BaseNavigationController> menuNav, frontNav;
    std::shared_ptr<KITRevealViewController> reveal;

private:
    bool started_ = false;
};

}  // namespace screentest
