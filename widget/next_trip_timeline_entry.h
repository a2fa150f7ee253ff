#pragma once
// One state of the home-screen widget: one trip of the app's feed (or a fixed entry), shown until the
// midnight after its day.
#include <optional>
#include <string>

#include "foundation/calendar_date.h"

struct NextTripTimelineEntry {
    // The line beside the tag; none selects the layout without headline.
    std::optional<std::string> headline;
    // The list's name; the widget's link carries it.
    std::optional<std::string> packlistName;
    std::string title;
    // The lines below the title, separated by line feeds.
    std::string text;
    // The colour asset that fills the background.
    std::string colorString;
    // The list's start date, or its last-edit date, from the feed.
    std::optional<Dates::Date> packlistDate;

    // The entry's timeline date: 00:00:00 of the calendar day after packlistDate, or after the current
    // moment without one; computed at each read in the current calendar and zone.
    Dates::Date date() const;

    friend bool operator==(const NextTripTimelineEntry&, const NextTripTimelineEntry&) = default;
};
