/*
 * Ties a screen's helpers, colours and notifications to its life cycle. init() builds the helpers
 * through commonInit(); viewWillAppear registers two observers and recolours the screen,
 * viewDidAppear starts link handling and adds the reveal bars, and viewWillDisappear undoes both
 * steps. A colour change arrives by notification or through the trait collection, and both ways
 * end in updateAppearance(). An override of a life-cycle method has to call the base version,
 * because the observers and helpers are set up and taken down here.
 */
#include "base_screens/base_view_controller.h"

#include "base_screens/screen_colors.h"
#include "base_screens/screen_events.h"
#include "foundation/ui/color_scheme_manager.h"
#include "model/core_data_helper.h"
#include "platform/runtime/notification_center.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/view.h"

void BaseViewController::init() {
    ViewController::init();
    commonInit();
}

void BaseViewController::commonInit() {
    auto me = std::static_pointer_cast<BaseViewController>(selfController());
    // Without the menu revealHelper stays null, which is why the later uses test the pointer as
    // well as showsRevealMenu().
    if (showsRevealMenu()) {
        revealHelper = std::make_shared<KITRevealViewHelper>();
        revealHelper->viewController = me;
    }
    importLinkHelper = KITImportLinkHelper::make();
    importLinkHelper->delegate = std::static_pointer_cast<KITImportLinkHelperDelegate>(me);
}

void BaseViewController::updateAppearance() {
    bool dark = screen_colors::isDarkMode();
    screen_colors::applyScreenBackground(*view(), dark, !dark);
    screen_colors::applyNavigationColors(*this, dark);
}

void BaseViewController::onUIAppearanceDidChange(const plat::rt::Notification& notification) {
    // True means the call was queued for the main thread, where this method runs again; going on
    // here would touch views off that thread.
    if (screen_events::resendOnMain(std::static_pointer_cast<BaseViewController>(weak_from_this().lock()),
                                    &BaseViewController::onUIAppearanceDidChange, notification))
        return;
    updateAppearance();
}

void BaseViewController::onSyncMergeFinished(const plat::rt::Notification& notification) {
    std::weak_ptr<plat::ui::Responder> weak = weak_from_this();
    // The block holds the screen weakly, so a queued merge notice does not keep a closed screen
    // alive and is dropped once the screen is gone. It calls the virtual method, so a subclass's
    // override is what runs on the main thread.
    screen_events::resendOnMain([weak, notification] {
        if (auto me = std::static_pointer_cast<BaseViewController>(weak.lock())) me->onSyncMergeFinished(notification);
    });
}

void BaseViewController::handleURL(const std::string& url) {
    if (importLinkHelper) importLinkHelper->handleURL(url);
}

void BaseViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // The button is added once, with the view, while the reveal bars come and go with each
    // appearance.
    if (showsRevealMenu() && revealHelper) revealHelper->addMenuButton();
}

void BaseViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (auto nav = navigationController()) nav->setToolbarHidden(false, false);
    auto me = std::static_pointer_cast<BaseViewController>(selfController());
    auto& center = plat::rt::NotificationCenter::defaultCenter();
    // Removed first, so that a repeated will-appear leaves one registration of each.
    center.removeObserver(this, KitlistColorSchemeDidChange);
    screen_events::observe(me, KitlistColorSchemeDidChange, &BaseViewController::onUIAppearanceDidChange);
    // A hidden screen does not observe the colour scheme, so a change made meanwhile is caught up
    // here.
    updateAppearance();
    center.removeObserver(this, KITCoreDataHelperMergeFinishedNotification);
    screen_events::observe(me, KITCoreDataHelperMergeFinishedNotification, &BaseViewController::onSyncMergeFinished);
}

void BaseViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    viewIsInForeground = true;
    viewHasAppeared = true;
    screen_events::startLinkHandling(importLinkHelper);
    if (showsRevealMenu() && revealHelper) revealHelper->addRevealBars();
}

void BaseViewController::viewWillDisappear(bool animated) {
    viewIsInForeground = false;
    auto& center = plat::rt::NotificationCenter::defaultCenter();
    // From here until the next will-appear the screen hears of no merge, and one that finishes in
    // between is not reported later.
    center.removeObserver(this, KitlistColorSchemeDidChange);
    center.removeObserver(this, KITCoreDataHelperMergeFinishedNotification);
    if (showsRevealMenu() && revealHelper) revealHelper->removeRevealBars();
    if (importLinkHelper) screen_events::stopLinkHandling(*importLinkHelper);
    ViewController::viewWillDisappear(animated);
}

void BaseViewController::viewDidDisappear(bool animated) {
    if (showsRevealMenu() && revealHelper) revealHelper->removePanGesture();
    ViewController::viewDidDisappear(animated);
}

void BaseViewController::traitCollectionDidChange(const plat::ui::TraitCollection& previous) {
    ViewController::traitCollectionDidChange(previous);
    // Trait changes also come for other reasons, such as a new size class; only one that alters
    // how colours resolve needs a recolour.
    if (traitCollection().hasDifferentColorAppearance(previous)) updateAppearance();
}

plat::ui::StatusBarStyle BaseViewController::preferredStatusBarStyle() const {
    return screen_colors::isDarkMode() ? plat::ui::StatusBarStyle::lightContent
                                       : plat::ui::StatusBarStyle::defaultStyle;
}
