#pragma once
// A widget's view as a tree of declarative elements (stacks, images, texts and their modifiers),
// which whatever shows the widget draws. It goes out as JSON or as an indented text for people.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct WidgetColorValue {
    std::string light;  // "#RRGGBB" or "#RRGGBBAA"
    std::string dark;
};

struct WidgetView {
    enum class Kind { vstack, hstack, image, text };
    Kind kind = Kind::vstack;

    // Stacks: the cross-axis alignment ("leading", "center") and the spacing; none is the default.
    std::string alignment;
    std::optional<double> spacing;
    std::vector<WidgetView> children;

    // Images: an asset of the bundle, scaled to fit with its aspect ratio kept.
    std::string imageName;

    // Texts.
    std::string text;
    std::string font = "body";  // "body", "footnote", "callout"
    bool bold = false;
    std::optional<int> lineLimit;  // none: as many lines as it takes
    double minimumScaleFactor = 1.0;

    // Any element: a frame as wide as the space offers, its content aligned in it.
    std::optional<std::string> maxWidthInfinityAlignment;
    // Stays readable when the widget is drawn as a redacted placeholder.
    bool unredacted = false;

    // The root: the default inner margin, the background colour (asset name and value, filling the
    // safe-area edges) and the link a tap opens.
    bool padding = false;
    std::optional<std::string> backgroundAsset;
    std::optional<WidgetColorValue> backgroundColor;
    std::optional<std::string> url;

    static WidgetView vstack(std::string alignment, std::vector<WidgetView> children);
    static WidgetView hstack(std::string alignment, std::vector<WidgetView> children);
    static WidgetView image(std::string name);
    static WidgetView label(std::string text);
};

// The tree as JSON. With `redacted` every element that is not marked unredacted is flagged
// "redacted": the drawer shows a grey bar in its place.
nlohmann::ordered_json widgetViewJson(const WidgetView& view, bool redacted);
// The tree as indented lines; redacted texts are written as bars.
std::string widgetViewText(const WidgetView& view, bool redacted);
