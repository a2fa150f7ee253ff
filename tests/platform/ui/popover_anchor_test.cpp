// Popovers follow their anchor through size transitions: the delegate may move the anchor rectangle, a
// popover at a bar button item points at that item's own place in the bar, and a popover whose anchor
// view left the window is dismissed.
#include <gtest/gtest.h>

#include "platform/ui/bars.h"
#include "platform/ui/controls.h"
#include "platform/ui/presentation.h"
#include "support/platform/ui/table_test_support.h"

using namespace plat::ui;
using namespace uitest;

namespace {

// Keeps a row popover at the right end of its view, as list screens do; records what it is told.
class RowAnchorDelegate : public PopoverPresentationControllerDelegate {
public:
    // Both `rect` and `inView` are in-out: what is written here becomes the popover's new anchor.
    // Setting `replacement` therefore moves the popover to another view at the next size change.
    void popoverPresentationControllerWillRepositionPopoverToRect(PopoverPresentationController&, Rect& rect,
                                                                  std::shared_ptr<View>& inView) override {
        // Recorded before the swap, so tests see the view the controller passed in and not the
        // replacement.
        calls.push_back(inView);
        if (replacement) inView = replacement;
        // Measured in the view left after the swap. The 60 matches the width of the rectangle set
        // in presentAtRow: in a table 820 wide x becomes 760, at 1180 it becomes 1120. A
        // zero-sized rectangle is left as it came.
        if (!(rect.size == Size{})) rect.origin.x = inView->frame().width() - 60;
    }
    void presentationControllerWillDismiss(PresentationController&) override { events.push_back("will dismiss"); }
    void presentationControllerDidDismiss(PresentationController&) override { events.push_back("did dismiss"); }
    std::vector<std::shared_ptr<View>> calls;
    std::shared_ptr<View> replacement;
    Lines events;
};

// Each test starts with a 12-row table inside a navigation controller, shown in the pad
// environment and already laid out.
class PopoverAnchors : public TableTest {
protected:
    PopoverAnchors() : TableTest() {}
    void SetUp() override {
        host.setEnvironment(Environment::pad());
        auto m = RowModel::withRows(12);
        model = m;
        tableScreen = make<TableScreen>(m);
        nav = make<Nav>(tableScreen);
        show(nav);
        table = tableScreen->table;
        // The table has to widen with the window, because the delegate derives the anchor from the
        // table's width.
        table->setAutoresizingMask(autoresizing::flexibleWidth | autoresizing::flexibleHeight);
        host.settle();
    }
    // A popover of a row: the last 60 points of it, arrow to the right.
    std::shared_ptr<ViewController> presentAtRow(int row) {
        auto detail = screen("detail");
        detail->setPreferredContentSize({320, 200});
        detail->setModalPresentationStyle(ModalPresentationStyle::popover);
        auto pop = detail->popoverPresentationController();
        // The row rectangle is in the table's own coordinates, which is why the table is also the
        // source view. Only x and width are changed, so the popover stays level with the row.
        Rect r = table->rectForRow({0, row});
        pop->setSourceView(table);
        pop->setSourceRect({r.width() - 60, r.y(), 60, r.height()});
        pop->setPermittedArrowDirections(popover_arrow::right);
        pop->setDelegate(delegate);
        // Presented with a transition; the clock runs on afterwards so that callers read final
        // frames.
        tableScreen->present(detail, true);
        host.advance(1);
        return detail;
    }
    // A null target converts to window coordinates, the space in which frameOfPresentedView is
    // compared.
    Rect windowRectOf(const std::shared_ptr<View>& v, const Rect& r) { return v->convertRectTo(r, nullptr); }
    std::shared_ptr<Nav> nav;
    // Shared by the popovers a test makes through presentAtRow, so calls and events add up within
    // one test.
    std::shared_ptr<RowAnchorDelegate> delegate = std::make_shared<RowAnchorDelegate>();
};

}  // namespace

TEST_F(PopoverAnchors, ARowPopoverFollowsItsRowsRightEdgeAfterARotation) {
    auto detail = presentAtRow(2);
    auto pop = detail->popoverPresentationController();
    ASSERT_EQ(pop->arrowDirection(), popover_arrow::right);
    // A right arrow puts the popover to the left of its anchor: its right edge meets the anchor's
    // left edge at 820 - 60 = 760, and its middle is level with the row's.
    const double rowMidY = windowRectOf(table, table->rectForRow({0, 2})).midY();
    EXPECT_DOUBLE_EQ(pop->frameOfPresentedView().maxX(), 820 - 60);
    EXPECT_DOUBLE_EQ(pop->frameOfPresentedView().midY(), rowMidY);

    host.resizeScreen({1180, 820});
    host.advance(1);
    // One resize gives one call, and the first presentation gave none. The assertion also keeps
    // front() from reading an empty vector.
    ASSERT_EQ(delegate->calls.size(), 1u);
    EXPECT_EQ(delegate->calls.front(), table);
    EXPECT_DOUBLE_EQ(table->frame().width(), 1180);
    EXPECT_DOUBLE_EQ(pop->frameOfPresentedView().maxX(), 1180 - 60);
    // The view itself must have moved, not just the frame the controller computes.
    EXPECT_DOUBLE_EQ(detail->view()->frame().maxX(), 1180 - 60);
    // The delegate's rectangle is written back as the source rectangle.
    EXPECT_DOUBLE_EQ(pop->sourceRect().x(), 1180 - 60);
    // The table screen presented it, but the navigation controller around that screen is the
    // presenter.
    EXPECT_EQ(detail->presentingViewController(), nav);
    EXPECT_TRUE(delegate->events.empty());

    // And back.
    host.resizeScreen({820, 1180});
    host.advance(1);
    EXPECT_DOUBLE_EQ(pop->frameOfPresentedView().maxX(), 820 - 60);
}

TEST_F(PopoverAnchors, APopoverWhoseAnchorViewLeftTheWindowIsDismissed) {
    auto detail = presentAtRow(1);
    // Set once the popover is up, so the swap takes effect in the delegate call that the following
    // resize causes.
    delegate->replacement = make<View>(Rect{0, 0, 100, 100});  // in no window
    host.resizeScreen({1180, 820});
    host.advance(1);
    EXPECT_EQ(delegate->events, (Lines{"will dismiss", "did dismiss"}));
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    EXPECT_EQ(detail->appearState(), AppearState::disappeared);

    // Presenting at a view outside the window shows nothing.
    delegate->replacement.reset();
    auto stray = screen("stray");
    stray->setModalPresentationStyle(ModalPresentationStyle::popover);
    auto detached = make<View>(Rect{0, 0, 10, 10});
    stray->popoverPresentationController()->setSourceView(detached);
    tableScreen->present(stray, true);
    host.advance(1);
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    EXPECT_EQ(stray->appearState(), AppearState::disappeared);
}

TEST_F(PopoverAnchors, ABarItemPopoverPointsAtTheItemItselfAndFollowsIt) {
    auto filter = make<Button>(ButtonType::system);
    filter->setTitle("Filter");
    filter->sizeToFit();
    auto filterItem = BarButtonItem::withCustomView(filter);
    auto share = BarButtonItem::withSystemItem(BarButtonSystemItem::action);
    auto add = BarButtonItem::withSystemItem(BarButtonSystemItem::add);
    // The flexible spaces push the three items to the leading edge, the middle and the trailing
    // edge, which gives a different centring case for each.
    tableScreen->setToolbarItems(
        {filterItem, BarButtonItem::flexibleSpace(), share, BarButtonItem::flexibleSpace(), add});
    nav->setToolbarHidden(false);
    host.settle();
    auto bar = nav->toolbar();

    struct Case {
        const char* name;
        std::shared_ptr<BarButtonItem> item;
    };
    const Case cases[] = {
        {"custom view at the leading edge", filterItem}, {"icon in the middle", share}, {"icon at the end", add}};
    for (Size screenSize : {Size{820, 1180}, Size{1180, 820}}) {
        host.resizeScreen(screenSize, false);
        host.settle();
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at width " + std::to_string(int(screenSize.width)));
            auto sheet = screen("sheet");
            sheet->setPreferredContentSize({200, 300});
            sheet->setModalPresentationStyle(ModalPresentationStyle::popover);
            sheet->popoverPresentationController()->setBarButtonItem(c.item);
            tableScreen->present(sheet, false);
            host.settle();
            // The item's frame is in bar coordinates and optional, so it is checked before it is
            // converted to the window's.
            auto own = bar->frameOfItem(*c.item);
            ASSERT_TRUE(own.has_value());
            Rect anchor = windowRectOf(bar, *own);
            // Without this check the middle item would prove little, since the whole bar has the
            // same centre.
            EXPECT_LT(anchor.width(), bar->frame().width() / 3);  // the item, not the bar
            if (c.item == filterItem) {
                EXPECT_EQ(anchor, windowRectOf(filter, filter->bounds()));
            }
            Rect f = sheet->popoverPresentationController()->frameOfPresentedView();
            EXPECT_EQ(sheet->popoverPresentationController()->arrowDirection(), popover_arrow::down);
            // With the arrow down the popover sits above the toolbar, its bottom edge on the
            // item's top edge.
            EXPECT_DOUBLE_EQ(f.maxY(), anchor.minY());
            // Centred on the item as far as the window allows.
            double wanted = std::clamp(anchor.midX() - 100, 0.0, screenSize.width - 200);
            // The popover is 200 wide, so centring subtracts 100. At width 820 its left edge can
            // lie from 0 to 620: an item centred at x = 30 would ask for -70 and get 0.
            EXPECT_DOUBLE_EQ(f.minX(), wanted);
            if (c.item == share) {
                // The middle item is far enough from both sides that no clamping applies and the
                // centres must agree exactly.
                EXPECT_DOUBLE_EQ(f.midX(), anchor.midX());
            }
            // Each sheet has to be gone before the next case presents from the same screen.
            tableScreen->dismiss(false);
            host.settle();
        }
    }

    // A popover already shown moves with its item when the bar grows.
    host.resizeScreen({820, 1180}, false);
    auto sheet = screen("sheet");
    sheet->setPreferredContentSize({200, 300});
    sheet->setModalPresentationStyle(ModalPresentationStyle::popover);
    sheet->popoverPresentationController()->setBarButtonItem(add);
    tableScreen->present(sheet, false);
    host.settle();
    double before = sheet->popoverPresentationController()->frameOfPresentedView().maxX();
    host.resizeScreen({1180, 820});
    host.advance(1);
    // 1180 - 820 = 360: the last item keeps its distance from the trailing edge, so the popover
    // shifts by the full growth in width.
    EXPECT_DOUBLE_EQ(sheet->popoverPresentationController()->frameOfPresentedView().maxX(), before + 360);
}
