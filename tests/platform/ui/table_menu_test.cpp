// What a user does on rows besides tapping: swipe buttons with their "hide after" answers and full-swipe
// expansion, and context menus with actions chosen by identifier and a preview that can be committed.
#include <gtest/gtest.h>

#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/label.h"
#include "platform/ui/swipe_button.h"
#include "support/platform/ui/table_test_support.h"

using namespace plat::ui;
using namespace uitest;

namespace {

// Drives a table of ten rows through simulated gestures and checks both the state the table is
// left in and which handlers ran. Each of the two fixtures builds a row model, hooks one of its
// callbacks (cell configuration or menu supply) and then shows the table with it. The handlers
// append to a list in the fixture, so a test can compare what ran, for which row and in what
// order. Gestures go through the host, which also reports whether they took effect, while state is
// read from the table and its cells.
class SwipeRows : public TableTest {
protected:
    void SetUp() override {
        auto m = RowModel::withRows(10);
        // Every row: "Edit" (closes the buttons) and "Keep" (leaves them open) on the right, "All" on the
        // left; swiping all the way fires the first button of a side.
        m->configure = [this](TableViewCell& cell, const IndexPath& ip) {
            // The row's text is copied into the handlers because they run on a later tap, when the
            // index path reference passed in here may be gone.
            auto row = ip.description();
            cell.setRightButtons({SwipeButton::withTitle("Edit", Color::gray(),
                                                         [this, row](TableViewCell&) {
                                                             fired.push_back("Edit " + row);
                                                             return true;
                                                         }),
                                  SwipeButton::withTitle("Keep", std::nullopt, [this, row](TableViewCell&) {
                                      fired.push_back("Keep " + row);
                                      return false;
                                  })});
            auto all = SwipeButton::withTitle("All", Color::green(), [this, row](TableViewCell&) {
                fired.push_back("All " + row);
                return true;
            });
            all->titleLabel()->setNumberOfLines(2);
            // The pan test's distances rest on this width: the left side opens from half of it,
            // 45, and fires from twice it, 180.
            all->setButtonWidth(90);
            cell.setLeftButtons({all});
            cell.leftSwipeSettings().transition = SwipeTransition::drag;
            // Index 0 picks "All" on the left and "Edit" on the right, so reordering the buttons
            // changes what a full swipe fires. The 2.0 matches firing at twice a side's width: 2 ×
            // 90 = 180 on the left, 2 × (64 + 64) = 256 on the right.
            cell.leftExpansion() = {0, 2.0, true};
            cell.rightExpansion() = {0, 2.0, true};
        };
        showRows(m);
    }
    // Button title plus row, in firing order, such as "Edit [0, 1]"; a handler that ran twice or
    // for the wrong row shows up here.
    Lines fired;
};

}  // namespace

TEST_F(SwipeRows, AButtonsAnswerDecidesWhetherTheButtonsHideAfterIt) {
    EXPECT_FALSE(host.tapSwipeButton(table, {0, 1}, "Edit"));  // not revealed yet
    ASSERT_TRUE(host.swipeRow(table, {0, 1}, SwipeDirection::rightToLeft));
    auto cell = table->cellForRow({0, 1});
    EXPECT_EQ(cell->swipeState(), SwipeState::showingRightButtons);
    // The search covers the whole screen, so a count of one also shows that no other row has
    // revealed its buttons.
    EXPECT_EQ(host.findViewsWithText("Keep").size(), 1u);
    EXPECT_TRUE(host.findViewsWithText("All").empty());

    // "Keep" has to come first: it leaves the side open, so "Edit" can be tapped without another
    // swipe.
    EXPECT_TRUE(host.tapSwipeButton(table, {0, 1}, "Keep"));
    EXPECT_EQ(cell->swipeState(), SwipeState::showingRightButtons);
    EXPECT_TRUE(host.tapSwipeButton(table, {0, 1}, "Edit"));
    EXPECT_EQ(cell->swipeState(), SwipeState::none);
    EXPECT_TRUE(host.findViewsWithText("Edit").empty());
    EXPECT_EQ(fired, (Lines{"Keep [0, 1]", "Edit [0, 1]"}));

    // A button can be tapped like any other view once it shows.
    ASSERT_TRUE(host.swipeRow(table, {0, 1}, SwipeDirection::leftToRight));
    EXPECT_EQ(cell->visibleSwipeButtons().front()->effectiveWidth(), 90);
    EXPECT_TRUE(host.tap(host.findViewsWithText("All").front()));
    EXPECT_EQ(fired.back(), "All [0, 1]");
    EXPECT_EQ(cell->swipeState(), SwipeState::none);
}

TEST_F(SwipeRows, AFullSwipeFiresTheExpansionButtonOfItsSide) {
    EXPECT_TRUE(host.swipeRow(table, {0, 2}, SwipeDirection::leftToRight, true));
    EXPECT_TRUE(host.swipeRow(table, {0, 3}, SwipeDirection::rightToLeft, true));
    EXPECT_EQ(fired, (Lines{"All [0, 2]", "Edit [0, 3]"}));
    EXPECT_EQ(table->cellForRow({0, 3})->swipeState(), SwipeState::none);

    // Without an expansion a full swipe only opens the buttons.
    table->cellForRow({0, 4})->rightExpansion().buttonIndex = -1;
    // Index -1 switches the expansion off for this cell alone. The count below stays at the two
    // entries from rows 2 and 3, so nothing fired here.
    EXPECT_TRUE(host.swipeRow(table, {0, 4}, SwipeDirection::rightToLeft, true));
    EXPECT_EQ(fired.size(), 2u);
    EXPECT_EQ(table->cellForRow({0, 4})->swipeState(), SwipeState::showingRightButtons);
}

TEST_F(SwipeRows, APanOnTheRowOpensFiresOrClosesItsButtonsByHowFarItGoes) {
    // The right side is "Edit" and "Keep", 64 points each: open from 64, fire "Edit" from 256. The left
    // side is "All", 90 points: open from 45, fire from 180.
    struct Case {
        const char* name;
        SwipeState before;
        Point translation;
        SwipeState after;
        const char* fires;
    };
    // Distances are checked against the widths above: 60 to the left falls short of 64, 80 lies
    // between 64 and 256 and opens, 260 passes 256 and fires. To the right, 100 lies between 45
    // and 180 and opens, 200 fires. A case that fires ends closed because both "Edit" and "All"
    // answer true.
    const Case cases[] = {
        {"too short", SwipeState::none, {-60, 0}, SwipeState::none, ""},
        {"far enough to open", SwipeState::none, {-80, 0}, SwipeState::showingRightButtons, ""},
        {"up and down is no swipe", SwipeState::none, {-30, -200}, SwipeState::none, ""},
        {"past the expansion", SwipeState::none, {-260, 0}, SwipeState::none, "Edit [0, 1]"},
        {"back over the open side", SwipeState::showingRightButtons, {40, 0}, SwipeState::none, ""},
        {"the other way", SwipeState::none, {100, 5}, SwipeState::showingLeftButtons, ""},
        {"the other way, all the way", SwipeState::none, {200, 0}, SwipeState::none, "All [0, 1]"},
    };
    auto cell = table->cellForRow({0, 1});
    ASSERT_EQ(cell->gestureRecognizers().front(), cell->swipeGestureRecognizer());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fired.clear();
        // A case may leave a side open, as the 80-point pan does, so each one starts by closing
        // the row.
        cell->hideSwipe(false);
        // Only the right side can be opened beforehand; a case that starts with the left side open
        // would need its own branch.
        if (c.before == SwipeState::showingRightButtons) cell->showSwipe(SwipeDirection::rightToLeft, false);
        host.pan(cell, c.translation);
        EXPECT_EQ(cell->swipeState(), c.after);
        // An empty string stands for "nothing fires" and must become an empty list, since a list
        // holding one empty string would not compare equal to it.
        EXPECT_EQ(fired, *c.fires ? Lines{c.fires} : Lines{});
    }
    // Nothing to reveal, or editing: the pan does not begin.
    cell->hideSwipe(false);
    table->setEditing(true, false);
    // The same 80-point pan opened this row in the cases above, so editing mode is what keeps it
    // closed here.
    host.pan(cell, {-80, 0});
    EXPECT_EQ(cell->swipeState(), SwipeState::none);
}

TEST_F(SwipeRows, OneRowIsOpenAtATimeAndATapClosesItInsteadOfSelecting) {
    ASSERT_TRUE(host.swipeRow(table, {0, 1}, SwipeDirection::rightToLeft));
    ASSERT_TRUE(host.swipeRow(table, {0, 2}, SwipeDirection::leftToRight));
    EXPECT_EQ(table->cellForRow({0, 1})->swipeState(), SwipeState::none);

    EXPECT_TRUE(host.tap(table->cellForRow({0, 2})->contentView()));
    EXPECT_EQ(table->cellForRow({0, 2})->swipeState(), SwipeState::none);
    // A tap that selected the row would have logged "select [0, 2]".
    EXPECT_TRUE(model->log.empty());

    // A reused cell comes back closed; rows without buttons on a side do not open.
    ASSERT_TRUE(host.swipeRow(table, {0, 5}, SwipeDirection::rightToLeft));
    table->reloadData();
    host.settle();
    // Looks at each visible cell and not just row 5, so the check holds whichever cell a row gets
    // after the reload.
    for (auto& c : table->visibleCells()) EXPECT_EQ(c->swipeState(), SwipeState::none);
    table->cellForRow({0, 6})->setLeftButtons({});
    EXPECT_FALSE(host.swipeRow(table, {0, 6}, SwipeDirection::leftToRight));
    table->setEditing(true, false);
    // Row 5 still has its right buttons and opened before the reload, so the refusal comes from
    // editing mode.
    EXPECT_FALSE(host.swipeRow(table, {0, 5}, SwipeDirection::rightToLeft));
}

namespace {

// Supplies three kinds of row: row 0 previews a view controller, row 9 has no menu, and the rest
// have a menu and preview the row itself.
class MenuRows : public TableTest {
protected:
    void SetUp() override {
        auto m = RowModel::withRows(10);
        // The return type is spelled out because one branch returns nullptr and another a
        // configuration, which a lambda cannot deduce.
        m->menuFor = [this](const IndexPath& ip) -> std::shared_ptr<ContextMenuConfiguration> {
            if (ip.row == 9) return nullptr;  // a row without a menu
            // The handler records the identifier of the action it is handed, not the key used to
            // find it, so choosing by the title "Remove" is recorded as "remove item".
            auto act = [this](const std::string& id, const std::string& title, MenuAttributes attributes = 0) {
                return MenuAction::create(
                    title, nullptr, id, [this](MenuAction& a) { chosen.push_back(a.identifier()); }, attributes);
            };
            auto lists =
                Menu::create("Open in list", Image::blank({20, 20}), "list_submenu", menu_option::displayInline,
                             {act("openlist_A", "Trip"), act("openlist_B", "Camping")});
            auto menu =
                Menu::create("Row " + std::to_string(ip.row), nullptr, {}, menu_option::none,
                             {act("pack item", "Pack"), act("remove item", "Remove", menu_attribute::destructive),
                              act("disabled item", "Never", menu_attribute::disabled), lists});
            return ContextMenuConfiguration::create(
                std::nullopt,
                [this, ip]() -> std::shared_ptr<ViewController> {
                    if (ip.row != 0) return nullptr;  // the row itself is previewed
                    // Kept in the fixture so that a test can check that the commit receives this
                    // very controller; it stays null until row 0's preview is asked for.
                    preview = make<ViewController>();
                    preview->setPreferredContentSize({300, 250});
                    return preview;
                },
                [menu](const std::vector<MenuElementPtr>&) { return menu; });
        };
        showRows(m);
    }
    Lines chosen;
    std::shared_ptr<ViewController> preview;
};

}  // namespace

TEST_F(MenuRows, MenuActionsAreChosenByIdentifierOrTitleAndCloseTheMenu) {
    EXPECT_FALSE(host.chooseMenuAction(table, "pack item"));  // no menu open
    ASSERT_TRUE(host.longPressRow(table, {0, 3}));
    auto shown = table->shownContextMenu();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->indexPath, (IndexPath{0, 3}));
    EXPECT_EQ(shown->menu->title(), "Row 3");
    EXPECT_EQ(shown->preview, nullptr);
    // With no preview controller for row 3, the previewed view is the row's own cell.
    EXPECT_EQ(shown->previewedView.lock(), table->cellForRow({0, 3}));

    struct Case {
        const char* key;
        bool runs;
        const char* ran;
    };
    const Case cases[] = {
        {"openlist_B", true, "openlist_B"},  // inside the inline submenu
        {"Remove", true, "remove item"},     // by title
        {"pack item", true, "pack item"},   {"disabled item", false, ""}, {"no such action", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        chosen.clear();
        ASSERT_TRUE(host.longPressRow(table, {0, 3}));
        EXPECT_EQ(host.chooseMenuAction(table, c.key), c.runs);
        EXPECT_EQ(chosen, c.runs ? Lines{c.ran} : Lines{});
        // The menu closes exactly when an action ran; a disabled or unknown key leaves it open.
        EXPECT_EQ(table->shownContextMenu() == nullptr, c.runs);
        // Clears the menu left open by a key that ran nothing. The result is ignored because after
        // a successful choice there is no menu to dismiss.
        host.dismissMenu(table);
    }
    auto menu = shown->menu;
    EXPECT_TRUE(menu->actionWithIdentifier("remove item")->isDestructive());
    EXPECT_TRUE(menu->submenuWithIdentifier("list_submenu")->isInline());
    // Three actions directly in the menu plus two inside the inline submenu; the submenu itself is
    // not counted.
    EXPECT_EQ(menu->allActions().size(), 5u);

    EXPECT_FALSE(host.longPressRow(table, {0, 9}));
    EXPECT_EQ(table->shownContextMenu(), nullptr);
}

TEST_F(MenuRows, TappingThePreviewRunsTheCommitAndItsCompletionsAfterTheMenuCloses) {
    Lines steps;
    // Set before the long press and left in place to the end, so a later unwanted commit would add
    // to the steps. The check inside it shows that the menu is already closed when the commit
    // runs.
    model->onPreview = [&](PreviewCommitAnimator& animator) {
        steps.push_back(animator.previewViewController() == preview ? "commit with preview" : "commit without");
        animator.addCompletion([&] { steps.push_back("completion"); });
        EXPECT_EQ(table->shownContextMenu(), nullptr);
    };
    ASSERT_TRUE(host.longPressRow(table, {0, 0}));
    // The long press alone creates the controller and loads its view, before the preview is
    // tapped.
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isViewLoaded());
    EXPECT_EQ(preview->preferredContentSize(), (Size{300, 250}));

    EXPECT_TRUE(host.tapMenuPreview(table));
    EXPECT_EQ(steps, (Lines{"commit with preview", "completion"}));
    // The first tap closed the menu, so a second has no preview to commit.
    EXPECT_FALSE(host.tapMenuPreview(table));
    EXPECT_TRUE(chosen.empty());

    // A menu that is dismissed commits nothing; a reload closes an open menu too.
    ASSERT_TRUE(host.longPressRow(table, {0, 0}));
    EXPECT_TRUE(host.dismissMenu(table));
    ASSERT_TRUE(host.longPressRow(table, {0, 1}));
    table->reloadData();
    EXPECT_FALSE(host.chooseMenuAction(table, "pack item"));
    // Still the two steps from the one tapped preview: neither the dismissal nor the reload ran a
    // commit or a completion.
    EXPECT_EQ(steps.size(), 2u);
}
