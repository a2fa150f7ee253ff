// The side menu: its rows per installed screen, swapping the front screen, and the rating page.
#include <optional>
#include <string>
#include <vector>

#include "app/info_view_controller.h"
#include "base_screens/base_navigation_controller.h"
#include "foundation/localization.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/image.h"
#include "shell_fixture.h"

using namespace shelltest;

namespace {

// The tests work the side menu the way a user does and look at what happens to the front. A test
// installs screen roles, calls start so that the root is built from them, then taps rows by
// accessibility identifier through tapMenuRow, which opens the menu first. Results are read from
// the front stack, the menu position and the app's opened addresses. rowIdentifiers reads the
// table's data rather than its views, so on-screen presence is checked separately.
class MenuTest : public ShellTest {
protected:
    std::shared_ptr<plat::ui::ViewController> frontTop() const { return front()->topViewController(); }
    // Works from either menu position, since openMenu leaves an open menu alone. A row that is not
    // found ends only this helper, and the calling test goes on to its own checks.
    void tapMenuRow(const std::string& identifier) {
        openMenu();
        ASSERT_TRUE(host().tapIdentifier(identifier)) << identifier;
        host().advance(1);
    }
    bool hasMenuButton() {
        for (const auto& item : host().visibleBarItems())
            if (item->accessibilityIdentifier() == "menu") return true;
        return false;
    }
    // Flattens the sections in order, so callers compare the row order without seeing where a
    // section ends. Each row must carry an accessibility identifier, as the result of the lookup
    // is dereferenced unchecked.
    std::vector<std::string> rowIdentifiers() const {
        std::vector<std::string> ids;
        for (const auto& section : menu()->tableSections)
            for (const auto& any : *section->rows()) {
                // The cast names the exact stored type; a row held as anything else throws
                // std::bad_any_cast.
                const auto& row = std::any_cast<const KITDictionaryRef&>(any);
                ids.push_back(*row->string(ZRBaseTableViewKeyRowAccessibilityIdentifier));
            }
        return ids;
    }
};

}  // namespace

TEST_F(MenuTest, RowsFollowTheInstalledScreensAndShowTextsAndIcons) {
    struct Case {
        const char* name;
        bool lists, inventory, settings, help;
        std::vector<std::string> rows;
        const char* frontClass;
    };
    // The rate and info rows need no role and close each list. The front depends on the lists role
    // alone: with only settings and help installed it is still the info screen.
    const std::vector<Case> cases = {
        {"nothing installed", false, false, false, false, {"rate", "info"}, "InfoViewController"},
        {"lists only", true, false, false, false, {"lists", "rate", "info"}, "OverviewProbe"},
        {"settings and help", false, false, true, true, {"settings", "help", "rate", "info"}, "InfoViewController"},
        {"all",
         true,
         true,
         true,
         true,
         {"lists", "inventorylist", "settings", "help", "rate", "info"},
         "OverviewProbe"},
    };
    // The launch installs the shell's own screens; each case then sets the roles itself.
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& screens = KITShellScreens::shared();
        // Clears the roles of the launch or of the previous case, so that a role not set below is
        // really empty when start builds the next root.
        KITShellScreens::resetForTesting();
        if (c.lists) screens.listsOverview = KITShellScreen::of<OverviewProbe>();
        if (c.inventory) screens.inventoryList = KITShellScreen::of<PackProbe>();
        if (c.settings) screens.settings = KITShellScreen::of<SettingsProbe>();
        if (c.help) screens.help = KITShellScreen::of<HelpProbe>();
        start();
        EXPECT_STREQ(frontTop()->className(), c.frontClass);

        openMenu();
        EXPECT_EQ(rowIdentifiers(), c.rows);
        for (const auto& section : menu()->tableSections)
            for (const auto& any : *section->rows()) {
                const auto& row = std::any_cast<const KITDictionaryRef&>(any);
                const std::string id = *row->string(ZRBaseTableViewKeyRowAccessibilityIdentifier);
                // The identifiers above came from the table's data; this proves that the row also
                // has a view.
                EXPECT_TRUE(host().findView(id)) << id << " is not on screen";
                // A real text, never the key, and a picture that exists.
                const std::string title = *row->string(ZRBaseTableViewKeyRowTitle);
                EXPECT_FALSE(title.empty() || title.starts_with("TXT_")) << id << ": " << title;
                EXPECT_TRUE(plat::ui::Image::named(*row->string(ZRBaseTableViewKeyRowIcon))) << id;
            }
    }
}

TEST_F(MenuTest, TheListsRowOnTheListsOverviewOnlyClosesTheMenuAndKeepsItsScrollPosition) {
    installAll();
    // A subclass of the role's class counts as that screen.
    KITShellScreens::shared().listsOverview = KITShellScreen::of<OverviewProbe>();
    // Only the factory is swapped. The role still stands for OverviewProbe while the screen in
    // front is a subclass, so an exact class comparison would take it for another screen.
    KITShellScreens::shared().listsOverview.make = [] { return plat::ui::make<OverviewSubclassProbe>(); };
    start();
    auto overview = std::dynamic_pointer_cast<OverviewProbe>(frontTop());
    ASSERT_TRUE(overview);
    // The probe's 60 rows make the table long enough to scroll. An offset other than zero shows up
    // a table that was rebuilt or sent back to the top.
    overview->tableView()->setContentOffset({0, 400});
    auto frontBefore = front();

    tapMenuRow("lists");

    EXPECT_FALSE(menuOpen());
    EXPECT_EQ(front(), frontBefore);
    // Compares the object, not its class, so a fresh overview that looks the same would fail.
    EXPECT_EQ(frontTop(), overview);
    EXPECT_EQ(overview->tableView()->contentOffset().y, 400);
}

TEST_F(MenuTest, ARowShowsItsScreenOnceAndThenOnlyClosesTheMenu) {
    struct Case {
        const char* row;
        const char* shownClass;
    };
    // The order matters: the app starts on the lists overview, so a first tap on "lists" would
    // only close the menu and the check for a changed screen would fail. Placed last, it follows
    // the info screen.
    const std::vector<Case> cases = {
        {"settings", "SettingsProbe"},  {"inventorylist", "PackProbe"}, {"help", "HelpProbe"},
        {"info", "InfoViewController"}, {"lists", "OverviewProbe"},
    };
    installAll();
    KITShellScreens::shared().settings.make = [] { return plat::ui::make<SettingsProbe>(); };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        auto before = frontTop();
        tapMenuRow(c.row);
        auto shown = frontTop();
        EXPECT_FALSE(menuOpen());
        EXPECT_NE(shown, before);
        EXPECT_EQ(front()->viewControllers().size(), 1u);
        EXPECT_TRUE(std::dynamic_pointer_cast<BaseNavigationController>(front()));
        EXPECT_TRUE(hasMenuButton()) << "the new screen has the menu button";

        // The same row again: the screen must be the very same object, so building a second one of
        // the same class is caught.
        tapMenuRow(c.row);
        EXPECT_FALSE(menuOpen());
        EXPECT_EQ(frontTop(), shown);
    }
}

TEST_F(MenuTest, ARowOfAScreenGoneFromTheMenuDoesNothing) {
    installAll();
    start();
    start();  // the first root stays with the scene's delegate; this one only with the window
    openMenu();
    std::weak_ptr<KITMenuViewController> weakMenu = menu();
    // Index 2 is the settings row, as the rows with everything installed begin with lists,
    // inventorylist and settings.
    auto row = std::any_cast<KITDictionaryRef>(menu()->tableSections.front()->rows()->at(2));
    auto block = *row->get<KITRowSelectBlock>(ZRBaseTableViewKeyRowSelectBlock);
    auto frontBefore = front();
    // The window and with it the menu go away; the block holds the menu weakly.
    host().keyWindow()->setRootViewController(plat::ui::make<EditorProbe>());
    // The fixture holds the root as well as the window, so both have to let go before the menu can
    // be destroyed.
    root.reset();
    host().advance(1);
    // The row, its block and the old front are still held here, so the expiry also proves that
    // none of them keeps the menu alive.
    ASSERT_TRUE(weakMenu.expired());
    // The block takes a table by reference and the menu's own is gone, so a separate one stands
    // in.
    auto table = plat::ui::make<KITTableView>();
    block(*table, plat::ui::IndexPath{0, 2});
    EXPECT_EQ(frontBefore->viewControllers().size(), 1u);
}

TEST_F(MenuTest, RateOpensTheReviewPageOnlyForAValidStoreId) {
    struct Case {
        const char* ratingAppId;  // JSON value, or nullptr for none
        std::optional<std::string> opened;
    };
    // The id must be a string holding a whole number from 1 to 9223372036854775807, the largest
    // signed 64-bit value; one more is refused. It is parsed and written out again, so "0042" and
    // "+42" both end as 42. Spaces, trailing letters and a bare JSON number are refused.
    const std::vector<Case> cases = {
        {R"("0042")", "https://kitlist.app/review?app=42"},
        {R"("+42")", "https://kitlist.app/review?app=42"},
        {R"("9223372036854775807")", "https://kitlist.app/review?app=9223372036854775807"},
        {R"("42a")", std::nullopt},
        {R"("")", std::nullopt},
        {R"("+")", std::nullopt},
        {R"(" 42")", std::nullopt},
        {"42", std::nullopt},
        {R"("-5")", std::nullopt},
        {R"("0")", std::nullopt},
        {R"("9223372036854775808")", std::nullopt},
        {R"("99999999999999999999")", std::nullopt},
        {nullptr, std::nullopt},
    };
    installAll();
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ratingAppId ? c.ratingAppId : "missing");
        // The app is not restarted between cases, so the rate row has to read the info when it is
        // tapped. The closing brace is added last, which lets the id be left out altogether.
        std::string json = R"({"ratingURLTemplate": "https://kitlist.app/review?app=APP_ID")";
        if (c.ratingAppId) json += std::string(R"(, "ratingAppId": )") + c.ratingAppId;
        useInfo(json + "}");
        // Opened addresses pile up over the cases, so each one is judged by the growth of the
        // list.
        const auto openedBefore = host().app().openedUrls().size();

        tapMenuRow("rate");

        const auto& opened = host().app().openedUrls();
        if (c.opened) {
            ASSERT_EQ(opened.size(), openedBefore + 1);
            EXPECT_EQ(opened.back().absoluteString(), *c.opened);
            EXPECT_FALSE(menuOpen());
        } else {
            EXPECT_EQ(opened.size(), openedBefore);
            // A refused id leaves the menu open, and the next round's openMenu accepts that.
            EXPECT_TRUE(menuOpen());
        }
    }
}

TEST_F(MenuTest, TheMenuLeavesSixtyPointsOfTheFrontOnAPhoneAndTheDefaultOnAPad) {
    resetRunningOnPadForTesting();
    setDeviceIdiomIsPad(false);
    start();
    // On a screen 390 points wide the menu would take 330.
    EXPECT_EQ(root->rearViewRevealWidth(), host().app().screenBounds().width() - 60);

    resetRunningOnPadForTesting();
    setDeviceIdiomIsPad(true);
    // This root is never put in a window, so the width must already be set when the root is made.
    auto padRoot = delegate->makeRootViewController();
    EXPECT_EQ(padRoot->rearViewRevealWidth(), plat::ui::RevealViewController::kDefaultRearViewRevealWidth);
    resetRunningOnPadForTesting();
}
