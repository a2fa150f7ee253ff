// Where the pack screen scrolls after a filter, an editor or a mode switch: the top, a group's
// section (behind the section above it), or whatever is open.
#include "foundation/settings_manager.h"
#include "pack/pack_row_keys.h"
#include "pack/pack_view_controller.h"
#include "platform/runtime/main_queue.h"
#include "platform/ui/table_view.h"

// Returns false when no group is open or the open one has no header row in tableSections, so a
// caller can fall back. Under a filter the open set does not decide which sections show, so it is
// not asked and the table goes to the top.
bool KITPackViewController::scrollToExpandedGroup() {
    if (state_.filterMode() != KITFilterMode::all) {
        scrollToTop();
        return true;
    }
    // A real group before the marker, so the answer does not hang on the set's order.
    const std::optional<Group> member = state_.anyOpenGroup();
    if (!member) return false;
    if (member->isListHeaderMarker()) {
        scrollToTop();
        return true;
    }
    return scrollToGroup(member);
}

// True means the header was found among the sections' first rows, not that the table has moved:
// the scroll is only queued.
bool KITPackViewController::scrollToGroup(const std::optional<Group>& group) {
    if (!group) return false;
    int found = -1;
    for (std::size_t s = 0; s < tableSections.size() && found < 0; ++s) {
        const KITRowArray* rows = tableSections[s] ? tableSections[s]->rows() : nullptr;
        if (!rows || rows->empty()) continue;
        // The pointer form of any_cast gives null for a row of another type instead of throwing,
        // so that section is skipped.
        const auto* first = std::any_cast<KITDictionaryRef>(&rows->front());
        if (!first || !*first) continue;
        const std::string* cls = (*first)->string(ZRBaseTableViewKeyRowClass);
        const Group* g = (*first)->get<Group>(ZRBaseTableViewKeyGroup);
        if (cls && *cls == kCategoryHeaderCellClass && g && groupsAreEqual(*g, *group)) found = static_cast<int>(s);
    }
    if (found < 0) return false;
    const bool openByDefault = state_.displayMode() == KITDisplayMode::pack &&
                               state_.filterMode() == KITFilterMode::all &&
                               SettingsManager::shared().packGroupExpansion() == KITPackGroupExpandMode::allOpen;
    // A group found in section 3 scrolls to section 2, or to 3 itself in pack mode with all groups
    // open. Found in section 0, the target is -1: no scroll, yet the result is true.
    const int target = openByDefault ? found : found - 1;
    if (target >= 0) {
        std::weak_ptr<KITPackViewController> weak = std::static_pointer_cast<KITPackViewController>(selfController());
        plat::rt::MainQueue::shared().async([weak, target] {
            auto self = weak.lock();
            if (!self || !self->isViewLoaded()) return;
            auto table = self->tableView();
            // The table may have changed before this block runs, so the target is checked against
            // its current sections and rows.
            if (target < table->numberOfSections() && table->numberOfRows(target) > 0)
                table->scrollToRow({target, 0}, plat::ui::TableScrollPosition::top, false);
        });
    }
    return true;
}

void KITPackViewController::scrollToTop() {
    if (!isViewLoaded()) return;
    // A one-point rectangle at the content's origin is enough to bring the top into view.
    tableView()->scrollRectToVisible({0, 0, 1, 1}, false);
    std::weak_ptr<KITPackViewController> weak = std::static_pointer_cast<KITPackViewController>(selfController());
    plat::rt::MainQueue::shared().async([weak] {
        if (auto self = weak.lock(); self && self->isViewLoaded()) self->tableView()->reloadData();
    });
}
