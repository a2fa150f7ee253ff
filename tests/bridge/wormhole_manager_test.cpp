// The bridge manager: the widget feed, list summaries and their cache, the order and content of the
// broadcasts, and what it does before set-up.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include <poll.h>
#include <sys/inotify.h>

#include "bridge/kit_wormhole_manager.h"
#include "foundation/localization.h"
#include "model/list_packing.h"
#include "platform/runtime/bundle.h"
#include "platform/runtime/notification_center.h"
#include "platform/services/widgets/widget_center.h"
#include "platform/store/room_retry.h"
#include "platform/ui/color_catalog.h"
#include "platform/ui/url.h"
#include "support/foundation/log_capture.h"
#include "support/platform/store/full_disk.h"
#include "tests/bridge/wormhole_fixture.h"

using namespace bridge_testing;
using plat::coding::Number;
using plat::services::WidgetCenter;

namespace {

// Runs the bridge manager against a real store: a test plans lists, saves them, calls a send
// method, then decodes what landed in the file passer or the session outbox. The fixture's record
// of built summaries tells a cached summary from a rebuilt one. The clock is fixed and the main
// loop virtual, so texts, dates and retries can be compared exactly. The language is set during
// static initialisation because the text tables are read on their first look-up. This constant is
// true when setenv succeeded, and tests assert it before they compare English texts.
const bool kEnglishTexts = [] { return setenv("LANGUAGE", "en", 1) == 0; }();

constexpr const char* kBrownInverted = "Modern/Brown/mainInverted";

class FeedTest : public WormholeTest {};

struct ListSpec {
    std::optional<std::string> name;
    // Given in seconds, since it goes straight to at(): -23 * kHour is -82800, which from the
    // fixed 2024-08-10T08:00:00Z gives 2024-08-09T09:00:00Z.
    std::optional<double> startHours;  // from now
    // In seconds from now as well. Without a value the list's edit date is cleared, not left at
    // the -100 hours makeList gives it.
    std::optional<double> editHours;
    bool planned = true;  // two items planned, one packed
};

}  // namespace

// Each row is a whole store and the exact feed expected from it. Lists that started less than a
// day ago or start later go in, ordered by start date. If there are none, the list with the latest
// edit date stands alone under another headline.
TEST_F(FeedTest, ListsByStartDateFromADayAgoElseTheLastEditedAlone) {
    ASSERT_TRUE(kEnglishTexts);
    using E = WormholeTest::Entry;
    // Builds the entry expected for a list chosen by its start date. Entries compare as ordered
    // pairs, so the packed text must sit between the name and the colour, not merely be present.
    auto next = [](std::string name, std::string date, bool packedText = true) {
        E e{{"headline", "Next trip:"}, {"packlistname", std::move(name)}};
        if (packedText) e.emplace_back("packedText", "2/3 Not Packed");
        e.emplace_back("color", kBrownInverted);
        e.emplace_back("startDate", std::move(date));
        return e;
    };
    struct Row {
        const char* what;
        std::vector<ListSpec> lists;
        std::vector<E> feed;
    };
    const std::vector<Row> rows = {
        {"started 23 hours ago: in; 25 hours ago: out",
         {{"In", -23 * kHour, std::nullopt}, {"Out", -25 * kHour, std::nullopt}},
         {next("In", "2024-08-09T09:00:00Z")}},
        {"upcoming ones by start date",
         {{"Later", 48 * kHour, std::nullopt},
          {"Sooner", 2 * kHour, std::nullopt},
          {"Undated", std::nullopt, -1 * kHour}},
         {next("Sooner", "2024-08-10T10:00:00Z"), next("Later", "2024-08-12T08:00:00Z")}},
        {"only past and undated lists: the last edited alone, with its own start date",
         {{"Old trip", -72 * kHour, -2 * kHour}, {"Undated", std::nullopt, -5 * kHour}},
         {{{"headline", "Last edited"},
           {"packlistname", "Old trip"},
           {"packedText", "2/3 Not Packed"},
           {"color", kBrownInverted},
           {"startDate", "2024-08-07T08:00:00Z"}}}},
        {"the last edited without a start date carries its edit date",
         {{"Old trip", -72 * kHour, -9 * kHour}, {"Undated", std::nullopt, -5.5 * kHour, false}},
         {{{"headline", "Last edited"},
           {"packlistname", "Undated"},
           {"color", kBrownInverted},
           {"editDate", "2024-08-10T02:30:00Z"}}}},
        {"no name and an empty name",
         {{std::nullopt, 1 * kHour, std::nullopt}, {"", 2 * kHour, std::nullopt}},
         {next("Unnamed list", "2024-08-10T09:00:00Z"), next("Unnamed list", "2024-08-10T10:00:00Z")}},
        {"nothing planned: no packed text",
         {{"Empty", 3 * kHour, std::nullopt, false}},
         {next("Empty", "2024-08-10T11:00:00Z", false)}},
        {"no list", {}, {}},
    };
    // Set up once for every row, so a row finds the previous row's feed file still in place and
    // passes only if its own send replaces it.
    setUpWormholes();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        clearStore();
        auto gear = visibleCategory("Gear");
        auto tent = visibleItem("Tent", gear), stove = visibleItem("Stove", gear);
        for (const ListSpec& spec : row.lists) {
            auto l = makeList(spec.name);
            if (spec.startHours) l->setStartDate(at(*spec.startHours));
            // Undoes the edit date from makeList where the spec has none, so such a list has no
            // edit date with which to compete for last edited.
            l->setLastEditDate(spec.editHours ? std::optional(at(*spec.editHours)) : std::nullopt);
            if (spec.planned) {
                // One piece of one is packed here and none of two in the next line. That leaves 2
                // of 3 pieces open, hence "2/3 Not Packed": the text counts pieces, not items.
                plan(l, tent, 1, 1);
                plan(l, stove, 2, 0);
            }
        }
        save();
        manager->sendMostCurrentPacklistDates();
        auto written = feed();
        // A store without lists must still write a feed, an empty one. feed() gives no value when
        // there is no message, so this tells "nothing to show" from "nothing written".
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(*written, row.feed);
    }
}

// The feed names the colour instead of carrying its components, and the name stays in the Modern
// folder even in dark mode. The tint of a list summary differs: in dark mode it comes from the
// Vintage folder.
TEST_F(FeedTest, TheColourIsTheBrightFolderOfTheCurrentSchemeInEitherMode) {
    auto l = makeList("Trip");
    l->setStartDate(at(kHour));
    save();
    setUpWormholes();
    auto& schemes = ColorSchemeManager::shared();
    schemes.setColorScheme(KITColorScheme::blue);
    schemes.setColorMode(KITColorMode::dark);
    // Scheme changes are announced from the main queue. Draining it first means no announcement is
    // left pending when the feed below is sent and read.
    plat::rt::MainQueue::shared().runUntilIdle();
    manager->sendMostCurrentPacklistDates();
    auto written = feed();
    ASSERT_TRUE(written && written->size() == 1);
    // The colour is at index 2 here because the list has no planned items and so no packed text.
    // With planned items it moves to index 3.
    EXPECT_EQ((*written)[0][2], (std::pair<std::string, std::string>("color", "Modern/Blue/mainInverted")));
}

TEST_F(FeedTest, EveryFeedAsksTheWidgetsToReloadAlsoBeforeSetUp) {
    int announced = 0;
    auto token = plat::rt::NotificationCenter::defaultCenter().addObserver(
        WidgetCenter::kReloadAllTimelinesRequested, [&](const plat::rt::Notification&) { ++announced; });
    // Taken as a baseline because the count belongs to the shared centre. The exact rise of two
    // further down also shows that set-up itself asks for no reload.
    const auto before = WidgetCenter::shared().reloadCount();
    manager->sendMostCurrentPacklistDates();
    setUpWormholes();
    manager->sendMostCurrentPacklistDates();
    EXPECT_EQ(WidgetCenter::shared().reloadCount(), before + 2);
    EXPECT_EQ(announced, 2);
}

TEST_F(FeedTest, AFeedThatCannotBeWrittenIsLoggedAndTheLastOneStays) {
    auto l = makeList("Trip");
    l->setStartDate(at(kHour));
    save();
    setUpWormholes();
    manager->sendMostCurrentPacklistDates();
    ASSERT_EQ(feed()->size(), 1u);
    // A folder where the feed's file would go: the rename over it fails.
    const auto target = plat::rt::paths::group() / M::kFilePasserDirectory /
                        (std::string(M::kMostCurrentPacklistDatesIdentifier) + ".plist");
    // The good feed is moved out of the way, as the folder needs its name. It is put back
    // afterwards so that it can be read again.
    const auto kept = plat::rt::paths::group() / "kept.plist";
    std::filesystem::rename(target, kept);
    std::filesystem::create_directory(target);
    {
        // The capture lives in its own block around the failing send alone. The check looks for
        // one matching warning among the records and does not depend on what else is logged.
        testing_support::LogCapture log;
        manager->sendMostCurrentPacklistDates();
        auto records = log.records();
        EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const auto& r) {
            return r.level == spdlog::level::warn &&
                   r.message.find("widget feed could not be written") != std::string::npos;
        }));
    }
    std::filesystem::remove(target);
    std::filesystem::rename(kept, target);
    auto written = feed();
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ((*written)[0][1].second, "Trip");
}

// The store and the feed on a disk that fills up on demand: the store through SQLite's file system,
// the feed through the app's own file writes.
class FullDiskFeedTest : public FeedTest {
protected:
    // The write failure is a process-wide switch, so it is turned off even if an assertion ended
    // the test while the disk was full. It goes first, so that the base class tears down with
    // working file writes.
    void TearDown() override {
        plat::rt::paths::failWritesForTesting(0);
        FeedTest::TearDown();
    }
    // Full: the store refuses its writes for want of room and the feed's write fails with `feedErrno`.
    void setFull(bool full, int feedErrno) {
        // Two switches are needed because the store and the feed write by different routes. The
        // store runs out of room whatever the errno is; that errno reaches the feed's write alone,
        // which lets a row fail the two for different causes.
        disk.setFull(full);
        plat::rt::paths::failWritesForTesting(full ? feedErrno : 0);
    }
    // Returns a marker text instead of failing when the feed has no value, has not exactly one
    // list, or has no packed text, so a failed comparison shows which of these happened.
    static std::string packedText() {
        auto written = feed();
        if (!written || written->size() != 1) return "<no feed of one list>";
        for (const auto& [key, value] : (*written)[0])
            if (key == "packedText") return value;
        return "<no packed text>";
    }

    testing_support::FullDisk disk;  // made before the store opens, so the store writes through it
};

// A tap while the disk is full: the store keeps the change and writes it once there is room, and so
// does the feed, and the widgets reload, with no further change. A feed that failed for another cause
// is not tried again.
TEST_F(FullDiskFeedTest, AFeedTheDiskHadNoRoomForIsWrittenByItselfOnceThereIsRoom) {
    ASSERT_TRUE(kEnglishTexts);
    struct Row {
        const char* what;
        int feedErrno;
        bool writtenAgain;
    };
    // ENOSPC and EDQUOT mean that room may come back, so the feed is kept for another try. The
    // other two causes would not be cured by more room and the feed is given up. The store is
    // short of room in all four rows.
    const std::vector<Row> rows = {
        {"no room", ENOSPC, true},
        {"over the quota", EDQUOT, true},
        {"an input or output error", EIO, false},
        {"no right to write", EACCES, false},
    };
    auto& queue = plat::rt::MainQueue::shared();
    constexpr double kInterval = plat::store::RoomRetry::kIntervalSeconds;
    setUpWormholes();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        clearStore();
        auto gear = visibleCategory("Gear");
        auto tent = visibleItem("Tent", gear), stove = visibleItem("Stove", gear);
        auto trip = makeList("Trip");
        trip->setStartDate(at(kHour));
        plan(trip, tent, 1, 0);
        plan(trip, stove, 1, 0);
        save();
        manager->sendMostCurrentPacklistDates();
        const std::string before = packedText();
        // Two items of one piece each, none packed: 2 of 2 open. Packing the tent later leaves 1
        // of 2, so the old and the new feed can be told apart.
        ASSERT_EQ(before, "2/2 Not Packed");

        setFull(true, row.feedErrno);
        {
            testing_support::LogCapture log;
            // The tap is the last change the test makes and nothing here sends the feed by hand.
            // Both the failed write and the later one must follow from this call.
            EXPECT_TRUE(packEntryInList(tent, trip, /*all=*/false));
            // Two intervals let the retry come round repeatedly while the disk is still full. The
            // warning must nevertheless be logged once.
            queue.advance(2 * kInterval);
            const auto records = log.records();
            EXPECT_EQ(std::count_if(records.begin(), records.end(),
                                    [](const auto& r) {
                                        return r.level == spdlog::level::warn &&
                                               r.message.find("widget feed could not be written") != std::string::npos;
                                    }),
                      1)
                << "told once, not at every try";
        }
        EXPECT_TRUE(helper().rootSavingContext()->hasChanges()) << "the store kept the change";
        EXPECT_EQ(packedText(), before);
        // The feed waits under this name for the two causes that room can cure. For the others the
        // retry is left with the store's change alone.
        EXPECT_EQ(helper().roomRetry().holds("widget feed"), row.writtenAgain);

        // Read just before room returns, so that the rise counted below comes from the retry and
        // not from the tap or the failed tries.
        const auto reloads = WidgetCenter::shared().reloadCount();
        setFull(false, 0);
        // One interval must be enough for the store's change and, where it is held, the feed.
        queue.advance(kInterval);
        EXPECT_FALSE(helper().rootSavingContext()->hasChanges()) << "the store wrote the change";
        EXPECT_FALSE(helper().roomRetry().waiting());
        // After a failure of another cause the feed still says "2/2 Not Packed" although the store
        // has meanwhile saved the packed tent. It stays behind until something sends the feed
        // again.
        EXPECT_EQ(packedText(), row.writtenAgain ? "1/2 Not Packed" : before);
        EXPECT_EQ(WidgetCenter::shared().reloadCount(), reloads + (row.writtenAgain ? 1 : 0));
    }
}

// ---- summaries --------------------------------------------------------------------------------

class SummaryTest : public WormholeTest {
protected:
    // Goes through packlistSummaries and therefore through the cache: a second call for the same
    // list can return the earlier summary. Lists are matched by URI because a name may be missing
    // or empty.
    ArchiveValue summaryOf(const HolidayListPtr& l) {
        auto all = manager->packlistSummaries(nullptr);
        for (const auto& s : all)
            if (*s.find(M::kPacklistURIRepresentationKey)->string() == l->uriRepresentation()) return s;
        ADD_FAILURE() << "no summary";
        return {};
    }
    // Sends the colour through the same encoding as a summary's tint, so both sides of a
    // comparison have had the same conversion. The colour must be one that decodes again, since
    // the result is dereferenced unchecked.
    static std::array<double, 4> components(const plat::ui::Color& c) { return *M::colorComponents(M::colorValue(c)); }
};

TEST_F(SummaryTest, KeysInOrderTitleOnlyWithANameDetailOnlyWhenThereIsOne) {
    auto gear = visibleCategory("Gear");
    auto tent = visibleItem("Tent", gear), stove = visibleItem("Stove", gear);
    // The weight is in grams. The tent is packed and the stove has no weight, so the detail reads
    // "0 g/1,5 kg": nothing left to pack out of 1500 g.
    tent->setWeight(1500);
    auto named = makeList("Hike", 1);
    named->setIconName("747-tag");
    plan(named, tent, 1, 1);
    plan(named, stove, 2, 0);
    auto emptyName = makeList("", 2);
    auto unnamed = makeList(std::nullopt, 3);
    // With no icon name the summary leaves the icon key out altogether, which the key lists of the
    // last two rows depend on.
    emptyName->setIconName(std::nullopt);
    unnamed->setIconName(std::nullopt);
    save();
    // The locale changes how numbers are written, here the decimal comma, but not the language of
    // the texts: the detail still says "not packed".
    plat::text::Environment::setCurrentLocale("de_DE");  // weights in g and kg

    const auto tint = M::colorValue(*plat::ui::colorNamed("Modern/Brown/main"));
    struct Row {
        const char* what;
        HolidayListPtr list;
        std::vector<std::string> keys;
        std::optional<std::string> title, detail;
        // Counts the planned items, not their pieces. The hike has a tent and two stoves, so the
        // count is 2 while the detail speaks of 3.
        std::int64_t count;
    };
    const std::vector<Row> rows = {
        {"named, with an icon and planned items",
         named,
         {M::kPacklistTitleKey, M::kPacklistURIRepresentationKey, M::kPacklistDetailTextKey, M::kPacklistTintColorKey,
          M::kPacklistIconNameKey, M::kPacklistSelectedItemsCountKey},
         "Hike",
         "2/3 not packed\n0 g/1,5 kg",
         2},
        {"an empty name is kept; nothing planned: no detail, count 0",
         emptyName,
         {M::kPacklistTitleKey, M::kPacklistURIRepresentationKey, M::kPacklistTintColorKey,
          M::kPacklistSelectedItemsCountKey},
         "",
         std::nullopt,
         0},
        {"no name: no title",
         unnamed,
         {M::kPacklistURIRepresentationKey, M::kPacklistTintColorKey, M::kPacklistSelectedItemsCountKey},
         std::nullopt,
         std::nullopt,
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ArchiveValue s = summaryOf(row.list);
        EXPECT_EQ(keysOf(s), row.keys);
        const ArchiveValue* title = s.find(M::kPacklistTitleKey);
        EXPECT_EQ(title ? std::optional(*title->string()) : std::nullopt, row.title);
        const ArchiveValue* detail = s.find(M::kPacklistDetailTextKey);
        EXPECT_EQ(detail ? std::optional(*detail->string()) : std::nullopt, row.detail);
        EXPECT_EQ(M::colorComponents(*s.find(M::kPacklistTintColorKey)), M::colorComponents(tint));
        const Number* count = s.find(M::kPacklistSelectedItemsCountKey)->number();
        ASSERT_NE(count, nullptr);
        // The number's kind is checked before its value, because the integer field is meaningful
        // only for a number stored as an integer.
        EXPECT_EQ(count->kind, Number::Kind::Integer);
        EXPECT_EQ(count->integer, row.count);
    }
    EXPECT_EQ(*summaryOf(named).find(M::kPacklistIconNameKey)->string(), "747-tag");
}

TEST_F(SummaryTest, TheTintFollowsTheCachedModeAndIsSystemBlueWithoutTheColour) {
    auto l = makeList("Trip");
    save();
    auto& schemes = ColorSchemeManager::shared();
    schemes.setColorScheme(KITColorScheme::green);
    // Dark mode takes the tint from the Vintage folder, so the green expected below is
    // "Vintage/Green/main", not the Modern one.
    schemes.setColorMode(KITColorMode::dark);
    plat::rt::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(M::colorComponents(*summaryOf(l).find(M::kPacklistTintColorKey)),
              components(*plat::ui::colorNamed("Vintage/Green/main")));

    // A colour table without the scheme's colours.
    (void)localizedString("TXT_OK");  // the texts are read before the resources move
    // The replacement table holds one red and nothing for the current green scheme, so looking up
    // the tint finds no colour and the summary has to fall back to system blue.
    const auto resources = home.path() / "other-resources";
    std::filesystem::create_directories(resources);
    std::ofstream(resources / "colors.json") << R"({"Modern/Red/main": "#FF0000"})";
    plat::rt::bundle::setResourcesOverride(resources);
    // The summary built above is cached with its green tint. Without this it would be returned
    // again and the new colour table never consulted.
    manager->cachedPacklistsDescriptions.clear();
    const auto blue = summaryOf(l);
    plat::rt::bundle::setResourcesOverride({});
    EXPECT_EQ(M::colorComponents(*blue.find(M::kPacklistTintColorKey)), components(plat::ui::Color::systemBlue()));
}

// ---- the cache ------------------------------------------------------------------------------------

class CacheTest : public WormholeTest {
protected:
    // Three lists with the same plan and sort orders 1 to 3, so a result shows by its titles which
    // lists are in it and in what order. They are saved before set-up and no summary is built yet,
    // so the cache starts empty.
    void SetUp() override {
        WormholeTest::SetUp();
        auto gear = visibleCategory("Gear");
        auto tent = visibleItem("Tent", gear), stove = visibleItem("Stove", gear);
        a = makeList("A", 1);
        b = makeList("B", 2);
        c = makeList("C", 3);
        for (const auto& l : {a, b, c}) {
            plan(l, tent, 1, 1);
            plan(l, stove, 2, 0);
        }
        save();
        setUpWormholes();
    }
    // The detail texts of a broadcast's summaries, in order.
    static std::vector<std::string> details(const ArchiveValue& summaries) {
        // Every summary passed in must have a detail text, as the look-up is dereferenced
        // unchecked. The lists of this fixture do, because items are planned in them.
        std::vector<std::string> out;
        for (const auto& s : *summaries.items()) out.push_back(*s.find(M::kPacklistDetailTextKey)->string());
        return out;
    }
    static std::vector<std::string> titles(const ArchiveValue& summaries) {
        std::vector<std::string> out;
        for (const auto& s : *summaries.items()) out.push_back(*s.find(M::kPacklistTitleKey)->string());
        return out;
    }
    HolidayListPtr a, b, c;
};

// Follows the cache through its states: filled by a full send, renewed for one list, extended by a
// new list, then rebuilt as a whole. Clearing the built names between steps ties each check to the
// call just before it.
TEST_F(CacheTest, OneListsChangeRebuildsThatListAloneAndTheListsChangeRebuildsAll) {
    manager->sendPacklistsChanged();
    EXPECT_EQ(manager->built, (std::vector<std::string>{"A", "B", "C"}));
    manager->built.clear();

    b->setName("B2");
    c->setName("C2");  // not rebuilt: its change is not announced
    save();
    manager->sendPacklistChanged(b);
    EXPECT_EQ(manager->built, std::vector<std::string>{"B2"});
    auto change = fileMessage(M::kPacklistChangedIdentifier);
    ASSERT_TRUE(change.has_value());
    EXPECT_EQ(*change->find(M::kPacklistChangedKeyPacklistObjectID)->string(), b->uriRepresentation());
    // The changed list's summary alone; C's unannounced name is not sent either.
    EXPECT_EQ(titles(*change->find(M::kPacklistChangedKeyPacklists)), (std::vector<std::string>{"B2"}));

    // The get-lists reply reuses every cached summary; a new list is built and kept.
    auto d = makeList("D", 4);
    save();
    manager->built.clear();
    // Four summaries are returned but one is built. The cached ones include C under its old name,
    // since its renaming was not announced.
    EXPECT_EQ(manager->packlistSummaries(nullptr).size(), 4u);
    EXPECT_EQ(manager->built, std::vector<std::string>{"D"});
    manager->built.clear();
    manager->packlistSummaries(nullptr);
    EXPECT_TRUE(manager->built.empty());

    // The full send does not use the cache, which is how C's new name gets out at last.
    manager->sendPacklistsChanged();
    EXPECT_EQ(manager->built, (std::vector<std::string>{"A", "B2", "C2", "D"}));
    EXPECT_EQ(titles(*fileMessage(M::kPacklistsChangedIdentifier)), (std::vector<std::string>{"A", "B2", "C2", "D"}));
}

// The combined call may count a list once and use the result for both messages. The test wants the
// same texts as from two separate sends, and fresh counts on the next call.
TEST_F(CacheTest, AListsChangeAndTheFeedShareItsCountsWithinOneCallOnly) {
    ASSERT_TRUE(kEnglishTexts);
    b->setStartDate(at(2 * kHour));  // B alone is in the feed
    save();
    // What the change's summary and the feed's entry say of B.
    auto said = [&] {
        auto change = fileMessage(M::kPacklistChangedIdentifier);
        auto entries = feed();
        std::string detail = change ? *change->find(M::kPacklistChangedKeyPacklists)
                                           ->items()
                                           ->front()
                                           .find(M::kPacklistDetailTextKey)
                                           ->string()
                                    : "<no change>";
        std::string packed = "<no feed>";
        if (entries && entries->size() == 1)
            for (auto& [k, v] : entries->front())
                if (k == "packedText") packed = v;
        return std::pair{detail, packed};
    };
    manager->sendPacklistsChangedAndDates({b});
    EXPECT_EQ(said(), (std::pair<std::string, std::string>{"2/3 not packed", "2/3 Not Packed"}));
    // As the two sent one after the other.
    manager->sendPacklistChanged(b);
    manager->sendMostCurrentPacklistDates();
    EXPECT_EQ(said(), (std::pair<std::string, std::string>{"2/3 not packed", "2/3 Not Packed"}));

    // Counts kept past the call would say B is still partly packed.
    b->removePackedEntries(b->packedEntries());
    // Packing is recorded twice, in the list's packed entries and in the amount rows. Both are
    // reset so that they agree, and 1 + 2 pieces are open again: "3/3".
    for (const auto& row : b->entryAmounts()) row->setAmountPacked(0);
    save();
    manager->sendPacklistsChangedAndDates({b});
    EXPECT_EQ(said(), (std::pair<std::string, std::string>{"3/3 not packed", "3/3 Not Packed"}));
}

// C's summary is cached when C is deleted. The new list takes the same sort position, so if it
// also got C's URI, the old summary could be mistaken for its own.
TEST_F(CacheTest, ADeletedListsEntryIsNeverReadForANewList) {
    manager->packlistSummaries(nullptr);
    const std::string gone = c->uriRepresentation();
    ctx()->deleteObject(c);
    save();
    auto d = makeList("D", 3);
    save();
    EXPECT_NE(d->uriRepresentation(), gone);
    manager->built.clear();
    auto summaries = manager->packlistSummaries(nullptr);
    EXPECT_EQ(manager->built, std::vector<std::string>{"D"});
    EXPECT_EQ(titles(ArchiveValue::array(summaries)), (std::vector<std::string>{"A", "B", "D"}));
}

TEST_F(CacheTest, ACountModeChangeEmptiesTheCacheAndResendsAllInTheNewCount) {
    manager->sendPacklistsChanged();
    EXPECT_EQ(details(*fileMessage(M::kPacklistsChangedIdentifier)), std::vector<std::string>(3, "2/3 not packed"));
    manager->built.clear();
    // In this mode the text counts what is packed. The same plan, with one of three pieces packed,
    // changes from "2/3 not packed" to "1/3 packed".
    SettingsManager::shared().setPackItemCountMode(1);  // the setter tells the bridge
    // All three are built again though no list changed. Cached summaries hold finished texts in
    // the old count and cannot be reused.
    EXPECT_EQ(manager->built, (std::vector<std::string>{"A", "B", "C"}));
    auto resent = fileMessage(M::kPackItemCountModeChangedIdentifier);
    ASSERT_TRUE(resent.has_value());
    EXPECT_EQ(details(*resent), std::vector<std::string>(3, "1/3 packed"));
}

TEST_F(CacheTest, ASchemeChangeRebuildsTheFeedAndKeepsTheCachedTints) {
    a->setStartDate(at(kHour));
    save();
    manager->sendPacklistsChanged();
    const auto brown = M::colorComponents(M::colorValue(*plat::ui::colorNamed("Modern/Brown/main")));
    const auto red = M::colorComponents(M::colorValue(*plat::ui::colorNamed("Modern/Red/main")));
    // If the two schemes had the same tint, the checks below could not tell a kept summary from a
    // rebuilt one.
    ASSERT_NE(brown, red);

    ColorSchemeManager::shared().setColorScheme(KITColorScheme::red);
    plat::rt::MainQueue::shared().runUntilIdle();  // the change is announced from the main queue
    auto written = feed();
    ASSERT_TRUE(written && written->size() == 1);
    // Index 3 this time: the list has planned items, so the packed text comes before the colour.
    EXPECT_EQ((*written)[0][3], (std::pair<std::string, std::string>("color", "Modern/Red/mainInverted")));

    manager->built.clear();
    manager->sendPacklistChanged(b);
    EXPECT_EQ(manager->built, std::vector<std::string>{"B"});
    auto change = fileMessage(M::kPacklistChangedIdentifier);
    std::vector<std::optional<std::array<double, 4>>> tints;
    for (const auto& s : *change->find(M::kPacklistChangedKeyPacklists)->items())
        tints.push_back(M::colorComponents(*s.find(M::kPacklistTintColorKey)));
    EXPECT_EQ(tints, (std::vector<std::optional<std::array<double, 4>>>{red}));
    // The others stay cached in the old scheme's tint until every list is sent again.
    tints.clear();
    for (const auto& s : manager->packlistSummaries(nullptr))
        tints.push_back(M::colorComponents(*s.find(M::kPacklistTintColorKey)));
    // Only B was rebuilt after the change, so it alone is red between two brown neighbours. This
    // mix is the expected state, not an accident of the test.
    EXPECT_EQ(tints, (std::vector<std::optional<std::array<double, 4>>>{brown, red, brown}));
}

// ---- broadcasts ---------------------------------------------------------------------------------

class BroadcastTest : public WormholeTest {};

TEST_F(BroadcastTest, EachBroadcastGoesToTheFilePasserFirstThenToTheWatch) {
    auto l = makeList("Trip");
    save();
    setUpWormholes();
    // Must come before the watches below: it creates the outbox folder they need, and it holds the
    // peer lock under which session messages are written.
    OutboxReader watch;
    const auto group = plat::rt::paths::group();
    std::filesystem::create_directories(group / M::kFilePasserDirectory);
    // One inotify instance watches both folders, so its single queue gives the order across them.
    // It does not block, so the read loop ends once the queue is empty.
    int events = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(events, 0);
    // A move into the folder is what counts, because a message is written elsewhere and renamed
    // into place. Each finished message then gives one event, whereas watching writes could report
    // it in parts.
    const int fileWatch = ::inotify_add_watch(events, (group / M::kFilePasserDirectory).c_str(), IN_MOVED_TO);
    const int outboxWatch =
        ::inotify_add_watch(events, (group / M::kSessionPasserDirectory / "outbox").c_str(), IN_MOVED_TO);
    ASSERT_GE(fileWatch, 0);
    ASSERT_GE(outboxWatch, 0);

    struct Row {
        const char* identifier;
        std::function<void()> send;
    };
    const Row rows[] = {
        {M::kPacklistsChangedIdentifier, [&] { manager->sendPacklistsChanged(); }},
        {M::kPacklistChangedIdentifier, [&] { manager->sendPacklistChanged(l); }},
        {M::kPackItemCountModeChangedIdentifier, [&] { manager->sendPackItemCountModeChanged(); }},
        {M::kGroupSortModeChangedIdentifier, [&] { manager->sendGroupSortModeChanged(); }},
        {M::kPackGroupModeChangedIdentifier, [&] { manager->sendPackGroupModeChanged(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.identifier);
        row.send();
        std::vector<int> order;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(events, buffer, sizeof buffer)) > 0) {
            // Records vary in length: a fixed header, then a padded name of len bytes. The pointer
            // must advance by both, or the next record would be read from the wrong place.
            for (char* p = buffer; p < buffer + n;) {
                auto* e = reinterpret_cast<inotify_event*>(p);
                std::string name = e->len ? e->name : "";
                // Matched by content, not equality, because file names carry more than the
                // identifier, such as a sequence or an extension. The watch descriptor then says
                // which folder received the file.
                if (name.find(row.identifier) != std::string::npos) order.push_back(e->wd);
                p += sizeof(inotify_event) + e->len;
            }
        }
        EXPECT_EQ(order, (std::vector<int>{fileWatch, outboxWatch}));
        auto sent = watch.take();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].first, row.identifier);
        auto file = fileMessage(row.identifier);
        ASSERT_TRUE(file.has_value());
        // Compared as encoded bytes, which covers the whole message. The mode messages carry dates
        // and match as well, because the fixture's clock stands still.
        EXPECT_EQ(plat::coding::writePropertyList(*file), plat::coding::writePropertyList(sent[0].second));
    }
    ::close(events);
}

TEST_F(BroadcastTest, TheDateBroadcastsTakeTheMomentOfEachSending) {
    setUpWormholes();
    OutboxReader watch;
    double clock = kNow;
    // Every reading moves the clock on by one second, so two messages that share one reading can
    // be told from two that each take their own.
    plat::text::Environment::setClock([&] { return clock += 1; });
    for (const char* identifier : {M::kGroupSortModeChangedIdentifier, M::kPackGroupModeChangedIdentifier}) {
        SCOPED_TRACE(identifier);
        const double before = clock;
        if (std::string(identifier) == M::kGroupSortModeChangedIdentifier)
            manager->sendGroupSortModeChanged();
        else
            manager->sendPackGroupModeChanged();
        auto file = fileMessage(identifier);
        auto sent = watch.take();
        ASSERT_TRUE(file && file->date());
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_NE(sent[0].second.date(), nullptr);
        // The file passer reads the clock first and the watch second. In the first round that
        // gives 08:00:01 and 08:00:02. Subtracting kNow turns the clock's absolute value into the
        // offset at() expects.
        EXPECT_EQ(*file->date(), at(before + 1 - kNow));
        EXPECT_EQ(*sent[0].second.date(), at(before + 2 - kNow));
    }
}

TEST_F(BroadcastTest, BeforeSetUpSummariesAreBuiltButNothingIsWritten) {
    auto l = makeList("Trip");
    l->setStartDate(at(kHour));
    save();
    // With the peer lock held, an empty outbox cannot be explained by nobody listening. It has to
    // come from the channels not being open yet.
    OutboxReader watch;
    const auto reloads = WidgetCenter::shared().reloadCount();
    manager->sendPacklistsChanged();
    manager->sendPacklistChanged(l);
    manager->sendPackItemCountModeChanged();
    manager->sendGroupSortModeChanged();
    manager->sendPackGroupModeChanged();
    manager->sendMostCurrentPacklistDates();
    // One summary for each of the first three sends. The two mode messages carry a date and the
    // feed has entries of its own, so those three build none.
    EXPECT_EQ(manager->built, (std::vector<std::string>{"Trip", "Trip", "Trip"}));
    EXPECT_EQ(WidgetCenter::shared().reloadCount(), reloads + 1);
    // The folder's absence shows that no file message was tried. The session folder cannot be
    // checked that way, since the reader above created it, so its outbox is looked at instead.
    EXPECT_FALSE(std::filesystem::exists(plat::rt::paths::group() / M::kFilePasserDirectory));
    EXPECT_TRUE(watch.take().empty());
}

TEST_F(BroadcastTest, SetUpOpensTheChannelsAndFollowsTheColourScheme) {
    {
        testing_support::LogCapture log;
        setUpWormholes();
        auto records = log.records();
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records[0].message,
                  "App Group loaded from " +
                      plat::ui::Url::fileUrl(plat::rt::paths::group().string() + "/").absoluteString());
    }
    // Asserted, not expected, because the checks that follow dereference these channels.
    ASSERT_TRUE(manager->appGroupWormhole && manager->contextWormhole && manager->messageWormhole);
    const auto group = plat::rt::paths::group();
    EXPECT_EQ(manager->appGroupWormhole->folder(), group / "wormhole");
    EXPECT_EQ(manager->appGroupWormhole->kind(), plat::services::TransitingKind::File);
    EXPECT_EQ(manager->contextWormhole->folder(), group / "wormholeContext");
    EXPECT_EQ(manager->contextWormhole->kind(), plat::services::TransitingKind::SessionContext);
    // The context and message channels share one folder and differ in kind alone, so the kind
    // decides how a message travels there.
    EXPECT_EQ(manager->messageWormhole->folder(), group / "wormholeContext");
    EXPECT_EQ(manager->messageWormhole->kind(), plat::services::TransitingKind::SessionMessage);
    EXPECT_EQ(manager->listeningWormhole, &plat::services::ListeningSession::shared());
    EXPECT_TRUE(plat::services::ListeningSession::shared().isActive());
    EXPECT_TRUE(std::filesystem::is_directory(group / "wormholeContext" / "inbox"));

    const auto reloads = WidgetCenter::shared().reloadCount();
    // Posted directly instead of through the scheme manager. The reload is counted at once without
    // draining the main queue, so the manager must respond within the post.
    plat::rt::NotificationCenter::defaultCenter().post(KitlistColorSchemeDidChange);
    EXPECT_EQ(WidgetCenter::shared().reloadCount(), reloads + 1);
    EXPECT_TRUE(feed().has_value());
    // The centre holds the manager weakly: once it is gone, nothing is sent.
    KITWormholeManager::install(nullptr);
    // The installed bridge and the fixture both own the manager, so both have to let go before it
    // is destroyed. The next post then must neither reach it nor raise the reload count.
    manager.reset();
    plat::rt::NotificationCenter::defaultCenter().post(KitlistColorSchemeDidChange);
    EXPECT_EQ(WidgetCenter::shared().reloadCount(), reloads + 1);
}
