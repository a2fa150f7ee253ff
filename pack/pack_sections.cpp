// The pack screen's sections: the rows each shows, the scroll after a group was tapped open, and the
// moves of group headers in the inventory list, which renumber the user order of the whole kind
// (model/inventory_edits.h).
#include "model/inventory_edits.h"
#include "pack/pack_row_keys.h"
#include "pack/pack_view_controller.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/ui/table_view.h"

using plat::ui::IndexPath;

namespace {

std::string describe(const IndexPath& p) { return std::to_string(p.section) + "-" + std::to_string(p.row); }

// The group of a header row; none for item rows, the list header and rows without a dictionary.
std::optional<Group> headerGroup(const KITDictionaryRef& row) {
    if (!row) return std::nullopt;
    const std::string* cls = row->string(ZRBaseTableViewKeyRowClass);
    if (!cls || *cls != kCategoryHeaderCellClass) return std::nullopt;
    if (const Group* g = row->get<Group>(ZRBaseTableViewKeyGroup)) return *g;
    return std::nullopt;
}

}  // namespace

int KITPackViewController::numberOfRows(plat::ui::TableView&, int section) {
    return numberOfVisibleRows(tableSections, section, groupExpansion());
}

void KITPackViewController::willDisplayCell(plat::ui::TableView&, plat::ui::TableViewCell&, const IndexPath&) {
    scrollToLastClickedGroup();
}

void KITPackViewController::scrollToLastClickedGroup() {
    if (!state_.takeLastClickedGroup()) return;
    APPLOG_DEBUG("Scroll to indexpath of last clicked group {}", state_.indexPathOfLastClickedGroup
                                                                     ? describe(*state_.indexPathOfLastClickedGroup)
                                                                     : std::string("nil"));
    if (!state_.indexPathOfLastClickedGroup || state_.indexPathOfLastClickedGroup->section < 1) return;
    const IndexPath target{state_.indexPathOfLastClickedGroup->section - 1, state_.indexPathOfLastClickedGroup->row};
    std::weak_ptr<KITPackViewController> weak = std::static_pointer_cast<KITPackViewController>(selfController());
    plat::rt::MainQueue::shared().async([weak, target] {
        if (auto self = weak.lock()) self->scrollToRowIfPresent(target);
    });
}

void KITPackViewController::scrollToRowIfPresent(const IndexPath& indexPath) {
    if (!isViewLoaded()) return;
    auto table = tableView();
    if (indexPath.section < 0 || indexPath.section >= table->numberOfSections()) return;
    if (indexPath.row < 0 || indexPath.row >= table->numberOfRows(indexPath.section)) return;
    table->scrollToRow(indexPath, plat::ui::TableScrollPosition::top, true);
}

bool KITPackViewController::canMoveRow(plat::ui::TableView&, const IndexPath& indexPath) {
    return canMoveGroupRow(indexPath);
}

void KITPackViewController::moveRow(plat::ui::TableView&, const IndexPath& from, const IndexPath& to) {
    moveGroup(from, to);
}

bool KITPackViewController::canMoveGroupRow(const IndexPath& indexPath) {
    if (state_.displayMode() != KITDisplayMode::inventoryList || state_.filterMode() != KITFilterMode::all)
        return false;
    if (!headerGroup(rowDictionaryForIndexPath(indexPath))) return false;
    // Only while no real group is open: the list header alone may be.
    const std::optional<Group> open = state_.anyOpenGroup();
    return !open || open->isListHeaderMarker();
}

void KITPackViewController::moveGroup(const IndexPath& source, const IndexPath& destination) {
    APPLOG_DEBUG("moving {} to {}", describe(source), describe(destination));
    IndexPath target = destination;
    if (!rowDictionaryForIndexPath(source) || !rowDictionaryForIndexPath(target)) return;
    // A header dropped on an item row goes to that section's header.
    if (source.row == 0 && target.row >= 1 && rowDictionaryForIndexPath({target.section, 0})) target.row = 0;
    const auto from = headerGroup(rowDictionaryForIndexPath(source));
    const auto onto = headerGroup(rowDictionaryForIndexPath(target));
    if (!from || !onto) {
        reloadTableData();
        return;
    }
    APPLOG_DEBUG("moving {} to {}", from->description(), onto->description());

    // A group the store no longer lists (changed meanwhile), or the all-items group: only the reload.
    auto context = packList_ ? packList_->context() : nullptr;
    if (from->category() && onto->category())
        moveCategoryInUserOrder(from->category(), onto->category(), context);
    else if (from->storageLocation() && onto->storageLocation())
        moveStorageLocationInUserOrder(from->storageLocation(), onto->storageLocation(), context);
    reloadTableData();
}
