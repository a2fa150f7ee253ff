#pragma once
// Collection views: items laid out by a flow layout in lines, with cells reused per identifier and
// user selection. Only the items in the visible window have cells.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/index_path.h"
#include "platform/ui/scroll_view.h"

namespace plat::ui {

class CollectionView;

class CollectionViewCell : public View {
public:
    CollectionViewCell();
    void init() override;

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    const std::shared_ptr<View>& contentView() const { return contentView_; }
    void setBackgroundView(std::shared_ptr<View> view);
    // Shown while the cell is selected or highlighted.
    const std::shared_ptr<View>& selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(std::shared_ptr<View> view);
    bool showsSelectedBackground() const { return selected_ || highlighted_; }

    bool isSelected() const { return selected_; }
    bool isHighlighted() const { return highlighted_; }
    // Overrides call the inherited ones first.
    virtual void setSelected(bool selected);
    virtual void setHighlighted(bool highlighted);
    // Runs each time the collection hands the cell out again; overrides call the inherited one first.
    virtual void prepareForReuse() {}

    std::shared_ptr<CollectionView> collectionView() const;
    void layoutSubviews() override;
    bool handleTap(Point p) override;
    const char* className() const override { return "CollectionViewCell"; }

private:
    friend class CollectionView;
    void updateSelectedBackground();
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_, backgroundView_, selectedBackgroundView_;
    bool selected_ = false, highlighted_ = false;
};

using CollectionCellFactory = std::function<std::shared_ptr<CollectionViewCell>()>;

// Items in lines from the leading edge, each line as high as its tallest item.
class CollectionViewFlowLayout {
public:
    Size itemSize{50, 50};
    double minimumLineSpacing = 10;
    double minimumInteritemSpacing = 10;
    EdgeInsets sectionInset;
};

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfSections(CollectionView&) { return 1; }
    virtual int numberOfItems(CollectionView&, int section) = 0;
    virtual std::shared_ptr<CollectionViewCell> cellForItem(CollectionView&, const IndexPath&) = 0;
};

// The flow members answer for the layout; none takes the layout's own value.
class CollectionViewDelegate : public ScrollViewDelegate {
public:
    virtual bool shouldSelectItem(CollectionView&, const IndexPath&) { return true; }
    virtual void didSelectItem(CollectionView&, const IndexPath&) {}
    virtual void didDeselectItem(CollectionView&, const IndexPath&) {}
    virtual void willDisplayCell(CollectionView&, CollectionViewCell&, const IndexPath&) {}
    virtual std::optional<Size> sizeForItem(CollectionView&, const CollectionViewFlowLayout&, const IndexPath&) {
        return std::nullopt;
    }
    virtual std::optional<EdgeInsets> insetForSection(CollectionView&, const CollectionViewFlowLayout&, int section) {
        return std::nullopt;
    }
    virtual std::optional<double> minimumLineSpacing(CollectionView&, const CollectionViewFlowLayout&, int section) {
        return std::nullopt;
    }
    virtual std::optional<double> minimumInteritemSpacing(CollectionView&, const CollectionViewFlowLayout&,
                                                          int section) {
        return std::nullopt;
    }
};

class CollectionView : public ScrollView {
public:
    explicit CollectionView(const Rect& frame = {}, std::shared_ptr<CollectionViewFlowLayout> layout = nullptr);
    ~CollectionView() override;

    const std::shared_ptr<CollectionViewFlowLayout>& layout() const { return layout_; }
    std::shared_ptr<CollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
    // Held weakly.
    void setDataSource(const std::shared_ptr<CollectionViewDataSource>& dataSource);
    std::shared_ptr<CollectionViewDelegate> delegate() const { return delegate_.lock(); }
    // Held weakly; also the scroll delegate.
    void setDelegate(const std::shared_ptr<CollectionViewDelegate>& delegate);

    void registerCellFactory(const std::string& reuseIdentifier, CollectionCellFactory factory);
    template <class T>
    void registerCellClass(const std::string& reuseIdentifier) {
        registerCellFactory(reuseIdentifier, []() -> std::shared_ptr<CollectionViewCell> { return make<T>(); });
    }
    // A waiting cell (after its prepareForReuse), else a new one of the registered class (an unregistered
    // identifier is logged and gets a plain cell).
    std::shared_ptr<CollectionViewCell> dequeueReusableCell(const std::string& reuseIdentifier, const IndexPath&);
    std::size_t reusableCellCount(const std::string& reuseIdentifier) const;

    // Reads the counts and the layout again; the visible cells are asked for anew.
    void reloadData();
    int numberOfSections();
    int numberOfItems(int section);
    bool isValid(const IndexPath& indexPath);
    // The item's frame in content coordinates; the zero rectangle for an item that does not exist.
    Rect frameForItem(const IndexPath& indexPath);
    std::optional<IndexPath> indexPathForItemAt(Point contentPoint);
    std::optional<IndexPath> indexPathForCell(const CollectionViewCell& cell);

    std::vector<IndexPath> indexPathsForVisibleItems();
    std::vector<std::shared_ptr<CollectionViewCell>> visibleCells();
    // The cell shown for the item, or none when it is off screen or does not exist.
    std::shared_ptr<CollectionViewCell> cellForItem(const IndexPath& indexPath);
    // The smallest move that shows the item.
    void scrollToItem(const IndexPath& indexPath, bool animated);

    void setAllowsSelection(bool on) { allowsSelection_ = on; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool on) { allowsMultipleSelection_ = on; }
    // Selection by code tells the delegate nothing.
    void selectItem(const IndexPath& indexPath, bool animated);
    void deselectItem(const IndexPath& indexPath, bool animated);
    std::vector<IndexPath> indexPathsForSelectedItems() const { return {selected_.begin(), selected_.end()}; }

    void layoutSubviews() override;
    const char* className() const override { return "CollectionView"; }

protected:
    void contentWindowDidChange() override;

private:
    friend class Host;
    friend class CollectionViewCell;

    // A user's tap on the item (the host drives it; a tap on a cell reaches it too): selects it and
    // tells the delegate. False when selection is off or the delegate declines.
    bool userSelectItem(const IndexPath& indexPath);

    void ensureLoaded();
    void load();
    void computeLayout();
    void updateVisible();
    void enqueue(const std::shared_ptr<CollectionViewCell>& cell);

    std::shared_ptr<CollectionViewFlowLayout> layout_;
    std::weak_ptr<CollectionViewDataSource> dataSource_;
    std::weak_ptr<CollectionViewDelegate> delegate_;
    std::map<std::string, CollectionCellFactory> registered_;
    std::map<std::string, std::vector<std::shared_ptr<CollectionViewCell>>> pool_;
    std::vector<std::vector<Rect>> frames_;
    std::map<IndexPath, std::shared_ptr<CollectionViewCell>> visible_;
    std::set<IndexPath> selected_;
    bool stale_ = true, needsFullRefresh_ = false, refreshing_ = false, inLayout_ = false;
    bool allowsSelection_ = true, allowsMultipleSelection_ = false;
};

}  // namespace plat::ui
