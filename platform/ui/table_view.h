#pragma once
// Table views: sections of rows from a data source, a delegate for heights, header and footer views,
// selection, editing and context menus. Only the rows in the visible window have cells; cells that
// leave it wait for reuse under their reuse identifier. Row and section updates are checked against the
// data source's new counts; a mismatch is logged and answered with a full reload.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/cell_registry.h"
#include "platform/ui/index_path.h"
#include "platform/ui/scroll_view.h"

namespace plat::ui {

class TableView;
class TableViewCell;
class ContextMenuConfiguration;
class PreviewCommitAnimator;
struct ShownContextMenu;

enum class TableViewStyle { plain, grouped, insetGrouped };
enum class TableScrollPosition { none, top, middle, bottom };
enum class RowAnimation { fade, right, left, top, bottom, none, middle, automatic };
enum class EditingStyle { none, deletion, insertion };
enum class SeparatorStyle { none, singleLine };

// Every member but the row count and the cell has a default.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSections(TableView&) { return 1; }
    virtual int numberOfRows(TableView&, int section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRow(TableView&, const IndexPath&) = 0;
    virtual std::optional<std::string> titleForHeader(TableView&, int section) { return std::nullopt; }
    virtual std::optional<std::string> titleForFooter(TableView&, int section) { return std::nullopt; }
    // Rows are not editable unless the data source says so.
    virtual bool canEditRow(TableView&, const IndexPath&) { return false; }
    virtual void commitEditing(TableView&, EditingStyle, const IndexPath&) {}
    virtual bool canMoveRow(TableView&, const IndexPath&) { return false; }
    // The row has already moved on screen; the data source updates its model.
    virtual void moveRow(TableView&, const IndexPath& from, const IndexPath& to) {}
};

class TableViewDelegate : public ScrollViewDelegate {
public:
    // None (or the automatic dimension) takes the table's row, header or footer height.
    virtual std::optional<double> heightForRow(TableView&, const IndexPath&) { return std::nullopt; }
    virtual std::optional<double> heightForHeader(TableView&, int section) { return std::nullopt; }
    virtual std::optional<double> heightForFooter(TableView&, int section) { return std::nullopt; }
    // None: a title view when the data source gives a title, else nothing.
    virtual std::shared_ptr<View> viewForHeader(TableView&, int section) { return nullptr; }
    virtual std::shared_ptr<View> viewForFooter(TableView&, int section) { return nullptr; }
    virtual void willDisplayCell(TableView&, TableViewCell&, const IndexPath&) {}
    virtual void didEndDisplayingCell(TableView&, TableViewCell&, const IndexPath&) {}
    virtual void didSelectRow(TableView&, const IndexPath&) {}
    virtual void didDeselectRow(TableView&, const IndexPath&) {}
    virtual EditingStyle editingStyleForRow(TableView&, const IndexPath&) { return EditingStyle::deletion; }
    virtual bool shouldIndentWhileEditing(TableView&, const IndexPath&) { return true; }
    // None: no context menu for the row. `point` is in table coordinates.
    virtual std::shared_ptr<ContextMenuConfiguration> contextMenuConfiguration(TableView&, const IndexPath&,
                                                                               Point point) {
        return nullptr;
    }
    // The user tapped the preview of the open menu.
    virtual void willPerformPreviewAction(TableView&, ContextMenuConfiguration&, PreviewCommitAnimator&) {}
};

class TableView : public ScrollView {
public:
    static constexpr double kAutomaticDimension = -1;

    explicit TableView(const Rect& frame = {}, TableViewStyle style = TableViewStyle::plain);
    ~TableView() override;

    TableViewStyle style() const { return style_; }
    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    // Held weakly.
    void setDataSource(const std::shared_ptr<TableViewDataSource>& dataSource);
    std::shared_ptr<TableViewDelegate> delegate() const { return delegate_.lock(); }
    // Held weakly; also the scroll delegate.
    void setDelegate(const std::shared_ptr<TableViewDelegate>& delegate);

    // --- Cells and reuse ---
    void registerCellClass(const CellClass& cellClass, const std::string& reuseIdentifier);
    template <class T>
    void registerCellClass(const std::string& reuseIdentifier) {
        registerCellClass(CellClass::of<T>(reuseIdentifier), reuseIdentifier);
    }
    // A waiting cell of that identifier (after its prepareForReuse), or none.
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& reuseIdentifier);
    // A waiting cell, else a new one of the class registered for the identifier (an unregistered
    // identifier is logged and gets a plain cell).
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& reuseIdentifier, const IndexPath&);
    std::size_t reusableCellCount(const std::string& reuseIdentifier) const;

    // --- Data ---
    // Reads the counts again; the visible cells are asked for anew at the next layout or look-up. The
    // first responder inside the table is asked to resign first; when it refuses, its row keeps its cell.
    void reloadData();
    int numberOfSections();
    // 0 for a section out of range.
    int numberOfRows(int section);
    bool isValid(const IndexPath& indexPath);

    // --- Heights and geometry (content coordinates) ---
    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double h);
    void setEstimatedRowHeight(double h);
    // The zero rectangle for a row that does not exist.
    Rect rectForRow(const IndexPath& indexPath);
    Rect rectForSection(int section);
    Rect rectForHeader(int section);
    Rect rectForFooter(int section);
    std::optional<IndexPath> indexPathForRowAt(Point contentPoint);
    // The row of a visible cell (or of the cell kept for the first responder).
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell);

    // --- The visible window ---
    std::vector<IndexPath> indexPathsForVisibleRows();
    std::vector<std::shared_ptr<TableViewCell>> visibleCells();
    // The cell shown for the row, or none when the row is off screen or does not exist.
    std::shared_ptr<TableViewCell> cellForRow(const IndexPath& indexPath);
    std::shared_ptr<View> headerView(int section);
    std::shared_ptr<View> footerView(int section);
    // Moves the window so that the row is at the position (none: the smallest move). A row that does not
    // exist is logged and ignored.
    void scrollToRow(const IndexPath& indexPath, TableScrollPosition position, bool animated);

    // --- Updates ---
    // Deletions and insertions made inside `updates` are checked together when it ends; deletions name
    // rows before the update, insertions rows after it. The completion runs at the next turn of the loop
    // with whether the update was consistent.
    bool performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion = {});
    // Outside a batch each call is its own update. False when the counts disagree (then the table
    // reloads in full).
    bool deleteRows(const std::vector<IndexPath>& indexPaths, RowAnimation animation);
    bool insertRows(const std::vector<IndexPath>& indexPaths, RowAnimation animation);
    // The rows' cells are asked for again.
    bool reloadRows(const std::vector<IndexPath>& indexPaths, RowAnimation animation);
    // The last inconsistent update, for logs and tests; cleared by the next consistent one.
    const std::optional<std::string>& lastUpdateError() const { return lastUpdateError_; }

    // --- Selection ---
    void setAllowsSelection(bool on) { allowsSelection_ = on; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool on) { allowsMultipleSelection_ = on; }
    void setAllowsSelectionDuringEditing(bool on) { allowsSelectionDuringEditing_ = on; }
    // Selection by code tells the delegate nothing; none deselects every row.
    void selectRow(const std::optional<IndexPath>& indexPath, bool animated, TableScrollPosition position);
    void deselectRow(const IndexPath& indexPath, bool animated);
    std::optional<IndexPath> indexPathForSelectedRow() const;
    std::vector<IndexPath> indexPathsForSelectedRows() const { return {selected_.begin(), selected_.end()}; }

    // --- Editing ---
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated);
    // What the data source and delegate answer for the row (none when it cannot be edited).
    EditingStyle editingStyleForRow(const IndexPath& indexPath);
    bool canMoveRow(const IndexPath& indexPath);

    // --- Headers, footers and look ---
    const std::shared_ptr<View>& tableHeaderView() const { return tableHeaderView_; }
    // The view keeps its height and takes the table's width.
    void setTableHeaderView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& tableFooterView() const { return tableFooterView_; }
    void setTableFooterView(std::shared_ptr<View> view);
    void setBackgroundView(std::shared_ptr<View> view) { backgroundView_ = std::move(view); }
    SeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(SeparatorStyle style) { separatorStyle_ = style; }
    // The system separator colour until set.
    Color separatorColor() const;
    void setSeparatorColor(std::optional<Color> color) { separatorColor_ = std::move(color); }
    EdgeInsets separatorInset() const { return separatorInset_; }
    void setSeparatorInset(const EdgeInsets& inset) { separatorInset_ = inset; }
    void setCellLayoutMarginsFollowReadableWidth(bool on) { followReadableWidth_ = on; }

    // The context menu a long press opened, while it is open.
    const std::shared_ptr<ShownContextMenu>& shownContextMenu() const { return contextMenu_; }

    void layoutSubviews() override;
    void setFrame(const Rect& frame) override;
    // A table that leaves its window closes its context menu.
    void didMoveToWindow() override;
    const char* className() const override { return "TableView"; }

protected:
    void contentWindowDidChange() override;

private:
    friend class Host;
    friend class TableViewCell;

    // --- What a user does (the host drives these; a tap on a cell reaches userSelectRow too) ---
    // A tap on the row: highlight, select and tell the delegate. False when selection is off.
    bool userSelectRow(const IndexPath& indexPath);
    // A long press: asks the delegate for a configuration and shows its menu and preview. False when
    // there is none.
    bool userOpenContextMenu(const IndexPath& indexPath);
    // Chooses an enabled action of the open menu by identifier, else by title; the menu closes first.
    bool userChooseMenuAction(const std::string& identifierOrTitle);
    // Taps the preview of the open menu (the delegate's will-perform-preview runs) and closes the menu.
    bool userTapMenuPreview();
    // Closes the open menu without choosing.
    bool userDismissContextMenu();
    // Chooses one of the preview's own actions by title; the menu closes before it runs.
    bool userChoosePreviewAction(const std::string& title);
    // A swipe that deletes: only outside editing mode, for a row whose editing style is deletion.
    bool userSwipeToDelete(const IndexPath& indexPath);
    // Drags a row with its reorder control to `to` (its place once moved). Only in editing mode, for a
    // row that can move, to a place that exists.
    bool userMoveRow(const IndexPath& from, const IndexPath& to);

    struct Section {
        int rows = 0;
        double y = 0, headerHeight = 0, footerHeight = 0;
        std::vector<double> rowY, rowHeights;
    };
    struct Update {
        std::vector<IndexPath> deletes, inserts, reloads;
    };
    struct Kept {
        IndexPath indexPath;
        std::shared_ptr<TableViewCell> cell;
    };

    void ensureCounts();
    void readCounts();
    void fetchSectionViews();
    void computeGeometry();
    double resolvedRowHeight(const IndexPath& ip);
    bool isAutomaticRow(const IndexPath& ip);
    // Measures the cell shown for an automatic row once; true when that changed the row's height.
    bool measureRow(TableViewCell& cell, const IndexPath& ip);
    double resolvedHeaderHeight(int section, bool footer);
    void updateVisible();
    void ensureVisible();
    std::vector<IndexPath> rowsInWindow();
    void enqueue(const std::shared_ptr<TableViewCell>& cell, const IndexPath& ip, bool tellDelegate);
    std::shared_ptr<TableViewCell> requestCell(const IndexPath& ip);
    void showCell(const std::shared_ptr<TableViewCell>& cell, const IndexPath& ip);
    void layoutHeaderFooterViews();
    void clearSectionViews();
    void placeTableHeaderAndFooter();
    bool applyUpdate(const Update& update);
    void remap(const std::function<std::optional<IndexPath>(const IndexPath&)>& map);
    std::shared_ptr<TableViewCell> cellContainingFirstResponder(IndexPath* where);
    void hideSwipesExcept(const TableViewCell* keep);
    void closeContextMenu();
    std::shared_ptr<TableView> selfTable();

    TableViewStyle style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> delegate_;
    std::map<std::string, CellClass> registered_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> pool_;

    std::vector<Section> sections_;
    // Heights measured from the cells of automatic rows; rows not measured yet use the estimate.
    std::map<IndexPath, double> measuredHeights_;
    // Reloaded rows: measured again when shown, their last height in use until then.
    std::set<IndexPath> remeasure_;
    double contentHeight_ = 0;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    std::optional<Kept> kept_;  // the cell holding the first responder while its row is off screen
    std::map<int, std::shared_ptr<View>> headerViews_, footerViews_;
    // Heights of header and footer views laid out by constraints (by footer or not, and section), with
    // the view and the width they were measured for.
    struct MeasuredHeader {
        const View* view = nullptr;
        double width = 0, height = 0;
    };
    std::map<std::pair<bool, int>, MeasuredHeader> measuredHeaders_;
    bool countsStale_ = true;
    bool needsFullRefresh_ = false;
    bool refreshing_ = false;
    bool inGeometry_ = false;
    int batchDepth_ = 0;
    Update pending_;
    std::optional<std::string> lastUpdateError_;

    double rowHeight_ = kAutomaticDimension, estimatedRowHeight_ = kAutomaticDimension;
    double sectionHeaderHeight_ = kAutomaticDimension, sectionFooterHeight_ = kAutomaticDimension;

    std::set<IndexPath> selected_;
    bool allowsSelection_ = true, allowsMultipleSelection_ = false, allowsSelectionDuringEditing_ = false;
    bool editing_ = false;

    std::shared_ptr<View> tableHeaderView_, tableFooterView_, backgroundView_;
    SeparatorStyle separatorStyle_ = SeparatorStyle::singleLine;
    std::optional<Color> separatorColor_;
    EdgeInsets separatorInset_{0, 16, 0, 0};
    bool followReadableWidth_ = false;
    std::shared_ptr<ShownContextMenu> contextMenu_;
};

}  // namespace plat::ui
