// Shell tap benchmark: a pack tap through the browser shell's own handler, in process, on the home of
// 10,000 items, 300 lists of 50 planned items, a 5,000-item list and a 20-item list (bench/tap_home.h),
// with the real bridge, widget feed, search index and quick actions behind it. One tap is a POST of a
// "tap" event on an item's pack circle to Shell::handle, answered with what the page needs to show
// the change, and then the half second of the app's loop that follows it (the row's own reload and
// whatever else the app defers), all of it timed: the main thread's CPU time per tap. Its floor, in
// the same run and alternated with it round by round, done outside our code: the event's JSON read,
// the same change of the amount row as one raw UPDATE in its own transaction on a copy of the store's
// file, the rows in view kept as plain structs and dumped as JSON (name and circle text of each), and
// an answer as large as the shell's (one tap's answer kept as a plain tree) dumped.
//
//   (a) a tap on the 20-item list     vs  the floor          (median ratio)
//   (b) a tap on the 5,000-item list  vs  the floor          (median ratio)
//   (c) the 5,000-item list's median tap against the 20-item list's
// The p50 and p95 of each list's taps are printed beside one 120 Hz frame (8.3 ms) and 25 ms. After
// the timing, every row in view is tapped once more with the table settled: each tap must have
// packed one more piece in the store, and its answer must carry the circle text of every row in view
// as the store has it, the tapped row's as the tap shows it and every other row's as the table draws
// it (a row missing from the answer fails). Full mode (no arguments) is judged; --short is the smoke
// run on a smaller home.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base_screens/base_navigation_controller.h"
#include "base_screens/kit_table_view.h"
#include "bench/bench_support.h"
#include "bench/tap_home.h"
#include "bridge/data_manager.h"
#include "bridge/kit_wormhole_manager.h"
#include "foundation/language_manager.h"
#include "foundation/settings_manager.h"
#include "model/core_data_helper.h"
#include "model/entry.h"
#include "model/entry_amount.h"
#include "model/holiday_list.h"
#include "model/list_packing.h"
#include "model/shared_utils.h"
#include "pack/entry_cells.h"
#include "pack/entry_row_configurators.h"
#include "pack/pack_row_keys.h"
#include "pack/pack_view_controller.h"
#include "platform/runtime/bundle.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/paths.h"
#include "platform/runtime/user_defaults.h"
#include "platform/ui/host.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "platform/web/shell.h"
#include "tests/support/platform/runtime/temp_home.h"

using nlohmann::json;

namespace {

constexpr int kPort = 4321;

class Scene : public plat::ui::SceneDelegate {
public:
    explicit Scene(std::shared_ptr<plat::ui::ViewController> root) : root_(std::move(root)) {}
    void willConnect(plat::ui::WindowScene& scene, const plat::ui::ConnectionOptions&) override {
        window_ = plat::ui::make<plat::ui::Window>(scene.shared_from_this());
        window_->setRootViewController(root_);
        window_->makeKeyAndVisible();
    }
    std::shared_ptr<plat::ui::Window> window() const override { return window_; }

private:
    std::shared_ptr<plat::ui::ViewController> root_;
    std::shared_ptr<plat::ui::Window> window_;
};

plat::web::Request eventRequest(const plat::web::Shell& shell, const json& event) {
    plat::web::Request r;
    r.method = "POST";
    r.path = "/api/event";
    r.headers["host"] = "127.0.0.1:" + std::to_string(kPort);
    r.headers["origin"] = "http://127.0.0.1:" + std::to_string(kPort);
    r.headers["x-kitlist-token"] = shell.token();
    r.headers["content-type"] = "application/json";
    r.body = event.dump();
    r.headers["content-length"] = std::to_string(r.body.size());
    return r;
}

// The item rows in view whose circle a finger reaches (not under the floating filter button or a
// bar): the circle that packs, the label that shows what is left, the item.
struct ShownRow {
    std::uint64_t circle = 0, label = 0;
    plat::ui::Point at;
    EntryPtr entry;
};

std::vector<ShownRow> shownRows(KITPackViewController& screen) {
    std::vector<ShownRow> out;
    auto table = screen.tableView();
    for (const auto& ip : table->indexPathsForVisibleRows()) {
        auto cell = std::dynamic_pointer_cast<KITEntryTableViewCell>(table->cellForRow(ip));
        auto row = screen.rowDictionaryForIndexPath(ip);
        const EntryPtr* entry = row ? row->get<EntryPtr>(ZRBaseTableViewKeyEntry) : nullptr;
        if (!cell || !entry || cell->checkmarkView()->isHidden()) continue;
        auto circle = cell->checkmarkView();
        const plat::ui::Rect b = circle->bounds();
        const plat::ui::Point at = circle->convertPointTo({b.midX(), b.midY()}, nullptr);
        auto window = circle->window();
        auto hit = window ? window->hitTest(at) : nullptr;
        if (!hit || !hit->isDescendantOf(*circle)) continue;
        out.push_back({circle->serial(), circle->valueLabel()->serial(), at, *entry});
    }
    return out;
}

// What the tapped circle shows for the item in the list, from its amount row: a check when fully
// packed, else the pieces left (the app's default count mode).
std::string circleText(const EntryPtr& entry, const HolidayListPtr& list) {
    if (KITSharedUtils::isEntryFullyPacked(entry, list)) return "\u2713";
    auto row = KITSharedUtils::amountRowOf(entry, list);
    if (!row) return "";
    const std::int64_t amount = std::max<std::int64_t>(1, row->amount().value_or(1));
    return std::to_string(amount - row->amountPacked().value_or(0));
}

// What a row's circle shows when the table draws it: the pieces left, and all of them again once
// fully packed.
std::string rowText(const EntryPtr& entry, const HolidayListPtr& list) {
    auto row = KITSharedUtils::amountRowOf(entry, list);
    if (!row) return "1";
    const std::int64_t amount = row->amount().value_or(0);
    const std::int64_t packed = row->amountPacked().value_or(0);
    if (KITSharedUtils::isEntryFullyPacked(entry, list)) return std::to_string(amount);
    return std::to_string(packed < 1 ? amount : amount - packed);
}

// Every label text the answer carries, by node id: a whole tree, or the nodes of a change.
void collectTexts(const json& node, std::map<std::uint64_t, std::string>& out) {
    if (node.is_object()) {
        if (auto id = node.find("id"); id != node.end() && id->is_number_unsigned())
            if (auto t = node.find("text"); t != node.end() && t->is_string())
                out[id->get<std::uint64_t>()] = t->get<std::string>();
        for (const auto& [k, v] : node.items())
            if (v.is_structured()) collectTexts(v, out);
    } else if (node.is_array()) {
        for (const auto& v : node) collectTexts(v, out);
    }
}

class TapRun {
public:
    TapRun(plat::ui::Host& host, plat::web::Shell& shell, const HolidayListPtr& list)
        : host_(host), shell_(shell), list_(list) {
        screen_ = plat::ui::make<KITPackViewController>();
        screen_->setPackList(list);
        screen_->restoreLastDisplayMode();
        auto nav = std::dynamic_pointer_cast<plat::ui::NavigationController>(host.keyWindow()->rootViewController());
        nav->pushViewController(screen_, false);
        host.advance(1);
        shell_.refresh();
        rows_ = shownRows(*screen_);
    }
    ~TapRun() {
        auto nav = std::dynamic_pointer_cast<plat::ui::NavigationController>(host_.keyWindow()->rootViewController());
        nav->popViewController(false);
        host_.advance(1);
        shell_.refresh();
    }
    std::size_t rowCount() const { return rows_.size(); }

    // One tap on the n-th row in view, answered, and the app's loop after it: timed() is the part the
    // clock sees, the rest prepares the tap and checks its answer.
    void tap(std::size_t n, bool checking = false) {
        prepareTap(n);
        timed();
        checkTap(checking);
    }

    void prepareTap(std::size_t n) {
        // The reload after each tap may give the cells other rows.
        rows_ = shownRows(*screen_);
        next_.reset();
        answered_ = false;
        if (rows_.empty()) {
            failed_ = "no item row in view";
            return;
        }
        next_ = rows_[n % rows_.size()];
        packedBefore_ = packedOf(next_->entry);
        const json event = {
            {"type", "tap"}, {"id", next_->circle}, {"at", {next_->at.x, next_->at.y}}, {"rev", shell_.revision()}};
        request_ = eventRequest(shell_, event);
    }

    void timed() {
        if (!next_ || answered_) return;
        answered_ = true;
        plat::web::Response& answer = answer_;
        const plat::web::Request& request = request_;
        {
            answer = shell_.handle(request);
            if (answer.status == 200) {
                // The page fetches the tree when the answer does not carry it.
                json a = json::parse(answer.body, nullptr, false);
                if (!a.is_discarded() && !a.contains("tree") && !a.contains("nodes")) {
                    plat::web::Request get;
                    get.method = "GET";
                    get.path = "/api/tree";
                    get.headers = request.headers;
                    get.headers.erase("content-length");
                    get.headers.erase("content-type");
                    answer = shell_.handle(get);
                }
            }
        }
        // What the app does after the answer comes on the main thread too: the row's own reload and
        // whatever else waits its turn.
        host_.advance(0.5);
    }

    void checkTap(bool checking) {
        if (!next_ || !answered_) return;
        const ShownRow row = *next_;
        const std::int64_t packedBefore = packedBefore_;
        const plat::web::Response& answer = answer_;
        if (answer.status != 200) {
            failed_ = "a tap was answered " + std::to_string(answer.status) + ": " + answer.body;
        } else {
            json a = json::parse(answer.body, nullptr, false);
            std::map<std::uint64_t, std::string> texts;
            collectTexts(a, texts);
            if (bench::spoiling()) {
                // Another row in view dropped from the answer.
                for (const ShownRow& other : rows_)
                    if (other.label != row.label && texts.erase(other.label)) break;
            }
            if (!texts.count(row.label)) missing_ = true;
            if (checking) {
                // The tap packed one more piece (a full item stays full).
                auto amountRow = KITSharedUtils::amountRowOf(row.entry, list_);
                const std::int64_t amount = amountRow ? std::max<std::int64_t>(1, amountRow->amount().value_or(1)) : 1;
                const std::int64_t want = std::min(amount, packedBefore + 1);
                if (packedOf(row.entry) != want && failed_.empty())
                    failed_ = "a tap on " + row.entry->englishName().value_or("?") + " left " +
                              std::to_string(packedOf(row.entry)) + " pieces packed, not " + std::to_string(want);
                ++checked_;
            }
            // Every row in view, read where it is now (a row may have moved to another cell): the
            // tapped one as the tap shows it, the others as the table draws them; the answer must
            // carry each of them.
            for (const ShownRow& now : checking ? shownRows(*screen_) : std::vector<ShownRow>{}) {
                auto it = texts.find(now.label);
                const std::string want =
                    now.entry == row.entry ? circleText(now.entry, list_) : rowText(now.entry, list_);
                if (it == texts.end()) {
                    if (failed_.empty())
                        failed_ = "the answer left out the row of " + now.entry->englishName().value_or("?");
                    continue;
                }
                if (it->second != want && failed_.empty())
                    failed_ = "item " + now.entry->englishName().value_or("?") + " answered \"" + it->second +
                              "\", the store says \"" + want + "\"";
            }
        }
    }

    // The table drawn again from the store (the floor changes amount rows behind the screen's back).
    void settle() {
        screen_->reloadTableData();
        host_.advance(0.5);
        shell_.refresh();
    }

    // Whether every answer's rows matched the store's amount rows after their tap.
    std::string check() const {
        if (!failed_.empty()) return failed_;
        if (missing_) return "an answer did not carry the tapped row's circle";
        if (checked_ == 0) return "no row was checked";
        return {};
    }

    // The floor's rows: the rows in view as plain structs, read once from the store's objects; and
    // the answer of one tap, kept as a plain tree, for the floor to write as the shell writes its own.
    void prepareFloor() {
        tap(0);
        floorAnswer_ = json::parse(answer_.body, nullptr, false);
        floorEvent_ = request_.body;
        plainRows_.clear();
        for (const ShownRow& r : shownRows(*screen_)) {
            auto a = KITSharedUtils::amountRowOf(r.entry, list_);
            plainRows_.push_back({r.label, a ? a->objectID().key : 0, r.entry->englishName().value_or(""),
                                  a ? std::max<std::int64_t>(1, a->amount().value_or(1)) : 1,
                                  a ? a->amountPacked().value_or(0) : 0});
        }
        floorNext_ = 0;
    }

    // The floor of one tap: the event read, the next row's packed count raised (or emptied when
    // full) in the plain rows and by one raw UPDATE on the floor's copy of the store, the rows in view
    // dumped, and an answer of the size of the shell's written from a plain tree.
    void floorTap(sqlite3* db, sqlite3_stmt* update) {
        if (plainRows_.empty()) return;
        const json event = json::parse(floorEvent_, nullptr, false);
        bench::keep(event);
        PlainRow& row = plainRows_[floorNext_++ % plainRows_.size()];
        row.packed = row.packed >= row.amount ? 0 : row.packed + 1;
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_bind_int64(update, 1, row.packed);
        sqlite3_bind_int64(update, 2, row.pk);
        sqlite3_step(update);
        sqlite3_reset(update);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        json rows = json::array();
        for (const PlainRow& r : plainRows_)
            rows.push_back(
                {{"id", r.label},
                 {"name", r.name},
                 {"text", r.packed >= r.amount ? std::string("\u2713") : std::to_string(r.amount - r.packed)}});
        std::string dumped = rows.dump();
        bench::keep(dumped);
        std::string answer = floorAnswer_.dump();
        bench::keep(answer);
    }

private:
    std::int64_t packedOf(const EntryPtr& entry) const {
        auto a = KITSharedUtils::amountRowOf(entry, list_);
        return a ? a->amountPacked().value_or(0) : 0;
    }

    struct PlainRow {
        std::uint64_t label;
        std::int64_t pk;
        std::string name;
        std::int64_t amount, packed;
    };

    plat::ui::Host& host_;
    plat::web::Shell& shell_;
    HolidayListPtr list_;
    std::optional<ShownRow> next_;
    std::int64_t packedBefore_ = 0;
    bool answered_ = false;  // the prepared tap was sent
    plat::web::Request request_;
    plat::web::Response answer_;
    std::vector<PlainRow> plainRows_;
    json floorAnswer_;
    std::string floorEvent_;
    std::size_t floorNext_ = 0;
    std::shared_ptr<KITPackViewController> screen_;
    std::vector<ShownRow> rows_;
    std::string failed_;
    bool missing_ = false;
    std::size_t checked_ = 0;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    bench::Report report("shell tap", bench::Mode::parse(argc, argv));
    TempHome home;
    if (!std::getenv("KITLIST_RESOURCES")) plat::rt::bundle::setResourcesOverride(KITLIST_BENCH_RESOURCES);
    KITLanguageManager::setSharedForTesting(KITLanguage::english);
    plat::ui::Host host;
    plat::rt::paths::ensureCreated();
    KITCoreDataHelper::shared().setupCoreDataStack();
    if (!KITCoreDataHelper::shared().storeReady()) bench::cannot("open the store");

    bench::TapHomeSize size;
    if (report.mode().smoke) size = {1000, 10, 4, 20, 10, 500, 20};
    bench::TapHome tapHome;
    if (!bench::buildTapHome(size, tapHome)) bench::cannot("save the home");

    // What runs behind a tap in the app: the bridge with its channels, the search index and quick actions.
    auto wormholes = std::make_shared<KITAppWormholeManager>();
    KITWormholeManager::install(wormholes);
    wormholes->setupWormholes();
    KITDataManager::install(std::make_shared<KITAppDataManager>());
    setListChangeBroadcastDelay(kListChangeBroadcastDelay);  // as the app sets it
    KITTableViewCell::registerCellClasses();
    // Every group open, so the big list's table holds all its rows.
    SettingsManager::shared().setPackGroupExpandMode(1);
    // The hints of the first pack screen and the first fully packed item seen already.
    plat::rt::UserDefaults::standard().setBool(true, kPackCountModeHintShownKey);
    plat::rt::UserDefaults::standard().setBool(true, "KITItemFullyPackedInfoShown");

    auto root = plat::ui::make<plat::ui::ViewController>();
    auto nav = plat::ui::make<BaseNavigationController>(root);
    host.app().setSceneDelegateFactory([nav] { return std::make_shared<Scene>(nav); });
    host.start();
    host.advance(1);
    plat::web::ShellOptions options;
    options.pollSeconds = 0;
    plat::web::Shell shell(host, options);
    shell.setPortForChecks(kPort);
    shell.refresh();
    report.note(std::to_string(size.items) + " items, " + std::to_string(size.otherLists) + " lists of " +
                std::to_string(size.plannedPerList) + " planned items, a " + std::to_string(size.big) + "-item and a " +
                std::to_string(size.small) + "-item list");

    // The floor's copy of the store, written with the store's journal and sync settings.
    const auto floorFile = plat::rt::paths::library() / "floor.sqlite";
    sqlite3* floorDb = nullptr;
    {
        sqlite3* from = nullptr;
        if (sqlite3_open_v2(KITCoreDataHelper::appGroupStoreURL().c_str(), &from, SQLITE_OPEN_READONLY, nullptr) !=
                SQLITE_OK ||
            sqlite3_open(floorFile.c_str(), &floorDb) != SQLITE_OK)
            bench::cannot("open the floor's copy of the store");
        sqlite3_backup* copy = sqlite3_backup_init(floorDb, "main", from, "main");
        if (!copy || sqlite3_backup_step(copy, -1) != SQLITE_DONE) bench::cannot("copy the store for the floor");
        sqlite3_backup_finish(copy);
        sqlite3_close(from);
        sqlite3_exec(floorDb, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
    }
    sqlite3_stmt* floorUpdate = nullptr;
    if (sqlite3_prepare_v2(floorDb, "UPDATE \"EntryAmount\" SET \"amountPacked\" = ? WHERE \"pk\" = ?", -1,
                           &floorUpdate, nullptr) != SQLITE_OK)
        bench::cannot("prepare the floor's UPDATE");

    // The lists take turns in blocks of taps, each on its screen opened afresh, so that both meet the machine in the
    // same stretches of time: (c) compares two measured sides, and a machine whose load changed between one list's
    // taps and the other's moved it by as much as the limit's margin.
    const int blocks = report.mode().pick(1, 4);
    const int tapsPerBlock = report.mode().pick(6, 25);
    const char* names[2] = {"(a) tap on the 20-item list", "(b) tap on the 5,000-item list"};
    const HolidayListPtr lists[2] = {tapHome.small, tapHome.big};
    bench::Timings timings[2];
    // Each round's first tap alone, on the same clock: what (c) compares. Under KITLIST_BENCH_SLOW each round taps
    // twice on both lists, which would leave their ratio as it was; (c) takes the first taps and doubles the
    // 5,000-item side's (addRatio), a slowdown of that side only.
    std::vector<double> firstTaps[2], firstRatios[2];
    bool failed[2] = {false, false};
    for (int block = 0; block < blocks; ++block)
        for (int l : block % 2 ? std::vector<int>{1, 0} : std::vector<int>{0, 1}) {
            if (failed[l]) continue;
            TapRun run(host, shell, lists[l]);
            if (run.rowCount() == 0) {
                report.differs(names[l], "no item row in view");
                failed[l] = true;
                continue;
            }
            run.prepareFloor();
            std::size_t n = 0;
            auto t = bench::alternate(
                report.mode(), {.rounds = tapsPerBlock, .warmup = 4, .slowsItself = true},
                [&] {
                    const double first = bench::threadCpuSecondsOf([&] { run.timed(); });
                    firstTaps[l].push_back(first);
                    if (bench::slowing()) {
                        // A second tap of the same cost, as a pass added by mistake would be.
                        run.checkTap(false);
                        run.prepareTap(n++);
                        run.timed();
                    }
                },
                [&] { run.floorTap(floorDb, floorUpdate); },
                [&] {
                    run.checkTap(false);
                    run.prepareTap(n++);
                });
            // The warm-up rounds' first taps are not timed ones.
            if (!report.mode().smoke)
                firstTaps[l].erase(firstTaps[l].end() - tapsPerBlock - 4, firstTaps[l].end() - tapsPerBlock);
            // Each round's first tap against the floor's tap of the same round, which met the machine as it was.
            for (std::size_t i = 0; i < t.baseline.size(); ++i)
                firstRatios[l].push_back(firstTaps[l][firstTaps[l].size() - t.baseline.size() + i] / t.baseline[i]);
            run.checkTap(false);
            // Each row once more after the floor's last change, then what they answered against the store.
            run.settle();
            for (std::size_t i = 0; i < run.rowCount(); ++i) run.tap(i, true);
            if (std::string why = run.check(); !why.empty()) {
                report.differs(names[l], why);
                failed[l] = true;
                continue;
            }
            timings[l].slowed = t.slowed;
            for (std::size_t i = 0; i < t.measured.size(); ++i) timings[l].add(t.measured[i], t.baseline[i]);
        }
    sqlite3_finalize(floorUpdate);
    sqlite3_close(floorDb);
    // Limit: about 1.5x the largest median of five runs on a busy 8-core machine (load 13-40, beside -j3 builds or the
    // test suite) once a tap redraws only its rows and sends one summary: (a) 20.1-24.8, (b) 19.9-29.5, the loop
    // after the answer timed.
    // Two cores with two busy loops on them, five runs: (a) 18.31-21.48, (b) 19.98-22.43.
    // Limit now, the floor reading the event and writing an answer of the shell's size: 1.5x the largest median of
    // six runs on a busy 8-core machine (load 15-18): (a) 8.96-11.31, (b) 7.33-8.06; a 2x slowdown gives 17.9 and
    // 14.7 or more.
    // (a) now, the lists taking turns in blocks: 7.95-8.07 in three runs pinned to two cores with two busy loops
    // (one of them slowed, halved), so 16.5 let a 2x slowdown pass (16.05 and 16.13); with the runs above 7.95-11.31.
    // Limits now: a slowed run on a loaded machine (load 50) gave (a) 12.57 and (b) 11.62, under 13.5 and 12.0;
    // normal there (a) 6.56, (b) 6.14. Between 1.2x the latest normal runs' largest (8.07) and those slowed ratios.
    const double limits[2] = {11.0, 10.5};
    for (int l = 0; l < 2; ++l) {
        if (failed[l]) continue;
        const bench::Timings& t = timings[l];
        char line[200];
        std::snprintf(line, sizeof line, "%s: p50 %.2f ms, p95 %.2f ms (one 120 Hz frame 8.3 ms, p95 target 25 ms)",
                      l == 0 ? "20-item list" : "5,000-item list", percentile(t.measured, 0.5) * 1e3,
                      percentile(t.measured, 0.95) * 1e3);
        report.note(line);
        report.add(names[l], t, limits[l]);
    }
    if (!failed[0] && !failed[1])
        // Limit: about 1.5x the largest of the same five runs: 0.89-1.18; the target is 1.3.
        // Two cores with two busy loops on them, five runs: 0.90-1.15.
        // Limit now, the lists taking turns in blocks and each round's first tap compared: four runs (pinned to two
        // cores with two busy loops, and quiet; two of them slowed, halved): 0.91-1.03; a 2x slowdown gives 1.82 or
        // more.
        // Each list's first taps are taken against the floor's taps of the same rounds (the same work for both
        // lists), so a machine that was busier during one list's blocks than the other's moves neither: the
        // lists' own first taps alone gave 0.73-1.07 in seven runs, too wide for a limit that catches a 2x
        // slowdown. Against the floor: 0.79-0.86 in three quiet runs on four idle cores, 0.94-0.99 in three pinned
        // to two cores with two busy loops; slowed 1.78-1.95 (two runs each way).
        report.addRatio("(c) 5,000-item list's median tap / 20-item list's",
                        bench::median(firstRatios[1]) / bench::median(firstRatios[0]), 1.35);
    return report.finish();
}
