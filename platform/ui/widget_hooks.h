#pragma once
// How the browser shell reaches the widget centre without including it: the centre
// (platform/services) installs these hooks when it starts. Without them the home strip shows no
// widget and a tap on one is refused. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat::ui {

// One element of a widget's view, already checked by the centre.
struct WidgetElement {
    enum class Kind { vstack, hstack, image, text };
    Kind kind = Kind::vstack;
    std::string alignment;                // stacks: "leading" or "center"
    std::vector<WidgetElement> children;  // stacks
    std::string imageName;                // images: an image of the bundle
    std::string text;                     // texts
    std::string font = "body";            // "body", "footnote", "callout"
    bool bold = false;
    std::optional<int> lineLimit;
    double minimumScaleFactor = 1.0;
    std::optional<std::string> fullWidthAlignment;  // a frame as wide as the tile, content aligned so
    bool redacted = false;                          // drawn as a grey bar
};

// The widget as the home screen shows it now.
struct WidgetTile {
    WidgetElement view;
    std::optional<std::string> colorLight, colorDark;  // "#RRGGBB" or "#RRGGBBAA"; none: the strip's own
    std::optional<std::string> link;                   // what a tap opens
    bool placeholder = false;                          // nothing from the widget yet
    std::string label;                                 // for assistive technology: "Widget: Next trip"
};

class WidgetHooks {
public:
    virtual ~WidgetHooks() = default;
    // None while there is no widget to show.
    virtual std::optional<WidgetTile> tile() const = 0;
};

// None removes them.
void setWidgetHooks(std::shared_ptr<WidgetHooks> hooks);
std::shared_ptr<WidgetHooks> widgetHooks();

}  // namespace plat::ui
