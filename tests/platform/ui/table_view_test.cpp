// Table views: the visible window and reuse, scrolling, checked row updates, the first responder across
// reloads, selection, editing (drag reordering, swipe to delete), headers, and cell classes by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/ui/cell_registry.h"
#include "platform/ui/window.h"
#include "support/platform/ui/table_test_support.h"

using namespace plat::ui;
using namespace uitest;

namespace {

std::vector<IndexPath> rows(int from, int to) {
    std::vector<IndexPath> out;
    for (int r = from; r <= to; ++r) out.push_back({0, r});
    return out;
}

// A view that takes the keyboard and may refuse to give it up, as a field with invalid input does.
class Field : public View {
public:
    bool refuse = false;
    bool canBecomeFirstResponder() const override { return true; }
    bool canResignFirstResponder() const override { return !refuse; }
    bool showsKeyboard() const override { return true; }
};

std::vector<std::string> titlesOf(const RowModel& m, std::size_t limit = 100) {
    std::vector<std::string> out;
    for (auto& s : m.sections)
        for (auto& t : s)
            if (out.size() < limit) out.push_back(t);
    return out;
}

}  // namespace

TEST_F(TableTest, OnlyRowsInTheVisibleWindowHaveCells) {
    showRows(RowModel::withRows(100));  // 44-point rows in an 844-point table: rows 0 to 19 show

    EXPECT_EQ(table->indexPathsForVisibleRows(), rows(0, 19));
    EXPECT_EQ(model->cellRequests, 20);
    EXPECT_NE(table->cellForRow({0, 19}), nullptr);
    EXPECT_EQ(table->cellForRow({0, 20}), nullptr);
    EXPECT_EQ(table->cellForRow({0, 99}), nullptr);
    EXPECT_EQ(table->cellForRow({0, 100}), nullptr);  // no such row
    EXPECT_EQ(table->rectForRow({0, 99}), (Rect{0, 4356, 390, 44}));
    EXPECT_EQ(table->rectForRow({0, 100}), Rect{});
    EXPECT_EQ(table->contentSize(), (Size{390, 4400}));

    // A window that starts inside row 50 shows it partly: rows 50 to 69.
    table->setContentOffset({0, 50 * 44 + 20});
    EXPECT_EQ(table->indexPathsForVisibleRows(), rows(50, 69));
    EXPECT_EQ(table->cellForRow({0, 0}), nullptr);
    EXPECT_EQ(table->cellForRow({0, 50})->textLabel()->text(), "Row 50");
    EXPECT_EQ(table->indexPathForRowAt({10, 50 * 44 + 1}), (IndexPath{0, 50}));
    // Shown cells are in the window, so a user can find them by their text.
    EXPECT_EQ(host.findViewsWithText("Row 69").size(), 1u);
    EXPECT_TRUE(host.findViewsWithText("Row 0").empty());
}

TEST_F(TableTest, ScrollingReusesCellsAndEveryReuseRunsPrepareForReuse) {
    showRows(RowModel::withRows(100));
    std::vector<std::shared_ptr<TableViewCell>> seen;
    auto collect = [&] {
        for (auto& c : table->visibleCells())
            if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
    };
    for (double y = 0; y <= 4400; y += 130) {
        table->setContentOffset({0, std::min(y, table->maximumContentOffset().y)});
        collect();
    }
    table->reloadData();
    host.settle();
    collect();

    // A window of at most 21 rows needs at most 21 cells, however far the table scrolls.
    EXPECT_LE(model->created, 21);
    EXPECT_EQ(int(seen.size()), model->created);
    int reuses = 0;
    for (auto& c : seen) {
        auto& events = std::dynamic_pointer_cast<LoggingCell>(c)->events;
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front().rfind("show ", 0), 0u);
        // Every showing after the first comes right after a prepare.
        for (std::size_t i = 1; i < events.size(); ++i) {
            bool isShow = events[i].rfind("show ", 0) == 0;
            EXPECT_EQ(isShow, events[i - 1] == "prepare") << "event " << i << " of a cell: " << events[i];
            reuses += isShow;
        }
    }
    // Every row was shown; every showing but a cell's first was a reuse.
    EXPECT_GE(model->cellRequests, 120);
    EXPECT_EQ(reuses, model->cellRequests - model->created);
    // The reloaded cells show their rows without left-over text.
    EXPECT_EQ(RowModel::shownTitles(*table).back(), "Row 99");
}

TEST_F(TableTest, AReloadGivesEveryRowItsOwnCellBack) {
    // A row keeps its views across a reload: a tap the page made on a view of a row just before the
    // reload still reaches that row, and the page redraws only what changed.
    showRows(RowModel::withRows(100));
    table->setContentOffset({0, 10 * 44});
    host.settle();
    std::map<IndexPath, std::shared_ptr<TableViewCell>> before;
    for (auto& ip : table->indexPathsForVisibleRows()) before[ip] = table->cellForRow(ip);
    ASSERT_EQ(before.size(), 20u);
    for (int reload = 0; reload < 2; ++reload) {
        table->reloadData();
        host.settle();
        for (auto& [ip, cell] : before) EXPECT_EQ(table->cellForRow(ip), cell) << ip.description();
    }
    // Rows new to the window after a reload reuse what is left, as before.
    const int created = model->created;
    table->setContentOffset({0, 12 * 44});
    table->reloadData();
    host.settle();
    EXPECT_EQ(model->created, created);
    EXPECT_EQ(RowModel::shownTitles(*table).front(), "Row 12");
}

TEST_F(TableTest, ScrollingToARowPlacesItAsAsked) {
    showRows(RowModel::withRows(100));
    struct Case {
        const char* name;
        IndexPath row;
        TableScrollPosition position;
        EdgeInsets inset;
        double start, expected;
    };
    const Case cases[] = {
        {"top", {0, 30}, TableScrollPosition::top, {}, 0, 1320},
        {"middle", {0, 30}, TableScrollPosition::middle, {}, 0, 1320 + 22 - 422},
        {"bottom", {0, 30}, TableScrollPosition::bottom, {}, 0, 1364 - 844},
        {"top, but the content ends first", {0, 99}, TableScrollPosition::top, {}, 0, 4400 - 844},
        {"none: a row below moves up just enough", {0, 30}, TableScrollPosition::none, {}, 0, 1364 - 844},
        {"none: a visible row does not move", {0, 30}, TableScrollPosition::none, {}, 1000, 1000},
        {"none: a row above moves down to the top", {0, 30}, TableScrollPosition::none, {}, 2000, 1320},
        {"top under a top inset", {0, 30}, TableScrollPosition::top, {64, 0, 0, 0}, 0, 1320 - 64},
        {"bottom above a keyboard inset", {0, 30}, TableScrollPosition::bottom, {0, 0, 300, 0}, 0, 1364 - 844 + 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        table->setContentInset(c.inset);
        table->setContentOffset({0, c.start});
        table->scrollToRow(c.row, c.position, false);
        EXPECT_EQ(table->contentOffset().y, c.expected);
        EXPECT_NE(table->cellForRow(c.row), nullptr);
    }
    // A row that does not exist is ignored.
    table->setContentOffset({0, 0});
    table->scrollToRow({0, 100}, TableScrollPosition::top, false);
    EXPECT_EQ(table->contentOffset().y, 0);
}

TEST_F(TableTest, RowUpdatesAreCheckedAgainstTheDataSourceCounts) {
    showRows(RowModel::withRows(5));
    auto& rowsOf = model->sections[0];
    struct Case {
        const char* name;
        std::function<void()> changeModel;
        std::function<bool()> update;
        bool consistent;
        const char* errorMentions;
    };
    const Case cases[] = {
        {"delete after the model dropped the row", [&] { rowsOf.erase(rowsOf.begin() + 2); },
         [&] {
             return table->deleteRows({{0, 2}}, RowAnimation::fade);
         },
         true, ""},
        {"delete while the model still has the row", [] {},
         [&] {
             return table->deleteRows({{0, 2}}, RowAnimation::fade);
         },
         false, "section 0 has 5 rows"},
        {"delete of a row the table never had", [&] { rowsOf.erase(rowsOf.begin()); },
         [&] {
             return table->deleteRows({{0, 7}}, RowAnimation::fade);
         },
         false, "[0, 7] to delete does not exist"},
        {"insert after the model gained the row", [&] { rowsOf.insert(rowsOf.begin() + 1, "New"); },
         [&] {
             return table->insertRows({{0, 1}}, RowAnimation::fade);
         },
         true, ""},
        {"insert past the new end", [&] { rowsOf.push_back("New"); },
         [&] {
             return table->insertRows({{0, 9}}, RowAnimation::fade);
         },
         false, "[0, 9] to insert"},
        {"delete and insert in one batch",
         [&] {
             rowsOf.erase(rowsOf.begin() + 3);
             rowsOf.insert(rowsOf.begin(), "New");
         },
         [&] {
             return table->performBatchUpdates([&] {
                 table->deleteRows({{0, 3}}, RowAnimation::fade);
                 table->insertRows({{0, 0}}, RowAnimation::fade);
             });
         },
         true, ""},
        {"a section appears behind the table's back", [&] { model->sections.push_back({"Other"}); },
         [&] {
             return table->reloadRows({{0, 0}}, RowAnimation::none);
         },
         false, "2 sections"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->sections = {{"Row 0", "Row 1", "Row 2", "Row 3", "Row 4"}};
        table->reloadData();
        host.settle();
        c.changeModel();
        EXPECT_EQ(c.update(), c.consistent);
        host.settle();
        if (c.consistent) {
            EXPECT_FALSE(table->lastUpdateError());
        } else {
            ASSERT_TRUE(table->lastUpdateError());
            EXPECT_NE(table->lastUpdateError()->find(c.errorMentions), std::string::npos) << *table->lastUpdateError();
        }
        // Either way the table shows what the model holds.
        EXPECT_EQ(table->numberOfSections(), int(model->sections.size()));
        EXPECT_EQ(RowModel::shownTitles(*table), titlesOf(*model));
    }
}

TEST_F(TableTest, ADeleteMovesTheCellsBelowUpWithoutAskingForThemAgain) {
    showRows(RowModel::withRows(30));
    table->selectRow(IndexPath{0, 4}, false, TableScrollPosition::none);
    auto below = table->cellForRow({0, 3});
    int requests = model->cellRequests;

    model->sections[0].erase(model->sections[0].begin() + 1);
    EXPECT_TRUE(table->deleteRows({{0, 1}}, RowAnimation::fade));

    EXPECT_EQ(table->cellForRow({0, 2}), below);
    EXPECT_EQ(below->textLabel()->text(), "Row 3");
    // Only the row that slid into the window's bottom was asked for.
    EXPECT_EQ(model->cellRequests, requests + 1);
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 3}));
    EXPECT_TRUE(table->cellForRow({0, 3})->isSelected());
    EXPECT_EQ(table->reusableCellCount(RowModel::kCell), 0u);  // the deleted row's cell was reused at once
}

TEST_F(TableTest, AReloadKeepsAFirstResponderThatRefusesToResign) {
    auto m = RowModel::withRows(30);
    std::shared_ptr<Field> field;
    m->configure = [&](TableViewCell& cell, const IndexPath& ip) {
        if (ip.row != 0 || field) return;
        field = make<Field>();
        cell.contentView()->addSubview(field);
    };
    showRows(m);
    auto fieldCell = table->cellForRow({0, 0});
    ASSERT_TRUE(field->becomeFirstResponder());
    host.settle();
    ASSERT_TRUE(host.keyWindow()->isKeyboardShown());

    field->refuse = true;
    model->sections[0][0] = "Row 0 renamed";
    model->sections[0][1] = "Row 1 renamed";
    table->reloadData();
    host.settle();

    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(host.keyWindow()->isKeyboardShown());
    // The row being edited keeps its cell as it was; the others show the model anew.
    EXPECT_EQ(table->cellForRow({0, 0}), fieldCell);
    EXPECT_EQ(fieldCell->textLabel()->text(), "Row 0");
    EXPECT_EQ(table->cellForRow({0, 1})->textLabel()->text(), "Row 1 renamed");

    // Once the field lets go, a reload shows the row anew.
    field->refuse = false;
    table->reloadData();
    host.settle();
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_FALSE(host.keyWindow()->isKeyboardShown());
    EXPECT_EQ(table->cellForRow({0, 0})->textLabel()->text(), "Row 0 renamed");
}

TEST_F(TableTest, ARefusingFirstResponderWhoseRowIsGoneIsMadeToResign) {
    auto m = RowModel::withRows(3);
    auto field = make<Field>();
    m->configure = [&](TableViewCell& cell, const IndexPath& ip) {
        if (ip.row == 2) cell.contentView()->addSubview(field);
    };
    showRows(m);
    ASSERT_TRUE(field->becomeFirstResponder());
    field->refuse = true;

    model->sections[0].resize(1);
    table->reloadData();
    host.settle();

    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(field->window(), nullptr);
    EXPECT_EQ(table->indexPathsForVisibleRows(), rows(0, 0));
}

TEST_F(TableTest, TheFirstResponderKeepsItsCellWhileItsRowIsScrolledAway) {
    auto m = RowModel::withRows(100);
    auto field = make<Field>();
    m->configure = [&](TableViewCell& cell, const IndexPath& ip) {
        if (ip.row == 0 && !field->superview()) cell.contentView()->addSubview(field);
    };
    showRows(m);
    auto fieldCell = std::dynamic_pointer_cast<LoggingCell>(table->cellForRow({0, 0}));
    ASSERT_TRUE(field->becomeFirstResponder());
    auto eventsBefore = fieldCell->events;

    table->setContentOffset({0, 2000});
    EXPECT_EQ(table->cellForRow({0, 0}), nullptr);
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_NE(field->window(), nullptr);

    table->setContentOffset({0, 0});
    EXPECT_EQ(table->cellForRow({0, 0}), fieldCell);
    EXPECT_EQ(fieldCell->events, eventsBefore);  // neither reused nor configured again
    EXPECT_TRUE(host.keyWindow()->isKeyboardShown());
}

TEST_F(TableTest, TapsSelectOneRowAndTellTheDelegate) {
    showRows(RowModel::withRows(100));
    EXPECT_TRUE(host.tapRow(table, {0, 2}));
    EXPECT_TRUE(table->cellForRow({0, 2})->isSelected());
    // An off-screen row is scrolled to first, as a user would.
    EXPECT_TRUE(host.tapRow(table, {0, 60}));
    EXPECT_EQ(model->log, (Lines{"select [0, 2]", "deselect [0, 2]", "select [0, 60]"}));
    EXPECT_TRUE(table->cellForRow({0, 60})->isSelected());

    // Selection by code tells the delegate nothing; a reload clears it.
    model->log.clear();
    table->selectRow(IndexPath{0, 61}, false, TableScrollPosition::none);
    EXPECT_EQ(table->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 61}}));
    table->deselectRow({0, 61}, true);
    table->selectRow(IndexPath{0, 62}, false, TableScrollPosition::none);
    table->reloadData();
    EXPECT_TRUE(model->log.empty());
    EXPECT_FALSE(table->indexPathForSelectedRow());

    // A tap through hit testing on a row's cell selects it too.
    EXPECT_TRUE(host.tap(table->cellForRow({0, 50})));
    EXPECT_EQ(model->log, (Lines{"select [0, 50]"}));

    table->setAllowsSelection(false);
    EXPECT_FALSE(host.tapRow(table, {0, 64}));
    EXPECT_FALSE(host.tapRow(table, {0, 100}));
}

TEST_F(TableTest, RowsUnderAPresentedScreenCannotBeReached) {
    auto m = RowModel::withRows(5);
    m->menuFor = [](const IndexPath&) {
        return ContextMenuConfiguration::create(std::nullopt, {},
                                                [](const std::vector<MenuElementPtr>&) { return Menu::create("Row"); });
    };
    showRows(m);
    auto cover = make<ViewController>();
    cover->setModalPresentationStyle(ModalPresentationStyle::fullScreen);
    tableScreen->present(cover, false);
    host.settle();

    EXPECT_FALSE(host.tapRow(table, {0, 1}));
    EXPECT_FALSE(host.longPressRow(table, {0, 1}));
    EXPECT_TRUE(model->log.empty());

    cover->dismiss(false);
    host.settle();
    EXPECT_TRUE(host.tapRow(table, {0, 1}));
    EXPECT_TRUE(host.longPressRow(table, {0, 1}));
}

TEST_F(TableTest, DraggingARowMovesItAndTellsTheDataSourceBothPlaces) {
    showRows(std::make_shared<RowModel>());
    model->editable = model->movable = true;
    struct Case {
        const char* name;
        IndexPath from, to;
        std::vector<std::vector<std::string>> expected;
    };
    const Case cases[] = {
        {"down in its section", {0, 0}, {0, 2}, {{"B", "C", "A", "D"}, {"E", "F"}}},
        {"up to the top", {0, 3}, {0, 0}, {{"D", "A", "B", "C"}, {"E", "F"}}},
        {"into the next section", {0, 1}, {1, 0}, {{"A", "C", "D"}, {"B", "E", "F"}}},
        {"to the end of another section", {1, 1}, {0, 4}, {{"A", "B", "C", "D", "F"}, {"E"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->sections = {{"A", "B", "C", "D"}, {"E", "F"}};
        model->log.clear();
        table->setEditing(false, false);
        table->reloadData();
        table->setEditing(true, false);
        host.settle();
        auto moved = table->cellForRow(c.from);
        int requests = model->cellRequests;

        EXPECT_TRUE(host.dragRow(table, c.from, c.to));

        EXPECT_EQ(model->log, Lines{"move " + c.from.description() + " -> " + c.to.description()});
        EXPECT_EQ(model->sections, c.expected);
        EXPECT_EQ(table->cellForRow(c.to), moved);
        EXPECT_EQ(model->cellRequests, requests);
        EXPECT_EQ(RowModel::shownTitles(*table), titlesOf(*model));
    }

    // Drops that go nowhere, and rows that cannot move.
    model->sections = {{"A", "B", "C", "D"}, {"E", "F"}};
    table->reloadData();
    host.settle();
    model->log.clear();
    EXPECT_FALSE(host.dragRow(table, {0, 1}, {0, 4}));  // past the end of its own section
    EXPECT_FALSE(host.dragRow(table, {0, 1}, {1, 3}));
    EXPECT_FALSE(host.dragRow(table, {0, 1}, {0, 1}));
    EXPECT_FALSE(host.dragRow(table, {0, 1}, {2, 0}));
    table->setEditing(false, false);
    EXPECT_FALSE(host.dragRow(table, {0, 1}, {0, 2}));
    model->movable = false;
    table->setEditing(true, false);
    EXPECT_FALSE(table->cellForRow({0, 1})->showsReorderControl());
    EXPECT_FALSE(host.dragRow(table, {0, 1}, {0, 2}));
    EXPECT_TRUE(model->log.empty());
}

TEST_F(TableTest, SwipeToDeleteCommitsOnlyOutsideEditingMode) {
    showRows(RowModel::withRows(5));
    EXPECT_FALSE(host.swipeToDelete(table, {0, 1}));  // rows cannot be edited yet
    model->editable = model->movable = true;
    EXPECT_TRUE(host.swipeToDelete(table, {0, 1}));
    EXPECT_EQ(model->log, Lines{"commit delete [0, 1]"});

    // While reordering, rows show their reorder control and no delete control, and swiping deletes nothing.
    table->setEditing(true, true);
    auto cell = table->cellForRow({0, 1});
    EXPECT_TRUE(cell->isEditing());
    EXPECT_TRUE(cell->showsReorderControl());
    EXPECT_FALSE(cell->showsDeleteControl());
    EXPECT_FALSE(host.swipeToDelete(table, {0, 1}));
    EXPECT_EQ(model->log.size(), 1u);
    table->setEditing(false, true);
    EXPECT_FALSE(cell->isEditing());
}

TEST_F(TableTest, HeadersFootersAndTitlesTakeTheirPlaceAboveTheRows) {
    auto m = std::make_shared<RowModel>();
    m->sections = {{"A", "B"}, {"C"}};
    m->headerTitles = {"First", "Second"};
    m->headerHeight = m->footerHeight = std::nullopt;  // the grouped style's own heights
    showRows(m, TableViewStyle::grouped);
    auto header = make<View>(Rect{0, 0, 10, 100});
    table->setTableHeaderView(header);
    host.settle();

    // Table header 100, title 38, two rows, gap 18, title 38.
    EXPECT_EQ(header->frame(), (Rect{0, 0, 390, 100}));
    EXPECT_EQ(table->rectForHeader(0), (Rect{0, 100, 390, 38}));
    EXPECT_EQ(table->rectForRow({1, 0}), (Rect{0, 100 + 38 + 88 + 18 + 38, 390, 44}));
    EXPECT_EQ(table->rectForSection(0), (Rect{0, 100, 390, 38 + 88 + 18}));
    ASSERT_NE(table->headerView(1), nullptr);
    EXPECT_EQ(host.findViewsWithText("Second").size(), 1u);

    // Fixed heights from the delegate win; a zero-height header is not shown.
    model->headerHeight = 24;
    model->headerTitles = {"", "Second"};
    table->reloadData();
    host.settle();
    EXPECT_EQ(table->headerView(0), nullptr);
    EXPECT_EQ(table->rectForRow({0, 0}).y(), 124);
    // The footer sits after the last row, and the content ends with it.
    auto footer = make<View>(Rect{0, 0, 10, 30});
    table->setTableFooterView(footer);
    EXPECT_EQ(footer->frame().maxY(), table->contentSize().height);
}

TEST(CellRegistry, CreatesCellsByClassNameAndFallsBackForUnknownNames) {
    struct NamedCell : TableViewCell {
        using TableViewCell::TableViewCell;
        const char* className() const override { return "NamedCell"; }
    };
    auto& registry = CellRegistry::shared();
    registry.registerClass<NamedCell>("NamedCell");

    auto named = registry.create("NamedCell", CellStyle::value1, "NamedCell");
    EXPECT_NE(std::dynamic_pointer_cast<NamedCell>(named), nullptr);
    EXPECT_EQ(named->cellStyle(), CellStyle::value1);
    EXPECT_EQ(named->reuseIdentifier(), "NamedCell");
    EXPECT_TRUE(named->isInitialised());
    ASSERT_NE(named->detailTextLabel(), nullptr);

    auto unknown = registry.create("NoSuchCell", CellStyle::defaultStyle, "NoSuchCell");
    EXPECT_EQ(std::string(unknown->className()), "TableViewCell");
    EXPECT_EQ(unknown->detailTextLabel(), nullptr);  // the default style has none
    EXPECT_FALSE(registry.contains("NoSuchCell"));

    auto fallback = registry.fallback();
    registry.setFallback(CellClass::of<NamedCell>("NamedCell"));
    EXPECT_NE(std::dynamic_pointer_cast<NamedCell>(registry.create("Other", CellStyle::defaultStyle, "")), nullptr);
    registry.setFallback(fallback);
}

TEST_F(TableTest, DequeueOfAnUnregisteredIdentifierGivesAPlainCell) {
    showRows(RowModel::withRows(1));
    auto cell = table->dequeueReusableCell("Unregistered", IndexPath{0, 0});
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->reuseIdentifier(), "Unregistered");
    EXPECT_EQ(table->dequeueReusableCell("Unregistered"), nullptr);  // nothing waits yet
}

// A table that fills a screen under a navigation bar rests with its first row below the bar, and
// follows the bar: resting at the top it stays at the top, scrolled it stays where it is.
TEST_F(TableTest, ASafeAreaInsetKeepsTheFirstRowBelowTheBarsAndFollowsThem) {
    model = RowModel::withRows(100);
    tableScreen = make<TableScreen>(model);
    tableScreen->adjustsInsets = true;
    auto nav = make<NavigationController>(tableScreen);
    show(nav);
    host.settle();
    table = tableScreen->table;
    const EdgeInsets safe = table->safeAreaInsets();
    ASSERT_GT(safe.top, 44);  // status bar and navigation bar
    EXPECT_EQ(table->frame().minY(), 0);

    EXPECT_EQ(table->adjustedContentInset().top, safe.top);
    EXPECT_EQ(table->adjustedContentInset().bottom, safe.bottom);
    EXPECT_EQ(table->contentOffset().y, -safe.top);
    EXPECT_EQ(table->rectForRow({0, 0}).minY() - table->contentOffset().y, safe.top);
    EXPECT_NE(table->cellForRow({0, 0}), nullptr);
    // A user reaches exactly from under the bar to the last row above the home strip.
    table->dragTo({0, -1000});
    EXPECT_EQ(table->contentOffset().y, -safe.top);
    table->dragTo({0, 1e6});
    EXPECT_EQ(table->contentOffset().y, 4400 + safe.bottom - table->bounds().height());
    // Scrolling to the first row puts it right under the bar.
    table->scrollToRow({0, 0}, TableScrollPosition::top, false);
    EXPECT_EQ(table->contentOffset().y, -safe.top);

    // The bar goes: content resting at the top moves up with it.
    nav->setNavigationBarHidden(true);
    host.settle();
    const double shorter = table->safeAreaInsets().top;
    ASSERT_LT(shorter, safe.top);
    EXPECT_EQ(table->contentOffset().y, -shorter);
    // Scrolled content stays put when the bar comes back.
    table->setContentOffset({0, 500});
    nav->setNavigationBarHidden(false);
    host.settle();
    EXPECT_EQ(table->contentOffset().y, 500);
    EXPECT_EQ(table->minimumContentOffset().y, -safe.top);

    // Without adjustment only the content inset counts.
    table->setContentInsetAdjustmentBehavior(ContentInsetAdjustmentBehavior::never);
    table->setContentInset({10, 0, 0, 0});
    EXPECT_EQ(table->adjustedContentInset().top, 10);
    EXPECT_EQ(table->adjustedContentInset().bottom, 0);
}
