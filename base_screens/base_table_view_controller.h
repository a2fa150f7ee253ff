#pragma once
// The table screen of the newer family. A subclass describes its table as sections of row
// configurators in `baseSections` (rebuilt in reloadTableData(), which registers the rows' cell classes
// and reloads the table); this base answers the table from those configurators: cells, selection,
// accessory images, swipe-to-delete with a deferred rebuild, the text header and footer, keyboard
// insets and a reload per text-size change.
#include <memory>
#include <string>
#include <vector>

#include "base_screens/base_view_controller.h"
#include "base_screens/table_cell_configurator.h"
#include "platform/ui/color.h"
#include "platform/ui/table_view.h"

namespace plat::ui {
class Label;
class LayoutConstraint;
}  // namespace plat::ui

class BaseTableViewController : public BaseViewController,
                                public plat::ui::TableViewDataSource,
                                public plat::ui::TableViewDelegate {
public:
    static constexpr double kReloadDelayAfterDelete = 0.3;

    // When true, the next viewWillAppear skips reloadTableData(); it always clears the flag.
    bool doNotReloadOnNextWillAppear = false;
    // Holds the table's top edge to the view's top edge; set in viewDidLoad.
    std::shared_ptr<plat::ui::LayoutConstraint> tableViewTopLayoutConstraint;
    // Empty: no header (or footer) view is set; an empty text leaves a view already set in place.
    std::string headerText;
    std::string footerText;
    plat::ui::Color headerTextColor = plat::ui::Color::label();
    std::vector<BaseTableViewSection> baseSections;

    // Made on first use: a table pinned to the view's edges (not the safe area), without separators
    // (the cells draw their own), rows sized by their cells from an estimate of 54 points. Its top
    // inset grows by the part of it under the top bars, so the rows start below them.
    virtual std::shared_ptr<plat::ui::TableView> tableView();
    // Made on first use: "TXT_NO_RESULTS", centred, headline style, any number of lines, hidden.
    virtual std::shared_ptr<plat::ui::Label> noResultsLabel();
    virtual plat::ui::TableViewStyle tableViewStyle() const { return plat::ui::TableViewStyle::plain; }
    // Subclasses rebuild baseSections, register the cell classes and reload the table.
    virtual void reloadTableData() {}
    virtual std::shared_ptr<plat::ui::View> makeHeaderFooterView(const std::string& text);

    virtual void onKeyboardWillShowNotification(const plat::rt::Notification& notification);
    virtual void onKeyboardWillHideNotification(const plat::rt::Notification& notification);
    // Off the main thread it queues itself on the main queue and returns.
    virtual void onContentSizeDidChangeNotification(const plat::rt::Notification& notification);

    // The configurator of the row; none outside baseSections.
    BaseTableViewCellConfiguratorRef configuratorForIndexPath(const plat::ui::IndexPath& indexPath) const;

    // --- Screen ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void viewWillTransitionToSize(plat::ui::Size size, plat::ui::TransitionCoordinator& coordinator) override;
    void updateAppearance() override;
    const char* className() const override { return "BaseTableViewController"; }

    // --- Data source ---
    int numberOfSections(plat::ui::TableView&) override;
    int numberOfRows(plat::ui::TableView&, int section) override;
    std::optional<std::string> titleForHeader(plat::ui::TableView&, int section) override;
    std::shared_ptr<plat::ui::TableViewCell> cellForRow(plat::ui::TableView& table,
                                                        const plat::ui::IndexPath& indexPath) override;
    bool canEditRow(plat::ui::TableView&, const plat::ui::IndexPath& indexPath) override;
    void commitEditing(plat::ui::TableView& table, plat::ui::EditingStyle style,
                       const plat::ui::IndexPath& indexPath) override;

    // --- Delegate ---
    plat::ui::EditingStyle editingStyleForRow(plat::ui::TableView&, const plat::ui::IndexPath& indexPath) override;
    void didSelectRow(plat::ui::TableView& table, const plat::ui::IndexPath& indexPath) override;

private:
    void refreshHeaderAndFooter();
    void applyAccessory(plat::ui::TableViewCell& cell, const BaseTableViewCellConfiguratorType& row);

    std::shared_ptr<plat::ui::TableView> tableView_;
    std::shared_ptr<plat::ui::Label> noResultsLabel_;
};

// The same screen with a grouped table.
class GroupedBaseTableViewController : public BaseTableViewController {
public:
    plat::ui::TableViewStyle tableViewStyle() const override { return plat::ui::TableViewStyle::grouped; }
    const char* className() const override { return "GroupedBaseTableViewController"; }
};
