// Context-menu previews are put on screen: the preview appears at its preferred size when the menu opens
// (so rows it builds in viewWillAppear show), disappears when the menu closes or commits, offers its
// own actions, and a preview that cannot be shown leaves the pressed row as the preview.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/ui/context_menu.h"
#include "support/platform/ui/table_test_support.h"

using namespace plat::ui;
using namespace uitest;

namespace {

// A small read-only table that builds its rows only when it is about to appear, and offers two actions.
class PeekScreen : public Recording<ViewController> {
public:
    PeekScreen(std::string name, std::shared_ptr<Log> log, std::vector<std::string> rows)
        : Recording(std::move(name), std::move(log)), rows_(std::move(rows)) {}
    void loadView() override {
        auto root = make<View>(Rect{0, 0, 320, 480});
        table = make<TableView>(root->bounds(), TableViewStyle::plain);
        table->setAutoresizingMask(autoresizing::flexibleWidth | autoresizing::flexibleHeight);
        table->registerCellClass<LoggingCell>(RowModel::kCell);
        table->setDataSource(model);
        table->setDelegate(model);
        root->addSubview(table);
        setView(root);
    }
    void viewWillAppear(bool animated) override {
        model->sections = {rows_};
        table->reloadData();
        Recording::viewWillAppear(animated);
    }
    std::vector<std::shared_ptr<PreviewAction>> previewActionItems() override {
        std::weak_ptr<Log> log = logRef;
        auto act = [log](const std::string& title) {
            return PreviewAction::create(title, PreviewActionStyle::defaultStyle,
                                         [log](PreviewAction& a, ViewController& preview) {
                                             if (auto l = log.lock())
                                                 l->add(a.title() + " on " + static_cast<PeekScreen&>(preview).name());
                                         });
        };
        return {act("Open"), nullptr, act("Copy")};
    }
    std::shared_ptr<Log> logRef;
    std::shared_ptr<RowModel> model = std::make_shared<RowModel>();
    std::shared_ptr<TableView> table;

private:
    std::vector<std::string> rows_;
};

class Throwing : public ViewController {
public:
    void viewDidLoad() override { throw std::runtime_error("no nib"); }
};

class PreviewRows : public TableTest {
protected:
    void SetUp() override {
        auto m = RowModel::withRows(8, "List ");
        m->menuFor = [this](const IndexPath& ip) {
            auto menu = Menu::create(
                "", nullptr, {}, menu_option::none,
                {MenuAction::create("Copy", nullptr, "copy", [this](MenuAction&) { log->add("menu copy"); })});
            ContextMenuConfiguration::ActionProvider actions;
            if (withMenu) actions = [menu](const std::vector<MenuElementPtr>&) { return menu; };
            return ContextMenuConfiguration::create(
                std::nullopt, [this, ip]() -> std::shared_ptr<ViewController> { return makePreview(ip); }, actions);
        };
        m->onPreview = [this](PreviewCommitAnimator& animator) {
            log->add(std::string("commit ") + (animator.previewViewController() ? "with preview" : "without"));
            animator.addCompletion([this] { log->add("completion"); });
        };
        showRows(m);
    }
    std::function<std::shared_ptr<ViewController>(const IndexPath&)> makePreview = [this](const IndexPath& ip) {
        auto p = make<PeekScreen>("peek" + std::to_string(ip.row), log,
                                  std::vector<std::string>{"Name " + std::to_string(ip.row), "Dates", "Notes"});
        p->logRef = log;
        p->setPreferredContentSize({300, 250});
        peek = p;
        return p;
    };
    std::shared_ptr<PeekScreen> peek;
    bool withMenu = true;  // false: the preview is shown alone
};

}  // namespace

TEST_F(PreviewRows, APreviewIsOnScreenAtItsSizeAndShowsTheRowsItBuildsWhenAppearing) {
    ASSERT_TRUE(host.longPressRow(table, {0, 2}));
    ASSERT_NE(peek, nullptr);
    EXPECT_EQ(log->take(), (Lines{"peek2.load", "peek2.willAppear", "peek2.didAppear"}));
    EXPECT_EQ(peek->view()->window(), host.keyWindow());
    EXPECT_EQ(peek->view()->frame().size, (Size{300, 250}));
    EXPECT_EQ(RowModel::shownTitles(*peek->table), (Lines{"Name 2", "Dates", "Notes"}));
    // A user sees the rows above the list (front-most first).
    auto shown = host.findViewsWithText("Name 2");
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(shown.front()->isDescendantOf(*peek->view()));
    // Inside the window, whatever row was pressed.
    Rect f = peek->view()->convertRectTo(peek->view()->bounds(), nullptr);
    Rect wb = host.keyWindow()->bounds();
    EXPECT_GE(f.minX(), wb.minX());
    EXPECT_LE(f.maxX(), wb.maxX());
    EXPECT_LE(f.maxY(), wb.maxY());
    // The menu takes the place of the preview's own actions (its "Copy" would be there twice).
    EXPECT_TRUE(table->shownContextMenu()->previewActions.empty());
    EXPECT_FALSE(host.choosePreviewAction(table, "Copy"));

    EXPECT_TRUE(host.dismissMenu(table));
    EXPECT_EQ(log->take(), (Lines{"peek2.willDisappear", "peek2.didDisappear"}));
    EXPECT_EQ(peek->viewIfLoaded()->window(), nullptr);
    EXPECT_TRUE(host.findViewsWithText("Name 2").empty());
}

TEST_F(PreviewRows, CommittingClosesTheMenuFirstAndRunsTheCommitsCompletionAfterwards) {
    ASSERT_TRUE(host.longPressRow(table, {0, 1}));
    log->take();
    EXPECT_TRUE(host.tapMenuPreview(table));
    EXPECT_EQ(log->take(), (Lines{"peek1.willDisappear", "peek1.didDisappear", "commit with preview", "completion"}));
    EXPECT_EQ(table->shownContextMenu(), nullptr);
    EXPECT_EQ(peek->viewIfLoaded()->window(), nullptr);

    // Choosing from the menu closes the preview the same way before the action runs.
    ASSERT_TRUE(host.longPressRow(table, {0, 3}));
    log->take();
    EXPECT_TRUE(host.chooseMenuAction(table, "copy"));
    EXPECT_EQ(log->take(), (Lines{"peek3.willDisappear", "peek3.didDisappear", "menu copy"}));
}

TEST_F(PreviewRows, APreviewWithoutAMenuOffersItsActionsWhichRunWithItAfterItClosed) {
    withMenu = false;
    ASSERT_TRUE(host.longPressRow(table, {0, 4}));
    log->take();
    EXPECT_EQ(table->shownContextMenu()->previewActions.size(), 2u);
    std::weak_ptr<PeekScreen> weak = peek;
    peek.reset();  // only the open menu keeps the preview now
    EXPECT_FALSE(host.choosePreviewAction(table, "Delete"));
    EXPECT_TRUE(host.choosePreviewAction(table, "Copy"));
    EXPECT_EQ(log->take(), (Lines{"peek4.willDisappear", "peek4.didDisappear", "Copy on peek4"}));
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(host.choosePreviewAction(table, "Open"));  // the menu is closed
}

TEST_F(PreviewRows, APreviewThatCannotBeShownLeavesTheRowItself) {
    auto elsewhere = make<ViewController>();
    struct Case {
        const char* name;
        std::function<std::shared_ptr<ViewController>()> preview;
    };
    const Case cases[] = {
        {"the provider throws", []() -> std::shared_ptr<ViewController> { throw std::runtime_error("gone"); }},
        {"loading its view throws", [] { return make<Throwing>(); }},
        {"it is already shown elsewhere", [this] { return tableScreen; }},
        {"there is none", [] { return nullptr; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makePreview = [&c](const IndexPath&) { return c.preview(); };
        ASSERT_TRUE(host.longPressRow(table, {0, 5}));
        auto shown = table->shownContextMenu();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->preview, nullptr);
        EXPECT_EQ(shown->previewLayer, nullptr);
        EXPECT_EQ(shown->previewedView.lock(), table->cellForRow({0, 5}));
        ASSERT_NE(shown->menu, nullptr);  // the menu still works
        EXPECT_TRUE(host.tapMenuPreview(table));
        EXPECT_EQ(log->take(), (Lines{"commit without", "completion"}));
    }
    EXPECT_EQ(tableScreen->view()->window(), host.keyWindow());  // the screen was not taken for a preview
}

TEST_F(PreviewRows, ReloadingTheTableOrLeavingTheWindowTakesThePreviewAway) {
    ASSERT_TRUE(host.longPressRow(table, {0, 0}));
    log->take();
    table->reloadData();
    EXPECT_EQ(log->take(), (Lines{"peek0.willDisappear", "peek0.didDisappear"}));
    EXPECT_EQ(table->shownContextMenu(), nullptr);

    ASSERT_TRUE(host.longPressRow(table, {0, 1}));
    log->take();
    auto superview = table->superview();
    table->removeFromSuperview();
    host.settle();
    EXPECT_EQ(log->take(), (Lines{"peek1.willDisappear", "peek1.didDisappear"}));
    EXPECT_EQ(peek->viewIfLoaded()->window(), nullptr);
    superview->addSubview(table);
}

TEST_F(PreviewRows, ATapOnThePreviewCommitsItAndATapBesideItClosesTheMenu) {
    ASSERT_TRUE(host.longPressRow(table, {0, 2}));
    log->take();
    // The preview's own rows do not take the tap: the preview as a whole is tapped.
    EXPECT_TRUE(host.tap(peek->table));
    EXPECT_EQ(log->take(), (Lines{"peek2.willDisappear", "peek2.didDisappear", "commit with preview", "completion"}));
    EXPECT_TRUE(peek->model->log.empty());

    ASSERT_TRUE(host.longPressRow(table, {0, 2}));
    log->take();
    Rect f = peek->view()->convertRectTo(peek->view()->bounds(), nullptr);
    Rect wb = host.keyWindow()->bounds();
    Point beside = f.maxY() + 20 < wb.maxY() ? Point{f.midX(), f.maxY() + 10} : Point{f.midX(), f.minY() - 10};
    EXPECT_TRUE(host.tapAt(beside));
    EXPECT_EQ(log->take(), (Lines{"peek2.willDisappear", "peek2.didDisappear"}));
    EXPECT_EQ(table->shownContextMenu(), nullptr);
    EXPECT_TRUE(model->log.empty());  // the row under the tap was not selected
}

TEST_F(PreviewRows, ThePreviewLiesBelowOrAboveThePressedRowOpaqueWithRoomForTheMenuInsideTheScreen) {
    model->sections[0].clear();
    for (int i = 0; i < 40; ++i) model->sections[0].push_back("List " + std::to_string(i));
    table->reloadData();
    host.settle();
    const auto visible = table->indexPathsForVisibleRows();
    ASSERT_GE(visible.size(), 3u);
    const Rect wb = host.keyWindow()->bounds();
    const EdgeInsets safe = host.keyWindow()->safeAreaInsets();
    // One action: the room the menu takes under the preview.
    const double menu = kContextMenuRowHeight + 2 * kContextMenuPadding;
    struct Case {
        IndexPath row;
        bool below;
    };
    for (const Case& c : {Case{visible.front(), true}, Case{visible.back(), false}}) {
        SCOPED_TRACE(c.row.row);
        ASSERT_TRUE(host.longPressRow(table, c.row));
        ASSERT_NE(peek, nullptr);
        const Rect row = table->convertRectTo(table->rectForRow(c.row), nullptr);
        const Rect f = peek->view()->convertRectTo(peek->view()->bounds(), nullptr);
        EXPECT_EQ(f.size, (Size{300, 250}));
        // The row stays in sight: the preview and its menu are wholly on one side of it.
        if (c.below) {
            EXPECT_GE(f.minY(), row.maxY());
        } else {
            EXPECT_LE(f.maxY() + kContextMenuGap + menu, row.minY());
        }
        // Both inside the screen's safe area.
        EXPECT_GE(f.minY(), wb.minY() + safe.top);
        EXPECT_LE(f.maxY() + kContextMenuGap + menu, wb.maxY() - safe.bottom);
        EXPECT_GE(f.minX(), wb.minX());
        EXPECT_LE(f.maxX(), wb.maxX());
        // On a card of its own, drawn over whatever lies beneath (the preview's own view is clear).
        auto card = peek->view()->superview();
        ASSERT_TRUE(card && card->backgroundColor());
        double r = 0, g = 0, b = 0, a = 0;
        ASSERT_TRUE(card->backgroundColor()->getRGBA(r, g, b, a));
        EXPECT_EQ(a, 1);
        EXPECT_TRUE(card->layer().masksToBounds);
        EXPECT_EQ(card->frame(), f);
        EXPECT_TRUE(host.dismissMenu(table));
    }
}
