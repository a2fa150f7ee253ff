// Constraint layout benchmark, two cases measured in the same run:
//
//   (a) a screen under a navigation bar with a table of constraint-laid cells, re-laid out after one
//       constant changes    vs  the frame-only pass over the same views when one cell asks for layout
//       (the sides take turns in rounds on fresh hosts)
//   (b) the first layout of a table of 10,000 automatic-height rows  vs  one of 1,000 rows: rows out of
//       view keep the estimate, so the cost follows the visible rows, not the row count (the row count
//       alone would give 10x)
//
// Before timing, (a) checks that the constant moved the title and that both layouts place the cell's
// views alike, and (b) that both tables asked for the same visible cells and kept the estimate below.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/ui/application.h"
#include "platform/ui/host.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/switch.h"
#include "platform/ui/table_view.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

using namespace plat::ui;

namespace {

// A row: a title and a note stacked on the left, a switch on the right. Laid out by constraints, or by
// frames in layoutSubviews for the baseline.
class BenchCell : public TableViewCell {
public:
    using TableViewCell::TableViewCell;
    static bool byConstraints;
    void init() override {
        TableViewCell::init();
        title = make<Label>();
        note = make<Label>();
        note->setNumberOfLines(0);
        toggle = make<Switch>();
        auto cv = contentView();
        for (auto& v : std::vector<std::shared_ptr<View>>{title, note, toggle}) cv->addSubview(v);
        constrained_ = byConstraints;
        if (!constrained_) return;
        for (auto& v : std::vector<std::shared_ptr<View>>{title, note, toggle})
            v->setTranslatesAutoresizingMaskIntoConstraints(false);
        // A note too long for the row gives way, not the title.
        title->setCompressionResistancePriority(751, LayoutAxis::vertical);
        leading = title->leadingAnchor().equalTo(cv->leadingAnchor(), 16);
        LayoutConstraint::activate({leading, title->topAnchor().equalTo(cv->topAnchor(), 8),
                                    title->trailingAnchor().lessOrEqual(toggle->leadingAnchor(), -8),
                                    note->leadingAnchor().equalTo(title->leadingAnchor()),
                                    note->topAnchor().equalTo(title->bottomAnchor(), 2),
                                    note->trailingAnchor().equalTo(title->trailingAnchor()),
                                    note->bottomAnchor().equalTo(cv->bottomAnchor(), -8),
                                    toggle->trailingAnchor().equalTo(cv->trailingAnchor(), -16),
                                    toggle->centerYAnchor().equalTo(cv->centerYAnchor())});
    }
    void layoutSubviews() override {
        TableViewCell::layoutSubviews();
        if (constrained_) return;
        Rect b = contentView()->bounds();
        Size t = title->sizeThatFits({});
        toggle->setFrame({b.width() - 16 - 51, (b.height() - 31) / 2, 51, 31});
        double w = std::max(0.0, b.width() - 16 - 8 - 51 - 16);
        title->setFrame({16, 8, std::min(w, t.width), t.height});
        note->setFrame({16, 10 + t.height, w, note->sizeThatFits({w, 0}).height});
    }
    std::shared_ptr<Label> title, note;
    std::shared_ptr<Switch> toggle;
    ConstraintPtr leading;

private:
    bool constrained_ = false;
};
bool BenchCell::byConstraints = true;

class Rows : public TableViewDataSource, public TableViewDelegate {
public:
    int count = 0;
    bool automatic = false;
    int numberOfSections(TableView&) override { return 1; }
    int numberOfRows(TableView&, int) override { return count; }
    int asked = 0;
    std::shared_ptr<TableViewCell> cellForRow(TableView& table, const IndexPath& ip) override {
        ++asked;
        auto cell = std::static_pointer_cast<BenchCell>(table.dequeueReusableCell("Bench", ip));
        cell->title->setText("Item " + std::to_string(ip.row));
        cell->note->setText(ip.row % 3 ? "In the red bag" : "Two of them, the warm ones, in the side pocket");
        return cell;
    }
    std::optional<double> heightForRow(TableView&, const IndexPath&) override {
        return automatic ? std::nullopt : std::optional<double>(56.0);
    }
    std::optional<double> heightForHeader(TableView&, int) override { return 0.0; }
    std::optional<double> heightForFooter(TableView&, int) override { return 0.0; }
};

class Screen : public ViewController {
public:
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    std::shared_ptr<TableView> table;
    void viewDidLoad() override {
        ViewController::viewDidLoad();
        table = make<TableView>();
        table->registerCellClass<BenchCell>("Bench");
        table->setEstimatedRowHeight(56);
        table->setDataSource(rows);
        table->setDelegate(rows);
        view()->addSubview(table);
        if (BenchCell::byConstraints) {
            table->pinEdgesToSuperviewSafeArea();
        }
    }
    void viewDidLayoutSubviews() override {
        ViewController::viewDidLayoutSubviews();
        if (table->translatesAutoresizingMaskIntoConstraints())
            table->setFrame(view()->safeAreaLayoutGuide()->layoutFrame());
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

struct Stage {
    Host host;
    std::shared_ptr<Screen> screen;
    Stage(bool byConstraints, int rows, bool automatic) {
        BenchCell::byConstraints = byConstraints;
        screen = make<Screen>();
        screen->rows->count = rows;
        screen->rows->automatic = automatic;
        auto nav = make<NavigationController>(screen);
        host.app().setSceneDelegateFactory([nav] { return std::make_shared<Scene>(nav); });
    }
    void start() {
        host.start();
        host.settle();
    }
};

// Where the middle visible cell's views are: what both layouts must agree on.
struct Placed {
    Rect toggle;
    Point title;
    double titleHeight = 0;
    friend bool operator==(const Placed&, const Placed&) = default;
};

Placed placed(const BenchCell& cell) {
    return {cell.toggle->frame(), cell.title->frame().origin, cell.title->frame().height()};
}

std::shared_ptr<BenchCell> middleCell(Stage& stage) {
    auto visible = stage.screen->table->visibleCells();
    if (visible.size() < 10) bench::cannot("show the table: only " + std::to_string(visible.size()) + " cells");
    return std::static_pointer_cast<BenchCell>(visible.at(visible.size() / 2));
}

}  // namespace

int main(int argc, char** argv) {
    bench::Report report("ui layout", bench::Mode::parse(argc, argv));
    const bench::Mode& mode = report.mode();

    // (a) One host at a time: the application is shared. The two sides take turns in rounds, each
    // round on a fresh host, the side going first alternating.
    {
        const char* name = "(a) relayout after one constant vs frame-only pass";
        const int rounds = mode.pick(1, 9), perRound = mode.pick(1, 23);
        const int runs = rounds * perRound;
        bench::Timings t;
        Placed solved, framed;
        std::size_t cells = 0;
        bool moved = true;
        auto solve = [&] {
            Stage stage(true, 60, false);
            stage.start();
            auto cell = middleCell(stage);
            cells = stage.screen->table->visibleCells().size();
            auto win = stage.host.keyWindow();
            double constant = 16;
            auto flip = [&] {
                constant = constant == 16 ? 20 : 16;
                cell->leading->setConstant(constant);
                win->runLayoutPass();
            };
            flip();
            moved = moved && cell->title->frame().x() == 20;
            flip();
            for (int i = 0; i < perRound; ++i) t.measured.push_back(bench::threadCpuSecondsOf(flip));
            if (constant != 16) flip();
            solved = placed(*cell);
        };
        auto frame = [&] {
            Stage stage(false, 60, false);
            stage.start();
            auto cell = middleCell(stage);
            auto win = stage.host.keyWindow();
            auto pass = [&] {
                cell->setNeedsLayout();
                win->runLayoutPass();
            };
            for (int i = 0; i < perRound; ++i) t.baseline.push_back(bench::threadCpuSecondsOf(pass));
            framed = placed(*cell);
        };
        for (int round = 0; round < rounds; ++round) {
            if (round % 2) {
                frame();
                solve();
            } else {
                solve();
                frame();
            }
        }
        report.note(std::to_string(cells) + " visible cells, " + std::to_string(runs) + " runs");
        auto show = [](const Placed& p) {
            char line[160];
            std::snprintf(line, sizeof line, "switch %.1f,%.1f %.1fx%.1f, title at %.1f,%.1f, %.1f high", p.toggle.x(),
                          p.toggle.y(), p.toggle.width(), p.toggle.height(), p.title.x, p.title.y, p.titleHeight);
            return std::string(line);
        };
        report.note("by constraints: " + show(solved));
        report.note("by frames:      " + show(framed));
        if (!moved)
            report.differs(name, "the changed constant did not move the title");
        else if (bench::spoil(solved.title.x), report.checkEqual(name, solved, framed))
            // Limit: about 1.5x the largest median of five runs on a busy 8-core machine (load 11-14, one run with two
            // more cores busy, three beside a -j3 build): 1.28-1.32.
            // Two cores with two busy loops on them, five runs: 1.23-1.31.
            // Limit now 1.7: a slowed run had given 1.89, under the 2.0 before (its normal ratio about 0.95).
            report.add(name, t, 1.7);
    }

    // (b) First layout of automatic rows: 10,000 against 1,000.
    {
        const char* name = "(b) first layout, 10,000 automatic rows vs 1,000";
        struct First {
            double seconds = 0;
            int asked = 0;
            bool estimateBelow = false;
        };
        First small, large;
        std::vector<double> smallTimes, largeTimes;
        auto firstLayout = [&](int rows, First& out, std::vector<double>& times) {
            Stage s(true, rows, true);
            // This thread's CPU time: a first layout takes milliseconds, long enough for a busy machine
            // to get in, and is done on this thread alone.
            times.push_back(bench::threadCpuSecondsOf([&] { s.start(); }));
            out.asked = s.screen->rows->asked;
            out.estimateBelow = s.screen->table->rectForRow({0, rows - 1}).height() == 56;
        };
        // The sizes take turns going first.
        for (int i = 0; i < mode.pick(1, 15); ++i) {
            if (i % 2) {
                firstLayout(10000, large, largeTimes);
                firstLayout(1000, small, smallTimes);
            } else {
                firstLayout(1000, small, smallTimes);
                firstLayout(10000, large, largeTimes);
            }
        }
        // The quickest of each: a busy machine only ever lengthens a layout (caches, frequency).
        small.seconds = *std::min_element(smallTimes.begin(), smallTimes.end());
        large.seconds = *std::min_element(largeTimes.begin(), largeTimes.end());
        report.note("asked for " + std::to_string(large.asked) + " cells of 10,000 rows, " +
                    std::to_string(small.asked) + " of 1,000");
        if (!large.estimateBelow || !small.estimateBelow)
            report.differs(name, "a row out of view does not keep the estimate");
        else if (bench::spoil(large.asked), report.checkEqual(name, large.asked, small.asked))
            // Limit: about 1.5x the largest median of six final runs on a busy 8-core machine (load 10-46, some beside
            // a -j3 build or the test suite): 1.37-2.80.
            // Two cores with two busy loops on them, five runs: 1.25-1.80.
            // Limit now, the quickest layout of each size in this thread's CPU time: 1.5x the largest of three runs on
            // a busy 8-core machine (load 15-18): 1.09-1.19; a 2x slowdown gives 2.18 or more.
            report.add(name, large.seconds, small.seconds, 1.8);
    }
    return report.finish();
}
