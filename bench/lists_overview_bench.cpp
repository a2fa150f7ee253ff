// Lists overview benchmark: the overview reloads its table each time it comes on screen and after
// every change of a list from outside. Over the shipped inventory, 60 lists of 30 planned items each
// (a third packed): reloadTableData with the window's rows filled (their progress lines computed),
// against its floor in the same run: one fetch of the saved lists in the same order straight from the
// store, and the progress line of each shown row counted on plain data and written as the app writes
// it (plain_status.h).
// Full mode (no arguments) is judged; --short is the smoke run (8 lists).
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base_screens/base_navigation_controller.h"
#include "base_screens/kit_table_view.h"
#include "bench/bench_support.h"
#include "bench/plain_status.h"
#include "foundation/language_manager.h"
#include "foundation/settings_manager.h"
#include "foundation/settings_version.h"
#include "lists/packlists_view_controller.h"
#include "model/category_dao.h"
#include "model/core_data_helper.h"
#include "model/entry_amount.h"
#include "model/entry_dao.h"
#include "model/holiday_list_dao.h"
#include "model/kit_category.h"
#include "model/kitlist_pro_data_initializer.h"
#include "model/shared_utils.h"
#include "platform/runtime/bundle.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/user_defaults.h"
#include "platform/ui/host.h"
#include "platform/ui/window.h"
#include "tests/support/platform/runtime/temp_home.h"

using namespace plat::ui;

namespace {

class Scene : public SceneDelegate {
public:
    explicit Scene(std::shared_ptr<ViewController> root) : root_(std::move(root)) {}
    void willConnect(WindowScene& scene, const ConnectionOptions&) override {
        window_ = make<Window>(scene.shared_from_this());
        window_->setRootViewController(root_);
        window_->makeKeyAndVisible();
    }
    std::shared_ptr<Window> window() const override { return window_; }

private:
    std::shared_ptr<ViewController> root_;
    std::shared_ptr<Window> window_;
};

void loadShippedInventory() {
    KitlistProDataInitializer loader;
    loader.context = KITCoreDataHelper::shared().newChildContextOfRootSavingContext();
    if (!loader.importShippedInventory("data.csv", false, 1) || !loader.context->saveToPersistentStoreAndWait())
        bench::cannot("load the shipped inventory");
}

// `count` saved lists, each planning `planned` items of the inventory; every third item packed.
void makeLists(int count, int planned) {
    auto context = KITCoreDataHelper::shared().defaultContext();
    auto items = EntryDAO::fetchVisibleEntries();
    if (items.size() < static_cast<std::size_t>(planned)) bench::cannot("the shipped inventory is too small");
    std::mt19937 rng(45);
    for (int l = 0; l < count; ++l) {
        auto list = context->insert<HolidayList>();
        list->setName("Trip " + std::to_string(l));
        list->setUuid("LIST-" + std::to_string(l));
        list->setShouldBeSaved(true);
        list->setSortOrder(l);
        std::shuffle(items.begin(), items.end(), rng);
        for (int i = 0; i < planned; ++i) {
            const auto& entry = items[static_cast<std::size_t>(i)];
            list->addSelectedEntriesObject(entry);
            auto row = context->insert<EntryAmount>();
            const std::int64_t amount = 1 + i % 3;
            row->setAmount(amount);
            row->setEntry(entry);
            row->setAmountPacked(i % 3 == 0 ? amount : 0);
            if (i % 3 == 0) list->addPackedEntriesObject(entry);
            list->addEntryAmountsObject(row);
        }
    }
    if (!KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait()) bench::cannot("save the lists");
}

}  // namespace

int main(int argc, char** argv) {
    bench::Report report("lists overview", bench::Mode::parse(argc, argv));
    bench::leaveOut({"KITWormholeManager", "KITFreeToProExportManager"});
    TempHome home;
    if (!std::getenv("KITLIST_RESOURCES")) plat::rt::bundle::setResourcesOverride(KITLIST_BENCH_RESOURCES);
    KITLanguageManager::setSharedForTesting(KITLanguage::english);
    Host host;
    KITCoreDataHelper::shared().setupCoreDataStack();
    loadShippedInventory();
    const int lists = report.mode().pick(8, 60);
    makeLists(lists, 30);

    SettingsManager::shared().setPackItemCountMode(1);  // the mode the floor writes
    KITTableViewCell::registerCellClasses();
    // Past the first start: no welcome pages, no loading.
    plat::rt::UserDefaults::standard().setBool(true, KITWelcomeScreenShownKey);
    SettingsManager::shared().settingsVersionInitializedInThisSession = KITS_V3_6_1;
    auto screen = make<KITPacklistsViewController>();
    auto nav = make<BaseNavigationController>(screen);
    host.app().setSceneDelegateFactory([nav] { return std::make_shared<Scene>(nav); });
    host.start();
    host.settle();
    auto table = screen->tableView();

    // The progress lines of the shown rows, as the screen cached them.
    auto measured = [&] {
        screen->reloadTableData();
        table->layoutIfNeeded();
        std::vector<std::string> lines;
        for (const auto& indexPath : table->indexPathsForVisibleRows()) {
            const auto& list = screen->packLists[static_cast<std::size_t>(indexPath.row)];
            lines.push_back(screen->listToPackedTextCache[list->uriRepresentation()]);
        }
        return lines;
    };
    // The floor: the saved lists fetched in the same order straight from the store, and the shown
    // rows' lines counted on plain data of the visible categories' visible items (read within the
    // floor's time, as the screen reads them) and written as the app writes them.
    std::size_t shown = 0;
    auto context = KITCoreDataHelper::shared().defaultContext();
    auto baseline = [&] {
        std::vector<std::vector<bench::PlainItem>> groups;
        plat::store::FetchRequest visible(KITCategory::kEntityName);
        visible.predicate = plat::store::Key("shouldBeSaved") == 1 && plat::store::Key("hidden") == 0;
        for (const auto& category : context->fetchAs<KITCategory>(visible)) {
            std::vector<bench::PlainItem> items;
            for (const auto& e : category->entries())
                if (e->shouldBeSaved() == true)
                    items.push_back({e->objectID().key, e->hidden().value_or(false), e->weight().value_or(0.0)});
            groups.push_back(std::move(items));
        }
        plat::store::FetchRequest saved(HolidayList::kEntityName);
        saved.predicate = plat::store::Key("shouldBeSaved") == 1;
        saved.sortDescriptors = {plat::store::SortDescriptor::by("sortOrder"),
                                 plat::store::SortDescriptor::caseInsensitiveBy("name")};
        auto all = context->fetchAs<HolidayList>(saved);
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < shown && i < all.size(); ++i) {
            const bench::PlainList list = bench::plainListOf(*all[i]);
            bench::Numbers n;
            for (const auto& items : groups) bench::countPlain(items, list, n);
            lines.push_back(bench::statusTextOf(bench::clamped(n)));
        }
        return lines;
    };
    auto measuredLines = measured();
    shown = measuredLines.size();
    report.note(std::to_string(lists) + " lists of 30 planned items over " +
                std::to_string(EntryDAO::fetchVisibleEntries().size()) + " shipped items, " + std::to_string(shown) +
                " rows shown");
    const char* name = "reload with the shown rows filled";
    if (shown < 5) {
        report.differs(name, "too few rows shown");
    } else if (bench::spoil(measuredLines), report.checkEqual(name, measuredLines, baseline())) {
        auto t = bench::alternate(
            report.mode(), {.rounds = 41}, [&] { bench::keep(measured()); }, [&] { bench::keep(baseline()); });
        // Limit: 1.5x the largest median of five runs pinned to two cores with two busy loops on them: 1.20-1.47.
        report.add(name, t, 2.25);
    }
    KITCoreDataHelper::shared().resetForTesting();
    return report.finish();
}
