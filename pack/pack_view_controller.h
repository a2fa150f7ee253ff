#pragma once
// The screen of one packing list in pack or plan mode, or, without a list, of the whole inventory as
// a list. Its state, modes, lifecycle and observers (pack_view_controller.cpp), the rows each section
// shows and the moves of group headers (pack_sections.cpp), and its scroll positions
// (pack_scrolling.cpp). The table models are pack_table_model.h's.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/kit_base_table_view_controller.h"
#include "app/ui/shell_services.h"
#include "app/ui/text_input_cells.h"
#include "foundation/display_mode.h"
#include "foundation/extension_services.h"
#include "model/entry.h"
#include "model/holiday_list.h"
#include "pack/filter_mode.h"
#include "pack/pack_groups.h"
#include "pack/pack_table_model.h"
#include "pack/visible_rows.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/controls.h"
#include "platform/ui/index_path.h"

class KITPackViewController : public KITBaseTableViewController, public KITPackListScreen {
public:
    KITDisplayMode displayMode = KITDisplayMode::inventoryList;
    KITFilterMode filterMode = KITFilterMode::all;
    KITFilterMode lastFilterModeBeforeSearch = KITFilterMode::all;
    std::optional<std::string> searchString;
    // Groups shown open (closed by default) and closed (open by default); the list-header marker
    // stands for the list header section.
    GroupSet expandedGroups;
    GroupSet collapsedGroups;
    std::vector<EntryPtr> multiSelectItems;
    std::shared_ptr<AllItemsDummy> allItemsDummy = std::make_shared<AllItemsDummy>();
    // Set by reloadTableData while the table shows no results: header taps do not open or close groups.
    bool expandCollapseDisabled = false;
    // The list-name field of plan mode's first section while that row is on screen.
    std::weak_ptr<KITNonResignableTextField> packlistNameTextField;
    plat::ui::EdgeInsets defaultInsets{};
    std::optional<Group> lastClickedGroup;
    std::optional<plat::ui::IndexPath> indexPathOfLastClickedGroup;
    std::optional<Group> lastRealGroupInExpandedGroups;

    // The list shown; none: the inventory list.
    HolidayListPtr packList() const override { return packList_; }
    void setPackList(HolidayListPtr list) { packList_ = std::move(list); }

    // The mode the list was last shown in (plan mode for a list without one, or with a value that is
    // no list mode), then the table and the navigation item. Runs before the view exists.
    virtual void restoreLastDisplayMode();
    virtual void updateNavigationItem();
    // Rebuilds the table model, the bar tint, the no-results state, and reloads the table view.
    void reloadTableData() override;
    // The snapshot of this screen's state the table models read.
    PackTableInput tableInput() const;
    GroupExpansion groupExpansion() const;

    // Made on first use: the button under the no-results label.
    std::shared_ptr<plat::ui::Button> removeFilterButton();
    std::shared_ptr<plat::ui::BarButtonItem> sortInventoryListButton();
    std::shared_ptr<plat::ui::BarButtonItem> doneButton();
    // Ends the table's editing mode (the group moves of the inventory list) and rebuilds.
    virtual void exitTableEditMode();

    // --- Sections, rows and group moves ---
    // Scrolls once to the section above the group last tapped open, when that row still exists.
    void scrollToLastClickedGroup();
    void scrollToRowIfPresent(const plat::ui::IndexPath& indexPath);
    bool canMoveGroupRow(const plat::ui::IndexPath& indexPath);
    void moveGroup(const plat::ui::IndexPath& source, const plat::ui::IndexPath& destination);

    // --- Scroll positions ---
    bool scrollToExpandedGroup();
    bool scrollToGroup(const std::optional<Group>& group);
    void scrollToTop();

    // --- Notifications ---
    virtual void onDidBecomeActive();
    virtual void onPacklistDataChanged(const plat::rt::Notification& notification);
    virtual void keyboardWillShow(const plat::rt::Notification& notification);
    virtual void keyboardWillHide(const plat::rt::Notification& notification);

    // --- Screen ---
    bool showsRevealMenu() const override { return !packList_; }
    void syncMergeDidFinish() override { reloadTableData(); }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewWillTransitionToSize(plat::ui::Size size, plat::ui::TransitionCoordinator& coordinator) override;
    const char* className() const override { return "KITPackViewController"; }
    ~KITPackViewController() override;

    // --- Data source and delegate ---
    int numberOfRows(plat::ui::TableView& table, int section) override;
    bool canMoveRow(plat::ui::TableView& table, const plat::ui::IndexPath& indexPath) override;
    void moveRow(plat::ui::TableView& table, const plat::ui::IndexPath& from, const plat::ui::IndexPath& to) override;
    void willDisplayCell(plat::ui::TableView& table, plat::ui::TableViewCell& cell,
                         const plat::ui::IndexPath& indexPath) override;

private:
    void applyRightButton(KITInventoryRightButton button);
    void applyBarTint(bool packTint);
    void showNoResults(bool label, bool button);
    void renameIfTakenOnLeaving();
    std::shared_ptr<KITPackViewController> me();

    HolidayListPtr packList_;
    // The list's shouldBeSaved when the screen took it: a list discarded since stays discarded.
    std::optional<bool> savedWhenOpened_;
    std::vector<std::shared_ptr<void>> visibleObservers_;
    std::shared_ptr<plat::ui::Button> removeFilterButton_;
    std::shared_ptr<plat::ui::BarButtonItem> sortInventoryListButton_, doneButton_;
};
