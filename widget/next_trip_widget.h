#pragma once
// The widget's drawing side: the bundle with its one widget, the widget's configuration (kind,
// provider, gallery texts, size), the view of one entry and the link that a tap opens.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "widget/next_trip_provider.h"
#include "widget/widget_view.h"

enum class WidgetFamily { systemSmall };

// What the widget system needs to run a widget without user-editable options.
struct StaticWidgetConfiguration {
    std::string kind;
    NextTripProvider provider;
    std::function<WidgetView(const NextTripTimelineEntry&)> content;
    std::string configurationDisplayName;
    std::string description;
    std::vector<WidgetFamily> supportedFamilies;
};

class NextTripTimelineEntryView {
public:
    static constexpr const char* kTagImage = "747-tag";
    static constexpr const char* kLinkPrefix = "kitlistpro://openpacklist?";

    explicit NextTripTimelineEntryView(NextTripTimelineEntry entry) : entry(std::move(entry)) {}

    NextTripTimelineEntry entry;

    // The layout with the headline beside the tag, or with the tag and the title centred without one.
    WidgetView body() const;
    // The prefix followed by the list's name, percent-encoded for a URL query; the prefix alone
    // without a name; none when the text is no URL.
    std::optional<std::string> packlistURL() const;
};

class NextTripWidget {
public:
    static constexpr const char* kKind = "NextTripWidget";
    std::string kind = kKind;

    // Makes the passer on the app group's "wormhole" folder, points the text look-ups at the
    // widget's "Localizable" table (each time; always the same value) and describes the widget.
    StaticWidgetConfiguration body() const;
};

// The extension's entry: a bundle holding the one widget.
struct WidgetExtension {
    NextTripWidget body() const { return NextTripWidget{}; }
};

// True for a text with a scheme (a letter, then letters, digits, "+", "-" or "."; then ":") and
// nothing after it that a URL cannot hold (blanks, controls, bytes outside ASCII, stray "%").
bool isURLText(std::string_view text);
