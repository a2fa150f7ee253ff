/*
 * Makes the elements of a widget's view tree and writes the finished tree as JSON or as indented
 * text. The factories set only what their kind needs; callers add modifiers to the returned value
 * before moving it into a parent stack. Both writers walk the tree depth first and hand the same
 * redacted flag to each child. They differ in how they redact: the JSON keeps the text and flags
 * it, the text form replaces it with bars.
 */
#include "widget/widget_view.h"

#include <fmt/core.h>

namespace {

const char* kindName(WidgetView::Kind kind) {
    switch (kind) {
        case WidgetView::Kind::vstack: return "vstack";
        case WidgetView::Kind::hstack: return "hstack";
        case WidgetView::Kind::image: return "image";
        case WidgetView::Kind::text: return "text";
    }
    // Reached only by a value outside the enumeration.
    return "vstack";
}

bool isStack(const WidgetView& view) {
    return view.kind == WidgetView::Kind::vstack || view.kind == WidgetView::Kind::hstack;
}

// A bar of as many characters as the text has (UTF-8 continuation bytes not counted), line feeds kept.
std::string bars(const std::string& text) {
    std::string out;
    // UTF-8 continuation bytes have the form 10xxxxxx, so masking with 0xC0 gives 0x80 for them.
    // "Zürich" has seven bytes, but the second byte of "ü" is skipped, which leaves six bars.
    for (unsigned char c : text) {
        if (c == '\n')
            out += '\n';
        else if ((c & 0xC0) != 0x80)
            out += "\u2588";
    }
    return out;
}

// A text on one line: line feeds written as "\n".
std::string oneLine(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

// Writes one line for the element, indented by two spaces per level, then its children one level
// deeper. A title under a headline comes out as: text "Trip in die Alpen" body bold, 4 lines,
// scales down to 0.6.
void writeText(const WidgetView& view, bool redacted, int depth, std::string& out) {
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    // Decided for each element alone: an unredacted mark on a stack does not carry over to its
    // children.
    const bool hidden = redacted && !view.unredacted;
    std::string line = indent + kindName(view.kind);
    switch (view.kind) {
        case WidgetView::Kind::vstack:
        case WidgetView::Kind::hstack: line += " " + view.alignment; break;
        case WidgetView::Kind::image: line += " \"" + view.imageName + "\" fit"; break;
        case WidgetView::Kind::text:
            // The bars are made first and the line feeds escaped after, so a redacted text still
            // shows where its lines break.
            line += " \"" + oneLine(hidden ? bars(view.text) : view.text) + "\" " + view.font;
            if (view.bold) line += " bold";
            line += view.lineLimit ? fmt::format(", {} line{}", *view.lineLimit, *view.lineLimit == 1 ? "" : "s")
                                   : std::string(", no line limit");
            line += fmt::format(", scales down to {:g}", view.minimumScaleFactor);
            break;
    }
    if (view.maxWidthInfinityAlignment) line += ", full width, " + *view.maxWidthInfinityAlignment;
    if (hidden && !isStack(view)) line += " (redacted)";
    out += line + "\n";
    for (const WidgetView& child : view.children) writeText(child, redacted, depth + 1, out);
}

}  // namespace

WidgetView WidgetView::vstack(std::string alignment, std::vector<WidgetView> children) {
    WidgetView v;
    v.kind = Kind::vstack;
    v.alignment = std::move(alignment);
    v.children = std::move(children);
    return v;
}

WidgetView WidgetView::hstack(std::string alignment, std::vector<WidgetView> children) {
    // Both stacks are filled in the same way, so only the kind is changed afterwards.
    WidgetView v = vstack(std::move(alignment), std::move(children));
    v.kind = Kind::hstack;
    return v;
}

WidgetView WidgetView::image(std::string name) {
    WidgetView v;
    v.kind = Kind::image;
    v.imageName = std::move(name);
    return v;
}

WidgetView WidgetView::label(std::string text) {
    WidgetView v;
    v.kind = Kind::text;
    v.text = std::move(text);
    return v;
}

// Keys come out in the order in which they are set here, because ordered_json keeps insertion
// order. Children are converted by the same function, so the JSON nests as the tree does.
nlohmann::ordered_json widgetViewJson(const WidgetView& view, bool redacted) {
    nlohmann::ordered_json j;
    j["kind"] = kindName(view.kind);
    switch (view.kind) {
        case WidgetView::Kind::vstack:
        case WidgetView::Kind::hstack: {
            j["alignment"] = view.alignment;
            // An unset spacing is written as the word "default", so a reader must expect either a
            // number or a text.
            j["spacing"] = view.spacing ? nlohmann::ordered_json(*view.spacing) : nlohmann::ordered_json("default");
            nlohmann::ordered_json children = nlohmann::ordered_json::array();
            for (const WidgetView& child : view.children) children.push_back(widgetViewJson(child, redacted));
            j["children"] = std::move(children);
            break;
        }
        case WidgetView::Kind::image:
            j["name"] = view.imageName;
            j["contentMode"] = "fit";
            break;
        case WidgetView::Kind::text:
            // Written in full even when redacted; the "redacted" flag further down tells the
            // drawer to cover it.
            j["text"] = view.text;
            j["font"] = view.font;
            j["bold"] = view.bold;
            // A default-made JSON value is null, which here stands for no line limit.
            j["lineLimit"] = view.lineLimit ? nlohmann::ordered_json(*view.lineLimit) : nlohmann::ordered_json();
            j["minimumScaleFactor"] = view.minimumScaleFactor;
            break;
    }
    if (view.maxWidthInfinityAlignment)
        j["frame"] = {{"maxWidth", "infinity"}, {"alignment", *view.maxWidthInfinityAlignment}};
    // Stacks carry neither flag, since only images and texts have something to cover.
    if (!isStack(view)) {
        j["unredacted"] = view.unredacted;
        j["redacted"] = redacted && !view.unredacted;
    }
    if (view.padding) j["padding"] = "default";
    if (view.backgroundAsset) {
        // The "color" key is added in both cases below, as null when the asset has no known value,
        // so a reader can rely on its presence.
        nlohmann::ordered_json background = {{"asset", *view.backgroundAsset}, {"ignoresSafeArea", true}};
        if (view.backgroundColor)
            background["color"] = {{"light", view.backgroundColor->light}, {"dark", view.backgroundColor->dark}};
        else
            background["color"] = nullptr;
        j["background"] = std::move(background);
    }
    // Padding or a background marks the root. The root gets a "url" key even without a link, then
    // null; other elements have no such key.
    if (view.padding || view.backgroundAsset) j["url"] = view.url ? nlohmann::ordered_json(*view.url) : nullptr;
    return j;
}

std::string widgetViewText(const WidgetView& view, bool redacted) {
    std::string out;
    // Background and link are written only for the element passed in, ahead of its tree; writeText
    // leaves them out for children.
    if (view.backgroundAsset) {
        out += "background " + *view.backgroundAsset;
        if (view.backgroundColor) out += " (" + view.backgroundColor->light + " / " + view.backgroundColor->dark + ")";
        out += "\n";
    }
    if (view.padding || view.backgroundAsset) out += "link " + view.url.value_or("none") + "\n";
    writeText(view, redacted, 0, out);
    return out;
}
