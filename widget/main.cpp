// kitlist-widget: the home-screen widget as a program. It reads the app's feed from the app group
// ($KITLIST_HOME/group/wormhole) and writes nothing anywhere; texts, dates and the zone follow the
// environment as the app's do (LANGUAGE/LC_ALL/LANG, TZ).
//
//   kitlist-widget timeline [--now T] [--format text|json]   the timeline: policy, entries, views, links
//   kitlist-widget placeholder [--format text|json]          the gallery sample, drawn redacted
//   kitlist-widget snapshot [--format text|json]             the sample as a live widget shows it
//   kitlist-widget render [--at T] [--redacted] [--format text|json]
//                                                            the entry shown at T, its view and link
//
// T is an ISO 8601 date-time ("2024-08-10T08:00:00Z", "2024-08-10T10:00:00+02:00"); without it, now.
// At T the widget shows the first entry whose date lies after T (each entry until the midnight after
// its day), or the last one when all have passed. Bad arguments: exit 2 before anything is read.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/runtime/log_stderr.h"
#include "platform/text/environment.h"
#include "platform/text/iso8601.h"
#include "widget/next_trip_widget.h"

namespace {

using Json = nlohmann::ordered_json;

struct Options {
    std::string command;
    std::optional<plat::text::Date> moment;
    bool redacted = false;
    bool json = false;
};

int usage() {
    std::cerr << "usage: kitlist-widget timeline [--now T] [--format text|json]\n"
                 "       kitlist-widget placeholder [--format text|json]\n"
                 "       kitlist-widget snapshot [--format text|json]\n"
                 "       kitlist-widget render [--at T] [--redacted] [--format text|json]\n"
                 "T: an ISO 8601 date-time such as 2024-08-10T08:00:00Z\n";
    return 2;
}

std::optional<Options> parse(const std::vector<std::string>& args) {
    if (args.empty()) return std::nullopt;
    Options o;
    o.command = args[0];
    if (o.command != "timeline" && o.command != "placeholder" && o.command != "snapshot" && o.command != "render")
        return std::nullopt;
    bool formatSeen = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--format" && hasValue && !formatSeen) {
            const std::string& f = args[++i];
            if (f != "text" && f != "json") return std::nullopt;
            o.json = f == "json";
            formatSeen = true;
        } else if (((a == "--now" && o.command == "timeline") || (a == "--at" && o.command == "render")) && hasValue &&
                   !o.moment) {
            o.moment = plat::text::parseIso8601(args[++i]);
            if (!o.moment) return std::nullopt;
        } else if (a == "--redacted" && o.command == "render" && !o.redacted) {
            o.redacted = true;
        } else {
            return std::nullopt;
        }
    }
    return o;
}

std::string isoDate(Dates::Date date) {
    return plat::text::iso8601String(std::chrono::duration<double>(date.time_since_epoch()).count());
}

Json optionalText(const std::optional<std::string>& text) { return text ? Json(*text) : Json(); }

Json entryJson(const NextTripTimelineEntry& entry, bool redacted) {
    const NextTripTimelineEntryView view(entry);
    Json j;
    j["date"] = isoDate(entry.date());
    j["packlistDate"] = entry.packlistDate ? Json(isoDate(*entry.packlistDate)) : Json();
    j["headline"] = optionalText(entry.headline);
    j["packlistName"] = optionalText(entry.packlistName);
    j["title"] = entry.title;
    j["text"] = entry.text;
    j["colorString"] = entry.colorString;
    j["link"] = optionalText(view.packlistURL());
    j["redacted"] = redacted;
    j["view"] = widgetViewJson(view.body(), redacted);
    return j;
}

std::string entryText(const NextTripTimelineEntry& entry, bool redacted) {
    return "shown until " + isoDate(entry.date()) + "\n" +
           widgetViewText(NextTripTimelineEntryView(entry).body(), redacted);
}

const char* policyName(TimelineReloadPolicy policy) {
    switch (policy) {
        case TimelineReloadPolicy::atEnd: return "atEnd";
    }
    return "atEnd";
}

void printEntry(const NextTripTimelineEntry& entry, const Options& o, bool redacted) {
    if (o.json)
        std::cout << entryJson(entry, redacted).dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
    else
        std::cout << entryText(entry, redacted);
}

// The entry on show at `moment`: the first whose date lies after it, else the last.
const NextTripTimelineEntry& shownAt(const NextTripTimeline& timeline, Dates::Date moment) {
    for (const NextTripTimelineEntry& entry : timeline.entries)
        if (entry.date() > moment) return entry;
    return timeline.entries.back();
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<Options> options = parse(std::vector<std::string>(argv + 1, argv + argc));
    if (!options) return usage();
    // Standard output is the answer; the log goes elsewhere.
    plat::rt::setupErrorStreamLogging(plat::rt::LogLevel::warn);
    if (options->moment) plat::text::Environment::setNow(*options->moment);

    const StaticWidgetConfiguration configuration = WidgetExtension().body().body();
    const NextTripProvider& provider = configuration.provider;

    if (options->command == "placeholder") {
        // The widget system draws the placeholder redacted while it waits for the real entry.
        printEntry(provider.placeholder(), *options, /*redacted=*/true);
    } else if (options->command == "snapshot") {
        provider.getSnapshot([&](const NextTripTimelineEntry& entry) { printEntry(entry, *options, false); });
    } else if (options->command == "render") {
        provider.getTimeline([&](const NextTripTimeline& timeline) {
            printEntry(shownAt(timeline, Dates::today()), *options, options->redacted);
        });
    } else {
        provider.getTimeline([&](const NextTripTimeline& timeline) {
            if (options->json) {
                Json j;
                j["kind"] = configuration.kind;
                j["policy"] = policyName(timeline.policy);
                Json entries = Json::array();
                for (const NextTripTimelineEntry& entry : timeline.entries) entries.push_back(entryJson(entry, false));
                j["entries"] = std::move(entries);
                std::cout << j.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
            } else {
                std::cout << configuration.configurationDisplayName << " (" << configuration.kind << "), renewed "
                          << policyName(timeline.policy) << "\n";
                for (std::size_t i = 0; i < timeline.entries.size(); ++i)
                    std::cout << "\nentry " << (i + 1) << ", " << entryText(timeline.entries[i], false);
            }
        });
    }
    std::cout.flush();
    return std::cout ? 0 : 1;
}
