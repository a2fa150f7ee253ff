#pragma once
// What the header rows of the pack screen show: the open/closed arrow, the name of the group or list
// with its accessibility texts, the status line, and the rename hook of the inventory list's group
// rows. It keeps no state; its blocks hold the screen and the cell weakly. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/row_dictionary.h"
#include "pack/pack_groups.h"
#include "platform/ui/index_path.h"

class AccessibilityHelper;
class KITCategoryHeaderTableCell;
class KITPackViewController;
namespace plat::ui {
class TableView;
}

class KITPackViewControllerCellConfiguratorForHeader {
public:
    std::weak_ptr<KITPackViewController> packViewController;
    std::shared_ptr<AccessibilityHelper> accessibilityHelper;

    virtual ~KITPackViewControllerCellConfiguratorForHeader() = default;
    // Nothing at all once the screen is gone.
    virtual void configureCell(plat::ui::TableView& table, const std::shared_ptr<KITCategoryHeaderTableCell>& cell,
                               const plat::ui::IndexPath& indexPath, const KITDictionary& row);

    void configureTitle(KITCategoryHeaderTableCell& cell, const std::optional<Group>& group, bool collapsed,
                        KITPackViewController& screen);
    void configureStatus(KITCategoryHeaderTableCell& cell, const std::vector<Group>& groups,
                         KITPackViewController& screen);
    void configureInlineRename(const std::shared_ptr<KITCategoryHeaderTableCell>& cell,
                               const std::optional<Group>& group, KITPackViewController& screen);
};

// The typed name of a group header's rename field: the validated rename of its category or location.
// The label's accessibility texts take the typed name either way; an accepted name closes the field.
// The all-items group is not renamed. Neither reloads nor broadcasts.
void renameGroup(const std::string& name, const Group& group, const std::shared_ptr<KITPackViewController>& screen,
                 const std::weak_ptr<KITCategoryHeaderTableCell>& cell);
