// The search index and the quick actions of the saved lists over a fresh store and the real index in
// the test's data folder, with the main loop on a virtual clock: what each list becomes, in which
// order, the rebuild's two steps across the index's thread, and overlapping rebuilds.
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/data_manager.h"
#include "foundation/settings_manager.h"
#include "model/holiday_list_dao.h"
#include "platform/runtime/main_queue.h"
#include "platform/text/date_formatter.h"
#include "platform/text/environment.h"
#include "platform/ui/application.h"
#include "support/foundation/log_capture.h"
#include "support/model/dao_fixture.h"

namespace {

using plat::services::SearchableIndex;
using plat::services::SearchableItem;
using plat::text::Environment;
using Date = HolidayList::Date;

// The texts of this binary are English.
const bool kEnglishTexts = [] { return setenv("LANGUAGE", "en", 1) == 0; }();

// Reads the text as Berlin time whatever the current zone is: "2024-03-05 23:50" is 22:50 UTC, as
// winter time is one hour ahead. The fixed locale keeps the pattern from following the user's
// settings. A text that can't be read fails the test but goes on with zero seconds, so the
// remaining checks still run.
Date at(const std::string& text) {
    plat::text::DateFormatter formatter;
    formatter.setLocale("en_US_POSIX");
    formatter.setTimeZone("Europe/Berlin");
    formatter.setDateFormat("yyyy-MM-dd HH:mm");
    auto seconds = formatter.date(text);
    EXPECT_TRUE(seconds.has_value()) << text;
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds.value_or(0))));
}

std::string uuidOf(const plat::ui::ShortcutItem& item) {
    auto it = item.userInfo.find(KITPacklistUuidKey);
    return it == item.userInfo.end() ? "<none>" : std::any_cast<std::string>(it->second);
}

std::vector<std::string> titles(const std::vector<plat::ui::ShortcutItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.localizedTitle);
    return out;
}

// The captured messages that hold `text`, in order.
std::vector<std::string> messagesWith(testing_support::LogCapture& log, const std::string& text) {
    std::vector<std::string> out;
    for (const auto& r : log.records())
        if (r.message.find(text) != std::string::npos) out.push_back(r.message);
    return out;
}

// Joins a manager and a real index file in the test's home, and pins what the texts depend on:
// British formats, Berlin time and a fixed clock.
class DataManagerTest : public DaoTest {
protected:
    void SetUp() override {
        DaoTest::SetUp();
        Environment::setCurrentLocale("en_GB");
        ASSERT_TRUE(Environment::setCurrentTimeZone("Europe/Berlin"));
        // Ten minutes before midnight on purpose of the day count: from here to 9 March 08:00 only
        // 3 days, 8 hours and 10 minutes pass, yet the texts must say "in 4 days", so calendar
        // days are counted.
        Environment::setNow(std::chrono::duration<double>(at("2024-03-05 23:50").time_since_epoch()).count());
        SettingsManager::resetSharedForTesting();
        index = std::make_shared<SearchableIndex>(home.path() / "library" / SearchableIndex::kFileName);
        manager = std::make_shared<KITAppDataManager>(index);
        // Installs the same manager that the tests call directly, so code that goes through the
        // installed one reaches this test's index too.
        KITDataManager::install(manager);
        // The application object is shared by all tests in the process, so quick actions left over
        // from before are cleared.
        plat::ui::Application::shared().setShortcutItems({});
    }
    // Undoes SetUp from the end: the manager is uninstalled before the fixture lets go of it, and
    // the index is released before the base class cleans up the store.
    void TearDown() override {
        KITDataManager::install(nullptr);
        manager.reset();
        index.reset();
        plat::ui::Application::shared().setShortcutItems({});
        SettingsManager::resetSharedForTesting();
        Environment::reset();
        DaoTest::TearDown();
    }

    HolidayListPtr list(const std::optional<std::string>& name, const std::optional<std::string>& uuid,
                        double sortOrder) {
        // The list is only inserted; the test has to save the context itself. Name and uuid are
        // optional so that "none" and "empty" can be told apart. The creation and edit dates are
        // the ones in the expected texts below, and a test overwrites them where it needs others.
        auto l = ctx()->insert<HolidayList>();
        l->setName(name);
        l->setUuid(uuid);
        l->setShouldBeSaved(true);
        l->setSortOrder(sortOrder);
        l->setIconName(std::nullopt);  // the model gives new lists the default icon
        l->setCreationDate(at("2024-01-02 09:15"));
        l->setLastEditDate(at("2024-03-05 10:00"));
        return l;
    }

    // A rebuild to its end: the deletion on the index's thread, the indexing queued from the main loop.
    void settleRebuilds() {
        // One round waits for the index's thread and then runs what that queued on the main loop.
        // A rebuild asked for on another thread needs the most: round 1 starts the deletion, round
        // 2 finishes it and queues the indexing, and the next wait sees that through.
        for (int i = 0; i < 4; ++i) {
            index->waitUntilIdle();
            plat::rt::MainQueue::shared().runUntilIdle();
        }
        // The last run of the main loop may have handed new work to the index, so it is awaited
        // once more.
        index->waitUntilIdle();
    }

    // Every indexed item of the lists' domain that the words find, by uuid.
    std::vector<std::string> found(const std::string& words) {
        // Sorted by uuid, so that comparisons don't depend on how the index ranks its hits.
        // Duplicates are kept and would show.
        std::vector<std::string> out;
        for (const auto& hit : index->search(words, 100)) out.push_back(hit.identifier);
        std::sort(out.begin(), out.end());
        return out;
    }

    std::shared_ptr<SearchableIndex> index;
    std::shared_ptr<KITAppDataManager> manager;
};

// Six lists go in and four come out: those without a uuid or with an empty one get neither an
// index item nor a quick action.
TEST_F(DataManagerTest, EachListBecomesOneItemAndOneQuickActionByItsNameDatesAndIcon) {
    auto ski = list("Skiurlaub", "u-ski", 1);
    ski->setStartDate(at("2024-03-09 08:00"));
    ski->setEndDate(at("2024-03-16 18:00"));
    ski->setIconName("747-tag");
    auto startOnly = list("Weekend", "u-start", 2);
    startOnly->setStartDate(at("2024-03-09 08:00"));
    // An empty icon name must give no icon, just as a missing one does.
    startOnly->setIconName("");
    // The empty and the missing name differ only in the index: the empty one stays empty there,
    // the missing one becomes "Unnamed list". As a quick action both read "Unnamed list".
    list("", "u-empty", 3);
    list(std::nullopt, "u-none", 4);
    list("No uuid", std::nullopt, 5);
    list("Empty uuid", "", 6);
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());

    // Stands in the first line of the description when a list has no start date; otherwise the
    // travel dates take that place. The edit line follows in both cases.
    const std::string created = "Created on 2 Jan 2024, 09:15";
    const std::string edited = "Last edited on 5 Mar 2024, 10:00";
    struct Expected {
        std::string uuid;
        std::string indexTitle, description;
        std::string actionTitle, subtitle;
        std::optional<std::string> icon;
    } expected[] = {
        {"u-ski", "Skiurlaub", "9 Mar 2024 to 16 Mar 2024 (in 4 days)\n" + edited, "Skiurlaub",
         "9 Mar 2024 to 16 Mar 2024 (in 4 days)", "747-tag"},
        {"u-start", "Weekend", "9 Mar 2024 (in 4 days)\n" + edited, "Weekend", "9 Mar 2024 (in 4 days)", std::nullopt},
        {"u-empty", "", created + "\n" + edited, "Unnamed list", "", std::nullopt},
        {"u-none", "Unnamed list", created + "\n" + edited, "Unnamed list", "", std::nullopt},
    };

    auto items = KITAppDataManager::searchableItems(HolidayListDAO::fetchAllLists());
    manager->updateShortcutItems();
    const auto& actions = plat::ui::Application::shared().shortcutItems();
    // The sizes are asserted first because the loop reads both results by the index of the
    // expected row.
    ASSERT_EQ(items.size(), std::size(expected));
    ASSERT_EQ(actions.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.uuid);
        EXPECT_EQ(items[i].uniqueIdentifier, e.uuid);
        EXPECT_EQ(items[i].domainIdentifier, "app.kitlist.packlistindex");
        EXPECT_EQ(items[i].attributeSet.contentType, "public.content");
        EXPECT_EQ(items[i].attributeSet.title, e.indexTitle);
        EXPECT_EQ(items[i].attributeSet.contentDescription, e.description);
        EXPECT_EQ(actions[i].type, "KITDataManagerShortcutItemPacklistType");
        EXPECT_EQ(actions[i].localizedTitle, e.actionTitle);
        EXPECT_EQ(actions[i].localizedSubtitle, e.subtitle);
        EXPECT_EQ(actions[i].iconTemplateImageName, e.icon);
        EXPECT_FALSE(actions[i].iconSymbolName);
        EXPECT_EQ(actions[i].userInfo.size(), 1u);
        EXPECT_EQ(uuidOf(actions[i]), e.uuid);
    }

    // Through the real index: the rebuild stores what the page's search then shows.
    manager->updateSpotlightIndex();
    settleRebuilds();
    // Finds "Skiurlaub" by its beginning and regardless of capitals.
    auto hits = index->search("ski", 20);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].identifier, "u-ski");
    EXPECT_EQ(hits[0].title, "Skiurlaub");
    EXPECT_EQ(hits[0].description, expected[0].description);
    EXPECT_EQ(found("unnamed"), (std::vector<std::string>{"u-none"})) << "an empty name stays empty in the index";
    EXPECT_TRUE(found("uuid").empty()) << "lists without uuid are left out";
    // Each of the four descriptions holds the year, so this search lists the index's whole
    // content.
    EXPECT_EQ(found("2024"), (std::vector<std::string>{"u-empty", "u-none", "u-ski", "u-start"}));
}

TEST_F(DataManagerTest, WithoutListsTheDomainIsEmptiedAndTheQuickActionsGoButOtherDomainsStay) {
    auto stale = list("Gone", "u-gone", 1);
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    manager->updateSpotlightIndex();
    manager->updateShortcutItems();
    settleRebuilds();
    ASSERT_EQ(found("gone"), (std::vector<std::string>{"u-gone"}));
    // Put into the index past the manager, under another domain but with the same word in its
    // title, so one search shows what the rebuild removed and what it left.
    index->indexItems({{"other", "app.other.domain", {plat::services::kContentTypeContent, "Gone elsewhere", ""}}});

    ctx()->deleteObject(stale);
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    // Captured only from here, so the "Indexing finished" line checked below must come from the
    // second rebuild and not from the first.
    testing_support::LogCapture log;
    manager->updateSpotlightIndex();
    manager->updateShortcutItems();
    settleRebuilds();
    EXPECT_EQ(found("gone"), (std::vector<std::string>{"other"}));
    EXPECT_TRUE(plat::ui::Application::shared().shortcutItems().empty());
    EXPECT_TRUE(!messagesWith(log, "Indexing finished with error nil").empty()) << "the empty set is still indexed";
}

TEST_F(DataManagerTest, QuickActionsFollowTheOverviewsSortModeAndReplaceTheWholeSet) {
    // Sort order, name, start and edit dates are chosen so that the four modes give four different
    // orders; a mode mixed up with another can't pass.
    auto a = list("Alps", "u-a", 3);
    a->setStartDate(at("2024-05-01 08:00"));
    a->setLastEditDate(at("2024-03-01 10:00"));
    auto b = list("Baltic", "u-b", 1);
    b->setStartDate(at("2024-07-01 08:00"));
    b->setLastEditDate(at("2024-02-01 10:00"));
    auto c = list("Crete", "u-c", 2);
    c->setStartDate(at("2024-04-01 08:00"));
    c->setLastEditDate(at("2024-03-04 10:00"));
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    // An action that belongs to no list. It must be gone after the first update, which shows that
    // the set is replaced and not added to.
    plat::ui::Application::shared().setShortcutItems({plat::ui::ShortcutItem{"Old", "Old", {}, {}, {}, {}}});

    const std::pair<int, std::vector<std::string>> cases[] = {
        {0, {"Baltic", "Crete", "Alps"}},  // own order
        {1, {"Alps", "Baltic", "Crete"}},  // name
        {2, {"Baltic", "Alps", "Crete"}},  // start date, latest first
        {3, {"Crete", "Alps", "Baltic"}},  // last edit, newest first
    };
    for (const auto& [mode, order] : cases) {
        SettingsManager::shared().setPacklistsSortingMode(mode);
        manager->updateShortcutItems();
        EXPECT_EQ(titles(plat::ui::Application::shared().shortcutItems()), order) << "mode " << mode;
    }

    // The queued form changes nothing until the main loop runs it.
    SettingsManager::shared().setPacklistsSortingMode(1);
    manager->updateShortcutItemsOnMainActor();
    // Still the order of mode 3, the last one in the loop, although the setting already says 1.
    // Only running the main loop brings the order by name.
    EXPECT_EQ(titles(plat::ui::Application::shared().shortcutItems()), cases[3].second);
    plat::rt::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(titles(plat::ui::Application::shared().shortcutItems()), cases[1].second);
}

TEST_F(DataManagerTest, ARebuildAskedOffTheMainThreadRunsThereLaterWithTheSameResult) {
    list("Skiurlaub", "u-ski", 1);
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    testing_support::LogCapture log;
    std::thread worker([this] { manager->updateSpotlightIndex(); });
    worker.join();
    // Had the worker started the deletion itself, it would be finished after this wait and its
    // line would be in the log.
    index->waitUntilIdle();
    EXPECT_TRUE(found("ski").empty()) << "nothing ran before the main loop";
    EXPECT_FALSE(!messagesWith(log, "Deleting finished").empty());

    settleRebuilds();
    EXPECT_EQ(found("ski"), (std::vector<std::string>{"u-ski"}));
    auto lines = messagesWith(log, "finished with error");
    // Exactly one line for each step, the deletion first: the detour over the main loop must not
    // run the rebuild twice.
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Deleting finished with error nil", "Indexing finished with error nil"}));
}

TEST_F(DataManagerTest, OverlappingRebuildsLeaveTheWholeSetOnceAndSeeListsAddedMeanwhile) {
    for (int i = 0; i < 5; ++i) list("Trip " + std::to_string(i), "u-" + std::to_string(i), i);
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    // The main loop doesn't run between this call and the second one, so the first rebuild can't
    // have reached its indexing when the late list is saved.
    manager->updateSpotlightIndex();
    // A second change before the first rebuild got past its deletion.
    list("Trip late", "u-late", 9);
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    manager->updateSpotlightIndex();
    settleRebuilds();
    EXPECT_EQ(found("trip"), (std::vector<std::string>{"u-0", "u-1", "u-2", "u-3", "u-4", "u-late"}));
    // Five lists and the late one make six; an item stored by both rebuilds would raise the
    // number.
    EXPECT_EQ(index->search("trip", 100).size(), 6u) << "no item twice";
}

TEST_F(DataManagerTest, AFailedDeletionStillIndexesAndBothLinesNameTheError) {
    // An index whose folder cannot be made: every call fails.
    std::ofstream(home.path() / "blocked") << "a file where a folder should be";
    // "blocked" is a regular file, so no folder can be made at that path and the index can't open
    // its file below it.
    auto broken = std::make_shared<SearchableIndex>(home.path() / "blocked" / SearchableIndex::kFileName);
    auto brokenManager = std::make_shared<KITAppDataManager>(broken);
    list("Skiurlaub", "u-ski", 1);
    testing_support::LogCapture log;
    brokenManager->updateSpotlightIndex();
    // settleRebuilds waits for the fixture's own index, so the broken one needs a loop of its own.
    for (int i = 0; i < 3; ++i) {
        broken->waitUntilIdle();
        plat::rt::MainQueue::shared().runUntilIdle();
    }
    broken->waitUntilIdle();
    auto lines = messagesWith(log, "finished with error");
    // Both steps must report: an error in the deletion doesn't stop the indexing from being tried.
    ASSERT_EQ(lines.size(), 2u);
    // rfind from position 0 matches only at the start of the line, which leaves the details after
    // the error's name open.
    EXPECT_EQ(lines[0].rfind("Deleting finished with error SearchIndexError", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("Indexing finished with error SearchIndexError", 0), 0u) << lines[1];
}

}  // namespace
