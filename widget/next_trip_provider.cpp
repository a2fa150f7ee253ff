/*
 * Turns the feed message into the entries that the widget system shows one after another.
 * timeline() fetches the message, feedDictionaries() checks the shape of the whole feed, and
 * timelineEntryFromDictionary() then makes an entry from each dictionary that has a name. Fixed
 * entries serve as the sample and as the answer to an empty result. Their texts are looked up
 * once, so the text table must be chosen before their first use.
 */
#include "widget/next_trip_provider.h"

#include <chrono>

#include "foundation/date_utils.h"
#include "foundation/localization.h"
#include "platform/text/environment.h"
#include "platform/text/iso8601.h"

using plat::coding::ArchiveValue;

namespace {

// Takes the parsed value as seconds from the system clock's epoch; the cast cuts off what is finer
// than a clock tick. A text that does not parse gives none.
std::optional<Dates::Date> parseDate(const std::string& text) {
    std::optional<plat::text::Date> seconds = plat::text::parseIso8601(text);
    if (!seconds) return std::nullopt;
    using Clock = std::chrono::system_clock;
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*seconds)));
}

// The pointer leads into the dictionary and is valid only while that lives. Null means a missing
// key, which stays distinct from an empty text.
const std::string* valueOf(const NextTripProvider::FeedDictionary& dictionary, const char* key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : &it->second;
}

}  // namespace

Dates::Date NextTripTimelineEntry::date() const {
    // A packlistDate on 10 August 2021 gives 11 August 2021, 00:00:00. Without one the result
    // moves on with the clock, so two reads of the same entry can differ.
    return Dates::dateAt(Dates::dayAfter(packlistDate.value_or(Dates::today())), 0, 0, 0);
}

const NextTripTimelineEntry& NextTripProvider::placeholderEntry() {
    static const NextTripTimelineEntry entry = [] {
        NextTripTimelineEntry e;
        e.headline = localizedString("Next trip") + ":";
        e.packlistName = localizedString("Trip in die Alpen");
        e.title = localizedString("Trip in die Alpen");
        e.text = localizedString("10.08.21\nIn 18 Tagen\n32/84 gepackt");
        e.colorString = kDefaultColor;
        return e;
    }();
    return entry;
}

const NextTripTimelineEntry& NextTripProvider::noPacklistsEntry() {
    static const NextTripTimelineEntry entry = [] {
        // Headline, packlistName and packlistDate stay unset: the view takes its centred layout,
        // the link is the bare prefix, and the entry's date is the next midnight.
        NextTripTimelineEntry e;
        e.title = localizedString("No packlists available");
        e.text = localizedString("Tap to open the app");
        e.colorString = kDefaultColor;
        return e;
    }();
    return entry;
}

NextTripTimelineEntry NextTripProvider::placeholder() const { return placeholderEntry(); }

void NextTripProvider::getSnapshot(const std::function<void(const NextTripTimelineEntry&)>& completion) const {
    // Also for a live widget, not only for the gallery.
    completion(placeholderEntry());
}

void NextTripProvider::getTimeline(const std::function<void(const NextTripTimeline&)>& completion) const {
    completion(timeline());
}

NextTripTimeline NextTripProvider::timeline() const {
    NextTripTimeline timeline;
    // Read anew at every request: each timeline is built from the feed held at that moment.
    if (std::optional<ArchiveValue> feed = wormhole.messageWithIdentifier(kFeedIdentifier)) {
        if (auto dictionaries = feedDictionaries(*feed)) {
            for (const FeedDictionary& dictionary : *dictionaries)
                if (auto entry = timelineEntryFromDictionary(dictionary)) timeline.entries.push_back(std::move(*entry));
        }
    }
    // Keeps the list from being empty, so that the atEnd policy has a last entry to wait for.
    if (timeline.entries.empty()) timeline.entries.push_back(noPacklistsEntry());
    timeline.policy = TimelineReloadPolicy::atEnd;
    return timeline;
}

std::optional<std::vector<NextTripProvider::FeedDictionary>> NextTripProvider::feedDictionaries(
    const ArchiveValue& feed) {
    // This check must come first, because items() is dereferenced below without a test. An empty
    // array passes and gives an empty vector, not none; timeline() answers both alike.
    if (feed.type() != ArchiveValue::Type::Array) return std::nullopt;
    std::vector<FeedDictionary> out;
    out.reserve(feed.items()->size());
    for (const ArchiveValue& member : *feed.items()) {
        const auto* entries = member.entries();
        if (!entries) return std::nullopt;
        FeedDictionary dictionary;
        for (const auto& [key, value] : *entries) {
            // One value of another kind makes the whole feed unusable, as a failed cast would.
            if (!key.string() || !value.string()) return std::nullopt;
            dictionary.emplace(*key.string(), *value.string());
        }
        out.push_back(std::move(dictionary));
    }
    return out;
}

std::optional<NextTripTimelineEntry> NextTripProvider::timelineEntryFromDictionary(const FeedDictionary& dictionary) {
    const std::string* name = valueOf(dictionary, kPacklistNameKey);
    if (!name) return std::nullopt;
    NextTripTimelineEntry entry;
    entry.packlistName = *name;
    entry.title = *name;
    const std::string* packed = valueOf(dictionary, kPackedTextKey);
    const std::string packedText = packed ? *packed : std::string("-");
    if (const std::string* headline = valueOf(dictionary, kHeadlineKey)) entry.headline = *headline;
    const std::string* color = valueOf(dictionary, kColorKey);
    entry.colorString = color ? *color : std::string(kDefaultColor);

    // A present start date is used alone, parsed or not; only without one does the edit date count.
    std::vector<std::string> lines;
    if (const std::string* start = valueOf(dictionary, kStartDateKey)) {
        // A start date that fails to parse leaves packlistDate unset, so date() then counts from
        // today.
        entry.packlistDate = parseDate(*start);
        lines = KITSharedDateUtils::packlistDateTexts(entry.packlistDate, std::nullopt, std::nullopt, std::nullopt,
                                                      std::nullopt, /*showDaysUntilStart=*/true, /*compact=*/true,
                                                      /*daysOnOwnLine=*/true);
    } else if (const std::string* edited = valueOf(dictionary, kEditDateKey)) {
        entry.packlistDate = parseDate(*edited);
        lines = KITSharedDateUtils::packlistDateTexts(std::nullopt, std::nullopt, std::nullopt, entry.packlistDate,
                                                      std::nullopt, /*showDaysUntilStart=*/true, /*compact=*/true,
                                                      /*daysOnOwnLine=*/true);
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    // The lines "10.08.21" and "In 18 Tagen" with the packed text "32/84 gepackt" give three
    // lines, as in the placeholder. A feed without packed text ends in "-".
    entry.text = text + "\n" + packedText;
    return entry;
}
