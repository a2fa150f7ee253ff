/*
 * Ties a screen's helpers and observers to the time it is visible. commonInit creates the helpers,
 * viewWillAppear subscribes and repaints, viewDidAppear starts link handling and adds the menu
 * bars, and the two disappear methods undo the subscriptions, the link handling and the bars.
 * Scheme and merge notifications are moved to the main thread before they reach updateAppearance
 * or syncMergeDidFinish.
 */
#include "base_screens/kitbag_view_controller.h"

#include "base_screens/screen_colors.h"
#include "base_screens/screen_events.h"
#include "foundation/ui/color_scheme_manager.h"
#include "model/core_data_helper.h"
#include "platform/runtime/notification_center.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/view.h"

void KitbagViewController::init() {
    ViewController::init();
    commonInit();
}

void KitbagViewController::commonInit() {
    auto me = std::static_pointer_cast<KitbagViewController>(selfController());
    // revealHelper stays null on screens without a menu, which is why the later uses test for it.
    // The helper points back at the screen weakly, so the two do not keep each other alive.
    if (showsRevealMenu()) {
        revealHelper = std::make_shared<KITRevealViewHelper>();
        revealHelper->viewController = me;
    }
    importLinkHelper = KITImportLinkHelper::make();
    importLinkHelper->delegate = std::static_pointer_cast<KITImportLinkHelperDelegate>(me);
}

bool KitbagViewController::showsBackgroundImageView() const { return !screen_colors::isDarkMode(); }

void KitbagViewController::updateAppearance() {
    // Read once, so the background and the navigation colours are given the same mode.
    bool dark = screen_colors::isDarkMode();
    screen_colors::applyScreenBackground(*view(), dark, showsBackgroundImageView());
    screen_colors::applyNavigationColors(*this, dark);
}

void KitbagViewController::onColorSchemeChanged(const plat::rt::Notification& notification) {
    if (screen_events::resendOnMain(std::static_pointer_cast<KitbagViewController>(weak_from_this().lock()),
                                    &KitbagViewController::onColorSchemeChanged, notification))
        return;
    updateAppearance();
    // preferredStatusBarStyle depends on the same mode, so the system must ask for it again.
    setNeedsStatusBarAppearanceUpdate();
}

void KitbagViewController::onSyncMergeFinished(const plat::rt::Notification& notification) {
    if (screen_events::resendOnMain(std::static_pointer_cast<KitbagViewController>(weak_from_this().lock()),
                                    &KitbagViewController::onSyncMergeFinished, notification))
        return;
    syncMergeDidFinish();
}

void KitbagViewController::handleURL(const std::string& url) {
    if (importLinkHelper) importLinkHelper->handleURL(url);
}

void KitbagViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    if (showsRevealMenu() && revealHelper) revealHelper->addMenuButton();
}

void KitbagViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (auto nav = navigationController()) nav->setToolbarHidden(false, false);
    // Keeps a second will-appear without a will-disappear in between from registering the
    // observers twice.
    if (!connectedToNotifications) {
        auto me = std::static_pointer_cast<KitbagViewController>(selfController());
        screen_events::observe(me, KitlistColorSchemeDidChange, &KitbagViewController::onColorSchemeChanged);
        screen_events::observe(me, KITCoreDataHelperMergeFinishedNotification,
                               &KitbagViewController::onSyncMergeFinished);
        connectedToNotifications = true;
    }
    // Also catches up on a scheme change made while the screen was hidden and its observers were
    // off.
    updateAppearance();
}

void KitbagViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    if (!viewHasAppeared) {
        // Runs before the flag is set, so viewHasAppeared is still false inside the hook.
        viewDidAppearForFirstTime(animated);
        viewHasAppeared = true;
    }
    screen_events::startLinkHandling(importLinkHelper);
    // Waits for did-appear because the bars are measured from the screen and hung on the
    // navigation controller's loaded view.
    if (showsRevealMenu() && revealHelper) revealHelper->addRevealBars();
}

void KitbagViewController::viewWillDisappear(bool animated) {
    auto& center = plat::rt::NotificationCenter::defaultCenter();
    // Removed by name, so observers a subclass registered for other names stay. A merge posted
    // while the screen is hidden does not reach syncMergeDidFinish.
    center.removeObserver(this, KitlistColorSchemeDidChange);
    center.removeObserver(this, KITCoreDataHelperMergeFinishedNotification);
    connectedToNotifications = false;
    if (showsRevealMenu() && revealHelper) revealHelper->removeRevealBars();
    if (importLinkHelper) screen_events::stopLinkHandling(*importLinkHelper);
    ViewController::viewWillDisappear(animated);
}

void KitbagViewController::viewDidDisappear(bool animated) {
    if (showsRevealMenu() && revealHelper) revealHelper->removePanGesture();
    ViewController::viewDidDisappear(animated);
}

void KitbagViewController::traitCollectionDidChange(const plat::ui::TraitCollection& previous) {
    ViewController::traitCollectionDidChange(previous);
    if (traitCollection().hasDifferentColorAppearance(previous)) updateAppearance();
}

plat::ui::StatusBarStyle KitbagViewController::preferredStatusBarStyle() const {
    return screen_colors::isDarkMode() ? plat::ui::StatusBarStyle::lightContent
                                       : plat::ui::StatusBarStyle::defaultStyle;
}
