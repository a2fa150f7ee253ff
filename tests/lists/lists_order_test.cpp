// The lists overview's order: the sort sheet and its four orders, the own order by dragging rows in
// the editing mode, and the place a dragged list gets between its new neighbours.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "model/holiday_list_dao.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/bar_items.h"
#include "support/lists/lists_fixture.h"

namespace liststest {
namespace {

using Calls = std::vector<std::string>;

// A missing title becomes an empty string instead of being skipped, so positions match the sheet's
// actions and tests can index them.
std::vector<std::string> actionTitles(const std::shared_ptr<plat::ui::AlertController>& sheet) {
    std::vector<std::string> titles;
    for (const auto& a : sheet->actions()) titles.push_back(a->title().value_or(""));
    return titles;
}

// Reads the order from the model, independent of the screen, so a test can tell a kept order from
// one that is merely shown.
std::vector<std::string> storedOrder() {
    std::vector<std::string> names;
    for (const auto& l : HolidayListDAO::fetchListsInUserOrder()) names.push_back(l->name().value_or("<none>"));
    return names;
}

// --- Sort sheet ---

TEST_F(ListsScreenTest, TheSortSheetChecksTheStoredOrderAndTheNameOrderIsStoredAndAnnounced) {
    // Created out of alphabetical order, so the sorted result below cannot come from the order of
    // creation.
    auto b = list("beta");
    auto a = list("Alpha");
    auto c = list("charlie");
    save();
    // The stored number matches the position in the sheet: 0 is "Custom", 1 "By name", 2 "By start
    // date". The check mark is therefore expected on the third title.
    SettingsManager::shared().setPacklistsSortingMode(2);
    auto screen = show();
    ASSERT_EQ(screen->navigationItem()->rightBarButtonItem(), screen->sortButton());
    EXPECT_EQ(screen->sortButton()->title(), "Sort");

    ASSERT_TRUE(stage.host.tapBarItem(screen->sortButton()));
    stage.host.advance(1);
    auto sheet = stage.host.visibleAlert();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->alertTitle().value_or(""), "Sort");
    EXPECT_EQ(actionTitles(sheet),
              (std::vector<std::string>{"Custom", "By name", "By start date \u2713", "By last change", "Cancel"}));

    services.log->clear();
    // Choosing an order must reload exactly once and announce the change exactly once.
    const int reloads = screen->reloads;
    ASSERT_TRUE(stage.host.chooseAlertAction("By name"));
    stage.host.advance(1);
    EXPECT_EQ(SettingsManager::shared().packlistsSortingMode(), 1);
    EXPECT_EQ(shownNames(*screen), (std::vector<std::string>{"Alpha", "beta", "charlie"}));
    EXPECT_EQ(screen->reloads, reloads + 1);
    EXPECT_EQ(services.calls(), Calls{"sendPacklistsChanged"});
    EXPECT_FALSE(screen->tableView()->isEditing());

    // Cancel changes nothing.
    ASSERT_TRUE(stage.host.tapBarItem(screen->sortButton()));
    stage.host.advance(1);
    // The sheet is built anew from the stored mode each time it opens, so the mark has moved to
    // position 1.
    EXPECT_EQ(actionTitles(stage.host.visibleAlert())[1], "By name \u2713");
    ASSERT_TRUE(stage.host.chooseAlertAction("Cancel"));
    stage.host.advance(1);
    EXPECT_EQ(SettingsManager::shared().packlistsSortingMode(), 1);
}

// The parameter is the number of lists on the screen.
class CustomOrderTest : public ListsScreenTest, public ::testing::WithParamInterface<int> {};

TEST_P(CustomOrderTest, CustomLetsTheRowsBeDraggedUntilDone) {
    const int lists = GetParam();
    for (int i = 0; i < lists; ++i) list("List " + std::to_string(i));
    save();
    // Starts from another order, so the change to 0 below proves that entering the mode stores it.
    SettingsManager::shared().setPacklistsSortingMode(3);
    auto screen = show();
    // One list has no sort button.
    EXPECT_EQ(screen->navigationItem()->rightBarButtonItem(), lists >= 2 ? screen->sortButton() : nullptr);

    // Called directly, because with one list there is no sort button to reach the mode through.
    screen->enterCustomOrderMode();
    stage.host.advance(1);
    EXPECT_EQ(SettingsManager::shared().packlistsSortingMode(), 0);
    EXPECT_TRUE(screen->tableView()->isEditing());
    EXPECT_EQ(screen->navigationItem()->rightBarButtonItem(), screen->doneButton());
    // While editing no row offers deleting.
    EXPECT_EQ(screen->editingStyleForRow(*screen->tableView(), {0, 0}), plat::ui::EditingStyle::none);

    ASSERT_TRUE(stage.host.tapBarItem(screen->doneButton()));
    stage.host.advance(1);
    EXPECT_FALSE(screen->tableView()->isEditing());
    // Leaving the mode applies the same rule as at the start: one list gives no button, two bring
    // the sort button back.
    EXPECT_EQ(screen->navigationItem()->rightBarButtonItem(), lists >= 2 ? screen->sortButton() : nullptr);
}

INSTANTIATE_TEST_SUITE_P(OneAndTwoLists, CustomOrderTest, ::testing::Values(1, 2));

TEST_F(ListsScreenTest, CustomFromTheSheetEntersTheEditingMode) {
    list("A");
    list("B");
    save();
    auto screen = show();
    ASSERT_TRUE(stage.host.tapBarItem(screen->sortButton()));
    stage.host.advance(1);
    EXPECT_EQ(actionTitles(stage.host.visibleAlert())[0], "Custom \u2713");
    // The mark is part of the title, so the active order must be chosen with it. Choosing it again
    // is not a no-op: it is the way back into dragging.
    ASSERT_TRUE(stage.host.chooseAlertAction("Custom \u2713"));
    stage.host.advance(1);
    EXPECT_TRUE(screen->tableView()->isEditing());
    EXPECT_EQ(screen->navigationItem()->rightBarButtonItem(), screen->doneButton());
}

// --- Dragging in the own order ---

class MoveTest : public ListsScreenTest {
protected:
    // The own order is set before the screen is shown, so the rows start as A, B, C. A failed
    // assertion in here keeps the test body from running.
    void SetUp() override {
        SettingsManager::shared().setPacklistsSortingMode(0);
        a = list("A");
        b = list("B");
        c = list("C");
        save();
        screen = show();
        screen->enterCustomOrderMode();
        stage.host.advance(1);
        ASSERT_TRUE(screen->tableView()->isEditing());
    }
    HolidayListPtr a, b, c;
    std::shared_ptr<CountingOverview> screen;
};

TEST_F(MoveTest, TheDraggedListGetsAPlaceBetweenItsNewNeighbours) {
    using V = std::optional<double>;
    struct Case {
        const char* what;
        // An empty value stands for a list that has no place in the own order yet.
        std::vector<V> values;  // of A, B, C just before the drag
        // Row numbers as the table reports them; the target counts after the row was taken out, so
        // 0 to 2 puts A last.
        int from, to;
        std::vector<std::string> order;
        double expected;  // the moved list's value
    };
    // At the top the place is the next value minus 1 (5 gives 4), at the end the previous one plus
    // 1 (7.5 gives 8.5), in between the mean ((2 + 3) / 2 = 2.5). A missing neighbour value counts
    // as 0, giving -1 or 1.
    const std::vector<Case> cases = {
        {"top above 5", {5, 6, 7}, 2, 0, {"C", "A", "B"}, 4},
        {"top above none", {std::nullopt, 6, 7}, 2, 0, {"C", "A", "B"}, -1},
        {"end below 7.5", {1, 2, 7.5}, 0, 2, {"B", "C", "A"}, 8.5},
        {"end below none", {1, 2, std::nullopt}, 0, 2, {"B", "C", "A"}, 1},
        {"between 2 and 3", {2, 3, 9}, 2, 1, {"A", "C", "B"}, 2.5},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Back to A, B, C with the case's values.
        a->setSortOrder(0);
        b->setSortOrder(1);
        c->setSortOrder(2);
        save();
        // Reloaded before the case's values go in, so the screen shows A, B, C whatever those
        // values would sort to.
        screen->reloadTableData();
        const std::vector<HolidayListPtr> lists = {a, b, c};
        // Neither saved nor reloaded: the drag has to work from the rows as shown and the values
        // as they are now.
        for (std::size_t i = 0; i < 3; ++i) lists[i]->setSortOrder(k.values[i]);
        auto moved = lists[static_cast<std::size_t>(k.from)];

        ASSERT_TRUE(stage.host.dragRow(screen->tableView(), {0, k.from}, {0, k.to}));
        // An exact comparison is fine here, since all the expected values have an exact binary
        // form.
        EXPECT_EQ(moved->sortOrder(), k.expected);
        EXPECT_EQ(shownNames(*screen), k.order);
        // Kept at once.
        EXPECT_FALSE(ctx()->hasChanges());
        const int reloads = screen->reloads;
        // The reload is put off after a drag: not yet at 0.29, done at 0.29 + 0.02 = 0.31.
        stage.host.advance(0.29);
        EXPECT_EQ(screen->reloads, reloads);
        stage.host.advance(0.02);
        EXPECT_EQ(screen->reloads, reloads + 1);
    }
}

TEST_F(MoveTest, BetweenEqualNeighboursTheShownOrderIsRenumbered) {
    // The mean of 4 and 4 is 4 again, which would give C no place of its own between A and B.
    a->setSortOrder(4);
    b->setSortOrder(4);
    c->setSortOrder(9);
    ASSERT_TRUE(stage.host.dragRow(screen->tableView(), {0, 2}, {0, 1}));
    // All three get new whole numbers in the order shown after the drop: A 0, C 1, B 2. The old 9
    // of C plays no part.
    EXPECT_EQ(a->sortOrder(), 0);
    EXPECT_EQ(c->sortOrder(), 1);
    EXPECT_EQ(b->sortOrder(), 2);
    stage.host.advance(1);
    EXPECT_EQ(shownNames(*screen), (std::vector<std::string>{"A", "C", "B"}));
    EXPECT_EQ(storedOrder(), (std::vector<std::string>{"A", "C", "B"}));
}

TEST_F(MoveTest, ATapRightAfterADragOpensTheListShownThere) {
    ASSERT_TRUE(stage.host.dragRow(screen->tableView(), {0, 2}, {0, 0}));
    // No time passes between drag and tap, so the delayed reload has not run. The screen's own
    // lists must already follow the drag, or the tap would open A instead of C.
    screen->exitTableEditMode();
    ASSERT_TRUE(stage.host.tapRow(screen->tableView(), {0, 0}));
    stage.host.advance(1);
    ASSERT_TRUE(topPackScreen());
    EXPECT_EQ(topPackScreen()->packList(), c);
}

TEST_F(MoveTest, RowsWithoutAShownListMoveNothing) {
    // A list that went from the store behind the screen's back.
    screen->packLists.erase(screen->packLists.begin());
    a->setSortOrder(0);
    // The table still has three rows but the screen holds two lists, so target row 2 has nothing
    // behind it. The move must be dropped without reading past the end or changing a value.
    ASSERT_TRUE(stage.host.dragRow(screen->tableView(), {0, 0}, {0, 2}));
    EXPECT_EQ(a->sortOrder(), 0);
    EXPECT_EQ(c->sortOrder(), 2);
}

TEST_F(ListsScreenTest, AListAloneMovesToZero) {
    auto only = list("Only");
    only->setSortOrder(7);
    save();
    auto screen = show();
    // With no neighbour on either side there is nothing to derive a place from, so the list gets 0
    // whatever it had before.
    screen->moveList({0, 0}, {0, 0});
    EXPECT_EQ(only->sortOrder(), 0);
}

TEST_F(ListsScreenTest, SixtyMovesIntoOneGapKeepTheirOrder) {
    SettingsManager::shared().setPacklistsSortingMode(0);
    // Values near 1000 leave only some 40 halvings between two neighbours: 60 moves into the gap below
    // the top row run out of values on the way. Four rows are enough to move one into that gap each time.
    std::vector<HolidayListPtr> lists;
    // Whole numbers from 1000 to 1003: the first move lands on 1000.5, the next on 1000.25, and so
    // on towards the top row.
    for (int i = 0; i < 4; ++i) {
        auto l = list("L" + std::to_string(100 + i));
        l->setSortOrder(1000 + i);
        lists.push_back(l);
    }
    save();
    auto screen = show();
    screen->enterCustomOrderMode();
    stage.host.advance(1);
    std::vector<std::string> expected = shownNames(*screen);
    for (int move = 0; move < 60; ++move) {
        ASSERT_TRUE(stage.host.dragRow(screen->tableView(), {0, 3}, {0, 1}));
        // Mirrors the drag: the last name goes to position 1 and the others move down, so L0 L1 L2
        // L3 would become L0 L3 L1 L2. The top stays.
        std::rotate(expected.begin() + 1, expected.end() - 1, expected.end());
        // Lets the delayed reload run after moves 0, 7, 14 and so on. The drags in between follow
        // each other with a reload still pending, and both ways must keep the order.
        if (move % 7 == 0) stage.host.advance(1);
    }
    stage.host.advance(1);
    EXPECT_EQ(shownNames(*screen), expected);
    EXPECT_EQ(storedOrder(), expected);
    // The gap did run out on the way: the shown order was numbered anew from 0.
    EXPECT_EQ(lists.front()->name(), expected.front());
    // The top row itself is never dragged and began at 1000, so a 0 here can come from renumbering
    // alone.
    EXPECT_EQ(lists.front()->sortOrder(), 0);
}

}  // namespace
}  // namespace liststest
