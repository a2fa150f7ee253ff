// What a user does to a table (the host drives these): taps, context menus, swipes and drags.
#include <algorithm>
#include <map>
#include <vector>

#include "platform/runtime/main_queue.h"
#include "platform/ui/context_menu.h"
#include "platform/ui/table_view.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/view_controller.h"

namespace plat::ui {

// Walks a copy of the visible cells, so a change to visible_ while hideSwipe runs cannot break the
// loop. A null keep closes the swipe buttons of every visible row.
void TableView::hideSwipesExcept(const TableViewCell* keep) {
    for (auto& [ip, cell] : std::map<IndexPath, std::shared_ptr<TableViewCell>>(visible_))
        if (cell.get() != keep) cell->hideSwipe(true);
}

bool TableView::userSelectRow(const IndexPath& ip) {
    // Held to the end of the call, since a delegate callback may drop the last outside reference
    // to the table.
    auto keep = self();
    if (editing_ ? !allowsSelectionDuringEditing_ : !allowsSelection_) return false;
    if (!isValid(ip)) return false;
    hideSwipesExcept(nullptr);
    auto cell = cellForRow(ip);
    if (cell) {
        // Goes through the virtual setters, so a cell's override sees the highlight come and go
        // before the selection changes.
        cell->setHighlighted(true, false);
        cell->setHighlighted(false, false);
    }
    auto d = delegate();
    // With multiple selection, choosing a selected row toggles it off and ends here. With single
    // selection the same choice goes on below and reports didSelectRow again.
    if (allowsMultipleSelection_ && selected_.count(ip)) {
        deselectRow(ip, false);
        if (d) d->didDeselectRow(*this, ip);
        return true;
    }
    if (!allowsMultipleSelection_) {
        // Copied because deselectRow and the delegate may change selected_ during the loop. The
        // other rows are reported as deselected before the new one is selected.
        for (auto& other : std::vector<IndexPath>(selected_.begin(), selected_.end())) {
            if (other == ip) continue;
            deselectRow(other, false);
            if (d) d->didDeselectRow(*this, other);
        }
    }
    selected_.insert(ip);
    if (cell && !cell->isSelected()) cell->setSelected(true, false);
    if (d) d->didSelectRow(*this, ip);
    return true;
}

void TableView::closeContextMenu() {
    // The member is emptied before the driver runs, so a call that comes back here during the
    // close finds nothing left to close.
    auto shown = std::move(contextMenu_);
    contextMenu_.reset();
    if (shown) context_menu_driver::close(*shown);
}

void TableView::didMoveToWindow() {
    ScrollView::didMoveToWindow();
    if (!window() && contextMenu_) {
        // Not while the tree is being changed: at the next turn, unless it came back by then.
        std::weak_ptr<TableView> weak = selfTable();
        // The weak reference keeps the queued task from prolonging the table's life.
        rt::MainQueue::shared().async([weak] {
            if (auto t = weak.lock(); t && !t->window()) t->closeContextMenu();
        });
    }
}

bool TableView::userOpenContextMenu(const IndexPath& ip) {
    auto keep = self();
    auto d = delegate();
    if (!d || !isValid(ip)) return false;
    Rect r = rectForRow(ip);
    auto configuration = d->contextMenuConfiguration(*this, ip, {r.midX(), r.midY()});
    if (!configuration) return false;
    // An open menu is replaced only once the delegate has given a configuration; the refusals
    // above leave it open.
    closeContextMenu();
    std::weak_ptr<TableView> weak = selfTable();
    auto shown = context_menu_driver::open(
        configuration, window(), convertRectTo(r, nullptr),
        [weak] {
            if (auto t = weak.lock()) t->userTapMenuPreview();
        },
        [weak] {
            if (auto t = weak.lock()) t->userDismissContextMenu();
        });
    shown->indexPath = ip;
    shown->previewedView = cellForRow(ip);
    contextMenu_ = shown;
    return true;
}

bool TableView::userChooseMenuAction(const std::string& key) {
    auto keep = self();
    auto shown = contextMenu_;
    if (!shown || !shown->menu) return false;
    // An identifier wins over a title: a key that is one action's identifier and another's title
    // picks the first. An unknown key or disabled action leaves the menu open.
    auto action = shown->menu->actionWithIdentifier(key);
    if (!action) action = shown->menu->actionWithTitle(key);
    if (!action || !action->isEnabled()) return false;
    // Closed before the action runs, so a handler that opens a new menu does not have it closed
    // again.
    closeContextMenu();
    action->perform();
    return true;
}

bool TableView::userChoosePreviewAction(const std::string& title) {
    auto keep = self();
    auto shown = contextMenu_;
    if (!shown || !shown->preview) return false;
    auto it = std::find_if(shown->previewActions.begin(), shown->previewActions.end(),
                           [&](const auto& a) { return a->title() == title; });
    if (it == shown->previewActions.end()) return false;
    auto action = *it;
    auto preview = shown->preview;  // alive for the handler, though the menu lets it go
    closeContextMenu();
    action->perform(*preview);
    return true;
}

bool TableView::userTapMenuPreview() {
    auto keep = self();
    auto shown = contextMenu_;
    if (!shown) return false;
    // The menu closes first; what the commit adds as completions runs after that.
    closeContextMenu();
    // The local shown still holds the preview and the configuration, although closeContextMenu has
    // emptied the member.
    PreviewCommitAnimator animator(shown->preview);
    if (auto d = delegate()) d->willPerformPreviewAction(*this, *shown->configuration, animator);
    animator.runAnimations();
    animator.scheduleCompletions();
    return true;
}

bool TableView::userDismissContextMenu() {
    if (!contextMenu_) return false;
    auto keep = self();
    closeContextMenu();
    return true;
}

bool TableView::userSwipeToDelete(const IndexPath& ip) {
    auto keep = self();
    auto ds = dataSource();
    if (editing_ || !ds || editingStyleForRow(ip) != EditingStyle::deletion) return false;
    hideSwipesExcept(nullptr);
    // The table only passes the request on and leaves its own rows alone; it is for the data
    // source to remove the row and report that, as through deleteRows.
    ds->commitEditing(*this, EditingStyle::deletion, ip);
    return true;
}

bool TableView::userMoveRow(const IndexPath& from, const IndexPath& to) {
    auto keep = self();
    auto ds = dataSource();
    if (!ds || !editing_ || !canMoveRow(from) || from == to) return false;
    if (to.section < 0 || to.section >= numberOfSections() || to.row < 0) return false;
    // The target is the row's index after the move. In a section of 3 rows, a move within it may
    // end at 0 to 2, while a row from another section may also take 3, the new end.
    int limit = numberOfRows(to.section) + (to.section == from.section ? 0 : 1);
    if (to.row >= limit) return false;
    closeContextMenu();
    // The row moves on screen first; then the data source follows.
    sections_[std::size_t(from.section)].rows -= 1;
    sections_[std::size_t(to.section)].rows += 1;
    // Closes the gap at the old place, then opens one at the new. Moving row 1 to 3 among five
    // rows: 2 becomes 1, 3 becomes 2, and 4 drops to 3 and is pushed back to 4. The second test
    // must see the already shifted row.
    remap([&](const IndexPath& ip) -> std::optional<IndexPath> {
        if (ip == from) return to;
        IndexPath p = ip;
        if (p.section == from.section && p.row > from.row) --p.row;
        if (p.section == to.section && p.row >= to.row) ++p.row;
        return p;
    });
    ds->moveRow(*this, from, to);
    // Heights are stored by index path, and the move has changed which row a path means, so they
    // are all dropped before the geometry is computed.
    measuredHeights_.clear();
    remeasure_.clear();
    computeGeometry();
    updateVisible();
    return true;
}

}  // namespace plat::ui
