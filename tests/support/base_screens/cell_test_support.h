#pragma once
// A row-dictionary screen for cell tests: one section whose rows name the cell classes, each cell
// configured by the test's hook after the screen's own builder ran, as a real screen does in its
// cell-for-row step.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base_screens/kit_base_table_view_controller.h"
#include "screen_test_support.h"

namespace celltest {

class CellScreen : public KITBaseTableViewController {
public:
    using Configure = std::function<void(plat::ui::TableViewCell& cell, const plat::ui::IndexPath& indexPath)>;
    std::vector<std::string> classes;
    Configure configure;
    int cellRequests = 0;

    void reloadTableData() override {
        tableSections.clear();
        auto section = KITMakeSection(std::nullopt);
        for (const auto& name : classes) {
            auto row = KITDictionary::make();
            row->set(ZRBaseTableViewKeyRowClass, name);
            section->addRow(row);
        }
        tableSections.push_back(section);
        tableView()->reloadData();
    }
    std::shared_ptr<plat::ui::TableViewCell> cellForRow(plat::ui::TableView& table,
                                                        const plat::ui::IndexPath& indexPath) override {
        ++cellRequests;
        auto cell = KITBaseTableViewController::cellForRow(table, indexPath);
        if (configure) configure(*cell, indexPath);
        return cell;
    }
};

class CellTest : public screentest::ShellTest {
protected:
    CellTest() { KITTableViewCell::registerCellClasses(); }

    // Shows a screen with one row per class name.
    std::shared_ptr<CellScreen> showRows(std::vector<std::string> classes, CellScreen::Configure configure) {
        screen = plat::ui::make<CellScreen>();
        screen->classes = std::move(classes);
        screen->configure = std::move(configure);
        showShell(screen);
        stage.host.settle();
        return screen;
    }
    // Rebuilds the rows with a new hook (the table reuses its cells).
    void reload(CellScreen::Configure configure) {
        screen->configure = std::move(configure);
        screen->reloadTableData();
        stage.host.settle();
    }
    template <class Cell>
    std::shared_ptr<Cell> cellAt(int row) {
        return std::dynamic_pointer_cast<Cell>(screen->tableView()->cellForRow(plat::ui::IndexPath{0, row}));
    }

    std::shared_ptr<CellScreen> screen;
};

}  // namespace celltest
