#include "app/app_delegate.h"

#include "app/info_view_controller.h"
#include "app/menu_view_controller.h"
#include "app/shell_screens.h"
#include "app/ui/base_navigation_controller.h"
#include "app/ui/kit_reveal_view_controller.h"
#include "foundation/ui/scene_root.h"
#include "model/core_data_helper.h"
#include "model/holiday_list_dao.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"

namespace {
// The pack screen shows the list with this uuid.
bool showsList(const plat::ui::ViewController* controller, const std::string& uuid) {
    auto screen = dynamic_cast<const KITPackListScreen*>(controller);
    if (!screen) return false;
    auto list = screen->packList();
    if (!list) return false;
    auto listUuid = list->uuid();
    return listUuid && *listUuid == uuid;
}
}  // namespace

std::shared_ptr<KITRevealViewController> KitbagAppDelegate::makeRootViewController() {
    auto& screens = KITShellScreens::shared();
    auto frontScreen = screens.listsOverview.create();
    if (!frontScreen) frontScreen = plat::ui::make<InfoViewController>();
    auto front = plat::ui::make<BaseNavigationController>(frontScreen);
    auto rear = plat::ui::make<BaseNavigationController>(plat::ui::make<KITMenuViewController>());
    auto container = plat::ui::make<KITRevealViewController>(rear, front);
    // The delegate keeps no window of its own, so the width is the screen's.
    if (!isRunningOnPad())
        container->setRearViewRevealWidth(plat::ui::Application::shared().screenBounds().width() - kFrontVisibleWidth);
    return container;
}

void KitbagAppDelegate::continuePacklistUserActivityForUuid(const std::optional<std::string>& uuid) {
    openListByUuid(uuid, OpenKind::open);
}

void KitbagAppDelegate::continueCopyPacklistUserActivityForUuid(const std::optional<std::string>& uuid) {
    openListByUuid(uuid, OpenKind::copy);
}

void KitbagAppDelegate::openListByUuid(const std::optional<std::string>& uuid, OpenKind kind) {
    if (!uuid) return;
    if (!plat::rt::MainQueue::isMainThread()) {
        std::weak_ptr<KitbagAppDelegate> weakSelf = weak_from_this();
        plat::rt::MainQueue::shared().postFromAnyThread([weakSelf, uuid, kind] {
            if (auto self = weakSelf.lock()) self->openListByUuid(uuid, kind);
        });
        return;
    }

    auto container = std::dynamic_pointer_cast<KITRevealViewController>(firstSceneRootViewController());
    if (!container) return;
    auto front = std::dynamic_pointer_cast<plat::ui::NavigationController>(container->frontViewController());
    if (!front) return;
    const auto& stack = front->viewControllers();
    auto first = stack.empty() ? nullptr : stack.front();

    // The menu closes first, whatever follows.
    if (container->frontViewPosition() == plat::ui::FrontViewPosition::menuRevealed)
        container->revealToggleAnimated(true);

    // A uuid that names no saved list leaves the user where they are.
    if (uuid->empty() || !HolidayListDAO::findListByUuid(uuid)) {
        APPLOG_DEBUG("No saved list with the uuid {}", *uuid);
        return;
    }

    auto request = [kind, &uuid](KITListsOverviewScreen& overview) {
        (kind == OpenKind::open ? overview.autoOpenListUuid : overview.autoCopyListUuid) = uuid;
    };

    if (auto overview = std::dynamic_pointer_cast<KITListsOverviewScreen>(first)) {
        auto visible = front->visibleViewController();
        if (std::dynamic_pointer_cast<KITListsOverviewScreen>(visible)) {
            request(*overview);
            if (kind == OpenKind::open) {
                if (auto list = HolidayListDAO::findListByUuid(uuid)) overview->openPackList(list);
                overview->autoOpenListUuid.reset();
            } else {
                overview->openCopyList();
            }
            return;
        }
        if (visible && dynamic_cast<const KITPackListScreen*>(visible.get())) {
            if (showsList(visible.get(), *uuid)) return;
        } else {
            // An editor pushed or presented over a pack screen: the list may lie further down.
            for (const auto& controller : stack)
                if (showsList(controller.get(), *uuid)) return;
        }
        request(*overview);
        front->popToRootViewController(true);
        return;
    }

    auto made = KITShellScreens::shared().listsOverview.create();
    auto overview = std::dynamic_pointer_cast<KITListsOverviewScreen>(made);
    if (!overview) {
        APPLOG_ERROR("No lists overview to open the list {} in", *uuid);
        return;
    }
    request(*overview);
    container->pushFrontViewController(plat::ui::make<BaseNavigationController>(made), true);
}
