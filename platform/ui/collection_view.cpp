/*
 * Lays out a data source's items in lines and keeps cells only for items that meet the visible
 * rectangle. load() reads the counts, computeLayout() turns sizes into frames_, and
 * updateVisible() moves cells that left the rectangle to pool_ and asks the data source for
 * missing ones, which may come back out through dequeueReusableCell(). stale_ means counts and
 * frames must be loaded again before use; needsFullRefresh_ means the shown cells must be replaced
 * too. Selection is stored as index paths, apart from the cells, so it holds for items that are
 * off screen.
 */
#include "platform/ui/collection_view.h"

#include <algorithm>

#include "platform/runtime/log.h"

namespace plat::ui {

namespace {
// A negative count from the data source would become a huge size once cast to size_t.
int countOrZero(int n) { return n < 0 ? 0 : n; }
}  // namespace

// --- Cells ---

CollectionViewCell::CollectionViewCell() : View(Rect{0, 0, 50, 50}) {}

void CollectionViewCell::init() {
    View::init();
    contentView_ = make<View>(bounds());
    contentView_->setAutoresizingMask(autoresizing::flexibleWidth | autoresizing::flexibleHeight);
    addSubview(contentView_);
}

// Null while the cell sits in the reuse pool or directly inside some other view.
std::shared_ptr<CollectionView> CollectionViewCell::collectionView() const {
    return std::dynamic_pointer_cast<CollectionView>(superview());
}

void CollectionViewCell::setBackgroundView(std::shared_ptr<View> view) {
    if (view == backgroundView_) return;
    if (backgroundView_ && backgroundView_->superview().get() == this) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    if (backgroundView_) {
        backgroundView_->setFrame(bounds());
        // Index 0 puts it behind the content view and the selected background.
        insertSubview(backgroundView_, 0);
    }
}

void CollectionViewCell::setSelectedBackgroundView(std::shared_ptr<View> view) {
    if (view == selectedBackgroundView_) return;
    if (selectedBackgroundView_ && selectedBackgroundView_->superview().get() == this)
        selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = std::move(view);
    updateSelectedBackground();
}

// The selected background is a subview only while it should show; it goes just below the content
// view, so it covers the plain background but not the content.
void CollectionViewCell::updateSelectedBackground() {
    auto& v = selectedBackgroundView_;
    if (!v) return;
    if (showsSelectedBackground()) {
        v->setFrame(bounds());
        if (v->superview().get() != this) insertSubviewBelow(v, contentView_);
    } else if (v->superview().get() == this) {
        v->removeFromSuperview();
    }
}

void CollectionViewCell::setSelected(bool selected) {
    selected_ = selected;
    updateSelectedBackground();
}

void CollectionViewCell::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    updateSelectedBackground();
}

// The content view is missing here because its autoresizing mask makes it follow the cell's size.
void CollectionViewCell::layoutSubviews() {
    if (backgroundView_) backgroundView_->setFrame(bounds());
    updateSelectedBackground();
}

// False, for a tap not handled, when the cell is not in a collection, is not one of its visible
// cells, or the selection is refused.
bool CollectionViewCell::handleTap(Point) {
    auto cv = collectionView();
    if (!cv) return false;
    auto ip = cv->indexPathForCell(*this);
    return ip && cv->userSelectItem(*ip);
}

// --- Collection view ---

CollectionView::CollectionView(const Rect& frame, std::shared_ptr<CollectionViewFlowLayout> layout)
    : ScrollView(frame), layout_(layout ? std::move(layout) : std::make_shared<CollectionViewFlowLayout>()) {}

CollectionView::~CollectionView() = default;

// Nothing is read from the new source yet: the next layout pass or query loads the counts.
void CollectionView::setDataSource(const std::shared_ptr<CollectionViewDataSource>& dataSource) {
    dataSource_ = dataSource;
    stale_ = true;
    needsFullRefresh_ = true;
    setNeedsLayout();
}

void CollectionView::setDelegate(const std::shared_ptr<CollectionViewDelegate>& delegate) {
    delegate_ = delegate;
    setScrollDelegate(delegate);
    // Sizes, insets and spacings may come from the delegate, so a new one makes the frames out of
    // date.
    stale_ = true;
    needsFullRefresh_ = true;
    setNeedsLayout();
}

void CollectionView::registerCellFactory(const std::string& reuseIdentifier, CollectionCellFactory factory) {
    if (reuseIdentifier.empty() || !factory) return;
    registered_.insert_or_assign(reuseIdentifier, std::move(factory));
}

std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCell(const std::string& reuseIdentifier,
                                                                        const IndexPath&) {
    if (auto it = pool_.find(reuseIdentifier); it != pool_.end() && !it->second.empty()) {
        auto cell = it->second.back();
        it->second.pop_back();
        // Only cells from the pool are prepared for reuse; newly made ones are not.
        cell->prepareForReuse();
        return cell;
    }
    std::shared_ptr<CollectionViewCell> cell;
    if (auto it = registered_.find(reuseIdentifier); it != registered_.end()) cell = it->second();
    if (!cell) {
        APPLOG_ERROR("ui: no collection cell class registered for reuse identifier \"{}\"; a plain cell is used",
                     reuseIdentifier);
        cell = make<CollectionViewCell>();
    }
    // enqueue() files the cell under this identifier later, so it is set even on the plain
    // substitute.
    cell->reuseIdentifier_ = reuseIdentifier;
    return cell;
}

std::size_t CollectionView::reusableCellCount(const std::string& reuseIdentifier) const {
    auto it = pool_.find(reuseIdentifier);
    return it == pool_.end() ? 0 : it->second.size();
}

void CollectionView::enqueue(const std::shared_ptr<CollectionViewCell>& cell) {
    if (cell->superview().get() == this) cell->removeFromSuperview();
    if (cell->reuseIdentifier().empty()) return;
    auto& list = pool_[cell->reuseIdentifier()];
    // A cell listed twice could be handed out for two items at once.
    if (std::find(list.begin(), list.end(), cell) == list.end()) list.push_back(cell);
}

// Forgets the selection and reads the new counts at once, while the shown cells are swapped only
// at the next updateVisible().
void CollectionView::reloadData() {
    selected_.clear();
    load();
    needsFullRefresh_ = true;
    setNeedsLayout();
}

void CollectionView::ensureLoaded() {
    if (stale_) load();
}

void CollectionView::load() {
    // Cleared before the data source is called, so that a source asking this view for its counts
    // does not start load() again.
    stale_ = false;
    auto ds = dataSource();
    int sections = ds ? countOrZero(ds->numberOfSections(*this)) : 0;
    frames_.assign(static_cast<std::size_t>(sections), {});
    for (int s = 0; s < sections; ++s)
        frames_[std::size_t(s)].resize(std::size_t(countOrZero(ds->numberOfItems(*this, s))));
    computeLayout();
}

// Fills lines from left to right and carries y on from section to section. With width 100, no
// insets, 40 by 50 items and both spacings 10, the first two items start at x 0 and 50; the third
// would end at 140, so it moves to x 0, y 60.
void CollectionView::computeLayout() {
    auto d = delegate();
    double width = bounds().width();
    double y = 0;
    for (int s = 0; s < int(frames_.size()); ++s) {
        auto& items = frames_[std::size_t(s)];
        EdgeInsets inset = layout_->sectionInset;
        double lineSpacing = layout_->minimumLineSpacing, itemSpacing = layout_->minimumInteritemSpacing;
        if (d) {
            inset = d->insetForSection(*this, *layout_, s).value_or(inset);
            lineSpacing = d->minimumLineSpacing(*this, *layout_, s).value_or(lineSpacing);
            itemSpacing = d->minimumInteritemSpacing(*this, *layout_, s).value_or(itemSpacing);
        }
        y += inset.top;
        double x = inset.left, lineHeight = 0;
        double right = width - inset.right;
        bool lineEmpty = true;
        for (int i = 0; i < int(items.size()); ++i) {
            Size size = layout_->itemSize;
            if (d) size = d->sizeForItem(*this, *layout_, IndexPath::forItem(i, s)).value_or(size);
            // The first item of a section never wraps, so one wider than the line is still placed
            // without an empty line before it. The flag need not be set again after a wrap, as the
            // wrapped item fills the new line.
            if (!lineEmpty && x + size.width > right) {
                y += lineHeight + lineSpacing;
                x = inset.left;
                lineHeight = 0;
            }
            items[std::size_t(i)] = Rect{x, y, size.width, size.height};
            x += size.width + itemSpacing;
            lineHeight = std::max(lineHeight, size.height);
            lineEmpty = false;
        }
        // An empty section has line height 0 but still takes its top and bottom insets.
        y += lineHeight + inset.bottom;
    }
    // If the new content size leads to contentWindowDidChange(), the flag makes that return at
    // once instead of laying out again from inside this method.
    inLayout_ = true;
    setContentSize({width, y});
    inLayout_ = false;
}

int CollectionView::numberOfSections() {
    ensureLoaded();
    return int(frames_.size());
}

int CollectionView::numberOfItems(int section) {
    ensureLoaded();
    return section < 0 || section >= int(frames_.size()) ? 0 : int(frames_[std::size_t(section)].size());
}

// Loads stale data first, through numberOfItems(), which gives 0 for a section out of range.
bool CollectionView::isValid(const IndexPath& ip) { return ip.row >= 0 && ip.row < numberOfItems(ip.section); }

Rect CollectionView::frameForItem(const IndexPath& ip) {
    if (!isValid(ip)) return {};
    return frames_[std::size_t(ip.section)][std::size_t(ip.row)];
}

// Tests frames in section and item order, so the earlier item wins where frames overlap; a point
// in the spacing or insets gives none.
std::optional<IndexPath> CollectionView::indexPathForItemAt(Point p) {
    ensureLoaded();
    for (int s = 0; s < int(frames_.size()); ++s)
        for (int i = 0; i < int(frames_[std::size_t(s)].size()); ++i)
            if (frames_[std::size_t(s)][std::size_t(i)].contains(p)) return IndexPath::forItem(i, s);
    return std::nullopt;
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell& cell) {
    for (auto& [ip, c] : visible_)
        if (c.get() == &cell) return ip;
    return std::nullopt;
}

// Brings the cells in line with the visible rectangle: cells that left go to the pool first, so
// the data source can reuse them for the items that came in during the same pass.
void CollectionView::updateVisible() {
    // Data source and delegate calls below may query visible cells, which leads back here; they
    // then see the cells placed so far.
    if (refreshing_) return;
    // Holds the view alive should a callback drop its last other owner.
    auto keep = self();
    refreshing_ = true;
    ensureLoaded();
    if (needsFullRefresh_) {
        needsFullRefresh_ = false;
        for (auto& [ip, cell] : std::exchange(visible_, {})) enqueue(cell);
    }
    std::set<IndexPath> wanted;
    Rect win = visibleContentRect();
    // With nothing visible or no data source the wanted set stays empty, and every shown cell goes
    // to the pool.
    if (!win.isEmpty() && dataSource())
        for (int s = 0; s < int(frames_.size()); ++s)
            for (int i = 0; i < int(frames_[std::size_t(s)].size()); ++i)
                if (frames_[std::size_t(s)][std::size_t(i)].intersects(win)) wanted.insert(IndexPath::forItem(i, s));
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        // Copied before the erase, which destroys the map's own pointer.
        auto cell = it->second;
        it = visible_.erase(it);
        enqueue(cell);
    }
    auto ds = dataSource();
    auto d = delegate();
    for (auto& ip : wanted) {
        // stale_ can turn true during this loop when a callback sets another data source or
        // delegate; the remaining items are then left for the next pass.
        if (visible_.count(ip) || !ds || stale_) continue;
        auto cell = ds->cellForItem(*this, ip);
        bool shownElsewhere = false;
        // One view cannot stand in two places, so a cell already given to another item is replaced
        // by a plain one.
        for (auto& [other, c] : visible_) shownElsewhere = shownElsewhere || c == cell;
        if (!cell || shownElsewhere) {
            APPLOG_ERROR("ui: the data source gave {} for item {}; a plain cell is shown",
                         cell ? "a cell already shown elsewhere" : "no cell", ip.description());
            cell = make<CollectionViewCell>();
        }
        // A data source may return a cell it kept itself while that cell is still pooled; left
        // there, it could be dequeued for a second item.
        if (auto it = pool_.find(cell->reuseIdentifier()); it != pool_.end()) std::erase(it->second, cell);
        if (cell->superview().get() != this) addSubview(cell);
        cell->setFrame(frames_[std::size_t(ip.section)][std::size_t(ip.row)]);
        // Selection by the collection shows on its cells; a data source may also mark a cell itself.
        if (selected_.count(ip) && !cell->isSelected()) cell->setSelected(true);
        visible_[ip] = cell;
        // Called last, so the delegate gets a cell that has its frame and selection and can be
        // found by its index path.
        if (d) d->willDisplayCell(*this, *cell, ip);
    }
    // Kept cells need this as well, since computeLayout() may have moved their items.
    for (auto& [ip, cell] : visible_) cell->setFrame(frameForItem(ip));
    refreshing_ = false;
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() {
    updateVisible();
    std::vector<IndexPath> out;
    for (auto& [ip, cell] : visible_) out.push_back(ip);
    return out;
}

std::vector<std::shared_ptr<CollectionViewCell>> CollectionView::visibleCells() {
    updateVisible();
    std::vector<std::shared_ptr<CollectionViewCell>> out;
    for (auto& [ip, cell] : visible_) out.push_back(cell);
    return out;
}

// Updates first, so the answer fits the current scroll position without waiting for a layout pass;
// null for an item off screen.
std::shared_ptr<CollectionViewCell> CollectionView::cellForItem(const IndexPath& ip) {
    updateVisible();
    auto it = visible_.find(ip);
    return it == visible_.end() ? nullptr : it->second;
}

void CollectionView::scrollToItem(const IndexPath& ip, bool animated) {
    if (!isValid(ip)) {
        APPLOG_ERROR("ui: cannot scroll to item {}: the collection has no such item", ip.description());
        return;
    }
    scrollRectToVisible(frameForItem(ip), animated);
}

// Selection from code: the delegate is neither asked nor told, and allowsSelection_ is not
// consulted. An item off screen is only noted, and its cell is marked when it appears.
void CollectionView::selectItem(const IndexPath& ip, bool animated) {
    if (!isValid(ip)) return;
    if (!allowsMultipleSelection_)
        for (auto& other : std::vector<IndexPath>(selected_.begin(), selected_.end()))
            if (other != ip) deselectItem(other, animated);
    selected_.insert(ip);
    if (auto it = visible_.find(ip); it != visible_.end()) it->second->setSelected(true);
}

void CollectionView::deselectItem(const IndexPath& ip, bool) {
    selected_.erase(ip);
    if (auto it = visible_.find(ip); it != visible_.end() && it->second->isSelected()) it->second->setSelected(false);
}

// Selection by a tap, with the delegate asked first and told of each change. In single selection,
// with item 1 selected, a tap on item 3 reports the deselection of 1 and then the selection of 3;
// a tap on the selected item reports its selection again.
bool CollectionView::userSelectItem(const IndexPath& ip) {
    auto keep = self();
    if (!allowsSelection_ || !isValid(ip)) return false;
    auto d = delegate();
    if (d && !d->shouldSelectItem(*this, ip)) return false;
    // With multiple selection a second tap deselects, though shouldSelectItem() has been asked for
    // that tap too.
    if (allowsMultipleSelection_ && selected_.count(ip)) {
        deselectItem(ip, false);
        if (d) d->didDeselectItem(*this, ip);
        return true;
    }
    if (!allowsMultipleSelection_)
        for (auto& other : std::vector<IndexPath>(selected_.begin(), selected_.end())) {
            if (other == ip) continue;
            deselectItem(other, false);
            if (d) d->didDeselectItem(*this, other);
        }
    selected_.insert(ip);
    // cellForItem() may create the cell and mark it from selected_, so the insert comes first and
    // the check avoids a second call.
    if (auto cell = cellForItem(ip); cell && !cell->isSelected()) cell->setSelected(true);
    if (d) d->didSelectItem(*this, ip);
    return true;
}

void CollectionView::contentWindowDidChange() {
    if (inLayout_) return;
    // Loading is left to the layout pass.
    if (stale_) {
        setNeedsLayout();
        return;
    }
    double width = bounds().width();
    // computeLayout() stores the bounds' width as the content width, so a difference means the
    // view was resized and lines may break elsewhere. Plain scrolling keeps the frames and only
    // exchanges cells.
    if (contentSize().width != width) computeLayout();
    updateVisible();
}

void CollectionView::layoutSubviews() {
    ScrollView::layoutSubviews();
    updateVisible();
}

}  // namespace plat::ui
