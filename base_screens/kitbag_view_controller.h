#pragma once
// The base of the older family of screens: the side-menu button and reveal bars on the menu's root
// screens, the import-link helper while visible, colour-scheme and merge-finished events on the main
// thread, the colour appearance of the screen and its navigation controller, the status-bar style,
// every orientation, and a toolbar that is always shown.
#include <memory>
#include <string>

#include "base_screens/import_link_helper.h"
#include "base_screens/kit_reveal_view_controller.h"
#include "platform/ui/view_controller.h"

namespace plat::rt {
struct Notification;
}

class KitbagViewController : public plat::ui::ViewController, public KITImportLinkHelperDelegate {
public:
    std::shared_ptr<KITRevealViewHelper> revealHelper;
    std::shared_ptr<KITImportLinkHelper> importLinkHelper;
    // True from the end of the first viewDidAppear on.
    bool viewHasAppeared = false;
    // True while the screen's own observers are registered (will-appear to will-disappear).
    bool connectedToNotifications = false;

    // Runs commonInit(), so that a subclass's showsRevealMenu counts.
    void init() override;

    virtual void commonInit();
    virtual void viewDidAppearForFirstTime(bool animated) {}
    virtual bool showsRevealMenu() const { return false; }
    virtual void updateAppearance();
    virtual void syncMergeDidFinish() {}
    // True unless the colour mode is dark.
    virtual bool showsBackgroundImageView() const;

    // Observers; called off the main thread they re-send themselves there and return.
    virtual void onColorSchemeChanged(const plat::rt::Notification& notification);
    virtual void onSyncMergeFinished(const plat::rt::Notification& notification);

    // Passes the link to the import-link helper's dispatcher.
    void handleURL(const std::string& url) override;
    // No effect on screens of this family.
    void openPacklistNamed(const std::string& name) override {}
    void postNewKitlistLinkReceived() override {}
    void postNewKitlistPacklistImagesReceived() override {}

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void traitCollectionDidChange(const plat::ui::TraitCollection& previous) override;
    plat::ui::StatusBarStyle preferredStatusBarStyle() const override;
    bool shouldAutorotate() const override { return true; }
    plat::ui::InterfaceOrientationMask supportedInterfaceOrientations() const override {
        return plat::ui::orientation::all;
    }
    const char* className() const override { return "KitbagViewController"; }
};
