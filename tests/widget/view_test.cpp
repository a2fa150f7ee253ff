// The widget's view of an entry, its background colour and the link a tap opens.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/runtime/bundle.h"
#include "tests/widget/widget_fixture.h"
#include "widget/widget_colors.h"

using namespace widget_testing;
using Json = nlohmann::ordered_json;

namespace {

class ViewTest : public WidgetTest {};

// The name is copied, not moved, because the title is read from it afterwards. An empty name stays
// an empty title; only a missing one gets the fallback.
NextTripTimelineEntry entryNamed(std::optional<std::string> name, std::optional<std::string> headline = "Next trip:") {
    NextTripTimelineEntry e;
    e.headline = std::move(headline);
    e.packlistName = name;
    e.title = name.value_or("No packing lists yet");
    e.text = "8/10/24\nIn 9 Days\n3/12 Packed";
    e.colorString = "Modern/Blue/mainInverted";
    return e;
}

// Kind, text or image name, and the redaction flag of each element, depth first.
std::vector<std::string> outline(const Json& view) {
    // Every level of recursion puts two more spaces before the lines it gets back, so the tag
    // image inside the row, two levels down, has four.
    std::vector<std::string> out;
    std::string line = view["kind"].get<std::string>();
    if (view.contains("text")) line += " " + view["text"].get<std::string>();
    if (view.contains("name")) line += " " + view["name"].get<std::string>();
    if (view.value("redacted", false)) line += " [redacted]";
    out.push_back(line);
    if (view.contains("children"))
        for (const Json& child : view["children"])
            for (std::string& l : outline(child)) out.push_back("  " + l);
    return out;
}

}  // namespace

TEST_F(ViewTest, WithHeadlineTheTagAndHeadlineShareARowAboveTitleAndText) {
    const Json view = widgetViewJson(NextTripTimelineEntryView(entryNamed("Alps")).body(), false);
    EXPECT_EQ(outline(view), (std::vector<std::string>{"vstack", "  hstack", "    image 747-tag", "    text Next trip:",
                                                       "  text Alps", "  text 8/10/24\nIn 9 Days\n3/12 Packed"}));
    EXPECT_EQ(view["alignment"], "leading");
    EXPECT_EQ(view["spacing"], "default");
    EXPECT_EQ(view["padding"], "default");
    const Json& row = view["children"][0];
    EXPECT_EQ(row["alignment"], "center");
    EXPECT_EQ(row["children"][0]["contentMode"], "fit");
    // Beside a headline the tag has no frame. The check uses contains() because reading a missing
    // key from a constant object with [] is undefined.
    EXPECT_FALSE(row["children"][0].contains("frame"));
    const Json& headline = row["children"][1];
    EXPECT_EQ(headline["font"], "footnote");
    EXPECT_EQ(headline["lineLimit"], 1);
    EXPECT_EQ(headline["minimumScaleFactor"], 0.5);
    const Json& title = view["children"][1];
    EXPECT_EQ(title["bold"], true);
    EXPECT_EQ(title["lineLimit"], 4);
    EXPECT_EQ(title["minimumScaleFactor"], 0.6);
    EXPECT_FALSE(title.contains("frame"));
    const Json& text = view["children"][2];
    EXPECT_EQ(text["font"], "callout");
    EXPECT_EQ(text["lineLimit"], 4);
    EXPECT_EQ(text["minimumScaleFactor"], 0.3);
    EXPECT_EQ(view["background"]["asset"], "Modern/Blue/mainInverted");
    EXPECT_EQ(view["background"]["color"]["light"], "#CCE2FB");
    EXPECT_EQ(view["background"]["ignoresSafeArea"], true);
    EXPECT_EQ(view["url"], "kitlistpro://openpacklist?Alps");
}

TEST_F(ViewTest, WithoutHeadlineTheTagAndTitleAreCentredAndTheTitleHasNoLineLimit) {
    // This entry has neither headline nor packlist name, so it covers the centred layout and the
    // empty link at once.
    const NextTripTimelineEntry& none = NextTripProvider::noPacklistsEntry();
    const Json view = widgetViewJson(NextTripTimelineEntryView(none).body(), false);
    EXPECT_EQ(outline(view), (std::vector<std::string>{"vstack", "  image 747-tag", "  text No packing lists yet",
                                                       "  text Tap to open Kitlist"}));
    const Json& tag = view["children"][0];
    // ordered_json compares members in order, so "maxWidth" must be written before "alignment" for
    // this to hold.
    EXPECT_EQ(tag["frame"], (Json{{"maxWidth", "infinity"}, {"alignment", "center"}}));
    const Json& title = view["children"][1];
    EXPECT_EQ(title["bold"], true);
    // No limit is written as an explicit null, not by leaving the key out.
    EXPECT_TRUE(title["lineLimit"].is_null());
    EXPECT_EQ(title["minimumScaleFactor"], 0.5);
    EXPECT_EQ(title["frame"], (Json{{"maxWidth", "infinity"}, {"alignment", "center"}}));
    EXPECT_EQ(view["children"][2]["font"], "callout");
    EXPECT_EQ(view["background"]["asset"], "WidgetBackground");
    EXPECT_EQ(view["url"], "kitlistpro://openpacklist?");
}

TEST_F(ViewTest, RedactedHidesTitleAndTextButKeepsTagAndHeadline) {
    const Json view = widgetViewJson(NextTripTimelineEntryView(NextTripProvider::placeholderEntry()).body(), true);
    // The JSON only marks the hidden elements and still holds their texts, so whoever draws it
    // must act on the flag. The text form checked below has to leave the strings out.
    EXPECT_EQ(outline(view), (std::vector<std::string>{"vstack", "  hstack", "    image 747-tag",
                                                       "    text Next trip:", "  text Trip to the Alps [redacted]",
                                                       "  text 8/10/21\nIn 18 Days\n32/84 packed [redacted]"}));
    const std::string text =
        widgetViewText(NextTripTimelineEntryView(NextTripProvider::placeholderEntry()).body(), true);
    EXPECT_NE(text.find("Next trip:"), std::string::npos) << text;
    EXPECT_EQ(text.find("\"Trip to the Alps\""), std::string::npos) << text;
    EXPECT_EQ(text.find("32/84"), std::string::npos) << text;
}

TEST_F(ViewTest, TheLinkCarriesTheNamePercentEncodedForAQuery) {
    // The whole query is the name, not a key with a value, so a reader of the link must take
    // everything after the first "?". "&", "/", "?" and "=" may stand in a query and stay, while
    // "%" becomes %25 and "#", which would start a fragment, becomes %23. Letters outside ASCII
    // are encoded byte by byte from UTF-8: "ö" is C3 B6, so %C3%B6.
    const struct {
        std::optional<std::string> name;
        const char* link;
    } cases[] = {
        {"Ski & Sun", "kitlistpro://openpacklist?Ski%20&%20Sun"},
        {"Köln", "kitlistpro://openpacklist?K%C3%B6ln"},
        {"100%", "kitlistpro://openpacklist?100%25"},
        {"a/b?c=d#e", "kitlistpro://openpacklist?a/b?c=d%23e"},
        {"Zelten ⛺", "kitlistpro://openpacklist?Zelten%20%E2%9B%BA"},
        {"", "kitlistpro://openpacklist?"},
        {std::nullopt, "kitlistpro://openpacklist?"},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> link = NextTripTimelineEntryView(entryNamed(c.name)).packlistURL();
        ASSERT_TRUE(link) << c.link;
        EXPECT_EQ(*link, c.link);
        EXPECT_TRUE(isURLText(*link)) << *link;
    }
}

TEST_F(ViewTest, ABackgroundTheWidgetHasNoAssetForFallsBackToTheDefault) {
    // The timeline keeps such a colour in the entry, so the fallback has to happen in the view.
    // "Modern/Green/main" is only the beginning of a known name and shows that the match must be
    // exact.
    for (const char* color : {"Vintage/Green/mainInverted", "", "../colors", "Modern/Green/main"}) {
        NextTripTimelineEntry e = entryNamed("Alps");
        e.colorString = color;
        const Json view = widgetViewJson(NextTripTimelineEntryView(e).body(), false);
        EXPECT_EQ(view["background"]["asset"], "WidgetBackground") << color;
        EXPECT_EQ(view["background"]["color"]["light"], widgetColorNamed("WidgetBackground")->light) << color;
    }
}

TEST_F(ViewTest, EveryColourTheFeedCanNameHasAnAssetMatchingTheAppsScheme) {
    // The app's colour table, which draws the same scheme inside the app.
    std::ifstream in(plat::rt::bundle::resourcesDir() / "colors.json");
    const nlohmann::json app = nlohmann::json::parse(in);
    ASSERT_TRUE(widgetColorNamed("WidgetBackground"));
    // The scheme names are listed by hand, so a scheme added to the app's table is checked once it
    // is added here.
    for (const char* scheme : {"Green", "Purple", "Blue", "Red", "Gray", "Brown"}) {
        const std::string name = std::string("Modern/") + scheme + "/mainInverted";
        const std::optional<WidgetColorValue> color = widgetColorNamed(name);
        ASSERT_TRUE(color) << name;
        // at() throws for a name the app's table does not have, so the two tables cannot differ
        // there unnoticed.
        EXPECT_EQ(color->light, app.at(name).at("light")) << name;
        EXPECT_EQ(color->dark, app.at(name).at("dark")) << name;
    }
}

TEST_F(ViewTest, TheWidgetDescribesItselfInItsOwnTable) {
    const StaticWidgetConfiguration& c = *configuration_;
    EXPECT_EQ(c.kind, "NextTripWidget");
    // This global was set when the fixture built the configuration; TearDown puts "GUI" back.
    EXPECT_EQ(localizationTableName, "Localizable");
    EXPECT_EQ(c.configurationDisplayName, "Next trip");
    // The text differs from the similar key in the texts test, so a lookup that failed and showed
    // the key would be caught.
    EXPECT_EQ(c.description, "Shows your next trip at a glance: its date, the days left and how much is packed.");
    EXPECT_EQ(c.supportedFamilies, std::vector<WidgetFamily>{WidgetFamily::systemSmall});
    // Two separately built views are compared through their JSON, which shows that the
    // configuration's content is this view and adds nothing.
    EXPECT_EQ(widgetViewJson(c.content(entryNamed("Alps")), false),
              widgetViewJson(NextTripTimelineEntryView(entryNamed("Alps")).body(), false));
}

TEST_F(ViewTest, TheTagImageIsShipped) {
    // The layout tests compare only the image's name; this one needs the bundle to find a file for
    // it.
    EXPECT_TRUE(plat::rt::bundle::pathForImage(NextTripTimelineEntryView::kTagImage));
}
