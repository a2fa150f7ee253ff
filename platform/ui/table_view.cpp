/*
 * Shows a long list of rows while holding cells only for those in the window. Counts come from the
 * data source, computeGeometry stacks headers, rows and footers into positions, and updateVisible
 * compares the rows in the window with the cells shown, pooling those that leave and requesting
 * those that enter. Changes mostly just set countsStale_ or needsFullRefresh_ and ask for layout,
 * which does the work later. Delegate and data source are called in the middle of this and may
 * reload the table, so loops run over copies and the flags are tested again after such calls.
 */
#include "platform/ui/table_view.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/ui/appearance.h"
#include "platform/ui/context_menu.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace plat::ui {

namespace {
constexpr double kDefaultRowHeight = 44;
constexpr double kPlainTitleHeight = 28, kGroupedTitleHeight = 38, kGroupedGap = 18;

// The view a section title is shown in when the delegate gives no view of its own.
class SectionTitleView : public View {
public:
    explicit SectionTitleView(std::string title) : title_(std::move(title)) {}
    void init() override {
        View::init();
        label_ = make<Label>();
        label_->setText(title_);
        label_->setFont(Font::preferredFont(TextStyle::footnote));
        label_->setTextColor(Color::secondaryLabel());
        addSubview(label_);
    }
    void layoutSubviews() override { label_->setFrame(bounds().inset({0, 16, 0, 16})); }
    const char* className() const override { return "SectionTitleView"; }

private:
    std::string title_;
    std::shared_ptr<Label> label_;
};

// A negative count would turn into a huge size once cast to std::size_t, so it counts as none.
int clampCount(int n) { return n < 0 ? 0 : n; }
}  // namespace

TableView::TableView(const Rect& frame, TableViewStyle style) : ScrollView(frame), style_(style) {
    if (auto inset = appearance::current().tableViewSeparatorInset) separatorInset_ = *inset;
}

TableView::~TableView() = default;

std::shared_ptr<TableView> TableView::selfTable() { return std::static_pointer_cast<TableView>(self()); }

void TableView::setDataSource(const std::shared_ptr<TableViewDataSource>& dataSource) {
    dataSource_ = dataSource;
    // The new source is not asked here: the next layout, or the next question about counts, reads
    // them. Measured heights go at once, because they belong to the rows of the former source.
    countsStale_ = true;
    needsFullRefresh_ = true;
    measuredHeights_.clear();
    remeasure_.clear();
    setNeedsLayout();
}

void TableView::setDelegate(const std::shared_ptr<TableViewDelegate>& delegate) {
    delegate_ = delegate;
    // The same object also serves as the scroll view's delegate. Section views and row heights can
    // both come from it, so counts, which bring the section views with them, and measurements are
    // all taken anew.
    setScrollDelegate(delegate);
    countsStale_ = true;
    needsFullRefresh_ = true;
    measuredHeights_.clear();
    remeasure_.clear();
    setNeedsLayout();
}

// --- Cells and reuse ---

void TableView::registerCellClass(const CellClass& cellClass, const std::string& reuseIdentifier) {
    if (reuseIdentifier.empty()) return;
    registered_.insert_or_assign(reuseIdentifier, cellClass);
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& reuseIdentifier) {
    auto it = pool_.find(reuseIdentifier);
    if (it == pool_.end() || it->second.empty()) return nullptr;
    // Last in, first out. The full refresh in updateVisible relies on this order to give each row
    // its own cell back.
    auto cell = it->second.back();
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& reuseIdentifier, const IndexPath&) {
    // The pool comes first, then the registered class. Only a pooled cell goes through
    // prepareForReuse; a newly created one does not.
    if (auto cell = dequeueReusableCell(reuseIdentifier)) return cell;
    auto it = registered_.find(reuseIdentifier);
    if (it == registered_.end()) {
        APPLOG_ERROR("ui: no cell class registered for reuse identifier \"{}\"; a plain cell is used", reuseIdentifier);
        return make<TableViewCell>(CellStyle::defaultStyle, reuseIdentifier);
    }
    return it->second.create(CellStyle::defaultStyle, reuseIdentifier);
}

std::size_t TableView::reusableCellCount(const std::string& reuseIdentifier) const {
    auto it = pool_.find(reuseIdentifier);
    return it == pool_.end() ? 0 : it->second.size();
}

// Takes a cell out of the table and, if it has a reuse identifier, into the pool. The delegate
// hears of it first, while the cell is still a subview. A cell without an identifier is simply let
// go. The caller removes the entry in visible_ or kept_.
void TableView::enqueue(const std::shared_ptr<TableViewCell>& cell, const IndexPath& ip, bool tellDelegate) {
    if (tellDelegate)
        if (auto d = delegate()) d->didEndDisplayingCell(*this, *cell, ip);
    if (cell->superview().get() == this) cell->removeFromSuperview();
    if (cell->reuseIdentifier().empty()) return;
    auto& list = pool_[cell->reuseIdentifier()];
    // A cell listed twice could be dequeued for two rows at the same time.
    if (std::find(list.begin(), list.end(), cell) == list.end()) list.push_back(cell);
}

// --- Data ---

void TableView::reloadData() {
    // Resigning the first responder and the delegate calls below run outside code that may drop
    // the last other reference to the table.
    auto keep = self();
    closeContextMenu();
    pending_ = {};

    // The first responder inside the table may refuse to give up its role; its cell then stays.
    IndexPath frRow;
    if (auto frCell = cellContainingFirstResponder(&frRow)) {
        auto responder = window()->firstResponder();
        if (!responder->resignFirstResponder()) {
            // Moved from visible_ to kept_, so that the full refresh does not pool the cell.
            // updateVisible puts it back when its row is wanted again.
            std::erase_if(visible_, [&](const auto& entry) { return entry.second == frCell; });
            kept_ = Kept{frRow, frCell};
        }
    } else if (auto w = window()) {
        // The responder sits in the table but in no cell, for example in a header view. It is
        // asked to resign, and the answer is not looked at.
        auto fr = std::dynamic_pointer_cast<View>(w->firstResponder());
        if (fr && fr->isDescendantOf(*this)) fr->resignFirstResponder();
    }

    for (auto& ip : std::vector<IndexPath>(selected_.begin(), selected_.end()))
        if (auto it = visible_.find(ip); it != visible_.end()) it->second->setSelected(false, false);
    selected_.clear();
    // Must come before the validity checks below, which compare index paths with the new counts.
    readCounts();
    if (kept_ && !isValid(kept_->indexPath)) {
        APPLOG_WARN("ui: the row {} holding the first responder is gone after a reload",
                    kept_->indexPath.description());
        auto cell = kept_->cell;
        kept_.reset();
        enqueue(cell, frRow, true);
    }
    needsFullRefresh_ = true;
    // Rows are measured again when shown; until then each keeps its last height, so rows above the view
    // do not fall back to the estimate and move the rows in view.
    std::erase_if(measuredHeights_, [&](const auto& m) { return !isValid(m.first); });
    remeasure_.clear();
    for (const auto& [ip, h] : measuredHeights_) remeasure_.insert(ip);
    setNeedsLayout();
}

void TableView::ensureCounts() {
    if (countsStale_) readCounts();
}

void TableView::readCounts() {
    // Cleared before the data source is asked, so that a call from there back into numberOfRows
    // answers from the old sections instead of starting a second read.
    countsStale_ = false;
    auto ds = dataSource();
    int count = ds ? clampCount(ds->numberOfSections(*this)) : 0;
    // Filled on the side and moved in at the end, so sections_ is never half read while the data
    // source runs. Section views are fetched before the geometry, because header and footer
    // heights depend on them.
    std::vector<Section> fresh(std::size_t(count), Section{});
    for (int s = 0; s < count; ++s) fresh[std::size_t(s)].rows = clampCount(ds->numberOfRows(*this, s));
    sections_ = std::move(fresh);
    fetchSectionViews();
    computeGeometry();
}

int TableView::numberOfSections() {
    ensureCounts();
    return int(sections_.size());
}

int TableView::numberOfRows(int section) {
    ensureCounts();
    if (section < 0 || section >= int(sections_.size())) return 0;
    return sections_[std::size_t(section)].rows;
}

bool TableView::isValid(const IndexPath& ip) {
    // May ask the data source, since numberOfRows reads stale counts first.
    return ip.section >= 0 && ip.row >= 0 && ip.row < numberOfRows(ip.section);
}

// --- Heights and geometry ---

void TableView::setRowHeight(double h) {
    rowHeight_ = h;
    // With stale counts nothing is computed here; reading the counts computes the geometry anyway.
    if (!countsStale_) computeGeometry();
}

void TableView::setEstimatedRowHeight(double h) {
    estimatedRowHeight_ = h;
    if (!countsStale_) computeGeometry();
}

namespace {
bool hasConstraintsInside(const View& v) {
    if (!v.constraints().empty()) return true;
    for (auto& s : v.subviews())
        if (hasConstraintsInside(*s)) return true;
    return false;
}
}  // namespace

// Collects a view for each header and footer: the delegate's own if it gives one, else a title
// view for a non-empty title from the data source. A section with neither gets no entry, which
// resolvedHeaderHeight treats as a case of its own. Geometry is left to the caller.
void TableView::fetchSectionViews() {
    measuredHeaders_.clear();
    auto ds = dataSource();
    auto d = delegate();
    std::map<int, std::shared_ptr<View>> headers, footers;
    for (int s = 0; s < int(sections_.size()); ++s) {
        for (bool footer : {false, true}) {
            std::shared_ptr<View> v = d ? (footer ? d->viewForFooter(*this, s) : d->viewForHeader(*this, s)) : nullptr;
            if (!v && ds) {
                auto title = footer ? ds->titleForFooter(*this, s) : ds->titleForHeader(*this, s);
                if (title && !title->empty()) v = make<SectionTitleView>(*title);
            }
            if (v) (footer ? footers : headers)[s] = v;
        }
    }
    // Views the delegate did not hand out again leave the table.
    for (auto* pair : {&headerViews_, &footerViews_}) {
        const auto& next = pair == &headerViews_ ? headers : footers;
        for (auto& [s, v] : *pair) {
            bool reused = false;
            // Compared by identity and not by section, so a header view that moves from section 1
            // to section 2 stays in the table.
            for (auto& [t, w] : next) reused = reused || w == v;
            if (!reused && v->superview().get() == this) v->removeFromSuperview();
        }
    }
    headerViews_ = std::move(headers);
    footerViews_ = std::move(footers);
}

// A height of zero or more from the delegate wins, then the table's row height. A negative
// delegate answer makes the row automatic even when the table has a fixed height: with -1 from the
// delegate and a row height of 60, the 60 is passed over and the row gets its measured height,
// else the estimate, else 44.
double TableView::resolvedRowHeight(const IndexPath& ip) {
    std::optional<double> asked;
    if (auto d = delegate()) asked = d->heightForRow(*this, ip);
    if (asked && *asked >= 0) return *asked;
    if (!asked && rowHeight_ >= 0) return rowHeight_;
    if (auto it = measuredHeights_.find(ip); it != measuredHeights_.end()) return it->second;
    if (estimatedRowHeight_ > 0) return estimatedRowHeight_;
    return kDefaultRowHeight;
}

bool TableView::isAutomaticRow(const IndexPath& ip) {
    std::optional<double> asked;
    if (auto d = delegate()) asked = d->heightForRow(*this, ip);
    // Has to make the same choice as resolvedRowHeight; otherwise fixed rows would be measured or
    // automatic ones left at their estimate.
    return asked ? *asked < 0 : rowHeight_ < 0;
}

// Measures an automatic row once, and again after it was put in remeasure_. True means its height
// differs from the one it is placed with, so the caller has to run computeGeometry. The new height
// is only stored here; positions do not move yet.
bool TableView::measureRow(TableViewCell& cell, const IndexPath& ip) {
    if ((measuredHeights_.count(ip) && !remeasure_.count(ip)) || !isAutomaticRow(ip)) return false;
    remeasure_.erase(ip);
    // Against the height the rows are placed with now (a dropped measurement may still be in use).
    double before = rectForRow(ip).height();
    double h = resolvedRowHeight(ip);
    // A cell without constraints has nothing to measure by: it keeps the estimate.
    if (hasConstraintsInside(cell)) {
        cell.layoutIfNeeded();
        // The width is required and the height of 0 is passed at the fitting level, so the
        // constraints decide how tall the cell is at the table's width.
        h = cell.systemLayoutSizeFitting({bounds().width(), 0}, layout_priority::required,
                                         layout_priority::fittingSizeLevel)
                .height;
    }
    // Stored even when nothing could be measured, so the row is not tried again in every round of
    // updateVisible.
    measuredHeights_[ip] = h;
    return h != before;
}

// Asks the delegate, then the table's fixed height, then the section's view. Unlike for rows, a
// negative delegate answer falls through to the fixed height. Without a view a plain table leaves
// no room and a grouped one a gap of 18; a title view takes 28 or 38, and another view its fitted
// height or that of its frame.
double TableView::resolvedHeaderHeight(int s, bool footer) {
    if (auto d = delegate())
        if (auto h = footer ? d->heightForFooter(*this, s) : d->heightForHeader(*this, s); h && *h >= 0) return *h;
    double fixed = footer ? sectionFooterHeight_ : sectionHeaderHeight_;
    if (fixed >= 0) return fixed;
    const auto& views = footer ? footerViews_ : headerViews_;
    bool grouped = style_ != TableViewStyle::plain;
    if (auto it = views.find(s); it != views.end()) {
        if (dynamic_cast<SectionTitleView*>(it->second.get())) return grouped ? kGroupedTitleHeight : kPlainTitleHeight;
        // A view laid out by constraints is as tall as they make it at the table's width.
        if (hasConstraintsInside(*it->second)) {
            double width = bounds().width();
            auto& m = measuredHeaders_[{footer, s}];
            // computeGeometry asks for this height each time it runs, so the result is kept until
            // the view or the table's width changes.
            if (m.view != it->second.get() || m.width != width) {
                m = {it->second.get(), width,
                     it->second
                         ->systemLayoutSizeFitting({width, 0}, layout_priority::required,
                                                   layout_priority::fittingSizeLevel)
                         .height};
            }
            return m.height;
        }
        double h = it->second->frame().height();
        return h > 0 ? h : (grouped ? kGroupedTitleHeight : kPlainTitleHeight);
    }
    return grouped ? kGroupedGap : 0;
}

// Stacks everything from the top down. With a table header of 50, a section header of 28 and two
// rows of 44, the rows start at 78 and 122 and the section footer at 166. It needs current counts
// and section views, and shows no cells itself: callers follow it with updateVisible or a layout.
void TableView::computeGeometry() {
    double y = tableHeaderView_ ? tableHeaderView_->frame().height() : 0;
    for (int s = 0; s < int(sections_.size()); ++s) {
        auto& sec = sections_[std::size_t(s)];
        sec.y = y;
        sec.headerHeight = resolvedHeaderHeight(s, false);
        y += sec.headerHeight;
        sec.rowY.resize(std::size_t(sec.rows));
        sec.rowHeights.resize(std::size_t(sec.rows));
        for (int r = 0; r < sec.rows; ++r) {
            // Heights below zero would break the ascending order of rowY, which the binary
            // searches in indexPathForRowAt and rowsInWindow need.
            double h = std::max(0.0, resolvedRowHeight({s, r}));
            sec.rowY[std::size_t(r)] = y;
            sec.rowHeights[std::size_t(r)] = h;
            y += h;
        }
        sec.footerHeight = resolvedHeaderHeight(s, true);
        y += sec.footerHeight;
    }
    contentHeight_ = y + (tableFooterView_ ? tableFooterView_->frame().height() : 0);
    // Changing the content size can move the window. The flag makes contentWindowDidChange ignore
    // that, so no cells are shown in the middle of this computation.
    inGeometry_ = true;
    setContentSize({bounds().width(), contentHeight_});
    inGeometry_ = false;
    placeTableHeaderAndFooter();
}

Rect TableView::rectForRow(const IndexPath& ip) {
    if (!isValid(ip)) return {};
    const auto& sec = sections_[std::size_t(ip.section)];
    return {0, sec.rowY[std::size_t(ip.row)], bounds().width(), sec.rowHeights[std::size_t(ip.row)]};
}

Rect TableView::rectForHeader(int s) {
    if (s < 0 || s >= numberOfSections()) return {};
    const auto& sec = sections_[std::size_t(s)];
    return {0, sec.y, bounds().width(), sec.headerHeight};
}

Rect TableView::rectForFooter(int s) {
    if (s < 0 || s >= numberOfSections()) return {};
    const auto& sec = sections_[std::size_t(s)];
    // Without rows the footer follows directly on the header, and back() must not be called on the
    // empty vectors.
    double rowsEnd = sec.rows ? sec.rowY.back() + sec.rowHeights.back() : sec.y + sec.headerHeight;
    return {0, rowsEnd, bounds().width(), sec.footerHeight};
}

Rect TableView::rectForSection(int s) {
    if (s < 0 || s >= numberOfSections()) return {};
    Rect h = rectForHeader(s), f = rectForFooter(s);
    return {0, h.y(), bounds().width(), f.maxY() - h.y()};
}

std::optional<IndexPath> TableView::indexPathForRowAt(Point p) {
    ensureCounts();
    for (int s = 0; s < int(sections_.size()); ++s) {
        const auto& sec = sections_[std::size_t(s)];
        // Finds the first row starting below the point and steps back one. With rows at 78 and
        // 122, a y of 122 gives the second row and 121 the first. The height test then rejects
        // points below the last row, such as those in a footer, and the search goes on with the
        // next section.
        auto it = std::upper_bound(sec.rowY.begin(), sec.rowY.end(), p.y);
        if (it == sec.rowY.begin()) continue;
        int r = int(it - sec.rowY.begin()) - 1;
        if (p.y < sec.rowY[std::size_t(r)] + sec.rowHeights[std::size_t(r)] && p.x >= 0 && p.x < bounds().width())
            return IndexPath{s, r};
    }
    return std::nullopt;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) {
    for (auto& [ip, c] : visible_)
        if (c.get() == &cell) return ip;
    // The cell kept for the first responder has an index path too, though its row is off screen.
    if (kept_ && kept_->cell.get() == &cell) return kept_->indexPath;
    return std::nullopt;
}

void TableView::placeTableHeaderAndFooter() {
    double w = bounds().width();
    if (tableHeaderView_) {
        tableHeaderView_->setFrame({0, 0, w, tableHeaderView_->frame().height()});
        if (tableHeaderView_->superview().get() != this) addSubview(tableHeaderView_);
    }
    if (tableFooterView_) {
        double h = tableFooterView_->frame().height();
        // Counts back from the end of the content, so contentHeight_ must already include this
        // footer, as computeGeometry sees to.
        tableFooterView_->setFrame({0, contentHeight_ - h, w, h});
        if (tableFooterView_->superview().get() != this) addSubview(tableFooterView_);
    }
}

void TableView::setTableHeaderView(std::shared_ptr<View> view) {
    // Setting the same view again skips the removal but still recomputes the geometry. That is how
    // a header whose frame height has changed moves the rows below it.
    if (tableHeaderView_ && tableHeaderView_ != view && tableHeaderView_->superview().get() == this)
        tableHeaderView_->removeFromSuperview();
    tableHeaderView_ = std::move(view);
    if (!countsStale_) computeGeometry();
    // Repeated for the case of stale counts, where computeGeometry was not run; the header then
    // shows before the first read.
    placeTableHeaderAndFooter();
    if (!countsStale_) updateVisible();
}

void TableView::setTableFooterView(std::shared_ptr<View> view) {
    if (tableFooterView_ && tableFooterView_ != view && tableFooterView_->superview().get() == this)
        tableFooterView_->removeFromSuperview();
    tableFooterView_ = std::move(view);
    if (!countsStale_) computeGeometry();
    placeTableHeaderAndFooter();
    if (!countsStale_) updateVisible();
}

Color TableView::separatorColor() const { return separatorColor_.value_or(Color::separator()); }

// --- The visible window ---

std::vector<IndexPath> TableView::rowsInWindow() {
    std::vector<IndexPath> out;
    Rect win = visibleContentRect();
    if (win.isEmpty() || !dataSource()) return out;
    for (int s = 0; s < int(sections_.size()); ++s) {
        const auto& sec = sections_[std::size_t(s)];
        if (sec.rows == 0) continue;
        double top = sec.rowY.front(), bottom = sec.rowY.back() + sec.rowHeights.back();
        if (bottom <= win.minY() || top >= win.maxY()) continue;
        // Steps back to the last row starting at or above the window's top. With rows at 0, 44 and
        // 88 and a window from 50 to 120, that is the row at 44, and the loop goes on through the
        // one at 88.
        auto it = std::upper_bound(sec.rowY.begin(), sec.rowY.end(), win.minY());
        int r = it == sec.rowY.begin() ? 0 : int(it - sec.rowY.begin()) - 1;
        for (; r < sec.rows && sec.rowY[std::size_t(r)] < win.maxY(); ++r) {
            double y = sec.rowY[std::size_t(r)], h = sec.rowHeights[std::size_t(r)];
            // Rows of no height are never wanted, so no cell is requested for them.
            if (h > 0 && y + h > win.minY()) out.push_back({s, r});
        }
    }
    return out;
}

// Sets `where` only when it returns a cell. Null also covers a first responder in a header or
// elsewhere in the table outside its cells.
std::shared_ptr<TableViewCell> TableView::cellContainingFirstResponder(IndexPath* where) {
    auto w = window();
    if (!w) return nullptr;
    auto fr = std::dynamic_pointer_cast<View>(w->firstResponder());
    if (!fr || !fr->isDescendantOf(*this)) return nullptr;
    for (auto& [ip, cell] : visible_)
        if (fr->isDescendantOf(*cell)) {
            *where = ip;
            return cell;
        }
    if (kept_ && fr->isDescendantOf(*kept_->cell)) {
        *where = kept_->indexPath;
        return kept_->cell;
    }
    return nullptr;
}

std::shared_ptr<TableViewCell> TableView::requestCell(const IndexPath& ip) {
    auto ds = dataSource();
    std::shared_ptr<TableViewCell> cell = ds ? ds->cellForRow(*this, ip) : nullptr;
    bool shownElsewhere = false;
    if (cell) {
        // A cell is one view with one frame, so it can stand for only one row. Taking it a second
        // time would pull it away from the row that shows it.
        for (auto& [other, c] : visible_) shownElsewhere = shownElsewhere || c == cell;
        if (kept_ && kept_->cell == cell) shownElsewhere = true;
    }
    if (!cell || shownElsewhere) {
        APPLOG_ERROR("ui: the data source gave {} for row {}; a plain cell is shown",
                     cell ? "a cell already shown in another row" : "no cell", ip.description());
        return make<TableViewCell>();
    }
    // A cell handed out again while it waited for reuse leaves the pool.
    if (auto it = pool_.find(cell->reuseIdentifier()); it != pool_.end()) std::erase(it->second, cell);
    return cell;
}

// Places the cell and brings its selection and editing state in line with the table, since a
// reused cell may carry those of another row. The delegate comes last, so what it sets is not
// overwritten here, and after the entry in visible_, so that indexPathForCell already finds the
// cell.
void TableView::showCell(const std::shared_ptr<TableViewCell>& cell, const IndexPath& ip) {
    if (cell->superview().get() != this) addSubview(cell);
    cell->setFrame(rectForRow(ip));
    bool selected = selected_.count(ip) != 0;
    if (cell->isSelected() != selected) cell->setSelected(selected, false);
    bool deleteControl = false, reorderControl = false;
    if (editing_) {
        deleteControl = editingStyleForRow(ip) == EditingStyle::deletion;
        reorderControl = canMoveRow(ip);
    }
    cell->setEditingControls(deleteControl, reorderControl);
    if (cell->isEditing() != editing_) cell->setEditing(editing_, false);
    visible_[ip] = cell;
    if (auto d = delegate()) d->willDisplayCell(*this, *cell, ip);
}

void TableView::updateVisible() {
    // Calls that come back in from the data source, the delegate or scrolling return at once; the
    // round under way picks up what they changed through the flags.
    if (refreshing_) return;
    auto keep = self();
    refreshing_ = true;
    int reloads = 0;
    // Rounds: the data source may reload while asked, and measured rows move the rows below them.
    for (int round = 0; round < 64; ++round) {
        ensureCounts();
        if (needsFullRefresh_) {
            needsFullRefresh_ = false;
            // Back to the pool last row first: the rows are asked for from the top and the pool hands
            // out its last cell first, so every row still in the window gets its own cell back (its
            // views keep their place, and a tap made on them just before the reload reaches its row).
            auto old = std::exchange(visible_, {});
            // Everything goes back to the pool first, so the requests further down fill the cells
            // with new data.
            for (auto it = old.rbegin(); it != old.rend(); ++it) enqueue(it->second, it->first, true);
        }
        auto wanted = rowsInWindow();
        std::set<IndexPath> wantedSet(wanted.begin(), wanted.end());
        // Collected first, because erasing from visible_ inside the loop over it would invalidate
        // the iterator.
        std::vector<std::pair<IndexPath, std::shared_ptr<TableViewCell>>> leaving;
        for (auto& [ip, cell] : visible_)
            if (!wantedSet.count(ip)) leaving.emplace_back(ip, cell);
        IndexPath frRow;
        auto frCell = cellContainingFirstResponder(&frRow);
        for (auto& [ip, cell] : leaving) {
            visible_.erase(ip);
            if (cell == frCell) {
                // The first responder keeps its cell (and the keyboard) while its row is off screen.
                if (auto d = delegate()) d->didEndDisplayingCell(*this, *cell, ip);
                kept_ = Kept{ip, cell};
            } else {
                enqueue(cell, ip, true);
            }
        }
        bool moved = false;
        for (auto& ip : wanted) {
            if (needsFullRefresh_ || countsStale_) break;  // the data source reloaded while asked
            if (visible_.count(ip)) continue;
            std::shared_ptr<TableViewCell> cell;
            // The kept cell returns to its row without a request to the data source and without
            // prepareForReuse, so the text being typed and the first responder survive.
            if (kept_ && kept_->indexPath == ip) {
                cell = kept_->cell;
                kept_.reset();
            } else {
                cell = requestCell(ip);
            }
            showCell(cell, ip);
        }
        // Newly shown rows, and rows whose measurement was dropped, are measured now.
        for (auto& [ip, cell] :
             std::vector<std::pair<IndexPath, std::shared_ptr<TableViewCell>>>(visible_.begin(), visible_.end()))
            if (!needsFullRefresh_ && !countsStale_ && measureRow(*cell, ip)) moved = true;
        if (needsFullRefresh_ || countsStale_) {
            // Starts over up to three times; the fourth reload ends the loop. The flags stay set,
            // so the next pass takes the reload up again.
            if (++reloads < 4) continue;
            APPLOG_ERROR("ui: the table keeps reloading while it shows its rows");
            break;
        }
        if (!moved) break;
        // Shorter rows make room for more. Three rows estimated at 100 fill a window of 300;
        // measured at 50 they end at 150, and the next round asks for two more. The rounds end
        // once no measured height changes.
        computeGeometry();
    }
    // Cells shown in earlier rounds still have the frames of that time, so all of them are placed
    // by the final geometry.
    for (auto& [ip, cell] : visible_) cell->setFrame(rectForRow(ip));
    if (kept_) kept_->cell->setFrame(rectForRow(kept_->indexPath));
    layoutHeaderFooterViews();
    refreshing_ = false;
}

void TableView::ensureVisible() {
    ensureCounts();
    updateVisible();
}

void TableView::layoutHeaderFooterViews() {
    Rect win = visibleContentRect();
    for (bool footer : {false, true}) {
        for (auto& [s, v] : footer ? footerViews_ : headerViews_) {
            Rect r = footer ? rectForFooter(s) : rectForHeader(s);
            // Section views are subviews only while they meet the window; one of no height is
            // taken out as well. The maps keep holding them for when they scroll back.
            if (r.height() > 0 && r.intersects(win)) {
                v->setFrame(r);
                if (v->superview().get() != this) addSubview(v);
            } else if (v->superview().get() == this) {
                v->removeFromSuperview();
            }
        }
    }
}

void TableView::clearSectionViews() {
    for (auto* views : {&headerViews_, &footerViews_}) {
        for (auto& [s, v] : *views)
            if (v->superview().get() == this) v->removeFromSuperview();
        views->clear();
    }
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
    // Brings counts and cells up to date first, so the answer also covers a reload still waiting
    // for layout.
    ensureVisible();
    std::vector<IndexPath> out;
    for (auto& [ip, cell] : visible_) out.push_back(ip);
    return out;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() {
    ensureVisible();
    std::vector<std::shared_ptr<TableViewCell>> out;
    for (auto& [ip, cell] : visible_) out.push_back(cell);
    return out;
}

// Null for a row outside the window, even when its cell is kept for the first responder.
std::shared_ptr<TableViewCell> TableView::cellForRow(const IndexPath& ip) {
    ensureVisible();
    auto it = visible_.find(ip);
    return it == visible_.end() ? nullptr : it->second;
}

std::shared_ptr<View> TableView::headerView(int section) {
    ensureVisible();
    // Unlike cellForRow, this also gives the view of a section that is scrolled out of sight.
    auto it = headerViews_.find(section);
    return it == headerViews_.end() ? nullptr : it->second;
}

std::shared_ptr<View> TableView::footerView(int section) {
    ensureVisible();
    auto it = footerViews_.find(section);
    return it == footerViews_.end() ? nullptr : it->second;
}

void TableView::scrollToRow(const IndexPath& ip, TableScrollPosition position, bool animated) {
    if (!isValid(ip)) {
        APPLOG_ERROR("ui: cannot scroll to row {}: the table has no such row", ip.description());
        return;
    }
    // Rows measured on the way in move the ones below them: aim again until the row stays put.
    for (int attempt = 0; attempt < 8; ++attempt) {
        Rect r = rectForRow(ip);
        Rect b = bounds();
        EdgeInsets in = adjustedContentInset();
        Point o = b.origin;
        switch (position) {
            case TableScrollPosition::top: o.y = r.minY() - in.top; break;
            case TableScrollPosition::middle: o.y = r.midY() - b.height() / 2; break;
            case TableScrollPosition::bottom: o.y = r.maxY() - b.height() + in.bottom; break;
            case TableScrollPosition::none:
                // Scrolls just far enough. In a view 400 high at offset 0 without insets, a row
                // from 430 to 474 gives 74. The top is tested last and wins for a row taller than
                // the view: one from 500 to 1000 first gives 600, then 500.
                if (r.maxY() > b.maxY() - in.bottom) o.y = r.maxY() - b.height() + in.bottom;
                if (r.minY() < o.y + in.top) o.y = r.minY() - in.top;
                break;
        }
        setContentOffset(clampedOffset(o), animated);
        // An animated scroll aims only once. Otherwise it ends when showing the rows there has
        // left the target's rectangle unchanged, or after eight tries.
        if (animated || rectForRow(ip) == r) break;
    }
}

void TableView::contentWindowDidChange() {
    if (inGeometry_) return;
    // With stale counts the positions are out of date, so this waits for layout instead of reading
    // the data source during a scroll.
    if (countsStale_)
        setNeedsLayout();
    else
        updateVisible();
}

void TableView::setFrame(const Rect& frame) {
    double oldWidth = this->frame().width();
    ScrollView::setFrame(frame);
    if (oldWidth != frame.width()) {
        // Heights measured at the old width no longer hold.
        if (!measuredHeights_.empty() || !measuredHeaders_.empty()) {
            measuredHeights_.clear();
            remeasure_.clear();
            if (!countsStale_) computeGeometry();
        }
        // Needed on every change of width, even with nothing measured, since the content is as
        // wide as the table.
        inGeometry_ = true;
        setContentSize({frame.width(), contentHeight_});
        inGeometry_ = false;
        placeTableHeaderAndFooter();
    }
}

void TableView::layoutSubviews() {
    ScrollView::layoutSubviews();
    if (backgroundView_) {
        // The origin of the bounds is the scroll offset, so the background stays in place while
        // the rows move. Index 0 puts it behind them.
        backgroundView_->setFrame(bounds());
        if (backgroundView_->superview().get() != this) insertSubview(backgroundView_, 0);
    }
    ensureVisible();
}

// --- Selection ---

void TableView::selectRow(const std::optional<IndexPath>& ip, bool animated, TableScrollPosition position) {
    // No index path clears the whole selection; with single selection the other rows are
    // deselected first. The loop runs over a copy because deselectRow erases from selected_.
    if (!ip || !allowsMultipleSelection_) {
        for (auto& other : std::vector<IndexPath>(selected_.begin(), selected_.end()))
            if (!ip || other != *ip) deselectRow(other, animated);
    }
    if (!ip) return;
    if (!isValid(*ip)) {
        APPLOG_ERROR("ui: cannot select row {}: the table has no such row", ip->description());
        return;
    }
    // Recorded for rows off screen too; showCell applies it when such a row appears.
    selected_.insert(*ip);
    if (auto it = visible_.find(*ip); it != visible_.end() && !it->second->isSelected())
        it->second->setSelected(true, animated);
    if (position != TableScrollPosition::none) scrollToRow(*ip, position, animated);
}

void TableView::deselectRow(const IndexPath& ip, bool animated) {
    selected_.erase(ip);
    if (auto it = visible_.find(ip); it != visible_.end() && it->second->isSelected())
        it->second->setSelected(false, animated);
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
    if (selected_.empty()) return std::nullopt;
    return *selected_.begin();
}

// --- Editing ---

void TableView::setEditing(bool editing, bool animated) {
    auto keep = self();
    // Set before any callback, so that cells shown in the meantime already get the new state from
    // showCell.
    editing_ = editing;
    hideSwipesExcept(nullptr);
    ensureCounts();
    auto apply = [&](const IndexPath& ip, const std::shared_ptr<TableViewCell>& cell) {
        bool deleteControl = editing && editingStyleForRow(ip) == EditingStyle::deletion;
        bool reorderControl = editing && canMoveRow(ip);
        cell->setEditingControls(deleteControl, reorderControl);
        cell->setEditing(editing, animated);
    };
    // Runs over a copy, as the questions to data source and delegate may change visible_.
    for (auto& [ip, cell] : std::map<IndexPath, std::shared_ptr<TableViewCell>>(visible_)) apply(ip, cell);
    if (kept_) apply(kept_->indexPath, kept_->cell);
}

EditingStyle TableView::editingStyleForRow(const IndexPath& ip) {
    auto ds = dataSource();
    // The data source's refusal outranks the delegate. Where editing is allowed and there is no
    // delegate, the row offers deletion.
    if (!ds || !isValid(ip) || !ds->canEditRow(*this, ip)) return EditingStyle::none;
    auto d = delegate();
    return d ? d->editingStyleForRow(*this, ip) : EditingStyle::deletion;
}

bool TableView::canMoveRow(const IndexPath& ip) {
    auto ds = dataSource();
    // A row that cannot be edited cannot be moved either, whatever canMoveRow would answer.
    return ds && isValid(ip) && ds->canEditRow(*this, ip) && ds->canMoveRow(*this, ip);
}

}  // namespace plat::ui
