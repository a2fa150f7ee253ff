// kitlist-pack-demo: the pack screen of one list in plan mode through the browser shell, for the browser
// journey's steps that need a bar item or a restart the app does not offer: a reload of the table while
// the list's name is typed, and the same store again after the program ends. The store lives in
// $KITLIST_HOME;
// a store without a list gets one (unnamed, plan mode) and the category "Clothes" with "Socks" (two
// planned) and "Hat" (not planned), so a second start shows what the first saved. The screen shows
// its groups open. The bar item "Reload" rebuilds the table, as taps and merges do; the screen's own
// button switches between plan and pack mode. The bridge listens as in the app, so kitlist-watchpeer
// can change the list while it is shown. Prints the list's name as it ends; ends on SIGINT or SIGTERM.
#include <cstdio>
#include <memory>

#include "base_screens/base_navigation_controller.h"
#include "base_screens/kit_table_view.h"
#include "bridge/kit_wormhole_manager.h"
#include "model/category_dao.h"
#include "model/core_data_helper.h"
#include "model/entry_amount.h"
#include "model/entry_dao.h"
#include "model/holiday_list_dao.h"
#include "model/list_packing.h"
#include "pack/pack_view_controller.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/paths.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/host.h"
#include "platform/web/shell.h"
#include "tests/platform/web/demo_screen.h"
#include "tests/support/pack/pack_screen_testing.h"

namespace {

// Shows every group open, as a person would after opening them.
class DemoPackScreen : public KITPackViewController {
public:
    void viewDidLoad() override {
        KITPackViewController::viewDidLoad();
        openAllGroups();
    }
    void openAllGroups() {
        for (const KITCategoryPtr& category : CategoryDAO::fetchVisibleCategories())
            if (auto group = Group::ofObject(category)) fieldsOf(*this).expandedGroups.insert(*group);
        reloadTableData();
    }
};

}  // namespace

int main() {
    plat::rt::MainQueue::shared().bindToCurrentThread();
    plat::rt::paths::ensureCreated();
    KITTableViewCell::registerCellClasses();
    auto& store = KITCoreDataHelper::shared();
    store.setupCoreDataStack();
    if (!store.storeReady()) {
        std::fprintf(stderr, "the store could not be opened\n");
        return 1;
    }
    auto lists = HolidayListDAO::fetchAllLists();
    HolidayListPtr list = lists.empty() ? nullptr : lists.front();
    if (!list) {
        list = HolidayListDAO::createList();
        list->setName(std::nullopt);
        list->setUuid("demo-list");
        list->setShouldBeSaved(true);
        list->setLastDisplayMode(1);
        if (auto clothes = CategoryDAO::createCategory("Clothes")) {
            auto socks = EntryDAO::createEntry("Socks", clothes, std::nullopt);
            EntryDAO::createEntry("Hat", clothes, std::nullopt);
            if (socks) {
                list->addSelectedEntriesObject(socks);
                if (auto amount = findOrCreateEntryAmount(socks, list)) {
                    amount->setAmount(2);
                    amount->setAmountPacked(0);
                }
            }
        }
        store.saveDefaultContextToPersistentStoreAndWait();
    }

    auto bridge = std::make_shared<KITAppWormholeManager>();
    KITWormholeManager::install(bridge);
    bridge->setupWormholes();

    plat::ui::Host host{plat::ui::Host::Live{}};
    auto screen = plat::ui::make<DemoPackScreen>();
    screen->setPackList(list);
    screen->restoreLastDisplayMode();
    auto nav = plat::ui::make<BaseNavigationController>(screen);
    std::weak_ptr<DemoPackScreen> weak = screen;
    auto reload = plat::ui::BarButtonItem::withTitle("Reload", plat::ui::BarButtonItemStyle::plain,
                                                     [weak](plat::ui::BarButtonItem&) {
                                                         if (auto s = weak.lock()) s->reloadTableData();
                                                     });
    reload->setAccessibilityIdentifier("reload");
    screen->navigationItem()->setLeftBarButtonItems({reload});
    host.app().setSceneDelegateFactory([nav] { return std::make_shared<webtest::OneWindowDelegate>(nav); });
    host.start();
    plat::web::Shell shell(host);
    if (!plat::web::serveUntilTerminated(host, shell)) {
        std::fprintf(stderr, "the shell could not start\n");
        return 1;
    }
    std::printf("list name: %s\n", list->name().value_or("(none)").c_str());
    store.saveAndCleanUpForTermination();
    return 0;
}
