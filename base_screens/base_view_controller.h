#pragma once
// The base of the newer family of screens: the same frame as KitbagViewController (menu button and
// reveal bars, the import-link helper while visible, colours of the screen and its bars, status-bar
// style, toolbar shown) plus a hook for the end of a store merge.
#include <memory>
#include <string>

#include "base_screens/import_link_helper.h"
#include "base_screens/kit_reveal_view_controller.h"
#include "base_screens/pending_url.h"
#include "platform/ui/view_controller.h"

namespace plat::rt {
struct Notification;
}

class BaseViewController : public plat::ui::ViewController, public KITImportLinkHelperDelegate {
public:
    // True from the end of viewDidAppear until viewWillDisappear starts.
    bool viewIsInForeground = false;
    // Set at the first viewDidAppear and never reset.
    bool viewHasAppeared = false;
    std::shared_ptr<KITRevealViewHelper> revealHelper;
    std::shared_ptr<KITImportLinkHelper> importLinkHelper;

    // Runs commonInit(), so that a subclass's showsRevealMenu counts.
    void init() override;

    virtual bool showsRevealMenu() const { return false; }
    virtual void commonInit();
    virtual void updateAppearance();

    // Observers; called off the main thread they re-send themselves there and return. A screen that
    // must reload after a merge overrides onSyncMergeFinished.
    virtual void onUIAppearanceDidChange(const plat::rt::Notification& notification);
    virtual void onSyncMergeFinished(const plat::rt::Notification& notification);

    // Passes the link to the import-link helper's dispatcher; the other requirements do nothing here.
    void handleURL(const std::string& url) override;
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
    const char* className() const override { return "BaseViewController"; }
};
