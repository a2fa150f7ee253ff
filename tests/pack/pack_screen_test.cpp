// The pack screen through the Host: the mode a list opens in with its title and button, the state
// before and after its view loads, the no-results state, the notifications it follows while visible,
// the idle timer, what leaving a list does, the moves of group headers and the scroll positions.
#include <gtest/gtest.h>

#include <thread>

#include "model/category_dao.h"
#include "pack/pack_row_keys.h"
#include "platform/runtime/notification_center.h"
#include "platform/store/predicate.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/application.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"
#include "support/pack/pack_screen_fixture.h"

namespace {

using pack_test::CountingPackScreen;
using pack_test::PackScreenTest;
using plat::ui::IndexPath;

TEST_F(PackScreenTest, TheModeATitleAndButtonAListOpensWith) {
    struct Case {
        std::optional<std::int64_t> stored;
        bool withList;
        KITDisplayMode mode;
        const char* title;
        const char* button;
    };
    const std::vector<Case> cases = {
        {0, true, KITDisplayMode::pack, "TXT_PACKMODE", "switch_to_plan"},
        {1, true, KITDisplayMode::plan, "TXT_PLANMODE", "switch_to_pack"},
        // Any other value, or none, shows the list in plan mode: never as the inventory.
        {2, true, KITDisplayMode::plan, "TXT_PLANMODE", "switch_to_pack"},
        {3, true, KITDisplayMode::plan, "TXT_PLANMODE", "switch_to_pack"},
        {-1, true, KITDisplayMode::plan, "TXT_PLANMODE", "switch_to_pack"},
        {std::nullopt, true, KITDisplayMode::plan, "TXT_PLANMODE", "switch_to_pack"},
        {std::nullopt, false, KITDisplayMode::inventoryList, "TXT_INVENTORY_LIST", ""},
    };
    for (const Case& c : cases) {
        auto l = c.withList ? list("Trip", c.stored) : nullptr;
        auto screen = plat::ui::make<CountingPackScreen>();
        screen->setPackList(l);
        screen->restoreLastDisplayMode();
        EXPECT_FALSE(screen->isViewLoaded());
        EXPECT_EQ(screen->state().displayMode(), c.mode) << c.stored.value_or(99);
        EXPECT_EQ(screen->navigationItem()->title(), localizedString(c.title));
        EXPECT_EQ(rightButtonId(*screen), c.button);
        EXPECT_EQ(screen->showsRevealMenu(), !c.withList);
        if (l) {
            EXPECT_EQ(l->lastDisplayMode(), c.stored);  // nothing stored is changed
        }
    }
    // Items marked in the inventory count in its title.
    auto inventory = screenFor(nullptr);
    fieldsOf(*inventory).multiSelectItems = {item("A", cat("C", 0)), item("B", cat("D", 1)), item("E", cat("F", 2))};
    inventory->updateNavigationItem();
    EXPECT_EQ(inventory->navigationItem()->title(), localizedFormat("TXT_ITEMS_SELECTED_FORMATTER", {3}));
    fieldsOf(*inventory).multiSelectItems.resize(1);
    inventory->updateNavigationItem();
    EXPECT_EQ(inventory->navigationItem()->title(), localizedFormat("TXT_ONE_ITEM_SELECTED_FORMATTER", {1}));
}

TEST_F(PackScreenTest, BeforeItsViewLoadsTheScreenBuildsWithoutViewsThenOpensTheListHeader) {
    auto clothes = cat("Clothes", 0);
    item("Shirt", clothes);
    auto l = list("Trip", 1);
    auto screen = screenFor(l);
    EXPECT_EQ(screen->reloads, 1);
    EXPECT_EQ(screen->tableSections.size(), 2u);  // built already, no view made for it
    EXPECT_FALSE(screen->isViewLoaded());
    fieldsOf(*screen).collapsedGroups = {Group(clothes)};
    fieldsOf(*screen).filterMode = KITFilterMode::noWeight;
    navigation->pushViewController(screen, false);
    stage.host.settle();
    EXPECT_EQ(screen->state().expandedGroups(), GroupSet{Group::listHeaderMarker()});
    EXPECT_TRUE(screen->state().collapsedGroups().empty());
    EXPECT_EQ(screen->state().filterMode(), KITFilterMode::noWeight);  // the filter stays
    auto table = screen->tableView();
    EXPECT_EQ(table->numberOfRows(0), 6);
    EXPECT_EQ(table->numberOfRows(1), 2);  // a filter opens every group
}

TEST_F(PackScreenTest, NoResults) {
    cat("Clothes", 0);
    item("Shirt", cat("Tools", 1));
    auto l = list("Trip", 1);
    auto screen = push(l);
    EXPECT_TRUE(screen->noResultsLabel()->isHidden());
    fieldsOf(*screen).filterMode = KITFilterMode::selected;  // nothing planned: the list's section alone
    screen->reloadTableData();
    EXPECT_EQ(screen->tableSections.size(), 1u);
    EXPECT_FALSE(screen->noResultsLabel()->isHidden());
    EXPECT_EQ(screen->noResultsLabel()->text(), localizedString("TXT_NO_ITEMS_FOUND_IN_LIST"));
    EXPECT_FALSE(screen->removeFilterButton()->isHidden());
    EXPECT_TRUE(screen->state().expandCollapseDisabled());
    // The button takes the filter away.
    ASSERT_TRUE(stage.host.tap(screen->removeFilterButton()));
    EXPECT_EQ(screen->state().filterMode(), KITFilterMode::all);
    EXPECT_TRUE(screen->noResultsLabel()->isHidden());
    EXPECT_TRUE(screen->removeFilterButton()->isHidden());
    EXPECT_FALSE(screen->state().expandCollapseDisabled());

    // No filter and no section at all (pack mode that never had a list): the label alone.
    auto bare = plat::ui::make<CountingPackScreen>();
    fieldsOf(*bare).displayMode = KITDisplayMode::pack;
    navigation->pushViewController(bare, false);
    stage.host.settle();
    EXPECT_TRUE(bare->tableSections.empty());
    EXPECT_FALSE(bare->noResultsLabel()->isHidden());
    EXPECT_TRUE(bare->removeFilterButton()->isHidden());
    EXPECT_TRUE(bare->state().expandCollapseDisabled());
}

TEST_F(PackScreenTest, DataChangesReloadOnlyTheListsOwnScreenWhileVisible) {
    auto own = list("Own", 0), other = list("Other", 0);
    save();
    auto screen = push(own);
    auto& center = plat::rt::NotificationCenter::defaultCenter();
    const int before = screen->reloads;
    center.post(KITPacklistDataChanged, other);
    center.post(KITPacklistDataChanged, std::make_shared<int>(3));  // no list at all
    center.post(KITPacklistDataChanged);
    EXPECT_EQ(screen->reloads, before);
    center.post(KITPacklistDataChanged, own);
    EXPECT_EQ(screen->reloads, before + 1);
    // Posted from a worker: the reload waits for the main queue.
    std::thread([&] { center.post(KITPacklistDataChanged, own); }).join();
    EXPECT_EQ(screen->reloads, before + 1);
    stage.host.settle();
    EXPECT_EQ(screen->reloads, before + 2);

    // The inventory list ignores it; a screen out of sight hears nothing.
    pop();
    auto inventory = push(nullptr);
    const int inventoryBefore = inventory->reloads;
    center.post(KITPacklistDataChanged, own);
    EXPECT_EQ(inventory->reloads, inventoryBefore);
    const int hidden = screen->reloads;
    center.post(KITPacklistDataChanged, own);
    EXPECT_EQ(screen->reloads, hidden);
}

TEST_F(PackScreenTest, AMergeReloadsTheListsScreenAndTakesItOffTheStackWhenTheListIsDeleted) {
    auto clothes = cat("Clothes", 0);
    auto own = list("Own", 0);
    auto sock = item("Sock", clothes);
    sock->setShouldBeSaved(true);
    own->addSelectedEntriesObject(sock);
    save();
    auto screen = push(own);
    auto merged = [&] {
        plat::rt::NotificationCenter::defaultCenter().post(KITCoreDataHelperMergeFinishedNotification);
        stage.host.settle();
        stage.host.advance(1);
    };
    const int before = screen->reloads;
    sock->setEnglishName("Stocking");
    save();
    merged();
    EXPECT_EQ(screen->reloads, before + 1);
    EXPECT_EQ(navigation->topViewController(), screen);
    // Another device deleted the list: its screen goes, and what it held stays deleted.
    ctx()->deleteObject(own);
    save();
    merged();
    EXPECT_EQ(navigation->topViewController(), root);
    EXPECT_TRUE(ctx()->fetch(plat::store::FetchRequest(HolidayList::kEntityName)).empty());
}

TEST_F(PackScreenTest, AMergeThatDeletesTheListClosesTheDetailShownOverItsScreen) {
    struct Case {
        const char* name;
        void (KITPackViewController::*open)(const IndexPath&);
    };
    const Case cases[] = {
        {"dates", &KITPackViewController::showPackDates},
        {"icon", &KITPackViewController::showIconChooser},
        {"notes", &KITPackViewController::showNotes},
        {"reminder", &KITPackViewController::showReminder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto own = list("Own", 0);
        save();
        auto screen = push(own);
        (screen.get()->*c.open)(IndexPath{0, 0});
        stage.host.advance(1);
        ASSERT_TRUE(screen->presentedViewController());
        ctx()->deleteObject(own);
        save();
        plat::rt::NotificationCenter::defaultCenter().post(KITCoreDataHelperMergeFinishedNotification);
        stage.host.settle();
        stage.host.advance(1);
        EXPECT_EQ(navigation->topViewController(), root);
        EXPECT_FALSE(screen->presentedViewController());
        EXPECT_FALSE(root->presentedViewController());
        EXPECT_FALSE(navigation->presentedViewController());
        EXPECT_TRUE(ctx()->fetch(plat::store::FetchRequest(HolidayList::kEntityName)).empty());
    }
}

TEST_F(PackScreenTest, TheIdleTimerIsOffOnlyWhileAListIsShownWithTheSettingOn) {
    auto l = list("Trip", 0);
    auto& app = plat::ui::Application::shared();
    for (bool setting : {false, true}) {
        SettingsManager::shared().setIdleTimerDisabledWhenListIsOpen(setting);
        push(l);
        EXPECT_EQ(app.isIdleTimerDisabled(), setting);
        pop();
        EXPECT_FALSE(app.isIdleTimerDisabled());
    }
}

TEST_F(PackScreenTest, LeavingAListNamedLikeAnotherRenamesItOnce) {
    testing_support::InstalledRecordingServices services;
    list("Beach", 0);
    auto twin = list("Beach", 0);
    twin->setUuid("uuid-twin");
    save();
    push(twin);
    services.log->clear();
    pop();
    stage.host.advance(1);
    EXPECT_EQ(twin->name(), "Beach (2)");
    auto alert = stage.host.visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), localizedString("TXT_INFO"));
    EXPECT_EQ(alert->message(), localizedFormat("TXT_PACKLIST_RENAMED_FORMATTER", {"Beach", "Beach (2)", "Beach"}));
    EXPECT_EQ(services.log->calls(),
              (std::vector<std::string>{"sendPacklistsChanged", "sendMostCurrentPacklistDates", "updateSpotlightIndex",
                                        "updateShortcutItemsOnMainActor"}));
    ASSERT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_OK")));
    // Saved: a fresh look at the store sees the new name.
    EXPECT_FALSE(ctx()->hasChanges());

    services.log->clear();
    push(twin);
    pop();
    stage.host.advance(1);
    EXPECT_FALSE(stage.host.visibleAlert());
    EXPECT_TRUE(services.log->calls().empty());
    EXPECT_EQ(twin->name(), "Beach (2)");
}

TEST_F(PackScreenTest, LeavingNeverRevivesADiscardedListButSavesANewOne) {
    auto fresh = list("New", 0);
    fresh->setShouldBeSaved(false);  // a list made by the overview, not yet kept
    auto kept = list("Kept", 0);
    save();
    push(fresh);
    pop();
    EXPECT_EQ(fresh->shouldBeSaved(), true);

    push(kept);
    kept->setShouldBeSaved(false);  // discarded meanwhile (another window, a merge)
    pop();
    EXPECT_EQ(kept->shouldBeSaved(), false);

    auto gone = list("Gone", 0);
    save();
    push(gone);
    ctx()->deleteObject(gone);
    save();
    pop();
    EXPECT_TRUE(gone->isDeleted());
}

class PackScreenGroupsTest : public PackScreenTest {
protected:
    PackScreenGroupsTest() {
        for (int i = 0; i < 4; ++i) {
            categories.push_back(cat("Cat" + std::to_string(i), i));
            for (int k = 0; k < 15; ++k) item("Item " + std::to_string(k), categories.back());
        }
        save();
    }
    std::vector<KITCategoryPtr> categories;
};

TEST_F(PackScreenGroupsTest, CanMoveOnlyGroupHeadersOfTheUnfilteredInventoryWithNoGroupOpen) {
    auto screen = push(nullptr);
    EXPECT_TRUE(screen->canMoveGroupRow({1, 0}));
    EXPECT_FALSE(screen->canMoveGroupRow({0, 0}));  // the list header
    EXPECT_FALSE(screen->canMoveGroupRow({1, 1}));  // an item
    EXPECT_FALSE(screen->canMoveGroupRow({9, 0}));
    fieldsOf(*screen).expandedGroups.insert(Group(categories[1]));
    EXPECT_FALSE(screen->canMoveGroupRow({1, 0}));
    fieldsOf(*screen).expandedGroups = {};
    EXPECT_TRUE(screen->canMoveGroupRow({2, 0}));
    fieldsOf(*screen).filterMode = KITFilterMode::noWeight;
    EXPECT_FALSE(screen->canMoveGroupRow({2, 0}));

    auto l = list("Trip", 1);
    auto plan = push(l);
    EXPECT_FALSE(plan->canMoveGroupRow({1, 0}));
}

TEST_F(PackScreenGroupsTest, MovingAHeaderRenumbersTheWholeKindAndTellsTheBridge) {
    testing_support::InstalledRecordingServices services;
    auto screen = push(nullptr);
    services.log->clear();
    screen->moveGroup({3, 0}, {1, 0});  // the third category onto the first
    auto order = [&] {
        std::vector<std::string> names;
        for (auto& c : CategoryDAO::fetchVisibleCategories())
            names.push_back(*c->englishName() + "=" + std::to_string(*c->sortOrder()));
        return names;
    };
    EXPECT_EQ(order(), (std::vector<std::string>{"Cat2=0", "Cat0=1", "Cat1=2", "Cat3=3"}));
    EXPECT_FALSE(ctx()->hasChanges());
    EXPECT_EQ(services.log->calls(), std::vector<std::string>{"sendGroupSortModeChanged"});
    // Down, dropped on an item row of a later section: after that section's group.
    screen->moveGroup({1, 0}, {3, 4});
    EXPECT_EQ(order(), (std::vector<std::string>{"Cat0=0", "Cat1=1", "Cat2=2", "Cat3=3"}));

    // A destination gone from the store meanwhile: a plain reload, nothing renumbered or sent.
    services.log->clear();
    categories[0]->setHidden(true);
    const int reloads = screen->reloads;
    screen->moveGroup({2, 0}, {1, 0});
    EXPECT_EQ(screen->reloads, reloads + 1);
    EXPECT_TRUE(services.log->calls().empty());
    EXPECT_EQ(categories[1]->sortOrder(), 1);
    // A move from or onto the list header or a missing row.
    screen->moveGroup({0, 0}, {1, 0});
    screen->moveGroup({1, 0}, {7, 0});
    EXPECT_TRUE(services.log->calls().empty());
}

TEST_F(PackScreenGroupsTest, ScrollsToTheSectionAboveAGroup) {
    auto screen = push(nullptr);
    for (const auto& c : categories) fieldsOf(*screen).expandedGroups.insert(Group(c));
    screen->reloadTableData();
    auto table = screen->tableView();
    table->layoutIfNeeded();
    stage.host.settle();

    // A tap that opened the group of section 3: the next cell shown scrolls to section 2's top, once.
    fieldsOf(*screen).lastClickedGroup = Group(categories[2]);
    stateOf(*screen).indexPathOfLastClickedGroup = IndexPath{3, 0};
    table->reloadData();
    table->layoutIfNeeded();
    stage.host.settle();
    EXPECT_FALSE(screen->state().lastClickedGroup());
    EXPECT_DOUBLE_EQ(table->contentOffset().y, table->rectForSection(2).y());

    table->setContentOffset({0, 200});
    fieldsOf(*screen).lastClickedGroup = Group(categories[0]);
    stateOf(*screen).indexPathOfLastClickedGroup = IndexPath{0, 0};
    table->reloadData();
    table->layoutIfNeeded();
    stage.host.settle();
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 200);

    // The group of section 1 scrolls to the list header's section; a group not shown does nothing.
    EXPECT_TRUE(screen->scrollToGroup(Group(categories[0])));
    stage.host.settle();
    EXPECT_DOUBLE_EQ(table->contentOffset().y, table->rectForSection(0).y());
    EXPECT_TRUE(screen->scrollToGroup(Group(categories[3])));
    stage.host.settle();
    EXPECT_DOUBLE_EQ(table->contentOffset().y, table->rectForSection(3).y());
    auto hidden = cat("Hidden", 9);
    EXPECT_FALSE(screen->scrollToGroup(Group(hidden)));
    EXPECT_FALSE(screen->scrollToGroup(std::nullopt));

    // What is open: a real group before the marker; the marker alone scrolls to the top.
    fieldsOf(*screen).expandedGroups = {Group::listHeaderMarker(), Group(categories[1])};
    EXPECT_TRUE(screen->scrollToExpandedGroup());
    stage.host.settle();
    EXPECT_DOUBLE_EQ(table->contentOffset().y, table->rectForSection(1).y());
    fieldsOf(*screen).expandedGroups = {Group::listHeaderMarker()};
    EXPECT_TRUE(screen->scrollToExpandedGroup());
    stage.host.settle();
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 0);
    fieldsOf(*screen).expandedGroups = {};
    EXPECT_FALSE(screen->scrollToExpandedGroup());
}

}  // namespace
