#pragma once
// The table screen of the older family. A subclass describes its table as row dictionaries in
// `tableSections` (rebuilt in reloadTableData()); this base makes each row's cell from its dictionary,
// reusing cells per class name, runs a row's selector and select block on tap, offers a row's context
// menu with a preview of its packing list, builds the text header and footer, and reloads once per
// text-size change.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base_screens/kit_table_view.h"
#include "base_screens/kitbag_view_controller.h"
#include "base_screens/list_preview.h"
#include "base_screens/row_dictionary.h"
#include "platform/ui/cell_registry.h"
#include "platform/ui/color.h"
#include "platform/ui/table_view.h"

namespace plat::ui {
class Label;
class LayoutConstraint;
}  // namespace plat::ui

class KITBaseTableViewController : public KitbagViewController,
                                   public plat::ui::TableViewDataSource,
                                   public plat::ui::TableViewDelegate {
public:
    static constexpr double kPreviewWidth = 300;
    static constexpr double kPreviewHeight = 250;

    // The sections, one dictionary each; see row_dictionary.h for the keys.
    std::vector<KITDictionaryRef> tableSections;
    std::optional<std::string> headerText;
    std::optional<std::string> footerText;
    // Text colour of both the header and the footer.
    plat::ui::Color headerTextColor = plat::ui::Color::label();
    // When true, the next viewWillAppear skips reloadTableData() and clears the flag.
    bool doNotReloadOnNextWillAppear = false;
    // Pins the table's top to the safe area's top; set in viewDidLoad.
    std::shared_ptr<plat::ui::LayoutConstraint> tableViewTopConstraint;

    // Made on first use: a plain KITTableView laid out by constraints, this screen its delegate and data
    // source, an empty footer view, estimated rows of 54 points and automatic heights.
    virtual std::shared_ptr<KITTableView> tableView();
    // Made on first use: "TXT_NO_RESULTS", centred, headline style, any number of lines, hidden.
    virtual std::shared_ptr<plat::ui::Label> noResultsLabel();
    // Subclasses empty tableSections, append theirs and reload the table.
    virtual void reloadTableData() {}
    virtual void updateTableHeaderView(const std::string& text);
    virtual void updateTableFooterView(const std::string& text);
    // The row at the index path; none when a section or row is out of range or a value has the wrong type.
    virtual KITDictionaryRef rowDictionaryForIndexPath(const plat::ui::IndexPath& indexPath) const;
    // The style of a new cell of the class (none: not a table cell class).
    virtual plat::ui::CellStyle cellStyleForCellClass(const std::optional<plat::ui::CellClass>& cellClass) {
        return plat::ui::CellStyle::defaultStyle;
    }
    // The screen's answer to a row's selector name: true when it knows the name (and acted on it).
    // False by default: unknown names are ignored.
    virtual bool performRowSelector(const std::string& name) { return false; }
    // The text-size notification: re-lays out the table and reloads once.
    virtual void contentSizeDidChange(const plat::rt::Notification& notification);

    // The maker of a row's list preview, installed at start-up by the folder of the preview screen.
    // A preview asked for while none is installed is reported (platform/runtime/service_check.h); the
    // row then shows no preview and the pressed cell itself is shown.
    static void setListPreviewMaker(KITListPreviewMaker maker);
    static bool hasListPreviewMaker();

    // --- Screen ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void viewWillTransitionToSize(plat::ui::Size size, plat::ui::TransitionCoordinator& coordinator) override;
    void updateAppearance() override;
    const char* className() const override { return "KITBaseTableViewController"; }

    // --- Data source ---
    int numberOfSections(plat::ui::TableView&) override;
    int numberOfRows(plat::ui::TableView&, int section) override;
    std::shared_ptr<plat::ui::TableViewCell> cellForRow(plat::ui::TableView& table,
                                                        const plat::ui::IndexPath& indexPath) override;
    std::optional<std::string> titleForHeader(plat::ui::TableView&, int section) override;
    bool canEditRow(plat::ui::TableView&, const plat::ui::IndexPath&) override { return true; }
    bool canMoveRow(plat::ui::TableView&, const plat::ui::IndexPath& indexPath) override;

    // --- Delegate ---
    std::optional<double> heightForHeader(plat::ui::TableView& table, int section) override;
    std::shared_ptr<plat::ui::View> viewForFooter(plat::ui::TableView&, int section) override;
    std::optional<double> heightForFooter(plat::ui::TableView&, int section) override { return 0.001; }
    void didSelectRow(plat::ui::TableView& table, const plat::ui::IndexPath& indexPath) override;
    plat::ui::EditingStyle editingStyleForRow(plat::ui::TableView&, const plat::ui::IndexPath& indexPath) override;
    bool shouldIndentWhileEditing(plat::ui::TableView&, const plat::ui::IndexPath& indexPath) override;
    std::shared_ptr<plat::ui::ContextMenuConfiguration> contextMenuConfiguration(plat::ui::TableView&,
                                                                                 const plat::ui::IndexPath& indexPath,
                                                                                 plat::ui::Point point) override;
    void willPerformPreviewAction(plat::ui::TableView&, plat::ui::ContextMenuConfiguration&,
                                  plat::ui::PreviewCommitAnimator& animator) override;

private:
    std::shared_ptr<plat::ui::View> makeTextContainer(const std::string& text, bool footer);
    void rebuildHeaderAndFooter();
    void applyRow(plat::ui::TableViewCell& cell, const KITDictionary& row);

    std::shared_ptr<KITTableView> tableView_;
    std::shared_ptr<plat::ui::Label> noResultsLabel_;
    bool observingContentSize_ = false;
};
