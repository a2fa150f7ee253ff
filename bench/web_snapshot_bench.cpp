// Browser shell benchmark, two ratios measured in the same run against nlohmann-json dumping a
// prebuilt tree of the same nodes (what any JSON answer of this screen costs at least):
// (a) the snapshot of a screen with a navigation bar, a toolbar and a table of 10,000 rows (about 15
//     realised cells): walking the views and writing the JSON. Checked first: after a scroll, the
//     snapshot shows the title, the bar items and the texts of exactly the rows now visible, each
//     cell at its row's place.
// (b) one tap on a bar item through the shell's handler: the event parsed, applied through the Host,
//     the loop settled and the new snapshot taken; the work follows the realised cells, not the rows.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/bench_support.h"
#include "platform/ui/application.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/bars.h"
#include "platform/ui/host.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "platform/web/shell.h"
#include "platform/web/snapshot.h"

using namespace plat::ui;
using nlohmann::json;

namespace {

// A frame as the check compares it, to a tenth of a point.
std::string frameText(double x, double y, double w, double h) {
    char text[96];
    std::snprintf(text, sizeof text, "%.1f,%.1f %.1fx%.1f", x, y, w, h);
    return text;
}

class Rows : public TableViewDataSource, public TableViewDelegate {
public:
    explicit Rows(int n) : count(n) {}
    int numberOfRows(TableView&, int) override { return count; }
    std::shared_ptr<TableViewCell> cellForRow(TableView& table, const IndexPath& ip) override {
        auto cell = table.dequeueReusableCell("row", ip);
        cell->textLabel()->setText("Item " + std::to_string(ip.row));
        cell->detailTextLabel()->setText(std::to_string(ip.row % 7) + " of 7 packed");
        cell->setAccessoryType(CellAccessoryType::disclosureIndicator);
        return cell;
    }
    std::optional<double> heightForRow(TableView&, const IndexPath&) override { return 52; }
    int count;
};

class ListScreen : public ViewController {
public:
    explicit ListScreen(int rows) : rows_(std::make_shared<Rows>(rows)) {}
    void loadView() override {
        auto root = make<View>(Application::shared().screenBounds());
        table = make<TableView>(root->bounds());
        table->registerCellClass(CellClass("row",
                                           [](CellStyle, const std::string& id) -> std::shared_ptr<TableViewCell> {
                                               return make<TableViewCell>(CellStyle::subtitle, id);
                                           }),
                                 "row");
        table->setDataSource(rows_);
        table->setDelegate(rows_);
        root->addSubview(table);
        setView(root);
    }
    void viewDidLoad() override {
        ViewController::viewDidLoad();
        setTitle("Packing list");
        std::weak_ptr<ListScreen> weak = std::static_pointer_cast<ListScreen>(shared_from_this());
        toggle = BarButtonItem::withTitle("Edit", BarButtonItemStyle::plain, [weak](BarButtonItem& item) {
            if (auto self = weak.lock()) self->setTitle(self->title() == "Packing list" ? "Editing" : "Packing list");
        });
        navigationItem()->setRightBarButtonItem(toggle);
        setToolbarItems({BarButtonItem::withSystemItem(BarButtonSystemItem::add), BarButtonItem::flexibleSpace(),
                         BarButtonItem::withTitle("Share"), BarButtonItem::flexibleSpace(),
                         BarButtonItem::withSystemItem(BarButtonSystemItem::trash)});
    }
    std::shared_ptr<TableView> table;
    std::shared_ptr<BarButtonItem> toggle;

private:
    std::shared_ptr<Rows> rows_;
};

class OneWindow : public SceneDelegate {
public:
    explicit OneWindow(std::shared_ptr<ViewController> root) : root_(std::move(root)) {}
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

}  // namespace

int main(int argc, char** argv) {
    bench::Report report("web snapshot", bench::Mode::parse(argc, argv));
    const int rows = 10000;
    Host host;
    auto screen = make<ListScreen>(rows);
    auto nav = make<NavigationController>(screen);
    nav->setToolbarHidden(false);
    host.app().setSceneDelegateFactory([nav] { return std::make_shared<OneWindow>(nav); });
    host.start();
    plat::web::ShellOptions options;
    options.pollSeconds = 0;
    plat::web::Shell shell(host, options);
    const int port = 4321;
    shell.setPortForChecks(port);
    shell.refresh();

    auto window = host.keyWindow();
    plat::web::Targets targets;
    const std::string snapshot = plat::web::snapshotWindow(window, targets);
    const json prebuilt = json::parse(snapshot);
    std::size_t cells = 0;
    for (auto& [id, weak] : targets.views)
        if (auto v = weak.lock(); v && std::dynamic_pointer_cast<TableViewCell>(v)) ++cells;
    report.note(std::to_string(rows) + " rows, " + std::to_string(cells) + " realised cells, " +
                std::to_string(targets.views.size()) + " views, " + std::to_string(snapshot.size()) + " bytes");
    if (cells < 5 || cells > 30) report.differs("(a) snapshot", "the table should realise about 15 cells");

    // The snapshot after a scroll must show what the screen shows: the title and the bar items, and
    // each row now visible, top to bottom, with its own name and label (a snapshot kept from before,
    // one that left a row or a label out or mixed two rows up, differs). A row is a cell's texts in
    // the order the snapshot writes them and the place its frame gives it; the rows are taken in the
    // order of the cells' places, so a cell drawn a row off its own place differs too.
    struct Shown {
        std::vector<std::string> texts;  // outside the table's cells, in the snapshot's order
        std::vector<std::string> rows;   // each cell's texts joined, then its frame, top to bottom
    };
    auto shownOf = [](const json& snapshotTree) {
        Shown out;
        std::vector<std::pair<double, std::string>> cells;
        auto walk = [&](const json& node, std::vector<std::string>& into, auto&& self) -> void {
            if (node.is_object()) {
                if (node.value("k", "") == "TableViewCell" && &into == &out.texts) {
                    std::vector<std::string> own;
                    for (const auto& [key, value] : node.items()) self(value, own, self);
                    std::string row;
                    for (const auto& text : own) row += (row.empty() ? "" : "|") + text;
                    const json& f = node["f"];
                    const bool framed = f.is_array() && f.size() == 4;
                    row += framed ? "@" + frameText(f[0].get<double>(), f[1].get<double>(), f[2].get<double>(),
                                                    f[3].get<double>())
                                  : "@none";
                    cells.emplace_back(framed ? f[1].get<double>() : -1.0, row);
                    return;
                }
                for (const char* key : {"text", "title"})
                    if (auto it = node.find(key); it != node.end() && it->is_string()) into.push_back(*it);
                for (const auto& [key, value] : node.items()) self(value, into, self);
            } else if (node.is_array()) {
                for (const auto& value : node) self(value, into, self);
            }
        };
        walk(snapshotTree, out.texts, walk);
        std::stable_sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [y, row] : cells) out.rows.push_back(std::move(row));
        return out;
    };
    screen->table->setContentOffset({0, 52.0 * 4321});
    screen->table->layoutIfNeeded();
    const auto visibleRows = screen->table->indexPathsForVisibleRows();
    if (visibleRows.size() < 5 || visibleRows.front().row < 4000)
        report.differs("(a) snapshot", "the table did not scroll");
    const std::vector<std::string> expected = {"Packing list", "Edit", "Share"};
    std::vector<std::string> expectedRows;
    for (const auto& ip : visibleRows) {
        const Rect place = screen->table->rectForRow(ip);
        expectedRows.push_back("Item " + std::to_string(ip.row) + "|" + std::to_string(ip.row % 7) + " of 7 packed@" +
                               frameText(place.x(), place.y(), place.width(), place.height()));
    }
    // Faults the check must catch, planted in a snapshot's tree as a faulty writer would give it: a
    // row's label left out, two rows' names swapped, every cell drawn one row further down (the order
    // of the rows kept).
    auto plantIn = [&](const std::string& caseName, json& tree) {
        std::vector<json*> labels;  // every text inside the cells, in order
        auto walk = [&](json& node, bool inCell, auto&& self) -> void {
            if (node.is_object()) {
                inCell = inCell || node.value("k", "") == "TableViewCell";
                if (inCell && node.contains("text") && node["text"].is_string()) labels.push_back(&node);
                for (auto& [key, value] : node.items()) self(value, inCell, self);
            } else if (node.is_array()) {
                for (auto& value : node) self(value, inCell, self);
            }
        };
        walk(tree, false, walk);
        if (labels.size() < 6) return;
        if (report.plant("label", caseName)) (*labels[3]).erase("text");
        if (report.plant("swap", caseName)) std::swap((*labels[0])["text"], (*labels[2])["text"]);
        if (report.plant("frame", caseName)) {
            auto moveCells = [](json& node, auto&& self) -> void {
                if (node.is_object()) {
                    if (node.value("k", "") == "TableViewCell" && node["f"].is_array() && node["f"].size() == 4)
                        node["f"][1] = node["f"][1].get<double>() + 52;
                    for (auto& [key, value] : node.items()) self(value, self);
                } else if (node.is_array()) {
                    for (auto& value : node) self(value, self);
                }
            };
            moveCells(tree, moveCells);
        }
    };
    // What a snapshot shows against what the screen shows: every row in view, whole and in order, and
    // the bar texts; other texts the screen carries (the back and system bar items' titles, if any)
    // may come along.
    auto showsExactly = [&](const std::string& caseName, json tree, const std::vector<std::string>& want,
                            const std::vector<std::string>& wantRows) {
        plantIn(caseName, tree);
        Shown shown = shownOf(tree);
        bench::spoil(shown.rows);
        std::vector<std::string> missing;
        for (const auto& text : want)
            if (std::find(shown.texts.begin(), shown.texts.end(), text) == shown.texts.end()) missing.push_back(text);
        return report.checkEqual(caseName, missing, std::vector<std::string>{}) &&
               report.checkEqual(caseName, shown.rows, wantRows);
    };
    if (showsExactly("(a) snapshot", json::parse(plat::web::snapshotWindow(window, targets)), expected, expectedRows)) {
        const json tree = json::parse(plat::web::snapshotWindow(window, targets));
        auto t = bench::alternate(
            report.mode(), {.rounds = 301, .warmup = 10},
            [&] { bench::keep(plat::web::snapshotWindow(window, targets)); }, [&] { bench::keep(tree.dump()); });
        // Limit: 1.5x the largest median of ten runs pinned to two cores with two busy loops on them: 0.97-1.13.
        // Limit now, between those and the smallest slowed ratio of two runs (quiet, and pinned to two cores with
        // two busy loops) on today's code, 1.97; six normal runs there: 0.96-0.97.
        report.add("(a) snapshot vs dumping the same tree", t, 1.5);
    }

    auto tapRequest = [&] {
        plat::web::Request r;
        r.method = "POST";
        r.path = "/api/event";
        r.headers["host"] = "127.0.0.1:" + std::to_string(port);
        r.headers["origin"] = "http://127.0.0.1:" + std::to_string(port);
        r.headers["x-kitlist-token"] = shell.token();
        r.body = json{{"type", "tap"}, {"item", screen->toggle->serial()}, {"rev", shell.revision()}}.dump();
        return r;
    };
    auto tapOnce = [&] { return shell.handle(tapRequest()); };
    // The tap's answer must carry the whole new tree: the new title, the bar items and exactly the
    // rows in view.
    const std::string titleBefore = screen->title();
    const std::uint64_t revBefore = shell.revision();
    plat::web::Response answer = tapOnce();
    if (bench::spoiling()) answer.body = "{}";
    const json answered = json::parse(answer.body, nullptr, false);
    std::vector<std::string> afterTap = expected;
    std::replace(afterTap.begin(), afterTap.end(), titleBefore, screen->title());
    const bool moved = answer.status == 200 && shell.revision() == revBefore + 1 && screen->title() != titleBefore;
    if (report.checkEqual("(b) one tap", moved, true) &&
        report.checkEqual("(b) one tap", answered.is_object() && answered.contains("tree"), true) &&
        showsExactly("(b) one tap", answered["tree"], afterTap, expectedRows)) {
        // The tap is handled on this thread (the shell runs the event on the main queue, which is this one).
        auto t = bench::alternate(
            report.mode(), {.rounds = 301, .warmup = 10, .quickest = true}, [&] { bench::keep(tapOnce()); },
            [&] { bench::keep(prebuilt.dump()); });
        // Limit: about 1.5x the largest median of six final runs on a busy 8-core machine (load 10-46, some beside a
        // -j3 build or the test suite): 1.42-1.84.
        // Limit now: 1.5x the largest median of ten runs on two cores with two busy loops on them: 1.53-2.10.
        // Limit now: 1.5x the largest median of three runs on a busy 8-core machine (load 15-18): 1.65-1.86; a 2x
        // slowdown gives 3.3 or more.
        // Limit now, between the largest of those (2.10) and the smallest slowed ratio of two runs (quiet, and
        // pinned to two cores with two busy loops), 3.03, which left 2.8 a margin of 8 %; six normal runs: 1.49-1.58.
        // The quickest round of each side decides: beside a build the tap's median rose to 2.31 while the dump's did
        // not (the tap's objects leave the caches to other work, the dump's bytes do not).
        report.add("(b) one tap and its snapshot vs dumping the same tree", t, 2.5);
    }
    return report.finish();
}
