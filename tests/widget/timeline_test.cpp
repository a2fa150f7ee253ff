// The widget's timeline: which entries the feed gives, their texts and their dates, and the single
// no-lists entry for every feed the widget cannot use.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "bridge/kit_wormhole_message_set.h"
#include "tests/widget/widget_fixture.h"

using namespace widget_testing;

namespace {

class TimelineTest : public WidgetTest {};

// Has no field for the packlist name, because expectEntries requires that to equal the title.
struct Expected {
    std::optional<std::string> headline;
    std::string title;
    std::string text;
    std::string color;
    std::string date;  // the entry's timeline date, UTC
};

// The size check is fatal so that the loop cannot index past a shorter timeline, but it leaves
// only this helper, and the calling test goes on to its next case.
void expectEntries(const NextTripTimeline& timeline, const std::vector<Expected>& expected, const std::string& name) {
    EXPECT_EQ(timeline.policy, TimelineReloadPolicy::atEnd) << name;
    ASSERT_EQ(timeline.entries.size(), expected.size()) << name;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const NextTripTimelineEntry& e = timeline.entries[i];
        SCOPED_TRACE(name + ", entry " + std::to_string(i + 1));
        EXPECT_EQ(e.headline, expected[i].headline);
        EXPECT_EQ(e.title, expected[i].title);
        // An empty name must arrive as an empty string, not as no name at all.
        EXPECT_EQ(e.packlistName, std::optional<std::string>(expected[i].title));
        EXPECT_EQ(e.text, expected[i].text);
        EXPECT_EQ(e.colorString, expected[i].color);
        EXPECT_EQ(iso(e.date()), expected[i].date);
    }
}

}  // namespace

// Now is 1 August 2024, 12:00 in Berlin; an entry is dated at the local midnight after its day.
TEST_F(TimelineTest, FeedDictionariesBecomeEntriesInTheirOrder) {
    const char* green = "Modern/Green/mainInverted";
    struct Case {
        const char* name;
        Feed feed;
        std::vector<Expected> entries;
    };
    // Berlin is at UTC+2 in these cases. A start of 10 August 08:00 UTC ends at local midnight on
    // 11 August, which is 22:00 UTC on the 10th, and 10 minus 1 gives "In 9 Days". A start at
    // 20:00 UTC on 1 August is 22:00 local time and so still "Today".
    const Case cases[] = {
        {"two upcoming trips",
         {{{"headline", "Next trip:"},
           {"packlistname", "Alps"},
           {"packedText", "3/12 Packed"},
           {"color", green},
           {"startDate", "2024-08-10T08:00:00Z"}},
          {{"headline", "Next trip:"},
           {"packlistname", "Coast"},
           {"packedText", "All Packed"},
           {"color", green},
           {"startDate", "2024-08-20T08:00:00+02:00"}}},
         {{"Next trip:", "Alps", "8/10/24\nIn 9 Days\n3/12 Packed", green, "2024-08-10T22:00:00Z"},
          {"Next trip:", "Coast", "8/20/24\nIn 19 Days\nAll Packed", green, "2024-08-20T22:00:00Z"}}},
        {"no packed text, headline or colour",
         {{{"packlistname", "Alps"}, {"startDate", "2024-08-01T20:00:00Z"}}},
         {{std::nullopt, "Alps", "8/1/24\nToday\n-", "WidgetBackground", "2024-08-01T22:00:00Z"}}},
        {"edit date only: the last-edited line",
         {{{"headline", "Last edited"},
           {"packlistname", "Alps"},
           {"packedText", "1/2 Packed"},
           {"editDate", "2024-07-30T15:30:00Z"}}},
         {{"Last edited", "Alps", "Last edited on Jul 30, 2024, 5:30\u202FPM\n1/2 Packed", "WidgetBackground",
           "2024-07-30T22:00:00Z"}}},
        {"no date: an empty first line, dated at the next midnight",
         {{{"packlistname", "Alps"}, {"packedText", "1/2 Packed"}}},
         {{std::nullopt, "Alps", "\n1/2 Packed", "WidgetBackground", "2024-08-01T22:00:00Z"}}},
        {"both dates: the start alone counts",
         {{{"packlistname", "Alps"}, {"startDate", "2024-08-03T08:00:00Z"}, {"editDate", "2024-07-30T15:30:00Z"}}},
         {{std::nullopt, "Alps", "8/3/24\nIn 2 Days\n-", "WidgetBackground", "2024-08-03T22:00:00Z"}}},
        {"an unparsable start: no lines, the edit date ignored, the next midnight",
         {{{"packlistname", "Alps"}, {"startDate", "10.08.2024"}, {"editDate", "2024-07-30T15:30:00Z"}}},
         {{std::nullopt, "Alps", "\n-", "WidgetBackground", "2024-08-01T22:00:00Z"}}},
        {"a dictionary without a name is left out",
         {{{"headline", "Next trip:"}, {"startDate", "2024-08-10T08:00:00Z"}},
          {{"packlistname", ""}, {"packedText", "1/2 Packed"}}},
         {{std::nullopt, "", "\n1/2 Packed", "WidgetBackground", "2024-08-01T22:00:00Z"}}},
        {"a colour the widget has no asset for is kept in the entry",
         {{{"packlistname", "Alps"}, {"color", "Vintage/Green/mainInverted"}}},
         {{std::nullopt, "Alps", "\n-", "Vintage/Green/mainInverted", "2024-08-01T22:00:00Z"}}},
    };
    for (const Case& c : cases) {
        passFeed(c.feed);
        expectEntries(timeline(), c.entries, c.name);
    }
}

TEST_F(TimelineTest, AFeedTheWidgetCannotUseGivesTheNoListsEntryAlone) {
    using M = ArchiveValue;
    // Usable on its own, so the mixed arrays below show that one value of a wrong type, or one
    // member that is no dictionary, discards the whole feed. A dictionary without a name is
    // milder: it is skipped, and the no-lists entry appears only when nothing else remains.
    const M good = M::dictionary({{"packlistname", "Alps"}, {"packedText", "1/2 Packed"}});
    struct Case {
        const char* name;
        std::optional<ArchiveValue> feed;  // none: no feed file
    };
    const Case cases[] = {
        {"no feed yet", std::nullopt},
        {"an empty feed", M::array({})},
        {"a dictionary instead of an array", good},
        {"a text", M("Alps")},
        {"one value a number", M::array({good, M::dictionary({{"packlistname", "Coast"},
                                                              {"packedText", plat::coding::Number::fromInteger(3)}})})},
        {"one value a date", M::array({M::dictionary({{"packlistname", "Coast"}, {"startDate", M(Dates::today())}})})},
        {"a member that is no dictionary", M::array({good, M("Coast")})},
        {"every dictionary without a name", M::array({M::dictionary({{"headline", "Next trip:"}})})},
    };
    for (const Case& c : cases) {
        std::error_code ec;
        // Clears the previous case's file so that "no feed yet" really starts without one. The
        // error code keeps a failed removal from throwing.
        fs::remove(feedFile(), ec);
        if (c.feed) passFeed(*c.feed);
        NextTripTimeline t = timeline();
        ASSERT_EQ(t.entries.size(), 1u) << c.name;
        // This comparison alone would still pass if the shared entry itself changed, so its texts
        // are spelled out below.
        EXPECT_EQ(t.entries[0], NextTripProvider::noPacklistsEntry()) << c.name;
        EXPECT_EQ(t.entries[0].title, "No packing lists yet") << c.name;
        EXPECT_EQ(t.entries[0].text, "Tap to open Kitlist") << c.name;
        EXPECT_EQ(t.entries[0].colorString, "WidgetBackground") << c.name;
        EXPECT_EQ(t.policy, TimelineReloadPolicy::atEnd) << c.name;
    }
}

TEST_F(TimelineTest, AFeedOverOneMebibyteOrNoRegularFileIsNotRead) {
    // A valid feed, padded beyond the cap by a long packed text.
    passFeed(Feed{{{"packlistname", "Alps"}, {"packedText", std::string((std::size_t{1} << 20) + 16, 'x')}}});
    // Makes sure the size is what the test is about: the text alone has 1,048,576 + 16 = 1,048,592
    // bytes. Without this check a smaller file could give the same entry for another reason.
    ASSERT_GT(fs::file_size(feedFile()), std::size_t{1} << 20);
    EXPECT_EQ(timeline().entries, std::vector<NextTripTimelineEntry>{NextTripProvider::noPacklistsEntry()});

    // A folder in the feed's place.
    fs::remove(feedFile());
    fs::create_directory(feedFile());
    EXPECT_EQ(timeline().entries, std::vector<NextTripTimelineEntry>{NextTripProvider::noPacklistsEntry()});
}

TEST_F(TimelineTest, EachRequestReadsTheFeedHeldAtThatMoment) {
    passFeed(Feed{{{"packlistname", "Alps"}}});
    EXPECT_EQ(timeline().entries.at(0).title, "Alps");
    passFeed(Feed{{{"packlistname", "Coast"}}, {{"packlistname", "Lake"}}});
    // The provider is the same one as before, so this would return the old trip if it held on to
    // the first feed.
    NextTripTimeline t = timeline();
    ASSERT_EQ(t.entries.size(), 2u);
    EXPECT_EQ(t.entries[1].title, "Lake");
}

TEST_F(TimelineTest, TheDateFollowsTheClockAndTheZoneAtEachRead) {
    passFeed(Feed{{{"packlistname", "Alps"}}, {{"packlistname", "Coast"}, {"startDate", "2024-08-10T08:00:00Z"}}});
    // Taken once and not renewed: the changes below come from date() working out its answer at
    // each call.
    const NextTripTimeline t = timeline();
    EXPECT_EQ(iso(t.entries[0].date()), "2024-08-01T22:00:00Z");
    plat::text::Environment::setNow(
        std::chrono::duration<double>(at("2024-08-02T09:00:00Z").time_since_epoch()).count());
    // With no date of its own this entry follows the clock: 11:00 on 2 August in Berlin runs to
    // midnight, 22:00 UTC.
    EXPECT_EQ(iso(t.entries[0].date()), "2024-08-02T22:00:00Z");
    plat::text::Environment::setCurrentTimeZone("America/New_York");
    // 09:00 UTC is 05:00 on 2 August in New York, four hours behind UTC, so the next local
    // midnight is 04:00 UTC on the 3rd.
    EXPECT_EQ(iso(t.entries[0].date()), "2024-08-03T04:00:00Z");
    // A start date fixes the day, so the clock no longer matters, but the zone still decides when
    // that day ends.
    EXPECT_EQ(iso(t.entries[1].date()), "2024-08-11T04:00:00Z");
}

TEST_F(TimelineTest, ReadsTheFeedThatAnotherWriterMade) {
    // Written by Python's plistlib.
    fs::create_directories(feedFile().parent_path());
    fs::copy_file(fs::path(KITLIST_TEST_FIXTURES) / "bridge" / "feed.plist", feedFile());
    // From 1 August 2024 to 1 August 2026 is 730 days, and 145 more lead to 24 December. Berlin is
    // at UTC+1 in winter, so these midnights fall at 23:00 UTC instead of 22:00.
    expectEntries(timeline(),
                  {{"Nächste Reise:", "Wandern 🥾", "12/24/26\nIn 875 Days\n3 Von 12 Gepackt",
                    "Modern/Green/mainInverted", "2026-12-24T23:00:00Z"},
                   {"Zuletzt bearbeitet", "Unbenannte Packliste", "Last edited on Dec 1, 2026, 6:30\u202FPM\n-",
                    "Modern/Green/mainInverted", "2026-12-01T23:00:00Z"}},
                  "plistlib feed");
}

TEST_F(TimelineTest, TheWidgetReadsWhereAndWhatTheAppWrites) {
    using M = KITWormholeMessageSet;
    // The two sides declare these names separately, so a change on one side would still compile
    // and leave the widget looking for a folder, file or key that the app does not write. String
    // views make the comparison go by content, not by address.
    const std::pair<std::string_view, std::string_view> names[] = {
        {NextTripProvider::kFeedDirectory, M::kFilePasserDirectory},
        {NextTripProvider::kFeedIdentifier, M::kMostCurrentPacklistDatesIdentifier},
        {NextTripProvider::kHeadlineKey, M::kDatesEntryHeadlineKey},
        {NextTripProvider::kPacklistNameKey, M::kDatesEntryPacklistNameKey},
        {NextTripProvider::kPackedTextKey, M::kDatesEntryPackedTextKey},
        {NextTripProvider::kColorKey, M::kDatesEntryColorKey},
        {NextTripProvider::kStartDateKey, M::kDatesEntryStartDateKey},
        {NextTripProvider::kEditDateKey, M::kDatesEntryEditDateKey},
    };
    for (const auto& [widget, app] : names) EXPECT_EQ(widget, app);
    // If the widget's limit were lower, a feed the app may write could be dropped as too large.
    EXPECT_EQ(plat::services::MessagePasser::kMaxMessageBytes, M::kMaxFeedBytes);
}

TEST_F(TimelineTest, AMissingOrReadOnlyGroupFolderGetsNothingCreated) {
    // No group folder at all.
    EXPECT_EQ(timeline().entries, std::vector<NextTripTimelineEntry>{NextTripProvider::noPacklistsEntry()});
    EXPECT_FALSE(fs::exists(home_ / "group"));

    // A read-only one holding a feed: read as it is.
    passFeed(Feed{{{"packlistname", "Alps"}}});
    ::chmod((home_ / "group" / "wormhole").c_str(), 0500);
    ::chmod((home_ / "group").c_str(), 0500);
    // Mode 0500 allows listing and entering the folders but not adding to them. The modes are
    // restored at the end because TearDown could not otherwise delete the tree.
    EXPECT_EQ(timeline().entries.at(0).title, "Alps");
    std::vector<fs::path> files;
    // The walk lists folders as well as files, so a temporary or lock file left by the read would
    // raise the count.
    for (const auto& e : fs::recursive_directory_iterator(home_)) files.push_back(e.path());
    EXPECT_EQ(files.size(), 3u);  // group, wormhole, the feed
    ::chmod((home_ / "group").c_str(), 0700);
    ::chmod((home_ / "group" / "wormhole").c_str(), 0700);
}

TEST_F(TimelineTest, PlaceholderAndSnapshotAnswerTheSample) {
    const NextTripProvider& provider = configuration_->provider;
    NextTripTimelineEntry snapshot;
    // The result is compared right after the call, so the provider has to run the callback before
    // it returns.
    provider.getSnapshot([&](const NextTripTimelineEntry& e) { snapshot = e; });
    EXPECT_EQ(provider.placeholder(), NextTripProvider::placeholderEntry());
    EXPECT_EQ(snapshot, NextTripProvider::placeholderEntry());
    const NextTripTimelineEntry& sample = NextTripProvider::placeholderEntry();
    EXPECT_EQ(sample.headline, std::optional<std::string>("Next trip:"));
    EXPECT_EQ(sample.title, "Trip to the Alps");
    EXPECT_EQ(sample.packlistName, std::optional<std::string>("Trip to the Alps"));
    // The days are fixed sample text: with the clock in 2024, a count to a date in 2021 could not
    // give 18.
    EXPECT_EQ(sample.text, "8/10/21\nIn 18 Days\n32/84 packed");
    EXPECT_EQ(sample.colorString, "WidgetBackground");
    EXPECT_EQ(sample.packlistDate, std::nullopt);
}
