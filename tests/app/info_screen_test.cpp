// The info screen: its title line, the read-only text with a working link, and the hidden debug action.
#include <string>
#include <vector>

#include "app/info_view_controller.h"
#include "foundation/localization.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/text_view.h"
#include "shell_fixture.h"

using namespace shelltest;

namespace {

// Each test drives the info screen through the running shell instead of building the controller
// alone. showInfo starts the app without installing any screen roles, takes the front's top
// controller and hands it over as InfoViewController. The tests then tap, type or change the text
// size through the host and read the result from views, user defaults and the list of opened
// addresses. A replaced bundle info has to be in place before showInfo.
class InfoScreenTest : public ShellTest {
protected:
    // With no lists overview installed the root shows the info screen in front.
    std::shared_ptr<InfoViewController> showInfo() {
        start();
        // ASSERT_TRUE needs a void function, so a wrong top screen is only recorded here and comes
        // back as null; callers assert the result before they use it.
        auto info = std::dynamic_pointer_cast<InfoViewController>(front()->topViewController());
        EXPECT_TRUE(info);
        return info;
    }
};

}  // namespace

TEST_F(InfoScreenTest, OnlyThreeTapsOnTheIconResetTheTakeoverFlagAndShowTheDebugAlert) {
    auto info = showInfo();
    ASSERT_TRUE(info);
    auto& defaults = plat::rt::UserDefaults::standard();
    // Three taps come last because the alert they raise is not dismissed and would still be
    // visible in a later round.
    for (int taps : {1, 2, 3}) {
        SCOPED_TRACE(taps);
        defaults.setBool(true, FreeToProExportDoneKey);
        host().tap(info->titleImageView(), taps);
        host().advance(1);
        auto alert = host().visibleAlert();
        if (taps < 3) {
            EXPECT_TRUE(defaults.boolForKey(FreeToProExportDoneKey));
            EXPECT_FALSE(alert);
        } else {
            // A missing key would also read as false, so this check tells a stored false from a
            // removed entry.
            EXPECT_TRUE(defaults.hasObjectForKey(FreeToProExportDoneKey));
            EXPECT_FALSE(defaults.boolForKey(FreeToProExportDoneKey));
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->alertTitle(), localizedString("TXT_INFO"));
            EXPECT_EQ(alert->message(), "Debug action");
        }
    }
}

TEST_F(InfoScreenTest, TheTitleLineJoinsNameVersionAndBuild) {
    struct Case {
        const char* info;
        std::string suffix;
    };
    // The title is name, space, version, space and the build in parentheses. A missing value
    // leaves its place empty, so {} gives two spaces before "()". The build 120 as a JSON number
    // counts as missing, because only a string is taken.
    const std::vector<Case> cases = {
        {R"({"CFBundleShortVersionString": "3.6.1", "CFBundleVersion": "120"})", " 3.6.1 (120)"},
        {R"({"CFBundleShortVersionString": "3.6.1"})", " 3.6.1 ()"},
        {R"({"CFBundleShortVersionString": "3.6.1", "CFBundleVersion": 120})", " 3.6.1 ()"},
        {R"({})", "  ()"},
    };
    const std::string name = localizedString("TXT_KITLISTPRO");
    // Without its translation the key would stand on both sides of the comparison below and the
    // test would prove nothing.
    ASSERT_NE(name, "TXT_KITLISTPRO");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.info);
        useInfo(c.info);
        auto info = showInfo();
        ASSERT_TRUE(info);
        EXPECT_EQ(info->titleLabel()->text(), name + c.suffix);
        EXPECT_TRUE(host().findViewsWithText(name + c.suffix).size() == 1);
    }
}

TEST_F(InfoScreenTest, TheTextIsReadOnlyAndItsLinkOpensTheAppsWebAddress) {
    auto info = showInfo();
    ASSERT_TRUE(info);
    auto text = info->textView();
    // The key itself must not show in the text; the address found under it in the bundle info is
    // what the link carries.
    EXPECT_EQ(text->text().find("APPURL"), std::string::npos);
    const std::string address = plat::rt::bundle::infoValue("APPURL");
    ASSERT_FALSE(address.empty());
    ASSERT_EQ(text->links().size(), 1u);
    EXPECT_EQ(text->links().front().url.absoluteString(), address);

    const std::string before = text->text();
    EXPECT_FALSE(host().typeText(text, "x"));
    EXPECT_EQ(text->text(), before);

    ASSERT_TRUE(host().tapLink(text, address));
    ASSERT_FALSE(host().app().openedUrls().empty());
    EXPECT_EQ(host().app().openedUrls().back().absoluteString(), address);
}

TEST_F(InfoScreenTest, TheIconKeepsItsSizeWhileTheTitleWrapsAtTheLargestTextSize) {
    auto info = showInfo();
    ASSERT_TRUE(info);
    host().setContentSizeCategory(plat::ui::ContentSizeCategory::accessibilityExtraExtraExtraLarge);
    host().advance(1);
    // Frames are read below, so the layout for the new text size has to be done first.
    info->view()->layoutIfNeeded();
    const auto icon = info->titleImageView()->frame();
    EXPECT_EQ(icon.width(), InfoViewController::kIconSize);
    EXPECT_EQ(icon.height(), InfoViewController::kIconSize);
    EXPECT_TRUE(info->titleImageView()->image());
    const auto title = info->titleLabel()->frame();
    // The bound lies between one line and two: with a line height of 40, one line gives about 40
    // and two about 80, against a limit of 60.
    EXPECT_GT(title.height(), info->titleLabel()->font().lineHeight() * 1.5) << "the title wraps";
    const auto body = info->textView()->frame();
    EXPECT_EQ(body.y(), icon.maxY() + InfoViewController::kSpacing);
    EXPECT_EQ(title.x(), icon.maxX() + InfoViewController::kSpacing);
}
