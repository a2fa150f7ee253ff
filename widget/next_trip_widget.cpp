/*
 * Builds the view tree for one timeline entry and the configuration that ties provider, view and
 * gallery texts together. The configuration's content function wraps each entry in a view and
 * calls its body(), which stacks tag, headline, title and text, then sets background and link on
 * the root. Nothing is drawn here; the result is a plain tree.
 */
#include "widget/next_trip_widget.h"

#include "foundation/localization.h"
#include "platform/text/encoding.h"
#include "widget/widget_colors.h"

bool isURLText(std::string_view text) { return plat::text::parsesAsURL(text); }

WidgetView NextTripTimelineEntryView::body() const {
    std::vector<WidgetView> rows;
    WidgetView tag = WidgetView::image(kTagImage);
    tag.unredacted = true;
    WidgetView title = WidgetView::label(entry.title);
    title.bold = true;
    if (entry.headline) {
        WidgetView headline = WidgetView::label(*entry.headline);
        headline.font = "footnote";
        headline.lineLimit = 1;
        headline.minimumScaleFactor = 0.5;
        headline.unredacted = true;
        // The tag shares its row with the headline here, while the other branch gives it a row of
        // its own. Either way it is moved from and must not be used afterwards.
        rows.push_back(WidgetView::hstack("center", {std::move(tag), std::move(headline)}));
        title.lineLimit = 4;
        title.minimumScaleFactor = 0.6;
    } else {
        tag.maxWidthInfinityAlignment = "center";
        rows.push_back(std::move(tag));
        title.minimumScaleFactor = 0.5;
        title.maxWidthInfinityAlignment = "center";
    }
    rows.push_back(std::move(title));
    WidgetView text = WidgetView::label(entry.text);
    text.font = "callout";
    text.lineLimit = 4;
    text.minimumScaleFactor = 0.3;
    rows.push_back(std::move(text));

    WidgetView stack = WidgetView::vstack("leading", std::move(rows));
    stack.padding = true;
    // A colour that the widget's assets lack would draw nothing: the default background stands in.
    std::optional<WidgetColorValue> color = widgetColorNamed(entry.colorString);
    // Name and value are chosen by the same test so that they match. If the default is missing
    // from the table too, the asset name stays set and the colour is none.
    stack.backgroundAsset = color ? entry.colorString : std::string(NextTripProvider::kDefaultColor);
    stack.backgroundColor = color ? color : widgetColorNamed(NextTripProvider::kDefaultColor);
    stack.url = packlistURL();
    return stack;
}

std::optional<std::string> NextTripTimelineEntryView::packlistURL() const {
    // For the name "Trip in die Alpen" the prefix is followed by "Trip%20in%20die%20Alpen".
    std::string link = kLinkPrefix;
    // The prefix holds only characters a query allows, so encoding the whole text changes only the
    // name.
    if (entry.packlistName)
        link = plat::text::percentEncode(link + *entry.packlistName, plat::text::AllowedCharacters::urlQueryAllowed());
    if (link.empty()) link = kLinkPrefix;
    if (!isURLText(link)) return std::nullopt;
    return link;
}

StaticWidgetConfiguration NextTripWidget::body() const {
    NextTripProvider provider{plat::services::MessagePasser(std::string(NextTripProvider::kFeedDirectory))};
    // Must come before the look-ups below and before the provider's fixed entries are first built,
    // since those keep their texts.
    localizationTableName = "Localizable";
    StaticWidgetConfiguration configuration{
        kind,
        std::move(provider),
        [](const NextTripTimelineEntry& entry) { return NextTripTimelineEntryView(entry).body(); },
        localizedString("Next trip"),
        localizedString("Shows your next trip with additional infos."),
        {WidgetFamily::systemSmall},
    };
    return configuration;
}
