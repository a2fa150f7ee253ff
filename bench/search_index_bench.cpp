// Search-index benchmark: a rebuild of the index follows every pack tap, so both of its halves must
// stay close to the work they cannot avoid. 500 saved lists with dates:
//   (a) the main thread's part of a rebuild (fetch the saved lists, build one search item each)
//       against building the 500 lists' date lines alone.
//   (b) the index thread's part (empty the lists' domain, then index the 500 items, two transactions)
//       against bringing a plain full-text table of the same words in line with the same 500 rows
//       in one transaction: every row read and compared, only those that differ written (none, as
//       in every rebuild after the first: the lists did not change); both must then hold the same
//       rows (the index's read from its file, so that an item no search reaches counts too) and
//       find the same lists.
// (a) compares every item whole (identifier, title, description) with the floor's. Times are CPU
// time: (a) this thread's; (b) the index's worker thread's plus the caller's against the plain table's
// on the caller, both threads kept on one core, judged by the median of each round's ratio. Full mode
// (no arguments) is judged; --short is the smoke run.
#include <pthread.h>
#include <sched.h>
#include <sqlite3.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "bridge/data_manager.h"
#include "foundation/date_utils.h"
#include "foundation/language_manager.h"
#include "model/core_data_helper.h"
#include "model/holiday_list_dao.h"
#include "platform/runtime/bundle.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/paths.h"
#include "platform/services/search/searchable_index.h"
#include "tests/support/platform/runtime/temp_home.h"

using plat::services::SearchableIndex;
using plat::services::SearchableItem;

namespace {

using Clock = std::chrono::system_clock;

void makeLists(int count) {
    auto context = KITCoreDataHelper::shared().defaultContext();
    const auto now = Clock::now();
    for (int l = 0; l < count; ++l) {
        auto list = context->insert<HolidayList>();
        list->setName("Trip " + std::to_string(l));
        list->setUuid("bench-list-" + std::to_string(l));
        list->setShouldBeSaved(true);
        list->setSortOrder(l);
        list->setCreationDate(now - std::chrono::hours(24 * 60 + l));
        list->setLastEditDate(now - std::chrono::hours(l));
        // Two in three lists have trip dates, the others show their creation date.
        if (l % 3 != 0) {
            list->setStartDate(now + std::chrono::hours(24 * (l % 90) - 24 * 30));
            list->setEndDate(now + std::chrono::hours(24 * (l % 90) - 24 * 23));
        }
    }
    if (!KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait()) bench::cannot("save the lists");
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) {
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

// A plain full-text table of the same rows in a file of its own, written the way the index writes
// (WAL) and with its word splitting: each rebuild empties it and inserts every row again, in one
// transaction.
class PlainTable {
public:
    explicit PlainTable(const std::filesystem::path& file) {
        if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) bench::cannot("open the plain table");
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=NORMAL");
        exec(
            "CREATE VIRTUAL TABLE rows USING fts5(identifier UNINDEXED, domain UNINDEXED, content_type UNINDEXED, "
            "title, description, tokenize='unicode61 remove_diacritics 2')");
    }
    ~PlainTable() { sqlite3_close(db_); }
    void rebuild(const std::vector<SearchableItem>& items) {
        exec("BEGIN");
        exec("DELETE FROM rows");
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db_, "INSERT INTO rows VALUES (?1, ?2, ?3, ?4, ?5)", -1, &s, nullptr);
        for (const auto& item : items) {
            const auto& a = item.attributeSet;
            sqlite3_bind_text(s, 1, item.uniqueIdentifier.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(s, 2, item.domainIdentifier.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(s, 3, a.contentType.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(s, 4, a.title ? a.title->c_str() : "", -1, SQLITE_STATIC);
            sqlite3_bind_text(s, 5, a.contentDescription ? a.contentDescription->c_str() : "", -1, SQLITE_STATIC);
            sqlite3_step(s);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        exec("COMMIT");
    }
    // The table brought in line with the items: rows that differ written anew, rows of no item
    // removed, the unchanged ones left as they are.
    void sync(const std::vector<SearchableItem>& items) {
        exec("BEGIN");
        std::unordered_map<std::string, std::pair<std::string, std::string>> held;
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db_, "SELECT identifier, title, description FROM rows", -1, &s, nullptr);
        auto text = [s](int column) {
            return std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, column)));
        };
        while (sqlite3_step(s) == SQLITE_ROW) held.emplace(text(0), std::pair{text(1), text(2)});
        sqlite3_finalize(s);
        sqlite3_stmt *remove = nullptr, *insert = nullptr;
        sqlite3_prepare_v2(db_, "DELETE FROM rows WHERE identifier = ?1", -1, &remove, nullptr);
        sqlite3_prepare_v2(db_, "INSERT INTO rows VALUES (?1, ?2, ?3, ?4, ?5)", -1, &insert, nullptr);
        for (const auto& item : items) {
            const auto& a = item.attributeSet;
            const std::string title = a.title.value_or(""), description = a.contentDescription.value_or("");
            auto it = held.find(item.uniqueIdentifier);
            if (it != held.end() && it->second.first == title && it->second.second == description) {
                held.erase(it);
                continue;
            }
            if (it != held.end()) held.erase(it);
            sqlite3_bind_text(remove, 1, item.uniqueIdentifier.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(remove);
            sqlite3_reset(remove);
            sqlite3_bind_text(insert, 1, item.uniqueIdentifier.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, item.domainIdentifier.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, a.contentType.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 4, title.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 5, description.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        for (const auto& [identifier, texts] : held) {
            sqlite3_bind_text(remove, 1, identifier.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(remove);
            sqlite3_reset(remove);
        }
        sqlite3_finalize(remove);
        sqlite3_finalize(insert);
        exec("COMMIT");
    }
    // Every row whole (identifier, title, description), in the identifiers' order.
    std::vector<std::string> all() { return rowsOf("SELECT identifier, title, description FROM rows", nullptr); }
    // The rows whose words match, whole (identifier, title, description), in the identifiers' order.
    std::vector<std::string> search(const char* match) {
        return rowsOf("SELECT identifier, title, description FROM rows WHERE rows MATCH ?1", match);
    }

private:
    std::vector<std::string> rowsOf(const char* sql, const char* match) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db_, sql, -1, &s, nullptr);
        if (match) sqlite3_bind_text(s, 1, match, -1, SQLITE_STATIC);
        std::vector<std::string> out;
        auto text = [s](int column) {
            return std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, column)));
        };
        while (sqlite3_step(s) == SQLITE_ROW) out.push_back(text(0) + "|" + text(1) + "|" + text(2));
        sqlite3_finalize(s);
        std::sort(out.begin(), out.end());
        return out;
    }
    void exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) bench::cannot(sql);
    }
    sqlite3* db_ = nullptr;
};

// Every item the index file holds for searches in the domain, whole (identifier, title, description),
// in the identifiers' order: read from the file itself, so an item no search word reaches counts too.
std::vector<std::string> indexedItems(const std::filesystem::path& file, const std::string& domain) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) bench::cannot("read the index");
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT identifier, title, description FROM items WHERE domain = ?1 AND gone = 0", -1,
                           &s, nullptr) != SQLITE_OK)
        bench::cannot("read the index's items");
    sqlite3_bind_text(s, 1, domain.c_str(), -1, SQLITE_STATIC);
    std::vector<std::string> out;
    auto text = [s](int column) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, column))); };
    while (sqlite3_step(s) == SQLITE_ROW) out.push_back(text(0) + "|" + text(1) + "|" + text(2));
    sqlite3_finalize(s);
    sqlite3_close(db);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    bench::Report report("search_index", bench::Mode::parse(argc, argv));
    TempHome home;
    if (!std::getenv("KITLIST_RESOURCES")) plat::rt::bundle::setResourcesOverride(KITLIST_BENCH_RESOURCES);
    KITLanguageManager::setSharedForTesting(KITLanguage::english);
    plat::rt::MainQueue::shared().bindToCurrentThread();
    plat::rt::paths::ensureCreated();
    KITCoreDataHelper::shared().setupCoreDataStack();
    const int listCount = report.mode().pick(50, 500);
    makeLists(listCount);
    report.note(std::to_string(listCount) + " saved lists, two in three with trip dates");

    // (a) The main thread's part: what the rebuild hands to the index, against the date lines alone
    // of the lists fetched the same way.
    auto mainPart = [] { return KITAppDataManager::searchableItems(HolidayListDAO::fetchAllLists()); };
    // Each item whole: identifier, domain, title and description.
    using Whole = std::vector<std::string>;
    auto wholeOf = [](const std::vector<SearchableItem>& items) {
        std::vector<Whole> out;
        for (const auto& item : items)
            out.push_back({item.uniqueIdentifier, item.domainIdentifier, item.attributeSet.title.value_or(""),
                           item.attributeSet.contentDescription.value_or("")});
        return out;
    };
    const std::string domainName = KITSpotlightDomainIdentifier();
    auto dateLines = [&domainName] {
        const auto lists = HolidayListDAO::fetchAllLists();
        std::vector<Whole> out;
        out.reserve(lists.size());
        for (const auto& l : lists)
            out.push_back(
                {l->uuid().value_or(""), domainName, l->name().value_or(""),
                 joined(KITSharedDateUtils::packlistDateTexts(l->startDate(), l->endDate(), l->creationDate(),
                                                              l->lastEditDate(), std::nullopt, true, false, false))});
        return out;
    };
    const char* mainCase = "(a) a rebuild's main-thread part vs the lists' date lines";
    auto builtItems = wholeOf(mainPart());
    bench::spoil(builtItems);
    if (report.checkEqual(mainCase, builtItems, dateLines())) {
        auto t = bench::alternate(
            report.mode(), {.rounds = 41}, [&] { bench::keep(mainPart()); }, [&] { bench::keep(dateLines()); });
        // Limit: about 1.5x the largest median of five runs on a busy 8-core machine (load 11-14, one run with two more
        // cores busy, three beside a -j3 build): 1.02-1.05.
        // Two cores with two busy loops on them, five runs: 1.00-1.04.
        report.add(mainCase, t, 1.6);
    }

    // (b) The index thread's part against a plain table's insert of the same rows.
    const auto items = mainPart();
    const std::filesystem::path indexFile = plat::rt::paths::library() / SearchableIndex::kFileName;
    SearchableIndex index(indexFile);
    PlainTable plain(plat::rt::paths::library() / "plain.sqlite");
    const std::string domain = KITSpotlightDomainIdentifier();
    auto workerPart = [&] {
        index.deleteItems({domain});
        index.indexItems(items);
        index.waitUntilIdle();
    };
    auto plainRebuild = [&] { plain.sync(items); };
    const char* workerCase = "(b) the index's delete and index vs a plain word table brought in line";
    // The worker's own CPU clock, read in a completion (completions run on the worker).
    // The worker and this thread share one core for the case, so that the load of the machine's cores,
    // which differs from core to core, meets both sides alike.
    clockid_t workerClock{};
    bool haveClock = false;
    cpu_set_t before, here;
    ::pthread_getaffinity_np(::pthread_self(), sizeof before, &before);
    CPU_ZERO(&here);
    CPU_SET(::sched_getcpu(), &here);
    ::pthread_setaffinity_np(::pthread_self(), sizeof here, &here);
    index.indexItems({}, [&](const auto&) {
        haveClock = ::pthread_getcpuclockid(::pthread_self(), &workerClock) == 0;
        ::pthread_setaffinity_np(::pthread_self(), sizeof here, &here);
    });
    index.waitUntilIdle();
    if (!haveClock) bench::cannot("read the index worker's CPU clock");
    workerPart();
    workerPart();  // the steady state: every rebuild finds the previous one's items
    plain.rebuild(items);
    plainRebuild();
    // A fault the check must catch: one list indexed with a wrong title (still a trip).
    if (report.plant("title", workerCase) && items.size() > 3) {
        SearchableItem wrong = items[3];
        wrong.attributeSet.title = "Trip wrong";
        index.indexItems({wrong});
        index.waitUntilIdle();
    }
    // Another: an item of a list that is no more left in the index, no word of the searches below in
    // its title.
    if (report.plant("stale", workerCase) && !items.empty()) {
        SearchableItem stale = items[0];
        stale.uniqueIdentifier = "bench-list-gone";
        stale.attributeSet.title = "Holiday";
        index.indexItems({stale});
        index.waitUntilIdle();
    }
    // Both find the same lists, whole (identifier, title, description), by a word of their names.
    auto found = [&](std::string_view text) {
        std::vector<std::string> out;
        for (const auto& hit : index.search(text, 100000))
            out.push_back(hit.identifier + "|" + hit.title + "|" + hit.description);
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::string someName = items.size() > 7 ? *items[7].attributeSet.title : "Trip";
    const std::string nameWord = someName.substr(someName.find(' ') + 1);
    // The search matches the start of each word; every list is a trip.
    auto trips = found("trip");
    bench::spoil(trips);
    if (trips.size() != items.size()) {
        report.differs(workerCase, "a search for a word of every list's name finds " + std::to_string(trips.size()) +
                                       " of " + std::to_string(items.size()) + " lists");
    } else if (report.checkEqual(workerCase, indexedItems(indexFile, domain), plain.all()) &&
               report.checkEqual(workerCase, trips, plain.search("\"trip\"*")) &&
               report.checkEqual(workerCase, found(nameWord), plain.search(("\"" + nameWord + "\"*").c_str()))) {
        // The index's side costs what its worker thread and this thread spend on it, each on its own
        // CPU clock, so that neither a busy machine's hand-overs between threads nor the process's other
        // threads count; the plain table works on this thread alone. The sides take turns going first.
        const int rounds = report.mode().runs(101);
        std::vector<double> ratios, measured, floor;
        for (int run = report.mode().smoke ? 0 : -2; run < rounds; ++run) {
            double m = 0, b = 0;
            auto indexSide = [&] {
                const double w0 = bench::cpuClock(workerClock);
                const double c = bench::threadCpuSecondsOf(workerPart);
                m = c + bench::cpuClock(workerClock) - w0;
            };
            auto plainSide = [&] { b = bench::threadCpuSecondsOf(plainRebuild); };
            if (run % 2) {
                plainSide();
                indexSide();
            } else {
                indexSide();
                plainSide();
            }
            if (run < 0) continue;  // warm-up
            ratios.push_back(m / b);
            measured.push_back(m);
            floor.push_back(b);
        }
        char line[160];
        std::snprintf(line, sizeof line,
                      "(b) median CPU: the index %.3f ms (its worker and the caller), the plain table %.3f ms",
                      bench::median(measured) * 1e3, bench::median(floor) * 1e3);
        report.note(line);
        // Limit: between the largest normal ratio and half the smallest, from fourteen runs of 101 rounds, seven on a
        // loaded 8-core machine (load 9-11, other builds beside) and seven pinned to two cores with two busy loops on
        // them: 3.19-3.67 (the index 1.8-3.6 ms, the plain table 0.5-1.1 ms, both drifting with the machine);
        // slowed 6.68-7.37.
        // Timed before in process CPU, the quickest of 41 rounds, on any core: 2.52-8.11.
        report.addRatio(workerCase, bench::median(ratios), 5.0);
    }

    ::pthread_setaffinity_np(::pthread_self(), sizeof before, &before);
    KITCoreDataHelper::shared().resetForTesting();
    return report.finish();
}
