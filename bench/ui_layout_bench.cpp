// Constraint layout benchmark, two ratios measured in the same run:
// 1. A screen under a navigation bar with a table of constraint-laid cells re-laid out after one
//    constant changes, against the frame-only pass over the same views when one of them asks for layout.
//    Limit: 5x.
// 2. The first layout of a table of 10,000 automatic-height rows against one of 1,000 rows: rows out of
//    view keep the estimate, so the cost follows the visible rows, not the row count. Limit: 3x (the row
//    count alone would give 10x).
// Full mode (no arguments) fails when a ratio is above its limit; --short runs fewer rounds and only prints.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
using Clock = std::chrono::steady_clock;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double timeOnce(const std::function<void()>& f) {
    auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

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
    std::shared_ptr<TableViewCell> cellForRow(TableView& table, const IndexPath& ip) override {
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

}  // namespace

int main(int argc, char** argv) {
    bool shortMode = argc > 1 && std::strcmp(argv[1], "--short") == 0;
    const int runs = shortMode ? 21 : 201;
    int failures = 0;

    // 1. One constant against a frame-only pass. One host at a time: the application is shared.
    {
        auto relayout = [&](bool byConstraints, std::size_t& cells) {
            Stage stage(byConstraints, 60, false);
            stage.start();
            auto visible = stage.screen->table->visibleCells();
            cells = visible.size();
            auto cell = std::static_pointer_cast<BenchCell>(visible.at(visible.size() / 2));
            auto win = stage.host.keyWindow();
            std::vector<double> times;
            for (int i = 0; i < runs; ++i) {
                times.push_back(timeOnce([&] {
                    if (byConstraints)
                        cell->leading->setConstant(i % 2 ? 16 : 20);
                    else
                        cell->setNeedsLayout();
                    win->runLayoutPass();
                }));
            }
            double wantX = byConstraints && (runs - 1) % 2 == 0 ? 20 : 16;
            if (cell->title->frame().x() != wantX) {
                std::fprintf(stderr, "the title is at %.1f, not %.1f\n", cell->title->frame().x(), wantX);
                std::exit(2);
            }
            return median(times);
        };
        std::size_t solvedCells = 0, framedCells = 0;
        double solved = relayout(true, solvedCells), framed = relayout(false, framedCells);
        if (solvedCells < 10 || solvedCells != framedCells) {
            std::fprintf(stderr, "unexpected visible cells: %zu and %zu\n", solvedCells, framedCells);
            return 2;
        }
        double ratio = solved / framed;
        std::printf("relayout after one constant (%zu cells): %.1f us vs frame-only %.1f us, ratio %.2f (limit 5)\n",
                    solvedCells, solved * 1e6, framed * 1e6, ratio);
        if (!shortMode && ratio > 5) ++failures;
    }

    // 2. First layout of automatic rows: 10,000 against 1,000.
    {
        auto firstLayout = [&](int rows) {
            std::vector<double> t;
            for (int i = 0; i < (shortMode ? 3 : 9); ++i) {
                Stage s(true, rows, true);
                t.push_back(timeOnce([&] { s.start(); }));
            }
            return median(t);
        };
        double small = firstLayout(1000), large = firstLayout(10000);
        double ratio = large / small;
        std::printf("first layout of automatic rows: 10,000 rows %.2f ms vs 1,000 rows %.2f ms, ratio %.2f (limit 3)\n",
                    large * 1e3, small * 1e3, ratio);
        if (!shortMode && ratio > 3) ++failures;
    }
    return failures == 0 ? 0 : 1;
}
