// The host's gestures on tables, collections and context menus.
#include "platform/ui/collection_view.h"
#include "platform/ui/host.h"
#include "platform/ui/table_view.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/transitions.h"
#include "platform/ui/window.h"

namespace plat::ui {

namespace {
// Whether a touch at the view's centre reaches it (or one of its subviews), not something above it.
bool cellReachable(View& view) {
    // The touch point is the middle of the view: a cell of 320 by 44 is tried at (160, 22) of its
    // own bounds. A bar or sheet covering that point makes the answer false even if the cell's
    // edges show.
    auto window = view.window();
    if (!window || !view.isVisibleOnScreen()) return false;
    Rect b = view.bounds();
    auto hit = window->hitTest(view.convertPointTo({b.midX(), b.midY()}, nullptr));
    return hit && hit->isDescendantOf(view);
}

// A user reaches only rows of a table on screen; the row is scrolled into view first.
std::shared_ptr<TableViewCell> reachRow(const std::shared_ptr<TableView>& table, const IndexPath& row) {
    // Gate for the row gestures. Rows are also refused while a transition runs, as positions are
    // then still changing.
    if (!table || Application::shared().isIgnoringInteractionEvents() || !runningTransitions().empty() ||
        !table->isVisibleOnScreen())
        return nullptr;
    // The path is checked before scrolling, so a row that does not exist leaves the table where it
    // was.
    if (!table->isValid(row)) return nullptr;
    // Scrolling comes before the lookup because the cell and the hit test must reflect the row's
    // final place. The table stays scrolled even when the row then proves to be covered.
    table->scrollToRow(row, TableScrollPosition::none, false);
    auto cell = table->cellForRow(row);
    return cell && cellReachable(*cell) ? cell : nullptr;
}

// Either the title or the accessibility label matches, so a button showing only an icon can be
// named too. The first match wins.
std::shared_ptr<SwipeButton> visibleButton(TableViewCell& cell, const std::string& title) {
    for (auto& b : cell.visibleSwipeButtons())
        if (b->currentTitle() == title || b->accessibilityLabel() == title) return b;
    return nullptr;
}
}  // namespace

// reachRow is called for its checks and its scrolling; the selection itself is made by the table
// from the path.
bool Host::tapRow(const std::shared_ptr<TableView>& table, const IndexPath& row) {
    if (!reachRow(table, row)) return false;
    bool ok = table->userSelectRow(row);
    settle();
    return ok;
}

bool Host::longPressRow(const std::shared_ptr<TableView>& table, const IndexPath& row) {
    if (!reachRow(table, row)) return false;
    bool ok = table->userOpenContextMenu(row);
    settle();
    return ok;
}

bool Host::chooseMenuAction(const std::shared_ptr<TableView>& table, const std::string& identifierOrTitle) {
    // The menu methods take no row: the table knows its open menu and answers whether the call
    // applied.
    if (!table || app().isIgnoringInteractionEvents()) return false;
    bool ok = table->userChooseMenuAction(identifierOrTitle);
    settle();
    return ok;
}

bool Host::tapMenuPreview(const std::shared_ptr<TableView>& table) {
    if (!table || app().isIgnoringInteractionEvents()) return false;
    bool ok = table->userTapMenuPreview();
    settle();
    return ok;
}

bool Host::dismissMenu(const std::shared_ptr<TableView>& table) {
    if (!table || app().isIgnoringInteractionEvents()) return false;
    bool ok = table->userDismissContextMenu();
    settle();
    return ok;
}

bool Host::swipeRow(const std::shared_ptr<TableView>& table, const IndexPath& row, SwipeDirection direction,
                    bool full) {
    auto cell = reachRow(table, row);
    // Tested after reachRow, so an editing table may have been scrolled although the swipe is
    // refused.
    if (!cell || table->isEditing()) return false;
    // A full swipe tries to expand first. When the cell declines, or full is false, the swipe only
    // uncovers the buttons, which tapSwipeButton can then press.
    bool ok = full && cell->expandSwipe(direction);
    if (!ok) ok = cell->showSwipe(direction, true);
    settle();
    return ok;
}

bool Host::tapSwipeButton(const std::shared_ptr<TableView>& table, const IndexPath& row, const std::string& title) {
    if (!table || app().isIgnoringInteractionEvents() || !table->isVisibleOnScreen()) return false;
    // Takes the cell as it stands, without reachRow and so without scrolling, because the buttons
    // must already be showing. A row without a cell or a matching button gives false.
    auto cell = table->cellForRow(row);
    auto button = cell ? visibleButton(*cell, title) : nullptr;
    bool ok = button && cell->tapSwipeButton(button);
    settle();
    return ok;
}

bool Host::dragRow(const std::shared_ptr<TableView>& table, const IndexPath& from, const IndexPath& to) {
    // Only the row being dragged must be reachable and show its reorder control; the target path
    // goes on to userMoveRow as given.
    auto cell = reachRow(table, from);
    if (!cell || !cell->showsReorderControl()) return false;
    bool ok = table->userMoveRow(from, to);
    settle();
    return ok;
}

bool Host::swipeToDelete(const std::shared_ptr<TableView>& table, const IndexPath& row) {
    if (!reachRow(table, row)) return false;
    bool ok = table->userSwipeToDelete(row);
    settle();
    return ok;
}

bool Host::scroll(const std::shared_ptr<ScrollView>& view, Point offset) {
    if (!view || app().isIgnoringInteractionEvents() || !view->isVisibleOnScreen()) return false;
    bool ok = view->dragTo(offset);
    settle();
    return ok;
}

bool Host::tapItem(const std::shared_ptr<CollectionView>& collection, const IndexPath& item) {
    if (!collection || app().isIgnoringInteractionEvents() || !collection->isVisibleOnScreen()) return false;
    // The same order as in reachRow: validate, scroll, look up the cell, then test its centre.
    // Selecting is left to the collection, which may still refuse.
    if (!collection->isValid(item)) return false;
    collection->scrollToItem(item, false);
    auto cell = collection->cellForItem(item);
    if (!cell || !cellReachable(*cell)) return false;
    bool ok = collection->userSelectItem(item);
    settle();
    return ok;
}

}  // namespace plat::ui
