// Row-dictionary table benchmark: the pack screen reloads its table after every tap. A table of 700 rows
// in 30 sections (the shipped inventory's size) described as row dictionaries is made anew (every row
// dictionary), reloaded and its visible window laid out, against the same rows (title, icon, chevron,
// section titles) made anew as plain texts and served by a plain data source with plain cells to a
// plain table of the same size and row settings, in the same run. Full mode (no arguments) is judged;
// --short is the smoke run.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base_screens/kit_base_table_view_controller.h"
#include "bench/bench_support.h"
#include "foundation/language_manager.h"
#include "platform/runtime/bundle.h"
#include "platform/ui/host.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "tests/support/platform/runtime/temp_home.h"

using namespace plat::ui;

namespace {

constexpr int kSections = 30;
constexpr int kRows = 700;

int rowsIn(int section) { return kRows / kSections + (section < kRows % kSections ? 1 : 0); }
std::string titleOf(int section, int row) { return "Item " + std::to_string(section) + "." + std::to_string(row); }
bool hasIcon(int row) { return row % 2 == 0; }

// The same rows for a plain table: texts made beforehand, cells of the platform.
class PlainRows : public TableViewDataSource, public TableViewDelegate {
public:
    PlainRows() {
        icon_ = Image::named("suitcase");
        if (icon_) icon_ = icon_->withRenderingMode(ImageRenderingMode::alwaysTemplate);
        rebuild();
    }
    // The rows' texts made again, as a reload after a change makes them.
    void rebuild() {
        sectionTitles_.clear();
        titles_.clear();
        for (int s = 0; s < kSections; ++s) {
            sectionTitles_.push_back("Group " + std::to_string(s));
            titles_.emplace_back();
            for (int r = 0; r < rowsIn(s); ++r) titles_.back().push_back(titleOf(s, r));
        }
    }
    int numberOfSections(TableView&) override { return kSections; }
    int numberOfRows(TableView&, int section) override { return static_cast<int>(titles_[section].size()); }
    std::shared_ptr<TableViewCell> cellForRow(TableView& table, const IndexPath& ip) override {
        auto cell = table.dequeueReusableCell("Plain", ip);
        cell->textLabel()->setText(titles_[ip.section][ip.row]);
        cell->imageView()->setImage(hasIcon(ip.row) ? icon_ : nullptr);
        cell->setAccessoryType(CellAccessoryType::disclosureIndicator);
        return cell;
    }
    std::optional<std::string> titleForHeader(TableView&, int section) override { return sectionTitles_[section]; }
    std::optional<double> heightForHeader(TableView&, int) override { return 24.0; }
    std::shared_ptr<View> viewForFooter(TableView&, int) override { return make<View>(); }
    std::optional<double> heightForFooter(TableView&, int) override { return 0.001; }

private:
    ImagePtr icon_;
    std::vector<std::string> sectionTitles_;
    std::vector<std::vector<std::string>> titles_;
};

// The row-dictionary screen, with the plain table laid over it at the same size.
class BenchScreen : public KITBaseTableViewController {
public:
    std::shared_ptr<PlainRows> plainRows = std::make_shared<PlainRows>();
    std::shared_ptr<TableView> plainTable;

    void viewDidLoad() override {
        KITBaseTableViewController::viewDidLoad();
        plainTable = make<TableView>();
        plainTable->registerCellClass<TableViewCell>("Plain");
        plainTable->setCellLayoutMarginsFollowReadableWidth(false);
        plainTable->setEstimatedRowHeight(54);
        plainTable->setRowHeight(TableView::kAutomaticDimension);
        plainTable->setTableFooterView(make<View>());
        plainTable->setDataSource(plainRows);
        plainTable->setDelegate(plainRows);
        view()->addSubview(plainTable);
        plainTable->pinEdgesToSuperviewSafeArea();
    }
    void reloadTableData() override {
        tableSections.clear();
        for (int s = 0; s < kSections; ++s) {
            auto section = KITMakeSection("Group " + std::to_string(s));
            for (int r = 0; r < rowsIn(s); ++r) {
                auto row = KITDictionary::make();
                row->set(ZRBaseTableViewKeyRowTitle, titleOf(s, r));
                if (hasIcon(r)) row->set(ZRBaseTableViewKeyRowIcon, "suitcase");
                row->set(ZRBaseTableViewKeyRowAccessoryDisclosureIndicator, true);
                section->addRow(row);
            }
            tableSections.push_back(section);
        }
        tableView()->reloadData();
    }
};

class Scene : public SceneDelegate {
public:
    explicit Scene(std::shared_ptr<ViewController> root) : root_(std::move(root)) {}
    void willConnect(WindowScene& scene, const ConnectionOptions&) override {
        window_ = make<Window>(scene.shared_from_this());
        window_->setRootViewController(root_);
        window_->makeKeyAndVisible();
    }
    std::shared_ptr<Window> window() const override { return window_; }

private:
    std::shared_ptr<ViewController> root_;
    std::shared_ptr<Window> window_;
};

// What a user sees of a table's visible window: each visible row's title and whether it has an icon
// and an accessory.
std::vector<std::string> visibleRows(TableView& table) {
    std::vector<std::string> out;
    for (const auto& ip : table.indexPathsForVisibleRows()) {
        auto cell = table.cellForRow(ip);
        if (!cell) continue;
        out.push_back(cell->textLabel()->text() + (cell->imageView()->image() ? " +icon" : "") +
                      (cell->accessoryView() || cell->accessoryType() != CellAccessoryType::none ? " +accessory" : ""));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    bench::Report report("row table", bench::Mode::parse(argc, argv));
    TempHome home;
    if (!std::getenv("KITLIST_RESOURCES")) plat::rt::bundle::setResourcesOverride(KITLIST_BENCH_RESOURCES);
    KITLanguageManager::setSharedForTesting(KITLanguage::english);

    Host host;
    auto screen = make<BenchScreen>();
    auto nav = make<NavigationController>(screen);
    host.app().setSceneDelegateFactory([nav] { return std::make_shared<Scene>(nav); });
    host.start();
    host.settle();

    auto dictTable = screen->tableView();
    auto plainTable = screen->plainTable;
    // Each side makes its rows anew and reloads: the screen its row dictionaries, the floor its texts.
    auto measured = [&] {
        screen->reloadTableData();
        dictTable->layoutIfNeeded();
    };
    auto baseline = [&] {
        screen->plainRows->rebuild();
        plainTable->reloadData();
        plainTable->layoutIfNeeded();
    };
    measured();
    baseline();
    auto dictRows = visibleRows(*dictTable);
    bench::spoil(dictRows);
    const auto plainRows = visibleRows(*plainTable);
    report.note(std::to_string(dictTable->numberOfSections()) + " sections, " + std::to_string(kRows) + " rows, " +
                std::to_string(dictRows.size()) + " visible");
    const char* name = "reload and lay out the visible window";
    if (dictRows.size() < 5) {
        report.differs(name, "too few visible rows");
    } else if (report.checkEqual(name, dictRows, plainRows)) {
        // Limit: about 1.5x the largest median of five runs on a busy 8-core machine (load 11-14, one run with two more
        // cores busy, three beside a -j3 build): 3.05-3.55.
        // Two cores with two busy loops on them, five runs: 2.77-3.14.
        report.add(name, bench::alternate(report.mode(), {.rounds = 200, .warmup = 5}, measured, baseline), 5.4);
    }
    return report.finish();
}
