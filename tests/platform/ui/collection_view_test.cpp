// Collection views: a grid of icons in a flow layout, reuse of its cells, and selection by a tap.
#include <gtest/gtest.h>

#include "platform/ui/collection_view.h"
#include "support/platform/ui/ui_test_support.h"

using namespace plat::ui;
using namespace uitest;

namespace {

class IconCell : public CollectionViewCell {
public:
    void prepareForReuse() override {
        CollectionViewCell::prepareForReuse();
        events.push_back("prepare");
    }
    Lines events;
};

// A grid of `count` 60-point items with 10-point insets, as the icon chooser asks for.
class Grid : public CollectionViewDataSource, public CollectionViewDelegate {
public:
    explicit Grid(int count) : count(count) {}
    int count;
    std::optional<int> preselected;
    Lines log;

    int numberOfItems(CollectionView&, int) override { return count; }
    std::shared_ptr<CollectionViewCell> cellForItem(CollectionView& cv, const IndexPath& ip) override {
        auto cell = std::static_pointer_cast<IconCell>(cv.dequeueReusableCell("IconCell", ip));
        cell->events.push_back("show " + std::to_string(ip.item()));
        cell->setSelected(preselected == ip.item());
        return cell;
    }
    std::optional<Size> sizeForItem(CollectionView&, const CollectionViewFlowLayout&, const IndexPath&) override {
        return Size{60, 60};
    }
    std::optional<EdgeInsets> insetForSection(CollectionView&, const CollectionViewFlowLayout&, int) override {
        return EdgeInsets{10, 10, 10, 10};
    }
    void didSelectItem(CollectionView&, const IndexPath& ip) override {
        log.push_back("select " + std::to_string(ip.item()));
    }
};

class GridScreen : public ViewController {
public:
    explicit GridScreen(std::shared_ptr<Grid> grid) : grid(std::move(grid)) {}
    void loadView() override {
        auto root = make<View>(Application::shared().screenBounds());
        collection = make<CollectionView>(root->bounds());
        collection->registerCellClass<IconCell>("IconCell");
        collection->setDataSource(grid);
        collection->setDelegate(grid);
        root->addSubview(collection);
        setView(root);
    }
    std::shared_ptr<Grid> grid;
    std::shared_ptr<CollectionView> collection;
};

class Collections : public UiTest {
protected:
    void SetUp() override {
        grid = std::make_shared<Grid>(179);
        grid->preselected = 0;
        gridScreen = make<GridScreen>(grid);
        show(gridScreen);
        collection = gridScreen->collection;
    }
    std::shared_ptr<Grid> grid;
    std::shared_ptr<GridScreen> gridScreen;
    std::shared_ptr<CollectionView> collection;
};

}  // namespace

TEST_F(Collections, ItemsFlowInLinesAndOnlyTheVisibleOnesHaveCells) {
    // Five 60-point items with 10-point gaps fit in 390 points; 36 lines hold 179 items.
    EXPECT_EQ(collection->frameForItem(IndexPath::forItem(0, 0)), (Rect{10, 10, 60, 60}));
    EXPECT_EQ(collection->frameForItem(IndexPath::forItem(4, 0)), (Rect{290, 10, 60, 60}));
    EXPECT_EQ(collection->frameForItem(IndexPath::forItem(5, 0)), (Rect{10, 80, 60, 60}));
    EXPECT_EQ(collection->contentSize().height, 10 + 36 * 60 + 35 * 10 + 10);
    // Lines 0 to 11 reach into the 844-point window.
    EXPECT_EQ(collection->indexPathsForVisibleItems().size(), 60u);
    EXPECT_EQ(collection->cellForItem(IndexPath::forItem(60, 0)), nullptr);
    EXPECT_TRUE(collection->cellForItem(IndexPath::forItem(0, 0))->isSelected());
    EXPECT_FALSE(collection->cellForItem(IndexPath::forItem(1, 0))->isSelected());
    EXPECT_EQ(collection->indexPathForItemAt({85, 85}), IndexPath::forItem(6, 0));
    EXPECT_FALSE(collection->indexPathForItemAt({75, 85}));  // in a gap
}

TEST_F(Collections, ScrollingReusesCellsAfterPreparingThem) {
    std::vector<std::shared_ptr<CollectionViewCell>> seen;
    for (double y = 0; y <= 2530; y += 200) {
        collection->setContentOffset({0, y});
        for (auto& c : collection->visibleCells())
            if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
    }
    EXPECT_LE(seen.size(), 70u);
    for (auto& c : seen) {
        auto& events = std::static_pointer_cast<IconCell>(c)->events;
        for (std::size_t i = 1; i < events.size(); ++i)
            EXPECT_EQ(events[i].rfind("show ", 0) == 0, events[i - 1] == "prepare") << events[i];
    }
    // A reused cell shows the data source's marking of its new item, not its old one's.
    collection->setContentOffset({0, 0});
    EXPECT_TRUE(collection->cellForItem(IndexPath::forItem(0, 0))->isSelected());
    EXPECT_FALSE(collection->cellForItem(IndexPath::forItem(5, 0))->isSelected());
}

TEST_F(Collections, ATapSelectsAnItemAndTellsTheDelegate) {
    EXPECT_TRUE(host.tapItem(collection, IndexPath::forItem(3, 0)));
    // An item further down is scrolled into view first.
    EXPECT_TRUE(host.tapItem(collection, IndexPath::forItem(178, 0)));
    EXPECT_NE(collection->cellForItem(IndexPath::forItem(178, 0)), nullptr);
    EXPECT_EQ(grid->log, (Lines{"select 3", "select 178"}));
    EXPECT_EQ(collection->indexPathsForSelectedItems(), (std::vector<IndexPath>{IndexPath::forItem(178, 0)}));
    EXPECT_FALSE(host.tapItem(collection, IndexPath::forItem(179, 0)));

    // The same tap again still reports the item.
    EXPECT_TRUE(host.tapItem(collection, IndexPath::forItem(178, 0)));
    EXPECT_EQ(grid->log.back(), "select 178");

    collection->setAllowsSelection(false);
    EXPECT_FALSE(host.tapItem(collection, IndexPath::forItem(3, 0)));
}
