// Bridge benchmark: after each pack tap the app broadcasts the changed list with every list's summary
// and rebuilds the widget feed, with a watch listening. 50 lists (10 of them upcoming, 40 planned
// items each) over 2,000 items:
//   (a) one tap's broadcasts (sendPacklistChanged, then sendMostCurrentPacklistDates) against their
//       floor in the same run: what those messages carry, the changed list's summary (its status
//       text counted on plain data and written as the app writes it, plain_status.h, with its name,
//       object URI, tint, icon and item count) and the 10 upcoming lists' status texts, written to a
//       file per message and reader.
//   (b) sendPacklistChanged (the changed list's summary) against sendPacklistsChanged (every list's).
// Times are the process's CPU time (the file writes' system time included), so that a busy machine
// handing out cores late does not decide the ratios. Full mode (no arguments) is judged; --short is
// the smoke run.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fmt/format.h>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/plain_status.h"
#include "bridge/kit_wormhole_manager.h"
#include "bridge/kit_wormhole_message_set.h"
#include "foundation/language_manager.h"
#include "foundation/settings_manager.h"
#include "model/category_dao.h"
#include "model/core_data_helper.h"
#include "model/entry_amount.h"
#include "model/holiday_list_dao.h"
#include "model/shared_utils.h"
#include "platform/coding/property_list.h"
#include "platform/runtime/bundle.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/paths.h"
#include "platform/services/passer/message_passer.h"
#include "platform/text/environment.h"
#include "platform/text/text.h"
#include "platform/ui/color_catalog.h"
#include "tests/support/platform/runtime/temp_home.h"

using plat::coding::ArchiveValue;
using M = KITWormholeMessageSet;

namespace {

using Clock = std::chrono::system_clock;

// Lists of `planned` random visible items each, a third of them packed; the first `upcoming` start
// within the next weeks, the others started a month ago.
std::vector<HolidayListPtr> makeLists(const bench::Inventory& inventory, int count, int upcoming, int planned) {
    auto context = KITCoreDataHelper::shared().defaultContext();
    std::vector<EntryPtr> items;
    for (const auto& e : inventory.items)
        if (!e->hidden().value_or(false)) items.push_back(e);
    std::mt19937 rng(71);
    std::vector<HolidayListPtr> lists;
    const auto now = Clock::now();
    for (int l = 0; l < count; ++l) {
        auto list = context->insert<HolidayList>();
        list->setName("Trip " + std::to_string(l));
        list->setShouldBeSaved(true);
        list->setSortOrder(l);
        list->setLastEditDate(now - std::chrono::hours(l));
        list->setStartDate(l < upcoming ? now + std::chrono::hours(24 * (l + 1)) : now - std::chrono::hours(24 * 30));
        std::shuffle(items.begin(), items.end(), rng);
        for (int i = 0; i < planned; ++i) {
            const auto& entry = items[static_cast<std::size_t>(i)];
            list->addSelectedEntriesObject(entry);
            auto row = context->insert<EntryAmount>();
            const std::int64_t amount = 1 + i % 3;
            row->setAmount(amount);
            row->setAmountPacked(i % 3 == 0 ? amount : 0);
            row->setEntry(entry);
            if (i % 3 == 0) list->addPackedEntriesObject(entry);
            list->addEntryAmountsObject(row);
        }
        lists.push_back(list);
    }
    if (!KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait()) bench::cannot("save the lists");
    return lists;
}

std::optional<ArchiveValue> fileMessage(const char* identifier) {
    plat::services::MessagePasser files{std::string(M::kFilePasserDirectory)};
    return files.messageWithIdentifier(identifier);
}

// The listening watch takes its messages: the outbox is emptied between runs, outside the timing.
void drainOutbox() {
    std::error_code ec;
    const auto outbox = plat::rt::paths::group() / M::kSessionPasserDirectory / plat::services::MessageFiles::kOutbox;
    for (std::filesystem::directory_iterator it(outbox, ec), end; !ec && it != end; it.increment(ec))
        std::filesystem::remove(it->path(), ec);
}

std::string textOf(const ArchiveValue* v) { return v && v->string() ? *v->string() : std::string("<none>"); }

}  // namespace

int main(int argc, char** argv) {
    bench::Report report("bridge", bench::Mode::parse(argc, argv));
    // The teardown saves once more after the bridge is taken away.
    bench::leaveOut({"KITWormholeManager"});
    TempHome home;
    if (!std::getenv("KITLIST_RESOURCES")) plat::rt::bundle::setResourcesOverride(KITLIST_BENCH_RESOURCES);
    KITLanguageManager::setSharedForTesting(KITLanguage::english);
    plat::rt::MainQueue::shared().bindToCurrentThread();
    plat::rt::paths::ensureCreated();
    KITCoreDataHelper::shared().setupCoreDataStack();
    SettingsManager::shared().setPackItemCountMode(1);  // the mode the floor writes
    auto context = KITCoreDataHelper::shared().defaultContext();
    const int itemCount = report.mode().pick(200, 2000);
    auto inventory = bench::fillInventory(context, {itemCount, 20, 8});
    for (const auto& c : inventory.categories) c->setShouldBeSaved(true);
    for (const auto& e : inventory.items) e->setShouldBeSaved(true);
    const int listCount = report.mode().pick(10, 50), upcoming = report.mode().pick(4, 10);
    auto lists = makeLists(inventory, listCount, upcoming, 40);

    // The watch listens: it holds the peer lock, so every broadcast is also written to its outbox.
    const auto session = plat::rt::paths::group() / M::kSessionPasserDirectory;
    std::filesystem::create_directories(session);
    const int peerLock = ::open((session / plat::services::MessageFiles::kPeerLock).c_str(), O_RDWR | O_CREAT, 0600);
    if (peerLock < 0 || ::flock(peerLock, LOCK_EX | LOCK_NB) != 0) bench::cannot("hold the peer lock");

    auto manager = std::make_shared<KITAppWormholeManager>();
    KITWormholeManager::install(manager);
    manager->setupWormholes();
    manager->sendPacklistsChanged();  // the cache as the lists overview leaves it
    const auto& tapped = lists[3];
    report.note(std::to_string(listCount) + " lists (" + std::to_string(upcoming) +
                " upcoming) of 40 planned items over " + std::to_string(itemCount) + " items, a watch listening");

    // (a) One tap's broadcasts; the texts they carry, read back from what was passed.
    auto broadcasts = [&] {
        manager->sendPacklistChanged(tapped);
        manager->sendMostCurrentPacklistDates();
    };
    // Every summary the change carries, field by field, then the feed's status texts.
    auto carried = [&] {
        std::vector<std::string> texts;
        auto change = fileMessage(M::kPacklistChangedIdentifier);
        auto feed = fileMessage(M::kMostCurrentPacklistDatesIdentifier);
        if (!change || !feed || !feed->items()) return texts;
        texts.push_back(textOf(change->find(M::kPacklistChangedKeyPacklistObjectID)));
        for (const auto& s : *change->find(M::kPacklistChangedKeyPacklists)->items()) {
            texts.push_back(textOf(s.find(M::kPacklistTitleKey)));
            texts.push_back(textOf(s.find(M::kPacklistURIRepresentationKey)));
            texts.push_back(textOf(s.find(M::kPacklistDetailTextKey)));
            const auto tint = M::colorComponents(*s.find(M::kPacklistTintColorKey));
            texts.push_back(tint ? fmt::format("{} {} {} {}", (*tint)[0], (*tint)[1], (*tint)[2], (*tint)[3])
                                 : "<none>");
            texts.push_back(textOf(s.find(M::kPacklistIconNameKey)));
            const ArchiveValue* count = s.find(M::kPacklistSelectedItemsCountKey);
            texts.push_back(count && count->number() ? std::to_string(count->number()->integer) : "<none>");
        }
        for (const auto& entry : *feed->items()) texts.push_back(textOf(entry.find(M::kDatesEntryPackedTextKey)));
        return texts;
    };
    // The floor: the same 11 texts counted on plain data of the visible categories' visible items
    // (read from the store each time, as a tap's broadcasts read them) and each list's rows read
    // through its accessors, written as the app writes them, and the two messages' texts written to
    // files, each to the app's folder and the watch's.
    auto plainGroups = [] {
        std::vector<std::vector<bench::PlainItem>> groups;
        for (const auto& category : CategoryDAO::fetchVisibleCategories()) {
            std::vector<bench::PlainItem> items;
            for (const auto& e : category->entries())
                if (e->shouldBeSaved() == true)
                    items.push_back({e->objectID().key, e->hidden().value_or(false), e->weight().value_or(0.0)});
            groups.push_back(std::move(items));
        }
        return groups;
    };
    const auto floorFolder = plat::rt::paths::group() / "floor";
    std::filesystem::create_directories(floorFolder);
    // Written whole under another name and renamed into place, as a reader that may look at any
    // moment needs a message file to be.
    auto writeFile = [&](const std::string& name, const std::vector<std::string>& texts) {
        const auto temp = floorFolder / (name + ".tmp"), target = floorFolder / name;
        std::FILE* f = std::fopen(temp.c_str(), "wb");
        if (!f) bench::cannot("write the floor's file");
        for (const auto& text : texts) std::fwrite(text.data(), 1, text.size() + 1, f);
        if (std::fclose(f) != 0 || std::rename(temp.c_str(), target.c_str()) != 0)
            bench::cannot("write the floor's file");
    };
    // The theme's tint, one colour for the whole run, as plain text.
    std::string tint = "<none>";
    if (auto c = plat::ui::colorNamed("Modern/Brown/main"))
        if (auto v = M::colorComponents(M::colorValue(*c)))
            tint = fmt::format("{} {} {} {}", (*v)[0], (*v)[1], (*v)[2], (*v)[3]);
    auto floor = [&] {
        const auto groups = plainGroups();
        auto statusOf = [&](const HolidayListPtr& list, bool showWeight) {
            const bench::PlainList plain = bench::plainListOf(*list);
            bench::Numbers n;
            for (const auto& items : groups) bench::countPlain(items, plain, n);
            return bench::statusTextOf(bench::clamped(n), showWeight);
        };
        // The changed list's summary, read through its accessors, and the upcoming lists' texts.
        const std::string uri = tapped->uriRepresentation();
        std::vector<std::string> texts{uri,
                                       tapped->name().value_or("<none>"),
                                       uri,
                                       statusOf(tapped, true),
                                       tint,
                                       tapped->iconName().value_or("<none>"),
                                       std::to_string(tapped->selectedEntriesCount())};
        const std::size_t summaryFields = texts.size();
        for (int l = 0; l < upcoming; ++l)
            texts.push_back(plat::text::capitalized(statusOf(lists[static_cast<std::size_t>(l)], false),
                                                    plat::text::Environment::currentLocale()));
        const std::vector<std::string> change(texts.begin(), texts.begin() + summaryFields),
            feed(texts.begin() + summaryFields, texts.end());
        writeFile("change", change);
        writeFile("change-watch", change);
        writeFile("feed", feed);
        writeFile("feed-watch", feed);
        return texts;
    };
    const char* tapCase = "(a) one pack tap's broadcasts vs its summary and 10 feed texts";
    broadcasts();
    auto texts = carried();
    bench::spoil(texts);
    if (report.checkEqual(tapCase, texts, floor())) {
        auto t = bench::alternate(
            report.mode(), {.rounds = 41, .on = bench::On::process, .quickest = true}, broadcasts,
            [&] { bench::keep(floor()); }, drainOutbox);
        // Limit: about 1.5x the largest median of six runs on a busy 8-core machine (load 13-40, beside -j3 builds or
        // the test suite) with the changed list's summary alone: 0.96-1.28.
        // Two cores with two busy loops on them, five runs: 1.06-1.25.
        // Limit now, the floor reading the groups each time: 1.5x the largest of three runs on a busy 8-core machine
        // (load 15-18, beside other builds): 0.77-0.79; a 2x slowdown gives 1.54 or more.
        // The quickest round of each side decides, as in (b): one run's medians gave 1.04 where the others gave 0.74.
        report.add(tapCase, t, 1.2);
    }

    // (b) One list's change against the change of all lists: the changed list's summary is the one
    // the change of all lists carries for it.
    auto summariesOf = [&](const char* identifier, bool inChange) {
        auto v = fileMessage(identifier);
        if (!v) return plat::coding::Bytes{};
        const ArchiveValue* summaries = inChange ? v->find(M::kPacklistChangedKeyPacklists) : &*v;
        if (!summaries || !summaries->items()) return plat::coding::Bytes{};
        std::vector<ArchiveValue> tappedOnes;
        for (const auto& one : *summaries->items())
            if (textOf(one.find(M::kPacklistURIRepresentationKey)) == tapped->uriRepresentation())
                tappedOnes.push_back(one);
        // Every summary the change carries counts, so a change of every list would differ.
        if (inChange && tappedOnes.size() != summaries->items()->size()) return plat::coding::Bytes{};
        return plat::coding::writePropertyList(ArchiveValue::array(std::move(tappedOnes)));
    };
    const char* cacheCase = "(b) sendPacklistChanged vs sendPacklistsChanged";
    manager->sendPacklistsChanged();
    manager->sendPacklistChanged(tapped);
    auto oneList = summariesOf(M::kPacklistChangedIdentifier, true);
    bench::spoil(oneList);
    if (report.checkEqual(cacheCase, oneList, summariesOf(M::kPacklistsChangedIdentifier, false))) {
        auto t = bench::alternate(
            report.mode(), {.rounds = 41, .on = bench::On::process, .quickest = true},
            [&] {
                manager->sendPacklistChanged(tapped);
                drainOutbox();
            },
            [&] {
                manager->sendPacklistsChanged();
                drainOutbox();
            },
            drainOutbox);
        // Limit: about 1.5x the largest median of the same six runs (one summary against every list's): 0.10-0.22.
        // Two cores with two busy loops on them, five runs: 0.13-0.21.
        // Limit now, the quickest rounds: 1.5x the largest of three runs on a busy 8-core machine (load 15-18): 0.09
        // each; a 2x slowdown gives 0.18.
        // Limit now 0.17: a run on a loaded machine (load 50) gave 0.137, within 2 % of 0.14; a 2x slowdown
        // of the lowest ratio seen gives 0.18.
        report.add(cacheCase, t, 0.17);
    }

    KITWormholeManager::install(nullptr);
    manager.reset();
    ::close(peerLock);
    KITCoreDataHelper::shared().resetForTesting();
    return report.finish();
}
