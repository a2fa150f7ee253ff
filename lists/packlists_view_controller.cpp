#include "lists/packlists_view_controller.h"

#include <functional>
#include <utility>
#include <vector>

#include "app/ui/base_navigation_controller.h"
#include "app/ui/screen_events.h"
#include "foundation/extension_services.h"
#include "foundation/localization.h"
#include "foundation/ui/alerts.h"
#include "model/core_data_helper.h"
#include "model/holiday_list_dao.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/presentation.h"
#include "platform/ui/traits.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

std::shared_ptr<KITPacklistsViewController> KITPacklistsViewController::me() {
    return std::static_pointer_cast<KITPacklistsViewController>(selfController());
}

// --- Toolbar ---

std::shared_ptr<plat::ui::BarButtonItem> KITPacklistsViewController::flexItem() {
    if (!flexItem_) flexItem_ = plat::ui::BarButtonItem::flexibleSpace();
    return flexItem_;
}

std::shared_ptr<plat::ui::BarButtonItem> KITPacklistsViewController::addItem() {
    if (addItem_) return addItem_;
    std::weak_ptr<KITPacklistsViewController> weak = me();
    addItem_ = plat::ui::BarButtonItem::withSystemItem(plat::ui::BarButtonSystemItem::add, [weak](auto&) {
        if (auto self = weak.lock()) self->addButtonPressed();
    });
    addItem_->setAccessibilityHint(localizedString("TXT_NEW_PACKLIST"));
    addItem_->setAccessibilityIdentifier("new_packlist");
    return addItem_;
}

std::shared_ptr<plat::ui::BarButtonItem> KITPacklistsViewController::newListItem() {
    if (newListItem_) return newListItem_;
    std::weak_ptr<KITPacklistsViewController> weak = me();
    newListItem_ = plat::ui::BarButtonItem::withTitle(localizedString("TXT_NEW_PACKLIST"),
                                                      plat::ui::BarButtonItemStyle::plain, [weak](auto&) {
                                                          if (auto self = weak.lock()) self->addButtonPressed();
                                                      });
    newListItem_->setAccessibilityIdentifier("new_packlist");
    return newListItem_;
}

std::shared_ptr<plat::ui::BarButtonItem> KITPacklistsViewController::currentNewListItem() {
    return traitCollection().horizontalSizeClass == plat::ui::SizeClass::regular ? newListItem() : addItem();
}

void KITPacklistsViewController::updateToolbarItems() { setToolbarItems({flexItem(), currentNewListItem()}); }

// --- New list ---

void KITPacklistsViewController::addButtonPressed() {
    auto sheet = KITAlertController::alertControllerWithTitle(localizedString("TXT_NEW_PACKLIST"), std::nullopt,
                                                              plat::ui::AlertStyle::actionSheet);
    std::weak_ptr<KITPacklistsViewController> weak = me();
    sheet->addAction(plat::ui::AlertAction::create(localizedString("TXT_CREATE_EMPTY_PACKLIST"),
                                                   plat::ui::AlertActionStyle::defaultStyle,
                                                   [weak](plat::ui::AlertAction&) {
                                                       if (auto self = weak.lock()) self->createEmptyList();
                                                   }));
    if (!packLists.empty()) {
        sheet->addAction(plat::ui::AlertAction::create(localizedString("TXT_CREATE_PACKLIST_FROM_EXISTING_LIST"),
                                                       plat::ui::AlertActionStyle::defaultStyle,
                                                       [weak](plat::ui::AlertAction&) {
                                                           if (auto self = weak.lock())
                                                               self->showCopyExistingListScreen();
                                                       }));
    }
    if (packLists.size() >= 2) {
        sheet->addAction(plat::ui::AlertAction::create(localizedString("TXT_MERGE_PACKLISTS"),
                                                       plat::ui::AlertActionStyle::defaultStyle,
                                                       [weak](plat::ui::AlertAction&) {
                                                           if (auto self = weak.lock()) self->showMergeListsScreen();
                                                       }));
    }
    sheet->addAction(
        plat::ui::AlertAction::create(localizedString("TXT_CANCEL"), plat::ui::AlertActionStyle::cancel, nullptr));
    if (auto popover = sheet->popoverPresentationController()) popover->setBarButtonItem(currentNewListItem());
    present(sheet, true);
}

void KITPacklistsViewController::createEmptyList() {
    if (presentedViewController()) {
        std::weak_ptr<KITPacklistsViewController> weak = me();
        delayed_.schedule("createEmptyList", kPresentedRetryDelay, [weak] {
            if (auto self = weak.lock()) self->createEmptyList();
        });
        return;
    }
    openPackList(HolidayListDAO::createList());
}

void KITPacklistsViewController::presentAsFormSheet(const std::shared_ptr<plat::ui::ViewController>& screen) {
    auto navigation = plat::ui::make<BaseNavigationController>(screen);
    navigation->setModalPresentationStyle(plat::ui::ModalPresentationStyle::formSheet);
    present(navigation, true);
}

void KITPacklistsViewController::showCopyExistingListScreen() {
    if (presentedViewController()) {
        std::weak_ptr<KITPacklistsViewController> weak = me();
        delayed_.schedule("showCopyExistingListScreen", kPresentedRetryDelay, [weak] {
            if (auto self = weak.lock()) self->showCopyExistingListScreen();
        });
        return;
    }
    auto chooser = plat::ui::make<KITCopyExistingListViewController>();
    chooser->listCopyDelegate = me();
    presentAsFormSheet(chooser);
}

void KITPacklistsViewController::showMergeListsScreen() {
    if (presentedViewController()) {
        std::weak_ptr<KITPacklistsViewController> weak = me();
        delayed_.schedule("showMergeListsScreen", kPresentedRetryDelay, [weak] {
            if (auto self = weak.lock()) self->showMergeListsScreen();
        });
        return;
    }
    auto merger = plat::ui::make<KITMergeListsViewController>();
    merger->listMergeDelegate = me();
    presentAsFormSheet(merger);
}

void KITPacklistsViewController::reloadBehindFormSheet() {
    if (traitCollection().horizontalSizeClass != plat::ui::SizeClass::regular) return;
    auto presented = presentedViewController();
    if (!presented) return;
    auto presentation = presented->presentationController();
    if (presentation && presentation->presentationStyle() == plat::ui::ModalPresentationStyle::formSheet)
        reloadTableData();
}

void KITPacklistsViewController::dismissAndOpen(const HolidayListPtr& list) {
    reloadBehindFormSheet();
    std::weak_ptr<KITPacklistsViewController> weak = me();
    dismiss(true, [weak, list] {
        if (auto self = weak.lock()) self->openPackList(list);
    });
}

void KITPacklistsViewController::copyExistingListViewControllerDidChooseList(const HolidayListPtr& list) {
    APPLOG_DEBUG("list chosen: {}", list ? list->uuid().value_or("") : std::string("<none>"));
    auto copy = list ? HolidayList::copyList(list, nullptr, true) : nullptr;
    KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait();
    announceListsChanged();
    if (copy) dismissAndOpen(copy);
}

void KITPacklistsViewController::mergeListsViewControllerDidMergeLists(const HolidayListPtr& list) {
    APPLOG_DEBUG("list created: {}", list ? list->uuid().value_or("") : std::string("<none>"));
    dismissAndOpen(list);
}

// --- Lists named by the shell ---

void KITPacklistsViewController::openAutoList() {
    if (auto list = HolidayListDAO::findListByUuid(autoOpenListUuid)) openPackList(list);
    autoOpenListUuid.reset();
}

void KITPacklistsViewController::announceListsChanged() {
    KITWormholeManager::shared()->sendPacklistsChanged();
    KITDataManager::shared()->updateSpotlightIndex();
    plat::rt::MainQueue::shared().async([] { KITDataManager::shared()->updateShortcutItemsOnMainActor(); });
}

void KITPacklistsViewController::openCopyList() {
    auto source = HolidayListDAO::findListByUuid(autoCopyListUuid);
    if (!source) {
        autoCopyListUuid.reset();
        return;
    }
    auto copy = HolidayList::copyList(source, nullptr, true);
    KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait();
    announceListsChanged();
    if (copy) openPackList(copy);
    autoCopyListUuid.reset();
}

void KITPacklistsViewController::continueStartChecks() {
    if (autoOpenListUuid && !autoOpenListUuid->empty()) {
        if (auto list = HolidayListDAO::findListByUuid(autoOpenListUuid)) openPackList(list);
        autoOpenListUuid.reset();
    }
    if (autoCopyListUuid && !autoCopyListUuid->empty()) openCopyList();
}

// --- Clean-up of empty lists ---

std::set<const HolidayList*> KITPacklistsViewController::listsShownInPackScreens() {
    std::set<const HolidayList*> shown;
    // The top of the hierarchy this screen is in (its view may not be in the window yet).
    auto root = containmentRoot();
    while (auto presenter = root->presentingViewController()) root = presenter->containmentRoot();
    std::set<const plat::ui::ViewController*> seen;
    std::vector<std::shared_ptr<plat::ui::ViewController>> pending;
    if (root) pending.push_back(root);
    while (!pending.empty()) {
        auto controller = std::move(pending.back());
        pending.pop_back();
        if (!controller || !seen.insert(controller.get()).second) continue;
        // A screen on its way out (popped, or dismissed) shows nothing any more.
        if (controller->isMovingFromParent() || controller->isBeingDismissed()) continue;
        if (const auto* screen = dynamic_cast<const KITPackListScreen*>(controller.get()))
            if (auto list = screen->packList()) shown.insert(list.get());
        for (const auto& child : controller->children()) pending.push_back(child);
        if (auto presented = controller->presentedViewController()) pending.push_back(presented);
    }
    return shown;
}

void KITPacklistsViewController::cleanUpEmptyLists() {
    // A pack screen further down may still show an untouched list; it goes once that screen is left.
    const auto shown = listsShownInPackScreens();
    bool deleted = false;
    for (const auto& list : HolidayListDAO::fetchAllLists()) {
        if (list->hasUserContent() || shown.count(list.get())) continue;
        HolidayListDAO::deleteList(list);
        deleted = true;
    }
    if (!deleted) return;
    KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait();
    cancelScrollRequest(lastOpenedPacklist);
    reloadTableData();
}

// --- Notifications ---

void KITPacklistsViewController::onCoreDataStoreReady(const plat::rt::Notification&) {
    std::weak_ptr<KITPacklistsViewController> weak = me();
    if (screen_events::resendOnMain([weak] {
            if (auto self = weak.lock()) self->reloadTableData();
        }))
        return;
    reloadTableData();
}

void KITPacklistsViewController::onPacklistDataChanged(const plat::rt::Notification& notification) {
    std::weak_ptr<KITPacklistsViewController> weak = me();
    if (screen_events::resendOnMain([weak, notification] {
            if (auto self = weak.lock()) self->onPacklistDataChanged(notification);
        }))
        return;
    reloadTableData();
}

// --- Screen ---

void KITPacklistsViewController::viewDidLoad() {
    KITPacklistsBaseViewController::viewDidLoad();
    navigationItem()->setTitle(localizedString("TXT_LISTS"));
}

void KITPacklistsViewController::viewWillAppear(bool animated) {
    KITPacklistsBaseViewController::viewWillAppear(animated);
    updateToolbarItems();
    auto& center = plat::rt::NotificationCenter::defaultCenter();
    // Registered afresh at each appearance and removed at each disappearance: never twice.
    center.removeObserver(this, KITCoreDataHelperStoreReadyNotification);
    center.removeObserver(this, KITPacklistDataChanged);
    if (KITCoreDataHelper::shared().storeReady()) {
        cleanUpEmptyLists();
    } else {
        screen_events::observe(me(), KITCoreDataHelperStoreReadyNotification,
                               &KITPacklistsViewController::onCoreDataStoreReady);
    }
    screen_events::observe(me(), KITPacklistDataChanged, &KITPacklistsViewController::onPacklistDataChanged);
}

void KITPacklistsViewController::viewDidAppear(bool animated) {
    KITPacklistsBaseViewController::viewDidAppear(animated);
    continueStartChecks();
}

void KITPacklistsViewController::viewWillDisappear(bool animated) {
    auto& center = plat::rt::NotificationCenter::defaultCenter();
    center.removeObserver(this, KITCoreDataHelperStoreReadyNotification);
    center.removeObserver(this, KITPacklistDataChanged);
    KITPacklistsBaseViewController::viewWillDisappear(animated);
}

void KITPacklistsViewController::traitCollectionDidChange(const plat::ui::TraitCollection& previous) {
    KITPacklistsBaseViewController::traitCollectionDidChange(previous);
    updateToolbarItems();
}
