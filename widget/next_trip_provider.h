#pragma once
// The widget's data side: it reads the app's feed from the app group at every timeline request and
// turns each upcoming trip into one entry. It never writes to the group and never opens the store;
// every text of the feed arrives localised by the app.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/coding/coding.h"
#include "platform/services/passer/message_passer.h"
#include "widget/next_trip_timeline_entry.h"

// When the widget system asks for the next timeline.
enum class TimelineReloadPolicy {
    atEnd,  // after the last entry's date has passed
};

struct NextTripTimeline {
    std::vector<NextTripTimelineEntry> entries;
    TimelineReloadPolicy policy = TimelineReloadPolicy::atEnd;
};

class NextTripProvider {
public:
    // The feed's message and keys, as the app's bridge writes them.
    static constexpr const char* kFeedDirectory = "wormhole";
    static constexpr const char* kFeedIdentifier = "KITWormholeMostCurrentPacklistDates";
    static constexpr const char* kHeadlineKey = "headline";
    static constexpr const char* kPacklistNameKey = "packlistname";
    static constexpr const char* kPackedTextKey = "packedText";
    static constexpr const char* kColorKey = "color";
    static constexpr const char* kStartDateKey = "startDate";
    static constexpr const char* kEditDateKey = "editDate";
    static constexpr const char* kDefaultColor = "WidgetBackground";

    // One feed entry: every value a text.
    using FeedDictionary = std::map<std::string, std::string>;

    explicit NextTripProvider(plat::services::MessagePasser wormhole) : wormhole(std::move(wormhole)) {}

    // The passer on the app group's "wormhole" folder; only read.
    plat::services::MessagePasser wormhole;

    // The widget gallery's sample and the entry for nothing to show, each built on first use from
    // the "Localizable" table and kept for the life of the process (so in the language of then).
    static const NextTripTimelineEntry& placeholderEntry();
    static const NextTripTimelineEntry& noPacklistsEntry();

    // The widget system's three requests; each answers at once on the calling thread.
    NextTripTimelineEntry placeholder() const;
    void getSnapshot(const std::function<void(const NextTripTimelineEntry&)>& completion) const;
    void getTimeline(const std::function<void(const NextTripTimeline&)>& completion) const;

    // One entry per feed dictionary in the feed's order, those without a name left out; the
    // no-lists entry alone when the feed is missing, of another form, or gives no entry.
    NextTripTimeline timeline() const;

    // The feed's dictionaries; none unless it is an array of dictionaries from text to text.
    static std::optional<std::vector<FeedDictionary>> feedDictionaries(const plat::coding::ArchiveValue& feed);
    // The entry of one feed dictionary; none without "packlistname".
    static std::optional<NextTripTimelineEntry> timelineEntryFromDictionary(const FeedDictionary& dictionary);
};
