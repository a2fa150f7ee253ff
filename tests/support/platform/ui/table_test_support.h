/*
 * Lets a test drive a real table and check both what the table asked for and what its cells show.
 * Showing rows loads a screen that builds the table, registers the logging cell class and makes
 * one model both data source and delegate. From then on the table pulls counts, heights and cells
 * from that model, while selections, moves and edit commits land in one shared log, so their
 * relative order can be checked. The model's rows and settings are public and read at each call,
 * so a test may change them between table updates.
 */
#pragma once
// Fixtures for table tests: a model of titled rows that records what the table asks of it, a cell that
// logs its reuse, and a screen whose view is one full-screen table.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/context_menu.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"
#include "platform/ui/table_view_cell.h"
#include "ui_test_support.h"

namespace uitest {

// Logs "show <title>" when configured and "prepare" when reused.
class LoggingCell : public plat::ui::TableViewCell {
public:
    using TableViewCell::TableViewCell;
    // The events are kept across reuse, as the model tells a new cell from a reused one by whether
    // they are empty. Clearing the title makes a row that is not configured again show up as blank
    // instead of with its former text.
    void prepareForReuse() override {
        TableViewCell::prepareForReuse();
        events.push_back("prepare");
        textLabel()->setText(std::nullopt);
    }
    std::vector<std::string> events;
};

// Sections of titled rows. Answers the data source and the delegate; rows are 44 points high.
class RowModel : public plat::ui::TableViewDataSource, public plat::ui::TableViewDelegate {
public:
    // The same identifier must be used for registering the cell class in loadView and for
    // dequeuing in cellForRow.
    static constexpr const char* kCell = "Row";

    // Starts as one empty section, not as no sections, so withRows can fill index 0 directly.
    std::vector<std::vector<std::string>> sections{{}};
    // Hooks a test may set.
    std::function<void(plat::ui::TableViewCell&, const plat::ui::IndexPath&)> configure;
    std::function<std::shared_ptr<plat::ui::ContextMenuConfiguration>(const plat::ui::IndexPath&)> menuFor;
    std::function<void(plat::ui::PreviewCommitAnimator&)> onPreview;
    bool editable = false, movable = false;
    // None lets the table decide.
    std::optional<double> headerHeight = 0.0, footerHeight = 0.0;
    // Indexed by section; the list may be shorter than the sections, and the rest then have no
    // title. A title does not change the height: headerHeight stays 0 until a test sets it.
    std::vector<std::string> headerTitles;

    Lines log;
    int cellRequests = 0;
    int created = 0;

    // Titles count from 0: withRows(3) gives "Row 0", "Row 1" and "Row 2" in a single section; a
    // count of 0 leaves that section empty.
    static std::shared_ptr<RowModel> withRows(int count, const std::string& prefix = "Row ") {
        auto m = std::make_shared<RowModel>();
        for (int i = 0; i < count; ++i) m->sections[0].push_back(prefix + std::to_string(i));
        return m;
    }

    int numberOfSections(plat::ui::TableView&) override { return int(sections.size()); }
    int numberOfRows(plat::ui::TableView&, int s) override { return int(sections.at(std::size_t(s)).size()); }
    std::shared_ptr<plat::ui::TableViewCell> cellForRow(plat::ui::TableView& table,
                                                        const plat::ui::IndexPath& ip) override {
        // Counts requests, not cells; the gap between this and created shows how many requests
        // were met by reuse.
        ++cellRequests;
        auto cell = table.dequeueReusableCell(kCell, ip);
        auto logging = std::dynamic_pointer_cast<LoggingCell>(cell);
        // Must run before the "show" entry is added. A fresh cell has no events and is counted;
        // one that comes back already holds at least its earlier "show" and is not.
        if (logging && logging->events.empty()) ++created;
        const auto& title = sections.at(std::size_t(ip.section)).at(std::size_t(ip.row));
        if (logging) logging->events.push_back("show " + title);
        cell->textLabel()->setText(title);
        // Runs after the title is set, so the hook can override anything done here.
        if (configure) configure(*cell, ip);
        return cell;
    }
    bool canEditRow(plat::ui::TableView&, const plat::ui::IndexPath&) override { return editable; }
    bool canMoveRow(plat::ui::TableView&, const plat::ui::IndexPath&) override { return movable; }
    // Only logs the commit; the row stays in sections, so a test that expects it gone has to
    // remove it itself.
    void commitEditing(plat::ui::TableView&, plat::ui::EditingStyle style, const plat::ui::IndexPath& ip) override {
        log.push_back("commit " + std::string(style == plat::ui::EditingStyle::deletion ? "delete " : "other ") +
                      ip.description());
    }
    void moveRow(plat::ui::TableView&, const plat::ui::IndexPath& from, const plat::ui::IndexPath& to) override {
        log.push_back("move " + from.description() + " -> " + to.description());
        // A copy, since the erase below destroys the string in its old place.
        auto title = sections.at(std::size_t(from.section)).at(std::size_t(from.row));
        auto& source = sections.at(std::size_t(from.section));
        source.erase(source.begin() + from.row);
        auto& target = sections.at(std::size_t(to.section));
        // The target row counts after the removal: moving row 0 of A, B, C to row 2 leaves B, C
        // and then gives B, C, A.
        target.insert(target.begin() + to.row, title);
    }

    std::optional<double> heightForRow(plat::ui::TableView&, const plat::ui::IndexPath&) override { return 44; }
    std::optional<std::string> titleForHeader(plat::ui::TableView&, int s) override {
        if (s < int(headerTitles.size())) return headerTitles[std::size_t(s)];
        return std::nullopt;
    }
    std::optional<double> heightForHeader(plat::ui::TableView&, int) override { return headerHeight; }
    std::optional<double> heightForFooter(plat::ui::TableView&, int) override { return footerHeight; }
    void didSelectRow(plat::ui::TableView&, const plat::ui::IndexPath& ip) override {
        log.push_back("select " + ip.description());
    }
    void didDeselectRow(plat::ui::TableView&, const plat::ui::IndexPath& ip) override {
        log.push_back("deselect " + ip.description());
    }
    plat::ui::EditingStyle editingStyleForRow(plat::ui::TableView& table, const plat::ui::IndexPath&) override {
        // As list screens answer: no delete controls while reordering.
        return table.isEditing() ? plat::ui::EditingStyle::none : plat::ui::EditingStyle::deletion;
    }
    std::shared_ptr<plat::ui::ContextMenuConfiguration> contextMenuConfiguration(plat::ui::TableView&,
                                                                                 const plat::ui::IndexPath& ip,
                                                                                 plat::ui::Point) override {
        return menuFor ? menuFor(ip) : nullptr;
    }
    void willPerformPreviewAction(plat::ui::TableView&, plat::ui::ContextMenuConfiguration&,
                                  plat::ui::PreviewCommitAnimator& animator) override {
        if (onPreview) onPreview(animator);
    }

    // The titles the visible cells show, top to bottom.
    static std::vector<std::string> shownTitles(plat::ui::TableView& table) {
        std::vector<std::string> out;
        for (auto& cell : table.visibleCells()) out.push_back(cell->textLabel()->text());
        return out;
    }
};

// A screen whose view holds one table the size of the screen.
class TableScreen : public plat::ui::ViewController {
public:
    explicit TableScreen(std::shared_ptr<RowModel> model,
                         plat::ui::TableViewStyle style = plat::ui::TableViewStyle::plain)
        : model(std::move(model)), style_(style) {}
    // Reads the style and adjustsInsets once, so a test that wants the inset must set the flag
    // before the view loads.
    void loadView() override {
        auto root = plat::ui::make<plat::ui::View>(plat::ui::Application::shared().screenBounds());
        table = plat::ui::make<plat::ui::TableView>(root->bounds(), style_);
        table->registerCellClass<LoggingCell>(RowModel::kCell);
        // The cases measure the visible window in content coordinates from offset 0; the safe-area
        // inset has cases of its own.
        if (!adjustsInsets) table->setContentInsetAdjustmentBehavior(plat::ui::ContentInsetAdjustmentBehavior::never);
        table->setDataSource(model);
        table->setDelegate(model);
        root->addSubview(table);
        setView(root);
    }
    std::shared_ptr<RowModel> model;
    // Null until loadView has run.
    std::shared_ptr<plat::ui::TableView> table;
    bool adjustsInsets = false;

private:
    plat::ui::TableViewStyle style_;
};

// A stage showing one table screen.
class TableTest : public UiTest {
protected:
    void showRows(std::shared_ptr<RowModel> m, plat::ui::TableViewStyle style = plat::ui::TableViewStyle::plain) {
        model = std::move(m);
        tableScreen = plat::ui::make<TableScreen>(model, style);
        show(tableScreen);
        // Has to follow show, which gets the view loaded; before that the screen has no table to
        // hand over.
        table = tableScreen->table;
        host.settle();
    }
    std::shared_ptr<RowModel> model;
    std::shared_ptr<TableScreen> tableScreen;
    std::shared_ptr<plat::ui::TableView> table;
};

}  // namespace uitest
